// Batch runs from the main window of the running program: steps ticked in the batch toolbar's
// list, Start and Stop pressed on the toolbar, the option dialogs confirmed with their Ok button.
#include <QAction>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>

#include "AppTestEnv.h"
#include "../support/OutsideTool.h"
#include "../ui/main/UITestHelpers.h"
#include "batch/BatchLibrary.h"
#include "batch/BatchProcessor.h"
#include "batch/BatchRun.h"
#include "batch/BatchScriptFile.h"
#include "editor/core/Zarvo_XML_INIHandler.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "ui/main/CheckCombo.h"

namespace fs = std::filesystem;

namespace {

using BatchMainWindowTest = AppTestEnv;

// Ticks the first entry whose text equals Name exactly, case included. It never unticks anything,
// so several calls add up to one script. A missing name is a non-fatal failure and the test goes
// on.
void Tick(TFormMain_Zarvo& W, const char* Name) {
  TCheckedComboBox* c = W.BatchScriptCombo;
  for (int i = 0; i < c->ListBox()->count(); ++i)
    if (c->ListBox()->item(i)->text() == QString::fromLatin1(Name)) {
      // A click on the tick goes through the list item's check state.
      c->ListBox()->item(i)->setCheckState(Qt::Checked);
      return;
    }
  ADD_FAILURE() << "no step " << Name;
}

// A function with a result can't use ASSERT, so a missing button is recorded as a failure and null
// is still returned to the caller.
QToolButton* ToolbarButton(TFormMain_Zarvo& W, const char* Name) {
  auto* b = W.toolbar_MenuBatch->findChild<QToolButton*>(QString::fromLatin1(Name));
  EXPECT_NE(b, nullptr) << Name;
  return b;
}

// Waits up to 60 seconds while events keep being handled, which a run reporting through the event
// loop needs. The last processEvents delivers what is still queued when Finished turns true, so
// callers can read the end message afterwards. The ASSERT leaves this helper, not the calling
// test.
void WaitForRun(TFormMain_Zarvo& W) {
  ASSERT_TRUE(W.fbp);
  EXPECT_TRUE(QTest::qWaitFor([&] { return W.fbp->Finished(); }, 60000));
  QApplication::processEvents();
}

}  // namespace

TEST_F(BatchMainWindowTest, ToolbarListFindsEveryStep) {
  RunProgram([&](TFormMain_Zarvo& W) {
    TCheckedComboBox* c = W.BatchScriptCombo;
    // Guards the loop below, which would pass without checking anything on an empty list.
    ASSERT_GT(c->Items().Count(), 50);
    for (int32_t i = 0; i < c->Items().Count(); ++i)
      EXPECT_GT(BatchDefaultLibrary_GetIdByResStr(c->Items().Strings(i)), 0) << c->Items().Strings(i);
    // Start-up made the batch presets store on its file.
    ASSERT_NE(BatchPresets, nullptr);
    EXPECT_EQ(BatchPresets->FileName(), Folder_Batch + "zl_batch.ini");
    // This is the hint with nothing ticked; once steps are ticked, the tooltip lists their names
    // instead, as the next test checks.
    EXPECT_EQ(c->toolTip().toStdString(), "Scripts List: select scripts for batch work");
  });
}

