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
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "ui/dialogs/FrmResize.h"
#include "ui/dialogs/FrmTransformations.h"
#include "ui/main/FormMain_Display.h"
#include "ui/main/FormTools.h"
#include "ui/main/UICommon.h"
#include "ui/main/Slider.h"

#include <QLabel>
#include <QSpinBox>

namespace {

// Drives the main window through editing steps and size changes, and compares the picture with
// recorded or computed pixels after each undo and redo. Two tests share UndoRedoSession, which
// records the display after each step and walks the record back and forth; the third runs a table
// of size-changing commands through one undo, redo, undo cycle. The helpers work on the program's
// globals (CurOutput, CurProject, WorkArea), so they need a running program with a picture open.
// Strokes and size changes are followed by a wait, so that the next key or check does not meet
// unfinished work.
class UndoRedoSessionTest : public AppTestEnv {
public:
  void RunProgramFor(const std::function<void(TFormMain_Zarvo&)>& Body) { RunProgram(Body); }
};

// A missing action counts as disabled, so a wrong name would satisfy the EXPECT_FALSE checks; the
// ASSERT_TRUE checks on the same two names rule that out.
bool Enabled(TFormMain_Zarvo& W, const char* Name) {
  QAction* a = W.findChild<QAction*>(QString::fromLatin1(Name));
  return a && a->isEnabled();
}

// Updates the display first, then copies it row by row, so pixel (x, y) is entry y * width + x and
// comparing two results compares the displays pixel for pixel.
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
  // The program asks here for the pointer's place; counting the questions tells the loop below
  // when a new place has been read.
  W.OnGetDisplayPos = [&] {
    ++reads;
    return pointer;
  };
  auto screen = [](int32_t x, int32_t y) { return QPoint(PictureToScreenX_Round(x), PictureToScreenY_Round(y)); };
  Press(W.Image1, screen(10, Y));
  for (int32_t x : {10, 25, 40, 55}) {
    const QPoint s = screen(x, Y);
    pointer = TPoint{s.x(), s.y()};
    // Three more reads must follow each move: with 7 reads so far, the wait ends at 10. Moving on
    // at once could replace a point before the program has read it, and the stroke would miss it.
    const int64_t n0 = reads;
    EXPECT_TRUE(QTest::qWaitFor([&] { return reads >= n0 + 3; }, 10000));
  }
  Release(W.Image1, screen(55, Y));
  QApplication::processEvents();
  // The handler refers to this function's locals, so it must be gone before they are.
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
    TriggerAction(W, "MenuItem_File_OpenFile");
    ASSERT_TRUE(CurOutput);
    TriggerAction(W, "speedbutton_Paint");
    CurrentBrush->SetRadius(3);
    PaintColor = RGB(0, 0, 0);

    // steps[i] is the display after i steps, steps[0] the untouched photo. Either order of steps
    // ends with four entries: the start, three steps, and so last = 3.
    std::vector<std::vector<TColor>> steps{Shown(W)};
    EXPECT_FALSE(Enabled(W, "Undo2"));
    EXPECT_FALSE(Enabled(W, "Redo2"));

    if (!LayerFirst) {
      Stroke(W, 10);  // on the background
      steps.push_back(Shown(W));
    }
    // A new layer, filled with the dialog's colour, over the whole picture.
    NewBlankLayer(W, true, QStringLiteral("Filled"));
    ASSERT_EQ(CurOutput->ImgLayers_Count(), 1);
    steps.push_back(Shown(W));
    // Neighbouring displays must differ, or an undo that does nothing would pass the comparisons
    // below.
    ASSERT_NE(steps[steps.size() - 1], steps[steps.size() - 2]) << "the new layer shows";

    // Rows 10, 30 and 45 lie further apart than a brush of radius 3 reaches, so no stroke hides
    // another.
    Stroke(W, 30);  // on the new layer
    steps.push_back(Shown(W));
    ASSERT_NE(steps[steps.size() - 1], steps[steps.size() - 2]);
    if (LayerFirst) {
      Stroke(W, 45);  // a second one on the layer
      steps.push_back(Shown(W));
    }

    const size_t last = steps.size() - 1;
    // With last = 3 the first undo must show steps[2] and the third steps[0]. The index has no
    // sign, so the loop stops at 0 and reads i - 1 only above it.
    for (size_t i = last; i > 0; --i) {
      ASSERT_TRUE(Enabled(W, "Undo2")) << "undo to step " << i - 1;
      TriggerAction(W, "Undo2");
      EXPECT_TRUE(Shown(W) == steps[i - 1]) << "after undo to step " << i - 1;
    }
    EXPECT_FALSE(Enabled(W, "Undo2")) << "nothing is left to undo at the start";
    for (size_t i = 1; i <= last; ++i) {
      ASSERT_TRUE(Enabled(W, "Redo2")) << "redo to step " << i;
      TriggerAction(W, "Redo2");
      EXPECT_TRUE(Shown(W) == steps[i]) << "after redo to step " << i;
    }
    EXPECT_FALSE(Enabled(W, "Redo2")) << "nothing is left to redo at the end";

