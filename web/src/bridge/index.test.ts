import { describe, expect, it, vi } from "vitest";

type Win = { __LIRVANE__?: { fileServer: string }; __lirvane_events?: (b: Array<[string, unknown]>) => void };
const win: Win = {};
vi.stubGlobal("window", win);
const bridge = await import("./index");

function respond(status: number, body: string) {
  return vi.fn(async (_url: string, _init: RequestInit) => new Response(body, { status }));
}



describe("invoke", () => {
  const cases = [
    { what: "a resolved object", status: 200, body: '{"a":1}', ok: true, value: { a: 1 } },
    { what: "a resolved null", status: 200, body: "null", ok: true, value: null },
    { what: "an empty body", status: 200, body: "", ok: true, value: null },
    { what: "a rejection text", status: 400, body: '"The exported file is no longer there."', ok: false,
      value: "The exported file is no longer there." },
    { what: "a rejection that is not a string", status: 500, body: '{"x":1}', ok: false, value: '{"x":1}' },
  ];
  for (const c of cases) {
    it(c.what, async () => {
      const fetch = respond(c.status, c.body);
      vi.stubGlobal("fetch", fetch);
      const call = bridge.invoke("cancel_enhance", { slot: "a b/c" });
      if (c.ok) await expect(call).resolves.toEqual(c.value);
      else await expect(call).rejects.toBe(c.value);
      const [url, init] = fetch.mock.calls[0];
      expect(url).toBe("/__ipc/cancel_enhance");
      expect(init.method).toBe("POST");
      expect(init.body).toBe('{"slot":"a b/c"}');
    });
  }

  it("percent-encodes the command name", async () => {
    const fetch = respond(200, "null");
    vi.stubGlobal("fetch", fetch);
    await bridge.invoke("plugin:dialog|open");
    expect(fetch.mock.calls[0][0]).toBe("/__ipc/plugin%3Adialog%7Copen");
  });
});

describe("invokeRaw", () => {
  it("sends the bytes and headers as given", async () => {
    const fetch = respond(200, "null");
    vi.stubGlobal("fetch", fetch);
    const bytes = new Uint8Array([0, 1, 255]);
    await bridge.invokeRaw("export_stream_frames", bytes, { "x-job": "j1", "x-enc": "deflate" });
    const init = fetch.mock.calls[0][1];
    expect(init.body).toBe(bytes);
    expect(init.headers).toEqual({ "x-job": "j1", "x-enc": "deflate", "Content-Type": "application/octet-stream" });
  });
});

describe("events", () => {
  it("delivers in order to current listeners and stops after unlisten", async () => {
    const seen: string[] = [];
    const off = await bridge.listen<number>("export-progress", (e) => seen.push(`${e.event}:${e.payload}`));
    await bridge.listen<number>("other", (e) => seen.push(`other:${e.payload}`));
    win.__lirvane_events!([["export-progress", 1], ["other", 2], ["export-progress", 3], ["unknown", 4]]);
    off();
    win.__lirvane_events!([["export-progress", 5]]);
    expect(seen).toEqual(["export-progress:1", "other:2", "export-progress:3"]);
  });
});

describe("convertFileSrc", () => {
  it("puts the encoded path under the server address", () => {
    win.__LIRVANE__ = { fileServer: "http://127.0.0.1:4000/s3cret" };
    expect(bridge.convertFileSrc("/home/me/My Videos/clip #1.mp4")).toBe(
      "http://127.0.0.1:4000/s3cret/%2Fhome%2Fme%2FMy%20Videos%2Fclip%20%231.mp4",
    );
  });
  it("fails clearly without a server", () => {
    win.__LIRVANE__ = undefined;
    expect(() => bridge.convertFileSrc("/a")).toThrow("The local-file server is not available.");
  });
});
