#include <gtest/gtest.h>

#include <QString>
#include <array>

#include "../imaging/io/RawTestUtil.h"
#include "../support/TestData.h"
#include "../support/TestFiles.h"
#include "BrowserTestUtil.h"
#include "browser/ThumbsBrowserThumbs.h"
#include "browser/ThumbsBrowserUtils.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxMetaInject.h"

using namespace brtest;

namespace {

void FillColor(TPxBitmap& B, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  B.Allocate(w, h, px24RGB);
  for (int y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(B.GetScanLine(y));
    for (int x = 0; x < w; ++x, p += 3) p[0] = b, p[1] = g, p[2] = r;
  }
}

// A JPEG of w x h in blue, with a red EXIF thumbnail of tw x th (none when tw is 0).
void MakeJpeg(const std::string& File, int w, int h, int tw, int th, int orientation = 1) {
  TPxBitmap pic;
  FillColor(pic, w, h, 0, 0, 255);
  auto io = TPixoIO::CreateFromBitmap(&pic);
  io->SaveToFile(File);
  ASSERT_FALSE(io->Aborting());
  if (tw > 0) {
    auto t = std::make_unique<TPxBitmap>();
    FillColor(*t, tw, th, 255, 0, 0);
    io->Params()->SetEXIF_HasEXIFData(true);
    io->Params()->SetEXIF_Bitmap(std::move(t));
    io->Params()->SetEXIF_Orientation(orientation);
    ASSERT_TRUE(InjectJpegEXIF(*io, File));
  }
}

// The thumb as the loader makes it: the directory entry first, then the retrieval.
std::unique_ptr<TThumbEx> Retrieve(const std::string& File, uint32_t SizeOffScreen = 100,
                                   TTB_Thumb_ShowSettings Show = 0) {
  auto t = std::make_unique<TThumbEx>();
  t->SetSizeOffScreen(SizeOffScreen);
  t->SetShowSettings(Show);
  TSearchRec r;
  EXPECT_TRUE(TB_FindEntry(File, r));
  t->SetSearchRec(r);
  t->RetrieveFromSourceFile(File, TTB_Browser_FileFormat{}, nullptr, false);
  return t;
}

TRGB CentrePixel(TThumb& T) {
  return T.PxBitmap()->GetPixels_px24RGB(T.PxBitmap()->Width() / 2, T.PxBitmap()->Height() / 2);
}

}  // namespace

TEST(ThumbRecords, OffScreenSizes) {
  TScratch s;
  struct Case {
    int w, h, ow, oh;
  } cases[] = {{4000, 3000, 100, 75}, {50, 30, 50, 30}, {3000, 3000, 100, 100}, {300, 4000, 8, 100}};
  for (const Case& c : cases) {
    const std::string f = s.Path("p" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".jpg");
    MakeJpeg(f, c.w, c.h, 0, 0);
    auto t = Retrieve(f);
    EXPECT_EQ(t->PxBitmap()->Width(), c.ow) << f;
    EXPECT_EQ(t->PxBitmap()->Height(), c.oh) << f;
    EXPECT_EQ(t->SourceFileWidth(), c.w);
    EXPECT_EQ(t->SourceFileHeight(), c.h);
    EXPECT_EQ(t->SourceType(), st_File);
    EXPECT_EQ(t->Unique_Name(), TB_MakeUniqueName(f, t->SourceFileSize(), t->SourceFileDate()));
  }
  // Without a directory entry, nothing happens.
  TThumbEx bare;
  bare.RetrieveFromSourceFile(s.Path("p50x30.jpg"), TTB_Browser_FileFormat{}, nullptr, false);
  EXPECT_TRUE(bare.IsEmpty());
  EXPECT_TRUE(bare.SourceFileName().empty());
}

