/*
 * Loads, saves and inspects pictures for a component that works on its own bitmap or on one lent
 * by a caller or a view. A load or save entry first asks MustRunAsync; if a job is wanted, it
 * hands its own method pointer to TPxIOThread and returns. Otherwise it settles the format and
 * goes through a codec route or a registered reader or writer, which gets fPxBitmap, fParams and a
 * progress record. fAborting is both the stop request and the failure result, so it is set or
 * cleared before the codec runs. Progress, finish and view updates raised inside a job are posted
 * to the main thread.
 */
#include "imaging/io/PixoIO.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "imaging/core/PxStreams.h"
#include "imaging/core/PxUtils.h"
#include "imaging/io/PxDocumentFiles.h"
#include "imaging/io/PxFileFormats.h"
#include "imaging/io/PxIOThread.h"
#include "imaging/processing/PixoProc.h"
#include "platform/Messages.h"
#include "platform/StreamedSave.h"

namespace {

// Set while an entry must work on the calling thread whatever AsyncMode says (loads from a
// caller's buffer wrap it in a stream that lives only as long as the call).
thread_local int gForceSync = 0;

// Counts instead of setting a flag, so a nested scope that ends does not cancel the outer one. The
// counter is per thread, so jobs and other callers are not affected. Copying is barred because
// each copy would decrement once more than it incremented.
struct TForceSync {
  TForceSync() { ++gForceSync; }
  ~TForceSync() { --gForceSync; }
  TForceSync(const TForceSync&) = delete;
  TForceSync& operator=(const TForceSync&) = delete;
};

// SaveToFile's table: the first row whose id is asked for or whose extensions hold the name's
// extension wins.
struct TSaveRow {
  int32_t Id;
  const char* Extensions;
};
// Row order matters, since an id match and an extension match weigh the same. Asked to save
// "x.gif" as iofmtPNG, the loop reaches the GIF row first and writes GIF; "x.png" as iofmtGIF also
// gives GIF, this time through the id.
const TSaveRow kSaveRows[] = {
    {iofmtJPEG, "*.jpg;*.jpeg;*.jpe;*.jif"},
    {iofmtJP2, "*.jp2"},
    {iofmtJ2K, "*.j2k;*.jpc;*.j2c"},
    {iofmtPCX, "*.pcx"},
    {iofmtDCX, "*.dcx"},
    {iofmtGIF, "*.gif"},
    {iofmtTIFF, "*.tif;*.tiff;*.fax;*.g3f;*.g3n"},
    {iofmtPNG, "*.png"},
    {iofmtBMP, "*.bmp;*.dib;*.rle"},
    {iofmtTGA, "*.tga;*.targa;*.vda;*.icb;*.vst;*.win"},
    {iofmtPXM, "*.pxm;*.pbm;*.pgm;*.ppm"},
    {iofmtICO, "*.ico"},
    {iofmtWBMP, "*.wbmp"},
    {iofmtPS, "*.ps;*.eps"},
    {iofmtPDF, "*.pdf"},
    {iofmtPSD, "*.psd"},
    {iofmtHDP, "*.hdp;*.wdp;*.jxr"},
    {iofmtBMPRAW, ""},  // by id only: raw data have no extension of their own
    {iofmtALL, "*.all"},
    {iofmtLYR, "*.lyr"},
};

// Ids whose file loaders set Aborting before opening the file; the others open it first and
// raise without touching Aborting when they cannot.
bool AbortsBeforeOpen(int32_t Id) {
  // A missing PNG therefore leaves Aborting true when the exception arrives, while a missing BMP
  // leaves it at whatever the previous operation set.
  return Id != iofmtBMP && Id != iofmtGIF && Id != iofmtPCX && Id != iofmtDCX && Id != iofmtTIFF;
}

// Ids that SaveToStream sends to a stream saver of their own.
bool HasStreamSaver(int32_t Id) {
  switch (Id) {
    case iofmtJPEG: case iofmtJP2: case iofmtJ2K: case iofmtPCX: case iofmtDCX: case iofmtGIF: case iofmtTIFF:
    case iofmtPNG: case iofmtBMP: case iofmtTGA: case iofmtPXM: case iofmtICO: case iofmtWBMP: case iofmtPS:
    case iofmtPDF: case iofmtPSD: case iofmtHDP: case iofmtBMPRAW:
      return true;
    default:
      return false;
  }
}

// Ids read by the platform's view controls or its metafile class, neither of which this program
// has; their loads fail.
bool IsPlatformOnly(int32_t Id) {
  return Id == iofmtWMF || Id == iofmtEMF || Id == iofmtPxV || Id == iofmtLYR || Id == iofmtALL;
}

}  // namespace

// Lets a notification posted by a background job find out whether its component still exists.
struct TPixoIO::TAliveToken {
  // Recursive because a posted notification runs with this lock held, and a handler that destroys
  // the component makes the destructor take it again on the same thread.
  std::recursive_mutex Lock;
  TPixoIO* Owner;
};

// ---------------------------------------------------------------- life

