#include "PxStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArrayView>
#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "PxSettings.h"

namespace {

std::string TempFolder() {
  const std::string& def = PxGetGlobalSettings()->DefTempPath();
  if (!def.empty()) return def;
  std::error_code ec;
  std::string folder = std::filesystem::temp_directory_path(ec).string();
  if (ec || folder.empty()) folder = "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

uint32_t RandomBelow(uint32_t n) {
  thread_local std::mt19937 gen{std::random_device{}()};
  return std::uniform_int_distribution<uint32_t>(0, n - 1)(gen);
}

std::string FullName(const std::string& FileName) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(FileName, ec);
  return ec ? FileName : p.lexically_normal().string();
}

// Reads up to Count bytes (Count may exceed what one Read call moves); returns how many arrived.
int64_t ReadUpTo(TStream& S, uint8_t* Buffer, int64_t Count) {
  int64_t done = 0;
  while (done < Count) {
    const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(Count - done, 0x40000000));
    const int32_t got = S.Read(Buffer + done, chunk);
    if (got <= 0) break;
    done += got;
  }
  return done;
}

}  // namespace

// ---------------------------------------------------------------- TPxFileBuffer

TPxFileBuffer::TPxFileBuffer() = default;

TPxFileBuffer::~TPxFileBuffer() {
  try {
    DeAllocate();
  } catch (...) {
    // A failed write-back cannot be reported from a destructor; the windows are freed below.
  }
}

bool TPxFileBuffer::AllocateFile(int64_t InSize, const std::string& Descriptor, bool UseDisk) {
  if (IsAllocated()) DeAllocate();
  const std::string folder = TempFolder();
  try {
    if (UseDisk) {
      // The file is created exclusively; a name taken by someone else between the choice and the
      // creation just means choosing again.
      for (int attempt = 0;; ++attempt) {
        fFileName = PxMakeTempFileName(Descriptor, folder);
        try {
          fSimFile = std::make_unique<TPxTemporaryFileStream>(fFileName);
          break;
        } catch (const EInOutError&) {
          if (attempt >= 100 || !PxFileExistsU(fFileName)) throw;
        }
      }
    } else {
      fFileName = PxMakeTempFileName(Descriptor, folder);
      fSimFile = std::make_unique<TMemoryStream>();
    }
    fSimFile->SetSize(InSize);
    fSize = InSize;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TPxFileBuffer::ReAllocateFile(int64_t NewSize) {
  if (!fSimFile) return;
  fSimFile->SetSize(NewSize);
  fSize = NewSize;
}

void* TPxFileBuffer::Map(int64_t InPos, int64_t InSize, TPxDataAccess DataAccess) {
  if (InPos < 0 || InSize < 0) throw EInvalidOperation("Invalid file buffer window");
  TMapping m{InPos, InSize, nullptr, DataAccess};
  try {
    m.Block = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(InSize));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory");
  }
  int64_t got = 0;
  const int64_t held = std::clamp<int64_t>(fSize - InPos, 0, InSize);
  if (fSimFile && (DataAccess & pxdRead) != 0 && held > 0) {
    // A store that fails to give what it holds is an error, never zeros passed off as its bytes.
    if (fSimFile->Seek(InPos, soBeginning) != InPos) throw EReadError("Stream read error");
    got = ReadUpTo(*fSimFile, m.Block.get(), InSize);
    if (got < held) throw EReadError("Stream read error");
  }
  // Whatever the store did not supply reads as zeros rather than stale heap bytes.
  std::memset(m.Block.get() + got, 0, static_cast<size_t>(InSize - got));
  void* p = m.Block.get();
  fMapped.push_back(std::move(m));
  return p;
}

void TPxFileBuffer::UnMap(void* ptr) {
  const auto it = std::find_if(fMapped.begin(), fMapped.end(),
                               [ptr](const TMapping& m) { return m.Block.get() == ptr; });
  if (it == fMapped.end()) throw EListError("List index out of bounds (-1)");
  // The window leaves the list even when its write-back fails, so the failure is reported once.
  TMapping m = std::move(*it);
  fMapped.erase(it);
  if (fSimFile && (m.Access & pxdWrite) != 0) {
    fSimFile->Seek(m.Pos, soBeginning);
    fSimFile->WriteBuffer(m.Block.get(), m.Size);
    fSize = std::max(fSize, m.Pos + m.Size);
  }
}

void TPxFileBuffer::UnMapAll() {
  // Oldest first, so a later window's bytes win where windows overlap.
  while (IsAllocated() && !fMapped.empty()) UnMap(fMapped.front().Block.get());
}

void TPxFileBuffer::DeAllocate() {
  UnMapAll();
  // Closing the temporary file removes it; its name was already unlinked at creation, and is not
  // deleted again here, as another process may have taken the name since.
  fSimFile.reset();
  fSize = 0;
}

void TPxFileBuffer::CopyTo(TPxFileBuffer& Dest, int64_t InPos, int64_t InSize) {
  if (!IsAllocated() || !Dest.IsAllocated()) return;
  UnMapAll();
  Dest.UnMapAll();
  fSimFile->Seek(InPos, soBeginning);
  Dest.fSimFile->Seek(InPos, soBeginning);
  constexpr int64_t kChunk = 1048576;
  std::vector<uint8_t> block(static_cast<size_t>(std::clamp<int64_t>(InSize, 0, kChunk)));
  while (InSize > 0) {
    const int64_t n = std::min<int64_t>(InSize, kChunk);
    fSimFile->ReadBuffer(block.data(), n);
    Dest.fSimFile->WriteBuffer(block.data(), n);
    InPos += n;
    InSize -= n;
    Dest.fSize = std::max(Dest.fSize, InPos);
  }
}

void TPxFileBuffer::CopyTo(TStream& Dest, int64_t InPos, int64_t InSize) {
  if (!IsAllocated()) return;
  UnMapAll();
  fSimFile->Seek(InPos, soBeginning);
  PxStreamCopy(Dest, *fSimFile, InSize);
}

// ---------------------------------------------------------------- TPxTemporaryFileStream

TPxTemporaryFileStream::TPxTemporaryFileStream(const std::string& FileName) : THandleStream(-1) {
  // Exclusive creation: never truncate or follow a file or link that someone else put there.
  fHandle = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fHandle < 0) throw EInOutError("Unable to create " + FileName);
  // Removing the name now makes the file go with its handle, also when the process dies.
  ::unlink(FileName.c_str());
}

