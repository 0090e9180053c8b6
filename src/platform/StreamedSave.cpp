#include "platform/StreamedSave.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/ReplaceFile.h"

TBufferedFileStream::TBufferedFileStream(const std::string& FileName, uint16_t Mode, int32_t BufferSize)
    : TFileStream(FileName, Mode), fBuf(static_cast<size_t>(std::max(BufferSize, 1))) {}

TBufferedFileStream::~TBufferedFileStream() {
  try {
    Flush();
  } catch (...) {
    // A destructor cannot report it; callers that care call Flush themselves.
  }
}

void TBufferedFileStream::Flush() {
  if (fCount == 0) return;
  const auto n = static_cast<int32_t>(fCount);
  fCount = 0;
  if (THandleStream::Write(fBuf.data(), n) != n) throw EWriteError("Stream write error");
  WroteThrough();
}

void TBufferedFileStream::WroteThrough() {
  if (!fEarlyWriteback) return;
  constexpr int64_t kStep = 8 << 20;
  const int64_t at = THandleStream::Seek(0, soCurrent);
  // Only a start: the writes are not waited for here. A file system that cannot do it loses nothing.
  if (at - fWritebackFrom >= kStep) {
    ::sync_file_range(Handle(), fWritebackFrom, at - fWritebackFrom, SYNC_FILE_RANGE_WRITE);
    fWritebackFrom = at;
  }
}

int32_t TBufferedFileStream::Read(void* Buffer, int32_t Count) {
  Flush();
  return THandleStream::Read(Buffer, Count);
}

int32_t TBufferedFileStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  if (fCount + static_cast<size_t>(Count) > fBuf.size()) {
    Flush();
    if (static_cast<size_t>(Count) >= fBuf.size()) {
      const int32_t n = THandleStream::Write(Buffer, Count);
      WroteThrough();
      return n;
    }
  }
  std::memcpy(fBuf.data() + fCount, Buffer, static_cast<size_t>(Count));
  fCount += static_cast<size_t>(Count);
  return Count;
}

int64_t TBufferedFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // Asking for the position is frequent and needs no flush.
  if (Origin == soCurrent && Offset == 0) {
    const int64_t p = THandleStream::Seek(0, soCurrent);
    return p < 0 ? p : p + static_cast<int64_t>(fCount);
  }
  Flush();
  const int64_t p = THandleStream::Seek(Offset, Origin);
  // Writes after a move back may go over bytes already started: the next start covers from here.
  if (p >= 0) fWritebackFrom = std::min(fWritebackFrom, p);
  return p;
}

void TBufferedFileStream::SetSize(int64_t NewSize) {
  Flush();
  THandleStream::SetSize(NewSize);
}

TPendingFile::TPendingFile(const std::string& FileName)
    : fFileName(FileName), fTemp(TempNameBeside(FileName)), fStream(std::make_unique<TBufferedFileStream>(fTemp, fmCreate)) {}

TPendingFile::~TPendingFile() {
  if (!fStream) return;
  fStream.reset();  // its last bytes may fail to go: the file is removed anyway
  ::unlink(fTemp.c_str());
}

void TPendingFile::Commit(bool Sync) {
  try {
    fStream->Flush();
    KeepModeOf(fFileName, fStream->Handle());
    if (Sync && ::fsync(fStream->Handle()) != 0 && errno != EINVAL) throw EWriteError("Stream write error");
  } catch (...) {
    fStream.reset();
    ::unlink(fTemp.c_str());
    throw;
  }
  fStream.reset();
  // The file replaced is freed (its cached pages and its blocks: tens of milliseconds for a large
  // picture) when its last handle closes: this one, closed on a thread of its own, not while the
  // user waits for the save.
  const int old = ::open(fFileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (::rename(fTemp.c_str(), fFileName.c_str()) != 0) {
    const std::string err = std::strerror(errno);
    if (old >= 0) ::close(old);
    ::unlink(fTemp.c_str());
    throw EFCreateError("Cannot create file \"" + fFileName + "\". " + err);
  }
  if (old >= 0) {
    try {
      std::thread([old] { ::close(old); }).detach();
    } catch (...) {
      ::close(old);
    }
  }
}

void SaveStreamAtomically(const std::string& FileName, const std::function<bool(TStream&)>& Write, bool Sync) {
  TPendingFile file(FileName);
  file.SetEarlyWriteback(Sync);
  if (Write(file.Stream())) file.Commit(Sync);
}
