// The main window: its life (instance start-up and shut-down, the first showing, closing), the
// opening of pictures and projects from the command line, the File menu, dropped files and a
// second start, the switching and closing of projects with their stored environment, saving the
// current project as a picture or as a project file, and the display of the current project's
// composed picture. Menus, tools and tool windows join it as their parts arrive.
#pragma once

#include <QRect>

#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "Dialogs.h"
#include "FormMain_CommandTable.h"
#include "FormMain_Display.h"
#include "FormMain_Environment.h"
#include "UICommon.h"
#include "editor/core/Zarvo_Editor_ColorSelect.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_ProjectFile.h"
#include "editor/tools/Qk_WinTab.h"
#include "editor/tools/Zarvo_Editor_Tool_Types.h"
#include "editor/tools/retouchunit.h"
#include "imaging/io/PxAcquire.h"
#include "editor/core/Zarvo_types.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/Messages.h"

class QAbstractButton;
struct TZarvo_QueryValue;
class QAction;
class QComboBox;
class QCursor;
class QDockWidget;
class QImage;
class QLabel;
class QPrinter;
class QSlider;
class QTabWidget;
class QToolBar;
class QToolButton;
class TCheckedComboBox;
class TPaletteGrid;
class QMenu;
class TPSFilterHost;
class TPSPluginList;
class TWatermark;
struct TColorServicesInfo;
class QTabBar;
class QTimer;
class TPixoIO;
class TZarvo_DisplayView;
class TFormLayers;
class TFormTools;
class TFormAddText;
class TFormSelectionTransform;
class TFormTimedInfo;
class TbatchProcessor;
struct TBatchRunPlan;
class QDialog;
class TFormResizeRescale;
class TFormNewProject;
class TFormGroupLayers;
class TFormProgramOptions;
class TFormObjectsFactory;
class TFormBrowsePictures;
class TFormPrintPicture;
class TForm_Save;
class TZarvo_ToolWindow;
class QToolButton;
class TZarvo_LayersGroup;
class TZarvo_Output_Img_Layer;

// The application-wide handler of errors that reach the event loop; InitializeInstance sets it to
// the error log's handler, the program's application object calls it.
using TZarvo_ExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;
extern TZarvo_ExceptionEvent Application_OnException;

// True while the text of a text layer is typed in the layers window's grid: menu shortcuts are
// then held back so the keys reach the text.
extern bool LayerTextEditing;
// The pen colour of the guides and of the work-area rectangle.
extern TColor Guides_PenColor;

// The question a closing or a save asks; returns the modal result. The main window's own is the
// standard message box; tests answer in its place.
using TZarvo_AskEvent = std::function<int32_t(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons)>;

// An ordinary reason a file did not open (not a picture, damaged, missing), told to the user in
// words; other errors while opening are faults and go to the error report.
class EOpenFailure : public EInvalidGraphic {
  using EInvalidGraphic::EInvalidGraphic;
};

class TFormMain_Zarvo : public QMainWindow, public TObject {
  Q_OBJECT

public:
  TFormMain_Zarvo();
  ~TFormMain_Zarvo() override;

  // ---- instance life
  // Run once by the program right after creating the window: the file-open lock, the list of
  // command-line files, the error handler, the keyboard gate and the environment.
  void InitializeInstance();
  // Run once by the window's closing: stops what still runs, finalises the current project,
  // deletes the working folder, saves the environment; the file-open lock goes last.
  void terminateinstance();
  // Appends the program's command-line arguments (without the program) to ApplicationParameters.
  void GetApplicationparameters();

  bool InstanceInitialized() const { return fInstanceInitialized; }
  bool InstanceTerminated() const { return fInstanceTerminated; }
  TStringList* ApplicationParameters() const { return fApplicationParameters.get(); }
  // The receiver of the hand-over messages (WM_COPYDATA) of a second start.
  HWND Handle() const;

  // Key-state tests of the virtual keys below: the state as of the event being handled.
  static constexpr int32_t VK_LBUTTON = 0x01, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12;
  static bool IsKeyDown(int32_t Key);
  static bool IsLeftButtonDown();
  // The red-eye colour that goes with a work colour: its lightness raised to at least 0.6.
  static TColor RedEyeColorFromWorkColor(TColor Color);
  // Order of floating windows by their vertical middle (top + height div 2): 1, -1 or 0.
  static int32_t CompareFloatingWindowsVertically(const QWidget* A, const QWidget* B);

  // ---- opening (every way of opening ends here)
  // Opens every file of Sl as new projects under the file-open lock; safe mode when forced or for
  // more than one file; Sl is emptied at the end when asked, also after an error. Every file is
  // tried: the ones that do not open are told in one message after the others opened (their
  // reasons, as OpenFailure_Reason words them); a fault other than such a reason is raised after
  // that, to reach the error report. Turns: per file an orientation code (6 a right turn, 8 a left
  // one) that turns the opened picture on top of its own orientation (the browse window's marks,
  // which are relative to what it shows).
  void processparameters(TStringList& Sl, bool bForceSafeMode, bool bClearList,
                         const std::vector<int32_t>* Turns = nullptr);
  // The words for why FileName did not open, from the error its reading raised; empty when the
  // error is an internal fault rather than a property of the file.
  static std::string OpenFailure_Reason(const std::string& FileName, std::exception_ptr Error);
  void processOneParameter(const std::string& S, bool bSafeMode);
  void processparameter_PSD_withLayers(const std::string& FileName);
  void processparameter_AnyFile(const std::string& FileName, bool bSafeMode);
  void processParameter_24bit(const std::string& FileName, int32_t iFrameIdx, int32_t iFrameIdx_From,
                              int32_t iFrameIdx_To, bool bSafeMode, const std::string& RawOptions);
  // False, nothing opened, when the picture read holds no transparency after all.
  bool processParameter_32bitFile_withAlpha(const std::string& FileName, int32_t ImageIdx);
  // A new project of a picture with alpha (32-bit, editor convention): a black background of its
  // size under one active layer of the picture, saved with alpha by default.
  void Project_NewFromAlphaPicture(const std::shared_ptr<TBitmap>& Picture, const std::string& sRefFileName,
                                   int32_t PixPerInch, int32_t iFrameIdx);
  // Fill, when given, fills the new project from the file already read whole (with the project's
  // safe mode); else the file is read here.
  using TProjectFill = std::function<void(bool bSafeMode)>;
  void Project_NewFromZarvoFile(const std::string& nomefile, bool bSafeMode, TProjectFill Fill = nullptr);
  void Project_NewFromBMP(TBitmap* Bmp, const std::string& sRefFileName, int32_t XPixPerInch, int32_t YPixPerInch,
                          bool bMultiFrames, int32_t iFrameIdx, bool bSafeMode);
  void Handle_MenuItem_OpenedFilesHistory_Click(int32_t Tag);
  void Handle_MenuItem_OpenedProjectsHistory_Click(int32_t Tag);
  // The hand-over of a second start: the files (the payload of its WM_COPYDATA), opened in safe
  // mode; before the instance is initialised they join the command-line files.
  void HandOver_Received(const std::vector<std::string>& Files);

  // ---- projects shell events
  void Handle_Project_Added(TObject* Sender, int32_t Proj_Idx);
  void Handle_Project_Removed(TObject* Sender, int32_t Proj_Idx);
  void Handle_Project_Initialized(TObject* Sender, int32_t Proj_Idx);
  void Handle_Project_Load_FromFile(TObject* Sender, int32_t Proj_Idx, const std::string& FileName);
  void Handle_Project_Load_FromBMP(TObject* Sender, int32_t Proj_Idx, TBitmap* Bmp);
  void Handle_Project_SetCurrent(TObject* Sender, int32_t Proj_Idx);
  void Handle_Project_Finalized(TObject* Sender, int32_t Proj_Idx);

  // ---- switching and closing projects
  void Project_Deactivate();
  void Project_Activate(int32_t projIdx);
  // Makes the project current again (a command finishing for the project it was started for);
  // false when it is no longer open.
  bool Project_MakeCurrent(const TZarvo_Project* Project);
  void Project_StoreData(int32_t projIdx);
  void Project_StoreData_EnvSettings(const std::string& projdir);
  void Project_RetrieveData(int32_t projIdx);
  void Project_RetrieveData_EnvSettings(const std::string& projdir, const std::string& EnvironmentFileName);
  void Project_CleanUpData();
  void Project_ScaleData(int32_t projIdx);
  // Closes the current project after the questions about unsaved work; true when it was removed.
  bool Project_Eliminate();
  // Asks about the unsaved work of one project (the closing questions); true to go on.
  bool Project_AskCloseUnsaved(const TZarvo_Project& Project);
  // The store folder of a project: named after the project's own number, which never changes
  // while it is open, so closing a project never renames the others' folders.
  std::string Project_StoreFolder(const TZarvo_Project* Project) const;
  int32_t Project_StoreKey(const TZarvo_Project* Project) const;
  void Env_EnableProjectsInterface();
  void Env_DisableProjectsInterface();
  // The window's part of a project that has just become live: zoom 1, selection mask off.
  void Env_AfterProjectInitialized();

  // ---- saving
  void Project_Save_tofile();
  void project_Save_ZRV();
  void Project_Save_QuickSave();
  void Project_SaveMerged(TZarvo_SaveDlg_Type savetype);
  void Project_GetSaveName_Raster(std::string& Result);
  // The front end's parameters for a flattened save: the project's resolution, the last JPEG
  // quality (at least 90) and the icon size; then, when the picture came from a file that can be
  // read, that file's parameters and metadata with the project's JPEG quality.
  void Project_SaveMerged_IOParamsDefault(TPixoIO* theio);
  void Project_SaveMerged_IOParamsFromFile(TPixoIO* theio);
  void Handle_SaveProject_AsRaster(TObject* Sender, TPixoIO* io, TBitmap* theOutputBmp, bool bSaveWithAlphaChannel,
                                   const TZarvo_Save_AsTiles_rcd& Save_AsTiles_rcd, const std::string& sFileName,
                                   bool bCheckOverwrite);
  void Handle_SaveProject_AsZarvo(TObject* Sender, const std::string& sFileName, bool bCheckOverwrite);