TPxTemporaryFileStream::~TPxTemporaryFileStream() {
  if (fHandle >= 0) ::close(fHandle);
}

// ---------------------------------------------------------------- TPxMemStream

TPxMemStream::TPxMemStream(void* Ptr, int32_t Size) { SetPointer(Ptr, std::max<int32_t>(Size, 0)); }

// ---------------------------------------------------------------- TPxBufferedReadStream

TPxBufferedReadStream::TPxBufferedReadStream(TStream* InputStream, int32_t BufferSize, bool UseRelativePosition)
    : fStream(InputStream), fBufferSize(std::max<int32_t>(BufferSize, 1)), fCapacity(fBufferSize) {
  fPosition = fStream->Position();
  fRelativePosition = UseRelativePosition ? fPosition : 0;
  fSize = fStream->Size();
  fMemory = std::make_unique<uint8_t[]>(static_cast<size_t>(fCapacity));
  Fill();
}

void TPxBufferedReadStream::Fill(int32_t Ahead) {
  fPositionBuf = 0;
  fBufferLen = 0;
  // The first fill after a seek away takes only a little more than is asked: a jump to a far part
  // would otherwise copy a whole buffer it does not need. A skim takes a long fill: each system
  // call costs more than the bytes between near headers. Reading on fills whole buffers.
  int32_t span = fBufferSize;
  if (fSkimmed) {
    if (fCapacity < kSkimReach) {
      fMemory = std::make_unique<uint8_t[]>(static_cast<size_t>(kSkimReach));
      fCapacity = kSkimReach;
    }
    span = std::max(Ahead, kSkimReach);
  } else if (fSeekedAway) {
    span = std::max(Ahead, kSeekFill);
  }
  fSeekedAway = fSkimmed = false;
  const int64_t want = std::min<int64_t>(std::min(span, fCapacity), fSize - fPosition);
  if (want <= 0) return;
  fStream->Seek(fPosition, soBeginning);
  fBufferLen = static_cast<int32_t>(ReadUpTo(*fStream, fMemory.get(), want));
}