// Takes one batch through its whole course: options dialog, run, end message, written files,
// changed projects and undo.
TEST_F(BatchMainWindowTest, ThreeProjectsNegatedSavedAndUndone) {
  const std::string out = root_ + "out/";
  fs::create_directories(out);
  // Each picture has its own colour and size, so outputs that changed places would be noticed.
  // Checks read pixel (3, 3) because Picture paints the top-left pixel differently.
  std::vector<std::string> files{Picture("a.png", qRgb(10, 20, 30), 12, 8), Picture("b.png", qRgb(40, 50, 60), 10, 6),
                                 Picture("c.png", qRgb(70, 80, 90), 8, 8)};
  RunProgram([&](TFormMain_Zarvo& W) {
    // Turns off the option for undo on each item; the undo at the end of the test must work even
    // so.
    if (GlobalOptions) GlobalOptions->Opt_Batch_EnableUndoForEachItem = false;
    std::vector<std::string> asked;
    W.OnAsk = [&](const std::string& M, TMsgDlgType, TMsgDlgButtons) {
      asked.push_back(M);
      return mrOk;
    };
    std::string explored;
    W.OnBatchExplore = [&](const std::string& F) { explored = F; };
    Open(W, files);
    ASSERT_EQ(ProjectsShell->Numproj(), 3);
    // The save dialog was confirmed once before: it shows these values, and Ok keeps them.
    const std::string s = Batch_SettingsSection("TFormBatch_Save");
    Reg_WriteInteger(s, "Reg_Initialized", 1);
    Reg_WriteString(s, "directory", out);
    Reg_WriteInteger(s, "KeepOriginalNames", 1);
    // With this index the outputs are PNG files, which the names checked below rely on.
    Reg_WriteInteger(s, "extension_ix", 3);
    std::vector<std::string> dialogs;
    W.OnBatchDialog = [&](QDialog& D) {
      dialogs.push_back(D.objectName().toStdString());
      // The dialog has to be visible before the click, since a simulated click on a hidden widget
      // does not work its button.
      D.show();
      QTest::mouseClick(D.findChild<QPushButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton);
    };
    Tick(W, "Negative");
    Tick(W, "SAVE TO FILE");
    EXPECT_EQ(W.BatchScriptCombo->toolTip().toStdString(), "Negative,SAVE TO FILE");
    QTest::mouseClick(ToolbarButton(W, "ToolButton_BatchStart"), Qt::LeftButton);
    // The click returns while the run is still going: Start is already disabled here and is
    // enabled again once the run has finished.
    EXPECT_FALSE(W.findChild<QAction*>(QStringLiteral("Start1"))->isEnabled());
    WaitForRun(W);
    // One dialog for two ticked steps: Negative runs without asking for options.
    EXPECT_EQ(dialogs, (std::vector<std::string>{"FormBatch_Save"}));
    ASSERT_FALSE(asked.empty());
    // The end message is compared as the last one, so an earlier question would not upset the
    // check.
    EXPECT_EQ(asked.back(), "Batch Process Complete!\n\nProcessed: 3, failed: 0, renamed: 0");
    EXPECT_EQ(explored, out);
    EXPECT_TRUE(W.findChild<QAction*>(QStringLiteral("Start1"))->isEnabled());
    EXPECT_TRUE(W.Image1->isEnabled());
    const QRgb colours[] = {qRgb(10, 20, 30), qRgb(40, 50, 60), qRgb(70, 80, 90)};
    for (int i = 0; i < 3; ++i) {
      const std::string o = out + std::string(1, char('a' + i)) + ".png";
      ASSERT_TRUE(fs::exists(o)) << o;
      QImage img(QString::fromStdString(o));
      // Negating takes each channel from 255, so the first picture's 10, 20, 30 must come out as
      // 245, 235, 225.
      EXPECT_EQ(img.pixel(3, 3), qRgb(255 - qRed(colours[i]), 255 - qGreen(colours[i]), 255 - qBlue(colours[i])));
      // Inputs stay as they were.
      EXPECT_EQ(QImage(QString::fromStdString(files[i])).pixel(3, 3), colours[i]);
    }
    // Each project holds its negated background; undo brings the original back.
    for (int i = 0; i < 3; ++i) {
      // The project that is already current is left as it is; for another one, the current project
      // is deactivated before the next is activated.
      if (ProjectsShell->CurProj_idx() != i) {
        W.Project_Deactivate();
        W.Project_Activate(i);
      }
      // Pixels are read after the background saves are done, here for the activated project and
      // below for the undone one.
      WaitForBackgroundSaves();
      // PixelColor gives a TColor, so the expected value is built with RGB and not with the qRgb
      // used for QImage pixels.
      const TColor neg = CurOutput->Back_BMP()->PixelColor(3, 3);
      EXPECT_EQ(neg, RGB(255 - qRed(colours[i]), 255 - qGreen(colours[i]), 255 - qBlue(colours[i])));
      // A single undo from the project's current position must be enough to bring the opened
      // colours back.
      Project_Undo(CurProject->Undo_Idx);
      WaitForBackgroundSaves();
      EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(3, 3), RGB(qRed(colours[i]), qGreen(colours[i]), qBlue(colours[i])));
    }
  });
}