TPixoIO::TPixoIO()
    : fOwnBitmap(std::make_unique<TPxBitmap>()),
      fPreviewFont(std::make_unique<TFont>()),
      fAlive(std::make_shared<TAliveToken>()) {
  fAlive->Owner = this;
  fAcquireParams = std::make_unique<TPxAcquireParams>();
  fPxBitmap = fOwnBitmap.get();
  fPxBitmapCreated = true;
  fParams = std::make_unique<TIOParamsVals>(this);
}

TPixoIO::~TPixoIO() {
  // Order matters here. A paused job would never finish, so jobs are resumed before the wait; they
  // use this object, so the wait comes before anything is torn down. Clearing Owner then turns
  // notifications still in the main thread's queue into no-ops.
  ResumeThreads();
  WaitThreads(false);
  {
    std::lock_guard<std::recursive_mutex> lock(fAlive->Lock);
    fAlive->Owner = nullptr;
  }
  DetachFromView();
  fPixoView = nullptr;
  // Released by hand while the rest of the component still stands, because the parameters were
  // built with a pointer to it.
  fParams.reset();
}

TPxDocumentFiles& TPixoIO::DocumentFiles() {
  if (!fDocumentFiles) fDocumentFiles = std::make_unique<TPxDocumentFiles>();
  return *fDocumentFiles;
}

// The bitmap stays the caller's: the component keeps only a raw pointer, so the bitmap must
// outlive its use there. The same holds for the TBitmap variant.
std::unique_ptr<TPixoIO> TPixoIO::CreateFromBitmap(TPxBitmap* Bitmap) {
  auto io = std::make_unique<TPixoIO>();
  io->SetAttachedPxBitmap(Bitmap);
  return io;
}

std::unique_ptr<TPixoIO> TPixoIO::CreateFromBitmap(TBitmap* Bitmap) {
  auto io = std::make_unique<TPixoIO>();
  io->SetAttachedBitmap(Bitmap);
  return io;
}

// ---------------------------------------------------------------- attachment

void TPixoIO::SetPxBitmap(TPxBitmap* Value) {
  // fPxBitmapCreated is true exactly while fPxBitmap points at fOwnBitmap, and each switch of
  // picture must keep the two in step. Value must not be the component's own bitmap, which is
  // released here.
  fBitmap = nullptr;
  if (fPxBitmapCreated) {
    fOwnBitmap.reset();
    fPxBitmapCreated = false;
  }
  fPxBitmap = Value;
}

void TPixoIO::SetAttachedPxBitmap(TPxBitmap* Value) {
  // nil while a view is attached changes nothing: the view keeps lending its picture.
  if (!Value && fPixoView) return;
  DetachFromView();
  SetPxBitmap(Value);
  if (Value) fPixoView = nullptr;
}

void TPixoIO::SetAttachedBitmap(TBitmap* Value) {
  if (!Value && fPixoView) return;
  DetachFromView();
  fBitmap = Value;
  if (!Value) return;
  fPixoView = nullptr;
  // The TBitmap is reached through a wrapper, which has to be the component's own: encapsulating
  // into a caller's TPxBitmap would replace that caller's picture. A wrapper that is already owned
  // is used again.
  if (!fPxBitmap || !fPxBitmapCreated) {
    fOwnBitmap = std::make_unique<TPxBitmap>();
    fPxBitmap = fOwnBitmap.get();
    fPxBitmapCreated = true;
  }
  fPxBitmap->EncapsulateTBitmap(Value, true);
}

// Ends the registration but leaves fPixoView set, so callers clear or replace it themselves.
// Clearing the handle makes a second call harmless.
void TPixoIO::DetachFromView() {
  if (fPixoView && fPixoViewBitmapChangeHandle) fPixoView->UnregisterBitmapChange(fPixoViewBitmapChangeHandle);
  fPixoViewBitmapChangeHandle = nullptr;
}

void TPixoIO::SetAttachedPixo(IPxPictureView* Value) {
  DetachFromView();
  fPixoView = Value;
  fBitmap = nullptr;
  if (!Value) {
    fOwnBitmap = std::make_unique<TPxBitmap>();
    fPxBitmap = fOwnBitmap.get();
    fPxBitmapCreated = true;
    return;
  }
  // Takes over the view's present picture at once, since the callback registered next reports only
  // later changes.
  ViewBitmapChanged(false);
  // The view's own notification also tells when it goes (Destroying).
  fPixoViewBitmapChangeHandle = Value->RegisterBitmapChange([this](bool Destroying) { ViewBitmapChanged(Destroying); });
}