TEST(ThumbRecords, ExifThumbnailRule) {
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "needs exiftool";
  TScratch s;
  struct Case {
    int w, h, orientation;
    uint32_t thumbSize;
    bool usesExifThumb;
  } cases[] = {
      {400, 300, 1, 100, true},    // aspect difference 0: the EXIF thumbnail
      {600, 400, 1, 100, false},   // about 0.167: the picture at reduced size
      {400, 300, 0, 100, true},
      {400, 300, 1, 160, true},    // as large as the thumb
      {400, 300, 1, 180, false},   // smaller than the thumb: it would show blurred
  };
  for (const Case& c : cases) {
    const std::string f = s.Path("e" + std::to_string(c.w) + "_" + std::to_string(c.orientation) + "_" +
                                 std::to_string(c.thumbSize) + ".jpg");
    MakeJpeg(f, c.w, c.h, 160, 120, c.orientation);
    int rc = 0;
    const std::string size = RunTool("exiftool -s3 -ThumbnailLength '" + f + "'", rc);
    ASSERT_EQ(rc, 0);
    ASSERT_GT(std::atoi(size.c_str()), 0) << "exiftool finds no thumbnail in " << f;
    auto t = Retrieve(f, c.thumbSize);
    ASSERT_FALSE(t->IsEmpty());
    const TRGB p = CentrePixel(*t);
    if (c.usesExifThumb) {
      EXPECT_GT(p.r, 200) << f;
      EXPECT_LT(p.b, 60) << f;
    } else {
      EXPECT_GT(p.b, 200) << f;
      EXPECT_LT(p.r, 60) << f;
    }
  }
}


// The thumbnail shows the photograph as vipsthumbnail (which applies the orientation) shows it, for all eight
// orientations, from the EXIF thumbnail and from the reduced load alike, and for a phone's PNG whose eXIf
// chunk carries the orientation.
TEST(ThumbRecords, ExifOrientationAsVipsShowsIt) {
  if (!ToolAvailable("exiftool") || !ToolAvailable("vipsthumbnail")) GTEST_SKIP() << "needs exiftool, vipsthumbnail";
  TScratch s;
  enum TKind { kJpeg, kJpegWithThumb, kPng };
  for (TKind kind : {kJpeg, kJpegWithThumb, kPng}) {
    for (int o = 1; o <= 8; ++o) {
      const std::string stem = "o" + std::to_string(o) + (kind == kJpegWithThumb ? "t" : "");
      const std::string f = s.Path(stem + (kind == kPng ? ".png" : ".jpg"));
      const std::string ref = s.Path(stem + (kind == kPng ? "p" : "") + "_vips.ppm");
      if (kind == kPng)
        MakeOrientedPng(f, o);
      else
        MakeOrientedJpeg(f, o, kind == kJpegWithThumb);
      TPxBitmap want;
      ASSERT_TRUE(VipsThumbnail(f, "100", ref, want));
      auto t = Retrieve(f, 100, th_ShowRotateButtons);
      ASSERT_FALSE(t->IsEmpty()) << f;
      EXPECT_EQ(t->PxBitmap()->Width(), want.Width()) << f;
      EXPECT_EQ(t->PxBitmap()->Height(), want.Height()) << f;
      const double d = MeanAbsDiff(*t->PxBitmap(), want);
      EXPECT_GE(d, 0) << f;
      EXPECT_LT(d, 12) << f;
      // The facts name the picture as it is shown.
      EXPECT_EQ(t->SourceFileWidth(), o >= 5 ? 160 : 240) << f;
      EXPECT_EQ(t->SourceFileHeight(), o >= 5 ? 240 : 160) << f;
      // Nothing is proposed for turning: the thumbnail already shows the photograph upright.
      EXPECT_EQ(t->RotateMode(), TRmNone) << f;
    }
  }
}

