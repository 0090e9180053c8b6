/*
 * Builds and hands out the single settings object and tells the user interface when the language
 * changes. PxGetGlobalSettings creates the object on first use, and its constructor fills in the
 * defaults, taking colour depth and resolution from the primary screen if a GUI application
 * already exists. An atomic pointer serves the usual lock-free path, while a separate owner,
 * changed only under the mutex, controls the lifetime.
 */
#include "PxSettings.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <atomic>
#include <cmath>
#include <mutex>

#include "PxLists.h"
#include "PxUtils.h"

namespace {

std::atomic<TPxGlobalSettings*> gInstance{nullptr};
std::unique_ptr<TPxGlobalSettings> gOwner;
std::mutex gInstanceLock;

constexpr TShortCut scCtrl = 0x4000;

// Windows' own version query has no counterpart here; this system is newer than every version
// the library names.
TPxOpSys DetectOpSys() { return pxosUnknown; }

// Visits the object first and its children afterwards, so children that UpdateLanguage creates are
// reached too. The interface is not a QObject, hence the dynamic_cast.
void NotifyLanguage(QObject* Obj) {
  if (auto* target = dynamic_cast<IPxLanguageUpdate*>(Obj)) target->UpdateLanguage();
  for (QObject* child : Obj->children()) NotifyLanguage(child);
}

}  // namespace

TPxGlobalSettings::TPxGlobalSettings() {
  fMsgLanguage = msSystem;
  fDefaultCoresCount = -1;
  fOpSys = DetectOpSys();
  // Relies on the enum order: pxosUnknown is the last value, so it compares greater than pxosWinME
  // and gives true.
  fUnicodeOS = fOpSys > pxosWinME;
  fDefaultPreviewsZoomFilter = rfFastLinear;
  fDefaultResampleFilter = rfFastLinear;
  fDefDialogCenter = nullptr;
  fDefMinFileSize = -1;
  fAutoLocateOnDisk = true;
  fAutoFragmentBitmap = true;
  fUseGDIPlus = true;
  fPreviewImageBackgroundStyle = pxbsSolid;
  fPreviewImageBackgroundColor = clBtnFace;
  fPreviewAdditionalMultipageExts = "mpg,mpeg,wmv,avi";

  // The order must follow TPxMemoShortCut, as the position is the index. 'L' (0x4C) with Ctrl
  // becomes 0x404C for pxsLEFTALIGN. The unit names below follow TPxUnits in the same way.
  const char keys[PxMemoShortCutCount] = {'L', 'E', 'R', 'J', 'C', 'X', 'V', 'F', 'B', 'I', 'U', 'G'};
  for (int32_t i = 0; i < PxMemoShortCutCount; ++i) fMemoShortCuts[i] = scCtrl | static_cast<TShortCut>(keys[i]);
  fMeasureUnits = {"pixels", "inches", "km", "mt", "cm", "mm", "microns", "nanometers", "feet", "yards", "miles"};

  // Screen device: colour depth and logical resolution of the primary screen when there is one.
  fSystemColors = 32;
  fSystemDPIX = 96;
  fSystemDPIY = 96;
  // Without a GUI application there is no screen to ask, so the values set above remain.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      fSystemColors = screen->depth();
      fSystemDPIX = static_cast<int32_t>(std::lrint(screen->logicalDotsPerInchX()));
      fSystemDPIY = static_cast<int32_t>(std::lrint(screen->logicalDotsPerInchY()));
    }
  }
  fDefaultDPIX = 300;
  fDefaultDPIY = 300;
  fIsRemoteSession = PxIsRemoteDesktop();
  fMMX = PxMMXSupported();

  // Window-frame metrics at their usual values (3-D edge, border, scroll bar).
  fEdgeX = 2;
  fEdgeY = 2;
  fBorderX = 1;
  fBorderY = 1;
  fVScrollWidth = 17;
  fHScrollHeight = 17;

  fMinZoomDisplayGrid = 400;
  fGridPen = std::make_unique<TPen>();
  fSelectionGridColor = 0xA0A0A0;

  fMViewExplorerThumbnailExts =
      "*.AVI;*.MPG;*.MPE;*.MPEG;*.WMV;*.ASF;*.IVF;*.WM;*.MP4;*.MOV;*.QT;*.RM;*.M2TS;*.MTS;*.MOD;";
  fDefGIF_LZWDECOMPFUNC = nullptr;
  fDefGIF_LZWCOMPFUNC = nullptr;
  fDefTIFF_LZWDECOMPFUNC = nullptr;
  fDefTIFF_LZWCOMPFUNC = nullptr;
  fFileFormats = nullptr;
  fUseCMYKProfile = true;
  fUseDefaultFileExists = false;
  fMaxImageEMFSize = 8000;
  fDefTempPath.clear();
  fConvertColorFunction = nullptr;
  fEnableCMS = false;
  fColorReductionAlgorithm = -1;
  fColorReductionQuality = -1;
  fObjectsTIFFTag = 40101;
  fUseRelativeStreams = false;
  fPanZoomQualityFilter = rfNone;
  // The three weights add up to 100, so white stays at 255 after the division by 100.
  fRedToGrayCoef = 21;
  fGreenToGrayCoef = 71;
  fBlueToGrayCoef = 8;
}

TPxGlobalSettings::~TPxGlobalSettings() = default;

void TPxGlobalSettings::SetMsgLanguage(TMsgLanguage Value) {
  // Stored before the notification, so that UpdateLanguage already sees the new value. Without an
  // application object nothing is notified.
  fMsgLanguage = Value;
  if (QCoreApplication* app = QCoreApplication::instance())
    for (QObject* child : app->children()) NotifyLanguage(child);
}

void TPxGlobalSettings::DestroySingletonInstance() {
  std::lock_guard<std::mutex> lock(gInstanceLock);
  // The shared pointer is cleared before the object is freed, so later calls build a new one.
  // Pointers fetched earlier must not be used after this.
  gInstance.store(nullptr, std::memory_order_release);
  gOwner.reset();
}

TPxGlobalSettings* PxGetGlobalSettings() {
  TPxGlobalSettings* p = gInstance.load(std::memory_order_acquire);
  if (p != nullptr) return p;
  // Creation normally happens once at start-up on the user-interface thread; the lock only keeps
  // two early callers from building two instances.
  std::lock_guard<std::mutex> lock(gInstanceLock);
  // Checked again because another thread may have built the instance while this one waited; the
  // mutex already provides the ordering, so a relaxed load is enough.
  p = gInstance.load(std::memory_order_relaxed);
  if (p == nullptr) {
    // The constructor runs with the lock held, so nothing it calls may come back to
    // PxGetGlobalSettings: the mutex is not recursive.
    gOwner = std::make_unique<TPxGlobalSettings>();
    p = gOwner.get();
    // Published only once fully built; the release pairs with the acquire load above, so lock-free
    // readers see the finished defaults.
    gInstance.store(p, std::memory_order_release);
  }
  return p;
}
