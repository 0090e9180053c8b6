/*
 * Builds the tool palette: option panels for groups of tool modes, a brush panel beside them and a
 * painting menu. The option panels wait under the hidden Panel_HiddenTabs; Env_UpdateTabSettings
 * asks for the current mode and moves the matching one into Panel_TabsContainer. Brush controls
 * write into the shared CurrentBrush, and Brush_ToControls reads it back with fReadingBrush raised
 * so that nothing echoes. Menu items change PaintBrushTool or the brush, then reread them. The
 * work area's labels edit the shared WorkArea and report through OnChangedWorkArea. The
 * constructor must create all controls before its first refresh, which uses them.
 */
#include "FormTools.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScreen>
#include <QCursor>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "CheckCombo.h"
#include "InputQueries.h"
#include "ScreenAdjust.h"
#include "UICommon.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_WorkArea.h"
#include "editor/tools/Zarvo_Editor_Brush_Types.h"
#include "editor/tools/Zarvo_Editor_Tool_Types.h"

namespace {

// Steps through the brushes: the generated round brush (-1) and then the brush list, shown as a
// person counts them.
class TBrushBrowseBox : public QSpinBox {
public:
  using QSpinBox::QSpinBox;

protected:
  // The box counts from 1 while the brush list counts from 0: value 0 is shown as 1, value 4 as 5,
  // and the generated brush as a word.
  QString textFromValue(int Value) const override {
    return Value < 0 ? QStringLiteral("Round") : QString::number(Value + 1);
  }
  // Undoes textFromValue: "5" gives 4. Text that is no number, "Round" included, gives -1, and so
  // does "0".
  int valueFromText(const QString& Text) const override {
    bool ok = false;
    const int n = Text.trimmed().toInt(&ok);
    return ok ? n - 1 : -1;
  }
  QValidator::State validate(QString& Text, int&) const override {
    const QString t = Text.trimmed();
    if (t.compare(QStringLiteral("Round"), Qt::CaseInsensitive) == 0) return QValidator::Acceptable;
    // A beginning such as "Ro" is allowed so that the word can be typed. The empty text counts as
    // a beginning too, which lets the user clear the box.
    if (QStringLiteral("Round").startsWith(t, Qt::CaseInsensitive)) return QValidator::Intermediate;
    bool ok = false;
    const int n = t.toInt(&ok);
    if (!ok) return QValidator::Invalid;
    // Compares the typed number minus one with the range: with -1 to 1000, "1001" is accepted. A
    // number out of range stays intermediate, so the user can go on editing it.
    return n - 1 >= minimum() && n - 1 <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
  }
};

// While Panel_HiddenTabs carries this tag, the panels' heights have not been recorded yet;
// Env_UpdateTabSettings sets the tag to 0 once they are.
constexpr int32_t kHiddenTabsDesignTag = 100;

// Compares modes by their numeric value, so the lists below must be kept in step with the values
// of tzarvo_toolmode.
bool InModes(tzarvo_toolmode M, std::initializer_list<int32_t> Modes) {
  for (int32_t m : Modes)
    if (static_cast<int32_t>(M) == m) return true;
  return false;
}

// The gaps matter: 9, 18 and 19 lie between the drawing modes but have other panels in
// PanelOfMode.
bool IsDrawingMode(tzarvo_toolmode M) {
  const int32_t m = M;
  return m == 7 || m == 8 || (m >= 10 && m <= 17) || (m >= 20 && m <= 27);
}

// The number an edit holds, or the up-down's position when it holds none.
int32_t EditOrUpDown(const QLineEdit* E, const QSpinBox* U) {
  // The edit's number is returned as typed and is not limited to the up-down's range. Empty or
  // non-numeric text makes ok false, and the up-down's value is used.
  bool ok = false;
  const int32_t v = E->text().trimmed().toInt(&ok);
  return ok ? v : U->value();
}

}  // namespace

// ------------------------------------------------------------------ click label

TZarvo_ClickLabel::TZarvo_ClickLabel(const QString& Text, QWidget* Parent) : QWidget(Parent) {
  // A plain QLabel leaves mouse events to its parent, so a click on the text still reaches this
  // widget's handler.
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  fLabel = new QLabel(Text, this);
  l->addWidget(fLabel);
  setCursor(Qt::PointingHandCursor);
}

void TZarvo_ClickLabel::mouseReleaseEvent(QMouseEvent* Event) {
  // Fires for each mouse button and passes it on, so that the receiver can tell a right click from
  // a left one.
  if (OnClick) OnClick(Event->button());
}

// ------------------------------------------------------------------ creation

TFormTools::TFormTools(QWidget* Parent) : TZarvo_ToolWindow("Tool", DesignClientHeight, Parent) {
  setObjectName(QStringLiteral("FormTools"));
  auto* row = new QHBoxLayout(Panel_Body);
  row->setContentsMargins(1, 1, 1, 1);
  row->setSpacing(1);
  Panel_Brush = new QWidget(Panel_Body);
  Panel_Brush->setObjectName(QStringLiteral("Panel_Brush"));
  Panel_TabsContainer = new QWidget(Panel_Body);
  Panel_TabsContainer->setObjectName(QStringLiteral("Panel_TabsContainer"));
  // The height is fixed because Env_UpdateTabSettings works out the gaps above and below the
  // option panel from it.
  Panel_TabsContainer->setFixedHeight(TabsContainerHeight);
  auto* tc = new QVBoxLayout(Panel_TabsContainer);
  tc->setContentsMargins(0, 0, 0, 0);
  tc->setSpacing(0);
  Panel_TopGap = new QWidget(Panel_TabsContainer);
  Panel_TopGap->setObjectName(QStringLiteral("Panel_TopGap"));
  Panel_BottomGap = new QWidget(Panel_TabsContainer);
  Panel_BottomGap->setObjectName(QStringLiteral("Panel_BottomGap"));
  // The gaps take layout positions 0 and 1; the active option panel is later inserted at 1,
  // between them.
  tc->addWidget(Panel_TopGap);
  tc->addWidget(Panel_BottomGap);
  row->addWidget(Panel_Brush);
  row->addWidget(Panel_TabsContainer, 1, Qt::AlignTop);
  // Belongs to the window but to no layout, so panels kept here take up no room.
  Panel_HiddenTabs = new QWidget(this);
  Panel_HiddenTabs->setObjectName(QStringLiteral("Panel_HiddenTabs"));
  SetComponentTag(Panel_HiddenTabs, kHiddenTabsDesignTag);
  Panel_HiddenTabs->hide();

  CreateOptionPanels();
  CreateBrushPanel();
  CreatePaintingMenu();

  // Every slider shows its position as its hint.
  for (TLSlider* s : findChildren<TLSlider*>()) {
    s->SetShowHint(true);
    SR_SetSliderHint(s);
  }
  InitTitle(true);
  // The brush has one such hook and it captures this window, so the destructor has to clear it.
  if (CurrentBrush) CurrentBrush->OnBrushStreamedIn = [this](TObject*) { Brush_ToControls(); };
  // The controls were made with fixed start values; these three calls replace them with the state
  // of the brush, the tool and the current mode.
  Brush_ToControls();
  Env_SetPaintingOptions_Menu();
  Env_UpdateTabSettings();
}

