// The owner logic of a run and the UI-free file run: output names and placeholders, the steps'
// results checked with outside tools, a corpus run with broken files, and Stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "../support/OrientedPhotos.h"
#include "../support/OutsideTool.h"
#include "../support/TestData.h"
#include "../support/TestFiles.h"
#include "batch/BatchLibrary.h"
#include "batch/BatchRun.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_IO.h"

namespace fs = std::filesystem;

namespace {

// Gives a test an empty folder to work in. The tests here put settings in the store with SetSave
// and SetResize, let TBatchFileRun process files from such folders, and judge the outputs by name,
// by bytes or with outside tools. Old contents are removed first, because free-name numbering and
// file counts depend on what already lies in a folder. The name is fixed, so folders in use
// together need different names.
fs::path NewDir(const std::string& Name) {
  const fs::path d = fs::temp_directory_path() / ("zl-batchrun-" + Name);
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// Fills the stored settings of the save step, which a run picks up by itself. They outlast the
// call, so a test that saves has to set them before its run. Ext and ExtIx belong together: the
// calls here pair "jpg" with 1 and "png" with 3. The directory is stored with a closing slash. The
// name initials and numbering only shape the output name when Keep is false.
void SetSave(const fs::path& Dir, const std::string& Ext, int32_t ExtIx, bool Keep, bool Overwrite = false,
             int32_t Quality = 90) {
  const std::string s = Batch_SettingsSection("TFormBatch_Save");
  Reg_WriteString(s, "directory", Dir.string() + "/");
  Reg_WriteString(s, "extension", Ext);
  Reg_WriteInteger(s, "extension_ix", ExtIx);
  Reg_WriteInteger(s, "KeepOriginalNames", Keep ? 1 : 0);
  Reg_WriteInteger(s, "Overwrite_Existing", Overwrite ? 1 : 0);
  Reg_WriteInteger(s, "PicQuality", Quality);
  Reg_WriteString(s, "filename", "pic");
  Reg_WriteInteger(s, "NumerationFormat", 2);
  Reg_WriteInteger(s, "StartNumeration", 1);
}

// Fills the stored settings of the resize step. Back colours the area that a fit-and-fill leaves
// free; a plain fit produces no such area.
void SetResize(int32_t Mode, int32_t W, int32_t H, TColor Back = 0xFFFFFF) {
  const std::string s = Batch_SettingsSection("TFormBatch_Resize");
  Reg_WriteInteger(s, "Resize_mode", Mode);
  Reg_WriteInteger(s, "Size_inpixels_W", W);
  Reg_WriteInteger(s, "Size_inpixels_H", H);
  Reg_WriteInteger(s, "Resize_BackColor", static_cast<int32_t>(Back));
}

// A 24-bit picture whose pixel (x, y) is given by F, written as a BMP.
template <typename F>
void WritePicture(const fs::path& File, int32_t W, int32_t H, F Colour) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(W, H);
  for (int32_t y = 0; y < H; ++y) {
    auto* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      const TColor c = Colour(x, y);
      // A TColor holds red in its lowest byte, while a 24-bit row stores blue, green, red. RGB(10,
      // 20, 30) therefore becomes the bytes 30, 20, 10.
      p[3 * x] = static_cast<uint8_t>(c >> 16);
      p[3 * x + 1] = static_cast<uint8_t>(c >> 8);
      p[3 * x + 2] = static_cast<uint8_t>(c);
    }
  }
  // A failed ASSERT leaves only this function, not the calling test, which goes on without the
  // picture. It also requires the function to return void.
  ASSERT_TRUE(IO_SavePicture(b, File.string(), 90, false, false, false, 24));
}

// "WxH" from vipsheader's one-line summary ("file: 80x60 uchar, 3 bands, ...").
std::string VipsSize(const fs::path& File) {
  int rc;
  const std::string out = RunTool("vipsheader '" + File.string() + "'", rc);
  const size_t colon = out.rfind(": ");
  // Searching from the end keeps a ": " inside the path from being taken for the separator. In
  // "file: 80x60 uchar" the size starts two characters after the colon and ends at the next space.
  // A failed call gives "?", which matches no expected size.
  if (rc != 0 || colon == std::string::npos) return "?";
  const size_t end = out.find(' ', colon + 2);
  return out.substr(colon + 2, end - colon - 2);
}

