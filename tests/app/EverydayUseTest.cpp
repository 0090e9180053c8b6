// The editor as a person uses it, driven through the running program's own window and socket: the
// tool column, hand-overs from later starts, files that do not open, saving a photo.
#include <QDialog>
#include <QLabel>
#include <QLocalSocket>
#include <QMenuBar>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "AppTestEnv.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_IO.h"
#include "TestData.h"
#include "App_SingleInstance.h"
#include "../ui/main/UITestHelpers.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "ui/main/FormLayers.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"

#include <QClipboard>
#include <QStatusBar>

namespace fs = std::filesystem;

namespace {

using EverydayUseTest = AppTestEnv;

// Runs the message loop until Done or a few seconds passed.
bool LoopUntil(const std::function<bool()>& Done) { return QTest::qWaitFor(Done, 8000); }

int ToolModeOf(TFormMain_Zarvo& W, QAction* A) {
  for (const auto& [mode, action] : W.ToolButtons)
    if (action == A) return mode;
  return -1;
}

TEST_F(EverydayUseTest, EveryToolButtonOfTheColumnLoadsItsToolOnceAPictureIsOpen) {
  const std::string photo = Picture("photo.png", qRgb(255, 255, 255), 80, 60);
  RunProgram([&](TFormMain_Zarvo& W) {
    QApplication::processEvents();
    QToolBar* column = W.findChild<QToolBar*>(QStringLiteral("Toolbar1"));
    ASSERT_NE(column, nullptr);
    EXPECT_FALSE(column->isEnabled()) << "greyed while no picture is open";
    W.resize(1100, 1250);  // tall enough for the whole column: no button waits behind its overflow
    Open(W, {photo});
    ASSERT_TRUE(CurOutput);
    QApplication::processEvents();
    ASSERT_TRUE(column->isEnabled());

    int clicked = 0;
    QToolButton* geometric = nullptr;
    for (QAction* a : column->actions()) {
      auto* button = qobject_cast<QToolButton*>(column->widgetForAction(a));
      if (!button || !button->isVisible()) continue;
      if (button->menu()) {
        geometric = button;
        continue;
      }
      const int mode = ToolModeOf(W, a);
      ASSERT_GE(mode, 0) << a->objectName().toStdString();
      if (!a->isEnabled()) continue;  // the layer tools without a layer
      QTest::mouseClick(button, Qt::LeftButton);
      QApplication::processEvents();
      EXPECT_EQ(W.CurToolMode(), mode) << a->objectName().toStdString();
      EXPECT_TRUE(a->isChecked()) << a->objectName().toStdString();
      ++clicked;
    }
    EXPECT_GE(clicked, 20);

    // The selection shapes sit in the column's drop-down: each item is clicked in the open menu.
    ASSERT_NE(geometric, nullptr);
    for (QAction* item : geometric->menu()->actions()) {
      const int mode = ToolModeOf(W, item);
      ASSERT_GE(mode, 0);
      QTimer::singleShot(0, [item] {
        (void)QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 3000);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
      });
      QTest::mouseClick(geometric, Qt::LeftButton);
      QApplication::processEvents();
      EXPECT_EQ(W.CurToolMode(), mode) << item->objectName().toStdString();
    }
  });
}

