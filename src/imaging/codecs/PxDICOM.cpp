/*
 * Reads DICOM data: it walks the tagged elements of a dataset, keeps them as a tree of tags, and
 * gathers those that describe the picture in a context. The pixel data element at the top level
 * triggers the decoding from within the parse, so what the picture needs must have been read
 * before it. One frame is then collected, from native bytes or from encapsulated fragments, and
 * the transfer syntax picks the decoder; most grey results go through a shared rescale and window
 * step. A deflated dataset stops the first parse and is parsed again from an inflated copy in
 * memory. Failures set the abort flag, while kinds of data that are recognised but not handled
 * raise EPxDICOMError.
 */
#include "imaging/codecs/PxDICOM.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "imaging/codecs/CodecCommon.h"
#include "imaging/core/PxDICOMDict.h"
#include "imaging/core/PxStreams.h"
#include "imaging/core/PxUtils.h"
#include "imaging/io/PxJ2000.h"
#include "imaging/io/PxJPEG.h"
#include "imaging/processing/PxChannels.h"

namespace {

// Sequences nest no deeper than this; deeper data is kept as raw bytes.
constexpr int32_t kMaxSequenceDepth = 32;

// Explicit little-endian whose dataset after the file meta group is one raw deflate stream.
const char* const kDeflatedSyntax = "1.2.840.10008.1.2.1.99";

// Indexed by the data type of a dictionary entry, so the order has to follow the enumeration up to
// dt_xs.
const char* const kVRNames[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "LO", "LT", "OB", "OF",
                                "OW", "PN", "SH", "SL", "SQ", "SS", "ST", "TM", "UI", "UL", "US", "UT"};

// One context serves one pass over a stream. ParseElement fills it from top-level elements, and
// BuildImage and the decoders work from it. The references belong to the caller and have to
// outlive the pass.
struct TDICOMContext {
  TDICOMContext(TIOParamsVals& P, TPxBitmap* B, TProgressRec& R, TStream& S) : IOParams(P), Bitmap(B), Progress(R), Stream(S) {}
  TIOParamsVals& IOParams;
  TPxBitmap* Bitmap;
  TProgressRec& Progress;
  TStream& Stream;
  int64_t StreamSize = 0;
  bool Preview = false;
  bool Implicit = false;
  // Holds for the dataset alone: group 2 is little-endian in every file, and the readers test for
  // it.
  bool LittleEndian = true;
  std::string TransferSyntax;
  // -1 means that no such element was met. ThumbPos is pixel data that start as a plain JPEG file,
  // ImagePos any other pixel data.
  int64_t ThumbPos = -1, ImagePos = -1;
  int64_t ImageLength = 0;  // the pixel data element's length (0xFFFFFFFF: encapsulated)
  int32_t SamplesPerPixel = 1;
  std::string PhotometricInterpretation;
  int32_t PlanarConfiguration = 0;
  int32_t FrameCount = 1;
  int32_t PixelRepresentation = 0;
  int32_t Width = 0, Height = 0, BitsAllocated = 0, BitsStored = 0, BytesPerChannel = 0;
  std::vector<uint16_t> RMap, GMap, BMap;
  // Each palette's descriptor (entries, first value mapped, bits an entry) and its segmented data.
  struct TPaletteDescriptor {
    int32_t First = 0, Bits = 16;
    std::vector<uint16_t> Segments;
  } Palettes[3];
  int32_t HighBit = -1;  // -1: none given (the stored bits end at the top of BitsStored)
  // The modality LUT in place of the rescale: entries for the stored values from ModalityFirst on.
  std::vector<uint16_t> ModalityLUT;
  int32_t ModalityFirst = 0;
  // -1 in the centre or the width stands for a missing window; both are needed for one to be
  // applied.
  double WindowCenter = -1, WindowWidth = -1, RescaleIntercept = 0, RescaleSlope = 1;
  // Raised when parsing fails or ends at the top level; it keeps every list from reading on.
  bool Stop = false;
  bool Inflated = false;   // the stream holds the deflated dataset inflated
  int64_t DeflateAt = -1;  // where the deflated dataset starts (parsing stops there)
};

void NoteUnsupported(const std::string& Why) { PxCodecNoteUnsupported("DICOM", Why); }

// The sample layout of the pixel data, for the message on one no branch reads.
void NoteLayoutUnsupported(const TDICOMContext& C) {
  NoteUnsupported("pictures of " + std::to_string(C.SamplesPerPixel) +
                  (C.SamplesPerPixel == 1 ? " sample" : " samples") + " of " + std::to_string(C.BitsStored) +
                  " bits (" + std::to_string(C.BitsAllocated) + " allocated), " +
                  (C.PhotometricInterpretation.empty() ? std::string("no photometric interpretation")
                                                       : C.PhotometricInterpretation) +
                  ", in the transfer syntax " + (C.TransferSyntax.empty() ? std::string("implicit little-endian")
                                                                           : C.TransferSyntax) +
                  " cannot be read");
}

uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>(v >> 8 | v << 8); }
uint32_t Swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

bool ReadBytes(TStream& S, void* P, int32_t N) { return S.Read(P, N) == N; }

// Drops spaces and control characters at both ends. Values are padded to an even length with a
// space or a zero byte, and either would spoil the comparisons with fixed texts.
std::string Trimmed(const std::string& S) {
  size_t a = 0, b = S.size();
  while (a < b && (static_cast<unsigned char>(S[a]) <= ' ')) ++a;
  while (b > a && (static_cast<unsigned char>(S[b - 1]) <= ' ')) --b;
  return S.substr(a, b - a);
}

std::string Upper(std::string S) {
  for (char& c : S) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return S;
}

// The number before the first backslash ("." or "," as separator); -1 when it is none.
double DecimalValue(const std::string& Text) {
  // "40\80" gives 40 and "1,5" gives 1.5, while "12x" gives -1 because the whole text has to be a
  // number. The -1 is also what the window fields hold when nothing was given.
  std::string t = Trimmed(Text.substr(0, Text.find('\\')));
  std::replace(t.begin(), t.end(), ',', '.');
  if (t.empty()) return -1;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str() || *end != 0 || !std::isfinite(v)) return -1;
  return v;
}

// "xs" says that the dictionary does not settle the representation, so the file's own letters
// decide. "!!" marks items and their delimiters, which have no representation in any encoding.
std::string DictionaryVR(uint16_t Group, uint16_t Element) {
  const TPxDICOMDictEntry* e = PxDICOMFindDictEntry(Group, Element);
  if (!e) return "xs";
  if (Group == 0xFFFE && (Element == 0xE000 || Element == 0xE00D || Element == 0xE0DD)) return "!!";
  if (e->DataType < dt_xs) return kVRNames[e->DataType];
  return "xs";
}

// Representations whose explicit form has two reserved bytes and a 4-byte length: the classic
// OB, OW, SQ, UN and UT, and the ones later editions added with the same layout.
bool LongExplicitVR(const std::string& VR) {
  static const char* const kLong[] = {"OB", "OW", "SQ", "UN", "UT", "OD", "OF", "OL", "OV", "SV", "UC", "UR", "UV"};
  for (const char* v : kLong)
    if (VR == v) return true;
  return false;
}

// Bytes in one value; text and everything else not listed count byte by byte. ParseElement divides
// the length by it to see whether an element holds a single number.
int32_t ValueSize(const std::string& VR) {
  if (VR == "SS" || VR == "US") return 2;
  if (VR == "UL" || VR == "SL" || VR == "FL") return 4;
  if (VR == "FD") return 8;
  return 1;
}

// A Length of 0xFFFFFFFF means undefined: the content runs up to a delimiter.
struct TElementHeader {
  uint16_t Group = 0, Element = 0;
  std::string VR;
  uint32_t Length = 0;
};

// Decides between explicit and implicit form for each element by itself. Two capital letters after
// the tag mean explicit; in the implicit form these bytes are the low half of the length, 0A 00
// for ten bytes. The name kept in VR comes from the dictionary when it has one, but the layout of
// the length follows the letters in the file. On success the stream stands at the value.
bool ReadHeader(TDICOMContext& C, TElementHeader& H) {
  uint8_t b[4];
  if (!ReadBytes(C.Stream, b, 4)) return false;
  H.Group = PxGetLE16(b);
  H.Element = PxGetLE16(b + 2);
  // Tested on the group as read, before any swap: in a big-endian dataset group 0x0028 first
  // appears as 0x2800.
  const bool swap = H.Group != 2 && !C.LittleEndian;
  if (swap) {
    H.Group = Swap16(H.Group);
    H.Element = Swap16(H.Element);
  }
  H.VR = DictionaryVR(H.Group, H.Element);
  uint8_t v[2];
  if (!ReadBytes(C.Stream, v, 2)) return false;
  const bool explicitVR = H.Group == 2 || (v[0] >= 'A' && v[0] <= 'Z' && v[1] >= 'A' && v[1] <= 'Z');
  // Item headers go to the other branch even in explicit files, as a 4-byte length follows their
  // tag directly.
  if (explicitVR && H.VR != "!!") {
    const std::string letters{static_cast<char>(v[0]), static_cast<char>(v[1])};
    if (H.VR == "xs") H.VR = letters;
    if (LongExplicitVR(letters)) {
      // Two reserved bytes, then the length, which makes this header 12 bytes long instead of 8.
      uint8_t l[6];
      if (!ReadBytes(C.Stream, l, 6)) return false;
      H.Length = PxGetLE32(l + 2);
      if (swap) H.Length = Swap32(H.Length);
    } else {
      uint8_t l[2];
      if (!ReadBytes(C.Stream, l, 2)) return false;
      H.Length = PxGetLE16(l);
      if (swap) H.Length = Swap16(static_cast<uint16_t>(H.Length));
    }
  } else {
    uint8_t l[2];
    if (!ReadBytes(C.Stream, l, 2)) return false;
    // The two bytes already taken as possible letters are the low half of the 4-byte length.
    H.Length = static_cast<uint32_t>(v[0]) | static_cast<uint32_t>(v[1]) << 8 | static_cast<uint32_t>(l[0]) << 16 |
               static_cast<uint32_t>(l[1]) << 24;
    if (swap) H.Length = Swap32(H.Length);
  }
  return true;
}

