// Filters > "PS Compatible Plugins": the menu built from the plug-ins folder, running a plug-in on
// the active layer or the background within the selection, and the host's callbacks.
#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "FormMain_Zarvo.h"
#include "InputQueries.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_ColorSelect.h"
#include "editor/core/Zarvo_Editor_Functions.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "platform/Messages.h"
#include "plugins8bf/PSPIPL.h"
#include "ui/dialogs/FrmProgress.h"
#include "ui/dialogs/PSFilterHost.h"
#include "FrmSplash.h"
#include "ToolWindow.h"

namespace {

constexpr const char* kLayoutSection = "Options_Layout";

struct TPluginHourglass {
  TPluginHourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TPluginHourglass() { QApplication::restoreOverrideCursor(); }
};

// While a plug-in runs, the user's input is taken out (the plug-in owns the picture); an Escape
// among the keys is remembered for the abort test. The progress window's Cancel button still takes
// its clicks, and the main window cannot be closed under the running plug-in.
class TPluginInputDrain : public QObject {
public:
  TPluginInputDrain(bool& EscapeSeen, QWidget* MainWindow) : fEscape(EscapeSeen), fMain(MainWindow) {
    qApp->installEventFilter(this);
  }
  ~TPluginInputDrain() override { qApp->removeEventFilter(this); }

protected:
  bool eventFilter(QObject* O, QEvent* E) override {
    const QEvent::Type type = E->type();
    switch (type) {
      case QEvent::KeyPress: case QEvent::KeyRelease: case QEvent::MouseButtonPress: case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick: case QEvent::Wheel: case QEvent::ShortcutOverride: case QEvent::Close:
        break;
      default:
        return false;
    }
    if (QWidget* w = WidgetOf(O)) {
      // A dialog the plug-in asked for meanwhile (the colour services' colour dialog) takes its input.
      if (QWidget* modal = QApplication::activeModalWidget(); modal && (w == modal || modal->isAncestorOf(w)))
        return false;
      if (FormProgress && type != QEvent::KeyPress && (w == FormProgress || FormProgress->isAncestorOf(w)))
        return false;
      if (w == fMain && type == QEvent::Close) {
        E->ignore();
        return true;
      }
    }
    if (type == QEvent::Close) return false;
    if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(E)->key() == Qt::Key_Escape) fEscape = true;
    return true;
  }

private:
  // Input from the window system reaches the top-level window object before any widget: it is
  // judged by the widget that window shows.
  static QWidget* WidgetOf(QObject* O) {
    if (O->isWidgetType()) return static_cast<QWidget*>(O);
    if (O->isWindowType())
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == O) return w;
    return nullptr;
  }

  bool& fEscape;
  QWidget* fMain;
};

// A run shows the progress window (with Cancel) once it has lasted this long, also when the plug-in
// reports no progress.
constexpr int64_t kShowProgressAfterMs = 500;

// Shown while the Wine prefix for Windows plug-ins is made (once per user, a few seconds).
QPointer<QLabel> gPreparingNotice;

TColor32 RegColor(const char* Name, double Default) {
  const double v = Reg_ReadFloat(kLayoutSection, Name, Default);
  if (!(v >= 0 && v <= 4294967295.0)) return static_cast<TColor32>(Default);
  return static_cast<TColor32>(std::llround(v));
}

}  // namespace

