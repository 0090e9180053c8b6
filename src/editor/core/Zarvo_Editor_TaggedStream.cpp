/*
 * Reads and writes files built from text tags with values between them. The stream handler
 * supplies the primitives: little-endian numbers, Windows-1252 or raw strings, and tag reads that
 * step back when the expected text is not there. TIOFormatHandler uses them to lay out a file in a
 * fixed order: class signature, class version, signature, version, header, body. ReadFromFile
 * walks the same order and insists only on the two signatures. Writing goes to a temporary file
 * that is renamed over the target once it is complete, so a failed save leaves the earlier file in
 * place.
 */
#include "Zarvo_Editor_TaggedStream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <type_traits>

#include "platform/ReplaceFile.h"

// ---------------------------------------------------------------- TIOFormatStreamHandler

namespace {

// Writes the lowest byte first whatever the machine's own byte order: the int32 0x12345678 becomes
// 78 56 34 12. The shifts work on the unsigned form, so negative values keep their bit pattern,
// and -2 becomes FE FF FF FF.
template <typename T>
void WriteLE(TStream& st, T v) {
  uint8_t b[sizeof(T)];
  auto u = static_cast<std::make_unsigned_t<T>>(v);
  for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<uint8_t>(u >> (8 * i));
  st.WriteBuffer(b, sizeof(T));
}

// Reads what WriteLE wrote. When fewer bytes are left than T needs, the position goes back and v
// stays untouched, so the caller can try something else at the same place.
template <typename T>
bool TryReadLE(TStream& st, T& v) {
  const int64_t pos = st.Position();
  uint8_t b[sizeof(T)];
  if (st.Read(b, sizeof(T)) != static_cast<int32_t>(sizeof(T))) {
    st.SetPosition(pos);
    return false;
  }
  std::make_unsigned_t<T> u = 0;
  for (size_t i = 0; i < sizeof(T); ++i) u |= static_cast<std::make_unsigned_t<T>>(b[i]) << (8 * i);
  v = static_cast<T>(u);
  return true;
}

}  // namespace

// Answers 0, never a negative count, when the position lies at or past the end; the length checks
// below rely on that.
int64_t TIOFormatStreamHandler::Remaining() {
  const int64_t pos = Position();
  const int64_t size = Size();
  return pos < 0 || pos >= size ? 0 : size - pos;
}

void TIOFormatStreamHandler::WriteBool(bool Value) { WriteByte(Value ? 1 : 0); }
void TIOFormatStreamHandler::WriteByte(uint8_t Value) { WriteBuffer(&Value, 1); }
void TIOFormatStreamHandler::WriteInt(int32_t Value) { WriteLE(*this, Value); }
void TIOFormatStreamHandler::WriteInt64(int64_t Value) { WriteLE(*this, Value); }