TFormTools::~TFormTools() {
  // The brush is shared and can outlive the window; without this, the next brush loaded would call
  // into a destroyed object.
  if (CurrentBrush) CurrentBrush->OnBrushStreamedIn = nullptr;
}

// Sets up a slider before any handler is attached, so its start position does not reach the brush
// or a tool. The orientation decides which side gets the minimum thickness of 20 pixels.
TLSlider* TFormTools::NewSlider(QWidget* Parent, const char* Name, int32_t Min, int32_t Max, int32_t Pos,
                                TLSliderOrientation Orientation) {
  auto* s = new TLSlider(Parent);
  s->setObjectName(QString::fromLatin1(Name));
  s->SetOrientation(Orientation);
  s->SetMinValue(Min);
  s->SetMaxValue(Max);
  s->SetSliderPos(Pos);
  if (Orientation == orHorz)
    s->setMinimumHeight(20);
  else
    s->setMinimumWidth(20);
  return s;
}

// Creates the option panels inside Panel_HiddenTabs, where they stay unseen until
// Env_UpdateTabSettings moves one out. Many widgets are made without a parent: adding them to a
// panel's layout gives them that panel as owner.
void TFormTools::CreateOptionPanels() {
  // Stores the new panel in the member passed by reference and returns its layout, which the code
  // after each call then fills.
  auto panel = [this](QWidget*& P, const char* Name) {
    P = new QWidget(Panel_HiddenTabs);
    P->setObjectName(QString::fromLatin1(Name));
    auto* v = new QVBoxLayout(P);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);
    return v;
  };
  auto caption = [](QVBoxLayout* V, const char* Text) { V->addWidget(new QLabel(QString::fromLatin1(Text))); };
  auto check = [](QVBoxLayout* V, QCheckBox*& C, const char* Name, const char* Text, bool Checked) {
    C = new QCheckBox(QString::fromLatin1(Text));
    C->setObjectName(QString::fromLatin1(Name));
    C->setChecked(Checked);
    V->addWidget(C);
  };

  // erase and restore
  QVBoxLayout* v = panel(Panel_TabEraseLayer, "Panel_TabEraseLayer");
  RadioGroup3 = new QGroupBox;
  RadioGroup3->setObjectName(QStringLiteral("RadioGroup3"));
  auto* rg = new QHBoxLayout(RadioGroup3);
  RadioGroup3_Erase = new QRadioButton(QStringLiteral("Erase"));
  RadioGroup3_Restore = new QRadioButton(QStringLiteral("Restore"));
  RadioGroup3_Erase->setChecked(true);
  // The group's item index, as the tools read it ("value": 0 erase, 1 restore).
  RadioGroup3->setProperty("value", 0);
  // The two buttons exclude each other, so watching Restore alone covers both directions. The
  // property is set to 0 beforehand because toggled reports only changes.
  connect(RadioGroup3_Restore, &QRadioButton::toggled, this, [this](bool On) { RadioGroup3->setProperty("value", On ? 1 : 0); });
  rg->addWidget(RadioGroup3_Erase);
  rg->addWidget(RadioGroup3_Restore);
  v->addWidget(RadioGroup3);
  caption(v, "- Intensity +");
  rxSlider15 = NewSlider(Panel_TabEraseLayer, "rxSlider15", 0, 100, 50);
  v->addWidget(rxSlider15);

  // magic wand
  v = panel(Panel_TabMagicWand, "Panel_TabMagicWand");
  caption(v, "- Tolerance +");
  rxSlider3 = NewSlider(Panel_TabMagicWand, "rxSlider3", 0, 100, 25);
  v->addWidget(rxSlider3);
  check(v, CheckBox_TabMagicWand, "CheckBox_TabMagicWand", "Limit Locally", false);
  Slider_TabMagicWand_Limit = NewSlider(Panel_TabMagicWand, "Slider_TabMagicWand_Limit", 0, 100, 50);
  v->addWidget(Slider_TabMagicWand_Limit);

  // geometric drawing
  v = panel(Panel_TabGeometricDrawing, "Panel_TabGeometricDrawing");
  auto* g = new QGridLayout;
  Label_Pensize = new QLabel(QStringLiteral("Pen Size"));
  Edit_Pensize = new QLineEdit(QStringLiteral("1"));
  Edit_Pensize->setObjectName(QStringLiteral("Edit_Pensize"));
  UpDown_pensize = new QSpinBox;
  UpDown_pensize->setObjectName(QStringLiteral("UpDown_pensize"));
  UpDown_pensize->setRange(1, 500);
  UpDown_pensize->setValue(1);
  Label_Sides = new QLabel(QStringLiteral("Polygon"));
  Label_Sides->setObjectName(QStringLiteral("Label_Sides"));
  Edit_Sides = new QLineEdit(QStringLiteral("3"));
  Edit_Sides->setObjectName(QStringLiteral("Edit_Sides"));
  UpDown_Sides = new QSpinBox;
  UpDown_Sides->setObjectName(QStringLiteral("UpDown_Sides"));
  UpDown_Sides->setRange(3, 500);
  UpDown_Sides->setValue(3);
  g->addWidget(Label_Pensize, 0, 0);
  g->addWidget(Edit_Pensize, 0, 1);
  g->addWidget(UpDown_pensize, 0, 2);
  g->addWidget(Label_Sides, 1, 0);
  g->addWidget(Edit_Sides, 1, 1);
  g->addWidget(UpDown_Sides, 1, 2);
  v->addLayout(g);
  // The up-down writes its position into its edit, as an associated up-down does.
  connect(UpDown_pensize, &QSpinBox::valueChanged, this, [this](int V) {
    // The comparison leaves text alone that already means this number. Typing "7" moves the
    // up-down to 7, which then finds 7 in the edit and does not overwrite it under the cursor.
    if (Edit_Pensize->text().trimmed().toInt() != V) Edit_Pensize->setText(QString::number(V));
  });
  connect(UpDown_Sides, &QSpinBox::valueChanged, this, [this](int V) {
    if (Edit_Sides->text().trimmed().toInt() != V) Edit_Sides->setText(QString::number(V));
  });
  // A number typed into an edit moves its up-down, so either reads the same.
  auto follow = [](QLineEdit* E, QSpinBox* U) {
    // This signal comes only from the user's typing, not from setText, so the edit and the up-down
    // cannot drive each other in a circle.
    QObject::connect(E, &QLineEdit::textEdited, U, [E, U] {
      bool ok = false;
      const int v = E->text().trimmed().toInt(&ok);
      // A number outside the range does not move the up-down: "2" typed for the sides leaves it
      // where it was, as the least is 3.
      if (ok && v >= U->minimum() && v <= U->maximum()) U->setValue(v);
    });
  };
  follow(Edit_Pensize, UpDown_pensize);
  follow(Edit_Sides, UpDown_Sides);
  check(v, CheckBox_TabDrawing_UseBrush, "CheckBox_TabDrawing_UseBrush", "Use Brush", false);
  check(v, CheckBox_TabDrawing_Filled, "CheckBox_TabDrawing_Filled", "Filled", true);
  CheckBox_TabDrawing_Filled->setToolTip(QStringLiteral("Right Click for Fill Options"));
  check(v, CheckBox_TabDrawing_AAlias, "CheckBox_TabDrawing_AAlias", "Antialias", true);
  PopupMenu_Fill = new QMenu(this);
  PopupMenu_Fill->setObjectName(QStringLiteral("PopupMenu_Fill"));
  // The group makes the fills exclusive, so Drawing_FillIndex finds a single ticked one.
  auto* fills = new QActionGroup(PopupMenu_Fill);
  for (int32_t i = 0; i < 5; ++i) {
    Fill[i] = PopupMenu_Fill->addAction(QStringLiteral("Fill %1").arg(i + 1));
    Fill[i]->setObjectName(QStringLiteral("Fill%1").arg(i + 1));
    Fill[i]->setCheckable(true);
    fills->addAction(Fill[i]);
  }
  Fill[0]->setChecked(true);
  CheckBox_TabDrawing_Filled->setContextMenuPolicy(Qt::CustomContextMenu);
  // The requested position is local to the check box and has to be turned into a screen position
  // for the menu.
  connect(CheckBox_TabDrawing_Filled, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& P) { PopupMenu_Fill->popup(CheckBox_TabDrawing_Filled->mapToGlobal(P)); });
  // With a brush the pen size has no use, so it is greyed while the brush panel is shown.
  // BrushPanelWanted gives the same answer when the mode changes; the two must agree.
  connect(CheckBox_TabDrawing_UseBrush, &QCheckBox::toggled, this, [this](bool On) {
    Panel_Brush->setVisible(On);
    Label_Pensize->setEnabled(!On);
    Edit_Pensize->setEnabled(!On);
    UpDown_pensize->setEnabled(!On);
  });

  // painting selection and paint brush
  v = panel(Panel_TabPaintBrush, "Panel_TabPaintBrush");
  caption(v, "[No Parameters]");

  // fill and replace
  v = panel(Panel_TabFillReplace, "Panel_TabFillReplace");
  caption(v, "- Tolerance +");
  rxSlider6 = NewSlider(Panel_TabFillReplace, "rxSlider6", 0, 100, 25);
  v->addWidget(rxSlider6);
  check(v, CheckBox_TabFillReplace_Limit, "CheckBox_TabFillReplace_Limit", "Limit Locally", false);
  check(v, sCheckBox4, "sCheckBox4", "Antialias", false);
  Slider_TabFillReplace_Limit = NewSlider(Panel_TabFillReplace, "Slider_TabFillReplace_Limit", 0, 100, 50);
  v->addWidget(Slider_TabFillReplace_Limit);

  // history brush
  v = panel(Panel_TabHistory, "Panel_TabHistory");
  caption(v, "History Undo:");
  Slider_TabHistory = NewSlider(Panel_TabHistory, "Slider_TabHistory", 0, 100, 0);
  v->addWidget(Slider_TabHistory);

  // clone brush
  v = panel(Panel_TabClone, "Panel_TabClone");
  caption(v, "- Intensity +");
  Slider_CloneAmount = NewSlider(Panel_TabClone, "Slider_CloneAmount", 0, 100, 100);
  v->addWidget(Slider_CloneAmount);

  // object stamp
  v = panel(Panel_TabObjectStampTool, "Panel_TabObjectStampTool");
  caption(v, "- Opacity +");
  Slider_ObjectStamp_Opacity = NewSlider(Panel_TabObjectStampTool, "Slider_ObjectStamp_Opacity", 0, 100, 100);
  v->addWidget(Slider_ObjectStamp_Opacity);
  caption(v, "- Step +");
  Slider_ObjectStamp_Step = NewSlider(Panel_TabObjectStampTool, "Slider_ObjectStamp_Step", 0, 200, 50);
  v->addWidget(Slider_ObjectStamp_Step);
  caption(v, "- Size +");
  Slider_ObjectStamp_Size = NewSlider(Panel_TabObjectStampTool, "Slider_ObjectStamp_Size", 5, 200, 100);
  v->addWidget(Slider_ObjectStamp_Size);
  check(v, CheckBox_ObjectStamp_ColorStamp, "CheckBox_ObjectStamp_ColorStamp", "Color Stamp", false);
  check(v, sCheckBox5, "sCheckBox5", "Use All Objects in Repository", true);
  caption(v, "- Effect Variation +");
  Slider_ObjectStamp_Variation = NewSlider(Panel_TabObjectStampTool, "Slider_ObjectStamp_Variation", 1, 100, 100);
  v->addWidget(Slider_ObjectStamp_Variation);
  CB_ObjectStamp_FXMode = new QComboBox;
  CB_ObjectStamp_FXMode->setObjectName(QStringLiteral("CB_ObjectStamp_FXMode"));
  CB_ObjectStamp_FXMode->addItems({QStringLiteral("Random Value"), QStringLiteral("Decreasing"), QStringLiteral("Increasing")});
  CB_ObjectStamp_FXMode->setCurrentIndex(0);
  v->addWidget(CB_ObjectStamp_FXMode);
  CheckedCombo_ObjectsFX = new TCheckedComboBox(Panel_TabObjectStampTool);
  CheckedCombo_ObjectsFX->setObjectName(QStringLiteral("CheckedCombo_ObjectsFX"));
  TStringList fx;
  for (const char* e : {"Hue", "Saturation", "Luminosity", "Size", "Opacity", "Angle"}) fx.Add(e);
  CheckedCombo_ObjectsFX->SetItems(fx);
  // Assigned after the items are set; the direct call below then brings the dependent controls
  // into their first state.
  CheckedCombo_ObjectsFX->OnChange = [this](TObject*) { UpdateObjectStampFX(); };
  v->addWidget(CheckedCombo_ObjectsFX);
  UpdateObjectStampFX();

  // deform
  v = panel(Panel_TabDeform, "Panel_TabDeform");
  caption(v, "- Intensity +");
  Slider_TabDeform_Intensity = NewSlider(Panel_TabDeform, "Slider_TabDeform_Intensity", 1, 20, 4);
  v->addWidget(Slider_TabDeform_Intensity);
  caption(v, "- Radius +");
  // The limit of 500 holds only until a picture is there: Env_UpdateTabSettings then sets it from
  // the picture's size.
  Slider_TabDeform_Radius = NewSlider(Panel_TabDeform, "Slider_TabDeform_Radius", 1, 500, 50);
  Slider_TabDeform_Radius->SetIncrement(5);
  v->addWidget(Slider_TabDeform_Radius);
  caption(v, "Type:");
  ComboBox3 = new QComboBox;
  ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
  ComboBox3->addItems({QStringLiteral("Pinch"), QStringLiteral("Bulge"), QStringLiteral("Whirpool clockwise"),
                       QStringLiteral("Whirpool anticlockwise")});
  ComboBox3->setCurrentIndex(0);
  v->addWidget(ComboBox3);

  // layer move, resize, rotate and transform
  v = panel(Panel_TabLayerTool, "Panel_TabLayerTool");
  Label_TabLayerTool = new QLabel(Panel_TabLayerTool);
  Label_TabLayerTool->setObjectName(QStringLiteral("Label_TabLayerTool"));
  Label_TabLayerTool->setWordWrap(true);
  Label_TabLayerTool->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  v->addWidget(Label_TabLayerTool);

  v = panel(Panel_TabToolNote, "Panel_TabToolNote");
  Label_TabToolNote = new QLabel(Panel_TabToolNote);
  Label_TabToolNote->setObjectName(QStringLiteral("Label_TabToolNote"));
  Label_TabToolNote->setWordWrap(true);
  Label_TabToolNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  v->addWidget(Label_TabToolNote);
  v->addStretch(1);

  // work area
  v = panel(Panel_TabInfo, "Panel_TabInfo");
  // The layout is captured by value, so this helper has to be made after v has been set to the
  // work area panel's layout.
  auto label = [this, v](TZarvo_ClickLabel*& L, const char* Name, const char* Text) {
    L = new TZarvo_ClickLabel(QString::fromLatin1(Text), Panel_TabInfo);
    L->setObjectName(QString::fromLatin1(Name));
    v->addWidget(L);
  };
  label(Label_WorkAreaSize, "Label_WorkAreaSize", "Work Area Size");
  label(Label_WorkAreaMargins, "Label_WorkAreaMargins", "Work Area Margins");
  label(Label_Left, "Label_Left", "Left:");
  label(Label_Right, "Label_Right", "Right :");
  label(Label_Top, "Label_Top", "Top :");
  label(Label_Bottom, "Label_Bottom", "Bottom :");
  CB_Unit = new QComboBox;
  CB_Unit->setObjectName(QStringLiteral("CB_Unit"));
  CB_Unit->addItems({QStringLiteral("mm"), QStringLiteral("cm"), QStringLiteral("inches")});
  v->addWidget(CB_Unit);
  Label_CropHint = new QLabel(QStringLiteral("To crop the picture to the work area: Edit > Crop to Work Area."),
                              Panel_TabInfo);
  Label_CropHint->setObjectName(QStringLiteral("Label_CropHint"));
  v->addWidget(Label_CropHint);
  // The bound labels are two points smaller than the window's font (8 points at least below 10).
  QFont f = Label_Left->Label()->font();
  // The point size is -1 for a font that was sized in pixels; 9 is assumed then.
  const int32_t pt = f.pointSize() > 0 ? f.pointSize() : 9;
  // A font of 12 points gives 10, and one of 9 gives 8.
  f.setPointSize(pt < 10 ? 8 : pt - 2);
  // The panel is narrow: a long size or margin line wraps rather than losing its end.
  for (TZarvo_ClickLabel* l : {Label_WorkAreaSize, Label_WorkAreaMargins, Label_Left, Label_Right, Label_Top, Label_Bottom}) {
    l->Label()->setFont(f);
    l->Label()->setWordWrap(true);
  }
  // The margins take two lines in the narrow panel once the numbers grow.
  Label_WorkAreaMargins->Label()->setMinimumHeight(2 * QFontMetrics(f).lineSpacing());
  Label_CropHint->setFont(f);
  Label_CropHint->setWordWrap(true);
  v->addStretch(1);
  // The handlers keep their own copies of this small function, as it goes out of scope when the
  // panel is built.
  auto changed = [this](TObject*) {
    if (OnChangedWorkArea) OnChangedWorkArea(this);
  };
  Label_WorkAreaSize->OnClick = [this, changed](Qt::MouseButton) {
    WorkArea_AskSize(changed, this);
    // Called once more after the query returns, so the host is told in each case, even if the
    // query itself reported nothing.
    changed(this);
  };
  Label_WorkAreaMargins->OnClick = [this, changed](Qt::MouseButton) {
    WorkArea_AskMargins(changed, this);
    changed(this);
  };
  // The numbers pick the bound in WorkArea_AskBound: 0 left, 1 right, 2 top, 3 bottom.
  Label_Left->OnClick = [this](Qt::MouseButton) { WorkArea_AskBound(0); };
  Label_Right->OnClick = [this](Qt::MouseButton) { WorkArea_AskBound(1); };
  Label_Top->OnClick = [this](Qt::MouseButton) { WorkArea_AskBound(2); };
  Label_Bottom->OnClick = [this](Qt::MouseButton) { WorkArea_AskBound(3); };

  // Every slider change refreshes its hint.
  for (TLSlider* s : Panel_HiddenTabs->findChildren<TLSlider*>())
    s->OnChange = [s](TObject*, int32_t& P, TSlider) { s->SetHint(std::to_string(P)); };
}