void TFormMain_Zarvo::CreateActions_PSPlugins() {
  PSFilterHost1 = std::make_shared<TPSFilterHost>();
  PSFilterHost1->SetHostHandle(this);
  PSFilterHost1->SetDisplayOutput(false);
  PSFilterHost1->SetExecuteLastFilter(false);
  PSFilterHost1->SetFilterCase(3);
  PSFilterHost1->OnProgress = [this](TObject* s, int32_t d, int32_t t) { PSFilterHost1Progress(s, d, t); };
  PSFilterHost1->OnTestAbort = [this](TObject* s, bool& a) { PSFilterHost1TestAbort(s, a); };
  PSFilterHost1->OnColorServices = [this](TObject* s, TColorServicesInfo& i) { PSFilterHost1ColorServices(s, i); };
  PSFilterHost1->OnPreparing = [this] {
    if (!gPreparingNotice) {
      gPreparingNotice = new QLabel(QStringLiteral("Preparing plug-ins: setting up Wine for Windows plug-ins (once)..."),
                                    this, Qt::Tool | Qt::FramelessWindowHint);
      gPreparingNotice->setObjectName(QStringLiteral("PreparingPlugins"));
      gPreparingNotice->setMargin(12);
      gPreparingNotice->adjustSize();
      gPreparingNotice->move(mapToGlobal(rect().center()) - QPoint(gPreparingNotice->width() / 2, 0));
    }
    gPreparingNotice->show();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  PSPluginList = std::make_shared<TPSPluginList>();

  QMenu* filters = MainMenu(QStringLiteral("&Filters"));
  Photoshopplugins1 = filters->addMenu(QStringLiteral("PS Compatible Plugins"));
  Photoshopplugins1->menuAction()->setObjectName(QStringLiteral("Photoshopplugins1"));
  // "plugin.dll" (a support library some old 32-bit plug-ins load) is not offered: those plug-ins
  // are not run here.
  SearchPluginDll1 = Photoshopplugins1->addAction(QStringLiteral("Search Plugin.Dll.."));
  SearchPluginDll1->setObjectName(QStringLiteral("SearchPluginDll1"));
  SearchPluginDll1->setVisible(false);
  PhotoshopPluginsFolder1 = Photoshopplugins1->addAction(QStringLiteral("Locate Plugins Folder.."), this,
                                                         [this] { PhotoshopPluginsFolder1Click(); });
  PhotoshopPluginsFolder1->setObjectName(QStringLiteral("PhotoshopPluginsFolder1"));
  Photoshopplugins1->addSeparator();
  LastPlugin1 = filters->addAction(QStringLiteral("Launch Last Used Plugin"), this, [this] { LastPlugin1Click(); });
  LastPlugin1->setObjectName(QStringLiteral("LastPlugin1"));
  LastPlugin1->setVisible(false);
  LastPlugin1->setProperty("zl_needsProject", true);

  QAction* feedback = MainMenu(QStringLiteral("&Help"))->addAction(QStringLiteral("Feedback.."), this,
                                                                   [this] { JointheNewsLetter1Click(); });
  feedback->setObjectName(QStringLiteral("JointheNewsLetter1"));
}

void TFormMain_Zarvo::PSPlugins_Env_Load() {
  if (!PSFilterHost1) return;
  PSFilterHost1->SetForeColor(RegColor("Plugin_forecolor", 4278190080.0));
  PSFilterHost1->SetBackColor(RegColor("Plugin_backcolor", 4294967295.0));
  // A folder that is gone, and an empty setting, give way to the program's own plug-ins folder
  // (made at start-up), so plug-ins copied there show at the next start.
  std::error_code ec;
  if (LastFolder_Plugins.empty() || !std::filesystem::is_directory(LastFolder_Plugins, ec))
    LastFolder_Plugins = Folder_Plugins;
  if (std::filesystem::is_directory(LastFolder_Plugins, ec)) PSPlugins_LoadFromFolder(LastFolder_Plugins, true);
}

void TFormMain_Zarvo::PSPlugins_Env_Save() {
  if (!PSFilterHost1) return;
  Reg_WriteFloat(kLayoutSection, "Plugin_forecolor", PSFilterHost1->ForeColor());
  Reg_WriteFloat(kLayoutSection, "Plugin_backcolor", PSFilterHost1->BackColor());
}

void TFormMain_Zarvo::PSPlugins_LoadFromFolder(const std::string& Folder, bool Recurse) {
  if (!Photoshopplugins1 || !PSPluginList) return;
  if (FormSplash) {
    FormSplash->Lab_LoadingInfos->setText(QStringLiteral("Loading PS Compatible Plugins.."));
    // Only the label is painted: pumping the event loop here, while the main window is still being
    // set up, would lay out its tool windows before they are anchored.
    FormSplash->Lab_LoadingInfos->repaint();
    QThread::msleep(100);
  }
  TPluginHourglass hourglass;
  // The three fixed items stay; the category menus go.
  const QList<QAction*> items = Photoshopplugins1->actions();
  for (qsizetype i = items.size() - 1; i >= 3; --i) {
    Photoshopplugins1->removeAction(items[i]);
    if (QMenu* sub = items[i]->menu()) sub->deleteLater();
    else items[i]->deleteLater();
  }
  try {
    PSPluginList->Clear();
    PSPluginList->LoadFromDir(Folder, Recurse);
    QMenu* group = nullptr;
    int32_t categories = 0;
    for (int32_t i = 0; i < PSPluginList->Count(); ++i) {
      const TPIPLManager* m = PSPluginList->GetManager(i);
      const QString category = QString::fromStdString(m->Category());
      if (group && group->title() != category) {
        group = nullptr;
        for (QAction* a : Photoshopplugins1->actions())
          if (a->menu() && a->menu()->title() == category) group = a->menu();
      }
      if (!group) {
        group = Photoshopplugins1->addMenu(category);
        group->menuAction()->setObjectName(QStringLiteral("CategoryItem%1").arg(categories++));
      }
      QAction* item = group->addAction(QString::fromStdString(m->Name()));
      item->setObjectName(QStringLiteral("FilterItem%1").arg(i));
      item->setData(i);
      item->setProperty("zl_needsProject", true);
      item->setEnabled(Env_ProjectActive());
      connect(item, &QAction::triggered, this, [this, item] {
        TZarvo_UndoStep step;  // whatever the plug-in's run records is one undo step
        PSPlugin_MenuClick(item);
      });
    }
  } catch (const std::exception&) {
    // A partial menu is kept: plug-ins are scanned without complaint.
  }
}

void TFormMain_Zarvo::PhotoshopPluginsFolder1Click() {
  std::string folder = LastFolder_Plugins;
  QPoint pt(Unset_Value, Unset_Value);
  if (!InputQuery_ChooseFolder(folder, Folder_Plugins, pt, sp_center)) return;
  LastFolder_Plugins = folder;
  // Kept at once: the pick holds also when the program does not end normally.
  Reg_WriteString("Settings_General", "LastFolder_Plugins", folder);
  PSPlugins_LoadFromFolder(folder, true);
}

namespace {
// A plug-in that fails is no fault of the program and needs no report: the user learns which
// plug-in stopped, why, and that the picture is as it was.
std::string PSPlugin_StoppedText(const std::string& Name, std::string Reason) {
  while (!Reason.empty() && (Reason.back() == '.' || Reason.back() == ' ')) Reason.pop_back();
  if (Reason.size() > 1 && std::isupper(static_cast<unsigned char>(Reason[0])) &&
      std::islower(static_cast<unsigned char>(Reason[1])))
    Reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(Reason[0])));
  return "The plug-in \"" + Name + "\" did not finish: " + Reason + ". The picture is unchanged.";
}

