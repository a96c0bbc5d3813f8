// Command channel against the document scheme, in one run and one window:
//   1,000 calls of a quick command      vs 1,000 fetches of a one-byte embedded document
//   20 raw bodies of 8 MiB, discarded   vs 20 fetches of an 8 MiB embedded document
// Prints each ratio (channel time / document time). Run under a display (bench/channel.sh).
#include <gtk/gtk.h>

#include <cstdio>
#include <optional>

#include "app/run.h"
#include "config/app_config.h"
#include "host/host.h"
#include "support/test_app.h"

namespace lirvane::config {
// The asset table that main puts in place of the context's own assets, so the page can fetch
// /one.txt and /big.bin.
const AssetTable& bench_asset_table();
}

using namespace lirvane;

namespace {
// Runs the main loop for `ms` milliseconds (a sleep would stall the page's requests).
void pump(unsigned ms) {
  // A nested loop on the default context keeps page requests served while waiting; the timeout
  // returns G_SOURCE_REMOVE, so it fires once and quits the loop.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(ms, [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
}
}  // namespace

int main(int argc, char** argv) {
  // The toolkit needs a display; without one the benchmark stops here.
  if (!host::init_toolkit(&argc, &argv)) {
    std::fprintf(stderr, "bench_channel: needs a display\n");
    return 1;
  }
  testing::TempDir dir;
  config::AppContext context = config::build_app_context();
  context.assets = &config::bench_asset_table();
  app::Services services;
  host::DesktopOptions options;
  options.context = &context;
  options.data_dir = dir.path() / "data";
  options.cache_dir = dir.path() / "cache";
  // Page calls go to the app's normal handler, so the quick command is timed through the same path
  // the app uses.
  options.on_call = [&](host::IpcRequest request, host::IpcReply reply) {
    app::handle_page_call(services, std::move(request), std::move(reply));
  };
  auto desktop = host::Desktop::open(std::move(options));
  if (!desktop) {
    std::fprintf(stderr, "bench_channel: %s\n", desktop.error().c_str());
    return 1;
  }
  // Blocks by iterating the default main context until the callback fills result; the string it
  // returns is JSON-encoded.
  auto evaluate = [&](const std::string& script) {
    std::optional<std::string> result;
    (*desktop)->evaluate(script, [&](std::string r) { result = std::move(r); });
    while (!result) g_main_context_iteration(nullptr, TRUE);
    return *result;
  };
  while (evaluate("location.protocol + document.readyState") != "\"lirvane:complete\"") pump(10);

  // The script starts the async timings and returns at once; time() makes one untimed warm-up call
  // before each timed series, and the results appear in window.__bench.
  evaluate(R"(window.__bench = null; (async () => {
    const time = async (n, f) => { await f(); const t0 = performance.now();
      for (let i = 0; i < n; i++) await f(); return performance.now() - t0; };
    const call = () => fetch('/__ipc/cancel_enhance', { method: 'POST',
      headers: { 'Content-Type': 'application/json' }, body: '{"slot":"bench"}' }).then(r => r.text());
    const one = () => fetch('/one.txt').then(r => r.arrayBuffer());
    const body = new Uint8Array(8 * 1024 * 1024);
    const raw = () => fetch('/__ipc/cancel_enhance', { method: 'POST', body: body.buffer,
      headers: { 'Content-Type': 'application/octet-stream', 'x-job': 'bench' } }).then(r => r.text());
    const big = () => fetch('/big.bin').then(r => r.arrayBuffer());
    const r = {};
    r.calls = await time(1000, call); r.small = await time(1000, one);
    r.raw = await time(20, raw); r.large = await time(20, big);
    window.__bench = r; })(); true)");
  // Polls every 20 ms; while the timings run, stringify yields null, which evaluate returns
  // JSON-encoded as the string with quotes.
  std::string result;
  while ((result = evaluate("JSON.stringify(window.__bench || null)")) == "\"null\"") pump(20);
  // The outer parse removes evaluate's JSON string encoding, and the inner parse reads the object
  // of times in milliseconds.
  auto r = json::parse(json::parse(result).get<std::string>());
  const double calls = r["calls"], small = r["small"], raw = r["raw"], large = r["large"];
  std::printf("command round trip: 1000 calls %.1f ms, 1000 one-byte documents %.1f ms, ratio %.2f (target <= 1.5)\n",
              calls, small, calls / small);
  std::printf("raw body: 20 x 8 MiB bodies %.1f ms, 20 x 8 MiB documents %.1f ms, ratio %.2f (target <= 2)\n", raw,
              large, raw / large);
  return 0;
}