// Meant for single values of 1, 2 or 4 bytes; the caller checks the size first. Group 2 is exempt
// from swapping, as in ReadHeader.
uint32_t NumberValue(const TDICOMContext& C, uint16_t Group, const uint8_t* P, int32_t Size) {
  const bool swap = Group != 2 && !C.LittleEndian;
  if (Size == 1) return P[0];
  if (Size == 2) return swap ? Swap16(PxGetLE16(P)) : PxGetLE16(P);
  return swap ? Swap32(PxGetLE32(P)) : PxGetLE32(P);
}

void BuildImage(TDICOMContext& C);

bool ParseList(TDICOMContext& C, TPxDICOMTags& Tags, int32_t Depth, int64_t End, bool StopAtDelimiter);

// Reads the items of a sequence of undefined length up to its delimiter: the first item's
// elements into Child, the others walked over.
bool ParseUndefinedSequence(TDICOMContext& C, TPxDICOMTags& Child, int32_t Depth) {
  bool first = true;
  // Eight bytes are the shortest header. Running out of data before the sequence delimiter counts
  // as failure.
  while (C.Stream.Position() + 8 <= C.StreamSize) {
    TElementHeader h;
    if (!ReadHeader(C, h)) return false;
    if (h.Group == 0xFFFE && h.Element == 0xE0DD) return true;
    // Nothing but items may stand directly in a sequence, so another tag means that the position
    // is lost.
    if (h.Group != 0xFFFE || h.Element != 0xE000) return false;
    // The later items are parsed too, since one of undefined length ends where its own delimiter
    // is found; their tags are thrown away.
    TPxDICOMTags scratch;
    TPxDICOMTags& into = first ? Child : scratch;
    first = false;
    if (h.Length == 0xFFFFFFFFu) {
      if (!ParseList(C, into, Depth + 1, C.StreamSize, true)) return false;
    } else {
      const int64_t end = C.Stream.Position() + h.Length;
      if (end > C.StreamSize) return false;
      if (!ParseList(C, into, Depth + 1, end, false)) return false;
      // Moves to the item's stated end, wherever the last element inside it has stopped.
      C.Stream.SetPosition(end);
    }
  }
  return false;
}

// One element; false when parsing has to stop.
bool ParseElement(TDICOMContext& C, TPxDICOMTags& Tags, int32_t Depth, bool& Delimiter) {
  // Reads a header, then either starts the picture, parses a nested sequence or loads the value;
  // top-level values are also copied into the context, and the tag is stored last. A false result
  // ends the list it was called for, and at the top level the whole parse.
  const int64_t at = C.Stream.Position();
  if (at + 8 > C.StreamSize) return false;
  if (Depth == 0 && !C.Inflated && C.TransferSyntax == kDeflatedSyntax) {
    // The file meta group ends where the deflated dataset begins.
    uint8_t g[2];
    // The group is looked at and the position put back, so that DeflateAt names the first byte of
    // the compressed data. The second pass has Inflated set and goes on past this point.
    if (!ReadBytes(C.Stream, g, 2)) return false;
    C.Stream.SetPosition(at);
    if (PxGetLE16(g) != 2) {
      C.DeflateAt = at;
      return false;
    }
  }
  TElementHeader h;
  if (!ReadHeader(C, h)) return false;
  // Reported instead of stored; ParseList knows whether it is waiting for a delimiter.
  if (h.Group == 0xFFFE && (h.Element == 0xE00D || h.Element == 0xE0DD)) {
    Delimiter = true;
    return true;
  }
  const int64_t valueAt = C.Stream.Position();
  const int64_t left = C.StreamSize - valueAt;
  const bool undefined = h.Length == 0xFFFFFFFFu;
  // An undefined length is no byte count, so size and count are 0 and no number is taken from it.
  const int32_t size = undefined ? 0 : ValueSize(h.VR);
  const int64_t count = undefined ? 0 : h.Length / size;

  // Limited to the top level: pixel data inside a sequence, such as an icon, are kept as an
  // ordinary value.
  if (h.Group == 0x7FE0 && h.Element == 0x0010 && Depth == 0) {
    uint8_t p[4] = {0, 0, 0, 0};
    const int32_t got = C.Stream.Read(p, 4);
    C.Stream.SetPosition(valueAt);
    // Looks for the start of a JFIF file, FF D8 FF E0, also with the bytes of each 16-bit word
    // swapped. Encapsulated data begin with an item tag and do not match. On a match the place is
    // noted and parsing goes on, so that real pixel data can still follow.
    const bool jfif = got == 4 && ((p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF && p[3] == 0xE0) ||
                                   (p[0] == 0xD8 && p[1] == 0xFF && p[2] == 0xE0 && p[3] == 0xFF));
    if (jfif) {
      C.ThumbPos = valueAt;
    } else {
      C.ImagePos = valueAt;
      C.ImageLength = h.Length;
      // The tag is listed without its bytes, and the picture is built at once. The false below
      // then ends the parse, so elements behind the pixel data are not read.
      Tags.AddTag(h.Group, h.Element, h.VR, nullptr, -1, nullptr);
      BuildImage(C);
      return false;
    }
  }

  std::unique_ptr<uint8_t[]> value;
  std::unique_ptr<TPxDICOMTags> child;
  int32_t valueLen = -1;
  uint32_t number = 0;
  bool haveNumber = false;
  if (h.VR == "SQ" && undefined) {
    child = std::make_unique<TPxDICOMTags>();
    // The end of an undefined sequence is found by reading through it. When that fails, or the
    // nesting is too deep to try, what was gathered is stored and parsing stops, as the next
    // element cannot be located.
    if (Depth >= kMaxSequenceDepth || !ParseUndefinedSequence(C, *child, Depth + 1)) {
      Tags.AddTag(h.Group, h.Element, h.VR, nullptr, -1, std::move(child));
      return false;
    }
  } else if (h.Length > 0 && static_cast<int64_t>(h.Length) <= left) {
    bool parsed = false;
    // With a known length the first item alone is parsed, and the end of the sequence is reached
    // by position. An item that is empty, of undefined length or larger than its sequence leaves
    // the value as raw bytes.
    if (h.VR == "SQ" && Depth < kMaxSequenceDepth && h.Length >= 8) {
      TElementHeader item;
      if (ReadHeader(C, item) && item.Group == 0xFFFE && item.Element == 0xE000 && item.Length != 0xFFFFFFFFu &&
          item.Length > 0 && static_cast<int64_t>(item.Length) <= valueAt + h.Length - C.Stream.Position()) {
        child = std::make_unique<TPxDICOMTags>();
        const int64_t end = C.Stream.Position() + item.Length;
        ParseList(C, *child, Depth + 1, end, false);
        parsed = !C.Stop;
      }
      // Back to the start of the value, because the raw copy below has to include the item header
      // just read.
      C.Stream.SetPosition(valueAt);
      if (!parsed) child.reset();
    }
    if (!parsed) {
      // One byte more than the value, set to zero, so that text can be used as a C string.
      value = std::make_unique<uint8_t[]>(static_cast<size_t>(h.Length) + 1);
      if (!ReadBytes(C.Stream, value.get(), static_cast<int32_t>(h.Length))) return false;
      value[h.Length] = 0;
      valueLen = static_cast<int32_t>(h.Length);
      // Set for exactly one value. An element that should hold one number but holds several leaves
      // the context field at its default.
      if (count == 1 && (size == 1 || size == 2 || size == 4)) {
        number = NumberValue(C, h.Group, value.get(), size);
        haveNumber = true;
      }
    }
    C.Stream.SetPosition(valueAt + h.Length);
  } else if (h.Length > 0 && !undefined) {
    // Longer than what is left: kept without value, and nothing follows it.
    Tags.AddTag(h.Group, h.Element, h.VR, nullptr, -1, nullptr);
    return false;
  }
  const std::string text = value ? std::string(reinterpret_cast<const char*>(value.get()), static_cast<size_t>(valueLen)) : "";
  const uint16_t g = h.Group, e = h.Element;
  if (Depth == 0) {
    if (g == 0x0002 && e == 0x0010) {
      // Going through c_str() ends the text at its first zero byte before the spaces are cut.
      C.TransferSyntax = Trimmed(std::string(text.c_str()));
      // Takes effect with the next element. The rest of group 2 is read little-endian regardless.
      if (C.TransferSyntax == "1.2.840.10008.1.2.2") C.LittleEndian = false;
    } else if (g == 0x0028) {
      // Whichever of the two bit counts comes first also fills the other, in case that one is
      // missing. Allocated 16 sets both to 16, and stored 12 then changes the stored count alone;
      // BytesPerChannel keeps the larger need, 2 here.
      auto bits = [&](int32_t v, bool stored) {
        v = std::clamp(v, 0, 64);
        (stored ? C.BitsStored : C.BitsAllocated) = v;
        int32_t& other = stored ? C.BitsAllocated : C.BitsStored;
        if (other == 0) other = v;
        C.BytesPerChannel = std::max(C.BytesPerChannel, (v + 7) / 8);
      };
      switch (e) {
        case 0x0002: if (haveNumber) C.SamplesPerPixel = static_cast<int32_t>(number); break;
        case 0x0004: C.PhotometricInterpretation = Upper(Trimmed(std::string(text.c_str()))); break;
        case 0x0006: if (haveNumber) C.PlanarConfiguration = static_cast<int32_t>(number); break;
        // The frame count is written as decimal text. Anything but a positive whole number below
        // 2^30 is taken as 1, so FrameCount is at least 1 from here on.
        case 0x0008: {
          const std::string t = Trimmed(std::string(text.c_str()));
          char* end = nullptr;
          const long v = std::strtol(t.c_str(), &end, 10);
          C.FrameCount = (!t.empty() && *end == 0 && v > 0 && v < (1L << 30)) ? static_cast<int32_t>(v) : 1;
          break;
        }
        case 0x0010: if (haveNumber) C.Height = static_cast<int32_t>(number & 0xFFFF); break;
        case 0x0011: if (haveNumber) C.Width = static_cast<int32_t>(number & 0xFFFF); break;
        case 0x0100: if (haveNumber) bits(static_cast<int32_t>(number), false); break;
        case 0x0101: if (haveNumber) bits(static_cast<int32_t>(number), true); break;
        case 0x0102: if (haveNumber) C.HighBit = static_cast<int32_t>(number & 0xFFFF); break;
        case 0x0103: if (haveNumber) C.PixelRepresentation = static_cast<int32_t>(number); break;
        case 0x1101:
        case 0x1102:
        case 0x1103:
          // Three 16-bit words: the number of entries, the first value mapped and the bits of an
          // entry. The first is not kept, as the tables are sized by their data.
          if (valueLen >= 6) {
            auto word = [&](int32_t i) {
              const uint16_t w = PxGetLE16(value.get() + 2 * i);
              return C.LittleEndian ? w : Swap16(w);
            };
            C.Palettes[e - 0x1101].First = word(1);
            C.Palettes[e - 0x1101].Bits = word(2);
          }
          break;
        case 0x1221:
        case 0x1222:
        case 0x1223: {
          std::vector<uint16_t>& seg = C.Palettes[e - 0x1221].Segments;
          // valueLen is -1 without a value, hence the lower bound of 0.
          seg.resize(static_cast<size_t>(std::max(valueLen, 0) / 2));
          for (size_t i = 0; i < seg.size(); ++i) {
            const uint16_t w = PxGetLE16(value.get() + 2 * i);
            seg[i] = C.LittleEndian ? w : Swap16(w);
          }
          break;
        }
        case 0x1050: C.WindowCenter = DecimalValue(text); if (C.WindowCenter == 0) C.WindowCenter = -1; break;
        case 0x1051: C.WindowWidth = DecimalValue(text); break;
        case 0x1052: C.RescaleIntercept = DecimalValue(text); break;
        case 0x1053: C.RescaleSlope = DecimalValue(text); break;
        case 0x1201:
        case 0x1202:
        case 0x1203: {
          // The table gets one entry for each value the allocated bits can hold, 256 for 8 bits.
          // This relies on the bit counts coming first, which the ascending order of tags gives.
          // Entries the data do not reach stay 0.
          std::vector<uint16_t>& map = e == 0x1201 ? C.RMap : e == 0x1202 ? C.GMap : C.BMap;
          const int32_t entries = 1 << std::clamp(C.BitsAllocated, 1, 16);
          map.assign(static_cast<size_t>(entries), 0);
          for (int32_t i = 0; i < entries && 2 * i + 1 < valueLen; ++i) {
            const uint16_t w = PxGetLE16(value.get() + 2 * i);
            map[static_cast<size_t>(i)] = C.LittleEndian ? w : Swap16(w);
          }
          break;
        }
        default: break;
      }
    }
  }
  // Comes last because it gives the value away; the cases above still read it.
  Tags.AddTag(h.Group, h.Element, h.VR, std::move(value), valueLen, std::move(child));
  return true;
}

