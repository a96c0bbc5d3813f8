// Runs ONNX networks with the reference engine for the executor tests.
// Usage: node run.mjs JOBS.json, where JOBS.json is a list of {model, inputs, outputs}: `inputs`
// and `outputs` are files of tensors (see tensor_file.h); the outputs are written in the
// network's output order.
import fs from 'node:fs';
import ort from 'onnxruntime-node';

function readTensors(path) {
  const buf = fs.readFileSync(path);
  const out = [];
  let at = 0;
  const count = buf.readUInt32LE(at); at += 4;
  for (let k = 0; k < count; k++) {
    const nameLen = buf.readUInt32LE(at); at += 4;
    const name = buf.toString('utf8', at, at + nameLen); at += nameLen;
    const rank = buf.readUInt32LE(at); at += 4;
    const dims = [];
    for (let d = 0; d < rank; d++) { dims.push(Number(buf.readBigInt64LE(at))); at += 8; }
    const n = dims.reduce((a, b) => a * b, 1);
    const data = new Float32Array(n);
    for (let j = 0; j < n; j++) { data[j] = buf.readFloatLE(at); at += 4; }
    out.push({ name, dims, data });
  }
  return out;
}

function writeTensors(path, tensors) {
  const parts = [];
  const head = Buffer.alloc(4); head.writeUInt32LE(tensors.length); parts.push(head);
  for (const t of tensors) {
    const name = Buffer.from(t.name, 'utf8');
    const h = Buffer.alloc(8 + name.length + 8 * t.dims.length);
    let at = 0;
    h.writeUInt32LE(name.length, at); at += 4;
    name.copy(h, at); at += name.length;
    h.writeUInt32LE(t.dims.length, at); at += 4;
    for (const d of t.dims) { h.writeBigInt64LE(BigInt(d), at); at += 8; }
    parts.push(h);
    const data = t.data instanceof Float32Array ? t.data : Float32Array.from(t.data, Number);
    parts.push(Buffer.from(data.buffer, data.byteOffset, data.byteLength));
  }
  fs.writeFileSync(path, Buffer.concat(parts));
}

const jobs = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const sessions = new Map();
for (const job of jobs) {
  if (!sessions.has(job.model)) {
    sessions.set(job.model, await ort.InferenceSession.create(job.model, { intraOpNumThreads: 1, graphOptimizationLevel: 'disabled' }));
  }
  const session = sessions.get(job.model);
  const feeds = {};
  for (const t of readTensors(job.inputs)) feeds[t.name] = new ort.Tensor('float32', t.data, t.dims);
  const result = await session.run(feeds);
  writeTensors(job.outputs, session.outputNames.map((name) => ({ name, dims: result[name].dims, data: result[name].data })));
}
