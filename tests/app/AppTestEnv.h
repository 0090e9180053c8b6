// Runs the whole program inside a test: private settings, data and temporary folders, a socket
// name of the test's own, a screen of a known size, and a message loop that is the test's body.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QImage>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../ui/main/UITestHelpers.h"
#include "App_Startup.h"
#include "editor/core/Zarvo_Editor_DisplayCoords.h"
#include "editor/core/Zarvo_Editor_FileFormats_Defs.h"
#include "editor/core/Zarvo_Editor_IO.h"
#include "imaging/codecs/CodecRoutes.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "imaging/core/PxUtils.h"
#include "platform/Classes.h"
#include "ui/dialogs/FrmRawImportOptions.h"
#include "ui/dialogs/FrmSave.h"
#include "ui/dialogs/SavePictureLogic.h"
#include "ui/main/FormMain_Zarvo.h"

// A menu command of the main window, as a click on its item gives it: it must be there and enabled.
inline void TriggerAction(TFormMain_Zarvo& W, const char* Name) {
  QAction* a = W.findChild<QAction*>(QString::fromLatin1(Name));
  ASSERT_NE(a, nullptr) << Name;
  ASSERT_TRUE(a->isEnabled()) << Name;
  a->trigger();
}

// A file dropped on the main window, as the desktop drops it.
inline void Drop(TFormMain_Zarvo& W, const std::string& File) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(File))});
  const QPoint at(W.width() / 2, W.height() / 2);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&W, &enter);
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&W, &drop);
}

// File > Open's dialog chooses Open and File > Save's gives Save, as they stand when the command
// asks: a test sets them before each command.
inline void AnswerFileDialogs(TFormMain_Zarvo& W, const std::string& Open, const std::string& Save) {
  W.OnChooseOpenFiles = [&Open](const std::string&, const std::string&, const std::string&) {
    return std::vector<std::string>{Open};
  };
  W.OnChooseSaveFile = [&Save](const std::string&, const std::string&, const std::string&, const std::string&) {
    return Save;
  };
}

// The camera-raw options dialog that the next command opens, answered with OK as it stands: true
// in the result once it was (a failure when another window comes instead).
inline std::shared_ptr<bool> AnswerRawOptionsWithOk() {
  auto answered = std::make_shared<bool>(false);
  OnNextModal([answered](QWidget* Dlg) {
    auto* f = dynamic_cast<TFormRawImport_Options*>(Dlg);
    ASSERT_NE(f, nullptr) << "not the raw options dialog";
    *answered = true;
    QTest::mouseClick(f->OKBtn, Qt::LeftButton);
  });
  return answered;
}

// Layer > New blank layer, its dialog answered with OK: filled or not, with Name and the size
// Size when given, else as the dialog proposes.
inline void NewBlankLayer(TFormMain_Zarvo& W, bool Filled, const QString& Name = {}, QSize Size = {}) {
  OnNextModal([=](QWidget* Dlg) {
    if (Size.isValid()) {
      Dlg->findChild<QSpinBox*>(QStringLiteral("PrismaIntEdit1"))->setValue(Size.width());
      Dlg->findChild<QSpinBox*>(QStringLiteral("PrismaIntEdit2"))->setValue(Size.height());
    }
    Dlg->findChild<QCheckBox*>(QStringLiteral("cb_Filled"))->setChecked(Filled);
    if (!Name.isEmpty()) Dlg->findChild<QLineEdit*>(QStringLiteral("Edit_Name"))->setText(Name);
    static_cast<QDialog*>(Dlg)->accept();
  });
  TriggerAction(W, "BlankLayer1");
}