// Shows the work area in picture pixels. X2 and Y2 lie one past the last pixel inside, while W and
// H are the whole picture's size. With X1 10, X2 110 and W 200 the labels read left 10, right 109,
// width 100 and right margin 90. WorkArea_AskBound uses the same convention, so what is shown is
// also what is asked for.
void TFormTools::Env_ShowWorkArea(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t W, int32_t H) {
  auto set = [](TZarvo_ClickLabel* L, const std::string& T) { L->Label()->setText(QStr(T)); };
  using std::to_string;
  set(Label_WorkAreaMargins, " Margins: L=" + to_string(X1) + " R=" + to_string(W - X2) + " T=" + to_string(Y1) +
                                 " B=" + to_string(H - Y2));
  set(Label_Left, "L: " + to_string(X1));
  set(Label_Right, "R: " + to_string(X2 - 1));
  set(Label_Top, "T: " + to_string(Y1));
  set(Label_Bottom, "B: " + to_string(Y2 - 1));
  set(Label_WorkAreaSize, "Work Area = " + to_string(X2 - X1) + " x " + to_string(Y2 - Y1));
}

// With no effect ticked there is nothing to vary, so the strength and the mode of the variation
// are disabled.
void TFormTools::UpdateObjectStampFX() {
  const bool any = CheckedCombo_ObjectsFX->CheckedCount() > 0;
  Slider_ObjectStamp_Variation->setEnabled(any);
  CB_ObjectStamp_FXMode->setEnabled(any);
}