// Writes the converted bytes with neither length nor terminator, so a reader must already know how
// many to expect.
void TIOFormatStreamHandler::WriteAnsiStr_Direct(const std::string& Value) {
  const std::string bytes = Utf8ToCp1252(Value);
  WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Layout: start tag, 8-byte count, end tag, then the text. The count is of the converted bytes,
// not the UTF-8 ones: "é" takes two bytes in memory but is stored as one, with a count of 1.
void TIOFormatStreamHandler::WriteAnsiStr(const std::string& Value) {
  const std::string bytes = Utf8ToCp1252(Value);
  WriteTag_Identifier(IOFormat_AnsiStrStart);
  WriteInt64(static_cast<int64_t>(bytes.size()));
  WriteTag_Identifier(IOFormat_AnsiStrEnd);
  WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Same layout as WriteAnsiStr under its own tags, but the bytes go out unconverted, so text
// outside Windows-1252 and binary data survive.
void TIOFormatStreamHandler::WriteRawStr(const std::string& Value) {
  WriteTag_Identifier(IOFormat_RawStrStart);
  WriteInt64(static_cast<int64_t>(Value.size()));
  WriteTag_Identifier(IOFormat_RawStrEnd);
  WriteBuffer(Value.data(), static_cast<int64_t>(Value.size()));
}

void TIOFormatStreamHandler::WriteTag_Identifier(const std::string& aTag) { WriteAnsiStr_Direct(aTag); }

bool TIOFormatStreamHandler::TryReadBool(bool& Value) {
  uint8_t b = 0;
  if (!TryReadByte(b)) return false;
  // Any non-zero byte reads as true, though WriteBool writes only 0 and 1.
  Value = b != 0;
  return true;
}

bool TIOFormatStreamHandler::TryReadByte(uint8_t& Value) { return TryReadLE(*this, Value); }
bool TIOFormatStreamHandler::TryReadInt(int32_t& Value) { return TryReadLE(*this, Value); }
bool TIOFormatStreamHandler::TryReadInt64(int64_t& Value) { return TryReadLE(*this, Value); }

int64_t TIOFormatStreamHandler::ReadRaw(std::string& Bytes, int64_t Count) {
  // Never allocate more than the stream can deliver, whatever a damaged count says.
  Count = std::min(Count, Remaining());
  // A negative count gives an empty string, and the loop below does not run.
  Bytes.assign(static_cast<size_t>(std::max<int64_t>(Count, 0)), '\0');
  int64_t done = 0;
  while (done < Count) {
    // Read counts in 32 bits, so larger requests are split into pieces of at most 1 GiB.
    const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(Count - done, 0x40000000));
    const int32_t got = Read(Bytes.data() + done, chunk);
    if (got <= 0) break;
    done += got;
  }
  // Cuts the zero filling off after a short read, so Bytes holds exactly what arrived.
  Bytes.resize(static_cast<size_t>(done));
  return done;
}

// Works in two ways. With an expected value it is a test: the text must match in full, otherwise
// the position returns to where it was. With an empty one it is a plain read that answers true
// even when the stream ends early, so callers needing the full length check it first. After a
// mismatch Value still holds the text that was read.
bool TIOFormatStreamHandler::TryReadAnsiStr_Direct(std::string& Value, int64_t nChars,
                                                   const std::string& expectedValue) {
  const int64_t pos = Position();
  Value.clear();
  try {
    // Too few bytes left means no match is possible, so nothing is read.
    if (!expectedValue.empty() && nChars > Remaining()) {
      SetPosition(pos);
      return false;
    }
    std::string bytes;
    if (nChars > 0) ReadRaw(bytes, nChars);
    Value = Cp1252ToUtf8(bytes);
    if (expectedValue.empty()) return true;
    if (Value == expectedValue) return true;
    SetPosition(pos);
    return false;
  } catch (...) {
    // The position is restored before an exception travels on, as it is after a mismatch.
    SetPosition(pos);
    throw;
  }
}

// Only the step that fails steps back: if the count or the end tag is wrong, the stream stays
// behind the parts already read. A caller wanting to retry from the start must save the position
// itself.
bool TIOFormatStreamHandler::TryReadAnsiStr(std::string& Value) {
  std::string tag;
  // 25, like 23 below, has to equal the tag's length in bytes, since the comparison covers the
  // whole tag.
  if (!TryReadAnsiStr_Direct(tag, 25, IOFormat_AnsiStrStart)) return false;
  int64_t count = 0;
  if (!TryReadInt64(count)) return false;
  if (!TryReadAnsiStr_Direct(tag, 23, IOFormat_AnsiStrEnd)) return false;
  // A damaged count is refused whole rather than cut to its low 32 bits.
  if (count < 0 || count > Remaining()) return false;
  return TryReadAnsiStr_Direct(Value, count, std::string());
}

bool TIOFormatStreamHandler::TryReadRawStr(std::string& Value) {
  std::string tag;
  if (!TryReadAnsiStr_Direct(tag, 24, IOFormat_RawStrStart)) return false;
  int64_t count = 0;
  if (!TryReadInt64(count)) return false;
  if (!TryReadAnsiStr_Direct(tag, 22, IOFormat_RawStrEnd)) return false;
  // Checked beforehand because ReadRaw would quietly shorten an excessive count; here such a
  // string is refused instead.
  if (count < 0 || count > Remaining()) return false;
  ReadRaw(Value, count);
  return true;
}

// The length is measured after conversion to Windows-1252, the form the tag has in the file. An
// empty tag matches without moving.
bool TIOFormatStreamHandler::TryReadTag_Identifier(const std::string& theTag) {
  std::string value;
  return TryReadAnsiStr_Direct(value, static_cast<int64_t>(Utf8ToCp1252(theTag).size()), theTag);
}

// Searches forward for a tag that starts at or after the current position and before ToPos; it may
// end beyond ToPos. With bgoto the stream ends up just behind a found tag, or at ToPos when there
// is none; without bgoto it returns to the start. If ToPos is not ahead, nothing is searched and
// the position stays.
bool TIOFormatStreamHandler::FindTag_Identifier(const std::string& aTag, int64_t ToPos, bool bgoto) {
  const int64_t start = Position();
  const std::string tag = Utf8ToCp1252(aTag);
  const int64_t len = static_cast<int64_t>(tag.size());
  bool found = false;
  int64_t stopPos = start < ToPos ? ToPos : start;
  if (start < ToPos) {
    if (len == 0) {
      found = true;
      stopPos = start;
    } else {
      // Last start position that both lies below ToPos and leaves room for the tag.
      const int64_t last = std::min(ToPos - 1, Size() - len);
      int64_t s = start;
      std::string buf;
      constexpr int64_t kChunk = 65536;
      while (!found && s <= last) {
        SetPosition(s);
        // The extra len - 1 bytes let a tag beginning at the chunk's last start position be read
        // whole.
        const int64_t want = std::min(last - s + 1, kChunk) + len - 1;
        const int64_t got = ReadRaw(buf, want);
        if (got < len) break;
        const size_t k = std::string_view(buf).find(tag);
        if (k != std::string_view::npos && static_cast<int64_t>(k) <= got - len) {
          found = true;
          stopPos = s + static_cast<int64_t>(k) + len;
        } else {
          // Steps past the start positions already tested and rereads the final len - 1 bytes, so
          // a tag across two chunks is not missed. With a 10-byte tag and 65545 bytes read, s
          // moves on by 65536.
          s += got - len + 1;
        }
      }
    }
  }
  SetPosition(bgoto ? stopPos : start);
  return found;
}

// ---------------------------------------------------------------- TIOFormatFileStreamHandler

int32_t TIOFormatFileStreamHandler::Write(const void* Buffer, int32_t Count) {
  // Cleared first because a successful call need not reset errno, and an old value would be taken
  // for this write's failure. Only the first failure is kept, as later ones may be mere
  // consequences.
  errno = 0;
  const int32_t n = TFileStream::Write(Buffer, Count);
  // A write that takes nothing without an error number has found the disk full.
  if (n != Count && fLastWriteError == 0) fLastWriteError = errno != 0 ? errno : ENOSPC;
  return n;
}

// Turns an errno value into a message for the user; codes without a wording of their own get the
// system's text.
std::string IOFormat_WriteFailureText(const std::string& FileName, int Err) {
  const std::string name = "\"" + FileName + "\"";
  switch (Err) {
    case ENOSPC:
    case EDQUOT:
      return "There is not enough space to save " + name + ": the disk is full. Free some space or save elsewhere.";
    case EROFS:
      return name + " cannot be saved: its folder is on a read-only disk.";
    case EACCES:
    case EPERM:
      return name + " cannot be saved: you have no permission to write in its folder.";
    case EFBIG:
      return name + " cannot be saved: the file is too large for its disk.";
    default:
      return name + " cannot be saved: " + std::strerror(Err) + ".";
  }
}

// ---------------------------------------------------------------- TIOFormatHandler

TIOFormatHandler::TIOFormatHandler(const std::string& signature, int32_t majversion, int32_t minversion) {
  SetSignatureAndVersion(signature, majversion, minversion);
}

void TIOFormatHandler::WriteClassSignatureBlock(TIOFormatStreamHandler& stream, const std::string& ClassName) {
  stream.WriteTag_Identifier(IOFormat_ClassSignatureStart);
  stream.WriteAnsiStr_Direct(ClassName);
  stream.WriteTag_Identifier(IOFormat_ClassSignatureEnd);
}

// The stored name carries no length, so as many bytes are read as the expected name would take. A
// mismatch stops the chain, and the tags matched before it stay consumed.
bool TIOFormatHandler::ReadClassSignatureBlock(TIOFormatStreamHandler& stream, const std::string& ClassName) {
  std::string value;
  return stream.TryReadTag_Identifier(IOFormat_ClassSignatureStart) &&
         stream.TryReadAnsiStr_Direct(value, static_cast<int64_t>(Utf8ToCp1252(ClassName).size()), ClassName) &&
         stream.TryReadTag_Identifier(IOFormat_ClassSignatureEnd);
}

void TIOFormatHandler::WriteClassVersionBlock(TIOFormatStreamHandler& stream, int32_t Major, int32_t Minor) {
  stream.WriteTag_Identifier(IOFormat_ClassVersionMajorStart);
  stream.WriteInt(Major);
  stream.WriteTag_Identifier(IOFormat_ClassVersionMajorEnd);
  stream.WriteTag_Identifier(IOFormat_ClassVersionMinorStart);
  stream.WriteInt(Minor);
  stream.WriteTag_Identifier(IOFormat_ClassVersionMinorEnd);
}

// The answer depends on the minor part alone. A missing major block leaves Major unchanged, and
// reading goes on with the minor one from the same place, since a failed tag read does not move
// the stream.
bool TIOFormatHandler::ReadClassVersionBlock(TIOFormatStreamHandler& stream, int32_t& Major, int32_t& Minor) {
  int32_t v = 0;
  if (stream.TryReadTag_Identifier(IOFormat_ClassVersionMajorStart) && stream.TryReadInt(v)) {
    Major = v;
    stream.TryReadTag_Identifier(IOFormat_ClassVersionMajorEnd);
  }
  if (!stream.TryReadTag_Identifier(IOFormat_ClassVersionMinorStart)) return false;
  if (!stream.TryReadInt(v)) return false;
  Minor = v;
  return stream.TryReadTag_Identifier(IOFormat_ClassVersionMinorEnd);
}

// Writes the fixed version 3.0, not the fields, which ReadClassVersions may have overwritten with
// a file's numbers. Keep it in step with InitClassId.
void TIOFormatHandler::WriteClassVersions(TIOFormatStreamHandler& stream) { WriteClassVersionBlock(stream, 3, 0); }

// The name has to match fClassSignature as InitClassId sets it, because ReadClassSignatures
// compares the file against that field.
void TIOFormatHandler::WriteClassSignatures(TIOFormatStreamHandler& stream) {
  WriteClassSignatureBlock(stream, "TIOFormatHandler");
}

void TIOFormatHandler::WriteClassId(TIOFormatStreamHandler& stream) {
  WriteClassSignatures(stream);
  WriteClassVersions(stream);
}

void TIOFormatHandler::InitClassId() {
  fClassSignature = "TIOFormatHandler";
  fClassVersionMajor = 3;
  fClassVersionMinor = 0;
}

void TIOFormatHandler::SetSignatureAndVersion(const std::string& signature, int32_t major, int32_t minor) {
  fsignature = signature;
  fmajorversion = major;
  fminorversion = minor;
}

bool TIOFormatHandler::ReadClassVersions(TIOFormatStreamHandler& stream) {
  return ReadClassVersionBlock(stream, fClassVersionMajor, fClassVersionMinor);
}

bool TIOFormatHandler::ReadClassSignatures(TIOFormatStreamHandler& stream) {
  return ReadClassSignatureBlock(stream, fClassSignature);
}

bool TIOFormatHandler::ReadSignatureAs(TIOFormatStreamHandler& stream, const std::string& expected) {
  std::string value;
  return stream.TryReadTag_Identifier(IOFormat_SignatureStart) &&
         stream.TryReadAnsiStr_Direct(value, static_cast<int64_t>(Utf8ToCp1252(expected).size()), expected) &&
         stream.TryReadTag_Identifier(IOFormat_SignatureEnd);
}

bool TIOFormatHandler::ReadSignature(TIOFormatStreamHandler& stream) { return ReadSignatureAs(stream, fsignature); }

// Takes both numbers or neither: they go through locals, so a broken block leaves the fields as
// they were. After a success the fields hold the file's version, which WriteFileNow would then
// write unless it is set again.
bool TIOFormatHandler::ReadVersion(TIOFormatStreamHandler& stream) {
  int32_t major = 0;
  int32_t minor = 0;
  if (!(stream.TryReadTag_Identifier(IOFormat_VersionMajorStart) && stream.TryReadInt(major) &&
        stream.TryReadTag_Identifier(IOFormat_VersionMajorEnd) &&
        stream.TryReadTag_Identifier(IOFormat_VersionMinorStart) && stream.TryReadInt(minor) &&
        stream.TryReadTag_Identifier(IOFormat_VersionMinorEnd)))
    return false;
  fmajorversion = major;
  fminorversion = minor;
  return true;
}

// The result is dropped on purpose of leniency: without the tag the stream does not move, and the
// header is read from where it stands.
void TIOFormatHandler::ReadHeaderStart(TIOFormatStreamHandler& stream) {
  stream.TryReadTag_Identifier(IOFormat_HeaderGeneralStart);
}

void TIOFormatHandler::ReadHeaderEnd(TIOFormatStreamHandler& stream) {
  stream.TryReadTag_Identifier(IOFormat_HeaderGeneralEnd);
}

// Runs the BeforeWrite hook before any file is created; calling WriteFileNow directly skips it.
void TIOFormatHandler::WritetoFile(const std::string& thefilename) {
  BeforeWrite();
  WriteFileNow(thefilename);
}

void TIOFormatHandler::WriteFileNow(const std::string& thefilename) {
  namespace fs = std::filesystem;
  const fs::path target(thefilename);
  // The temporary file lies beside the target because rename cannot cross file systems.
  const std::string tmp = TempNameBeside(thefilename);
  std::unique_ptr<TIOFormatFileStreamHandler> file;
  std::error_code ec;
  // The absolute path is for messages only; the file work uses the name as given.
  const std::string shown = fs::absolute(target, ec).string();
  try {
    file = std::make_unique<TIOFormatFileStreamHandler>(tmp, fmCreate);
  } catch (const EFCreateError& e) {
    // A folder that takes no new file says why in the user's words.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    if (::access(folder.c_str(), W_OK) != 0) throw EFCreateError(IOFormat_WriteFailureText(shown, errno));
    throw EFCreateError("Cannot create file \"" + shown + "\". " + e.Message());
  }
  try {
    TIOFormatStreamHandler& st = file->StreamHandler();
    // The order from here on must match ReadFromFile, which reads front to back without searching
    // for tags.
    WriteClassSignatures(st);
    WriteClassVersions(st);
    st.WriteTag_Identifier(IOFormat_SignatureStart);
    st.WriteAnsiStr_Direct(fsignature);
    st.WriteTag_Identifier(IOFormat_SignatureEnd);
    st.WriteTag_Identifier(IOFormat_VersionMajorStart);
    st.WriteInt(fmajorversion);
    st.WriteTag_Identifier(IOFormat_VersionMajorEnd);
    st.WriteTag_Identifier(IOFormat_VersionMinorStart);
    st.WriteInt(fminorversion);
    st.WriteTag_Identifier(IOFormat_VersionMinorEnd);
    st.WriteTag_Identifier(IOFormat_HeaderGeneralStart);
    WriteHeader(st);
    st.WriteTag_Identifier(IOFormat_HeaderGeneralEnd);
    WriteBody(st);
    // Done while the new file is still open, since it needs the handle, and before the rename puts
    // that file in the old one's place.
    KeepModeOf(thefilename, file->Handle());
    // Forces the data to disk before the rename, so that a crash does not leave the name on a
    // half-written file. EINVAL is let through because some file systems do not support syncing.
    if (::fsync(file->Handle()) != 0 && errno != EINVAL) throw EWriteError(IOFormat_WriteFailureText(shown, errno));
    // Closes the file before it is renamed.
    file.reset();
  } catch (const EWriteError&) {
    // The stream's own complaint names neither the file nor the cause.
    const int err = file ? file->LastWriteError() : 0;
    file.reset();
    ::unlink(tmp.c_str());
    if (err != 0) throw EWriteError(IOFormat_WriteFailureText(shown, err));
    throw;
  } catch (...) {
    file.reset();
    ::unlink(tmp.c_str());
    throw;
  }
  if (::rename(tmp.c_str(), thefilename.c_str()) != 0) {
    // Saved at once, since unlink may change errno.
    const int err = errno;
    ::unlink(tmp.c_str());
    throw EFCreateError(IOFormat_WriteFailureText(shown, err));
  }
}

// Answers false only when one of the two signatures does not match. Results of the version and
// header-tag reads are ignored, so a file lacking them is still read on, with the version fields
// keeping their earlier values. ReadHeader and ReadBody must each stop where their part ends,
// because the next read starts right there.
bool TIOFormatHandler::ReadFromFile(const std::string& thefilename) {
  BeforeRead();
  TIOFormatFileStreamHandler file(thefilename, fmOpenRead | fmShareDenyWrite);
  TIOFormatStreamHandler& st = file.StreamHandler();
  if (!ReadClassSignatures(st)) return false;
  ReadClassVersions(st);
  if (!ReadSignature(st)) return false;
  ReadVersion(st);
  ReadHeaderStart(st);
  ReadHeader(st);
  ReadHeaderEnd(st);
  ReadBody(st);
  return true;
}
