// The image library's own streams (file-backed byte area, temporary file, read-only memory,
// buffered reading and writing, file by name, digest) and the stream and file routines around them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"

class QCryptographicHash;

// ---------------------------------------------------------------- TPxFileBuffer

enum TPxDataAccessItem : uint8_t { pxdRead = 1, pxdWrite = 2 };
using TPxDataAccess = uint8_t;  // set of TPxDataAccessItem

// A large byte area in a temporary file (or in memory) reached through private windows: Map hands
// out a copy of a range, UnMap writes it back when it was mapped for writing.
class TPxFileBuffer : public TObject {
public:
  TPxFileBuffer();
  ~TPxFileBuffer() override;
  TPxFileBuffer(const TPxFileBuffer&) = delete;
  TPxFileBuffer& operator=(const TPxFileBuffer&) = delete;

  // A new backing store of InSize bytes, on disk (a temporary file named after Descriptor) or in
  // memory; false when it cannot be made or sized.
  bool AllocateFile(int64_t InSize, const std::string& Descriptor, bool UseDisk);
  void ReAllocateFile(int64_t NewSize);
  // A window of InSize bytes from InPos, filled from the store when DataAccess has pxdRead (bytes
  // past the store's end read as 0). Raises EReadError when the store fails to give bytes it holds.
  void* Map(int64_t InPos, int64_t InSize, TPxDataAccess DataAccess);
  void UnMap(void* ptr);  // raises EListError for a pointer that is not a window
  void UnMapAll();
  bool IsAllocated() const { return fSimFile != nullptr; }
  void DeAllocate();
  void CopyTo(TPxFileBuffer& Dest, int64_t InPos, int64_t InSize);
  void CopyTo(TStream& Dest, int64_t InPos, int64_t InSize);  // InSize 0: the whole store

private:
  struct TMapping {
    int64_t Pos;
    int64_t Size;
    std::unique_ptr<uint8_t[]> Block;
    TPxDataAccess Access;
  };
  std::unique_ptr<TStream> fSimFile;
  int64_t fSize = 0;  // bytes the store holds: a window reads zeros only past them
  std::string fFileName;
  std::vector<TMapping> fMapped;
};

// ---------------------------------------------------------------- streams

// A new file, read and write, that disappears when the stream closes or the process ends.
// Raises EInOutError "Unable to create <name>" when the file cannot be made (also when the name
// already exists: an existing file is never reused).
class TPxTemporaryFileStream : public THandleStream {
public:
  explicit TPxTemporaryFileStream(const std::string& FileName);
  ~TPxTemporaryFileStream() override;
  TPxTemporaryFileStream(const TPxTemporaryFileStream&) = delete;
  TPxTemporaryFileStream& operator=(const TPxTemporaryFileStream&) = delete;
};

// Read-only stream over a buffer it does not own.
class TPxMemStream : public TCustomMemoryStream {
public:
  TPxMemStream(void* Ptr, int32_t Size);
  void SetSize(int64_t) override {}
  int32_t Write(const void*, int32_t) override { return 0; }
};

// Read-ahead buffer over a source stream (not owned, must outlive this stream). Reading past the
// end returns fewer bytes and sets OverPosition; ReadBuffer then raises EReadError.
class TPxBufferedReadStream : public TStream {
public:
  TPxBufferedReadStream(TStream* InputStream, int32_t BufferSize, bool UseRelativePosition);
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;  // raises
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return fSize - fRelativePosition; }
  bool OverPosition() const { return fOverPosition; }
  // The stream read from, and where this stream's position 0 lies in it.
  TStream* Source() const { return fStream; }
  int64_t SourceOffset() const { return fRelativePosition; }

private:
  static constexpr int32_t kSeekFill = 512;  // the least the first fill after a seek away takes
  // A seek this little past the bytes held skims the source (a walk from header to header over
  // blocks of data): the next fill takes this much, so one read serves the next few headers
  // instead of a system call for each.
  static constexpr int32_t kSkimReach = 1 << 16;
  void Fill(int32_t Ahead = 0);
  TStream* fStream;
  int32_t fBufferSize;
  int32_t fCapacity;  // the buffer's size: fBufferSize, or kSkimReach once the source was skimmed
  std::unique_ptr<uint8_t[]> fMemory;
  int64_t fPosition = 0;
  int32_t fPositionBuf = 0;
  int32_t fBufferLen = 0;  // valid bytes in the buffer
  int64_t fSize = 0;
  int64_t fRelativePosition = 0;
  bool fOverPosition = false;
  bool fSeekedAway = false;  // the last seek left the buffer: the next fill is a short one
  bool fSkimmed = false;     // the last seek went a little past the buffer: the next fill is long
};

