/*
 * Checks how forms are fitted to the screen: first the scale and font size calculations, by tables
 * of inputs and results, then the routines that walk a form's controls to scale, colour and letter
 * them. Those routines take their settings from SR_ globals, so a test sets the globals or runs
 * the matching Init function before it adjusts the form. The globals and the GlobalOptions pointer
 * outlive a test, hence the resets at the end of those that change them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

#include "PaletteGrid.h"
#include "PictureComboBox.h"
#include "ScreenAdjust.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "Slider.h"

TEST(ScreenAdjust, ScreenFactors) {
  // Before damping the scale is the smaller of w / 800 and h / 600: 1920 x 1080 gives min(2.4,
  // 1.8) = 1.8. Damping multiplies it by the factor: 1.8 x 0.76 = 1.368.
  struct Case {
    int w, h, dpi;
    bool reduce;
    double scale, factor;
    int outDpi;
  } cases[] = {
      {1024, 768, 96, false, 1.28, 1.0, 96},     // limited by its width
      {1024, 768, 96, true, 1.024, 0.8, 96},     // W + H = 1792 > 1750
      {880, 660, 96, true, 1.1, 1.0, 96},        // exactly 1.1 x the design: no damping
      {1280, 1024, 96, false, 1.6, 1.0, 96},
      {1920, 1080, 96, false, 1.8, 1.0, 96},
      {1920, 1080, 96, true, 1.368, 0.76, 96},   // W + H > 2050
      {800, 600, 200, true, 1.0, 1.0, 150},      // dpi capped at 150
  };
  for (const Case& c : cases) {
    const TSR_ScreenFactors f = SR_ComputeScreenFactors(c.w, c.h, c.dpi, c.reduce);
    EXPECT_DOUBLE_EQ(f.ScaleX, c.scale) << c.w << "x" << c.h << " " << c.reduce;
    // Both axes share one scale, so a form keeps its proportions on a wider screen.
    EXPECT_DOUBLE_EQ(f.ScaleY, c.scale);
    EXPECT_DOUBLE_EQ(f.ReduceFactor, c.factor);
    EXPECT_EQ(f.ScreenDPI, c.outDpi);
  }
}

TEST(ScreenAdjust, FontSize) {
  EXPECT_EQ(SR_ComputeFontSize(true, 96, 1.0, 1.28, 1.28), 8);
  EXPECT_EQ(SR_ComputeFontSize(true, 96, 1.0, 1.6, 1.6), 9);
  EXPECT_EQ(SR_ComputeFontSize(true, 96, 1.0, 2.1, 2.1), 11);
  EXPECT_EQ(SR_ComputeFontSize(true, 120, 1.0, 1.5, 1.5), 8);
  // A higher dpi holds the size down: the scale 2.1 gives 11 points at 96 dpi but 9 at 120.
  EXPECT_EQ(SR_ComputeFontSize(true, 120, 1.0, 2.1, 2.1), 9);
  EXPECT_EQ(SR_ComputeFontSize(true, 150, 1.0, 2.1, 2.1), 9);
  EXPECT_EQ(SR_ComputeFontSize(true, 96, 1.0, 2.1, 1.3), 8);  // both axes must pass
  // With the flag off the size stays at 8 whatever the scale.
  EXPECT_EQ(SR_ComputeFontSize(false, 96, 1.0, 2.1, 2.1), 8);
}

TEST(ScreenAdjust, ScalesControlsByTag) {
  QWidget form;
  // The tag selects what is scaled by 1.5: 0 everything, 1234 nothing, 999 the position, 998
  // position and height, 997 position and width. Positions end one pixel past the product: 10 x
  // 1.5 + 1 = 16.
  struct Case {
    int tag;
    QRect after;
  } cases[] = {{0, QRect(16, 31, 150, 45)},   {1234, QRect(10, 20, 100, 30)}, {999, QRect(16, 31, 100, 30)},
               {998, QRect(16, 31, 100, 45)}, {997, QRect(16, 31, 150, 30)}};
  std::vector<QLabel*> labels;
  for (const Case& c : cases) {
    auto* l = new QLabel(&form);
    l->setGeometry(10, 20, 100, 30);
    SetComponentTag(l, c.tag);
    labels.push_back(l);
  }
  auto* slider = new TLSlider(&form);
  auto* combo = new QComboBox(&form);
  combo->setEditable(true);
  combo->addItems({"one", "two"});
  // No selection, editable and disabled: scaling is expected to change the first two and leave the
  // third alone.
  combo->setCurrentIndex(-1);
  combo->setEnabled(false);
  SR_ScaleX = SR_ScaleY = 1.5;
  SR_ScaleOwnedControls(&form, true);
  for (size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(labels[i]->geometry(), cases[i].after) << cases[i].tag;

  // Setting an explicit thumb size switches automatic sizing off.
  EXPECT_FALSE(slider->AutoSlider());
  EXPECT_EQ(slider->SliderWidth(), 12);   // 8 x 1.5
  EXPECT_EQ(slider->SliderHeight(), 24);  // 15 x 1.5 x 1.05 = 23.6
  EXPECT_EQ(slider->UnitsLength(), 3);
  EXPECT_EQ(slider->Hint(), "50");
  EXPECT_TRUE(slider->ShowHint());
  EXPECT_EQ(slider->cursor().shape(), Qt::PointingHandCursor);

  EXPECT_FALSE(combo->isEditable());
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_FALSE(combo->isEnabled());  // the form's own state stays
  EXPECT_GE(combo->maxVisibleItems(), 10);
  // The 1.5 was written straight into the globals, so the factors are initialised again for later
  // tests.
  SR_InitScreenFactors(false);
}

TEST(ScreenAdjust, FontsAndColours) {
  ScreenAdjust_Initialize();
  ASSERT_FALSE(SR_FontName.empty());
  SR_InitColors(nullptr);
  EXPECT_EQ(SR_BackColor, QColorToTColor(QApplication::palette().color(QPalette::Button)));
  // Each test of a shade looks at the low byte only; nearbyint rounds ties to even by default,
  // which the expected value must share with the code.
  EXPECT_EQ(SR_Shade35 & 0xFF, static_cast<TColor>(std::nearbyint((SR_BackColor & 0xFF) * 0.35)));
  EXPECT_EQ(SR_SliderColor, clActiveBorder);

  QWidget form;
  auto* label = new QLabel("x", &form);
  auto* box = new QGroupBox(&form);
  // A child of the group box, not of the form, so it is reached only if the walk descends into
  // containers.
  auto* inBox = new QLineEdit(box);
  auto* slider = new TLSlider(&form);
  auto* grid = new TPaletteGrid(&form);
  auto* blend = new QComboBox(&form);
  // Tag 1001 has a plain combo box filled with the 25 mode names, while the picture combo box with
  // the same tag keeps its own single item.
  SetComponentTag(blend, 1001);
  auto* picture = new TPictureComboBox(&form);
  SetComponentTag(picture, 1001);
  picture->AddItem("Mine|1");
  SR_FontSize = 13;
  SR_SetFonts(&form, true, true);
  SR_SetColors(&form);
  EXPECT_EQ(label->font().pointSize(), 13);
  EXPECT_EQ(inBox->font().pointSize(), 13);  // inside a group box
  EXPECT_NE(box->font().pointSize(), 13);     // a box without caption keeps its size
  EXPECT_EQ(StdStr(inBox->font().family()), SR_FontName);
  // Sliders get Arial instead of the common font.
  EXPECT_EQ(slider->font().family(), "Arial");
  EXPECT_EQ(slider->SliderColor(), SR_SliderColor);
  EXPECT_EQ(grid->Blankcolor(), clWhite);
  EXPECT_EQ(grid->BackColor(), SR_BackColor);
  ASSERT_EQ(blend->count(), 25);
  EXPECT_EQ(blend->itemText(8), "Hue&Sat.");
  EXPECT_EQ(blend->itemText(24), "Colorize3");
  EXPECT_EQ(blend->currentIndex(), 0);
  EXPECT_EQ(picture->ItemsCount(), 1);

  // Skins (by the global options): scheme colours by skin number; an unknown skin keeps the last
  // thumb and slider colours.
  TZarvo_GlobalOptions options;
  // GlobalOptions will point at a local object, so the old pointer is kept and must be put back
  // before this test ends.
  TZarvo_GlobalOptions* const saved = GlobalOptions;
  GlobalOptions = &options;
  options.Opt_Appearence_SkinEnabled = true;
  options.Opt_Appearence_SkinCurrent = 4;
  // All entries start at 0, so the three distinct colours below show which index feeds which
  // global.
  TSR_Skin skin{std::vector<TColor>(20, 0)};
  skin.SchemeColors[3] = 0x00102030;
  skin.SchemeColors[7] = 0x00070707;
  skin.SchemeColors[13] = 0x00131313;
  SR_InitColors(&skin);
  EXPECT_EQ(SR_BackColor, 0x00102030u);
  EXPECT_EQ(SR_ThumbFrameColor, 0x00070707u);
  EXPECT_EQ(SR_ThumbSelFrameColor, 0x00131313u);
  EXPECT_EQ(SR_SliderColor, 0x70D47Eu);
  options.Opt_Appearence_SkinCurrent = 9;
  skin.SchemeColors[3] = 0x00FFFFFF;
  SR_InitColors(&skin);
  EXPECT_EQ(SR_BackColor, 0x00FFFFFFu);
  EXPECT_EQ(SR_ThumbBackColor, 0x00FFFFFFu);
  // Skin 9 is unknown: the background follows the scheme, but the slider colour is still the one
  // skin 4 had set.
  EXPECT_EQ(SR_SliderColor, 0x70D47Eu);
  options.Opt_Appearence_SkinCurrent = 0;
  SR_InitColors(&skin);
  EXPECT_EQ(SR_EditTextColor, clWhite);
  EXPECT_EQ(SR_ButtonTextColor, clBtnText);
  // Skins switched on without skin data: the system colours, not a black window.
  SR_InitColors(nullptr);
  EXPECT_EQ(SR_BackColor, QColorToTColor(QApplication::palette().color(QPalette::Button)));
  EXPECT_EQ(SR_EditTextColor, clBtnText);
  GlobalOptions = saved;
  // Derives the colours again under the restored options, so no skin colour is left in the
  // globals.
  SR_InitColors(nullptr);
}

TEST(ScreenAdjust, AdjustFormOnTheTestScreen) {
  // The offscreen test screen is 800 x 600: no damping, scale 1.
  QWidget form;
  form.resize(300, 200);
  auto* l = new QLabel("a", &form);
  l->setGeometry(5, 5, 50, 20);
  SR_AdjustForm(&form, 800, 600, true, true);
  const QSize scr = QGuiApplication::primaryScreen()->geometry().size();
  // The exact sizes hold only at scale 1, so on another screen size just the background fill is
  // checked.
  if (scr == QSize(800, 600)) {
    EXPECT_EQ(form.size(), QSize(300, 200));
    EXPECT_EQ(l->geometry(), QRect(5, 5, 50, 20));
  }
  EXPECT_TRUE(form.autoFillBackground());
}