// Pixels of a file as "r g b" each, read by PIL in one call.
std::vector<std::string> PilPixels(const fs::path& File, const std::vector<std::pair<int, int>>& Points) {
  std::string pts;
  // Each point ends in a comma, which Python accepts at the end of a list, so one point and
  // several need no different handling.
  for (const auto& [x, y] : Points) pts += "(" + std::to_string(x) + "," + std::to_string(y) + "),";
  int rc;
  // Converting to RGB first turns palette indexes into real colours, so 8-bit and 24-bit files
  // compare alike. Each point is printed as one line.
  const std::string s = RunTool("/usr/bin/python3 -c \"from PIL import Image; i=Image.open('" + File.string() +
                                    "').convert('RGB'); [print(*i.getpixel(p)) for p in [" + pts + "]]\"",
                                rc);
  std::vector<std::string> r;
  size_t at = 0;
  for (size_t nl; (nl = s.find('\n', at)) != std::string::npos; at = nl + 1) r.push_back(s.substr(at, nl - at));
  // Pads with empty strings when the tool fails or prints too little. Callers can then index every
  // point they asked for, and the comparison fails instead of reading past the end.
  r.resize(Points.size());
  return r;
}

std::string PilPixel(const fs::path& File, int x, int y) { return PilPixels(File, {{x, y}})[0]; }

}  // namespace

TEST(BatchRun, OutputNamesAndPlaceholders) {
  const fs::path d = NewDir("names");
  // The naming code only needs these files to exist, so one byte is enough. They occupy
  // pic005.bmp, holiday.jpg and holiday(1).jpg, which pushes the matching cases on to the next
  // free number.
  WriteFileBytes(d / "pic005.bmp", std::string("x"));
  WriteFileBytes(d / "holiday.jpg", std::string("x"));
  WriteFileBytes(d / "holiday(1).jpg", std::string("x"));
  // P is the zero-based picture index and the number is start + P. With start 1 and P 4 that is 5,
  // written 005 in format 2; as pic005.bmp exists, the result is pic005(1).bmp. P 11 gives 012 and
  // P 122 gives 123. A start of -3 gives 00-3, with the zeros ahead of the sign. When names are
  // kept, the number is not used, and "original" takes over the input's extension.
  struct Case {
    bool keep, overwrite;
    int32_t fmt, start, P;
    std::string ext, filename, current, want;
    int32_t extIx = 0;
  };
  const std::string D = d.string() + "/";
  const Case cases[] = {
      {false, false, 2, 1, 4, "bmp", "pic", "/x/a.png", D + "pic005(1).bmp"},
      {false, false, 2, 1, 11, "bmp", "pic", "/x/a.png", D + "pic012.bmp"},
      {false, false, 2, 1, 122, "bmp", "pic", "/x/a.png", D + "pic123.bmp"},
      {false, false, 0, 1, 0, "png", "pic", "/x/a.png", D + "pic1.png"},
      {false, false, 2, -3, 0, "png", "pic", "/x/a.png", D + "pic00-3.png"},
      {true, false, 0, 1, 0, "jpg", "pic", "/x/holiday.jpg", D + "holiday(2).jpg"},
      {true, true, 0, 1, 0, "jpg", "pic", "/x/holiday.jpg", D + "holiday.jpg"},
      {true, false, 0, 1, 0, "original", "pic", "/x/party.tif", D + "party.tif", 6},
      // Name initials are one path component.
      {false, false, 0, 1, 0, "png", "../../etc/x", "/x/a.png", D + "....etcx1.png"},
      {false, false, 0, 1, 0, "png", "..", "/x/a.png", D + "pic1.png"},
      // Initials typed with an extension: the number goes before it, and the type's own spelling
      // typed is kept; another type's is replaced, a dot that starts no extension stays.
      {false, false, 0, 1, 0, "jpg", "trip.jpg", "/x/a.png", D + "trip1.jpg"},
      {false, false, 0, 1, 0, "jpg", "trip.JPEG", "/x/a.png", D + "trip1.JPEG"},
      {false, false, 0, 1, 0, "jpg", "trip.png", "/x/a.png", D + "trip1.jpg"},
      {false, false, 0, 1, 0, "png", "v1.2", "/x/a.png", D + "v1.21.png"},
  };
  for (const Case& c : cases) {
    TBatchSaveSettings s;
    s.directory = D;
    s.KeepOriginalNames = c.keep;
    s.Overwrite_Existing = c.overwrite;
    s.NumerationFormat = c.fmt;
    s.StartNumeration = c.start;
    s.extension = c.ext;
    s.extension_ix = c.extIx;
    // Cleaning comes before the name is made. It drops the slashes, so "../../etc/x" becomes
    // "....etcx" and stays in the folder, and a name of only dots falls back to "pic".
    s.filename = Batch_CleanNameComponent(c.filename, "pic");
    EXPECT_EQ(Batch_MakeOutputName(s, c.current, c.P), c.want) << c.filename << " " << c.P;
  }
  // The metadata source goes with every output name (PNG and TIFF hold a photo's metadata too),
  // and only when it exists.
  const std::string jpg = (d / "holiday.jpg").string();
  for (const char* out : {"o.jpg", "o.png", "o.tif"})
    EXPECT_EQ(Batch_ParamStr(Batch_SaveParams(D + out, jpg, 80)[BatchSlot_Green], 0), jpg) << out;
  EXPECT_TRUE(Batch_SaveParams(D + "o.jpg", D + "missing.jpg", 80)[BatchSlot_Green].empty());
  // The quality travels in the red slot and the metadata source in the green one, each as
  // parameter 0.
  EXPECT_EQ(Batch_ParamInt(Batch_SaveParams(D + "o.jpg", jpg, 80)[BatchSlot_Red], 0, 0), 80);

  struct Tok {
    std::string l1, l2, want1, want2;
  };
  const Tok toks[] = {
      {"<<FileName>>", "keep", "holiday", "keep"},
      {"<<filename>>", "", "holiday", ""},
      {"text", "<<ExifSummary>>", "text", ""},  // a file without EXIF gives an empty summary
  };
  for (const Tok& t : toks) {
    std::string a = t.l1, b = t.l2;
    // Both lines are changed in place. The tokens match in any letter case, and the file name goes
    // in without folder or extension.
    Batch_ReplaceWatermarkTokens(a, b, jpg);
    EXPECT_EQ(a, t.want1);
    EXPECT_EQ(b, t.want2);
  }
  std::string a = "<<FILEDATE>>", b;
  Batch_ReplaceWatermarkTokens(a, b, jpg);
  EXPECT_NE(a, "<<FILEDATE>>");
  // The date depends on when the file was written, so only the length of the replacement is fixed.
  // The token itself has 12 characters, so 19 also shows that it was replaced.
  EXPECT_EQ(a.size(), 19u);
  fs::remove_all(d);
}