class AppTestEnv : public ::testing::Test {
protected:
  void SetUp() override {
    oldTmp_ = std::getenv("TMPDIR");
    std::string tmpl = oldTmp_ + "/app-XXXXXX";
    root_ = std::string(::mkdtemp(tmpl.data())) + "/";
    for (const char* d : {"config", "data", "documents", "tmp", "pictures"})
      std::filesystem::create_directories(root_ + d);
    setenv("XDG_CONFIG_HOME", (root_ + "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "data").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (root_ + "documents").c_str(), 1);
    setenv("TMPDIR", (root_ + "tmp").c_str(), 1);
    // An earlier test of this process may have shut a program down, and its image-library settings
    // with it: the readers' coders are set up again as the program's start-up sets them.
    PxInstallDefaultCodecHooks();
    // The display's zoom is the process's: each program starts at its first, as a fresh start has it.
    ::ZoomFactor = 1.0f;
  }
  void TearDown() override {
    setenv("TMPDIR", oldTmp_.c_str(), 1);
    std::filesystem::remove_all(root_);
  }

  // A picture of one colour (with a different top-left pixel) written as Name in the pictures folder.
  std::string Picture(const std::string& Name, QRgb Color, int W = 24, int H = 16) {
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(Color);
    img.setPixel(0, 0, qRgb(1, 2, 3));
    const std::string path = root_ + "pictures/" + Name;
    EXPECT_TRUE(img.save(QString::fromStdString(path), nullptr, 100));
    return path;
  }

  void Open(TFormMain_Zarvo& W, const std::vector<std::string>& Files) {
    TStringList sl;
    for (const std::string& f : Files) sl.Add(f);
    W.processparameters(sl, false, true);
  }

  // Opens File, a picture of Pages pages, as the program opens it, page Page (counting from 1)
  // chosen when it asks which pages to take.
  void OpenPage(TFormMain_Zarvo& W, const std::string& File, int Page, int Pages) {
    struct TRestore {
      TIO_FrameRangeQuery Was = IO_FrameRangeQueryHook;
      ~TRestore() { IO_FrameRangeQueryHook = Was; }
    } restore;
    bool asked = false;
    IO_FrameRangeQueryHook = [&](const std::string&, TIO_FrameRangeValue* V) {
      asked = true;
      EXPECT_EQ(V[1].Max, Pages - 1) << "the pages offered";
      V[0].Value = Page - 1;
      V[1].Value = Page - 1;
      return true;
    };
    Open(W, {File});
    EXPECT_TRUE(asked) << "the program did not ask which pages of " << File;
  }

  // Runs the program; Body runs as its message loop. The window is closed afterwards (answering
  // Yes to every question) unless the body closed it.
  int RunProgram(const std::function<void(TFormMain_Zarvo& W)>& Body, int ScreenW = 1024, int ScreenH = 768) {
    startup_ = std::make_unique<TZarvo_Startup>();
    TZarvo_Startup& s = *startup_;
    s.SingleInstanceServerName = serverName_.empty() ? root_ + "instance.sock" : serverName_;
    s.OnScreenSize = [=](int& Wd, int& Ht) {
      Wd = ScreenW;
      Ht = ScreenH;
    };
    s.OnShowMessage = [this](const std::string& T) { messages_.push_back(T); };
    s.OnTrace = [this](const std::string& E) { trace_.push_back(E); };
    s.RunMessageLoop = [&s, &Body, this] {
      loopRan_ = true;
      TFormMain_Zarvo& w = *s.MainForm();
      Body(w);
      if (!w.InstanceTerminated()) {
        w.OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return mrYes; };
        w.close();
      }
      return 0;
    };
    return s.Run({});
  }

  std::string root_;
  std::string oldTmp_;
  std::string serverName_;  // the single-instance socket; empty: "instance.sock" in root_
  std::unique_ptr<TZarvo_Startup> startup_;
  std::vector<std::string> trace_;
  std::vector<std::string> messages_;
  bool loopRan_ = false;
};

// A transparent picture whose every pixel differs from its neighbours, its alpha running across.
inline QImage SoftPicture(int W, int H) {
  QImage img(W, H, QImage::Format_ARGB32);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      img.setPixel(x, y, qRgba(x * 255 / (W - 1), y * 255 / (H - 1), (x * 7 + y * 3) & 255, 40 + x * 200 / (W - 1)));
  return img;
}

// Opens the files as File > Open (or the open command Action) does, the files chosen in its dialog;
// the text of the message boxes it shows (each closed with OK), empty when it shows none.
inline std::string OpenThroughTheMenu(TFormMain_Zarvo& W, const std::vector<std::string>& Files,
                                      const char* Action = "MenuItem_File_OpenFile") {
  W.OnChooseOpenFiles = [=](const std::string&, const std::string&, const std::string&) { return Files; };
  std::string text;
  QTimer catcher;
  catcher.setInterval(0);
  QObject::connect(&catcher, &QTimer::timeout, [&text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    text += box->text().toStdString();
    box->accept();
  });
  catcher.start();
  QAction* open = W.findChild<QAction*>(QString::fromLatin1(Action));
  EXPECT_NE(open, nullptr);
  if (open) open->trigger();
  return text;
}

// The program's own save dialog that the save command opened, if it shows.
inline TForm_Save* ShownSaveDialog() {
  TForm_Save* f = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = dynamic_cast<TForm_Save*>(w); d && d->isVisible()) f = d;
  return f;
}

