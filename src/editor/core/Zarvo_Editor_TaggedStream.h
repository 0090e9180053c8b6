// The editor's own binary files (project file, objects collection) share one framing: little-endian
// integers, one-byte Booleans, tags written as their bare ASCII text, strings framed by a start tag,
// a 64-bit length and an end tag, and a file made of self-describing blocks (class signatures,
// class versions, format signature, format version, general header, body).
//
// Texts are UTF-8 in memory and Windows-1252 in these files, so the files stay byte-compatible with
// the ones older program versions wrote; raw strings (their own framing) carry UTF-8 texts in any
// script and binary blocks in records that older readers skip.
#pragma once

#include "platform/CodePage.h"
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Classes.h"


// Tags of the framing, exactly as they stand in the files.
inline constexpr const char* IOFormat_AnsiStrStart = "<ANSISTRING_NCHARS_START>";
inline constexpr const char* IOFormat_AnsiStrEnd = "<ANSISTRING_NCHARS_END>";
inline constexpr const char* IOFormat_RawStrStart = "<RAWSTRING_NBYTES_START>";
inline constexpr const char* IOFormat_RawStrEnd = "<RAWSTRING_NBYTES_END>";
inline constexpr const char* IOFormat_ClassSignatureStart = "<<CLASSSIGNATURE_START>>";
inline constexpr const char* IOFormat_ClassSignatureEnd = "<<CLASSSIGNATURE_END>>";
inline constexpr const char* IOFormat_ClassVersionMajorStart = "<<CLASSVERSION_MAJOR_START>>";
inline constexpr const char* IOFormat_ClassVersionMajorEnd = "<<CLASSVERSION_MAJOR_END>>";
inline constexpr const char* IOFormat_ClassVersionMinorStart = "<<CLASSVERSION_MINOR_START>>";
inline constexpr const char* IOFormat_ClassVersionMinorEnd = "<<CLASSVERSION_MINOR_END>>";
inline constexpr const char* IOFormat_SignatureStart = "<<SIGNATURE_START>>";
inline constexpr const char* IOFormat_SignatureEnd = "<<SIGNATURE_END>>";
inline constexpr const char* IOFormat_VersionMajorStart = "<<VERSION_MAJOR_START>>";
inline constexpr const char* IOFormat_VersionMajorEnd = "<<VERSION_MAJOR_END>>";
inline constexpr const char* IOFormat_VersionMinorStart = "<<VERSION_MINOR_START>>";
inline constexpr const char* IOFormat_VersionMinorEnd = "<<VERSION_MINOR_END>>";
inline constexpr const char* IOFormat_HeaderGeneralStart = "<<HEADER_GENERAL_START>>";
inline constexpr const char* IOFormat_HeaderGeneralEnd = "<<HEADER_GENERAL_END>>";

// Write and try-read primitives over any seekable stream; the handler is itself a stream that passes
// everything on to the stream it wraps, so it can be handed wherever a TStream is expected.
// A try-read never raises on missing data: it returns false and puts the position back (see each
// one for how far back). The value of a try-read is meaningful only when it returns true.
class TIOFormatStreamHandler : public TStream {
public:
  explicit TIOFormatStreamHandler(TStream& AStream) : fStream(AStream) {}
  TStream& Stream() const { return fStream; }

  int32_t Read(void* Buffer, int32_t Count) override { return fStream.Read(Buffer, Count); }
  int32_t Write(const void* Buffer, int32_t Count) override { return fStream.Write(Buffer, Count); }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return fStream.Seek(Offset, Origin); }
  int64_t Size() override { return fStream.Size(); }
  void SetSize(int64_t NewSize) override { fStream.SetSize(NewSize); }

  // Bytes between the position and the end of the stream (0 when the position is past the end).
  int64_t Remaining();

  // A failing stream write raises EWriteError.
  void WriteBool(bool Value);
  void WriteByte(uint8_t Value);
  void WriteInt(int32_t Value);
  void WriteInt64(int64_t Value);
  // The text's Windows-1252 bytes; no length, no terminator.
  void WriteAnsiStr_Direct(const std::string& Value);
  // Start tag, the byte count as int64, end tag, the bytes.
  void WriteAnsiStr(const std::string& Value);
  // The same framing with its own tags and the bytes as they are: UTF-8 texts in any script, and
  // binary blocks.
  void WriteRawStr(const std::string& Value);
  void WriteTag_Identifier(const std::string& aTag);

  // Fixed-size reads: on a short read the position goes back and the result is false.
  bool TryReadBool(bool& Value);  // any non-zero byte is true
  bool TryReadByte(uint8_t& Value);
  bool TryReadInt(int32_t& Value);
  bool TryReadInt64(int64_t& Value);
  // Reads nChars bytes as text (nothing when nChars <= 0). With an empty expectedValue the result is
  // true, even when the stream ends early (Value then holds only the bytes that were there);
  // otherwise it is whether the text equals expectedValue exactly, and on false the position goes
  // back.
  bool TryReadAnsiStr_Direct(std::string& Value, int64_t nChars, const std::string& expectedValue);
  // A framed string. Each of its steps puts back only itself: a missing start tag leaves the
  // position unchanged, a missing count leaves it after the start tag, a missing end tag after the
  // count. A negative count or one larger than the bytes that remain is refused (false, position
  // after the end tag).
  bool TryReadAnsiStr(std::string& Value);
  // A string framed as WriteRawStr frames it, its bytes as they are; failing steps as above.
  bool TryReadRawStr(std::string& Value);
  // Whether the next bytes are the tag; consumes them only when they are.
  bool TryReadTag_Identifier(const std::string& theTag);
  // Searches the tag at every start position from the current one up to, not including, ToPos.
  // Found: the position is just after the tag when bgoto is set. Not found: the position is ToPos
  // when bgoto is set (unless the search started at or after it). Without bgoto the position is
  // always put back.
  bool FindTag_Identifier(const std::string& aTag, int64_t ToPos, bool bgoto);