// The quarters of a picture (top left, top right, bottom left, bottom right) from the darkest to the lightest.
static std::array<int, 4> QuarterOrder(TPxBitmap& B) {
  std::array<double, 4> sum{};
  for (int y = 0; y < B.Height(); ++y)
    for (int x = 0; x < B.Width(); ++x) {
      const TRGB p = B.GetPixels_px24RGB(x, y);
      sum[(2 * y >= B.Height() ? 2 : 0) + (2 * x >= B.Width() ? 1 : 0)] += p.r + p.g + p.b;
    }
  std::array<int, 4> order{0, 1, 2, 3};
  std::sort(order.begin(), order.end(), [&](int a, int b) { return sum[a] < sum[b]; });
  return order;
}

// A camera's RAW file stands as the camera held it, turned once: for every orientation the thumbnail has
// the shape and the light and dark quarters of dcraw_emu's picture (which applies the orientation), whether
// the file is named .dng or not and whether it is made from the camera's thumbnail or from the sensor data.
TEST(ThumbRecords, RawOrientationAsDcrawShowsIt) {
  if (!ToolAvailable("dcraw_emu") || !ToolAvailable("tifftopnm")) GTEST_SKIP() << "needs dcraw_emu, tifftopnm";
  TScratch s;
  // Four quarters of four greys: each of the eight orientations puts them in another order.
  const auto value = [](int x, int y) -> uint32_t {
    static constexpr uint32_t kGrey[4] = {3600, 2000, 1000, 250};
    return kGrey[(y >= 20 ? 2 : 0) + (x >= 32 ? 1 : 0)];
  };
  static constexpr uint8_t kThumbGrey[4] = {240, 170, 100, 40};
  for (int o = 1; o <= 8; ++o) {
    const std::string name = "r" + std::to_string(o);
    const std::vector<uint8_t> dng = rawtest::MakeDng(64, 40, "ZLTest", o, value);
    WriteFileBytes(s.Path(name + ".dng"), dng);
    int rc = 0;
    RunTool("(cd '" + s.Path() + "' && dcraw_emu -T " + name + ".dng && tifftopnm " + name + ".dng.tiff 2>/dev/null > " +
                name + ".ppm)",
            rc);
    ASSERT_EQ(rc, 0) << name;
    TPxBitmap want;
    ASSERT_TRUE(ReadPpm(s.Path(name + ".ppm"), want)) << name;
    ASSERT_EQ(want.Width() < want.Height(), o >= 5) << name;
    // The same file with the camera's thumbnail (the same quarters, stored the same way round) beside it.
    std::vector<uint8_t> withThumb = dng;
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 32; ++x) {
        // Reddish, to tell it from the sensor's grey.
        const uint8_t g = kThumbGrey[(y >= 10 ? 2 : 0) + (x >= 16 ? 1 : 0)];
        rgb.insert(rgb.end(), {g, uint8_t(g / 2), uint8_t(g / 2)});
      }
    rawtest::AppendRgbThumbnail(withThumb, 32, 20, rgb);
    WriteFileBytes(s.Path(name + "t.dng"), withThumb);
    for (const std::string ext : {".dng", ".nef", "t.dng"}) {
      const std::string f = s.Path(name + ext);
      if (ext == ".nef") WriteFileBytes(f, dng);
      auto t = Retrieve(f, 100);
      ASSERT_FALSE(t->IsEmpty()) << f;
      EXPECT_EQ(t->PxBitmap()->Width() < t->PxBitmap()->Height(), want.Width() < want.Height()) << f;
      EXPECT_EQ(QuarterOrder(*t->PxBitmap()), QuarterOrder(want)) << f;
      double red = 0, blue = 0;
      for (int y = 0; y < t->PxBitmap()->Height(); ++y)
        for (int x = 0; x < t->PxBitmap()->Width(); ++x) {
          const TRGB p = t->PxBitmap()->GetPixels_px24RGB(x, y);
          red += p.r, blue += p.b;
        }
      EXPECT_EQ(red > 1.3 * blue, ext == "t.dng") << f << " " << red << " " << blue;
    }
  }
}