TEST(BatchRun, StepResultsCheckedWithOutsideTools) {
  if (!ToolAvailable("vipsheader") || !ToolAvailable("pngcheck")) GTEST_SKIP() << "vipsheader/pngcheck missing";
  const fs::path in = NewDir("steps-in"), out = NewDir("steps-out");
  // Masking keeps the channels within a byte across the 400 columns. Blue is 40 throughout, so the
  // pure blue used as fill colour below cannot come from the picture.
  WritePicture(in / "wide.bmp", 400, 300, [](int x, int y) { return RGB(x & 255, y & 255, 40); });
  SetSave(out, "png", 3, true);
  TBatchFileRun run;
  // Fit 400 x 300 into 80 x 80 (the proportions of 4000 x 3000 into 800 x 800, kept small).
  SetResize(rmFit, 80, 80);
  auto r = run.Run({(in / "wide.bmp").string()}, {"Resize", "SAVE TO FILE"});
  ASSERT_TRUE(r.Failures.empty()) << r.Failures[0].Reason;
  ASSERT_EQ(r.Outputs.size(), 1u);
  EXPECT_EQ(VipsSize(r.Outputs[0]), "80x60");
  // Fit and fill: bands of the colour above and below.
  SetResize(rmFitFill, 80, 80, RGB(0, 0, 255));
  // The same run object is used again after the settings changed, so they have to be read when Run
  // is called, not when the object is made.
  r = run.Run({(in / "wide.bmp").string()}, {"Resize", "SAVE TO FILE"});
  ASSERT_EQ(r.Outputs.size(), 1u);
  // The first run left wide.png in this folder and overwriting is off, so this output gets a
  // number.
  EXPECT_EQ(r.Outputs[0], (out / "wide(1).png").string());
  EXPECT_EQ(VipsSize(r.Outputs[0]), "80x80");
  // The fitted picture is 60 rows high, which leaves (80 - 60) / 2 = 10 rows above and below. Rows
  // 0 to 9 and 70 to 79 hold the fill colour, and the four points lie on both sides of the two
  // edges.
  const auto px = PilPixels(r.Outputs[0], {{40, 9}, {40, 70}, {40, 10}, {40, 69}});
  EXPECT_EQ(px[0], "0 0 255");
  EXPECT_EQ(px[1], "0 0 255");
  EXPECT_NE(px[2], "0 0 255");
  EXPECT_NE(px[3], "0 0 255");

  // Crop 50 % of 1000 x 800 keeps the centre 500 x 400.
  WritePicture(in / "crop.bmp", 1000, 800, [](int x, int y) { return RGB(x * 255 / 999, y * 255 / 799, 0); });
  const std::string cs = Batch_SettingsSection("TFormBatch_Crop");
  Reg_WriteInteger(cs, "Crop_mode", CmPercent);
  Reg_WriteFloat(cs, "Percent_Size", 50.0);
  r = run.Run({(in / "crop.bmp").string()}, {"Crop", "SAVE TO FILE"});
  ASSERT_EQ(r.Outputs.size(), 1u);
  EXPECT_EQ(VipsSize(r.Outputs[0]), "500x400");
  // The centred crop starts at x = (1000 - 500) / 2 = 250 and y = (800 - 400) / 2 = 200. Its first
  // pixel is therefore the source's (250, 200), which the integer division turns into 63 63 0. A
  // crop shifted by a few pixels would show another colour.
  EXPECT_EQ(PilPixel(r.Outputs[0], 0, 0), std::to_string(250 * 255 / 999) + " " + std::to_string(200 * 255 / 799) + " 0");

  // Negative, then the colour count decides the PNG's depth: 256 colours 8-bit, 257 24-bit.
  WritePicture(in / "c256.bmp", 16, 16, [](int x, int y) { return RGB(x * 16 + y, 0, 0); });
  // All 289 pixels differ, which is more than a palette of 256 entries can hold.
  WritePicture(in / "c257.bmp", 17, 17, [](int x, int y) { return RGB(x * 15, y * 15, x + y < 1 ? 7 : 0); });
  r = run.Run({(in / "c256.bmp").string(), (in / "c257.bmp").string()}, {"Negative", "SAVE TO FILE"});
  ASSERT_EQ(r.Outputs.size(), 2u);
  int rc;
  EXPECT_NE(RunTool("pngcheck -v '" + r.Outputs[0] + "'", rc).find("palette"), std::string::npos);
  EXPECT_EQ(RunTool("pngcheck '" + r.Outputs[1] + "'", rc).find("palette"), std::string::npos);
  EXPECT_NE(RunTool("pngcheck '" + r.Outputs[1] + "'", rc).find("RGB"), std::string::npos);
  EXPECT_EQ(PilPixel(r.Outputs[0], 1, 0), "239 255 255");  // 255 - 16
  fs::remove_all(in);
  fs::remove_all(out);
}

