/*
 * Runs picture plug-ins in a separate runner process, native or under Wine, so that a crash or
 * hang there leaves this program alive. Requests and callbacks travel as messages over two pipes,
 * while pixels, progress and the abort flag sit in shared memory. A plug-in is loaded first, which
 * starts the right runner, then run, then unloaded; the runner stays up for the next one. Each
 * request waits in a loop that keeps calling the owner's events and ends by reply, cancel, silence
 * or death. After a failed exchange the runner is discarded, and the next load starts another.
 */
#include "plugins8bf/PSFilterHostEngine.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <thread>

#include "plugins8bf/PSRunnerProtocol.h"
#include "plugins8bf/PeResources.h"
#include "plugins8bf/PIFilterRecords.h"

extern char** environ;

using namespace zl8bf;

namespace {

// Paths set by the caller; an empty one means not set, and the matching getter then looks for a
// default.
std::string gRunnerProgram, gWindowsRunner, gWine, gWinePrefix;

// The picture in the shared layout: red, green, blue bytes (TColor32 is B, G, R, A in memory).
// Source and result are written in one pass over the source. Each pixel goes as one 4-byte store
// whose fourth byte the next pixel overwrites; the last one is stored as 3 bytes.
void ToShared(const TColor32* From, uint8_t* Source, uint8_t* Result, size_t Count) {
  // Without this test, Count - 1 below would wrap around for an empty part.
  if (Count == 0) return;
  for (size_t i = 0; i + 1 < Count; ++i) {
    // Example: 0xFF102030 swaps to 0x302010FF and shifts to 0x00302010, which lies in memory as 10
    // 20 30 00.
    const uint32_t rgb = __builtin_bswap32(From[i]) >> 8;  // bytes R, G, B, 0
    std::memcpy(Source + 3 * i, &rgb, 4);
    std::memcpy(Result + 3 * i, &rgb, 4);
  }
  const uint32_t rgb = __builtin_bswap32(From[Count - 1]) >> 8;
  // Three bytes exactly, so that a part does not write into the next part's pixels or into the
  // plane that follows.
  std::memcpy(Source + 3 * (Count - 1), &rgb, 3);
  std::memcpy(Result + 3 * (Count - 1), &rgb, 3);
}
// The result back into the picture; each pixel keeps its alpha.
void FromShared(const uint8_t* Result, TColor32* To, size_t Count) {
  if (Count == 0) return;
  for (size_t i = 0; i + 1 < Count; ++i) {
    uint32_t v;
    // Reads one byte of the next pixel as well; the swap moves it to the lowest place and the
    // shift drops it.
    std::memcpy(&v, Result + 3 * i, 4);
    To[i] = (To[i] & 0xFF000000u) | __builtin_bswap32(v) >> 8;
  }
  uint32_t v = 0;
  std::memcpy(&v, Result + 3 * (Count - 1), 3);
  To[Count - 1] = (To[Count - 1] & 0xFF000000u) | __builtin_bswap32(v) >> 8;
}
// A steady clock, so setting the system time neither triggers nor delays a timeout.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr const char* kStoppedText = "The plug-in stopped unexpectedly";
// The time a fresh runner may stay silent before the watchdog can stop it, even when the
// watchdog's own limit is shorter.
constexpr int64_t kStartUpMs = 30000;

// Resizes the target only when its size differs, then copies all four bytes of each pixel, alpha
// included.
void CopyPixels(const TBitmap32& From, TBitmap32& To) {
  if (To.Width() != From.Width() || To.Height() != From.Height()) To.SetSize(From.Width(), From.Height());
  if (From.Bits() != nullptr)
    std::memcpy(To.Bits(), From.Bits(), size_t(From.Width()) * size_t(From.Height()) * sizeof(TColor32));
}

}  // namespace

// An empty text means there is nothing to report: success, a cancel by the user, or a positive
// code. A negative code without its own text gets the general message.
std::string PSPlugin_ResultText(int16_t Code) {
  switch (Code) {
    case 0: case piUserCanceledErr: return "";
    case -30901: return "A requested property could not be found.";
    case -30900: return "The plug-in requires services not provided by this host.";
    case -30101: return "The plug-in does not support the current color mode.";
    case -30100: return "The plug-in received an erroneous parameter block.";
    case -111: return "Attempted to operate on a free block; GetHandleSize failson baseText or substitutionText [WhichZone failed (applied to free block)]";
    case -109: return "GetHandleSize fails on baseText or substitutionText; NIL master pointer [handle was NIL in HandleZone or other]";
    case -108: return "Ran out of memory [not enough room in heap zone]";
    case -50: return "Error in user parameter list";
    case -46: return "Volume is locked through software";
    case -45: return "File is locked";
    case -43: return "File not found; Folder not found; Edition container not found; Target not found";
    case -39: return "End of file; no additional data in the format";
    case -36: return "I/O error";
    case -34: return "Disk full";
    case -23: return "Requested read/write permission doesn't match driver's open permission, or Attempt to open RAM serial Driver failed";
    case -20: return "Driver can't respond to Write call";
    case -19: return "Driver can't respond to Read call";
    default: return Code > 0 ? "" : "Unknown plug-in error.";
  }
}

