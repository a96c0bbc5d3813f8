// A whole captioned export in the running app, driven through WebKitWebDriver, against FFmpeg
// alone in the same run: plain FFmpeg encoding the same source with the export's own encoder
// settings, and FFmpeg burning the same words in from the app's own ASS file. An animated and a
// still style, several rounds, medians of wall and CPU time (the app and every process it starts),
// with the machine's load beside each figure, then where the export's time went.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { driverCall, freePort } from "./webdriver.mjs";

const [app, scripts] = process.argv.slice(2);
const read = (name) => fs.readFileSync(path.join(scripts, name), "utf8");
const seconds = Number(process.env.EXPORT_BENCH_SECONDS ?? 60);
const rounds = Number(process.env.EXPORT_BENCH_ROUNDS ?? 3);
const [W, H] = (process.env.EXPORT_BENCH_SIZE ?? "1920x1080").split("x").map(Number);
const fps = 30;

const texts = ["every", "word", "you", "say", "shows", "up", "right", "on", "time", "here"];
const words = Array.from({ length: Math.floor(seconds / 0.4) }, (_, i) =>
  ({ text: texts[i % texts.length], start: i * 0.4, end: i * 0.4 + 0.38, confidence: 1 }));
const allStyles = {
  animated: { highlight_style: "pop" },
  still: { highlight_style: "text_color", caption_animation: "none" },
};
// EXPORT_BENCH_STYLES=animated runs one style only (a quicker look at a change)
const styles = Object.fromEntries(Object.entries(allStyles)
  .filter(([name]) => (process.env.EXPORT_BENCH_STYLES ?? "animated,still").split(",").includes(name)));

const home = fs.mkdtempSync(path.join(os.tmpdir(), "lirvane-export-bench-"));
const timingsFile = path.join(home, "timings.jsonl");
// The app exports only where the user chose: the bench's folder stands as one picked in an
// earlier run (the app keeps picked folders in its data folder), and each export makes a new name.
fs.mkdirSync(path.join(home, "data", "com.lirvane.app"), { recursive: true });
fs.writeFileSync(path.join(home, "data", "com.lirvane.app", "picked_folders.json"), JSON.stringify([home]));
const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, "data"), XDG_CACHE_HOME: path.join(home, "cache"),
  LIRVANE_EXPORT_TIMINGS: timingsFile };
const port = await freePort();
const driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: "ignore", env, detached: true });
const call = driverCall(`http://127.0.0.1:${port}`, { tries: 100, delayMs: 50 });

// ---- CPU time from /proc, in seconds
const TICK = Number(execFileSync("getconf", ["CLK_TCK"]).toString()) || 100;
function stat(file) {
  try {
    const s = fs.readFileSync(file, "utf8");
    const close = s.lastIndexOf(")");
    const f = s.slice(close + 2).split(" ");
    // after the name: state(0) ppid(1) ... utime(11) stime(12) cutime(13) cstime(14)
    return { comm: s.slice(s.indexOf("(") + 1, close), ppid: Number(f[1]), own: (Number(f[11]) + Number(f[12])) / TICK,
      children: (Number(f[13]) + Number(f[14])) / TICK };
  } catch {
    return null;
  }
}
/** Every process below `root` (not root itself), by pid. */
function tree(root) {
  const all = new Map();
  for (const d of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    const s = stat(`/proc/${d}/stat`);
    if (s) all.set(Number(d), s);
  }
  const out = new Map();
  const walk = (pid) => {
    for (const [p, s] of all) if (s.ppid === pid && !out.has(p)) { out.set(p, s); walk(p); }
  };
  walk(root);
  return out;
}
const treeCpu = (t) => [...t.values()].reduce((sum, s) => sum + s.own + s.children, 0);
/** Per thread name (numbers folded) of one process: CPU seconds. */
function threads(pid) {
  const out = new Map();
  try {
    for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
      const s = stat(`/proc/${pid}/task/${tid}/stat`);
      if (s) out.set(tid, s);
    }
  } catch {}
  return out;
}
/** Children's CPU of this process so far (FFmpeg runs it waited for). */
const ownChildrenCpu = () => stat("/proc/self/stat").children;
const load = () => Number(fs.readFileSync("/proc/loadavg", "utf8").split(" ")[0]);