TEST_F(EverydayUseTest, HandOversInARowDuringADialogAndABrokenOneKeepTheWindowAlive) {
  std::vector<std::string> pics;
  for (int i = 0; i < 5; ++i) pics.push_back(Picture("p" + std::to_string(i) + ".png", qRgb(40 * i, 0, 0)));
  const std::string socket = root_ + "instance.sock";
  RunProgram([&](TFormMain_Zarvo&) {
    auto sendInThread = [&](std::function<void()> Body) {
      std::atomic<bool> done{false};
      std::thread t([&] {
        Body();
        done = true;
      });
      while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      t.join();
    };

    // Three later starts one after the other, each answered before the next.
    int answered = 0;
    sendInThread([&] {
      for (int i = 0; i < 3; ++i) answered += TSingleInstance::SingleInstance_SendFiles(socket, {pics[i]}, 5000);
    });
    EXPECT_EQ(answered, 3);
    ASSERT_TRUE(LoopUntil([] { return ProjectsShell->Numproj() == 3; }));

    // A sender that goes away in the middle of its message.
    sendInThread([&] {
      QLocalSocket s;
      s.connectToServer(QString::fromStdString(socket));
      ASSERT_TRUE(s.waitForConnected(2000));
      const char partial[] = {100, 0, 0, 0, '/', 't', 'm', 'p'};
      s.write(partial, sizeof partial);
      s.waitForBytesWritten(2000);
      s.disconnectFromServer();
    });
    QTest::qWait(50);
    EXPECT_EQ(ProjectsShell->Numproj(), 3);

    // One while a message box is open: answered at once, opened once the box is closed.
    bool answeredDuringDialog = false;
    int openWhileDialog = -1;
    OnNextModal([&](QWidget* Box) {
      sendInThread([&] { answeredDuringDialog = TSingleInstance::SingleInstance_SendFiles(socket, {pics[3]}, 5000); });
      QTest::qWait(50);
      openWhileDialog = ProjectsShell->Numproj();
      static_cast<QDialog*>(Box)->accept();
    });
    ShowMessage("A message in the way");
    EXPECT_TRUE(answeredDuringDialog);
    EXPECT_EQ(openWhileDialog, 3);
    ASSERT_TRUE(LoopUntil([] { return ProjectsShell->Numproj() == 4; }));

    // And the window still takes the next one.
    sendInThread([&] { EXPECT_TRUE(TSingleInstance::SingleInstance_SendFiles(socket, {pics[4]}, 5000)); });
    ASSERT_TRUE(LoopUntil([] { return ProjectsShell->Numproj() == 5; }));
    EXPECT_EQ(ProjectsShell->Proj(4)->FileName_Current(), pics[4]);
  });
}

TEST_F(EverydayUseTest, EveryFileIsTriedAndTheFailuresAreToldTogetherInWords) {
  const std::string a = Picture("a.png", qRgb(255, 0, 0));
  const std::string b = Picture("b.png", qRgb(0, 0, 255));
  const std::string text = root_ + "pictures/notapicture.jpg";
  std::ofstream(text) << "just some words, no picture";
  // A PNG cut short after its header.
  const std::string cut = root_ + "pictures/cut.png";
  {
    std::ifstream in(b, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, 40);
  }
  const std::string missing = root_ + "pictures/missing.png";
  RunProgram([&](TFormMain_Zarvo& W) {
    auto message = CatchNextMessage();
    Open(W, {text, a, missing, cut, b});
    ASSERT_EQ(ProjectsShell->Numproj(), 2);
    EXPECT_EQ(ProjectsShell->Proj(0)->FileName_Current(), a);
    EXPECT_EQ(ProjectsShell->Proj(1)->FileName_Current(), b);
    EXPECT_NE(message->find("These files could not be opened"), std::string::npos) << *message;
    EXPECT_NE(message->find(text + ": not a picture file"), std::string::npos) << *message;
    EXPECT_NE(message->find(missing + ": the file does not exist"), std::string::npos) << *message;
    EXPECT_NE(message->find(cut + ": the file is damaged"), std::string::npos) << *message;
    EXPECT_EQ(message->find("Unexpected"), std::string::npos) << *message;
  });
  // Ordinary failures are no faults: nothing went to the error log.
  EXPECT_FALSE(fs::exists(ErrorLogFile) && fs::file_size(ErrorLogFile) > 0);
}

