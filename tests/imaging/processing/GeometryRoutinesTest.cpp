#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "../../support/OrientedPhotos.h"
#include "imaging/core/PxGeometry.h"
#include "imaging/processing/PxProcGeometry.h"

namespace {
// Every pixel of a picture of any format gets distinct bytes, x and y recoverable from the first
// two bytes of each pixel (one byte per pixel: 16 * y + x).
std::unique_ptr<TPxBitmap> Marked(int32_t w, int32_t h, TPxPixelFormat pf) {
  auto b = std::make_unique<TPxBitmap>(w, h, pf);
  const int32_t bpp = b->BitCount() / 8;
  for (int32_t y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x)
      for (int32_t k = 0; k < bpp; ++k)
        p[x * bpp + k] = static_cast<uint8_t>(bpp == 1 ? 16 * y + x : k == 0 ? x : k == 1 ? y : 100 + k);
  }
  if (pf == px8p)
    for (int32_t i = 0; i < 256; ++i) b->SetPalette(i, TRGB{static_cast<uint8_t>(i), 7, 7});
  return b;
}

// The (x, y) that a pixel of a Marked picture came from.
std::pair<int32_t, int32_t> Origin(TPxBitmap& b, int32_t x, int32_t y) {
  const int32_t bpp = b.BitCount() / 8;
  const auto* p = static_cast<const uint8_t*>(b.GetScanLine(y)) + x * bpp;
  return bpp == 1 ? std::make_pair(p[0] % 16, p[0] / 16) : std::make_pair(int32_t{p[0]}, int32_t{p[1]});
}
}  // namespace

TEST(FlipPxBitmap, MirrorsEveryFormatBothWays) {
  const TPxPixelFormat all[] = {px8p, px8g, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB};
  for (TPxPixelFormat f : all) {
    auto b = Marked(5, 3, f);
    b->SetAlpha(0, 0, 9);
    b->Flip(fdHorizontal);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(Origin(*b, x, y), std::make_pair(4 - x, y)) << int(f);
    EXPECT_EQ(b->GetAlpha(4, 0), 9);
    b->Flip(fdVertical);
    EXPECT_EQ(Origin(*b, 0, 0), std::make_pair(4, 2)) << int(f);
    EXPECT_EQ(b->GetAlpha(4, 2), 9);
    if (f == px8p) {
      EXPECT_EQ(b->GetPalette(33), (TRGB{33, 7, 7}));
    }
  }
  // 1 bit, 13 wide: exactly 13 pixels mirrored, none from the padding.
  TPxBitmap one(13, 1, px1g);
  one.Fill(0);
  one.SetPixels_px1g(0, 0, true);
  one.SetPixels_px1g(3, 0, true);
  one.Flip(fdHorizontal);
  for (int32_t x = 0; x < 13; ++x) EXPECT_EQ(one.GetPixels_px1g(x, 0), x == 12 || x == 9) << x;
  one.Flip(fdHorizontal);
  EXPECT_TRUE(one.GetPixels_px1g(0, 0));
  EXPECT_TRUE(one.GetPixels_px1g(3, 0));
}

TEST(Rotation, QuarterTurnsAreExactInEveryFormat) {
  const TPxPixelFormat all[] = {px8p, px8g, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB};
  for (TPxPixelFormat f : all) {
    auto b = Marked(5, 3, f);
    RotateAnyFormat(b.get(), 0, nullptr, 90);  // counter-clockwise: the right column goes to the top
    ASSERT_EQ(b->Width(), 3);
    ASSERT_EQ(b->Height(), 5);
    EXPECT_EQ(Origin(*b, 0, 0), std::make_pair(4, 0)) << int(f);
    EXPECT_EQ(Origin(*b, 2, 4), std::make_pair(0, 2)) << int(f);
    RotateAnyFormat(b.get(), 0, nullptr, -90);
    EXPECT_EQ(Origin(*b, 1, 2), std::make_pair(1, 2)) << int(f);
  }
  // Through the container, with anti-aliasing and a bilinear mode: the exact shear path.
  auto c = Marked(6, 4, px24RGB);
  c->SetAlpha(5, 0, 3);
  c->Rotate(90, true, pxrBilinear, clBlack);
  ASSERT_EQ(c->Width(), 4);
  EXPECT_EQ(Origin(*c, 0, 0), std::make_pair(5, 0));
  EXPECT_EQ(c->AlphaChannel()->Width(), 4);
  EXPECT_EQ(c->GetAlpha(0, 0), 3);
  c->Rotate(-270, true, pxrFast, clBlack);
  EXPECT_EQ(Origin(*c, 0, 0), std::make_pair(5, 3));  // another quarter turn counter-clockwise: a half turn
}