// True means the result can be used and false means stop quietly; the remaining negative codes
// raise with their text.
bool CheckPluginResult(int16_t Code) {
  if (Code == 0) return true;
  if (Code == piUserCanceledErr || Code > 0) return false;
  throw EPhotoshopError(PSPlugin_ResultText(Code));
}

void PSRunner_SetProgram(const std::string& Path) { gRunnerProgram = Path; }

namespace {
// A runner program beside the running program, or beside the editor for the build's test programs.
std::string BesideProgram(const char* Name) {
  // Looks beside the real program file, then in the build tree. If neither place has the file, the
  // path beside the program is returned anyway, so a later start error names where it was
  // expected.
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Name;
  const std::filesystem::path dir = exe.parent_path();
  for (const auto& candidate : {dir / Name, dir / ".." / "src" / "app" / Name})
    if (std::filesystem::exists(candidate, ec)) return candidate.lexically_normal().string();
  return (dir / Name).string();
}
}  // namespace

std::string PSRunner_Program() {
  // A path set by the caller wins over the environment variable, which wins over the search beside
  // the program.
  if (!gRunnerProgram.empty()) return gRunnerProgram;
  if (const char* env = std::getenv("ZL_8BF_RUNNER"); env != nullptr && *env != '\0') return env;
  return BesideProgram("zl-8bf-runner");
}

void PSRunner_SetWindowsProgram(const std::string& Path) { gWindowsRunner = Path; }
std::string PSRunner_WindowsProgram() {
  return gWindowsRunner.empty() ? BesideProgram("zl-8bf-runner64.exe") : gWindowsRunner;
}

void PSRunner_SetWine(const std::string& Path) { gWine = Path; }
std::string PSRunner_Wine() {
  // A path set by the caller is returned untested; the candidates must be executable. An empty
  // result means Wine was not found, and EnsureRunner turns that into a load error.
  if (!gWine.empty()) return gWine;
  std::vector<std::string> candidates;
  if (const char* env = std::getenv("WINE"); env != nullptr && *env != '\0') candidates.push_back(env);
  candidates.push_back("/usr/bin/wine");
  candidates.push_back("/usr/lib/wine/wine64");
  for (const std::string& c : candidates)
    if (access(c.c_str(), X_OK) == 0) return c;
  return {};
}

void PSRunner_SetWinePrefix(const std::string& Path) { gWinePrefix = Path; }
std::string PSRunner_WinePrefix() {
  if (!gWinePrefix.empty()) return gWinePrefix;
  std::string data;
  // Relative values are ignored, since they would make the prefix depend on the current folder.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && *x == '/') data = x;
  else if (const char* h = std::getenv("HOME"); h != nullptr && *h == '/') data = std::string(h) + "/.local/share";
  else data = "/tmp";
  return data + "/zarvo-lumigrafter/wine";
}

// Wine shows the root of the file system as drive Z, so /opt/a.8bf becomes Z:\opt\a.8bf. Path must
// be absolute for this to hold.
std::string PSRunner_WindowsPath(const std::string& Path) {
  std::string w = "Z:" + Path;
  for (char& c : w)
    if (c == '/') c = '\\';
  return w;
}

TPSFilterHostEngine::TPSFilterHostEngine() : FInBuffer(std::make_unique<TBitmap32>()) {}

