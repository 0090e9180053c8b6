// The binary record of TIOParamsVals. Every element carries the record version that introduced
// it; a reader skips the elements newer than the record it reads. All numbers little-endian.
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/codecs/TiffFilt.h"
#include "imaging/core/PxLists.h"
#include "imaging/core/PxStreams.h"
#include "imaging/core/PxUtils.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxEXIFBlock.h"
#include "imaging/io/PxFileFormats.h"

namespace {
// Written at the head of a saved record and used as the ceiling when reading. A new element needs
// this raised by one and the new number as its From, or records already on disk would be read as
// if they held it.
constexpr int32_t kRecordVersion = 49;
}

// Transfer names each element once and fWriting decides whether a primitive puts or gets it, so
// the written and the read order cannot drift apart.
class TIOParamsRecord {
public:
  TIOParamsRecord(TStream& Stream, bool Writing, int32_t Version)
      : fS(Stream), fWriting(Writing), fVersion(Version) {}

  // Elements from the file name on (the version and the EXIF block come before).
  void Transfer(TIOParamsVals& p);

  // ---- primitives, public for the version and the EXIF block
  [[noreturn]] static void Fail(const char* What) {
    throw EReadError(std::string("Damaged picture parameters record: ") + What);
  }
  // Measured to the end of the stream, not of the record, so bytes that follow the record count as
  // remaining too.
  int64_t Remaining() { return fS.Size() - fS.Position(); }
  void Need(int64_t n, const char* What) {
    if (n < 0 || n > Remaining()) Fail(What);
  }
  int32_t GetI32() {
    uint8_t b[4];
    Need(4, "truncated");
    fS.ReadBuffer(b, 4);
    // Each byte is widened to unsigned before its shift, so the top byte never shifts into a sign
    // bit. The bytes 31 00 00 00 in hex give 49.
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
  }
  void PutI32(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    fS.WriteBuffer(b, 4);
  }
  // A count or byte length read from the record: never negative, never beyond what remains when
  // each unit takes at least UnitSize bytes.
  int32_t GetCount(int64_t UnitSize, const char* What) {
    const int32_t n = GetI32();
    // The product is taken in 64 bits, so a huge count cannot wrap round and pass. A count of 10
    // with units of 4 bytes needs 40 bytes left.
    if (n < 0 || static_cast<int64_t>(n) * UnitSize > Remaining()) Fail(What);
    return n;
  }
  uint8_t GetU8() {
    uint8_t b;
    Need(1, "truncated");
    fS.ReadBuffer(&b, 1);
    return b;
  }
  void PutU8(uint8_t v) { fS.WriteBuffer(&v, 1); }

private:
  // Writing passes every element, whatever its From. When reading a version 24 record an element
  // from 25 is skipped without touching the stream, and its field keeps the value it had.
  bool Has(int32_t From) const { return fWriting || fVersion >= From; }

