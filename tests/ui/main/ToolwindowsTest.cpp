// The floating tool windows: the shared frame (roll, drag, grip, open and close events), the
// layers window's list and edits against a live project, the tools window's panels, brush and
// painting options, and the main window's answers to the windows' and the engines' events.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QGroupBox>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QLayout>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <fstream>
#include <memory>

#include "CheckCombo.h"
#include "FSpin.h"
#include "FormLayers.h"
#include "FormMain_Zarvo.h"
#include "FormTools.h"
#include "InputQueries.h"
#include "Slider.h"
#include "ToolwindowsTestEnv.h"
#include "UITestHelpers.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_Functions.h"
#include "editor/core/Zarvo_Editor_LayerGeometry.h"

namespace {

// Moves a slider and reports the change as a release does.
void SlideTo(TLSlider* S, int32_t Pos) {
  // The position is set first, so a handler that reads the slider instead of its argument still
  // sees the new value. A slider without a handler is only moved.
  S->SetSliderPos(Pos);
  int32_t p = Pos;
  if (S->OnChange) S->OnChange(S, p, esSlider);
}

// Returns the rows from top to bottom as plain strings, so a whole list can be compared with an
// expected one in a single check that also covers the number and order of rows.
std::vector<std::string> ListTexts(const QListWidget* L) {
  std::vector<std::string> r;
  for (int i = 0; i < L->count(); ++i) r.push_back(L->item(i)->text().toStdString());
  return r;
}

// ------------------------------------------------------------------ frame

class ToolWindowFrame : public ToolwindowsTestEnv {};

// Width 800 gives the narrow-screen layout and 1280 the wide one. The height is followed through a
// grip drag, two full roll cycles and a drag far past the minimum.
TEST_F(ToolWindowFrame, RollingUpAndDownKeepsTheHeightAndStoresTheState) {
  TFormLayers f(nullptr, 800);
  // Narrow screen: the design height, or the height the pages' controls need when that is more.
  const int32_t h0 = std::max<int32_t>(TFormLayers::DesignClientHeight, f.ContentHeight());
  EXPECT_EQ(f.ClientHeight(), h0);
  // The grip changes the height; rolling keeps the changed height.
  f.ResizeForm_MouseDown(QPoint(100, 500));
  // Only the distance from the press point counts: 540 - 500 makes the window 40 pixels taller.
  // The x coordinate stays the same and plays no part.
  f.ResizeForm_MouseMove(QPoint(100, 540));
  f.ResizeForm_MouseUp();
  EXPECT_EQ(f.ClientHeight(), h0 + 40);
  // Two cycles, because a height that is stored wrongly while rolled up may only show when the
  // window is rolled again.
  for (int i = 0; i < 2; ++i) {
    f.SpeedButton_roll->click();
    EXPECT_FALSE(f.RolledDown);
    // Rolled up, the layers window keeps its top panel and the resize grip beneath it.
    EXPECT_EQ(f.ClientHeight(), f.Panel_Top->height() + TFormLayers::ResizeGripHeight);
    // The default passed here is the opposite of the expected value, so a key that was never
    // written fails the check. The read after rolling down does the same with false.
    EXPECT_FALSE(Reg_ReadBool("TFormLayers", "rolled_down", true));
    f.SpeedButton_roll->click();
    EXPECT_TRUE(f.RolledDown);
    EXPECT_EQ(f.ClientHeight(), h0 + 40);
    EXPECT_TRUE(Reg_ReadBool("TFormLayers", "rolled_down", false));
  }
  // The grip never makes the window smaller than 11.5 caption strips, nor than its controls need.
  f.ResizeForm_MouseDown(QPoint(0, 500));
  // The drag asks for 500 pixels less than the current height, which is meant to run into the
  // lower limit.
  f.ResizeForm_MouseMove(QPoint(0, 0));
  f.ResizeForm_MouseUp();
  // The larger of the two limits wins. nearbyint rounds to the nearest whole number and, in the
  // default rounding mode, takes an exact half to the even neighbour, so the window must round the
  // same way for the heights to match.
  EXPECT_EQ(f.ClientHeight(),
            std::max(static_cast<int32_t>(std::nearbyint(f.Panel_MoveForm->height() * 11.5)), f.ContentHeight()));
  // A wide screen opens the window at 96.5 % of its design height.
  TFormLayers wide(nullptr, 1280);
  EXPECT_EQ(wide.ClientHeight(),
            std::max(static_cast<int32_t>(std::nearbyint(TFormLayers::DesignClientHeight * 0.965)), wide.ContentHeight()));
  // The height to come back to after rolling is known from the start, before any grip drag or roll
  // has set it.
  EXPECT_EQ(wide.RolledDownHeight, wide.ClientHeight());
}

// Each mouse step makes a proposed place, passes it to OnToolWindowMove, moves the window to
// whatever the handler leaves in x and y, and then reports the displacement. The numbers below
// follow two such steps.
TEST_F(ToolWindowFrame, DragReportsEachStepAndTakesTheHandlersPlace) {
  TFormTools f;
  f.move(100, 100);
  std::vector<std::pair<int32_t, int32_t>> proposed;
  int32_t displaced = 0;
  // The handler takes x and y by reference, so it can correct the place before the window goes
  // there. This is how a caller keeps a window inside an area.
  f.OnToolWindowMove = [&](TObject* S, int32_t& x, int32_t& y) {
    EXPECT_EQ(S, &f);
    proposed.emplace_back(x, y);
    if (proposed.size() == 1) x = 20;  // the first step is held at x = 20
  };
  f.OnToolWindowDisplace = [&](TObject*) { ++displaced; };
  f.MoveForm_MouseDown(QPoint(500, 500));
  // The mouse went 30 right and 10 down, so the window at (100, 100) proposes (130, 110). The
  // handler replaces x with 20 and leaves y alone.
  f.MoveForm_MouseMove(QPoint(530, 510));
  EXPECT_EQ(f.pos(), QPoint(20, 110));
  // The next step starts from the actual mouse place and the window's actual place.
  f.MoveForm_MouseMove(QPoint(535, 520));
  // The mouse moved by (5, 10) since the last step, and the window stood at (20, 110), which gives
  // (25, 120). Measured from the press point instead, x would jump back to 135.
  EXPECT_EQ(f.pos(), QPoint(25, 120));
  f.MoveForm_MouseUp();
  f.MoveForm_MouseMove(QPoint(600, 600));  // no drag: nothing moves
  EXPECT_EQ(f.pos(), QPoint(25, 120));
  ASSERT_EQ(proposed.size(), 2u);
  EXPECT_EQ(proposed[0], std::make_pair(130, 110));
  EXPECT_EQ(proposed[1], std::make_pair(25, 120));
  // One report for each of the two steps made during the drag, and none for the move after the
  // button was released.
  EXPECT_EQ(displaced, 2);
}

// Every event of the frame is optional. Dragging, rolling, painting and closing must work when no
// handler has been assigned.
TEST_F(ToolWindowFrame, WithoutHandlersTheWindowStillMovesRollsAndCloses) {
  TFormTools f;
  f.move(10, 10);
  f.show();
  f.Panel_MoveForm->repaint();  // no caption painter: the strip paints itself
  f.MoveForm_MouseDown(QPoint(0, 0));
  f.MoveForm_MouseMove(QPoint(5, 5));
  EXPECT_EQ(f.pos(), QPoint(15, 15));
  f.RollTheFormUp();
  // Unlike the layers window, the tools window adds no grip height when rolled up: only the top
  // panel is left.
  EXPECT_EQ(f.ClientHeight(), f.Panel_Top->height());
  f.RollTheFormDown();
  f.SpeedButton_Close->click();
  EXPECT_FALSE(f.isVisible());
}

// The class name sent with both events is the same text that serves as the section name for the
// window's stored settings, so a receiver can use it to tell the windows apart.
TEST_F(ToolWindowFrame, ShowAndCloseReportTheClassName) {
  TFormLayers f(nullptr, 800);
  std::vector<std::string> events;
  f.OnToolWindowOpen = [&](TObject*, const std::string& c) { events.push_back("open " + c); };
  f.OnToolWindowClose = [&](TObject*, const std::string& c) { events.push_back("close " + c); };
  f.show();
  f.SpeedButton_Close->click();
  EXPECT_EQ(events, (std::vector<std::string>{"open TFormLayers", "close TFormLayers"}));
}

// ------------------------------------------------------------------ layers window

class LayersWindow : public ToolwindowsTestEnv {};

// Layer 0 is the background and higher indexes lie above it, while row 0 is the topmost layer.
// Rows and layers therefore count in opposite directions, and most checks on the list depend on
// that.
TEST_F(LayersWindow, ListShowsTopmostFirstAndFollowsRenamesAndDeletes) {
  NewProject(40, 30);
  TFormLayers f(nullptr, 800);
  f.Env_ImageLayers_FillList();
  // Only the background: one checked item, opacity hidden, edits disabled.
  EXPECT_EQ(ListTexts(f.ListBox_LayersImg), (std::vector<std::string>{"Background"}));
  EXPECT_EQ(f.ListBox_LayersImg->item(0)->checkState(), Qt::Checked);
  EXPECT_TRUE(f.Panel_SliderOpacity->isHidden());
  EXPECT_FALSE(f.IntEdit_ImgLayer_X->isEnabled());

  AddLayer("one");
  AddLayer("two");
  AddLayer("three");
  f.Env_ImageLayers_FillList();
  EXPECT_EQ(ListTexts(f.ListBox_LayersImg), (std::vector<std::string>{"three", "two", "one", "Background"}));
  // With three layers above the background, row r stands for layer 3 - r: row 0 is layer 3, and
  // layer 0, the background, sits in row 3. The same formula works both ways.
  EXPECT_EQ(f.Env_To_ImgLayerIdx(0), 3);
  EXPECT_EQ(f.ImgLayerIdx_To_Env(0), 3);
  // The item's address is kept to show that a refill updates rows in place. Rebuilding the list
  // would give row 0 a new item even though its text is unchanged.
  QListWidgetItem* untouched = f.ListBox_LayersImg->item(0);
  Layer_SetUniqueName(2, "renamed");
  f.Env_ImageLayers_FillList();
  EXPECT_EQ(f.ListBox_LayersImg->item(1)->text(), QStringLiteral("renamed"));
  EXPECT_EQ(f.ListBox_LayersImg->item(0), untouched);
  // Answers yes to any confirmation asked through this hook, so the deletion can go ahead without
  // a person.
  OnEditor_Confirm = [](const std::string&) { return true; };
  Layer_Delete(3, false, true);
  f.Env_ImageLayers_FillList();
  // Layer 3, the topmost, is gone and the others move up one row without changing their order.
  EXPECT_EQ(ListTexts(f.ListBox_LayersImg), (std::vector<std::string>{"renamed", "one", "Background"}));
}

// The rows are "two", "one" and "Background" for layers 2, 1 and 0. Each edit must reach layer 1,
// the active one, and leave layer 2 as it was.
TEST_F(LayersWindow, EditsChangeTheActiveLayer) {
  NewProject(40, 30);
  AddLayer("one");
  AddLayer("two");
  TFormLayers f(nullptr, 800);
  f.Env_ImageLayers_FillList();
  // Picking a row makes its layer active and shows its properties.
  f.ListBox_LayersImgClick(1);
  EXPECT_EQ(CurOutput->ActiveLayer(), 1);
  // Loads the active layer's properties into the controls. The opacity slider and the position
  // boxes, which are hidden or disabled for the background, become usable.
  f.ImageLayer_To_Env(nullptr, -1);
  EXPECT_EQ(f.ListBox_LayersImg->currentRow(), 1);
  EXPECT_FALSE(f.Panel_SliderOpacity->isHidden());
  EXPECT_TRUE(f.IntEdit_ImgLayer_X->isEnabled());

  // The slider shows opacity while the layer stores transparency, so one is 100 minus the other:
  // 40 on the slider is stored as 60.
  SlideTo(f.Slider_LayerAmount, 40);
  EXPECT_EQ(CurOutput->Img_Layer(1)->Transp(), 60);
  // The choice is set in the box and then written to the layer by an explicit call to
  // Env_To_ImageLayer, which copies the controls' values into the active layer.
  f.ComboBox_ImgLayer_BlendMode->setCurrentIndex(3);
  f.Env_To_ImageLayer();
  EXPECT_EQ(CurOutput->Img_Layer(1)->BlendMode(), 3);
  // A spin box reports a changed value at once, so the layer's position follows without a separate
  // write. Negative places are allowed, since a layer may start outside the picture.
  f.IntEdit_ImgLayer_X->setValue(7);
  f.IntEdit_ImgLayer_Y->setValue(-4);
  EXPECT_EQ(CurOutput->Img_Layer(1)->x(), 7);
  EXPECT_EQ(CurOutput->Img_Layer(1)->y(), -4);
  // The button has the opposite sense of the layer's flag: locking the transparency turns
  // EditAlpha off.
  f.Button_LockAlpha->click();
  EXPECT_FALSE(CurOutput->Img_Layer(1)->EditAlpha());
  EXPECT_EQ(f.Button_LockAlpha->toolTip(), QStringLiteral("Transparence Locked"));
  // The other layer is untouched.
  EXPECT_EQ(CurOutput->Img_Layer(2)->Transp(), 0);
  EXPECT_EQ(CurOutput->Img_Layer(2)->x(), 0);

  // Hiding a layer by its check; the background's check changes nothing.
  f.ListBox_LayersImg->item(0)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(CurOutput->Img_Layer(2)->Visible());
  EXPECT_EQ(CurOutput->ActiveLayer(), 2);  // the hidden layer became active
  f.ListBox_LayersImg->item(0)->setCheckState(Qt::Checked);
  EXPECT_TRUE(CurOutput->Img_Layer(2)->Visible());
  // Row 2 is the background. Its check can be taken away in the list, but the next refill sets it
  // again from the layer's real state.
  f.ListBox_LayersImg->item(2)->setCheckState(Qt::Unchecked);
  f.Env_ImageLayers_FillList();
  EXPECT_EQ(f.ListBox_LayersImg->item(2)->checkState(), Qt::Checked);
  // The hold on the list is a count, so every suspension made during these edits must have been
  // released. A leftover would keep the list from being refilled later.
  EXPECT_EQ(LayersListSuspended, 0);
}

// Loading values into sliders and boxes can fire the same change handlers as a user's edit. This
// test makes sure that showing a layer is not mistaken for editing it.
TEST_F(LayersWindow, ReadingTheLayerDoesNotWriteItBack) {
  NewProject(40, 30);
  AddLayer("one");
  Layer_SetActive(1);
  CurOutput->Img_Layer(1)->SetTransp(25);
  CurOutput->Img_Layer(1)->SetBlendMode(5);
  TFormLayers f(nullptr, 800);
  int32_t writes = 0;
  // Installed only after the layer has its values and the window exists, so the counter sees
  // nothing but what the two loading calls below cause.
  OnImgLayer_LayoutChanged = [&](TObject*, TZarvo_Output_ReBuildStatus, int32_t, int32_t) { ++writes; };
  f.Env_ImageLayers_FillList();
  f.ImageLayer_To_Env(nullptr, -1);
  EXPECT_EQ(writes, 0);
  // Transparency 25 is shown as opacity 75, the reverse of the conversion made when the slider is
  // moved.
  EXPECT_EQ(f.Slider_LayerAmount->SliderPos(), 75);
  EXPECT_EQ(f.ComboBox_ImgLayer_BlendMode->currentText(), QStringLiteral("Overlay"));
  // The handler refers to the local counter, so it must be taken off before the test returns and
  // the counter is gone.
  OnImgLayer_LayoutChanged = nullptr;
}

// A new width is not written straight into the layer. It starts a resize in the move tool, which
// works on a temporary layer and holds the new edges until the operation is finished.
TEST_F(LayersWindow, WidthEditResizesThroughTheMoveToolAndRecordsUndo) {
  NewProject(40, 30);
  AddLayer("one", 10, 6);
  Layer_SetActive(1);
  TFormLayers f(nullptr, 800);
  f.Env_ImageLayers_FillList();
  f.ImageLayer_To_Env(nullptr, -1);
  const int32_t undoBefore = CurProject->Undo_Idx;
  f.IntEdit_ImgLayer_Width->setValue(20);
  // Only a change of the index is asked for, not a particular number, so the test does not depend
  // on how many steps a resize records.
  EXPECT_NE(CurProject->Undo_Idx, undoBefore);
  EXPECT_TRUE(MoveLayerTool->IsResizing);
  ASSERT_TRUE(CurOutput->TempImgLayer());
  // Both edges belong to the layer, hence the + 1: a layer from column 0 to column 19 is 20 pixels
  // wide.
  EXPECT_EQ(MoveLayerTool->LayerRight_new - MoveLayerTool->LayerLeft_new + 1, 20);
}

// Typed into a box and not yet taken (no Return, no leaving the box) when the window goes: the box
// gives its value while it is taken down, after the window's own part is gone. Nothing may reach
// the window then, and the layer stays as it was.
TEST_F(LayersWindow, TextTypedIntoABoxWhenTheWindowGoesReachesNothing) {
  // The layer is owned by the project's output and not by the window, so it can still be read
  // after the window has been destroyed.
  NewProject(40, 30);
  AddLayer("one", 10, 6);
  Layer_SetActive(1);
  // Two boxes from the image page and one from the text page, each with a fresh window, because
  // destroying the window is the step under test.
  for (const char* name : {"IntEdit_ImgLayer_Width", "IntEdit_ImgLayer_X", "IntEdit_TextLayer_CharWidth"}) {
    SCOPED_TRACE(name);
    auto f = std::make_unique<TFormLayers>(nullptr, 800);
    f->Env_ImageLayers_FillList();
    f->ImageLayer_To_Env(nullptr, -1);
    f->show();
    // The keys below go through the window system's window, so it has to be on screen and active
    // before they are sent. Otherwise they could miss the box.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
    f->activateWindow();
    auto* box = f->findChild<QSpinBox*>(QString::fromLatin1(name));
    ASSERT_TRUE(box);
    // A box on a page that is not showing cannot take the focus. The text layer's box needs the
    // second tab to be opened first.
    if (QWidget* page = box->parentWidget(); page && !page->isVisible())
      if (auto* tabs = f->findChild<QTabWidget*>()) tabs->setCurrentIndex(1);
    box->setFocus(Qt::OtherFocusReason);
    // End puts the caret behind the existing digits, so the 4 is appended: a width of 10 becomes
    // the text 104. It is left there without Return or a change of focus.
    QTest::keyClick(f->windowHandle(), Qt::Key_End);
    QTest::keyClick(f->windowHandle(), Qt::Key_4);
    QApplication::processEvents();
    // The window is destroyed here with the typed text still pending in the box that has the
    // focus.
    f.reset();
    const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(1);
    EXPECT_EQ(l->w(), 10);
    EXPECT_EQ(l->h(), 6);
    EXPECT_EQ(l->x(), 0);
  }
}

// The grid has one row for each text layer, topmost first, with the text, the font name and the
// colour in columns 0, 1 and 2. Text layers count from 1, so with two of them row r is layer 2 -
// r.
TEST_F(LayersWindow, TextGridListsTextLayersAndWritesEdits) {
  NewProject(40, 30);
  TFormLayers f(nullptr, 800);
  f.Env_TextLayers_FillList();
  // Without a text layer there is nothing to edit, so the panel of text properties is disabled.
  EXPECT_FALSE(f.Panel_TextLayerInfo->isEnabled());
  TZarvo_Output_Txt_Layer tmpl;
  tmpl.SetText("Hello");
  tmpl.SetFont_Name("DejaVu Sans");
  tmpl.SetFont_Color(RGB(10, 20, 30));
  tmpl.SetFont_Height(12);
  TextLayer_New(&tmpl);
  // The same template makes both layers. Only the text is changed in between, so the font, colour
  // and height are equal in both rows.
  tmpl.SetText("World");
  TextLayer_New(&tmpl);
  f.Env_TextLayers_FillList();
  ASSERT_EQ(f.Grid_LayersText->rowCount(), 2);
  // "World" was added last and lies on top, so it is in row 0 and "Hello" is in row 1.
  EXPECT_EQ(f.Grid_LayersText->item(0, 0)->text(), QStringLiteral("World"));
  EXPECT_EQ(f.Grid_LayersText->item(1, 1)->text(), QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(f.Grid_LayersText->item(1, 2)->text(), QStringLiteral("10,20,30"));
  ASSERT_EQ(f.CheckListBox_LayersText->count(), 2);
  // Layer 1 is the lower of the two, which is row 1 of the grid. The following edits all go to
  // this layer.
  TextLayer_SetActive(1);
  f.TextLayer_To_Env();
  EXPECT_EQ(f.Grid_LayersText->currentRow(), 1);
  EXPECT_TRUE(f.Panel_TextLayerInfo->isEnabled());
  f.IntEdit_TextLayer_Opacity->setValue(30);
  // The text layer's box also shows opacity: 30 is stored as a transparency of 70.
  EXPECT_EQ(CurOutput->Txt_Layer(1)->Transp(), 70);
  // Typing: applied by the timer only while the text differs from what it was.
  f.TextEdit_Original = "Hello";
  f.Grid_LayersText->item(1, 0)->setText(QStringLiteral("Hello!"));
  // The cell's text is set in code and no editor is open, so the edit is reported by hand, as
  // typing would do.
  f.Grid_LayersText_TextEdited("Hello!");
  EXPECT_TRUE(f.Timer_Writing->isActive());
  // The timer's handler is called directly instead of waiting for it to fire. The first call
  // writes the new text to the layer.
  f.Timer_WritingTimer();
  EXPECT_EQ(CurOutput->Txt_Layer(1)->Text(), "Hello!");
  // The text no longer differs from what was last taken, so this second call finds nothing to
  // write and stops the timer.
  f.Timer_WritingTimer();
  EXPECT_FALSE(f.Timer_Writing->isActive());
  // Reporting the text that has already been applied must not start the timer again.
  f.Grid_LayersText_TextEdited("Hello!");
  EXPECT_FALSE(f.Timer_Writing->isActive());
  // The font cell opens the font query; cancelling changes nothing.
  f.OnFontQuery = [](TInputFontQueryOptions& o) {
    // The query opens with the layer's current font filled in. Returning false stands for Cancel,
    // and the layer's colour is checked afterwards.
    EXPECT_EQ(o.Family, "DejaVu Sans");
    return false;
  };
  f.Grid_LayersTextClick(1, 1);
  EXPECT_EQ(CurOutput->Txt_Layer(1)->Font_Color(), RGB(10, 20, 30));
  f.OnFontQuery = [](TInputFontQueryOptions& o) {
    o.Color = RGB(1, 2, 3);
    return true;
  };
  // A click on the colour column opens the same font query as the font column. Here it is
  // accepted, and both the layer and the cell must take the new colour.
  f.Grid_LayersTextClick(1, 2);
  EXPECT_EQ(CurOutput->Txt_Layer(1)->Font_Color(), RGB(1, 2, 3));
  EXPECT_EQ(f.Grid_LayersText->item(1, 2)->text(), QStringLiteral("1,2,3"));
  // The font window itself shows the layer's text in its font, at its own size.
  f.OnFontQuery = nullptr;
  bool inked = false;
  QSize preview, shown;
  // The callback has to be registered before the click, because the click does not return until
  // the modal window has been closed, and it is the callback that closes it.
  OnNextModal([&](QWidget* Dlg) {
    auto* q = qobject_cast<TFormInputQuery_Font*>(Dlg);
    ASSERT_NE(q, nullptr);
    const QImage& p = q->PreviewBitmap();
    // The sizes are copied out because the window and its preview image may not outlive the click.
    // The checks on them come after it.
    preview = p.size();
    shown = q->ImageView_Preview->pixmap().size();
    // Looks for one dark pixel and stops at the first. The layer's colour is now (1, 2, 3), with a
    // lightness of 2 on a scale to 255, far below the limit of 60.
    for (int y = 0; y < p.height() && !inked; ++y)
      for (int x = 0; x < p.width() && !inked; ++x) inked = QColor(p.pixel(x, y)).lightness() < 60;
    q->ButtonCancel->click();
  });
  f.Grid_LayersTextClick(1, 1);
  EXPECT_TRUE(inked) << "the preview holds the text";
  EXPECT_EQ(shown, preview) << "the preview is shown at its own size";
}

// The layers window does not carry out these commands itself. It is handed the main window's
// actions, and its buttons trigger them.
TEST_F(LayersWindow, ButtonsRunTheMainWindowsCommands) {
  NewProject(40, 30);
  // A layer above the background is made active first, because click() does nothing on a disabled
  // button.
  Layer_SetActive(AddLayer("one"));
  TFormLayers f(nullptr, 800);
  f.Env_ImageLayers_FillList();
  f.ImageLayer_To_Env(nullptr, -1);
  QAction del, merge, rename, alpha, up, down, front, back, tdel, tconv, tup, tdown;
  int32_t ran = 0;
  // The front and back actions are passed to the window too, but they are not counted, since
  // nothing clicked below belongs to them.
  for (QAction* a : {&del, &merge, &rename, &alpha, &up, &down, &tdel, &tconv, &tup, &tdown})
    QObject::connect(a, &QAction::triggered, [&ran] { ++ran; });
  f.AssignPopupMenus(nullptr, nullptr, &del, &merge, &rename, &alpha, &up, &down, &front, &back, &tdel, &tconv, &tup,
                     &tdown);
  for (QToolButton* b : {f.button_ImageLayer_Delete, f.button_ImageLayer_Merge, f.button_ImageLayer_LevelUp,
                         f.button_ImageLayer_LevelDown, f.button_TextLayer_Delete, f.button_TextLayer_Convert,
                         f.button_TextLayer_LevelUp, f.button_TextLayer_LevelDown})
    b->click();
  f.Button_AlphaChannel_Editor->click();
  f.ListBox_LayersImgDblClick();
  // Eight tool buttons, the alpha channel button and the double click that renames make ten runs,
  // one for each connected action.
  EXPECT_EQ(ran, 10);
}

// ------------------------------------------------------------------ tools window

class ToolsWindow : public ToolwindowsTestEnv {};

// The window asks for the current mode through OnGetToolMode and then moves the matching panel
// into the container. Changing the local variable and calling Env_UpdateTabSettings is therefore
// enough to switch tools.
TEST_F(ToolsWindow, EachModeShowsItsPanel) {
  TFormTools f;
  tzarvo_toolmode mode = tmnone;
  f.OnGetToolMode = [&] { return mode; };
  // One row of the table: the mode, the panel it must show, and whether the brush panel is
  // visible, the "filled" box enabled and the number of sides visible.
  struct Case {
    tzarvo_toolmode Mode;
    QWidget* Panel;
    bool Brush, Filled, Sides;
  };
  const Case cases[] = {
      {tmcrop, f.Panel_TabInfo, false, false, false},
      {tmeraselayer, f.Panel_TabEraseLayer, true, false, false},
      {tmSelectbyMagicWand, f.Panel_TabMagicWand, false, false, false},
      {tmEllipse, f.Panel_TabGeometricDrawing, false, true, false},
      {tmRegularPolygon, f.Panel_TabGeometricDrawing, false, true, true},
      {tmGeomSelectRegularPolygon, f.Panel_TabGeometricDrawing, false, true, true},
      {tmLine, f.Panel_TabGeometricDrawing, false, false, false},
      {tmPaint, f.Panel_TabPaintBrush, true, false, false},
      {tmFill, f.Panel_TabFillReplace, false, false, false},
      {tmHistoryBrush, f.Panel_TabHistory, true, false, false},
      {tmCloneBrush, f.Panel_TabClone, true, false, false},
      {tmObjectStamp, f.Panel_TabObjectStampTool, false, false, false},
      {tmDeform, f.Panel_TabDeform, false, false, false},
      {tmMeasure, f.Panel_TabInfo, false, false, false},
      // The text tool's settings are in its own window: its panel says so, no crop fields.
      {tmText, f.Panel_TabToolNote, false, false, false},
      {tmPickColor, f.Panel_TabToolNote, false, false, false},
  };
  for (const Case& c : cases) {
    mode = c.Mode;
    f.Env_UpdateTabSettings();
    EXPECT_EQ(c.Panel->parentWidget(), f.Panel_TabsContainer) << int(c.Mode);
    // The window itself is never shown in this test, so isVisible would be false for every panel.
    // isHidden tells whether the panel was hidden on its own account.
    EXPECT_FALSE(c.Panel->isHidden()) << int(c.Mode);
    EXPECT_EQ(f.Panel_Brush->isHidden(), !c.Brush) << int(c.Mode);
    EXPECT_EQ(f.CheckBox_TabDrawing_Filled->isEnabled(), c.Filled) << int(c.Mode);
    EXPECT_EQ(f.UpDown_Sides->isHidden(), !c.Sides) << int(c.Mode);
    // Counts the panels by their parent. A panel left behind in the container by the previous mode
    // would make the count 2, even if it were hidden.
    int32_t shown = 0;
    for (QWidget* p : {f.Panel_TabInfo, f.Panel_TabEraseLayer, f.Panel_TabMagicWand, f.Panel_TabGeometricDrawing,
                       f.Panel_TabPaintBrush, f.Panel_TabFillReplace, f.Panel_TabHistory, f.Panel_TabClone,
                       f.Panel_TabObjectStampTool, f.Panel_TabDeform, f.Panel_TabLayerTool, f.Panel_TabToolNote})
      shown += p->parentWidget() == f.Panel_TabsContainer;
    EXPECT_EQ(shown, 1) << int(c.Mode);
  }
  // "Use Brush" stays across drawing modes and decides the brush panel.
  mode = tmRect;
  f.Env_UpdateTabSettings();
  f.CheckBox_TabDrawing_UseBrush->setChecked(true);
  // With the brush chosen for drawing, the pen size has no use and its box is disabled.
  EXPECT_FALSE(f.Edit_Pensize->isEnabled());
  mode = tmPencil;
  f.Env_UpdateTabSettings();
  // The pencil shares the drawing panel with the rectangle, so the choice made there still holds
  // and the brush panel is shown for it as well.
  EXPECT_TRUE(f.CheckBox_TabDrawing_UseBrush->isChecked());
  EXPECT_FALSE(f.Panel_Brush->isHidden());
  EXPECT_EQ(f.Slider_BrushSize->MaxValue(), 240);
  EXPECT_EQ(f.Slider_BrushSize->Increment(), 5);
}

// The drawing values can come from an edit and its up-down together. These checks fix which of the
// two wins when they disagree, and what is returned for text that is not a number.
TEST_F(ToolsWindow, DrawingOptionsReadBackAsTheToolsExpect) {
  TFormTools f;
  EXPECT_EQ(f.objectName(), QStringLiteral("FormTools"));
  for (const char* name : {"CheckBox_TabDrawing_UseBrush", "CheckBox_TabDrawing_AAlias", "CheckBox_TabDrawing_Filled",
                           "UpDown_pensize", "UpDown_Sides"})
    EXPECT_TRUE(f.findChild<QWidget*>(QLatin1String(name))) << name;
  // Stepping the up-down writes its number into the edit.
  f.UpDown_pensize->setValue(7);
  EXPECT_EQ(f.Edit_Pensize->text(), QStringLiteral("7"));
  // Setting the text in code does not count as typing, so the up-down stays at 7. Drawing_PenSize
  // reads the edit and returns 12.
  f.Edit_Pensize->setText(QStringLiteral("12"));
  EXPECT_EQ(f.Drawing_PenSize(), 12);
  // Text that is not a number falls back to the up-down's value, which is still 7 and not the 12
  // read before.
  f.Edit_Pensize->setText(QStringLiteral("abc"));
  EXPECT_EQ(f.Drawing_PenSize(), 7);
  EXPECT_EQ(f.Drawing_Sides(), 3);
  // Typing a number moves the up-down too; the erase choice reads as an item index.
  f.Edit_Sides->setText(QStringLiteral("6"));
  // Qt sends textEdited only for a user's typing and not for setText, so the signal is sent by
  // hand to reach the handler that updates the up-down.
  emit f.Edit_Sides->textEdited(QStringLiteral("6"));
  EXPECT_EQ(f.UpDown_Sides->value(), 6);
  // The group publishes its choice as a property named "value", holding the index of the checked
  // button: 0 at first, 1 for Restore.
  EXPECT_EQ(f.RadioGroup3->property("value").toInt(), 0);
  f.RadioGroup3_Restore->setChecked(true);
  EXPECT_EQ(f.RadioGroup3->property("value").toInt(), 1);
  EXPECT_EQ(f.Drawing_FillIndex(), 0);
  // The fill choices exclude each other. Triggering entry 3 checks it and takes the check from
  // entry 0, and the index follows.
  f.Fill[3]->trigger();
  EXPECT_EQ(f.Drawing_FillIndex(), 3);
  EXPECT_FALSE(f.Fill[0]->isChecked());
  // The object stamp's effect controls wait for an effect to be chosen.
  EXPECT_FALSE(f.Slider_ObjectStamp_Variation->isEnabled());
  f.CheckedCombo_ObjectsFX->SetChecked(2, true);
  // The change made in code is reported by calling the handler, as a click in the list would do.
  // That handler enables the controls that depend on an effect.
  if (f.CheckedCombo_ObjectsFX->OnChange) f.CheckedCombo_ObjectsFX->OnChange(f.CheckedCombo_ObjectsFX);
  EXPECT_TRUE(f.Slider_ObjectStamp_Variation->isEnabled());
  EXPECT_TRUE(f.CB_ObjectStamp_FXMode->isEnabled());
}

// Values travel both ways here: from the sliders into CurrentBrush, and from CurrentBrush back
// into the controls through Brush_ToControls.
TEST_F(ToolsWindow, BrushControlsWriteTheBrushAndStopAtTheLimits) {
  TFormTools f;
  SlideTo(f.Slider_BrushSize, 30);
  EXPECT_EQ(CurrentBrush->Radius(), 30);
  SlideTo(f.Slider_BrushStep, 40);
  EXPECT_EQ(CurrentBrush->StepPerc(), 40);
  SlideTo(f.Slider_BrushAmount, 55);
  EXPECT_EQ(CurrentBrush->Opacity(), 55);
  SlideTo(f.Slider_BrushDensity, 65);
  EXPECT_EQ(CurrentBrush->Density(), 65);
  f.Env_UpdateTabSettings();
  f.Slider_BrushSize->SetSliderPos(240);
  // At the largest radius the button must not step further, although it is still clickable and
  // still brings up the preview.
  f.Panel_ButtonMoreRadius->click();
  EXPECT_EQ(f.Slider_BrushSize->SliderPos(), 240);
  ASSERT_TRUE(f.FormSizePreview_Brush);  // the preview shows even at the limit
  EXPECT_FALSE(f.FormSizePreview_Brush->isHidden());
  f.Slider_BrushSize->SetSliderPos(1);
  // The lower end is a radius of 1. A step down from there must not reach zero.
  f.Panel_ButtonLessRadius->click();
  EXPECT_EQ(f.Slider_BrushSize->SliderPos(), 1);
  // The brush's own values come back into the controls.
  CurrentBrush->SetRadius(12);
  CurrentBrush->SetDensity(33);
  f.Brush_ToControls();
  EXPECT_EQ(f.Slider_BrushSize->SliderPos(), 12);
  EXPECT_EQ(f.Slider_BrushDensity->SliderPos(), 33);
  // The generated brush is shown for index -1.
  CurrentBrush->SetIdx(-1);
  f.Env_DisplayBrush();
  EXPECT_FALSE(f.Image_brush->Label()->pixmap().isNull());
  // Its box names it instead of showing an index of -1; the list's brushes count from 1.
  f.Brush_ToControls();
  EXPECT_EQ(f.UpDown_browseBrushes->text(), QStringLiteral("Round"));
  f.UpDown_browseBrushes->setMaximum(3);
  {
    // The signals are held back so that setting the value only changes what the box displays and
    // does not go on to select a brush.
    const QSignalBlocker quiet(f.UpDown_browseBrushes);
    f.UpDown_browseBrushes->setValue(0);
  }
  // The box shows the index plus one, so index 0 reads as "1". Only -1, the generated brush, is
  // shown as a word.
  EXPECT_EQ(f.UpDown_browseBrushes->text(), QStringLiteral("1"));
}

// The preview is a bitmap twice as wide as the brush radius on screen. Counting dark pixels shows
// whether the number was drawn, without comparing the images themselves.
TEST_F(ToolsWindow, SizePreviewWritesTheSizeOnlyWhenLargeEnough) {
  auto count = [](const TBitmap& b) {
    // Dark pixels: the circle and, when written, the number.
    int32_t n = 0;
    for (int32_t y = 0; y < b.Height(); ++y) {
      const uint8_t* p = static_cast<const uint8_t*>(const_cast<TBitmap&>(b).ScanLine(y));
      // Walks one row of 24-bit pixels, three bytes at a time, and tests only the first channel.
      // That is enough for dark marks on a light ground.
      for (int32_t x = 0; x < b.Width(); ++x, p += 3) n += p[0] < 128;
    }
    return n;
  };
  auto small = TFormTools::MakeBrushSizePreview(15, 1.0f);
  EXPECT_EQ(small->Width(), 30);
  // The width is 2 x radius x zoom: 16 at 1.0 and 32 at 0.5 both give 32 pixels. At a zoom of 0.9
  // the same radius of 16 shrinks to 14.4 on screen, and the number is expected to be left out.
  auto large = TFormTools::MakeBrushSizePreview(16, 1.0f);
  auto zoomed = TFormTools::MakeBrushSizePreview(32, 0.5f);
  EXPECT_EQ(large->Width(), 32);
  EXPECT_EQ(zoomed->Width(), 32);
  // Same circle: only the number differs.
  EXPECT_GT(count(*large), count(*TFormTools::MakeBrushSizePreview(16, 0.9f)) + 5);
  EXPECT_GT(count(*zoomed), 0);
}

// The menu entries change the shared PaintBrushTool, and their texts and checks must show its
// state afterwards.
TEST_F(ToolsWindow, PaintingOptionsChangeTheToolAndTheMenu) {
  TFormTools f;
  int32_t preciseEvents = 0;
  f.OnChangedPreciseCursor = [&](TObject*) { ++preciseEvents; };
  // The starting value is read first, so the check is that the command toggles it, whichever state
  // the tool was in.
  const bool precise = PaintBrushTool->PreciseCursors;
  f.CrossCursor1->trigger();
  EXPECT_NE(PaintBrushTool->PreciseCursors, precise);
  EXPECT_EQ(preciseEvents, 1);
  const bool stop = PaintBrushTool->StopWithNoMove;
  f.KeepPainting1->trigger();
  EXPECT_NE(PaintBrushTool->StopWithNoMove, stop);
  // The menu entry says the opposite of the flag: "keep painting" is checked while StopWithNoMove
  // is off.
  EXPECT_EQ(f.KeepPainting1->isChecked(), !PaintBrushTool->StopWithNoMove);
  f.paintstyle_1->trigger();
  EXPECT_EQ(PaintBrushTool->Style, 1);
  // One handler serves both queries and tells them apart by the caption. It gives a fraction for
  // the precision to show that the answer is rounded: 41.6 becomes 42.
  f.OnNumberQuery = [](TInputQueryOptions& o) {
    o.Value = o.Caption == "Precision" ? 41.6 : 250;
    return true;
  };
  f.MenuPrecisionClick();
  EXPECT_EQ(PaintBrushTool->Precision, 42);
  EXPECT_EQ(f.Precision1->text(), QStringLiteral("Precision (42) "));
  f.MenuTabletPressureClick();
  EXPECT_EQ(PaintBrushTool->Tablet_Pressure_Var, 250);
  EXPECT_EQ(f.TabletPressureBias1->text(), QStringLiteral("Variation of Tablet Pressure (250)"));
}

// Right and bottom are stored as the first column and row outside the area but shown as the last
// ones inside it. Left and top are the same number in both forms.
TEST_F(ToolsWindow, WorkAreaBoundsAreAskedInclusiveAndStoredExclusive) {
  NewProject(40, 30);
  TFormTools f;
  int32_t changed = 0;
  f.OnChangedWorkArea = [&](TObject*) { ++changed; };
  std::vector<std::pair<std::string, double>> asked;
  // Records the caption and the value offered, then answers 20 to each question. The offered
  // values show the first conversion and the stored ones the second.
  f.OnNumberQuery = [&](TInputQueryOptions& o) {
    asked.emplace_back(o.Caption, o.Value);
    EXPECT_EQ(o.MinValue, 0);
    o.Value = 20;
    return true;
  };
  // The arguments used are 1 for right, 3 for bottom and 0 for left. The answer 20 is stored as 21
  // for right and bottom, and unchanged as 20 for left.
  f.WorkArea_AskBound(1);
  f.WorkArea_AskBound(3);
  f.WorkArea_AskBound(0);
  EXPECT_EQ(WorkArea.Right, 21);
  EXPECT_EQ(WorkArea.Bottom, 21);
  EXPECT_EQ(WorkArea.Left, 20);
  EXPECT_EQ(changed, 3);
  // The work area starts as the whole 40 x 30 picture, so right is stored as 40 and offered as 39,
  // and bottom is stored as 30 and offered as 29.
  EXPECT_EQ(asked[0], std::make_pair(std::string("Right:"), 39.0));
  EXPECT_EQ(asked[1], std::make_pair(std::string("Bottom:"), 29.0));
}

// ------------------------------------------------------------------ main window

class ToolWindowsMain : public ToolwindowsTestEnv {
protected:
  // The order matters: the environment first, then the main window, then its tool windows, and the
  // engine's events last, so that the first event already finds the windows it has to fill.
  void SetUp() override {
    ToolwindowsTestEnv::SetUp();
    w_ = std::make_unique<TFormMain_Zarvo>();
    w_->ToolWindows_Create();
    w_->Engine_WireEvents();
  }
  // The reverse of SetUp: the main window goes while the environment it uses still exists.
  void TearDown() override {
    w_.reset();
    ToolwindowsTestEnv::TearDown();
  }
  std::unique_ptr<TFormMain_Zarvo> w_;
};

// From here on no test has to refill the list by hand after a change. The engine's events reach
// the main window, which passes them on to the layers window.
TEST_F(ToolWindowsMain, EngineEventsFillTheLayersWindow) {
  NewProject(40, 30);
  ASSERT_TRUE(w_->FormLayers);
  EXPECT_FALSE(w_->LayersWindow_IsShown());
  const int32_t idx = AddLayer("added");
  // A new layer appears in the list and the window shows itself.
  EXPECT_EQ(ListTexts(w_->FormLayers->ListBox_LayersImg), (std::vector<std::string>{"added", "Background"}));
  EXPECT_TRUE(w_->LayersWindow_IsShown());
  Layer_SetActive(idx);
  // The new layer is index 1 and the only one above the background, so it is in row 0.
  EXPECT_EQ(w_->FormLayers->ListBox_LayersImg->currentRow(), 0);
  EXPECT_TRUE(w_->FormLayers->IntEdit_ImgLayer_X->isEnabled());
  // While the list is suspended it is left alone; the next refill catches up.
  Updates_Suspend(2);
  AddLayer("quiet");
  // The project now holds three layers counting the background, but the list still shows the two
  // from before the hold.
  EXPECT_EQ(w_->FormLayers->ListBox_LayersImg->count(), 2);
  Updates_Resume(2);
  // Any layer event after the release brings the list up to date. This one also hides layer 1,
  // "added", which is now in row 1 of three.
  Layer_SetVisible(1, false);
  EXPECT_EQ(ListTexts(w_->FormLayers->ListBox_LayersImg), (std::vector<std::string>{"quiet", "added", "Background"}));
  EXPECT_EQ(w_->FormLayers->ListBox_LayersImg->item(1)->checkState(), Qt::Unchecked);
  // A text layer switches the window to its text page.
  TextLayer_New(nullptr);
  // Page 1 holds the text layers and page 0 the image layers. The main window's button for text
  // layers is checked along with the page change.
  EXPECT_EQ(w_->FormLayers->PageControl->currentIndex(), 1);
  EXPECT_EQ(w_->FormLayers->Grid_LayersText->rowCount(), 1);
  EXPECT_TRUE(w_->findChild<QAction*>(QStringLiteral("ToolButton_ShowLayer_Text"))->isChecked());
  // Leaving the text mode must switch the page back as well as clear the global flag, or the
  // window and the engine would disagree about which kind of layer is being edited.
  Env_SetTextLayerMode(false);
  EXPECT_EQ(w_->FormLayers->PageControl->currentIndex(), 0);
  EXPECT_FALSE(TextLayerMode);
}

// The text a line edit has room for, as it paints it: its contents less the text margins and the
// edit's own two-pixel margin at each side.
int LayersEditTextRoom(const QLineEdit* E) {
  // The style option is filled in by hand because QLineEdit keeps its own function for this
  // protected. The style then works out the contents rectangle for the real size, frame and font.
  QStyleOptionFrame opt;
  opt.initFrom(E);
  opt.rect = E->rect();
  opt.lineWidth = E->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, E);
  const QRect r = E->style()->subElementRect(QStyle::SE_LineEditContents, &opt, E).marginsRemoved(E->textMargins());
  // Two pixels on the left and two on the right make the 4.
  return r.width() - 4;
}

// Checks the layout on a window that is really shown, with long values in the boxes: nothing may
// overlap, leave the page or cut off a number.
TEST_F(ToolWindowsMain, LayersWindowBoxesStandApartAndShowTheirWholeValues) {
  NewProject(40, 30);
  const int32_t idx = AddLayer("added");
  Layer_SetActive(idx);
  TFormLayers* f = w_->FormLayers;
  w_->LayersWindow_Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
  // Only the appearance of these values matters here, so they are entered with ReadingSettings
  // raised, which marks them as values being loaded and not as edits.
  f->ReadingSettings = true;
  f->IntEdit_ImgLayer_X->setValue(-9500);
  f->IntEdit_ImgLayer_Width->setValue(9500);
  f->FloatEdit_ImageLayerPercentSize->SetValue(0.78125);
  f->ReadingSettings = false;
  // Lets pending layout and paint events run, so the sizes measured below are the final ones.
  QApplication::processEvents();

  // Every visible control of the position and size panel lies inside the page and apart from the others.
  std::vector<QWidget*> parts;
  // Only direct children are taken. A spin box contains a line edit of its own, and comparing it
  // with its parent would always report an overlap.
  for (QWidget* c : f->Panel_ImageLayerInfo->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (c->isVisible()) parts.push_back(c);
  // Stops the test if hardly any controls were found, since the loops below would otherwise pass
  // without having checked much.
  ASSERT_GE(parts.size(), 10U);
  const QRect page = f->TabSheet_Img->rect();
  // A widget's geometry is relative to its parent, so each rectangle is mapped to the page before
  // it is compared with the page's own.
  auto box = [&](QWidget* c) { return QRect(c->mapTo(f->TabSheet_Img, QPoint(0, 0)), c->size()); };
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_TRUE(page.contains(box(parts[i]))) << parts[i]->objectName().toStdString();
    // Starting at i + 1 compares each pair once and never a control with itself. Controls that
    // touch without sharing a pixel do not count as intersecting.
    for (size_t j = i + 1; j < parts.size(); ++j)
      EXPECT_FALSE(box(parts[i]).intersects(box(parts[j])))
          << parts[i]->objectName().toStdString() << " / " << parts[j]->objectName().toStdString();
  }
  // The scale box has room for its whole number; the spin boxes for their widest values.
  TFSpinEdit* pct = f->FloatEdit_ImageLayerPercentSize;
  // The scale must appear with all its decimals. Were it rounded for display, the width check that
  // follows would measure a shorter text.
  EXPECT_EQ(pct->text(), QStringLiteral("0.78125"));
  EXPECT_LE(pct->fontMetrics().horizontalAdvance(pct->text()), LayersEditTextRoom(pct));
  EXPECT_LE(pct->fontMetrics().horizontalAdvance(QStringLiteral("1000000")), LayersEditTextRoom(pct));
  // A spin box paints its text in an inner line edit, so the room is measured there, while the
  // text and font come from the spin box.
  for (QSpinBox* s : {f->IntEdit_ImgLayer_X, f->IntEdit_ImgLayer_Width})
    EXPECT_LE(s->fontMetrics().horizontalAdvance(s->text()), LayersEditTextRoom(s->findChild<QLineEdit*>()))
        << s->objectName().toStdString();
}

// While a layer operation runs, edits that would interfere with it are locked. Which boxes stay
// open depends on the kind of operation.
TEST_F(ToolWindowsMain, LayerOperationsLockAndUnlockTheWindow) {
  NewProject(40, 30);
  Layer_SetActive(AddLayer("one"));
  Layer_NotifyOperation(loRotate);
  EXPECT_FALSE(w_->FormLayers->ListBox_LayersImg->isEnabled());
  EXPECT_FALSE(w_->FormLayers->IntEdit_ImgLayer_Width->isEnabled());
  EXPECT_FALSE(w_->FormLayers->IntEdit_ImgLayer_X->isEnabled());
  // The button that confirms the operation works the other way round: it is enabled only while
  // there is something to confirm.
  EXPECT_TRUE(w_->FormLayers->Button_OkResize->isEnabled());
  OnLayer_Operation_Ended(nullptr, loRotate);
  EXPECT_TRUE(w_->FormLayers->ListBox_LayersImg->isEnabled());
  EXPECT_TRUE(w_->FormLayers->IntEdit_ImgLayer_X->isEnabled());
  EXPECT_FALSE(w_->FormLayers->Button_OkResize->isEnabled());
  Layer_NotifyOperation(loResize);
  // A resize is driven by the size and position boxes themselves, so unlike a rotation it leaves
  // them open.
  EXPECT_TRUE(w_->FormLayers->IntEdit_ImgLayer_Width->isEnabled());
  EXPECT_TRUE(w_->FormLayers->IntEdit_ImgLayer_X->isEnabled());
  OnLayer_Operation_Ended(nullptr, loRotate);
}

// The slider's range always grows with the undo index, but its position is left alone while a
// history brush stroke is running, because the stroke paints from the step chosen there.
TEST_F(ToolWindowsMain, HistorySliderFollowsTheUndoRingButNotDuringAHistoryStroke) {
  NewProject(40, 30);
  TLSlider* s = w_->FormTools->Slider_TabHistory;
  // The index is set directly and the handler called by hand, which avoids making 150 real undo
  // steps.
  CurProject->Undo_Idx = 150;
  w_->Handle_Undo_AfterSaved(nullptr);
  EXPECT_EQ(s->MaxValue(), 150);
  EXPECT_EQ(s->SliderPos(), 150);
  // Both conditions are set: the history brush is the current tool and an operation is active. The
  // maximum then goes to 160 and the position stays at 150.
  w_->Env.CurrentToolMode = tmHistoryBrush;
  w_->ToolOperationActive = true;
  CurProject->Undo_Idx = 160;
  w_->Handle_Undo_AfterSaved(nullptr);
  EXPECT_EQ(s->MaxValue(), 160);
  EXPECT_EQ(s->SliderPos(), 150);
  w_->ToolOperationActive = false;
}

TEST_F(ToolWindowsMain, ToolsCaptionNamesTheCurrentTool) {
  NewProject(40, 30);
  EXPECT_EQ(TFormMain_Zarvo::ToolModeCaption(tmnone), "");
  EXPECT_EQ(TFormMain_Zarvo::ToolModeCaption(tmTransformLayer), "Transform Layer");
  EXPECT_EQ(TFormMain_Zarvo::ToolModeCaption(tmFill), "Fill Bucket");
  // The painter writes the title and, for the tools window, the tool's name.
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(212, 18);
  w_->Env.CurrentToolMode = tmnone;
  // Paints a caption on a cleared strip and returns the rightmost column that differs from the
  // ground colour, so a longer text gives a larger number. Clearing first keeps one caption from
  // showing through the next.
  auto inked = [&](TObject* Sender) {
    b.Canvas()->Brush()->SetColor(clWhite);
    b.Canvas()->FillRect(TRect{0, 0, 212, 18});
    w_->Handle_Tool_Window_PaintCaption(Sender, b.Canvas(), TRect{0, 0, 212, 18}, "Tool");
    int32_t right = 0;
    for (int32_t y = 0; y < 18; ++y)
      for (int32_t x = 0; x < 212; ++x)
        if (b.Canvas()->Pixels(x, y) != b.Canvas()->Pixels(211, 0)) right = std::max(right, x);
    return right;
  };
  // The same title is painted each time: alone for the layers window, then for the tools window
  // without a tool, and then with the clone brush's name added.
  const int32_t plain = inked(w_->FormLayers);
  const int32_t none = inked(w_->FormTools);
  w_->Env.CurrentToolMode = tmCloneBrush;
  const int32_t clone = inked(w_->FormTools);
  EXPECT_GT(plain, 25);
  EXPECT_GT(none, plain);  // ": " after the title
  EXPECT_GT(clone, none + 20);
}

// The visibility flag and the stored place are only kept while a project is open, and a window
// hidden together with the others must not lose its flag, or it would not be restored.
TEST_F(ToolWindowsMain, OpenAndCloseKeepFlagsAndPlacesOnlyWithAProject) {
  TFormLayers* f = w_->FormLayers;
  FloatingWindows_Visible_Layers = false;
  // No project: neither flags nor stored places change.
  f->move(33, 44);
  f->show();
  f->close();
  EXPECT_FALSE(FloatingWindows_Visible_Layers);
  // The default of -1 comes back, which shows that closing the window at (33, 44) stored nothing.
  EXPECT_EQ(Reg_ReadInteger("TFormLayers", "xpos", -1), -1);

  NewProject(40, 30);
  // Free-floating (not anchored in the column), a window comes back where it was left.
  w_->FloatingWindowsAnchored = false;
  w_->LayersWindow_Show();
  EXPECT_TRUE(FloatingWindows_Visible_Layers);
  f->move(120, 130);
  // Hiding through the main window clears the flag and stores the current place, which is what the
  // next opening uses.
  w_->LayersWindow_Hide();
  EXPECT_FALSE(FloatingWindows_Visible_Layers);
  EXPECT_EQ(Reg_ReadInteger("TFormLayers", "xpos", -1), 120);
  EXPECT_EQ(Reg_ReadInteger("TFormLayers", "ypos", -1), 130);
  // The stored roll state is applied on opening.
  Reg_WriteBool("TFormLayers", "rolled_down", false);
  w_->LayersWindow_Show();
  EXPECT_FALSE(f->RolledDown);
  // The place stored at hiding is back, although the window opens rolled up this time.
  EXPECT_EQ(f->pos(), QPoint(120, 130));
  // Hidden as a group: the flags stay as they were.
  w_->Env_FloatingWindows_Hide_All();
  EXPECT_FALSE(f->isVisible());
  EXPECT_TRUE(FloatingWindows_Visible_Layers);
  // Restoring goes by the flags, which is why hiding the group had to leave them unchanged.
  w_->Env_FloatingWindows_Restore_All();
  EXPECT_TRUE(f->isVisible());
  EXPECT_TRUE(FloatingWindows_Visible_Layers);
  w_->LayersWindow_Hide();
}

// The handler limits a proposed place so that the whole window stays within the container. It
// works in screen coordinates, so the container's corner is mapped to the screen first.
TEST_F(ToolWindowsMain, AnchoredWindowsStayInsideTheContainer) {
  NewProject(40, 30);
  w_->resize(800, 600);
  w_->Panel_Container->setGeometry(500, 50, 212, 500);
  w_->FloatingWindowsAnchored = true;
  const QPoint tl = w_->Panel_Container->mapToGlobal(QPoint(0, 0));
  TFormTools* f = w_->FormTools;
  // x lies 100 pixels left of the container and y is inside it, so only x may be corrected.
  int32_t x = tl.x() - 100, y = tl.y() + 10;
  w_->Handle_ToolWindow_Move(f, x, y);
  EXPECT_EQ(x, tl.x());
  EXPECT_EQ(y, tl.y() + 10);
  x = tl.x() + 1000;
  y = tl.y() + 1000;
  w_->Handle_ToolWindow_Move(f, x, y);
  // At the far side the window's own size counts too: the largest x is the container's left edge
  // plus 212 minus the window's width, and the same goes for y with 500 and the height.
  EXPECT_EQ(x, tl.x() + 212 - f->width());
  EXPECT_EQ(y, tl.y() + 500 - f->height());
  // Not anchored: the handler leaves the place alone.
  w_->FloatingWindowsAnchored = false;
  x = -5000;
  w_->Handle_ToolWindow_Move(f, x, y);
  EXPECT_EQ(x, -5000);
}

TEST_F(ToolWindowsMain, ObjectImportOfAnEmptyPictureAddsNoLayer) {
  NewProject(40, 30);
  std::vector<std::string> asked;
  // Messages are collected instead of shown, so the test can run through and then check the exact
  // text.
  w_->OnAsk = [&](const std::string& M, TMsgDlgType, TMsgDlgButtons) {
    asked.push_back(M);
    return mrOk;
  };
  TBitmap empty;
  w_->Handle_Layers_CreateLayerOnObjectImport(&empty, "x", "/a/b/frame.png", 0);
  // The count leaves out the background: 0 here, and 1 after the second import, whose layer has
  // index 1.
  EXPECT_EQ(CurOutput->ImgLayers_Count(), 0);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "This file is not a 32 bit pixel format PNG : Object could not be imported ");
  TBitmap pic;
  pic.SetPixelFormat(pf32bit);
  pic.SetSize(4, 4);
  w_->Objects_ImportOption = ioFrame;
  w_->Handle_Layers_CreateLayerOnObjectImport(&pic, "star", "/a/b/frame.png", 0);
  ASSERT_EQ(CurOutput->ImgLayers_Count(), 1);
  // The layer's name is the file's name without folder and extension, an underscore and the
  // object's name: "/a/b/frame.png" and "star" give "frame_star".
  EXPECT_EQ(CurOutput->Img_Layer(1)->Name(), "frame_star");
  EXPECT_EQ(CurOutput->Img_Layer(1)->w(), 40);  // a frame covers the picture
  EXPECT_EQ(CurOutput->ActiveLayer(), 1);
}

}  // namespace