// Reads elements until End or, for content of undefined length, until a delimiter. Reaching End is
// success in the first case and failure in the second. A delimiter nobody waits for is passed
// over.
bool ParseList(TDICOMContext& C, TPxDICOMTags& Tags, int32_t Depth, int64_t End, bool StopAtDelimiter) {
  while (!C.Stop && C.Stream.Position() < End) {
    bool delimiter = false;
    if (!ParseElement(C, Tags, Depth, delimiter)) {
      if (Depth == 0) C.Stop = true;
      return false;
    }
    if (delimiter && StopAtDelimiter) return true;
  }
  return !StopAtDelimiter;
}

// ---------------------------------------------------------------- grey mapping

// Rescale, then window (pxdrAdjust) or offset into the picture (pxdrSetBlackWhite), over
// Count samples per row of Bits bits.
template <class T>
void GreyMap(TDICOMContext& C, TPxBitmap* B, int32_t Samples) {
  // Works in place and reads every sample through value(), so the bitmap has to hold raw stored
  // values on entry and must not be passed twice.
  const int32_t w = B->Width(), h = B->Height();
  const double maximum = sizeof(T) == 1 ? 255.0 : 65535.0;
  const bool isSigned = C.PixelRepresentation == 1;
  // With three samples a pixel each colour byte is treated as a value of its own.
  const int64_t n = static_cast<int64_t>(w) * Samples;
  // 16-bit samples hold BitsStored bits: what lies above them is not the value, and a signed
  // value's sign is its top stored bit.
  const int32_t stored = std::clamp(C.BitsStored, 1, 16);
  const uint32_t storedMask = (1u << stored) - 1u;
  auto value = [&](T v) -> double {
    double s;
    if constexpr (sizeof(T) == 2) {
      // With 12 stored bits the word 0xF830 is masked to 0x830, or 2096; its top stored bit is
      // set, so a signed value is 2096 - 4096 = -2000.
      const int32_t m = static_cast<int32_t>(v & storedMask);
      s = isSigned && (m >> (stored - 1)) ? m - (1 << stored) : m;
    } else {
      s = isSigned ? static_cast<double>(static_cast<std::make_signed_t<T>>(v)) : static_cast<double>(v);
    }
    if (!C.ModalityLUT.empty()) {
      // The table replaces slope and intercept. Values outside its range take the first or the
      // last entry.
      const int64_t i = std::clamp<int64_t>(static_cast<int64_t>(s) - C.ModalityFirst, 0,
                                            static_cast<int64_t>(C.ModalityLUT.size()) - 1);
      return C.ModalityLUT[static_cast<size_t>(i)];
    }
    return s * C.RescaleSlope + C.RescaleIntercept;
  };
  const bool window = C.WindowCenter != -1 && C.WindowWidth != -1;
  if (C.IOParams.DICOM_Range() == pxdrAdjust) {
    // Results wait in a buffer of doubles, as the stretch at the end needs the smallest and
    // largest value of the whole picture.
    std::vector<double> ys(static_cast<size_t>(n) * h);
    double lowest = 0;
    size_t k = 0;
    // The window as the standard defines it: centre 40 and width 400 become 39.5 and 399, so
    // everything up to -160 is black and everything from 239 on is white.
    const double centre = C.WindowCenter - 0.5, width = C.WindowWidth - 1;
    const double lo = std::trunc(centre - width / 2), hi = std::trunc(centre + width / 2);
    for (int32_t y = 0; y < h; ++y) {
      const T* p = reinterpret_cast<const T*>(B->ScanLine(y));
      for (int64_t i = 0; i < n; ++i) {
        double x = value(p[i]);
        if (window) {
          // A width of 1 or less is a step at the centre.
          if (width <= 0) x = x < centre ? 0 : maximum;
          else if (x <= lo) x = 0;
          else if (x >= hi) x = maximum;
          else x = ((x - centre) / width + 0.5) * maximum;
        }
        ys[k++] = x;
        lowest = std::min(lowest, x);
      }
    }
    // Negative results are first lifted to 0, then the range found is spread over all the sample
    // can hold. With 8 bits and a range from 20 to 220, 120 becomes 127. A picture of one single
    // value has no range to spread and is just clamped.
    double mn = std::numeric_limits<double>::max(), mx = -mn;
    for (double& y : ys) {
      y = std::trunc(y - lowest);
      mn = std::min(mn, y);
      mx = std::max(mx, y);
    }
    k = 0;
    for (int32_t y = 0; y < h; ++y) {
      T* p = reinterpret_cast<T*>(B->ScanLine(y));
      for (int64_t i = 0; i < n; ++i, ++k) {
        const double v = mx > mn ? std::trunc((ys[k] - mn) / (mx - mn) * maximum) : std::clamp(ys[k], 0.0, maximum);
        p[i] = static_cast<T>(std::clamp(v, 0.0, maximum));
      }
    }
  } else {
    // The values keep their scale and are moved up just enough to fit an unsigned sample. With a
    // lowest value of -1024 the offset is 1024 and -24 is stored as 1000. Without negative values
    // nothing moves.
    double lowest = 0;
    for (int32_t y = 0; y < h; ++y) {
      const T* p = reinterpret_cast<const T*>(B->ScanLine(y));
      for (int64_t i = 0; i < n; ++i) lowest = std::min(lowest, value(p[i]));
    }
    const double offset = -lowest;
    for (int32_t y = 0; y < h; ++y) {
      T* p = reinterpret_cast<T*>(B->ScanLine(y));
      for (int64_t i = 0; i < n; ++i) p[i] = static_cast<T>(std::clamp(std::trunc(value(p[i]) + offset), 0.0, maximum));
    }
    // Handed to the caller, who can subtract it from a sample to get the rescaled value back.
    C.IOParams.SetDICOM_WindowCenterOffset(offset);
    if (window) {
      // The window moves along with the samples: centre 40, width 400 and offset 1024 give a black
      // value of 864 and a white value of 1264.
      const double centre = C.WindowCenter + offset;
      B->SetBlackValue(centre - C.WindowWidth / 2);
      B->SetWhiteValue(centre + C.WindowWidth / 2);
    } else {
      B->AutoCalcBWValues();
    }
  }
}

