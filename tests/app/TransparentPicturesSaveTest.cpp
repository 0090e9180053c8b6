// Pictures with soft-edged transparency (8 and 16 bits, grey and colour) saved through both save
// dialogs as they open, as PNG, TIFF and icon: each file read back by Pillow holds the source's
// colour and alpha. A type without alpha says what the picture is flattened onto, and a colour
// choice the user stored stays theirs.
#include <QLabel>
#include <QTest>
#include <cstdio>
#include <tuple>
#include <QWindow>

#include "AppTestEnv.h"
#include "OutsideTool.h"
#include "TestData.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_FileFormats_Defs.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "imaging/core/PxUtils.h"
#include "ui/dialogs/SavePictureLogic.h"

namespace fs = std::filesystem;

// Named, not anonymous: the test files of a program are built together.
namespace transparent_pictures_save_test {

class TransparentPicturesSaveTest : public AppTestEnv {
protected:
  void SetUp() override {
    AppTestEnv::SetUp();
    if (!ToolAvailable("python3")) GTEST_SKIP() << "python3 with Pillow and numpy makes and checks the pictures";
    int rc = 0;
    const std::string out = RunTool(Script() + " make '" + root_ + "pictures'", rc);
    ASSERT_EQ(rc, 0) << out;
  }

  static std::string Script() { return "/usr/bin/python3 '" + (TestsDir() / "app/alpha_pictures.py").string() + "'"; }

  // File read at its own depth against the source Name as the editor holds it (8 bits a channel,
  // a 16-bit sample by its high byte): alpha and colour exactly the same.
  static void ExpectSame(const std::string& Name, const std::string& File) {
    int rc = 0;
    const std::string out = RunTool(Script() + " check " + Name + " '" + File + "'", rc);
    int alpha = -1, colour = -1;
    ASSERT_EQ(std::sscanf(out.c_str(), "alpha %d colour %d", &alpha, &colour), 2) << out;
    EXPECT_EQ(alpha, 0) << out;
    EXPECT_EQ(colour, 0) << out;
  }

  std::string Source(const std::string& Name) const { return root_ + "pictures/" + Name + ".png"; }
};


// Every source through both dialogs with their defaults, as PNG, TIFF and icon: one source and
// dialog a test, so no test runs long.
class TransparentPicturesEveryWay : public TransparentPicturesSaveTest,
                                    public ::testing::WithParamInterface<std::tuple<const char*, bool>> {};

TEST_P(TransparentPicturesEveryWay, TheDialogKeepsTheAlphaByDefault) {
  const std::string name = std::get<0>(GetParam());
  const bool own = std::get<1>(GetParam());
  RunProgram([&](TFormMain_Zarvo& W) {
    std::vector<std::string> messages;
    W.OnAsk = [&messages](const std::string& M, TMsgDlgType, TMsgDlgButtons) {
      messages.push_back(M);
      return mrNo;
    };
    for (const char* ext : {".png", ".tif", ".ico"}) {
      SCOPED_TRACE(std::string(own ? "own dialog, " : "system-style dialog, ") + name + ext);
      W.findChild<QAction*>(QStringLiteral("MenuItem_File_CloseAll"))->trigger();
      Open(W, {Source(name)});
      ASSERT_TRUE(CurProject);
      GlobalOptions->Opt_IO_SaveDlgStyle = own ? sd_ZarvoStyle : sd_WindowsStyle;
      const std::string out = root_ + "documents/saved" + ext;
      messages.clear();
      W.OnChooseSaveFile = [&out](const std::string&, const std::string&, const std::string&, const std::string&) {
        return out;
      };
      TriggerAction(W, "MenuItem_File_SaveFile");
      if (own) SaveThroughOwnDialog(out, messages);
      EXPECT_TRUE(messages.empty()) << messages.front();
      ASSERT_TRUE(fs::exists(out));
      ExpectSame(name, out);
    }
    W.OnAsk = nullptr;
  });
}

INSTANTIATE_TEST_SUITE_P(SourcesAndDialogs, TransparentPicturesEveryWay,
                         ::testing::Combine(::testing::Values("rgba8", "rgba16", "greya8", "greya16"),
                                            ::testing::Bool()));

// A type without alpha flattens the picture: both dialogs say so, and onto what, before or as
// it is written; the file holds the picture over that colour.
TEST_F(TransparentPicturesSaveTest, ATypeWithoutAlphaSaysWhatThePictureIsFlattenedOnto) {
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {Source("rgba8")});
    ASSERT_TRUE(CurProject);
    std::vector<std::string> messages;
    W.OnAsk = [&messages](const std::string& M, TMsgDlgType, TMsgDlgButtons) {
      messages.push_back(M);
      return mrYes;
    };
    const std::string bmp = root_ + "documents/flat.bmp";
    GlobalOptions->Opt_IO_SaveDlgStyle = sd_ZarvoStyle;
    TriggerAction(W, "MenuItem_File_SaveFile");
    std::string shown;
    SaveThroughOwnDialog(bmp, messages, [&shown](TForm_Save* f, QWindow*) {
      if (f->Label_Flatten && f->Label_Flatten->isVisible()) shown = f->Label_Flatten->text().toStdString();
    });
    EXPECT_NE(shown.find("flattened onto black"), std::string::npos) << shown;
    ASSERT_TRUE(fs::exists(bmp));