TEST(Rotation, AnyAngleTurnsTheSameWayOnEveryPath) {
  // A white dot right of the centre of a black picture goes up for a counter-clockwise turn.
  auto make = [] {
    auto b = std::make_unique<TPxBitmap>(41, 41, px24RGB);
    b->Fill(clBlack);
    b->FillRect(34, 19, 36, 21, clWhite);
    return b;
  };
  struct TPath {
    bool aa;
    TPxAntialiasMode mode;
  };
  for (TPath p : {TPath{false, pxrFast}, TPath{true, pxrFast}, TPath{true, pxrBilinear}, TPath{true, pxrBicubic}}) {
    auto b = make();
    b->Rotate(30, p.aa, p.mode, clRed);
    double sx = 0, sy = 0, n = 0;
    for (int32_t y = 0; y < b->Height(); ++y)
      for (int32_t x = 0; x < b->Width(); ++x) {
        const TRGB c = b->GetPixels_px24RGB(x, y);
        if (c.g > 128) {
          sx += x;
          sy += y;
          ++n;
        }
      }
    ASSERT_GT(n, 0);
    const double cx = (b->Width() - 1) / 2.0, cy = (b->Height() - 1) / 2.0;
    EXPECT_NEAR(sx / n - cx, 15 * std::cos(30 * 3.14159265358979 / 180), 1.5) << p.aa << int(p.mode);
    EXPECT_NEAR(sy / n - cy, -15 * std::sin(30 * 3.14159265358979 / 180), 1.5) << p.aa << int(p.mode);
    EXPECT_EQ(b->GetPixels_px24RGB(0, 0), (TRGB{0, 0, 255}));  // the uncovered corner
    EXPECT_EQ(b->GetAlpha(0, 0), 255);                         // no alpha before, none made up
  }
  // With an alpha channel the uncovered corners become transparent.
  auto a = make();
  a->AlphaChannel();
  a->Rotate(30, true, pxrBilinear, clRed);
  EXPECT_EQ(a->GetAlpha(0, 0), 0);
  EXPECT_EQ(a->GetAlpha(a->Width() / 2, a->Height() / 2), 255);
}

TEST(Rotation, OneBitAndByteNearest) {
  TPxBitmap one(20, 10, px1g);
  one.Fill(1);
  RotateByShears(&one, true, nullptr, TRGB{0, 0, 255}, 30);  // red background: not all channels set
  EXPECT_FALSE(one.GetPixels_px1g(0, 0));
  TPxBitmap one2(20, 10, px1g);
  one2.Fill(0);
  RotateByShears(&one2, true, nullptr, TRGB{255, 255, 255}, 30);
  EXPECT_TRUE(one2.GetPixels_px1g(0, 0));

  auto g = Marked(5, 3, px8g);
  RotateByteImageNearest(g.get(), 0, 180);
  EXPECT_EQ(Origin(*g, 0, 0), std::make_pair(4, 2));
}

