/*
 * Starts threads as they are added, joins them in the same order and works out how many workers a
 * split job should use. Run stores whatever Execute throws, so a caller has to wait and then look
 * at FatalException to learn of a failure. PxGetCoresCount asks the thread's own one-core flag
 * first, then the stored setting, and reads the kernel's topology files only when neither decides.
 */
#include "imaging/core/PxThreadPool.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "imaging/core/PxSettings.h"

TThread::~TThread() {
  if (fThread.joinable()) fThread.join();
}

void TThread::Run() {
  try {
    Execute();
  } catch (...) {
    fFatalException = std::current_exception();
  }
  // Set last, so a thread that sees Finished() true can already read the stored exception.
  fFinished = true;
}

void TThread::Start() {
  if (Started()) return;
  fThread = std::thread([this] { Run(); });
}

void TThread::WaitFor() {
  if (fThread.joinable()) fThread.join();
}

namespace {
class TAnonymousThread : public TThread {
public:
  explicit TAnonymousThread(std::function<void()> Proc) : fProc(std::move(Proc)) {}
  // Waits here because fProc and this Execute are gone by the time the base destructor would join.
  ~TAnonymousThread() override { WaitFor(); }

protected:
  void Execute() override {
    if (fProc) fProc();
  }

private:
  std::function<void()> fProc;
};
}  // namespace

std::unique_ptr<TThread> TThread::CreateAnonymousThread(std::function<void()> Proc) {
  return std::make_unique<TAnonymousThread>(std::move(Proc));
}

TPxThreadPool::~TPxThreadPool() { Join(); }

void TPxThreadPool::Add(std::unique_ptr<TThread> Thread) {
  if (!Thread) return;
  fThreads.push_back(std::move(Thread));
  fThreads.back()->Start();
}

void TPxThreadPool::WaitFor() {
  for (auto& t : fThreads) t->WaitFor();
}

void TPxThreadPool::Join() {
  for (auto& t : fThreads) {
    t->WaitFor();
    t.reset();
  }
  fThreads.clear();
}

namespace {
// Physical cores of the online processors, from the kernel's topology files; 0 when unknown.
int32_t CountProcessorCores() {
  std::ifstream online("/sys/devices/system/cpu/online");
  std::string list;
  if (!online || !std::getline(online, list)) return 0;
  std::set<std::pair<int, int>> cores;
  std::stringstream ranges(list);
  std::string range;
  while (std::getline(ranges, range, ',')) {
    int lo = 0, hi = 0;
    const size_t dash = range.find('-');
    try {
      lo = std::stoi(range.substr(0, dash));
      hi = dash == std::string::npos ? lo : std::stoi(range.substr(dash + 1));
    } catch (...) {
      return 0;
    }
    for (int cpu = lo; cpu <= hi && cpu - lo < 65536; ++cpu) {
      const std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
      std::ifstream pkg(base + "physical_package_id"), core(base + "core_id");
      int p = 0, c = 0;
      if (!(pkg >> p) || !(core >> c)) return 0;
      // Hardware threads of one core share the same pair and collapse: four processors with pairs
      // (0,0), (0,1), (0,0), (0,1) count as 2.
      cores.insert({p, c});
    }
  }
  return static_cast<int32_t>(cores.size());
}
}  // namespace

namespace {
thread_local bool gOneCore = false;
}  // namespace

// Keeps the former flag, so an inner scope ending leaves an outer one in force.
TPxOneCoreScope::TPxOneCoreScope() : fWas(gOneCore) { gOneCore = true; }
TPxOneCoreScope::~TPxOneCoreScope() { gOneCore = fWas; }

int32_t PxGetCoresCount() {
  // Answered before the settings are touched, so this 1 is not stored for other threads.
  if (gOneCore) return 1;
  TPxGlobalSettings* s = PxGetGlobalSettings();
  const int32_t kept = s->DefaultCoresCount();
  if (kept != -1) return kept;
  // Counted before it is stored: a thread asking meanwhile counts too, never takes a stand-in 1.
  const int32_t n = std::max(CountProcessorCores(), 1);
  s->SetDefaultCoresCount(n);
  return n;
}