void TPixoIO::ViewBitmapChanged(bool Destroying) {
  if (!fPixoView) return;
  if (Destroying) {
    // Its registration goes with it; what it lent goes too.
    fPixoView = nullptr;
    fPixoViewBitmapChangeHandle = nullptr;
    fBitmap = nullptr;
    fOwnBitmap = std::make_unique<TPxBitmap>();
    fPxBitmap = fOwnBitmap.get();
    fPxBitmapCreated = true;
    return;
  }
  // A view that has a TPxBitmap lends it directly and the own one is dropped. A view with only a
  // TBitmap is wrapped in an own bitmap, and a view with neither leaves that own bitmap empty. The
  // ownership test keeps FreeImage and the wrapping away from a bitmap lent earlier.
  if (TPxBitmap* b = fPixoView->ViewPxBitmap()) {
    fOwnBitmap.reset();
    fPxBitmapCreated = false;
    fPxBitmap = b;
  } else {
    if (!fPxBitmapCreated) {
      fOwnBitmap = std::make_unique<TPxBitmap>();
      fPxBitmap = fOwnBitmap.get();
      fPxBitmapCreated = true;
    }
    if (TBitmap* vb = fPixoView->ViewBitmap())
      fPxBitmap->EncapsulateTBitmap(vb, true);
    else
      fPxBitmap->FreeImage(true);
  }
  fParams->SetDpiX(fPixoView->ViewDpiX());
  fParams->SetDpiY(fPixoView->ViewDpiY());
}

void TPixoIO::PushDPIToView() {
  if (!fPixoView) return;
  // Read here and captured by value, so the posted call delivers the resolution of this load even
  // if fParams changes before the main thread gets to it. The view is tested again there because
  // it may have been detached meanwhile.
  const int32_t dx = fParams->DpiX(), dy = fParams->DpiY();
  if (IsInsideAsyncThread())
    PostToOwnerThread([dx, dy](TPixoIO* io) {
      if (io->fPixoView) io->fPixoView->SetViewDpi(dx, dy);
    });
  else
    fPixoView->SetViewDpi(dx, dy);
}

// Prefers the TBitmap that now holds the pixels of fPxBitmap over the one that was attached. The
// result is null when the picture is not stored in a TBitmap and none is attached.
TBitmap* TPixoIO::Bitmap() {
  if (fPxBitmap && fPxBitmap->Location() == pxTBitmap && fPxBitmap->VclBitmap()) return fPxBitmap->VclBitmap();
  return fBitmap;
}

void TPixoIO::SetDefaultDitherMethod(TPxDitherMethod Value) {
  fDefaultDitherMethod = Value;
  if (fPxBitmap) fPxBitmap->SetDefaultDitherMethod(Value);
}

void TPixoIO::Update() {
  // A picture attached as a TBitmap keeps no alpha channel after an operation; it is removed
  // before the view is told to redraw.
  if (fBitmap && fPxBitmap && fPxBitmap->HasAlphaChannel()) fPxBitmap->RemoveAlphaChannel(false, clWhite);
  if (!fPixoView) return;
  // A background job redraws the view from the main thread.
  if (IsInsideAsyncThread())
    PostToOwnerThread([](TPixoIO* io) {
      if (io->fPixoView) io->fPixoView->ImageChanged();
    });
  else
    fPixoView->ImageChanged();
}

// ---------------------------------------------------------------- helpers of every entry

bool TPixoIO::MustRunAsync() {
  // Only a component working on somebody else's picture runs jobs: nobody could see the result
  // of a job on the component's own picture.
  return (!fPxBitmapCreated || fBitmap != nullptr) && fAsyncMode && gForceSync == 0 && !IsInsideAsyncThread();
}

// The record points at fAborting instead of copying it, so a stop requested from a progress
// handler or by WaitThreads reaches a codec that is already running. It also captures this, so it
// must not outlive the component.
TProgressRec TPixoIO::MakeProgress() {
  TProgressRec p;
  p.fOnProgress = [this](TObject* Sender, int32_t per) { DoIntProgress(Sender, per); };
  p.Sender = this;
  p.Aborting = &fAborting;
  return p;
}

// Wraps the attached TBitmap anew before each operation, so the codec works on it as it stands
// now. False means there is no picture at all, as after attaching a null TPxBitmap.
bool TPixoIO::PrepareBitmap() {
  if (!fPxBitmap) return false;
  if (fBitmap) fPxBitmap->EncapsulateTBitmap(fBitmap, true);
  return true;
}

// The flag is set before the notification so that a finish handler can already see the failure.
void TPixoIO::Fail() {
  fAborting = true;
  DoFinishWork();
}

// Runs after the reader has filled the picture and fParams. Each axis is defaulted by itself: a
// file giving 0 by 300 gets the default for X and keeps 300 for Y. The defaults must come before
// AdjustDPI, which does nothing for a resolution of zero or less, and the view gets the adjusted
// values.
void TPixoIO::AfterLoad(int32_t FileType, const std::string& FileName, bool DPIDefaults) {
  if (DPIDefaults) {
    const TPxGlobalSettings* gs = PxGetGlobalSettings();
    // No resolution: the default is assumed, and stays the program's, never the file's.
    if (fParams->DpiX() < 2 || fParams->DpiY() < 2)
      fParams->SetAssumedDpi(fParams->DpiX() < 2 ? gs->DefaultDPIX() : fParams->DpiX(),
                             fParams->DpiY() < 2 ? gs->DefaultDPIY() : fParams->DpiY());
    if (fAutoAdjustDPI) AdjustDPI();
    PushDPIToView();
  }
  fParams->SetFileName(FileName);
  fParams->SetFileType(FileType);
  Update();
}

