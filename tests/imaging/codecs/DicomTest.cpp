// DICOM: every pydicom test file loads or is refused with a clear error; dcmdump lists the same
// top-level tags in the same order up to the pixel data; native grey frames equal pydicom's
// rescaled pixel_array shifted by DICOM_WindowCenterOffset; RLE and lossless-JPEG frames equal
// our read of the same file made native by dcmtk; and the limits that keep damaged files harmless.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "CodecTestSupport.h"
#include "TestData.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/codecs/PxDICOM.h"

namespace fs = std::filesystem;

namespace {

struct TDicomRead {
  TPxBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  bool Failed = false;
  std::string Error;
};

void ReadDicom(const std::vector<uint8_t>& Bytes, TDicomRead& R, int32_t Frame = 0, bool Preview = false) {
  TMemoryStream m;
  LoadBytes(m, Bytes);
  TTestProgress prog;
  R.Params.SetDICOM_Range(pxdrSetBlackWhite);
  R.Params.SetImageIndex(Frame);
  try {
    DICOMReadStream(m, R.Params, &R.Bitmap, prog.Rec, Preview);
  } catch (const EPxDICOMError& e) {
    R.Error = e.what();
  }
  R.Failed = prog.Failed() || !R.Error.empty() || (!Preview && R.Bitmap.IsEmpty());
}

// The samples of a px8g, px16g, px24RGB or px48RGB picture, row by row.
std::vector<int64_t> Samples(TPxBitmap& B) {
  std::vector<int64_t> out;
  const TPxPixelFormat f = B.PixelFormat();
  const int32_t per = f == px24RGB || f == px48RGB ? 3 : 1;
  for (int32_t y = 0; y < B.Height(); ++y) {
    const uint8_t* p = B.ScanLine(y);
    for (int32_t i = 0; i < B.Width() * per; ++i) {
      if (f == px16g || f == px48RGB)
        out.push_back(reinterpret_cast<const uint16_t*>(p)[i]);
      else if (f == px24RGB)
        out.push_back(p[(i / 3) * 3 + 2 - i % 3]);  // red, green, blue like pydicom
      else
        out.push_back(p[i]);
    }
  }
  return out;
}

std::vector<std::string> DcmdumpTopLevel(const fs::path& File) {
  int rc = 0;
  const std::string out = RunTool("dcmdump -q '" + File.string() + "' 2>/dev/null", rc);
  std::vector<std::string> tags;
  if (rc != 0) return tags;
  size_t at = 0;
  while (at < out.size()) {
    const size_t nl = out.find('\n', at);
    const std::string line = out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? out.size() : nl + 1;
    if (line.size() < 11 || line[0] != '(') continue;
    std::string tag = line.substr(1, 9);
    for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tag.rfind("fffe", 0) == 0) continue;
    if (tag == "7fe0,0010") break;
    tags.push_back(tag);
  }
  return tags;
}

std::vector<std::string> OurTopLevel(TPxDICOMTags* T) {
  std::vector<std::string> tags;
  for (int32_t i = 0; i < T->GetCount(); ++i) {
    const PIEDICOMTag t = T->GetTag(i);
    if (t->Group == 0xFFFE) continue;
    if (t->Group == 0x7FE0 && t->Element == 0x0010) break;
    char b[16];
    std::snprintf(b, sizeof b, "%04x,%04x", t->Group, t->Element);
    tags.push_back(b);
  }
  return tags;
}

// pydicom's frames, rescaled for grey of more than 8 bits, written by one run as float64 files
// named <file>.<frame>.f64 into Dir.
bool PydicomFrames(const std::string& Jobs, const fs::path& Dir) {
  int rc = 0;
  RunTool("/usr/bin/python3 -c \"import sys, os, pydicom\nfrom pydicom.pixel_data_handlers.util import apply_modality_lut, convert_color_space\n"
          "for job in sys.argv[2:]:\n"
          "  path, frame = job.rsplit(':', 1)\n"
          "  ds = pydicom.dcmread(path, force=True)\n"
          "  if 'TransferSyntaxUID' not in ds.file_meta:\n"
          "    ds.file_meta.TransferSyntaxUID = '1.2.840.10008.1.2' if ds.is_implicit_VR else '1.2.840.10008.1.2.1'\n"
          "  a = ds.pixel_array\n"
          "  if int(ds.get('NumberOfFrames', 1) or 1) > 1: a = a[int(frame)]\n"
          "  if ds.PhotometricInterpretation.startswith('YBR_FULL') and not ds.file_meta.TransferSyntaxUID.is_compressed:\n"
          "    a = convert_color_space(a, 'YBR_FULL', 'RGB')\n"
          "  if ds.SamplesPerPixel == 1 and ds.BitsStored > 8: a = apply_modality_lut(a, ds)\n"
          "  a.astype('<f8').tofile(os.path.join(sys.argv[1], os.path.basename(path) + '.' + frame + '.f64'))\" '" +
              Dir.string() + "' " + Jobs + " 2>&1",
          rc);
  return rc == 0;
}