// Builds the brush controls and connects them to CurrentBrush. The handlers look the brush up at
// each change, so a brush that is null is simply skipped.
void TFormTools::CreateBrushPanel() {
  auto* v = new QVBoxLayout(Panel_Brush);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(1);
  Panel4 = new QWidget(Panel_Brush);
  Panel4->setObjectName(QStringLiteral("Panel4"));
  auto* sz = new QVBoxLayout(Panel4);
  sz->setContentsMargins(0, 0, 0, 0);
  sz->setSpacing(0);
  Panel_ButtonMoreRadius = new QToolButton(Panel4);
  Panel_ButtonMoreRadius->setObjectName(QStringLiteral("Panel_ButtonMoreRadius"));
  Panel_ButtonMoreRadius->setText(QStringLiteral("+"));
  Panel_ButtonMoreRadius->setToolTip(QStringLiteral("Click to increase size"));
  Slider_BrushSize = NewSlider(Panel4, "Slider_BrushSize", 1, 500, 25, orVert);
  Slider_BrushSize->setMinimumHeight(90);
  Panel_ButtonLessRadius = new QToolButton(Panel4);
  Panel_ButtonLessRadius->setObjectName(QStringLiteral("Panel_ButtonLessRadius"));
  Panel_ButtonLessRadius->setText(QStringLiteral("-"));
  Panel_ButtonLessRadius->setToolTip(QStringLiteral("Click to decrease size"));
  sz->addWidget(Panel_ButtonMoreRadius);
  sz->addWidget(Slider_BrushSize, 1);
  sz->addWidget(Panel_ButtonLessRadius);
  auto* top = new QHBoxLayout;
  top->addWidget(Panel4);
  auto* right = new QVBoxLayout;
  Image_brush = new TZarvo_ClickLabel(QString(), Panel_Brush);
  Image_brush->setObjectName(QStringLiteral("Image_brush"));
  Image_brush->setFixedSize(48, 48);
  Image_brush->Label()->setAlignment(Qt::AlignCenter);
  UpDown_browseBrushes = new TBrushBrowseBox(Panel_Brush);
  UpDown_browseBrushes->setObjectName(QStringLiteral("UpDown_browseBrushes"));
  // The upper limit is a fixed number and not the length of the brush list;
  // UpDown_browseBrushesClick sets the box back to the brush's real index.
  UpDown_browseBrushes->setRange(-1, 1000);
  UpDown_browseBrushes->setValue(-1);
  Image_MenuPainting = new QToolButton(Panel_Brush);
  Image_MenuPainting->setObjectName(QStringLiteral("Image_MenuPainting"));
  Image_MenuPainting->setToolTip(QStringLiteral("Click here for Painting Options"));
  Image_MenuPainting->setText(QStringLiteral("..."));
  SpeedButton_pattern = new QToolButton(Panel_Brush);
  SpeedButton_pattern->setObjectName(QStringLiteral("SpeedButton_pattern"));
  SpeedButton_pattern->setToolTip(QStringLiteral("Right-click to select a Pattern"));
  SpeedButton_pattern->setCheckable(true);
  SpeedButton_pattern->setText(QStringLiteral("P"));
  right->addWidget(Image_brush);
  right->addWidget(UpDown_browseBrushes);
  right->addWidget(Image_MenuPainting);
  right->addWidget(SpeedButton_pattern);
  right->addStretch(1);
  top->addLayout(right);
  v->addLayout(top, 1);
  // Adds a caption and a slider from 0 to 100 below the size controls, and stores the slider in
  // the member passed by reference.
  auto labelled = [this, v](TLSlider*& S, const char* Name, const char* Text, int32_t Pos) {
    v->addWidget(new QLabel(QString::fromLatin1(Text), Panel_Brush));
    S = NewSlider(Panel_Brush, Name, 0, 100, Pos);
    v->addWidget(S);
  };
  labelled(Slider_BrushStep, "Slider_BrushStep", "- Step +", 25);
  labelled(Slider_BrushAmount, "Slider_BrushAmount", "- Pressure +", 100);
  labelled(Slider_BrushDensity, "Slider_BrushDensity", "- Density +", 100);
  Panel_Brush->setFixedWidth(96);

  // The hint is updated in each case, but the brush is left alone while its own values are being
  // read into the controls.
  Slider_BrushSize->OnChange = [this](TObject*, int32_t& P, TSlider) {
    Slider_BrushSize->SetHint(std::to_string(P));
    if (fReadingBrush || !CurrentBrush) return;
    CurrentBrush->SetRadius(P);
  };
  // This one only shows the size beside the slider; the brush gets its radius in OnChange.
  Slider_BrushSize->OnChanging = [this](TObject*, int32_t& P, TSlider) {
    Slider_BrushSize->SetHint(std::to_string(P));
    Env_ShowBrushSize_Dlg();
  };
  // One handler for three sliders: the setter comes as a member pointer and is called on whichever
  // brush is current at that moment.
  auto simple = [this](TLSlider* S, void (TZarvoBrush::*Set)(int32_t)) {
    S->OnChange = [this, S, Set](TObject*, int32_t& P, TSlider) {
      S->SetHint(std::to_string(P));
      if (fReadingBrush || !CurrentBrush) return;
      (CurrentBrush->*Set)(P);
    };
  };
  simple(Slider_BrushStep, &TZarvoBrush::SetStepPerc);
  simple(Slider_BrushAmount, &TZarvoBrush::SetOpacity);
  simple(Slider_BrushDensity, &TZarvoBrush::SetDensity);
  connect(Panel_ButtonLessRadius, &QToolButton::clicked, this, [this] { BrushSize_Step(-1); });
  connect(Panel_ButtonMoreRadius, &QToolButton::clicked, this, [this] { BrushSize_Step(1); });
  // Steps through the brush list: -1 is the generated round brush.
  UpDown_browseBrushes->setKeyboardTracking(false);
  connect(UpDown_browseBrushes, &QSpinBox::valueChanged, this, [this](int V) {
    if (fReadingBrush || !CurrentBrush) return;
    // Only the direction is taken from the box. The step itself moves the brush by one entry from
    // its present index.
    const bool up = V > CurrentBrush->Idx();
    UpDown_browseBrushesClick(up);
  });
  // Unlike toggled, clicked is not sent when code sets the button, so Brush_ToControls does not
  // write the pattern flag back.
  connect(SpeedButton_pattern, &QToolButton::clicked, this, [](bool Down) {
    if (CurrentBrush) CurrentBrush->SetUsePattern(Down);
  });
}

