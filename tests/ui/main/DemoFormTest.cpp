// A small form holding each common control, fitted to the screen and drawn: every control's own
// painting runs here. With ZL_DEMO_SCREENSHOT set (demo_screenshot.sh) the picture is saved there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <cstdlib>

#include "CheckCombo.h"
#include "FSpin.h"
#include "FontListBox.h"
#include "ImageList.h"
#include "PaletteGrid.h"
#include "PictureComboBox.h"
#include "ScreenAdjust.h"
#include "Slider.h"

namespace {

// The pen is one pixel wide and drawRect covers one pixel more than the width and height it is
// given, so 15 by 15 puts the outline on the outermost pixels of the 16 by 16 swatch.
QPixmap Swatch(const QColor& C) {
  QPixmap pm(16, 16);
  pm.fill(C);
  QPainter p(&pm);
  p.drawRect(0, 0, 15, 15);
  return pm;
}

QLabel* Caption(QWidget* Form, const char* Text, int X, int Y) {
  // The form is the label's parent and deletes it. The controls created with new in the test are
  // owned the same way, so none is deleted by hand.
  auto* l = new QLabel(QString::fromLatin1(Text), Form);
  l->setGeometry(X, Y, 150, 18);
  return l;
}

}  // namespace

TEST(DemoForm, EveryControlDrawsOnAFittedForm) {
  ScreenAdjust_Initialize();
  SR_InitColors(nullptr);
  QWidget form;
  form.setWindowTitle("Common controls");
  form.resize(520, 330);

  Caption(&form, "TLSlider", 10, 8);
  auto* slider = new TLSlider(&form);
  slider->setGeometry(10, 28, 250, 32);
  slider->SetSliderPos(30);
  slider->SetPanelState(TLsliderPanelState::Lowered);
  auto* vslider = new TLSlider(&form);
  vslider->SetOrientation(orVert);
  vslider->setGeometry(270, 8, 32, 140);

  Caption(&form, "TFSpinEdit", 10, 70);
  auto* spin = new TFSpinEdit(&form);
  spin->setGeometry(10, 90, 120, 24);
  spin->SetMaxValue(100);
  spin->SetValue(12.5);

  Caption(&form, "TPictureComboBox", 10, 122);
  TImageList images(16, 16);
  for (const QColor& c : {QColor(Qt::white), QColor(Qt::red), QColor(Qt::darkBlue)}) images.Add(Swatch(c));
  auto* picture = new TPictureComboBox(&form);
  picture->setGeometry(10, 142, 160, 24);
  picture->SetImageList(&images);
  picture->SetShadow(true);
  for (const char* s : {"Normal|0", "Soft|1", "Hard|2"}) picture->AddItem(s);
  picture->SetItemIndex(1);

  Caption(&form, "TCheckedComboBox", 10, 174);
  auto* checked = new TCheckedComboBox(&form);
  checked->setGeometry(10, 194, 160, 24);
  for (const char* s : {"Red", "Green", "Blue", "Alpha"}) checked->Items().Add(s);
  // Checked out of list order on purpose: the text expected below is "Blue,Red", the order of
  // checking, not "Red,Blue", the order of the items.
  checked->SetChecked(2, true);
  checked->SetChecked(0, true);

  Caption(&form, "Blend modes (Tag 1001)", 10, 226);
  auto* blend = new QComboBox(&form);
  blend->setGeometry(10, 246, 160, 24);
  // No items are added here, yet 25 are expected once the form has been adjusted.
  SetComponentTag(blend, 1001);

  Caption(&form, "TPaletteGrid", 320, 8);
  auto* grid = new TPaletteGrid(&form);
  grid->setGeometry(320, 28, 190, 60);
  tcolorarray colors;
  // Hues run from 0 to 345 in steps of 15, which keeps them below 360, where QColor's hue range
  // ends. The selected index 5 has hue 75.
  for (int i = 0; i < 24; ++i)
    colors.push_back(QColorToTColor(QColor::fromHsv(i * 15, 200, 230)));
  grid->Setcolors(colors);
  grid->Setselectedindex(5);

  Caption(&form, "TFontListBox", 320, 96);
  auto* fonts = new TFontListBox(&form);
  fonts->setGeometry(320, 116, 190, 150);
  fonts->SetUseItemFont(true);
  fonts->SetSelectedFontName("DejaVu Serif");

  // Runs once every control is on the form, and before it is shown, so the pictures below are of
  // the adjusted form.
  SR_AdjustForm(&form, 800, 600, true, true);
  form.show();
  QApplication::processEvents();

  EXPECT_EQ(blend->count(), 25);
  EXPECT_EQ(checked->Text(), "Blue,Red");
  EXPECT_EQ(slider->Hint(), "30");
  const QImage shot = form.grab().toImage();
  // An assertion that ends the test, because the image may be saved further down.
  ASSERT_FALSE(shot.isNull());
  // The grid draws its selected cell's outline in the active cell colour.
  const QImage gridShot = grid->grab().toImage();
  const TPaletteGridLayout L = grid->Layout();
  // Landscape counts cells along rows, otherwise down columns. With 8 columns, index 5 is column
  // 5, row 0; with 3 rows in the other case it is column 1, row 2.
  const int col = L.Landscape ? 5 % L.Columns : 5 / L.Rows;
  const int row = L.Landscape ? 5 / L.Columns : 5 % L.Rows;
  EXPECT_EQ(gridShot.pixelColor(L.X0 + col * L.CellSize, L.Y0 + row * L.CellSize), QColor(Qt::red));
  // The cell's corner pixel shows the outline; its middle must still show the cell's own colour.
  EXPECT_EQ(gridShot.pixelColor(L.X0 + col * L.CellSize + L.CellSize / 2, L.Y0 + row * L.CellSize + L.CellSize / 2),
            TColorToQColor(colors[5]));

  if (const char* out = std::getenv("ZL_DEMO_SCREENSHOT")) {
    // A picture that can't be written fails the test.
    EXPECT_TRUE(shot.save(QString::fromLocal8Bit(out)));
  }
}