bool TPSFilterHostEngine::MapShared(uint64_t Size) {
  // A mapping of the same size is kept from run to run, so its old contents are still there and
  // ExecuteFilter fills it anew.
  if (fShm.Addr != nullptr && fShm.Size == Size) return true;
  UnmapShared();
  const int fd = memfd_create("zl8bf-picture", MFD_CLOEXEC);
  if (fd < 0) return false;
  // A new memory file is empty; it must get its length before the mapped pages may be touched.
  void* a = ftruncate(fd, static_cast<off_t>(Size)) == 0
                ? mmap(nullptr, static_cast<size_t>(Size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                : MAP_FAILED;
  if (a == MAP_FAILED) {
    close(fd);
    return false;
  }
  // The descriptor stays open as long as the mapping, because the runner opens the memory through
  // this process's descriptor entry under /proc.
  fShm.Fd = fd;
  fShm.Addr = a;
  fShm.Size = static_cast<size_t>(Size);
  // Goes up with each new mapping and travels in the run request, so two mappings of equal size
  // can still be told apart.
  ++fShm.Serial;
  return true;
}

// May be called at any time, also when nothing is mapped: the fields are put back to their empty
// values.
void TPSFilterHostEngine::UnmapShared() {
  if (fShm.Addr != nullptr) munmap(fShm.Addr, fShm.Size);
  if (fShm.Fd >= 0) close(fShm.Fd);
  fShm.Addr = nullptr;
  fShm.Fd = -1;
  fShm.Size = 0;
}

TPSFilterHostEngine::~TPSFilterHostEngine() {
  UnmapShared();
  // Must come before WaitChild, which calls this event while it waits.
  OnWait = nullptr;  // whoever waited is going away too
  if (fToRunner >= 0) close(fToRunner);  // the runner ends at the end of its input
  if (fFromRunner >= 0) close(fFromRunner);
  if (fPid > 0 && !WaitChild(fPid, 2)) {
    kill(fPid, SIGKILL);
    waitpid(fPid, nullptr, 0);
  }
  // The helper threads have to be joined before the list that holds them is destroyed, as
  // destroying a running std::thread ends the program.
  ReapersTidy(true);
}

// With All, each thread is told to skip the rest of its grace time and is then joined, which can
// block briefly. Without it only threads that have finished are joined, so the call does not hold
// up the window.
void TPSFilterHostEngine::ReapersTidy(bool All) {
  for (auto it = fReapers.begin(); it != fReapers.end();) {
    if (All) *it->Hurry = true;
    if (All || *it->Done) {
      it->Thread.join();
      it = fReapers.erase(it);
    } else {
      ++it;
    }
  }
}

// Returns true only when the child exited with code 0 within the time. It looks every 50 ms
// instead of blocking, so that OnWait gets its turn in between.
bool TPSFilterHostEngine::WaitChild(pid_t Pid, int32_t Seconds) {
  const int64_t until = NowMs() + int64_t{Seconds} * 1000;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(Pid, &status, WNOHANG);
    if (r == Pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (r < 0) return false;
    if (NowMs() >= until) return false;
    usleep(50000);
    if (OnWait) OnWait();
  }
}

bool TPSFilterHostEngine::PrepareWinePrefix() {
  const std::string prefix = PSRunner_WinePrefix(), ready = prefix + "/.zl-ready";
  std::error_code ec;
  // The marker file is written last, after Wine has succeeded, so a prefix left half made by an
  // interrupted start is not taken for a finished one.
  if (std::filesystem::exists(ready, ec)) return true;
  // Creates the parent folders too, which the lock file needs: it lies next to the prefix folder,
  // not inside it.
  std::filesystem::create_directories(prefix, ec);
  // Two programs starting plug-ins at once must not both make the prefix: Wine fails one of them.
  // The second waits (painting) for the first and then finds the prefix ready.
  const int lockFd = open((prefix + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Closing the descriptor gives up the lock on every way out of the method. It is also closed on
  // exec, as a Wine process that inherited it would keep the lock held.
  struct TLockHolder {
    int Fd;
    ~TLockHolder() {
      if (Fd >= 0) close(Fd);
    }
  } lockHolder{lockFd};
  if (lockFd >= 0) {
    const int64_t until = NowMs() + 300 * 1000;
    while (flock(lockFd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR) && NowMs() < until) {
      usleep(50000);
      if (OnWait) OnWait();
    }
  }
  // Looks again, because another program may have finished the prefix during the wait for the
  // lock.
  if (std::filesystem::exists(ready, ec)) return true;
  if (OnPreparing) OnPreparing();
  // Wine makes the prefix on this first start; a crashing plug-in must not wait for someone to
  // close Wine's crash dialog.
  const std::string wine = PSRunner_Wine();
  std::vector<std::string> args = {wine, "reg", "add", "HKCU\\Software\\Wine\\WineDbg", "/v", "ShowCrashDialog",
                                   "/t", "REG_DWORD", "/d", "0", "/f"};
  std::vector<char*> argv;
  // The pointers lead into the strings, so args must not grow after this point.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  // Inherited values of the two variables are left out, so that only the ones added below count.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "WINEPREFIX=", 11) != 0 && std::strncmp(*e, "WINEDEBUG=", 10) != 0) envText.push_back(*e);
  envText.push_back("WINEPREFIX=" + prefix);
  envText.push_back("WINEDEBUG=-all");
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, wine.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0 || !WaitChild(pid, 300)) {
    if (rc == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    fLoadError = "The Wine prefix for plug-ins could not be made in " + prefix;
    return false;
  }
  std::ofstream(ready) << "ok\n";
  return true;
}

// Leaves a runner of the wanted kind running, or returns false with the reason in fLoadError. An
// open pipe to the runner is the sign that one is up; a runner of the right kind is reused without
// a test whether it still lives, which the next exchange finds out.
bool TPSFilterHostEngine::EnsureRunner(bool Windows) {
  if (fToRunner >= 0 && fWindowsRunner == Windows) return true;
  if (fToRunner >= 0) RunnerDied();  // the other kind of runner is ended cleanly enough: it holds no picture
  std::vector<std::string> args, envText;
  for (char** e = environ; *e; ++e) envText.push_back(*e);
  std::string program;
  if (Windows) {
    const std::string wine = PSRunner_Wine();
    if (wine.empty()) {
      fLoadError = "Windows plug-ins need Wine (the wine64 package), which was not found";
      return false;
    }
    if (!PrepareWinePrefix()) return false;
    program = wine;
    args = {wine, PSRunner_WindowsProgram()};
    std::erase_if(envText, [](const std::string& e) { return e.rfind("WINEPREFIX=", 0) == 0 || e.rfind("WINEDEBUG=", 0) == 0; });
    envText.push_back("WINEPREFIX=" + PSRunner_WinePrefix());
    envText.push_back("WINEDEBUG=-all");
    std::error_code ec;
    // Tested here because the program started is Wine: the spawn would succeed and a missing
    // runner would show only as a runner that dies.
    if (!std::filesystem::exists(args[1], ec)) {
      fLoadError = "The plug-in runner could not be started (" + args[1] + "): " + std::strerror(ENOENT);
      return false;
    }
  } else {
    program = PSRunner_Program();
    args = {program};
  }
  // The first pipe becomes the runner's standard input and the second its standard output. Both
  // are closed on exec, but the copies made by dup2 stay open, so the runner gets just those two
  // ends.
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    fLoadError = std::string("The plug-in runner could not be started: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    fLoadError = std::string("The plug-in runner could not be started: ") + std::strerror(errno);
    close(in[0]);
    close(in[1]);
    return false;
  }
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Taken only after the last entry was added to envText, since a growing vector moves its strings
  // and would leave these pointers dangling.
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  // Wine's server and its services, started by the first runner of a session, take the runner's
  // error output with them and outlive it (and this program) by seconds, for as long as any
  // program uses the prefix: whoever reads this program's error output to its end (a terminal's
  // pipe, ctest) would wait for them. Wine's messages are off anyway.
  if (Windows) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The runner's ends must be closed on this side. While this process held the writing end of the
  // second pipe, a dead runner would never show as the end of the data.
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    fLoadError = "The plug-in runner could not be started (" + program + "): " + std::strerror(rc);
    return false;
  }
  fToRunner = in[1];
  fFromRunner = out[0];
  // These two fields give the watchdog its start-up allowance: until the runner has spoken,
  // silence is measured against this time as well.
  fStartedAt = NowMs();
  fRunnerSpoke = false;
  fWindowsRunner = Windows;
  fPid = pid;
  return true;
}

// Clears all that belongs to the current runner, so the engine is ready to start another one at
// once. The plug-in counts as unloaded afterwards and must be loaded again before it can run.
void TPSFilterHostEngine::RunnerDied(int32_t GraceMs) {
  if (fToRunner >= 0) close(fToRunner);  // a runner that gets back to its input finds the end and ends
  if (fFromRunner >= 0) close(fFromRunner);
  fToRunner = fFromRunner = -1;
  ReapersTidy(false);
  if (fPid > 0) {
    // Killing and waiting (and Wine's own exit) can take seconds: the window does not wait for it.
    auto hurry = std::make_shared<std::atomic<bool>>(false);
    // The two flags are shared by the thread and the list entry, and the thread captures no part
    // of the engine.
    auto done = std::make_shared<std::atomic<bool>>(false);
    const pid_t pid = fPid;
    std::thread t([pid, GraceMs, hurry, done] {
      const int64_t until = NowMs() + GraceMs;
      bool ended = false;
      while (!*hurry && NowMs() < until) {
        // Zero means the process is still running; any other result means there is nothing left to
        // wait for.
        if (waitpid(pid, nullptr, WNOHANG) != 0) {
          ended = true;
          break;
        }
        usleep(20000);
      }
      if (!ended) {
        kill(pid, SIGKILL);  // in case it only closed its end
        waitpid(pid, nullptr, 0);
      }
      *done = true;
    });
    fReapers.push_back({std::move(t), hurry, done});
  }
  fPid = 0;
  // A runner still in its grace time keeps its own view of the memory, which the system frees when
  // the last user lets go.
  UnmapShared();
  fLoaded = false;
  // The runner held the data slots and the kept parameters: they are gone with it.
  if (FManager) FManager->PluginData = 0;
}

void TPSFilterHostEngine::RequestCancel() {
  // A repeated request does not move the start of the grace time, so pressing cancel again and
  // again cannot put off the end.
  if (fCancelRequested) return;
  fCancelRequested = true;
  fCancelAt = NowMs();
}

// Compares the counters in shared memory with those seen last and raises an event for each that
// changed. Outside a run fControl is null and nothing happens, so the same wait loop also serves
// loading and the other requests.
void TPSFilterHostEngine::PollShared() {
  auto* c = static_cast<TShmControl*>(fControl);
  if (c == nullptr) return;
  const uint32_t beat = __atomic_load_n(&c->Beat, __ATOMIC_ACQUIRE);
  // The value of the beat does not matter, only that it changed: it proves the runner alive while
  // no message arrives, and so holds off the watchdog.
  if (beat != fSeen.Beat) {
    fSeen.Beat = beat;
    fLastHeard = NowMs();
    fRunnerSpoke = true;
  }
  // Callbacks the plug-in made since the last look, each event once however often it called.
  if (const uint32_t a = __atomic_load_n(&c->Advances, __ATOMIC_RELAXED); a != fSeen.Advances) {
    fSeen.Advances = a;
    if (OnAdvanceState) OnAdvanceState(this);
  }
  // Both numbers sit in one 64-bit word, so a single load gives a matching pair. The upper half is
  // the amount done: 0x0000000500000064 is 5 of 100.
  if (const uint64_t p = __atomic_load_n(&c->Progress, __ATOMIC_RELAXED); p != fSeen.Progress) {
    fSeen.Progress = p;
    if (OnProgress) OnProgress(this, static_cast<int32_t>(p >> 32), static_cast<int32_t>(p & 0xFFFFFFFFu));
  }
  if (const uint32_t t = __atomic_load_n(&c->AbortTests, __ATOMIC_RELAXED); t != fSeen.AbortTests) {
    fSeen.AbortTests = t;
    if (OnTestAbort) OnTestAbort(this, FAbort);
  }
  // The abort is passed on through shared memory, since the plug-in may be busy and not reading
  // messages. It stays set for the rest of the run.
  if (fCancelRequested) FAbort = true;
  if (FAbort) __atomic_store_n(&c->Abort, 1u, __ATOMIC_RELEASE);
}

// Waits in steps of 50 ms until the runner has sent something. In each quiet step it looks at the
// shared counters, lets the owner work through OnWait, and then tests the cancel and the watchdog.
// On false, End holds the reason.
bool TPSFilterHostEngine::WaitReadable(TWaitEnd& End) {
  for (;;) {
    PollShared();
    pollfd p{fFromRunner, POLLIN, 0};
    const int rc = poll(&p, 1, 50);
    // A closed pipe also ends up here; the read that follows then fails, and Transact reports the
    // runner as dead.
    if (rc > 0) {
      fLastHeard = NowMs();
      fRunnerSpoke = true;
      return true;
    }
    if (rc < 0 && errno != EINTR) {
      End = weDied;
      return false;
    }
    if (OnWait) OnWait();
    const int64_t now = NowMs();
    // The plug-in first gets CancelGraceMs to notice the abort flag and stop by itself. This holds
    // in a dialog too, unlike the watchdog.
    if (fCancelRequested && now - fCancelAt >= CancelGraceMs) {
      End = weCancelled;
      return false;
    }
    // A runner that has not spoken yet (Wine takes seconds to start on a busy machine) gets its
    // start-up time.
    if (!fInDialog && WatchdogSeconds > 0 && now - fLastHeard >= int64_t{WatchdogSeconds} * 1000 &&
        (fRunnerSpoke || now >= fStartedAt + kStartUpMs)) {
      End = weSilent;
      return false;
    }
  }
}

// Sends one request and serves the plug-in's callbacks until the reply comes. Callbacks are
// acknowledged in the order they arrive, except the phase notice. With weReply, Reply holds at
// least a whole TReply, which callers rely on when they copy it out; with any other result the
// caller has to drop the runner.
TPSFilterHostEngine::TWaitEnd TPSFilterHostEngine::Transact(uint32_t Type, const std::vector<uint8_t>& Payload,
                                                            std::vector<uint8_t>& Reply) {
  if (fToRunner < 0) return weDied;
  fLastHeard = NowMs();
  fInDialog = false;
  if (!SendMsg(fToRunner, Type, Payload)) return weDied;
  for (;;) {
    uint32_t t = 0;
    std::vector<uint8_t> d;
    TWaitEnd end = weDied;
    if (!WaitReadable(end)) return end;
    if (!RecvMsg(fFromRunner, t, d)) return weDied;
    std::vector<uint8_t> answer;
    switch (t) {
      case msgReply:
        if (d.size() < sizeof(TReply)) return weDied;
        Reply = std::move(d);
        fInDialog = false;
        return weReply;
      case msgPhase: {
        // A notice of the wrong size leaves -1, which counts as no dialog, so the watchdog stays
        // active.
        int16_t selector = -1;
        if (d.size() == 2) std::memcpy(&selector, d.data(), 2);
        // The about box and the parameters dialog wait for the user, not for the plug-in.
        fInDialog = selector == piSelectorAbout || selector == piSelectorParameters;
        continue;  // not answered
      }
      case msgDisplayPixels: {
        TDisplayPixelsBlock block;
        int32_t hdr[4] = {0, 0, 0, 0};
        if (d.size() >= sizeof hdr) std::memcpy(hdr, d.data(), sizeof hdr);
        block.DstRow = hdr[0];
        block.DstCol = hdr[1];
        // A block whose size does not match its pixels is shown empty.
        const int64_t w = hdr[2], h = hdr[3];
        // The sides are limited before they are multiplied, which keeps the product in range. A
        // block of 10 by 4 pixels must come as 16 + 120 = 136 bytes.
        if (w > 0 && h > 0 && w <= kMaxDisplaySide && h <= kMaxDisplaySide &&
            d.size() == sizeof hdr + static_cast<size_t>(w * h * 3)) {
          block.Width = static_cast<int32_t>(w);
          block.Height = static_cast<int32_t>(h);
          // Points into the received message, so the pixels are valid only during the two calls
          // below; a handler that needs them longer must copy them.
          block.RGB = d.data() + sizeof hdr;
        }
        if (OnDisplayPixels) OnDisplayPixels(this, block);
        DisplayPixels(block);
        break;
      }
      case msgColorServices: {
        TColorServicesInfo info;
        // A message of another size leaves the default values, and it is still answered so that
        // the exchange goes on.
        if (d.size() == 2 + sizeof info.ColorComponents) {
          std::memcpy(&info.Selector, d.data(), 2);
          std::memcpy(info.ColorComponents, d.data() + 2, sizeof info.ColorComponents);
        }
        if (OnColorServices) OnColorServices(this, info);
        answer.resize(sizeof info.ColorComponents);
        std::memcpy(answer.data(), info.ColorComponents, answer.size());
        break;
      }
      case msgGetProperty:
      case msgSetProperty: {
        const TPropertyEvent& handler = t == msgGetProperty ? OnGetProperty : OnSetProperty;
        // This code goes back when no handler is set or the message is too short.
        int16_t code = piServicesNotProvided;
        int64_t value = 0;
        // The message holds signature, key and index at 4 bytes each, then an optional 8-byte
        // value. The answer is 2 bytes of code and 8 bytes of value.
        if (d.size() >= 12 && handler) {
          uint32_t k[3];
          std::memcpy(k, d.data(), 12);
          intptr_t simple = 0;
          if (d.size() >= 20) {
            int64_t s;
            std::memcpy(&s, d.data() + 12, 8);
            simple = static_cast<intptr_t>(s);
          }
          handler(k[0], k[1], static_cast<int32_t>(k[2]), simple);
          code = 0;
          value = simple;
        }
        answer.resize(10);
        std::memcpy(answer.data(), &code, 2);
        std::memcpy(answer.data() + 2, &value, 8);
        break;
      }
      default:
        return weDied;  // a runner that speaks nonsense is treated as dead
    }
    if (!SendMsg(fToRunner, msgAck, answer)) return weDied;
  }
}

// Names a plug-in's data slot by its path as the runner sees it and its entry point. The path form
// depends on the kind of runner, so the key is built only after EnsureRunner; loading and
// releasing must build the same key.
std::string TPSFilterHostEngine::SlotKey(const TPIPLManager& M) const {
  return (fWindowsRunner ? PSRunner_WindowsPath(M.PluginName()) : M.PluginName()) + "\n" + M.Entrypoint();
}

// Does not return. The runner is dropped before the exception leaves, so the engine can be used
// again after the caller has caught it.
void TPSFilterHostEngine::ThrowFor(TWaitEnd End) {
  RunnerDied();
  if (End == weSilent)
    throw EPhotoshopError("The plug-in did not respond for " + std::to_string(WatchdogSeconds) +
                          " s and was stopped.");
  throw EPhotoshopError(kStoppedText);
}

// On false, fLoadError tells why; it is empty for a null Manager and for a cancel. On success the
// runner holds the plug-in loaded, and Manager carries its data value.
bool TPSFilterHostEngine::LoadPlugin(TPIPLManager* Manager) {
  FManager = Manager;
  fLoaded = false;
  fLoadError.clear();
  // A cancel left from earlier must not stop this load. One that arrives from here on is kept for
  // the run that follows.
  fCancelRequested = false;
  if (Manager == nullptr) return false;
  if (Manager->Machine() == peMachineI386) {
    fLoadError = "\"" + Manager->Name() + "\" is a 32-bit Windows plug-in: 32-bit plug-ins are listed but not run here.";
    return false;
  }
  // A machine value of zero marks a native plug-in; others need the Windows runner.
  const bool windows = Manager->Machine() != 0;
  if (windows && Manager->Machine() != peMachineAmd64) {
    fLoadError = "\"" + Manager->Name() + "\" is a Windows plug-in for another processor";
    return false;
  }
  std::vector<uint8_t> reply;
  const bool started = EnsureRunner(windows);
  const std::string key = SlotKey(*Manager);
  const TWaitEnd end = started ? Transact(msgLoad, std::vector<uint8_t>(key.begin(), key.end()), reply) : weDied;
  if (end != weReply) {
    // When the runner did not even start, EnsureRunner has already set the error text, and it is
    // kept.
    if (started) {
      RunnerDied();
      fLoadError = end == weSilent ? "The plug-in did not respond while loading and was stopped: " + Manager->PluginName()
                   : end == weCancelled ? std::string()
                                        : "The plug-in runner stopped while loading " + Manager->PluginName();
    }
    return false;
  }
  TReply r;
  std::memcpy(&r, reply.data(), sizeof r);
  if (r.Status != rsDone) {
    // In a failed reply the bytes after the fixed part are the runner's own explanation; there may
    // be none.
    const std::string why(reply.begin() + sizeof r, reply.end());
    fLoadError = "The plug-in could not be loaded: " + Manager->PluginName() + (why.empty() ? "" : " (" + why + ")");
    return false;
  }
  Manager->PluginData = static_cast<intptr_t>(r.PluginData);
  fLoaded = true;
  return true;
}

void TPSFilterHostEngine::UnloadPlugin() {
  if (!fLoaded) return;
  // Cleared before the exchange, so that the plug-in counts as unloaded however the exchange ends.
  fLoaded = false;
  std::vector<uint8_t> reply;
  if (fToRunner >= 0 && Transact(msgUnload, {}, reply) != weReply) RunnerDied();
}

void TPSFilterHostEngine::ReleasePluginData(TPIPLManager& Manager) {
  // Without a runner there is no slot to release: RunnerDied has dropped them with the process.
  if (fToRunner < 0) return;
  const std::string key = SlotKey(Manager);
  std::vector<uint8_t> reply;
  if (Transact(msgReleaseSlot, std::vector<uint8_t>(key.begin(), key.end()), reply) != weReply) RunnerDied();
  Manager.PluginData = 0;
}

void TPSFilterHostEngine::ExecuteAbout() {
  if (!fLoaded) return;
  fCancelRequested = false;
  std::vector<uint8_t> reply;
  if (Transact(msgAbout, {}, reply) != weReply) RunnerDied();  // never raises: the about box is a courtesy
}

bool TPSFilterHostEngine::StartAutoMask() const {
  if (FMask == nullptr) return false;
  if (FManager == nullptr) return true;
  const TPIProperty* fici = FManager->FindProperty("fici");
  if (fici == nullptr) return true;
  // Cases count from 1 and take 4 bytes each, with the wanted flags in the third byte: case 3 is
  // read at (3 - 1) * 4 + 2 = 10. A case outside the property gets the default, true.
  const int64_t at = (int64_t{FFilterCase} - 1) * 4 + 2;
  if (at < 0 || at >= fici->DataLength()) return true;
  // Bit 3 says that the filter writes outside the selection, so the mask must not be applied for
  // it.
  return (fici->Data()[at] & 8) == 0;
}

// Copies the picture into shared memory, has the runner work there, and writes the pixels back
// only after a finished run. True means FBuffer holds the result; false means nothing was run or
// the run was cancelled. Failures raise EPhotoshopError.
bool TPSFilterHostEngine::ExecuteFilter() {
  if (!fLoaded || FBuffer == nullptr) return false;
  const int32_t w = FBuffer->Width(), h = FBuffer->Height();
  if (w <= 0 || h <= 0) return false;
  // The plug-in interface holds sizes and rectangles of the picture in signed 16-bit fields.
  if (w > 32767 || h > 32767) throw EPhotoshopError("The picture is too large for plug-ins (at most 32767 pixels a side).");
  // FInBuffer is the source and also what is restored on failure. It is filled here only if its
  // size differs; otherwise its present contents are used.
  if (FInBuffer->Width() != w || FInBuffer->Height() != h) CopyPixels(*FBuffer, *FInBuffer);
  // A mask that does not match the picture exactly counts as no mask.
  const bool haveMask = FMask != nullptr && FMask->Width == w && FMask->Height == h &&
                        FMask->Bits.size() == size_t(w) * size_t(h);
  FAbort = false;
  // A cancel asked for while the plug-in loaded holds for the run; the grace time starts now.
  if (fCancelRequested) fCancelAt = NowMs();
  // Clears the request on every way out, exceptions included, so that it does not cancel a later
  // run.
  struct TCancelReset {
    bool& Flag;
    ~TCancelReset() { Flag = false; }
  } cancelReset{fCancelRequested};

  if (!MapShared(ShmSize(w, h))) throw EPhotoshopError(PSPlugin_ResultText(piMemFullErr));
  const size_t px = size_t(w) * size_t(h);
  // Writes a zeroed control block over the old one, because a reused mapping still holds the
  // counters and abort flag of the last run.
  auto* control = new (fShm.Addr) TShmControl{};
  auto* in = static_cast<uint8_t*>(fShm.Addr) + ZL_SHM_HEAD;
  // The source, the result and the mask follow the head without gaps. For 100 by 50 pixels the
  // result starts 15000 bytes after the source and the mask 30000 bytes after it.
  uint8_t* buf = in + px * 3;
  // The result starts as a copy of the source, so areas the plug-in does not write keep the
  // picture.
  PSPlugin_InParts(px, [&](size_t first, size_t n) { ToShared(FInBuffer->Bits() + first, in + 3 * first, buf + 3 * first, n); });
  if (haveMask) std::memcpy(buf + px * 3, FMask->Bits.data(), px);

  TRunRequest req{};
  req.Width = w;
  req.Height = h;
  req.HaveMask = haveMask;
  req.AutoMask = haveMask && StartAutoMask();
  req.ExecuteLast = FExecuteLast;
  req.DisplayOutput = FDisplayOutput;
  req.ForeColor = FForeColor;
  req.BackColor = FBackColor;
  req.Serial = fShm.Serial;
  // The runner opens the editor's memory file by its name under /proc (no descriptor passing: a
  // Windows program cannot receive one).
  const std::string shmName = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fShm.Fd);
  const std::string name = fWindowsRunner ? PSRunner_WindowsPath(shmName) : shmName;
  std::vector<uint8_t> payload(sizeof req), reply;
  std::memcpy(payload.data(), &req, sizeof req);
  payload.insert(payload.end(), name.begin(), name.end());
  // The control block is sampled while the runner works; an abort already asked for (a pending
  // Escape, a cancel during the load) holds from the plug-in's first abort test.
  fSeen = {};
  if (OnTestAbort) OnTestAbort(this, FAbort);
  if (FAbort || fCancelRequested) control->Abort = 1;
  fControl = control;
  // Turns the sampling off after the run; later requests would otherwise read a control block that
  // may be unmapped.
  struct TControlReset {
    void*& Control;
    ~TControlReset() { Control = nullptr; }
  } controlReset{fControl};
  TWaitEnd end = Transact(msgRun, payload, reply);
  if (end == weReply) PollShared();  // the last progress the plug-in reported
  if (end != weReply) {
    // The runner is stopped whatever it was doing; the picture stays as it was.
    CopyPixels(*FInBuffer, *FBuffer);
    if (end == weCancelled) {
      // A cancelled runner gets ReapGraceMs to end by itself before it is killed, while the caller
      // goes on at once.
      RunnerDied(ReapGraceMs);
      return false;
    }
    ThrowFor(end);
  }
  TReply r;
  std::memcpy(&r, reply.data(), sizeof r);
  if (FManager) FManager->PluginData = static_cast<intptr_t>(r.PluginData);
  switch (r.Status) {
    case rsDone:
      // The colours come from the shared result, while the alpha already in FBuffer stays.
      PSPlugin_InParts(px, [&](size_t first, size_t n) { FromShared(buf + 3 * first, FBuffer->Bits() + first, n); });
      return true;
    case rsCancelled:
      CopyPixels(*FInBuffer, *FBuffer);
      return false;
    default:
      // The picture is restored: a half-run plug-in's output is not a result.
      CopyPixels(*FInBuffer, *FBuffer);
      // A failure must not raise an empty message: for a positive code the text is empty, so the
      // text for -1, the general one, is used.
      throw EPhotoshopError(PSPlugin_ResultText(r.Code).empty() ? PSPlugin_ResultText(-1)
                                                                  : PSPlugin_ResultText(r.Code));
  }
}

void TPSFilterHostEngine::LoadParameters(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) throw EFOpenError("Cannot open file \"" + FileName + "\"");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // Leaves 64 bytes of the largest message free beside the file's contents.
  if (bytes.size() > kMaxMessage - 64) throw EReadError("The parameter file is too large: " + FileName);
  std::vector<uint8_t> reply;
  // Needs a running runner: without one the exchange ends as dead and this raises.
  if (const TWaitEnd end = Transact(msgSetParams, bytes, reply); end != weReply) ThrowFor(end);
}

void TPSFilterHostEngine::SaveParameters(const std::string& FileName) {
  std::vector<uint8_t> reply;
  // The parameters are fetched before the file is opened, so a runner that fails here leaves an
  // existing file untouched.
  if (const TWaitEnd end = Transact(msgGetParams, {}, reply); end != weReply) ThrowFor(end);
  std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
  // The parameters follow the fixed part of the reply. Transact has ensured that this part is
  // complete, so the subtraction cannot wrap.
  out.write(reinterpret_cast<const char*>(reply.data() + sizeof(TReply)),
            static_cast<std::streamsize>(reply.size() - sizeof(TReply)));
  if (!out) throw EFCreateError("Cannot create file \"" + FileName + "\"");
}
