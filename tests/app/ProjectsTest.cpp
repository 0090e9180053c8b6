// Opening, switching, closing and saving projects in the running program.
#include <QImage>
#include <QMessageBox>
#include <QTimer>
#include <QTabBar>

#include "AppTestEnv.h"
#include "TestData.h"
#include "../ui/main/UITestHelpers.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Settings.h"

namespace fs = std::filesystem;

namespace {

using ProjectsTest = AppTestEnv;

// Reads the background of whichever project is active, so CurOutput must not be null. The default
// point avoids the corner pixel, which the test pictures have in a colour of their own.
TColor BackgroundColor(int X = 5, int Y = 5) { return CurOutput->Back_BMP()->PixelColor(X, Y); }

TEST_F(ProjectsTest, SwitchingBringsBackEachProjectsPictureAndView) {
  // Each picture has its own colour, so a single background pixel tells which project is live.
  const std::string a = Picture("a.png", qRgb(255, 0, 0)), b = Picture("b.jpg", qRgb(0, 0, 255)),
                    c = Picture("c.png", qRgb(0, 255, 0));
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {a});
    Open(W, {b});
    Open(W, {c});
    ASSERT_EQ(ProjectsShell->Numproj(), 3);
    EXPECT_EQ(BackgroundColor(), RGB(0, 255, 0));
    EXPECT_FALSE(ProjectsShell->Proj(0)->SafeMode);  // one file at a time

    // These values are set while the third project is active, and are checked again when it
    // returns, after the first has been shown in between.
    W.Env.ZoomFactor = 0.37f;
    W.Env.ScrollX = 7;
    WorkArea = {1, 2, 20, 15};
    W.Env.CurrentToolMode = tmPaint;
    W.Env.CurrentEditMode = emBlur;
    Env_SetTextLayerMode(true);
    // Leaving comes before entering: the window's Env, WorkArea and TextLayerMode are shared by
    // the projects, so the third one's values have to be put away before the first takes over.
    W.Project_Deactivate();
    W.Project_Activate(0);
    EXPECT_EQ(BackgroundColor(), RGB(255, 0, 0));
    // The corner is RGB(1, 2, 3) in the test pictures, unlike the rest, so a background merely
    // filled with the right colour would fail here.
    EXPECT_EQ(BackgroundColor(0, 0), RGB(1, 2, 3));
    EXPECT_EQ(W.PageControl_Projects->currentIndex(), 0);
    W.Project_Deactivate();
    W.Project_Activate(2);
    EXPECT_EQ(BackgroundColor(), RGB(0, 255, 0));
    EXPECT_FLOAT_EQ(W.Env.ZoomFactor, 0.37f);
    EXPECT_EQ(W.Env.ScrollX, 7);
    EXPECT_EQ(WorkArea, (TRect{1, 2, 20, 15}));
    EXPECT_EQ(W.Env.CurrentToolMode, tmPaint);
    EXPECT_EQ(W.Env.CurrentEditMode, emBlur);
    EXPECT_TRUE(TextLayerMode);

    // Closing the first project leaves the others' stored pictures where they are.
    W.Project_Deactivate();
    W.Project_Activate(0);
    W.OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return mrYes; };
    // Taken before the close, while the third project still has index 2. Afterwards it is found at
    // index 1, but its folder must be the same one.
    const std::string storeOfC = W.Project_StoreFolder(ProjectsShell->Proj(2));
    ASSERT_TRUE(W.Project_Eliminate());
    EXPECT_EQ(ProjectsShell->Numproj(), 2);
    EXPECT_EQ(W.PageControl_Projects->count(), 2);
    EXPECT_EQ(W.PageControl_Projects->tabText(1).toStdString(), " c.png");
    EXPECT_TRUE(fs::is_directory(storeOfC));
    // No Project_Deactivate before this one, as the project that was active has just been closed.
    W.Project_Activate(1);
    EXPECT_EQ(BackgroundColor(), RGB(0, 255, 0));
    W.Project_Deactivate();
    W.Project_Activate(0);
    EXPECT_EQ(ProjectsShell->CurProj()->FileName_Current(), b);
  });
}