private:
  // Reads up to Count bytes as raw Windows-1252 bytes; returns how many arrived.
  int64_t ReadRaw(std::string& Bytes, int64_t Count);
  TStream& fStream;
};

// A file stream that offers the format primitives on itself.
class TIOFormatFileStreamHandler : public TFileStream {
public:
  TIOFormatFileStreamHandler(const std::string& FileName, uint16_t Mode)
      : TFileStream(FileName, Mode), fStreamHandler(*this) {}
  TIOFormatStreamHandler& StreamHandler() { return fStreamHandler; }
  int32_t Write(const void* Buffer, int32_t Count) override;
  // The system's error number of the first write that fell short (0 while none did), so that a
  // failed save can say why.
  int LastWriteError() const { return fLastWriteError; }

private:
  TIOFormatStreamHandler fStreamHandler;
  int fLastWriteError = 0;
};

// What a failed write of FileName with the system error Err means, in the user's words: "There is
// not enough space to save ...", a read-only folder, no permission.
std::string IOFormat_WriteFailureText(const std::string& FileName, int Err);

// A whole file as self-describing blocks. Concrete formats supply the header and body; every level
// of a format writes and reads its own class signature and class version block after those of the
// levels above it.
class TIOFormatHandler : public TObject {
public:
  TIOFormatHandler() = default;
  TIOFormatHandler(const std::string& signature, int32_t majversion, int32_t minversion);
  TIOFormatHandler(const TIOFormatHandler&) = delete;
  TIOFormatHandler& operator=(const TIOFormatHandler&) = delete;

  virtual void WriteClassVersions(TIOFormatStreamHandler& stream);
  virtual void WriteClassSignatures(TIOFormatStreamHandler& stream);
  virtual void WriteClassId(TIOFormatStreamHandler& stream);
  virtual void InitClassId();
  virtual void SetSignatureAndVersion(const std::string& signature, int32_t major, int32_t minor);
  virtual bool ReadClassVersions(TIOFormatStreamHandler& stream);
  virtual bool ReadClassSignatures(TIOFormatStreamHandler& stream);
  virtual bool ReadSignatureAs(TIOFormatStreamHandler& stream, const std::string& expected);
  virtual bool ReadSignature(TIOFormatStreamHandler& stream);
  // Replaces the format version only when the whole version block is there.
  virtual bool ReadVersion(TIOFormatStreamHandler& stream);
  virtual void BeforeWrite() {}
  virtual void BeforeRead() {}
  virtual void WriteHeader(TIOFormatStreamHandler& stream) = 0;
  virtual void ReadHeaderStart(TIOFormatStreamHandler& stream);
  virtual void ReadHeader(TIOFormatStreamHandler& stream) = 0;
  virtual void ReadHeaderEnd(TIOFormatStreamHandler& stream);
  virtual void WriteBody(TIOFormatStreamHandler& stream) = 0;
  virtual void ReadBody(TIOFormatStreamHandler& stream) = 0;
  // Writes into a temporary file beside the target and renames it over the target only when every
  // step succeeded, so a failed save leaves the old file as it was. Errors travel on to the caller.
  // BeforeWrite, then WriteFileNow.
  virtual void WritetoFile(const std::string& thefilename);
  // The writing of WritetoFile after BeforeWrite: of what BeforeWrite prepared, so a format whose
  // BeforeWrite takes all it writes may run it on another thread.
  void WriteFileNow(const std::string& thefilename);
  // False when the class signature or the format signature does not match; a file that cannot be
  // opened, and errors while reading, raise.
  virtual bool ReadFromFile(const std::string& thefilename);

  const std::string& Signature() const { return fsignature; }
  int32_t MajorVersion() const { return fmajorversion; }
  void SetMajorVersion(int32_t Value) { fmajorversion = Value; }
  int32_t MinorVersion() const { return fminorversion; }
  void SetMinorVersion(int32_t Value) { fminorversion = Value; }

protected:
  // One level's blocks, shared by every level.
  static void WriteClassSignatureBlock(TIOFormatStreamHandler& stream, const std::string& ClassName);
  static bool ReadClassSignatureBlock(TIOFormatStreamHandler& stream, const std::string& ClassName);
  static void WriteClassVersionBlock(TIOFormatStreamHandler& stream, int32_t Major, int32_t Minor);
  static bool ReadClassVersionBlock(TIOFormatStreamHandler& stream, int32_t& Major, int32_t& Minor);

  int32_t fClassVersionMajor = 3;
  int32_t fClassVersionMinor = 0;
  std::string fClassSignature = "TIOFormatHandler";
  std::string fsignature;
  int32_t fmajorversion = 0;
  int32_t fminorversion = 0;
};
