// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { DragDropEvent } from "../bridge/desktop";

const bridge = vi.hoisted(() => ({
  handlers: [] as ((e: DragDropEvent) => void)[],
  stops: 0,
  release: [] as (() => void)[],
  deferred: false,
}));

vi.mock("../bridge/desktop", () => ({
  onDragDrop: (handler: (e: DragDropEvent) => void) => {
    bridge.handlers.push(handler);
    const stop = () => {
      bridge.stops += 1;
    };
    if (!bridge.deferred) return Promise.resolve(stop);
    return new Promise<() => void>((resolve) => bridge.release.push(() => resolve(stop)));
  },
}));

import { useFileDrop } from "./useFileDrop";

afterEach(() => {
  cleanup();
  bridge.handlers = [];
  bridge.stops = 0;
  bridge.release = [];
  bridge.deferred = false;
});

function Probe({ enabled, onPaths }: { enabled: boolean; onPaths: (p: string[]) => void }) {
  const hovering = useFileDrop(enabled, onPaths);
  return <div data-testid="probe">{hovering ? "hovering" : "idle"}</div>;
}

const state = () => document.querySelector("[data-testid=probe]")!.textContent;

describe("window file drops", () => {
  it("tracks hovering and hands dropped paths over in order", async () => {
    const drops: string[][] = [];
    render(<Probe enabled onPaths={(p) => drops.push(p)} />);
    await act(async () => {});
    const send = bridge.handlers[0];
    act(() => send({ type: "enter", paths: [] }));
    expect(state()).toBe("hovering");
    act(() => send({ type: "leave", paths: [] }));
    expect(state()).toBe("idle");
    act(() => send({ type: "over", paths: [] }));
    act(() => send({ type: "drop", paths: ["/a.mp4", "/b.wav"] }));
    expect(state()).toBe("idle");
    act(() => send({ type: "drop", paths: [] }));
    expect(drops).toEqual([["/a.mp4", "/b.wav"]]);
  });

  it("listens to nothing while disabled and does not replay a drop when enabled later", async () => {
    const drops: string[][] = [];
    const view = render(<Probe enabled={false} onPaths={(p) => drops.push(p)} />);
    await act(async () => {});
    expect(bridge.handlers).toHaveLength(0);
    view.rerender(<Probe enabled onPaths={(p) => drops.push(p)} />);
    await act(async () => {});
    expect(bridge.handlers).toHaveLength(1);
    expect(drops).toEqual([]);
  });

  it("ends a subscription that is only established after unmounting", async () => {
    bridge.deferred = true;
    const view = render(<Probe enabled onPaths={() => {}} />);
    view.unmount();
    expect(bridge.stops).toBe(0);
    await act(async () => bridge.release.forEach((r) => r()));
    expect(bridge.stops).toBe(1);
    // A late event from the ended subscription changes nothing and throws nothing.
    bridge.handlers[0]({ type: "enter", paths: [] });
  });
});