TEST(ThumbRecords, CaptionsAndFileSizes) {
  struct Case {
    int64_t size;
    const char* caption;
  } cases[] = {{1572864, "1.5 Mb"}, {1048576, "1024 Kb"}, {1536, "1.5 Kb"}, {5000000000LL, "4768.4 Mb"}};
  for (const Case& c : cases) {
    TThumbEx t;
    t.SetSourceFileSize(c.size);
    t.SetCaptionSettings(cap_ShowFileSize);
    ASSERT_EQ(t.Captions().Count(), 1);
    EXPECT_EQ(t.Captions().Strings(0), c.caption);
  }
  TThumbEx t;
  t.SetSourceFileName("/x/holiday.jpg");
  t.SetSourceFileWidth(640);
  t.SetSourceFileHeight(480);
  t.SetCaptionSettings(cap_ShowFileName | cap_ShowDimensions | cap_ShowEXIF_XPTitle | cap_ShowEXIFDateTime);
  ASSERT_EQ(t.Captions().Count(), 4);
  EXPECT_EQ(t.Captions().Strings(0), "holiday.jpg");
  EXPECT_EQ(t.Captions().Strings(1), "\?\?\?\?/\?\?/\?\? \?\?:\?\?");
  EXPECT_EQ(t.Captions().Strings(2), "????");
  EXPECT_EQ(t.Captions().Strings(3), "640 X 480");
}

TEST(ThumbRecords, GeometryAndHitTests) {
  TTB_Thumb_GraphicResources res;
  res.LoadDefaultPictures();
  TFont font;
  font.SetSize(8);
  TThumbEx t;
  t.SetResources(&res);
  t.SetCaptionFont(&font);
  t.SetCaptionSettings(cap_ShowFileName);
  t.SetShowSettings(th_ShowCaption | th_ShowCheckBox | th_ShowRotateButtons | th_ShowInfoBox);
  // F 10, S 100, W 120; the rotate strip is 20 high.
  EXPECT_EQ(t.TotalWidth(), 120u);
  EXPECT_EQ(t.CheckBoxRect(), (TRect{11, 120 - 10 - 13 - 2, 23, 110}));
  EXPECT_EQ(t.InfoRect(), (TRect{120 - 10 - 12 - 2, 120 - 10 - 15 - 2, 110, 110}));
  EXPECT_EQ(t.RotateButtonsRect_R(), (TRect{10, 10, 30, 30}));
  EXPECT_EQ(t.RotateButtonsRect_L(), (TRect{89, 10, 109, 30}));
  EXPECT_EQ(t.CaptionRect(), (TRect{0, 120, 120, 136}));
  EXPECT_EQ(t.TotalHeight(), 136u);
  struct Case {
    TMouseButton b;
    int x, y;
    TTB_Thumb_RotationMode mode;
    TTB_Thumb_MouseUpResult want;
  } cases[] = {
      {mbRight, 60, 60, TRmNone, mupOutside},      {mbLeft, 60, 60, TRmNone, mupSelect},
      {mbLeft, 60, 125, TRmNone, mupCaption},      {mbLeft, 12, 100, TRmNone, mupCheck},
      {mbLeft, 100, 100, TRmNone, mupInfoBox},     {mbLeft, 10, 10, TRmNone, mupRotateButtonRight},
      {mbLeft, 10, 10, tRmRight, mupRotateButtonNone}, {mbLeft, 109, 30, TRmNone, mupRotateButtonLeft},
      {mbLeft, 109, 30, tRmLeft, mupRotateButtonNone}, {mbLeft, 121, 60, TRmNone, mupOutside},
  };
  for (const Case& c : cases) {
    t.SetRotated(c.mode);
    EXPECT_EQ(t.HandleMouseUp(c.b, c.x, c.y), c.want) << c.x << "," << c.y;
  }
}