// Covers a refused start, a stopped run and the script menu's save, clear and load, in one session
// of the program.
TEST_F(BatchMainWindowTest, StopReenablesTheMenuAndScriptsRoundTrip) {
  std::vector<std::string> files{Picture("a.png", qRgb(10, 20, 30)), Picture("b.png", qRgb(40, 50, 60))};
  RunProgram([&](TFormMain_Zarvo& W) {
    std::vector<std::string> asked;
    W.OnAsk = [&](const std::string& M, TMsgDlgType, TMsgDlgButtons) {
      asked.push_back(M);
      return mrOk;
    };
    // Start with nothing ticked.
    QTest::mouseClick(ToolbarButton(W, "ToolButton_BatchStart"), Qt::LeftButton);
    // No picture is open yet either, but it is the missing script that gets reported, and just
    // once.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "No Script has been selected from the List, please select one or more scripts first!");
    Open(W, files);
    Tick(W, "Grayscale");
    QTest::mouseClick(ToolbarButton(W, "ToolButton_BatchStart"), Qt::LeftButton);
    // The Stop1 action is disabled at this point, so the run is stopped through the toolbar
    // button.
    EXPECT_FALSE(W.findChild<QAction*>(QStringLiteral("Stop1"))->isEnabled());
    // Stop comes right after Start with no wait between them, so neither of the two pictures has
    // been completed.
    QTest::mouseClick(ToolbarButton(W, "ToolButton_BatchStop"), Qt::LeftButton);
    EXPECT_EQ(asked.back(), "Batch Process has been aborted");
    EXPECT_TRUE(W.findChild<QAction*>(QStringLiteral("Start1"))->isEnabled());
    EXPECT_TRUE(W.Image1->isEnabled());
    // The abort message and the enabled menu come before the run itself has wound up, so its
    // counters are read only after this wait.
    WaitForRun(W);
    // Both opened pictures count as ended early.
    EXPECT_EQ(W.fbp->EndedEarly(), 2);

    // The script menu: save the ticked steps, clear, load them back.
    const std::string zlb = root_ + "steps.zlb";
    W.OnChooseSaveFile = [&](const std::string&, const std::string&, const std::string&, const std::string&) { return zlb; };
    W.findChild<QAction*>(QStringLiteral("SaveScripttoFile1"))->trigger();
    // Reads the file with the library function and not through the window, so saving is checked
    // apart from loading.
    EXPECT_EQ(Batch_LoadScriptFileFrom(zlb), (std::vector<std::string>{"Grayscale"}));
    W.findChild<QAction*>(QStringLiteral("ClearScript1"))->trigger();
    EXPECT_EQ(W.BatchScriptCombo->CheckedCount(), 0);
    // Mixes a name in another case, an exact one and an unknown one. Two ticks after loading show
    // that case is ignored when names are matched.
    Batch_SaveScriptFileTo(zlb, {"negative", "Resize", "No such step"});
    W.OnChooseOpenFiles = [&](const std::string&, const std::string&, const std::string&) {
      return std::vector<std::string>{zlb};
    };
    // Drops the messages of the batch part, so the count below belongs to this load alone.
    asked.clear();
    W.findChild<QAction*>(QStringLiteral("LoadScriptfromFile1"))->trigger();
    EXPECT_EQ(W.BatchScriptCombo->CheckedCount(), 2);
    // The step this program lacks is named, not dropped without a word.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find(zlb), std::string::npos) << asked[0];
    EXPECT_NE(asked[0].find("\nNo such step"), std::string::npos) << asked[0];
    // A step that was found must not be listed among the missing ones.
    EXPECT_EQ(asked[0].find("Resize"), std::string::npos) << asked[0];
  });
}

