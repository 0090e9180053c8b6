/*
 * Finds the user's, the system's and the program's folders from environment variables, with Qt,
 * the password database or fixed defaults as fallbacks, and creates or removes working folders.
 * Folder paths come back with a closing slash, so callers can append a name directly. The lookups
 * keep no state: each call reads the environment again.
 */
#include "SystemFolders.h"

#include <QStandardPaths>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Classes.h"

namespace fs = std::filesystem;

namespace {

// An empty path stays empty; a slash added to it would turn "not found" into the root folder.
std::string WithSlash(std::string Path) {
  if (!Path.empty() && Path.back() != '/') Path += '/';
  return Path;
}

// An XDG variable counts only when it holds an absolute path.
std::string AbsoluteEnv(const char* Name) {
  const char* v = std::getenv(Name);
  if (v && v[0] == '/') return v;
  return {};
}

std::string StandardLocation(QStandardPaths::StandardLocation Loc) {
  return QStandardPaths::writableLocation(Loc).toStdString();
}

// A user folder: the XDG variable, else what the user-dirs file and Qt say.
std::string UserDir(const char* EnvName, QStandardPaths::StandardLocation Loc) {
  std::string p = AbsoluteEnv(EnvName);
  if (p.empty()) p = StandardLocation(Loc);
  return WithSlash(p);
}

// Stops at one character, so "/" stays the root.
std::string StripSlashes(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  return Path;
}

}  // namespace

// Falls back from HOME to the password entry of the real user, then to "/", so the result is not
// empty.
std::string SystemFolders_Home() {
  std::string h = AbsoluteEnv("HOME");
  if (h.empty()) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) h = pw->pw_dir;
  }
  if (h.empty()) h = "/";
  return WithSlash(h);
}

std::string SystemFolders_ConfigHome() {
  const std::string p = AbsoluteEnv("XDG_CONFIG_HOME");
  return p.empty() ? SystemFolders_Home() + ".config/" : WithSlash(p);
}

std::vector<std::string> SystemFolders_ConfigDirs() {
  std::vector<std::string> dirs;
  const char* v = std::getenv("XDG_CONFIG_DIRS");
  // A variable set to nothing counts as unset.
  std::string all = (v && *v) ? v : "/etc/xdg";
  size_t start = 0;
  // "/a:rel:/b" gives "/a/" and "/b/" in that order: empty and relative entries are dropped. After
  // the last piece, start is one past the size, which ends the loop.
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    const std::string d = all.substr(start, end - start);
    if (!d.empty() && d[0] == '/') dirs.push_back(WithSlash(d));
    start = end + 1;
  }
  return dirs;
}

std::string SystemFolders_DataHome() {
  const std::string p = AbsoluteEnv("XDG_DATA_HOME");
  return p.empty() ? SystemFolders_Home() + ".local/share/" : WithSlash(p);
}

std::string SystemFolders_ProgramFile() {
  std::error_code ec;
  const fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string SystemFolders_ProgramFolder() {
  const std::string f = SystemFolders_ProgramFile();
  if (f.empty()) return WithSlash(fs::current_path().string());
  return WithSlash(fs::path(f).parent_path().string());
}

std::string SystemFolders_ProgramDataFolder() {
  // The closing slash must go first, or parent_path would only remove the slash. For a program in
  // /opt/x/bin the result lies under /opt/x/share.
  const fs::path bin = fs::path(StripSlashes(SystemFolders_ProgramFolder()));
  return WithSlash((bin.parent_path() / "share" / SystemFolders_DataName).string());
}

std::string SystemFolders_AppDataFolder() {
  return SystemFolders_DataHome() + SystemFolders_DataName + "/";
}

std::string SystemFolders_Documents() {
  return UserDir("XDG_DOCUMENTS_DIR", QStandardPaths::DocumentsLocation);
}

std::string SystemFolders_Temp() {
  const std::string p = AbsoluteEnv("TMPDIR");
  return p.empty() ? std::string("/tmp/") : WithSlash(p);
}

// A number without a case gives an empty string.
std::string SystemFolders_Special(int32_t Csidl) {
  switch (Csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: return UserDir("XDG_DESKTOP_DIR", QStandardPaths::DesktopLocation);
    case CSIDL_PERSONAL: return SystemFolders_Documents();
    case CSIDL_MYMUSIC: return UserDir("XDG_MUSIC_DIR", QStandardPaths::MusicLocation);
    case CSIDL_MYVIDEO: return UserDir("XDG_VIDEOS_DIR", QStandardPaths::MoviesLocation);
    case CSIDL_MYPICTURES: return UserDir("XDG_PICTURES_DIR", QStandardPaths::PicturesLocation);
    case CSIDL_APPDATA: return SystemFolders_ConfigHome();
    case CSIDL_LOCAL_APPDATA: return SystemFolders_DataHome();
    default: return {};
  }
}

void SystemFolders_EnsurePrivateFolder(const std::string& Folder) {
  const std::string path = StripSlashes(Folder);
  // Success means the folder is new and was made with access for its owner only.
  if (::mkdir(path.c_str(), 0700) == 0) return;
  // Saved now because lstat may overwrite errno before the message is built.
  const int err = errno;
  struct stat st {};
  if (err != EEXIST || ::lstat(path.c_str(), &st) != 0)
    throw EInOutError("Cannot create folder \"" + path + "\". " + std::strerror(err));
  // lstat does not follow a link, so a link to a folder is refused here, as is a folder owned by
  // another user. This depends on the stripped path: with a closing slash the link would be
  // followed.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    throw EInOutError("Cannot use folder \"" + path + "\": it is not a folder of this user");
}

std::string SystemFolders_CreateNumberedFolder(const std::string& Root, const std::string& Prefix) {
  const std::string base = WithSlash(Root) + Prefix;
  // The 64-bit counter can step past INT32_MAX and end the loop without overflow.
  for (int64_t n = 1; n <= INT32_MAX; ++n) {
    const std::string path = base + std::to_string(n);
    // mkdir both tests and claims the number, so two processes cannot get the same folder. If
    // "/tmp/x1" exists, root "/tmp" and prefix "x" give "/tmp/x2/".
    if (::mkdir(path.c_str(), 0700) == 0) return path + "/";
    if (errno != EEXIST)
      throw EInOutError("Cannot create folder \"" + path + "\". " + std::strerror(errno));
  }
  throw EInOutError("Cannot create folder \"" + base + "\": no free number");
}

void SystemFolders_RemoveTree(const std::string& Path) {
  if (Path.empty()) return;
  std::error_code ec;
  // Errors end up in ec and are dropped, so a caller is not told when something could not be
  // removed.
  fs::remove_all(fs::path(StripSlashes(Path)), ec);
}