TEST(BatchRun, JpegOutputCarriesTheInputsExif) {
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "exiftool missing";
  const fs::path in = NewDir("exif-in"), out = NewDir("exif-out");
  WritePicture(in / "cam.jpg", 64, 48, [](int x, int y) { return RGB(x * 4, y * 5, 9); });
  int rc;
  // The tags are added after the picture is written, with values that no encoder would put there
  // by itself. Finding them in the output shows they were carried over.
  RunTool("exiftool -overwrite_original -Make=ZarvoCam -Model=Test1 '" + (in / "cam.jpg").string() + "'", rc);
  ASSERT_EQ(rc, 0);
  SetSave(out, "jpg", 1, true, false, 85);
  TBatchFileRun run;
  // Grayscale changes the pixels, so the output has to be encoded anew and can't be a plain copy
  // of the input with its tags.
  auto r = run.Run({(in / "cam.jpg").string()}, {"Grayscale", "SAVE TO FILE"});
  ASSERT_TRUE(r.Failures.empty()) << r.Failures[0].Reason;
  ASSERT_EQ(r.Outputs.size(), 1u);
  const std::string tags = RunTool("exiftool -s -Make -Model '" + r.Outputs[0] + "'", rc);
  EXPECT_NE(tags.find("ZarvoCam"), std::string::npos) << tags;
  EXPECT_NE(tags.find("Test1"), std::string::npos) << tags;
  fs::remove_all(in);
  fs::remove_all(out);
}

