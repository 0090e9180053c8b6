// Small helpers every format reader and writer here shares: the abort flag and progress of the
// progress record, checked writes, byte-order reads from memory, the sizes a decoder may allocate,
// and the row colour conversion with a fallback for when no conversion hook is installed.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "imaging/core/PxSettings.h"
#include "imaging/io/PxIOTypes.h"
#include "platform/Classes.h"

class TIOParamsVals;
class TPxBitmap;

inline bool PxCodecAborted(const TProgressRec& Progress) { return Progress.Aborting && Progress.Aborting->load(); }
inline void PxCodecAbort(TProgressRec& Progress) {
  if (Progress.Aborting) *Progress.Aborting = true;
}
inline void PxCodecReport(TProgressRec& Progress, int32_t Percent) {
  if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, Percent);
}
// Reports trunc(Done x per1) when it differs from Last (which it updates).
void PxCodecReportRows(TProgressRec& Progress, int64_t Done, int32_t& Last);

// Writes Count bytes; a short write sets the abort flag. Returns whether all were taken.
bool PxCodecWrite(TStream& Stream, TProgressRec& Progress, const void* Buffer, int64_t Count);
inline bool PxCodecWriteByte(TStream& Stream, TProgressRec& Progress, uint8_t B) {
  return PxCodecWrite(Stream, Progress, &B, 1);
}
bool PxCodecWriteWord(TStream& Stream, TProgressRec& Progress, uint16_t V);    // little-endian
bool PxCodecWriteDWord(TStream& Stream, TProgressRec& Progress, uint32_t V);   // little-endian

// A stream that passes everything to another one and sets the abort flag when a write falls
// short, for coders that write without looking at the result.
class TPxCheckedWriteStream : public TStream {
public:
  TPxCheckedWriteStream(TStream& Target, TProgressRec& Progress) : fTarget(Target), fProgress(Progress) {}
  int32_t Read(void* Buffer, int32_t Count) override { return fTarget.Read(Buffer, Count); }
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return fTarget.Seek(Offset, Origin); }
  int64_t Size() override { return fTarget.Size(); }
  void SetSize(int64_t NewSize) override { fTarget.SetSize(NewSize); }

private:
  TStream& fTarget;
  TProgressRec& fProgress;
};

// Reads Count bytes; fewer when the stream ends. The part not read is zero-filled.
int32_t PxCodecRead(TStream& Stream, void* Buffer, int32_t Count);

// Each byte with its bits in the opposite order (TIFF fill order 2).
extern const std::array<uint8_t, 256> PxReversedBits;

inline uint16_t PxGetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t PxGetLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t PxGetBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t PxGetBE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[2]) << 8) |
         static_cast<uint32_t>(p[3]);
}
inline void PxPutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PxPutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Level V of a field whose top level is Max (1 or more) on the 8-bit scale, rounded, so that a
// field of any width reaches white.
inline uint8_t PxLevelTo8(uint64_t V, uint64_t Max) { return static_cast<uint8_t>((V * 255 + Max / 2) / Max); }