// The picture's colours into the plug-in's 32-bit pixels (B, G, R, A) and back, each in one pass
// over rows shared by a few threads. The plug-in sees 255 as opaque: 24-bit pictures are opaque,
// and image layers (0 = opaque) turn their alpha over.
size_t RowsForThreads(int32_t Width) { return std::max<size_t>(1, (size_t{1} << 20) / size_t(std::max(Width, 1))); }

void PSPlugin_PictureToBuffer(const TBitmap& Picture, TBitmap32& Buffer) {
  const int32_t w = Picture.Width(), h = Picture.Height();
  if (Buffer.Width() != w || Buffer.Height() != h) Buffer.SetSize(w, h);
  const bool from24 = Picture.PixelFormat() == pf24bit;
  PSPlugin_InParts(size_t(h), [&](size_t first, size_t n) {
    for (size_t y = first; y < first + n; ++y) {
      const auto* p = static_cast<const uint8_t*>(Picture.ScanLine(int32_t(y)));
      TColor32* q = Buffer.ScanLine(int32_t(y));
      if (from24)
        for (int32_t x = 0; x < w; ++x, p += 3) q[x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      else
        for (int32_t x = 0; x < w; ++x, p += 4)
          q[x] = (uint32_t(255 - p[3]) << 24) | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
  }, RowsForThreads(w));
}

void PSPlugin_BufferToPicture(const TBitmap32& Buffer, TBitmap& Picture) {
  const int32_t w = Picture.Width();
  const int32_t step = Picture.PixelFormat() == pf24bit ? 3 : 4;
  PSPlugin_InParts(size_t(Picture.Height()), [&](size_t first, size_t n) {
    for (size_t y = first; y < first + n; ++y) {
      const TColor32* p = Buffer.ScanLine(int32_t(y));
      auto* q = static_cast<uint8_t*>(Picture.ScanLine(int32_t(y)));
      for (int32_t x = 0; x < w; ++x, q += step) {
        q[0] = uint8_t(p[x]);
        q[1] = uint8_t(p[x] >> 8);
        q[2] = uint8_t(p[x] >> 16);
      }
    }
  }, RowsForThreads(w));
  Picture.Changed();
}

// A menu click ends here: an error of the program reaches the application's error handler.
template <typename F, typename R>
void PSPlugin_Guarded(F Run, R Report) {
  try {
    Run();
  } catch (const std::exception& E) {
    if (Application_OnException)
      Application_OnException(nullptr, E);
    else
      Report(E.what());
  }
}
}  // namespace

void TFormMain_Zarvo::PSPlugin_MenuClick(QAction* Sender) {
  if (Sender)
    PSPlugin_Guarded([&] { PSPlugin_Execute(Sender->data().toInt(), false); },
                     [this](const char* M) { Ask(M, mtError, MsgDlgButtons({mbOK})); });
}

void TFormMain_Zarvo::LastPlugin1Click() {
  if (LastPlugin1)
    PSPlugin_Guarded([&] { PSPlugin_Execute(LastPlugin1->data().toInt(), true); },
                     [this](const char* M) { Ask(M, mtError, MsgDlgButtons({mbOK})); });
}

void TFormMain_Zarvo::PSPlugin_Execute(int32_t Index, bool bRepeat) {
  if (!Env_ProjectActive() || !PSPluginList || !PSFilterHost1 || Index < 0 || Index >= PSPluginList->Count()) return;
  if (!bRepeat) LastPlugin_Index = Index;
  TPIPLManager* manager = PSPluginList->GetManager(Index);
  const int32_t active = CurProject->activelayer();
  TBitmap layerPicture;
  TBitmap* target = CurOutput->Back_BMP();
  if (active > 0) {
    Layer_GetBitmap(false, active, layerPicture);
    target = &layerPicture;
  }
  const bool masked = SelectionMask && SelectionMask->Active && SelectionMask->BMP() && !SelectionMask->BMP()->Empty();
  TBitmap kept;
  if (masked) kept.Assign(*target);

  TBitmap32 buffer;
  TPSFilterHost& host = *PSFilterHost1;
  // What the plug-in showed goes with the run, however the run ends.
  struct TPreviewHide {
    TPSFilterHost& H;
    ~TPreviewHide() { H.HidePreview(); }
  } previewHide{host};
  host.WatchdogSeconds = std::max<int32_t>(1, Reg_ReadInteger("Settings_General", "Plugin_WatchdogSeconds", 30));
  PSPlugin_Aborted = false;
  PSPlugin_Running = true;  // loading runs the plug-in's start-up code under the same guard
  PSPlugin_EscapeSeen = false;
  QElapsedTimer runTime;
  runTime.start();
  auto cancel = [this, &host] {
    PSPlugin_Aborted = true;
    host.RequestCancel();
    TFormProgress::CloseIt();
  };
  // While the runner works the window keeps painting; Escape or Cancel ends the run.
  host.OnWait = [this, &host, &runTime, cancel] {
    // Once the run is being cancelled the user's input waits for its end instead of being dropped,
    // so a click right after Cancel is answered as soon as the run is over.
    if (host.CancelRequested())
      ProcessMessages();
    else
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (PSPlugin_EscapeSeen && !host.CancelRequested()) cancel();
    if (!host.CancelRequested() && !FormProgress && runTime.elapsed() >= kShowProgressAfterMs)
      TFormProgress::Open()->DoProgress(0, 0);
    if (FormProgress && !host.CancelRequested()) FormProgress->SetOnCancel(cancel);
  };
  struct TWaitReset {
    TPSFilterHost& H;
    ~TWaitReset() { H.OnWait = nullptr; }
  } waitReset{host};
  bool loaded = false;
  {
    TPluginInputDrain drain(PSPlugin_EscapeSeen, this);
    loaded = host.LoadPlugin(manager);
  }
  delete gPreparingNotice.data();
  if (!loaded) {
    PSPlugin_Running = false;
    TFormProgress::CloseIt();
    if (!host.LoadError().empty()) Ask(host.LoadError(), mtError, MsgDlgButtons({mbOK}));
    return;
  }

  // The floating windows come back where they stood: shown again one by one, the column would
  // stack them anew (the tools and layers windows swapped places).
  std::vector<std::pair<QPointer<TZarvo_ToolWindow>, QPoint>> places;
  for (TZarvo_ToolWindow* f : FloatingWindows())
    if (f->isVisible()) places.emplace_back(f, f->pos());
  FloatingWindows_SaveVisibility();
  Env_FloatingWindows_SavePositions_All();
  Env_FloatingWindows_Hide_All();
  PSPlugin_Running = true;
  // The picture goes into the plug-in's input in one pass; the working buffer only takes the
  // result (the host keeps each pixel's alpha there, which the write-back does not read).
  // (A layer's picture is 32-bit, the background 24-bit.)
  if (const TPixelFormat format = active > 0 ? pf32bit : pf24bit; target->PixelFormat() != format)
    target->SetPixelFormat(format);
  PSPlugin_PictureToBuffer(*target, host.InBuffer());
  buffer.SetSize(target->Width(), target->Height());
  host.SetBuffer(&buffer);
  LastPlugin1->setVisible(true);
  LastPlugin1->setData(Index);
  LastPlugin1->setText(QString::fromStdString(manager->Name()));
  host.SetExecuteLastFilter(bRepeat);

  bool ran = false;
  auto cleanUp = [&] {
    TFormProgress::CloseIt();
    PSPlugin_Running = false;
    host.UnloadPlugin();
    host.SetBuffer(nullptr);
    FloatingWindows_LoadVisibility();
    Env_FloatingWindows_Restore_All();
    for (const auto& [f, at] : places)
      if (f && f->isVisible()) f->move(at);
  };
  try {
    TPluginInputDrain drain(PSPlugin_EscapeSeen, this);
    ran = host.ExecuteFilter();
  } catch (const EPhotoshopError& E) {
    cleanUp();
    Display_Update(true, false);
    Ask(PSPlugin_StoppedText(manager->Name(), E.what()), mtError, MsgDlgButtons({mbOK}));
    return;
  } catch (...) {
    cleanUp();
    Display_Update(true, false);
    throw;
  }
  cleanUp();
  if (ran) {
    TPluginHourglass hourglass;
    Undo_Save(active, false, false, -1);
    // The result goes straight into the target's colours; its alpha (a layer's) stays, as the
    // plug-in works on colours only.
    PSPlugin_BufferToPicture(buffer, *target);
    if (active > 0) {
      if (masked) Mask_MergeProcessedLayer(*CurProject->CurLayer_Img(), 1, *target, *SelectionMask->BMP(), kept);
      Layer_SetBitmap(active, *target, true);
      Output_InvalidateBuilt(Reb_SpecImgLayers, active, active);
    } else {
      if (masked)
        Mask_MergeProcessed(1, kept, *target, TRect{0, 0, target->Width() - 1, target->Height() - 1},
                            *SelectionMask->BMP());
      Output_InvalidateBuilt(Reb_All, -1, -1);
    }
  }
  Display_Update(true, false);
}

void TFormMain_Zarvo::PSFilterHost1Progress(TObject*, int32_t Done, int32_t Total) {
  // The first 2 % of a run shows no window; nothing after an abort.
  if (PSPlugin_Aborted || Done <= std::nearbyint(Total * 0.02)) return;
  TFormProgress* f = FormProgress ? FormProgress.data() : TFormProgress::Open();
  if (f) f->DoProgress(Done, Total);
  if (Done == Total) TFormProgress::CloseIt();
}

void TFormMain_Zarvo::PSFilterHost1TestAbort(TObject*, bool& Abort) {
  // The user's pending input is drained (the run's filter drops it); an Escape among it aborts, as
  // does the progress window's Cancel.
  if (PSFilterHost1 && PSFilterHost1->CancelRequested())
    ProcessMessages();
  else
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  Abort = PSPlugin_EscapeSeen || (PSFilterHost1 && PSFilterHost1->CancelRequested());
  PSPlugin_Aborted = Abort;
  if (Abort) TFormProgress::CloseIt();
}

void TFormMain_Zarvo::PSFilterHost1ColorServices(TObject*, TColorServicesInfo& Info) {
  if (Info.Selector != 0) return;
  const QColor start(Info.ColorComponents[0] & 0xff, Info.ColorComponents[1] & 0xff, Info.ColorComponents[2] & 0xff);
  QColorDialog dialog(start, this);
  dialog.setObjectName(QStringLiteral("ColorDialog1"));
  if (dialog.exec() != QDialog::Accepted) return;
  const QColor c = dialog.selectedColor();
  Info.ColorComponents[0] = static_cast<int16_t>(c.red());
  Info.ColorComponents[1] = static_cast<int16_t>(c.green());
  Info.ColorComponents[2] = static_cast<int16_t>(c.blue());
}
