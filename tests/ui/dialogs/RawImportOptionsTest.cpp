/*
 * Tests how RAW import settings become an option text, and how the import dialog fills, stores and
 * cancels them. The fixture points the main ini file at a test folder and installs the dialog
 * hook, so settings travel from the dialog's controls to the ini file and from there to the text.
 * Query drives the modal dialog from a timer, while Text builds the option string from the file
 * without a dialog. The global option that keeps the last settings is shared, so it is saved
 * before each test and restored after it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "../../imaging/io/RawTestUtil.h"
#include "DialogsTestEnv.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_RawImport.h"
#include "platform/IniFiles.h"
#include "ui/dialogs/FrmRawImportOptions.h"
#include "ui/main/FSpin.h"

namespace {

class RawImportTest : public DialogsTestEnv {
protected:
  void SetUp() override {
    DialogsTestEnv::SetUp();
    GlobalOptions_Initialization();
    // The old name is taken before it is replaced, so TearDown can point the program back to its
    // own file.
    savedIni_ = MainIniFileName;
    MainIniFileName = root_ + "zl.ini";
    keep_ = GlobalOptions->Opt_IO_RawKeepLAstSettings;
    RawImport_InstallDialog(W.get());  // as the main window's start-up does
  }
  void TearDown() override {
    // The hook is cleared before the base class tears down, since it was installed with the main
    // window as its parent.
    IO_RawImportDialogHook = nullptr;
    GlobalOptions->Opt_IO_RawKeepLAstSettings = keep_;
    GlobalOptions->RegSave();
    MainIniFileName = savedIni_;
    GlobalOptions_Finalization();
    DialogsTestEnv::TearDown();
  }
  // Opens the ini file anew on each call, so the text reflects what is stored at that moment.
  std::string Text() { return RawImport_BuildOptionText(TIniFile(MainIniFileName)); }
  // Runs Steps on the dialog once it is shown, then asks for the options of a RAW file.
  std::string Query(const std::string& File, const std::function<void(TFormRawImport_Options&)>& Steps) {
    bool ran = false;
    // The query blocks while the dialog is open, so the steps are queued first and run from the
    // dialog's own event loop. Capturing by reference works because these locals outlive the call.
    QTimer::singleShot(0, [&] {
      auto* f = dynamic_cast<TFormRawImport_Options*>(QApplication::activeModalWidget());
      ASSERT_NE(f, nullptr);
      ran = true;
      Steps(*f);
    });
    // A non-empty start value makes a cancelled query visible: the text must come back empty, not
    // merely untouched.
    std::string text = "unchanged";
    IO_QueryRawImportOptions(File, text, true);
    EXPECT_TRUE(ran);
    return text;
  }
  // Clicks near the left edge because a check box reacts only on its indicator and label, and the
  // centre of a wide one can miss both.
  static void Click(QWidget* W) { QTest::mouseClick(W, Qt::LeftButton, {}, QPoint(5, W->height() / 2)); }
  static void Type(TFSpinEdit* E, const char* Text) {
    E->selectAll();
    QTest::keyClicks(E, Text);
  }
  static void Pick(QComboBox* C, int Downs) {
    C->setFocus();
    // Home gives a fixed starting row, so the number of Down presses equals the index picked.
    QTest::keyClick(C, Qt::Key_Home);
    for (int i = 0; i < Downs; ++i) QTest::keyClick(C, Qt::Key_Down);
  }
  std::string savedIni_;
  bool keep_ = false;
};

}  // namespace

TEST_F(RawImportTest, OptionTextOfStoredSettings) {
  EXPECT_EQ(Text(), " -w ");  // no settings at all
  // The spacing is part of the expected text. With blue alone the place for red stays empty,
  // giving "-C   0.9995". White balance 1 gives "-r 1 1 1 1", while 0 or no value gives "-w".
  struct TCase {
    std::vector<std::pair<std::string, std::string>> keys;
    std::string text;
  } cases[] = {
      {{{"HighLightsRecovery", "2"}, {"WB_Type", "1"}, {"Denoising", "300"}}, "-H 2 -r 1 1 1 1  -n 300"},
      {{{"WB_Type", "0"}, {"Has_Manual_Black", "1"}, {"Manual_Black_Value", "10"}, {"Noise_Smoothing", "1"}},
       " -w  -k 10 -B 2 4 "},
      {{{"ChromaticAberration_Red", "1.0005"}, {"ChromaticAberration_Blue", "0.9995"}}, " -w  -C 1.0005 0.9995"},
      {{{"ChromaticAberration_Blue", "0.9995"}}, " -w  -C   0.9995"},
      // Out of range: as if missing.
      {{{"HighLightsRecovery", "42"}, {"Denoising", "5"}, {"Manual_Black_Value", "9999"}, {"Has_Manual_Black", "1"},
        {"ChromaticAberration_Red", "7"}},
       " -w "},
  };
  for (const TCase& c : cases) {
    // Each case starts without a file, or keys of the case before would leak into its text.
    std::filesystem::remove(MainIniFileName);
    TIniFile ini(MainIniFileName);
    for (const auto& [k, v] : c.keys) ini.WriteString(RawImport_Section, k, v);
    EXPECT_EQ(Text(), c.text);
  }
}

// The preview of a DNG tagged with orientation 6 stands as the photo opens: its camera thumbnail,
// red on the stored left and blue on the right, is turned a quarter clockwise (red on top).
TEST_F(RawImportTest, ThePreviewStandsAsThePhotoOpens) {
  const std::string dng = root_ + "portrait.dng";
  // The stored picture is 40 wide and 32 high, so a preview that is higher than wide shows that
  // the turn was made.
  std::vector<uint8_t> d = rawtest::MakeDng(40, 32, "ZLTest", 6);
  std::vector<uint8_t> rgb;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 40; ++x) rgb.insert(rgb.end(), {uint8_t(x < 20 ? 230 : 0), 0, uint8_t(x < 20 ? 0 : 230)});
  rawtest::AppendRgbThumbnail(d, 40, 32, rgb);
  std::ofstream(dng, std::ios::binary).write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
  QImage shown;
  Query(dng, [&](TFormRawImport_Options& f) {
    // Copied while the form is open, because the checks run after it has closed.
    shown = f.PixoView1->pixmap().toImage();
    QTest::keyClick(&f, Qt::Key_Escape);
  });
  ASSERT_FALSE(shown.isNull());
  EXPECT_LT(shown.width(), shown.height());
  // Samples at one eighth and seven eighths of the height stay well away from the border between
  // red and blue.
  const QColor top = shown.pixelColor(shown.width() / 2, shown.height() / 8);
  const QColor bottom = shown.pixelColor(shown.width() / 2, shown.height() * 7 / 8);
  EXPECT_GT(top.red(), 150) << top.name().toStdString();
  EXPECT_GT(bottom.blue(), 150) << bottom.name().toStdString();
}

TEST_F(RawImportTest, DialogStoresWhatIsClickedAndTyped) {
  // Starts switched off, so that the click on the keep box in the second query turns it on.
  GlobalOptions->Opt_IO_RawKeepLAstSettings = false;
  const std::string dng = root_ + "tiny.DNG";
  const std::vector<uint8_t> d = rawtest::MakeDng(40, 32);
  std::ofstream(dng, std::ios::binary).write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
  std::string shownName, shownSize;
  const std::string text = Query(dng, [&](TFormRawImport_Options& f) {
    shownName = f.Label_Name->text().toStdString();
    shownSize = f.Label_Size->text().toStdString();
    EXPECT_FALSE(f.Edit_Aberration_Red->isEnabled());
    Click(f.CheckBox_Aberration_Red);
    Click(f.CheckBox_Aberration_Blue);
    EXPECT_TRUE(f.Edit_Aberration_Red->isEnabled());
    // The edits work in thousandths: 1000.5 is stored as 1.0005 and 999.5 as 0.9995.
    Type(f.Edit_Aberration_Red, "1000.5");
    Type(f.Edit_Aberration_Blue, "999.5");
    Click(f.OKBtn);
  });
  EXPECT_EQ(shownName, "tiny.DNG");
  EXPECT_NE(shownSize.find(" X "), std::string::npos);
  // The dialog's own defaults: highlight item "1 - All HL to Solid White", camera white balance.
  EXPECT_EQ(text, "-H 0 -w  -C 1.0005 0.9995");
  TIniFile ini(MainIniFileName);
  EXPECT_EQ(ini.ReadString("Current_File", "Name", ""), dng);
  EXPECT_NEAR(ini.ReadFloat(RawImport_Section, "ChromaticAberration_Red", 0), 1.0005, 1e-9);

  // Highlight item "3 - Reconstruct - Favors Whites", standard coefficients, denoising 300; blue unchecked stores -1 while red
  // stays checked; "Keep these settings" goes to the global options.
  const std::string t2 = Query(dng, [&](TFormRawImport_Options& f) {
    // The values stored by the first query come back checked, so one click on each box turns it
    // off and the "-C" part disappears from the text.
    EXPECT_TRUE(f.CheckBox_Aberration_Red->isChecked());
    // Index 3 yields "-H 2": the option number is one less than the row.
    Pick(f.CB_Highlights_Recovery, 3);
    Pick(f.CB_WB, 1);
    Click(f.CheckBox_Aberration_Blue);
    Click(f.CheckBox_Aberration_Red);
    Click(f.CheckBox_Denoising);
    f.Edit_Denoising->selectAll();
    QTest::keyClicks(f.Edit_Denoising, "300");
    Click(f.CheckBox_KeepSettings);
    Click(f.OKBtn);
  });
  EXPECT_EQ(t2, "-H 2 -r 1 1 1 1  -n 300");
  EXPECT_EQ(TIniFile(MainIniFileName).ReadFloat(RawImport_Section, "ChromaticAberration_Blue", 0), -1.0);
  EXPECT_TRUE(GlobalOptions->Opt_IO_RawKeepLAstSettings);

  // Cancel: nothing stored, no option text.
  const std::string t3 = Query(dng, [&](TFormRawImport_Options& f) {
    // These changes are dropped by Escape, so the stored text below must still carry the white
    // balance of the second query.
    Pick(f.CB_WB, 0);
    Click(f.CheckBox_NoiseSmoothing);
    QTest::keyClick(&f, Qt::Key_Escape);
  });
  EXPECT_EQ(t3, "");
  EXPECT_EQ(Text(), "-H 2 -r 1 1 1 1  -n 300");
  // Keeping the settings: no dialog, the stored text.
  std::string kept;
  IO_QueryRawImportOptions(dng, kept, false);
  EXPECT_EQ(kept, "-H 2 -r 1 1 1 1  -n 300");
  // Not a RAW file: nothing.
  std::string none = "x";
  // The file does not exist; the result is empty even though the dialog was asked for.
  IO_QueryRawImportOptions(root_ + "a.png", none, true);
  EXPECT_EQ(none, "");
}