// Runs the same two ticked steps twice: first with the options cancelled, which must leave no
// trace, then confirmed with two outputs wanting one name.
TEST_F(BatchMainWindowTest, CancelledSaveOptionsStopTheRunAndCollisionsAreRenamed) {
  const std::string out = root_ + "out/", cwd = root_ + "cwd/";
  fs::create_directories(out);
  fs::create_directories(cwd);
  // Two projects whose kept names meet: a.png and a.bmp both go to a.png.
  std::vector<std::string> files{Picture("a.png", qRgb(10, 20, 30), 12, 8), Picture("b.png", qRgb(40, 50, 60), 10, 6)};
  const std::string bmp = root_ + "a.bmp";
  // The second project's file is a BMP copy of b.png, so it carries the colour 40, 50, 60 under
  // the base name a.
  ASSERT_TRUE(QImage(QString::fromStdString(files[1])).save(QString::fromStdString(bmp)));
  files[1] = bmp;
  const fs::path was = fs::current_path();
  // The current folder is a fresh empty one, so an output written without its folder would land
  // there and be found.
  fs::current_path(cwd);
  RunProgram([&](TFormMain_Zarvo& W) {
    std::vector<std::string> asked;
    W.OnAsk = [&](const std::string& M, TMsgDlgType, TMsgDlgButtons) {
      asked.push_back(M);
      return mrOk;
    };
    W.OnBatchExplore = [](const std::string&) {};
    Open(W, files);
    ASSERT_EQ(ProjectsShell->Numproj(), 2);
    Tick(W, "Negative");
    Tick(W, "SAVE TO FILE");
    // First use: the save options are cancelled. Nothing runs, nothing is written anywhere.
    W.OnBatchDialog = [&](QDialog& D) {
      D.show();
      D.reject();
    };
    QTest::mouseClick(ToolbarButton(W, "ToolButton_BatchStart"), Qt::LeftButton);
    EXPECT_TRUE(W.findChild<QAction*>(QStringLiteral("Start1"))->isEnabled());
    EXPECT_TRUE(W.Image1->isEnabled());
    // Nothing signals that no run has started, so a fixed wait gives a wrongly started one time to
    // write something.
    QTest::qWait(300);
    EXPECT_TRUE(fs::is_empty(cwd));
    EXPECT_TRUE(fs::is_empty(out));
    // The current project still has its opened colour, so the cancelled start did not negate it
    // either.
    EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(3, 3), RGB(40, 50, 60));
    // Confirmed with the output folder: the second a.png gets a free name, and the end message says so.
    const std::string s = Batch_SettingsSection("TFormBatch_Save");
    Reg_WriteInteger(s, "Reg_Initialized", 1);
    Reg_WriteString(s, "directory", out);
    Reg_WriteInteger(s, "KeepOriginalNames", 1);
    // Even with overwriting allowed, the second output of the same run must not replace the first;
    // it gets another name.
    Reg_WriteInteger(s, "Overwrite_Existing", 1);
    Reg_WriteInteger(s, "extension_ix", 3);
    W.OnBatchDialog = [&](QDialog& D) {
      D.show();
      QTest::mouseClick(D.findChild<QPushButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton);
    };
    // Both steps are still ticked after the cancelled start, so pressing Start again is enough.
    QTest::mouseClick(ToolbarButton(W, "ToolButton_BatchStart"), Qt::LeftButton);
    WaitForRun(W);
    ASSERT_FALSE(asked.empty());
    EXPECT_NE(asked.back().find("Processed: 2, failed: 0, renamed: 1"), std::string::npos) << asked.back();
    // The message pairs the name that was wanted with the one given, so the user can find the
    // renamed file.
    EXPECT_NE(asked.back().find(out + "a.png -> " + out + "a_2.png"), std::string::npos) << asked.back();
    EXPECT_EQ(QImage(QString::fromStdString(out + "a.png")).pixel(3, 3), qRgb(245, 235, 225));
    // The first project keeps the plain name; 40, 50, 60 negated is 215, 205, 195, which
    // identifies the second one in a_2.png.
    EXPECT_EQ(QImage(QString::fromStdString(out + "a_2.png")).pixel(3, 3), qRgb(215, 205, 195));
  });
  // The current folder belongs to the whole process and must be left before TearDown deletes the
  // test's folders. A failed ASSERT inside the body returns only from that lambda, so this line is
  // still reached.
  fs::current_path(was);
}