std::vector<double> FrameValues(const fs::path& Dir, const std::string& File, int32_t Frame) {
  const auto b = ReadFileBytes(Dir / (File + "." + std::to_string(Frame) + ".f64"));
  std::vector<double> v(b.size() / 8);
  if (!v.empty()) std::memcpy(v.data(), b.data(), v.size() * 8);
  return v;
}

bool HavePydicom() { return std::system("/usr/bin/python3 -c 'import pydicom, numpy' >/dev/null 2>&1") == 0; }

}  // namespace

TEST(DICOMCorpus, EveryFileLoadsOrIsRefusedAndTagsMatchDcmdump) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  const bool dcmdump = ToolAvailable("dcmdump");
  // The files refused, each with the words its error must hold; any other refusal fails.
  const std::map<std::string, std::string> expectRefused = {
      {"JPEG-lossy.dcm", "12-bit JPEG"},
      {"rtdose.dcm", "bits cannot be read"},
      // Damaged: pydicom cannot read their pixels either. (MR_truncated.dcm, whose pixel data
      // end early, shows the rows it holds and says it is cut.)
      {"JPEG2000-embedded-sequence-delimiter.dcm", ""},
      // No picture in them: the first holds no rows, columns or bits, only a nested sequence and
      // two bytes of pixel data; the second has a stray byte before its first element, so every
      // element after it is out of step (pydicom and dcmdump find no picture either).
      {"meta_missing_tsyntax.dcm", ""},
      {"no_meta.dcm", ""},
  };
  std::set<std::string> refusedNames;
  int32_t compared = 0;
  for (const auto& e : fs::directory_iterator(TestDataPath("pydicom"))) {
    if (e.path().extension() != ".dcm") continue;
    const std::string name = e.path().filename().string();
    SCOPED_TRACE(name);
    TDicomRead r;
    PxCodecNoteClear();
    ReadDicom(ReadFileBytes(e.path()), r);
    if (name == "MR_truncated.dcm") EXPECT_TRUE(!r.Failed && PxCodecLastNote().Truncated);
    if (r.Failed) {
      refusedNames.insert(name);
      const auto it = expectRefused.find(name);
      if (it != expectRefused.end()) EXPECT_NE(r.Error.find(it->second), std::string::npos) << r.Error;
    }
    // dcmdump stops at the first element it cannot read in these two; we read on.
    if (!dcmdump || name == "MR_truncated.dcm" || name == "meta_missing_tsyntax.dcm") continue;
    const auto want = DcmdumpTopLevel(e.path());
    if (want.empty()) continue;
    ++compared;
    EXPECT_EQ(OurTopLevel(r.Params.DICOM_Tags()), want);
  }
  std::set<std::string> want;
  for (const auto& [name, words] : expectRefused) want.insert(name);
  EXPECT_EQ(refusedNames, want);
  if (dcmdump) {
    EXPECT_GE(compared, 20);
  }
}

namespace {

// Our frames against pydicom's dumps in Dir: grey of more than 8 bits shifted by the window
// offset, everything else as it is.
template <typename TCase, size_t N, typename TPath>
void CompareWithPydicom(const fs::path& dir, const TPath& Path, const TCase (&cases)[N], int64_t Tolerance = 0) {
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.File) + " frame " + std::to_string(c.Frame));
    const fs::path file = Path(c);
    TDicomRead r;
    ReadDicom(ReadFileBytes(file), r, c.Frame);
    ASSERT_FALSE(r.Failed) << r.Error;
    EXPECT_EQ(r.Params.ImageIndex(), c.Frame);
    const bool grey16 = r.Bitmap.PixelFormat() == px16g;
    const auto ref = FrameValues(dir, c.File, c.Frame);
    const auto ours = Samples(r.Bitmap);
    ASSERT_EQ(ours.size(), ref.size());
    const double offset = r.Params.DICOM_WindowCenterOffset();
    int64_t worst = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
      int64_t want = static_cast<int64_t>(ref[i]);
      if (grey16) want = static_cast<int64_t>(std::trunc(ref[i] + offset));
      if (std::string(c.File) == "liver_1frame.dcm") want = want ? 255 : 0;
      worst = std::max(worst, std::abs(want - ours[i]));
    }
    EXPECT_LE(worst, Tolerance);
  }
}

}  // namespace

