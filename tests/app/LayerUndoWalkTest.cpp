// Random sessions of layer work through the main window's commands, its layers window, its text
// dialog and its brush: after every action the picture the window shows and the layer list are
// noted; undoing to the start and redoing to the end must show exactly those, one press per
// action, and a save at any point writes the picture shown.
#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <random>
#include <sstream>

#include "AppTestEnv.h"
#include "../ui/main/UITestHelpers.h"
#include "editor/core/Zarvo_Editor_DisplayCoords.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Layers.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "editor/tools/Zarvo_Editor_Brush_Types.h"
#include "ui/main/FormAddText.h"
#include "ui/main/FormLayers.h"
#include "ui/main/Slider.h"

// A namespace of its own: the test programs compile several files as one.
namespace layer_undo_walk {

// One moment of the session as a user would see it. Pixels are copied row by row, so a snapshot
// keeps its values when the editor later redraws the same bitmap, and the layer list catches
// changes the pixels alone would not show, such as a renamed layer.
struct TShown {
  int32_t W = 0, H = 0;
  std::vector<TColor> Pixels;
  std::string Layers;
  bool operator==(const TShown& O) const { return W == O.W && H == O.H && Pixels == O.Pixels && Layers == O.Layers; }
};

// The layer list as the layers window names it: image layers bottom up, then text layers.
std::string LayerList() {
  std::ostringstream s;
  // Layer numbers start at 1 and run up to and including the high index, so with no layers the
  // loop does not run.
  for (int32_t i = 1; i <= CurOutput->ImgLayers_HighIdx(); ++i) {
    const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(i);
    // Transp is the inverse of the opacity printed: a layer with Transp 30 reads "opacity 70".
    s << "[" << l->Name() << (l->Visible() ? " shown" : " hidden") << " opacity " << 100 - l->Transp() << " blend "
      << l->BlendMode() << " at " << l->x() << "," << l->y() << "]";
  }
  for (int32_t i = 1; i <= CurOutput->TextLayers_HighIdx(); ++i) {
    const TZarvo_Output_Txt_Layer* t = CurOutput->Txt_Layer(i);
    // No position is written for a text layer, so a moved one would be noticed through the pixels
    // only.
    s << "[text \"" << t->Text() << "\"" << (t->Visible() ? " shown" : " hidden") << " opacity " << 100 - t->Transp()
      << "]";
  }
  return s.str();
}

TShown Shown(TFormMain_Zarvo& W) {
  // The wait and the display update come before the bitmap is read, so that the snapshot is of the
  // finished picture and not of one still being worked on.
  WaitForBackgroundSaves();
  W.Display_Update(false, false);
  const TBitmap* b = CurOutput->Proj_BMP();
  TShown r;
  r.W = b->Width();
  r.H = b->Height();
  r.Pixels.reserve(size_t(r.W) * size_t(r.H));
  // Pixel (x, y) lands at index y * W + x. Differences and SavedIsShown both count on this order.
  for (int32_t y = 0; y < r.H; ++y)
    for (int32_t x = 0; x < r.W; ++x) r.Pixels.push_back(b->PixelColor(x, y));
  r.Layers = LayerList();
  return r;
}

// Returns an empty string when the two snapshots are equal, which the second test uses as its
// check for equality. Otherwise it says what differs, for the failure message.
std::string Differences(const TShown& A, const TShown& B) {
  std::ostringstream s;
  if (A.W != B.W || A.H != B.H) s << "size " << A.W << "x" << A.H << " against " << B.W << "x" << B.H << "; ";
  if (A.Layers != B.Layers) s << "layers " << A.Layers << " against " << B.Layers << "; ";
  // Pixels are compared index by index, which needs equally long lists. With other lengths the
  // size text above already reports the difference.
  if (A.Pixels.size() == B.Pixels.size()) {
    size_t n = 0;
    // The index is turned back into a position by A's width: at width 40, index 85 is x = 85 % 40
    // = 5 and y = 85 / 40 = 2.
    for (size_t i = 0; i < A.Pixels.size(); ++i) {
      // The first one named, for the reader of a failure.
      if (A.Pixels[i] != B.Pixels[i] && n == 0)
        s << "from (" << i % size_t(A.W) << "," << i / size_t(A.W) << "): " << std::hex << A.Pixels[i] << " against "
          << B.Pixels[i] << std::dec << ", ";
      // Counted after the test above, so n is still 0 at the first differing pixel and only that
      // one is named.
      n += A.Pixels[i] != B.Pixels[i];
    }
    if (n) s << n << " pixels differ";
  }
  return s.str();
}

// False means that the command is absent or disabled, and nothing was triggered. Act relies on
// this to tell an action that ran from one that does not apply to the picture.
bool Command(TFormMain_Zarvo& W, const char* Name) {
  QAction* a = W.findChild<QAction*>(QString::fromLatin1(Name));
  if (!a || !a->isEnabled()) return false;
  a->trigger();
  return true;
}

bool Enabled(TFormMain_Zarvo& W, const char* Name) {
  QAction* a = W.findChild<QAction*>(QString::fromLatin1(Name));
  return a && a->isEnabled();
}

QPoint OnScreen(int32_t x, int32_t y) { return QPoint(PictureToScreenX_Round(x), PictureToScreenY_Round(y)); }

// A brush stroke along picture row Y through the display's mouse events.
void Stroke(TFormMain_Zarvo& W, int32_t X0, int32_t X1, int32_t Y) {
  TPoint pointer{0, 0};
  int64_t reads = 0;
  // The display asks this hook for the pointer instead of the real mouse. It holds references to
  // the two locals, so it has to be removed before the function returns.
  W.OnGetDisplayPos = [&] {
    ++reads;
    return pointer;
  };
  Press(W.Image1, OnScreen(X0, Y));
  // The step is a third of the stroke, so 5 to 35 visits 5, 15, 25 and 35. The minimum of 1 keeps
  // the loop moving when the stroke is shorter than three pixels.
  for (int32_t x = X0; x <= X1; x += std::max(1, (X1 - X0) / 3)) {
    const QPoint s = OnScreen(x, Y);
    pointer = TPoint{s.x(), s.y()};
    const int64_t n0 = reads;
    // Waits until the display has asked twice since the pointer was set, so that each point of the
    // stroke is picked up before the next replaces it. The reads happen while qWaitFor runs the
    // event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return reads >= n0 + 2; }, 10000));
  }
  Release(W.Image1, OnScreen(X1, Y));
  QApplication::processEvents();
  W.OnGetDisplayPos = nullptr;
}

// The picture a saved PNG holds, as Qt reads it.
bool SavedIsShown(const std::string& File, const TShown& S, std::string& Why) {
  QImage img(QString::fromStdString(File));
  // A missing file and an undecodable one both give a null QImage, so this also covers a save that
  // wrote nothing.
  if (img.isNull()) {
    Why = "nothing readable was saved";
    return false;
  }
  if (img.width() != S.W || img.height() != S.H) {
    Why = "saved " + std::to_string(img.width()) + "x" + std::to_string(img.height());
    return false;
  }
  size_t wrong = 0;
  for (int y = 0; y < S.H; ++y)
    for (int x = 0; x < S.W; ++x) {
      const QRgb p = img.pixel(x, y);
      // Only the three colour channels are compared; the alpha of the saved file plays no part.
      wrong += RGB(qRed(p), qGreen(p), qBlue(p)) != S.Pixels[size_t(y) * size_t(S.W) + size_t(x)];
    }
  // Set on success too, then with a count of 0, so Why has a meaning only when the result is
  // false.
  Why = std::to_string(wrong) + " saved pixels differ from the picture shown";
  return wrong == 0;
}

class LayerUndoTest : public AppTestEnv {
public:
  // One user action on the layers, chosen by the generator; its name, or empty when the action does
  // not apply to the picture as it stands.
  std::string Act(TFormMain_Zarvo& W, std::mt19937& G, int Step) {
    // Gives 0 to N - 1, and 0 for an empty range, where the modulo would divide by zero. The raw
    // generator output is used because the results of the std distributions differ between
    // standard libraries.
    auto pick = [&G](int N) { return N <= 0 ? 0 : int(G() % uint32_t(N)); };
    TFormLayers& f = *W.FormLayers;
    const int32_t n = CurOutput->ImgLayers_Count(), m = CurOutput->TextLayers_Count();
    const int32_t pw = CurOutput->Back_BMP()->Width(), ph = CurOutput->Back_BMP()->Height();
    // Most actions work on the active layer: a click in the layers window chooses it first.
    if (n > 0 && pick(3) == 0) {
      // The window's rows are not numbered like the layers, so the layer number, 1 to n, is
      // translated to a row first.
      f.ListBox_LayersImgClick(f.ImgLayerIdx_To_Env(1 + pick(n)));
      QApplication::processEvents();
    }
    // Read after the click above, which may have changed it. The cases below take a value under 1
    // to mean that there is no image layer to work on.
    const int32_t a = CurOutput->ActiveLayer();
    const std::string name = "Layer" + std::to_string(Step);
    switch (pick(16)) {
      case 0:
        NewBlankLayer(W, true, QString::fromStdString(name));
        return "new filled layer";
      case 1:
        NewBlankLayer(W, false, QString::fromStdString(name));
        return "new empty layer";
      case 2:
      case 3: {
        Command(W, "speedbutton_Paint");
        PaintColor = RGB(pick(256), pick(256), 200);
        // For a picture 40 by 30 the row is 2 to 27 and the start 0 to 19. The stroke is 13 long,
        // so it ends at 32 at the latest, inside the picture.
        const int32_t y = 2 + pick(ph - 4), x0 = pick(pw / 2);
        Stroke(W, x0, x0 + pw / 3, y);
        return "stroke on layer " + std::to_string(a);
      }
      case 4: {
        W.LoadTool(tmText);
        QApplication::processEvents();
        const std::string text = "T" + std::to_string(Step);
        // Registered before the click that opens the dialog, because a modal dialog holds up the
        // code after that click until it is closed.
        OnNextModal([text](QWidget* Dlg) {
          auto* t = dynamic_cast<TFormAddText*>(Dlg);
          // A failed assertion here leaves only this handler, not Act; the caller looks at
          // HasFatalFailure for that reason.
          ASSERT_NE(t, nullptr) << "not the text dialog";
          t->Edit_Text->setText(QString::fromStdString(text));
          t->SpinEdit_height->setValue(14);
          QTest::mouseClick(t->BitBtn4, Qt::LeftButton);
        });
        const QPoint at = OnScreen(2 + pick(pw / 2), 2 + pick(ph / 2));
        Press(W.Image1, at);
        Release(W.Image1, at);
        QApplication::processEvents();
        Command(W, "speedbutton_Paint");
        return "new text layer";
      }
      case 5: {
        if (m == 0) return "";
        const int32_t t = 1 + pick(m);
        TextLayer_SetActive(t);
        f.TextLayer_To_Env();
        const int32_t row = f.TextLayerIdx_To_Env(t);
        const std::string text = CurOutput->Txt_Layer(t)->Text() + "x";
        // The text before the edit is noted before the grid cell is changed.
        f.TextEdit_Original = CurOutput->Txt_Layer(t)->Text();
        f.Grid_LayersText->item(row, 0)->setText(QString::fromStdString(text));
        f.Grid_LayersText_TextEdited(text);
        // The timer's handler is called directly, so the edit is finished within this action and
        // not at some later one.
        f.Timer_WritingTimer();
        return "text " + std::to_string(t) + " edited";
      }
      case 6: {
        if (m == 0) return "";
        const int32_t t = 1 + pick(m);
        QListWidgetItem* it = f.CheckListBox_LayersText->item(f.TextLayerIdx_To_Env(t));
        // Changing the check state in code makes the list emit its itemChanged signal, as a user's
        // click on the box does.
        it->setCheckState(it->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        return "text " + std::to_string(t) + " shown or hidden";
      }
      case 7: {
        if (a < 1) return "";
        int32_t pos = 10 + 10 * pick(10);
        f.Slider_LayerAmount->SetSliderPos(pos);
        // Read back from the slider, so the name returned tells the position it really took.
        pos = f.Slider_LayerAmount->SliderPos();
        if (f.Slider_LayerAmount->OnChange) f.Slider_LayerAmount->OnChange(f.Slider_LayerAmount, pos, TSlider{});
        return "opacity " + std::to_string(pos) + " of layer " + std::to_string(a);
      }
      case 8: {
        if (a < 1) return "";
        const int k = pick(std::min(f.ComboBox_ImgLayer_BlendMode->count(), 6));
        f.ComboBox_ImgLayer_BlendMode->setCurrentIndex(k);
        // Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is
        // sent by hand.
        emit f.ComboBox_ImgLayer_BlendMode->activated(k);
        return "blend mode " + std::to_string(k) + " of layer " + std::to_string(a);
      }
      case 9: {
        if (a < 1) return "";
        QListWidgetItem* it = f.ListBox_LayersImg->item(f.ImgLayerIdx_To_Env(a));
        it->setCheckState(it->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        return "layer " + std::to_string(a) + " shown or hidden";
      }
      case 10: {
        static const char* const orders[] = {"BringtoFront1", "SendtoBack1", "UpOneLevel1", "DownOneLevel1"};
        const char* o = orders[pick(4)];
        return a >= 1 && Command(W, o) ? std::string(o) : std::string();
      }
      case 11: {
        if (a < 1) return "";
        QSpinBox* e = pick(2) ? f.IntEdit_ImgLayer_X : f.IntEdit_ImgLayer_Y;
        // Moves by 3 to 8 pixels. The spin box limits the value to its maximum, so the action may
        // change nothing there.
        e->setValue(e->value() + 3 + pick(6));
        return "layer " + std::to_string(a) + " moved";
      }
      case 12: {
        if (n + m == 0) return "";
        const bool drop = pick(2);
        // The merge asks whether to delete the layers, and this answers in its place. The hook is
        // removed straight after, so that it cannot answer a later question.
        W.OnAsk = [drop](const std::string&, TMsgDlgType, TMsgDlgButtons) { return drop ? mrYes : mrNo; };
        const bool ran = Command(W, "menu_Layers_Merge_All");
        W.OnAsk = nullptr;
        return ran ? drop ? "merge deleting the layers" : "merge keeping the layers" : "";
      }
      case 13:
        return a >= 1 && Command(W, "MergewithBackground1") ? "layer merged with the background" : "";
      case 14:
        // Unlike the cases around it this one does not need an image layer; whether it applies is
        // left to the command's enabled state.
        return Command(W, "InvertColors1") ? "negative of layer " + std::to_string(a) : "";
      case 15: {
        // Crops can follow one another and each leaves less: at 40 by 30 the rectangle ends at 35,
        // 26. The limit stops them before too little is left for the other actions.
        if (pw < 24 || ph < 18) return "";
        W.WorkArea_SetRect(1 + pick(3), 1 + pick(3), pw - 5, ph - 4);
        return Command(W, "CroptoWorkArea1") ? "crop" : "";
      }
    }
    return "";
  }
};

class LayerUndoWalk : public LayerUndoTest, public ::testing::WithParamInterface<int> {};

TEST_P(LayerUndoWalk, EveryActionIsOneUndoStepAndASaveWritesWhatIsShown) {
  const int seed = GetParam();
  // A photo whose every pixel differs, so that nothing can pass for the picture by chance.
  QImage img(40, 30, QImage::Format_RGB32);
  // Red rises by 4 per column up to 196 and green by 6 per row up to 204. Neither wraps, so no two
  // pixels share a colour.
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb(40 + x * 4, 30 + y * 6, (x * 7 + y * 13) & 255));
  const std::string photo = root_ + "pictures/photo.png";
  ASSERT_TRUE(img.save(QString::fromStdString(photo)));
  const std::string saved = root_ + "documents/saved.png";

  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {photo});
    ASSERT_TRUE(CurOutput);
    // Room for every entry of the session: the ring's size is an option of the project.
    CurProject->Opt_UndoBuffer_Max = Undo_MaxEntries;
    // Act uses the layers window without checking for it, so it has to exist before the first
    // action.
    if (!W.FormLayers || !W.FormLayers->isVisible()) Command(W, "LayersWindow1");
    ASSERT_TRUE(W.FormLayers);
    Command(W, "speedbutton_Paint");
    CurrentBrush->SetRadius(2);

