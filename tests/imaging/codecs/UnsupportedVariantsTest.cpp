// Valid files of variants a reader has no branch for (a compression, a depth, a colour mode, a
// layout, a transfer syntax), made here field by field: each is refused, never shown as an empty
// picture, and the reader's note says it is not supported and what it is. A DICOM dataset in the
// deflated transfer syntax reads as the same dataset uncompressed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "imaging/codecs/BmpFilt.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/codecs/IcoFilter.h"
#include "imaging/codecs/PcxFilter.h"
#include "imaging/codecs/PxDICOM.h"
#include "imaging/codecs/PxPSD.h"
#include "imaging/codecs/PxmFilter.h"
#include "imaging/codecs/TgaFilter.h"

namespace {

// Appends the low Bytes bytes of V, least significant first: LE(f, 40, 4) gives 28 00 00 00 in
// hex. Higher bytes are dropped without a word, so V has to fit, and Bytes must not exceed 4, the
// width of V.
void LE(std::vector<uint8_t>& F, uint32_t V, int Bytes) {
  for (int i = 0; i < Bytes; ++i) F.push_back(static_cast<uint8_t>(V >> (8 * i)));
}
// The same with the most significant byte first, for the PSD header: BE(f, 2, 4) gives 00 00 00
// 02.
void BE(std::vector<uint8_t>& F, uint32_t V, int Bytes) {
  for (int i = Bytes - 1; i >= 0; --i) F.push_back(static_cast<uint8_t>(V >> (8 * i)));
}

// A 2 x 2 BMP with a 40-byte header and a colour table for depths up to 8.
std::vector<uint8_t> Bmp(uint32_t Bits, uint32_t Compression) {
  // Four bytes for each of the 2^Bits colours: 16 bytes at 2 bits, 1024 at 8 bits, none at 24.
  const uint32_t table = Bits <= 8 ? 4u << Bits : 0;
  std::vector<uint8_t> f = {'B', 'M'};
  // File size: 14 bytes of file header and 40 of picture header make 54, then the table and 64
  // bytes of pixels.
  LE(f, 54 + table + 64, 4);
  LE(f, 0, 4);
  // The pixels start right after the table, at 70 for a 2-bit file (54 + 16).
  LE(f, 54 + table, 4);
  for (uint32_t v : {40u, 2u, 2u}) LE(f, v, 4);
  LE(f, 1, 2);
  LE(f, Bits, 2);
  LE(f, Compression, 4);
  // Image size, both resolutions and the two colour counts. A count of zero means the full table
  // of 2^Bits colours, which is what the table size above assumes.
  for (int i = 0; i < 5; ++i) LE(f, 0, 4);
  // Table and pixels are filled in one go. Two rows of 24-bit pixels padded to 8 bytes need only
  // 16 of the 64 bytes, so a refusal cannot come from missing data.
  f.resize(f.size() + table + 64, 0x5A);
  return f;
}

// An icon of one 2 x 2 entry of the given depth.
std::vector<uint8_t> Icon(uint32_t Bits) {
  // The 6-byte directory (reserved, type 1 for icons, one entry) and the start of its 16-byte
  // entry: width 2, height 2, no colour count, reserved.
  std::vector<uint8_t> f = {0, 0, 1, 0, 1, 0, 2, 2, 0, 0};
  LE(f, 1, 2);
  LE(f, Bits, 2);
  // Size of the entry's data, the 40-byte header and 64 bytes of pixels, then its offset: 6 + 16 =
  // 22. Both must follow any change to the layout below.
  LE(f, 40 + 64, 4);
  LE(f, 22, 4);
  // The height is 4 for a 2 x 2 icon because the header in an icon counts the colour rows and the
  // AND mask rows together.
  for (uint32_t v : {40u, 2u, 4u}) LE(f, v, 4);
  LE(f, 1, 2);
  LE(f, Bits, 2);
  for (int i = 0; i < 6; ++i) LE(f, 0, 4);
  f.resize(f.size() + 64, 0x5A);
  return f;
}

// A 2 x 2 PCX of the given bits and planes, run-length coded.
std::vector<uint8_t> Pcx(uint8_t Bits, uint8_t Planes) {
  std::vector<uint8_t> f(128, 0);
  // The edges at 8 and 10 are inclusive and the left and top ones stay 0, so a value of 1 gives a
  // size of 2.
  f[0] = 10, f[1] = 5, f[2] = 1, f[3] = Bits;
  f[8] = 1, f[10] = 1;  // right and bottom edges
  f[65] = Planes;
  f[66] = 2;  // bytes a line
  // 0x11 lies below 0xC0, so the run-length coding takes each byte as a literal and not as a run
  // count. The 64 bytes cover the largest case here, 2 lines of 4 planes of 2 bytes, or 16.
  f.resize(f.size() + 64, 0x11);
  return f;
}

// A 2 x 2 Targa: an 18-byte header with no identification text and no colour map, the type at byte
// 2, width at 12, height at 14 and depth at 16, then filler for pixels.
std::vector<uint8_t> Tga(uint8_t Type, uint8_t Depth) {
  std::vector<uint8_t> f = {0, 0, Type, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, Depth, 0};
  f.resize(f.size() + 64, 0x22);
  return f;
}

// A 2 x 2 document without layers; the merged picture in Compression, its data raw after it.
std::vector<uint8_t> Psd(uint16_t Channels, uint16_t Depth, uint16_t Mode, uint16_t Compression) {
  std::vector<uint8_t> f = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  BE(f, Channels, 2);
  // Height comes before width; both are 2 here, so the order does not show in the values.
  BE(f, 2, 4);
  BE(f, 2, 4);
  BE(f, Depth, 2);
  BE(f, Mode, 2);
  // Three empty sections, each only its zero length: colour mode data, image resources, layers and
  // masks. All three lengths must be present, or the compression field would be read from the
  // wrong place.
  BE(f, 0, 4);
  BE(f, 0, 4);
  BE(f, 0, 4);
  BE(f, Compression, 2);
  // Four pixels in every channel plus 64 spare bytes: 3 channels of 8 bits give 12 + 64, one of 16
  // bits gives 8 + 64.
  f.resize(f.size() + 4u * Channels * Depth / 8 + 64, 0x33);
  return f;
}

// A DICOM element in explicit little-endian.
void Element(std::vector<uint8_t>& F, uint16_t Group, uint16_t Elem, const char* VR, const std::vector<uint8_t>& Value,
             bool Undefined = false) {
  LE(F, Group, 2);
  LE(F, Elem, 2);
  F.push_back(static_cast<uint8_t>(VR[0]));
  F.push_back(static_cast<uint8_t>(VR[1]));
  const std::string vr = VR;
  // These types carry two reserved bytes and a 32-bit length; the others written here have a
  // 16-bit length directly after the type. Undefined therefore acts only in this branch.
  if (vr == "OB" || vr == "OW" || vr == "SQ" || vr == "UN" || vr == "UT") {
    LE(F, 0, 2);
    // All ones stands for an undefined length: the value then runs as items up to a sequence
    // delimiter, which the caller has to write itself.
    LE(F, Undefined ? 0xFFFFFFFFu : static_cast<uint32_t>(Value.size()), 4);
  } else {
    LE(F, static_cast<uint32_t>(Value.size()), 2);
  }
  F.insert(F.end(), Value.begin(), Value.end());
}
std::vector<uint8_t> US(uint16_t V) { return {static_cast<uint8_t>(V), static_cast<uint8_t>(V >> 8)}; }
std::vector<uint8_t> Text(std::string S) {
  // DICOM values have an even length. A text with a dot is taken for a UID and padded with NUL,
  // other text with a space: "RGB" becomes "RGB ", and the 19 characters of 1.2.840.10008.1.2.1
  // become 20.
  if (S.size() & 1) S.push_back(S.find('.') != std::string::npos ? '\0' : ' ');
  return {S.begin(), S.end()};
}

// The dataset of a 3 x 2 picture of Samples samples of Bits bits; native pixel data, or one JPEG-LS
// fragment when Encapsulated.
std::vector<uint8_t> DicomDataset(uint16_t Samples, uint16_t Bits, bool Encapsulated = false) {
  std::vector<uint8_t> d;
  // Elements must stand in ascending tag order, so a new one belongs at its place by number.
  Element(d, 0x0028, 0x0002, "US", US(Samples));
  // Two samples are labelled RGB as well, which is why the refusal expected for that case names
  // RGB.
  Element(d, 0x0028, 0x0004, "CS", Text(Samples == 1 ? "MONOCHROME2" : "RGB"));
  Element(d, 0x0028, 0x0010, "US", US(2));
  Element(d, 0x0028, 0x0011, "US", US(3));
  Element(d, 0x0028, 0x0100, "US", US(Bits));
  Element(d, 0x0028, 0x0101, "US", US(Bits));
  Element(d, 0x0028, 0x0103, "US", US(0));
  std::vector<uint8_t> px;
  // Multiplying by the odd 37 gives bytes that do not repeat within a picture (5, 42, 79 and so
  // on), so a shifted or swapped byte shows in a comparison. The count is even for each shape
  // used: 6, 12, 18 or 24.
  for (int i = 0; i < 6 * Samples * (Bits / 8); ++i) px.push_back(static_cast<uint8_t>(i * 37 + 5));
  if (!Encapsulated) {
    Element(d, 0x7FE0, 0x0010, Bits > 8 ? "OW" : "OB", px);
    return d;
  }
  Element(d, 0x7FE0, 0x0010, "OB", {}, true);
  // The first item is the offset table, left empty. The second is the fragment, which holds just
  // the JPEG-LS start and frame markers and no picture data.
  for (const std::vector<uint8_t>& item : {std::vector<uint8_t>{}, std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xF7, 0, 0}}) {
    LE(d, 0xFFFE, 2);
    LE(d, 0xE000, 2);
    LE(d, static_cast<uint32_t>(item.size()), 4);
    d.insert(d.end(), item.begin(), item.end());
  }
  // The sequence delimiter with zero length closes the pixel data of undefined length.
  LE(d, 0xFFFE, 2);
  LE(d, 0xE0DD, 2);
  LE(d, 0, 4);
  return d;
}