TEST(DICOMCorpus, NativeGreyFramesEqualPydicom) {
  if (!TestDataAvailable() || !HavePydicom()) GTEST_SKIP() << "no test images or pydicom";
  struct TCase {
    const char* File;
    int32_t Frame;
  } cases[] = {{"CT_small.dcm", 0},         {"MR_small.dcm", 0},          {"MR_small_bigendian.dcm", 0},
               {"MR_small_implicit.dcm", 0}, {"emri_small.dcm", 0},        {"emri_small.dcm", 7},
               {"SC_rgb.dcm", 0},           {"ExplVR_BigEnd.dcm", 0},     {"color-pl.dcm", 0},
               {"SC_rgb_small_odd.dcm", 0}, {"liver_1frame.dcm", 0}};
  const fs::path dir = TestFolder("dicom-pydicom");
  std::string jobs;
  for (const TCase& c : cases) jobs += " '" + TestDataPath(std::string("pydicom/") + c.File).string() + ":" + std::to_string(c.Frame) + "'";
  ASSERT_TRUE(PydicomFrames(jobs, dir));
  CompareWithPydicom(dir, [&](const TCase& c) { return TestDataPath(std::string("pydicom/") + c.File); }, cases);
}

// Colour variants and files without the usual file meta: 4:2:2 YBR native data (turned into RGB,
// pydicom's conversion rounds where ours truncates), 16-bit RGB in RLE and native (dcmdrle's copy),
// data sets with no preamble and no meta group, implicit and explicit VR (dcmconv -F), and a meta
// group without a transfer syntax, which leaves the data set implicit VR little endian.
TEST(DICOMCorpus, ColourVariantsAndMissingMetaEqualPydicom) {
  if (!TestDataAvailable()) GTEST_SKIP() << "the public test images are not here";
  ASSERT_TRUE(HavePydicom()) << "python3-pydicom and numpy are needed (scripts/install-deps.sh installs them)";
  ASSERT_TRUE(ToolAvailable("dcmconv") && ToolAvailable("dcmdrle")) << "dcmtk is needed (scripts/install-deps.sh installs it)";
  const fs::path dir = TestFolder("dicom-variants");
  auto made = [&](const std::string& Command) {
    int rc = 0;
    const std::string out = RunTool(Command + " 2>&1", rc);
    return rc == 0 ? std::string() : out;
  };
  const std::string pd = TestDataPath("pydicom").string() + "/";
  ASSERT_EQ(made("dcmdrle '" + pd + "SC_rgb_rle_16bit.dcm' '" + (dir / "rgb16_native.dcm").string() + "'"), "");
  ASSERT_EQ(made("dcmconv +ti -F '" + pd + "MR_small.dcm' '" + (dir / "nometa_implicit.dcm").string() + "'"), "");
  ASSERT_EQ(made("dcmconv +te -F '" + pd + "SC_rgb.dcm' '" + (dir / "nometa_explicit.dcm").string() + "'"), "");
  ASSERT_EQ(made("dcmconv +ti '" + pd + "CT_small.dcm' '" + (dir / "implicit.dcm").string() + "'"), "");
  {
    // The transfer syntax element cut out of the meta group, the group's length mended.
    auto b = ReadFileBytes(dir / "implicit.dcm");
    ASSERT_GT(b.size(), 160u);
    size_t at = 132, groupEnd = 0;
    while (at + 8 <= b.size() && b[at] == 2 && b[at + 1] == 0) {
      const uint16_t element = static_cast<uint16_t>(b[at + 2] | b[at + 3] << 8);
      const bool wide = (b[at + 4] == 'O' && b[at + 5] == 'B') || (b[at + 4] == 'U' && b[at + 5] == 'N');
      const size_t len = wide ? (b[at + 8] | b[at + 9] << 8 | b[at + 10] << 16 | static_cast<size_t>(b[at + 11]) << 24)
                              : static_cast<size_t>(b[at + 6] | b[at + 7] << 8);
      const size_t next = at + (wide ? 12 : 8) + len;
      if (element == 0x0010) {
        const size_t cut = next - at;
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(next));
        const uint32_t group = (b[140] | b[141] << 8 | b[142] << 16 | static_cast<uint32_t>(b[143]) << 24) - static_cast<uint32_t>(cut);
        for (int i = 0; i < 4; ++i) b[140 + i] = static_cast<uint8_t>(group >> (8 * i));
        groupEnd = at;
        break;
      }
      at = next;
    }
    ASSERT_NE(groupEnd, 0u) << "no transfer syntax in the meta group";
    WriteFileBytes(dir / "meta_without_syntax.dcm", b.data(), b.size());
  }
  struct TCase {
    const char* File;
    int32_t Frame;
  };
  auto path = [&](const TCase& c) {
    const fs::path m = dir / c.File;
    return fs::exists(m) ? m : TestDataPath(std::string("pydicom/") + c.File);
  };
  const TCase exact[] = {{"SC_rgb_rle_16bit.dcm", 0},  {"rgb16_native.dcm", 0},       {"nometa_implicit.dcm", 0},
                         {"nometa_explicit.dcm", 0},   {"meta_without_syntax.dcm", 0}};
  const TCase ybr[] = {{"SC_ybr_full_422_uncompressed.dcm", 0}};
  std::string jobs;
  for (const TCase& c : exact) jobs += " '" + path(c).string() + ":0'";
  for (const TCase& c : ybr) jobs += " '" + path(c).string() + ":0'";
  ASSERT_TRUE(PydicomFrames(jobs, dir));
  CompareWithPydicom(dir, path, exact);
  CompareWithPydicom(dir, path, ybr, 1);
  TDicomRead r;
  ReadDicom(ReadFileBytes(path(ybr[0])), r);
  EXPECT_EQ(r.Bitmap.PixelFormat(), px24RGB);
}

