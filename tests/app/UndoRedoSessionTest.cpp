// Undo and redo as a person presses them: every editing step of a session is recorded on the
// display, and walking back to the start and forward again shows exactly those displays, one press
// per step, in both directions.
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include "AppTestEnv.h"
#include "../ui/main/UITestHelpers.h"
#include "editor/core/Zarvo_Editor_DisplayCoords.h"
#include "editor/core/Zarvo_Editor_Layers.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/tools/Zarvo_Editor_Brush_Types.h"
#include "ui/main/FormMain_Display.h"

namespace {

class UndoRedoSessionTest : public AppTestEnv {
public:
  void RunProgramFor(const std::function<void(TFormMain_Zarvo&)>& Body) { RunProgram(Body); }
};

void Trigger(TFormMain_Zarvo& W, const char* Name) {
  QAction* a = W.findChild<QAction*>(QString::fromLatin1(Name));
  ASSERT_NE(a, nullptr) << Name;
  ASSERT_TRUE(a->isEnabled()) << Name;
  a->trigger();
}

bool Enabled(TFormMain_Zarvo& W, const char* Name) {
  QAction* a = W.findChild<QAction*>(QString::fromLatin1(Name));
  return a && a->isEnabled();
}

std::vector<TColor> Shown(TFormMain_Zarvo& W) {
  W.Display_Update(false, false);
  const TBitmap* b = CurOutput->Proj_BMP();
  std::vector<TColor> px;
  px.reserve(size_t(b->Width()) * size_t(b->Height()));
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) px.push_back(b->PixelColor(x, y));
  return px;
}

// A horizontal brush stroke at picture row Y through the display's mouse events.
void Stroke(TFormMain_Zarvo& W, int32_t Y) {
  TPoint pointer{0, 0};
  int64_t reads = 0;
  W.OnGetDisplayPos = [&] {
    ++reads;
    return pointer;
  };
  auto screen = [](int32_t x, int32_t y) { return QPoint(PictureToScreenX_Round(x), PictureToScreenY_Round(y)); };
  Press(W.Image1, screen(10, Y));
  for (int32_t x : {10, 25, 40, 55}) {
    const QPoint s = screen(x, Y);
    pointer = TPoint{s.x(), s.y()};
    const int64_t n0 = reads;
    EXPECT_TRUE(QTest::qWaitFor([&] { return reads >= n0 + 3; }, 10000));
  }
  Release(W.Image1, screen(55, Y));
  QApplication::processEvents();
  W.OnGetDisplayPos = nullptr;
  Undo_WaitWhileBusy(CurProject->Undo_Idx);
}

// Steps: a stroke on the background, a new filled layer, a stroke on that layer; with LayerFirst
// the layer comes first, so undoing past the first step takes the layer away.
void UndoRedoSession(UndoRedoSessionTest& Env, const std::string& photo, bool LayerFirst) {
  Env.RunProgramFor([&](TFormMain_Zarvo& W) {
    W.OnChooseOpenFiles = [&](const std::string&, const std::string&, const std::string&) {
      return std::vector<std::string>{photo};
    };
    Trigger(W, "MenuItem_File_OpenFile");
    ASSERT_TRUE(CurOutput);
    Trigger(W, "speedbutton_Paint");
    CurrentBrush->SetRadius(3);
    PaintColor = RGB(0, 0, 0);

    std::vector<std::vector<TColor>> steps{Shown(W)};
    EXPECT_FALSE(Enabled(W, "Undo2"));
    EXPECT_FALSE(Enabled(W, "Redo2"));

    if (!LayerFirst) {
      Stroke(W, 10);  // on the background
      steps.push_back(Shown(W));
    }
    // A new layer, filled with the dialog's colour, over the whole picture.
    OnNextModal([](QWidget* Dlg) {
      Dlg->findChild<QCheckBox*>(QStringLiteral("cb_Filled"))->setChecked(true);
      Dlg->findChild<QLineEdit*>(QStringLiteral("Edit_Name"))->setText(QStringLiteral("Filled"));
      static_cast<QDialog*>(Dlg)->accept();
    });
    Trigger(W, "BlankLayer1");
    ASSERT_EQ(CurOutput->ImgLayers_Count(), 1);
    steps.push_back(Shown(W));
    ASSERT_NE(steps[steps.size() - 1], steps[steps.size() - 2]) << "the new layer shows";

    Stroke(W, 30);  // on the new layer
    steps.push_back(Shown(W));
    ASSERT_NE(steps[steps.size() - 1], steps[steps.size() - 2]);
    if (LayerFirst) {
      Stroke(W, 45);  // a second one on the layer
      steps.push_back(Shown(W));
    }

    const size_t last = steps.size() - 1;
    for (size_t i = last; i > 0; --i) {
      ASSERT_TRUE(Enabled(W, "Undo2")) << "undo to step " << i - 1;
      Trigger(W, "Undo2");
      EXPECT_TRUE(Shown(W) == steps[i - 1]) << "after undo to step " << i - 1;
    }
    EXPECT_FALSE(Enabled(W, "Undo2")) << "nothing is left to undo at the start";
    for (size_t i = 1; i <= last; ++i) {
      ASSERT_TRUE(Enabled(W, "Redo2")) << "redo to step " << i;
      Trigger(W, "Redo2");
      EXPECT_TRUE(Shown(W) == steps[i]) << "after redo to step " << i;
    }
    EXPECT_FALSE(Enabled(W, "Redo2")) << "nothing is left to redo at the end";

    // Once more with the keys, pressing undo twice more than there are steps: the extra presses
    // change nothing and leave no step behind for redo to walk through.
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    for (size_t i = last; i > 0; --i) {
      QTest::keyClick(&W, Qt::Key_Z, Qt::ControlModifier);
      EXPECT_TRUE(Shown(W) == steps[i - 1]) << "Ctrl+Z to step " << i - 1;
    }
    for (int extra = 0; extra < 2; ++extra) {
      QTest::keyClick(&W, Qt::Key_Z, Qt::ControlModifier);
      EXPECT_TRUE(Shown(W) == steps[0]) << "an extra Ctrl+Z";
    }
    for (size_t i = 1; i <= last; ++i) {
      QTest::keyClick(&W, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
      EXPECT_TRUE(Shown(W) == steps[i]) << "Ctrl+Shift+Z to step " << i;
    }
    EXPECT_FALSE(Enabled(W, "Redo2"));
  });
}

TEST_F(UndoRedoSessionTest, UndoToTheStartAndRedoToTheEndShowEveryStepOncePerPress) {
  UndoRedoSession(*this, Picture("photo.png", qRgb(255, 255, 255), 80, 60), false);
}

TEST_F(UndoRedoSessionTest, AnAddedLayerAsTheFirstStepIsUndoneAndRedoneLikeAnyOther) {
  UndoRedoSession(*this, Picture("photo.png", qRgb(255, 255, 255), 80, 60), true);
}

}  // namespace
