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
  // A valid model file as large as the real tiny one: the download checks what it received.
  test::FakeHttpServer server;
  test::Reply reply;
  reply.body = whisper_test::slurp(whisper_test::kFullSizeModel);
  const double megabytes = static_cast<double>(reply.body.size()) / 1e6;
  server.route("/resolve/main/ggml-tiny.bin", reply);
  setenv("LIRVANE_WHISPER_REPOSITORY_URL", server.url().c_str(), 1);
  const std::string url = whisper::download_url("tiny");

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
      auto r = whisper::download_whisper_model(app, "tiny");
      const double took = std::chrono::duration<double>(Clock::now() - t0).count();
      if (!r) {
        std::fprintf(stderr, "download failed: %s\n", r.error().c_str());
        return 1;
      }
      ours = std::min(ours, took);
    }
  }
  std::printf("%.0f MB model: download_whisper_model %.3f s, curl -o /dev/null %.3f s\n", megabytes, ours, reference);
  std::printf("download_whisper_model / curl: %.3f\n", ours / reference);
  return 0;
}