namespace {

// All comments share one window, created by the first one. Later texts replace its label, and an
// empty text hides it.
TEST_F(ToolWindowsMain, QuickFixCommentsShowInOneWindowAndCloseWhenEmpty) {
  w_->Handle_QuickFix_Comment(nullptr, "Analysing..");
  TFormTimedInfo* info = w_->FormTimedInfo_QuickFix;
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->isVisible());
  EXPECT_EQ(info->width(), 300);
  EXPECT_EQ(info->Label1->text(), QStringLiteral("Analysing.."));
  w_->Handle_QuickFix_Comment(nullptr, "Correcting..");
  // The same pointer proves that the second comment did not open another window on top of the
  // first.
  EXPECT_EQ(w_->FormTimedInfo_QuickFix, info);
  EXPECT_EQ(info->Label1->text(), QStringLiteral("Correcting.."));
  w_->Handle_QuickFix_Comment(nullptr, "");
  EXPECT_FALSE(info->isVisible());
}

TEST_F(ToolWindowsMain, PluginLibraryIsCopiedIntoTheProgramFolder) {
  // The program folder is a global that other tests read too, so it is saved here and put back at
  // the end.
  const std::string savedProgram = ProgramFolder;
  // The trailing slash is needed because file names are appended to the folder directly.
  ProgramFolder = root_ + "program/";
  std::filesystem::create_directories(ProgramFolder);
  const std::string found = root_ + "plugin.dll";
  { std::ofstream(found) << "library"; }
  std::vector<std::string> said;
  w_->OnAsk = [&](const std::string& M, TMsgDlgType, TMsgDlgButtons) {
    said.push_back(M);
    return mrOk;
  };
  w_->Handle_PluginDllSelected(w_.get(), found);
  EXPECT_TRUE(std::filesystem::exists(ProgramFolder + "plugin.dll"));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "Plugin.dll was located successfully and copied into your Zarvo Installation Folder!");
  // A copy that fails says so and nothing else.
  said.clear();
  // The source file does not exist, so the copy must fail. The single message expected shows that
  // no success message is sent as well.
  w_->Handle_PluginDllSelected(w_.get(), root_ + "missing.dll");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "Could not copy the dll in to the Zarvo Lumigrafter Installation folder:" + ProgramFolder +
                         "please, try to copy this file manually");
  ProgramFolder = savedProgram;
}

}  // namespace