TEST_F(ProjectsTest, ClosingTheProgramAsksAboutEveryUnsavedProjectInOrder) {
  const std::string a = Picture("a.png", qRgb(255, 0, 0)), b = Picture("b.png", qRgb(0, 0, 255)),
                    c = Picture("c.png", qRgb(0, 255, 0));
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {a});
    Open(W, {b});
    Open(W, {c});
    // An empty status makes the first and third projects count as unsaved. The second keeps the
    // status it got on opening, and no question about it may come.
    ProjectsShell->Proj(0)->Saved_Status = {};
    ProjectsShell->Proj(2)->Saved_Status = {};
    std::vector<std::string> asked;
    int32_t answer = mrNo;
    W.OnAsk = [&](const std::string& Msg, TMsgDlgType, TMsgDlgButtons) {
      // The current project's file is noted with each question, which shows that the program has
      // made the project it asks about the current one.
      asked.push_back(Msg + " | " + CurProject->FileName_Current());
      return answer;
    };
    W.close();  // the first answer keeps the program open
    EXPECT_FALSE(W.InstanceTerminated());
    // One question alone: the No about the first project ends the closing, so the third is not
    // reached.
    EXPECT_EQ(asked, std::vector<std::string>{"File was not saved!: Close without saving ? | " + a});
    asked.clear();
    answer = mrYes;
    W.close();
    EXPECT_TRUE(W.InstanceTerminated());
    // With Yes each time, the closing begins again from the first project, passes over the second
    // and asks about the third.
    EXPECT_EQ(asked, (std::vector<std::string>{"File was not saved!: Close without saving ? | " + a,
                                               "File was not saved!: Close without saving ? | " + c}));
  });
}

TEST_F(ProjectsTest, CloseAsksOnlyForWorkNotSaved) {
  const std::string a = Picture("a.png", qRgb(255, 0, 0));
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {a});
    int asked = 0;
    W.OnAsk = [&](const std::string&, TMsgDlgType, TMsgDlgButtons) {
      ++asked;
      return mrNo;
    };
    // A reference into the project list, good just until the close below succeeds; after that the
    // test uses its own counter and the shell.
    TZarvo_Project& p = *ProjectsShell->CurProj();
    p.Saved_Status = {};
    EXPECT_FALSE(W.Project_Eliminate());  // "No" keeps it
    EXPECT_EQ(asked, 1);
    p.Saved_Status.Include(ps_SavedToFile);  // saved as a picture, no layers: no question
    EXPECT_TRUE(W.Project_Eliminate());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ProjectsShell->Numproj(), 0);
    // With the last project gone the tab bar is hidden too, not left empty.
    EXPECT_FALSE(W.PageControl_Projects->isVisible());
  });
}

TEST_F(ProjectsTest, SaveNameGetsTheSuffixUntilTheFileIsNew) {
  const std::string jpeg = Picture("photo.jpeg", qRgb(90, 100, 110));
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {jpeg});
    std::string name;
    W.Project_GetSaveName_Raster(name);
    // The suffix goes before the extension, and ".jpeg" becomes ".jpg" on the way: photo.jpeg
    // gives photo_edited.jpg.
    EXPECT_EQ(name, root_ + "pictures/photo_edited.jpg");
    // Asking for a name creates no file, so the test makes one itself to have the first proposal
    // taken.
    std::ofstream(root_ + "pictures/photo_edited.jpg") << "x";
    W.Project_GetSaveName_Raster(name);
    // The number follows the suffix, and the name is built from the project again, not from the
    // earlier result still held in the variable.
    EXPECT_EQ(name, root_ + "pictures/photo_edited(1).jpg");
  });
}