// Makes the pixels square by resizing one side and giving both axes one resolution. A wide picture
// changes its height to suit the X resolution, any other changes its width to suit Y. So 1600x800
// at 200x100 dpi gets height 800 / 100 * 200 = 1600 and 200 dpi, while 600x800 at 300x150 gets
// width 600 / 300 * 150 = 300 and 150 dpi. Fractions are cut off.
void TPixoIO::AdjustDPI() {
  TIOParamsVals& p = *fParams;
  const int32_t dx = p.DpiX(), dy = p.DpiY();
  if (!fPxBitmap || fPxBitmap->IsEmpty() || dx == dy || dx <= 0 || dy <= 0 || p.Width() <= 0 || p.Height() <= 0)
    return;
  if (p.Height() < p.Width()) {
    p.SetHeight(static_cast<int32_t>(std::trunc(static_cast<double>(p.Height()) / dy * dx)));
    p.SetDpiY(dx);
  } else {
    p.SetWidth(static_cast<int32_t>(std::trunc(static_cast<double>(p.Width()) / dx * dy)));
    p.SetDpiX(dy);
  }
  // Filtered in 24 bits, or stretched to the nearest pixel in the picture's own format; the alpha
  // channel follows either way.
  if (fFilteredAdjustDPI) {
    fPxBitmap->SetPixelFormat(px24RGB);
    fPxBitmap->Resample(p.Width(), p.Height(), PxGetGlobalSettings()->DefaultResampleFilter(), false);
  } else {
    fPxBitmap->Resample(p.Width(), p.Height(), rfNone, false);
  }
}

// ---------------------------------------------------------------- progress and finish

void TPixoIO::PostToOwnerThread(std::function<void(TPixoIO*)> Proc) {
  // The closure shares ownership of the token, so the lock still exists even if the component is
  // gone when the closure runs. Holding the lock during Proc keeps another thread from completing
  // the destructor halfway through the call.
  PostToMainThread([alive = fAlive, Proc = std::move(Proc)] {
    std::lock_guard<std::recursive_mutex> lock(alive->Lock);
    if (alive->Owner) Proc(alive->Owner);
  });
}

// Blocks a job until it is resumed or told to stop. fAborting is part of the condition so that
// WaitThreads(true) can end a paused job without resuming the others.
void TPixoIO::WaitWhilePaused() {
  std::unique_lock<std::mutex> lock(fAsyncThreadsCS);
  fResumeEvent.wait(lock, [this] { return !fPaused || fAborting; });
}

void TPixoIO::DoIntProgress(TObject* Sender, int32_t per) {
  const bool inJob = IsInsideAsyncThread();
  // This is where a job pauses, so SuspendThreads takes effect at the next progress report and not
  // at once. The wait comes before the OnProgress test because pausing has to work without a
  // handler too.
  if (inJob) WaitWhilePaused();
  if (!OnProgress) return;
  if (inJob)
    PostToOwnerThread([Sender, per](TPixoIO* io) {
      if (io->OnProgress) io->OnProgress(Sender, per);
    });
  else
    OnProgress(Sender, per);
}

void TPixoIO::DoFinishWork() {
  // Progress of 100 is sent on failure as well, and ahead of the finish event. Since it passes
  // through DoIntProgress, a paused job does not announce its end until it is resumed or aborted.
  DoIntProgress(this, 100);
  if (!OnFinishWork) return;
  if (IsInsideAsyncThread())
    PostToOwnerThread([](TPixoIO* io) {
      if (io->OnFinishWork) io->OnFinishWork(io);
    });
  else
    OnFinishWork(this);
}

// ---------------------------------------------------------------- background jobs

int32_t TPixoIO::AsyncRunning() {
  std::lock_guard<std::mutex> lock(fAsyncThreadsCS);
  return static_cast<int32_t>(fAsyncThreads.size());
}

int32_t TPixoIO::ThreadsCount() { return AsyncRunning(); }

// Blocks until the job list is empty. It must not be called from a job, which would be waiting for
// its own entry to go. The flag is set under the lock that WaitWhilePaused holds while testing it,
// so the wake-up cannot slip in between test and wait.
void TPixoIO::WaitThreads(bool Aborts) {
  std::unique_lock<std::mutex> lock(fAsyncThreadsCS);
  if (Aborts) {
    fAborting = true;
    fResumeEvent.notify_all();  // a paused job must see the request to stop
  }
  fAsyncThreadsFinishEvent.wait(lock, [this] { return fAsyncThreads.empty(); });
}

void TPixoIO::SuspendThreads() {
  std::lock_guard<std::mutex> lock(fAsyncThreadsCS);
  fPaused = true;
}

