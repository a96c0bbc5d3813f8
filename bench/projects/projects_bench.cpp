// Project store timings against plain references measured in the same run:
//  - list_projects + get_projects_stats over 1,000 generated projects, against a plain directory
//    walk that reads and parses each meta.json;
//  - write_project of a 20,000-word document, against dump(2) + one write of the same value.
// Prints the median of several rounds and the ratio (ours / reference).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "projects/project_commands.h"
#include "projects/project_store.h"

namespace fs = std::filesystem;
using lirvane::AppHandle;
using nlohmann::json;

namespace {

// Each call is timed on its own, and the middle time after sorting is returned: for 15 rounds, the
// 8th smallest.
double median_ms(int rounds, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// For word i = 60 this gives text "word60", start 18.6, end 18.87 and confidence 0.6; texts repeat
// every 997 words and confidences every 50.
json make_document(int words) {
  json list = json::array();
  for (int i = 0; i < words; ++i) {
    list.push_back({{"text", "word" + std::to_string(i % 997)},
                    {"start", i * 0.31},
                    {"end", i * 0.31 + 0.27},
                    {"confidence", 0.5 + (i % 50) / 100.0}});
  }
  return {{"version", 3}, {"words", list}, {"style", {{"font_name", "Inter"}, {"font_size", 64}}}, {"cuts", json::array()}};
}

// The first figure of /proc/loadavg: runnable tasks averaged over the last minute.
std::string load_average() {
  // An unreadable file leaves first empty, which is reported as "unknown".
  std::ifstream in("/proc/loadavg");
  std::string first;
  in >> first;
  return first.empty() ? "unknown" : first;
}

void report(const char* name, double ours, double reference, double target) {
  std::printf("%s: ours %.2f ms, reference %.2f ms, ratio %.2f (target at most %.1f)\n", name, ours, reference,
              ours / reference, target);
}

}  // namespace

int main() {
  // mkdtemp replaces the XXXXXX in place, so pattern becomes the path of a new directory.
  std::string pattern = (fs::temp_directory_path() / "lirvane-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path root = pattern;
  // The store's paths come from this handle, so every project lands under the temporary root.
  AppHandle app{root / "data", root / "cache", root / "res", nullptr};

  // 1,000 projects, each with its two JSON files and a thumbnail.
  const std::string thumb(12000, 'j');
  for (int i = 0; i < 1000; ++i) {
    std::string id = "p-bench-" + std::to_string(i);
    // updatedAt seconds cycle through 10 to 59 and videoPath through 10 names, so the entries
    // differ.
    json meta = {{"id", id},
                 {"title", "Project " + std::to_string(i)},
                 {"updatedAt", "2024-05-01T10:00:" + std::to_string(10 + i % 50) + ".000Z"},
                 {"videoPath", (root / ("video" + std::to_string(i % 10) + ".mp4")).string()},
                 {"duration", 61.5},
                 {"wordCount", 300}};
    (void)lirvane::write_project(app, id, meta, make_document(40));
    // Written after write_project, which has created the project's directory by then.
    std::ofstream(lirvane::projects_dir(app) / id / "thumb.jpg", std::ios::binary) << thumb;
  }

  std::printf("machine: %u cores, load %s before the timings\n", std::thread::hardware_concurrency(),
              load_average().c_str());
  // sink collects a value from each timed step so the work is used; if it ends at zero, main
  // returns 1.
  std::size_t sink = 0;
  double ours = median_ms(15, [&] {
    auto entries = lirvane::list_project_entries(app);
    auto stats = lirvane::projects_stats(app);
    sink += entries->size() + stats.project_count;
  });
  // The reference skips entries that are not directories and parses with exceptions off, so an
  // unreadable meta.json does not throw.
  double reference = median_ms(15, [&] {
    for (const auto& entry : fs::directory_iterator(lirvane::projects_dir(app))) {
      if (!entry.is_directory()) continue;
      std::ifstream in(entry.path() / "meta.json", std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), {});
      json meta = json::parse(text, nullptr, false);
      sink += meta.size();
    }
  });
  report("list_projects + get_projects_stats, 1000 projects", ours, reference, 1.5);
  // List and statistics are timed again on their own to show how the combined time splits between
  // them.
  double list = median_ms(15, [&] { sink += lirvane::list_project_entries(app)->size(); });
  double stats = median_ms(15, [&] { sink += lirvane::projects_stats(app).project_count; });
  std::printf("  of which list %.2f ms, statistics %.2f ms\n", list, stats);

  const json document = make_document(20000);
  const json meta = {{"id", "p-big"}, {"updatedAt", "2024-05-01T10:00:00.000Z"}, {"videoPath", "/v.mp4"}};
  // Every round rewrites the same project id, so each write replaces the previous one.
  ours = median_ms(9, [&] { (void)lirvane::write_project(app, "p-big", meta, document); });
  const fs::path plain = root / "plain.json";
  reference = median_ms(9, [&] {
    std::string text = document.dump(2);
    std::ofstream(plain, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
  });
  report("write_project, 20000 words", ours, reference, 1.2);
  // The same reference made as durable as the store's writes (flushed to disk before use).
  double durable = median_ms(9, [&] {
    std::string text = document.dump(2);
    int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // A failed write sets sink to zero, which turns the exit status into 1.
    if (::write(fd, text.data(), text.size()) < 0) sink = 0;
    ::fsync(fd);
    ::close(fd);
  });
  std::printf("  against dump(2) + write + fsync: reference %.2f ms, ratio %.2f\n", durable, ours / durable);

  // Printed next to the earlier load figure, so a busy machine during the timings shows up in the
  // output.
  std::printf("machine load %s after the timings\n", load_average().c_str());
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing at the end of the run.
  fs::remove_all(root, ec);
  return sink == 0 ? 1 : 0;
}
