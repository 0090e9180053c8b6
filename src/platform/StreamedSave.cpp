#include "platform/StreamedSave.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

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
}

int32_t TBufferedFileStream::Read(void* Buffer, int32_t Count) {
  Flush();
  return THandleStream::Read(Buffer, Count);
}

int32_t TBufferedFileStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  if (fCount + static_cast<size_t>(Count) > fBuf.size()) {
    Flush();
    if (static_cast<size_t>(Count) >= fBuf.size()) return THandleStream::Write(Buffer, Count);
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
  return THandleStream::Seek(Offset, Origin);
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
  if (::rename(fTemp.c_str(), fFileName.c_str()) != 0) {
    const std::string err = std::strerror(errno);
    ::unlink(fTemp.c_str());
    throw EFCreateError("Cannot create file \"" + fFileName + "\". " + err);
  }
}

void SaveStreamAtomically(const std::string& FileName, const std::function<bool(TStream&)>& Write, bool Sync) {
  TPendingFile file(FileName);
  if (Write(file.Stream())) file.Commit(Sync);
}
