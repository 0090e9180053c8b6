/*
 * Checks the binary record that the parameters are saved to and loaded from, across its versions 0
 * to 49. A hand-written table of elements drives a builder that makes records without using
 * SaveToStream, so an error shared by saving and loading still shows. Load and Save pass byte
 * vectors through a memory stream, and FillSample gives an object content worth comparing. The
 * tests go from round trips and older versions to damaged and cut records, which must raise
 * EReadError and leave the target as it was. Equality of the saved bytes stands in for equality of
 * the objects.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxFileFormats.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The elements of the record after the EXIF block, in order, with the version that brought each
// and its encoding: i int32, b byte, d double, t text, c colour, l string list, M marker block,
// I IPTC block, D DICOM block, P profile, and the special ones F file type, C palette, O icon
// index, U cursor fields, A frame delay.
struct TElement {
  // The first record version that holds the element; 0 means that it has been there from the
  // start.
  int32_t From;
  char Kind;
  // The key for TRecordBuilder::Raw, and the way Build finds the elements it fills with special
  // values. Empty where no such handle is given.
  const char* Name;
};

// The entries follow their position in the record, not their version, because newer elements were
// put between older ones. The builder writes no tags between elements, so one entry missing or out
// of place shifts the reading of what follows.
std::vector<TElement> RecordLayout() {
  std::vector<TElement> e;
  // Adds n equal entries that share one name; an override in Raw then reaches only the first of
  // them.
  auto add = [&](int32_t from, char kind, int n = 1, const char* name = "") {
    for (int i = 0; i < n; ++i) e.push_back({from, kind, name});
  };
  add(0, 't', 1, "FileName");
  add(0, 'F', 1, "FileType");
  add(0, 'i', 6);
  add(0, 'C', 1, "Palette");
  // These entries sit in the middle: in a version 24 record the palette is followed directly by
  // the TIFF_Compression byte, while version 25 puts two integers and a byte between them.
  add(25, 'i', 2);
  add(25, 'b');
  add(38, 'b');
  add(44, 'b', 1, "IsResource");
  add(0, 'b', 1, "TIFF_Compression");
  add(0, 'i');
  add(0, 'b');
  add(0, 'i');
  add(47, 'i', 1, "TIFF_NewSubfileType");
  add(0, 'i', 2);
  add(0, 't', 3);
  add(0, 'i', 2);
  add(4, 'i');
  add(6, 'i');
  add(10, 'i');
  add(16, 'b');
  add(26, 'i');
  add(30, 'i');
  add(31, 'i');
  add(32, 'b');
  add(40, 'i', 1, "TIFF_GetTile");
  add(46, 'i', 1, "TIFF_StripCount");
  add(0, 't');
  add(0, 'i', 4);
  add(0, 'b', 1, "GIF_FlagTranspColor");
  add(0, 'c');
  add(0, 'b');
  add(0, 'i', 2);
  add(0, 'c');
  add(0, 'i');
  add(4, 'i');
  add(9, 'l', 1, "GIF_Comments");
  add(12, 'b');
  add(49, 'b', 1, "GIF_RAWLoad");
  add(0, 'b');
  add(0, 'i', 1, "JPEG_Quality");
  add(0, 'b', 2);
  add(0, 'i');
  add(0, 'b');
  add(1, 'b');
  add(4, 'M', 1, "Markers");
  add(7, 'i', 2);
  add(20, 'b', 2);
  add(39, 'b');
  add(8, 'b');
  add(8, 'd');
  add(8, 'b');
  add(0, 'i');
  add(0, 'b', 3);
  add(28, 'b');
  add(0, 'O', 1, "ICO_ImageIndex");
  add(3, 'c');
  add(11, 'i', 32);
  add(11, 'i', 16);
  add(0, 'U', 1, "CUR");
  add(3, 'c');
  add(0, 'b');
  add(0, 'c');
  add(0, 'b');
  add(0, 'i');
  add(23, 'l', 2);
  add(37, 'D', 1, "DICOM");
  add(48, 'd', 1, "DICOM_WindowCenterOffset");
  add(48, 'b', 1, "DICOM_Range");
  add(27, 'b');
  add(34, 'b');
  add(36, 'b');
  add(41, 'd', 1, "HDP_ImageQuality");
  add(41, 'b', 1, "HDP_Lossless");
  add(3, 'i', 2);
  add(3, 'b');
  add(3, 't', 2);
  add(3, 'd');
  add(3, 't');
  add(3, 'c');
  add(3, 'd', 2);
  add(3, 'b');
  add(4, 'I', 1, "IPTC");
  add(5, 'l');
  add(6, 'i');
  add(6, 'A', 1, "AVI_FrameDelayTime");
  add(14, 'i', 2);
  add(14, 'b');
  add(14, 't');
  add(14, 'i', 2);
  add(14, 'b');
  add(15, 't', 6);
  add(18, 'i');
  // Two profiles in a row share the name, so an override damages the first one and leaves the
  // second as an empty profile.
  add(17, 'P', 2, "Profile");
  add(33, 'P');
  add(18, 'b');
  add(18, 'd', 4);
  add(18, 'b', 4);
  add(18, 't');
  add(18, 'b');
  add(22, 'b');
  add(35, 't');
  add(21, 'i');
  add(21, 'A');
  add(23, 'b', 2);
  add(23, 'i', 2);
  add(42, 'b', 1, "BMPRAW_DataFormat");
  return e;
}

// Writes a record by walking RecordLayout, with zero or empty values for elements that no test
// looks at. One builder can make several records in turn; the public fields keep their values
// between calls to Build.
class TRecordBuilder {
public:
  // Overrides: the raw bytes of a named element (its first occurrence).
  std::map<std::string, Bytes> Raw;
  // These values differ from those of a new object, so a load that misses them is noticed. The
  // JPEG quality, for example, starts at 86 and not at 55.
  std::string FileName = "old.tif";
  int32_t FileType = 5;
  int32_t JPEGQuality = 55;

  // Version selects the elements and their encoding, while WrittenVersion is just the number put
  // at the front. Keeping them apart allows a record that claims version 50 but has the content of
  // version 49.
  Bytes Build(int32_t Version, int32_t WrittenVersion) {
    b.clear();
    I32(WrittenVersion);
    if (Version >= 43) I32(0);  // empty EXIF block
    std::map<std::string, bool> used;
    for (const TElement& e : RecordLayout()) {
      // An element newer than the requested version leaves no bytes at all, not even a
      // placeholder.
      if (e.From > Version) continue;
      const std::string name = e.Name;
      // Raw bytes replace the whole element, including its length or count, and are used once per
      // name.
      if (!name.empty() && Raw.count(name) && !used[name]) {
        used[name] = true;
        b.insert(b.end(), Raw[name].begin(), Raw[name].end());
        continue;
      }
      switch (e.Kind) {
        case 'i': I32(name == "JPEG_Quality" ? JPEGQuality : 0); break;
        case 'b': b.push_back(0); break;
        case 'd': Dbl(0); break;
        case 't': Text(name == "FileName" ? FileName : ""); break;
        case 'c': b.insert(b.end(), {1, 2, 3}); break;
        case 'l': I32(0); break;
        case 'M': b.push_back(0); I32(0); break;
        case 'I': I32(0); I32(0); break;
        case 'D': b.push_back(2); I32(0); break;
        case 'P': I32(0); break;
        case 'F':
          // Before version 2 the file type had a single byte, so only values up to 255 fit.
          if (Version >= 2) I32(FileType); else b.push_back(static_cast<uint8_t>(FileType));
          break;
        case 'C': I32(0); break;
        case 'O':
          // The nines are values that the loader must skip: a 9 turning up in a test would mean
          // that the old elements were taken for the new index.
          if (Version == 0) { I32(9); I32(9); } else I32(2);
          break;
        case 'U':
          if (Version == 0) { I32(9); I32(9); } else { I32(1); I32(2); I32(3); }
          break;
        case 'A':
          // Up to version 44 the delay is a 4-byte integer, later an 8-byte double. Taking one for
          // the other would also move the start of the next element by four bytes.
          if (Version < 45) I32(40); else Dbl(40.0);
          break;
      }
    }
    return b;
  }

  // Low byte first, whatever the byte order of the machine. The unsigned copy keeps the shifts
  // well defined for negative values: -1 gives FF FF FF FF.
  static Bytes I32Bytes(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
  }

private:
  void I32(int32_t v) {
    const Bytes x = I32Bytes(v);
    b.insert(b.end(), x.begin(), x.end());
  }
  // Copies the bits of the double and writes them low byte first: 40.0 becomes six zero bytes,
  // then 44 and 40 in hexadecimal.
  void Dbl(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  // The length counts bytes, not characters, and no terminating zero follows the text.
  void Text(const std::string& s) {
    I32(static_cast<int32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }
  Bytes b;
};

// Joins byte runs, so the damage table can spell out an element field by field. The left side is
// taken by value and the caller's copy stays unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void Load(TIOParamsVals& p, const Bytes& b) {
  TMemoryStream ms;
  // An empty vector may have a null data pointer, so nothing is written for it; the test of cut
  // records starts with such an input.
  if (!b.empty()) ms.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  // Writing leaves the position at the end, and loading reads from the current position.
  ms.SetPosition(0);
  p.LoadFromStream(ms);
}

Bytes Save(TIOParamsVals& p) {
  TMemoryStream ms;
  p.SaveToStream(ms);
  const auto* m = static_cast<const uint8_t*>(ms.Memory());
  // The bytes are copied out because the stream's memory ends with this function.
  return Bytes(m, m + ms.Size());
}

// An object with something in every kind of element.
void FillSample(TIOParamsVals& p) {
  p.SetFileName("caf\xC3\xA9.png");
  p.SetFileType(8);
  p.SetDpiX(150);
  TRGB* map = p.AllocColorMap(3);
  map[2] = TRGB{1, 2, 3};
  p.SetTIFF_Compression(ioTIFF_ZIP);
  p.SetTIFF_PageName("page one");
  p.SetGIF_TranspColor(TRGB{9, 8, 7});
  p.GIF_Comments()->Add("first");
  p.GIF_Comments()->Add("second");
  p.SetGIF_RAWLoad(true);
  p.JPEG_MarkerList()->AddMarker(0xFE, "comment", 7);
  p.SetJ2000_Rate(0.25);
  p.ICO_Sizes[1] = TIOICOSize{32, 16};
  p.SetCUR_XHotSpot(4);
  p.PNG_TextKeys()->Add("Title");
  p.PNG_TextValues()->Add("Picture");
  // Three bytes take in the terminating zero, while the length passed to AddTag is 2, so the zero
  // is not part of the value. The list takes over the buffer.
  auto data = std::make_unique<uint8_t[]>(3);
  std::memcpy(data.get(), "AB", 3);
  p.DICOM_Tags()->AddTag(0x0010, 0x0010, "PN", std::move(data), 2, nullptr);
  p.SetDICOM_Range(pxdrSetBlackWhite);
  p.SetTGA_Author("me");
  p.IPTC_Info()->AddStringItem(2, 5, "Title");
  p.PXM_Comments()->Add("pxm");
  // A delay with a fraction would lose its half if it were saved as an integer, as records before
  // version 45 did.
  p.SetAVI_FrameDelayTime(40.5);
  p.SetPDF_Producer("Zarvo");
  p.SetRAW_ExtraParams("-w");
  p.SetMEDIAFILE_FrameDelayTime(33.25);
  p.SetBMPRAW_DataFormat(dfTextHex);
}

}  // namespace

TEST(IOParamsRecord, RoundTrip) {
  TIOParamsVals a(nullptr);
  FillSample(a);
  const Bytes rec = Save(a);
  ASSERT_GE(rec.size(), 8u);
  // 0x31 is 49, the current version, stored low byte first.
  EXPECT_EQ(Bytes(rec.begin(), rec.begin() + 4), (Bytes{0x31, 0, 0, 0}));
  // The EXIF block: its length, then an image-less little-endian TIFF.
  ASSERT_GE(rec.size(), 12u);
  EXPECT_GT(rec[4], 0);
  EXPECT_EQ(Bytes(rec.begin() + 8, rec.begin() + 12), (Bytes{'I', 'I', 42, 0}));
  // Saving leaves all profiles in existence, the output one holding sRGB.
  ASSERT_NE(a.OutputICCProfileOpt(), nullptr);
  EXPECT_TRUE(a.OutputICCProfileOpt()->IsValid());
  ASSERT_NE(a.DefaultICCProfileOpt(), nullptr);
  // The default profile now exists but is empty, unlike the output profile.
  EXPECT_EQ(a.DefaultICCProfileOpt()->RawLength(), 0);
  ASSERT_NE(a.ImagingAnnotOpt(), nullptr);
  EXPECT_EQ(a.ImagingAnnotOpt()->Parent(), &a);

  TIOParamsVals b(nullptr);
  Load(b, rec);
  EXPECT_EQ(b.FileName(), "caf\xC3\xA9.png");
  EXPECT_EQ(b.FileType(), 8);
  EXPECT_EQ(b.DpiX(), 150);
  ASSERT_EQ(b.ColorMapCount(), 3);
  EXPECT_EQ(b.ColorMap()[2], (TRGB{1, 2, 3}));
  EXPECT_EQ(b.TIFF_Compression(), ioTIFF_ZIP);
  EXPECT_EQ(b.TIFF_PageName(), "page one");
  EXPECT_EQ(b.GIF_TranspColor(), (TRGB{9, 8, 7}));
  EXPECT_EQ(b.GIF_Comments()->Count(), 2);
  EXPECT_TRUE(b.GIF_RAWLoad());
  EXPECT_EQ(b.JPEG_MarkerList()->Count(), 1);
  EXPECT_DOUBLE_EQ(b.J2000_Rate(), 0.25);
  EXPECT_EQ(b.ICO_Sizes[1].cy, 16);
  EXPECT_EQ(b.CUR_XHotSpot(), 4);
  EXPECT_EQ(b.PNG_TextValues()->Strings(0), "Picture");
  EXPECT_EQ(b.DICOM_Tags()->GetTagString(0x0010, 0x0010), "AB");
  EXPECT_EQ(b.DICOM_Range(), pxdrSetBlackWhite);
  EXPECT_EQ(b.TGA_Author(), "me");
  EXPECT_EQ(b.ReadIPTCField(2, 5), "Title");
  EXPECT_TRUE(b.IPTC_Info()->UserChanged());
  EXPECT_EQ(b.PXM_Comments()->Strings(0), "pxm");
  EXPECT_DOUBLE_EQ(b.AVI_FrameDelayTime(), 40.5);
  EXPECT_EQ(b.PDF_Producer(), "Zarvo");
  EXPECT_EQ(b.RAW_ExtraParams(), "-w");
  EXPECT_DOUBLE_EQ(b.MEDIAFILE_FrameDelayTime(), 33.25);
  EXPECT_EQ(b.BMPRAW_DataFormat(), dfTextHex);
  ASSERT_NE(b.OutputICCProfileOpt(), nullptr);
  EXPECT_EQ(b.OutputICCProfileOpt()->RawLength(), a.OutputICCProfileOpt()->RawLength());
  // Saving the loaded object must give the same bytes, which also covers elements that have no
  // check of their own above. It can't find a field that both directions leave out; the
  // table-driven test below is there for that.
  EXPECT_EQ(Save(b), rec);
}

TEST(IOParamsRecord, ReadsTheOracleLayout) {
  TRecordBuilder rb;
  TIOParamsVals p(nullptr);
  Load(p, rb.Build(49, 49));
  EXPECT_EQ(p.FileName(), "old.tif");
  EXPECT_EQ(p.FileType(), 5);
  EXPECT_EQ(p.JPEG_Quality(), 55);
  EXPECT_EQ(p.ICO_ImageIndex(), 2);
  EXPECT_EQ(p.CUR_YHotSpot(), 3);
  EXPECT_DOUBLE_EQ(p.AVI_FrameDelayTime(), 40.0);
  EXPECT_EQ(p.ICO_Background(), (TRGB{1, 2, 3}));

  // Only the number at the front says 50; the elements are those of version 49.
  TIOParamsVals q(nullptr);
  Load(q, rb.Build(49, 50));  // a newer record is read as version 49
  EXPECT_EQ(q.JPEG_Quality(), 55);
}

TEST(IOParamsRecord, OlderVersions) {
  TRecordBuilder rb;
  {  // version 42: no EXIF block, the newer elements keep their values
    TIOParamsVals p(nullptr);
    // The values set here are neither defaults nor what the builder writes, so the checks can tell
    // an element that was left alone (7) from one that was read (0).
    p.SetIsResource(true);
    p.SetTIFF_GetTile(7);
    p.SetTIFF_StripCount(7);
    p.SetTIFF_NewSubfileType(7);
    p.SetGIF_RAWLoad(true);
    p.SetDICOM_WindowCenterOffset(7);
    p.SetDICOM_Range(pxdrSetBlackWhite);
    p.SetHDP_ImageQuality(0.5);
    p.SetHDP_Lossless(true);
    p.SetBMPRAW_DataFormat(dfTextHex);
    Load(p, rb.Build(42, 42));
    EXPECT_EQ(p.JPEG_Quality(), 55);
    EXPECT_TRUE(p.IsResource());
    EXPECT_EQ(p.TIFF_GetTile(), 0);  // from version 40: read
    EXPECT_EQ(p.TIFF_StripCount(), 7);
    EXPECT_EQ(p.TIFF_NewSubfileType(), 7);
    EXPECT_TRUE(p.GIF_RAWLoad());
    EXPECT_DOUBLE_EQ(p.DICOM_WindowCenterOffset(), 7);
    EXPECT_EQ(p.DICOM_Range(), pxdrSetBlackWhite);
    EXPECT_DOUBLE_EQ(p.HDP_ImageQuality(), 0.0);  // from version 41: read
    EXPECT_FALSE(p.HDP_Lossless());
    EXPECT_EQ(p.BMPRAW_DataFormat(), dfBinary);  // from version 42: read
  }
  {  // version 44 keeps the frame delay as an integer
    // 44 is the last version before the change, so this also pins the exact limit between the two
    // encodings.
    TIOParamsVals p(nullptr);
    Load(p, rb.Build(44, 44));
    EXPECT_DOUBLE_EQ(p.AVI_FrameDelayTime(), 40.0);
    EXPECT_DOUBLE_EQ(p.MEDIAFILE_FrameDelayTime(), 40.0);
  }
  {  // version 1: the file type in one byte
    TIOParamsVals p(nullptr);
    // 200 does not fit a signed byte: read as one, it would come back as -56.
    rb.FileType = 200;
    Load(p, rb.Build(1, 1));
    EXPECT_EQ(p.FileType(), 200);
    EXPECT_EQ(p.ICO_ImageIndex(), 2);
  }
  {  // version 0: the old icon and cursor elements are skipped and give 0
    TIOParamsVals p(nullptr);
    // Three outcomes can be told apart: 5 means the field was left alone, 9 that the old element
    // was read as the new one, and 0 that it was skipped and reset, as required.
    p.SetCUR_XHotSpot(5);
    p.SetCUR_YHotSpot(5);
    p.SetICO_ImageIndex(5);
    rb.FileType = 3;
    Load(p, rb.Build(0, 0));
    EXPECT_EQ(p.FileType(), 3);
    EXPECT_EQ(p.ICO_ImageIndex(), 0);
    EXPECT_EQ(p.CUR_ImageIndex(), 0);
    EXPECT_EQ(p.CUR_XHotSpot(), 0);
    EXPECT_EQ(p.CUR_YHotSpot(), 0);
    EXPECT_EQ(p.JPEG_Quality(), 55);
  }
}

TEST(IOParamsRecord, DamagedRecordsChangeNothing) {
  using R = TRecordBuilder;
  // A length only 15 below the largest 32-bit integer: a bounds check that adds a larger offset to
  // it in 32 bits would overflow and could let it pass.
  const Bytes huge = R::I32Bytes(0x7FFFFFF0);
  const Bytes minus = R::I32Bytes(-1);
  // One defect in a record that is otherwise well formed, so the exception must come from the
  // named element.
  struct Damage {
    const char* Name;
    const char* Element;
    Bytes Raw;
    int32_t Version = 49;
  };
  // Where the bad number is not the first field, valid fields lead up to it, or the reader would
  // stop too early. The long marker, for example, has its flag byte, a count of 1 and the type
  // 0xE1 before the length.
  const std::vector<Damage> table = {
      {"negative text length", "FileName", minus},
      {"text longer than the record", "FileName", huge},
      {"palette larger than the record", "Palette", huge},
      {"string count larger than the record", "GIF_Comments", huge},
      {"string inside a list too long", "GIF_Comments", R::I32Bytes(1) + huge},
      {"marker count larger than the record", "Markers", Bytes{0} + huge},
      {"marker longer than the record", "Markers", Bytes{0} + R::I32Bytes(1) + Bytes{0xE1} + huge},
      {"IPTC item longer than the record", "IPTC", R::I32Bytes(0) + R::I32Bytes(1) + R::I32Bytes(2) + R::I32Bytes(5) + huge},
      {"DICOM count larger than the record", "DICOM", Bytes{2} + huge},
      {"profile longer than the record", "Profile", huge},
      {"negative profile length", "Profile", minus},
      {"enumeration out of range", "TIFF_Compression", Bytes{200}},
      {"flag neither 0 nor 1", "GIF_FlagTranspColor", Bytes{7}},
      {"old record, text too long", "FileName", huge, 3},
  };
  for (const Damage& d : table) {
    TRecordBuilder rb;
    rb.Raw[d.Element] = d.Raw;
    TIOParamsVals p(nullptr);
    // The target starts with content in many kinds of element, so a load that clears or overwrites
    // some of them before it fails changes the saved bytes.
    FillSample(p);
    const Bytes before = Save(p);
    EXPECT_THROW(Load(p, rb.Build(d.Version, d.Version)), EReadError) << d.Name;
    EXPECT_EQ(Save(p), before) << d.Name;
  }
  {  // negative version, EXIF block beyond the record
    TIOParamsVals p(nullptr);
    EXPECT_THROW(Load(p, R::I32Bytes(-5) + R::I32Bytes(0)), EReadError);
    // The 16 bytes after the length make sure that the length itself is refused, not merely a
    // record that ends there.
    EXPECT_THROW(Load(p, R::I32Bytes(49) + huge + Bytes(16)), EReadError);
  }
}

TEST(IOParamsRecord, EveryTruncationIsRefused) {
  TIOParamsVals a(nullptr);
  FillSample(a);
  const Bytes rec = Save(a);
  TIOParamsVals p(nullptr);
  // The source object keeps the default quality of 86, so a cut record that was partly applied
  // would show up against this 12.
  p.SetJPEG_Quality(12);
  const Bytes before = Save(p);
  // Each proper prefix is tried, from no bytes to all but the last one. The same object takes all
  // the attempts, so one check after the loop finds a change made by any of them.
  for (size_t n = 0; n < rec.size(); ++n) {
    const Bytes cut(rec.begin(), rec.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(Load(p, cut), EReadError) << n;
  }
  EXPECT_EQ(Save(p), before);
}

TEST(IOParamsRecord, Files) {
  const std::string name = (std::filesystem::temp_directory_path() / "zl-params.rec").string();
  TIOParamsVals a(nullptr);
  FillSample(a);
  a.SaveToFile(name);
  TIOParamsVals b(nullptr);
  b.LoadFromFile(name);
  EXPECT_EQ(b.TGA_Author(), "me");
  // A file that can't be opened raises its own exception type, distinct from the EReadError of a
  // bad record.
  EXPECT_THROW(b.LoadFromFile(name + ".missing"), EFOpenError);
  std::filesystem::remove(name);
}
