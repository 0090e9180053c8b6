#include "HangReport.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

// Everything here may run while the program ends (static destructors, the leak check): it writes
// with write(2), reads /proc with read(2) and keeps its state in an object that is never freed.
namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Say(const std::string& Text) {
  const char* p = Text.data();
  size_t n = Text.size();
  while (n > 0) {
    const ssize_t k = ::write(STDERR_FILENO, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return;
    p += k;
    n -= static_cast<size_t>(k);
  }
}

std::string ReadSmall(const std::string& Path) {
  std::string out;
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (;;) {
    const ssize_t k = ::read(fd, buf, sizeof buf);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    out.append(buf, static_cast<size_t>(k));
    if (out.size() > 65536) break;
  }
  ::close(fd);
  return out;
}

std::string Trimmed(std::string S) {
  while (!S.empty() && (S.back() == '\n' || S.back() == '\0' || S.back() == ' ')) S.pop_back();
  return S;
}

std::vector<pid_t> Numbers(const std::string& Folder) {
  std::vector<pid_t> out;
  if (DIR* d = ::opendir(Folder.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] >= '0' && e->d_name[0] <= '9') out.push_back(static_cast<pid_t>(std::atoi(e->d_name)));
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The parent's number from /proc/<pid>/stat (the name in brackets may hold blanks).
pid_t ParentOf(pid_t Pid) {
  const std::string stat = ReadSmall("/proc/" + std::to_string(Pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 >= stat.size()) return 0;
  return static_cast<pid_t>(std::atoi(stat.c_str() + close + 4));
}

// The start time from /proc/<pid>/stat, in clock ticks after boot (0 when unknown).
unsigned long long StartTicks(pid_t Pid) {
  const std::string stat = ReadSmall("/proc/" + std::to_string(Pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  // Fields after the name: state is the 3rd field of the line, start time the 22nd.
  size_t at = close + 2;
  for (int field = 3; field < 22 && at != std::string::npos; ++field) {
    at = stat.find(' ', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? 0 : std::strtoull(stat.c_str() + at, nullptr, 10);
}

bool TracerAttached() {
  const std::string status = ReadSmall("/proc/self/status");
  const size_t at = status.find("TracerPid:");
  return at != std::string::npos && std::atoi(status.c_str() + at + 10) != 0;
}

std::string FindGdb() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t from = 0;
  while (from <= dirs.size()) {
    const size_t to = std::min(dirs.find(':', from), dirs.size());
    const std::string candidate = dirs.substr(from, to - from) + "/gdb";
    if (to > from && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    from = to + 1;
  }
  return {};
}

// The threads as the kernel sees them: a hang shows here even without gdb.
void ThreadSummary(pid_t Pid) {
  const std::string task = "/proc/" + std::to_string(Pid) + "/task/";
  for (pid_t tid : Numbers(task)) {
    const std::string t = task + std::to_string(tid) + "/";
    std::string stat = ReadSmall(t + "stat");
    const size_t close = stat.rfind(')');
    const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
    std::string line = "[  HANG    ]   thread " + std::to_string(tid) + " \"" + Trimmed(ReadSmall(t + "comm")) + "\" state ";
    line += state;
    Say(line + " waiting in " + Trimmed(ReadSmall(t + "wchan")) + "\n");
  }
}

struct TWatch {
  std::mutex M;
  std::string CurrentTest;
  std::atomic<int64_t> StartMs{0};
  std::atomic<int64_t> DeadlineMs{0};      // 0: none
  std::atomic<int64_t> LimitSeconds{0};    // for the report
  std::atomic<int64_t> ExitDeadlineMs{0};  // 0: none
  std::atomic<int64_t> TestsEndedMs{0};
  std::atomic<bool> Started{false};
};
// Never freed: the watch outlives every static destructor.
TWatch* const gWatch = new TWatch;

int64_t EnvSeconds(const char* Name, int64_t Default) {
  const char* v = std::getenv(Name);
  if (v == nullptr || *v == '\0') return Default;
  char* end = nullptr;
  const long long n = std::strtoll(v, &end, 10);
  return end != v && n >= 0 ? n : Default;
}

std::string ProgramName() { return Trimmed(ReadSmall("/proc/self/comm")); }

// The processes this program leaves behind: its children and whoever holds its output.
std::vector<pid_t> Leftovers() {
  std::vector<pid_t> out = HangReport_OutputHolders();
  const pid_t self = ::getpid();
  for (pid_t p : Numbers("/proc"))
    if (p != self && ParentOf(p) == self && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  return out;
}

void ReportAndEnd(const std::string& Why, int Code) {
  std::string test;
  {
    std::lock_guard<std::mutex> lk(gWatch->M);
    test = gWatch->CurrentTest;
  }
  const std::vector<pid_t> others = Leftovers();
  std::string text = Why;
  if (!test.empty()) text += "; running: " + test;
  HangReport_Stacks(::getpid(), text);
  size_t shown = 0;
  for (pid_t p : others) {
    if (++shown > 4) {
      Say("[  HANG    ] also: " + HangReport_ProcessLine(p) + "\n");
      continue;
    }
    HangReport_Stacks(p, "left behind: " + HangReport_ProcessLine(p));
  }
  // Whatever the program started would hold ctest's pipe after it: it goes with the program.
  for (pid_t p : others) ::kill(p, SIGKILL);
  Say("[  HANG    ] " + ProgramName() + " ends here (exit code " + std::to_string(Code) + ")\n");
  ::_exit(Code);
}

void WatchLoop() {
  for (;;) {
    ::usleep(200000);
    const int64_t now = NowMs();
    const int64_t deadline = gWatch->DeadlineMs.load(), exitDeadline = gWatch->ExitDeadlineMs.load();
    const bool late = deadline > 0 && now >= deadline;
    const bool stuck = exitDeadline > 0 && now >= exitDeadline;
    if (!late && !stuck) continue;
    if (TracerAttached()) {
      // Someone is debugging the program: its pauses are no hang.
      gWatch->DeadlineMs = 0;
      gWatch->ExitDeadlineMs = 0;
      continue;
    }
    const int64_t ran = (now - gWatch->StartMs.load()) / 1000;
    if (stuck)
      ReportAndEnd(ProgramName() + " has not ended " + std::to_string((now - gWatch->TestsEndedMs.load()) / 1000) +
                       " s after its last test (" + std::to_string(ran) + " s after its start)",
                   125);
    ReportAndEnd(ProgramName() + " still runs " + std::to_string(ran) + " s after its start, near its limit of " +
                     std::to_string(gWatch->LimitSeconds.load()) + " s",
                 124);
  }
}

}  // namespace

std::string HangReport_ProcessLine(pid_t Pid) {
  const std::string base = "/proc/" + std::to_string(Pid) + "/";
  std::string cmd = ReadSmall(base + "cmdline");
  std::replace(cmd.begin(), cmd.end(), '\0', ' ');
  if (cmd.size() > 300) cmd.resize(300);
  return std::to_string(Pid) + " (" + Trimmed(ReadSmall(base + "comm")) + ") " + Trimmed(cmd);
}

std::vector<pid_t> HangReport_OutputHolders() {
  std::vector<std::string> pipes;
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) pipes.push_back("pipe:[" + std::to_string(st.st_ino) + "]");
  }
  std::vector<pid_t> out;
  if (pipes.empty()) return out;
  // Who started this program (cmake -E env, a shell) holds the same output: only what started
  // after this program can be left behind by it.
  const pid_t self = ::getpid();
  std::vector<pid_t> ancestors;
  for (pid_t p = ::getppid(); p > 1 && ancestors.size() < 64; p = ParentOf(p)) ancestors.push_back(p);
  const unsigned long long born = StartTicks(self);
  const auto isAncestor = [&](pid_t P) { return std::find(ancestors.begin(), ancestors.end(), P) != ancestors.end(); };
  for (pid_t p : Numbers("/proc")) {
    if (p == self || isAncestor(p)) continue;
    if (StartTicks(p) < born) continue;
    // A process our parent started beside us (a script running two programs) is not ours to
    // name; one that descends from us, or was left to init by a parent gone, is.
    bool sibling = false;
    for (pid_t a = ParentOf(p), steps = 0; a > 1 && steps < 64; a = ParentOf(a), ++steps) {
      if (a == self) break;
      if (isAncestor(a)) {
        sibling = true;
        break;
      }
    }
    if (sibling) continue;
    const std::string fdDir = "/proc/" + std::to_string(p) + "/fd/";
    for (pid_t fd : Numbers(fdDir)) {
      char link[128];
      const ssize_t n = ::readlink((fdDir + std::to_string(fd)).c_str(), link, sizeof link - 1);
      if (n <= 0) continue;
      link[n] = '\0';
      if (std::find(pipes.begin(), pipes.end(), link) == pipes.end()) continue;
      // ctest holds the read end; the writers are who it waits for.
      const std::string info = ReadSmall("/proc/" + std::to_string(p) + "/fdinfo/" + std::to_string(fd));
      const size_t at = info.find("flags:");
      const long flags = at == std::string::npos ? O_WRONLY : std::strtol(info.c_str() + at + 6, nullptr, 8);
      if ((flags & O_ACCMODE) != O_RDONLY) {
        out.push_back(p);
        break;
      }
    }
  }
  return out;
}

void HangReport_Stacks(pid_t Pid, const std::string& Why) {
  Say("[  HANG    ] " + Why + "\n[  HANG    ] the threads of " + HangReport_ProcessLine(Pid) + ":\n");
  ThreadSummary(Pid);
  const std::string gdb = FindGdb();
  if (gdb.empty()) {
    Say("[  HANG    ] gdb is not installed: no stacks\n");
    return;
  }
  Say("[  HANG    ] their stacks (gdb):\n");
  const std::string pid = std::to_string(Pid);
  std::vector<std::string> args = {gdb, "-nx", "-batch", "-p", pid, "-ex", "set pagination off",
                                   "-ex", "set print frame-arguments none", "-ex", "thread apply all bt 40"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, STDERR_FILENO, STDOUT_FILENO);
  pid_t child = 0;
  const int rc = ::posix_spawn(&child, gdb.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    Say("[  HANG    ] gdb could not be started: " + std::string(std::strerror(rc)) + "\n");
    return;
  }
  // gdb reads the program's symbols first: on a loaded machine that takes a while, but not for ever.
  const int64_t until = NowMs() + 120000;
  for (;;) {
    const pid_t r = ::waitpid(child, nullptr, WNOHANG);
    if (r == child || (r < 0 && errno != EINTR)) break;
    if (NowMs() >= until) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      Say("[  HANG    ] gdb did not finish within two minutes\n");
      break;
    }
    ::usleep(100000);
  }
  Say("[  HANG    ] end of the stacks of " + pid + "\n");
}

void HangWatch_Start() {
  if (gWatch->Started.exchange(true)) return;
  // gdb, started by this program, may attach to it where the kernel lets only ancestors do so.
  ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
  gWatch->StartMs = NowMs();
  if (const int64_t limit = EnvSeconds("ZL_TEST_DEADLINE_SECONDS", 0); limit > 0) {
    gWatch->LimitSeconds = EnvSeconds("ZL_TEST_LIMIT_SECONDS", limit);
    gWatch->DeadlineMs = gWatch->StartMs.load() + limit * 1000;
  }
  // Detached: it must never be what the program waits for as it ends.
  std::thread(WatchLoop).detach();
}

void HangWatch_SetCurrentTest(const std::string& Name) {
  std::lock_guard<std::mutex> lk(gWatch->M);
  gWatch->CurrentTest = Name;
}

void HangWatch_TestsEnded() {
  const int64_t now = NowMs();
  gWatch->TestsEndedMs = now;
  if (const int64_t seconds = EnvSeconds("ZL_TEST_EXIT_SECONDS", 60); seconds > 0)
    gWatch->ExitDeadlineMs = now + seconds * 1000;
}

bool HangWatch_OutputReleased() {
  const int64_t Seconds = EnvSeconds("ZL_TEST_OUTPUT_SECONDS", 20);
  const int64_t until = NowMs() + Seconds * 1000;
  std::vector<pid_t> holders;
  for (;;) {
    holders = HangReport_OutputHolders();
    if (holders.empty()) return true;
    if (NowMs() >= until) break;
    ::usleep(100000);
  }
  Say("[  HANG    ] " + std::to_string(holders.size()) + " process(es) still hold the output of " + ProgramName() + " " +
      std::to_string(Seconds) + " s after its end, and ctest would wait for them:\n");
  for (pid_t p : holders) Say("[  HANG    ]   " + HangReport_ProcessLine(p) + "\n");
  size_t shown = 0;
  for (pid_t p : holders)
    if (++shown <= 4) HangReport_Stacks(p, "holds the output: " + HangReport_ProcessLine(p));
  for (pid_t p : holders) ::kill(p, SIGKILL);
  return false;
}