/** Runs `f` (async) while following the app's processes: wall, CPU, and CPU per process and web thread. */
async function measureApp(f) {
  const before = tree(driver.pid);
  const seen = new Map(); // pid -> last stat
  const webThreads = new Map(); // "pid/tid" -> { name, first, last }
  const sample = () => {
    for (const [pid, s] of tree(driver.pid)) {
      seen.set(pid, s);
      if (!s.comm.startsWith("WebKitWebProces")) continue;
      for (const [tid, t] of threads(pid)) {
        const key = `${pid}/${tid}`;
        const known = webThreads.get(key);
        if (known) known.last = t.own;
        else webThreads.set(key, { name: t.comm.replace(/[-:#]?\d+$/, ""), first: before.has(pid) ? t.own : 0, last: t.own });
      }
    }
  };
  sample();
  for (const w of webThreads.values()) w.first = w.last;
  const timer = setInterval(sample, 200);
  const l = load();
  const t0 = performance.now();
  let result;
  try {
    result = await f();
  } finally {
    clearInterval(timer);
  }
  const wall = (performance.now() - t0) / 1000;
  sample();
  const after = tree(driver.pid);
  const cpu = treeCpu(after) - treeCpu(before);
  const perProcess = new Map();
  for (const [pid, s] of seen) {
    const was = before.get(pid);
    const name = s.comm.replace(/\d+$/, "");
    perProcess.set(name, (perProcess.get(name) ?? 0) + s.own - (was ? was.own : 0));
  }
  const perThread = new Map();
  for (const w of webThreads.values()) perThread.set(w.name, (perThread.get(w.name) ?? 0) + w.last - w.first);
  return { wall, cpu, load: l, result, perProcess, perThread };
}

// FFmpeg alone runs in a session of its own, as the app does (its driver is started detached):
// the scheduler shares the cores between sessions, so under load neither side shares its session
// with whatever else runs beside the benchmark. setsid waits for FFmpeg, so FFmpeg's CPU time
// reaches this process's children's time.
function measureFfmpeg(args) {
  const l = load();
  const c0 = ownChildrenCpu();
  const t0 = performance.now();
  execFileSync("setsid", ["--wait", "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", ...args]);
  return { wall: (performance.now() - t0) / 1000, cpu: ownChildrenCpu() - c0, load: l };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const f1 = (v) => v.toFixed(1);
const f2 = (v) => v.toFixed(2);

let session;
try {
  session = (await call("POST", "/session", { capabilities: { alwaysMatch: { browserName: "lirvane",
    "webkitgtk:browserOptions": { binary: app, args: ["--automation"] } } } })).sessionId;
  for (;;) {
    const state = await call("POST", `/session/${session}/execute/sync`, { script: "return document.readyState", args: [] });
    if (state === "complete") break;
    await new Promise((r) => setTimeout(r, 50));
  }
  await call("POST", `/session/${session}/timeouts`, { script: 3600000 });
  await call("POST", `/session/${session}/execute/sync`, { script: read("page.js"), args: [] });
  const probe = async (method, ...args) => {
    const r = await call("POST", `/session/${session}/execute/async`, { script: `const done = arguments[arguments.length - 1];
      window.__exportProbe[arguments[0]](...Array.from(arguments).slice(1, -1)).then(done, (e) => done({ error: String(e) }));`,
    args: [method, ...args] });
    if (r?.error || r?.probeError) throw new Error(r.error ?? r.probeError);
    return r;
  };
  const worker = read("worker.js");

  const clip = path.join(home, "source.mp4");
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", `testsrc2=size=${W}x${H}:rate=${fps}`,
    "-f", "lavfi", "-i", "sine=frequency=440", "-t", String(seconds), "-c:v", "libx264", "-preset", "ultrafast",
    "-pix_fmt", "yuv420p", "-c:a", "aac", clip]);
  // the export's settings for an mp4 on the CPU encoder; the source's sound is copied
  const encode = ["-map", "0:v:0", "-map", "0:a?", "-c:v", "libx264", "-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p",
    "-c:a", "copy"];
  const source = await probe("probeVideo", clip);
  const assFile = {};
  for (const [name, style] of Object.entries(styles)) {
    assFile[name] = path.join(home, `${name}.ass`);
    fs.writeFileSync(assFile[name], await probe("writeAss", words, style, { width: W, height: H }));
  }

  const runs = { plain: [] };
  for (const name of Object.keys(styles)) Object.assign(runs, { [`ass ${name}`]: [], [`export ${name}`]: [] });
  const steps = {
    plain: () => measureFfmpeg(["-i", clip, ...encode, path.join(home, "plain.mp4")]),
  };
  for (const name of Object.keys(styles)) {
    steps[`ass ${name}`] = () => measureFfmpeg(["-i", clip, "-vf", `ass=${assFile[name]}`, ...encode, path.join(home, "ass.mp4")]);
    steps[`export ${name}`] = async () => {
      const out = path.join(home, `captioned_${name}.mp4`);
      fs.rmSync(out, { force: true });
      // the source is probed before, as the editor has probed it when the user exports
      const m = await measureApp(() => probe("exportClip", worker, { videoPath: clip, outputPath: out, words, style: styles[name],
        format: "mp4", videoInfo: source }));
      if (m.result.error) throw new Error(m.result.error);
      const lines = fs.readFileSync(timingsFile, "utf8").trim().split("\n");
      return { ...m, native: JSON.parse(lines.at(-1)) };
    };
  }
  const order = Object.keys(steps);
  for (let r = 0; r < rounds; r++) {
    // each round starts somewhere else in the list, so no step always follows the same one
    for (let i = 0; i < order.length; i++) {
      const name = order[(i + r) % order.length];
      runs[name].push(await steps[name]());
    }
  }

  const summary = (name) => ({ wall: median(runs[name].map((m) => m.wall)), cpu: median(runs[name].map((m) => m.cpu)),
    load: median(runs[name].map((m) => m.load)) });
  console.log(`export of ${seconds} s of ${W}x${H} at ${fps} fps, ${words.length} words, ${rounds} rounds (medians), ` +
    `${os.cpus().length} cores`);
  const plain = summary("plain");
  const line = (label, s) => console.log(`  ${label.padEnd(22)} wall ${f1(s.wall).padStart(6)} s  CPU ${f1(s.cpu).padStart(6)} s  ` +
    `(load ${f1(s.load)})`);
  line("plain FFmpeg", plain);
  for (const name of Object.keys(styles)) {
    const ass = summary(`ass ${name}`);
    const ex = summary(`export ${name}`);
    line(`FFmpeg ass, ${name}`, ass);
    line(`export, ${name}`, ex);
    console.log(`  ratio export / plain FFmpeg, ${name}: wall ${f2(ex.wall / plain.wall)}, CPU ${f2(ex.cpu / plain.cpu)}` +
      `   export / ass burn-in: wall ${f2(ex.wall / ass.wall)}, CPU ${f2(ex.cpu / ass.cpu)}`);
  }

  // where the export's time went, medians over the rounds
  for (const name of Object.keys(styles)) {
    const rs = runs[`export ${name}`];
    const med = (f) => median(rs.map(f));
    const render = (m) => m.result.timings.render ?? {};
    console.log(`where the time of the ${name} export went (CPU seconds per process, milliseconds per stage):`);
    const procs = [...new Set(rs.flatMap((m) => [...m.perProcess.keys()]))];
    console.log("  processes: " + procs.map((p) => `${p} ${f1(med((m) => m.perProcess.get(p) ?? 0))}`).join(", "));
    const names = [...new Set(rs.flatMap((m) => [...m.perThread.keys()]))];
    const top = names.map((n) => [n, med((m) => m.perThread.get(n) ?? 0)]).filter(([, v]) => v >= 0.1)
      .sort((a, b) => b[1] - a[1]);
    console.log("  web process threads: " + top.map(([n, v]) => `${n} ${f1(v)}`).join(", "));
    const t = (m) => m.result.timings;
    const page = ["open", "start", "renderWait", "send", "finish", "total"];
    console.log("  page: " + page.map((k) => `${k} ${med((m) => t(m)[k]).toFixed(0)}`).join(", "));
    const worker = ["search", "paint", "readBack", "crop", "pack", "deflate"];
    console.log("  renderer: " + worker.map((k) => `${k} ${med((m) => render(m)[k] ?? 0).toFixed(0)}`).join(", ") +
      `; ${med((m) => render(m).patches ?? 0)} patches, ${f1(med((m) => render(m).rawBytes ?? 0) / 1048576)} MiB sent as ` +
      `${f1(med((m) => render(m).sentBytes ?? 0) / 1048576)} MiB`);
    const native = ["plan", "spawn", "decode", "queue", "idle", "composite", "pipe", "ffmpeg"];
    console.log("  native: " + native.map((k) => `${k} ${med((m) => m.native[k]).toFixed(0)}`).join(", ") +
      `; ${med((m) => m.native.frames)} frames, ${f1(med((m) => m.native.bytes) / 1048576)} MiB to FFmpeg`);
  }
} finally {
  if (session) await call("DELETE", `/session/${session}`).catch(() => {});
  try { process.kill(-driver.pid, "SIGKILL"); } catch {}
  fs.rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
}