// MONOCHROME1 shows the lowest value as white, so the samples are turned round: 10 becomes 245 in
// 8 bits. Has to run after GreyMap where both are used, as it also turns the black and white
// values set there.
template <class T>
void InvertMonochrome1(TDICOMContext& C, TPxBitmap* B) {
  if (C.PhotometricInterpretation != "MONOCHROME1") return;
  const T maximum = static_cast<T>(sizeof(T) == 1 ? 255 : 65535);
  const int64_t n = static_cast<int64_t>(B->Width()) * (B->PixelFormat() == px24RGB ? 3 : 1);
  for (int32_t y = 0; y < B->Height(); ++y) {
    T* p = reinterpret_cast<T*>(B->ScanLine(y));
    for (int64_t i = 0; i < n; ++i) p[i] = static_cast<T>(maximum - p[i]);
  }
  if (C.IOParams.DICOM_Range() == pxdrSetBlackWhite) {
    // Black and white change places when mirrored: 864 and 1264 become 64271 and 64671 in 16 bits,
    // so black stays the lower one.
    const double black = B->BlackValue(), white = B->WhiteValue();
    B->SetBlackValue(maximum - white);
    B->SetWhiteValue(maximum - black);
  }
}

void Grey8(TDICOMContext& C, TPxBitmap* B, int32_t Samples) {
  GreyMap<uint8_t>(C, B, Samples);
  InvertMonochrome1<uint8_t>(C, B);
}
void Grey16(TDICOMContext& C, TPxBitmap* B) {
  GreyMap<uint16_t>(C, B, 1);
  InvertMonochrome1<uint16_t>(C, B);
}

// A missing table gives 0, so that channel comes out black instead of being read out of bounds.
uint16_t LUT(const std::vector<uint16_t>& Map, uint32_t I) {
  if (Map.empty()) return 0;
  return Map[std::min<size_t>(I, Map.size() - 1)];  // indexes beyond the table take its last entry
}

// The size limit is checked before any memory is asked for. On false the abort flag is set already
// and the caller has nothing left to do but return.
bool AllocateChecked(TDICOMContext& C, TPxBitmap* B, TPxPixelFormat F) {
  const int32_t bits = F == px8g ? 8 : F == px16g ? 16 : F == px48RGB ? 48 : 24;
  if (!PxCodecSizeAllowed(C.Width, C.Height, bits, -1, 0) || !B->Allocate(C.Width, C.Height, F)) {
    PxCodecAbort(C.Progress);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- native pixel data

// Native 4:2:2 colour: 8-bit Y, Y, Cb, Cr for each pair of pixels.
bool HalfWidthChroma(const TDICOMContext& C) {
  // FrameBytes and ReadNative both ask this, so the size of a frame and the way it is read cannot
  // drift apart. Encapsulated data are excluded, as a decoder delivers its own sample layout.
  return C.SamplesPerPixel == 3 && C.BitsAllocated == 8 && C.ImageLength != 0xFFFFFFFFu &&
         C.PhotometricInterpretation == "YBR_FULL_422";
}

// The branches are tried in order and the first that fits the sample layout wins, so the special
// packings stand before the general cases.
void ReadNative(TDICOMContext& C, TPxBitmap* B, const std::vector<uint8_t>& D) {
  const int32_t w = C.Width, h = C.Height;
  const bool palette = C.PhotometricInterpretation == "PALETTE COLOR";
  // Data may end before the picture does; the samples missing at the end are read as 0.
  auto at = [&](size_t i) -> uint8_t { return i < D.size() ? D[i] : 0; };
  const size_t wh = static_cast<size_t>(w) * h;
  if (C.SamplesPerPixel == 1 && C.BitsAllocated == 1) {
    // Packed bits, first pixel in the lowest bit; 1 is white.
    if (!AllocateChecked(C, B, px8g)) return;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* p = B->ScanLine(y);
      for (int32_t x = 0; x < w; ++x) {
        // Bits run on from row to row without padding. In a picture 10 wide, the first pixel of
        // the second row is number 10: byte 1, bit 2.
        const size_t i = static_cast<size_t>(y) * w + x;
        p[x] = (at(i >> 3) >> (i & 7)) & 1 ? 255 : 0;
      }
    }
    InvertMonochrome1<uint8_t>(C, B);
  } else if (C.SamplesPerPixel == 1 && C.BitsStored == 12 && C.BitsAllocated == 12 && !palette) {
    if (!AllocateChecked(C, B, px16g)) return;
    size_t k = 0;
    for (int32_t y = 0; y < h; ++y) {
      uint16_t* p = reinterpret_cast<uint16_t*>(B->ScanLine(y));
      for (int32_t x = 0; x < w; ++x, ++k) {
        // Two pixels share three bytes. From 12 34 56 (hexadecimal) the first takes 0x412 and the
        // second 0x563. The counter k runs over the whole picture, so a row of odd width ends in
        // the middle of such a group.
        const size_t o = k / 2 * 3;
        p[x] = (k & 1) ? static_cast<uint16_t>((at(o + 1) >> 4) | at(o + 2) << 4)
                       : static_cast<uint16_t>(at(o) | (at(o + 1) & 0x0F) << 8);
      }
    }
    Grey16(C, B);
  } else if (C.SamplesPerPixel == 1 && C.BitsStored > 8) {
    // The stored bits end at the high bit; those around them are not the value.
    const int32_t shift = C.HighBit >= C.BitsStored - 1 && C.HighBit < 16 ? C.HighBit + 1 - C.BitsStored : 0;
    const uint32_t mask = (1u << std::clamp(C.BitsStored, 1, 16)) - 1u;
    auto word = [&](size_t i) {
      const uint16_t v = static_cast<uint16_t>(at(2 * i) | at(2 * i + 1) << 8);
      return static_cast<uint16_t>(((C.LittleEndian ? v : Swap16(v)) >> shift) & mask);
    };
    if (palette) {
      if (!AllocateChecked(C, B, px48RGB)) return;
      for (int32_t y = 0; y < h; ++y) {
        uint16_t* p = reinterpret_cast<uint16_t*>(B->ScanLine(y));
        for (int32_t x = 0; x < w; ++x) {
          const uint16_t v = word(static_cast<size_t>(y) * w + x);
          // In 48-bit rows red comes first; the 24-bit rows elsewhere begin with blue.
          p[3 * x] = LUT(C.RMap, v);
          p[3 * x + 1] = LUT(C.GMap, v);
          p[3 * x + 2] = LUT(C.BMap, v);
        }
      }
    } else {
      if (!AllocateChecked(C, B, px16g)) return;
      for (int32_t y = 0; y < h; ++y) {
        uint16_t* p = reinterpret_cast<uint16_t*>(B->ScanLine(y));
        for (int32_t x = 0; x < w; ++x) p[x] = word(static_cast<size_t>(y) * w + x);
      }
      Grey16(C, B);
    }
  } else if (C.SamplesPerPixel == 1) {
    // Fewer than 8 stored bits are moved to the top of the byte: with 6 bits the largest value,
    // 63, becomes 252.
    const int32_t shift = 8 - std::clamp(C.BitsStored, 1, 8);
    const size_t step = C.BitsAllocated == 16 ? 2 : 1;
    if (palette) {
      if (!AllocateChecked(C, B, px24RGB)) return;
      for (int32_t y = 0; y < h; ++y) {
        uint8_t* p = B->ScanLine(y);
        for (int32_t x = 0; x < w; ++x, p += 3) {
          const uint32_t v = static_cast<uint32_t>(at((static_cast<size_t>(y) * w + x) * step) << shift);
          // Table entries have 16 bits; dividing by 257 maps 65535 to 255 and 0 to 0.
          p[0] = static_cast<uint8_t>(LUT(C.BMap, v) / 257);
          p[1] = static_cast<uint8_t>(LUT(C.GMap, v) / 257);
          p[2] = static_cast<uint8_t>(LUT(C.RMap, v) / 257);
        }
      }
    } else {
      if (!AllocateChecked(C, B, px8g)) return;
      for (int32_t y = 0; y < h; ++y) {
        uint8_t* p = B->ScanLine(y);
        for (int32_t x = 0; x < w; ++x) p[x] = static_cast<uint8_t>(at((static_cast<size_t>(y) * w + x) * step) << shift);
      }
      InvertMonochrome1<uint8_t>(C, B);
    }
  } else if (C.SamplesPerPixel == 3 && C.BitsStored <= 8) {
    if (!AllocateChecked(C, B, px24RGB)) return;
    const int32_t shift = 8 - std::clamp(C.BitsStored, 1, 8);
    const bool pairs = HalfWidthChroma(C);
    const bool ybr = pairs || C.PhotometricInterpretation == "YBR_FULL";
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* p = B->ScanLine(y);
      for (int32_t x = 0; x < w; ++x, p += 3) {
        const size_t i = static_cast<size_t>(y) * w + x;
        uint8_t v[3];
        if (pairs) {
          // Two pixels in four bytes: Y of each, then the Cb and Cr they share.
          const size_t at4 = i / 2 * 4;
          // Pixel 5 belongs to the group at 5 / 2 * 4 = 8: its Y is byte 9, and Cb and Cr are
          // bytes 10 and 11, shared with pixel 4.
          v[0] = at(at4 + (i & 1)), v[1] = at(at4 + 2), v[2] = at(at4 + 3);
        } else {
          // Planar data hold all of one component before the next. In a picture of 100 x 50 the
          // green of the first pixel is byte 5000 there and byte 1 when interleaved.
          for (int32_t c = 0; c < 3; ++c) v[c] = C.PlanarConfiguration == 1 ? at(c * wh + i) : at(3 * i + c);
        }
        for (uint8_t& s : v) s = static_cast<uint8_t>(s << shift);
        if (ybr) {
          TRGB c;
          PxYCbCr2RGB(c, v[0], v[1], v[2]);
          p[0] = c.b, p[1] = c.g, p[2] = c.r;
        } else {
          p[2] = v[0], p[1] = v[1], p[0] = v[2];
        }
      }
    }
  } else if (C.SamplesPerPixel == 3 && C.BitsAllocated == 16) {
    if (!AllocateChecked(C, B, px48RGB)) return;
    for (int32_t y = 0; y < h; ++y) {
      uint16_t* p = reinterpret_cast<uint16_t*>(B->ScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        for (int32_t c = 0; c < 3; ++c) {
          // k counts samples, not bytes, and is doubled when the two bytes are fetched.
          const size_t k = C.PlanarConfiguration == 1 ? c * wh + i : 3 * i + c;
          const uint16_t v = static_cast<uint16_t>(at(2 * k) | at(2 * k + 1) << 8);
          p[3 * x + c] = C.LittleEndian ? v : Swap16(v);
        }
      }
    }
  } else {
    NoteLayoutUnsupported(C);
    PxCodecAbort(C.Progress);
  }
}