// What the last reads on this thread found besides plain damage, for the message the program
// shows with the picture or in place of it: a variant of a format that no reader here handles
// (with the kind of file, as the reader knows it whatever the file's name, and the reader's
// reason), or data that end before the picture does.
struct TPxCodecNote {
  bool Unsupported = false;
  bool Truncated = false;
  bool NoPicture = false;  // a sound file of the format that holds no picture (Why says what it holds)
  bool TooLarge = false;   // a picture past the size any reader here allocates (Why gives both sizes)
  bool Broken = false;     // refused as damaged (Why says what is wrong)
  // All of the picture's data are there, the file ends before the marker that ends them.
  bool EndMissing = false;
  std::string Kind;  // "PSD", "TGA" ...
  std::string Why;
  // Read with damage the reader got past: where ("page 1 is damaged from row 40 on ..."); the
  // picture is shown and this goes with it.
  std::string Damage;
};
void PxCodecNoteClear();
void PxCodecNoteUnsupported(const std::string& Kind, const std::string& Why);
void PxCodecNoteTruncated();
void PxCodecNoteEndMissing(bool Missing);
// Keeps the note of a missing end marker as it was over a read of a stream inside another file
// (a TIFF strip, a thumbnail, a DICOM frame), which ends where its container says, not where the
// file does.
class TPxCodecEndMissingKeeper {
public:
  TPxCodecEndMissingKeeper();
  ~TPxCodecEndMissingKeeper() { PxCodecNoteEndMissing(fWas); }
  TPxCodecEndMissingKeeper(const TPxCodecEndMissingKeeper&) = delete;
  TPxCodecEndMissingKeeper& operator=(const TPxCodecEndMissingKeeper&) = delete;

private:
  bool fWas;
};
void PxCodecNoteDamaged(const std::string& Where);
// The damage of a picture whose pixels name palette entries it lacks.
inline constexpr const char* kPxPastPaletteDamage = "its pixels name colours past the end of its palette (they are shown black)";
void PxCodecNoteNoPicture(const std::string& Kind, const std::string& Why);
void PxCodecNoteTooLarge(int64_t Width, int64_t Height, int64_t BitsPerPixel);
void PxCodecNoteBroken(const std::string& What);
TPxCodecNote PxCodecLastNote();
// Puts back a note taken on another thread (a read done off the window's thread).
void PxCodecNoteRestore(const TPxCodecNote& Note);
// The last note in words for a message: "this kind of TIFF file is not supported: ...", that the
// file holds no picture, that its picture is too large, that it is damaged and how, or that it
// ends before its picture; empty when the reads noted none.
std::string PxCodecNoteText();

// Decoded pictures are never larger than this, whatever a header claims: in bytes, and in pixels
// (the editor's own limit: every picture it opens becomes 24 bits a pixel, whatever its depth).
constexpr int64_t kPxCodecMaxImageBytes = int64_t{1} << 30;
constexpr int64_t kPxCodecMaxPixels = int64_t{1} << 28;
// Pictures up to this size are allocated without looking at the data behind them; larger ones
// only when the compressed data present could expand to them (DataBytes x MaxRatio). A header
// with no data behind it (DataBytes 0) is refused as truncated; DataBytes -1 stands for a reader
// that cannot tell, which gets the allowance alone.
constexpr int64_t kPxCodecFreeImageBytes = int64_t{64} << 20;
// Width x Height pixels of BitsPerPixel, computed in 64 bits, against both rules. Every reader asks
// this before it allocates a picture, an alpha channel or a canvas from a header's size (DataBytes:
// the bytes the stream still holds; MaxRatio: the most one byte of its coding can expand to). A
// size past kPxCodecMaxImageBytes or kPxCodecMaxPixels is noted as too large.
bool PxCodecSizeAllowed(int64_t Width, int64_t Height, int64_t BitsPerPixel, int64_t DataBytes, int64_t MaxRatio);

// Rows First..Last of Bitmap made copies of row Source. Past the end of a reader's data every row
// decodes alike (from nothing), so a reader decodes one such row and copies it to the rest at once
// rather than decoding each from a stream that has ended.
void PxCodecRepeatRow(TPxBitmap* Bitmap, int32_t Source, int32_t First, int32_t Last);

// Converts Width pixels of one row between layouts through the global conversion hook, or, when
// none is installed, by plain formulas (pairs not covered leave the output as it is).
void PxCodecConvertRow(const void* In, TPxColorSpace InSpace, void* Out, TPxColorSpace OutSpace, int32_t Width,
                       TIOParamsVals* Params);

// Windows-1252 text of a file and back (the UTF-8 text of the program).
std::string PxCodecAnsiToText(const char* Bytes, size_t Length);

// Expands PackBits runs of In into Out; never reads past InSize nor writes past OutSize bytes (a
// short input leaves the rest of Out as it was). Returns the bytes written.
size_t PxUnpackBits(const uint8_t* In, size_t InSize, uint8_t* Out, size_t OutSize);