TEST(ThumbRecords, EventsLockAndAssign) {
  int fired = 0;
  TThumbEx t;
  t.OnSelectedChange = [&](TObject*) { ++fired; };
  t.Events_Lock();
  t.SetSelected(true);
  EXPECT_EQ(fired, 0);
  EXPECT_TRUE(t.Selected());
  t.Events_UnLock();
  t.Events_UnLock();  // below zero: events fire
  t.SetSelected(false);
  EXPECT_EQ(fired, 1);

  TThumbEx copy;
  copy.Assign(t);
  EXPECT_NE(copy.UniqueID(), t.UniqueID());  // the GUID stays the copy's own
  EXPECT_TRUE(static_cast<bool>(copy.OnSelectedChange));
}

TEST(ThumbRecords, Painting) {
  TTB_Thumb_GraphicResources res;
  res.LoadDefaultPictures();
  TPxBitmap red;
  FillColor(red, 40, 20, 255, 0, 0);
  TFont font;
  font.SetSize(8);
  TThumbEx t;
  t.SetResources(&res);
  t.SetCaptionFont(&font);
  t.SetCaptionSettings(cap_ShowFileName);
  t.RetrieveFromPxBitmap(&red);
  t.SetShowSettings(th_ShowCaption | th_ShowCheckBox);
  TBitmap target;
  target.SetPixelFormat(pf24bit);
  target.SetSize(200, 200);
  auto pixel = [&](int x, int y) { return target.Canvas()->Pixels(x, y); };
  struct Case {
    bool rich, selected;
    TTB_Thumb_RotationMode mode;
    int px, py;  // a point inside the picture
  } cases[] = {{false, false, TRmNone, 60, 60}, {true, false, TRmNone, 60, 60}, {true, true, tRmLeft, 60, 55}};
  for (const Case& c : cases) {
    target.Canvas()->Brush()->SetColor(0x00FF00);
    target.Canvas()->FillRect(TRect{0, 0, 200, 200});
    t.SetSelected(c.selected);
    t.SetRotated(c.mode);
    if (c.rich)
      t.PaintToCanvas(target.Canvas(), 0, 0, false);
    else
      t.TThumb::PaintToCanvas(target.Canvas(), 0, 0);
    EXPECT_EQ(pixel(c.px, c.py), 0x0000FFu) << c.rich;                       // red (0x00BBGGRR)
    EXPECT_EQ(pixel(1, 1), c.selected ? 0x007FFFu : 0xFF8000u) << c.rich;   // the frame
    EXPECT_EQ(pixel(150, 150), 0x00FF00u);                                  // outside the cell
  }
  // Turned left, the 40 x 20 picture stands upright: above its middle it is still red.
  EXPECT_EQ(pixel(60, 42), 0x0000FFu);
}

// The rotate buttons show no frame of the strip's transparent colour (magenta), pressed or not.
TEST(ThumbRecords, RotateButtonsHaveNoMagenta) {
  TTB_Thumb_GraphicResources res;
  res.LoadDefaultPictures();
  TPxBitmap red;
  FillColor(red, 40, 20, 255, 0, 0);
  TThumbEx t;
  t.SetResources(&res);
  t.RetrieveFromPxBitmap(&red);
  t.SetShowSettings(th_ShowRotateButtons);
  TBitmap target;
  target.SetPixelFormat(pf24bit);
  target.SetSize(200, 200);
  for (TTB_Thumb_RotationMode mode : {TRmNone, tRmRight, tRmLeft}) {
    t.SetRotated(mode);
    t.PaintToCanvas(target.Canvas(), 0, 0, false);
    for (const TRect& r : {t.RotateButtonsRect_R(), t.RotateButtonsRect_L()}) {
      int magenta = 0;
      for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) magenta += target.Canvas()->Pixels(x, y) == 0xFF00FFu;
      EXPECT_EQ(magenta, 0) << r.Left << " mode " << int(mode);
    }
  }
}

