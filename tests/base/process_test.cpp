/*
 * Tests the child-process layer: run_collect starts a program and returns its exit status with all
 * of its stdout and stderr, while Child spawns with chosen pipes and is then written to, drained,
 * waited on or killed. Most tests run FAKE_TOOL with a mode word as the first argument and compare
 * its output with values built here, such as the byte-exact streams from pattern and
 * expected_stream. Tests that change process-wide signal state put it back before asserting. The
 * last test spawns from sixteen threads at once.
 */
#include "base/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace lirvane {
namespace {

// Gives byte i of stream number `stream`. Streams 1 and 2 differ by an offset of 13. Because 251
// is prime and 7 is coprime to it, a lost or repeated power-of-two-sized buffer shifts every later
// byte to a different value. Example: i=2, stream 1 gives (14+13)%251 = 27.
char pattern(size_t i, int stream) { return static_cast<char>((i * 7 + static_cast<size_t>(stream) * 13) % 251); }

// Builds the whole expected stream. Callers compare with EXPECT_TRUE(a == b) rather than EXPECT_EQ
// so that a mismatch does not print megabytes.
std::string expected_stream(size_t n, int stream) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += pattern(i, stream);
  return s;
}

TEST(Process, BothStreamsOfAMegabyteAreCollectedExactlyWithTheExitCode) {
  const size_t mib = 1 << 20;
  // A megabyte on each stream is far more than a pipe buffer holds, so the run only finishes if
  // both pipes are read while the tool is still writing. The final "3" is the exit code the tool
  // is asked to use.
  auto run = run_collect(FAKE_TOOL, {"interleave", std::to_string(mib), "3"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->status.code, 3);
  EXPECT_EQ(run->status.signal, 0);
  // Any nonzero exit code counts as failure even though the run itself is ok.
  EXPECT_FALSE(run->success());
  ASSERT_EQ(run->out.size(), mib);
  ASSERT_EQ(run->err.size(), mib);
  EXPECT_TRUE(run->out == expected_stream(mib, 1));
  EXPECT_TRUE(run->err == expected_stream(mib, 2));
}

TEST(Process, StandardInputIsEmptySoAReadingToolReturnsAtOnce) {
  // The tool prints how many bytes it read from stdin. "0" shows that the child got an empty input
  // rather than the test runner's stdin.
  auto run = run_collect(FAKE_TOOL, {"stdin"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_TRUE(run->success());
  EXPECT_EQ(run->out, "0");
}

TEST(Process, AToolKilledBySignalIsAFailure) {
  auto run = run_collect(FAKE_TOOL, {"selfkill"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->status.signal, SIGKILL);
  EXPECT_FALSE(run->success());
  EXPECT_EQ(run->err, "going down\n");
  // Output written before the tool killed itself is still collected, and describe reports the
  // signal number.
  EXPECT_EQ(describe(run->status), "killed by signal 9");
}

TEST(Process, ArgumentsArriveAsSeparateWordsWithoutAShell) {
  // Each argument must arrive unchanged and is echoed one per line. The final empty argument shows
  // up as the last empty line, and $HOME and the ; and | characters stay literal.
  auto run = run_collect(FAKE_TOOL, {"args", "two words", "$HOME", "-", "a;b|c", ""});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->out, "two words\n$HOME\n-\na;b|c\n\n");
}

TEST(Process, StartFailuresGiveTheSystemErrorText) {
  // The process id in the name keeps concurrent test runs from sharing the folder.
  const auto dir = std::filesystem::temp_directory_path() / ("lirvane-proc-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "a-folder");
  const auto plain = dir / "not-executable";
  // The temporary ofstream is closed at the end of the statement. The script has no execute bit,
  // so starting it must fail even though it is a valid script.
  std::ofstream(plain) << "#!/bin/sh\necho hi\n";
  struct Case {
    std::string program;
    std::string error;
  } cases[] = {
      {(dir / "missing").string(), "No such file or directory (os error 2)"},
      {"lirvane-no-such-tool-anywhere", "No such file or directory (os error 2)"},
      {(dir / "a-folder").string(), "Permission denied (os error 13)"},
      {plain.string(), "Permission denied (os error 13)"},
  };
  // Every case must fail to start, so the result is an error and not an exit status. A missing
  // path and an unknown bare name give errno 2, while a folder and a non-executable file give 13.
  for (const auto& c : cases) {
    auto run = run_collect(c.program, {});
    ASSERT_FALSE(run.ok()) << c.program;
    EXPECT_EQ(run.error(), c.error) << c.program;
  }
  std::filesystem::remove_all(dir);
}

TEST(Process, ABareNameIsFoundOnThePath) {
  // "sh" contains no slash, so it can only be found by searching PATH.
  auto run = run_collect("sh", {"-c", "echo found"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->out, "found\n");
}

TEST(Process, TheChildInheritsNoOtherDescriptor) {
  // A descriptor opened without close-on-exec, as a careless library might.
  int leaky = ::open("/dev/null", O_RDONLY);
  // A number of 3 or more shows it is an extra descriptor beyond stdio. In "fds" mode the tool
  // lists its open descriptors, and only 0, 1 and 2 may appear.
  ASSERT_GE(leaky, 3);
  auto run = run_collect(FAKE_TOOL, {"fds"});
  ::close(leaky);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->out, "0 1 2 ");
}

// Ignored signal dispositions and the blocked mask both survive exec, so the child only reports
// "default unblocked" if spawning resets both. Both are restored before the asserts so that a
// failure leaves the runner unchanged.
TEST(Process, AnIgnoredSigpipeAndABlockedMaskDoNotReachTheChild) {
  struct sigaction old {};
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ign, &old);
  sigset_t term, old_mask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, &old_mask);
  auto run = run_collect(FAKE_TOOL, {"sigpipe"});
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGPIPE, &old, nullptr);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->out, "default unblocked");
}