namespace {

// The tool reports a change of its parameters through an event, and the main window answers by
// renewing the hints and menu texts from the current values.
TEST_F(ToolWindowsMain, ToolParameterChangesRefreshTheBrushHintsAndRefuseOtherSenders) {
  w_->FormTools->Slider_BrushStep->SetSliderPos(37);
  // An outdated hint is set on purpose, so the check passes only if the event rewrites it from the
  // slider's position.
  w_->FormTools->Slider_BrushStep->SetHint("old");
  PaintBrushTool->Precision = 9;
  PaintBrushTool->Parameters_Changed();
  EXPECT_EQ(w_->FormTools->Slider_BrushStep->Hint(), "37");
  EXPECT_EQ(w_->FormTools->Precision1->text(), QStringLiteral("Precision (9) "));
  // The handler accepts only a sender it knows. Any other object is a programming error and raises
  // an assertion instead of being ignored.
  TObject stranger;
  EXPECT_THROW(w_->Handle_Tool_ParametersChanged(&stranger), EAssertionFailed);
}

}  // namespace

namespace {

// A project's layers can change while the window is not listening. Env_InitProject has to fill the
// list from the project itself, since no event will come for those layers.
TEST_F(ToolWindowsMain, ABroughtBackProjectShowsItsOwnLayers) {
  NewProject(40, 30);
  w_->Engine_UnwireEvents();  // layers made while the project was not current
  Layer_SetActive(AddLayer("stored"));
  w_->Engine_WireEvents();
  // Wiring the events again does not fill the list by itself.
  EXPECT_EQ(w_->FormLayers->ListBox_LayersImg->count(), 0);
  w_->Env_InitProject(false);
  EXPECT_EQ(ListTexts(w_->FormLayers->ListBox_LayersImg), (std::vector<std::string>{"stored", "Background"}));
  // The active layer is also selected again, not just listed: "stored" is layer 1 and so in row 0.
  EXPECT_EQ(w_->FormLayers->ListBox_LayersImg->currentRow(), 0);
}

}  // namespace