// A picture of a type the saves write is offered that type again, on every road: a JPEG 2000 or
// PNM photo proposed as a BMP would lose its type without the user choosing it.
TEST_F(ProjectsTest, EachSaveOffersThePicturesOwnType) {
  std::vector<std::string> files = {Picture("grey.pgm", qRgb(90, 90, 90)), Picture("colour.ppm", qRgb(90, 100, 110)),
                                    Picture("bw.pbm", qRgb(255, 255, 255))};
  if (TestDataAvailable()) {
    // One code stream is copied under two extensions, .j2k and .jpc, so the offer is checked for
    // both spellings of the same content.
    for (const auto& [from, to] : {std::pair{"pillow/test-card-lossless.jp2", "card.jp2"},
                                   {"pillow/16bit.cropped.j2k", "stream.j2k"}, {"pillow/16bit.cropped.j2k", "stream.jpc"}}) {
      files.push_back(root_ + "pictures/" + to);
      fs::copy_file(TestDataPath(from), files.back());
    }
  }
  // The signature a file of the type starts with.
  const auto head = [](const std::string& File) {
    std::vector<uint8_t> b = ReadFileBytes(File);
    // Shrinks to 12 bytes at most and never grows, so a shorter file is not padded with zeros that
    // could pass for content.
    b.resize(std::min<size_t>(b.size(), 12));
    return b;
  };
  RunProgram([&](TFormMain_Zarvo& W) {
    std::string offered;
    // Records the filter list it was offered and gives no name back; what counts here is the
    // offer, not a written file.
    W.OnChooseSaveFile = [&offered](const std::string&, const std::string&, const std::string&, const std::string& Filter) {
      offered = Filter;
      return std::string();
    };
    W.OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return mrYes; };
    for (const std::string& f : files) {
      const std::string ext = PxAnsiLowerCase(fs::path(f).extension().string());
      SCOPED_TRACE(f);
      // Leaves each picture alone in the program. The one before was edited in its round, so this
      // may ask about it, and the handler above says Yes.
      W.findChild<QAction*>(QStringLiteral("MenuItem_File_CloseAll"))->trigger();
      Open(W, {f});
      ASSERT_TRUE(CurProject);
      std::string name;
      W.Project_GetSaveName_Raster(name);
      // For example grey.pgm is to be offered as grey_edited.pgm, in the same folder.
      const std::string proposed = root_ + "pictures/" + fs::path(f).stem().string() + "_edited" + ext;
      EXPECT_EQ(name, proposed);
      // The program's own dialog, as it opens by default.
      TriggerAction(W, "MenuItem_File_SaveFile");
      TForm_Save* d = ShownSaveDialog();
      ASSERT_NE(d, nullptr);
      // Its JPEG 2000 kinds are the JP2 file and the code stream (.J2C).
      const bool stream = ext == ".j2k" || ext == ".jpc";
      EXPECT_EQ(PxAnsiLowerCase(d->AttachedFileExt), stream ? ".j2c" : ext)
          << d->ComboBox_FileExtensions->currentText().toStdString();
      d->close();
      // Lets the closing of the dialog run through before the next save is triggered.
      QApplication::processEvents();
      // The system-style dialog starts on the type's own filter.
      GlobalOptions->Opt_IO_SaveDlgStyle = sd_WindowsStyle;
      // Cleared so that a filter from an earlier save cannot pass for this one; if no dialog
      // comes, the search for the extension fails.
      offered.clear();
      TriggerAction(W, "MenuItem_File_SaveFile");
      EXPECT_TRUE(offered.rfind("All ", 0) != 0 && offered.find("*" + ext) != std::string::npos) << offered;
      // Put back because the next round expects the program's own dialog first.
      GlobalOptions->Opt_IO_SaveDlgStyle = sd_ZarvoStyle;
      // Quick Save of the edited picture writes the proposed file, of the picture's own type.
      W.findChild<QAction*>(QStringLiteral("InvertColors1"))->trigger();
      TriggerAction(W, "MenuItem_File_QuickSave");
      // Quick Save can finish in the background, so the file may be looked for only after this
      // wait.
      WaitForBackgroundSaves();
      if (TForm_Save* again = ShownSaveDialog()) again->close();
      ASSERT_TRUE(fs::exists(proposed));
      EXPECT_EQ(head(proposed).size(), 12u);
      const std::vector<uint8_t> want = head(f), got = head(proposed);
      // The 2 bytes of a PNM file are the letter P and a digit for its kind, so a grey picture
      // written as a colour one would differ here.
      const size_t sig = ext == ".jp2" ? 12 : 2;  // the JP2 signature box; a code stream's or PNM's first marker
      EXPECT_TRUE(std::equal(want.begin(), want.begin() + sig, got.begin())) << "not written as the source's type";
    }
  });
}

