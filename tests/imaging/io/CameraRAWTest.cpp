#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>

#include "JpegPngTestUtil.h"
#include "RawTestUtil.h"
#include "TestData.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxCameraRAW.h"
#include "imaging/io/PxRawEngine.h"

using namespace jptest;

namespace {

TScratch& Scratch() {
  static TScratch s("raw");
  return s;
}

// A 16-bit binary PPM (maxval 65535, big-endian samples).
bool ReadPpm16(const std::string& Name, int& W, int& H, std::vector<uint16_t>& Px) {
  std::ifstream f(Name, std::ios::binary);
  std::string magic;
  int maxv = 0;
  f >> magic >> W >> H >> maxv;
  f.get();
  if (!f || magic != "P6" || maxv != 65535) return false;
  std::vector<uint8_t> b(static_cast<size_t>(W) * H * 6);
  f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
  Px.resize(b.size() / 2);
  for (size_t i = 0; i < Px.size(); ++i) Px[i] = static_cast<uint16_t>((b[2 * i] << 8) | b[2 * i + 1]);
  return static_cast<size_t>(f.gcount()) == b.size();
}

// A CIFF heap in either byte order: its data, then its table (a count and 10-byte entries: type,
// length, offset from the heap's start), then where the table starts.
struct TCiffHeap {
  bool LE = true;
  std::vector<uint8_t> Data{};
  std::vector<std::array<uint32_t, 3>> Entries{};

  void P16(std::vector<uint8_t>& V, uint32_t X) const {
    if (LE) {
      V.push_back(X & 255);
      V.push_back((X >> 8) & 255);
    } else {
      V.push_back((X >> 8) & 255);
      V.push_back(X & 255);
    }
  }
  void P32(std::vector<uint8_t>& V, uint32_t X) const {
    P16(V, LE ? X & 0xFFFF : X >> 16);
    P16(V, LE ? X >> 16 : X & 0xFFFF);
  }
  // Bytes of a record stored in the heap, with its entry.
  void Record(uint16_t Type, const std::vector<uint8_t>& Bytes) {
    Entries.push_back({Type, static_cast<uint32_t>(Bytes.size()), static_cast<uint32_t>(Data.size())});
    Data.insert(Data.end(), Bytes.begin(), Bytes.end());
  }
  void Text(uint16_t Type, const std::string& T) { Record(Type, std::vector<uint8_t>(T.begin(), T.end())); }
  std::vector<uint8_t> Longs(std::initializer_list<uint32_t> L) const {
    std::vector<uint8_t> v;
    for (uint32_t x : L) P32(v, x);
    return v;
  }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> h = Data;
    P16(h, static_cast<uint32_t>(Entries.size()));
    for (const auto& e : Entries) {
      P16(h, e[0]);
      P32(h, e[1]);
      P32(h, e[2]);
    }
    P32(h, static_cast<uint32_t>(Data.size()));
    return h;
  }
  // A file (or APP0 segment) of the heap as its root: byte order, header length 26, Signature.
  std::vector<uint8_t> File(const char* Signature) const {
    std::vector<uint8_t> f = {static_cast<uint8_t>(LE ? 'I' : 'M'), static_cast<uint8_t>(LE ? 'I' : 'M')};
    P32(f, 26);
    f.insert(f.end(), Signature, Signature + 8);
    f.resize(26, 0);
    const std::vector<uint8_t> h = Bytes();
    f.insert(f.end(), h.begin(), h.end());
    return f;
  }
};

// Reads a raw file's heap ("HEAPCCDR") or a JPEG segment's ("HEAPJPGM") as each reader does.
bool ReadCiff(const std::vector<uint8_t>& F, TIOParamsVals& P) {
  if (F.size() >= 14 && std::memcmp(&F[6], "HEAPJPGM", 8) == 0) return CIFFReadJpegSegment(F.data(), static_cast<int32_t>(F.size()), P);
  std::vector<uint8_t> copy = F;
  TPxMemStream ms(copy.data(), static_cast<int32_t>(copy.size()));
  CIFFReadEXIF(ms, P);
  return true;
}

