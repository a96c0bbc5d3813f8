// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FontInfo } from "../export";

const host = vi.hoisted(() => ({
  replies: [] as Array<() => Promise<unknown>>,
  calls: 0,
}));

vi.mock("../bridge", () => ({
  invoke: (command: string) => {
    if (command !== "get_fonts") throw new Error(`unexpected ${command}`);
    host.calls += 1;
    const next = host.replies.shift();
    return next ? next() : Promise.resolve([]);
  },
  convertFileSrc: (path: string) => `http://files${path}`,
}));

import { refresh_fonts, registered_font_paths, reset_font_registry, subscribe_fonts, useFonts } from "./fonts";

/** A FontFace stand-in: loads wait for the test to settle them, in the order started. */
class FakeFace {
  static made: FakeFace[] = [];
  static failing = new Set<string>();
  loads: string[] = [];
  constructor(public family: string, public source: string) {
    FakeFace.made.push(this);
  }
  load() {
    if (FakeFace.failing.has(this.family)) return Promise.reject(new Error("bad file"));
    return Promise.resolve(this);
  }
}

const added: FakeFace[] = [];
/** The families in the document's fonts at each "loadingdone" the page hears. */
const announced: string[][] = [];
const fontSet = {
  dispatchEvent: (e: Event) => {
    if (e.type === "loadingdone") announced.push(added.map((f) => f.family));
    return true;
  },
  add: (f: FakeFace) => added.push(f),
  delete: (f: FakeFace) => {
    const i = added.indexOf(f);
    if (i >= 0) added.splice(i, 1);
    return i >= 0;
  },
};

const font = (name: string, custom = false): FontInfo => ({ name, family_name: `${name} Family`, path: `/fonts/${name}.ttf`, custom });
const answer = (list: FontInfo[]) => () => Promise.resolve(list);

beforeEach(() => {
  vi.stubGlobal("FontFace", FakeFace);
  Object.defineProperty(document, "fonts", { value: fontSet, configurable: true });
  FakeFace.made = [];
  FakeFace.failing = new Set();
  added.length = 0;
  announced.length = 0;
  host.replies = [];
  host.calls = 0;
  reset_font_registry();
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("font registry", () => {
  it("registers each listed file under its family with its local address, and drops files no longer listed", async () => {
    host.replies.push(answer([font("A"), font("B")]), answer([font("B"), font("C")]));
    await refresh_fonts();
    expect(FakeFace.made.map((f) => [f.family, f.source])).toEqual([
      ["A Family", 'url("http://files/fonts/A.ttf")'],
      ["B Family", 'url("http://files/fonts/B.ttf")'],
    ]);
    expect(added.map((f) => f.family)).toEqual(["A Family", "B Family"]);
    await refresh_fonts();
    expect(registered_font_paths()).toEqual(["/fonts/B.ttf", "/fonts/C.ttf"]);
    expect(added.map((f) => f.family)).toEqual(["B Family", "C Family"]);
    expect(FakeFace.made).toHaveLength(3);
    // The caption canvases re-measure on "loadingdone": it follows each face that arrives and the
    // removal of faces, since the engine here sends none of its own.
    expect(announced).toEqual([["A Family"], ["A Family", "B Family"], ["B Family"], ["B Family", "C Family"]]);
  });

  it("a face that fails to load is skipped with a console message; the others still register, the list stays whole", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    FakeFace.failing.add("B Family");
    host.replies.push(answer([font("A"), font("B"), font("C")]));
    const fonts = await refresh_fonts();
    expect(fonts.map((f) => f.name)).toEqual(["A", "B", "C"]);
    expect(registered_font_paths()).toEqual(["/fonts/A.ttf", "/fonts/C.ttf"]);
    expect(added.map((f) => f.family)).toEqual(["A Family", "C Family"]);
    expect(announced).toEqual([["A Family"], ["A Family", "C Family"]]);
    expect(log).toHaveBeenCalledWith("Failed to load font B:", expect.any(Error));
    // The next refresh tries the file again.
    FakeFace.failing.clear();
    host.replies.push(answer([font("A"), font("B"), font("C")]));
    await refresh_fonts();
    expect(registered_font_paths()).toContain("/fonts/B.ttf");
  });

  it("overlapping refreshes register a file once, and subscribers get each answer in arrival order", async () => {
    let release: (v: FontInfo[]) => void = () => {};
    const slow = new Promise<FontInfo[]>((r) => (release = r));
    host.replies.push(() => slow, answer([font("A"), font("B")]));
    const seen: string[][] = [];
    const off = subscribe_fonts((list) => seen.push(list.map((f) => f.name)));
    const first = refresh_fonts();
    const second = refresh_fonts();
    await second;
    release([font("A")]);
    await first;
    expect(seen).toEqual([["A", "B"], ["A"]]);
    expect(FakeFace.made.map((f) => f.family)).toEqual(["A Family", "B Family"]);
    off();
    host.replies.push(answer([]));
    await refresh_fonts();
    expect(seen).toHaveLength(2);
  });

  it("a failure of the listing goes to the caller", async () => {
    host.replies.push(() => Promise.reject("no fonts folder"));
    await expect(refresh_fonts()).rejects.toBe("no fonts folder");
  });
});

function Names() {
  const fonts = useFonts();
  return <p data-testid="names">{fonts.map((f) => f.name).join(",") || "none"}</p>;
}

describe("useFonts", () => {
  it("is empty until the first answer, asks again on each mount, and a failure only reaches the console", async () => {
    let release: (v: FontInfo[]) => void = () => {};
    host.replies.push(() => new Promise((r) => (release = r)));
    const view = render(<Names />);
    expect(screen.getByTestId("names").textContent).toBe("none");
    await act(async () => release([font("A"), font("B")]));
    expect(screen.getByTestId("names").textContent).toBe("A,B");
    view.unmount();

    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    host.replies.push(() => Promise.reject("broken"));
    await act(async () => {
      render(<Names />);
    });
    expect(host.calls).toBe(2);
    expect(screen.getByTestId("names").textContent).toBe("A,B");
    expect(log).toHaveBeenCalledWith(expect.any(String), "broken");
  });
});