// Write-behind buffer over a target stream (not owned). Errors of the target surface from Write,
// Seek and Flush; call Flush before destruction to see them (the destructor flushes but cannot
// raise).
class TPxBufferedWriteStream : public TStream {
public:
  TPxBufferedWriteStream(TStream* InputStream, int32_t BufferSize);
  ~TPxBufferedWriteStream() override;
  int32_t Read(void* Buffer, int32_t Count) override;  // raises
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void Flush();

private:
  TStream* fStream;
  std::unique_ptr<uint8_t[]> fMemory;
  int32_t fBufferSize;
  int32_t fBufferPos = 0;
};

// A file stream opened by name with a file mode: fmCreate (0xFF00), or an access value (bits 0-1:
// read, write, read and write) with a sharing value (bits 4-6; accepted, not enforced). Raises
// EFCreateError or EFOpenError naming the file and the system's reason.
class TPxWideFileStream : public THandleStream {
public:
  TPxWideFileStream(const std::string& FileName, uint16_t Mode);
  ~TPxWideFileStream() override;
  TPxWideFileStream(const TPxWideFileStream&) = delete;
  TPxWideFileStream& operator=(const TPxWideFileStream&) = delete;
};

// Digest algorithm identifiers, as callers name them.
constexpr uint16_t CALG_MD4 = 0x8002;
constexpr uint16_t CALG_MD5 = 0x8003;
constexpr uint16_t CALG_SHA1 = 0x8004;
constexpr uint16_t CALG_SHA_256 = 0x800C;
constexpr uint16_t CALG_SHA_384 = 0x800D;
constexpr uint16_t CALG_SHA_512 = 0x800E;

// Computes a digest of what is written; buffered, it also keeps the bytes (and can read, seek,
// load and save them) and hashes them all when GetHash is asked. GetHash finishes the digest.
class TPxHashStream : public TStream {
public:
  TPxHashStream(uint16_t Algorithm, bool Buffered);
  ~TPxHashStream() override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  std::string GetHash();  // lower-case hexadecimal, two digits per byte
  void SaveToFile(const std::string& filename);
  void SaveToStream(TStream& Stream);
  void LoadFromFile(const std::string& filename);
  void LoadFromStream(TStream& Stream);

private:
  void AddData(const void* Data, int64_t Count);
  std::unique_ptr<TMemoryStream> m_MemStream;
  std::unique_ptr<QCryptographicHash> m_CryptHash;
  bool fFinished = false;
};

// ---------------------------------------------------------------- routines

// Copies Count bytes from Source's position (0: the whole source from its start); a short read
// raises EReadError, a short write EWriteError. Returns the count it set out to copy.
int64_t PxStreamCopy(TStream& Destination, TStream& Source, int64_t Count);
void PxStreamWriteLine(TStream& Stream, const std::string& Line);  // the bytes, then CR LF

// folder + descriptor + "-" + 8 upper-case hex digits + ".tmp", a name no file has yet.
std::string PxMakeTempFileName(const std::string& Descriptor, const std::string& Folder);
// Descriptor "pxtemp" in the library's temporary folder: the global setting DefTempPath taken as
// it is, or the system's temporary folder with a trailing "/".
std::string PxGetTempFileName();

bool PxFileExistsU(const std::string& FileName);  // an existing file, not a folder
bool PxFileExists(const std::string& FileName);

// Windows-style access, sharing, disposition and flag values of PxWideCreateFile.
constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr uint32_t FILE_SHARE_READ = 0x1;
constexpr uint32_t FILE_SHARE_WRITE = 0x2;
constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t TRUNCATE_EXISTING = 5;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr uint32_t FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;
constexpr int INVALID_HANDLE_VALUE = -1;

// Opens or creates a file; returns a file descriptor or INVALID_HANDLE_VALUE with errno set.
// Sharing modes are accepted but not enforced (POSIX has none; files are replaced by rename, so
// an open reader keeps its bytes); delete-on-close removes the name at once.
int PxWideCreateFile(const std::string& FileName, uint32_t DesiredAccess, uint32_t ShareMode,
                     void* SecurityAttributes, uint32_t CreationDisposition,
                     uint32_t FlagsAndAttributes, int TemplateFile);
int PxWideFileCreate(const std::string& FileName);  // create or truncate, read and write, no sharing
int PxWideFileOpen(const std::string& FileName, uint16_t Mode);  // an existing file, by file mode