const TPxEXIFEntry* ExifEntry(const TIOParamsVals& P, uint16_t Tag) {
  if (!P.EXIF_Original()) return nullptr;
  for (const TPxEXIFEntry& e : P.EXIF_Original()->Dirs[pxexifExif])
    if (e.Tag == Tag) return &e;
  return nullptr;
}

}  // namespace

TEST(CameraRAW, LinearImageMatchesDcrawEmu) {
  if (!ToolAvailable("dcraw_emu") || !ToolAvailable("tifftopnm")) GTEST_SKIP() << "dcraw_emu or tifftopnm missing";
  const std::vector<uint8_t> dng = rawtest::MakeDng(40, 32);
  const std::string name = Scratch()("tiny.dng");
  WriteFileBytes(name, dng);
  // Same switches on both sides: camera white balance, bilinear, linear 16 bits.
  for (const std::string sw : {"-w", "-w -h", "-r 2 1 1.5 1"}) {
    int rc = 0;
    RunTool("(cd " + Scratch()("") + " && dcraw_emu -4 -T -q 0 " + sw + " tiny.dng && tifftopnm tiny.dng.tiff 2>/dev/null > tiny.ppm)", rc);
    ASSERT_EQ(rc, 0) << sw;
    int w = 0, h = 0;
    std::vector<uint16_t> ref;
    ASSERT_TRUE(ReadPpm16(Scratch()("tiny.ppm"), w, h, ref)) << sw;
    TPxRawOptions o;
    ASSERT_TRUE(PxRawParseOptionText(sw, o)) << sw;
    TPxRawDecoder dec;
    ASSERT_TRUE(dec.Open(dng.data(), dng.size()));
    EXPECT_EQ(dec.Make(), "ZLTest");
    TPxRawLinear lin;
    ASSERT_TRUE(dec.DecodeLinear(o, lin, nullptr));
    ASSERT_EQ(lin.Cols, w) << sw;
    ASSERT_EQ(lin.Rows, h) << sw;
    // LibRaw 0.20's file writer keeps 8 significant bits of the linear values (it writes v x 257):
    // ours must agree to that precision, and the writer's steps must not all be flat.
    int distinct = 0;
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
      for (int c = 0; c < 3; ++c) {
        ASSERT_LE(std::abs(lin.Px()[i * 4 + c] - ref[i * 3 + c]), 129) << sw << " pixel " << i << " channel " << c;
        distinct += i > 0 && ref[i * 3 + c] != ref[(i - 1) * 3 + c];
      }
    EXPECT_GT(distinct, w * h / 4) << sw;
  }
}

