// Copy and paste through the (offscreen) system clipboard, whole pictures and selections.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "OutsideTool.h"
#include "ProcTestUtil.h"
#include "TestFiles.h"
#include "imaging/core/PxMask.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxClipboard.h"

namespace {
// A component whose selection is a 1-bit rectangle mask (corners included), as a view would
// supply (an 8-bit mask blends by m / 256, so 255 is not an exact copy).
class TSelProc : public TPixoProc {
public:
  using TPixoProc::TPixoProc;
  std::unique_ptr<TPxMask> Sel;
  bool GetReSel(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, TPoint*& poly, int32_t& n,
                TPxMask*& mask) override {
    TPixoProc::GetReSel(x1, y1, x2, y2, poly, n, mask);
    if (!Sel) return false;
    x1 = Sel->X1(), y1 = Sel->Y1(), x2 = Sel->X2() + 1, y2 = Sel->Y2() + 1;
    mask = Sel.get();
    return true;
  }
  void Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Sel = std::make_unique<TPxMask>();
    Sel->AllocateBits(AttachedPxBitmap()->Width(), AttachedPxBitmap()->Height(), 1);
    Sel->SetRectangle(x1, y1, x2, y2, 1);  // a 1-bit mask sets bits with 1
  }
};

void SetClip(const char* mime, const QByteArray& bytes) {
  auto* d = new QMimeData;
  d->setData(mime, bytes);
  QGuiApplication::clipboard()->setMimeData(d);
}

// A w x h PNG file of one colour with its alpha, as another program puts one on the clipboard.
QByteArray PngOf(int w, int h, const QColor& c) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(c);
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return png;
}

class ClipboardOps : public ::testing::Test {
protected:
  void SetUp() override { QGuiApplication::clipboard()->clear(); }
  void TearDown() override { QGuiApplication::clipboard()->clear(); }
};
}  // namespace

TEST_F(ClipboardOps, RoundTripsThroughRawDibAndPng) {
  auto src = RandomPicture(13, 7, px24RGB, 5);
  src->AlphaChannel()->SetPixels_px24RGB(0, 0, TRGB{});  // touch: the channel exists
  static_cast<uint8_t*>(src->AlphaChannel()->GetScanLine(3))[4] = 77;
  src->AlphaChannel()->SyncFull();
  TObject owner;
  TPixoProc p(&owner);
  p.SetAttachedPxBitmap(src.get());
  EXPECT_FALSE(p.IsClipboardAvailable());

  // Raw container first: pixels and alpha exactly.
  ASSERT_TRUE(p.CopyToClipboard(true));
  EXPECT_TRUE(p.IsClipboardAvailable());
  TPxBitmap dst(2, 2, px8g);
  p.SetAttachedPxBitmap(&dst);
  p.PasteFromClipboard();
  EXPECT_EQ(p.UndoCaptions(0), "PasteFromClipboard");
  ASSERT_TRUE(SamePixels(dst, *src));
  ASSERT_TRUE(dst.HasAlphaChannel());
  EXPECT_EQ(static_cast<uint8_t*>(dst.AlphaChannel()->GetScanLine(3))[4], 77);

  // Without the raw container the PNG beside the DIB comes back: pixels and alpha.
  p.SetAttachedPxBitmap(src.get());
  ASSERT_TRUE(p.CopyToClipboard(false));
  TPxBitmap viaPngToo(1, 1, px24RGB);
  p.SetAttachedPxBitmap(&viaPngToo);
  p.PasteFromClipboard();
  EXPECT_TRUE(SamePixels(viaPngToo, *src));
  ASSERT_TRUE(viaPngToo.HasAlphaChannel());
  EXPECT_EQ(static_cast<uint8_t*>(viaPngToo.AlphaChannel()->GetScanLine(3))[4], 77);
  // DIB only: the pixels come back, the alpha does not.
  const QByteArray dib = QGuiApplication::clipboard()->mimeData()->data(kPxClipboardDibMime);
  SetClip(kPxClipboardDibMime, dib);
  TPxBitmap viaDib(1, 1, px24RGB);
  p.SetAttachedPxBitmap(&viaDib);
  p.PasteFromClipboard();
  EXPECT_TRUE(SamePixels(viaDib, *src));
  EXPECT_FALSE(viaDib.HasAlphaChannel());

  // A 48-bit picture goes as a 24-bit DIB and stays 48-bit itself.
  auto wide = RandomPicture(5, 4, px48RGB, 6);
  p.SetAttachedPxBitmap(wide.get());
  ASSERT_TRUE(p.CopyToClipboard(false));
  EXPECT_EQ(wide->PixelFormat(), px48RGB);
  TPxBitmap w24(1, 1, px24RGB);
  p.SetAttachedPxBitmap(&w24);
  p.PasteFromClipboard();
  EXPECT_EQ(w24.PixelFormat(), px24RGB);
  EXPECT_EQ(w24.GetPixels_px24RGB(2, 1).r, static_cast<uint16_t*>(wide->GetScanLine(1))[6] >> 8);

  // A PNG put there by another program, with transparency.
  SetClip(kPxClipboardPngMime, PngOf(3, 2, QColor(10, 20, 30, 128)));
  TPxBitmap viaPng(1, 1, px24RGB);
  p.SetAttachedPxBitmap(&viaPng);
  p.PasteFromClipboard();
  ASSERT_EQ(viaPng.Width(), 3);
  EXPECT_EQ(viaPng.GetPixels_px24RGB(1, 1), (TRGB{30, 20, 10}));
  EXPECT_EQ(static_cast<uint8_t*>(viaPng.AlphaChannel()->GetScanLine(1))[2], 128);
}

