// A test program that hangs names where before ctest's limit: this program is started again for
// one test made to hang (disabled, so that no ctest entry runs it), with a short deadline, and its
// output must hold the stacks of its threads, the hanging function among them, and it must end by
// itself. The same for a program that hangs as it ends, and for a process a test leaves behind
// holding the program's output (ctest would wait for it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// Kept out of line so that each shows in the stacks under its own name.
__attribute__((noinline)) void HangOnPurposeInATest() {
  for (;;) {
    ::sleep(1);
    asm volatile("" ::: "memory");
  }
}

__attribute__((noinline)) void HangOnPurposeAtExit() {
  for (;;) {
    ::sleep(1);
    asm volatile("" ::: "memory");
  }
}

TEST(HangOnPurpose, DISABLED_InATest) { HangOnPurposeInATest(); }

TEST(HangOnPurpose, DISABLED_AsTheProgramEnds) {
  struct THangAtExit {
    ~THangAtExit() { HangOnPurposeAtExit(); }
  };
  static THangAtExit atExit;
  static_cast<void>(atExit);
}

TEST(HangOnPurpose, DISABLED_LeavesAProcessHoldingTheOutput) {
  // A process that inherits the output and outlives the program, as a server started on the side
  // does.
  std::vector<char*> argv{const_cast<char*>("sleep"), const_cast<char*>("1234"), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawnp(&pid, "sleep", nullptr, &attr, argv.data(), environ), 0);
  posix_spawnattr_destroy(&attr);
}

struct TRun {
  int Code = -1;          // the exit code; -1 when it was killed at the limit
  std::string Output;     // standard output and error together
  double EndSeconds = 0;  // when the last holder of the output let go of it
};

// Runs this program for one disabled test with extra environment, its output into one pipe as
// ctest has it, until the pipe's end (or Limit seconds, ctest's limit here).
TRun RunThisProgram(const std::string& Test, const std::vector<std::string>& Env, int Limit) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args{self, "--gtest_also_run_disabled_tests", "--gtest_filter=HangOnPurpose." + Test};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "ZL_TEST_", 8) != 0 && std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.push_back(*e);
  // The program is stopped by _exit or killed: no leak report of what it held then.
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  env.insert(env.end(), Env.begin(), Env.end());
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int fds[2];
  TRun run;
  if (::pipe2(fds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDERR_FILENO);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, self.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return run;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  bool killed = false;
  for (;;) {
    if (seconds() >= Limit) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[4096];
    const ssize_t k = ::read(fds[0], buf, sizeof buf);
    if (k <= 0) break;
    run.Output.append(buf, static_cast<size_t>(k));
  }
  run.EndSeconds = seconds();
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!killed && WIFEXITED(status)) run.Code = WEXITSTATUS(status);
  return run;
}

bool HaveGdb() { return std::system("command -v gdb >/dev/null 2>&1") == 0; }

// Generous: ctest's limit on a loaded machine, which the program must beat by itself.
constexpr int kLimit = 300;

TEST(HangReport, AHangingTestWritesEveryThreadsStackAndEndsBeforeItsLimit) {
  const TRun run = RunThisProgram("DISABLED_InATest", {"ZL_TEST_DEADLINE_SECONDS=2", "ZL_TEST_LIMIT_SECONDS=30"}, kLimit);
  EXPECT_EQ(run.Code, 124) << run.Output;
  EXPECT_NE(run.Output.find("[  HANG    ] test_platform still runs 2 s after its start, near its limit of 30 s; "
                            "running: HangOnPurpose.DISABLED_InATest"),
            std::string::npos)
      << run.Output;
  EXPECT_NE(run.Output.find("[  HANG    ]   thread "), std::string::npos) << run.Output;
  if (HaveGdb()) EXPECT_NE(run.Output.find("HangOnPurposeInATest"), std::string::npos) << run.Output;
  // The test never finished.
  EXPECT_EQ(run.Output.find("[       OK ]"), std::string::npos) << run.Output;
}

TEST(HangReport, AProgramThatHangsAsItEndsWritesWhereAndEnds) {
  const TRun run = RunThisProgram("DISABLED_AsTheProgramEnds", {"ZL_TEST_EXIT_SECONDS=2"}, kLimit);
  EXPECT_EQ(run.Code, 125) << run.Output;
  EXPECT_NE(run.Output.find("[  PASSED  ] 1 test."), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("[  HANG    ] test_platform has not ended 2 s after its last test"), std::string::npos)
      << run.Output;
  if (HaveGdb()) EXPECT_NE(run.Output.find("HangOnPurposeAtExit"), std::string::npos) << run.Output;
}

TEST(HangReport, AProcessLeftHoldingTheOutputIsNamedEndedAndFailsTheProgram) {
  const TRun run = RunThisProgram("DISABLED_LeavesAProcessHoldingTheOutput", {"ZL_TEST_OUTPUT_SECONDS=1"}, kLimit);
  EXPECT_EQ(run.Code, 1) << run.Output;
  EXPECT_NE(run.Output.find("[  PASSED  ] 1 test."), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("still hold the output of test_platform 1 s after its end"), std::string::npos)
      << run.Output;
  EXPECT_NE(run.Output.find("(sleep) sleep 1234"), std::string::npos) << run.Output;
  // It was ended: the pipe closed without waiting for the sleep.
  EXPECT_LT(run.EndSeconds, kLimit);
}

}  // namespace
