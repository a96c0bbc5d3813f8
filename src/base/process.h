#pragma once
// Child processes (FFmpeg, FFprobe, helpers). Standard input is /dev/null unless it is a
// pipe we write; every pipe is close-on-exec; the child keeps no other descriptor of
// ours; a child killed by a signal is a failure; a child ends with the application
// (parent-death signal). Arguments are passed as separate words, never through a shell.
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/fd.h"
#include "base/result.h"

namespace lirvane {

struct ExitStatus {
  int code = 0;    // exit code when the child exited
  int signal = 0;  // the signal that ended it, 0 when it exited
  bool success() const { return signal == 0 && code == 0; }
};

// "exit code 3" or "killed by signal 9".
std::string describe(const ExitStatus& status);

struct SpawnOptions {
  bool pipe_stdin = false;   // a pipe we write; otherwise /dev/null
  bool pipe_stdout = true;   // otherwise /dev/null
  bool pipe_stderr = true;   // otherwise /dev/null
};

// One running child. Destroying a Child that was not waited for kills it (SIGKILL) and
// reaps it, so an early return never leaves a process behind. kill() and wait() may be
// called from different threads.
class Child {
 public:
  // `program` is a path (it contains "/") or a bare name looked up on PATH. Failure to
  // start (missing, not executable) gives the system error text, e.g.
  // "No such file or directory (os error 2)".
  static Result<Child> spawn(const std::string& program, const std::vector<std::string>& args,
                             SpawnOptions options = {});

  Child(Child&& o) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }

  // The parent's ends of the pipes; move them out to hand a stream to another thread.
  Fd& stdin_pipe() { return in_; }
  Fd& stdout_pipe() { return out_; }
  Fd& stderr_pipe() { return err_; }

  // Writes all bytes to the child's standard input; a child that closed it gives EPIPE.
  IoStatus write_stdin(const void* data, size_t size);
  void close_stdin() { in_.reset(); }

  // Sends a signal unless the child was already reaped. True when sent.
  bool kill(int sig = SIGKILL);
  // Blocks until the child ends; later calls give the same status.
  ExitStatus wait();
  // The status when the child has ended (reaping it), else none.
  std::optional<ExitStatus> try_wait();

 private:
  Child() = default;
  std::optional<ExitStatus> reap(bool block);

  pid_t pid_ = -1;
  Fd in_, out_, err_;
  std::mutex mutex_;  // guards reaped_/status_ against a kill racing the reap
  bool reaped_ = false;
  ExitStatus status_;
};

// What a collected-output run gathered: both streams whole, and how the child ended.
struct CollectedOutput {
  std::string out;
  std::string err;
  ExitStatus status;
  bool timed_out = false;  // the time limit passed and the child was killed
  bool success() const { return !timed_out && status.success(); }
};

// Reads a child's standard output and standard error at the same time until both end
// (neither pipe can fill up and stall the child), handing each chunk to its sink; the
// pipes are closed afterwards. The caller then waits for the child.
// `bulk`: the child writes a large stream in small pieces (decoded samples); the reader
// then pauses a millisecond after each read, so each wake-up takes many pieces at once
// instead of one context switch per piece.
// `deadline`: when it passes before both streams end, the child is killed (SIGKILL) and
// the reading stops at once, without waiting for the streams to end (a process the child
// started may still hold them); the answer is then false. Otherwise true.
bool drain_outputs(Child& child, const std::function<void(std::string_view)>& on_out,
                   const std::function<void(std::string_view)>& on_err, bool bulk = false,
                   std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

// Runs a tool to its end with standard input from /dev/null, reading standard output and
// standard error at the same time (neither pipe can fill up and stall the tool). Error:
// the system error text when the tool cannot be started.
// `bulk` as for drain_outputs (large outputs such as decoded samples).
Result<CollectedOutput> run_collect(const std::string& program, const std::vector<std::string>& args,
                                    bool bulk = false);
// The same with a time limit: a tool still running when `time_limit` has passed since it
// started is killed, and the answer has `timed_out` set (with what it wrote until then).
Result<CollectedOutput> run_collect_within(const std::string& program, const std::vector<std::string>& args,
                                           std::chrono::milliseconds time_limit, bool bulk = false);

// Reads one stream to its end on a thread of its own (for example a child's standard
// error while another thread reads its progress lines). Each chunk goes to `on_chunk`
// when given; the bytes are also kept for finish().
class StreamDrain {
 public:
  explicit StreamDrain(Fd fd, std::function<void(std::string_view)> on_chunk = {});
  StreamDrain(const StreamDrain&) = delete;
  StreamDrain& operator=(const StreamDrain&) = delete;
  ~StreamDrain();
  // Waits for the end of the stream and returns everything read; an exception of keeping
  // the bytes (or of `on_chunk`) is thrown here, in the owner's thread.
  std::string finish();

 private:
  std::string bytes_;
  std::exception_ptr failure_;
  std::function<void(std::string_view)> on_chunk_;
  Fd fd_;
  std::thread thread_;
};

// Splits a stream into lines ("\n", with a trailing "\r" dropped). Blocking reads.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // The next line, or none at end of stream (a last line without "\n" is still given).
  std::optional<std::string> next();

 private:
  int fd_;
  std::string buf_;
  size_t pos_ = 0;
  bool eof_ = false;
};

}  // namespace lirvane