// Photos of every orientation, with and without an EXIF thumbnail, resized to fit 48 x 48 and saved
// as JPEG: each output is vipsthumbnail's picture of its original, tagged 1, its thumbnail alike.
TEST(BatchRun, EveryOrientationIsResizedAndSavedAsTheOriginalShows) {
  if (!oriented::ToolsAvailable()) GTEST_SKIP() << "vips or exiftool missing";
  const fs::path in = NewDir("orient-in"), out = NewDir("orient-out");
  const std::vector<oriented::TPhoto> photos = oriented::MakeAllPhotos(in);
  SetSave(out, "jpg", 1, true, false, 95);
  SetResize(rmFit, 48, 48);
  std::vector<std::string> files;
  for (const auto& ph : photos) files.push_back(ph.File.string());
  TBatchFileRun run;
  const auto r = run.Run(files, {"Resize", "SAVE TO FILE"});
  ASSERT_TRUE(r.Failures.empty()) << r.Failures[0].Reason;
  // The outputs are matched to the photos by index below, so a missing one has to end the test
  // here.
  ASSERT_EQ(r.Outputs.size(), photos.size());
  for (size_t i = 0; i < photos.size(); ++i) {
    const oriented::TPhoto& ph = photos[i];
    SCOPED_TRACE(ph.File.filename().string());
    // EXIF orientations 5 to 8 include a quarter turn, which swaps width and height as shown. The
    // expected thumbnail is then 32 x 48 instead of 48 x 32.
    const bool portrait = ph.Orientation >= 5;
    const oriented::TRgb want = oriented::Thumbnail(ph.File, portrait ? 32 : 48, portrait ? 48 : 32);
    // An empty string means a match; whatever else comes back appears in the failure message.
    EXPECT_EQ(oriented::CheckSaved(r.Outputs[i], ph, want, 6), "");
  }
  fs::remove_all(in);
  fs::remove_all(out);
}

TEST(BatchRun, CorpusRunRecordsBrokenFilesAndKeepsInputs) {
  if (!TestDataAvailable() || !ToolAvailable("vipsheader")) GTEST_SKIP() << "test images or vipsheader missing";
  const fs::path in = NewDir("corpus-in"), out = NewDir("corpus-out");
  std::vector<std::string> files;
  std::set<std::string> broken;
  // Works on copies, so the run never touches the test data itself. A source that isn't there is
  // passed over, which is why later checks count with files.size() instead of a fixed number.
  auto copy = [&](const std::string& rel, bool bad) {
    const fs::path src = TestDataPath(rel);
    if (!fs::exists(src)) return;
    // The running number keeps the copies apart even if two sources share a file name.
    const fs::path dst = in / (std::to_string(files.size()) + "_" + src.filename().string());
    fs::copy_file(src, dst);
    files.push_back(dst.string());
    if (bad) broken.insert(dst.string());
  };
  for (const char* f : {"pillow/hopper.jpg", "pillow/flower.jpg", "pillow/bmp/g/pal8.bmp", "pillow/bmp/g/rgb24.bmp",
                        "libpng/pngsuite/basn2c08.png", "libpng/pngsuite/basn0g01.png", "libpng/pngsuite/tbrn2c08.png"})
    copy(f, false);
  for (const char* f : {"libpng/pngsuite/xs1n0g01.png", "libpng/pngsuite/xcrn0g04.png"}) copy(f, true);
  WriteFileBytes(in / "zz_empty.png", std::string());
  files.push_back((in / "zz_empty.png").string());
  broken.insert(files.back());
  std::map<std::string, std::vector<uint8_t>> before;
  // Kept to prove at the end that the run left every input byte for byte as it was, the broken
  // ones included.
  for (const auto& f : files) before[f] = ReadFileBytes(f);

  SetSave(out, "png", 3, true);
  SetResize(rmFit, 64, 64);
  TBatchFileRun run;
  std::vector<int32_t> seen;
  run.OnProgress = [&](int32_t i, int32_t n, const std::string& f) {
    EXPECT_EQ(n, static_cast<int32_t>(files.size()));
    EXPECT_EQ(f, files[static_cast<size_t>(i)]);
    seen.push_back(i);
  };
  const auto r = run.Run(files, {"Resize", "SAVE TO FILE"});
  // Progress is reported once per file, also for those that fail.
  EXPECT_EQ(seen.size(), files.size());
  std::set<std::string> failed;
  for (const auto& f : r.Failures) failed.insert(f.FileName);
  // Comparing whole sets checks both directions: no broken file slipped through and no good one
  // was refused.
  EXPECT_EQ(failed, broken);
  EXPECT_EQ(r.Outputs.size(), files.size() - broken.size());
  for (const auto& o : r.Outputs) {
    const std::string wh = VipsSize(o);
    const int w = std::stoi(wh.substr(0, wh.find('x'))), h = std::stoi(wh.substr(wh.find('x') + 1));
    // A fit makes at least one side exactly 64 and lets neither exceed it. This also covers
    // enlarging, as the PngSuite pictures are only 32 x 32.
    EXPECT_TRUE((w == 64 && h <= 64) || (h == 64 && w <= 64)) << o << " " << wh;
  }
  for (const auto& f : files) EXPECT_EQ(ReadFileBytes(f), before[f]) << f;
  // Nothing but the outputs lies in the output folder (no temporary names left).
  EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(out), fs::directory_iterator())), r.Outputs.size());
  const std::string msg = Batch_EndMessage(r.Failures, files, r.Processed, r.Renames);
  // rfind with position 0 tests whether the text starts with the phrase. The message opens this
  // way even when pictures failed; their names follow later in it.
  EXPECT_EQ(msg.rfind("Batch Process Complete!", 0), 0u);
  EXPECT_NE(msg.find("zz_empty.png"), std::string::npos);
  fs::remove_all(in);
  fs::remove_all(out);
}