// The items react to triggered, which setChecked does not send, so refreshing the ticks starts no
// new change. Each handler alters the stored option first and then has Env_SetPaintingOptions_Menu
// set the ticks from it, so that the menu shows the stored state rather than the one Qt has just
// toggled.
void TFormTools::CreatePaintingMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  auto item = [this](QAction*& A, const char* Name, const char* Text, bool Checkable) {
    A = PopupMenu1->addAction(QString::fromLatin1(Text));
    A->setObjectName(QString::fromLatin1(Name));
    A->setCheckable(Checkable);
  };
  item(CrossCursor1, "CrossCursor1", "Cross Cursor", true);
  item(KeepPainting1, "KeepPainting1", "Keep Painting when no movement", true);
  item(LargeSteps1, "LargeSteps1", "Large Steps ( Disconnected Brushes )", true);
  PaintStyle1 = PopupMenu1->addMenu(QStringLiteral("Paint Style"));
  PaintStyle1->setObjectName(QStringLiteral("PaintStyle1"));
  // The submenu and its two actions exist and can be used by code, but the entry does not appear
  // in the menu.
  PaintStyle1->menuAction()->setVisible(false);
  // Makes the two styles exclusive, so ticking one in Env_SetPaintingOptions_Menu clears the
  // other.
  auto* styles = new QActionGroup(PaintStyle1);
  paintstyle_0 = PaintStyle1->addAction(QStringLiteral("paintstyle_0"));
  paintstyle_1 = PaintStyle1->addAction(QStringLiteral("paintstyle_1"));
  for (QAction* a : {paintstyle_0, paintstyle_1}) {
    a->setObjectName(a->text());
    a->setCheckable(true);
    styles->addAction(a);
  }
  paintstyle_0->setChecked(true);
  item(Precision1, "Precision1", "Precision", false);
  item(RotateBrushstrokes1, "RotateBrushstrokes1", "Rotate Brush strokes", true);
  item(TabletPressureBias1, "TabletPressureBias1", "Tablet Pressure Bias", false);

  connect(CrossCursor1, &QAction::triggered, this, [this] {
    if (PaintBrushTool) PaintBrushTool->PreciseCursors = !PaintBrushTool->PreciseCursors;
    Env_SetPaintingOptions_Menu();
    // Sent last, when both the tool's flag and the menu already hold the new state.
    if (OnChangedPreciseCursor) OnChangedPreciseCursor(this);
  });
  connect(KeepPainting1, &QAction::triggered, this, [this] {
    // The stored flag has the opposite sense of the item's text: the tick is on when
    // StopWithNoMove is false.
    if (PaintBrushTool) PaintBrushTool->StopWithNoMove = !PaintBrushTool->StopWithNoMove;
    Env_SetPaintingOptions_Menu();
  });
  connect(LargeSteps1, &QAction::triggered, this, [this] {
    // Large steps belong to the brush and not to the tool, so Brush_ToControls has to set this
    // tick as well when another brush is loaded.
    if (CurrentBrush) CurrentBrush->SetLargeSteps(!CurrentBrush->LargeSteps());
    Env_SetPaintingOptions_Menu();
  });
  connect(paintstyle_0, &QAction::triggered, this, [this] {
    if (PaintBrushTool) PaintBrushTool->Style = 0;
    Env_SetPaintingOptions_Menu();
  });
  connect(paintstyle_1, &QAction::triggered, this, [this] {
    if (PaintBrushTool) PaintBrushTool->Style = 1;
    Env_SetPaintingOptions_Menu();
  });
  connect(RotateBrushstrokes1, &QAction::triggered, this, [this] {
    if (PaintBrushTool) PaintBrushTool->RotateBrushes = !PaintBrushTool->RotateBrushes;
    Env_SetPaintingOptions_Menu();
  });
  connect(Precision1, &QAction::triggered, this, [this] { MenuPrecisionClick(); });
  connect(TabletPressureBias1, &QAction::triggered, this, [this] { MenuTabletPressureClick(); });
  connect(Image_MenuPainting, &QToolButton::clicked, this, [this] { PopupMenu1->popup(QCursor::pos()); });
}