// A file that cannot be read shows the program's own mark (not an empty white cell), also where no icon
// theme gives an icon, and is not cached.
TEST(ThumbRecords, FailedFileShowsTheNotAPictureMark) {
  TScratch s;
  WriteFileBytes(s.Path("broken.jpg"), std::string("\xFF\xD8\xFF\xE0") + " not really a JPEG");
  WriteFileBytes(s.Path("empty.png"), std::string());
  for (const char* n : {"broken.jpg", "empty.png"}) {
    auto t = Retrieve(s.Path(n));
    ASSERT_FALSE(t->IsEmpty()) << n;
    EXPECT_FALSE(t->CanSaveToDB()) << n;
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(t->TotalWidth(), t->TotalHeight());
    t->PaintToCanvas(target.Canvas(), 0, 0, false);
    int dark = 0;
    for (int y = 10; y < 110; ++y)
      for (int x = 10; x < 110; ++x) {
        const TColor c = target.Canvas()->Pixels(x, y);
        dark += (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) < 600;
      }
    EXPECT_GT(dark, 100) << n;  // something is drawn in the picture area
  }
}

// Long captions are cut between whole characters, never inside one: at every band width the line is
// valid UTF-8, begins with whole characters of the name, ends in "..jpg", fits the band in the
// caption font, and one more character would not fit.
TEST(ThumbRecords, LongCaptionsAreCutBetweenCharacters) {
  TFont font;
  font.SetSize(8);
  TBitmap cell;
  cell.SetPixelFormat(pf24bit);
  cell.SetSize(200, 40);
  TCanvas* c = cell.Canvas();
  c->Font()->Assign(font);
  const std::vector<std::string> names = {
      "Caf\xC3\xA9 & Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e au caramel sal\xC3\xA9 du dimanche.jpg",
      "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xD0\xB2\xD0\xB5\xD1\x87\xD0\xB5\xD1\x80\xD0\xBE\xD0\xBC "
      "\xD0\xBD\xD0\xB0 \xD0\x9A\xD1\x80\xD0\xB0\xD1\x81\xD0\xBD\xD0\xBE\xD0\xB9 \xD0\xBF\xD0\xBB\xD0\xBE\xD1\x89\xD0\xB0\xD0\xB4\xD0\xB8.jpg",
      // Decomposed accents and a CJK name: an accent stays with its letter.
      "Cafe\xCC\x81 cre\xCC\x80me cre\xCC\x80me cre\xCC\x80me.jpg",
      "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE5\xA4\x9C\xE6\x99\xAF\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE5\xA4\x9C\xE6\x99\xAF.jpg",
  };
  for (const std::string& name : names) {
    const QString whole = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const QString stem = whole.left(whole.size() - 4);
    int cut = 0;
    for (int band = 30; band <= 200; ++band) {
      const std::string line = ShortenCaption(c, name, band);
      const QString q = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
      ASSERT_EQ(q.toUtf8().toStdString(), line) << band;
      ASSERT_FALSE(q.contains(QChar(0xFFFD))) << band;
      if (line == name) {
        EXPECT_LT(c->TextWidth(name), band - 4);
        continue;
      }
      ++cut;
      ASSERT_TRUE(q.endsWith("..jpg")) << line;
      const QString kept = q.left(q.size() - 5);
      ASSERT_TRUE(stem.startsWith(kept)) << line;
      // Never between a letter and its accent.
      if (!kept.isEmpty()) EXPECT_NE(stem[kept.size()].category(), QChar::Mark_NonSpacing) << line;
      EXPECT_LT(c->TextWidth(line), band - 4) << line;
      qsizetype next = kept.size() + 1;
      while (next < stem.size() && stem[next].category() == QChar::Mark_NonSpacing) ++next;
      if (next <= stem.size() && !kept.isEmpty())
        EXPECT_GE(c->TextWidth((stem.left(next) + "..jpg").toStdString()), band - 4) << line;
    }
    EXPECT_GT(cut, 50) << name;
  }
}