void TPixoIO::ResumeThreads() {
  std::lock_guard<std::mutex> lock(fAsyncThreadsCS);
  fPaused = false;
  fResumeEvent.notify_all();
}

// Takes fAsyncThreadsCS, which is not recursive. Code that holds this lock must therefore not call
// it, nor DoIntProgress, Update or MustRunAsync, which rely on it.
bool TPixoIO::IsInsideAsyncThread() {
  const std::thread::id me = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(fAsyncThreadsCS);
  for (const TPxIOThread* t : fAsyncThreads)
    if (t->ThreadID() == me) return true;
  return false;
}

// ---------------------------------------------------------------- loading

void TPixoIO::LoadFromFile(const std::string& FileName, int32_t ImageFormat) {
  // The job calls this same method again on its own thread, where MustRunAsync answers false
  // because the thread is listed in fAsyncThreads. The other entries hand over in the same way.
  if (MustRunAsync()) {
    TPxIOThread::CreateLoadSaveFile2(this, &TPixoIO::LoadFromFile, FileName, ImageFormat);
    return;
  }
  if (!fPxBitmap) return;
  if (FileName.empty()) {
    Fail();
    return;
  }
  const std::string ext = PxExtractFileExt(FileName, true);
  // An address is recognised before extension and ImageFormat are looked at, so for a URL the
  // requested format plays no part.
  if (PxGetURLTypeW(FileName) != 0) {
    LoadFromURL(FileName);
    return;
  }
  if (ext == ".avi") {
    // Frame ImageIndex of the video; LoadFromAVI sends the finish-work notification.
    const int32_t index = fParams->ImageIndex();
    OpenAVIFile(FileName);
    if (fAborting) {
      DoFinishWork();
      return;
    }
    LoadFromAVI(index);
    // The outcome of the frame load is saved across the close and put back, so callers see whether
    // the load failed whatever closing does to the flag.
    const bool failed = fAborting;
    CloseAVIFile();
    fAborting = failed;
    fParams->SetFileName(FileName);
    fParams->SetFileType(iofmtAVI);
    return;
  }
  if (ImageFormat > 0) {
    LoadFromFileFormat(FileName, ImageFormat);
    return;
  }
  TPxFileFormatInfo* info = FormatInfoByExtension(ext);
  if (!info && PxIsExtensionInList(ext, "*.mpe;*.mpg;*.mpeg;*.wmv;")) {
    const int32_t index = fParams->ImageIndex();
    OpenMediaFile(FileName);
    if (!fAborting) {
      LoadFromMediaFile(index);
      const bool failed = fAborting;
      CloseMediaFile();
      fAborting = failed;
      fParams->SetFileName(FileName);
      fParams->SetFileType(ext == ".wmv" ? iofmtWMV : iofmtMPEG);
    }
    // Sent here for a failed open as well as for a loaded frame, unlike the AVI branch, where a
    // successful open leaves it to LoadFromAVI.
    DoFinishWork();
    return;
  }
  if (!info) {
    Fail();
    return;
  }
  if (!info->InternalFormat || info->FileType == iofmtPS || info->FileType == iofmtPDF)
    RegistryRead(info, &FileName, nullptr, true);
  else
    LoadFileById(info->FileType, FileName);
}

// Tries the detected format first and falls back on the extension when detection gives 0. The -1
// skips the explicit-format branch of LoadFromFile.
void TPixoIO::LoadFromFileAuto(const std::string& FileName) {
  const int32_t id = DetectFileFormat(FileName, false);
  if (id != 0)
    LoadFromFileFormat(FileName, id);
  else
    LoadFromFile(FileName, -1);
}

void TPixoIO::LoadFromFileFormat(const std::string& FileName, int32_t FileFormat) {
  if (MustRunAsync()) {
    TPxIOThread::CreateLoadSaveFileFormat(this, &TPixoIO::LoadFromFileFormat, FileName, FileFormat);
    return;
  }
  TPxFileFormatInfo* info = FormatInfoById(FileFormat);
  if (!info) {
    Fail();
    return;
  }
  // PS and PDF go back through LoadFromFile, where the extension picks the registered reader.
  // Passing -1 is essential: with the positive id LoadFromFile would call this method again
  // without end.
  if (!info->InternalFormat)
    RegistryRead(info, &FileName, nullptr, false);
  else if (FileFormat == iofmtPS || FileFormat == iofmtPDF)
    LoadFromFile(FileName, -1);
  else
    LoadFileById(FileFormat, FileName);
}

void TPixoIO::LoadFromStream(TStream& Stream) {
  if (MustRunAsync()) {
    TPxIOThread::CreateLoadSaveStream(this, &TPixoIO::LoadFromStream, Stream);
    return;
  }
  // Detection reads from the stream, so the start is remembered and restored before the reader
  // runs. It need not be 0: a picture may begin in the middle of a larger stream.
  const int64_t start = Stream.Position();
  const int32_t id = DetectStreamFormat(Stream);
  TPxFileFormatInfo* info = FormatInfoById(id);
  if (!info) {
    Fail();
    return;
  }
  Stream.Seek(start, soBeginning);
  if (!info->InternalFormat)
    RegistryRead(info, nullptr, &Stream, false);
  else
    LoadStreamById(id, Stream, std::string());
}