int32_t TPxBufferedReadStream::Read(void* Buffer, int32_t Count) {
  fOverPosition = false;
  const int64_t left = std::max<int64_t>(fSize - fPosition, 0);
  if (Count > left) {
    fOverPosition = true;
    Count = static_cast<int32_t>(left);
  }
  if (Count < 1) return 0;
  auto* out = static_cast<uint8_t*>(Buffer);
  if (Count == 1) {
    if (fPositionBuf >= fBufferLen) {
      Fill(1);
      if (fBufferLen == 0) return 0;
    }
    *out = fMemory[static_cast<size_t>(fPositionBuf++)];
    ++fPosition;
    return 1;
  }
  int32_t total = 0;
  for (;;) {
    const int32_t n = std::min(Count, fBufferLen - fPositionBuf);
    if (n > 0) {
      std::memcpy(out + total, fMemory.get() + fPositionBuf, static_cast<size_t>(n));
      fPositionBuf += n;
      fPosition += n;
      total += n;
      Count -= n;
    }
    if (Count == 0) return total;
    if (Count >= fBufferSize) {
      // A read as large as the buffer goes straight to the source: copying it through the buffer
      // would cost a second pass and a seek for every buffer's worth.
      fPositionBuf = fBufferLen = 0;
      fStream->Seek(fPosition, soBeginning);
      const int64_t got = ReadUpTo(*fStream, out + total, Count);
      fPosition += got;
      return total + static_cast<int32_t>(got);
    }
    Fill(Count);
    if (fBufferLen == 0) return total;  // the source gave less than its size promised
  }
}

int32_t TPxBufferedReadStream::Write(const void*, int32_t) {
  throw EStreamError("TPxBufferedReadStream cannot write!");
}

int64_t TPxBufferedReadStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  fOverPosition = false;
  int64_t np = 0;
  switch (Origin) {
    case soBeginning: np = fRelativePosition + Offset; break;
    case soCurrent: np = fPosition + Offset; break;
    case soEnd: np = fSize + Offset; break;
  }
  if (np < 0) np = 0;
  if (np >= fSize) {
    np = fSize;
    fOverPosition = true;
  }
  const int64_t idx = fPositionBuf + (np - fPosition);
  if (idx >= 0 && idx < fBufferLen) {
    fPositionBuf = static_cast<int32_t>(idx);
    fPosition = np;
  } else {
    // The buffer fills on the next read: a long fill for a skim a little past the bytes held, else
    // only about what that read asks.
    fSkimmed = fBufferLen > 0 && idx >= fBufferLen && idx - fBufferLen < kSkimReach;
    fSeekedAway = !fSkimmed;
    fPosition = np;
    fPositionBuf = fBufferLen = 0;
  }
  return fPosition - fRelativePosition;
}

// ---------------------------------------------------------------- TPxBufferedWriteStream

TPxBufferedWriteStream::TPxBufferedWriteStream(TStream* InputStream, int32_t BufferSize)
    : fStream(InputStream), fBufferSize(std::max<int32_t>(BufferSize, 1)) {
  fMemory = std::make_unique<uint8_t[]>(static_cast<size_t>(fBufferSize));
}

TPxBufferedWriteStream::~TPxBufferedWriteStream() {
  try {
    Flush();
  } catch (...) {
    // Callers that need to know call Flush themselves; a destructor cannot raise.
  }
}

int32_t TPxBufferedWriteStream::Read(void*, int32_t) {
  throw EStreamError("TPxBufferedWriteStream cannot read!");
}

int32_t TPxBufferedWriteStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  const auto* in = static_cast<const uint8_t*>(Buffer);
  int32_t left = Count;
  while (left > 0) {
    const int32_t n = std::min(left, fBufferSize - fBufferPos);
    std::memcpy(fMemory.get() + fBufferPos, in, static_cast<size_t>(n));
    fBufferPos += n;
    in += n;
    left -= n;
    if (fBufferPos == fBufferSize) Flush();
  }
  return Count;
}