namespace {

// Moving a layer swaps its index with its neighbour's. The active index and the selected row must
// follow the moved layer, or the next click would move the wrong one.
TEST_F(ToolWindowsMain, LevelButtonsReorderTheLayersAndTheList) {
  NewProject(40, 30);
  AddLayer("bottom");
  AddLayer("top");
  Layer_SetActive(1);
  TFormLayers* f = w_->FormLayers;
  // A click on a disabled button does nothing, so this stops the test here with a clear cause
  // instead of failing later on the order.
  ASSERT_TRUE(f->button_ImageLayer_LevelUp->isEnabled());
  f->button_ImageLayer_LevelUp->click();
  EXPECT_EQ(CurOutput->Img_Layer(2)->Name(), "bottom");
  // "bottom" went from index 1 to 2 and is still the active layer, which puts it in row 0.
  EXPECT_EQ(CurOutput->ActiveLayer(), 2);
  EXPECT_EQ(ListTexts(f->ListBox_LayersImg), (std::vector<std::string>{"bottom", "top", "Background"}));
  EXPECT_EQ(f->ListBox_LayersImg->currentRow(), 0);
  // No layer is picked in between: the button acts on the layer just raised and takes it back to
  // index 1, which is row 1.
  f->button_ImageLayer_LevelDown->click();
  EXPECT_EQ(ListTexts(f->ListBox_LayersImg), (std::vector<std::string>{"top", "bottom", "Background"}));
  EXPECT_EQ(f->ListBox_LayersImg->currentRow(), 1);
}

}  // namespace