TEST(CameraRAW, OutputStageAgainstHandValues) {
  // 10 x 10: 99 pixels of luminance 800 (bin 100), one of 8000 (bin 1000).
  TPxRawLinear l;
  l.Rows = l.Cols = 10;
  l.Pixels.assign(400, 0);
  l.Histogram.assign(8192, 0);
  for (int i = 0; i < 100; ++i) {
    uint16_t* p = &l.Pixels[static_cast<size_t>(i) * 4];
    p[0] = 1000;
    p[1] = 700;
    p[2] = 500;
    p[3] = i == 0 ? 8000 : 800;
    ++l.Histogram[p[3] >> 3];
  }
  struct TCase {
    const char* make;
    bool bits16;
    uint16_t r, g, b;  // of a pixel of luminance 800
  } cases[] = {
      // 1 % of 100 pixels is 1: white point bin 100 x 16 = 1600; m = 442 / 1600 = 0.27625 and
      // (2 x 800 / 1600)^(gamma - 1) = 1: 276.25 -> 255, 193.375, 138.125.
      {"Canon", false, 255, 193, 138},
      // x 65535 / 255: 70996.25 -> 65535, 49697.375, 35498.125.
      {"Canon", true, 65535, 49697, 35498},
      // 0.5 % of 100 is 0: the bright pixel's bin 1000 sets the white point 16000: m = 0.027625,
      // and (2 x 800 / 16000)^-0.4 = 2.51189: 69.39, 48.57, 34.70.
      {"FUJIFILM", false, 69, 48, 34},
  };
  for (const TCase& c : cases) {
    TPxRawOutput out;
    out.Width = 10;
    out.Height = 10;
    out.Bits16 = c.bits16;
    std::vector<uint8_t> buf(10 * 10 * 6);
    PxRawOutputStage(l, c.make, 0.6, 1.0, 0, 1, 1, out, [&](int32_t y) { return &buf[static_cast<size_t>(y) * 10 * (c.bits16 ? 6 : 3)]; });
    if (c.bits16) {
      const auto* p = reinterpret_cast<const uint16_t*>(&buf[6 * 5]);  // pixel 5 of row 0
      EXPECT_EQ(p[0], c.r) << c.make;
      EXPECT_EQ(p[1], c.g);
      EXPECT_EQ(p[2], c.b);
    } else {
      EXPECT_EQ(buf[15], c.r) << c.make;
      EXPECT_EQ(buf[16], c.g);
      EXPECT_EQ(buf[17], c.b);
    }
  }
  // Trim 1 and a doubled width: 16 x 8, each pixel twice across, blue first.
  TPxRawOutput out;
  out.Width = 16;
  out.Height = 8;
  out.BlueFirst = true;
  std::vector<uint8_t> buf(16 * 8 * 3, 0xEE);
  PxRawOutputStage(l, "Canon", 0.6, 1.0, 1, 2, 1, out, [&](int32_t y) { return &buf[static_cast<size_t>(y) * 48]; });
  for (size_t i = 0; i < buf.size(); i += 3) {
    ASSERT_EQ(buf[i], 138) << i;
    ASSERT_EQ(buf[i + 2], 255) << i;
  }
}

TEST(CameraRAW, FrontEndReadsTheDng) {
  const std::vector<uint8_t> dng = rawtest::MakeDng(40, 32);
  const std::string name = Scratch()("front.dng");
  WriteFileBytes(name, dng);
  TPxBitmap b;
  auto io = TPixoIO::CreateFromBitmap(&b);
  io->ParamsFromFileFormat(name, iofmtRAW);
  EXPECT_EQ(io->Params()->RAW_Camera(), "ZLTest Bayer ");  // no second model: ends in a blank
  io->LoadFromFileFormat(name, iofmtRAW);
  ASSERT_FALSE(io->Aborting());
  EXPECT_EQ(io->Params()->FileType(), iofmtRAW);
  EXPECT_EQ(b.PixelFormat(), px24RGB);
  EXPECT_EQ(io->Params()->Width(), b.Width());
  EXPECT_EQ(io->Params()->Height(), b.Height());
  EXPECT_GT(b.Width(), 20);
  // Native pixel format: 48 bits.
  TPxBitmap n;
  auto nio = TPixoIO::CreateFromBitmap(&n);
  nio->SetNativePixelFormat(true);
  nio->LoadFromFileFormat(name, iofmtRAW);
  ASSERT_FALSE(nio->Aborting());
  EXPECT_EQ(n.PixelFormat(), px48RGB);
  // Bad option text and damaged files abort; the detection test knows the DNG.
  io->Params()->SetRAW_ExtraParams("-w -Z");
  io->LoadFromFileFormat(name, iofmtRAW);
  EXPECT_TRUE(io->Aborting());
  for (size_t cut : {size_t{0}, size_t{16}, dng.size() / 2}) {
    std::vector<uint8_t> bad(dng.begin(), dng.begin() + static_cast<long>(cut));
    TPxMemStream ms(bad.data(), static_cast<int32_t>(bad.size()));
    std::atomic<bool> ab{false};
    TProgressRec pr;
    pr.Aborting = &ab;
    TIOParamsVals p(nullptr);
    TPxBitmap x;
    CameraRAWReadStream(ms, &x, p, false, pr);
    EXPECT_TRUE(ab || !x.IsEmpty()) << cut;
  }
  TPxMemStream ms(const_cast<uint8_t*>(dng.data()), static_cast<int32_t>(dng.size()));
  EXPECT_TRUE(CameraRAWTryStream(ms));
  EXPECT_EQ(ms.Position(), 0);
}