// ------------------------------------------------------------------ panel switch

bool TFormTools::FilledEnabledFor(tzarvo_toolmode Mode) { return InModes(Mode, {8, 13, 14, 15, 16, 23, 24, 25, 26}); }

// Both of these modes are also in FilledEnabledFor, so a shape with sides can be filled too.
bool TFormTools::SidesEnabledFor(tzarvo_toolmode Mode) { return InModes(Mode, {16, 26}); }

// Modes 3, 9 and 30 to 32 show the brush controls at all times. Drawing modes show them only while
// Use Brush is ticked, and the remaining modes hide them.
bool TFormTools::BrushPanelWanted(tzarvo_toolmode Mode) const {
  if (InModes(Mode, {3, 9, 30, 31, 32})) return true;
  if (IsDrawingMode(Mode)) return CheckBox_TabDrawing_UseBrush->isChecked();
  return false;
}

// The lists do not overlap, so the order of the tests does not matter. A mode that appears in none
// of them, such as 0, gets the work area panel, so the result is never null once the panels exist.
// A new mode with its own options needs a line here.
QWidget* TFormTools::PanelOfMode(tzarvo_toolmode Mode) const {
  if (InModes(Mode, {3})) return Panel_TabEraseLayer;
  if (InModes(Mode, {5, 6})) return Panel_TabMagicWand;
  if (IsDrawingMode(Mode)) return Panel_TabGeometricDrawing;
  if (InModes(Mode, {9, 30})) return Panel_TabPaintBrush;
  if (InModes(Mode, {28, 29})) return Panel_TabFillReplace;
  if (InModes(Mode, {31})) return Panel_TabHistory;
  if (InModes(Mode, {32})) return Panel_TabClone;
  if (InModes(Mode, {33})) return Panel_TabObjectStampTool;
  if (InModes(Mode, {34})) return Panel_TabDeform;
  if (InModes(Mode, {2, 36, 37})) return Panel_TabLayerTool;
  if (InModes(Mode, {4, 18, 19})) return Panel_TabToolNote;
  return Panel_TabInfo;
}

void TFormTools::Env_UpdateTabSettings() {
  // The mode is pulled from the host, so this has to be called after each change of tool; without
  // a callback the window acts as if no tool were chosen.
  const tzarvo_toolmode m = OnGetToolMode ? OnGetToolMode() : tmnone;
  Panel_Brush->setVisible(BrushPanelWanted(m));
  CheckBox_TabDrawing_Filled->setEnabled(FilledEnabledFor(m));
  const bool sides = SidesEnabledFor(m);
  // The sides are hidden as well as disabled, while Filled above is only greyed.
  for (QWidget* w : std::initializer_list<QWidget*>{Label_Sides, Edit_Sides, UpDown_Sides}) {
    w->setVisible(sides);
    w->setEnabled(sides);
  }
  // Brush_ToControls and BrushSize_Step clamp to this limit, which takes the place of the 500 the
  // slider was created with.
  Slider_BrushSize->SetMaxValue(240);
  Slider_BrushSize->SetIncrement(5);
  if (CurOutput && CurOutput->Back_BMP() && !CurOutput->Back_BMP()->Empty()) {
    // Half of the longer side: a picture of 800 by 600 allows a radius of 400. For a picture of
    // one pixel this would be 0, so the slider's minimum is the floor.
    const int32_t r = std::max(CurOutput->Back_BMP()->Width(), CurOutput->Back_BMP()->Height()) / 2;
    Slider_TabDeform_Radius->SetMaxValue(std::max(r, Slider_TabDeform_Radius->MinValue()));
    Slider_TabDeform_Radius->SetHint(std::to_string(Slider_TabDeform_Radius->SliderPos()));
  }
  QWidget* const panels[] = {Panel_TabEraseLayer,  Panel_TabMagicWand, Panel_TabGeometricDrawing, Panel_TabPaintBrush,
                             Panel_TabFillReplace, Panel_TabHistory,   Panel_TabClone,            Panel_TabObjectStampTool,
                             Panel_TabDeform,      Panel_TabLayerTool, Panel_TabToolNote, Panel_TabInfo};
  // Once: each panel remembers its design height before it is ever stretched.
  if (ComponentTag(Panel_HiddenTabs) == kHiddenTabsDesignTag) {
    // Stored with 100 added, which the gap calculation below takes off again: a panel 60 high is
    // tagged 160. The two places must be changed together.
    for (QWidget* p : panels) SetComponentTag(p, p->sizeHint().height() + 100);
    // Marks the heights as recorded, so that later calls do not measure panels that have already
    // been stretched.
    SetComponentTag(Panel_HiddenTabs, 0);
  }
  Panel_HiddenTabs->hide();
  // The constructor gave the container a QVBoxLayout, which is what makes this cast valid.
  auto* lay = static_cast<QVBoxLayout*>(Panel_TabsContainer->layout());
  for (QWidget* p : panels) {
    p->hide();
    // Only the panel shown last sits in the container. Sending it back leaves just the two gaps
    // there, so the new panel can be inserted at position 1.
    if (p->parentWidget() == Panel_TabsContainer) {
      lay->removeWidget(p);
      p->setParent(Panel_HiddenTabs);
    }
  }
  // The note and the layer text are set only for modes that have one; in other modes the labels
  // keep their old text, which does not show as their panels are hidden.
  if (m == tmText)
    Label_TabToolNote->setText(QStringLiteral("Click the picture where the text goes: the Text window that opens sets "
                                              "its words, font, size, angle and opacity."));
  else if (m == tmPickColor)
    Label_TabToolNote->setText(QStringLiteral("Click the picture to take the colour under the pointer."));
  else if (m == tmmoveselection)
    Label_TabToolNote->setText(QStringLiteral("Drag the selection to move it."));
  if (m == tmmovelayer)
    Label_TabLayerTool->setText(QStringLiteral("Drag the layer to move it; drag a grip at its edge to resize it.\n"
                                               "Apply in the Layers window ends the resize."));
  else if (m == tmRotateLayer)
    Label_TabLayerTool->setText(QStringLiteral("Drag the round grip to turn the layer about its centre.\n"
                                               "Apply in the Layers window ends the rotation."));
  else if (m == tmTransformLayer)
    Label_TabLayerTool->setText(QStringLiteral("Drag a corner to distort the layer.\n"
                                               "Apply in the Layers window ends the transform."));
  QWidget* panel = PanelOfMode(m);
  const int32_t design = ComponentTag(panel) - 100;
  // Centres the panel by sharing the spare height: in a container 200 high, a panel designed for
  // 60 gets gaps of 70. A panel taller than the container gets none.
  const int32_t gap = std::max((Panel_TabsContainer->height() - design) / 2, 0);
  Panel_TopGap->setFixedHeight(gap);
  Panel_BottomGap->setFixedHeight(gap);
  panel->setParent(Panel_TabsContainer);
  // Position 1 lies between the two gaps. Because the stretch is on the panel, it takes what
  // height the fixed gaps leave.
  lay->insertWidget(1, panel, 1);
  // Needed even if the panel was visible before, because Qt hides a widget when its parent
  // changes.
  panel->show();
  Panel_MoveForm->update();
}