TEST(Process, AStreamingChildTakesStdinAndIsDrainedOnAnotherThread) {
  // cat copies stdin to stdout. With 3 MiB it blocks once its stdout pipe is full, and write_stdin
  // blocks in turn. The drains must therefore be reading on other threads before the write starts.
  auto child = Child::spawn("cat", {}, {.pipe_stdin = true, .pipe_stdout = true, .pipe_stderr = true});
  ASSERT_TRUE(child.ok()) << child.error();
  StreamDrain out(std::move(child->stdout_pipe()));
  StreamDrain err(std::move(child->stderr_pipe()));
  const std::string data = expected_stream(3 << 20, 5);  // far more than a pipe holds
  ASSERT_TRUE(child->write_stdin(data.data(), data.size()));
  // Closing stdin gives cat end of file. Without it cat never exits and wait blocks forever.
  child->close_stdin();
  ExitStatus st = child->wait();
  EXPECT_TRUE(st.success());
  EXPECT_TRUE(out.finish() == data);
  EXPECT_EQ(err.finish(), "");
  EXPECT_TRUE(child->wait().success());  // a second wait gives the same status
}

TEST(Process, AFailingDrainReadsToTheEndAndReportsToItsOwner) {
  // The drain runs on a thread of its own, where an escaping exception would end the process.
  auto child = Child::spawn("cat", {}, {.pipe_stdin = true, .pipe_stdout = true, .pipe_stderr = true});
  ASSERT_TRUE(child.ok()) << child.error();
  int chunks = 0;
  // The callback throws on the first chunk. The drain must still read to the end so that cat can
  // finish, and it must hand the exception to whoever calls finish.
  StreamDrain out(std::move(child->stdout_pipe()), [&chunks](std::string_view) {
    if (++chunks == 1) throw std::runtime_error("no room for the log");
  });
  const std::string data = expected_stream(3 << 20, 5);  // the child blocks unless all is read
  ASSERT_TRUE(child->write_stdin(data.data(), data.size()));
  child->close_stdin();
  EXPECT_TRUE(child->wait().success());
  // A count of exactly 1 shows the callback is not called again after it throws, while the
  // successful exit shows reading went on.
  EXPECT_EQ(chunks, 1);
  EXPECT_THROW(
      {
        try {
          out.finish();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "no room for the log");
          throw;
        }
      },
      std::runtime_error);
}

TEST(Process, WritingToAChildThatEndedGivesEpipe) {
  // "true" exits without reading, and once it is reaped the read end of its stdin pipe is closed.
  // The write must then report EPIPE as a value instead of ending the test process with SIGPIPE.
  auto child = Child::spawn("true", {}, {.pipe_stdin = true, .pipe_stdout = false, .pipe_stderr = false});
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_TRUE(child->wait().success());
  const std::string data(1 << 20, 'x');
  IoStatus w = child->write_stdin(data.data(), data.size());
  EXPECT_EQ(w.error_number, EPIPE);
}

TEST(Process, KillEndsAChildAndWaitReportsTheSignal) {
  auto child = Child::spawn("sleep", {"1000"}, {.pipe_stdin = false, .pipe_stdout = false, .pipe_stderr = false});
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_FALSE(child->try_wait().has_value());
  // Kill from another thread while this one waits.
  std::thread killer([&] { child->kill(SIGTERM); });
  ExitStatus st = child->wait();
  killer.join();
  EXPECT_EQ(st.signal, SIGTERM);
  // After reaping, the pid may be reused by an unrelated process, so kill must refuse and return
  // false.
  EXPECT_FALSE(child->kill());  // reaped: nothing left to signal
}

// A process counts as gone if /proc has no entry for it or its state is Z, meaning it has died and
// only waits to be reaped. The state letter sits two characters after the last ')', and rfind is
// used because the command name may itself contain ')'. Example: "1234 (sleep) Z" has ')' at index
// 11, so line[13] is 'Z'.
bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

