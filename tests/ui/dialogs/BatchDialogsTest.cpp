// The batch step dialogs driven by clicks and keys: units and formats, the save dialog's checks,
// the watermark's opacity, tokens and anchors, the drop shadow's direction.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "batch/BatchLibrary.h"
#include "batch/BatchRun.h"
#include "editor/core/UReg.h"
#include "ui/dialogs/BatchDialogsLogic.h"
#include "ui/dialogs/FrmBatch.h"
#include "ui/dialogs/ResizeBtns.h"

namespace {
// Chooses an entry of a combo box the way a user does: open it and pick with the keys.
void Choose(QComboBox* C, int Index) {
  ASSERT_TRUE(C->isEnabled()) << C->objectName().toStdString();
  C->setFocus();
  for (int guard = 0; guard < 64 && C->currentIndex() < Index; ++guard) QTest::keyClick(C, Qt::Key_Down);
  for (int guard = 0; guard < 64 && C->currentIndex() > Index; ++guard) QTest::keyClick(C, Qt::Key_Up);
  ASSERT_EQ(C->currentIndex(), Index);
  // A key press changes the index but not "activated" on every style: report it as the pick.
  emit C->activated(Index);
}

void TypeInto(QDoubleSpinBox* S, const QString& Text) {
  S->selectAll();
  QTest::keyClicks(S, Text);
  QTest::keyClick(S, Qt::Key_Enter);
}
}  // namespace

TEST(BatchDialogs, ConvertLengthBetweenUnits) {
  EXPECT_DOUBLE_EQ(Batch_ConvertLength(640, bul_Pixels, bul_Cm, 120), 13.55);
  EXPECT_DOUBLE_EQ(Batch_ConvertLength(13.55, bul_Cm, bul_Pixels, 120), 640);
  EXPECT_DOUBLE_EQ(Batch_ConvertLength(1, bul_Inch, bul_Mm, 300), 25.4);
  EXPECT_DOUBLE_EQ(Batch_ConvertLength(25.4, bul_Mm, bul_Pixels, 300), 300);
  EXPECT_DOUBLE_EQ(Batch_UnitStep(bul_Mm), 0.1);
}

