#!/usr/bin/env python3
"""Writes small ONNX graphs, one or a few operators each, with random inputs, for the executor's
per-operator tests. Usage: make_op_graphs.py OUT_DIR. Writes OUT_DIR/cases.json listing
{name, model, inputs} for graphs that must run, and {name, model, error} for graphs that must be
refused at loading with an error naming the given text."""
import json
import os
import struct
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

rng = np.random.default_rng(1234)
out_dir = sys.argv[1]
os.makedirs(out_dir, exist_ok=True)
cases = []


def write_tensors(path, tensors):
    with open(path, "wb") as f:
        f.write(struct.pack("<I", len(tensors)))
        for name, arr in tensors:
            arr = np.asarray(arr, dtype=np.float32)
            raw = name.encode()
            f.write(struct.pack("<I", len(raw)) + raw + struct.pack("<I", arr.ndim))
            for d in arr.shape:
                f.write(struct.pack("<q", d))
            f.write(arr.astype("<f4").tobytes())


def const(name, value, dtype=np.float32):
    return numpy_helper.from_array(np.asarray(value, dtype=dtype), name)


def case(name, nodes, inputs, outputs, initializers=(), opset=12):
    """inputs: list of (name, array); outputs: list of names."""
    graph = helper.make_graph(
        nodes, name,
        [helper.make_tensor_value_info(n, TensorProto.FLOAT, a.shape) for n, a in inputs],
        [helper.make_tensor_value_info(n, TensorProto.FLOAT, None) for n in outputs],
        initializer=list(initializers))
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", opset)])
    model.ir_version = 7
    path = os.path.join(out_dir, name + ".onnx")
    onnx.save(model, path)
    in_path = os.path.join(out_dir, name + ".in")
    write_tensors(in_path, inputs)
    cases.append({"name": name, "model": path, "inputs": in_path})


def refused(name, nodes, inputs, outputs, error, initializers=()):
    graph = helper.make_graph(
        nodes, name,
        [helper.make_tensor_value_info(n, TensorProto.FLOAT, s) for n, s in inputs],
        [helper.make_tensor_value_info(n, TensorProto.FLOAT, None) for n in outputs],
        initializer=list(initializers))
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 12)])
    model.ir_version = 7
    path = os.path.join(out_dir, name + ".onnx")
    onnx.save(model, path)
    cases.append({"name": name, "model": path, "error": error})


def r(*shape):
    return rng.standard_normal(shape).astype(np.float32)


N = helper.make_node

# Element-wise arithmetic with broadcasting.
case("add_same", [N("Add", ["a", "b"], ["y"])], [("a", r(2, 3, 4)), ("b", r(2, 3, 4))], ["y"])
case("add_broadcast_last", [N("Add", ["a", "b"], ["y"])], [("a", r(2, 3, 4)), ("b", r(4))], ["y"])
case("mul_broadcast_both", [N("Mul", ["a", "b"], ["y"])], [("a", r(2, 1, 4)), ("b", r(3, 1))], ["y"])
case("mul_scalar_const", [N("Mul", ["a", "k"], ["y"])], [("a", r(3, 5))], ["y"], [const("k", 2.5)])
case("activations", [N("Relu", ["a"], ["y1"]), N("Sigmoid", ["a"], ["y2"]), N("Tanh", ["a"], ["y3"])],
     [("a", r(3, 7) * 4)], ["y1", "y2", "y3"])

# Convolutions as the networks use them, and a few shapes around them.
case("conv_3x3_pad_freq", [N("Conv", ["x", "w", "b"], ["y"], kernel_shape=[3, 3], pads=[0, 1, 0, 1])],
     [("x", r(1, 1, 6, 8))], ["y"], [const("w", r(4, 1, 3, 3)), const("b", r(4))])
case("conv_depthwise_stride", [N("Conv", ["x", "w"], ["y"], group=4, kernel_shape=[1, 3], pads=[0, 1, 0, 1], strides=[1, 2])],
     [("x", r(1, 4, 3, 9))], ["y"], [const("w", r(4, 1, 1, 3))])
case("conv_grouped_time_kernel", [N("Conv", ["x", "w"], ["y"], group=2, kernel_shape=[5, 1])],
     [("x", r(1, 6, 9, 5))], ["y"], [const("w", r(4, 3, 5, 1))])
case("conv_pointwise_batch", [N("Conv", ["x", "w", "b"], ["y"])],
     [("x", r(2, 8, 3, 7))], ["y"], [const("w", r(6, 8, 1, 1)), const("b", r(6))])