TEST(CameraRAW, ParametersGiveTheSizeOfTheDecodedPicture) {
  const std::vector<uint8_t> dng = rawtest::MakeDng(40, 32);
  const std::string name = Scratch()("size.dng");
  WriteFileBytes(name, dng);
  // Full size loses the interpolation border; half size halves the Bayer data and keeps it.
  for (const char* options : {"", "-h"}) {
    SCOPED_TRACE(options);
    TPxBitmap b;
    auto io = TPixoIO::CreateFromBitmap(&b);
    io->Params()->SetRAW_ExtraParams(options);
    io->ParamsFromFileFormat(name, iofmtRAW);
    ASSERT_FALSE(io->Aborting());
    const int32_t w = io->Params()->Width(), h = io->Params()->Height();
    io->LoadFromFileFormat(name, iofmtRAW);
    ASSERT_FALSE(io->Aborting());
    EXPECT_EQ(w, b.Width());
    EXPECT_EQ(h, b.Height());
    EXPECT_EQ(w, options[0] ? 20 : 38);
  }
}

TEST(CameraRAW, OptionTextParsing) {
  struct TCase {
    const char* text;
    bool ok;
  } cases[] = {{" -w ", true},
               {"-H 2 -r 1 1 1 1   -n 300", true},
               {" -w  -k 10 -B 2 4 ", true},
               {" -w  -C 1.0005 0.9995", true},
               {" -w  -C   0.9995", true},
               {"-H 12", false},
               {"-k", false},
               {"-x", false},
               {"-w1", false},
               {"-C 5 1", false},
               {"-n abc", false}};
  for (const TCase& c : cases) {
    TPxRawOptions o;
    std::string why;
    EXPECT_EQ(PxRawParseOptionText(c.text, o, &why), c.ok) << c.text << " " << why;
  }
  TPxRawOptions o;
  ASSERT_TRUE(PxRawParseOptionText(" -w  -C   0.9995", o));
  EXPECT_DOUBLE_EQ(o.AberRed, 1.0);
  EXPECT_DOUBLE_EQ(o.AberBlue, 0.9995);
  ASSERT_TRUE(PxRawParseOptionText("-H 2 -r 1 1 1 1   -n 300 -k 10 -B 2 4 -C 1.0005 0.9995 -e", o));
  EXPECT_EQ(o.Highlight, 2);
  EXPECT_TRUE(o.UserMul);
  EXPECT_FLOAT_EQ(o.Threshold, 300);
  EXPECT_EQ(o.UserBlack, 10);
  EXPECT_EQ(o.MedPasses, 1);
  EXPECT_DOUBLE_EQ(o.AberRed, 1.0005);
  EXPECT_TRUE(o.Thumbnail);
}

