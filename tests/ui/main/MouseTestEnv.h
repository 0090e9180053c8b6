// A running main window without the program around it: private folders and settings, the engine
// singletons the tools need, and one open 60 x 40 white picture shown offscreen. The pointer the
// window reads is the test's own (Pointer), and picture points become display points through the
// display's current mapping.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "editor/core/Zarvo_Editor_DisplayCoords.h"
#include "editor/core/Zarvo_Editor_Functions.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "editor/tools/Zarvo_Editor_Brush_Types.h"
#include "editor/tools/Zarvo_Editor_DrawingEngine.h"
#include "editor/tools/Zarvo_Editor_Tool_Types.h"
#include "imaging/codecs/CodecRoutes.h"
#include "imaging/core/PxStaticInit.h"
#include "imaging/io/PxFormatEntries.h"
#include "imaging/processing/PixoProc.h"
#include "MainWindowEngines.h"
#include "ui/main/FormMain_Display.h"
#include "ui/main/FormMain_Zarvo.h"

class MouseTestEnv : public ::testing::Test {
protected:
  void SetUp() override {
    savedVisible_ = {FloatingWindows_Visible_Tools, FloatingWindows_Visible_Layers, FloatingWindows_Visible_Histogram,
                     FloatingWindows_Visible_Gradients, FloatingWindows_Visible_Textures};
    oldTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    std::string tmpl = oldTmp_ + "/mouse-XXXXXX";
    root_ = std::string(::mkdtemp(tmpl.data())) + "/";
    for (const char* d : {"config", "data", "documents", "tmp", "pictures"})
      std::filesystem::create_directories(root_ + d);
    setenv("XDG_CONFIG_HOME", (root_ + "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "data").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (root_ + "documents").c_str(), 1);
    setenv("TMPDIR", (root_ + "tmp").c_str(), 1);
    MainWindowEngines_Start();

    W = std::make_unique<TFormMain_Zarvo>();
    W->InitializeInstance();
    MainWindowEngines_WireProjects(W.get());
    W->OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return mrYes; };
    W->OnGetDisplayPos = [this] {
      ++PointerReads;
      return Pointer;
    };
    W->resize(900, 700);
    W->show();
    QApplication::processEvents();

    TBitmap pic;
    pic.SetPixelFormat(pf24bit);
    pic.SetSize(60, 40);
    pic.Canvas()->Brush()->SetColor(clWhite);
    pic.Canvas()->FillRect(TRect{0, 0, 60, 40});
    W->Project_NewFromBMP(&pic, "", 72, 72, false, 0, true);
    QApplication::processEvents();
    ASSERT_TRUE(CurOutput);
    ASSERT_TRUE(W->Image1->isVisible());
    // A known mapping: picture pixel = display pixel.
    ::ZoomFactor = 1.0f;
    ::ScrollX = ::ScrollY = 0;
    ::DisplayOriginX = ::DisplayOriginY = 0;
  }

  void TearDown() override {
    if (W) {
      W->close();
      W.reset();
    }
    QApplication::processEvents();
    MainWindowEngines_Stop();
    setenv("TMPDIR", oldTmp_.c_str(), 1);
    std::filesystem::remove_all(root_);
    // The palettes' remembered visibility lives in the program's globals: the next test starts
    // as this one did.
    FloatingWindows_Visible_Tools = savedVisible_[0];
    FloatingWindows_Visible_Layers = savedVisible_[1];
    FloatingWindows_Visible_Histogram = savedVisible_[2];
    FloatingWindows_Visible_Gradients = savedVisible_[3];
    FloatingWindows_Visible_Textures = savedVisible_[4];
  }

  // The display point of a picture point.
  static QPoint Screen(TPoint P) { return QPoint(PictureToScreenX_Round(P.X), PictureToScreenY_Round(P.Y)); }

  void Mouse(QEvent::Type Type, TPoint PicturePoint, Qt::KeyboardModifiers Mods = Qt::NoModifier,
             Qt::MouseButton Button = Qt::LeftButton) {
    const QPoint s = Screen(PicturePoint);
    Pointer = TPoint{s.x(), s.y()};
    const Qt::MouseButton b = Type == QEvent::MouseMove ? Qt::NoButton : Button;
    const Qt::MouseButtons held =
        Type == QEvent::MouseButtonRelease ? Qt::NoButton : (Type == QEvent::MouseMove ? heldButtons_ : Qt::MouseButtons(Button));
    if (Type == QEvent::MouseButtonPress) heldButtons_ = Button;
    if (Type == QEvent::MouseButtonRelease) heldButtons_ = Qt::NoButton;
    QMouseEvent e(Type, QPointF(s), W->Image1->mapToGlobal(QPointF(s)), b, held, Mods);
    QCoreApplication::sendEvent(W->Image1, &e);
  }
  // Holds the pointer at a picture point until the window (its display timer or the painting
  // thread) has read it a few times.
  void HoldAt(TPoint P) {
    const QPoint s = Screen(P);
    Pointer = TPoint{s.x(), s.y()};
    const int64_t n0 = PointerReads;
    EXPECT_TRUE(QTest::qWaitFor([&] { return PointerReads >= n0 + 3; }, 10000)) << "the pointer was not followed";
  }
  void Press(TPoint P, Qt::KeyboardModifiers Mods = Qt::NoModifier) { Mouse(QEvent::MouseButtonPress, P, Mods); }
  void MoveTo(TPoint P) { Mouse(QEvent::MouseMove, P); }
  void Release(TPoint P) { Mouse(QEvent::MouseButtonRelease, P); }

  // A new opaque image layer of one colour at (x, y), made active.
  int32_t AddLayer(int32_t x, int32_t y, int32_t w, int32_t h, TColor Color) {
    TZarvoObject obj;
    obj.Name = "layer";
    obj.Bmp = std::make_shared<TBitmap>();
    obj.Bmp->SetPixelFormat(pf32bit);
    obj.Bmp->SetSize(w, h);
    for (int32_t j = 0; j < h; ++j) {
      auto* p = static_cast<uint8_t*>(obj.Bmp->ScanLine(j));
      for (int32_t i = 0; i < w; ++i, p += 4) {
        p[0] = GetBValue(Color);
        p[1] = GetGValue(Color);
        p[2] = GetRValue(Color);
        p[3] = AlphaConst;
      }
    }
    const int32_t idx = Layer_NewFromObject(obj, false, -1);
    CurOutput->Img_Layer(idx)->Setx(x);
    CurOutput->Img_Layer(idx)->Sety(y);
    Layer_SetActive(idx);
    return idx;
  }

  std::unique_ptr<TFormMain_Zarvo> W;
  std::array<bool, 5> savedVisible_{};
  TPoint Pointer;
  int64_t PointerReads = 0;
  std::string root_, oldTmp_;
  Qt::MouseButtons heldButtons_ = Qt::NoButton;
};
