// Editing TIFF directories without decoding pictures: TPxTIFFHandler reads every page (IFD) of a
// TIFF with its tag values and strip/tile data, lets callers change tags and pages, and writes a
// new TIFF with every offset recomputed. TPxTagsHandler holds the one directory of a camera
// maker note taken out of EXIF data, in a normalised little-endian form.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/Classes.h"

enum TPxTagType : uint16_t {
  ttUnknown = 0, ttByte = 1, ttAscii = 2, ttShort = 3, ttLong = 4, ttRational = 5, ttSByte = 6,
  ttUndefined = 7, ttSShort = 8, ttSLong = 9, ttSRational = 10, ttFloat = 11, ttDouble = 12,
  ttLongOffset = 13
};

// A tag value handed in and out: none, an integer, a real or a text.
using TPxTagValue = std::variant<std::monostate, int32_t, double, std::string>;

// Raised when pages of the other byte order would be mixed into a handler's pages.
class EPxTIFFHandlerError : public Exception { using Exception::Exception; };

// Bytes per value of TIFF types 1..13; 0 for any other type.
int32_t PxTIFFTypeSize(int32_t Type);
// The name of a tag code ("Unknown" for codes without one).
std::string PxTIFFTagName(int32_t Code);

// The bytes a TIFF's directories claim as their data (values, strips, tiles), kept to tell a damaged
// file: a claim that overlaps another in part names bytes that belong to other data (a count or a
// length running on past its data; a few bytes of it are let pass). The same bytes claimed again
// whole are shared data, allowed up to a bound that keeps a rewrite from growing many times the
// file's size.
class TPxTIFFClaims {
public:
  explicit TPxTIFFClaims(int64_t FileSize);
  // Notes Len bytes at Pos (inside the file); raises EReadError for damage.
  void Claim(int64_t Pos, uint64_t Len);

private:
  std::map<int64_t, int64_t> fClaims;  // start, end (exclusive)
  uint64_t fSharedLeft;
  uint64_t fSlipLeft;  // bytes that values running a little into the next may still overlap
};

// One 12-byte IFD entry, in the byte order of its handler.
struct TPxTIFFEntry {
  uint8_t b[12] = {};
};

class TPxTIFFHandler : public TObject {
public:
  TPxTIFFHandler();
  explicit TPxTIFFHandler(const std::string& FileName);
  explicit TPxTIFFHandler(TStream& Stream);
  ~TPxTIFFHandler() override;
  TPxTIFFHandler(const TPxTIFFHandler&) = delete;
  TPxTIFFHandler& operator=(const TPxTIFFHandler&) = delete;

  // Replace all pages; false for a missing file or a header that is neither "II" nor "MM".
  bool ReadFile(const std::string& FileName);
  bool ReadStream(TStream& Stream);
  // Insert all pages of another TIFF before pageIndex (at the end when it equals the page count).
  // Pages of the other byte order raise EPxTIFFHandlerError while this handler holds pages.
  bool InsertTIFFFile(const std::string& FileName, int32_t pageIndex);
  bool InsertTIFFStream(TStream& Stream, int32_t pageIndex);
  // Any picture the input and output front end reads, saved as a TIFF page (JPEG pictures keep
  // JPEG compression) and inserted before pageIndex. False when the picture cannot be read or
  // written, or for a file that does not exist. (Built with the input and output front end.)
  bool InsertPageAsFile(const std::string& FileName, int32_t pageIndex);
  bool InsertPageAsStream(TStream& Stream, int32_t pageIndex);
  // The picture of a TPixoIO, saved as TIFF with its current parameters; any other object gives
  // false.
  bool InsertPageAsImage(TObject* Image, int32_t pageIndex);
  // One page (0 <= page < count) or, for any other value, all pages. WriteFile replaces the file
  // only once the whole TIFF is written.
  void WriteFile(const std::string& FileName, int32_t page);
  void WriteStream(TStream& Stream, int32_t page);

  int32_t GetPagesCount() const { return static_cast<int32_t>(fPages.size()); }
  int32_t GetTagsCount(int32_t pageIndex) const;
  int32_t InsertPage(int32_t pageIndex);
  int32_t InsertPage(int32_t pageIndex, TPxTIFFHandler& sourceHandler, int32_t sourcePage);
  void DeletePage(int32_t pageIndex);
  void ExchangePage(int32_t Index1, int32_t Index2);
  void MovePage(int32_t CurIndex, int32_t NewIndex);
  void FreeData();

