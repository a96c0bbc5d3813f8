/*
 * Finds FFmpeg and FFprobe beside the running program and builds the shared error texts, input
 * arguments and sample conversions. Speech extraction ties these together: check_media_file
 * refuses the input first, FFmpeg is spawned with speech_audio_args, drain_outputs feeds standard
 * output into a ChunkedBytes and standard error into text, and after wait the chunks become float
 * samples. ChunkedBytes fills one page-mapped chunk at a time and frees each chunk as take_f32
 * copies it.
 */
#include "media/tools.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>

#include "base/file_io.h"
#include "base/os_error.h"
#include "base/utf8.h"

namespace lirvane::media {
namespace {

// stat follows links, so a link to an executable file counts, while a folder or a file without
// execute permission does not.
bool is_executable_file(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// An empty path here makes sidecar_path_in fall back to the bare tool name.
std::filesystem::path executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

// Standard output of a long extraction, kept in page-mapped chunks that are returned to
// the system one by one while they are copied into the result, so the peak stays close
// to the size of the samples themselves.
class ChunkedBytes {
 public:
  // 4 << 20 is 4,194,304 bytes, which is 1,048,576 float samples, or about 65.5 s of 16 kHz mono
  // audio.
  static constexpr size_t kChunk = size_t{4} << 20;

  // Frees only the chunks take_f32 has not already released; after take_f32 the list is empty.
  ~ChunkedBytes() {
    for (auto& c : chunks_) ::munmap(c.data, kChunk);
  }

  // Room for at least one more byte at the end; nullptr when mapping failed.
  char* space(size_t* room) {
    // A new chunk is mapped only when the last one is full, so every chunk except the last holds
    // exactly kChunk bytes.
    if (chunks_.empty() || chunks_.back().used == kChunk) {
      void* p = ::mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) return nullptr;
      chunks_.push_back({static_cast<char*>(p), 0});
    }
    *room = kChunk - chunks_.back().used;
    return chunks_.back().data + chunks_.back().used;
  }
  // `n` must not exceed the room reported by the preceding space call.
  void commit(size_t n) {
    chunks_.back().used += n;
    size_ += n;
  }

  // Moves the bytes into float samples (a trailing partial sample is dropped), freeing
  // each chunk once copied.
  std::vector<float> take_f32() {
    std::vector<float> out;
    out.reserve(size_ / 4);
    // Every full chunk is a multiple of 4 bytes, so in practice only the tail of the last chunk is
    // carried, and it is then dropped.
    char carry[4];
    size_t carried = 0;
    for (auto& c : chunks_) {
      size_t i = 0;
      while (carried > 0 && carried < 4 && i < c.used) carry[carried++] = c.data[i++];
      if (carried == 4) {
        float f;
        std::memcpy(&f, carry, 4);
        out.push_back(f);
        carried = 0;
      }
      // Mapped memory holds no objects of another type, so it can be read as floats;
      // insert copies once, without zero-filling first.
      size_t whole = (c.used - i) / 4;
      const float* first = reinterpret_cast<const float*>(c.data + i);
      out.insert(out.end(), first, first + whole);
      i += whole * 4;
      while (i < c.used) carry[carried++] = c.data[i++];
      ::munmap(c.data, kChunk);
      c.data = nullptr;
    }
    chunks_.clear();
    size_ = 0;
    return out;
  }

 private:
  struct Chunk {
    char* data;
    size_t used;
  };
  std::vector<Chunk> chunks_;
  size_t size_ = 0;
};

// The byte arithmetic in take_f32 and f32_samples assumes 4-byte floats.
static_assert(sizeof(float) == 4, "32-bit float samples");

}  // namespace

std::string sidecar_path_in(const std::filesystem::path& exe_dir, const std::string& tool) {
  // With no known folder the bare name is used, so the tool is found on PATH.
  if (exe_dir.empty()) return tool;
  for (const auto& candidate : {exe_dir / tool, exe_dir / "binaries" / tool})
    if (is_executable_file(candidate)) return utf8_repair(candidate.string());
  return tool;
}

std::string sidecar_path(const std::string& tool) { return sidecar_path_in(executable_dir(), tool); }

Tools locate_tools() { return Tools{sidecar_path("ffmpeg"), sidecar_path("ffprobe")}; }

std::string time_limit_error(std::string_view tool, std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  const std::string amount =
      ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
  return std::string(tool) + " took longer than " + amount + " to read this file and was stopped";
}

Result<void> check_media_file(const std::string& path) {
  struct stat target {};
  // A failed stat passes so that the tool reports the error; a link whose target is a regular file
  // passes as well.
  if (::stat(path.c_str(), &target) != 0 || S_ISREG(target.st_mode)) return {};
  struct stat self {};
  // lstat only chooses between the wordings "leads to" and "is".
  const bool link = ::lstat(path.c_str(), &self) == 0 && S_ISLNK(self.st_mode);
  return fail(utf8_repair(path) + (link ? " leads to " : " is ") + file_kind_name(target.st_mode) +
              ", not a regular file: only a regular file can be used as media");
}

std::string input_arg(const std::string& path) {
  // An absolute path cannot be read as an option or a protocol; "-y" becomes "file:-y".
  if (!path.empty() && path.front() == '/') return path;
  return "file:" + path;
}

std::vector<float> f32_samples(std::string_view bytes) {
  std::vector<float> out(bytes.size() / 4);
  // The byte count is rounded down, so 10 bytes give 2 samples.
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);  // x86-64 is little-endian
  return out;
}

std::vector<std::int16_t> i16_samples(std::string_view bytes) {
  std::vector<std::int16_t> out(bytes.size() / 2);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

std::vector<std::string> speech_audio_args(const std::string& path) {
  return {"-i", input_arg(path), "-vn", "-map", "0:a:0", "-ar", "16000", "-ac", "1", "-f", "f32le", "-"};
}

Result<std::vector<float>> extract_speech_audio(const std::string& path, const Tools& tools) {
  if (auto usable = check_media_file(path); !usable) return std::move(usable).take_error();
  auto spawned = Child::spawn(tools.ffmpeg, speech_audio_args(path));
  if (!spawned) return fail("Failed to extract audio: " + spawned.error());
  Child& child = spawned.value();

  // Samples go to mapped chunks as they arrive, diagnostics to text.
  ChunkedBytes samples;
  std::string diagnostics;
  bool out_of_memory = false;
  drain_outputs(
      child,
      [&](std::string_view b) {
        while (!b.empty() && !out_of_memory) {
          size_t room = 0;
          char* dst = samples.space(&room);
          if (dst == nullptr) {
            out_of_memory = true;
            // FFmpeg is stopped once no further chunk can be mapped, and the bytes still arriving
            // are ignored.
            child.kill();
            break;
          }
          size_t n = std::min(room, b.size());
          std::memcpy(dst, b.data(), n);
          samples.commit(n);
          b.remove_prefix(n);
        }
      },
      [&](std::string_view b) { diagnostics.append(b); }, /*bulk=*/true);
  ExitStatus status = child.wait();
  // This is checked before the exit status, because the kill above would otherwise be reported as
  // a failed extraction.
  if (out_of_memory) return fail("Failed to extract audio: " + os_error_text(ENOMEM));
  if (!status.success()) {
    std::string err = utf8_repair(diagnostics);
    // A run killed by a signal that wrote nothing to standard error is described by that signal.
    if (status.signal != 0 && err.empty()) err = "ffmpeg was " + describe(status);
    return fail("Audio extraction failed: " + err);
  }
  // No output bytes give an empty list.
  return samples.take_f32();
}

}  // namespace lirvane::media
