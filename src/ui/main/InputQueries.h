// One-call modal queries: one to four numbers, up to three slider values with a choice list, a grey
// level, a line of text, a font, a folder, one of several answers or buttons; and short
// self-closing notices. Each call gets a record, a screen point and a placement kind, and returns
// true when the user confirmed (the record then holds the answer) or false (the record unchanged).
#pragma once

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UICommon.h"
#include "editor/core/Zarvo_types.h"

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QSpinBox;
class QTimer;
class QTreeView;
class TFSpinEdit;
class TFontListBox;
class TLSlider;

// The query's screen point puts the form's top-left corner, centre or bottom-right corner there
// (TZarvo_FormScreenPositionType); a coordinate of -12345 leaves that coordinate of the form's own
// position alone.

// (sender, the three current slider values, 12).
using TInputQueryNotifyEvent = std::function<void(TObject* Sender, const std::array<double, 3>& Values, int32_t Code)>;

struct TInputQueryOptions {
  double MinValue = 0, MaxValue = 0, Increment = 0, Value = 0;
  std::string Caption, ValueCaption;
  TInputQueryNotifyEvent NotifyEventPointer;
};

struct TInputQuerySelection {
  std::string Caption;
  int32_t Selected = 0;
  TInputQueryNotifyEvent NotifyEventPointer;
};

struct TInputQueryMultipleOptions {
  std::string Text, Caption;
  const TStringList* Options = nullptr;  // not owned
  int32_t Choice = 0;
};

struct TInputTextQueryOptions {
  std::string Text, Caption, ValueCaption;
};

struct TInputFontQueryOptions {
  std::string Family;
  TFontStyles Style = 0;
  TColor Color = 0;
  int32_t FontWidth = 0, FontHeight = 0;
  double PreviewZoom = 1.0;
  std::string PreviewText, ValueCaption;
};

// ---------------------------------------------------------------- placement

// The one placement handler of the process: it places each query form on activation.
class TInputQueryModalHandler : public QObject, public TObject {
public:
  QPoint ScreenPos{-12345, -12345};
  TZarvo_FormScreenPositionType ScreenPosType = sp_TopLEft;
  void HandleModalFormActivate(QWidget* Sender);

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
};

// Creates and frees the handler: the program's start-up and shut-down call these.
void InputQueries_Initialize();
void InputQueries_Finalize();
TInputQueryModalHandler* InputQueryModalHandler();

void InputQuery_SetFormPosition(QWidget* Form, const QPoint& Pt, TZarvo_FormScreenPositionType Kind);
// The area forms are kept in: the maximised main window (less 10 pixels of height) or the screen
// (less 60).
QSize InputQuery_UsableArea();
// One coordinate of a placed form: Pos moved back by the form's size for the kind, then kept
// within 0..Area - Size. -12345 returns Current.
int32_t InputQuery_PlaceCoordinate(int32_t Pos, int32_t Current, int32_t Size, int32_t Area,
                                   TZarvo_FormScreenPositionType Kind);

// A numeric answer at OK: the text by the locale's rules (0 when it does not convert), raised to
// MinValue, then lowered to MaxValue.
double InputQuery_ClampValue(const std::string& Text, double MinValue, double MaxValue);
// A value kept to at most two decimals, as the kept ratio of two values shows it.
double InputQuery_RatioValue(double Value);
// True for http and https addresses only: the links the confirmation form may open.
bool InputQuery_IsWebAddress(const std::string& Address);
// The folder the folder query opens at: a folder that does not exist becomes empty, an empty one
// the root folder.
std::string InputQuery_StartFolder(const std::string& Folder);

// ---------------------------------------------------------------- queries

bool InputQuery_Value(TInputQueryOptions& Options, QPoint& Pt, TZarvo_FormScreenPositionType Kind);
bool InputQuery_TwoValues(TInputQueryOptions& O1, TInputQueryOptions& O2, bool PreserveRatio, double Ratio,
                          QPoint& Pt, TZarvo_FormScreenPositionType Kind);
bool InputQuery_ThreeValues(TInputQueryOptions& O1, TInputQueryOptions& O2, TInputQueryOptions& O3, QPoint& Pt,
                            TZarvo_FormScreenPositionType Kind);
bool InputQuery_FourValues(TInputQueryOptions& O1, TInputQueryOptions& O2, TInputQueryOptions& O3,
                           TInputQueryOptions& O4, QPoint& Pt, TZarvo_FormScreenPositionType Kind);
bool InputQuery_Sliders(TInputQueryOptions& O1, TInputQueryOptions& O2, TInputQueryOptions& O3,
                        TInputQuerySelection& Selection, const TStringList* Choices, QPoint& Pt,
                        TZarvo_FormScreenPositionType Kind);
