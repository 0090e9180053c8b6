// Copy and paste through the (offscreen) system clipboard, whole pictures and selections.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "ProcTestUtil.h"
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

  // DIB only: the pixels come back, the alpha does not.
  p.SetAttachedPxBitmap(src.get());
  ASSERT_TRUE(p.CopyToClipboard(false));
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
  QImage img(3, 2, QImage::Format_ARGB32);
  img.fill(QColor(10, 20, 30, 128));
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  SetClip(kPxClipboardPngMime, png);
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