void TPixoIO::LoadFromStreamFormat(TStream& Stream, int32_t FileFormat) {
  // These ids are left to detection. The test precedes MustRunAsync because LoadFromStream makes
  // its own choice about a job.
  if (FileFormat == 0 || FileFormat == iofmtWMF || FileFormat == iofmtEMF) {
    LoadFromStream(Stream);
    return;
  }
  if (MustRunAsync()) {
    TPxIOThread::CreateLoadSaveStreamFormat(this, &TPixoIO::LoadFromStreamFormat, Stream, FileFormat);
    return;
  }
  TPxFileFormatInfo* info = FormatInfoById(FileFormat);
  if (!info) {
    Fail();
    return;
  }
  if (!info->InternalFormat)
    RegistryRead(info, nullptr, &Stream, false);
  else
    LoadStreamById(FileFormat, Stream, std::string());
}

// Works on the calling thread throughout, since the memory stream ends with this call. A null or
// empty buffer only sets Aborting and sends no finish event.
void TPixoIO::LoadFromBuffer(const void* Buffer, int32_t BufferSize, int32_t Format) {
  if (!Buffer || BufferSize <= 0) {
    fAborting = true;
    return;
  }
  TPxMemStream ms(const_cast<void*>(Buffer), BufferSize);
  TForceSync sync;
  if (Format != 0)
    LoadFromStreamFormat(ms, Format);
  else
    LoadFromStream(ms);
}

void TPixoIO::LoadFileById(int32_t Id, const std::string& FileName) {
  if (IsPlatformOnly(Id)) {
    Fail();
    return;
  }
  const bool early = AbortsBeforeOpen(Id);
  if (early) fAborting = true;
  // Declared before the buffered stream, which reads through it by raw pointer, so that it is
  // destroyed after it. An open that fails is rethrown to the caller; the finish event goes out
  // first only for ids that set Aborting early, icons and cursors excepted.
  std::unique_ptr<TPxWideFileStream> fs;
  try {
    fs = std::make_unique<TPxWideFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  } catch (...) {
    if (early && Id != iofmtICO && Id != iofmtCUR) DoFinishWork();
    throw;
  }
  TPxBufferedReadStream buffered(fs.get(), Id == iofmtJPEG ? 65536 : 8192, false);
  LoadStreamById(Id, buffered, FileName);
}

// Common end of file and stream loads for built-in formats. FileName is only recorded in the
// parameters, and is empty for a stream.
void TPixoIO::LoadStreamById(int32_t Id, TStream& Stream, const std::string& FileName) {
  fAborting = false;
  if (IsPlatformOnly(Id) || Id == iofmtPS || Id == iofmtPDF || Id == iofmtAVI) {
    Fail();
    return;
  }
  if (!PrepareBitmap()) {
    DoFinishWork();
    return;
  }
  const TPxReadImageStream reader = PxCodecRoute(Id).ReadStream;
  if (!reader) {  // the format's codec is not available
    Fail();
    return;
  }
  // Old parameters and the old alpha channel are cleared first, so nothing of the previous picture
  // survives where the new file says nothing about it.
  fParams->ResetInfo();
  fPxBitmap->RemoveAlphaChannel(false, clWhite);
  TProgressRec progress = MakeProgress();
  try {
    reader(Stream, fPxBitmap, *fParams, false, progress);
  } catch (...) {
    DoFinishWork();
    throw;
  }
  // DICOM skips the resolution step, so it gets no assumed dpi and no adjustment, and the view's
  // dpi is left as it is.
  AfterLoad(Id, FileName, Id != iofmtDICOM);
  DoFinishWork();
}

// Reads through a registered reader, from FileName if given and otherwise from Stream, so one of
// the two must be non-null. CatchReader turns an exception from the reader into Aborting; without
// it the exception goes on to the caller after the finish event.
void TPixoIO::RegistryRead(TPxFileFormatInfo* Info, const std::string* FileName, TStream* Stream, bool CatchReader) {
  fParams->ResetInfo();
  fParams->SetFileName(std::string());
  fParams->SetFileType(0);
  // Presence markers read nothing: a built-in row without a route of its own cannot be read here.
  if (!PxIsRealReader(Info->ReadFunction)) {
    Fail();
    return;
  }
  std::unique_ptr<TPxWideFileStream> fs;
  if (FileName) {
    // Set before the open, which may throw, so that a file that cannot be opened leaves Aborting
    // true. It is cleared once the stream exists, because the reader takes a set flag as a request
    // to stop.
    fAborting = true;
    if (!PrepareBitmap()) {
      DoFinishWork();
      return;
    }
    fs = std::make_unique<TPxWideFileStream>(*FileName, fmOpenRead | fmShareDenyWrite);
    fAborting = false;
    fParams->SetFileName(*FileName);
  } else {
    fAborting = false;
    if (!PrepareBitmap()) {
      DoFinishWork();
      return;
    }
  }
  fParams->SetFileType(Info->FileType);
  TStream& s = FileName ? static_cast<TStream&>(*fs) : *Stream;
  TProgressRec progress = MakeProgress();
  try {
    Info->ReadFunction(s, fPxBitmap, *fParams, false, progress);
  } catch (...) {
    if (!CatchReader) {
      DoFinishWork();
      throw;
    }
    fAborting = true;
  }
  // With CatchReader, a failed or aborted read skips the resolution work, as its dpi values may be
  // incomplete. The redraw and finish event still follow.
  if (!(CatchReader && fAborting)) {
    if (fAutoAdjustDPI) AdjustDPI();
    PushDPIToView();
  }
  Update();
  DoFinishWork();
}