TEST(BatchDialogs, ResizeUnitsFormatsAndModes) {
  Reg_DeleteKey(Batch_SettingsSection("TFormBatch_Resize"));
  TFormBatch_Resize d;
  d.show();
  // The size panel is for the size modes.
  EXPECT_FALSE(d.PnFixedSize->isEnabled());
  QTest::mouseClick(d.findChild<QRadioButton*>(QStringLiteral("RadioGroup_Mode_1")), Qt::LeftButton);
  ASSERT_TRUE(d.PnFixedSize->isEnabled());
  // 640 pixels at 120 dpi are 13.55 cm, and back 640 pixels.
  Choose(d.CB_UnitLength, bul_Cm);
  EXPECT_DOUBLE_EQ(d.FSpinEdit1->value(), 13.55);
  EXPECT_TRUE(d.SpinEdit_DPI->isEnabled());
  Choose(d.CB_UnitLength, bul_Pixels);
  EXPECT_DOUBLE_EQ(d.FSpinEdit1->value(), 640);
  EXPECT_FALSE(d.SpinEdit_DPI->isEnabled());
  // "Video 800 x 600" while in cm sets 800 x 600 and the unit to pixels.
  Choose(d.CB_UnitLength, bul_Cm);
  Choose(d.CB_Format, 11);
  EXPECT_EQ(d.CB_UnitLength->currentIndex(), bul_Pixels);
  EXPECT_DOUBLE_EQ(d.FSpinEdit1->value(), 800);
  EXPECT_DOUBLE_EQ(d.FSpinEdit2->value(), 600);
  // Typing a width sets the format back to "Custom"; the swap button swaps.
  TypeInto(d.FSpinEdit1, QStringLiteral("1000"));
  EXPECT_EQ(d.CB_Format->currentIndex(), 0);
  QTest::mouseClick(d.SpeedButton1, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(d.FSpinEdit1->value(), 600);
  EXPECT_DOUBLE_EQ(d.FSpinEdit2->value(), 1000);
  // "Fit and Fill" after "Percentage" enables the size panel.
  QTest::mouseClick(d.findChild<QRadioButton*>(QStringLiteral("RadioGroup_Mode_0")), Qt::LeftButton);
  EXPECT_FALSE(d.PnFixedSize->isEnabled());
  EXPECT_TRUE(d.PnPercent->isEnabled());
  QTest::mouseClick(d.findChild<QRadioButton*>(QStringLiteral("RadioGroup_Mode_3")), Qt::LeftButton);
  EXPECT_TRUE(d.PnFixedSize->isEnabled());
  EXPECT_FALSE(d.PnPercent->isEnabled());
  QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  // What the run reads.
  const auto p = Batch_ReadResizeParams();
  EXPECT_EQ(Batch_ParamInt(p[BatchSlot_Blue], 0, 0), 600);
  EXPECT_EQ(Batch_ParamInt(p[BatchSlot_Blue], 1, 0), 1000);
  EXPECT_EQ(Batch_ParamInt(p[BatchSlot_Green], 0, -1), 3);
  TFormBatch_Resize again;
  EXPECT_TRUE(again.findChild<QRadioButton*>(QStringLiteral("RadioGroup_Mode_3"))->isChecked());
  EXPECT_DOUBLE_EQ(again.FSpinEdit1->value(), 600);
}

TEST(BatchDialogs, CropPagesAndMargins) {
  Reg_DeleteKey(Batch_SettingsSection("TFormBatch_Crop"));
  TFormBatch_Crop d;
  d.show();
  EXPECT_EQ(d.PageControl1->currentIndex(), 0);
  EXPECT_FALSE(d.PnUnitLength->isVisible());
  d.PageControl1->setCurrentIndex(2);
  EXPECT_TRUE(d.PnUnitLength->isVisible());
  TypeInto(d.FSpinEdit4, QStringLiteral("12"));
  TypeInto(d.FSpinEdit7, QStringLiteral("30"));
  Choose(d.CB_UnitLength, bul_Mm);
  QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
  const auto p = Batch_ReadCropParams();
  EXPECT_EQ(Batch_ParamInt(p[BatchSlot_Green], 0, -1), CmMargins);
  EXPECT_EQ(Batch_ParamInt(p[BatchSlot_Blue], 3, -1), 12);
  EXPECT_EQ(Batch_ParamInt(p[BatchSlot_Blue], 6, -1), 30);
}

TEST(BatchDialogs, SaveDialogChecksFolderAndName) {
  Reg_DeleteKey(Batch_SettingsSection("TFormBatch_Save"));
  TFormBatch_Save d;
  std::vector<std::string> asked;
  d.OnAsk = [&](const std::string& m, TMsgDlgType, TMsgDlgButtons) {
    asked.push_back(m);
    return mrOk;
  };
  d.show();
  // With the defaults the sample shows the initials, "#." and the type.
  EXPECT_EQ(d.SampleName().substr(d.SampleName().rfind('/') + 1), "Pic#.BMP");
  QTest::mouseClick(d.Checkbox_KeepOriginalNames, Qt::LeftButton);
  const bool kept = d.Checkbox_KeepOriginalNames->isChecked();
  EXPECT_EQ(d.GroupBox_FileName->isEnabled(), !kept);
  EXPECT_EQ(d.CheckBox_Overwrite->isEnabled(), kept);
  if (kept) QTest::mouseClick(d.Checkbox_KeepOriginalNames, Qt::LeftButton);
  ASSERT_FALSE(d.Checkbox_KeepOriginalNames->isChecked());
  EXPECT_TRUE(d.GroupBox_FileName->isEnabled());
  // A "/" cannot be typed into the initials.
  d.FileNameEdit->clear();
  QTest::keyClicks(d.FileNameEdit, QStringLiteral("a/b"));
  EXPECT_EQ(d.FileNameEdit->text(), QStringLiteral("ab"));
  EXPECT_EQ(d.SampleName().substr(d.SampleName().rfind('/') + 1), "ab#.BMP");
  // JPG shows the quality panel, "original" does not.
  Choose(d.CBExtension, 1);
  EXPECT_TRUE(d.Panel_Quality->isVisible());
  Choose(d.CBExtension, 5);
  EXPECT_FALSE(d.Panel_Quality->isVisible());
  Choose(d.CBExtension, 3);
  // ".." is refused as initials.
  d.FileNameEdit->setText(QStringLiteral(".."));
  QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(d.result(), QDialog::Accepted);
  // A folder that does not exist keeps the dialog open.
  d.FileNameEdit->setText(QStringLiteral("shot"));
  d.DirectoryEdit1->setText(QStringLiteral("/no/such/folder/"));
  QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], "directory doesnt exist");
  const std::string dir = std::filesystem::temp_directory_path().string() + "/";
  d.DirectoryEdit1->setText(QString::fromStdString(dir));
  QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  const TBatchSaveSettings s = Batch_ReadSaveSettings();
  EXPECT_EQ(s.directory, dir);
  EXPECT_EQ(s.extension, "png");
  EXPECT_EQ(s.filename, "shot");
  EXPECT_FALSE(s.KeepOriginalNames);
}