TEST(CameraRAW, CiffHeapWalk) {
  // Root heap at 26: a text record pair, an image-info record held in the entry, a sub-heap with
  // the description, an entry pointing outside the heap (the walk stops there) and a sub-heap
  // that names itself (depth cap).
  std::vector<uint8_t> f(26, 0);
  f[0] = 'I';
  f[1] = 'I';
  f[2] = 26;
  std::memcpy(&f[6], "HEAPCCDR", 8);
  const auto le16 = [](std::vector<uint8_t>& v, uint32_t x) { v.push_back(x & 255); v.push_back((x >> 8) & 255); };
  const auto le32 = [&](std::vector<uint8_t>& v, uint32_t x) { le16(v, x & 0xFFFF); le16(v, x >> 16); };
  std::vector<uint8_t> heap;
  const std::string mm("Canon\0EOS Test\0", 15);
  heap.insert(heap.end(), mm.begin(), mm.end());  // at 0
  // Sub-heap at 15: the description, its own table.
  std::vector<uint8_t> sub;
  const std::string desc("hello\0", 6);
  sub.insert(sub.end(), desc.begin(), desc.end());
  const uint32_t subT = static_cast<uint32_t>(sub.size());
  le16(sub, 1);
  le16(sub, 0x0805);
  le32(sub, 6);
  le32(sub, 0);
  le32(sub, subT);
  const uint32_t subAt = static_cast<uint32_t>(heap.size());
  heap.insert(heap.end(), sub.begin(), sub.end());
  const uint32_t T = static_cast<uint32_t>(heap.size());
  le16(heap, 5);
  le16(heap, 0x080A);  // make and model
  le32(heap, 15);
  le32(heap, 0);
  le16(heap, 0x300A);  // sub-heap
  le32(heap, static_cast<uint32_t>(sub.size()));
  le32(heap, subAt);
  le16(heap, 0x5810);  // image info, in the entry: 3000 x 2000
  le32(heap, 3000);
  le32(heap, 2000);
  le16(heap, 0x300B);  // the whole root heap again: nests until the cap
  le32(heap, 0);       // patched below
  le32(heap, 0);
  le16(heap, 0x080B);  // firmware beyond the heap: stops the walk
  le32(heap, 50);
  le32(heap, 100000);
  le32(heap, T);
  const uint32_t rootLen = static_cast<uint32_t>(heap.size());
  const size_t selfEntry = T + 2 + 3 * 10;
  heap[selfEntry + 2] = rootLen & 255;
  heap[selfEntry + 3] = static_cast<uint8_t>(rootLen >> 8);
  f.insert(f.end(), heap.begin(), heap.end());
  TPxMemStream ms(f.data(), static_cast<int32_t>(f.size()));
  TIOParamsVals p(nullptr);
  CIFFReadEXIF(ms, p);
  EXPECT_EQ(p.EXIF_Make(), "Canon");
  EXPECT_EQ(p.EXIF_Model(), "EOS Test");
  EXPECT_EQ(p.EXIF_ImageDescription(), "hello");
  EXPECT_EQ(p.EXIF_ExifImageWidth(), 3000);
  EXPECT_EQ(p.EXIF_ExifImageHeight(), 2000);
  EXPECT_EQ(p.EXIF_Software(), "");
  ASSERT_NE(p.EXIF_Bitmap(), nullptr);
  EXPECT_TRUE(p.EXIF_Bitmap()->IsEmpty());
  // Cut anywhere: no over-read (the sanitizers watch), no JPEG.
  for (size_t n = 0; n < f.size(); n += 7) {
    std::vector<uint8_t> cut(f.begin(), f.begin() + static_cast<long>(n));
    TPxMemStream cs(cut.data(), static_cast<int32_t>(cut.size()));
    TIOParamsVals q(nullptr);
    CIFFReadEXIF(cs, q);
    TPxBitmap b;
    EXPECT_FALSE(CIFFLoadJpeg(b, cs));
  }
}

