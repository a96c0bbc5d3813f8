// Small pieces the window benchmarks share: a free loopback port and WebDriver calls that wait
// for the driver to start listening.
import net from "node:net";

export const freePort = () => new Promise((resolve) => {
  const s = net.createServer().listen(0, "127.0.0.1", () => { const p = s.address().port; s.close(() => resolve(p)); });
});

/** A function (method, path, body) -> the reply's value, retrying while the driver is not up yet. */
export function driverCall(base, { tries, delayMs }) {
  return async (method, path, body) => {
    for (let i = 0; ; i++) {
      try {
        const r = await fetch(base + path, { method, headers: { "content-type": "application/json" }, body: body ? JSON.stringify(body) : undefined });
        const j = await r.json();
        if (!r.ok) throw new Error(JSON.stringify(j.value));
        return j.value;
      } catch (e) {
        if (i > tries || !String(e).includes("fetch failed")) throw e;
        await new Promise((r) => setTimeout(r, delayMs));
      }
    }
  };
}