case("conv_dilated", [N("Conv", ["x", "w"], ["y"], kernel_shape=[2, 3], dilations=[2, 2], pads=[1, 2, 0, 1])],
     [("x", r(1, 2, 7, 9))], ["y"], [const("w", r(3, 2, 2, 3))])
case("conv_transpose_depthwise", [N("ConvTranspose", ["x", "w"], ["y"], group=4, kernel_shape=[1, 3], pads=[0, 1, 0, 1],
                                    strides=[1, 2], output_padding=[0, 1])],
     [("x", r(1, 4, 3, 8))], ["y"], [const("w", r(4, 1, 1, 3))])
case("conv_transpose_full", [N("ConvTranspose", ["x", "w", "b"], ["y"], kernel_shape=[2, 3], strides=[2, 1], pads=[0, 1, 1, 0])],
     [("x", r(1, 3, 4, 5))], ["y"], [const("w", r(3, 2, 2, 3)), const("b", r(2))])

# Recurrent layer: with and without initial state and bias.
H, I = 8, 5
case("gru_full", [N("GRU", ["x", "W", "R", "B", "", "h0"], ["y", "yh"], hidden_size=H, linear_before_reset=1)],
     [("x", r(6, 2, I)), ("h0", r(1, 2, H))], ["y", "yh"],
     [const("W", r(1, 3 * H, I) * 0.5), const("R", r(1, 3 * H, H) * 0.5), const("B", r(1, 6 * H) * 0.5)])
case("gru_no_bias", [N("GRU", ["x", "W", "R"], ["y"], hidden_size=H, linear_before_reset=1)],
     [("x", r(4, 1, I))], ["y"], [const("W", r(1, 3 * H, I)), const("R", r(1, 3 * H, H))])

# Linear algebra.
case("einsum_grouped", [N("Einsum", ["x", "w"], ["y"], equation="btgi,gih->btgh")],
     [("x", r(1, 3, 4, 5))], ["y"], [const("w", r(4, 5, 6))], opset=12)
case("matmul_2d_weight", [N("MatMul", ["a", "w"], ["y"])], [("a", r(2, 3, 4))], ["y"], [const("w", r(4, 5))])
case("matmul_column", [N("MatMul", ["a", "w"], ["y"])], [("a", r(1, 5, 8))], ["y"], [const("w", r(8, 1))])
case("matmul_batched", [N("MatMul", ["a", "b"], ["y"])], [("a", r(2, 3, 4)), ("b", r(2, 4, 5))], ["y"])

# Shape plumbing: the pad computation of the networks, and the other shape operators.
case("pad_computed_pads", [
    N("Constant", [], ["c4"], value=const("", [4], np.int64)),
    N("Constant", [], ["base"], value=const("", [0, 0, 2, 0], np.int64)),
    N("ConstantOfShape", ["c4"], ["zeros"], value=const("", [0], np.int64)),
    N("Concat", ["base", "zeros"], ["p8"], axis=0),
    N("Constant", [], ["m12"], value=const("", [-1, 2], np.int64)),
    N("Reshape", ["p8", "m12"], ["p42"]),
    N("Constant", [], ["s0"], value=const("", [-1], np.int64)),
    N("Constant", [], ["e0"], value=const("", [-9223372036854775807], np.int64)),
    N("Constant", [], ["a0"], value=const("", [0], np.int64)),
    N("Constant", [], ["st"], value=const("", [-1], np.int64)),
    N("Slice", ["p42", "s0", "e0", "a0", "st"], ["rev"]),
    N("Transpose", ["rev"], ["tr"], perm=[1, 0]),
    N("Constant", [], ["flat"], value=const("", [-1], np.int64)),
    N("Reshape", ["tr", "flat"], ["pads_i"]),
    N("Cast", ["pads_i"], ["pads"], to=7),
    N("Constant", [], ["zero"], value=const("", 0.0)),
    N("Pad", ["x", "pads", "zero"], ["y"], mode="constant")],
    [("x", r(1, 2, 3, 4))], ["y"])
case("pad_negative_and_value", [N("Pad", ["x", "p", "v"], ["y"])], [("x", r(3, 5))], ["y"],
     [const("p", [1, -1, 2, 2], np.int64), const("v", 0.5)])
