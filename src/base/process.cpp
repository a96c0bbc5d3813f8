#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <utility>

#include "base/number.h"
#include "base/os_error.h"

extern char** environ;

namespace lirvane {
namespace {

// Resolves a bare program name on PATH the way execvp does; a name with "/" is used as is.
// Returns the path, or sets `*err` to ENOENT / EACCES.
std::string resolve_program(const std::string& program, int* err) {
  *err = 0;
  if (program.empty()) {
    *err = ENOENT;
    return {};
  }
  if (program.find('/') != std::string::npos) return program;
  const char* env = std::getenv("PATH");
  std::string path_list = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
  bool denied = false;
  size_t start = 0;
  for (;;) {
    size_t end = path_list.find(':', start);
    std::string dir = path_list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      denied = true;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  *err = denied ? EACCES : ENOENT;
  return {};
}

// Everything the child needs, prepared before vfork so that the child only makes
// system calls.
struct ChildPlan {
  const char* path;
  char* const* argv;
  char* const* envp;
  int stdio[3];
  int report_fd;  // close-on-exec pipe: receives errno when exec fails
  pid_t parent;
};

[[noreturn]] void exec_child(const ChildPlan& plan) {
  // Default dispositions and an empty mask: an ignored SIGPIPE must not reach FFmpeg.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != plan.parent) ::_exit(127);  // the application is already gone
  for (int i = 0; i < 3; ++i) {
    if (::dup2(plan.stdio[i], i) < 0) {
      int e = errno;
      (void)!::write(plan.report_fd, &e, sizeof e);
      ::_exit(127);
    }
  }
  // Close every other descriptor but the report pipe (which closes itself on exec).
  if (plan.report_fd > 3) ::close_range(3, static_cast<unsigned>(plan.report_fd - 1), 0);
  ::close_range(static_cast<unsigned>(plan.report_fd + 1), ~0U, 0);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.path, plan.argv, plan.envp);
  int e = errno;
  (void)!::write(plan.report_fd, &e, sizeof e);
  ::_exit(127);
}

// The parent-death signal follows the thread that created the child, not the process:
// a child made on a task thread would be killed when that task ends. So every child is
// created on one thread that lives as long as the process, with all signals blocked
// (the vfork child shares our memory until exec and must run no handler).
class Spawner {
 public:
  static Spawner& instance() {
    static Spawner* s = new Spawner();  // never destroyed: its thread outlives static teardown
    return *s;
  }

  template <typename F>
  auto run(F&& f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::forward<F>(f));
    auto result = task.get_future();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.emplace_back([&task] { task(); });
    }
    cv_.notify_one();
    return result.get();
  }

 private:
  Spawner() {
    std::thread([this] { loop(); }).detach();
  }

  void loop() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, nullptr);
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return !queue_.empty(); });
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

// Creates the child on the spawner thread. Returns its pid, or -errno.
pid_t start_child(const std::string& path, const std::vector<std::string>& args, const int stdio[3]) {
  std::vector<std::string> words;
  words.reserve(args.size() + 1);
  words.push_back(path);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  return Spawner::instance().run([&]() -> pid_t {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return -errno;
    Fd report_read(report[0]), report_write(report[1]);
    // Keep every descriptor the child maps at 0..2 above 2, so that the dup2 calls in
    // the child never overwrite one another.
    Fd high[3];
    ChildPlan plan{path.c_str(), argv.data(), environ, {-1, -1, -1}, -1, ::getpid()};
    for (int i = 0; i < 3; ++i) {
      high[i] = Fd(::fcntl(stdio[i], F_DUPFD_CLOEXEC, 3));
      if (!high[i]) return -errno;
      plan.stdio[i] = high[i].get();
    }
    if (report_write.get() < 3) {
      Fd moved(::fcntl(report_write.get(), F_DUPFD_CLOEXEC, 3));
      if (!moved) return -errno;
      report_write = std::move(moved);
    }
    plan.report_fd = report_write.get();
    pid_t pid = ::vfork();
    if (pid == 0) exec_child(plan);
    if (pid < 0) return -errno;
    report_write.reset();
    int child_errno = 0;
    ssize_t n;
    do {
      n = ::read(report_read.get(), &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -child_errno;
    }
    return pid;
  });
}

bool make_pipe(Fd& read_end, Fd& write_end) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  read_end = Fd(p[0]);
  write_end = Fd(p[1]);
  return true;
}

}  // namespace