// ------------------------------------------------------------------ brush

void TFormTools::Brush_ToControls() {
  if (!CurrentBrush) return;
  // Setting the sliders and the browse box would otherwise write values back to the brush, or step
  // it to another entry.
  fReadingBrush = true;
  // A radius outside the slider's range is shown at its limit: with a maximum of 240, a brush of
  // 300 stands at 240. The brush itself keeps 300, since the guard holds the handler back.
  Slider_BrushSize->SetSliderPos(std::clamp(CurrentBrush->Radius(), Slider_BrushSize->MinValue(), Slider_BrushSize->MaxValue()));
  Slider_BrushStep->SetSliderPos(CurrentBrush->StepPerc());
  Slider_BrushAmount->SetSliderPos(CurrentBrush->Opacity());
  Slider_BrushDensity->SetSliderPos(CurrentBrush->Density());
  LargeSteps1->setChecked(CurrentBrush->LargeSteps());
  SpeedButton_pattern->setChecked(CurrentBrush->UsePattern());
  // Code changes to this box are reported like the user's, which makes it depend on the guard
  // above.
  UpDown_browseBrushes->setValue(CurrentBrush->Idx());
  fReadingBrush = false;
}

// Changes the radius by one pixel per click of the plus or minus button, finer than the slider's
// increment of 5. At either end the clamp leaves the size as it is, and the preview is still
// shown.
void TFormTools::BrushSize_Step(int32_t Delta) {
  const int32_t v = std::clamp(Slider_BrushSize->SliderPos() + Delta, Slider_BrushSize->MinValue(), Slider_BrushSize->MaxValue());
  Slider_BrushSize->SetSliderPos(v);
  Slider_BrushSize->SetHint(std::to_string(v));
  // The radius is set here directly, without counting on the slider's handler to pass it on.
  if (CurrentBrush) CurrentBrush->SetRadius(v);
  Env_ShowBrushSize_Dlg();
}

// Moves one entry and stops at both ends. With three brushes, up from index 2 does nothing, down
// from 0 reaches the generated brush at -1, and down from there does nothing.
void TFormTools::UpDown_browseBrushesClick(bool Up) {
  if (!CurrentBrush) return;
  const int32_t idx = CurrentBrush->Idx();
  if (Up && idx < CurrentBrush->BrushList.Count() - 1) CurrentBrush->SetIdx(idx + 1);
  if (!Up && idx >= 0) CurrentBrush->SetIdx(idx - 1);
  fReadingBrush = true;
  // The box may have run past the end of the list; it gets the index the brush really has, under
  // the guard so that this does not count as another step.
  UpDown_browseBrushes->setValue(CurrentBrush->Idx());
  fReadingBrush = false;
  Env_DisplayBrush();
}

