// The main window: its life (instance start-up and shut-down, the first showing, closing), the
// opening of pictures and projects from the command line, the File menu, dropped files and a
// second start, the switching and closing of projects with their stored environment, saving the
// current project as a picture or as a project file, and the display of the current project's
// composed picture. Menus, tools and tool windows join it as their parts arrive.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "FormMain_Environment.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_types.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/Messages.h"

class QAction;
class QLabel;
class QMenu;
class QTabBar;
class QTimer;
class TPixoIO;
class TZarvo_DisplayView;
class TFormLayers;
class TFormTools;
class TFormTimedInfo;
class TZarvo_ToolWindow;
class QToolButton;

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
  // more than one file; Sl is emptied at the end when asked, also after an error.
  void processparameters(TStringList& Sl, bool bForceSafeMode, bool bClearList);
  void processOneParameter(const std::string& S, bool bSafeMode);
  void processparameter_PSD_withLayers(const std::string& FileName);
  void processparameter_AnyFile(const std::string& FileName, bool bSafeMode);
  void processParameter_24bit(const std::string& FileName, int32_t iFrameIdx, int32_t iFrameIdx_From,
                              int32_t iFrameIdx_To, bool bSafeMode, const std::string& RawOptions);
  void processParameter_32bitFile_withAlpha(const std::string& FileName, int32_t ImageIdx);
  void Project_NewFromZarvoFile(const std::string& nomefile, bool bSafeMode);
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
  // Adds this share's actions to the menus (called once by CreateMenus).
  void CreateActions_Display();
  // ==== display end

  // ==== mouse begin: display mouse handling, tool modes and cursors, stroke write-back, layer transform commit
  // Adds this share's actions to the menus (called once by CreateMenus).
  void CreateActions_Mouse();
  // ==== mouse end

  // ==== menus begin: window set-up, toolbars, popup menus, child dialog hosting, file commands
  // Adds this share's actions to the menus (called once by CreateMenus).
  void CreateActions_Menus();
  // ==== menus end

  // ==== commands begin: edit, selection, work-area, layer, object, group and alpha-channel commands
  // Adds this share's actions to the menus (called once by CreateMenus).
  void CreateActions_Commands();
  // ==== commands end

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

  // Floating windows: all hidden as a group (their visibility flags then stay), kept inside the
  // container panel when anchored.
  bool FloatingWindowsHidden = false;
  bool FloatingWindowsAnchored = false;
  void Env_FloatingWindow_SetVisible(bool Value, TZarvo_ToolWindow* theform, const std::string& theType,
                                     bool RestorePos);
  void Env_FloatingWindows_MarkAsVisible(TObject* sender, bool bVisible);
  void Env_FloatingWindows_Restore_This(TZarvo_ToolWindow* theform, bool showtheform);
  void Env_FloatingWindows_SavePosition_This(TZarvo_ToolWindow* theform);
  void Env_FloatingWindows_Hide_All();
  void Env_FloatingWindows_Restore_All();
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
  // The context menus mirror the main menu's submenu of that title each time they open.
  void Handle_PopupObjects_Popup(QMenu* sender);
  void Handle_PopupImageLayers_Popup(QMenu* sender);
  void Handle_PopupTextLayers_Popup(QMenu* sender);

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
  void Handle_SimpleOnReturn(TObject* Sender);
  // Progress of the automatic Quick Fix in the timed-information window (closed on an empty text).
  void Handle_QuickFix_Comment(TObject* Sender, const std::string& sinfo);
  void Handle_TextEditor_TextApplied(TObject* Sender);
  void Handle_TextEditor_TextCreated(TObject* Sender);
  void Handle_TextEditor_TextCanceled(TObject* Sender);
  // The timed-information window of the Quick Fix comments, made on first use.
  TFormTimedInfo* FormTimedInfo_QuickFix = nullptr;
  void Handle_Project_ChangedResolution(TObject* Sender);

  // A mouse operation of a tool is under way (the display's mouse handlers set it).
  bool ToolOperationActive = false;
  // The import option of the object import under way.
  TZarvoObject_ImportOptions Objects_ImportOption = ioNormal;
  QToolButton* button_applyresize = nullptr;
  QTimer* Timer_Layer_Operations = nullptr;
  QAction* ToolButton_ShowLayer_Img = nullptr;
  QAction* ToolButton_ShowLayer_Text = nullptr;

  // owned by display; stand-in here
  void Display_ReassignClean();
  // owned by display; stand-in here
  void Display_DrawLayerRect(TCanvas* cv, bool recopybitmap);
  // owned by display; stand-in here
  void Env_Layers_ShowLayerName();
  // owned by display; stand-in here
  void SetMaxZoomFactor();
  // owned by display; stand-in here
  void Env_AdjustRulers();
  // owned by display; stand-in here
  void ToggleCleanView(bool bToggleOn);
  // owned by mouse; stand-in here
  void LoadTool(tzarvo_toolmode thetoolmode);
  // owned by mouse; stand-in here
  void LoadToolNoUpdate(tzarvo_toolmode thetoolmode);
  // owned by mouse; stand-in here
  void Env_CheckToolButtons();
  // owned by mouse; stand-in here
  void SaveTooloptionstoReg(tzarvo_toolmode thetoolmode);
  // owned by mouse; stand-in here
  void nuovascritta(int32_t IdxToDuplicate);
  // owned by mouse; stand-in here
  void CheckLayer_FreeFromOperations();
  // owned by mouse; stand-in here
  void ApplyResizedLayer();
  // owned by commands; stand-in here
  void Env_CheckClipboard_Interface();
  // owned by menus; stand-in here
  void Handle_ChangedWorkArea(TObject* Sender);
  // owned by menus; stand-in here
  void Handle_ChangedPreciseCursor(TObject* Sender);
  // owned by menus; stand-in here
  void Env_CheckObject_Interface();
  // owned by (unassigned: window environment); stand-in here
  void Env_RefreshTexturePicture();
  // owned by (unassigned: window environment); stand-in here
  void Env_RefreshObject();
  // owned by (unassigned: undo enabling); stand-in here
  void Env_EnableDisable_UndoRedo();
  // owned by (unassigned: selection mask commands); stand-in here
  void Env_EnableDisable_MaskUndoRedo();
  // owned by (unassigned: selection mask commands); stand-in here
  void Env_SetMaskMenuAndButtons();
  // owned by (unassigned: selection mask commands); stand-in here
  void ActivateMask();
  // ==== toolwindows end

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
  std::map<const TZarvo_Project*, int32_t> fStoreKeys;
  int32_t fNextStoreKey = 0;
};

// The main window while it exists.
extern QPointer<TFormMain_Zarvo> MainWindow;