  // ---- environment and display
  void Env_Create();
  void Env_Init();
  void Env_LoadfromRegistry();
  void Env_SaveToRegistry();
  void Env_Dispose() {}
  void Env_SetBackgroundColour();
  void Env_NotifyLayoutChange();
  void Env_InitProject(bool bNew);
  void Env_Refresh_FormCaption();
  void Env_SetCurrentProject_TabName(const std::string& thefilename);
  void Env_MainMenuItems_CreateFilesHistory();
  void Env_MainMenuItems_CreateProjectsHistory();
  // The top-level menu of that title, made on first use in the menu bar's fixed order.
  QMenu* MainMenu(const QString& Title);
  // Recomposes the current project's layers into its composite and redraws the display.
  void Display_Update(bool bFocus, bool bOnlyView);

  // The main window's view and tool state of the current project.
  TZarvo_EnvironmentData Env;
  TZarvo_Project* CurrentProject = nullptr;
  QTabBar* PageControl_Projects = nullptr;
  TZarvo_DisplayView* Image1 = nullptr;
  QWidget* Panel_Container = nullptr;
  QTimer* Timer_Display = nullptr;
  QTimer* Timer_VersionCheck = nullptr;
  QMenu* MenuFile = nullptr;
  QMenu* Menu_FilesHistory = nullptr;
  QMenu* Menu_ProjectsHistory = nullptr;
  QAction* Action_Close = nullptr;
  QAction* Action_CloseAll = nullptr;
  QAction* Action_SavePicture = nullptr;
  QAction* Action_SaveProject = nullptr;
  QAction* Action_QuickSave = nullptr;

  // ==== display begin: display composition and drawing, zoom, scroll bars, rulers, project tabs, caption, layer label
  // Adds this share's actions to the menus (called once by CreateMenus); it also builds the
  // display's frame (rulers, scroll bars, the zoom controls and the layer label).
  void CreateActions_Display();

  // -- composition and drawing
  void Display_ScrollTo(int32_t Tox, int32_t Toy);
  bool Display_CheckHorzScrollBarVisible(bool horzVisible, bool vertVisible, float zoom);
  bool Display_CheckVertScrollBarVisible(bool horzVisible, bool vertVisible, float zoom);
  void Display_CalcLayout(double zoom);
  void Display_DrawBMP(bool pulito, TBitmap* bmp, bool stopselectionTimer);
  void Display_ReassignClean();
  void Display_DrawWorkAreaRect(TBitmap& canvas);
  void Display_DrawLayerRect(TBitmap& canvas, bool recopybitmap);
  void Display_DrawImageLayerFrame(TBitmap& canvas, int32_t layer, TColor colour, bool bActive);
  void Display_DrawTextLayerFrame(TBitmap& canvas, int32_t layer, TColor colour);
  void Display_DrawSelection();
  void Display_DrawGuides(int32_t x, int32_t y, bool Erasebackground);
  // updateRect in screen pixels, corners included.
  void Display_UpdateOnTimer(const TRect& updateRect, bool bFollowMouse);
  // After the pixels of image layers changed inside the picture rectangle R (corners included)
  // and nowhere else: recomposes and redraws only that part; a full composition when the cache of
  // the layers below the active one does not serve, text layers exist or the composite was already
  // out of date.
  void Display_UpdateRect(const TRect& R);
  void Env_SetupRuler(class TRulerBox* ruler, double n, double viewposition, double zoom, double frequency,
                      double dotsperunit);
  void Env_AdjustRulers();
  void SetNewUnits(QObject* Sender);
  void ToggleCleanView(bool bToggleOn);
  void Display_Compose();
  // A picture whose composite is made beside the window (from kDisplay_ComposeBesideFrom pixels).
  bool Display_IsLarge() const;
  // Runs Work as a long edit, no display update starting meanwhile.
  void Display_BesideTheWindow(const std::function<void()>& Work);
  void Compose_ImageLayers(TBitmap& Bmp);
  void Compose_UpToActiveLayer(TBitmap& Bmp);
  void Compose_BlendImageLayerRange(TBitmap& Bmp, int32_t From, int32_t To);
  void Compose_TextLayers(TBitmap& Bmp, int32_t First, int32_t Last);
  void Compose_Finish(TBitmap& Bmp);
  static void Bitmap_CopyWithFormat(const TBitmap& Source, TBitmap& Destination);
  static void ScrollBar_SetPage(class QScrollBar* ScrollBar, int32_t Page);
  // The display's tool mode (crop frame, grips).
  tzarvo_toolmode Display_ToolMode() const;
  // The room of the display: the picture panel's width and its height less the bottom strip.
  int32_t Display_RoomWidth() const;
  int32_t Display_RoomHeight() const;

  // -- scroll bars, rulers, tabs, caption, layer label
  void ScrollBar1Scroll(QObject* Sender, TScrollCode ScrollCode, int32_t& ScrollPos);
  void ScrollBar2Scroll(QObject* Sender, TScrollCode ScrollCode, int32_t& ScrollPos);
  void Env_SetScrollBars_AndRulers(bool bInitialized, TZarvo_SetScrollBars_Mode bHasHorzScrollbar,
                                   TZarvo_SetScrollBars_Mode bHasVertScrollbar, TZarvo_SetScrollBars_Mode bHasRulers);
  void Rulers1Click();
  void Pixels1Click(QObject* Sender);
  void TabPageControlChange(QObject* Sender);
  void Env_Layers_ShowLayerName();
  void Label_layerClick(QObject* Sender);
  void SpTBXSubmenuItem1Click(QObject* Sender);
  void Env_ProjectInfo(TZarvo_ProjectInfo_Mode infomode);
  void Env_RefreshObject();
  void Timer_SelectionsTimer(QObject* Sender);
  // Places the display's panels, strips and rulers inside Panel_Display by hand.
  void Display_PlaceControls();

  // -- zoom
  void SetZoomNoUpdate(double zf);
  void SetZoom(double zf);
  void Env_ApplyZoomSettings();
  void SetMaxZoomFactor();
  void SetZoomToFitNoUpdate(bool supersampling);
  void SetZoomToFit(bool supersampling);
  void DOZoomlocally(double new_zf, int32_t ax, int32_t ay, bool imagechanged);
  void DOZoomlocallyCentered(double new_zf);
  void ComboBox_ZoomClick(QObject* Sender);
  void Slider_zoomChange(QObject* Sender, int32_t& lPosition, int32_t tWhichSlider);
  void ToolButton_Zoom1_1Click();
  void ActualPixels111Click();
  void ToolButton_ZoomFitClick();
  void FittoScreen1Click();
  // The wheel over the display: one notch is one slider step of 10, about the pointer.
  void Display_WheelZoom(int32_t WheelDelta, int32_t X, int32_t Y);
  // Zooms to z keeping the picture point under the display point (X, Y) there, as far as the
  // scroll range allows (a picture that fits is centred).
  void Display_ZoomAtPoint(double z, int32_t X, int32_t Y);

  class TZarvo_DisplayPanel* Panel_Display = nullptr;  // holds the picture panel and the vertical strip
  QWidget* Panel_PicBackground = nullptr;
  QWidget* Panel_Horz_ScrollAndRuler = nullptr;
  QWidget* Panel_RulerBox1 = nullptr;
  QWidget* Panel_Scrollbar1 = nullptr;
  QWidget* Panel_Vert_ScrollAndRuler = nullptr;
  QWidget* Panel_RulerBox2 = nullptr;
  QWidget* Panel_Scrollbar2 = nullptr;
  QWidget* Panel_Rulers_Distance = nullptr;
  class QToolButton* ImageListPanel_Units = nullptr;
  class TRulerBox* RulerBox_X = nullptr;
  class TRulerBox* RulerBox_Y = nullptr;
  class QScrollBar* ScrollBar1 = nullptr;
  class QScrollBar* ScrollBar2 = nullptr;
  QTimer* Timer_Selections = nullptr;
  class QToolBar* ToolBar_Picture = nullptr;
  class QComboBox* ComboBox_Zoom = nullptr;
  class TLSlider* Slider_zoom = nullptr;
  QWidget* Panel_PictureBar_Layer_Name = nullptr;
  QLabel* Label_layer = nullptr;
  QAction* ToolButton_ShowLayer_Img = nullptr;
  QLabel* StatusBar1_Panel0 = nullptr;
  QMenu* PopupMenu_Rulers = nullptr;
  QAction* Rulers1 = nullptr;
  QAction* Pixels1 = nullptr;
  QAction* Inch1 = nullptr;
  QAction* Cm1 = nullptr;
  QAction* mm1 = nullptr;
  QAction* ActualPixels111 = nullptr;
  QAction* FittoScreen1 = nullptr;
  QAction* ToolButton_Zoom1_1 = nullptr;
  QAction* ToolButton_ZoomFit = nullptr;
  QAction* ShowPreviews1 = nullptr;
  // Open while a project's initialisation runs (the display then draws nothing).
  bool Display_InitialisingProject = false;
  // The last positions the scroll handlers took.
  int32_t fScrollBar1_LastPos = 0, fScrollBar2_LastPos = 0;
  // Set while the program moves a scroll bar, so its handler keeps out.
  bool fScrollBars_Setting = false;
  // The zoomed picture as last drawn, and the picture rectangle that alone changed since (valid
  // for the next drawing only).
  TZarvo_ViewCache fViewCache;
  bool fDisplay_HasChange = false;
  bool fDisplay_Settling = false;  // the layout is being settled before a full update draws
  bool fDisplay_Composing = false;  // a large picture's composite is being made beside the window
  // From this many pixels on, the composite is made beside the window.
  static constexpr int64_t kDisplay_ComposeBesideFrom = int64_t(1) << 23;
  TRect fDisplay_Change;
  // ==== display end