// JPEG 2000 frames: the lossy frame of the public file and the frames of a lossless multi-frame
// file made here (each frame of emri_small.dcm compressed by opj_compress, encapsulated by
// pydicom) equal pydicom's decoding of them.
TEST(DICOMCorpus, JPEG2000FramesEqualPydicom) {
  if (!TestDataAvailable()) GTEST_SKIP() << "the public test images are not here";
  ASSERT_TRUE(HavePydicom()) << "python3-pydicom and numpy are needed (scripts/install-deps.sh installs them)";
  ASSERT_TRUE(ToolAvailable("opj_compress")) << "libopenjp2-tools is needed (scripts/install-deps.sh installs it)";
  const fs::path dir = TestFolder("dicom-j2k");
  int rc = 0;
  const std::string out = RunTool(
      "/usr/bin/python3 -c \"import sys, os, subprocess, pydicom, numpy as np\n"
      "from pydicom.encaps import encapsulate\nfrom pydicom.uid import JPEG2000Lossless\n"
      "d = pydicom.dcmread(sys.argv[1]); a = d.pixel_array; frames = []\n"
      "for i, f in enumerate(a):\n"
      "  pgm = os.path.join(sys.argv[2], 'f%d.pgm' % i); j2k = pgm[:-4] + '.j2k'\n"
      "  open(pgm, 'wb').write(b'P5\\n%d %d\\n%d\\n' % (f.shape[1], f.shape[0], (1 << d.BitsStored) - 1) + f.astype('>u2').tobytes())\n"
      "  subprocess.run(['opj_compress', '-i', pgm, '-o', j2k], check=True, capture_output=True)\n"
      "  frames.append(open(j2k, 'rb').read())\n"
      "d.PixelData = encapsulate(frames); d['PixelData'].is_undefined_length = True; d['PixelData'].VR = 'OB'\n"
      "d.file_meta.TransferSyntaxUID = JPEG2000Lossless; d.is_implicit_VR = False; d.is_little_endian = True\n"
      "d.save_as(os.path.join(sys.argv[2], 'emri_j2k.dcm'), write_like_original=False)\" '" +
          TestDataPath("pydicom/emri_small.dcm").string() + "' '" + dir.string() + "'",
      rc);
  ASSERT_EQ(rc, 0) << out;
  struct TCase {
    const char* File;
    int32_t Frame;
  } cases[] = {{"JPEG2000.dcm", 0}, {"emri_j2k.dcm", 0}, {"emri_j2k.dcm", 7}};
  auto path = [&](const TCase& c) {
    return std::string(c.File) == "JPEG2000.dcm" ? TestDataPath("pydicom/JPEG2000.dcm") : dir / c.File;
  };
  std::string jobs;
  for (const TCase& c : cases) jobs += " '" + path(c).string() + ":" + std::to_string(c.Frame) + "'";
  ASSERT_TRUE(PydicomFrames(jobs, dir));
  CompareWithPydicom(dir, path, cases);
  // The lossless frames are the native ones, exactly.
  for (int32_t frame : {0, 7}) {
    TDicomRead j2k, native;
    ReadDicom(ReadFileBytes(dir / "emri_j2k.dcm"), j2k, frame);
    ReadDicom(ReadFileBytes(TestDataPath("pydicom/emri_small.dcm")), native, frame);
    ASSERT_FALSE(j2k.Failed) << j2k.Error;
    EXPECT_EQ(j2k.Params.ImageCount(), 10);
    EXPECT_EQ(Samples(j2k.Bitmap), Samples(native.Bitmap)) << frame;
  }
}


