/*
 * Copies a file block by block into a temporary file and renames that over the target as the last
 * step. The names are checked first, then the source is opened and measured, and only then is the
 * user asked about overwriting. Each failure after that removes the temporary file before it is
 * reported, so nothing half written is left while a message box waits. Progress goes to the owner
 * window as posted messages, if there is one.
 */
#include "FileCopy.h"

#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "Dialogs.h"

namespace fs = std::filesystem;

namespace {

// Closes the file on each early return. It drops the result of fclose, so the end of Copy closes
// the output itself.
struct FileCloser {
  void operator()(std::FILE* F) const {
    if (F) std::fclose(F);
  }
};
using TFilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The default cursor while a message is shown, the old one afterwards.
struct TDefaultCursor {
  TDefaultCursor() {
    // Without an override cursor nothing is pushed; fSet keeps the restore from popping a cursor
    // that someone else set.
    if (QGuiApplication::overrideCursor()) {
      QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
      fSet = true;
    }
  }
  ~TDefaultCursor() {
    if (fSet) QGuiApplication::restoreOverrideCursor();
  }
  bool fSet = false;
};

std::string TempNameBeside(const fs::path& Target) {
  std::random_device rd;
  // The same directory keeps the final rename within one file system. For "/a/b.txt" and the
  // number 42 the name is "/a/.~b.txt.42.tmp".
  return (Target.parent_path() / (".~" + Target.filename().string() + "." + std::to_string(rd() % 1000000) + ".tmp"))
      .string();
}

}  // namespace

void TFileCopy::Fail(const std::string& Msg) {
  TDefaultCursor c;
  if (OnMessage) {
    OnMessage(Msg);
    return;
  }
  QApplication::beep();
  MessageDlg(Msg, mtError, MsgDlgButtons({mbOK}));
}

void TFileCopy::Progress(uintptr_t Read, intptr_t Written) {
  if (OwnerHandle) PostMessage(OwnerHandle, WM_FILECOPY_PROGRESS, Read & 0xFFFF, Written);
}

bool TFileCopy::ExecCopy() {
  if (fSourceFile.empty()) {
    Fail("I can't copy\rSource File name missing");
    return false;
  }
  if (fTargetFile.empty()) {
    Fail("I can't copy\rTarget File name missing");
    return false;
  }
  return Copy();
}

bool TFileCopy::Copy() {
  const std::string& S = fSourceFile;
  const std::string& T = fTargetFile;
  std::error_code ec;
  // Another spelling of the same file, or a link to it, is the same file: writing the target
  // would truncate the source.
  const bool targetExists = fs::exists(T, ec);
  // The text comparison also catches equal names when no such file exists; equivalent needs
  // existing files, and its error counts as "not the same".
  if (S == T || (targetExists && fs::equivalent(S, T, ec) && !ec)) {
    Fail("Error !!!\rCan't copy the file on itself");
    return false;
  }
  TFilePtr in(std::fopen(S.c_str(), "rb"));
  int64_t size = -1;
  // The size stays -1 when a step fails. Directories are tested for because fopen can open one for
  // reading on some systems.
  if (in && !fs::is_directory(S, ec) && std::fseek(in.get(), 0, SEEK_END) == 0) size = std::ftell(in.get());
  if (!in || size < 0 || std::fseek(in.get(), 0, SEEK_SET) != 0) {
    Fail(S + " missing or damaged");
    return false;
  }
  if (targetExists && fShowOverwrite) {
    TDefaultCursor c;
    const std::string q = "The file " + T + "\r" + " already exists. Overwrite ?";
    const bool yes = OnQuestion ? OnQuestion(q) : MessageDlg(q, mtInformation, MsgDlgButtons({mbYes, mbNo})) == mrYes;
    // A "no" ends the copy without a message, so false does not always mean that something was
    // reported.
    if (!yes) return false;
  }
  const std::string temp = TempNameBeside(fs::path(T));
  // The "x" makes fopen fail if the name is already taken, so no existing file is overwritten.
  TFilePtr out(std::fopen(temp.c_str(), "wbx"));
  if (!out) {
    Fail("Error on creating " + T);
    return false;
  }
  auto discard = [&] {
    out.reset();
    fs::remove(temp, ec);
  };
  // An empty source has nothing to count: its steps are 0.
  const double step = size > 0 ? 100.0 * 16384.0 / static_cast<double>(size) : 0.0;
  double readCount = 0, writtenCount = 0;
  std::vector<char> buf(BlockSize);
  for (;;) {
    const size_t n = std::fread(buf.data(), 1, buf.size(), in.get());
    // A short read means the end of the file or an error, and only ferror tells them apart.
    if (n < buf.size() && std::ferror(in.get())) {
      discard();
      Fail("Error reading \r" + S + "\r" + "Copy failed.");
      return false;
    }
    readCount += step;
    Progress(static_cast<uintptr_t>(readCount), static_cast<intptr_t>(writtenCount));
    if (n > 0 && std::fwrite(buf.data(), 1, n, out.get()) != n) {
      discard();
      Fail("Error writing \r" + T + "\r" + "Copy failed.");
      return false;
    }
    writtenCount += step;
    Progress(static_cast<uintptr_t>(readCount), static_cast<intptr_t>(writtenCount));
    // The loop ends on an empty read: 40000 bytes take rounds of 32768, 7232 and 0.
    if (n == 0) break;
  }
  in.reset();
  // Buffered data may reach the disk only now, so a full disk can first show here. The release
  // keeps the smart pointer from closing the file a second time.
  if (std::fflush(out.get()) != 0 || std::fclose(out.release()) != 0) {
    fs::remove(temp, ec);
    Fail("Error writing \r" + T + "\r" + "Copy failed.");
    return false;
  }
  // The rename replaces an existing target in one step.
  fs::rename(temp, T, ec);
  if (ec) {
    fs::remove(temp, ec);
    Fail("Error writing \r" + T + "\r" + "Copy failed.");
    return false;
  }
  Progress(100, 100);
  return true;
}