// Wraps a dataset as a DICOM file: a 128-byte preamble, DICM, the file meta group, the dataset.
// The meta group is explicit little-endian whatever TransferSyntax says, so only the dataset has
// to be encoded to match it.
std::vector<uint8_t> Dicom(const std::string& TransferSyntax, const std::vector<uint8_t>& Dataset) {
  std::vector<uint8_t> f(128, 0);
  for (char c : std::string("DICM")) f.push_back(static_cast<uint8_t>(c));
  std::vector<uint8_t> meta;
  Element(meta, 0x0002, 0x0010, "UI", Text(TransferSyntax));
  // The group length counts the meta bytes after this element, so meta is built first. One byte
  // holds it: a 22-character UID makes 8 + 22 = 30.
  Element(f, 0x0002, 0x0000, "UL", {static_cast<uint8_t>(meta.size()), 0, 0, 0});
  f.insert(f.end(), meta.begin(), meta.end());
  f.insert(f.end(), Dataset.begin(), Dataset.end());
  return f;
}

// Raw deflate, as the deflated transfer syntax stores the dataset.
std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& In) {
  z_stream z{};
  // Negative window bits make zlib leave out its header and checksum.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst-case size, so a single call with Z_FINISH can reach Z_STREAM_END
  // without a loop.
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(In.size())) + 16);
  z.next_in = const_cast<Bytef*>(In.data());
  z.avail_in = static_cast<uInt>(In.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct TOutcome {
  bool Failed = false;
  bool Empty = true;
  TPxCodecNote Note;
};

using TReader = std::function<void(TStream&, TPxBitmap&, TIOParamsVals&, TProgressRec&)>;

// Runs one reader over Bytes in memory and gathers how it ended. Readers refuse in two ways, by an
// exception or through the progress record, and Failed joins both so that the tests need not know
// which one a reader uses.
TOutcome Read(const std::vector<uint8_t>& Bytes, const TReader& Reader) {
  TMemoryStream m;
  LoadBytes(m, Bytes);
  TPxBitmap b;
  TIOParamsVals p(nullptr);
  TTestProgress prog;
  // The note outlives a read, so without this a case could pass on the words left by the case
  // before it.
  PxCodecNoteClear();
  TOutcome o;
  try {
    Reader(m, b, p, prog.Rec);
  } catch (const std::exception&) {
    o.Failed = true;  // the refusals some readers raise
  }
  o.Failed = o.Failed || prog.Failed();
  o.Empty = b.IsEmpty();
  o.Note = PxCodecLastNote();
  return o;
}

// Each of these wrappers fits a reader's own parameter list to TReader, so that one table can hold
// them all. A mask lives only for the call, since the tests do not look at it.
const TReader kBmp = [](TStream& S, TPxBitmap& B, TIOParamsVals& P, TProgressRec& R) {
  std::unique_ptr<TPxMask> mask;
  BMPReadStream(S, &B, -1, P, R, false, false, mask, false);
};
const TReader kIco = [](TStream& S, TPxBitmap& B, TIOParamsVals& P, TProgressRec& R) {
  std::unique_ptr<TPxMask> mask;
  P.IsNativePixelFormat = true;  // as icons are read
  ICOReadStream(S, &B, P, false, R, mask, false);
};
const TReader kPcx = [](TStream& S, TPxBitmap& B, TIOParamsVals& P, TProgressRec& R) {
  PCXReadStream(S, &B, P, S.Size(), R, false);
};
const TReader kTga = [](TStream& S, TPxBitmap& B, TIOParamsVals& P, TProgressRec& R) {
  std::unique_ptr<TPxMask> mask;
  TGAReadStream(S, &B, P, R, false, mask, false);
};
const TReader kPsd = [](TStream& S, TPxBitmap& B, TIOParamsVals& P, TProgressRec& R) {
  PSDReadStream(S, &B, P, R, false, nullptr);
};
const TReader kPnm = [](TStream& S, TPxBitmap& B, TIOParamsVals& P, TProgressRec& R) {
  PXMReadStream(S, &B, P, R, false);
};
const TReader kWbmp = [](TStream& S, TPxBitmap& B, TIOParamsVals& P, TProgressRec& R) {
  WBMPReadStream(S, &B, P, R, false);
};
// Goes by the string's length, so the NUL bytes of the PFM case's pixels are kept.
std::vector<uint8_t> Bytes(const std::string& S) { return {S.begin(), S.end()}; }
const TReader kDicom = [](TStream& S, TPxBitmap& B, TIOParamsVals& P, TProgressRec& R) {
  DICOMReadStream(S, P, &B, R, false);
};

}  // namespace