// The capture time (seconds on the camera's clock, its zone when marked as set) and the owner's
// name of a heap, in a raw file and in a JPEG's APP0 segment, in either byte order: the time as
// EXIF writes it (against the calendar), the owner as CameraOwnerName, the zone as
// OffsetTimeOriginal, and the picture has EXIF. The signatures are not interchangeable.
TEST(CameraRAW, CiffCaptureTimeOwnerAndZone) {
  struct TTime {
    uint32_t Seconds;
    int32_t Zone;
    uint32_t ZoneInfo;
    const char* Text;
    const char* Offset;  // nullptr: none written
  };
  const TTime times[] = {
      {972687386, 0, 0, "2000:10:27 22:56:26", nullptr},           // the PowerShot A5's photo
      {0, 3600, 0x80000000u, "1970:01:01 00:00:00", "+01:00"},
      {951868799, -18000, 0x80000000u, "2000:02:29 23:59:59", "-05:00"},
      {2147483648u, 19800, 0x80000001u, "2038:01:19 03:14:08", "+05:30"},
      {4107542400u, 3600, 0, "2100:03:01 00:00:00", nullptr},       // a zone not marked as set
  };
  for (const char* sig : {"HEAPCCDR", "HEAPJPGM"})
    for (const bool le : {true, false})
      for (const TTime& t : times) {
        SCOPED_TRACE(std::string(sig) + (le ? " II " : " MM ") + t.Text);
        TCiffHeap sub{le};
        sub.Record(0x180E, sub.Longs({t.Seconds, static_cast<uint32_t>(t.Zone), t.ZoneInfo}));
        sub.Text(0x0810, std::string("Chris Smith") + std::string(21, '\0'));
        TCiffHeap root{le};
        root.Text(0x080A, std::string("Canon\0Canon PowerShot A5\0", 25));
        root.Record(0x300A, sub.Bytes());
        TIOParamsVals p(nullptr);
        ASSERT_TRUE(ReadCiff(root.File(sig), p));
        EXPECT_TRUE(p.EXIF_HasEXIFData());
        EXPECT_EQ(p.EXIF_Make(), "Canon");
        EXPECT_EQ(p.EXIF_Model(), "Canon PowerShot A5");
        EXPECT_EQ(p.EXIF_DateTimeOriginal(), t.Text);
        const TPxEXIFEntry* owner = ExifEntry(p, 42032);
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(owner->Type, 2);
        EXPECT_EQ(owner->Value, std::string("Chris Smith\0", 12));
        const TPxEXIFEntry* offset = ExifEntry(p, 36881);
        if (t.Offset) {
          ASSERT_NE(offset, nullptr);
          EXPECT_EQ(offset->Value, std::string(t.Offset) + std::string(1, '\0'));
        } else {
          EXPECT_EQ(offset, nullptr);
        }
        // The other signature is another kind of block: nothing read.
        std::vector<uint8_t> other = root.File(std::string(sig) == "HEAPCCDR" ? "HEAPJPGM" : "HEAPCCDR");
        other[6] = 'X';
        TIOParamsVals q(nullptr);
        ReadCiff(other, q);
        EXPECT_FALSE(q.EXIF_HasEXIFData());
        EXPECT_EQ(q.EXIF_Make(), "");
      }
  // A heap with no record the EXIF holds gives the picture no EXIF.
  TCiffHeap empty;
  empty.Record(0x1234, {1, 2, 3, 4});
  TIOParamsVals p(nullptr);
  EXPECT_TRUE(ReadCiff(empty.File("HEAPJPGM"), p));
  EXPECT_FALSE(p.EXIF_HasEXIFData());
  EXPECT_EQ(p.EXIF_Original(), nullptr);
}

// Damaged heaps in a raw file and a JPEG segment: cut at every length, a record or sub-heap running
// past the end, and sub-heaps that loop (each of 256 entries naming the heap itself, a sub-heap
// naming its parent whole): what is whole is read, nothing is over-read (the sanitizers watch), and
// the walk ends at once.
TEST(CameraRAW, CiffDamagedHeapsReadWhatIsWhole) {
  for (const char* sig : {"HEAPCCDR", "HEAPJPGM"}) {
    SCOPED_TRACE(sig);
    TCiffHeap sub;
    sub.Record(0x180E, sub.Longs({972687386, 0, 0}));
    TCiffHeap root;
    root.Text(0x080A, std::string("Canon\0A5\0", 9));
    root.Record(0x300A, sub.Bytes());
    root.Text(0x0810, "Owner");
    const std::vector<uint8_t> whole = root.File(sig);
    for (size_t n = 0; n < whole.size(); ++n) {
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
      TIOParamsVals q(nullptr);
      ReadCiff(cut, q);
      // The table sits at the heap's end: a cut heap has lost it and gives nothing.
      EXPECT_EQ(q.EXIF_Make(), "") << n;
    }
    // The owner's text runs past the end of the heap: the walk stops there, after the two before.
    TCiffHeap past = root;
    past.Entries[2][1] = 1000;
    TIOParamsVals p(nullptr);
    ReadCiff(past.File(sig), p);
    EXPECT_EQ(p.EXIF_Make(), "Canon");
    EXPECT_EQ(p.EXIF_DateTimeOriginal(), "2000:10:27 22:56:26");
    EXPECT_EQ(ExifEntry(p, 42032), nullptr);
    // The sub-heap's offset lies past the end: it is not read, the walk stops.
    TCiffHeap far = root;
    far.Entries[1][2] = 0x7FFFFFF0;
    TIOParamsVals f(nullptr);
    ReadCiff(far.File(sig), f);
    EXPECT_EQ(f.EXIF_Make(), "Canon");
    EXPECT_EQ(f.EXIF_DateTimeOriginal(), "");
    // 256 entries each naming the root heap itself, then the make: without a stop the walk would
    // visit 256 to the eighth heaps.
    TCiffHeap loop;
    const std::vector<uint8_t> mm = {'C', 'a', 'n', 'o', 'n', 0, 'L', 0};
    loop.Data = mm;
    for (int i = 0; i < 255; ++i) loop.Entries.push_back({0x300B, 0, 0});
    loop.Entries.push_back({0x080A, 8, 0});
    const uint32_t loopLen = static_cast<uint32_t>(loop.Bytes().size());
    for (int i = 0; i < 255; ++i) loop.Entries[i][1] = loopLen;
    TIOParamsVals l(nullptr);
    ReadCiff(loop.File(sig), l);
    EXPECT_EQ(l.EXIF_Make(), "Canon");
    EXPECT_EQ(l.EXIF_Model(), "L");
  }
}

