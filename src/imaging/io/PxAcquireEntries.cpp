// TPixoIO's acquisition entries (scanners and cameras through SANE) and its loading of pictures
// stored as Qt resources.
#include <QFile>

#include <filesystem>

#include "imaging/io/PixoIO.h"

// ---------------------------------------------------------------- acquisition

bool TPixoIO::SelectAcquireSource(TPxAcquireApis Apis) { return fAcquireParams->SelectSource(Apis); }

bool TPixoIO::SetAcquireSource(TPxAcquireApi Api, const std::string& Location) {
  return fAcquireParams->SetSource(Api, Location);
}

// A call made while a scan is still running, for instance from a page handler, returns true at
// once and starts nothing. The early false returns come before fAcquiring is set, so they reach
// neither DoFinishWork nor OnAcquireClose.
bool TPixoIO::Acquire(bool bResetParams) {
  if (fAcquiring) return true;
  // The device is driven from the calling thread only.
  if (IsInsideAsyncThread()) return false;
  fAborting = false;
  if (!PrepareBitmap()) return false;
  if (bResetParams) fParams->SetDefaultParams();
  fAcquiring = true;
  TProgressRec progress = MakeProgress();
  bool ok = false;
  try {
    // Runs once per delivered page; handled starts false each time, so a handler's answer for one
    // sheet does not carry over to the next.
    ok = fAcquireParams->Acquire(*fParams, NativePixelFormat(), progress, [this](TPxBitmap& Page) {
      bool handled = false;
      DoAcquireBitmap(&Page, handled);
    });
  } catch (...) {
    // Cleared before rethrowing, or every later Acquire would return true without scanning.
    fAcquiring = false;
    fAborting = true;
    DoFinishWork();
    throw;
  }
  fAcquiring = false;
  if (ok)
    PushDPIToView();
  else
    fAborting = true;
  Update();
  DoFinishWork();
  if (OnAcquireClose) OnAcquireClose(this);
  return ok;
}

// Unless the handler sets Handled, each page replaces the one before: after three sheets from a
// feeder the container holds the third.
void TPixoIO::DoAcquireBitmap(TPxBitmap* Bitmap, bool& Handled) {
  if (!PrepareBitmap()) return;
  if (OnAcquireBitmap) OnAcquireBitmap(this, Bitmap, Handled);
  if (Handled) return;
  fPxBitmap->Assign(Bitmap);
  if (fAutoAdjustDPI) AdjustDPI();
  Update();
}

// ---------------------------------------------------------------- resources

std::string TPixoIO::ResourcePath(const std::string& ModulePath, const std::string& ResourceType,
                                  const std::string& ResourceName) {
  // "/opt/app/skins.so", "PNG" and "LOGO" give ":/skins/PNG/LOGO"; an empty ModulePath gives
  // ":/PNG/LOGO".
  std::string path = ":/";
  const std::string module = std::filesystem::path(ModulePath).stem().string();
  if (!module.empty()) path += module + "/";
  return path + ResourceType + "/" + ResourceName;
}

void TPixoIO::LoadFromResource(const std::string& ModulePath, const std::string& ResourceType,
                               const std::string& ResourceName, int32_t Format) {
  // Resources are the program's own: read on the calling thread, like the buffer they become.
  QFile f(QString::fromStdString(ResourcePath(ModulePath, ResourceType, ResourceName)));
  // The upper bound of 1 GiB also keeps the size within int32_t for LoadFromBuffer below.
  if (ResourceType.empty() || ResourceName.empty() || !f.open(QIODevice::ReadOnly) || f.size() <= 0 ||
      f.size() > (int64_t{1} << 30)) {
    Fail();
    return;
  }
  const QByteArray data = f.readAll();
  if (data.isEmpty()) {
    Fail();
    return;
  }
  // Set only while this load runs; both ways out clear it, so later loads do not inherit it.
  fParams->SetIsResource(true);
  try {
    LoadFromBuffer(data.constData(), static_cast<int32_t>(data.size()), Format);
  } catch (...) {
    fParams->SetIsResource(false);
    throw;
  }
  fParams->SetIsResource(false);
}