  // ==== mouse begin: display mouse handling, tool modes and cursors, stroke write-back, layer transform commit
  // Adds this share's actions to the menus (called once by CreateMenus): the tool bar, the
  // edit-mode panel, the cursors, the display timer and the display's mouse events.
  void CreateActions_Mouse();

  // ---- tool modes and cursors
  tzarvo_toolmode CurToolMode() const { return Env.CurrentToolMode; }
  tzarvo_editmode CurEditMode() const { return Env.CurrentEditMode; }
  void LoadTool(tzarvo_toolmode thetoolmode);
  void LoadToolNoUpdate(tzarvo_toolmode thetoolmode);
  void Handle_Tool_Loaded(TObject* Sender);
  void Env_SetToolMode();
  void SaveTooloptionstoReg(tzarvo_toolmode thetoolmode);
  void ReadToolOptionsFromReg(tzarvo_toolmode thetoolmode);
  void GetCurrentEditMode();
  void Env_SetCurrentEditMode(tzarvo_editmode theeditmode);
  void Env_SetCurrentEditTab(int32_t theTabIdx);
  // The edit-mode page, combo boxes and painting state show CurEditMode as it is (after a project's
  // environment was restored).
  void Env_ShowCurrentEditMode();
  void Env_CheckToolButtons();
  void Env_LoadCursorsFromResourceFile();
  // The display's cursor for the tool; xMove = yMove = -123456 for no position.
  void LoadToolCursor_and_DynamicMode(TShiftState shift, int32_t xMove, int32_t yMove);
  void sceglicursori_pennello();
  void CheckCursor(int32_t Key, TShiftState Shift);
  void CheckOtherKey(int32_t key, TShiftState shift, bool bKeyDown);
  void CheckEscKey(int32_t key, TShiftState shift);
  // A cursor of the table (custom 5..60, standard 0, -2, -3, -11, -21).
  QCursor ToolCursor(int32_t Idx) const;
  // The table index of the cursor the display shows now (tests).
  int32_t Image1_CursorIdx = 0;
  // The tools window's drawing-option controls, when it exists (looked up by their names).
  QWidget* ToolsWindow() const;
  void speedbutton_noneClick(TObject* Sender);
  void speedbutton_CropModeClick(TObject* Sender);
  void speedbutton_movelayerClick(TObject* Sender);
  void speedbutton_MoveSelectionClick(TObject* Sender);
  void speedbutton_SelectbyColorClick(TObject* Sender);
  void speedbutton_SelectbyMagicWandClick(TObject* Sender);
  void speedbutton_SelectbyPaintingClick(TObject* Sender);
  void Speedbutton_SelectbyLassoClick(TObject* Sender);
  void speedbutton_SelectbyPolygonClick(TObject* Sender);
  void speedbutton_SelPencilClick(TObject* Sender);
  void speedbutton_SellineClick(TObject* Sender);
  void speedbutton_SelArrowClick(TObject* Sender);
  void speedbutton_SelEllipseClick(TObject* Sender);
  void speedbutton_SelRectClick(TObject* Sender);
  void speedbutton_SelRoundRectClick(TObject* Sender);
  void speedbutton_SelRegPolyClick(TObject* Sender);
  void speedbutton_SelBezierClick(TObject* Sender);
  void speedbutton_pickColorClick(TObject* Sender);
  void speedbutton_TextClick(TObject* Sender);
  void speedbutton_pencilClick(TObject* Sender);
  void speedbutton_LineClick(TObject* Sender);
  void Speedbutton_ArrowClick(TObject* Sender);
  void speedbutton_EllipseClick(TObject* Sender);
  void speedbutton_RectClick(TObject* Sender);
  void SpeedButton_RoundRectClick(TObject* Sender);
  void speedbutton_RegularPolygonClick(TObject* Sender);
  void speedbutton_BezierClick(TObject* Sender);
  void speedbutton_FillClick(TObject* Sender);
  void speedbutton_ReplaceClick(TObject* Sender);
  void speedbutton_HistoryBrushClick(TObject* Sender);
  void speedbutton_PaintClick(TObject* Sender);
  void speedbutton_CloneClick(TObject* Sender);
  void speedbutton_EraseLayerClick(TObject* Sender);
  void speedbutton_ObjectStampClick(TObject* Sender);
  void speedbutton_DeformClick(TObject* Sender);
  // Puts the tool buttons into the tool bar once it exists (it is made after this share's actions).
  void ToolButtons_Place();
  bool ToolButtons_Placed = false;
  std::map<int32_t, QAction*> ToolButtons;  // by tool mode
  QAction* speedbutton_none = nullptr;
  QAction* speedbutton_CropMode = nullptr;
  QAction* speedbutton_MoveLayer = nullptr;
  QAction* speedbutton_EraseLayer = nullptr;
  QAction* speedbutton_ObjectStamp = nullptr;
  QAction* speedbutton_Deform = nullptr;
  QToolButton* speedbutton_GeomSelections = nullptr;
  QTabWidget* PageControl_EditMode = nullptr;
  QAbstractButton* Button_EditMode_Color = nullptr;
  QAbstractButton* Button_EditMode_Texture = nullptr;
  QAbstractButton* Button_EditMode_Retouch = nullptr;
  QAbstractButton* Button_Editmode_Gradient = nullptr;
  // The edit-mode panel's preview of the current gradient; null until the panel has one.
  QLabel* Image_Gradient = nullptr;
  QComboBox* ComboBox_Retouch = nullptr;
  QComboBox* ComboBox_Gradientmode = nullptr;
  QSlider* Slider_RetouchIntensity = nullptr;

  // ---- display mouse handling
  void Image1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void Image1MouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
  void Image1MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void Timer_DisplayTimer(TObject* Sender);
  void Display_Timer_Start();
  void Display_Timer_Stop();
  void Display_GetPos(TPoint& P) const;
  bool MouseInDisplay() const;
  void Display_TimerStep();
  void Mouse_UpdateCurrentPoint();
  void Display_AutoScroll();
  bool Stroke_StepDue() const;
  void Tool_ComputeStrokeFlags();
  void Tool_PrepareStroke(int32_t x, int32_t y, TShiftState shift);
  void StatusBar_ShowPosition(int32_t x, int32_t y);
  void Cursor_DrawBrushCircle(int32_t X, int32_t Y);
  void Layer_PickAtPoint(TPoint P);
  void Mouse_EndClickSeries();
  void SelectionMode_Restore();
  bool Polygon_IsClosed() const;
  void Handle_DisplayMouseLEave(TObject* Sender);
  // Finishes a drawn shape into the working picture, or a shape-drawn selection into the mask.
  void Tool_FinishDrawing();
  // Multi-click drawing keeps the pointer over the picture panel until the series ends (where the
  // windowing system lets a program move the pointer).
  void Env_ConfineCursor();
  void Env_ReleaseCursor();
  QRect fCursorConfine;
  QTimer* fCursorConfineTimer = nullptr;
  // The main window's own shape and stamp routines (FormMain_Shapes.cpp).
  // The multi-click tools keep the pointer on the display: a mouse grab plus clamping where the
  // windowing system allows moving the pointer; nothing on Wayland.
  void Tool_ClipCursorToDisplay();
  // A drawn shape: rasterised black on white, its bounds narrowed to it and grown by the margin,
  // then a selection or paint mixed in by the shape's grey.
  void Shape_Finish();
  bool Shape_Rasterise(TRect& Bounds, bool AntiAlias, int32_t& PenWidth);
  void Shape_StrokeWithBrush(bool AntiAlias);
  void Shape_ApplyToPicture(const TBitmap& Shape, const TRect& Bounds);
  void Shape_ToSelection(const TBitmap& Shape);
  // One step of the crop drag's read-outs, the deform brush and the object stamp.
  void Tool_StepCrop();
  void Tool_StepDeform();
  void Tool_StepObjectStamp();
  int32_t Stroke_DeformIntensity = 0;
  struct TObjectStampSettings {
    int32_t SizePercent = 100, Transparency = 0, Variation = 0, Increment = 1, Counter = 0, FXMode = 0;
    bool ColorStamp = false, RandomObjects = false;
    std::array<bool, 6> FX{};  // hue, saturation, brightness, size, opacity, rotation
  } Stroke_Stamp;
  void Tool_CaptureObjectStamp();
  // The fill and replace tools at the release point: the region of similar colour (connected for
  // the fill) painted in the current edit mode.
  void Tool_FloodFill();
  void Tool_ReplaceColor();
  // Both on the display buffer at the mouse-up point (ToolFillBucket.h).
  void Tool_FillBucket(bool bReplace);
  // The picture point of a display point, snapped to the grid when the project snaps and Snap.
  TPoint Mouse_PicturePoint(int32_t X, int32_t Y, bool Snap) const;
  // Where the pointer is, in the display's client coordinates; the real pointer unless set (tests).
  std::function<TPoint()> OnGetDisplayPos;
  TPoint Mouse_DownPoint, Mouse_CurPoint, Mouse_PrevPoint, Mouse_UpPoint;
  TShiftState Mouse_DownShift, Mouse_Shift;
  bool Mouse_Busy = false;
  int32_t Mouse_ClickCount = 0;
  bool Mouse_PanMode = false;
  TPoint Mouse_PanLast;
  int32_t WorkArea_HitCode = 0;
  TPoint WorkArea_DragCorner;
  double WorkArea_DragAspect = 1.0;  // height / width of the work area when the drag started
  TPoint WorkArea_DragCornerStart;    // the grabbed corner when the drag started
  TPoint BrushCircle_LastPoint{-1, -1};
  TPoint CloneSource_Point, CloneTarget_Point;
  bool CloneSource_Pending = false;
  bool Stroke_EditAlpha = false, Stroke_SelectionTool = false, Stroke_PaintThread = false, Stroke_DrawTool = false,
       Stroke_SavesUndo = false, Stroke_FilterMode = false, Stroke_UsesTimer = false, Stroke_FirstStep = false;
  int32_t Stroke_ShapeSelection = 0;
  int32_t Stroke_ObjectStampStep = 0;  // captured at mouse-down
  // The brush stroke's painting state, captured at mouse-down and handed to the painting thread.
  TRetouchThread_PaintingState Stroke_PaintingState;
  TZarvo_ColorSelectParams Stroke_ColorSelectParams;  // captured at mouse-down
  std::unique_ptr<TBitmap> Stroke_SourceBitmap, Stroke_TextureBitmap, Stroke_LayerBitmap32;
  std::unique_ptr<TMemoryStream> Stroke_Snapshot;
  // The layer as a rotate or transform drag found it, recorded for undo at mouse-up if applied.
  std::unique_ptr<TBitmap> LayerDrag_UndoBitmap;
  TZarvo_Undo_Info LayerDrag_UndoRecord;
  std::unique_ptr<TBitmap> TextTool_Snapshot;
  std::vector<TPoint> Stroke_DrawnPoints;
  // The colour under the pointer as last read out.
  TColor Mouse_PixelColor = 0;
  // The display's mouse-move handler is attached (painting tools detach it while they paint).
  bool Image1_MouseMoveAttached = true;
  int32_t BrushCircle_Radius = 0;  // 0: no circle shown
  QWidget* Image1_Overlay = nullptr;  // draws the brush circle over the display
  // The pen tablet the painting tools read the pressure of.
  std::unique_ptr<TVelqWinTab> Mouse_Tablet;
  // Feeds the display's mouse messages to the handlers above; owned here so that it goes with the
  // window's own members, before the widgets it watches are torn down.
  std::unique_ptr<QObject> Mouse_EventFilter;

