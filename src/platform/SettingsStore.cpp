/*
 * Keeps the state shared by the file caches of all kinds: one mutex, the depth of open batches and
 * the flush callbacks the caches register. A cache calls WriteLocked to save at once outside a
 * batch. Inside one, its changes wait until the last TSettingsBatch ends or SettingsStore_Flush is
 * called, and either runs the callbacks with the mutex held.
 */
#include "SettingsStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Classes.h"

namespace fs = std::filesystem;

namespace settings_store {
namespace {

struct TState {
  std::mutex Mutex;
  int BatchDepth = 0;
  std::vector<std::function<bool()>> Flushes;
};

// Never destroyed: a settings write at the end of the process (a destructor run at exit) still
// finds the store.
TState& State() {
  static TState* s = new TState;
  return *s;
}

// Under the mutex.
bool FlushAll() {
  bool ok = true;
  // f() stands before ok so that a failed callback does not keep the later ones from running.
  for (const auto& f : State().Flushes) ok = f() && ok;
  return ok;
}

}  // namespace

std::mutex& Mutex() { return State().Mutex; }
bool InBatch() { return State().BatchDepth > 0; }

// Takes the mutex itself, which is not recursive, so the caller must not hold it.
void RegisterFlush(std::function<bool()> Flush) {
  std::lock_guard<std::mutex> guard(State().Mutex);
  State().Flushes.push_back(std::move(Flush));
}

TSettingsFileStatus ReadText(const std::string& FileName, std::string& Text) {
  Text.clear();
  std::error_code ec;
  if (FileName.empty() || !fs::exists(FileName, ec)) return TSettingsFileStatus::Missing;
  std::ifstream f(FileName, std::ios::binary);
  if (!f) return TSettingsFileStatus::Failed;
  std::stringstream ss;
  ss << f.rdbuf();
  if (f.bad()) return TSettingsFileStatus::Failed;
  Text = ss.str();
  return TSettingsFileStatus::Ok;
}

bool WriteLocked(const std::string& FileName, bool MakeFolder,
                 const std::function<bool(TSettingsFileStatus Status, const std::string& Text, std::string& NewText)>& Make) {
  fs::path target(FileName);
  std::error_code ec;
  // A rename over a link would replace the link, so the file it points to becomes the target.
  if (fs::is_symlink(target, ec)) {
    const fs::path real = fs::canonical(target, ec);
    if (!ec) target = real;
  }
  if (MakeFolder) fs::create_directories(target.parent_path(), ec);
  // The lock is on the folder because the rename puts a new file under the name, and a lock on the
  // old one would no longer exclude other writers.
  const int dirFd = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) ::flock(dirFd, LOCK_EX);
  bool ok = false;
  try {
    std::string text, newText;
    const TSettingsFileStatus st = ReadText(FileName, text);
    if (Make(st, text, newText)) {
      SaveFileAtomically(target.string(), newText.data(), static_cast<int64_t>(newText.size()));
      ok = true;
    }
  } catch (const Exception&) {
    ok = false;
  }
  if (dirFd >= 0) ::close(dirFd);  // also drops the lock
  return ok;
}

}  // namespace settings_store

TSettingsBatch::TSettingsBatch() {
  std::lock_guard<std::mutex> guard(settings_store::Mutex());
  ++settings_store::State().BatchDepth;
}

bool TSettingsBatch::End() {
  if (!fOpen) return true;
  fOpen = false;
  std::lock_guard<std::mutex> guard(settings_store::Mutex());
  // With two batches open, the first End leaves depth 1 and returns true without writing; the
  // second reaches 0 and flushes.
  return --settings_store::State().BatchDepth > 0 || settings_store::FlushAll();
}

bool SettingsStore_Flush() {
  std::lock_guard<std::mutex> guard(settings_store::Mutex());
  return settings_store::FlushAll();
}
