// Peak extra memory while a 200 MB audio file is uploaded to a local server that discards
// the body, as a fraction of the file size (the upload streams from disk, so it stays small).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cloud/cloud.h"

namespace {

// ru_maxrss is the process's peak resident size, in kilobytes on Linux, and it never goes down, so
// the difference of two readings is how far the peak rose between them.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Accepts one connection, reads the request until the announced body has arrived, answers 200.
void discard_server(int listener) {
  // Only one connection is accepted, so the thread serves exactly one request and then returns,
  // which lets main join it once the upload has finished.
  int fd = accept(listener, nullptr, nullptr);
  if (fd < 0) return;
  std::vector<char> buffer(1 << 16);
  std::string head;
  // -1 means the blank line ending the header has not arrived yet; after that it holds the body
  // bytes still expected.
  long long remaining = -1;
  while (true) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    if (remaining < 0) {
      head.append(buffer.data(), static_cast<size_t>(n));
      auto end = head.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      auto at = head.find("Content-Length: ");
      if (at == std::string::npos) at = head.find("content-length: ");
      // "Content-Length: " is 16 characters, so at + 16 is the first digit and stoll stops at the
      // following "\r"; with no such header, no body is expected.
      remaining = at == std::string::npos ? 0 : std::stoll(head.substr(at + 16));
      // Body bytes that came in the same reads as the header count as received: if head holds
      // 65,536 bytes and the blank line starts at 300, then 65,232 are already in.
      remaining -= static_cast<long long>(head.size() - end - 4);
    } else {
      remaining -= n;
    }
    // Leaves as soon as the announced body is in; the reply is only written after that, so the
    // client gets it after sending everything.
    if (remaining <= 0) break;
  }
  // The body {"words":[]} plus the newline is 13 bytes, which matches the Content-Length header.
  const char reply[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 13\r\nConnection: close\r\n\r\n{\"words\":[]}\n";
  (void)!write(fd, reply, sizeof reply - 1);
  close(fd);
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path file = fs::temp_directory_path() / "lirvane_bench_upload.flac";
  // 200,000,000 bytes in 1 MiB blocks is 190 full blocks (199,229,440 bytes); the min trims the
  // last write to the 770,560 bytes that remain.
  const std::uintmax_t size = 200ull * 1000 * 1000;
  {
    // The inner scope closes the stream, so the whole file is on disk before the upload reads it.
    std::ofstream out(file, std::ios::binary);
    std::vector<char> block(1 << 20, 'x');
    for (std::uintmax_t written = 0; written < size; written += block.size())
      out.write(block.data(), static_cast<std::streamsize>(std::min<std::uintmax_t>(block.size(), size - written)));
  }
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // addr's port is still zero, so the kernel picks a free port; getsockname then writes that port
  // back into addr for the URL.
  bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listener, 1);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  // The server runs on its own thread because the transcription call blocks until the reply
  // arrives.
  std::thread server(discard_server, listener);

  const long before = peak_rss_kib();
  lirvane::cloud::TranscriptionProvider provider{"openai", "OpenAI",
                                                 "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/upload"};
  auto words = lirvane::cloud::transcribe_openai_compatible(provider, file.string(), "key", "auto", "whisper-1", "");
  const long after = peak_rss_kib();
  server.join();
  close(listener);
  fs::remove(file);
  if (!words) {
    std::printf("upload failed: %s\n", words.error().c_str());
    return 1;
  }
  // KiB times 1024 gives bytes: a rise of 10,240 KiB is 10,485,760 bytes, printed as 10.5 MB, with
  // a ratio of 0.0524 to the 200 MB file.
  const double extra = static_cast<double>(after - before) * 1024.0;
  std::printf("upload of 200 MB: peak extra memory %.1f MB, ratio to file size %.4f (target under 0.1)\n",
              extra / 1e6, extra / static_cast<double>(size));
  return 0;
}