  void I32(int32_t& v, int32_t From) {
    if (!Has(From)) return;
    if (fWriting)
      PutI32(v);
    else
      v = GetI32();
  }
  void Bool(bool& v, int32_t From) {
    if (!Has(From)) return;
    if (fWriting) {
      PutU8(v ? 1 : 0);
    } else {
      const uint8_t b = GetU8();
      // Only 0 and 1 are ever written, so another byte means the reading has lost its place or the
      // data is damaged.
      if (b > 1) Fail("flag out of range");
      v = b == 1;
    }
  }
  // Stored as one byte. Last is the highest enumerator accepted on reading, so an enumerator added
  // after it needs the call in Transfer changed too, or records holding it are refused.
  template <typename E>
  void Enum(E& v, int32_t From, E Last) {
    if (!Has(From)) return;
    if (fWriting) {
      PutU8(static_cast<uint8_t>(v));
    } else {
      const uint8_t b = GetU8();
      if (b > static_cast<uint8_t>(Last)) Fail("enumeration out of range");
      v = static_cast<E>(b);
    }
  }
  void Dbl(double& v, int32_t From) {
    if (!Has(From)) return;
    uint8_t b[8];
    if (fWriting) {
      // The bits go through an integer and leave lowest byte first, which keeps the layout
      // independent of the machine's byte order. Any bit pattern is accepted on reading, NaN
      // included.
      uint64_t u;
      std::memcpy(&u, &v, 8);
      for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(u >> (8 * i));
      fS.WriteBuffer(b, 8);
    } else {
      Need(8, "truncated");
      fS.ReadBuffer(b, 8);
      uint64_t u = 0;
      for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(b[i]) << (8 * i);
      std::memcpy(&v, &u, 8);
    }
  }
  // An int32 in older records, a Double from version 45.
  void Delay(double& v, int32_t From) {
    if (!Has(From)) return;
    // The two forms differ in size: a version 44 record holds four bytes here, a version 45 one
    // eight. Taking the wrong branch would shift everything read afterwards.
    if (!fWriting && fVersion < 45)
      v = GetI32();
    else
      Dbl(v, From);
  }
  void Color(TRGB& v, int32_t From) {
    if (!Has(From)) return;
    // The bytes go blue, green, red, and the braces on the reading side depend on TRGB taking its
    // values in that same order.
    uint8_t b[3] = {v.b, v.g, v.r};
    if (fWriting) {
      fS.WriteBuffer(b, 3);
    } else {
      Need(3, "truncated");
      fS.ReadBuffer(b, 3);
      v = TRGB{b[0], b[1], b[2]};
    }
  }
  void Text(std::string& v, int32_t From) {
    if (!Has(From)) return;
    if (fWriting) {
      PxStreamWriteAnsiString(fS, PxUTF8ToAnsi(v));
    } else {
      // Text is kept as UTF-8 in memory and as ANSI in the record, behind a four-byte length. The
      // length is checked before the buffer is made, so a damaged one cannot ask for gigabytes.
      const int32_t n = GetCount(1, "text length beyond the record");
      std::string raw(static_cast<size_t>(n), '\0');
      if (n > 0) fS.ReadBuffer(raw.data(), n);
      v = PxAnsiToUTF8(raw);
    }
  }
  void List(TStringList& l, int32_t From) {
    if (!Has(From)) return;
    if (fWriting) {
      PxStreamWriteStringList(fS, l);
      return;
    }
    // Even an empty string takes four bytes for its length, hence the unit of 4: a count of 1000
    // needs at least 4000 bytes left.
    const int32_t n = GetCount(4, "string count beyond the record");
    // The strings are gathered aside and assigned at the end, so a failure halfway leaves the list
    // as it was.
    TStringList tmp;
    std::string s;
    for (int32_t i = 0; i < n; ++i) {
      Text(s, 0);
      tmp.Add(s);
    }
    l.Assign(tmp);
  }
  void Palette(TIOParamsVals& p) {
    if (fWriting) {
      PutI32(p.fColorMapCount);
      for (int32_t i = 0; i < p.fColorMapCount; ++i) Color(p.fColorMap[static_cast<size_t>(i)], 0);
      return;
    }
    // The old palette goes before the count is known, so a record without one leaves the target
    // without one.
    p.FreeColorMap();
    const int32_t n = GetI32();
    // A count of zero or below means no palette and is no error, which is why GetCount is not used
    // here. 256 entries need 768 bytes.
    if (n <= 0) return;
    if (static_cast<int64_t>(n) * 3 > Remaining()) Fail("palette beyond the record");
    TRGB* map = p.AllocColorMap(n);
    for (int32_t i = 0; i < n; ++i) Color(map[i], 0);
  }
  void Markers(TPxMarkerList& l, int32_t From) {
    if (!Has(From)) return;
    if (fWriting) {
      l.SaveToStream(fS);
      return;
    }
    // A look ahead: the lead byte and the count are read only to be checked, at five bytes or more
    // per marker, then the stream goes back so that the list's own reader starts at its first
    // byte.
    const int64_t at = fS.Position();
    GetU8();
    GetCount(5, "marker count beyond the record");
    fS.Seek(at, soBeginning);
    Guarded([&] { l.LoadFromStream(fS); });
  }
  void IPTC(TPxIPTCInfoList& l, int32_t From) {
    if (!Has(From)) return;
    if (fWriting) {
      l.SaveToStream(fS);
      return;
    }
    // The same look ahead as in Markers, with a four-byte lead and at least 12 bytes per item.
    const int64_t at = fS.Position();
    GetI32();
    GetCount(12, "IPTC count beyond the record");
    fS.Seek(at, soBeginning);
    Guarded([&] { l.LoadFromStream(fS); });
    // Set after the load, so the flag ends up true whatever the reader did with it.
    l.SetUserChanged(true);
  }
  void DICOM(TPxDICOMTags& l, int32_t From) {
    if (!Has(From)) return;
    if (fWriting) {
      l.SaveToStream(fS);
      return;
    }
    const int64_t at = fS.Position();
    // A count is looked for only behind a non-zero lead byte; each tag then takes at least 20
    // bytes.
    if (GetU8() != 0) GetCount(20, "DICOM count beyond the record");
    fS.Seek(at, soBeginning);
    Guarded([&] { l.LoadFromStream(fS); });
  }
  void Profile(TPXICC& icc, int32_t From) {
    if (!Has(From)) return;
    if (fWriting) {
      icc.SaveToStream(fS, false);
      return;
    }
    const int32_t n = GetCount(1, "profile beyond the record");
    std::vector<uint8_t> raw(static_cast<size_t>(n));
    if (n > 0) fS.ReadBuffer(raw.data(), n);
    icc.LoadFromBuffer(raw.data(), n);
  }
  // The lists' own readers raise their own errors; they all mean a damaged record here.
  template <typename F>
  void Guarded(F&& f) {
    // EReadError is caught first and passed on as it is, so a message that Fail has already worded
    // does not get its prefix a second time.
    try {
      f();
    } catch (const EReadError&) {
      throw;
    } catch (const Exception& e) {
      Fail(e.what());
    }
  }

