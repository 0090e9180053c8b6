/*
 * Tests the effect previews at two levels: the functions that pick pages and apply an effect to a
 * bitmap, and the modal dialog reached through TPixoProc. A small gradient picture with known
 * channel values serves both, so expected results can be worked out per pixel. The dialog has to
 * be registered before DoPreviews is called, and the handler that operates the modal window must
 * be set before that call too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "../main/UITestHelpers.h"
#include "imaging/core/PxBitmap.h"
#include "ui/dialogs/FrmPreviews.h"
#include "ui/dialogs/PreviewsLogic.h"

namespace {

std::unique_ptr<TPxBitmap> Picture(int w, int h) {
  auto b = std::make_unique<TPxBitmap>(w, h, px24RGB);
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b->ScanLine(y));
    // Bytes lie in blue, green, red order. The ramps fit a byte up to a width of 64 and a height
    // of 52; a 60 x 40 picture reaches 236 and 195.
    for (int x = 0; x < w; ++x) {
      row[x * 3 + 0] = static_cast<uint8_t>(x * 4);        // blue
      row[x * 3 + 1] = static_cast<uint8_t>(y * 5);        // green
      row[x * 3 + 2] = static_cast<uint8_t>(100);          // red
    }
  }
  return b;
}

// Compares addresses, so the page has to be a reference into the shared list; a copy would give
// -1.
int PageIndex(const TPreviewsPage& P) {
  const auto& all = Previews_Pages();
  for (size_t i = 0; i < all.size(); ++i)
    if (&all[i] == &P) return static_cast<int>(i);
  return -1;
}

const TPreviewsPage& PageOf(TPreviewEffect E) {
  for (const TPreviewsPage& p : Previews_Pages())
    if (p.Effect == E) return p;
  throw std::runtime_error("no page");
}

}  // namespace

TEST(PreviewsLogic, PagesOfASetAndNeutralValues) {
  EXPECT_EQ(Previews_PagesOf(1u << peAll).size(), Previews_Pages().size());
  const std::vector<int32_t> two = Previews_PagesOf((1u << peGamma) | (1u << peHSV));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], PageIndex(PageOf(peHSV)));  // in the dialog's order
  EXPECT_EQ(two[1], PageIndex(PageOf(peGamma)));

  // The starting values of these pages leave the picture (HSV rounds through its own scale).
  TGraphFilter identity;
  // A single weight of 1 over a divisor of 1 leaves the user filter nothing to change.
  identity.Values[4] = 1;
  identity.Divisor = 1;
  for (TPreviewEffect e : {peContrast, peRGB, peGamma, peUserFilt, peRotate}) {
    auto a = Picture(20, 10);
    auto b = Picture(20, 10);
    Previews_Apply(PageOf(e), Previews_Defaults(PageOf(e)), identity, *b, 0);
    // 60 bytes are the 20 pixels of a row at 3 bytes each, which keeps row padding out of the
    // comparison.
    for (int y = 0; y < 10; ++y)
      EXPECT_EQ(std::memcmp(a->ScanLine(y), b->ScanLine(y), 60), 0) << PageOf(e).Caption << " row " << y;
  }
  // Contrast -100 flattens to the average colour; values outside a range are limited to it.
  auto c = Picture(20, 10);
  Previews_Apply(PageOf(peContrast), {-500}, identity, *c, 0);
  const auto* r0 = static_cast<const uint8_t*>(c->ScanLine(0));
  const auto* r9 = static_cast<const uint8_t*>(c->ScanLine(9));
  // Bytes 57 and 58 are blue and green of the last pixel (19 x 3 = 57); equal opposite corners
  // show that both ramps are gone.
  EXPECT_EQ(r0[0], r9[57]);
  EXPECT_EQ(r0[1], r9[58]);
}

TEST(PreviewsDialog, ConfirmedPageIsWrittenBackAndCancelLeavesThePicture) {
  PreviewsDialog_Register();  // as the program's start-up does
  auto pic = Picture(60, 40);
  TPixoProc proc(nullptr);
  proc.SetAttachedPxBitmap(pic.get());

  // Cancelled: nothing changes.
  OnNextModal([](QWidget* W) {
    auto* d = dynamic_cast<TFormPreviews*>(W);
    ASSERT_NE(d, nullptr);
    QTest::mouseClick(d->Button_Cancel, Qt::LeftButton);
  });
  EXPECT_FALSE(proc.DoPreviews((1u << peRGB) | (1u << peGamma), true, 0, 0, -1, -1));
  EXPECT_EQ(static_cast<const uint8_t*>(pic->ScanLine(0))[2], 100);

  // The RGB page with red raised by 50, confirmed with OK.
  int pages = 0;
  OnNextModal([&pages](QWidget* W) {
    auto* d = dynamic_cast<TFormPreviews*>(W);
    ASSERT_NE(d, nullptr);
    pages = d->PageControl->count();
    d->PageControl->setCurrentIndex(0);
    QDoubleSpinBox* red = d->PageControl->widget(0)->findChild<QDoubleSpinBox*>(QStringLiteral("Red"));
    ASSERT_NE(red, nullptr);
    red->setFocus();
    red->selectAll();
    QTest::keyClicks(red, QStringLiteral("50"));
    QTest::keyClick(red, Qt::Key_Tab);
    QTest::mouseClick(d->Button_OK, Qt::LeftButton);
  });
  EXPECT_TRUE(proc.DoPreviews((1u << peRGB) | (1u << peGamma), true, 0, 0, -1, -1));
  EXPECT_EQ(pages, 2);
  const auto* row = static_cast<const uint8_t*>(pic->ScanLine(3));
  // Red goes from 100 to 150. Pixel 5 keeps its blue of 5 x 4 = 20 and row 3 its green of 3 x 5 =
  // 15.
  EXPECT_EQ(row[2], 150);
  EXPECT_EQ(row[3 * 5 + 0], 20);  // blue and green as they were
  EXPECT_EQ(row[1], 15);
  PxPreviewsDialogFactory = nullptr;
}