TEST(Resample, SizesFiltersAndAlpha) {
  int32_t w = -1, h = 300;
  ComputeResampleSize(w, h, 1600, 1200, false);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 300);
  w = 800, h = 0;
  ComputeResampleSize(w, h, 1600, 1200, false);
  EXPECT_EQ(h, 1200);
  w = 800, h = 600;
  ComputeResampleSize(w, h, 1000, 1000, true);
  EXPECT_EQ(w, 600);
  EXPECT_EQ(h, 600);

  TPxBitmap b(200, 100, px24RGB);
  b.Fill(RGB(10, 20, 30));
  b.SetAlpha(0, 0, 0);
  b.Resample(-1, 100, rfTriangle, false);
  EXPECT_EQ(b.Width(), 200);
  b.Resample(100, -1, rfLanczos3, false);
  EXPECT_EQ(b.Width(), 100);
  EXPECT_EQ(b.Height(), 50);
  EXPECT_EQ(b.GetPixels_px24RGB(50, 25), (TRGB{30, 20, 10}));
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.AlphaChannel()->Width(), 100);
  EXPECT_LT(b.GetAlpha(0, 0), 255);
  EXPECT_EQ(b.GetAlpha(60, 40), 255);

  // Same size through the kernel keeps every pixel for the interpolating kernels.
  auto src = Marked(7, 5, px24RGB);
  for (TResampleFilter f : {rfTriangle, rfHermite, rfLanczos3, rfNearest, rfLinear}) {
    TPxBitmap d(7, 5, px24RGB);
    _ResampleEx(src.get(), &d, nullptr, f);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 7; ++x) ASSERT_EQ(Origin(d, x, y), std::make_pair(x, y)) << int(f);
  }
  // Corner-aligned centres: 4 to 7 columns, the ends on the ends.
  TPxBitmap row(4, 1, px8g);
  for (int32_t x = 0; x < 4; ++x) row.SetPixels_px8(x, 0, static_cast<uint8_t>(x * 60));
  TPxBitmap wide(7, 1, px8g);
  _ResampleEx(&row, &wide, nullptr, rfTriangle);
  EXPECT_EQ(wide.GetPixels_px8(0, 0), 0);
  EXPECT_EQ(wide.GetPixels_px8(1, 0), 30);
  EXPECT_EQ(wide.GetPixels_px8(6, 0), 180);

  // 1 bit: grey through a kernel, 1 bit through a projection; thin lines survive the projection.
  TPxBitmap page(40, 40, px1g);
  page.Fill(1);
  page.FillRect(0, 17, 39, 17, 0);
  TPxBitmap grey(10, 10, px24RGB);
  ResampleBitmapTo(&page, &grey, rfTriangle);
  EXPECT_EQ(grey.PixelFormat(), px24RGB);
  TPxBitmap bw(10, 10, px1g);
  ResampleBitmapTo(&page, &bw, rfProjectBW);
  EXPECT_EQ(bw.PixelFormat(), px1g);
  int black = 0;
  for (int32_t y = 0; y < 10; ++y) black += !bw.GetPixels_px1g(5, y);
  EXPECT_EQ(black, 1);

  // Every format comes out of a resample, palette pictures by the nearest stretch.
  auto p = Marked(8, 8, px8p);
  TPxBitmap ps(4, 4, px8p);
  ResampleBitmapTo(p.get(), &ps, rfNone);
  EXPECT_EQ(ps.GetPalette(40), (TRGB{40, 7, 7}));
  EXPECT_EQ(Origin(ps, 1, 1), std::make_pair(2, 2));
}