// ---------------------------------------------------------------- RLE

void ReadRLE(TDICOMContext& C, TPxBitmap* B, const std::vector<uint8_t>& D) {
  // The frame starts with sixteen 32-bit little-endian words: the number of segments and up to
  // fifteen offsets, counted from the start of the frame.
  if (D.size() < 64) {
    PxCodecAbort(C.Progress);
    return;
  }
  const uint32_t segments = std::min<uint32_t>(PxGetLE32(D.data()), 15);
  const size_t wh = static_cast<size_t>(C.Width) * C.Height;
  std::vector<std::vector<uint8_t>> seg(segments);
  for (uint32_t s = 0; s < segments; ++s) {
    // A segment reaches to the offset of the next one, the last to the end of the data. It is
    // preset with zeros to one byte a pixel, so a segment that is empty or unpacks short leaves 0
    // instead of shifting the pixels behind it.
    const size_t from = PxGetLE32(D.data() + 4 + 4 * s);
    size_t to = s + 1 < segments ? PxGetLE32(D.data() + 8 + 4 * s) : D.size();
    to = std::min(to, D.size());
    seg[s].assign(wh, 0);
    if (from < to) PxUnpackBits(D.data() + from, to - from, seg[s].data(), wh);
  }
  const bool palette = C.PhotometricInterpretation == "PALETTE COLOR";
  const int32_t w = C.Width, h = C.Height;
  // Each segment is one byte plane. The layout needs one plane for 8-bit grey, three for 8-bit
  // colour, and two a sample for 16 bits; surplus segments are ignored.
  if (C.SamplesPerPixel == 1 && C.BitsAllocated <= 8 && segments >= 1) {
    if (palette) {
      if (!AllocateChecked(C, B, px24RGB)) return;
      for (int32_t y = 0; y < h; ++y) {
        uint8_t* p = B->ScanLine(y);
        for (int32_t x = 0; x < w; ++x, p += 3) {
          const uint8_t v = seg[0][static_cast<size_t>(y) * w + x];
          p[0] = static_cast<uint8_t>(LUT(C.BMap, v) / 257);
          p[1] = static_cast<uint8_t>(LUT(C.GMap, v) / 257);
          p[2] = static_cast<uint8_t>(LUT(C.RMap, v) / 257);
        }
      }
    } else {
      if (!AllocateChecked(C, B, px8g)) return;
      for (int32_t y = 0; y < h; ++y) std::memcpy(B->ScanLine(y), seg[0].data() + static_cast<size_t>(y) * w, static_cast<size_t>(w));
      Grey8(C, B, 1);
    }
  } else if (C.SamplesPerPixel == 3 && C.BitsAllocated <= 8 && segments >= 3) {
    if (!AllocateChecked(C, B, px24RGB)) return;
    const bool ybr = C.PhotometricInterpretation == "YBR_FULL";
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* p = B->ScanLine(y);
      for (int32_t x = 0; x < w; ++x, p += 3) {
        const size_t i = static_cast<size_t>(y) * w + x;
        if (ybr) {
          TRGB c;
          PxYCbCr2RGB(c, seg[0][i], seg[1][i], seg[2][i]);
          p[0] = c.b, p[1] = c.g, p[2] = c.r;
        } else {
          p[2] = seg[0][i], p[1] = seg[1][i], p[0] = seg[2][i];
        }
      }
    }
    Grey8(C, B, 3);
  } else if (C.SamplesPerPixel == 3 && C.BitsAllocated == 16 && segments >= 6) {
    // Each sample in two segments, the high bytes first: red, red, green, green, blue, blue.
    if (!AllocateChecked(C, B, px48RGB)) return;
    for (int32_t y = 0; y < h; ++y) {
      uint16_t* p = reinterpret_cast<uint16_t*>(B->ScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        for (int32_t c = 0; c < 3; ++c) p[3 * x + c] = static_cast<uint16_t>(seg[2 * c][i] << 8 | seg[2 * c + 1][i]);
      }
    }
  } else if (C.SamplesPerPixel == 1 && C.BitsAllocated <= 16 && segments >= 2) {
    if (!AllocateChecked(C, B, px16g)) return;
    for (int32_t y = 0; y < h; ++y) {
      uint16_t* p = reinterpret_cast<uint16_t*>(B->ScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        // The high bytes form the first segment: 0x12 and 0x34 make 0x1234.
        p[x] = static_cast<uint16_t>(seg[0][i] << 8 | seg[1][i]);
      }
    }
    Grey16(C, B);
  } else {
    NoteLayoutUnsupported(C);
    PxCodecAbort(C.Progress);
  }
}

// ---------------------------------------------------------------- lossless JPEG

void ReadLosslessJPEG(TDICOMContext& C, TPxBitmap* B, const std::vector<uint8_t>& D) {
  TPxLosslessJPEGImage img;
  // The size in the JPEG has to equal the one in the dataset, because the copies below use the
  // dataset's width to step through the decoded data.
  if (!DICOMDecodeLosslessJPEG(D.data(), D.size(), img) || img.Lines != C.Height || img.SamplesPerLine != C.Width) {
    PxCodecAbort(C.Progress);
    return;
  }
  const int32_t w = C.Width, h = C.Height;
  if (C.SamplesPerPixel == 1 && img.Components == 1 && C.BitsStored <= 8 && img.Precision == 8) {
    if (!AllocateChecked(C, B, px8g)) return;
    for (int32_t y = 0; y < h; ++y) std::memcpy(B->ScanLine(y), img.Bytes.data() + static_cast<size_t>(y) * w, static_cast<size_t>(w));
    Grey8(C, B, 1);
  } else if (C.SamplesPerPixel == 1 && img.Components == 1 && C.BitsStored <= 16) {
    if (!AllocateChecked(C, B, px16g)) return;
    for (int32_t y = 0; y < h; ++y) {
      uint16_t* p = reinterpret_cast<uint16_t*>(B->ScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        // Eight-bit samples are in Bytes, those of another precision in Words, so the precision
        // decides where to read, whatever the dataset says about stored bits.
        p[x] = img.Precision == 8 ? img.Bytes[i] : img.Words[i];
      }
    }
    Grey16(C, B);
  } else if (C.SamplesPerPixel == 3 && img.Components == 3 && img.Precision == 8) {
    if (!AllocateChecked(C, B, px24RGB)) return;
    // Decoded red first; the reorder below brings the bytes into blue, green, red.
    for (int32_t y = 0; y < h; ++y) std::memcpy(B->ScanLine(y), img.Bytes.data() + static_cast<size_t>(y) * w * 3, static_cast<size_t>(w) * 3);
    Grey8(C, B, 3);
    ReorderChannels(B, "RGB", nullptr, nullptr);
  } else {
    NoteLayoutUnsupported(C);
    PxCodecAbort(C.Progress);
  }
}