// A picture in a variant no reader here decodes fails with the reader's reason, not as unreadable
// without one; the run goes on with the next picture.
TEST(BatchRun, AnUnsupportedVariantFailsWithTheReadersReason) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  const fs::path in = NewDir("variant-in"), out = NewDir("variant-out");
  // The unreadable file comes first, so the single output can only exist if the run went on after
  // the failure.
  const std::vector<std::string> files = {(in / "lzma.tif").string(), (in / "plain.tif").string()};
  fs::copy_file(TestDataPath("pillow/hopper_lzma.tif"), files[0]);
  fs::copy_file(TestDataPath("pillow/hopper.tif"), files[1]);
  SetSave(out, "png", 3, true);
  SetResize(rmFit, 64, 64);
  TBatchFileRun run;
  const auto r = run.Run(files, {"Resize", "SAVE TO FILE"});
  ASSERT_EQ(r.Failures.size(), 1u);
  EXPECT_EQ(r.Failures[0].FileName, files[0]);
  EXPECT_NE(r.Failures[0].Reason.find("this kind of TIFF file is not supported: TIFF compression LZMA (34925) is not "
                                      "supported"),
            std::string::npos)
      << r.Failures[0].Reason;
  EXPECT_EQ(r.Outputs.size(), 1u);
  // The reader's reason must also reach the message shown at the end, not just the failure record.
  EXPECT_NE(Batch_EndMessage(r.Failures, files, r.Processed, r.Renames).find("LZMA (34925)"), std::string::npos);
  fs::remove_all(in);
  fs::remove_all(out);
}

TEST(BatchRun, NoOutputOverwritesItsInputAndStopEndsTheRun) {
  const fs::path d = NewDir("inplace");
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back((d / ("p" + std::to_string(i) + ".png")).string());
    WritePicture(files.back(), 8, 8, [i](int, int) { return RGB(10 * i, 0, 0); });
  }
  const auto original = ReadFileBytes(files[0]);
  // Names kept, same folder, no overwrite: the output gets a number.
  SetSave(d, "png", 3, true, false);
  TBatchFileRun run;
  run.OnProgress = [&](int32_t i, int32_t, const std::string&) {
    // Stop called on the report for picture 1 still lets that picture finish. That gives two
    // outputs, and picture 2 is never started.
    if (i == 1) run.Stop();
  };
  auto r = run.Run(files, {"Negative", "SAVE TO FILE"});
  EXPECT_TRUE(r.Interrupted);
  ASSERT_EQ(r.Outputs.size(), 2u);
  EXPECT_EQ(r.Outputs[0], (d / "p0(1).png").string());
  EXPECT_EQ(ReadFileBytes(files[0]), original);
  EXPECT_FALSE(fs::exists(d / "p2(1).png"));
  // Asked for: names kept and originals overwritten in their own folder.
  SetSave(d, "png", 3, true, true);
  TBatchFileRun run2;
  r = run2.Run({files[0]}, {"Negative", "SAVE TO FILE"});
  ASSERT_EQ(r.Outputs.size(), 1u);
  EXPECT_EQ(r.Outputs[0], files[0]);
  // Picture 0 was black, so one Negative gives white. Had the first run changed the original, this
  // second pass would have turned it black again.
  EXPECT_EQ(PilPixel(files[0], 0, 0), "255 255 255");
  fs::remove_all(d);
}