TEST(DIB, PackedBitmapsBothWays) {
  TPxBitmap b(100, 50, px24RGB);
  EXPECT_EQ(b.CreateDIB().size(), 44u + 300 * 50);
  TPxBitmap b1(101, 50, px24RGB);
  EXPECT_EQ(b1.CreateDIB().size(), 44u + 304 * 50);
  const std::vector<uint8_t> part = b.CreateDIB(0, 0, 10, 10);
  EXPECT_EQ(part[4], 10);
  EXPECT_EQ(part[8], 10);
  // The resolution goes in as pixels per metre: 300 dpi -> 11811.
  EXPECT_EQ(part[24] | (part[25] << 8), 11811);

  const TPxPixelFormat formats[] = {px1g, px8p, px8g, px24RGB, px48RGB};
  for (TPxPixelFormat f : formats) {
    auto src = Marked(9, 4, f == px1g ? px8g : f);
    if (f == px1g) src->SetPixelFormat(px1g);
    const std::vector<uint8_t> dib = src->CreateDIB();
    TPxBitmap back;
    ASSERT_TRUE(back.CopyFromDIB(dib)) << int(f);
    EXPECT_EQ(back.PixelFormat(), f == px1g ? px1g : px24RGB);
    ASSERT_EQ(back.Width(), 9);
    TPxBitmap ref(src.get());
    ref.SetPixelFormat(back.PixelFormat());
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 9; ++x) ASSERT_EQ(back.GetPixels(x, y), ref.GetPixels(x, y)) << int(f);
  }
  // Malformed DIBs are refused and change nothing.
  TPxBitmap keep(3, 3, px8g);
  std::vector<uint8_t> dib = keep.CreateDIB();
  std::vector<uint8_t> cut(dib.begin(), dib.begin() + 60);
  EXPECT_FALSE(keep.CopyFromDIB(cut));
  std::vector<uint8_t> huge = dib;
  huge[7] = 0x7F;  // width far beyond the bytes
  EXPECT_FALSE(keep.CopyFromDIB(huge));
  std::vector<uint8_t> rle = dib;
  rle[16] = 1;  // run-length compression
  EXPECT_FALSE(keep.CopyFromDIB(rle));
  EXPECT_EQ(keep.Width(), 3);
  EXPECT_FALSE(keep.CopyFromDIB(std::vector<uint8_t>{}));
}

TEST(PxApplyEXIFOrientation, EveryOrientation) {
  // Where the picture's top-left pixel ends up, and the new width, as the EXIF orientations mean
  // them (5 transposes, 7 transposes across the other diagonal).
  struct TCase {
    int32_t o, w, x, y;
  };
  const TCase cases[] = {{1, 3, 0, 0}, {2, 3, 2, 0}, {3, 3, 2, 1}, {4, 3, 0, 1},
                         {5, 2, 0, 0}, {6, 2, 1, 0}, {7, 2, 1, 2}, {8, 2, 0, 2}, {9, 3, 0, 0}};
  for (const TCase& c : cases) {
    auto b = Marked(3, 2, px24RGB);
    PxApplyEXIFOrientation(b.get(), c.o);
    ASSERT_EQ(b->Width(), c.w) << c.o;
    EXPECT_EQ(Origin(*b, c.x, c.y), std::make_pair(0, 0)) << c.o;
  }
  TPxBitmap big(300, 200, px24RGB);
  PxApplyEXIFOrientation(&big, 6);
  EXPECT_EQ(big.Width(), 200);
  EXPECT_EQ(big.Height(), 300);
}