    std::mt19937 gen(uint32_t(seed) * 7919u);
    // steps[0] is the picture before any action. From then on names[k] is the action that led from
    // steps[k - 1] to steps[k], so the two lists must grow together.
    std::vector<TShown> steps{Shown(W)};
    std::vector<std::string> names{"the start"};
    for (int i = 0; i < 60; ++i) {
      const int32_t before = CurProject->Undo_Idx;
      const std::string what = Act(W, gen, i);
      if (HasFatalFailure()) return;
      TShown now = Shown(W);
      // A moved undo index counts as one step. An action that left two would put the list out of
      // line with the ring, and the undo walk below would show it. Without a new step, even for an
      // action that did not apply, nothing visible may have changed.
      if (CurProject->Undo_Idx != before) {
        steps.push_back(std::move(now));
        names.push_back(what);
      } else if (!(now == steps.back())) {
        ADD_FAILURE() << "\"" << what << "\" changed " << Differences(now, steps.back()) << " and left no undo step";
        return;
      }
    }
    // The start is an entry too, so this asks for at least 20 recorded actions. It also keeps the
    // modulo below from dividing by zero.
    ASSERT_GT(steps.size(), 20u) << "too few actions took effect";

    // A save after one undo and after one redo along the way.
    const size_t saveBack = 1 + size_t(gen() % (steps.size() - 1)), saveForth = 1 + size_t(gen() % (steps.size() - 1));
    auto saveAndCompare = [&](const TShown& S, const std::string& Where) {
      // Without this, a save that wrote nothing could be judged by the file of the save before.
      std::filesystem::remove(saved);
      TriggerAction(W, "MenuItem_File_SaveFile");
      SaveThroughOwnDialog(saved);
      std::string why;
      EXPECT_TRUE(SavedIsShown(saved, S, why)) << Where << ": " << why;
    };
    // Undoing action k must bring back steps[k - 1]; the last round, k = 1, ends at the start.
    for (size_t k = steps.size() - 1; k > 0; --k) {
      ASSERT_TRUE(Enabled(W, "Undo2")) << "no undo for \"" << names[k] << "\"";
      TriggerAction(W, "Undo2");
      const TShown now = Shown(W);
      if (!(now == steps[k - 1])) {
        ADD_FAILURE() << "undoing \"" << names[k] << "\" (step " << k << "): " << Differences(now, steps[k - 1]);
        // The walk ends at the first mismatch, since the steps after it would be compared from a
        // wrong state.
        return;
      }
      // The save falls in the middle of the walk, so the undos after it also check that saving
      // leaves the undo entries as they were.
      if (k - 1 == saveBack) saveAndCompare(now, "saved after undoing \"" + names[k] + "\"");
    }
    // Opening the photo must not count as a step, so nothing is left to undo here.
    EXPECT_FALSE(Enabled(W, "Undo2")) << "undo goes on past the start";
    for (size_t k = 1; k < steps.size(); ++k) {
      ASSERT_TRUE(Enabled(W, "Redo2")) << "no redo for \"" << names[k] << "\"";
      TriggerAction(W, "Redo2");
      const TShown now = Shown(W);
      if (!(now == steps[k])) {
        ADD_FAILURE() << "redoing \"" << names[k] << "\" (step " << k << "): " << Differences(now, steps[k]);
        return;
      }
      if (k == saveForth) saveAndCompare(now, "saved after redoing \"" + names[k] + "\"");
    }
    EXPECT_FALSE(Enabled(W, "Redo2")) << "redo goes on past the end";
  });
}