    // Once more with the keys, pressing undo twice more than there are steps: the extra presses
    // change nothing and leave no step behind for redo to walk through.
    W.activateWindow();
    // Ctrl+Z reaches its command as a shortcut, which needs the window to be active. The redo walk
    // above ended at the last step, so this second walk starts there too.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    for (size_t i = last; i > 0; --i) {
      QTest::keyClick(&W, Qt::Key_Z, Qt::ControlModifier);
      EXPECT_TRUE(Shown(W) == steps[i - 1]) << "Ctrl+Z to step " << i - 1;
    }
    for (int extra = 0; extra < 2; ++extra) {
      QTest::keyClick(&W, Qt::Key_Z, Qt::ControlModifier);
      EXPECT_TRUE(Shown(W) == steps[0]) << "an extra Ctrl+Z";
    }
    // Still exactly last presses: if an extra undo had added a step, the displays would lag behind
    // steps[i].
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

// ------------------------------------------------------------------ size changes

template <class T>
T* Shown_TopLevel() {
  // Gives the first visible window of type T, or null when none is open, so the caller must check.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = dynamic_cast<T*>(w); t && t->isVisible()) return t;
  return nullptr;
}

void TypeInto(QSpinBox* S, int Value) {
  S->setFocus();
  // The typed digits replace the old text; without the selection, 50 would be added to what the
  // box already holds.
  S->selectAll();
  QTest::keyClicks(S, QString::number(Value));
}

// Each pair is a slider's index and its position. The dialog is filled in after the call that
// opens it, so that call must return while the dialog is still up.
void TransformDialog(TFormMain_Zarvo& W, int Entry, const std::vector<std::pair<int, int>>& Sliders) {
  TransformationsDialog_Open(W, Entry);
  TFormTransformations* f = TransformationsDialog_Instance();
  // A failed assertion leaves only this function; the calling test goes on, and its check that the
  // size changed then fails as well.
  ASSERT_NE(f, nullptr);
  for (auto [i, v] : Sliders) {
    TLSlider* s = f->Sliders[size_t(i)];
    s->SetSliderPos(v);
    // The position is read back, so OnChange gets what the slider holds, even if that is not the
    // value asked for.
    int32_t p = s->SliderPos();
    if (s->OnChange) s->OnChange(s, p, TSlider{});
  }
  QTest::mouseClick(f->btnApply, Qt::LeftButton);
  QTest::mouseClick(f->BitBtn2, Qt::LeftButton);
}

void ResizeDialog(TFormMain_Zarvo& W, const char* Command, const std::function<void(TFormResizeRescale*)>& Fill) {
  TriggerAction(W, Command);
  TFormResizeRescale* f = Shown_TopLevel<TFormResizeRescale>();
  ASSERT_NE(f, nullptr) << Command;
  Fill(f);
  QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
}

// Worked out anew at each call, so it follows a size change. Right and Bottom are one past the
// last pixel: 48 x 36 gives 0,0-48,36.
TRect WholePicture() { return TRect{0, 0, CurOutput->Back_BMP()->Width(), CurOutput->Back_BMP()->Height()}; }

bool SameRect(const TRect& A, const TRect& B) {
  return A.Left == B.Left && A.Top == B.Top && A.Right == B.Right && A.Bottom == B.Bottom;
}

std::string RectText(const TRect& R) {
  return std::to_string(R.Left) + "," + std::to_string(R.Top) + "-" + std::to_string(R.Right) + "," +
         std::to_string(R.Bottom);
}

