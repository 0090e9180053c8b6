// Base classes the whole program shares: the exception hierarchy, TObject, the stream model
// (TStream, THandleStream, TFileStream, TCustomMemoryStream, TMemoryStream) and TStringList.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Root of every error the program raises.
class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& Msg) : std::runtime_error(Msg) {}
  std::string Message() const { return what(); }
};

class EAbort : public Exception { using Exception::Exception; };
class EStreamError : public Exception { using Exception::Exception; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EInOutError : public Exception { using Exception::Exception; };
class EListError : public Exception { using Exception::Exception; };
class EConvertError : public Exception { using Exception::Exception; };
class EInvalidCast : public Exception { using Exception::Exception; };
class EOutOfMemory : public Exception { using Exception::Exception; };
class EInvalidOperation : public Exception { using Exception::Exception; };
class EAssertionFailed : public Exception { using Exception::Exception; };

class TObject {
public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// File modes of TFileStream: fmCreate, or an access value (bits 0-1) with a sharing value (bits 4-6).
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

class TStream : public TObject {
public:
  // Read and Write return how many bytes moved; they never raise for a short transfer.
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t NewSize);

  // Exact transfers: a short read raises EReadError, a short write EWriteError.
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
  // Copies Count bytes from Source's position (0: the whole source from its start).
  int64_t CopyFrom(TStream& Source, int64_t Count);
};

// A stream over a POSIX file descriptor.
class THandleStream : public TStream {
public:
  explicit THandleStream(int AHandle) : fHandle(AHandle) {}
  int Handle() const { return fHandle; }
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;

protected:
  int fHandle = -1;
};

class TFileStream : public THandleStream {
public:
  TFileStream(const std::string& FileName, uint16_t Mode);
  ~TFileStream() override;
  const std::string& FileName() const { return fFileName; }

private:
  std::string fFileName;
};

// Memory stream whose buffer is set by the descendant; reads and seeks only.
class TCustomMemoryStream : public TStream {
public:
  void* Memory() const { return fMemory; }
  int32_t Read(void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return fSize; }
  void SaveToStream(TStream& Stream);
  void SaveToFile(const std::string& FileName);

protected:
  void SetPointer(void* Ptr, int64_t Size) { fMemory = Ptr; fSize = Size; }
  void* fMemory = nullptr;
  int64_t fSize = 0;
  int64_t fPosition = 0;
};

// Growable memory stream that owns its bytes.
class TMemoryStream : public TCustomMemoryStream {
public:
  TMemoryStream() = default;
  ~TMemoryStream() override;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  int32_t Write(const void* Buffer, int32_t Count) override;
  void SetSize(int64_t NewSize) override;
  void Clear();
  void LoadFromStream(TStream& Stream);
  void LoadFromFile(const std::string& FileName);

private:
  void SetCapacity(int64_t NewCapacity);
  int64_t fCapacity = 0;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

// An ordered list of texts with optional name=value pairs and an untyped object per line.
class TStringList : public TObject {
public:
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  const std::string& Strings(int32_t Index) const;
  void SetStrings(int32_t Index, const std::string& S);
  TObject* Objects(int32_t Index) const;
  void SetObjects(int32_t Index, TObject* Obj);

  int32_t Add(const std::string& S);
  int32_t AddObject(const std::string& S, TObject* Obj);
  void Insert(int32_t Index, const std::string& S);
  void Delete(int32_t Index);
  void Clear();
  void Exchange(int32_t Index1, int32_t Index2);
  int32_t IndexOf(const std::string& S) const;
  int32_t IndexOfName(const std::string& Name) const;
  std::string Names(int32_t Index) const;
  std::string ValueFromIndex(int32_t Index) const;
  std::string Values(const std::string& Name) const;
  void SetValues(const std::string& Name, const std::string& Value);
  void Sort();
  bool Find(const std::string& S, int32_t& Index) const;

  bool Sorted() const { return fSorted; }
  void SetSorted(bool Value);
  bool CaseSensitive() const { return fCaseSensitive; }
  void SetCaseSensitive(bool Value) { fCaseSensitive = Value; }
  TDuplicates Duplicates() const { return fDuplicates; }
  void SetDuplicates(TDuplicates Value) { fDuplicates = Value; }
  char NameValueSeparator() const { return fNameValueSeparator; }
  void SetNameValueSeparator(char C) { fNameValueSeparator = C; }

  // Lines joined with CR LF (each line ends with one); SetText splits at CR LF, LF or CR.
  std::string Text() const;
  void SetText(const std::string& Value);
  std::string CommaText() const;
  void SetCommaText(const std::string& Value);
  std::string DelimitedText(char Delimiter) const;

  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream) const;
  void Assign(const TStringList& Source);

  TNotifyEvent OnChange;

private:
  int32_t CompareStrings(const std::string& A, const std::string& B) const;
  void CheckIndex(int32_t Index) const;
  void Changed();
  struct Item {
    std::string S;
    TObject* Obj = nullptr;
  };
  std::vector<Item> fItems;
  bool fSorted = false;
  bool fCaseSensitive = false;
  TDuplicates fDuplicates = dupIgnore;
  char fNameValueSeparator = '=';
};

// Writes a whole file through a temporary file in the same folder renamed over the target, so a
// failure never leaves a half-written file in place of a good one.
void SaveFileAtomically(const std::string& FileName, const void* Data, int64_t Size);