void TPxBufferedWriteStream::Flush() {
  if (fBufferPos == 0) return;
  // Emptied first: after a failed write the same bytes are not written a second time.
  const int32_t n = fBufferPos;
  fBufferPos = 0;
  fStream->WriteBuffer(fMemory.get(), n);
}

int64_t TPxBufferedWriteStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  Flush();
  return fStream->Seek(Offset, Origin);
}

// ---------------------------------------------------------------- TPxWideFileStream

TPxWideFileStream::TPxWideFileStream(const std::string& FileName, uint16_t Mode) : THandleStream(-1) {
  if (Mode == fmCreate) {
    fHandle = PxWideFileCreate(FileName);
    if (fHandle < 0)
      throw EFCreateError("Cannot create file \"" + FullName(FileName) + "\". " + std::strerror(errno));
  } else {
    fHandle = PxWideFileOpen(FileName, Mode);
    if (fHandle < 0)
      throw EFOpenError("Cannot open file \"" + FullName(FileName) + "\". " + std::strerror(errno));
  }
}

TPxWideFileStream::~TPxWideFileStream() {
  if (fHandle != INVALID_HANDLE_VALUE) ::close(fHandle);
}

// ---------------------------------------------------------------- TPxHashStream

namespace {

const char* const kNotBuffered = " error. Hash stream not Buffered, please create Buffered stream.";

bool HashAlgorithm(uint16_t Id, QCryptographicHash::Algorithm& A) {
  switch (Id) {
    case CALG_MD4: A = QCryptographicHash::Md4; return true;
    case CALG_MD5: A = QCryptographicHash::Md5; return true;
    case CALG_SHA1: A = QCryptographicHash::Sha1; return true;
    case CALG_SHA_256: A = QCryptographicHash::Sha256; return true;
    case CALG_SHA_384: A = QCryptographicHash::Sha384; return true;
    case CALG_SHA_512: A = QCryptographicHash::Sha512; return true;
    default: return false;
  }
}

}  // namespace

TPxHashStream::TPxHashStream(uint16_t Algorithm, bool Buffered) {
  QCryptographicHash::Algorithm a;
  if (!HashAlgorithm(Algorithm, a)) throw Exception("Unable to create Crypto Hash");
  if (Buffered) m_MemStream = std::make_unique<TMemoryStream>();
  m_CryptHash = std::make_unique<QCryptographicHash>(a);
}

TPxHashStream::~TPxHashStream() = default;

void TPxHashStream::AddData(const void* Data, int64_t Count) {
  // A finished digest takes no more data.
  if (fFinished) throw Exception("Unable to add hash data");
  if (Count > 0) m_CryptHash->addData(QByteArrayView(static_cast<const char*>(Data), static_cast<qsizetype>(Count)));
}

int32_t TPxHashStream::Write(const void* Buffer, int32_t Count) {
  if (m_MemStream) return m_MemStream->Write(Buffer, Count);
  if (Count <= 0) return 0;
  AddData(Buffer, Count);
  return Count;
}

int32_t TPxHashStream::Read(void* Buffer, int32_t Count) {
  if (!m_MemStream) throw Exception(std::string("Read") + kNotBuffered);
  return m_MemStream->Read(Buffer, Count);
}

int64_t TPxHashStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (!m_MemStream) throw Exception(std::string("Seek") + kNotBuffered);
  return m_MemStream->Seek(Offset, Origin);
}

std::string TPxHashStream::GetHash() {
  if (m_MemStream) AddData(m_MemStream->Memory(), m_MemStream->Size());
  fFinished = true;
  return m_CryptHash->result().toHex().toLower().toStdString();
}

void TPxHashStream::SaveToStream(TStream& Stream) {
  if (!m_MemStream) throw Exception(std::string("SaveToStream") + kNotBuffered);
  m_MemStream->SaveToStream(Stream);
}

void TPxHashStream::LoadFromStream(TStream& Stream) {
  if (!m_MemStream) throw Exception(std::string("LoadFromStream") + kNotBuffered);
  m_MemStream->LoadFromStream(Stream);
}