// Shows the generated brush from its rendered bitmap and a listed brush from its file. An index
// outside the list, a file that is not there or one that cannot be read leaves img null, which
// empties the view.
void TFormTools::Env_DisplayBrush() {
  QLabel* view = Image_brush->Label();
  if (!CurrentBrush) {
    view->clear();
    return;
  }
  const int32_t idx = CurrentBrush->Idx();
  QImage img;
  if (idx == -1) {
    if (std::unique_ptr<TBitmap> b = CurrentBrush->CreateBMP()) img = Bitmap_ToQImage(*b);
  } else if (CurrentBrush->BrushList.Count() > 0 && idx >= 0 && idx < CurrentBrush->BrushList.Count()) {
    const std::string file = CurrentBrush->BrushList.Strings(idx);
    // The error code form of exists reports a failed lookup as false instead of throwing.
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
      try {
        TBitmap b;
        Picture_LoadFromFile(b, file);
        img = Bitmap_ToQImage(b);
      } catch (const Exception&) {
        img = {};  // an unreadable brush picture shows nothing
      }
    }
  }
  // Clearing matters here: the picture of the previous brush would otherwise stay beside the new
  // index.
  if (img.isNull()) {
    view->clear();
    return;
  }
  // Fits the picture into the 48 by 48 box with its proportions kept: 100 by 50 becomes 48 by 24.
  // Smaller pictures are enlarged.
  view->setPixmap(QPixmap::fromImage(img.scaled(Image_brush->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TFormTools::showEvent(QShowEvent* Event) {
  // The constructor does not draw the brush, so its picture is made when the window is shown.
  if (CurrentBrush) {
    if (std::unique_ptr<TBitmap> b = CurrentBrush->CreateBMP())
      Image_brush->Label()->setPixmap(
          QPixmap::fromImage(Bitmap_ToQImage(*b).scaled(Image_brush->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  }
  TZarvo_ToolWindow::showEvent(Event);
  Panel_MoveForm->update();
}

// Draws the outline of a brush of radius Size as it appears at the given zoom, on a white square.
// The caller owns the bitmap.
std::unique_ptr<TBitmap> TFormTools::MakeBrushSizePreview(int32_t Size, float Zoom) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  // The side is the zoomed diameter: radius 25 at zoom 2 gives 100. At least 4 pixels are needed
  // so that the ellipse below still has a positive size.
  const int32_t side = std::max(static_cast<int32_t>(std::nearbyint(2.0 * Size * Zoom)), 4);
  b->SetSize(side, side);
  TCanvas* cv = b->Canvas();
  cv->Brush()->SetColor(clWhite);
  cv->FillRect(TRect{0, 0, side, side});
  // The clear style comes after the white fill, so that the circle and the number are drawn
  // without a background of their own.
  cv->Brush()->SetStyle(bsClear);
  cv->Pen()->SetColor(clBlack);
  cv->Ellipse(1, 1, side - 3, side - 3);
  // The number is written only when the zoomed radius is above 15, where the circle has room for
  // it: 10 at zoom 1 stays blank, 10 at zoom 2 is labelled. It shows the brush's own size, not the
  // zoomed one.
  if (static_cast<int32_t>(std::nearbyint(Size * Zoom)) > 15) cv->TextOut(side / 2 - 6, side / 2 - 6, std::to_string(Size));
  return b;
}

void TFormTools::Env_ShowBrushSize_Dlg() {
  // Label and timer are created together on first use and belong to this window, so testing the
  // label covers both.
  if (!FormSizePreview_Brush) {
    FormSizePreview_Brush = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
    FormSizePreview_Brush->setObjectName(QStringLiteral("FormSizePreview_Brush"));
    Timer_SizePreview = new QTimer(this);
    Timer_SizePreview->setSingleShot(true);
    Timer_SizePreview->setInterval(1000);
    connect(Timer_SizePreview, &QTimer::timeout, FormSizePreview_Brush, &QWidget::hide);
  }
  // Without a callback the picture is taken to be shown at its full size.
  const float zoom = OnGetZoom ? OnGetZoom() : 1.0f;
  std::unique_ptr<TBitmap> b = MakeBrushSizePreview(Slider_BrushSize->SliderPos(), zoom);
  QImage img = Bitmap_ToQImage(*b);
  // At most a fifth of the screen wide.
  const QRect screen = this->screen() ? this->screen()->geometry() : QRect(0, 0, 1024, 768);
  // On a screen 1920 wide the preview is at most 384 pixels across. A larger one is shrunk to
  // that, so its circle is then smaller than the real brush while the written number stays right.
  const int32_t maxSide = std::max(screen.width() / 5, 16);
  if (img.width() > maxSide) img = img.scaled(maxSide, maxSide, Qt::KeepAspectRatio);
  FormSizePreview_Brush->setPixmap(QPixmap::fromImage(img));
  FormSizePreview_Brush->resize(img.size());
  const QPoint bl = Panel4->mapToGlobal(QPoint(0, Panel4->height()));
  // Puts the preview's lower right corner at the lower left corner of the size controls, so it
  // grows up and to the left and does not cover the slider.
  FormSizePreview_Brush->move(bl.x() - img.width(), bl.y() - img.height());
  FormSizePreview_Brush->show();
  // Starting a running timer begins its second anew, so the preview stays while the size keeps
  // changing and goes one second after the last change.
  Timer_SizePreview->start();
}

// ------------------------------------------------------------------ painting options

void TFormTools::Env_SetPaintingOptions_Menu() {
  // Copies the tool's options into the menu. A style other than 1 is shown as the first one, and
  // the two numbers become part of their items' text, so this has to run after each change to
  // them.
  if (PaintBrushTool) {
    CrossCursor1->setChecked(PaintBrushTool->PreciseCursors);
    KeepPainting1->setChecked(!PaintBrushTool->StopWithNoMove);
    (PaintBrushTool->Style == 1 ? paintstyle_1 : paintstyle_0)->setChecked(true);
    RotateBrushstrokes1->setChecked(PaintBrushTool->RotateBrushes);
    Precision1->setText(QStringLiteral("Precision (%1) ").arg(PaintBrushTool->Precision));
    TabletPressureBias1->setText(QStringLiteral("Variation of Tablet Pressure (%1)").arg(PaintBrushTool->Tablet_Pressure_Var));
  }
  // Tested apart from the tool, as either of the two may be missing.
  if (CurrentBrush) LargeSteps1->setChecked(CurrentBrush->LargeSteps());
}

// Gives the host's callback the first say, otherwise opens the number dialog at the window's
// corner. The callers use Options.Value only when the answer is true.
bool TFormTools::AskNumber(TInputQueryOptions& Options) {
  if (OnNumberQuery) return OnNumberQuery(Options);
  QPoint pt = mapToGlobal(QPoint(0, 0));
  return InputQuery_Value(Options, pt, sp_TopLEft);
}

void TFormTools::MenuPrecisionClick() {
  if (!PaintBrushTool) return;
  TInputQueryOptions o;
  o.Caption = "Precision";
  o.MinValue = 0;
  o.MaxValue = 100;
  o.Increment = 1;
  o.Value = PaintBrushTool->Precision;
  bool ok;
  if (OnNumberQuery) {
    ok = OnNumberQuery(o);
  } else {
    // Unlike AskNumber, this query passes an unset position instead of the window's corner, which
    // is why it repeats the callback test itself.
    QPoint pt(Unset_Value, Unset_Value);
    ok = InputQuery_Value(o, pt, sp_TopLEft);
  }
  if (ok) PaintBrushTool->Precision = static_cast<int32_t>(std::nearbyint(o.Value));
  // Done after a cancel too; the text is then rebuilt from the unchanged value.
  Env_SetPaintingOptions_Menu();
}

void TFormTools::MenuTabletPressureClick() {
  if (!PaintBrushTool) return;
  TInputQueryOptions o;
  o.Caption = "Variation with Pressure";
  o.MinValue = 100;
  o.MaxValue = 1000;
  o.Increment = 1;
  o.Value = PaintBrushTool->Tablet_Pressure_Var;
  // The query works with a floating-point value while the tool stores a whole number, so the
  // answer is rounded rather than cut off.
  if (AskNumber(o)) PaintBrushTool->Tablet_Pressure_Var = static_cast<int32_t>(std::nearbyint(o.Value));
  Env_SetPaintingOptions_Menu();
}

// ------------------------------------------------------------------ work area

void TFormTools::WorkArea_AskBound(int32_t Which) {
  // Which is an index into the two tables below, so a value outside 0 to 3 has to be refused
  // before they are read.
  if (!CurOutput || !CurOutput->Back_BMP() || Which < 0 || Which > 3) return;
  static const char* const captions[4] = {"Left:", "Right:", "Top:", "Bottom:"};
  const int32_t w = CurOutput->Back_BMP()->Width(), h = CurOutput->Back_BMP()->Height();
  TInputQueryOptions o;
  o.Caption = captions[Which];
  o.MinValue = 0;
  // The largest pixel index, not the size: 799 for a picture 800 wide. Bounds 0 and 1 run along
  // the width, 2 and 3 along the height.
  o.MaxValue = (Which < 2 ? w : h) - 1;
  o.Increment = 1;
  // Right and bottom are exclusive bounds: the query shows the last pixel inside.
  const int32_t current[4] = {WorkArea.Left, WorkArea.Right - 1, WorkArea.Top, WorkArea.Bottom - 1};
  o.Value = current[Which];
  if (AskNumber(o)) {
    // Clamped again because a host's callback can answer outside the limits it was given. The
    // limits are whole numbers, so rounding afterwards cannot leave them.
    const int32_t v = static_cast<int32_t>(std::nearbyint(std::clamp(o.Value, o.MinValue, o.MaxValue)));
    switch (Which) {
      case 0: WorkArea.Left = v; break;
      // Adds back the one that was taken off for the query: an answer of 99 is stored as 100, so
      // pixel 99 is the last one inside.
      case 1: WorkArea.Right = v + 1; break;
      case 2: WorkArea.Top = v; break;
      default: WorkArea.Bottom = v + 1; break;
    }
  }
  // Sent after a cancel as well, so the receiver must cope with a work area that has not changed.
  if (OnChangedWorkArea) OnChangedWorkArea(this);
}

// What is typed in the edit wins over the up-down, which only steps in when the edit holds no
// number.
int32_t TFormTools::Drawing_PenSize() const { return EditOrUpDown(Edit_Pensize, UpDown_pensize); }

int32_t TFormTools::Drawing_Sides() const { return EditOrUpDown(Edit_Sides, UpDown_Sides); }

// Counts from 0, so the item named "Fill 3" gives 2. With nothing ticked the first fill is used.
int32_t TFormTools::Drawing_FillIndex() const {
  for (int32_t i = 0; i < 5; ++i)
    if (Fill[i]->isChecked()) return i;
  return 0;
}
