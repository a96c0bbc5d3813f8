// Model download from a local server against `curl -o /dev/null` of the same address,
// measured in one run. Prints the ratio.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../../tests/whisper/fixtures.h"
#include "support/fake_http_server.h"
#include "whisper/models.h"

using namespace lirvane;
using Clock = std::chrono::steady_clock;

int main() {
  const size_t size = 256u * 1024 * 1024;
  std::string body = "lmgg";
  body.resize(size, '\x5a');
  test::FakeHttpServer server;
  test::Reply reply;
  reply.body = std::move(body);
  server.route("/resolve/main/ggml-base.bin", reply);
  setenv("LIRVANE_WHISPER_REPOSITORY_URL", server.url().c_str(), 1);
  const std::string url = whisper::download_url("base");

  double ours = 1e300, reference = 1e300;
  for (int round = 0; round < 3; ++round) {
    {
      const std::string command = "curl -s -o /dev/null '" + url + "'";
      auto t0 = Clock::now();
      const int status = std::system(command.c_str());
      if (status != 0) {
        std::fprintf(stderr, "curl failed (%d)\n", status);
        return 1;
      }
      reference = std::min(reference, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    {
      whisper_test::Scratch dir;
      AppHandle app;
      app.data_dir = dir.path();
      size_t events = 0;
      app.emit = [&](const std::string&, const nlohmann::ordered_json&) { ++events; };
      auto t0 = Clock::now();
      auto r = whisper::download_whisper_model(app, "base");
      const double took = std::chrono::duration<double>(Clock::now() - t0).count();
      if (!r) {
        std::fprintf(stderr, "download failed: %s\n", r.error().c_str());
        return 1;
      }
      ours = std::min(ours, took);
    }
  }
  std::printf("256 MiB model: download_whisper_model %.3f s, curl -o /dev/null %.3f s\n", ours, reference);
  std::printf("download_whisper_model / curl: %.3f\n", ours / reference);
  return 0;
}