namespace {

TEST_F(ToolWindowsMain, DoubleClickRenamesTheActiveLayer) {
  NewProject(40, 30);
  Layer_SetActive(AddLayer("old"));
  // Registered before the double click, which blocks in the rename window until this callback has
  // entered the name and pressed OK.
  OnNextModal([](QWidget* w) {
    auto* f = qobject_cast<TFormInputQuery_EditText*>(w);
    ASSERT_NE(f, nullptr);
    f->Edit_Text->setText("Sky");
    f->ButtonOk->click();
  });
  w_->FormLayers->ListBox_LayersImgDblClick();
  EXPECT_EQ(CurOutput->Img_Layer(1)->Name(), "Sky");
  // The row shows the new name without a refill by the test, because the rename is reported
  // through the engine's events.
  EXPECT_EQ(w_->FormLayers->ListBox_LayersImg->item(0)->text(), QStringLiteral("Sky"));
}

}  // namespace

TEST_F(ToolWindowsMain, WorkAreaReadOutsFollowTheDisplay) {
  NewProject(40, 30);
  w_->CurrentProject = CurProject;
  // Left and top are 5 and 6. Right and bottom, 35 and 26, lie just outside the area, so it
  // measures 35 - 5 = 30 by 26 - 6 = 20.
  WorkArea = TRect{5, 6, 35, 26};
  TBitmap screen;
  screen.SetPixelFormat(pf24bit);
  screen.SetSize(60, 50);
  // No grid, guides or crop tool, but a work area inside the picture: the read-outs are written
  // whether or not the frame is.
  w_->Display_DrawWorkAreaRect(screen);
  TFormTools* f = w_->FormTools;
  EXPECT_EQ(f->Label_WorkAreaSize->Label()->text(), QStringLiteral("Work Area = 30 x 20"));
  // The right margin is 40 - 35 = 5 and the bottom margin 30 - 26 = 4, both measured from the
  // picture's size and not from the 60 x 50 screen bitmap.
  EXPECT_EQ(f->Label_WorkAreaMargins->Label()->text(), QStringLiteral(" Margins: L=5 R=5 T=6 B=4"));
  EXPECT_EQ(f->Label_Left->Label()->text(), QStringLiteral("L: 5"));
  // The label shows the last column inside the area, 34, one less than the stored 35. The bottom
  // label shows 25 for the same reason.
  EXPECT_EQ(f->Label_Right->Label()->text(), QStringLiteral("R: 34"));
  EXPECT_EQ(f->Label_Top->Label()->text(), QStringLiteral("T: 6"));
  EXPECT_EQ(f->Label_Bottom->Label()->text(), QStringLiteral("B: 25"));
  // The main window was pointed at the environment's project only for this test, so the pointer is
  // cleared before both are taken down.
  w_->CurrentProject = nullptr;
}