TEST(UnsupportedVariants, EachReaderNamesWhatItDoesNotRead) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    TReader Reader;
    const char* Kind;
    const char* Why;
  };
  // Why is the whole expected text, and its numbers come from the builder's arguments: Bmp(24, 4)
  // must be answered with 24 bits and compression 4. Rewording a reader's message means changing
  // its row here.
  const std::vector<Case> cases = {
      {"BMP in JPEG", Bmp(24, 4), kBmp, "BMP", "pictures of 24 bits a pixel with the compression JPEG (4) cannot be read"},
      {"BMP in PNG", Bmp(8, 5), kBmp, "BMP", "pictures of 8 bits a pixel with the compression PNG (5) cannot be read"},
      {"BMP of 2 bits", Bmp(2, 0), kBmp, "BMP", "pictures of 2 bits a pixel with the compression none (0) cannot be read"},
      {"BMP 24-bit RLE8", Bmp(24, 1), kBmp, "BMP", "pictures of 24 bits a pixel with the compression RLE8 (1) cannot be read"},
      {"icon of 16 bits", Icon(16), kIco, "ICO", "icon pictures of 16 bits a pixel cannot be read"},
      {"PCX of 2 bits in 2 planes", Pcx(2, 2), kPcx, "PCX", "pictures of 2 bits a pixel in 2 planes cannot be read"},
      {"PCX RGBA", Pcx(8, 4), kPcx, "PCX", "pictures of 8 bits a pixel in 4 planes cannot be read"},
      {"Huffman TGA", Tga(32, 8), kTga, "TGA", "Huffman and delta coded pictures (image type 32) cannot be read"},
      {"grey TGA of 15 bits", Tga(3, 15), kTga, "TGA", "pictures of 15 bits a pixel cannot be read"},
      {"PSD indexed 16-bit", Psd(1, 16, 2, 0), kPsd, "PSD", "indexed pictures (colour mode 2) of 16 bits a channel cannot be read"},
      {"PSD bitmap of 8 bits", Psd(1, 8, 0, 0), kPsd, "PSD", "bitmap pictures (colour mode 0) of 8 bits a channel cannot be read"},
      {"PSD merged ZIP", Psd(3, 8, 3, 2), kPsd, "PSD", "merged pictures in ZIP compression (2) cannot be read"},
      {"PSD merged ZIP predicted", Psd(3, 8, 3, 3), kPsd, "PSD",
       "merged pictures in ZIP compression with prediction (3) cannot be read"},
      {"PAM", Bytes("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\nabcd"), kPnm, "PNM",
       "PAM files (P7) cannot be read"},
      {"PFM", Bytes("Pf\n2 2\n-1.0\n" + std::string(16, '\0')), kPnm, "PNM", "floating-point PFM files (Pf) cannot be read"},
      {"WBMP of type 1", {1, 0, 2, 2, 0xFF, 0xFF}, kWbmp, "WBMP", "pictures of type 1 cannot be read (type 0 only)"},
      {"DICOM of 32 bits", Dicom("1.2.840.10008.1.2.1", DicomDataset(1, 32)), kDicom, "DICOM",
       "samples of 32 bits cannot be read (16 at most)"},
      {"DICOM of 2 samples", Dicom("1.2.840.10008.1.2.1", DicomDataset(2, 8)), kDicom, "DICOM",
       "pictures of 2 samples of 8 bits (8 allocated), RGB, in the transfer syntax 1.2.840.10008.1.2.1 cannot be read"},
      {"DICOM JPEG-LS", Dicom("1.2.840.10008.1.2.4.80", DicomDataset(1, 8, true)), kDicom, "DICOM",
       "the transfer syntax 1.2.840.10008.1.2.4.80 cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TOutcome o = Read(c.Bytes, c.Reader);
    // Failed alone would also hold for a file refused as damaged; the flag and the exact words tie
    // the refusal to the variant. These checks do not stop the test, so the remaining cases still
    // run.
    EXPECT_TRUE(o.Failed);
    EXPECT_TRUE(o.Note.Unsupported);
    EXPECT_EQ(o.Note.Kind, c.Kind);
    EXPECT_EQ(o.Note.Why, c.Why);
  }
}