bool InputQuery_PickGrayscale(TInputQueryOptions& Options, QPoint& Pt, TZarvo_FormScreenPositionType Kind);
bool InputQuery_PickGrayscale(TInputQueryOptions& Options, QPoint& Pt);
bool InputQuery_Text(TInputTextQueryOptions& Options, QPoint& Pt, TZarvo_FormScreenPositionType Kind);
bool InputQuery_Font(TInputFontQueryOptions& Options, QPoint& Pt, TZarvo_FormScreenPositionType Kind);
bool InputQuery_MultipleButtons(TInputQueryMultipleOptions& Options, QPoint& Pt, TZarvo_FormScreenPositionType Kind);
bool InputQuery_ConfirmMultiple(int32_t& Answer, const TStringList& Answers, const std::string& Caption,
                                const TStringList* Details, bool ExtraVisible, TColor ExtraBackColor,
                                TColor ExtraTextColor, const std::string& ExtraText, const std::string& LinkCaption,
                                const std::string& LinkAddress, QPoint& Pt, TZarvo_FormScreenPositionType Kind);
bool InputQuery_ChooseFolder(std::string& Folder, const std::string& DefaultFolder, QPoint& Pt,
                             TZarvo_FormScreenPositionType Kind);
// Not modal: the notice shows Text and closes itself after DisplayTime milliseconds. Width -12345
// sizes it to the text.
void InputQuery_ShowTimedInfo(const std::string& Text, int32_t DisplayTime, int32_t Width, QPoint& Pt,
                              TZarvo_FormScreenPositionType Kind);

// ---------------------------------------------------------------- forms

// The common frame of the query forms: a fixed dialog that stays on top, centred on the main window.
class TInputQueryForm : public QDialog, public TObject {
  Q_OBJECT

public:
  explicit TInputQueryForm(QWidget* Parent = nullptr);
};

class TFormInputQuery_Edit1 : public TInputQueryForm {
  Q_OBJECT

public:
  TFormInputQuery_Edit1();
  QLabel* Label1;
  TFSpinEdit* SpinEdit1;
  QPushButton* ButtonOk;
  QPushButton* ButtonCancel;
};

class TFormInputQuery_Edit2 : public TInputQueryForm {
  Q_OBJECT

public:
  TFormInputQuery_Edit2();
  QLabel* Label1;
  QLabel* Label2;
  TFSpinEdit* SpinEdit1;
  TFSpinEdit* SpinEdit2;
  QPushButton* ButtonOk;
  QPushButton* ButtonCancel;
  bool preserveratio = false;
  double ratio = 1.0;

private:
  void SpinEdit1Change();
  void SpinEdit2Change();
  bool fSetting = false;  // the other edit's change handler is detached while set
};

class TFormInputQuery_Edit3 : public TInputQueryForm {
  Q_OBJECT

public:
  TFormInputQuery_Edit3();
  std::array<QLabel*, 3> Labels;
  std::array<TFSpinEdit*, 3> SpinEdits;
  QPushButton* ButtonOk;
  QPushButton* ButtonCancel;
};

class TFormInputQuery_Edit4 : public TInputQueryForm {
  Q_OBJECT

public:
  TFormInputQuery_Edit4();
  std::array<QLabel*, 4> Labels;  // "Left", "Right", "Top", "Bottom"
  std::array<TFSpinEdit*, 4> SpinEdits;
  QPushButton* ButtonOk;
  QPushButton* ButtonCancel;
};

class TFormInputQuery_Slider3 : public TInputQueryForm {
  Q_OBJECT

public:
  TFormInputQuery_Slider3();
  std::array<QWidget*, 3> Panels;
  std::array<QLabel*, 3> NameLabels;
  std::array<QLabel*, 3> ValueLabels;
  std::array<TLSlider*, 3> Sliders;
  QWidget* Panel_Extra;
  QLabel* Label_Extra;
  QComboBox* ComboBox1;
  QPushButton* ButtonOk;
  QPushButton* ButtonCancel;
  std::array<double, 3> query_values{0, 0, 0};
  TInputQueryNotifyEvent OnChange;

  void SliderChange(TLSlider* Sender);
  void PlaceValueLabels();
};

// A vertical bar of the grey levels, black at the top; index i is grey level 255 - i.
class TGrayscaleBar : public QWidget {
public:
  explicit TGrayscaleBar(QWidget* Parent = nullptr);
  int32_t ItemIndex() const { return fItemIndex; }
  void SetItemIndex(int32_t Value);

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;

private:
  int32_t fItemIndex = 0;
};