namespace {
std::string ImageMagick() {
  for (const char* c : {"/usr/bin/convert-im6.q16", "/usr/bin/magick", "/usr/bin/convert"})
    if (ToolAvailable(c)) return c;
  return {};
}

// ImageMagick's picture of Picture (red first) shown upright by orientation o.
oriented::TRgb AutoOriented(const std::string& Im, const std::filesystem::path& Dir, const oriented::TRgb& Picture, int32_t o) {
  static const char* names[] = {"", "TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
  oriented::WritePpm(Dir / "in.ppm", Picture);
  int rc = 0;
  const std::string log = RunTool(Im + " " + (Dir / "in.ppm").string() + " -orient " + names[o] +
                                      " -auto-orient -depth 8 ppm:" + (Dir / "out.ppm").string(),
                                  rc);
  EXPECT_EQ(rc, 0) << log;
  return oriented::ReadPpm(Dir / "out.ppm");
}
}  // namespace

// Every orientation of a small non-square picture in every pixel format (with its alpha channel),
// and of one large enough to be turned by several threads, against what ImageMagick shows.
TEST(PxApplyEXIFOrientation, EveryOrientationAsImageMagickShowsIt) {
  const std::string im = ImageMagick();
  if (im.empty()) GTEST_SKIP() << "ImageMagick not installed";
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zl_orient_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Small: each pixel names where it stands (red x, green y); ImageMagick says where each goes.
  const int32_t w = 5, h = 3;
  oriented::TRgb small{w, h, {}};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) small.Px.insert(small.Px.end(), {uint8_t(x), uint8_t(y), 0});
  // Large: every pixel distinct, one side odd and one even, past the tiles and the threads' shares.
  const int32_t W = 1031, H = 1030;
  TPxBitmap big(W, H, px24RGB);
  oriented::TRgb bigRgb{W, H, {}};
  for (int32_t y = 0; y < H; ++y) {
    auto* p = static_cast<uint8_t*>(big.GetScanLine(y));
    for (int32_t x = 0; x < W; ++x, p += 3) {
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t((x >> 8) | ((y >> 8) << 4));
      bigRgb.Px.insert(bigRgb.Px.end(), {p[2], p[1], p[0]});
    }
  }
  const TPxPixelFormat all[] = {px8p, px8g, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB};
  const uint16_t bits1 = 0x5B3D;  // the 1-bit picture's pixels, bit y * w + x
  for (int32_t o = 1; o <= 8; ++o) {
    SCOPED_TRACE("orientation " + std::to_string(o));
    const oriented::TRgb to = AutoOriented(im, dir, small, o);
    ASSERT_EQ(to.W, o >= 5 ? h : w);
    ASSERT_EQ(to.H, o >= 5 ? w : h);
    for (TPxPixelFormat f : all) {
      SCOPED_TRACE("format " + std::to_string(int(f)));
      auto b = Marked(w, h, f);
      TPxBitmap* a = b->AlphaChannel();
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) a->SetPixels_px8(x, y, uint8_t(16 * y + x));
      PxApplyEXIFOrientation(b.get(), o);
      ASSERT_EQ(b->Width(), to.W);
      ASSERT_EQ(b->Height(), to.H);
      ASSERT_EQ(b->AlphaChannel()->Width(), to.W);
      for (int32_t y = 0; y < to.H; ++y)
        for (int32_t x = 0; x < to.W; ++x) {
          const auto from = std::make_pair(int32_t{to.At(x, y)[0]}, int32_t{to.At(x, y)[1]});
          EXPECT_EQ(Origin(*b, x, y), from) << x << "," << y;
          EXPECT_EQ(Origin(*b->AlphaChannel(), x, y), from) << "alpha " << x << "," << y;
        }
    }
    TPxBitmap one(w, h, px1g);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) one.SetPixels_px1g(x, y, ((bits1 >> (y * w + x)) & 1) != 0);
    PxApplyEXIFOrientation(&one, o);
    ASSERT_EQ(one.Width(), to.W);
    for (int32_t y = 0; y < to.H; ++y)
      for (int32_t x = 0; x < to.W; ++x)
        EXPECT_EQ(one.GetPixels_px1g(x, y), ((bits1 >> (to.At(x, y)[1] * w + to.At(x, y)[0])) & 1) != 0) << x << "," << y;

    const oriented::TRgb bigTo = AutoOriented(im, dir, bigRgb, o);
    TPxBitmap turned;
    turned.AssignImage(&big);
    PxApplyEXIFOrientation(&turned, o);
    ASSERT_EQ(turned.Width(), bigTo.W);
    ASSERT_EQ(turned.Height(), bigTo.H);
    size_t wrong = 0;
    for (int32_t y = 0; y < bigTo.H; ++y) {
      const auto* p = static_cast<const uint8_t*>(turned.GetScanLine(y));
      for (int32_t x = 0; x < bigTo.W; ++x, p += 3)
        wrong += p[0] != bigTo.At(x, y)[2] || p[1] != bigTo.At(x, y)[1] || p[2] != bigTo.At(x, y)[0];
    }
    EXPECT_EQ(wrong, 0u);
  }
  std::filesystem::remove_all(dir);
}