TEST(DICOMCorpus, CompressedFramesEqualTheirNativeCopies) {
  if (!TestDataAvailable() || !ToolAvailable("dcmdrle") || !ToolAvailable("dcmdjpeg") || !ToolAvailable("dcmcrle"))
    GTEST_SKIP() << "no test images or dcmtk";
  const fs::path dir = TestFolder("dicom-native");
  struct TCase {
    const char* File;
    const char* Tool;  // makes the compared copy from the file
    bool ToolMakesNative;
  } cases[] = {{"MR_small_RLE.dcm", "dcmdrle", true}, {"SC_rgb_rle.dcm", "dcmdrle", true},
               {"JPEG-LL.dcm", "dcmdjpeg", true},     {"CT_small.dcm", "dcmcrle", false},
               {"MR_small.dcm", "dcmcrle", false},    {"SC_rgb.dcm", "dcmcrle", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const fs::path in = TestDataPath(std::string("pydicom/") + c.File), out = dir / c.File;
    int rc = 0;
    RunTool(std::string(c.Tool) + " '" + in.string() + "' '" + out.string() + "' 2>&1", rc);
    ASSERT_EQ(rc, 0);
    TDicomRead a, b;
    ReadDicom(ReadFileBytes(in), a);
    ReadDicom(ReadFileBytes(out), b);
    ASSERT_FALSE(a.Failed) << a.Error;
    ASSERT_FALSE(b.Failed) << b.Error;
    EXPECT_EQ(a.Bitmap.PixelFormat(), b.Bitmap.PixelFormat());
    EXPECT_EQ(Samples(a.Bitmap), Samples(b.Bitmap));
    EXPECT_EQ(a.Params.DICOM_WindowCenterOffset(), b.Params.DICOM_WindowCenterOffset());
  }
}

TEST(DICOMCorpus, BrokenFilesAreHarmless) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  for (const char* name : {"MR_truncated.dcm", "emri_small_jpeg_2k_lossless_too_short.dcm", "meta_missing_tsyntax.dcm",
                           "rtdose.dcm", "emri_small.dcm", "JPEG-LL.dcm", "SC_rgb_rle.dcm", "SC_rgb_rle_16bit.dcm",
                           "SC_ybr_full_422_uncompressed.dcm"}) {
    SCOPED_TRACE(name);
    const auto bytes = ReadFileBytes(TestDataPath(std::string("pydicom/") + name));
    // Every cut of the file, and frames beyond the last, load or are refused without over-reads.
    for (size_t cut : {bytes.size(), bytes.size() - 1, bytes.size() * 3 / 4, bytes.size() / 2, size_t{300}, size_t{132}}) {
      for (int32_t frame : {0, 3, 1000}) {
        TDicomRead r;
        ReadDicom(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(cut, bytes.size()))), r, frame);
        if (!r.Failed) {
          EXPECT_LT(r.Params.ImageIndex(), std::max(r.Params.ImageCount(), 1));
        }
      }
    }
  }
  // rtdose holds 32-bit samples: its frames are counted, its pixels refused with a clear error.
  TDicomRead r;
  ReadDicom(ReadFileBytes(TestDataPath("pydicom/rtdose.dcm")), r, 0, true);
  EXPECT_EQ(r.Params.ImageCount(), 15);
  TDicomRead full;
  ReadDicom(ReadFileBytes(TestDataPath("pydicom/rtdose.dcm")), full, 3);
  EXPECT_NE(full.Error.find("32 bits"), std::string::npos);
}