// Late in a session: 40 pictures opened and closed before, so the open pictures' working folders are
// numbered far from their places in the list. A batch over five pictures writes every output.
TEST_F(BatchMainWindowTest, ABatchLateInASessionWritesEveryOutput) {
  const std::string out = root_ + "out/";
  fs::create_directories(out);
  const std::string earlier = Picture("earlier.png", qRgb(1, 2, 3), 8, 6);
  std::vector<std::string> files;
  std::vector<QRgb> colours;
  for (int i = 0; i < 5; ++i) {
    // Channels stay within 0 to 255 and differ between pictures: the first is 20, 200, 0 and the
    // last 180, 80, 28. The widths run from 10 to 14, so a swapped output also shows by its size.
    colours.push_back(qRgb(20 + 40 * i, 200 - 30 * i, 7 * i));
    files.push_back(Picture("p" + std::to_string(i) + ".png", colours.back(), 10 + i, 8));
  }
  RunProgram([&](TFormMain_Zarvo& W) {
    std::vector<std::string> asked;
    W.OnAsk = [&](const std::string& M, TMsgDlgType, TMsgDlgButtons) {
      asked.push_back(M);
      return mrYes;
    };
    W.OnBatchExplore = [](const std::string&) {};
    W.activateWindow();
    // Key shortcuts work only in the active window, so the closing key below needs this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    for (int i = 0; i < 40; ++i) {
      Open(W, {earlier});
      ASSERT_EQ(ProjectsShell->Numproj(), 1);
      // Close File, by its key.
      QTest::keyClick(W.windowHandle(), Qt::Key_E, Qt::ControlModifier);
      // The list must be empty before the next round, or the check for exactly one project would
      // fail there.
      ASSERT_EQ(ProjectsShell->Numproj(), 0) << "picture " << i << " did not close";
    }
    Open(W, files);
    ASSERT_EQ(ProjectsShell->Numproj(), 5);
    const std::string s = Batch_SettingsSection("TFormBatch_Save");
    Reg_WriteInteger(s, "Reg_Initialized", 1);
    Reg_WriteString(s, "directory", out);
    Reg_WriteInteger(s, "KeepOriginalNames", 1);
    Reg_WriteInteger(s, "extension_ix", 3);
    W.OnBatchDialog = [&](QDialog& D) {
      D.show();
      QTest::mouseClick(D.findChild<QPushButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton);
    };
    Tick(W, "Negative");
    Tick(W, "SAVE TO FILE");
    // Forgets whatever was asked while pictures were opened and closed, so the last message
    // checked below comes from the batch.
    asked.clear();
    QTest::mouseClick(ToolbarButton(W, "ToolButton_BatchStart"), Qt::LeftButton);
    WaitForRun(W);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), "Batch Process Complete!\n\nProcessed: 5, failed: 0, renamed: 0");
    for (int i = 0; i < 5; ++i) {
      const std::string o = out + "p" + std::to_string(i) + ".png";
      ASSERT_TRUE(fs::exists(o)) << o;
      const QImage img(QString::fromStdString(o));
      EXPECT_EQ(img.size(), QSize(10 + i, 8));
      // For the last picture this expects 75, 175, 227, the negative of 180, 80, 28.
      EXPECT_EQ(img.pixel(3, 3), qRgb(255 - qRed(colours[size_t(i)]), 255 - qGreen(colours[size_t(i)]),
                                      255 - qBlue(colours[size_t(i)])));
    }
  });
}