// A JPEG 2000 frame (lossless or lossy) through the JPEG 2000 reader: grey samples of more than
// 8 bits as stored, then the same grey steps as native data.
void ReadJPEG2000(TDICOMContext& C, TPxBitmap* B, const std::vector<uint8_t>& D) {
  TPxMemStream ms(const_cast<uint8_t*>(D.data()), static_cast<int32_t>(D.size()));
  // The reader gets a parameter record of its own, so what it sets there does not reach the
  // caller's DICOM parameters.
  TIOParamsVals tmp(nullptr);
  tmp.IsNativePixelFormat = true;
  TPxBitmap frame;
  J2KReadStream(ms, &frame, tmp, false, C.Progress);
  if (PxCodecAborted(C.Progress)) return;
  if (frame.Width() != C.Width || frame.Height() != C.Height) {
    PxCodecAbort(C.Progress);
    return;
  }
  const int32_t w = C.Width, h = C.Height;
  if (C.SamplesPerPixel == 1 && frame.PixelFormat() == px16g) {
    if (!AllocateChecked(C, B, px16g)) return;
    for (int32_t y = 0; y < h; ++y) std::memcpy(B->ScanLine(y), frame.ScanLine(y), static_cast<size_t>(w) * 2);
    Grey16(C, B);
  } else if (C.SamplesPerPixel == 1 && frame.PixelFormat() == px24RGB) {
    if (!AllocateChecked(C, B, px8g)) return;
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* s = frame.ScanLine(y);
      uint8_t* d = B->ScanLine(y);
      // A grey picture came back as 24-bit colour; the first byte of each pixel is taken as its
      // grey value.
      for (int32_t x = 0; x < w; ++x) d[x] = s[3 * x];
    }
    Grey8(C, B, 1);
  } else if (C.SamplesPerPixel == 3 && frame.PixelFormat() == px24RGB) {
    // The reader has undone the colour transform: the rows are blue, green, red.
    if (!AllocateChecked(C, B, px24RGB)) return;
    for (int32_t y = 0; y < h; ++y) std::memcpy(B->ScanLine(y), frame.ScanLine(y), static_cast<size_t>(w) * 3);
    Grey8(C, B, 3);
  } else {
    NoteLayoutUnsupported(C);
    PxCodecAbort(C.Progress);
  }
}

// The 8-bit grey steps after a JPEG decoder's picture of one sample.
void AfterJPEGDecoder(TDICOMContext& C, TPxBitmap* B) {
  // Colour pictures are left as decoded. Grey ones are brought to one byte a pixel first, since
  // Grey8 treats each row as Width single bytes.
  if (C.SamplesPerPixel != 1 || B->IsEmpty()) return;
  if (B->PixelFormat() != px8g) B->SetPixelFormat(px8g);
  Grey8(C, B, 1);
}

// The precision of the first start-of-frame marker of a JPEG stream (0 when none is found).
int32_t JPEGPrecision(const std::vector<uint8_t>& D) {
  // Behind the marker stand two length bytes and then the precision, so FF C1 00 0B 0C gives 12.
  // C4 is left out because it marks Huffman tables, not a frame. The bytes are searched in order
  // without following the segment lengths.
  for (size_t i = 0; i + 4 < D.size(); ++i)
    if (D[i] == 0xFF && ((D[i + 1] >= 0xC0 && D[i + 1] <= 0xC3) || (D[i + 1] >= 0xC5 && D[i + 1] <= 0xC7)))
      return D[i + 4];
  return 0;
}

// ---------------------------------------------------------------- frame

// The bytes of one native frame; packed samples (1 and 12 bits) take their bits only, and
// 4:2:2 colour holds two samples a pixel (two pixels share their Cb and Cr).
int64_t FrameBytes(const TDICOMContext& C) {
  // A 512 x 512 picture with 12 bits allocated takes 262144 * 12 / 8 = 393216 bytes. For 4:2:2
  // colour an odd number of pixels is rounded up to a full pair. The result is at least 1, as
  // callers divide by it.
  const int64_t pixels = static_cast<int64_t>(C.Width) * C.Height;
  const int64_t samples = HalfWidthChroma(C) ? (pixels + 1) / 2 * 4 : pixels * std::max(C.SamplesPerPixel, 1);
  const int64_t bits = samples * (C.BitsAllocated > 0 ? C.BitsAllocated : 8 * std::max(C.BytesPerChannel, 1));
  return std::max<int64_t>(1, (bits + 7) / 8);
}

// False for a short read and for any other tag, such as the delimiter that ends the fragments. The
// position has moved by then, so a caller that wants to go on has to restore it.
bool ReadItemHeader(TDICOMContext& C, uint32_t& Length) {
  uint8_t b[8];
  if (!ReadBytes(C.Stream, b, 8)) return false;
  uint16_t g = PxGetLE16(b), e = PxGetLE16(b + 2);
  Length = PxGetLE32(b + 4);
  if (!C.LittleEndian) {
    g = Swap16(g);
    e = Swap16(e);
    Length = Swap32(Length);
  }
  return g == 0xFFFE && e == 0xE000;
}

// First collects the bytes of the one frame that ImageIndex asks for, then hands them to the
// decoder for the transfer syntax. The index is brought into range and written back, so the caller
// learns which frame was read.
void DICOMReadImage(TDICOMContext& C, TPxBitmap* B) {
  TIOParamsVals& P = C.IOParams;
  P.SetDICOM_WindowCenterOffset(0);
  const int64_t frameBytes = FrameBytes(C);
  const std::string& ts = C.TransferSyntax;
  const bool encapsulated = C.ImageLength == 0xFFFFFFFFu;
  if (ts == "1.2.840.10008.1.2.4.100" || ts == "1.2.840.10008.1.2.4.101" || ts == "1.2.840.10008.1.2.4.102" ||
      ts == "1.2.840.10008.1.2.4.103") {
    NoteUnsupported("MPEG video frames cannot be read (transfer syntax " + ts + ")");
    throw EPxDICOMError("DICOM: MPEG video frames cannot be read");
  }

  int32_t frames = C.FrameCount;
  std::vector<uint8_t> data;
  bool cut = false;
  C.Stream.SetPosition(C.ImagePos);
  if (encapsulated) {
    // The first item of encapsulated data is the table of frame offsets, which may be empty.
    uint32_t botLen = 0;
    if (!ReadItemHeader(C, botLen) || static_cast<int64_t>(botLen) > C.StreamSize - C.Stream.Position()) {
      PxCodecAbort(C.Progress);
      return;
    }
    // The offsets count from the first byte behind the table, so this position is their zero.
    const int64_t afterTable = C.Stream.Position() + botLen;
    std::vector<uint32_t> offsets;
    const uint32_t readable = std::min<uint32_t>(botLen / 4, static_cast<uint32_t>(frames));
    for (uint32_t i = 0; i < readable; ++i) {
      uint8_t b[4];
      if (!ReadBytes(C.Stream, b, 4)) break;
      offsets.push_back(C.LittleEndian ? PxGetLE32(b) : Swap32(PxGetLE32(b)));
    }
    int32_t idx = std::clamp(P.ImageIndex(), 0, std::max(frames - 1, 0));
    if (!offsets.empty()) {
      idx = std::min(idx, static_cast<int32_t>(offsets.size()) - 1);
      C.Stream.SetPosition(afterTable + offsets[static_cast<size_t>(idx)]);
    } else {
      C.Stream.SetPosition(afterTable);
      // Without a table each item is taken as one frame, and the frames before the wanted one are
      // stepped over by their lengths.
      for (int32_t i = 0; i < idx; ++i) {
        uint32_t len = 0;
        if (!ReadItemHeader(C, len) || static_cast<int64_t>(len) > C.StreamSize - C.Stream.Position()) {
          idx = i - 1;  // the frames the data holds end here
          break;
        }
        C.Stream.Seek(len, soCurrent);
      }
      if (idx < 0) {
        PxCodecAbort(C.Progress);
        return;
      }
    }
    P.SetImageIndex(idx);
    // A single frame may span several fragments: they are joined up to the sequence's end.
    bool first = true;
    while (true) {
      const int64_t itemAt = C.Stream.Position();
      uint32_t len = 0;
      // The delimiter ends the frame normally. A missing header is a failure just for the first
      // fragment, when there is nothing to decode yet.
      if (!ReadItemHeader(C, len)) {
        if (first) {
          PxCodecAbort(C.Progress);
          return;
        }
        C.Stream.SetPosition(itemAt);
        break;
      }
      const int64_t left = C.StreamSize - C.Stream.Position();
      // A first fragment that states no length is taken to run to the end of the stream.
      if (len == 0 && first) len = static_cast<uint32_t>(std::min<int64_t>(left, 0x7FFFFFFF));
      if (static_cast<int64_t>(len) > left) {
        if (first) {
          PxCodecAbort(C.Progress);
          return;
        }
        break;
      }
      const size_t old = data.size();
      data.resize(old + len);
      if (len && !ReadBytes(C.Stream, data.data() + old, static_cast<int32_t>(len))) {
        PxCodecAbort(C.Progress);
        return;
      }
      first = false;
      // With several frames the next item belongs to another frame, so one fragment is all that is
      // read.
      if (frames > 1) break;
    }
  } else {
    // Frames beyond what the pixel data holds do not exist, whatever the header says.
    const int64_t available = std::max<int64_t>(0, std::min<int64_t>(C.ImageLength, C.StreamSize - C.ImagePos));
    if (frameBytes > 0) frames = static_cast<int32_t>(std::clamp<int64_t>(available / frameBytes, 1, frames));
    const int32_t idx = std::clamp(P.ImageIndex(), 0, std::max(frames - 1, 0));
    P.SetImageIndex(idx);
    P.SetImageCount(frames);
    // Native frames lie one behind the other without headers, so the start follows from the index
    // alone.
    const int64_t start = C.ImagePos + static_cast<int64_t>(idx) * frameBytes;
    const int64_t need = HalfWidthChroma(C) ? frameBytes
                                            : static_cast<int64_t>(C.Width) * C.Height * C.SamplesPerPixel * C.BitsStored / 8;
    if (frameBytes <= 0) {
      PxCodecAbort(C.Progress);
      return;
    }
    // A frame cut short shows the rows it holds and says so; one with no byte at all is refused.
    if (start >= C.StreamSize) {
      PxCodecNoteTruncated();
      PxCodecAbort(C.Progress);
      return;
    }
    cut = start + need > C.StreamSize + 2;
    // A short last frame is read as far as it goes; ReadNative supplies zeros for the remainder.
    const int64_t take = std::min<int64_t>(frameBytes, C.StreamSize - start);
    data.resize(static_cast<size_t>(take));
    C.Stream.SetPosition(start);
    if (take && !ReadBytes(C.Stream, data.data(), static_cast<int32_t>(take))) {
      PxCodecAbort(C.Progress);
      return;
    }
  }

  if (encapsulated && (ts == "1.2.840.10008.1.2.4.50" || ts == "1.2.840.10008.1.2.4.51")) {
    // Checked before decoding, so that the user gets a clear message and not a failed picture.
    if (JPEGPrecision(data) > 8) {
      PxCodecNoteUnsupported("DICOM", "12-bit JPEG frames cannot be read (the JPEG library decodes 8-bit samples only)");
      throw EPxDICOMError("DICOM: 12-bit JPEG frames cannot be read (the JPEG library decodes 8-bit samples only)");
    }
    TPxMemStream ms(data.data(), static_cast<int32_t>(data.size()));
    TIOParamsVals tmp(nullptr);
    TPxCodecEndMissingKeeper end;
    JPEGReadStream(ms, nullptr, B, false, -1, false, false, true, false, false, false, C.Progress, &tmp);
    if (!PxCodecAborted(C.Progress)) AfterJPEGDecoder(C, B);
  } else if (encapsulated && (ts == "1.2.840.10008.1.2.4.57" || ts == "1.2.840.10008.1.2.4.70")) {
    ReadLosslessJPEG(C, B, data);
  } else if (encapsulated && (ts == "1.2.840.10008.1.2.4.90" || ts == "1.2.840.10008.1.2.4.91")) {
    ReadJPEG2000(C, B, data);
  } else if (encapsulated && ts == "1.2.840.10008.1.2.5") {
    ReadRLE(C, B, data);
  } else if (encapsulated) {
    NoteUnsupported("the transfer syntax " + ts + " cannot be read");
    throw EPxDICOMError("DICOM: the transfer syntax " + ts + " cannot be read");
  } else {
    ReadNative(C, B, data);
    // Noted after the decoding, when there is a picture to show; an aborted read reports its own
    // failure.
    if (cut && !PxCodecAborted(C.Progress)) PxCodecNoteTruncated();
  }
}

