#include "browser/ThumbsShellFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "browser/ThumbsBrowserUtils.h"

namespace fs = std::filesystem;

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Rebuilds the bytes in Out: "%41" gives 4 * 16 + 1 = 65, the letter A. A "%" without two hex
// digits after it fails the whole text, and so does a decoded NUL, which would end the path early
// in C calls such as lstat. On false, Out may hold a partial result.
bool PercentDecode(const std::string& In, std::string& Out) {
  Out.clear();
  for (size_t i = 0; i < In.size(); ++i) {
    if (In[i] != '%') {
      Out += In[i];
      continue;
    }
    if (i + 2 >= In.size()) return false;
    const int h = HexValue(In[i + 1]), l = HexValue(In[i + 2]);
    if (h < 0 || l < 0) return false;
    Out += static_cast<char>(h * 16 + l);
    i += 2;
  }
  return Out.find('\0') == std::string::npos;
}

bool StartsWithNoCase(const std::string& s, const char* p) {
  for (size_t i = 0; p[i]; ++i)
    if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != p[i]) return false;
  return true;
}

}  // namespace

std::vector<std::string> TB_ParseUriList(const QByteArray& Data) {
  std::vector<std::string> files;
  const std::string text = Data.toStdString();
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (!StartsWithNoCase(line, "file://")) continue;  // "copy"/"cut" and other schemes
    std::string rest = line.substr(7);
    // Cuts only the nine letters of "localhost", so the slash stays as the start of the path.
    if (StartsWithNoCase(rest, "localhost/")) rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/') continue;  // another host
    // A raw "?" or "#" starts a query or fragment. The cut comes before decoding, so a name
    // holding an encoded %3F or %23 keeps that character.
    const size_t cut = rest.find_first_of("?#");
    if (cut != std::string::npos) rest.resize(cut);
    std::string path;
    if (!PercentDecode(rest, path) || path.empty() || path[0] != '/') continue;
    files.push_back(path);
  }
  return files;
}