class TForm_IQ_PickGrayscaleColor : public TInputQueryForm {
  Q_OBJECT

public:
  TForm_IQ_PickGrayscaleColor();
  TGrayscaleBar* GradientBar;
  QPushButton* ButtonOk;
};

class TFormInputQuery_EditText : public TInputQueryForm {
  Q_OBJECT

public:
  TFormInputQuery_EditText();
  QLabel* Label1;
  QLineEdit* Edit_Text;
  QPushButton* ButtonOk;
};

// A button that shows a colour and picks another through the colour dialog.
class TColorBoxButton : public QPushButton {
public:
  TColorBoxButton(const QString& Caption, QWidget* Parent = nullptr);
  TColor Color() const { return fColor; }
  void SetColor(TColor Value);
  TNotifyEvent OnChange;

private:
  TColor fColor = clBlack;
};

// A hue (across) and saturation (down) field at full value; a click picks its colour.
class THSVColorPicker : public QWidget {
public:
  explicit THSVColorPicker(QWidget* Parent = nullptr);
  TColor SelectedColor() const { return fColor; }
  void SetSelectedColor(TColor Value);
  TNotifyEvent OnClick;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;

private:
  TColor fColor = clBlack;
};

class TFormInputQuery_Font : public TInputQueryForm {
  Q_OBJECT

public:
  TFormInputQuery_Font();
  TFontListBox* FontListBox1;
  QCheckBox* CheckBox_Bold;
  QCheckBox* CheckBox_Italic;
  QCheckBox* CheckBox_Underline;
  QCheckBox* CheckBox_Strikeout;
  QSpinBox* SpinEdit_Width;
  QSpinBox* SpinEdit_Height;
  TColorBoxButton* ColorBox1;
  THSVColorPicker* HSVPicker1;
  QLabel* ImageView_Preview;
  QLineEdit* Edit_PreviewText;
  QPushButton* ButtonOk;
  QPushButton* ButtonCancel;
  double PreviewZoom = 1.0;

  TFontStyles Style() const;
  // Draws the preview: a checked ground and the text in the chosen font; nothing before the form
  // was first activated.
  void DrawPreview();
  const QImage& PreviewBitmap() const { return fPreview; }

protected:
  void showEvent(QShowEvent* Event) override;

private:
  bool fActivated = false;
  QImage fPreview;
};

class TFormInputQuery_multiplebuttons : public TInputQueryForm {
  Q_OBJECT

public:
  TFormInputQuery_multiplebuttons();
  QLabel* Label_Question;
  QWidget* Panel_Buttons;
  std::vector<QPushButton*> Buttons;
  int32_t ChosenOption = 0;
  void SetOptions(const TStringList& Options);
};

class TFormConfirmMultiple : public TInputQueryForm {
  Q_OBJECT

public:
  TFormConfirmMultiple();
  QPlainTextEdit* Memo1;
  QWidget* Panel1;
  QWidget* Panel_Extra;
  QLineEdit* Memo_Extra;
  QPushButton* Button_Extra_Link;
  std::vector<QPushButton*> Buttons;
  int32_t Answer = 0;
  std::string Extra_Link;

  void SetAnswers(const TStringList& Answers, int32_t Focused);
  // Opens Extra_Link when it is a web address; other targets are never handed to the desktop.
  void OpenLink();
};

class TFormChooseFolder : public TInputQueryForm {
  Q_OBJECT

public:
  TFormChooseFolder();
  QFileSystemModel* Model;
  QTreeView* ShellTree;
  QPushButton* ButtonOk;
  QPushButton* ButtonCancel;
  QPushButton* Button_Default;
  std::string DefaultFolder;

  void OpenAt(const std::string& Folder);
  // The folder selected in the tree; empty when none is.
  std::string SelectedFolder() const;
};

// The self-closing notice: a borderless window filled by its bold, centred label.
class TFormTimedInfo : public QWidget, public TObject {
  Q_OBJECT

public:
  TFormTimedInfo();
  ~TFormTimedInfo() override;
  QLabel* Label1;
  std::unique_ptr<QTimer> Timer1;
  int32_t timelimit() const { return ftimelimit; }
  void Settimelimit(int32_t Value);
  // The display time becomes the timer's interval, the increment and the limit.
  void SetDisplayTime(int32_t DisplayTime);
  // Restarts the count and the timer.
  void StartTimer();
  // A tick of the timer: the notice closes when the time is up.
  void Timer1Timer();

private:
  int32_t ftimelimit = 0;
  int32_t ftimecounter = 0;
  int32_t fincr = 0;
};

// The notice on screen, if any (one at a time; it frees itself when it closes).
extern QPointer<TFormTimedInfo> FormTimedInfo;