  TStream& fS;
  bool fWriting;
  int32_t fVersion;
};

// The order of these calls is the byte layout of the record: moving or dropping one shifts
// everything behind it. A From of 0 marks an element that every version holds. Fields are filled
// directly and not through their setters, so the resolutions read here do not overwrite the EXIF
// ones taken from the EXIF block.
void TIOParamsRecord::Transfer(TIOParamsVals& p) {
  Text(p.fFileName, 0);
  // Versions 0 and 1 kept the file type in a single byte. The version is settled here, so I32 gets
  // 0.
  if (fWriting || fVersion >= 2) {
    I32(p.fFileType, 0);
  } else {
    p.fFileType = GetU8();
  }
  I32(p.fBitsPerSample, 0);
  I32(p.fSamplesPerPixel, 0);
  I32(p.fWidth, 0);
  I32(p.fHeight, 0);
  I32(p.fDpiX, 0);
  I32(p.fDpiY, 0);
  Palette(p);
  I32(p.fImageIndex, 25);
  I32(p.fImageCount, 25);
  Bool(p.fGetThumbnail, 25);
  Bool(p.fEnableAdjustOrientation, 38);
  Bool(p.fIsResource, 44);

  Enum(p.fTIFF_Compression, 0, ioTIFF_UNKNOWN);
  I32(p.fTIFF_ImageIndex, 0);
  Enum(p.fTIFF_PhotometInterpret, 0, ioTIFF_CIELAB);
  I32(p.fTIFF_PlanarConf, 0);
  I32(p.fTIFF_NewSubfileType, 47);
  I32(p.fTIFF_XPos, 0);
  I32(p.fTIFF_YPos, 0);
  Text(p.fTIFF_DocumentName, 0);
  Text(p.fTIFF_ImageDescription, 0);
  Text(p.fTIFF_PageName, 0);
  I32(p.fTIFF_PageNumber, 0);
  I32(p.fTIFF_PageCount, 0);
  I32(p.fTIFF_ImageCount, 4);
  I32(p.fTIFF_Orientation, 6);
  I32(p.fTIFF_JPEGQuality, 10);
  Enum(p.fTIFF_JPEGColorSpace, 16, ioJPEG_YCbCrK);
  I32(p.fTIFF_FillOrder, 26);
  I32(p.fTIFF_ZIPCompression, 30);
  I32(p.fTIFF_SubIndex, 31);
  Enum(p.fTIFF_ByteOrder, 32, ioLittleEndian);
  I32(p.fTIFF_GetTile, 40);
  I32(p.fTIFF_StripCount, 46);

  Text(p.fGIF_Version, 0);
  I32(p.fGIF_ImageIndex, 0);
  I32(p.fGIF_XPos, 0);
  I32(p.fGIF_YPos, 0);
  I32(p.fGIF_DelayTime, 0);
  Bool(p.fGIF_FlagTranspColor, 0);
  Color(p.fGIF_TranspColor, 0);
  Bool(p.fGIF_Interlaced, 0);
  I32(p.fGIF_WinWidth, 0);
  I32(p.fGIF_WinHeight, 0);
  Color(p.fGIF_Background, 0);
  I32(p.fGIF_Ratio, 0);
  I32(p.fGIF_ImageCount, 4);
  List(*p.fGIF_Comments, 9);
  Enum(p.fGIF_Action, 12, ioGIF_RestorePrev);
  Bool(p.fGIF_RAWLoad, 49);

  Enum(p.fJPEG_ColorSpace, 0, ioJPEG_YCbCrK);
  I32(p.fJPEG_Quality, 0);
  Enum(p.fJPEG_DCTMethod, 0, ioJPEG_FLOAT);
  Bool(p.fJPEG_OptimalHuffman, 0);
  I32(p.fJPEG_Smooth, 0);
  Bool(p.fJPEG_Progressive, 0);
  Enum(p.fJPEG_Scale, 1, ioJPEG_EIGHTH);
  Markers(*p.fJPEG_MarkerList, 4);
  I32(p.fOriginalWidth, 7);
  I32(p.fOriginalHeight, 7);
  Bool(p.fJPEG_EnableAdjustOrientation, 20);
  Bool(p.fJPEG_GetExifThumbnail, 20);
  Enum(p.fJPEG_CromaSubsampling, 39, ioJPEG_NONE);
  Enum(p.fJ2000_ColorSpace, 8, ioJ2000_YCbCr);
  Dbl(p.fJ2000_Rate, 8);
  Enum(p.fJ2000_ScalableBy, 8, ioJ2000_Resolution);

  I32(p.fPCX_Version, 0);
  Enum(p.fPCX_Compression, 0, ioPCX_RLE);
  Enum(p.fBMP_Version, 0, ioBMP_BMOS2V2);
  Enum(p.fBMP_Compression, 0, ioBMP_RLE);
  Bool(p.fBMP_HandleTransparency, 28);
  // A version 0 record has two numbers here that are not kept. They must still be read, or the
  // next element would start eight bytes too early.
  if (!fWriting && fVersion == 0) {
    GetI32();
    GetI32();
    p.fICO_ImageIndex = 0;
  } else {
    I32(p.fICO_ImageIndex, 0);
  }
  Color(p.fICO_Background, 3);
  // The lengths of ICO_Sizes and ICO_BitCount are part of the layout, as no count is stored;
  // changing either array's size changes the format.
  for (TIOICOSize& s : p.ICO_Sizes) {
    I32(s.cx, 11);
    I32(s.cy, 11);
  }
  for (int32_t& b : p.ICO_BitCount) I32(b, 11);
  // Version 0 holds two numbers for the cursor, later versions three.
  if (!fWriting && fVersion == 0) {
    GetI32();
    GetI32();
    p.fCUR_ImageIndex = p.fCUR_XHotSpot = p.fCUR_YHotSpot = 0;
  } else {
    I32(p.fCUR_ImageIndex, 0);
    I32(p.fCUR_XHotSpot, 0);
    I32(p.fCUR_YHotSpot, 0);
  }
  Color(p.fCUR_Background, 3);
  Bool(p.fPNG_Interlaced, 0);
  Color(p.fPNG_Background, 0);
  Enum(p.fPNG_Filter, 0, ioPNG_FILTER_ALL);
  I32(p.fPNG_Compression, 0);
  List(*p.fPNG_TextKeys, 23);
  List(*p.fPNG_TextValues, 23);

  DICOM(*p.fDICOM_Tags, 37);
  Dbl(p.fDICOM_WindowCenterOffset, 48);
  Enum(p.fDICOM_Range, 48, pxdrSetBlackWhite);
  Bool(p.fPSD_LoadLayers, 27);
  Bool(p.fPSD_ReplaceLayers, 34);
  Bool(p.fPSD_HasPremultipliedAlpha, 36);
  Dbl(p.fHDP_ImageQuality, 41);
  Bool(p.fHDP_Lossless, 41);
  I32(p.fTGA_XPos, 3);
  I32(p.fTGA_YPos, 3);
  Bool(p.fTGA_Compressed, 3);
  Text(p.fTGA_Descriptor, 3);
  Text(p.fTGA_Author, 3);
  Dbl(p.fTGA_Date, 3);
  Text(p.fTGA_ImageName, 3);
  Color(p.fTGA_Background, 3);
  Dbl(p.fTGA_AspectRatio, 3);
  Dbl(p.fTGA_Gamma, 3);
  Bool(p.fTGA_GrayLevel, 3);
  IPTC(*p.fIPTC_Info, 4);
  List(*p.fPXM_Comments, 5);
  I32(p.fAVI_FrameCount, 6);
  Delay(p.fAVI_FrameDelayTime, 6);
  I32(p.fPS_PaperWidth, 14);
  I32(p.fPS_PaperHeight, 14);
  Enum(p.fPS_Compression, 14, ioPS_JPEG);
  Text(p.fPS_Title, 14);
  I32(p.fPDF_PaperWidth, 14);
  I32(p.fPDF_PaperHeight, 14);
  Enum(p.fPDF_Compression, 14, ioPDF_LZW);
  Text(p.fPDF_Title, 15);
  Text(p.fPDF_Author, 15);
  Text(p.fPDF_Subject, 15);
  Text(p.fPDF_Keywords, 15);
  Text(p.fPDF_Creator, 15);
  Text(p.fPDF_Producer, 15);
  I32(p.fDCX_ImageIndex, 18);
  // The imaging annotations (from version 13) store no bytes; writing creates them all the same.
  if (fWriting) p.ImagingAnnot()->SaveToStream(fS);
  else if (Has(13)) p.ImagingAnnot()->LoadFromStream(fS);
  // Checked before Profile does so itself, because the accessors create the profile they return;
  // an old record would otherwise leave new profile objects behind.
  if (Has(17)) {
    Profile(*p.InputICCProfile(), 17);
    Profile(*p.OutputICCProfile(), 17);
  }
  if (Has(33)) Profile(*p.DefaultICCProfile(), 33);
  Bool(p.fRAW_HalfSize, 18);
  Dbl(p.fRAW_Gamma, 18);
  Dbl(p.fRAW_Bright, 18);
  Dbl(p.fRAW_RedScale, 18);
  Dbl(p.fRAW_BlueScale, 18);
  Bool(p.fRAW_QuickInterpolate, 18);
  Bool(p.fRAW_UseAutoWB, 18);
  Bool(p.fRAW_UseCameraWB, 18);
  Bool(p.fRAW_FourColorRGB, 18);
  Text(p.fRAW_Camera, 18);
  Bool(p.fRAW_GetExifThumbnail, 18);
  Bool(p.fRAW_AutoAdjustColors, 22);
  Text(p.fRAW_ExtraParams, 35);
  I32(p.fMEDIAFILE_FrameCount, 21);
  Delay(p.fMEDIAFILE_FrameDelayTime, 21);
  Enum(p.fBMPRAW_ChannelOrder, 23, coBGR);
  Enum(p.fBMPRAW_Planes, 23, plPlanar);
  I32(p.fBMPRAW_RowAlign, 23);
  I32(p.fBMPRAW_HeaderSize, 23);
  Enum(p.fBMPRAW_DataFormat, 42, dfTextHex);
}