  // ---- stroke write-back, history-brush source and crop release
  void Stroke_CommitToLayer();
  void CopiaBitmapLavoroSuLayer(TBitmap& WorkBMP, TBitmap& layerBMP);
  void Stroke_MergeThroughMask(TBitmap& Painted, TBitmap* UnpaintedLayer);
  void Stroke_FreeBuffers();
  void Selection_ByColorClick();
  void Selection_MagicWandClick();
  void HistoryBrush_PrepareSource();
  void WorkArea_FinishDrag();
  // The history slider's position and maximum (the tools window's Slider_TabHistory when it exists).
  int32_t HistorySlider_Position() const;
  int32_t HistorySlider_Max() const;
  void HistorySlider_SetPosition(int32_t P);
  int32_t HistorySlider_Fallback = 0;

  // ---- layer transform commit, text layers, object import and export
  void ApplyResizedLayer();
  void ApplyRotatedLayer();
  void ApplyTransformedLayer();
  void CheckLayer_FreeFromOperations();
  void nuovascritta(int32_t IdxToDuplicate);
  void Objects_Import(TZarvoObject_ImportExportMode mode, TZarvoObject_ImportOptions ImportOptions, bool bCreateLayers);
  void Objects_Import_List(TStringList& theFileList, TZarvoObject_ImportExportMode mode, bool bCreateLayers);
  void Layers_Import(TZarvoObject_ImportExportMode mode, TZarvoObject_ImportOptions ImportOptions);
  void Objects_Export(TZarvoObject_ImportExportMode mode, int32_t objIdx);
  // The import options of the running import (0 outside an import).
  int32_t Objects_ImportRunning = 0;
  // The file dialogs of the import and export; the standard dialogs unless set (tests). The open
  // dialog gets the filter index in and out and gives the chosen files (empty when cancelled).
  std::function<std::vector<std::string>(const std::string& Filter, int32_t& FilterIndex, const std::string& Folder)>
      OnChooseObjectFiles;
  std::function<std::string(const std::string& Filter, int32_t& FilterIndex)> OnChooseObjectExportFile;
  int32_t OpenDialog_Objects_FilterIndex = 1;
  int32_t SaveDialog_Objects_FilterIndex = 1;

  // ---- routines of other areas the mouse handling calls
  // ==== mouse end

  // ==== menus begin: window set-up, toolbars, popup menus, child dialog hosting, file commands
  // Adds this share's actions to the menus (called once by CreateMenus): the File menu, the Help
  // commands, the floating-window commands of the View menu and the toolbars.
  void CreateActions_Menus();