// A photo cut short (its first 2000 bytes, or the first half of its picture data) is not shown as a
// plain thumb: the thumb carries the "not a picture" mark (its red cross, in the lower right corner)
// and is not cached; a whole photo has no mark there.
TEST(ThumbRecords, CutShortPhotoIsMarked) {
  TScratch s;
  const std::string photo = ReadFileText(TestDataPath("pillow/hopper.jpg"));
  const std::string canon = ReadFileText(TestDataPath("pillow/flower.jpg"));
  ASSERT_GT(photo.size(), 4000u);
  // Pixels of the mark's red in the thumb's lower right 32 x 32 corner.
  auto crossPixels = [](TThumb& T) {
    TPxBitmap* b = T.PxBitmap();
    int n = 0;
    for (int y = std::max(0, b->Height() - 32); y < b->Height(); ++y)
      for (int x = std::max(0, b->Width() - 32); x < b->Width(); ++x) {
        const TRGB p = b->GetPixels_px24RGB(x, y);
        n += std::abs(p.r - 200) < 8 && std::abs(p.g - 30) < 8 && std::abs(p.b - 30) < 8;
      }
    return n;
  };
  struct Case {
    const char* name;
    std::string bytes;
    bool marked;
  } cases[] = {{"first2000.jpg", photo.substr(0, 2000), true},
               {"half.jpg", photo.substr(0, photo.size() / 2), true},
               {"canon2000.jpg", canon.substr(0, 2000), true},
               {"whole.jpg", photo, false},
               {"canon.jpg", canon, false}};
  for (const Case& c : cases) {
    WriteFileBytes(s.Path(c.name), c.bytes);
    auto t = Retrieve(s.Path(c.name), 180);
    ASSERT_FALSE(t->IsEmpty()) << c.name;
    ASSERT_EQ(t->PxBitmap()->PixelFormat(), px24RGB) << c.name;
    EXPECT_EQ(t->CanSaveToDB(), !c.marked) << c.name;
    // The cross has some 60 pixels of its red; a photo's corner has a stray one at most.
    if (c.marked)
      EXPECT_GT(crossPixels(*t), 40) << c.name;
    else
      EXPECT_LT(crossPixels(*t), 4) << c.name;
  }
}

// A PSD whose EXIF turns it a quarter (stored 160 x 480) shows upright on the browser's roads as its
// expected picture does: the thumbnail, small (from the file's own thumbnail) and full-sized, and the
// picture the preview and the conversions load.
TEST(ThumbRecords, TurnedPSDShowsAsItsExpectedPicture) {
  if (!TestDataAvailable() || !ToolAvailable("vipsthumbnail")) GTEST_SKIP() << "needs the test images, vipsthumbnail";
  TScratch s;
  const std::string f = TestDataPath("kimageformats/orientation6.psd").string();
  const std::string expected = TestDataPath("kimageformats/orientation_all.png").string();
  for (uint32_t size : {100u, 480u}) {
    SCOPED_TRACE(size);
    TPxBitmap want;
    ASSERT_TRUE(VipsThumbnail(expected, std::to_string(size), s.Path("want.ppm"), want));
    auto t = Retrieve(f, size);
    ASSERT_FALSE(t->IsEmpty());
    EXPECT_EQ(t->SourceFileWidth(), 480);
    EXPECT_EQ(t->SourceFileHeight(), 160);
    const double d = MeanAbsDiff(*t->PxBitmap(), want);
    EXPECT_GE(d, 0);
    EXPECT_LT(d, size == 480 ? 1 : 8);
  }
  TPxBitmap pic, want;
  TB_LoadPicture(&pic, f);
  ASSERT_TRUE(VipsThumbnail(expected, "480", s.Path("want.ppm"), want));
  pic.SetPixelFormat(px24RGB);
  const double d = MeanAbsDiff(pic, want);
  EXPECT_GE(d, 0);
  EXPECT_LT(d, 1);
}
