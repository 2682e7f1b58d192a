// Figures of the GTK backend with a real web process: start to the first page call, bridge
// round trips (sequential, concurrent, a 1 MiB byte payload) and private-scheme fetches. Runs
// on demand, under an X server:  xvfb-run -a webview_gtk_benchmark
// The settings page of the embedded files is the local page; the measuring script is handed
// to it with eval and reports its figures over the bridge itself.
#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "manifest/description.h"
#include "webview/gtk/gtk_app.h"

namespace {

using tovina::webview::App;
using tovina::webview::Bytes;
using tovina::webview::Invoke;
using tovina::webview::Json;

// The sequential part awaits each call before the next, so its figure is a full round trip: 2000
// calls in 400 ms give 400 * 1000 / 2000 = 200 us. The concurrent part starts its 10000 calls
// before it awaits them, so it measures throughput, not latency. The changing query gives every
// fetch an address of its own. A failure in the async function ends in the catch, which still
// sends bench_result, because that command makes the dispatcher end the loop.
constexpr char kScript[] = R"JS(
(async () => {
  const t = window.tovina.core;
  const figures = {};
  const seq = 2000;
  let start = performance.now();
  for (let i = 0; i < seq; i++) await t.invoke("bench_echo", { i: i });
  figures.sequential_round_trip_us = (performance.now() - start) * 1000 / seq;

  const par = 10000;
  start = performance.now();
  const all = [];
  for (let i = 0; i < par; i++) all.push(t.invoke("bench_echo", { i: i }));
  await Promise.all(all);
  figures.concurrent_calls_per_s = par / ((performance.now() - start) / 1000);

  const big = new Uint8Array(1024 * 1024);
  for (let i = 0; i < big.length; i++) big[i] = i & 255;
  const rounds = 20;
  start = performance.now();
  for (let i = 0; i < rounds; i++) await t.invoke("bench_bytes", big);
  figures.one_mib_bytes_call_ms = (performance.now() - start) / rounds;

  const fetches = 300;
  start = performance.now();
  for (let i = 0; i < fetches; i++) await (await fetch("/settings.js?i=" + i)).text();
  figures.scheme_fetch_ms = (performance.now() - start) / fetches;

  await t.invoke("bench_result", figures);
})().catch((e) => window.tovina.core.invoke("bench_result", { error: String(e) }));
)JS";

}  // namespace

int main() {
  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/tovina-gtk-bench-XXXXXX";
  const std::filesystem::path root = mkdtemp(tmpl);
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    std::filesystem::create_directories(root / var);
    // Set before build(): GLib keeps the folders it has looked up, so a later change would not
    // reach it.
    setenv(var, (root / var).c_str(), 1);
  }
  auto context = tovina::manifest::build_context_for(false);
  if (!context) {
    std::fprintf(stderr, "context: %s\n", context.error().c_str());
    return 1;
  }
  using Clock = std::chrono::steady_clock;
  // Started after the context is built, so the first figure covers build(), the window and the
  // page load.
  const auto t0 = Clock::now();
  bool first_call_seen = false;
  Json figures;

  tovina::webview::Registrations registrations;
  registrations.dispatcher = [&](App& app, Invoke& call) {
    // The first call, whatever its command, shows that the page is up. The flag keeps the script
    // from being started again by the calls it makes itself.
    if (!first_call_seen) {
      first_call_seen = true;
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      figures["start_to_first_page_call_ms"] = ms;
      if (auto main = app.get_window("main")) (void)main->eval(kScript);
    }
    if (call.command == "bench_result") {
      // Merged into the object that already holds the start figure; a failed script adds an
      // "error" key here.
      for (auto& [k, v] : std::get<Json>(call.payload).items()) figures[k] = v;
      call.responder.resolve(nullptr);
      app.exit(0);
    } else if (call.command == "bench_bytes") {
      // Just the size goes back, so the figure is about carrying the payload from the page to the
      // shell.
      call.responder.resolve(std::get<Bytes>(call.payload).size());
    } else if (call.command == "bench_echo") {
      call.responder.resolve(std::get<Json>(call.payload));
    } else {
      // Other calls of the page get null, so that their promises settle.
      call.responder.resolve(nullptr);
    }
    return true;
  };
  registrations.setup = [](App&) -> tovina::Result<void> { return {}; };
  tovina::webview::gtk::BuildOptions options;
  options.extension_dir = TOVINA_EXTENSION_DIR;
  auto built = tovina::webview::gtk::build(std::move(registrations),
                                           tovina::manifest::describe(*context), options);
  if (!built) {
    std::fprintf(stderr, "build: %s\n", built.error().c_str());
    return 1;
  }
  const int status = (*built)->run([](App&, tovina::webview::RunEvent) {});
  std::printf("%s\n", figures.dump(2).c_str());
  std::error_code ec;
  // With an error code a failed clean-up does not throw, and the run's status is still returned.
  std::filesystem::remove_all(root, ec);
  return status;
}