  // -- set-up, toolbars and popup menus
  // Hides the four correction buttons on a screen narrower than NarrowScreenWidth (Env_Init).
  void Env_HideNarrowScreenButtons(int32_t ScreenWidth);
  void Env_CreatePopups();
  // Menu items are QActions; an item with children holds them in its QMenu.
  static void Env_CopyMenuItem(QAction* target, QAction* source, bool bChildren);
  static void Env_CloneMenuItem(QAction* target, QAction* source);
  static void Env_FillPopupFromMenu(QMenu* popup, QAction* source);
  // The click a menu item runs: its own, or for a copy the item it was copied from.
  static QAction* Env_MenuItemClick(QAction* item);
  void Env_SetShowToolbars();
  void Env_ResizeToolbars();
  void Env_AlignLayout(Qt::DockWidgetArea altype);
  void menu_Env_LayoutAlign_LeftClick();
  void menu_Env_LayoutAlign_RightClick();
  void PageControl_EditModeMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int32_t X,
                                   int32_t Y);
  void Env_SetKeyboardTarget();
  void Env_Create_Batch();
  void Env_CheckObject_Interface();
  void Env_ShowObjectsRepository();
  void LayersWindow1Click();
  void ToolsWindow1Click();
  void Handle_PopupImageLayers_Popup(QObject* Sender);
  void Handle_PopupTextLayers_Popup(QObject* Sender);
  void Handle_PopupObjects_Popup(QObject* Sender);
  // Colours: red-eye colours, the custom palette and the recent colours (most recent first).
  void Env_AddColorToPalette(TColor color);
  // The four correction buttons hidden on screens narrower than 850 pixels.
  static constexpr int32_t NarrowScreenWidth = 850;

  QToolBar* Toolbar1 = nullptr;
  QToolBar* ToolBar_MenuFile = nullptr;
  QToolBar* ToolBar_MenuEdit = nullptr;
  QToolBar* toolbar_MenuBatch = nullptr;
  TCheckedComboBox* BatchScriptCombo = nullptr;
  QDockWidget* Panel_Side = nullptr;
  TPaletteGrid* PaletteGrid_eyecolor = nullptr;
  TPaletteGrid* PaletteGrid1 = nullptr;
  TPaletteGrid* PaletteGrid2 = nullptr;
  QMenu* fPopupObjects = nullptr;
  QMenu* fPopupImageLayers = nullptr;
  QMenu* fPopupTextLayers = nullptr;
  QMenu* PopupMenu_Env_LayoutAlign = nullptr;
  // The toolbars' show flags (registry values "ToolBar_MenuFile.Show", "ToolBar_MenuCorrection.Show",
  // "ToolBar_MenuBatch.Show").
  bool ShowToolbar_File = true, ShowToolbar_Correction = true, ShowToolbar_Batch = true;
  Qt::DockWidgetArea Env_LayoutAlign = Qt::RightDockWidgetArea;

  // -- child dialog hosting
  // The dialogs the main window hosts, by their class names; Other gets no events.
  enum class TZarvo_ChildKind {
    Other, ObjectsFactory, AddText, Corrections, Filters, ResizeRescale, LightStudio, Transformations, Save,
    Clone, SelectionTransform, LayerAlphaChannel, NewProject, PrintPicture, GroupLayers, WebGallery
  };
  static TZarvo_ChildKind ChildKindOfClass(const std::string& ClassName);
  // The C++ name of a class, without its namespaces.
  static std::string ChildForms_ClassName(const std::type_info& Type);
  // Creates the dialog of class TForm once (kept until the program ends) and wires its events;
  // later calls return it unchanged. Defined in FormMain_ChildForms.h.
  template <class TForm>
  TForm* Env_CreateGenericChildForm(QPointer<TForm>& frm);
  void Handle_ChildOpen(TObject* Sender);
  void Handle_ChildClose(TObject* Sender);
  void Handle_ChildApplyChanges(TObject* Sender);
  void Handle_PreviewSelection(TObject* Sender);
  void Handle_ChangedWorkArea(TObject* Sender);
  void Handle_ChangedPreciseCursor(TObject* Sender);
  void Handle_Project_NewFromBlank(TObject* Sender);
  void Handle_Project_ChangedResolution(TObject* Sender);
  // What a hosted dialog does beyond its events, recorded when it is created.
  // The host owns the dialog: it goes with the main window.
  struct TZarvo_ChildHost {
    TZarvo_ChildHost() = default;
    TZarvo_ChildHost(const TZarvo_ChildHost&) = delete;
    TZarvo_ChildHost& operator=(const TZarvo_ChildHost&) = delete;
    ~TZarvo_ChildHost() {
      Opened = false;  // a window going with its host gives nothing back to a main window that goes too
      delete Form.data();
    }
    TZarvo_ChildKind Kind = TZarvo_ChildKind::Other;
    QPointer<QWidget> Form;
    std::function<void()> OnOpen;   // kind-specific part of the open event
    std::function<void()> OnClose;  // kind-specific part of the close event
    std::function<void()> OnApply;  // kind-specific part of the apply event
    mutable bool Opened = false;    // told the main window it opened, not yet that it closed
  };
  const TZarvo_ChildHost* ChildHost(const TObject* Sender) const;
  // However the window goes (Escape, its close button, Cancel, an error), the main window is given
  // back; a window without an Escape key of its own gets one that closes it like its close button.
  void ChildForms_WatchClosing(TZarvo_ChildHost& Host);
  // The objects factory's memo kept in the working folder ("memo_object.txt"); none when no
  // memo was saved.
  static std::optional<std::string> ChildForms_ReadMemo();
  static void ChildForms_WriteMemo(const std::string& Text);
  static std::string ChildForms_DefaultNewName();
  // The text dialog's events: the text previewed on the display, a text layer on "New Layer".
  void Handle_TextEditor_TextChanged(TObject* Sender);
  void Handle_TextEditor_TextApplied(TObject* Sender);
  void Handle_TextEditor_TextCreated(TObject* Sender);
  void Handle_TextEditor_TextCanceled(TObject* Sender);
  // The text tool's click: the text dialog at the picture point.
  void TextTool_Launch(int32_t X, int32_t Y);
  // The clone-source window: opened by the clone tool; a Shift-click sets the source (the active
  // layer with Ctrl, else the project) and shows it in the window.
  void CloneWindow_Open();
  void CloneWindow_SourceClicked(bool FromLayer);
  // The clone brush's source picture: the clone window's prepared source, else the composite.
  void CloneWindow_PrepareStrokeSource(TBitmap& Target);
  // Selection "Transform.." and the Object menu's "Redefine..".
  void SelectionTransform_Open();
  int32_t ChildFormsCreated() const { return static_cast<int32_t>(fChildHosts.size()); }
  // The quick preview window: made and shown on the first call, later calls only show the new
  // picture; closing frees it.
  void Env_ShowIqoPreview(const TBitmap& theBMP);
  void Env_CloseIqoPreview();
  QWidget* IqoPreview() const { return fIqoPreview.data(); }
  // Raised between a hosted dialog's open and close: the floating windows are hidden for it.
  bool FloatingWindows_HiddenForDlg = false;

  // -- file commands
  void MenuItem_File_New_BlankClick();
  void MenuItem_File_New_ClipboardClick();
  void MenuItem_File_New_ScreenshotClick();
  void MenuItem_File_New_ScannerClick();
  void AcquirefromWebCamorCameraWIA1Click();
  void MenuItem_File_OpenFileClick();
  void MenuItem_File_OpenZarvoClick();
  void MenuItem_File_QuickSaveClick();
  void MenuItem_File_SaveZarvoClick();
  void MenuItem_File_SaveFileClick();
  void MenuItem_File_PrintClick();
  void MenuItem_File_InfoClick();
  // File > Browse Pictures: the browse pictures window, made once, and its handlers.
  void MenuItem_File_BrowseClick();
  // File > "Create Web Album..": the web album builder, opened through its registered launcher.
  void MenuItem_File_WebAlbumClick();
  void ImportPicturesfromBrowser(TObject* Sender);
  void ImportObjectsfromBrowser(TObject* Sender);
  void ImportLayersfromBrowser(TObject* Sender);
  void DoBrowserClose(TObject* Sender);
  // The selected thumbs' files in selection order (sl) and the thumbs (tl).
  void BrowserPrepareFileList(TStringList& sl, std::vector<TObject*>& tl);
  void MenuItem_File_SendbyEmailClick();
  void MenuItem_File_WallpaperClick();
  void MenuItem_File_CloseClick();
  void MenuItem_File_AssociationsClick();
  void MenuItem_File_ExitClick();
  void File1Click();
  void Contents1Click();
  void Version1Click();
  void DropFileTarget1Drop(const std::vector<std::string>& Files);
  void DropBMPTarget1Drop(const QImage& Picture);
  void AcquirePicture(TPxAcquireApi Api);
  // Writes the composite picture for the mail; false (with the reason) when it was not written.
  bool CreateEmailattachment(const std::string& tempfile, std::string* Error = nullptr);
  // The attachment's name: the picture's name in the temporary folder, with its own extension
  // when a mail program takes it, else ".png".
  static std::string Email_AttachmentName(const std::string& FileName_Current, const std::string& Folder);

  // Test hooks. Each replaces a dialog or a desktop service when set.
  // Picks files to open (Caption, folder, filter in Qt's syntax); empty when cancelled.
  std::function<std::vector<std::string>(const std::string& Caption, const std::string& Folder,
                                         const std::string& Filter)>
      OnChooseOpenFiles;
  // Sets up the printer in place of the print dialog of the print picture dialog; false cancels.
  std::function<bool(QPrinter& Printer)> OnPreparePrinter;
  // Runs a desktop program with its arguments: waits for its exit code, or when Detached only
  // starts it (0 when it started); -1 when it could not run.
  std::function<int32_t(const std::string& Program, const std::vector<std::string>& Args, bool Detached)>
      OnRunProgram;
  // Shows an information message.
  std::function<void(const std::string& Text)> OnShowInfo;
  int32_t RunProgram(const std::string& Program, const std::vector<std::string>& Args, bool Detached = false);
  // The commands that set a picture file as the wallpaper of the desktop named by Desktop (as in
  // XDG_CURRENT_DESKTOP); empty when that desktop cannot be told.
  static std::vector<std::pair<std::string, std::vector<std::string>>> Wallpaper_Commands(const std::string& Desktop,
                                                                                          const std::string& FileName);
  void ShowInfo(const std::string& Text);

  // -- used here, owned elsewhere
  // owned by toolwindows; stand-in here
  void Env_FloatingWindow_SetVisible(bool Value, const std::string& ClassName, bool RestorePos);
  // owned by toolwindows; stand-in here (window environment)
  void Env_DisableForms_ForPrevieDlgs();
  void Env_EnableForms_ForPrevieDlgs();
  void Env_FloatingWindows_SavePositions_All();
  void Env_FloatingWindows_Restore_All();

private:
  std::vector<std::unique_ptr<TZarvo_ChildHost>> fChildHosts;
  QPointer<QWidget> fObjectsRepository;
  QPointer<QWidget> fIqoPreview;
  QPointer<TFormResizeRescale> fFormResizeRescale;
  QPointer<TFormNewProject> fFormNewProject;
  QPointer<TFormGroupLayers> fFormGroupLayers;
  QPointer<TFormProgramOptions> fFormProgramOptions;
  QPointer<TFormObjectsFactory> fFormObjectsFactory;
  QPointer<TFormBrowsePictures> fFormBrowsePictures;
  QPointer<TFormPrintPicture> fFormPrintPicture;
  QPointer<TFormAddText> fFormAddText;
  QPointer<TFormSelectionTransform> fFormSelectionTransform;
  QPointer<TForm_Save> fForm_Save;