void TPxHashStream::SaveToFile(const std::string& filename) {
  if (!m_MemStream) throw Exception(std::string("SaveToStream") + kNotBuffered);
  // Through a temporary file renamed over the target, so a failure keeps the old file.
  SaveFileAtomically(filename, m_MemStream->Memory(), m_MemStream->Size());
}

void TPxHashStream::LoadFromFile(const std::string& filename) {
  if (!m_MemStream) throw Exception(std::string("LoadFromStream") + kNotBuffered);
  TPxWideFileStream f(filename, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

// ---------------------------------------------------------------- routines

int64_t PxStreamCopy(TStream& Destination, TStream& Source, int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  // Never ask more than the source holds, when it can tell (a digest or compression stream can't).
  if (dynamic_cast<TPxHashStream*>(&Source) == nullptr) {
    try {
      const int64_t size = Source.Size();
      const int64_t pos = Source.Position();
      if (size >= 0 && pos >= 0) Count = std::min(Count, std::max<int64_t>(size - pos, 0));
    } catch (const Exception&) {
      // A stream that cannot seek gives what it has; a short read raises below.
    }
  }
  constexpr int64_t kBlock = 196607;
  std::vector<uint8_t> block(static_cast<size_t>(std::clamp<int64_t>(Count, 0, kBlock)));
  int64_t left = Count;
  while (left > 0) {
    const int64_t n = std::min(left, kBlock);
    Source.ReadBuffer(block.data(), n);
    Destination.WriteBuffer(block.data(), n);
    left -= n;
  }
  return Count;
}

void PxStreamWriteLine(TStream& Stream, const std::string& Line) {
  Stream.WriteBuffer(Line.data(), static_cast<int64_t>(Line.size()));
  Stream.WriteBuffer("\r\n", 2);
}

std::string PxMakeTempFileName(const std::string& Descriptor, const std::string& Folder) {
  std::string name;
  do {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", RandomBelow(2147483647u));
    name = Folder + Descriptor + "-" + hex + ".tmp";
  } while (PxFileExistsU(name));
  return name;
}

std::string PxGetTempFileName() { return PxMakeTempFileName("pxtemp", TempFolder()); }

bool PxFileExistsU(const std::string& FileName) {
  struct stat st {};
  // The default test follows links; otherwise the name's own attributes decide, as a file
  // attribute query does.
  const int r = PxGetGlobalSettings()->UseDefaultFileExists() ? ::stat(FileName.c_str(), &st)
                                                              : ::lstat(FileName.c_str(), &st);
  return r == 0 && !S_ISDIR(st.st_mode);
}

bool PxFileExists(const std::string& FileName) {
  // Names are UTF-8 bytes here, so the wide and narrow queries are the same.
  return PxFileExistsU(FileName);
}

int PxWideCreateFile(const std::string& FileName, uint32_t DesiredAccess, uint32_t /*ShareMode*/,
                     void* /*SecurityAttributes*/, uint32_t CreationDisposition,
                     uint32_t FlagsAndAttributes, int /*TemplateFile*/) {
  const bool rd = (DesiredAccess & GENERIC_READ) != 0;
  const bool wr = (DesiredAccess & GENERIC_WRITE) != 0;
  int flags = O_CLOEXEC | (wr ? (rd ? O_RDWR : O_WRONLY) : O_RDONLY);
  switch (CreationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: errno = EINVAL; return INVALID_HANDLE_VALUE;
  }
  const int fd = ::open(FileName.c_str(), flags, 0666);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return INVALID_HANDLE_VALUE;
  }
  if ((FlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0) ::unlink(FileName.c_str());
  return fd;
}

int PxWideFileCreate(const std::string& FileName) {
  return PxWideCreateFile(FileName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, 0);
}

int PxWideFileOpen(const std::string& FileName, uint16_t Mode) {
  static const uint32_t kAccess[3] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  static const uint32_t kShare[5] = {0, 0, FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE};
  if ((Mode & 3) > 2 || Mode > 79) {
    errno = EINVAL;
    return INVALID_HANDLE_VALUE;
  }
  return PxWideCreateFile(FileName, kAccess[Mode & 3], kShare[(Mode & 0xF0) >> 4], nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, 0);
}
