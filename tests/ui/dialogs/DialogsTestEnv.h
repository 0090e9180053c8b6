// A main window with a project in memory for the dialog tests: the dialogs are opened through the
// main window's commands, as the program opens them.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QTest>
#include <QWindow>
#include <algorithm>

#include "../main/UITestHelpers.h"
#include "ui/main/Slider.h"
#include "FormMain_Zarvo.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerBlend.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "imaging/core/BlendingEngine.h"

// A dialog's preview at 1:1 (the preview refreshed, Apply not yet clicked) is the very pixels its
// Apply makes: inside the box the preview moved off the source and equals the result pixel for
// pixel. On a picture wider than the box (PartShown) the box must show only a part of it.
template <class TForm>
void ExpectActualSizePreviewIsApply(TForm* f, bool PartShown) {
  const TRect r = f->Pipeline().LastRect();
  ASSERT_GT(r.Width(), 0);
  if (PartShown) EXPECT_LT(r.Width(), f->Pipeline().Source(false).Width()) << "the box shows the whole picture";
  TBitmap preview;
  preview.Assign(f->Pipeline().Displayed());
  ASSERT_EQ(preview.Width(), f->Pipeline().Source(false).Width());
  int64_t moved = 0;
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    for (int32_t x = r.Left; x < r.Right; ++x)
      moved += preview.PixelColor(x, y) != f->Pipeline().Source(false).PixelColor(x, y);
  EXPECT_GT(moved, 0) << "the preview shows the picture unchanged";
  QTest::mouseClick(f->btnApply, Qt::LeftButton);
  const TBitmap& result = f->Pipeline().WorkingCopy();
  int64_t differ = 0;
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    for (int32_t x = r.Left; x < r.Right; ++x) differ += preview.PixelColor(x, y) != result.PixelColor(x, y);
  EXPECT_EQ(differ, 0) << "of " << int64_t(r.Width()) * r.Height() << " pixels";
}

// Drags Slider's thumb with the mouse to the position nearest Target, through Form's window, as
// the window system delivers it; a thumb past the window's edge, which no pointer can take, is
// stepped towards Target by a click on the track.
inline void DragSliderThroughWindow(QWidget* Form, TLSlider* Slider, int32_t Target) {
  const int y = Slider->height() / 2;
  int best = 0;
  for (int x = 0; x < Slider->width(); ++x)
    if (std::abs(Slider->ValueAt(x) - Target) < std::abs(Slider->ValueAt(best) - Target)) best = x;
  QWindow* w = Form->window()->windowHandle();
  ASSERT_NE(w, nullptr);
  const QPoint from = Slider->mapTo(Form->window(), QPoint(Slider->ThumbCenter(), y));
  const QPoint to = Slider->mapTo(Form->window(), QPoint(best, y));
  const QRect inside = Form->window()->rect().adjusted(1, 1, -2, -2);
  if (!inside.contains(from)) {
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(std::clamp(to.x(), inside.left(), inside.right()), to.y()));
    QApplication::processEvents();
    return;
  }
  QTest::mousePress(w, Qt::LeftButton, {}, from);
  QTest::mouseMove(w, (from + to) / 2);
  QTest::mouseMove(w, to);
  QTest::mouseRelease(w, Qt::LeftButton, {}, to);
  QApplication::processEvents();
}

// A click at the middle of Control, through Form's window.
inline void ClickInWindow(QWidget* Form, QWidget* Control) {
  QTest::mouseClick(Form->window()->windowHandle(), Qt::LeftButton, {},
                    Control->mapTo(Form->window(), Control->rect().center()));
  QApplication::processEvents();
}

// Step applied to every pixel of R of a 24-bit picture (its B, G, R bytes): the reference an edit
// of that area is compared with.
inline void ApplyToPixels(TBitmap& B, const TRect& R, const std::function<void(uint8_t*)>& Step) {
  for (int32_t y = R.Top; y < R.Bottom; ++y)
    for (int32_t x = R.Left; x < R.Right; ++x) Step(static_cast<uint8_t*>(B.ScanLine(y)) + 3 * x);
}