public:
  // ==== menus end

  // ==== commands begin: edit, selection, work-area, layer, object, group and alpha-channel commands
  // Adds this share's actions to the menus (called once by CreateMenus).
  void CreateActions_Commands();

  // Edit menu
  void Modifica2Click();
  // "Rescale Project.." and "Change Canvas Size..": the resize dialog on its first or second page.
  void Modifica1Click();
  void ResizeCanvas1Click();
  // The Options menu: the options dialog on page 0 ("Program..") or 1 ("Current Project..");
  // opening the menu enables the project page only with a project.
  void menu_Options_ProgramOptionsClick();
  void menuitem_Options_CurrentProjectClick();
  void Options1Click();
  void Launch_Options(int32_t Idx);
  // Object > New: the objects factory on its calendar or memo page.
  void Creaoggettocalendario2Click();
  void TextMemo1Click();
  // The menus of the common dialogs (Options, Object > New).
  void CreateActions_Dialogs();
  void Copia1Click();
  void Taglia1Click();
  void menu_Edit_CopySpecial_CurrentImageLayerClick();
  void menu_Edit_CopySpecial_TillImgLayerClick();
  void menu_Edit_CopySpecial_TillTextLayerClick();
  void CopytoExporttoOtherProgram1Click();
  void CropBackground1Click();
  void ResizetoWorkArea1Click();
  void Revert1Click();
  void menu_RestoreOriginalOnNewLayerClick();
  // Selection menu
  void Maschera1Click();
  void SelectAll1Click();
  void SelectCurrentLayerMask1Click();
  void Salva1Click();
  // Enables the commands that paste from the clipboard by what it offers.
  void Env_CheckClipboard_Interface();

  // Layer menu: image layers
  void BlankLayer1Click();
  void FromCurrentObject1Click();
  void FromBackground1Click();
  // Duplicates a layer (0 the background) as one undoable step.
  void Commands_DuplicateLayer(int32_t Lay_idx);
  void FromCurrentTextLayer1Click();
  void Duplicate1Click();
  void Delete1Click();
  void MergewithBackground1Click();
  void CopytoObject1Click();
  void AddtoObjectsRepository1Click();
  void Rename1Click();
  void grouplayers1Click();
  void Ungroup1Click();
  void AlignCenter1Click();
  void CenterHorizontally1Click();
  void CenterVertically1Click();
  void Alignleft1Click();
  void AlignRight1Click();
  void AlignTop1Click();
  void AlignBottom1Click();
  void AligntoTopLeft1Click();
  void AlignTopRight1Click();
  void AligntoBottomLeft1Click();
  void AligntoBottomRight1Click();
  void HideAll1Click();
  void ShowAll1Click();
  void menu_Layers_Merge_AllClick();
  void menu_Layers_Merge_All_ImgClick();
  void menu_Layers_Merge_All_Upto_CurrentImgClick();
  void menu_Layers_Merge_All_UpTo_CurrentTextClick();
  void DeleteAll1Click();
  void DeleteAllLayerinGroup1Click();
  void menu_Layer_Img_ImportPicClick();
  void menu_Layer_Img_Import32BitPNGClick();
  void menu_Layer_Img_ImportPSDClick();
  void menu_Layer_Img_Import32BitPNGFrameClick();
  void menu_Layer_Img_ImportPSDFrameClick();
  // Layer menu: text layers
  void Duplicate2Click();
  void ConverttoImageLayer1Click();
  void Delete2Click();
  // Object menu
  void menu_Object_ImportOBZClick();
  void menu_Object_ImportClipartClick();
  void menu_Object_ImportPICClick();
  void menu_Object_Import32bitPNGClick();
  void menu_Object_Import32bitBMPClick();
  void menu_Object_ImportPSDClick();
  void menu_Object_ImportClipBoardClick();
  void menu_Object_ExportObzClick();
  void menu_Object_Export32BitPNGClick();
  void menu_Object_Export32BitBMPClick();
  void AddCurrentObjecttoObjectsRepository1Click();
  // Layer order, copies, groups
  void BringtoFront1Click();
  void SendtoBack1Click();
  void UpOneLevel1Click();
  void DownOneLevel1Click();
  void BringtoFront2Click();
  void SendtoBack2Click();
  void UpOneLevel2Click();
  void DownOneLevel2Click();
  void FromCurrentLayer1Click();
  void CurrentLayer1Click();
  void Copying1Click();
  void menu_Object_PromoteToLayerClick();
  void menu_Object_ResizeClick();
  void PastefromClipboard1Click();
  void ZarvoObjectFiles1Click();
  void menu_Layer_ExportOBFClick();
  void menu_Layer_Export32BitPNGClick();
  void menu_Layer_Export32BitBMPClick();
  void MenuItem_File_New_FromLAyerClick();
  void MenuItem_File_New_FromObjectClick();
  void menuPopupRight_LayerTool_ResizeClick();
  void menuPopupRight_LayerTool_RotateClick();
  void menuPopupRight_LayerTool_TransformClick();
  void button_applyresizeClick();
  void MergeGroupWithBackground1Click();
  void FlattenGroup1Click();
  void Group_AligntotheLeft1Click();
  void Group_AligntotheRightClick();
  void Group_AligntothetopClick();
  void Group_AligntotheBottomClick();
  void Group_CenterHorizontally1Click();
  void Group_CenterVertically1Click();
  void Group_Center1Click();
  void Group_SpaceEquallyHorizontally1Click();
  void Group_SpaceEquallyVertically1Click();
  void Group_AlignEdgestoLeftmost1Click();
  void Group_AlignEdgestoRightmost1Click();
  void Group_AlignEdgestoTopmost1Click();
  void Group_AlignEdgestoBottommost1Click();
  void AllLayersinGroupVisible1Click();
  void AllLayersinGroupInvisible1Click();
  void Redefine1Click();
  // Alpha channel sub-menu: the background has none; the editor window itself is not here yet.
  void OpenAlphaChannelEditor(int32_t idx);
  // The picture toolbar's layer-mode buttons: the layer tools work on image or on text layers.
  void ToolButton_ShowLayer_ImgClick();
  void ToolButton_ShowLayer_TextClick();
  // Selection menu entries of the selection toolbar's commands
  void Disattiva1Click();
  void Inverti1Click();
  void UndoSelectionClick();
  void RedoSelectionClick();
  void Applicasfumatura1Click();
  // Menu preparation
  void ImageLayer1Click();
  void TextLayer1Click();

  // The new-layer query (the standard dialog unless set, e.g. by tests); true on OK.
  struct TZarvo_NewLayerRequest {
    std::string Layer_Name;
    TRect Layer_BoundRect;  // corners included
    int32_t Layer_Width = 0;
    int32_t Layer_Height = 0;
    bool Layer_Filled = false;
    bool Layer_UseSelection = false;
    TColor Layer_FillColor = 0xFFFFFF;
    int32_t Layer_ZOrderType = 0;  // 0 on top of all layers, else just above the active one
  };
  bool NewLayer_Query(TZarvo_NewLayerRequest& Request);
  // The members of Group (made the current one) chosen in the group dialog; true on OK, which
  // removes the group when it is left empty.
  bool GroupLayers_Query(TZarvo_LayersGroup& Group);

  // owned by display; stand-in here
  void Env_GrabKeyboard();
  // The selection toolbar (FormMain_SelectionMask.cpp).
  void ToolButton_DisableSelectionClick();
  void ToolButton_InvertSelectionClick();
  // Undo and redo over the 20-slot ring of mask files.
  void ToolButton_UndoSelectionClick();
  void ToolButton_RedoSelectionClick();
  void applyFeatherToSelection();

  // The actions of this share by their design names.
  QAction* CommandAction(const char* Name) const;
  // Picks the file of a selection export (tests set it); the standard save dialog unless set.
  std::function<std::string(const std::string& Filter)> OnChooseSelectionFile;

private:
  QAction* AddCommand(QMenu* Menu, const char* Name, const QString& Caption, void (TFormMain_Zarvo::*Handler)(),
                      const QKeySequence& Shortcut = QKeySequence());
  void Commands_AlignActiveLayer(int32_t Mode);
  void Commands_MergeIntoBackground(int32_t FirstImg, int32_t LastImg, int32_t FirstText, int32_t LastText);
  void Commands_GroupOperation(int32_t Code);
  void Commands_NewProjectFromObject(const TZarvoObject& Object, TZarvo_Output_Img_Layer* Layer);
  std::map<std::string, QAction*> fCommandActions;