TEST(BatchDialogs, WatermarkOpacityTokensAndAnchor) {
  Reg_DeleteKey(Batch_SettingsSection("TFormBatch_Watermark"));
  {
    TFormBatch_Watermark d;
    d.show();
    EXPECT_EQ(d.Line1->text(), QStringLiteral("<<FileName>>"));
    QTest::keyClicks(d.Line2, QStringLiteral("old text"));
    // The icon beside line 2, then "<<FileDate>>": the whole line is replaced.
    QTest::mouseClick(d.Image2, Qt::LeftButton);
    QMenu* m = d.PopupMenu_AutoCaptions;
    ASSERT_TRUE(m->isVisible());
    m->actions()[1]->trigger();
    m->hide();
    EXPECT_EQ(d.Line2->text(), QStringLiteral("<<FileDate>>"));
    d.SpinEdit_Amount->selectAll();
    QTest::keyClicks(d.SpinEdit_Amount, QStringLiteral("70"));
    QTest::mouseClick(d.Framebuttons1->Button(fbm_topright), Qt::LeftButton);
    int closing = 0;
    d.fOnBeforeClosing = [&](TObject*) { ++closing; };
    QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(closing, 1);
  }
  const std::string s = Batch_SettingsSection("TFormBatch_Watermark");
  EXPECT_EQ(Reg_ReadInteger(s, "Transparence", -1), 30);
  EXPECT_EQ(Reg_ReadInteger(s, "AlignedTo", -1), waTopRight);
  EXPECT_EQ(Reg_ReadString(s, "Line2", ""), "<<FileDate>>");
  TFormBatch_Watermark again;
  EXPECT_EQ(again.SpinEdit_Amount->value(), 70);
  EXPECT_EQ(again.Framebuttons1->mode(), fbm_topright);
  EXPECT_TRUE(again.Framebuttons1->Button(fbm_topright)->isChecked());
  const auto p = Batch_ReadWatermarkParams();
  EXPECT_EQ(Batch_ParamStr(p[BatchSlot_Blue], 1), "<<FileDate>>");
  EXPECT_EQ(Batch_ParamInt(p[BatchSlot_Blue], 4, -1), 30);
  EXPECT_EQ(Batch_ParamInt(p[BatchSlot_Blue], 13, -1), 1);
}

TEST(BatchDialogs, DropShadowDirectionKeptOnAnyClose) {
  const std::string s = Batch_SettingsSection("TFormBatch_DropShadow");
  Reg_WriteInteger(s, "DropShadow_Direction", 2);
  {
    TFormBatch_DropShadow d;
    d.show();
    EXPECT_EQ(d.Framebuttons1->mode(), fbm_bottomleft);
    EXPECT_TRUE(d.Framebuttons1->Button(fbm_bottomleft)->isChecked());
    EXPECT_FALSE(d.Framebuttons1->Button(fbm_center)->isVisible());
    QTest::mouseClick(d.Framebuttons1->Button(fbm_topright), Qt::LeftButton);
    d.UpDown_size->setFocus();
    QTest::keyClick(d.UpDown_size, Qt::Key_Up);
    EXPECT_EQ(d.Edit_Size->text(), QStringLiteral("4"));
    // The window's close box.
    d.reject();
  }
  EXPECT_EQ(Reg_ReadInteger(s, "DropShadow_Direction", -1), 1);
  EXPECT_EQ(Reg_ReadInteger(s, "DropShadow_Size", -1), 4);
  const auto p = Batch_ReadDropShadowParams();
  EXPECT_EQ(Batch_ParamInt(p[BatchSlot_Green], 1, -1), 1);
  EXPECT_EQ(Batch_ParamInt(p[BatchSlot_Green], 0, -1), 4);
}