// A deflated dataset gives the picture of the same dataset stored plain; a deflated stream cut
// short is refused; the parameters of a preview come from the inflated dataset too.
TEST(UnsupportedVariants, DeflatedDICOMReadsAsItsPlainDataset) {
  for (auto [samples, bits] : {std::pair<uint16_t, uint16_t>{1, 8}, {1, 16}, {3, 8}}) {
    SCOPED_TRACE(std::to_string(samples) + " x " + std::to_string(bits));
    const std::vector<uint8_t> dataset = DicomDataset(samples, bits);
    TMemoryStream plainStream, deflatedStream;
    LoadBytes(plainStream, Dicom("1.2.840.10008.1.2.1", dataset));
    // Only the dataset is deflated. The preamble and the meta group stay plain, because the reader
    // must learn the transfer syntax from them before it can inflate.
    const std::vector<uint8_t> deflated = Dicom("1.2.840.10008.1.2.1.99", RawDeflate(dataset));
    LoadBytes(deflatedStream, deflated);
    TPxBitmap plain, inflated;
    TIOParamsVals pp(nullptr), pd(nullptr);
    TTestProgress a, b;
    DICOMReadStream(plainStream, pp, &plain, a.Rec, false);
    DICOMReadStream(deflatedStream, pd, &inflated, b.Rec, false);
    ASSERT_FALSE(a.Failed());
    ASSERT_FALSE(b.Failed());
    ASSERT_EQ(inflated.Width(), 3);
    ASSERT_EQ(inflated.Height(), 2);
    // The row comparison below takes its byte count from the plain picture's format, so both
    // formats must agree first.
    ASSERT_EQ(inflated.PixelFormat(), plain.PixelFormat());
    // Compares just the bytes of the 3 pixels, 9 a row at 24 bits, and leaves out any padding at
    // the end of a row.
    for (int32_t y = 0; y < 2; ++y)
      EXPECT_EQ(0, std::memcmp(inflated.ScanLine(y), plain.ScanLine(y), static_cast<size_t>(PxPixelFormatBits(plain.PixelFormat())) * 3 / 8));
    EXPECT_EQ(pd.SamplesPerPixel(), samples);
    EXPECT_EQ(pd.BitsPerSample(), bits);

    // Cut inside the deflated data: refused, or shown as far as it goes with word that it is cut.
    TMemoryStream cutStream;
    // The last 8 bytes of the file belong to the deflate stream, so the meta group stays whole and
    // the inflater never meets the end of its stream.
    LoadBytes(cutStream, std::vector<uint8_t>(deflated.begin(), deflated.end() - 8));
    TPxBitmap cut;
    TIOParamsVals pc(nullptr);
    TTestProgress c;
    // Clears what the two reads above may have left, since Truncated is checked below.
    PxCodecNoteClear();
    DICOMReadStream(cutStream, pc, &cut, c.Rec, false);
    // The one outcome that fails is a picture shown with neither a failure nor word that it is
    // cut.
    EXPECT_TRUE(c.Failed() || cut.IsEmpty() || PxCodecLastNote().Truncated);
  }
}