class DialogsTestEnv : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = std::string(std::getenv("TMPDIR")) + "/dlg-XXXXXX";
    root_ = std::string(::mkdtemp(tmpl.data())) + "/";
    savedTemp_ = TempFolder;
    TempFolder = root_ + "work/";
    std::filesystem::create_directories(TempFolder);
    engine_ = std::make_unique<TBlendingEngine>(255, -2);
    BlendEngine = engine_.get();
    ProjectsShell_Initialization();
    SelectionMask_Initialization();
    ObjectContainer_Initialization();
    W = std::make_unique<TFormMain_Zarvo>();
    Application_MainFormHandle = W->Handle();
    W->OnAsk = [this](const std::string& Msg, TMsgDlgType, TMsgDlgButtons) {
      asked_.push_back(Msg);
      return answer_;
    };
    OnEditor_ShowMessage = [this](const std::string& T) { asked_.push_back(T); };
    OnEditor_Confirm = [](const std::string&) { return true; };
  }

  // The program's wiring of the projects shell, so a new project becomes current.
  void WireProjectsShell() {
    TFormMain_Zarvo* w = W.get();
    ProjectsShell->OnProject_Added = [w](TObject* S, int32_t I) { w->Handle_Project_Added(S, I); };
    ProjectsShell->OnProjectInitialized = [w](TObject* S, int32_t I) { w->Handle_Project_Initialized(S, I); };
    ProjectsShell->OnProjectLoad_FromBMP = [w](TObject* S, int32_t I, TBitmap* B) { w->Handle_Project_Load_FromBMP(S, I, B); };
    ProjectsShell->OnSetCurrentProject = [w](TObject* S, int32_t I) { w->Handle_Project_SetCurrent(S, I); };
  }

  void TearDown() override {
    if (ProjectsShell) {
      ProjectsShell->OnProject_Added = nullptr;
      ProjectsShell->OnProjectInitialized = nullptr;
      ProjectsShell->OnProjectLoad_FromBMP = nullptr;
      ProjectsShell->OnSetCurrentProject = nullptr;
    }
    if (CurProject && CurOutput) WaitForBackgroundSaves();
    Env_ProjectFinalized();
    W.reset();
    ObjectContainer_Finalization();
    SelectionMask_Finalization();
    ProjectsShell_Finalization();
    BlendEngine = nullptr;
    Application_MainFormHandle = 0;
    OnEditor_ShowMessage = nullptr;
    OnEditor_Confirm = nullptr;
    TempFolder = savedTemp_;
    std::filesystem::remove_all(root_);
  }

  // A current project whose background pixel (x, y) is PatternColor(x, y), or all Plain (cheap for
  // large pictures).
  void NewProject(int32_t w, int32_t h, std::optional<TColor> Plain = std::nullopt) {
    TZarvo_Project* p = ProjectsShell->Project_Add(true);
    CurProject = p;
    W->CurrentProject = p;
    Env_ProjectInitialized();
    TBitmap* bg = CurOutput->Back_BMP();
    bg->SetPixelFormat(pf24bit);
    bg->SetSize(w, h);
    if (Plain) {
      const uint8_t bgr[3] = {GetBValue(*Plain), GetGValue(*Plain), GetRValue(*Plain)};
      for (int32_t y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(bg->ScanLine(y));
        for (int32_t x = 0; x < w * 3; ++x) row[x] = bgr[x % 3];
      }
    } else {
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) bg->SetPixelColor(x, y, PatternColor(x, y));
    }
    p->AutoDefine_Size();
    InitialBitmap_Save(*bg, 0);
    Project_InitWorkArea();
  }

  static TColor PatternColor(int32_t x, int32_t y) { return RGB(uint8_t(x * 3 + 1), uint8_t(y * 5 + 2), uint8_t(x ^ y)); }

  // Every third pixel of a preview label's visible part that a grab of Form covers: the grab
  // shows there the pixel of Shown (the picture the label was given); Check gets it to compare
  // with what the operation gives. Returns how many pixels were compared.
  static int32_t ComparePreviewArea(const QImage& Shot, QWidget* Form, QLabel* Image, const TBitmap& Shown,
                                    const std::function<void(int32_t, int32_t, TColor)>& Check) {
    const QPoint o = Image->mapTo(Form, QPoint(0, 0));
    const QRect visible = Image->visibleRegion().boundingRect();
    int32_t compared = 0;
    for (int32_t y = visible.top(); y <= visible.bottom(); y += 3)
      for (int32_t x = visible.left(); x <= visible.right(); x += 3) {
        if (x >= Shown.Width() || y >= Shown.Height() || !Shot.rect().contains(o + QPoint(x, y))) continue;
        const QRgb g = Shot.pixel(o + QPoint(x, y));
        const TColor c = Shown.PixelColor(x, y) & 0xFFFFFF;
        EXPECT_EQ(RGB(uint8_t(qRed(g)), uint8_t(qGreen(g)), uint8_t(qBlue(g))), c) << x << "," << y;
        if (RGB(uint8_t(qRed(g)), uint8_t(qGreen(g)), uint8_t(qBlue(g))) != c) return compared;
        Check(x, y, c);
        ++compared;
      }
    return compared;
  }

  // A layer of w x h at (x, y), fully opaque, named Name.
  static int32_t AddLayer(int32_t x, int32_t y, int32_t w, int32_t h, const std::string& Name = "L") {
    TZarvoObject o;
    o.Bmp = std::make_shared<TBitmap>();
    o.Bmp->SetPixelFormat(pf24bit);
    o.Bmp->SetSize(w, h);
    for (int32_t j = 0; j < h; ++j)
      for (int32_t i = 0; i < w; ++i) o.Bmp->SetPixelColor(i, j, PatternColor(i + 100, j));
    Bitmap_AddAlpha(*o.Bmp, AlphaConst, 0, 0);
    o.Position = TPoint{x, y};
    o.Name = Name;
    const int32_t n = Layer_NewFromObject(o, true, -1);
    Layer_SetActive(n);
    return n;
  }

  void Trigger(const char* Name) {
    QAction* a = W->findChild<QAction*>(QString::fromLatin1(Name));
    ASSERT_NE(a, nullptr) << Name;
    a->trigger();
    WaitForBackgroundSaves();
  }

  // The one top-level window of class T (a dialog the command opened).
  template <class T>
  static T* TopLevel() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* t = dynamic_cast<T*>(w); t && t->isVisible()) return t;
    return nullptr;
  }

  std::unique_ptr<TFormMain_Zarvo> W;
  std::vector<std::string> asked_;
  int32_t answer_ = mrYes;
  std::string root_, savedTemp_;
  std::unique_ptr<TBlendingEngine> engine_;
};