// A segmented palette's entries: discrete segments (their values), linear ones (from the last
// value to theirs in as many steps as they count) and indirect ones (Count segments again from a
// byte offset into the data, not nesting further). Stops at anything else or at Limit entries.
void ExpandSegments(const std::vector<uint16_t>& D, size_t At, size_t Count, bool Nested, std::vector<uint16_t>& Out,
                    size_t Limit) {
  // Count limits the segments, not the entries; the outer call passes SIZE_MAX and runs to the end
  // of the data. Each segment starts with its kind and a count.
  for (size_t k = 0; k < Count && At + 1 < D.size() && Out.size() < Limit; ++k) {
    const uint16_t op = D[At], n = D[At + 1];
    if (op == 0) {
      const size_t take = std::min<size_t>(n, D.size() - At - 2);
      Out.insert(Out.end(), D.begin() + static_cast<std::ptrdiff_t>(At + 2),
                 D.begin() + static_cast<std::ptrdiff_t>(At + 2 + take));
      // Moves by the stated count even when fewer values were there, which puts At past the end
      // and stops the loop.
      At += 2 + static_cast<size_t>(n);
    } else if (op == 1 && At + 2 < D.size() && !Out.empty()) {
      // From a last value of 100 to 200 in 4 steps come 125, 150, 175 and 200. A linear segment
      // needs a value to start from, so as the very first one it ends the expansion.
      const double y0 = Out.back(), y1 = D[At + 2];
      for (uint32_t i = 1; i <= n && Out.size() < Limit; ++i)
        Out.push_back(static_cast<uint16_t>(std::lround(y0 + (y1 - y0) * i / n)));
      At += 3;
    } else if (op == 2 && !Nested && At + 3 < D.size()) {
      // The byte offset is stored low word first and halved to index 16-bit words: 20 and 0 point
      // to word 10. The call passes Nested as true, so an indirect segment met inside it stops
      // there and cannot recurse again.
      const size_t offset = (static_cast<size_t>(D[At + 3]) << 16 | D[At + 2]) / 2;
      ExpandSegments(D, offset, n, true, Out, Limit);
      At += 4;
    } else {
      break;
    }
  }
  // A discrete segment is added whole and may go past the limit.
  if (Out.size() > Limit) Out.resize(Limit);
}

// Palettes given in segments are expanded; 8-bit entries are widened to 16 bits; the entries of
// a palette whose first mapped value is not 0 move up to it (values below it take the first).
void PreparePalettes(TDICOMContext& C) {
  // Runs after parsing and before any lookup. A table that was read directly is left as it is;
  // segments fill in just where it is missing.
  std::vector<uint16_t>* maps[3] = {&C.RMap, &C.GMap, &C.BMap};
  for (int c = 0; c < 3; ++c) {
    TDICOMContext::TPaletteDescriptor& d = C.Palettes[c];
    std::vector<uint16_t>& map = *maps[c];
    if (d.Segments.empty() || !map.empty()) continue;
    ExpandSegments(d.Segments, 0, SIZE_MAX, false, map, 65536);
    // An 8-bit entry of 200 becomes 200 * 257 = 51400, which the division by 257 in the readers
    // turns back into 200.
    if (d.Bits == 8)
      for (uint16_t& v : map) v = static_cast<uint16_t>(std::min<uint32_t>(v, 255) * 257);
    // With a first value of 16, sixteen copies of the first entry go in front, so a pixel value
    // can serve as the index without subtracting anything.
    if (d.First > 0 && !map.empty()) map.insert(map.begin(), static_cast<size_t>(d.First), map.front());
  }
}

// The first item of the modality LUT sequence: its descriptor (entries, first stored value mapped,
// bits) and its data.
void ReadModalityLUT(TDICOMContext& C) {
  // Takes the sequence from the tag tree, so it can run once the elements before the pixel data
  // are stored. Each early return leaves ModalityLUT empty, and GreyMap then uses slope and
  // intercept.
  TPxDICOMTags* seq = C.IOParams.DICOM_Tags()->GetTagChilds(0x0028, 0x3000);
  if (!seq) return;
  int32_t di = -1, li = -1;
  TPxDICOMTags* dl = seq->FindNestedTag(0x0028, 0x3002, nullptr, di);
  TPxDICOMTags* ll = seq->FindNestedTag(0x0028, 0x3006, nullptr, li);
  if (!dl || !ll) return;
  const TPxDICOMTag* desc = dl->GetTag(di);
  const TPxDICOMTag* data = ll->GetTag(li);
  if (!desc || !data || !desc->Data || !data->Data || desc->DataLen < 6 || data->DataLen < 2) return;
  auto word = [&](const uint8_t* p) {
    const uint16_t w = PxGetLE16(p);
    return C.LittleEndian ? w : Swap16(w);
  };
  const uint16_t first = word(desc->Data + 2);
  // The first value has the sign convention of the pixels: 0xFC00 means -1024 for signed data and
  // 64512 otherwise.
  C.ModalityFirst = C.PixelRepresentation == 1 ? static_cast<int16_t>(first) : first;
  // The count has 16 bits, so a full table of 65536 entries is written as 0. Fewer data than
  // announced shorten the table.
  const size_t entries = word(desc->Data) == 0 ? 65536 : word(desc->Data);
  C.ModalityLUT.resize(std::min<size_t>(entries, static_cast<size_t>(data->DataLen) / 2));
  for (size_t i = 0; i < C.ModalityLUT.size(); ++i) C.ModalityLUT[i] = word(data->Data + 2 * i);
}