std::string describe(const ExitStatus& status) {
  if (status.signal != 0) return "killed by signal " + format_int(status.signal);
  return "exit code " + format_int(status.code);
}

Result<Child> Child::spawn(const std::string& program, const std::vector<std::string>& args,
                           SpawnOptions options) {
  int err = 0;
  std::string path = resolve_program(program, &err);
  if (err != 0) return fail(os_error_text(err));

  Fd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  Fd null_out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!null_in || !null_out) return fail(os_error_text(errno));

  Child child;
  Fd child_in, child_out, child_err;
  if (options.pipe_stdin && !make_pipe(child_in, child.in_)) return fail(os_error_text(errno));
  if (options.pipe_stdout && !make_pipe(child.out_, child_out)) return fail(os_error_text(errno));
  // A larger output pipe lets a fast producer (decoded samples, raw frames) write in
  // fewer, longer turns; the default 64 KiB costs a context switch per few blocks.
  if (options.pipe_stdout) ::fcntl(child.out_.get(), F_SETPIPE_SZ, 1 << 20);
  if (options.pipe_stderr && !make_pipe(child.err_, child_err)) return fail(os_error_text(errno));
  if (options.pipe_stdin) {
    // A write to a child that has gone must give EPIPE, not end the application.
    static std::once_flag ignore_sigpipe;
    std::call_once(ignore_sigpipe, [] { ::signal(SIGPIPE, SIG_IGN); });
  }
  const int stdio[3] = {options.pipe_stdin ? child_in.get() : null_in.get(),
                        options.pipe_stdout ? child_out.get() : null_out.get(),
                        options.pipe_stderr ? child_err.get() : null_out.get()};
  pid_t pid = start_child(path, args, stdio);
  if (pid < 0) return fail(os_error_text(static_cast<int>(-pid)));
  child.pid_ = pid;
  return Result<Child>(std::move(child));
}

Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      in_(std::move(o.in_)),
      out_(std::move(o.out_)),
      err_(std::move(o.err_)),
      reaped_(o.reaped_),
      status_(o.status_) {}

Child::~Child() {
  if (pid_ < 0) return;
  in_.reset();
  out_.reset();
  err_.reset();
  if (!try_wait()) {
    kill(SIGKILL);
    wait();
  }
}

IoStatus Child::write_stdin(const void* data, size_t size) {
  if (!in_) return {EBADF};
  return write_all(in_.get(), data, size);
}

bool Child::kill(int sig) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pid_ < 0 || reaped_) return false;
  return ::kill(pid_, sig) == 0;
}

std::optional<ExitStatus> Child::reap(bool block) {
  if (pid_ < 0) return ExitStatus{};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (reaped_) return status_;
  }
  // Wait without reaping, so the pid stays ours (and kill() stays safe) until the
  // reap below, which happens under the lock.
  siginfo_t info{};
  for (;;) {
    int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
    if (r == 0) break;
    if (errno == EINTR) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (reaped_) return status_;
    // ECHILD: someone else reaped it; report what we cannot know as a failure.
    reaped_ = true;
    status_ = ExitStatus{-1, 0};
    return status_;
  }
  if (info.si_pid == 0) return std::nullopt;  // still running (WNOHANG)
  std::lock_guard<std::mutex> lock(mutex_);
  if (reaped_) return status_;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  if (WIFSIGNALED(status))
    status_ = ExitStatus{0, WTERMSIG(status)};
  else
    status_ = ExitStatus{WEXITSTATUS(status), 0};
  return status_;
}

ExitStatus Child::wait() { return *reap(true); }

std::optional<ExitStatus> Child::try_wait() { return reap(false); }