// The end of Range is excluded: the seeds are 1 to 20, each a session and a test of its own.
INSTANTIATE_TEST_SUITE_P(Seeds, LayerUndoWalk, ::testing::Range(1, 21));

// The two roads of the report, with the keys: a stroke on a new empty layer, the layers merged and
// kept, three undos, three redos and one undo show the stroke again, and so does the saved file; a
// text layer hidden by a merge shows again once the merge is undone.
TEST_F(LayerUndoTest, UndoingAMergeThatKeptTheLayersShowsThemAndSavesThemAsBefore) {
  QImage img(40, 30, QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb(140 + x, 120 + y, 90));
  const std::string photo = root_ + "pictures/photo.png";
  ASSERT_TRUE(img.save(QString::fromStdString(photo)));
  const std::string saved = root_ + "documents/saved.png";
  RunProgram([&](TFormMain_Zarvo& W) {
    Open(W, {photo});
    ASSERT_TRUE(CurOutput);
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    auto keys = [&W](int Times, Qt::KeyboardModifiers Mods) {
      for (int i = 0; i < Times; ++i) {
        QTest::keyClick(&W, Qt::Key_Z, Mods);
        // Each key press waits for the work of the one before to be finished.
        WaitForBackgroundSaves();
      }
    };
    const TShown photoShown = Shown(W);
    NewBlankLayer(W, false, QStringLiteral("Ink"));
    W.activateWindow();
    Command(W, "speedbutton_Paint");
    CurrentBrush->SetRadius(3);
    PaintColor = RGB(10, 20, 120);
    Stroke(W, 5, 35, 15);
    const TShown stroked = Shown(W);
    // If the stroke left no mark, the comparisons below would hold without proving anything.
    ASSERT_NE(Differences(stroked, photoShown), "") << "the stroke shows";

    W.OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return mrNo; };
    ASSERT_TRUE(Command(W, "menu_Layers_Merge_All"));
    W.OnAsk = nullptr;
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    // Takes back the merge, the stroke and the new layer, in that order, which leaves the photo
    // alone.
    keys(3, Qt::ControlModifier);
    EXPECT_EQ(Differences(Shown(W), photoShown), "") << "three undos";
    keys(3, Qt::ControlModifier | Qt::ShiftModifier);
    // After all three are redone, this takes back the merge only, so the layer with its stroke
    // must show again.
    keys(1, Qt::ControlModifier);
    const TShown back = Shown(W);
    EXPECT_EQ(Differences(back, stroked), "") << "the merge undone";
    TriggerAction(W, "MenuItem_File_SaveFile");
    SaveThroughOwnDialog(saved);
    std::string why;
    EXPECT_TRUE(SavedIsShown(saved, back, why)) << why;

    // A text layer over it all, merged with the layers kept, the merge undone.
    W.LoadTool(tmText);
    QApplication::processEvents();
    OnNextModal([](QWidget* Dlg) {
      auto* t = dynamic_cast<TFormAddText*>(Dlg);
      ASSERT_NE(t, nullptr);
      t->Edit_Text->setText(QStringLiteral("Wombat"));
      t->SpinEdit_height->setValue(16);
      QTest::mouseClick(t->BitBtn4, Qt::LeftButton);
    });
    Press(W.Image1, OnScreen(3, 3));
    Release(W.Image1, OnScreen(3, 3));
    QApplication::processEvents();
    // Makes sure that the dialog really added the layer before its hiding and return are tested.
    ASSERT_EQ(CurOutput->TextLayers_Count(), 1);
    const TShown withText = Shown(W);
    ASSERT_NE(Differences(withText, back), "") << "the text shows";
    W.OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return mrNo; };
    ASSERT_TRUE(Command(W, "menu_Layers_Merge_All"));
    W.OnAsk = nullptr;
    ASSERT_TRUE(Command(W, "Undo2"));
    // The layer list is compared as well, so a text layer left hidden is reported by its "hidden"
    // mark too.
    EXPECT_EQ(Differences(Shown(W), withText), "") << "the merge with the text undone";
  });
}

}  // namespace layer_undo_walk