// Called by ParseElement with the stream at the pixel data. Checks the description, passes it on
// to the parameters, and decodes unless a preview was asked for or there is no bitmap.
void BuildImage(TDICOMContext& C) {
  TIOParamsVals& P = C.IOParams;
  if (C.Width <= 0 || C.Height <= 0 || C.SamplesPerPixel < 1) {
    PxCodecAbort(C.Progress);
    return;
  }
  if (C.SamplesPerPixel > 4) {
    if (!C.Preview && C.Bitmap) NoteLayoutUnsupported(C);
    PxCodecAbort(C.Progress);
    return;
  }
  P.SetBitsPerSample(C.BitsStored);
  P.SetSamplesPerPixel(C.SamplesPerPixel);
  P.SetWidth(C.Width);
  P.SetHeight(C.Height);
  P.SetOriginalWidth(C.Width);
  P.SetOriginalHeight(C.Height);
  // A DICOM picture states no print resolution: the default is assumed, never written as its own.
  P.SetAssumedDpi(PxGetGlobalSettings()->DefaultDPIX(), PxGetGlobalSettings()->DefaultDPIY());
  // A frame count larger than the pixel data can hold is cut to what it holds.
  if (C.ImageLength != 0xFFFFFFFFu) {
    const int64_t frameBytes = FrameBytes(C);
    const int64_t available = std::max<int64_t>(0, std::min<int64_t>(C.ImageLength, C.StreamSize - C.ImagePos));
    // With 1000000 bytes present and 262144 to a frame, ten announced frames become 3. At least
    // one is kept, so a shortened single frame can still be tried.
    C.FrameCount = static_cast<int32_t>(std::clamp<int64_t>(available / frameBytes, 1, C.FrameCount));
  }
  P.SetImageCount(C.FrameCount);
  // The preview ends here, before the bit depth is judged, so the parameters of a picture that
  // cannot be decoded are still available.
  if (C.Preview || !C.Bitmap) return;
  if (C.BitsAllocated > 16 || C.BitsStored > 16) {
    NoteUnsupported("samples of " + std::to_string(std::max(C.BitsAllocated, C.BitsStored)) +
                    " bits cannot be read (16 at most)");
    throw EPxDICOMError("DICOM: samples of " + std::to_string(std::max(C.BitsAllocated, C.BitsStored)) +
                        " bits cannot be read (16 at most)");
  }
  // Palettes and the modality table have to be ready before the decoders look values up in them.
  PreparePalettes(C);
  ReadModalityLUT(C);
  DICOMReadImage(C, C.Bitmap);
}

}  // namespace

// Looks for the letters DICM behind the 128-byte preamble and restores the position. Datasets
// without a preamble are not recognised here, although ParseStream can read them.
bool DICOMTryStream(TStream& Stream) {
  const int64_t pos = Stream.Position();
  uint8_t b[4];
  bool ok = false;
  if (Stream.Seek(pos + 128, soBeginning) == pos + 128 && Stream.Read(b, 4) == 4) ok = std::memcmp(b, "DICM", 4) == 0;
  Stream.SetPosition(pos);
  return ok;
}

namespace {

// The dataset of a deflated file: the stream from Start to the end inflated (raw deflate), no more
// than a decoded picture may take. Empty when nothing inflates; cut where the data end early.
std::vector<uint8_t> InflateDataset(TStream& Stream, int64_t Start) {
  const int64_t size = Stream.Size() - Start;
  if (size <= 0 || size > INT32_MAX) return {};
  std::vector<uint8_t> in(static_cast<size_t>(size));
  Stream.SetPosition(Start);
  if (Stream.Read(in.data(), static_cast<int32_t>(size)) != size) return {};
  std::vector<uint8_t> out;
  // Deflate expands a byte to at most 1032: more than that is no dataset.
  const size_t most = static_cast<size_t>(std::min<int64_t>(kPxCodecMaxImageBytes, size * 1032 + (1 << 16)));
  z_stream z{};
  // Negative window bits tell zlib that there is no zlib header or checksum around the data.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return {};
  z.next_in = in.data();
  z.avail_in = static_cast<uInt>(size);
  size_t have = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    // The buffer starts at 64 KB and doubles when it is full, up to the limit; output beyond that
    // is cut off.
    if (have == out.size()) {
      if (out.size() >= most) break;
      out.resize(std::min<size_t>(std::max<size_t>(out.size() * 2, 1 << 16), most));
    }
    z.next_out = out.data() + have;
    z.avail_out = static_cast<uInt>(out.size() - have);
    rc = inflate(&z, Z_NO_FLUSH);
    have = out.size() - z.avail_out;
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // the data end early: what came out is kept
    // Input is left, so it was the output that was full: the loop goes on and enlarges it. Any
    // other error ends the loop, and what was inflated until then is returned.
    if (rc == Z_BUF_ERROR) rc = Z_OK;
  }
  inflateEnd(&z);
  out.resize(have);
  return out;
}

// Parses the stream from its position on; with Inflated, a deflated file whose dataset is inflated
// already. Returns where a deflated dataset begins when it stopped there (-1 otherwise).
int64_t ParseStream(TStream& Stream, TIOParamsVals& Params, TPxBitmap* Bitmap, TProgressRec& Progress, bool Preview,
                    bool Inflated) {
  // All decoding of regular pixel data happens inside ParseList. What follows it deals with the
  // other outcomes: a deflated dataset, a plain JPEG as the sole pixel data, or no picture.
  const int64_t start = Stream.Position();
  TDICOMContext C(Params, Bitmap, Progress, Stream);
  C.StreamSize = Stream.Size();
  C.Preview = Preview;
  C.Inflated = Inflated;
  uint8_t magic[4] = {0, 0, 0, 0};
  Stream.SetPosition(start + 128);
  // Without the letters behind a preamble the stream is read as a bare dataset from its first
  // byte.
  if (Stream.Read(magic, 4) != 4 || std::memcmp(magic, "DICM", 4) != 0) {
    Stream.SetPosition(start);
    C.Implicit = true;
  }
  // The tags may still hold those of an earlier pass: a deflated file is parsed twice into the
  // same list.
  Params.DICOM_Tags()->Clear();
  ParseList(C, *Params.DICOM_Tags(), 0, C.StreamSize, false);
  if (C.DeflateAt >= 0) return C.DeflateAt;
  // No other pixel data followed the JPEG noted during the parse, so that is the picture.
  // BuildImage has not run in this case, which is why size and count are set here.
  if (C.ImagePos < 0 && C.ThumbPos >= 0 && !PxCodecAborted(Progress)) {
    C.ImagePos = C.ThumbPos;
    C.ImageLength = 0;
    Params.SetWidth(C.Width);
    Params.SetHeight(C.Height);
    Params.SetImageCount(1);
    if (!Preview && Bitmap) {
      Stream.SetPosition(C.ThumbPos);
      TIOParamsVals tmp(nullptr);
      TPxCodecEndMissingKeeper end;
      JPEGReadStream(Stream, nullptr, Bitmap, false, -1, false, false, true, false, false, false, Progress, &tmp);
    }
  } else if (C.ImagePos < 0) {
    // A sound dataset without pixel data (a report, a plan, a directory) holds no picture.
    if (!PxCodecAborted(Progress) && Params.DICOM_Tags()->GetCount() > 0) {
      std::string modality = Params.DICOM_Tags()->GetTagString(0x0008, 0x0060);
      while (!modality.empty() && (modality.back() == ' ' || modality.back() == '\0')) modality.pop_back();
      PxCodecNoteNoPicture("DICOM", "it is a DICOM dataset without pixel data" +
                                        (modality.empty() ? std::string() : " (modality " + modality + ")"));
    }
    PxCodecAbort(Progress);
  }
  return -1;
}

}  // namespace

void DICOMReadStream(TStream& Stream, TIOParamsVals& Params, TPxBitmap* Bitmap, TProgressRec& Progress, bool Preview) {
  try {
    const int64_t start = Stream.Position();
    const int64_t deflateAt = ParseStream(Stream, Params, Bitmap, Progress, Preview, false);
    if (deflateAt < 0) return;
    // A deflated file is read again from a copy whose dataset is inflated.
    std::vector<uint8_t> copy(static_cast<size_t>(deflateAt - start));
    Stream.SetPosition(start);
    const auto head = static_cast<int32_t>(copy.size());
    if (head > 0 && Stream.Read(copy.data(), head) != head) {
      PxCodecAbort(Progress);
      return;
    }
    const std::vector<uint8_t> dataset = InflateDataset(Stream, deflateAt);
    // The memory stream takes a 32-bit size, so both parts together have to stay within it.
    if (dataset.empty() || copy.size() + dataset.size() > static_cast<size_t>(INT32_MAX)) {
      PxCodecAbort(Progress);
      return;
    }
    copy.insert(copy.end(), dataset.begin(), dataset.end());
    TPxMemStream inflated(copy.data(), static_cast<int32_t>(copy.size()));
    ParseStream(inflated, Params, Bitmap, Progress, Preview, true);
  } catch (const EPxDICOMError&) {
    // Passed on so that the caller gets its message; other exceptions become the abort flag.
    throw;
  } catch (const std::exception&) {
    PxCodecAbort(Progress);
  }
}

// Runs a preview without a bitmap, which sets the image count and decodes nothing. A file that
// cannot be opened or is not readable as a picture gives 0; no exception derived from
// std::exception leaves this function.
int32_t DICOMGetFileImageCount(const std::string& FileName) {
  try {
    TPxWideFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
    TIOParamsVals p(nullptr);
    std::atomic<bool> abort{false};
    TProgressRec prog;
    prog.Aborting = &abort;
    DICOMReadStream(fs, p, nullptr, prog, true);
    return abort ? 0 : p.ImageCount();
  } catch (const std::exception&) {
    return 0;
  }
}