// ---------------------------------------------------------------- TIOParamsVals

void TIOParamsVals::SaveToStream(TStream& Stream) {
  // The layout is the version, the length of the EXIF block, the block, then the elements. The
  // method is not const, since asking for the annotations and profiles may create them.
  TIOParamsRecord rec(Stream, true, kRecordVersion);
  rec.PutI32(kRecordVersion);
  // The EXIF and GPS fields travel as an image-less TIFF written by the TIFF codec.
  TMemoryStream exif;
  {
    std::atomic<bool> aborting{false};
    TProgressRec progress;
    progress.Aborting = &aborting;
    try {
      TIFFWriteStream(exif, false, nullptr, *this, progress);
    } catch (const Exception&) {
      aborting = true;
    }
    // A failed or aborted EXIF write costs only that block: a length of 0 is stored and the other
    // parameters are still saved.
    if (aborting) exif.Clear();
  }
  rec.PutI32(static_cast<int32_t>(exif.Size()));
  if (exif.Size() > 0) Stream.WriteBuffer(exif.Memory(), exif.Size());
  rec.Transfer(*this);
}

namespace {

// Fills Target as it goes, so an error can leave it half changed; LoadFromStream tries a scratch
// object first for that reason. The first record object serves only for the head, before the
// version is known.
void ReadRecord(TStream& Stream, TIOParamsVals& Target) {
  TIOParamsRecord rec(Stream, false, 0);
  int32_t version = rec.GetI32();
  if (version < 0) TIOParamsRecord::Fail("negative version");
  // A higher version is read with the layout known here: 52 is treated as 49.
  if (version > kRecordVersion) version = kRecordVersion;
  if (version >= 43) {
    const int32_t n = rec.GetCount(1, "EXIF block beyond the record");
    if (n > 0) {
      TMemoryStream exif;
      exif.SetSize(n);
      Stream.ReadBuffer(exif.Memory(), n);
      exif.SetPosition(0);
      // The block is an image-less page: only a TIFF that cannot be read makes the record bad.
      try {
        // The block has one page whatever page the target points at.
        const int32_t page = Target.TIFF_ImageIndex();
        // This setter moves the page indexes of all formats together. They are put back after the
        // read, and Transfer then gives each one its stored value.
        Target.SetTIFF_ImageIndex(0);
        const bool read = PxReadTIFFTags(exif, Target, false);
        Target.SetTIFF_ImageIndex(page);
        if (!read) TIOParamsRecord::Fail("unreadable EXIF block");
      } catch (const Exception& e) {
        TIOParamsRecord::Fail(e.what());
      }
    }
  }
  TIOParamsRecord(Stream, false, version).Transfer(Target);
}

}  // namespace

void TIOParamsVals::LoadFromStream(TStream& Stream) {
  const int64_t start = Stream.Position();
  // A first pass into a scratch record checks every count and length, so a damaged record
  // changes nothing here.
  try {
    // Made without a TPixoIO, so it stands apart from any picture. On an error the stream returns
    // to where it began; both passes need a stream that can seek.
    TIOParamsVals scratch(nullptr);
    ReadRecord(Stream, scratch);
  } catch (...) {
    Stream.Seek(start, soBeginning);
    throw;
  }
  Stream.Seek(start, soBeginning);
  ReadRecord(Stream, *this);
}

void TIOParamsVals::SaveToFile(const std::string& FileName) {
  // The whole record is built in memory first, so an error while building it never reaches the
  // file.
  TMemoryStream ms;
  SaveToStream(ms);
  SaveFileAtomically(FileName, ms.Memory(), ms.Size());
}

void TIOParamsVals::LoadFromFile(const std::string& FileName) {
  // Other programs may read but not write meanwhile, so both passes of LoadFromStream see the same
  // bytes.
  TPxWideFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(fs);
}