// A click at the middle of Control, delivered to Form's window as the window system delivers it.
inline void Click(QWidget* Form, QWidget* Control) {
  QTest::mouseClick(Form->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                    Control->mapTo(Form, Control->rect().center()));
}

// The program's own dialog, as a user works it: the type of Path's extension picked in the type
// list by keyboard, then the type's own choices (Choose), the whole path typed into the name box,
// Save clicked, the dialog closed; every key and click through the window. With Messages, the
// dialog's questions are answered OK and kept there.
inline void SaveThroughOwnDialog(const std::string& Path, std::vector<std::string>* Messages = nullptr,
                                 const std::function<void(TForm_Save*, QWindow*)>& Choose = {}) {
  TForm_Save* f = ShownSaveDialog();
  ASSERT_NE(f, nullptr) << "the save dialog did not open";
  if (Messages)
    f->OnAsk = [Messages](const std::string& M, TMsgDlgType, TMsgDlgButtons) {
      Messages->push_back(M);
      return mrOk;
    };
  QWindow* win = f->windowHandle();
  ASSERT_NE(win, nullptr);
  // The entry whose type gives the path's extension (JPEG 2000's file or code stream on its page).
  const std::string ext = PxAnsiUpperCase(std::filesystem::path(Path).extension().string());
  int entry = -1, fileType = 0;
  for (int i = 0; i < kSaveDlg_TypeCount && entry < 0; ++i)
    for (int t = 0; t < 2 && entry < 0; ++t)
      if (PxAnsiUpperCase(SaveDlg_Extension(SaveDlg_Type(i).FormatId, t)) == ext) entry = i, fileType = t;
  ASSERT_GE(entry, 0) << Path;
  f->ComboBox_FileExtensions->setFocus();
  QTest::keyClick(win, Qt::Key_Home);
  for (int i = 0; i < entry; ++i) QTest::keyClick(win, Qt::Key_Down);
  ASSERT_EQ(f->ComboBox_FileExtensions->currentIndex(), entry);
  if (SaveDlg_Type(entry).FormatId == 10) {
    f->CB_JP2_FileType->setFocus();
    QTest::keyClick(win, Qt::Key_Home);
    for (int i = 0; i < fileType; ++i) QTest::keyClick(win, Qt::Key_Down);
    ASSERT_EQ(f->CB_JP2_FileType->currentIndex(), fileType);
  }
  // What the page says of the picture's colours comes once they are counted.
  ASSERT_TRUE(QTest::qWaitFor([f] { return f->ViewsReady(); }, 30000));
  if (Choose) Choose(f, win);
  Click(f, f->Edit_Name);
  QTest::keyClick(win, Qt::Key_A, Qt::ControlModifier);
  const std::string base = Path.substr(0, Path.rfind('.'));
  for (char c : base) QTest::keyClick(win, c);
  ASSERT_EQ(f->AttachedFileName_Complete, Path);
  Click(f, f->Button_Save);
  Click(f, f->Button_Close);
  QApplication::processEvents();
}
inline void SaveThroughOwnDialog(const std::string& Path, std::vector<std::string>& Messages,
                                 const std::function<void(TForm_Save*, QWindow*)>& Choose = {}) {
  SaveThroughOwnDialog(Path, &Messages, Choose);
}