namespace {

// A little-endian explicit file of one element list behind the preamble.
struct TDicomWriter {
  std::vector<uint8_t> B = std::vector<uint8_t>(128, 0);
  TDicomWriter() { B.insert(B.end(), {'D', 'I', 'C', 'M'}); }
  void Tag(uint16_t G, uint16_t E) {
    B.insert(B.end(), {static_cast<uint8_t>(G), static_cast<uint8_t>(G >> 8), static_cast<uint8_t>(E), static_cast<uint8_t>(E >> 8)});
  }
  void Short(uint16_t G, uint16_t E, const char* VR, const std::vector<uint8_t>& V) {
    Tag(G, E);
    B.insert(B.end(), {static_cast<uint8_t>(VR[0]), static_cast<uint8_t>(VR[1]), static_cast<uint8_t>(V.size()), static_cast<uint8_t>(V.size() >> 8)});
    B.insert(B.end(), V.begin(), V.end());
  }
  void US(uint16_t G, uint16_t E, uint16_t V) { Short(G, E, "US", {static_cast<uint8_t>(V), static_cast<uint8_t>(V >> 8)}); }
  void Text(uint16_t G, uint16_t E, const char* VR, std::string T) {
    if (T.size() & 1) T += ' ';
    Short(G, E, VR, std::vector<uint8_t>(T.begin(), T.end()));
  }
  void Long(uint16_t G, uint16_t E, const char* VR, uint32_t Len) {
    Tag(G, E);
    B.insert(B.end(), {static_cast<uint8_t>(VR[0]), static_cast<uint8_t>(VR[1]), 0, 0});
    for (int i = 0; i < 4; ++i) B.push_back(static_cast<uint8_t>(Len >> (8 * i)));
  }
};

}  // namespace

TEST(DICOM, WindowOfWidthOneIsAStepAndNestingIsCapped) {
  TDicomWriter w;
  w.Text(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
  // 40 nested sequences of undefined length: deeper than the cap, refused without recursion.
  for (int i = 0; i < 40; ++i) {
    w.Long(0x0008, 0x1115, "SQ", 0xFFFFFFFFu);
    w.Tag(0xFFFE, 0xE000);
    for (int k = 0; k < 4; ++k) w.B.push_back(0xFF);
  }
  TDicomRead deep;
  ReadDicom(w.B, deep);
  EXPECT_TRUE(deep.Failed);

  TDicomWriter p;
  p.Text(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
  p.US(0x0028, 0x0002, 1);
  p.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
  p.Text(0x0028, 0x0008, "IS", "99");  // more frames than the data holds
  p.US(0x0028, 0x0010, 1);
  p.US(0x0028, 0x0011, 4);
  p.US(0x0028, 0x0100, 16);
  p.US(0x0028, 0x0101, 16);
  p.US(0x0028, 0x0103, 1);
  p.Text(0x0028, 0x1050, "DS", "100");
  p.Text(0x0028, 0x1051, "DS", "1");
  p.Long(0x7FE0, 0x0010, "OW", 8);
  for (int16_t v : {int16_t{-50}, int16_t{99}, int16_t{100}, int16_t{300}})
    p.B.insert(p.B.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8)});
  TDicomRead adjust;
  adjust.Params.SetDICOM_Range(pxdrAdjust);
  {
    TMemoryStream m;
    LoadBytes(m, p.B);
    TTestProgress prog;
    DICOMReadStream(m, adjust.Params, &adjust.Bitmap, prog.Rec, false);
    ASSERT_FALSE(prog.Failed());
  }
  EXPECT_EQ(adjust.Params.ImageCount(), 1);
  const auto s = Samples(adjust.Bitmap);
  EXPECT_EQ(s, (std::vector<int64_t>{0, 0, 65535, 65535}));
  // With black and white: the values shifted by the most negative one.
  TDicomRead bw;
  ReadDicom(p.B, bw);
  EXPECT_EQ(bw.Params.DICOM_WindowCenterOffset(), 50);
  EXPECT_EQ(Samples(bw.Bitmap), (std::vector<int64_t>{0, 149, 150, 350}));
  EXPECT_EQ(bw.Bitmap.BlackValue(), 150 - 0.5);
}

