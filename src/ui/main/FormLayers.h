// The layers window: the image layers of the current project (topmost first, the background
// last) with their visibility checks, the preview and properties of the active image layer, and on
// a second page the text layers with their text, font and colour and the properties of the active
// text layer. It owns no layer data: it reads the current output and writes every change back
// through the editor's layer operations. The main window fills it after each change of the layers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ImageList.h"
#include "ToolWindow.h"

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QSpinBox;
class QComboBox;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolBar;
class QToolButton;
class TFSpinEdit;
class TLSlider;
class TZarvo_EditingTool;
struct TInputFontQueryOptions;

// The bottom strip of the layers window, a grip that sets the window's height.
class TZarvo_ResizeGrip : public QWidget {
  Q_OBJECT
public:
  explicit TZarvo_ResizeGrip(class TFormLayers* Owner);

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

private:
  class TFormLayers* fOwner;
};

class TFormLayers : public TZarvo_ToolWindow {
  Q_OBJECT
public:
  static constexpr int32_t DesignClientHeight = 256;
  static constexpr int32_t ResizeGripHeight = 8;
  // Tag of every up-down of the window (the screen adjustment leaves them their size).
  static constexpr int32_t UpDownTag = 45;

  // ScreenWidth: the width of the screen the window opens on (-1: the primary screen's).
  explicit TFormLayers(QWidget* Parent = nullptr, int32_t ScreenWidth = -1);
  ~TFormLayers() override;
  std::string ClassName() const override { return "TFormLayers"; }

  void RollTheFormUp() override;
  int32_t RolledUpHeight() const override;

  // ---- height grip (screen coordinates)
  void ResizeForm_MouseDown(QPoint ScreenPos);
  void ResizeForm_MouseMove(QPoint ScreenPos);
  void ResizeForm_MouseUp();
  int32_t MinimumGripHeight() const;
  // The height at which every page's controls get the room they ask for.
  int32_t ContentHeight() const;

  // ---- index mappings (n image layers, m text layers of the current project)
  int32_t Env_To_ImgLayerIdx(int32_t theIdx) const;
  int32_t ImgLayerIdx_To_Env(int32_t theLayerIdx) const;
  int32_t Env_To_TextLayerIdx(int32_t theIdx) const;
  int32_t TextLayerIdx_To_Env(int32_t theTextLayerIdx) const;

  // ---- filling
  void Env_Layers_Fill_Interface();
  void Env_ImageLayers_FillList();
  void Env_TextLayers_FillList();
  void Env_TextLayers_FillList_Item(int32_t layidx);
  void Env_TextLayers_RebuildCheckBoxes();
  // ActiveTool: the tool whose operation changed the layer, or null; thelayidx -1: the active layer.
  void ImageLayer_To_Env(TZarvo_EditingTool* ActiveTool, int32_t thelayidx);
  void TextLayer_To_Env();
  void Env_To_ImageLayer();
  // The text page's values written to the text layer; false (with the reason shown, nothing
  // changed) for a text whose picture would be past the picture limits.
  bool Env_To_TextLayer();
  void Env_DisplayImageLayer(int32_t index);
  void Env_Check_ImageLayer();
  void Env_Lock_ImgLayers(bool bLockSwitch, bool bLockSelect, bool bLockCurrentBlending, bool bLockCurrentSize,
                          bool bLockCurrentMove);
  void Env_Unlock_ImgLayers(bool bUnLockSwitch, bool bUnLockSelect, bool bUnLockCurrentBlending,
                            bool bUnLockCurrentSize, bool bUnLockCurrentMove);
  void Env_SetAlphaButton();
  // The palette's buttons perform the main window's layer commands.
  void AssignPopupMenus(QMenu* PopupMenu_ImageLayers, QMenu* PopupMenu_TextLayers, QAction* menuItem_ImageLayers_Delete,
                        QAction* menuItem_ImageLayers_Merge, QAction* menuItem_ImageLayers_Rename,
                        QAction* menuItem_ImageLayers_AlphaChannel_NoEntry, QAction* menuItem_ImageLayers_Arrange_UpOne,
                        QAction* menuItem_ImageLayers_Arrange_DownOne, QAction* menuItem_ImageLayers_Arrange_BringToFront,
                        QAction* menuItem_ImageLayers_Arrange_SendToBack, QAction* menuItem_TextLayers_Delete,
                        QAction* menuItem_TextLayers_Convert, QAction* menuItem_TextLayers_Arrange_UpOne,
                        QAction* menuItem_TextLayers_Arrange_DownOne);

  // ---- handlers of the controls (public so that the main window and tests can drive them)
  void ListBox_LayersImgClick(int32_t Row);
  void ListBox_LayersImgClickCheck(int32_t Row);
  void ListBox_LayersImgDblClick();
  void ImgLayer_PositionChanged();
  void ImgLayer_WidthChanged();
  void ImgLayer_HeightChanged();
  void ImgLayer_PercentChanged();
  void Grid_LayersTextClick(int32_t Row, int32_t Col);
  void Grid_LayersText_TextEdited(const std::string& Text);
  void Timer_WritingTimer();
  void CheckListBox_LayersTextClickCheck(int32_t Row);
  void PageControlChange(int32_t Page);
  void TextLayer_ValuesChanged();