public:
  // Edit > "Undo" / "Redo" and their toolbar buttons: a pending layer operation is applied first,
  // then one step of the current project is undone or redone.
  void Undo2Click();
  void Redo2Click();
  void toolbutton_undoClick() { Undo2Click(); }
  void toolbutton_redoClick() { Redo2Click(); }
  // ==== commands end

  // ==== 8BF plug-ins begin: Filters > "PS Compatible Plugins"
  void CreateActions_PSPlugins();
  // Rebuilds the plug-in list and the menu from a folder.
  void PSPlugins_LoadFromFolder(const std::string& Folder, bool Recurse);
  void PhotoshopPluginsFolder1Click();
  // Runs plug-in Index on the active layer or the background, within the selection; without
  // bRepeat it shows its dialog and becomes the last plug-in.
  void PSPlugin_Execute(int32_t Index, bool bRepeat);
  void PSPlugin_MenuClick(QAction* Sender);
  void LastPlugin1Click();
  void PSFilterHost1Progress(TObject* Sender, int32_t Done, int32_t Total);
  void PSFilterHost1TestAbort(TObject* Sender, bool& Abort);
  void PSFilterHost1ColorServices(TObject* Sender, TColorServicesInfo& Info);
  // Start-up and shut-down: the plug-ins folder and the plug-ins' colours.
  void PSPlugins_Env_Load();
  void PSPlugins_Env_Save();
  // Help > "Feedback..": the feedback form, then an e-mail with "feedback.txt".
  void JointheNewsLetter1Click();
  std::shared_ptr<TPSFilterHost> PSFilterHost1;
  std::shared_ptr<TPSPluginList> PSPluginList;
  QMenu* Photoshopplugins1 = nullptr;
  QAction* SearchPluginDll1 = nullptr;
  QAction* PhotoshopPluginsFolder1 = nullptr;
  QAction* LastPlugin1 = nullptr;
  bool PSPlugin_Running = false;
  bool PSPlugin_Aborted = false;
  // While a plug-in runs, user input waiting in the queue is dropped; an Escape among it aborts.
  bool PSPlugin_EscapeSeen = false;
  // ==== 8BF plug-ins end

  // ==== batch begin: batch runs over open projects (FormMain_Batch.cpp)
  void CreateActions_Batch();
  void Batch_StartProcess(int32_t b_start, int32_t b_end);
  void Start1Click();
  void Startfromto1Click();
  void Stop1Click();
  void Batch_PrepareProject(TObject* Sender);
  // The work file of the picture at list position P, in that picture's own store folder.
  std::string Batch_WorkFileName(int32_t P) const;
  void Batch_Handle_FileProcessed(TObject* Sender);
  void Batch_Handle_FileProcessed_Item(int32_t Item_idx, TObject* Sender);
  void Batch_Handle_EndProcess(TObject* Sender);
  void ClearScript1Click();
  void SaveScripttoFile1Click();
  void LoadScriptfromFile1Click();
  void BatchScriptComboMouseMove();
  // Stops a running batch thread and waits for it (shut-down).
  void Batch_Shutdown();
  void Env_EnableMainMenu();
  void Env_DisableMainMenu();
  void Env_ShowBusyInfo(const std::string& Text, int32_t Width);
  void Env_HideBusyInfo();
  std::unique_ptr<TbatchProcessor> fbp;
  std::unique_ptr<TBatchRunPlan> fBatchPlan;
  int32_t BatchRun_FirstProject = 0, BatchRun_LastProject = -1;
  int32_t BatchRun_OrigWidth = 0, BatchRun_OrigHeight = 0;
  int32_t BatchRun_LastPluginMode = 0;
  QPointer<TFormTimedInfo> fBusyInfo;
  // Test hooks: a step dialog in place of its modal run (the hook closes it); the range query;
  // the output folder opened at the end.
  std::function<void(QDialog& Dialog)> OnBatchDialog;
  std::function<bool(int32_t& Start, int32_t& Stop)> OnBatchRange;
  std::function<void(const std::string& Folder)> OnBatchExplore;
  // ==== batch end

  // ==== toolwindows begin: tool windows, layers window, tools window, engine and tool-window events
  // Adds this share's actions to the menus (called once by CreateMenus).
  void CreateActions_Toolwindows();
  // The layers and tools windows: made once at start-up (ToolWindows_Create), alive until the end.
  TFormLayers* FormLayers = nullptr;
  TFormTools* FormTools = nullptr;
  void ToolWindows_Create();
  // Frees them (the window's destruction does, first of all).
  void ToolWindows_Free();
  // Subscribes the window's handlers to the engines' events, once after InitializeInstance; the
  // unwiring clears them before the engines go.
  void Engine_WireEvents();
  void Engine_UnwireEvents();
  bool EngineEventsWired = false;
  // The View menu's toggles of the two windows.
  void LayersWindow_Show();
  void LayersWindow_Hide();
  bool LayersWindow_IsShown() const;
  void ToolsWindow_Show();
  void ToolsWindow_Hide();
  bool ToolsWindow_IsShown() const;
  // The textures, gradients and histogram palettes: made when first shown, freed when hidden.
  TZarvo_ToolWindow* Env_FloatingWindow_Create(const std::string& ClassName);
  TZarvo_ToolWindow* Env_FloatingWindow_Find(const std::string& ClassName) const;
  // A View menu item of those palettes: its tick (already turned) shows or hides the window.
  void Env_FloatingWindow_MenuToggle(const char* MenuItem, const std::string& ClassName);

  // Floating windows: all hidden as a group (their visibility flags then stay), kept inside the
  // container panel when anchored.
  bool FloatingWindowsHidden = false;
  bool FloatingWindowsAnchored = true;
  void Env_FloatingWindow_SetVisible(bool Value, TZarvo_ToolWindow* theform, const std::string& theType,
                                     bool RestorePos);
  void Env_FloatingWindows_MarkAsVisible(TObject* sender, bool bVisible);
  void Env_FloatingWindows_Restore_This(TZarvo_ToolWindow* theform, bool showtheform);
  void Env_FloatingWindows_SavePosition_This(TZarvo_ToolWindow* theform);
  void Env_FloatingWindows_Hide_All();
  void Env_FloatingWindows_CheckDisplacement(TZarvo_ToolWindow* movedForm);
  std::vector<TZarvo_ToolWindow*> FloatingWindows() const;
  // The caption text of a tool mode in the tools window's caption.
  static std::string ToolModeCaption(tzarvo_toolmode Mode);

  // Tool-window events.
  void Handle_Tool_Window_PaintCaption(TObject* sender, TCanvas* cv, const TRect& arect, const std::string& aCaptionTitle);
  void Handle_ToolWindow_Close(TObject* sender, const std::string& classname);
  void Handle_ToolWindow_Open(TObject* sender, const std::string& classname);
  void Handle_ToolWindow_Move(TObject* sender, int32_t& x, int32_t& y);
  void Handle_ToolWindow_Displace(TObject* sender);
  void Handle_ToolWindow_Resize(TObject* sender);
  void Handle_RolledDownForm(TObject* sender);
  void Handle_RolledUpForm(TObject* sender);

  // Auxiliary windows: the colour zoom window's wheel zooms the display; the plug-in library found
  // by the search window is copied into the program folder.
  void Handle_FormOnTop_MouseWheel(TObject* Sender, int32_t WheelDelta, const TPoint& MousePos);
  void Handle_PluginDllSelected(TObject* sender, const std::string& fileName);

  // Engine events.
  void Handle_Tool_ParametersChanged(TObject* Sender);
  void Handle_Tool_After_Start(TObject* Sender);
  void Handle_Tool_After_While(TObject* Sender);
  void Handle_Tool_After_Finish(TObject* Sender);
  void Handle_AfterUndo(TObject* Sender);
  void Env_Layers_RefreshSoon();
  void Handle_AfterRedo(TObject* Sender);
  void Handle_Undo_BeforeSaved(TObject* Sender);
  void Handle_Undo_AfterSaved(TObject* Sender);
  void Handle_MaskUndo_BeforeSaved(TObject* Sender);
  void Handle_MaskUndo_AfterSaved(TObject* Sender);
  void Handle_MaskUndo_AfterSet(TObject* Sender);
  void Handle_Project_Redefined(TObject* Sender);
  void Handle_Env_ImageLayerChanged(TObject* Sender);
  void Handle_Env_TextLayerChanged(TObject* Sender);
  void Handle_Layers_ImgLayer_New(TObject* Sender, int32_t idx);
  void Handle_Layers_ImgLayer_Delete(TObject* Sender);
  void Handle_Layers_ImgLayer_SetCurrentIdx(TObject* Sender, bool bLayerChanged);
  void Handle_Layers_ImgLayer_OtherChanged(TObject* Sender, int32_t idx);
  void Handle_Layers_ImgLayer_Redefined(TObject* Sender, int32_t idx);
  void Handle_Layers_ImgLayer_LayoutChanged(TObject* Sender, TZarvo_Output_ReBuildStatus rebStatus, int32_t From_idx,
                                            int32_t To_idx);
  void Handle_Layers_ImgLayer_UpdateList(TObject* Sender);
  void Handle_Layers_ImgLayer_Group_Operation(TObject* Sender);
  void Handle_Layers_TextLayer_New(TObject* Sender, int32_t idx);
  void Handle_Layers_TextLayer_Deleted(TObject* Sender);
  void Handle_Layers_TextLayer_SetCurrentIdx(TObject* Sender, bool bLayerChanged);
  void Handle_Layers_TextLayer_OtherChanged(TObject* Sender);
  void Handle_Layers_TextLayer_LayoutChanged(TObject* Sender, TZarvo_Output_ReBuildStatus rebStatus, int32_t From_idx,
                                             int32_t To_idx);
  void Handle_Layers_TextLayer_UpdateList(TObject* Sender);
  void Handle_Layers_ChangedMode(TObject* Sender);
  void Handle_Layer_Operation_Started(TObject* Sender, TZarvo_Layer_OperationType LayerOp_Type);
  // A layer operation waits for its Apply in the layers window.
  bool LayerOperation_Pending() const;
  void Handle_Layer_Operation_Ended(TObject* Sender);
  void Handle_Paste(TObject* Sender);
  void Handle_NewObjectSaved(TObject* Sender);
  void Handle_ObjectContainer_Init(TObject* Sender);
  void Handle_Layers_CreateLayerOnObjectImport(TBitmap* objBMP, const std::string& objName,
                                               const std::string& theFileName, int32_t theImgIdx);
  void Handle_BrushListFilled(TObject* Sender);
  void Handle_BrushPictureChanged(TObject* Sender);
  void Handle_TextureChanged(bool ChangedDirs, bool ChangedTexture_List, bool ChangedTexture_Idx,
                             bool ChangedTexture_Props);
  // Redraws the gradient preview Image_Gradient after every change of CurrentGradient.
  void Handle_GradientChanged(TObject* Sender);
  void Handle_SimpleOnReturn(TObject* Sender);
  // Progress of the automatic Quick Fix in the timed-information window (closed on an empty text).
  void Handle_QuickFix_Comment(TObject* Sender, const std::string& sinfo);
  // The timed-information window of the Quick Fix comments, made on first use.
  TFormTimedInfo* FormTimedInfo_QuickFix = nullptr;

  // A mouse operation of a tool is under way (the display's mouse handlers set it).
  bool ToolOperationActive = false;
  // The import option of the object import under way.
  TZarvoObject_ImportOptions Objects_ImportOption = ioNormal;
  QTimer* Timer_Layer_Operations = nullptr;

  // The edit-mode panel's texture preview shows the current texture (FormMain_EditModePanel.cpp).
  void Env_RefreshTexturePicture();
  // owned by (unassigned: undo enabling); stand-in here
  void Env_EnableDisable_UndoRedo();
  // Selection menu and buttons (FormMain_SelectionMask.cpp).
  void Env_EnableDisable_MaskUndoRedo();
  void Env_SetMaskMenuAndButtons();
  void ActivateMask();
  // ==== toolwindows end

  // ==== command table begin: Process, Filters and Selection commands built from the command
  // table, dialog launchers, one-click processing and the selection commands
  void CreateActions_CommandTable();
  QAction* CommandTable_Action(const std::string& Name) const;
  // Enables each row whose routine and dialog are in the program; the others say what they need.
  void CommandTable_UpdateAvailability();
  void CommandTable_Run(const TZarvo_CommandRow& Row);
  void OpenRegulationDialog(int32_t Entry);
  void OpenTransformationdialog(int32_t Entry);
  void openfilterbrowser(int32_t Filter);
  void onetouchprocess_NORMAL(int32_t kind);
  void onetouchprocess_NORMAL_OnBmp(TBitmap& BMP, bool isLayer, int32_t layerId, int32_t kind);
  void onetouchprocess_TRANSFORM(int32_t kind);
  void onetouchprocess_TRANSFORM_OnBmp(TBitmap& BMP, TBitmap* alphaBMP, bool islayer, int32_t kind,
                                       int32_t& bgShiftX, int32_t& bgShiftY);
  // The editing rectangle of a one-click operation in BMP's coordinates (layer position taken
  // off): inclusive corners, or right and bottom one beyond.
  TRect OneClick_Rect(const TBitmap& BMP, int32_t layerId, bool Inclusive) const;
  void Regolazione1Click();
  void MenuFiltriEffetti1Click();
  void ZoomIn1Click();
  void ZoomOut1Click();
  void menu_AutoRotate1Click();
  // A true switch toggles the quick-fix frame.
  void Env_SetQuickFixWizard(bool bSwitch);
  void QuickFix_RefreshPreview();
  void QuickFix_ApplyClick();
  void QuickFix_DoneClick();
  bool QuickFixWizard_Shown = false;
  std::unique_ptr<TZarvo_QuickFixFrameLink> fQuickFixFrame;
  void SetColorBlendMode(int32_t idx);
  int32_t ColorBlendMode = 0;
  // The watermark window's settings while it is open (not owned); one-click kind 33 applies them.
  TWatermark* OneClick_Watermark = nullptr;
  void AddWatermark1Click();
  // selection
  void CreateActions_Selection();
  QToolBar* ToolBar_Selection = nullptr;
  QComboBox* ComboBox_SelMode = nullptr;
  QComboBox* ComboBox_ColorBlendMode = nullptr;
  void ComboBox_SelModeChange(QComboBox* Sender);
  void DeactivateMask();
  void Selection_FillHoles();
  void Specialselection(int32_t mode);
  void SavetoMemory1Click();
  void ReadfromMemory1Click();
  void Importa1Click();
  void EditSelectioninaNewProject1Click();
  void FittoWorkArea1Click();
  void Equalize2Click();
  std::map<std::string, QAction*> fTableActions;
  // ==== command table end

  // ==== colours begin: fill, colour picking, gamma, grid, colour panel and palettes, task wizard,
  // work-area commands, edit-mode panel, window life cycle
  // Adds these menus, panels and popups (called once by CreateMenus).
  void CreateActions_Colors();
  void CreateActions_WorkArea(QMenu* RightClickMenu);
  void CreateActions_TaskWizard();
  void CreateActions_EditModePanel();
  void CreateActions_LifeCycle();

  // -- fill, gamma, grid, colour picking
  enum class TZarvo_FillKind { Color, Gradient, Texture, Alpha };
  void FillClick(TZarvo_FillKind Kind);
  void Print1Click();
  void MacintoshScreen1Click();
  void ConverttoPCScreen1Click();
  void Gamma_Convert(double OldGamma, double NewGamma);
  void GridSize2Click();
  void PickColor1Click();
  void PickColorfromCurrentLayer1Click();
  void createpalettefromcurrentpicture1Click();
  // Darkest first by (max + min) / 2 of the channels, with the exchange sort the palette uses.
  static void Palette_SortByLightness(std::vector<TColor>& Colors);
  // The blur radius of "Define from Work Area" for a work area of W x H.
  static int32_t Palette_BlurRadius(int32_t W, int32_t H);
  // The twelve colours a small work area gives.
  static std::vector<TColor> Palette_FixedColors();

  // -- colour panel and palettes
  class TZarvo_ColorShape* Shape_Color = nullptr;
  class TZarvo_ColorShape* Shape_EyeColor = nullptr;
  QTabWidget* PageControl2 = nullptr;
  class THSVBox* HSVBox1 = nullptr;
  QMenu* PopupMenu3 = nullptr;
  QObject* PaletteMenu_Target = nullptr;
  // The colour a user last took: as a colour value (0x00BBGGRR).
  void Env_SetWorkColor(TColor Value, bool bSetMainColor, bool bSetRedEyeColor);
  void HSVBox1MouseUp(Qt::MouseButton Button, const QPoint& GlobalPos);
  void HSVBox1MouseMove(Qt::MouseButtons Buttons);
  void PaletteGrid1MouseUp(Qt::MouseButton Button, const QPoint& GlobalPos);
  void PaletteGrid2MouseUp(Qt::MouseButton Button, const QPoint& GlobalPos);
  void PaletteGrid_eyecolorMouseUp();
  void PageControl2Change();
  void PopupMenu3Popup();
  void Copy1Click();
  void Paste1Click();
  void Change1Click();
  void ChangenumberofColors1Click();
  void Clear1Click();
  void LoadPalette1Click();
  void SavePalette1Click();
  void MakeGradientfrompalettecolors1Click();
  // The "THIS COLOR" group of the display's right-click menu.
  void MakeSelectionbyColor1Click();
  void SmoothColor1Click();
  void RemoveColorCast1Click();
  void ReplaceColor1Click();
  void CalibrateColor1Click();
  void SetasWhitePoint1Click();
  void SetasBlackPoint1Click();
  void ShowGradientsWindow();
  // x = -1234 restores the stored position.
  void ShowTexturesWindow(int32_t xPos, int32_t yPos);
  // The colour clipboard: one colour as "application/x-color"; false when it holds none.
  static void ColorClipboard_Put(TColor Color);
  static bool ColorClipboard_Get(TColor& Color);
  // Test hooks: the palette file dialogs (empty when cancelled) and the colour dialog.
  std::function<std::string(bool Save, const std::string& Folder)> OnChoosePaletteFile;
  std::function<bool(TColor& Color)> OnChooseColor;
  // True when the one-click operation or special selection of that code runs in this program.
  static bool CommandCode_Available(TZarvo_CommandKind Kind, int32_t Code);
  // The corrections dialog opened on an entry with its source and destination colours set and its
  // preview refreshed; registered by the corrections dialog's unit (empty until then).
  using TZarvo_CorrectionsColorsLauncher =
      std::function<void(TFormMain_Zarvo& Main, int32_t Entry, TColor Source, TColor Dest)>;
  static TZarvo_CorrectionsColorsLauncher& CorrectionsColorsLauncher();

  // -- task wizard
  void DoTask(int32_t aTask);
  QPointer<class TFormTasks> FormTasks_Running;

  // -- work-area commands
  void Clear2Click();
  void AdapttoCurrentLayer1Click();
  void FrameAroundCurrentSelection1Click();
  void SetSize1Click();
  // The work area's questions of several numbers (its size, its margins); true on OK.
  static bool WorkArea_InputQuery(const std::string& Caption, std::vector<TZarvo_QueryValue>& Values);
  void Increaseby1Click();
  void Decreaseby1Click();
  void WorkArea_Grow(bool Increase);
  void Center1Click();
  void CenterHorizontally2Click();
  void CenterVertically2Click();
  void AligntoLeft1Click();
  void AligntoRight1Click();
  void AligntoTop1Click();
  void AligntoBottom1Click();
  void SquareRatio1Click();
  void WorkArea_SetAspectRatio(double Ratio);
  // The square and ratio rules' last step: the corner stays, or the area is centred.
  void WorkArea_KeepOrCenter(int32_t NewW, int32_t NewH);
  void ProjectRatio1Click();
  void AutomaticCropArea1Click();
  void PopupMenu_RightClickPopup();
  void WorkArea_SetRect(int32_t x, int32_t y, int32_t w, int32_t h);

  // -- edit-mode panel
  QSlider* Slider_ColorIntensity = nullptr;
  QSlider* Slider_TextureIntensity = nullptr;
  QSlider* Slider_GradientIntensity = nullptr;
  QLabel* Image_Texture = nullptr;
  QLabel* Label_RetouchIntensity = nullptr;
  QWidget* GroupBox_EyeColor = nullptr;
  void Env_SetRetouchOptions(int32_t Retouch_Idx);
  void ComboBox_RetouchClick();
  void Slider_IntensityChanging(QSlider* Slider);
  void Image_TextureMouseUp();
  void Image_GradientMouseUp();
  // The intensity of the current page's slider, percent (the painting's edit strength).
  int32_t EditMode_Intensity() const;

  // -- window life cycle
  void FormKeyDown(int32_t Key, TShiftState Shift);
  void FormKeyUp(int32_t Key, TShiftState Shift);
  void FormActivate();
  void FormResize();
  void Timer_Layer_OperationsTimer();
  void Menu_AnchorFloatingWindows1Click();
  void Env_SetFloatingWindows_Anchor();
  void Splitter_FloatingWindowsMoved();
  void SkinData1SkinChanged();
  void MenuItem_File_CloseAllClick();
  void About1Click();
  void GotoRodirAviraduraveHomePage1Click();
  // The key routing's trace (tests): each of the three checks appends its name.
  std::function<void(const char* Check, bool Down)> OnKeyRouted;
  // Opens a web address; the desktop's browser unless set (tests).
  std::function<void(const std::string& Url)> OnOpenUrl;
  // The window's own activation, move, resize and palette events (the application's event
  // filter hands them over).
  void LifeCycle_WindowEvent(QEvent* Event);
  // ==== colours end

  // Replaces the standard message box for the window's questions (tests).
  TZarvo_AskEvent OnAsk;
  // Picks the file of a save (Caption, folder, proposed name, filter); empty when cancelled. The
  // standard file dialog unless set (tests).
  std::function<std::string(const std::string& Caption, const std::string& Folder, const std::string& Name,
                            const std::string& Filter)>
      OnChooseSaveFile;