TEST(CameraRAW, TiffTagOfUnknownTypeWithAHugeCount) {
  // The metadata of a TIFF-structured file: strip offsets of type 0 (no bytes per value) and a
  // count of 2^28 - 1 must not become an array of that many values.
  std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x11, 0x01, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0};
  f.resize(64, 0);
  TPxMemStream ms(f.data(), static_cast<int32_t>(f.size()));
  std::atomic<bool> ab{false};
  TProgressRec pr;
  pr.Aborting = &ab;
  TIOParamsVals p(nullptr);
  TPxBitmap b;
  CameraRAWReadStream(ms, &b, p, true, pr);
  EXPECT_TRUE(ab);  // not a RAW file
  EXPECT_TRUE(b.IsEmpty());
}

TEST(CameraRAW, CiffMakerNoteFromCameraSettingsAndShotInfo) {
  // A root heap with camera settings (0x102D, four values) and shot information (0x102A, two
  // values), in either byte order: the maker note holds them as unsigned shorts, tags 1 and 4.
  for (const bool le : {true, false}) {
    const auto p16 = [le](std::vector<uint8_t>& v, uint32_t x) {
      if (le) {
        v.push_back(x & 255);
        v.push_back((x >> 8) & 255);
      } else {
        v.push_back((x >> 8) & 255);
        v.push_back(x & 255);
      }
    };
    const auto p32 = [&](std::vector<uint8_t>& v, uint32_t x) {
      if (le) {
        p16(v, x & 0xFFFF);
        p16(v, x >> 16);
      } else {
        p16(v, x >> 16);
        p16(v, x & 0xFFFF);
      }
    };
    std::vector<uint8_t> f;
    f.push_back(le ? 'I' : 'M');
    f.push_back(le ? 'I' : 'M');
    p32(f, 14);
    f.insert(f.end(), {'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R'});
    std::vector<uint8_t> heap;
    for (uint32_t v : {11u, 22u, 33u, 0xABCDu}) p16(heap, v);  // settings at 0
    for (uint32_t v : {7u, 65535u}) p16(heap, v);                // shot info at 8
    const uint32_t T = static_cast<uint32_t>(heap.size());
    p16(heap, 2);
    p16(heap, 0x102D);
    p32(heap, 8);
    p32(heap, 0);
    p16(heap, 0x102A);
    p32(heap, 4);
    p32(heap, 8);
    p32(heap, T);
    f.insert(f.end(), heap.begin(), heap.end());
    TPxMemStream ms(f.data(), static_cast<int32_t>(f.size()));
    TIOParamsVals p(nullptr);
    CIFFReadEXIF(ms, p);
    const TPxTagsHandler& mn = *p.EXIF_MakerNote();
    ASSERT_TRUE(mn.TagExists(1)) << le;
    ASSERT_TRUE(mn.TagExists(4)) << le;
    EXPECT_EQ(mn.TagLength(1), 4);
    EXPECT_EQ(mn.TagLength(4), 2);
    const int32_t settings[] = {11, 22, 33, 0xABCD};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mn.GetIntegerIndexed(1, i), settings[i]) << le << " " << i;
    EXPECT_EQ(mn.GetIntegerIndexed(4, 0), 7);
    EXPECT_EQ(mn.GetIntegerIndexed(4, 1), 65535);
    // The directory survives the maker note's own writer and reader.
    TMemoryStream out;
    ASSERT_GT(const_cast<TPxTagsHandler&>(mn).WriteToStream(out), 0);
    out.SetPosition(0);
    TPxTagsHandler again;
    again.ReadFromStream(out, static_cast<int32_t>(out.Size()), true);
    EXPECT_EQ(again.GetIntegerIndexed(1, 3), 0xABCD);
    EXPECT_EQ(again.GetIntegerIndexed(4, 1), 65535);
  }
  // A file without those records leaves the maker note empty.
  std::vector<uint8_t> none = {'I', 'I', 14, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R', 0, 0, 0, 0, 0, 0};
  TPxMemStream ms(none.data(), static_cast<int32_t>(none.size()));
  TIOParamsVals p(nullptr);
  p.EXIF_MakerNote()->Data().WriteBuffer("xx", 2);
  p.EXIF_MakerNote()->Update();
  CIFFReadEXIF(ms, p);
  EXPECT_FALSE(p.EXIF_MakerNote()->TagExists(1));
}