  int32_t FindTag(int32_t pageIndex, int32_t tagCode) const;
  int32_t GetTagCode(int32_t pageIndex, int32_t tagIndex) const;
  TPxTagType GetTagType(int32_t pageIndex, int32_t tagIndex) const;
  int32_t GetTagLength(int32_t pageIndex, int32_t tagIndex) const;
  int32_t GetTagLengthInBytes(int32_t pageIndex, int32_t tagIndex) const;
  std::string GetTagDescription(int32_t pageIndex, int32_t tagIndex) const;

  // Element access; an element outside the value gives 0 (nullptr for GetValueRAW).
  int32_t GetInteger(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const;
  double GetFloat(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const;
  std::string GetString(int32_t pageIndex, int32_t tagIndex) const;
  TPxTagValue GetValue(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const;
  const uint8_t* GetValueRAW(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const;

  void SetValue(int32_t pageIndex, int32_t tagCode, TPxTagType tagType, const TPxTagValue& value);
  void SetValueRAW(int32_t pageIndex, int32_t tagCode, TPxTagType tagType, int32_t dataNum, const void* buffer);
  void DeleteTag(int32_t pageIndex, int32_t tagIndex);
  void ChangeTagCode(int32_t pageIndex, int32_t tagIndex, int32_t newCode);
  void CopyTag(int32_t srcPageIndex, int32_t srcTagIndex, TPxTIFFHandler& source, int32_t dstPageIndex);
  void SaveTagToFile(int32_t pageIndex, int32_t tagIndex, const std::string& fileName);

  bool LittleEndian() const { return !fBigEndian; }
  uint16_t Version() const { return fVersion; }
  void SetVersion(uint16_t Value) { fVersion = Value; }

private:
  using TEntries = std::vector<TPxTIFFEntry>;
  struct TBlock {
    std::vector<uint8_t> data;
    std::unique_ptr<TEntries> list;  // set for a sub-directory
    int64_t from = -1;               // where the data was read from, when it came from a file
  };
  struct TReadState;

  uint16_t Get16(const uint8_t* p) const;
  uint32_t Get32(const uint8_t* p) const;
  void Put16(uint8_t* p, uint16_t v) const;
  void Put32(uint8_t* p, uint32_t v) const;
  uint16_t EntryTag(const TPxTIFFEntry& e) const { return Get16(e.b); }
  uint16_t EntryType(const TPxTIFFEntry& e) const { return Get16(e.b + 2); }
  uint32_t EntryCount(const TPxTIFFEntry& e) const { return Get32(e.b + 4); }
  uint32_t EntryValue(const TPxTIFFEntry& e) const { return Get32(e.b + 8); }
  uint64_t EntryBytes(const TPxTIFFEntry& e) const;
  TPxTIFFEntry MakeEntry(uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value) const;

  bool IsOffsetsTag(uint16_t Tag) const;
  static bool IsSubDirTag(uint16_t Tag);
  bool IsSubDir(const TPxTIFFEntry& e) const;
  int32_t CountsTagOf(uint16_t Tag) const;

  TEntries& Page(int32_t pageIndex);
  const TEntries& Page(int32_t pageIndex) const;
  const TPxTIFFEntry* EntryAt(int32_t pageIndex, int32_t tagIndex) const;
  TBlock* Block(uint32_t Index) const;
  uint32_t AddBlock(std::unique_ptr<TBlock> B);
  void FreeBlock(uint32_t Index);
  const uint8_t* ElementPtr(const TPxTIFFEntry& e, uint32_t Index) const;
  uint32_t ElementAsUInt(const TPxTIFFEntry& e, uint32_t Index, bool* Ok = nullptr) const;
  int32_t FindIn(const TEntries& Entries, int32_t tagCode) const;
  void DeleteEntry(TEntries& Entries, int32_t tagIndex);
  void CopyEntryInto(const TPxTIFFHandler& Source, const TEntries& SrcEntries, const TPxTIFFEntry& e, TEntries& Dst);
  static void SortEntries(TEntries& Entries, const TPxTIFFHandler& H);

  bool ReadPages(TStream& Stream, int32_t pageIndex, bool Replace);
  // Reads the IFD at Offset into Entries; returns the next IFD offset of a page (0: none).
  int64_t ReadIFD(TStream& Stream, int64_t Offset, TEntries& Entries, bool IsPage, TReadState& St, int32_t Depth);
  void LoadImageData(TStream& Stream, TEntries& Entries, TReadState& St);
  // Cuts what the entries claim to what the handler holds: a value's count to the whole elements of
  // its block (the entry left out when none), a strip's or tile's byte count to its block. Reading
  // takes only the bytes a file holds, so a rewrite never makes up data the file lacked.
  void CutToHeld(TEntries& Entries);
  // Sets element Index of a strip or tile byte-count entry (made LONG when its type cannot say it).
  void SetCountElement(TPxTIFFEntry& e, uint32_t Index, uint32_t Value);
  // Writes the IFD at the stream position and its data after it; returns the position of its
  // next-IFD field (written as 0) and leaves the stream at the end of the data.
  int64_t WriteIFD(TStream& Stream, TEntries& Entries, bool IsPage);
  void WriteZero(TStream& Stream, int64_t Count);
  // Places, right after the header, the maker notes that hold only at their old offset.
  void PlaceMakerNotes(TStream& Stream, int64_t Start, const std::vector<int32_t>& Pages);

  bool fBigEndian = false;
  uint16_t fVersion = 42;
  std::vector<std::unique_ptr<TEntries>> fPages;
  std::vector<std::unique_ptr<TBlock>> fBuffers;
  // Maker-note blocks written ahead of the directories, with their positions (while writing).
  std::vector<std::pair<const TBlock*, int64_t>> fPlaced;
};

// ----------------------------------------------------------------- maker notes

enum TPxEXIFMakerNoteBase { pxmnAbsolute, pxmnTIFFHeader };
enum TPxEXIFMakerNoteHeaderType { pxmnNONE, pxmnTIFF, pxmnIFDOFFSET };
enum TPxEXIFMakerNoteByteOrder { pxboFromEXIF, pxboFromTIFFHeader, pxboLittleEndian, pxboBigEndian };

struct TTIFFHeader {
  uint16_t Id = 0;
  uint16_t Ver = 0;
  uint32_t PosIFD = 0;
};

struct TPxEXIFMakerNoteDeviceInfo {
  std::string signature;
  TPxEXIFMakerNoteBase base = pxmnAbsolute;
  TPxEXIFMakerNoteHeaderType headerType = pxmnNONE;
  TTIFFHeader TIFFHeader;
  TPxEXIFMakerNoteByteOrder byteOrder = pxboFromEXIF;
};

// The known maker-note layouts; row 0 is the default used when no signature matches.
const std::vector<TPxEXIFMakerNoteDeviceInfo>& PxEXIFMakerNoteTable();

// How the value offsets of a maker note are counted, which decides whether it may move when the
// EXIF around it is rewritten: from the note itself or its own header (it moves freely), from the
// start of the enclosing TIFF structure with every value inside the note (it moves once those
// offsets are shifted), or not known (it stays where it was, or its offsets break).
enum class TPxMakerNoteAnchor { SelfRelative, Absolute, Unknown };
// OldPos is the note's offset from the start of its TIFF structure (-1 when not known). A note of
// a layout said to count from its enclosing TIFF is taken as self-relative when its values lie
// inside it only when counted from its own start.
TPxMakerNoteAnchor PxMakerNoteAnchor(const uint8_t* Note, size_t Size, bool ExifLittle, int64_t OldPos);
// Shifts the value offsets of an absolute maker note by NewPos - OldPos, for a note moved from
// OldPos to NewPos; false (nothing changed) unless its anchor is TPxMakerNoteAnchor::Absolute.
bool PxMakerNoteRelocate(std::vector<uint8_t>& Note, bool ExifLittle, int64_t OldPos, int64_t NewPos);
// Points the offset of a Canon note's original decision data (which counts from the start of a
// JPEG file, from the TIFF header in others) at where the note holds that data, for the note at
// NotePos counted the same way; false (nothing changed) without such an offset or data in the note.
bool PxMakerNotePointDecisionData(uint8_t* Note, size_t Size, bool ExifLittle, int64_t NotePos);
// The preview a note at NotePos (from the start of its TIFF structure) points at with a start and
// a length entry: its bytes as Begin and End counted from the note's start; false without one.
bool PxMakerNotePreviewSpan(const uint8_t* Note, size_t Size, bool ExifLittle, int64_t NotePos, int64_t& Begin,
                            int64_t& End);
// Points those entries at a preview of Length bytes at Begin, counted from the note's start; false
// (nothing changed) without such entries or where the start cannot be written.
bool PxMakerNotePointPreview(uint8_t* Note, size_t Size, bool ExifLittle, int64_t NotePos, int64_t Begin, uint32_t Length);

class TPxTagsHandler : public TObject {
public:
  TPxTagsHandler();
  ~TPxTagsHandler() override = default;
  TPxTagsHandler(const TPxTagsHandler&) = delete;
  TPxTagsHandler& operator=(const TPxTagsHandler&) = delete;

  void Clear();
  void Assign(const TPxTagsHandler& source);
  // Reads a maker note of size bytes from the stream's position; littleEndian is the byte order
  // of the enclosing EXIF data, TIFFBase the stream position of its TIFF header (absolute value
  // offsets count from there). A note without a readable directory leaves the handler cleared,
  // all but the original note.
  void ReadFromStream(TStream& stream, int32_t size, bool littleEndian, int64_t TIFFBase = 0);
  // Writes the maker note at the stream's position in the byte order it was read in; returns the
  // bytes written, or 0 (stream back at its start) for a note over 65,000 bytes.
  int32_t WriteToStream(TStream& stream);
  // Writes the note byte for byte as it was read, so that whatever its directory does not
  // describe survives a rewrite of the EXIF around it. A self-relative note is written at the
  // stream position (even); any other stays at its old offset when that is not behind the
  // position; else an absolute note is moved with its offsets shifted, and a note of unknown
  // layout is copied unchanged. At: where it starts, counted from TIFFBase. Returns the bytes
  // written, 0 (nothing written) without an original note.
  int32_t WriteOriginalToStream(TStream& stream, int64_t TIFFBase, uint32_t& At);
  // Takes into the note the data its pointers reach outside it, from Source, the file it was read
  // from, whose TIFF structure starts at TIFFBase: the values of its directory, its sub-directories
  // and their values, and its preview, appended to the note with their offsets rewritten (a footer
  // stating the note's place stays last). What the file does not hold is not made up: a value it
  // lacks is stated empty (count 0), a preview it holds in part keeps that part and states its
  // length. A preview lying whole from KeepFrom on (a position in Source: the bytes after a JPEG's
  // picture, which a road that keeps them leaves where they are) is not taken; -1 takes it wherever
  // it lies.
  // False when nothing changed.
  bool TakeAlong(TStream& Source, int64_t TIFFBase, int64_t KeepFrom = -1);
  // Leaves out the preview TakeAlong took, or one the note holds after all its other data (its
  // start and length entries then leave its directory), for an output that cannot hold it; false
  // when there is none such.
  bool LeaveOutTakenAlong();
  // Has WriteOriginalToStream move a note whose offsets count from the TIFF start (shifting them)
  // rather than pad up to its old offset, for an output whose room is short; false when the note
  // would not be padded or cannot be moved.
  bool MoveRatherThanPad();
  void Update();

  bool TagExists(int32_t Tag) const;
  int32_t TagLength(int32_t Tag) const;
  int32_t GetInteger(int32_t Tag) const;
  int32_t GetIntegerIndexed(int32_t Tag, int32_t index) const;
  double GetRational(int32_t Tag, double defaultValue) const;
  double GetRationalIndexed(int32_t Tag, int32_t index, double defVal) const;
  int32_t GetIntegerArray(int32_t Tag, std::vector<uint32_t>& ar) const;
  std::vector<uint8_t> GetRawData(int32_t Tag) const;
  std::string GetString(int32_t Tag) const;
  std::string GetMiniString(int32_t Tag) const;

  TMemoryStream& Data() { return fData; }
  const uint8_t* UnparsedData() const { return fUnparsedData.empty() ? nullptr : fUnparsedData.data(); }
  int32_t UnparsedDataLength() const { return static_cast<int32_t>(fUnparsedData.size()); }
  void SetUnparsedData(const void* Data, int32_t Length);
  const TPxEXIFMakerNoteDeviceInfo& EXIFMakerInfo() const { return fEXIFMakerInfo; }
  // The note as read (also one whose directory could not be read), its offset from the start of
  // its TIFF structure (-1: not known) and the byte order of that structure.
  const std::vector<uint8_t>& OriginalNote() const { return fOriginal; }
  int64_t OriginalOffset() const { return fOriginalOffset; }
  bool OriginalLittleEndian() const { return fOriginalLittle; }

private:
  struct TEntry {
    uint16_t Tag, Type;
    uint32_t Count, Value;
  };
  const TEntry* Find(int32_t Tag) const;
  uint64_t Bytes(const TEntry& e) const;
  const uint8_t* At(uint64_t Pos, uint64_t Len) const;

  std::vector<uint8_t> fUnparsedData;
  TPxEXIFMakerNoteDeviceInfo fEXIFMakerInfo;
  bool fLittle = true;  // the byte order the note was read in, used again for writing
  mutable TMemoryStream fData;
  std::vector<TEntry> fIFD;  // the entries copied out of fData
  std::vector<uint8_t> fOriginal;
  std::vector<uint8_t> fBare;  // fOriginal without the preview TakeAlong took (empty: none taken)
  int64_t fOriginalOffset = -1;
  bool fOriginalLittle = true;
  bool fMoveRatherThanPad = false;
};