    const std::string jpg = root_ + "documents/flat.jpg";
    GlobalOptions->Opt_IO_SaveDlgStyle = sd_WindowsStyle;
    W.OnChooseSaveFile = [&jpg](const std::string&, const std::string&, const std::string&, const std::string&) {
      return jpg;
    };
    messages.clear();
    TriggerAction(W, "MenuItem_File_SaveFile");
    ASSERT_TRUE(fs::exists(jpg));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("flattened onto black"), std::string::npos) << messages[0];
    EXPECT_EQ(messages[0].find("Report"), std::string::npos) << messages[0];
    // The project keeps its transparency for the next save.
    const std::string png = root_ + "documents/again.png";
    W.OnChooseSaveFile = [&png](const std::string&, const std::string&, const std::string&, const std::string&) {
      return png;
    };
    TriggerAction(W, "MenuItem_File_SaveFile");
    ExpectSame("rgba8", png);
    W.OnAsk = nullptr;
  });
  // The flattened file: the picture laid over black, as a formula gives it.
  int rc = 0;
  const std::string out =
      RunTool(Script() + " flat rgba8 '" + root_ + "documents/flat.bmp' 0 0 0", rc);
  ASSERT_EQ(out.rfind("colour ", 0), 0u) << out;
  EXPECT_LE(std::stoi(out.substr(7)), 1) << out;
}

// A colour choice the user stored stays theirs: a stored 24-bit PNG writes no alpha.
TEST_F(TransparentPicturesSaveTest, AStored24BitChoiceIsKept) {
  RunProgram([&](TFormMain_Zarvo& W) {
    Reg_WriteInteger("TForm_Save", "PNG_Colors", 1);
    Open(W, {Source("rgba8")});
    ASSERT_TRUE(CurProject);
    GlobalOptions->Opt_IO_SaveDlgStyle = sd_ZarvoStyle;
    std::vector<std::string> messages;
    const std::string out = root_ + "documents/kept24.png";
    TriggerAction(W, "MenuItem_File_SaveFile");
    SaveThroughOwnDialog(out, messages);
    ASSERT_TRUE(fs::exists(out));
    int rc = 0;
    const std::string mode =
        RunTool("/usr/bin/python3 -c \"from PIL import Image; print(Image.open('" + out + "').mode)\"", rc);
    EXPECT_EQ(mode, "RGB\n");
    EXPECT_EQ(Reg_ReadInteger("TForm_Save", "PNG_Colors", -1), 1);
  });
}

}  // namespace transparent_pictures_save_test