// Every command that changes the picture's size, undone with Ctrl+Z: the work area and the mask are
// the whole picture again, so Negative inverts every pixel; redo brings the new size and its work
// area back.
TEST_F(UndoRedoSessionTest, UndoingASizeChangeGivesBackTheWholePictureToWorkOn) {
  // A patterned inside with a white frame that auto-crop takes away.
  const int PW = 48, PH = 36;
  // The frame is 4 pixels wide, which leaves 40 x 28 inside. There red reaches at most 43 * 5 =
  // 215 and green 31 * 7 = 217, so no inner pixel is white and could be taken for the frame.
  QImage img(PW, PH, QImage::Format_RGB32);
  for (int y = 0; y < PH; ++y)
    for (int x = 0; x < PW; ++x)
      img.setPixel(x, y, x < 4 || y < 4 || x >= PW - 4 || y >= PH - 4 ? qRgb(255, 255, 255)
                                                                       : qRgb(x * 5, y * 7, (x * y) & 255));
  const std::string photo = root_ + "pictures/frame.png";
  ASSERT_TRUE(img.save(QString::fromStdString(photo)));

  struct Case {
    // Shown when a case fails, and also compared below to pick out the half turn, so that name
    // must stay the same in both places.
    const char* Name;
    std::function<void(TFormMain_Zarvo&)> Apply;
  };
  // K is copied into the returned function, which runs long after this call has ended.
  auto key = [](int K) { return [K](TFormMain_Zarvo& W) { QTest::keyClick(&W, Qt::Key(K), Qt::ControlModifier); }; };
  const std::vector<Case> cases{
      {"rotate 90 right (Ctrl+F2)", key(Qt::Key_F2)},
      {"rotate 90 left (Ctrl+F1)", key(Qt::Key_F1)},
      {"rotate 180 (Ctrl+F3)", key(Qt::Key_F3)},
      {"auto crop", [](TFormMain_Zarvo& W) { TriggerAction(W, "Menu_AutoCrop"); }},
      {"crop to work area",
       [](TFormMain_Zarvo& W) {
         // The work area must be smaller than the picture, or the command would leave the size as
         // it is.
         W.WorkArea_SetRect(6, 5, 20, 14);
         TriggerAction(W, "CroptoWorkArea1");
       }},
      {"resize to work area",
       [](TFormMain_Zarvo& W) {
         W.WorkArea_SetRect(6, 5, 20, 14);
         TriggerAction(W, "ResizetoWorkArea1");
       }},
      {"rescale 50 %",
       [](TFormMain_Zarvo& W) { ResizeDialog(W, "Modifica1", [](TFormResizeRescale* f) { TypeInto(f->Edit3, 50); }); }},
      {"canvas size",
       [](TFormMain_Zarvo& W) {
         ResizeDialog(W, "ResizeCanvas1", [](TFormResizeRescale* f) {
           // 60 to 30 is not the picture's 4 to 3, so the box is cleared before either number is
           // typed.
           f->CheckBox1->setChecked(false);
           TypeInto(f->Edit1, 60);
           TypeInto(f->Edit2, 30);
         });
       }},
      {"free rotate 30 degrees with fit", [](TFormMain_Zarvo& W) { TransformDialog(W, 6, {{0, 300}}); }},
      {"add borders", [](TFormMain_Zarvo& W) { TransformDialog(W, 5, {{0, 7}}); }},
  };

  RunProgramFor([&](TFormMain_Zarvo& W) {
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.Name);
      // Each case starts from the file again, because the case before left its picture inverted.
      Open(W, {photo});
      ASSERT_TRUE(CurOutput);
      ASSERT_EQ(CurOutput->Back_BMP()->Width(), PW);
      W.activateWindow();

      c.Apply(W);
      WaitForBackgroundSaves();
      // The keys go to the main window again once a dialog closed.
      W.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
      const int32_t w1 = CurOutput->Back_BMP()->Width(), h1 = CurOutput->Back_BMP()->Height();
      // A half turn keeps 48 x 36 and is let off; a quarter turn gives 36 x 48, which differs
      // because the sides are unequal.
      if (std::string(c.Name) != "rotate 180 (Ctrl+F3)") ASSERT_FALSE(w1 == PW && h1 == PH) << "the size changed";
      EXPECT_TRUE(SameRect(WorkArea, WholePicture())) << RectText(WorkArea);

      QTest::keyClick(&W, Qt::Key_Z, Qt::ControlModifier);
      WaitForBackgroundSaves();
      ASSERT_EQ(CurOutput->Back_BMP()->Width(), PW);
      ASSERT_EQ(CurOutput->Back_BMP()->Height(), PH);
      EXPECT_TRUE(SameRect(WorkArea, WholePicture())) << "after undo " << RectText(WorkArea);
      // The tools window's read-out says so.
      W.Display_Update(false, false);
      ASSERT_TRUE(W.FormTools);
      EXPECT_EQ(W.FormTools->Label_WorkAreaSize->Label()->text().toStdString(),
                "Work Area = " + std::to_string(PW) + " x " + std::to_string(PH));

      QTest::keyClick(&W, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
      WaitForBackgroundSaves();
      EXPECT_EQ(CurOutput->Back_BMP()->Width(), w1);
      EXPECT_EQ(CurOutput->Back_BMP()->Height(), h1);
      EXPECT_TRUE(SameRect(WorkArea, WholePicture())) << "after redo " << RectText(WorkArea);

      // Back to the original size once more, so that Negative works on a picture whose size change
      // has been undone after a redo too.
      QTest::keyClick(&W, Qt::Key_Z, Qt::ControlModifier);
      WaitForBackgroundSaves();
      QTest::keyClick(&W, Qt::Key_F5, Qt::ControlModifier);  // Negative
      WaitForBackgroundSaves();
      const TBitmap& bg = *CurOutput->Back_BMP();
      ASSERT_EQ(bg.Width(), PW);
      int wrong = 0;
      for (int y = 0; y < PH; ++y)
        for (int x = 0; x < PW; ++x) {
          // Compared with the source image, so this also shows that undo brought the pixels back:
          // after a half turn the size alone could not tell. Pixel (10, 10) is 50, 70, 100 and
          // must now be 205, 185, 155. No channel value equals its own inverse, so an untouched
          // pixel is always counted.
          const QRgb o = img.pixel(x, y);
          if (bg.PixelColor(x, y) != RGB(255 - qRed(o), 255 - qGreen(o), 255 - qBlue(o))) ++wrong;
        }
      EXPECT_EQ(wrong, 0) << "pixels left uninverted by Negative after the undo";
    }
  });
}

}  // namespace
