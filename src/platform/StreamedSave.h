// Saving a file written piece by piece through a temporary file beside it, and the buffered file
// stream that carries the pieces.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"

// A file stream that gathers small writes in a buffer before they reach the file; reads, seeks
// and size changes write the buffer out first, so it behaves as the plain file stream does.
class TBufferedFileStream : public TFileStream {
public:
  TBufferedFileStream(const std::string& FileName, uint16_t Mode, int32_t BufferSize = 1 << 20);
  ~TBufferedFileStream() override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  // Writes the buffered bytes to the file; raises EWriteError when they do not all go.
  void Flush();
  // For a file synced when complete: the disk writes of what was written start every few MiB, so
  // that they run while the rest is made and the closing sync waits only for the last part.
  void SetEarlyWriteback(bool V) { fEarlyWriteback = V; }

private:
  void WroteThrough();

  std::vector<uint8_t> fBuf;
  size_t fCount = 0;
  bool fEarlyWriteback = false;
  int64_t fWritebackFrom = 0;  // the file's bytes before this are on their way to the disk
};

// SaveFileAtomically for a file written piece by piece: Write streams into a temporary file in
// the same folder (buffered); when it returns true the file is synced and renamed over FileName,
// when it returns false or raises, the temporary file is removed and FileName stays as it was.
// Sync false skips the sync: for scratch files that only this process reads back and that a crash
// leaves nothing to recover from.
void SaveStreamAtomically(const std::string& FileName, const std::function<bool(TStream&)>& Write, bool Sync = true);

// A file written over several calls through a temporary file beside it (buffered): Commit syncs
// it and renames it over FileName; a pending file destroyed without Commit is removed, so
// FileName stays as it was. The constructor raises EFCreateError when the temporary file cannot
// be made.
class TPendingFile {
public:
  explicit TPendingFile(const std::string& FileName);
  ~TPendingFile();
  TPendingFile(const TPendingFile&) = delete;
  TPendingFile& operator=(const TPendingFile&) = delete;
  TStream& Stream() { return *fStream; }
  // For a file committed with its sync: see TBufferedFileStream::SetEarlyWriteback.
  void SetEarlyWriteback(bool V) { fStream->SetEarlyWriteback(V); }
  // Raises (the temporary file then removed) when the data do not reach the disk; Sync as above.
  void Commit(bool Sync = true);

private:
  std::string fFileName, fTemp;
  std::unique_ptr<TBufferedFileStream> fStream;
};