TEST_F(ClipboardOps, MalformedContentIsRefused) {
  auto pic = RandomPicture(6, 6, px24RGB, 2);
  auto ref = RandomPicture(6, 6, px24RGB, 2);
  TObject owner;
  TPixoProc p(&owner);
  p.SetAttachedPxBitmap(pic.get());
  // A raw container claiming more rows than its block; a DIB whose header lies; a broken PNG.
  auto big = RandomPicture(40, 40, px24RGB, 3);
  std::vector<uint8_t> raw(static_cast<size_t>(big->CalcRAWSize()));
  big->SaveRAWToBufferOrStream(raw.data(), nullptr, false);
  std::vector<uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                              0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 1, 0, 24, 0};
  bmp.resize(70, 0);
  const struct {
    const char* mime;
    QByteArray bytes;
  } cases[] = {
      {kPxClipboardRawMime, QByteArray(reinterpret_cast<const char*>(raw.data()), 200)},
      {kPxClipboardDibMime, QByteArray(reinterpret_cast<const char*>(bmp.data()), static_cast<qsizetype>(bmp.size()))},
      {kPxClipboardPngMime, QByteArray("\x89PNG\r\n\x1a\nbroken", 14)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mime);
    SetClip(c.mime, c.bytes);
    p.PasteFromClipboard();
    p.PointPasteFromClip(1, 1, true);
    EXPECT_TRUE(SamePixels(*pic, *ref));
    EXPECT_EQ(p.UndoCount(), 0);
  }
}

TEST_F(ClipboardOps, SelectionVariants) {
  auto pic = RandomPicture(10, 8, px24RGB, 8);
  auto ref = RandomPicture(10, 8, px24RGB, 8);
  TObject owner;
  TSelProc p(&owner);
  p.SetAttachedPxBitmap(pic.get());
  p.SetBackground(0x00FF00);
  // No selection: cut refuses, copy takes the whole picture.
  EXPECT_FALSE(p.SelCutToClip(true));
  EXPECT_TRUE(SamePixels(*pic, *ref));
  ASSERT_TRUE(p.SelCopyToClip(true));
  TPxBitmap whole(1, 1, px24RGB);
  {
    TPixoProc q;
    q.SetAttachedPxBitmap(&whole);
    q.PasteFromClipboard();
  }
  EXPECT_TRUE(SamePixels(whole, *ref));

  // Cut a 3 x 2 selection: the clipboard holds it, the picture has background there.
  p.Select(2, 3, 4, 4);
  ASSERT_TRUE(p.SelCutToClip(true));
  EXPECT_EQ(p.UndoCaptions(0), "SelCutToClip");
  EXPECT_EQ(pic->GetPixels_px24RGB(3, 4), (TRGB{0, 255, 0}));
  EXPECT_EQ(pic->GetPixels_px24RGB(5, 4), ref->GetPixels_px24RGB(5, 4));
  TPxBitmap cut(1, 1, px24RGB);
  {
    TPixoProc q;
    q.SetAttachedPxBitmap(&cut);
    q.PasteFromClipboard();
  }
  ASSERT_EQ(cut.Width(), 3);
  ASSERT_EQ(cut.Height(), 2);
  EXPECT_EQ(cut.GetPixels_px24RGB(0, 0), ref->GetPixels_px24RGB(2, 3));

  // Paste the 3 x 2 piece at (8, 7): only the part inside the picture lands.
  p.Sel.reset();
  p.PointPasteFromClip(8, 7, false);
  EXPECT_EQ(pic->GetPixels_px24RGB(9, 7), ref->GetPixels_px24RGB(3, 3));
  EXPECT_EQ(pic->GetPixels_px24RGB(7, 7), ref->GetPixels_px24RGB(7, 7));

  // Stretch into a 6 x 4 selection: each clipboard pixel covers 2 x 2.
  p.Select(0, 0, 5, 3);
  p.SelPasteFromClipStretch(false);
  EXPECT_EQ(pic->GetPixels_px24RGB(5, 3), ref->GetPixels_px24RGB(4, 4));
  EXPECT_EQ(pic->GetPixels_px24RGB(6, 0), ref->GetPixels_px24RGB(6, 0));
}