// ---------------------------------------------------------------- parameters only

void TPixoIO::ParamsFromBuffer(const void* Buffer, int32_t BufferSize, int32_t Format) {
  if (!Buffer || BufferSize <= 0) {
    fAborting = true;
    return;
  }
  TPxMemStream ms(const_cast<void*>(Buffer), BufferSize);
  TForceSync sync;
  if (Format != 0)
    ParamsFromStreamFormat(ms, Format);
  else
    ParamsFromStream(ms);
}

// Lets no exception out, not even from detection: a file type of 0 tells the caller that the
// parameters could not be read.
void TPixoIO::ParamsFromFile(const std::string& FileName) {
  try {
    ParamsFromFileFormat(FileName, DetectFileFormat(FileName, true));
  } catch (...) {
    fParams->SetFileType(0);
  }
}

void TPixoIO::ParamsFromStream(TStream& Stream) {
  try {
    ParamsFromStreamFormat(Stream, DetectStreamFormat(Stream));
  } catch (...) {
    fParams->SetFileType(0);
  }
}

void TPixoIO::ParamsFromFileFormat(const std::string& FileName, int32_t FileFormat) {
  fParams->SetFileType(FileFormat);
  fParams->ResetInfo();
  // Stays true if the open throws. The handler below swallows that exception, so the flag and the
  // file type of 0 are what the caller has to go by.
  fAborting = true;
  try {
    TPxWideFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
    fAborting = false;
    TPxBufferedReadStream buffered(&fs, 8192, PxGetGlobalSettings()->UseRelativeStreams());
    ParamsFromStreamPart(buffered, FileFormat);
  } catch (...) {
    fParams->SetFileType(0);
  }
  fParams->SetFileName(FileName);
  DoFinishWork();
}

void TPixoIO::ParamsFromStreamFormat(TStream& Stream, int32_t FileFormat) {
  fParams->SetFileType(FileFormat);
  fParams->ResetInfo();
  fAborting = false;
  try {
    TPxBufferedReadStream buffered(&Stream, 8192, PxGetGlobalSettings()->UseRelativeStreams());
    ParamsFromStreamPart(buffered, FileFormat);
  } catch (...) {
    fParams->SetFileType(0);
  }
  DoFinishWork();
}

// Picks the built-in route first and a registered reader only for formats that are not internal.
// The reader is called with no bitmap and with its parameters-only argument true, so the current
// picture is left alone. A reader that stops through Aborting also ends with file type 0.
void TPixoIO::ParamsFromStreamPart(TStream& Stream, int32_t FileFormat) {
  TPxReadImageStream reader = PxCodecRoute(FileFormat).ReadStream;
  if (!reader) {
    const TPxFileFormatInfo* info = FormatInfoById(FileFormat);
    if (info && !info->InternalFormat && PxIsRealReader(info->ReadFunction)) reader = info->ReadFunction;
  }
  if (!reader) {  // nothing can read this format
    fAborting = true;
    fParams->SetFileType(0);
    return;
  }
  TProgressRec progress = MakeProgress();
  reader(Stream, nullptr, *fParams, true, progress);
  if (fAborting) fParams->SetFileType(0);
}

// ---------------------------------------------------------------- saving

void TPixoIO::SaveToFile(const std::string& FileName, int32_t ImageFormat) {
  if (MustRunAsync()) {
    TPxIOThread::CreateLoadSaveFile2(this, &TPixoIO::SaveToFile, FileName, ImageFormat);
    return;
  }
  if (FileName.empty()) return;
  const std::string ext = PxExtractFileExt(FileName, true);
  for (const TSaveRow& row : kSaveRows) {
    if (row.Id != ImageFormat && (ext.empty() || !PxIsExtensionInList(ext, row.Extensions))) continue;
    if (row.Id == iofmtALL || row.Id == iofmtLYR)  // written only by the platform's layered views
      Fail();
    else
      SaveFileById(row.Id, FileName);
    return;
  }
  // Reached only when no table row matched. A negative ImageFormat means choose by extension; any
  // other value is looked up as an id. An unknown format gives null, which RegistryWrite refuses.
  TPxFileFormatInfo* info = ImageFormat < 0 ? FormatInfoByExtension(ext) : FormatInfoById(ImageFormat);
  RegistryWrite(info, &FileName, nullptr);
}