TEST(CameraRAW, AutoAdjustFollowsTheThumbnailsHistogram) {
  // The thumbnail is warm (much red, little blue); the decoded picture is reshaped to match.
  std::vector<uint8_t> dng = rawtest::MakeDng(40, 32);
  const int tw = 20, th = 16;
  std::vector<uint8_t> rgb;
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x) {
      rgb.push_back(static_cast<uint8_t>(180 + (x * 3) % 60));
      rgb.push_back(static_cast<uint8_t>(90 + (y * 5) % 40));
      rgb.push_back(static_cast<uint8_t>(10 + (x + y) % 30));
    }
  rawtest::AppendRgbThumbnail(dng, tw, th, rgb);
  const std::string name = Scratch()("thumb.dng");
  WriteFileBytes(name, dng);
  const auto means = [](TPxBitmap& B) {
    std::array<double, 3> m{};  // blue, green, red
    for (int32_t y = 0; y < B.Height(); ++y) {
      const auto* p = static_cast<const uint8_t*>(B.ScanLine(y));
      for (int32_t x = 0; x < B.Width(); ++x)
        for (int c = 0; c < 3; ++c) m[static_cast<size_t>(c)] += p[3 * x + c];
    }
    for (double& v : m) v /= static_cast<double>(B.Width()) * B.Height();
    return m;
  };
  TPxBitmap plain, adjusted;
  auto a = TPixoIO::CreateFromBitmap(&plain);
  a->LoadFromFileFormat(name, iofmtRAW);
  ASSERT_FALSE(a->Aborting());
  ASSERT_NE(a->Params()->EXIF_Bitmap(), nullptr);
  ASSERT_EQ(a->Params()->EXIF_Bitmap()->Width(), tw);  // the program found the thumbnail
  auto b = TPixoIO::CreateFromBitmap(&adjusted);
  b->Params()->SetRAW_AutoAdjustColors(true);
  b->LoadFromFileFormat(name, iofmtRAW);
  ASSERT_FALSE(b->Aborting());
  ASSERT_EQ(adjusted.Width(), plain.Width());
  TPxBitmap thumb;
  thumb.Assign(b->Params()->EXIF_Bitmap());
  thumb.SetPixelFormat(px24RGB);
  const auto want = means(thumb), got = means(adjusted), before = means(plain);
  for (size_t c = 0; c < 3; ++c) {
    EXPECT_NEAR(got[c], want[c], 12) << c;
    EXPECT_LT(std::abs(got[c] - want[c]), std::abs(before[c] - want[c]) + 1) << c;
  }
}