// What an outside tool prints for a file (its standard output, trimmed).
std::string Tool(const std::string& Command) {
  std::string out;
  if (FILE* p = ::popen(Command.c_str(), "r")) {
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST_F(EverydayUseTest, APhotoSavedAsJpegKeepsItsCameraDataAndTheStoredQuality) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  if (std::system("exiftool -ver >/dev/null 2>&1") != 0 || std::system("identify -version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "exiftool or ImageMagick missing";
  const std::string photo = root_ + "pictures/flower.jpg";
  fs::copy_file(TestDataPath("pillow/flower.jpg"), photo);
  ASSERT_EQ(Tool("exiftool -s3 -Make '" + photo + "'"), "Canon");
  const std::string out = root_ + "documents/flower_saved.jpg";
  RunProgram([&](TFormMain_Zarvo& W) {
    // Opened with another picture, as from a command line with several files (safe mode).
    Open(W, {Picture("other.png", qRgb(0, 0, 255)), photo});
    ASSERT_EQ(ProjectsShell->Numproj(), 2);
    // The platform's save dialog, as the program options choose it.
    GlobalOptions->Opt_IO_SaveDlgStyle = sd_WindowsStyle;
    W.OnChooseSaveFile = [&](const std::string&, const std::string&, const std::string&, const std::string&) {
      return out;
    };
    QAction* save = W.findChild<QAction*>(QStringLiteral("MenuItem_File_SaveFile"));
    ASSERT_TRUE(save && save->isEnabled());
    save->trigger();
  });
  ASSERT_TRUE(fs::exists(out));
  EXPECT_EQ(Tool("exiftool -s3 -Make '" + out + "'"), "Canon");
  EXPECT_EQ(Tool("exiftool -s3 -Model '" + out + "'"), Tool("exiftool -s3 -Model '" + photo + "'"));
  EXPECT_EQ(Tool("exiftool -s3 -DateTimeOriginal '" + out + "'"), Tool("exiftool -s3 -DateTimeOriginal '" + photo + "'"));
  // No setting stored yet: the save takes the default of the stored setting, not 100.
  EXPECT_EQ(Tool("identify -format %Q '" + out + "'"), "92");
}

// Ctrl+V is "New Layer From Current Object"; with no current object it pastes the clipboard's
// picture as a new layer, with nothing on the clipboard it says so; with an object it keeps its
// own meaning.
TEST_F(EverydayUseTest, CtrlVPastesTheClipboardWhenThereIsNoCurrentObject) {
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {Picture("base.png", qRgb(255, 255, 255), 40, 30)});
    ASSERT_TRUE(CurOutput);
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    ASSERT_TRUE(ObjectContainer->IsEmpty(-1));
    // The Layer menu opened once first: its preparation must leave the key alive.
    if (QMenu* m = W.findChild<QMenu*>(QStringLiteral("ImageLayer1"))) emit m->aboutToShow();

    QGuiApplication::clipboard()->clear();
    QApplication::processEvents();
    QTest::keyClick(&W, Qt::Key_V, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(CurProject->numlayers(), 0);
    EXPECT_NE(W.statusBar()->currentMessage().indexOf(QStringLiteral("clipboard")), -1)
        << W.statusBar()->currentMessage().toStdString();

    QImage clip(6, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) clip.setPixel(x, y, qRgb(40 * x, 60 * y, 7));
    QGuiApplication::clipboard()->setImage(clip);
    QApplication::processEvents();
    QTest::keyClick(&W, Qt::Key_V, Qt::ControlModifier);
    QApplication::processEvents();
    ASSERT_EQ(CurProject->numlayers(), 1);
    TBitmap pasted;
    Layer_GetBitmap(false, 1, pasted);
    ASSERT_EQ(pasted.Width(), 6);
    ASSERT_EQ(pasted.Height(), 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(pasted.PixelColor(x, y), RGB(40 * x, 60 * y, 7)) << x << "," << y;
    // One undo step, which takes the pasted layer out of the list again.
    WaitForBackgroundSaves();
    QTest::keyClick(&W, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(CurProject->numlayers(), 0);

    // With a current object (Ctrl+C of the whole picture) Ctrl+V makes the layer of the object,
    // whatever the clipboard holds afterwards.
    QTest::keyClick(&W, Qt::Key_C, Qt::ControlModifier);
    QApplication::processEvents();
    ASSERT_FALSE(ObjectContainer->IsEmpty(-1));
    QGuiApplication::clipboard()->setImage(clip);
    QApplication::processEvents();
    QTest::keyClick(&W, Qt::Key_V, Qt::ControlModifier);
    QApplication::processEvents();
    const int32_t n = CurProject->numlayers();
    ASSERT_EQ(n, 1);
    EXPECT_EQ(CurOutput->Img_Layer(n)->w(), 40);
    EXPECT_EQ(CurOutput->Img_Layer(n)->h(), 30);
  });
}

// A camera photo's metadata survives every chain of saves: through formats that hold less of it and
// through the project file and a reopen.
TEST_F(EverydayUseTest, APhotosMetadataSurvivesEveryChainOfSaves) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  if (std::system("exiftool -ver >/dev/null 2>&1") != 0 || std::system("identify -version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "exiftool or ImageMagick missing";
  const std::string icc = "/usr/share/color/icc/sRGB.icc";
  if (!fs::exists(icc)) GTEST_SKIP() << "no sRGB profile to give the photo";
  const std::string photo = root_ + "pictures/camera.jpg";
  fs::copy_file(TestDataPath("pillow/flower.jpg"), photo);
  // An sRGB profile. The JFIF density stays 72 beside the camera's 180 in EXIF: the camera's
  // resolution is the photo's.
  ASSERT_EQ(std::system(("exiftool -q -overwrite_original '-ICC_Profile<=" + icc + "' '" + photo + "'").c_str()), 0);
  auto facts = [](const std::string& F) {
    std::vector<std::string> out;
    for (const char* tag :
         {"Make", "Model", "DateTimeOriginal", "IFD0:XResolution", "IFD0:YResolution", "IFD0:ResolutionUnit"})
      out.push_back(std::string(tag) + "=" + Tool(std::string("exiftool -s3 -") + tag + " '" + F + "'"));
    // The maker notes: every Canon tag with its value.
    out.push_back("Canon=" + Tool("exiftool -s -Canon:all '" + F + "' | md5sum"));
    out.push_back("ICC=" + Tool("identify -format '%[icc:description]' '" + F + "'"));
    return out;
  };
  const std::vector<std::string> want = facts(photo);
  ASSERT_EQ(want[0], "Make=Canon");
  ASSERT_NE(want[6], "Canon=" + Tool("printf '' | md5sum"));
  ASSERT_NE(want[7], "ICC=");

  struct Chain {
    const char* Name;
    std::vector<std::string> Steps;  // file names saved one after the other; "reopen" opens the last
  };
  const std::vector<Chain> chains{{"JPEG, PNG, JPEG", {"c1.png", "c1.jpg"}},
                                  {"JPEG, TIFF, JPEG", {"c2.tif", "c2.jpg"}},
                                  {"JPEG, project, reopen, JPEG", {"c3.zlp", "reopen", "c3.jpg"}}};
  RunProgram([&](TFormMain_Zarvo& W) {
    GlobalOptions->Opt_IO_SaveDlgStyle = sd_WindowsStyle;
    std::string next;
    W.OnChooseSaveFile = [&](const std::string&, const std::string&, const std::string&, const std::string&) {
      return next;
    };
    for (const Chain& c : chains) {
      SCOPED_TRACE(c.Name);
      Open(W, {photo});
      ASSERT_TRUE(CurOutput);
      std::string last;
      for (const std::string& step : c.Steps) {
        if (step == "reopen") {
          W.findChild<QAction*>(QStringLiteral("MenuItem_File_CloseAll"))->trigger();
          ASSERT_EQ(ProjectsShell->Numproj(), 0);
          Open(W, {last});
          ASSERT_TRUE(CurOutput);
          continue;
        }
        next = root_ + "documents/" + step;
        const bool project = fs::path(step).extension() == ".zlp";
        QAction* save = W.findChild<QAction*>(project ? QStringLiteral("MenuItem_File_SaveZarvo")
                                                      : QStringLiteral("MenuItem_File_SaveFile"));
        ASSERT_TRUE(save && save->isEnabled()) << step;
        save->trigger();
        ASSERT_TRUE(fs::exists(next)) << next;
        last = next;
        // Every picture file on the way holds what its format can: PNG the EXIF in eXIf, the
        // profile in iCCP and the resolution in pHYs; TIFF the EXIF directory, the profile tag
        // and the resolution with its unit.
        if (project) continue;
        EXPECT_EQ(facts(next), want) << next;
        if (fs::path(step).extension() == ".png")
          EXPECT_EQ(Tool("exiftool -s3 -PNG:PixelsPerUnitX -PNG:PixelsPerUnitY -PNG:PixelUnits '" + next + "'"),
                    "7087\n7087\nmeters");
      }
    }
  });
}

TEST_F(EverydayUseTest, NoTwoCommandsOrMenusShareAKey) {
  RunProgram([&](TFormMain_Zarvo& W) {
    std::map<QString, QString> owner;  // key sequence -> the action that has it
    std::vector<std::string> clashes;
    auto claim = [&](const QKeySequence& K, const QString& Who) {
      if (K.isEmpty()) return;
      const QString key = K.toString();
      auto [it, fresh] = owner.emplace(key, Who);
      if (!fresh && it->second != Who) clashes.push_back((key + ": " + it->second + " / " + Who).toStdString());
    };
    // The window's own shortcuts (every action of the window's context, once each).
    std::set<QAction*> seen;
    for (QAction* a : W.findChildren<QAction*>()) {
      if (!seen.insert(a).second || a->shortcutContext() != Qt::WindowShortcut) continue;
      for (const QKeySequence& k : a->shortcuts()) claim(k, a->objectName().isEmpty() ? a->text() : a->objectName());
    }
    // The menu bar's letters are Alt keys of the same window.
    for (QAction* m : W.menuBar()->actions()) {
      const QKeySequence k = QKeySequence::mnemonic(m->text());
      claim(k, QStringLiteral("menu ") + m->text());
    }
    EXPECT_TRUE(clashes.empty()) << ::testing::PrintToString(clashes);
    // The platform's standard keys where they are free.
    QAction* undo = W.findChild<QAction*>(QStringLiteral("Undo2"));
    QAction* redo = W.findChild<QAction*>(QStringLiteral("Redo2"));
    ASSERT_TRUE(undo && redo);
    EXPECT_EQ(undo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(redo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
  });
}

// Counts the paint events of a window and its children.
class PaintCounter : public QObject {
public:
  explicit PaintCounter(QWidget* Window) {
    Window->installEventFilter(this);
    for (QWidget* w : Window->findChildren<QWidget*>()) w->installEventFilter(this);
  }
  int Paints = 0, Layouts = 0;

protected:
  bool eventFilter(QObject*, QEvent* E) override {
    if (E->type() == QEvent::Paint) ++Paints;
    if (E->type() == QEvent::LayoutRequest) ++Layouts;
    return false;
  }
};

TEST_F(EverydayUseTest, TheLayersWindowRestsWhileNothingHappens) {
  const std::string a = Picture("a.png", qRgb(255, 0, 0), 300, 200);
  const std::string small = Picture("small.png", qRgb(250, 250, 250), 64, 48);
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {a, small});
    ASSERT_TRUE(CurOutput);
    QWidget* layers = W.FormLayers;
    ASSERT_NE(layers, nullptr);
    ASSERT_TRUE(LoopUntil([&] { return layers->isVisible(); }));
    QTest::qWait(300);  // the first showing settles
    PaintCounter counter(layers), main(&W);
    QTest::qWait(1000);
    EXPECT_EQ(counter.Paints, 0);
    EXPECT_EQ(counter.Layouts, 0);
    EXPECT_LE(main.Paints, 2);
    EXPECT_EQ(main.Layouts, 0);
  });
}

}  // namespace


TEST_F(EverydayUseTest, UnsupportedVariantsTruncatedAndIncompleteFilesAreToldApart) {
  auto write = [&](const std::string& Name, const std::string& Bytes) {
    const std::string p = root_ + "pictures/" + Name;
    std::ofstream(p, std::ios::binary) << Bytes;
    return p;
  };
  // A run-length coded 4-bit Targa (valid, not read here), a PPM header with no pixels, a PPM cut
  // after its first row of two.
  const std::string tga = write("rle4.tga", std::string("\0\0\x0B\0\0\0\0\0\0\0\0\0\x08\0\x02\0\x04\x20\x87\xFF\x87\x00", 22));
  const std::string head = write("head.ppm", "P6\n4600 4600\n255\n");
  const std::string cut = write("cut.ppm", "P6\n2 2\n255\n" + std::string("\xC8\x00\x00\xC8\x00\x00", 6));
  RunProgram([&](TFormMain_Zarvo& W) {
    auto message = CatchNextMessage();
    Open(W, {tga, head, cut});
    ASSERT_EQ(ProjectsShell->Numproj(), 1);
    EXPECT_EQ(ProjectsShell->Proj(0)->FileName_Current(), cut);
    EXPECT_NE(message->find(tga + ": this kind of TGA file is not supported: grey pictures of 4 bits a pixel"), std::string::npos)
        << *message;
    EXPECT_NE(message->find(head + ": the file is damaged: it ends before its picture data (truncated)"),
              std::string::npos)
        << *message;
    EXPECT_NE(message->find("This file is incomplete"), std::string::npos) << *message;
    EXPECT_NE(message->find("\n" + cut), std::string::npos) << *message;
    // What the cut file holds is there: its first row red, the missing row black.
    EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(1, 0), RGB(200, 0, 0));
    EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(1, 1), RGB(0, 0, 0));
  });
}