  bool ReadingSettings = false;
  // The text when editing of a grid cell began and the latest typed text.
  std::string TextEdit_Original, TextEdit_Latest;

  // Notifications towards the main window (the active image or text layer was shown).
  TNotifyEvent OnImageLayerChanged;
  TNotifyEvent OnTextLayerChanged;
  TZarvoToggleViewEvent OnToggleView;
  // The font query of the text grid; the standard query unless set (tests).
  std::function<bool(TInputFontQueryOptions& Options)> OnFontQuery;

  // ---- controls
  QTabWidget* PageControl = nullptr;
  QWidget* TabSheet_Img = nullptr;
  QWidget* TabSheet_Text = nullptr;
  QListWidget* ListBox_LayersImg = nullptr;
  QWidget* Panel_Display = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Label_LayerOpacity = nullptr;
  QToolButton* Button_LockAlpha = nullptr;
  // The alpha lock's glyphs: 0 unlocked, 1 locked.
  TImageList ImageList2{16, 16};
  TLSlider* Slider_LayerAmount = nullptr;
  QToolBar* Toolbar_PictureBar_CleanView = nullptr;
  QToolButton* ToolButton_ViewClean = nullptr;
  // Each edit with its up-down is one spin box.
  QSpinBox* IntEdit_ImgLayer_X = nullptr;
  QSpinBox* IntEdit_ImgLayer_Y = nullptr;
  QSpinBox* IntEdit_ImgLayer_Width = nullptr;
  QSpinBox* IntEdit_ImgLayer_Height = nullptr;
  TFSpinEdit* FloatEdit_ImageLayerPercentSize = nullptr;
  QToolButton* SpeedButton_LockAspectRatio = nullptr;
  QComboBox* ComboBox_ImgLayer_BlendMode = nullptr;
  QPushButton* Button_AlphaChannel_Editor = nullptr;
  QToolButton* button_ImageLayer_LevelUp = nullptr;
  QToolButton* button_ImageLayer_LevelDown = nullptr;
  QToolButton* button_ImageLayer_Merge = nullptr;
  QToolButton* button_ImageLayer_Delete = nullptr;
  QWidget* Panel_ImageLayerInfo = nullptr;
  QWidget* Panel_ImageLayerCmds = nullptr;
  QWidget* Panel_SliderOpacity = nullptr;
  QWidget* Panel_ImageLayerBlend = nullptr;
  QWidget* Panel_ApplyResize = nullptr;
  QPushButton* Button_OkResize = nullptr;

  QTableWidget* Grid_LayersText = nullptr;
  QListWidget* CheckListBox_LayersText = nullptr;
  QSpinBox* IntEdit_TextLayer_X = nullptr;
  QSpinBox* IntEdit_TextLayer_Y = nullptr;
  QSpinBox* IntEdit_TextLayer_Opacity = nullptr;
  QSpinBox* IntEdit_TextLayer_CharWidth = nullptr;
  QSpinBox* IntEdit_TextLayer_CharHeight = nullptr;
  QSpinBox* IntEdit_TextLayer_Angle = nullptr;
  QToolButton* button_TextLayer_LevelUp = nullptr;
  QToolButton* button_TextLayer_LevelDown = nullptr;
  QToolButton* button_TextLayer_Convert = nullptr;
  QToolButton* button_TextLayer_Delete = nullptr;
  QWidget* Panel_TextLayerInfo = nullptr;
  QWidget* Panel_TextLayerCmds = nullptr;
  QTimer* Timer_Writing = nullptr;
  TZarvo_ResizeGrip* Panel_ResizeForm = nullptr;

  // The senders a resize from the width, height or percent edit hands the move-layer tool.
  TObject WidthEditSender, HeightEditSender, PercentEditSender;

  bool fExpandingForm = false;
  QPoint fExpFrm_StartPoint;
  int32_t fExpFrm_StartHeight = 0;

protected:
  int32_t BottomGripHeight() const override { return ResizeGripHeight; }
  void LayoutFrame() override;
  void changeEvent(QEvent* Event) override;

private:
  void CreateImagePage();
  void CreateTextPage();
  void ResizeFromGrip(QObject* Sender, bool bHeight, int32_t NewValue);
  QSpinBox* NewUpDown(QWidget* Parent, const char* Name, int32_t Min, int32_t Max);
  void ApplyLocks();
  int32_t fEditingRow = -1;
  bool fLockSwitch = false, fLockSelect = false, fLockCurrentBlending = false, fLockCurrentSize = false,
       fLockCurrentMove = false;
  QAction* fRenameAction = nullptr;
};

// The 25 blend modes as the user interface lists them; the position is the blend-mode index.
extern const char* const LayerBlendModeNames[25];