case("slice_forms", [
    N("Slice", ["x", "s1", "e1", "a1"], ["y1"]),
    N("Slice", ["x", "s2", "e2", "a2", "st2"], ["y2"])],
    [("x", r(4, 6, 5))], ["y1", "y2"],
    [const("s1", [1, -4], np.int64), const("e1", [100, -1], np.int64), const("a1", [0, 1], np.int64),
     const("s2", [-1, 4], np.int64), const("e2", [-100, 0], np.int64), const("a2", [2, 1], np.int64),
     const("st2", [-2, -1], np.int64)])
case("gather_shape_and_data", [
    N("Shape", ["x"], ["shp"]),
    N("Gather", ["shp", "i0"], ["d0"], axis=0),
    N("Unsqueeze", ["d0"], ["d0v"], axes=[0]),
    N("Concat", ["d0v", "m1"], ["newshape"], axis=0),
    N("Reshape", ["x", "newshape"], ["y1"]),
    N("Gather", ["x", "idx"], ["y2"], axis=1)],
    [("x", r(3, 4, 2))], ["y1", "y2"],
    [const("i0", 0, np.int64), const("m1", [-1], np.int64), const("idx", [[3, 0], [-1, 1]], np.int64)])
case("reshape_zero_and_infer", [N("Reshape", ["x", "s"], ["y"])], [("x", r(2, 3, 4))], ["y"], [const("s", [0, -1, 2], np.int64)])
case("transpose_and_default_perm", [N("Transpose", ["x"], ["y1"], perm=[0, 2, 3, 1]), N("Transpose", ["x"], ["y2"])],
     [("x", r(2, 3, 4, 5))], ["y1", "y2"])
case("concat_negative_axis", [N("Concat", ["a", "b", "a"], ["y"], axis=-1)], [("a", r(2, 3, 2)), ("b", r(2, 3, 4))], ["y"])
case("squeeze_unsqueeze", [N("Unsqueeze", ["x"], ["u"], axes=[0, 3]), N("Squeeze", ["u"], ["y1"], axes=[3]), N("Squeeze", ["x"], ["y2"])],
     [("x", r(3, 1, 4))], ["y1", "y2"])
case("shape_ops_to_float", [
    N("Shape", ["x"], ["s"]),
    N("ConstantOfShape", ["s"], ["ones"], value=const("", [1.5])),
    N("Add", ["x", "ones"], ["y1"]),
    N("Cast", ["s"], ["y2"], to=1),
    N("Cast", ["x"], ["xi"], to=7),
    N("Cast", ["xi"], ["y3"], to=1)],
    [("x", r(2, 3) * 5)], ["y1", "y2", "y3"])

# Graphs the loader must refuse, each naming what it does not run.
refused("refuse_operator", [N("Softmax", ["x"], ["y"])], [("x", [2, 3])], ["y"], "operator Softmax is not supported")
refused("refuse_attribute", [N("GRU", ["x", "W", "R"], ["y"], hidden_size=2, linear_before_reset=1, clip=1.0)],
        [("x", [1, 1, 2])], ["y"], "attribute clip is not supported",
        [const("W", r(1, 6, 2)), const("R", r(1, 6, 2))])
refused("refuse_auto_pad", [N("Conv", ["x", "w"], ["y"], auto_pad="SAME_UPPER")], [("x", [1, 1, 3, 3])], ["y"],
        "auto_pad SAME_UPPER is not supported", [const("w", r(1, 1, 3, 3))])
refused("refuse_equation", [N("Einsum", ["x", "w"], ["y"], equation="ij,jk->ik")], [("x", [2, 3])], ["y"],
        "equation ij,jk->ik is not supported", [const("w", r(3, 4))])
refused("refuse_pad_mode", [N("Pad", ["x", "p"], ["y"], mode="reflect")], [("x", [2, 3])], ["y"],
        "mode reflect is not supported", [const("p", [0, 1, 0, 1], np.int64)])
refused("refuse_reverse_gru", [N("GRU", ["x", "W", "R"], ["y"], hidden_size=2, linear_before_reset=1, direction="reverse")],
        [("x", [1, 1, 2])], ["y"], "direction reverse is not supported",
        [const("W", r(1, 6, 2)), const("R", r(1, 6, 2))])
refused("refuse_double", [N("Add", ["x", "k"], ["y"])], [("x", [2])], ["y"], "element type 11",
        [numpy_helper.from_array(np.zeros(2, dtype=np.float64), "k")])

with open(os.path.join(out_dir, "cases.json"), "w") as f:
    json.dump(cases, f, indent=1)