TEST(BatchRun, PluginStepsFailWithoutTheMainWindow) {
  const fs::path d = NewDir("plugin");
  WritePicture(d / "a.bmp", 4, 4, [](int, int) { return RGB(1, 2, 3); });
  SetSave(d, "png", 3, true);
  TBatchFileRun run;
  // The failing first step keeps the save step from running, so the picture leaves no output and
  // the save is listed as skipped.
  const auto r = run.Run({(d / "a.bmp").string()}, {"Last Plugin (Auto)", "SAVE TO FILE"});
  ASSERT_EQ(r.Failures.size(), 1u);
  EXPECT_EQ(r.Failures[0].Step, "Last Plugin (Auto)");
  EXPECT_NE(r.Failures[0].Reason.find("needs"), std::string::npos);
  EXPECT_EQ(r.Failures[0].SkippedSteps, (std::vector<std::string>{"SAVE TO FILE"}));
  EXPECT_TRUE(r.Outputs.empty());
  fs::remove_all(d);
}

TEST(BatchRun, CollidingNamesGetFreeNamesAndNoInputIsReplaced) {
  const fs::path d = NewDir("collide"), in2 = NewDir("collide-2"), out = NewDir("collide-out");
  // a.bmp comes first: its output a.png would replace the input a.png before that is read.
  const std::vector<std::string> files{(d / "a.bmp").string(), (d / "a.png").string(), (d / "b.png").string()};
  WritePicture(files[0], 6, 4, [](int, int) { return RGB(10, 20, 30); });
  WritePicture(files[1], 6, 4, [](int, int) { return RGB(40, 50, 60); });
  WritePicture(files[2], 6, 4, [](int, int) { return RGB(70, 80, 90); });
  // Names kept, originals overwritten, output folder = input folder.
  SetSave(d, "png", 3, true, true);
  TBatchFileRun run;
  auto r = run.Run(files, {"Negative", "SAVE TO FILE"});
  ASSERT_TRUE(r.Failures.empty()) << r.Failures[0].Reason;
  // Only a.bmp has to give way, because a.png belongs to another input. The two PNG files may be
  // replaced, each by its own result.
  EXPECT_EQ(r.Outputs, (std::vector<std::string>{(d / "a_2.png").string(), files[1], files[2]}));
  EXPECT_EQ(PilPixel(d / "a_2.png", 1, 1), "245 235 225");
  EXPECT_EQ(PilPixel(files[1], 1, 1), "215 205 195");  // its own result, not a.bmp's
  EXPECT_EQ(PilPixel(files[2], 1, 1), "185 175 165");
  ASSERT_EQ(r.Renames.size(), 1u);
  // A rename records the name that was wanted and the one given, and the end message prints the
  // pair with an arrow.
  EXPECT_EQ(r.Renames[0].Wanted, files[1]);
  EXPECT_EQ(r.Renames[0].Given, (d / "a_2.png").string());
  const std::string msg = Batch_EndMessage(r.Failures, files, r.Processed, r.Renames);
  EXPECT_EQ(msg.rfind("Batch Process Complete!", 0), 0u);
  EXPECT_NE(msg.find("Processed: 3, failed: 0, renamed: 1"), std::string::npos) << msg;
  EXPECT_NE(msg.find(files[1] + " -> " + (d / "a_2.png").string()), std::string::npos) << msg;

  // Same names from two folders into one, where a_2 is taken on disk already: each gets its file.
  WritePicture(in2 / "a.png", 6, 4, [](int, int) { return RGB(1, 2, 3); });
  // Not a picture, just a mark to recognise the file by. Overwriting is on in the next run, yet a
  // name picked to avoid a collision must not replace a file that is already there.
  WriteFileBytes(out / "a_2.png", std::string("keep"));
  SetSave(out, "png", 3, true, true);
  r = run.Run({files[1], (in2 / "a.png").string(), files[0]}, {"Negative", "SAVE TO FILE"});
  ASSERT_TRUE(r.Failures.empty()) << r.Failures[0].Reason;
  // All three inputs want a.png. The first gets it, the second skips the occupied a_2.png and
  // takes a_3.png, and the third gets a_4.png. Two of the three were renamed.
  EXPECT_EQ(r.Outputs, (std::vector<std::string>{(out / "a.png").string(), (out / "a_3.png").string(),
                                                 (out / "a_4.png").string()}));
  EXPECT_EQ(ReadFileBytes(out / "a_2.png"), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
  EXPECT_EQ(PilPixel(out / "a_3.png", 0, 0), "254 253 252");
  EXPECT_EQ(r.Renames.size(), 2u);
  // Without overwriting, names held on disk keep their numbered scheme; held by the run, "_n".
  SetSave(d, "png", 3, true, false);
  r = run.Run({files[1], files[0]}, {"Negative", "SAVE TO FILE"});
  // The first input finds a.png on disk and becomes a(1).png. The second collides with a name of
  // this run and takes the "_n" form; a_2.png is still there from the first run of this test, so
  // it gets 3.
  EXPECT_EQ(r.Outputs, (std::vector<std::string>{(d / "a(1).png").string(), (d / "a_3.png").string()}));
  fs::remove_all(d);
  fs::remove_all(in2);
  fs::remove_all(out);
}

TEST(BatchRun, SaveWithoutAnOutputFolderIsRefusedBeforeAnythingIsWritten) {
  const fs::path d = NewDir("nofolder"), cwd = NewDir("nofolder-cwd");
  WritePicture(d / "a.png", 4, 4, [](int, int) { return RGB(1, 2, 3); });
  SetSave(d, "png", 3, true, true);
  // SetSave stores the folder with a slash added, so the empty value has to be written separately
  // afterwards.
  Reg_WriteString(Batch_SettingsSection("TFormBatch_Save"), "directory", "");
  const fs::path was = fs::current_path();
  // An output written to a relative path would land in the working directory, so that is moved to
  // an empty folder where it would show. The setting holds for the whole process and is put back
  // before the folder is removed.
  fs::current_path(cwd);
  TBatchFileRun run;
  try {
    run.Run({(d / "a.png").string()}, {"Negative", "SAVE TO FILE"});
    // ADD_FAILURE records the failure without leaving the test, so the working directory is still
    // restored below.
    ADD_FAILURE() << "the run started";
  } catch (const EBatchStepError& e) {
    EXPECT_NE(std::string(e.what()).find("No output folder"), std::string::npos) << e.what();
  }
  fs::current_path(was);
  EXPECT_TRUE(fs::is_empty(cwd));
  // Names are kept and overwriting is on, so a save that fell back to the input's folder would
  // have turned this pixel into 254 253 252.
  EXPECT_EQ(PilPixel(d / "a.png", 0, 0), "1 2 3");
  // A folder that is not there is refused too.
  SetSave(d / "missing", "png", 3, true, true);
  EXPECT_THROW(run.Run({(d / "a.png").string()}, {"Negative", "SAVE TO FILE"}), EBatchStepError);
  fs::remove_all(d);
  fs::remove_all(cwd);
}

// A PSD whose EXIF turns it a quarter (stored 160 x 480) is converted to the picture it shows: Pillow
// finds the PNG of the expected picture's size and pixels.
TEST(BatchRun, ATurnedPSDIsSavedAsItsExpectedPicture) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  const fs::path out = NewDir("turned-psd-out");
  SetSave(out, "png", 3, true);
  TBatchFileRun run;
  // Reads the test picture in place; the output goes to a folder of its own.
  const auto r = run.Run({TestDataPath("kimageformats/orientation6.psd").string()}, {"SAVE TO FILE"});
  ASSERT_TRUE(r.Failures.empty()) << r.Failures[0].Reason;
  ASSERT_EQ(r.Outputs.size(), 1u);
  int rc;
  // Python prints both sizes and a verdict. The sizes are compared first, and the pixel difference
  // is only worked out when they agree. Every channel, alpha included, may differ by less than 1
  // of 255 on average, which allows for rounding but not for a picture turned the wrong way.
  const std::string judged =
      RunTool("/usr/bin/python3 -c \"from PIL import Image, ImageChops, ImageStat; a = Image.open('" + r.Outputs[0] +
                  "').convert('RGBA'); b = Image.open('" + TestDataPath("kimageformats/orientation_all.png").string() +
                  "').convert('RGBA'); print(a.size, b.size, a.size == b.size and max(ImageStat.Stat("
                  "ImageChops.difference(a, b)).mean) < 1)\"",
              rc);
  EXPECT_EQ(judged, "(480, 160) (480, 160) True\n");
  fs::remove_all(out);
}