TEST_F(ProjectsTest, ProjectCountsAsSavedOnlyOnceTheFileIsWritten) {
  const std::string a = Picture("a.png", qRgb(10, 200, 30), 40, 30);
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {a});
    TZarvo_Project& p = *ProjectsShell->CurProj();
    TBitmap* composite = CurOutput->Proj_BMP();
    // Emptied so that a flag found later can have been set by the saves below alone.
    p.Saved_Status = {};
    int asked = 0;
    W.OnAsk = [&](const std::string& Msg, TMsgDlgType, TMsgDlgButtons) {
      ++asked;
      // 40 x 30 pixels in tiles of 20 x 30 make 2 columns and 1 row, hence 2 files.
      EXPECT_EQ(Msg, "You are about to create 2 files, one for each tile, continue?");
      return mrNo;
    };
    // Declined tiles and an unwritable folder: nothing saved.
    W.Handle_SaveProject_AsRaster(nullptr, nullptr, composite, false, {true, 20, 30}, root_ + "t.png", false);
    EXPECT_EQ(asked, 1);
    // The folder "none" does not exist. A failed picture save throws to its caller, unlike a
    // failed project save, which shows a message.
    EXPECT_ANY_THROW(W.Handle_SaveProject_AsRaster(nullptr, nullptr, composite, false, {}, root_ + "none/x.png", false));
    EXPECT_TRUE(p.Saved_Status.Empty());
    EXPECT_EQ(p.FileName_Current(), a);
    EXPECT_FALSE(fs::exists(root_ + "t_Tile(0).png"));

    const std::string png = root_ + "out.png";
    W.Handle_SaveProject_AsRaster(nullptr, nullptr, composite, false, {}, png, false);
    EXPECT_TRUE(p.Saved_Status.Contains(ps_SavedToFile));
    EXPECT_EQ(p.FileName_Current(), png);
    EXPECT_EQ(p.FileName_FirstSaved, png);
    const QImage back(QString::fromStdString(png));
    ASSERT_EQ(back.size(), QSize(40, 30));
    // The corner has its own colour and the last pixel the fill, so a flipped, shifted or cropped
    // picture would show in one of the two.
    EXPECT_EQ(back.pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_EQ(back.pixel(39, 29), qRgb(10, 200, 30));

    // Replaces the handler above, which expects the text for 2 files and answers No.
    W.OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return mrYes; };
    // Tiles of 20 x 15 give 2 columns and 2 rows: files 0 to 3, and no number 4.
    W.Handle_SaveProject_AsRaster(nullptr, nullptr, composite, false, {true, 20, 15}, root_ + "t.png", false);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(fs::exists(root_ + "t_Tile(" + std::to_string(k) + ").png")) << k;
    EXPECT_FALSE(fs::exists(root_ + "t_Tile(4).png"));
  });
}

TEST_F(ProjectsTest, UnreadableFileLeavesTheCurrentProjectLive) {
  const std::string a = Picture("a.png", qRgb(255, 0, 0));
  std::ofstream(root_ + "pictures/broken.png") << "not a picture";
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {a});
    auto message = CatchNextMessage();
    // Two different failures in one opening, a file that is no picture and one that does not
    // exist. The one message caught has to give the reason for both.
    Open(W, {root_ + "pictures/broken.png", root_ + "pictures/missing.png"});
    EXPECT_NE(message->find("broken.png: not a picture file"), std::string::npos) << *message;
    EXPECT_NE(message->find("missing.png: the file does not exist"), std::string::npos) << *message;
    EXPECT_EQ(ProjectsShell->Numproj(), 1);
    // The failed opening must leave the earlier project active, not just present in the list.
    ASSERT_NE(CurOutput, nullptr);
    EXPECT_EQ(BackgroundColor(), RGB(255, 0, 0));
  });
}

TEST_F(ProjectsTest, JpegSavedAsPngKeepsThePixelsShown) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {TestDataPath("pillow/hopper.jpg").string()});
    ASSERT_EQ(ProjectsShell->Numproj(), 1);
    // Brings the composite up to date before it is taken as the picture shown.
    W.Display_Update(false, false);
    TBitmap shown;
    // Kept in a bitmap of its own, because CurOutput belongs to another project once the PNG is
    // opened below.
    shown.Assign(*CurOutput->Proj_BMP());
    const std::string png = root_ + "hopper.png";
    W.Handle_SaveProject_AsRaster(nullptr, nullptr, CurOutput->Proj_BMP(), false, {}, png, false);
    const QImage back = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(back.size(), QSize(shown.Width(), shown.Height()));
    // Counted and checked once, so a broken save gives a single failure with its extent and not
    // one for every pixel. PNG is lossless, so no difference is allowed.
    int differing = 0;
    for (int y = 0; y < back.height(); ++y)
      for (int x = 0; x < back.width(); ++x) {
        const QRgb q = back.pixel(x, y);
        if (RGB(qRed(q), qGreen(q), qBlue(q)) != shown.PixelColor(x, y)) ++differing;
      }
    EXPECT_EQ(differing, 0);
    // Reopened, the saved picture is the same again.
    Open(W, {png});
    EXPECT_EQ(ProjectsShell->Numproj(), 2);
    EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(64, 64), shown.PixelColor(64, 64));
  });
}