signals:
  // The window has closed and its instance ended.
  void Closed();

protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void moveEvent(QMoveEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  friend class TMainReceiver;
  void FormShow();
  // False when closing must wait (an opening runs) or the user kept unsaved work.
  bool FormCloseQuery();
  void FormClose();
  void WMCopyData(TMessage& Message);
  void CreateMenus();
  void About();
  int32_t Ask(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons);
  // The current project's composite as it is shown and saved.
  TBitmap* CompositeBitmap() const;

  std::unique_ptr<TMessageReceiver> fReceiver;
  std::unique_ptr<std::recursive_mutex> fFileOpenLock;
  std::unique_ptr<TStringList> fApplicationParameters;
  bool fInstanceInitialized = false;
  bool fInstanceTerminated = false;
  bool fShownOnce = false;
  bool fCloseAfterOpening = false;
  int32_t fOpening = 0;  // openings under way (an opening may run inside another)
  int32_t fOpeningTurn = 1;  // the turn asked for the file being opened (an orientation code)
  TProjectFill fProjectFill;  // fills the project being opened from its file, read already
  std::map<const TZarvo_Project*, int32_t> fStoreKeys;
  int32_t fNextStoreKey = 0;
};

// The main window while it exists.
extern QPointer<TFormMain_Zarvo> MainWindow;