// Copies offer other programs a PNG whose alpha is the picture's alpha channel (and, for a masked
// selection, the mask), read back by Pillow; pasting without the raw container takes the PNG
// before the DIB, whole and at a point.
TEST_F(ClipboardOps, CopyOffersPngWithAlphaAndPasteTakesItBeforeTheDib) {
  if (!ToolAvailable("/usr/bin/python3")) GTEST_SKIP() << "no Python";
  auto src = RandomPicture(9, 6, px24RGB, 21);
  static_cast<uint8_t*>(src->AlphaChannel()->GetScanLine(0))[0] = 255;
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 9; ++x) static_cast<uint8_t*>(src->AlphaChannel()->GetScanLine(y))[x] = uint8_t(x * 30 + y);
  src->AlphaChannel()->SyncFull();
  TObject owner;
  TSelProc p(&owner);
  p.SetAttachedPxBitmap(src.get());
  const auto pillow = [](const QByteArray& png, const std::string& expr) {
    const std::string file = "/tmp/zl_pxclip_" + std::to_string(::getpid()) + ".png";
    WriteFileBytes(file, png.constData(), static_cast<size_t>(png.size()));
    int rc = 0;
    std::string out = RunTool("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + file +
                                  "').convert('RGBA'); print(" + expr + ")\"",
                              rc);
    std::remove(file.c_str());
    EXPECT_EQ(rc, 0) << out;
    return out;
  };
  const auto expect = [&](int32_t x, int32_t y, int32_t a) {
    const TRGB c = src->GetPixels_px24RGB(x, y);
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
           std::to_string(a) + ")";
  };
  for (const bool internal : {false, true}) {
    ASSERT_TRUE(p.CopyToClipboard(internal));
    const QMimeData* md = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(md->hasFormat(kPxClipboardPngMime));
    EXPECT_TRUE(md->hasFormat(kPxClipboardDibMime));
    EXPECT_EQ(md->hasFormat(kPxClipboardRawMime), internal);
    EXPECT_EQ(pillow(md->data(kPxClipboardPngMime), "im.size, im.getpixel((4, 3)), im.getpixel((8, 5))"),
              "(9, 6) " + expect(4, 3, 123) + " " + expect(8, 5, 245) + "\n");
  }
  // A rectangle selection: its box, alpha kept.
  p.Select(2, 1, 5, 3);
  ASSERT_TRUE(p.SelCopyToClip(false));
  EXPECT_EQ(pillow(QGuiApplication::clipboard()->mimeData()->data(kPxClipboardPngMime), "im.size, im.getpixel((1, 1))"),
            "(4, 3) " + expect(3, 2, 92) + "\n");

  // Paste: a PNG beside a DIB of another picture; the PNG wins, with its alpha.
  const QByteArray png = PngOf(3, 2, QColor(10, 20, 30, 99));
  auto other = RandomPicture(5, 5, px24RGB, 3);
  TPixoProc q(&owner);
  q.SetAttachedPxBitmap(other.get());
  ASSERT_TRUE(q.CopyToClipboard(false));
  auto* d = new QMimeData;
  d->setData(kPxClipboardDibMime, QGuiApplication::clipboard()->mimeData()->data(kPxClipboardDibMime));
  d->setData(kPxClipboardPngMime, png);
  QGuiApplication::clipboard()->setMimeData(d);
  TPxBitmap whole(1, 1, px24RGB);
  TPixoProc r(&owner);
  r.SetAttachedPxBitmap(&whole);
  r.PasteFromClipboard();
  ASSERT_EQ(whole.Width(), 3);
  EXPECT_EQ(whole.GetPixels_px24RGB(2, 1), (TRGB{30, 20, 10}));
  EXPECT_EQ(static_cast<uint8_t*>(whole.AlphaChannel()->GetScanLine(1))[2], 99);
  // At a point: only the part that fits, around it nothing changes.
  auto target = RandomPicture(6, 6, px24RGB, 4);
  auto before = RandomPicture(6, 6, px24RGB, 4);
  r.SetAttachedPxBitmap(target.get());
  r.PointPasteFromClip(2, 2, false);
  EXPECT_EQ(target->GetPixels_px24RGB(3, 3), (TRGB{30, 20, 10}));
  EXPECT_EQ(target->GetPixels_px24RGB(1, 1), before->GetPixels_px24RGB(1, 1));
  EXPECT_EQ(target->GetPixels_px24RGB(5, 3), before->GetPixels_px24RGB(5, 3));
}