TEST_F(EverydayUseTest, APageOfAMultiPageTiffSavedBackKeepsTheOtherPages) {
  if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0) GTEST_SKIP() << "PIL missing";
  const std::string file = root_ + "pictures/pages.tif";
  ASSERT_EQ(std::system(("/usr/bin/python3 -c \"from PIL import Image\n"
                         "p = [Image.new('RGB', (8, 6), (r, 0, 0)) for r in (200, 40, 0)]\n"
                         "p[0].save('" + file + "', save_all=True, append_images=p[1:])\"").c_str()),
            0);
  auto reds = [&] {
    return Tool("/usr/bin/python3 -c \"from PIL import Image, ImageSequence\n"
                "print(*[p.convert('RGB').getpixel((0, 0))[0] for p in ImageSequence.Iterator(Image.open('" + file +
                "'))])\"");
  };
  ASSERT_EQ(reds(), "200 40 0");
  RunProgram([&](TFormMain_Zarvo& W) {
    OpenPage(W, file, 2, 3);
    ASSERT_EQ(ProjectsShell->Numproj(), 1);
    EXPECT_EQ(CurOutput->Back_BMP()->PixelColor(0, 0), RGB(40, 0, 0));
    W.findChild<QAction*>(QStringLiteral("InvertColors1"))->trigger();
    WaitForBackgroundSaves();
    GlobalOptions->Opt_IO_SaveDlgStyle = sd_WindowsStyle;
    W.OnChooseSaveFile = [&](const std::string&, const std::string&, const std::string&, const std::string&) {
      return file;
    };
    W.findChild<QAction*>(QStringLiteral("MenuItem_File_SaveFile"))->trigger();
  });
  // The saved page took its own place; the other two are as they were.
  EXPECT_EQ(reds(), "200 215 0");
}