bool drain_outputs(Child& child, const std::function<void(std::string_view)>& on_out,
                   const std::function<void(std::string_view)>& on_err, bool bulk,
                   std::optional<std::chrono::steady_clock::time_point> deadline) {
  struct pollfd fds[2] = {{child.stdout_pipe().get(), POLLIN, 0}, {child.stderr_pipe().get(), POLLIN, 0}};
  const std::function<void(std::string_view)>* sinks[2] = {&on_out, &on_err};
  int open_streams = 0;
  for (auto& f : fds) open_streams += f.fd >= 0 ? 1 : 0;
  std::vector<char> buffer(bulk ? size_t{1} << 20 : size_t{65536});
  char* buf = buffer.data();
  const size_t buf_size = buffer.size();
  bool in_time = true;
  while (open_streams > 0) {
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        in_time = false;
        child.kill(SIGKILL);
        break;
      }
      wait_ms = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60000));
    }
    int ready = ::poll(fds, 2, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;  // the deadline is looked at again above
    size_t largest_read = 0;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, buf_size);
      if (n > 0) {
        largest_read = std::max(largest_read, static_cast<size_t>(n));
        if (*sinks[i]) (*sinks[i])(std::string_view(buf, static_cast<size_t>(n)));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // end of stream (or a broken pipe): stop polling it
        --open_streams;
      }
    }
    // No pause when the pipe was nearly full: the child is outrunning us.
    if (bulk && open_streams > 0 && largest_read < buf_size * 3 / 4) {
      struct timespec pause = {0, 2000000};
      ::nanosleep(&pause, nullptr);
    }
  }
  child.stdout_pipe().reset();
  child.stderr_pipe().reset();
  return in_time;
}

namespace {

Result<CollectedOutput> collect(const std::string& program, const std::vector<std::string>& args, bool bulk,
                                std::optional<std::chrono::steady_clock::time_point> deadline) {
  auto spawned = Child::spawn(program, args);
  if (!spawned) return std::move(spawned).take_error();
  CollectedOutput result;
  result.timed_out = !drain_outputs(
      spawned.value(), [&](std::string_view b) { result.out.append(b); },
      [&](std::string_view b) { result.err.append(b); }, bulk, deadline);
  result.status = spawned->wait();
  return result;
}

}  // namespace

Result<CollectedOutput> run_collect(const std::string& program, const std::vector<std::string>& args, bool bulk) {
  return collect(program, args, bulk, std::nullopt);
}

Result<CollectedOutput> run_collect_within(const std::string& program, const std::vector<std::string>& args,
                                           std::chrono::milliseconds time_limit, bool bulk) {
  return collect(program, args, bulk, std::chrono::steady_clock::now() + time_limit);
}

StreamDrain::StreamDrain(Fd fd, std::function<void(std::string_view)> on_chunk)
    : on_chunk_(std::move(on_chunk)), fd_(std::move(fd)) {
  thread_ = std::thread([this] {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd_.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // After a failure the stream is still read to its end, so the writer never blocks.
      if (failure_) continue;
      try {
        bytes_.append(buf, static_cast<size_t>(n));
        if (on_chunk_) on_chunk_(std::string_view(buf, static_cast<size_t>(n)));
      } catch (...) {
        failure_ = std::current_exception();
      }
    }
  });
}

StreamDrain::~StreamDrain() {
  if (thread_.joinable()) thread_.join();
}

std::string StreamDrain::finish() {
  if (thread_.joinable()) thread_.join();
  fd_.reset();
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  return std::move(bytes_);
}

std::optional<std::string> LineReader::next() {
  for (;;) {
    size_t nl = buf_.find('\n', pos_);
    if (nl != std::string::npos) {
      std::string line = buf_.substr(pos_, nl - pos_);
      pos_ = nl + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (eof_) {
      if (pos_ >= buf_.size()) return std::nullopt;
      std::string line = buf_.substr(pos_);
      pos_ = buf_.size();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    buf_.erase(0, pos_);
    pos_ = 0;
    char chunk[4096];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      eof_ = true;
    else
      buf_.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace lirvane
