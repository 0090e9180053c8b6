/*
 * Tests TPxFtImage, which lays a picture centred on a black square, turns it into a spectrum with
 * the zero frequency in the middle, and turns it back. One test compares spectra with numpy's FFT,
 * computed by a Python script written and run on the spot, and is skipped without numpy. Another
 * goes from picture to spectrum and back and tries the pass filters; the last covers the size
 * rules, zone clearing and the rendered spectrum. A spectrum comes from BuildFT, or from Assign of
 * one already built, before it is read or changed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "OutsideTool.h"
#include "ProcTestUtil.h"
#include "TestFiles.h"
#include "imaging/core/PxMask.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxFtImage.h"

namespace fs = std::filesystem;

namespace {
bool HaveNumpy() {
  return ToolAvailable("/usr/bin/python3") &&
         std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") == 0;
}

// pic is borrowed and must stay alive until NumpySpectra returns; N is the side of the square that
// numpy pads to.
struct TNumpyCase {
  TPxBitmap* pic;
  bool grey;
  int32_t N;
};

// numpy's spectra of the pictures on their black squares, in one run: fft2 (norm "ortho") of each
// channel divided by its maximum (at least 1), times (-1)^(i+j). Per case: real parts, then
// imaginary parts, of each channel (R, G, B, or grey), as float64.
std::vector<std::vector<double>> NumpySpectra(const std::vector<TNumpyCase>& Cases) {
  const fs::path dir = fs::temp_directory_path() / ("zl_ft_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Scan lines hold blue, green, red, so index 2 is red. Grey is weighted in int64 because the
  // products do not fit uint8: red 100, green 50, blue 10 give (2100 + 3550 + 80) // 100 = 57. The
  // alternating sign moves the zero frequency from (0, 0) to (N/2, N/2).
  std::string script =
      "import numpy as np\n"
      "def spectrum(k,w,h,n,grey):\n"
      "  a=np.fromfile('" + dir.string() + "/in%d.raw'%k,dtype=np.uint8).reshape(h,w,3).astype(np.int64)\n"
      "  chans=[(a[:,:,2]*21+a[:,:,1]*71+a[:,:,0]*8)//100] if grey else [a[:,:,2],a[:,:,1],a[:,:,0]]\n"
      "  i,j=np.indices((n,n))\n"
      "  out=[]\n"
      "  for c in chans:\n"
      "    sq=np.zeros((n,n))\n"
      "    oy,ox=(n-h)//2,(n-w)//2\n"
      "    sq[oy:oy+h,ox:ox+w]=c\n"
      "    sq=sq/max(1,sq.max())*np.where((i+j)%2==1,-1.0,1.0)\n"
      "    f=np.fft.fft2(sq,norm='ortho')\n"
      "    out+=[f.real,f.imag]\n"
      "  np.array(out).astype(np.float64).tofile('" + dir.string() + "/out%d.raw'%k)\n";
  for (size_t k = 0; k < Cases.size(); ++k) {
    TPxBitmap& pic = *Cases[k].pic;
    std::vector<uint8_t> raw;
    for (int32_t y = 0; y < pic.Height(); ++y) {
      const auto* p = static_cast<const uint8_t*>(pic.GetScanLine(y));
      // Only the 3 * width bytes of pixels are copied, without row padding, because reshape(h,w,3)
      // needs tightly packed rows.
      raw.insert(raw.end(), p, p + 3 * pic.Width());
    }
    WriteFileBytes(dir / ("in" + std::to_string(k) + ".raw"), raw);
    script += "spectrum(" + std::to_string(k) + "," + std::to_string(pic.Width()) + "," + std::to_string(pic.Height()) +
              "," + std::to_string(Cases[k].N) + "," + (Cases[k].grey ? "True" : "False") + ")\n";
  }
  WriteFileBytes(dir / "ft.py", script);
  int rc = 0;
  const std::string log = RunTool("/usr/bin/python3 " + (dir / "ft.py").string(), rc);
  EXPECT_EQ(rc, 0) << log;
  std::vector<std::vector<double>> out;
  for (size_t k = 0; k < Cases.size(); ++k) {
    const std::vector<uint8_t> bytes = ReadFileBytes(dir / ("out" + std::to_string(k) + ".raw"));
    std::vector<double> v(bytes.size() / 8);
    if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 8);
    out.push_back(std::move(v));
  }
  fs::remove_all(dir);
  return out;
}
}  // namespace

TEST(FtImage, SpectrumEqualsNumpyOrthoFft) {
  if (!HaveNumpy()) GTEST_SKIP() << "python3-numpy not installed";
  struct TCase {
    int32_t w, h;
    TPxFtImageType type;
  };
  // The sizes cover a square filled exactly (8 x 8), odd margins (13 x 9 in 16 leaves 3 and 7),
  // wide and tall pictures, and the smallest squares of 1 and 2.
  const TCase cases[] = {{8, 8, pxitGrayscale}, {13, 9, pxitRGB},  {64, 40, pxitGrayscale},
                         {30, 64, pxitRGB},     {1, 1, pxitRGB},   {2, 1, pxitGrayscale}};
  std::vector<std::unique_ptr<TPxBitmap>> pics;
  std::vector<std::unique_ptr<TPxFtImage>> fts;
  std::vector<TNumpyCase> asks;
  for (const TCase c : cases) {
    pics.push_back(RandomPicture(c.w, c.h, px24RGB, static_cast<uint32_t>(c.w * 31 + c.h)));
    fts.push_back(std::make_unique<TPxFtImage>());
    fts.back()->BuildFT(pics.back().get(), c.type);
    int32_t expectN = 0;
    TPxFtImage::CalcFFTImageSize(c.w, c.h, expectN);
    ASSERT_EQ(fts.back()->ComplexWidth(), expectN);
    asks.push_back(TNumpyCase{pics.back().get(), c.type == pxitGrayscale, expectN});
  }
  const std::vector<std::vector<double>> refs = NumpySpectra(asks);
  for (size_t n = 0; n < std::size(cases); ++n) {
    const TCase c = cases[n];
    TPxFtImage& ft = *fts[n];
    const int32_t N = ft.ComplexWidth();
    const std::vector<double>& ref = refs[n];
    const int32_t chans = c.type == pxitRGB ? 3 : 1;
    // Each channel brings N x N real and as many imaginary parts: RGB with N = 16 makes 3 * 2 *
    // 256 = 1536. Stopping here keeps the indexing below in range.
    ASSERT_EQ(ref.size(), size_t(chans) * 2 * N * N);
    double worst = 0;
    for (int32_t y = 0; y < N; ++y)
      for (int32_t x = 0; x < N; ++x) {
        const TPxComplexColor cc = ft.GetComplexImage(x, y);
        const float* re[3] = {cc.real_Red, cc.real_Green, cc.real_Blue};
        const float* im[3] = {cc.imag_Red, cc.imag_Green, cc.imag_Blue};
        for (int32_t k = 0; k < chans; ++k) {
          const float* r = chans == 1 ? cc.real_gray : re[k];
          const float* i = chans == 1 ? cc.imag_gray : im[k];
          ASSERT_NE(r, nullptr);
          // Index of the real part: for k = 1, N = 16, y = 2, x = 3 it is (32 + 2) * 16 + 3 = 547,
          // with the imaginary part N * N = 256 further on at 803.
          const size_t o = (size_t(k) * 2 * N + y) * N + x;
          worst = std::max({worst, std::fabs(*r - ref[o]), std::fabs(*i - ref[o + size_t(N) * N])});
        }
      }
    // The spectrum is read as floats and compared with numpy's doubles, so the allowed error grows
    // with the side: about 0.0013 for N = 64.
    EXPECT_LT(worst, 2e-5 * N + 1e-5) << c.w << " x " << c.h;
  }
}

TEST(FtImage, RoundTripAndFilters) {
  // A picture smaller than its square whose channels reach 255 comes back within one level.
  auto pic = RandomPicture(40, 23, px24RGB, 7);
  {
    // A single white pixel sets each channel's maximum to 255, so dividing by the maximum loses no
    // scale on the way back.
    auto* p = static_cast<uint8_t*>(pic->GetScanLine(3));
    p[0] = p[1] = p[2] = 255;
  }
  for (TPxFtImageType t : {pxitRGB, pxitGrayscale}) {
    TPxFtImage ft;
    std::vector<int32_t> progress;
    ft.OnProgress = [&](TObject* s, int32_t v) {
      EXPECT_EQ(s, &ft);
      progress.push_back(v);
    };
    ft.BuildFT(pic.get(), t);
    // The longer side of 40 needs a square of 64, which puts the picture at (12, 20); the odd
    // margin of 41 rows is halved and rounded down.
    EXPECT_EQ(ft.OX(), (64 - 40) / 2);
    EXPECT_EQ(ft.OY(), (64 - 23) / 2);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LE(progress.back(), 100);
    TPxBitmap back;
    ft.BuildBitmap(&back);
    ASSERT_EQ(back.Width(), 40);
    ASSERT_EQ(back.Height(), 23);
    ASSERT_EQ(back.PixelFormat(), px24RGB);
    const TPxGlobalSettings* g = PxGetGlobalSettings();
    int worst = 0;
    for (int32_t y = 0; y < 23; ++y) {
      const auto* a = static_cast<const uint8_t*>(pic->GetScanLine(y));
      const auto* b = static_cast<const uint8_t*>(back.GetScanLine(y));
      for (int32_t x = 0; x < 40; ++x) {
        if (t == pxitRGB) {
          for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a[3 * x + c] - b[3 * x + c]));
        } else {
          const int grey = (a[3 * x + 2] * g->RedToGrayCoef() + a[3 * x + 1] * g->GreenToGrayCoef() +
                            a[3 * x] * g->BlueToGrayCoef()) / 100;
          worst = std::max(worst, std::abs(grey - b[3 * x]));
          EXPECT_EQ(b[3 * x], b[3 * x + 2]);
        }
      }
    }
    EXPECT_LE(worst, 1) << int(t);

    // HiPass(0) clears only the centre value; LoPass(0) keeps only it and gives a black picture.
    TPxFtImage hi;
    hi.Assign(&ft);
    // The handler set on ft expects ft as the sender, so the copy must not report through it.
    hi.OnProgress = {};
    hi.HiPass(0);
    // With N = 64 the zero frequency sits at (32, 32); its neighbour (33, 32) must come through
    // unchanged.
    const TPxComplexColor c0 = hi.GetComplexImage(32, 32), c1 = hi.GetComplexImage(33, 32);
    const TPxComplexColor o1 = ft.GetComplexImage(33, 32);
    const float* r0 = t == pxitRGB ? c0.real_Red : c0.real_gray;
    EXPECT_EQ(*r0, 0.0f);
    EXPECT_EQ(t == pxitRGB ? *c1.real_Red : *c1.real_gray, t == pxitRGB ? *o1.real_Red : *o1.real_gray);
    TPxFtImage lo;
    lo.Assign(&ft);
    lo.OnProgress = {};
    lo.LoPass(0);
    EXPECT_NE(t == pxitRGB ? *lo.GetComplexImage(32, 32).real_Red : *lo.GetComplexImage(32, 32).real_gray, 0.0f);
    lo.BuildBitmap(&back);
    for (int32_t y = 0; y < 23; ++y) {
      const auto* b = static_cast<const uint8_t*>(back.GetScanLine(y));
      for (int32_t x = 0; x < 40 * 3; ++x) ASSERT_EQ(b[x], 0);
    }
  }
}

TEST(FtImage, SizesZonesAndSpectrumPicture) {
  int32_t n = 0;
  TPxFtImage::CalcFFTImageSize(640, 480, n);
  EXPECT_EQ(n, 1024);
  TPxFtImage::CalcFFTImageSize(512, 100, n);
  EXPECT_EQ(n, 512);
  TPxFtImage::CalcFFTImageSize(1, 1, n);
  EXPECT_EQ(n, 1);
  struct TSize {
    int32_t w, h, nw, nh;
  };
  // The aspect ratio is kept to the nearest whole pixel: 300 x 200 brought to 128 gives 200 * 128
  // / 300 = 85.3, so 85, and 90 x 300 gives 38.4, so 38.
  for (const TSize s : {TSize{1200, 900, 400, 300}, TSize{300, 200, 128, 85}, TSize{90, 300, 38, 128}}) {
    int32_t w = 0, h = 0;
    TPxFtImage::CalcSuitableSourceSize(s.w, s.h, w, h);
    EXPECT_EQ(w, s.nw);
    EXPECT_EQ(h, s.nh);
  }
  // A 640 x 480 picture sits at (192, 272) of its 1024 square: checked on the offset rule with a
  // grey 640 x 480 build.
  TPxBitmap big(640, 480, px24RGB);
  big.Fill(0x404040);
  TPxFtImage ft;
  ft.BuildFT(&big, pxitGrayscale);
  EXPECT_EQ(ft.ComplexWidth(), 1024);
  EXPECT_EQ(ft.OX(), 192);
  EXPECT_EQ(ft.OY(), 272);

  // Positions outside the spectrum are clamped, never written past it.
  TPxBitmap small(5, 3, px24RGB);
  small.Fill(0x102030);
  TPxFtImage z;
  z.BuildFT(&small, pxitRGB);
  // The 5 x 3 picture gets a square of 8, so this zone becomes columns 0 to 7 and rows 0 to 1,
  // with both ends included.
  z.ClearZone(-5, -5, 100, 1, 1.5f, -2.0f);
  EXPECT_EQ(*z.GetComplexImage(7, 1).real_Green, 1.5f);
  EXPECT_EQ(*z.GetComplexImage(-3, 0).imag_Blue, -2.0f);
  // This compares addresses, not values: a position past the end yields the very element of the
  // last corner.
  EXPECT_EQ(z.GetComplexImage(99, 99).real_Red, z.GetComplexImage(7, 7).real_Red);
  EXPECT_EQ(z.GetComplexImage(0, 0).real_gray, nullptr);
  z.ClearZone(3, 3, 2, 2, 9, 9);  // x2 < x1: nothing
  EXPECT_NE(*z.GetComplexImage(3, 3).real_Red, 9.0f);
  TPxMask m;
  m.AllocateBits(8, 8, 8);
  // The rectangle includes its right and bottom ends, so (3, 6) is selected and column 4 is the
  // first one outside.
  m.SetRectangle(2, 5, 3, 6, 255);
  m.SyncRect();
  z.ClearZone(&m, 4, 0);
  EXPECT_EQ(*z.GetComplexImage(3, 6).real_Red, 4.0f);
  EXPECT_NE(*z.GetComplexImage(4, 6).real_Red, 4.0f);

  // A spectrum of constant magnitude renders black; the render is N x N.
  TPxFtImage flat;
  flat.Assign(&z);
  flat.ClearZone(0, 0, 7, 7, 1, 0);
  TPxBitmap view;
  flat.GetFTImage(&view);
  ASSERT_EQ(view.Width(), 8);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 24; ++x) ASSERT_EQ(static_cast<const uint8_t*>(view.GetScanLine(y))[x], 0);
  // The zero frequency of a picture is the brightest part of its spectrum.
  z.BuildFT(&small, pxitRGB);
  z.GetFTImage(&view);
  EXPECT_EQ(static_cast<const uint8_t*>(view.GetScanLine(4))[4 * 3 + 2], 255);

  // A square above 8192 is refused before anything is allocated for it.
  TPxBitmap wide(8193, 1, px24RGB);
  EXPECT_THROW(z.BuildFT(&wide, pxitGrayscale), EInvalidGraphicOperation);
}