TEST(DICOM, LosslessJPEGDecoderRefusesBadStreams) {
  TPxLosslessJPEGImage img;
  std::vector<uint8_t> junk(64, 0xFF);
  EXPECT_FALSE(DICOMDecodeLosslessJPEG(junk.data(), junk.size(), img));
  EXPECT_FALSE(DICOMDecodeLosslessJPEG(junk.data(), 10, img));
  if (!TestDataAvailable()) GTEST_SKIP() << "the public test images are not here";
  // The lossless stream of JPEG-LL.dcm with its lines changed no longer fits the file's rows.
  TDicomRead ok;
  auto bytes = ReadFileBytes(TestDataPath("pydicom/JPEG-LL.dcm"));
  ReadDicom(bytes, ok);
  ASSERT_FALSE(ok.Failed) << ok.Error;
  for (size_t i = 0; i + 8 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC3) {
      bytes[i + 6] ^= 0x01;  // lines, low byte
      break;
    }
  TDicomRead bad;
  ReadDicom(bytes, bad);
  EXPECT_TRUE(bad.Failed);
}

namespace {

// Pictures pydicom writes from a script's datasets (ds(name) makes a dataset of rows x columns
// that the script fills; each is saved into Dir as <name>.dcm), with pydicom's decoding of each
// dumped beside it as float64 (<name>.dcm.0.f64): the modality values for grey, the palette's
// 16-bit colours for palette colour.
bool PydicomMade(const fs::path& Dir, const std::string& Script) {
  int rc = 0;
  const std::string out = RunTool(
      "/usr/bin/python3 -c \"import sys, os, numpy as np, pydicom\n"
      "from pydicom.dataset import Dataset, FileMetaDataset\n"
      "from pydicom.pixel_data_handlers.util import apply_modality_lut, apply_color_lut\n"
      "d = sys.argv[1]\n"
      "made = []\n"
      "def ds(name, rows, cols, bits, stored, signed, photometric):\n"
      "  m = FileMetaDataset(); m.TransferSyntaxUID = '1.2.840.10008.1.2.1'\n"
      "  m.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.7'; m.MediaStorageSOPInstanceUID = '1.2.3'\n"
      "  x = Dataset(); x.file_meta = m; x.is_little_endian = True; x.is_implicit_VR = False\n"
      "  x.SOPClassUID = m.MediaStorageSOPClassUID; x.SOPInstanceUID = '1.2.3'\n"
      "  x.Rows = rows; x.Columns = cols; x.SamplesPerPixel = 1; x.PhotometricInterpretation = photometric\n"
      "  x.BitsAllocated = bits; x.BitsStored = stored; x.HighBit = stored - 1; x.PixelRepresentation = signed\n"
      "  made.append((name, x)); return x\n"
      + Script +
      "for name, x in made:\n"
      "  f = os.path.join(d, name + '.dcm'); x.save_as(f, write_like_original=False)\n"
      "  y = pydicom.dcmread(f); a = y.pixel_array\n"
      "  a = apply_color_lut(a, y) if y.PhotometricInterpretation == 'PALETTE COLOR' else apply_modality_lut(a, y)\n"
      "  a.astype('<f8').tofile(f + '.0.f64')\n\" '" + Dir.string() + "' 2>&1",
      rc);
  EXPECT_EQ(rc, 0) << out;
  return rc == 0;
}

}  // namespace