void TPixoIO::SaveToStream(TStream& Stream, int32_t FileType) {
  if (MustRunAsync()) {
    TPxIOThread::CreateLoadSaveStreamFormat(this, &TPixoIO::SaveToStream, Stream, FileType);
    return;
  }
  if (HasStreamSaver(FileType))
    SaveStreamById(FileType, Stream);
  else
    RegistryWrite(FormatInfoById(FileType), nullptr, &Stream);
}

// Brings the picture to a pixel format the chosen writer is given. The change is made in fPxBitmap
// itself, so a px48RGB picture saved as JPEG is still px24RGB afterwards. Ids not listed, such as
// PNG and TIFF, are passed on unchanged.
void TPixoIO::ConvertForSave(int32_t Id, bool ToFile) {
  const TPxPixelFormat pf = fPxBitmap->PixelFormat();
  switch (Id) {
    case iofmtJPEG:
    case iofmtPCX:
    case iofmtTGA:
    case iofmtJP2:
    case iofmtJ2K:
      if (pf != px24RGB && pf != px1g) fPxBitmap->SetPixelFormat(px24RGB);
      break;
    case iofmtPXM:
      // A px48RGB picture is kept at full depth when it goes to a file, but is reduced to px24RGB
      // for a stream.
      if (pf != px24RGB && pf != px1g && !(ToFile && pf == px48RGB)) fPxBitmap->SetPixelFormat(px24RGB);
      break;
    case iofmtICO:
    case iofmtWBMP:
    case iofmtPS:
    case iofmtPDF:
      if (pf != px1g) fPxBitmap->SetPixelFormat(px24RGB);
      break;
    default:
      break;
  }
}

void TPixoIO::SaveFileById(int32_t Id, const std::string& FileName) {
  // Stays true through the preparation, so leaving early for want of a picture counts as failure.
  // It has to be cleared before the writer starts, since the callback's result is taken from it.
  fAborting = true;
  if (!PrepareBitmap()) {
    DoFinishWork();
    return;
  }
  const TPxWriteImageStream writer = PxCodecRoute(Id).WriteStream;
  if (!writer) {  // the format's codec is not available
    Fail();
    return;
  }
  ConvertForSave(Id, true);
  // Streamed into a temporary file beside the target and renamed over it only when complete, so a
  // failed or aborted save never replaces a good file.
  fAborting = false;
  TProgressRec progress = MakeProgress();
  try {
    SaveStreamAtomically(FileName, [&](TStream& out) {
      writer(out, fPxBitmap, *fParams, progress);
      return !fAborting;
    });
  } catch (...) {
    fAborting = true;
    DoFinishWork();
    throw;
  }
  // Name and type are recorded after the write, so a save that throws leaves the parameters
  // describing the earlier file.
  fParams->SetFileName(FileName);
  fParams->SetFileType(Id);
  DoFinishWork();
}

void TPixoIO::SaveStreamById(int32_t Id, TStream& Stream) {
  fAborting = false;
  if (!PrepareBitmap()) {
    DoFinishWork();
    return;
  }
  const TPxWriteImageStream writer = PxCodecRoute(Id).WriteStream;
  if (!writer) {
    Fail();
    return;
  }
  ConvertForSave(Id, false);
  TProgressRec progress = MakeProgress();
  try {
    writer(Stream, fPxBitmap, *fParams, progress);
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

void TPixoIO::RegistryWrite(TPxFileFormatInfo* Info, const std::string* FileName, TStream* Stream) {
  // A missing writer, or only a presence marker (which writes nothing), refuses the save.
  if (!Info || !PxIsRealWriter(Info->WriteFunction)) {
    Fail();
    return;
  }
  // A file save counts as failed until its writing begins, a stream save does not.
  fAborting = FileName != nullptr;
  if (!PrepareBitmap()) {
    DoFinishWork();
    return;
  }
  const TPxPixelFormat pf = fPxBitmap->PixelFormat();
  // Registered writers are given px24RGB or px1g only; anything else is converted in place, as in
  // ConvertForSave.
  if (pf != px24RGB && pf != px1g) fPxBitmap->SetPixelFormat(px24RGB);
  TProgressRec progress = MakeProgress();
  try {
    if (FileName) {
      fAborting = false;
      // Set before the write so that the writer finds the target name and type in fParams, and set
      // again afterwards in case it changed them.
      fParams->SetFileName(*FileName);
      fParams->SetFileType(Info->FileType);
      SaveStreamAtomically(*FileName, [&](TStream& out) {
        Info->WriteFunction(out, fPxBitmap, *fParams, progress);
        return !fAborting;
      });
      fParams->SetFileName(*FileName);
      fParams->SetFileType(Info->FileType);
    } else {
      fParams->SetFileType(Info->FileType);
      Info->WriteFunction(*Stream, fPxBitmap, *fParams, progress);
    }
  } catch (...) {
    fAborting = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}