TEST(Process, AChildOutlivesTheThreadThatStartedIt) {
  std::optional<Result<Child>> child;
  // On Linux a parent-death signal fires when the creating thread exits, not the whole process.
  // The child spawned on this short-lived thread must still be running afterwards.
  std::thread([&] {
    child.emplace(Child::spawn("sleep", {"1000"}, {.pipe_stdin = false, .pipe_stdout = false, .pipe_stderr = false}));
  }).join();
  ASSERT_TRUE(child->ok()) << child->error();
  // The starting thread has ended; the child is still running.
  EXPECT_FALSE((*child)->try_wait().has_value());
  (*child)->kill();
  EXPECT_EQ((*child)->wait().signal, SIGKILL);
}

TEST(Process, AChildEndsWhenTheProcessThatStartedItDies) {
  // In "orphan" mode the tool starts `sleep 1000`, prints that child's pid and exits, leaving the
  // sleeper to be ended by the parent-death signal.
  auto run = run_collect(FAKE_TOOL, {"orphan", "sleep", "1000"});
  ASSERT_TRUE(run.ok()) << run.error();
  ASSERT_TRUE(run->success()) << run->err;
  pid_t orphan = std::stoi(run->out);
  ASSERT_GT(orphan, 0);
  // The parent-death signal is delivered asynchronously; allow it a generous while (a minute).
  bool gone = false;
  // 6000 polls of 10 ms allow up to 60 s.
  for (int i = 0; i < 6000 && !gone; ++i) {
    gone = process_gone(orphan);
    if (!gone) usleep(10000);
  }
  // If the sleeper survived, it is killed so that a failure leaves no stray process behind.
  if (!gone) ::kill(orphan, SIGKILL);
  EXPECT_TRUE(gone) << "process " << orphan << " outlived its parent";
}

TEST(Process, DestroyingARunningChildKillsAndReapsIt) {
  pid_t pid = -1;
  {
    auto child = Child::spawn("sleep", {"1000"}, {.pipe_stdin = false, .pipe_stdout = true, .pipe_stderr = false});
    ASSERT_TRUE(child.ok()) << child.error();
    pid = child->pid();
  }
  // Signal 0 still succeeds on a zombie, so ESRCH proves the destructor both killed and reaped the
  // child, even with its stdout pipe unread.
  EXPECT_NE(::kill(pid, 0), 0);
  EXPECT_EQ(errno, ESRCH);
}

TEST(Process, LinesAreSplitOnNewlinesWithCarriageReturnsDropped) {
  auto child = Child::spawn("printf", {"frame=1\r\nfps=2\n\nlast"},
                            {.pipe_stdin = false, .pipe_stdout = true, .pipe_stderr = false});
  ASSERT_TRUE(child.ok()) << child.error();
  // The reader borrows the raw descriptor through get(), and the pipe stays owned by the child.
  // Lines split on '\n' with a trailing '\r' dropped, an empty line is kept, and a final
  // unterminated line is still returned.
  LineReader lines(child->stdout_pipe().get());
  std::vector<std::string> got;
  while (auto l = lines.next()) got.push_back(*l);
  EXPECT_EQ(got, (std::vector<std::string>{"frame=1", "fps=2", "", "last"}));
  EXPECT_TRUE(child->wait().success());
}

}  // namespace
}  // namespace lirvane

namespace lirvane {
namespace {

TEST(Process, BulkDrainingKeepsBothStreamsExact) {
  const size_t n = 3 << 20;
  // The tool is asked for 3 MiB on each stream with exit code 0, and bulk mode must still route
  // every byte to the right callback in order.
  auto child = Child::spawn(FAKE_TOOL, {"interleave", std::to_string(n), "0"});
  ASSERT_TRUE(child.ok()) << child.error();
  std::string out, err;
  drain_outputs(
      child.value(), [&](std::string_view b) { out.append(b); }, [&](std::string_view b) { err.append(b); },
      /*bulk=*/true);
  EXPECT_TRUE(child->wait().success());
  EXPECT_TRUE(out == expected_stream(n, 1));
  EXPECT_TRUE(err == expected_stream(n, 2));
}

}  // namespace
}  // namespace lirvane

namespace lirvane {
namespace {

TEST(Process, ManyThreadsStartToolsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<std::string> outputs(16);
  // Sixteen threads spawn at once. Each result must match its own index, which shows that
  // concurrent spawns do not cross pipes or arguments. Each thread writes only its own element, so
  // no lock is needed.
  for (size_t i = 0; i < outputs.size(); ++i)
    threads.emplace_back([&outputs, i] {
      auto run = run_collect(FAKE_TOOL, {"args", "thread " + std::to_string(i)});
      outputs[i] = run.ok() && run->success() ? run->out : "failed";
    });
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(outputs[i], "thread " + std::to_string(i) + "\n");
}

}  // namespace
}  // namespace lirvane