// Stored bits are the value, whatever the rest of a 16-bit word holds; a signed value's sign is
// its top stored bit; a modality LUT maps the stored values in place of the rescale. The values
// over their whole range against dcmtk's picture of them (pydicom keeps the bits above the stored
// ones, so it is no reference here).
TEST(DICOM, StoredBitsSignAndModalityLUT) {
  ASSERT_TRUE(HavePydicom()) << "python3-pydicom and numpy are needed (scripts/install-deps.sh installs them)";
  if (!ToolAvailable("dcm2pnm")) GTEST_SKIP() << "needs dcmtk";
  const fs::path dir = TestFolder("dicom-stored-bits");
  // 12 signed bits from -2048 up, with bits above them set; a curved LUT from -2048 on, or a rescale.
  ASSERT_TRUE(PydicomMade(dir,
      "v = (np.arange(32 * 16).reshape(16, 32) * 8 - 2048) % 4096 - 2048\n"
      "words = ((v & 0xFFF) | 0xB000).astype('<u2')\n"
      "for name in ('lut', 'rescale'):\n"
      "  x = ds(name, 16, 32, 16, 12, 1, 'MONOCHROME2')\n"
      "  x.PixelData = words.tobytes()\n"
      "  if name == 'lut':\n"
      "    it = Dataset(); it.add_new(0x00283002, 'SS', [4096, -2048, 16]); it.ModalityLUTType = 'US'\n"
      "    it.add_new(0x00283006, 'US', [(i * i) // 300 for i in range(4096)])\n"
      "    x.ModalityLUTSequence = [it]\n"
      "  else:\n"
      "    x.RescaleSlope = 2; x.RescaleIntercept = -100\n"));
  for (const char* file : {"lut.dcm", "rescale.dcm"}) {
    SCOPED_TRACE(file);
    int rc = 0;
    const fs::path pgm = dir / (std::string(file) + ".pgm");
    const std::string out = RunTool("dcm2pnm +Wm +on " + (dir / file).string() + " " + pgm.string() + " 2>&1", rc);
    ASSERT_EQ(rc, 0) << out;
    const QImage ref(QString::fromStdString(pgm.string()));
    ASSERT_FALSE(ref.isNull());
    TDicomRead r;
    ReadDicom(ReadFileBytes(dir / file), r);
    ASSERT_FALSE(r.Failed) << r.Error;
    const auto ours = Samples(r.Bitmap);
    ASSERT_EQ(ours.size(), static_cast<size_t>(ref.width() * ref.height()));
    const int64_t lo = *std::min_element(ours.begin(), ours.end()), hi = *std::max_element(ours.begin(), ours.end());
    ASSERT_GT(hi, lo);
    int worst = 0;
    for (int32_t y = 0; y < ref.height(); ++y)
      for (int32_t x = 0; x < ref.width(); ++x) {
        const double v = static_cast<double>(ours[static_cast<size_t>(y * ref.width() + x)] - lo) / static_cast<double>(hi - lo);
        worst = std::max(worst, std::abs(qGray(ref.pixel(x, y)) - static_cast<int>(std::lround(v * 255))));
      }
    EXPECT_LE(worst, 1);
  }
}

// Palettes given in segments (discrete, linear and indirect ones) colour the picture as pydicom
// colours it, for 8- and 16-bit pixels.
TEST(DICOM, SegmentedPalettes) {
  ASSERT_TRUE(HavePydicom()) << "python3-pydicom and numpy are needed (scripts/install-deps.sh installs them)";
  const fs::path dir = TestFolder("dicom-segmented");
  ASSERT_TRUE(PydicomMade(dir,
      "def seg(x, tag, words): x.add_new(tag, 'OW', np.array(words, '<u2').tobytes())\n"
      "x = ds('pal8', 8, 32, 8, 8, 0, 'PALETTE COLOR')\n"
      "x.PixelData = (np.arange(256).reshape(8, 32) * 7 % 256).astype('u1').tobytes()\n"
      "for t in (0x00281101, 0x00281102, 0x00281103): x.add_new(t, 'US', [256, 0, 16])\n"
      "seg(x, 0x00281221, [0, 4, 0, 1000, 2000, 3000, 1, 252, 65535])\n"
      "seg(x, 0x00281222, [0, 1, 65535, 1, 127, 0, 2, 2, 0, 0])\n"
      "seg(x, 0x00281223, [0, 2, 5000, 6000, 1, 100, 30000, 0, 154] + [i * 400 for i in range(154)])\n"
      "x = ds('pal16', 8, 32, 16, 16, 0, 'PALETTE COLOR')\n"
      "x.PixelData = (np.arange(256).reshape(8, 32) * 257).astype('<u2').tobytes()\n"
      "for t in (0x00281101, 0x00281102, 0x00281103): x.add_new(t, 'US', [0, 0, 16])\n"
      "seg(x, 0x00281221, [0, 1, 0, 1, 65535, 65535])\n"
      "seg(x, 0x00281222, [0, 1, 65535, 1, 65535, 0])\n"
      "seg(x, 0x00281223, [0, 1, 0, 1, 32767, 65535, 1, 32768, 0])\n"));
  for (const char* name : {"pal8.dcm", "pal16.dcm"}) {
    SCOPED_TRACE(name);
    TDicomRead r;
    ReadDicom(ReadFileBytes(dir / name), r);
    ASSERT_FALSE(r.Failed) << r.Error;
    const auto ref = FrameValues(dir, name, 0);
    const auto ours = Samples(r.Bitmap);
    ASSERT_EQ(ours.size(), ref.size());
    const bool wide = r.Bitmap.PixelFormat() == px48RGB;
    int64_t worst = 0;
    for (size_t i = 0; i < ref.size(); ++i)
      worst = std::max(worst, std::abs(static_cast<int64_t>(wide ? ref[i] : std::trunc(ref[i] / 257)) - ours[i]));
    EXPECT_LE(worst, 1);
  }
}