TEST_F(EverydayUseTest, FilesCutInsideTheirPixelsOpenWithWhatTheyHoldAndSaySo) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0) GTEST_SKIP() << "PIL missing";
  // Pillow's own writers make the formats the test images lack, from the same 128 x 128 hopper: a
  // run-length coded Targa (rows stored bottom up), a PCX of three planes and a JPEG 2000 code
  // stream of 16 tiles, and a progressive JPEG.
  const std::string made = root_ + "pictures/made-";
  ASSERT_EQ(std::system(("/usr/bin/python3 -c \"from PIL import Image\n"
                         "im = Image.open('" + TestDataPath("pillow/hopper.ppm").string() + "').convert('RGB')\n"
                         "im.save('" + made + "hopper.tga', compression='tga_rle')\n"
                         "im.save('" + made + "hopper.pcx')\n"
                         "im.save('" + made + "hopper.j2k', tile_size=(32, 32))\n"
                         "im.save('" + made + "progressive.jpg', progressive=True, quality=90)\"").c_str()),
            0);
  auto read = [](const std::string& File) {
    std::ifstream in(File, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // Each valid file is copied whole and cut at Keep of its bytes, inside its pixels. Rows [From, To)
  // lie before the cut in every case (the cursor's and the Targa's rows are stored bottom up); row
  // Lost lies after it.
  struct Case {
    std::string File;
    double Keep;
    int From, To, Lost;
  } cases[] = {
      {TestDataPath("pillow/hopper.gif").string(), 0.6, 0, 32, 127},   // LZW
      {TestDataPath("pillow/hopper.iccprofile.tif").string(), 0.6, 0, 32, 127},  // one uncompressed strip after the directory
      {TestDataPath("pillow/hopper.png").string(), 0.6, 0, 32, 127},   // deflate
      {TestDataPath("pillow/hopper.jpg").string(), 0.6, 0, 32, 127},   // baseline
      {TestDataPath("pillow/deerstalker.cur").string(), 0.6, 14, 32, 4},  // 32 x 32 x 32 bits from offset 62: 19 rows
      {made + "hopper.tga", 0.6, 64, 128, 10},
      {made + "hopper.pcx", 0.6, 0, 64, 127},
      {made + "hopper.j2k", 0.6, 0, 64, 127},  // tiles of 32 x 32 in rows of four: the third row is cut
      // Two layers, their channels one after another; the file ends inside the background layer's
      // blue rows (raw, 128 bytes each from byte 61,390): rows 0 to 66 are whole, the blue of the
      // rows below is missing, and the second layer.
      {TestDataPath("pillow/hopper.psd").string(), 70000.0 / 175119, 0, 66, 100},
  };
  std::vector<std::string> files;
  for (const Case& c : cases) {
    const std::string bytes = read(c.File);
    ASSERT_GT(bytes.size(), 100u) << c.File;
    const std::string name = fs::path(c.File).filename().string();
    const std::string whole = root_ + "pictures/whole-" + name, cut = root_ + "pictures/cut-" + name;
    std::ofstream(whole, std::ios::binary) << bytes;
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, static_cast<size_t>(bytes.size() * c.Keep));
    files.push_back(cut);
    files.push_back(whole);
  }
  // Files that lack nothing but their end marker show their whole picture (a JPEG's says it ends
  // before its end marker, as djpeg warns); a progressive JPEG cut before its last scan lacks
  // pixels (every row is there, each blurred).
  std::vector<std::pair<std::string, std::string>> unended;  // the file without its end marker, the whole one
  for (const std::string& f : {TestDataPath("pillow/hopper.jpg").string(), made + "progressive.jpg", made + "hopper.j2k"}) {
    const std::string bytes = read(f);
    ASSERT_EQ(bytes.substr(bytes.size() - 2), std::string("\xFF\xD9", 2)) << f;
    const std::string name = fs::path(f).filename().string();
    unended.emplace_back(root_ + "pictures/unended-" + name, root_ + "pictures/ended-" + name);
    std::ofstream(unended.back().first, std::ios::binary) << bytes.substr(0, bytes.size() - 2);
    std::ofstream(unended.back().second, std::ios::binary) << bytes;
  }
  const std::string lastScanCut = root_ + "pictures/last-scan-cut.jpg";
  {
    const std::string bytes = read(made + "progressive.jpg");
    std::ofstream(lastScanCut, std::ios::binary) << bytes.substr(0, bytes.rfind("\xFF\xDA"));
  }
  for (const auto& [unendedFile, whole] : unended) {
    files.push_back(unendedFile);
    files.push_back(whole);
  }
  files.push_back(lastScanCut);
  RunProgram([&](TFormMain_Zarvo& W) {
    auto message = CatchNextMessage();
    Open(W, files);
    ASSERT_EQ(ProjectsShell->Numproj(), static_cast<int>(files.size())) << *message;
    EXPECT_EQ(message->find("could not be opened"), std::string::npos) << *message;
    EXPECT_NE(message->find("These files are incomplete"), std::string::npos) << *message;
    // Each project's picture as the program shows it, row by row.
    auto picture = [&](int Project) {
      if (ProjectsShell->CurProj_idx() != Project) {
        W.Project_Deactivate();
        W.Project_Activate(Project);
      }
      WaitForBackgroundSaves();
      const TBitmap* b = CurOutput->Back_BMP();
      std::vector<std::vector<TColor>> rows(static_cast<size_t>(b->Height()));
      for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < b->Width(); ++x) rows[static_cast<size_t>(y)].push_back(b->PixelColor(x, y));
      return rows;
    };
    const std::string listed = *message + "\n";
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      EXPECT_NE(listed.find("\n" + files[2 * i] + "\n"), std::string::npos) << c.File << "\n" << *message;
      EXPECT_EQ(message->find(files[2 * i + 1]), std::string::npos) << c.File << ": the whole copy is no news";
      const auto cut = picture(static_cast<int>(2 * i)), whole = picture(static_cast<int>(2 * i + 1));
      ASSERT_EQ(cut.size(), whole.size()) << c.File;
      for (int y = c.From; y < c.To; ++y)
        EXPECT_EQ(cut[static_cast<size_t>(y)], whole[static_cast<size_t>(y)]) << c.File << ": row " << y << " lies before the cut";
      const auto& lostCut = cut[static_cast<size_t>(c.Lost)];
      const auto& lostWhole = whole[static_cast<size_t>(c.Lost)];
      int lost = 0;
      for (size_t x = 0; x < lostWhole.size(); ++x) lost += lostCut[x] != lostWhole[x];
      EXPECT_GT(lost, static_cast<int>(lostWhole.size()) / 2) << c.File << ": row " << c.Lost << " lies after the cut";
    }
    // Listed after the words for files that lack only their end marker.
    const size_t endless = listed.find("incomplete (it ends before its end marker; the whole picture is shown):\n\n");
    EXPECT_NE(endless, std::string::npos) << *message;
    for (size_t i = 0; i < unended.size(); ++i) {
      const auto& [unendedFile, whole] = unended[i];
      if (fs::path(unendedFile).extension() == ".jpg")
        EXPECT_NE(listed.find("\n" + unendedFile + "\n", endless), std::string::npos) << unendedFile << "\n" << *message;
      else
        EXPECT_EQ(message->find(unendedFile), std::string::npos) << unendedFile << " lacks no pixels\n" << *message;
      EXPECT_EQ(message->find(whole), std::string::npos) << whole << ": the whole copy is no news";
      const int at = static_cast<int>(2 * (std::size(cases) + i));
      EXPECT_EQ(picture(at), picture(at + 1)) << unendedFile;
    }
    EXPECT_NE(listed.find("\n" + lastScanCut + "\n"), std::string::npos) << *message;
  });
}

TEST_F(EverydayUseTest, APhotoshopFileOf32BitsAChannelIsAKindNotSupported) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  // psd-tools' 32-bit document, also under a name that does not say PSD.
  std::vector<std::string> files;
  for (const char* name : {"deep.psd", "deep.bin"}) {
    files.push_back(root_ + "pictures/" + name);
    fs::copy_file(TestDataPath("psd-tools/32bit5x5.psd"), files.back());
  }
  RunProgram([&](TFormMain_Zarvo& W) {
    auto message = CatchNextMessage();
    Open(W, files);
    EXPECT_EQ(ProjectsShell->Numproj(), 0);
    for (const std::string& f : files)
      EXPECT_NE(message->find(f + ": this kind of PSD file is not supported: pictures of 32 bits a channel cannot be read"),
                std::string::npos)
          << *message;
    EXPECT_EQ(message->find("damaged"), std::string::npos) << *message;
  });
}