std::string TB_PercentEncodePath(const std::string& Path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Works on bytes, so each byte of a UTF-8 letter gets its own escape: "é" is C3 A9 and becomes
  // %C3%A9. The unsigned type keeps c >> 4 within the 16 hex digits and isalnum within its domain.
  for (unsigned char c : Path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

QByteArray TB_MakeUriList(const std::vector<std::string>& Files) {
  QByteArray out;
  for (const std::string& f : Files) {
    out += "file://";
    out += QByteArray::fromStdString(TB_PercentEncodePath(f));
    out += "\r\n";
  }
  return out;
}

std::vector<std::string> TB_ClipboardGetFiles() {
  const QMimeData* m = QGuiApplication::clipboard()->mimeData();
  if (!m) return {};
  if (m->hasFormat(QStringLiteral("text/uri-list"))) return TB_ParseUriList(m->data(QStringLiteral("text/uri-list")));
  if (m->hasFormat(QStringLiteral("x-special/gnome-copied-files")))
    return TB_ParseUriList(m->data(QStringLiteral("x-special/gnome-copied-files")));
  return {};
}

bool TB_ClipboardHasFiles() { return !TB_ClipboardGetFiles().empty(); }

void TB_ClipboardPutFiles(const std::vector<std::string>& Files) {
  if (Files.empty()) return;
  auto* m = new QMimeData;
  const QByteArray list = TB_MakeUriList(Files);
  m->setData(QStringLiteral("text/uri-list"), list);
  // This format wants the word copy on its first line, bare line feeds and no line break at the
  // end, hence the trim and the replacement.
  m->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + list.trimmed().replace("\r\n", "\n"));
  QGuiApplication::clipboard()->setMimeData(m);
}

// ---------------------------------------------------------------- trash

namespace {

std::string DataHome() {
  const char* x = std::getenv("XDG_DATA_HOME");
  if (x && *x == '/') return x;
  const char* h = std::getenv("HOME");
  return std::string(h ? h : "") + "/.local/share";
}

bool DeviceOf(const std::string& Path, dev_t& Dev) {
  struct stat st {};
  if (::lstat(Path.c_str(), &st) != 0) return false;
  Dev = st.st_dev;
  return true;
}

std::string LocalDeletionDate() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

}  // namespace

std::string TB_TrashFolderFor(const std::string& FileName) {
  const std::string home = DataHome() + "/Trash";
  const fs::path file = fs::absolute(fs::path(FileName)).lexically_normal();
  dev_t fd = 0, hd = 0;
  std::error_code ec;
  // DeviceOf needs an existing folder, so the data folder is made first. If either device still
  // cannot be read, the home trash is the answer.
  fs::create_directories(DataHome(), ec);
  if (!DeviceOf(file.parent_path().string(), fd) || !DeviceOf(DataHome(), hd) || fd == hd) return home;
  // The top folder of the file's volume: the last parent still on its device.
  fs::path top = file.parent_path();
  for (fs::path p = top.parent_path(); !p.empty(); p = p.parent_path()) {
    dev_t d = 0;
    if (!DeviceOf(p.string(), d) || d != fd) break;
    top = p;
    // The parent of the root is the root itself, so without this break the loop would never end.
    if (p == p.root_path()) break;
  }
  return (top / (".Trash-" + std::to_string(::getuid()))).string();
}

bool TB_MoveToTrash(const std::string& FileName, std::string& Error) {
  std::error_code ec;
  const fs::path file = fs::absolute(fs::path(FileName)).lexically_normal();
  if (!fs::exists(fs::symlink_status(file, ec))) {
    Error = "The file does not exist.";
    return false;
  }
  const fs::path trash = TB_TrashFolderFor(file.string());
  fs::create_directories(trash / "files", ec);
  fs::create_directories(trash / "info", ec);
  if (!fs::is_directory(trash / "files") || !fs::is_directory(trash / "info")) {
    Error = "The trash folder " + trash.string() + " cannot be made.";
    return false;
  }
  fs::permissions(trash, fs::perms::owner_all, fs::perm_options::replace, ec);
  const std::string name = file.filename().string();
  const std::string ext = TB_ExtractFileExt(name);
  const std::string stem = name.substr(0, name.size() - ext.size());
  // Tries the plain name first, then numbered ones: photo.jpg, photo.1.jpg, photo.2.jpg. A name
  // counts as free only if neither its info file nor an entry in files exists, so an orphan in
  // either folder is passed over.
  for (int32_t n = 0; n < 100000; ++n) {
    const std::string trashName = n == 0 ? name : stem + "." + std::to_string(n) + ext;
    const fs::path info = trash / "info" / (trashName + ".trashinfo");
    // Exclusive creation reserves the name against other programs trashing at the same time.
    std::FILE* f = std::fopen(info.c_str(), "wx");
    if (!f) {
      // An existing info file means the name is taken; another reason for the failed open would
      // repeat for each number, so it ends the search.
      if (fs::exists(info, ec)) continue;
      Error = "The trash information cannot be written.";
      return false;
    }
    const std::string text =
        "[Trash Info]\nPath=" + TB_PercentEncodePath(file.string()) + "\nDeletionDate=" + LocalDeletionDate() + "\n";
    const bool wrote = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    const fs::path target = trash / "files" / trashName;
    // The info is complete and closed before the move, so a file in the trash has its origin
    // recorded. symlink_status counts a dangling link as present, where plain exists would not.
    if (!wrote || !closed || fs::exists(fs::symlink_status(target, ec))) {
      fs::remove(info, ec);
      if (!wrote || !closed) {
        Error = "The trash information cannot be written.";
        return false;
      }
      continue;
    }
    fs::rename(file, target, ec);
    if (ec) {
      fs::remove(info, ec);
      Error = "The file cannot be moved to the trash.";
      return false;
    }
    return true;
  }
  Error = "No free name in the trash.";
  return false;
}

// ---------------------------------------------------------------- copy and move

bool TB_SameFile(const std::string& A, const std::string& B) {
  // equivalent compares the files themselves, not the spelling, so hard links and links to one
  // file match too. A missing name on either side gives false.
  std::error_code ec;
  return fs::exists(A, ec) && fs::exists(B, ec) && fs::equivalent(A, B, ec);
}

bool TB_CopyFileSafe(const std::string& Src, const std::string& Dst, bool bReplace, std::string& Error) {
  std::error_code ec;
  if (!fs::is_regular_file(Src, ec)) {
    Error = "The source is not a file.";
    return false;
  }
  if (TB_SameFile(Src, Dst)) {
    Error = "The source and the target are one file.";
    return false;
  }
  if (!bReplace && fs::exists(fs::symlink_status(Dst, ec))) {
    Error = "The target exists.";
    return false;
  }
  // Beside Dst, so the final rename stays on one file system and swaps the target in one step.
  const std::string tmp = TB_UniqueFileName(Dst + ".zlpart");
  fs::copy_file(Src, tmp, fs::copy_options::none, ec);
  if (!ec && fs::file_size(tmp, ec) != fs::file_size(Src, ec)) ec = std::make_error_code(std::errc::io_error);
  std::error_code probe;
  // Looks again, as Dst may have appeared during the copy. probe takes the lookup's error, since a
  // missing Dst is the good case and must not end up in ec and stop the rename.
  if (!ec && !bReplace && fs::exists(fs::symlink_status(Dst, probe))) ec = std::make_error_code(std::errc::file_exists);
  if (!ec) fs::rename(tmp, Dst, ec);
  if (ec) {
    std::error_code ec2;
    fs::remove(tmp, ec2);
    Error = ec.message();
    return false;
  }
  return true;
}

bool TB_MoveFileSafe(const std::string& Src, const std::string& Dst, bool bReplace, std::string& Error) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(Src, ec))) {
    Error = "The source does not exist.";
    return false;
  }
  // With bReplace false, one file under two spellings still passes, which allows a change of
  // letter case only.
  if (!bReplace && fs::exists(fs::symlink_status(Dst, ec)) && !TB_SameFile(Src, Dst)) {
    Error = "The target exists.";
    return false;
  }
  fs::rename(Src, Dst, ec);
  if (!ec) return true;
  if (ec != std::errc::cross_device_link) {
    Error = ec.message();
    return false;
  }
  // Only a cross-device error leads here. Since the copy takes regular files, a folder cannot be
  // moved between file systems and stays put.
  if (!TB_CopyFileSafe(Src, Dst, bReplace, Error)) return false;
  const auto a = fs::file_size(Src, ec), b = fs::file_size(Dst, ec);
  if (ec || a != b) {
    Error = "The copy has not the size of the source; the source is kept.";
    return false;
  }
  fs::remove(Src, ec);
  if (ec) {
    Error = "The source cannot be removed after copying: " + ec.message();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- names

std::string TB_FormatDateTimePattern(const std::string& Pattern, TDateTime Value) {
  int32_t y, mo, d, h, mi, s, ms;
  TB_DecodeDateTime(Value, y, mo, d, h, mi, s, ms);
  auto two = [](int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v % 100);
    return std::string(b);
  };
  std::string out;
  for (size_t i = 0; i < Pattern.size();) {
    auto at = [&](const char* p) {
      for (size_t k = 0; p[k]; ++k)
        if (i + k >= Pattern.size() || std::toupper(static_cast<unsigned char>(Pattern[i + k])) != p[k]) return false;
      return true;
    };
    char b[8];
    // The longer mark is tested before YY, or YYYY would give the two-digit year twice. For 7
    // March 2024, "YYYY-MM-DD" gives "2024-03-07"; a lone M matches nothing and is copied.
    if (at("YYYY")) {
      std::snprintf(b, sizeof b, "%04d", y);
      out += b;
      i += 4;
    } else if (at("YY")) {
      out += two(y);
      i += 2;
    } else if (at("MM")) {
      out += two(mo);
      i += 2;
    } else if (at("DD")) {
      out += two(d);
      i += 2;
    } else if (at("HH")) {
      out += two(h);
      i += 2;
    } else if (at("NN")) {
      out += two(mi);
      i += 2;
    } else if (at("SS")) {
      out += two(s);
      i += 2;
    } else if (at("ZZZ")) {
      std::snprintf(b, sizeof b, "%03d", ms);
      out += b;
      i += 3;
    } else {
      out += Pattern[i++];
    }
  }
  return out;
}

std::string TB_OneComponent(const std::string& Text) {
  std::string s = Text;
  for (char& c : s)
    if (c == '/' || c == '\0') c = '-';
  if (s == "." || s == "..") s = "_";
  return s;
}