TEST_F(ProjectsTest, JpegSavedAsProjectReopensAndSavesAsPngWithItsPixels) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {TestDataPath("pillow/hopper.jpg").string()});
    W.Display_Update(false, false);
    TBitmap shown;
    shown.Assign(*CurOutput->Proj_BMP());
    TZarvo_Project& p = *ProjectsShell->CurProj();
    p.Saved_Status = {};
    const std::string project = root_ + "hopper";  // the extension is added
    W.Handle_SaveProject_AsZarvo(nullptr, project, false);
    // Saving as a project sets both flags, while saving as a picture is checked above for the
    // picture flag.
    EXPECT_TRUE(p.Saved_Status.Contains(ps_SavedToFile) && p.Saved_Status.Contains(ps_SavedToProject));
    EXPECT_EQ(p.FileName_Current(), "hopper.zlp");
    ASSERT_TRUE(fs::exists(project + ".zlp"));

    // A failed write changes nothing and says why, naming the file.
    p.Saved_Status = {};
    auto message = CatchNextMessage();
    // The failure is reported inside the call and does not reach the caller, so the message has to
    // be caught beforehand and the status is the other sign of it.
    EXPECT_NO_THROW(W.Handle_SaveProject_AsZarvo(nullptr, root_ + "none/x.zlp", false));
    EXPECT_NE(message->find(root_ + "none/x.zlp"), std::string::npos) << *message;
    EXPECT_TRUE(p.Saved_Status.Empty());

    Open(W, {project + ".zlp"});
    ASSERT_EQ(ProjectsShell->Numproj(), 2);
    // Opening gives the project its full path as current name, where the save before left the bare
    // "hopper.zlp".
    EXPECT_EQ(ProjectsShell->CurProj()->FileName_Current(), project + ".zlp");
    W.Display_Update(false, false);
    const std::string png = root_ + "again.png";
    W.Handle_SaveProject_AsRaster(nullptr, nullptr, CurOutput->Proj_BMP(), false, {}, png, false);
    const QImage back = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(back.size(), QSize(shown.Width(), shown.Height()));
    // Compared with the picture shown before the project was saved, so a loss in the project file
    // or in the PNG would count here.
    int differing = 0;
    for (int y = 0; y < back.height(); ++y)
      for (int x = 0; x < back.width(); ++x) {
        const QRgb q = back.pixel(x, y);
        if (RGB(qRed(q), qGreen(q), qBlue(q)) != shown.PixelColor(x, y)) ++differing;
      }
    EXPECT_EQ(differing, 0);
  });
}

TEST_F(ProjectsTest, UnreadableProjectLeavesNoEmptyProject) {
  std::ofstream(root_ + "pictures/bad.zlp") << "not a project";
  const std::string a = Picture("a.png", qRgb(255, 0, 0));
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {a});
    // The project reader's own reason, in the one message the opening gives, answered as a user does.
    std::string said;
    QTimer answer;
    // With interval 0 the timer fires whenever the event loop is free, also in the loop a modal
    // box runs, so the box is answered while Open still waits for it.
    answer.setInterval(0);
    QObject::connect(&answer, &QTimer::timeout, [&said] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      // Added to and not replaced, so the checks below see the text of every box that came up.
      said += box->text().toStdString();
      box->accept();
    });
    answer.start();
    EXPECT_NO_THROW(Open(W, {root_ + "pictures/bad.zlp"}));
    answer.stop();
    EXPECT_NE(said.find(root_ + "pictures/bad.zlp"), std::string::npos) << said;
    EXPECT_EQ(said.find("Report"), std::string::npos) << said;
    EXPECT_EQ(ProjectsShell->Numproj(), 1);
    ASSERT_NE(CurOutput, nullptr);
    EXPECT_EQ(BackgroundColor(), RGB(255, 0, 0));
  });
}

TEST_F(ProjectsTest, PictureWithAlphaOpensAsALayerOverBlack) {
  QImage img(8, 6, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so all are made fully transparent before the one opaque
  // white pixel is set.
  img.fill(qRgba(0, 0, 0, 0));
  img.setPixel(2, 3, qRgba(255, 255, 255, 255));
  const std::string png = root_ + "pictures/alpha.png";
  ASSERT_TRUE(img.save(QString::fromStdString(png)));
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {png});
    ASSERT_EQ(ProjectsShell->Numproj(), 1);
    TZarvo_Project& p = *ProjectsShell->CurProj();
    EXPECT_EQ(p.LastSavedDepth, depth_32bits);
    EXPECT_FALSE(p.SafeMode);
    EXPECT_EQ(p.numlayers(), 1);
    EXPECT_EQ(p.activelayer(), 1);
    // The white pixel is missing from the background, which shows that it lives in the layer
    // alone.
    EXPECT_EQ(BackgroundColor(2, 3), RGB(0, 0, 0));
    W.Display_Update(false, false);
    EXPECT_EQ(CurOutput->Proj_BMP()->PixelColor(2, 3), RGB(255, 255, 255));
    // A transparent pixel of the layer lets the black background through, while the opaque one
    // above stays white.
    EXPECT_EQ(CurOutput->Proj_BMP()->PixelColor(1, 1), RGB(0, 0, 0));
  });
}

}  // namespace
