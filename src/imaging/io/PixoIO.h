// TPixoIO: the one object through which every picture file enters and leaves the program. It is
// attached to one picture (its own TPxBitmap, or a container or platform bitmap of the caller)
// and carries the parameters of the file last read or written (Params).
//
// Failure is reported through Aborting, not by exceptions: a damaged file, a format without a
// codec, an empty name, an unknown extension or id all leave Aborting true. Only a file that
// cannot be opened or created, and codec errors the codec does not catch itself, raise. Every
// load or save ends with the finish-work notification (OnFinishWork), also after a failure.
//
// Background jobs: with AsyncMode on, a component that works on a caller's picture runs each load
// and save on a thread of its own (TPxIOThread) and returns at once; the job's progress and finish
// notifications are delivered on the main thread through the platform message layer. Callers read
// Aborting and Params once the job is over (AsyncRunning() == 0, or after WaitThreads).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxDirectShow.h"
#include "imaging/io/PxAcquire.h"
#include "imaging/io/PxIOTypes.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"

class IPxPictureView;
class TPxFileFormatInfo;
class TPxIOThread;
struct TPxDocumentFiles;

enum TIOPreviewsParamsItems : uint8_t { ioppDefaultLockPreview = 1, ioppApplyButton = 2 };
using TIOPreviewsParams = uint8_t;  // set of TIOPreviewsParamsItems
enum TPxIOSeekDestination : uint8_t { pxioSeekFirst, pxioSeekPrior, pxioSeekNext, pxioSeekLast };
enum TPxDialogsMeasureUnit : uint8_t { pxduInches, pxduCm, pxduSelectableDefInches, pxduSelectableDefCm };

class TPixoIO : public TObject {
public:
  TPixoIO();
  ~TPixoIO() override;
  TPixoIO(const TPixoIO&) = delete;
  TPixoIO& operator=(const TPixoIO&) = delete;

  // A component working on the caller's picture (which must outlive it).
  static std::unique_ptr<TPixoIO> CreateFromBitmap(TPxBitmap* Bitmap);
  static std::unique_ptr<TPixoIO> CreateFromBitmap(TBitmap* Bitmap);

  // ---- the picture
  TPxBitmap* PxBitmap() const { return fPxBitmap; }
  void SetPxBitmap(TPxBitmap* Value);
  TPxBitmap* AttachedPxBitmap() const { return fPxBitmap; }
  void SetAttachedPxBitmap(TPxBitmap* Value);
  TBitmap* AttachedBitmap() const { return fBitmap; }
  void SetAttachedBitmap(TBitmap* Value);
  // A picture view: the component works on the view's picture (its TPxBitmap, or its platform
  // bitmap wrapped by an own container) and follows it when the view changes its picture; loads
  // push their resolution to the view. nil gives the component an empty picture of its own.
  IPxPictureView* AttachedPixo() const { return fPixoView; }
  void SetAttachedPixo(IPxPictureView* Value);
  // The platform bitmap the picture lives in, when it lives in one, else the attached one.
  virtual TBitmap* Bitmap();
  TPxDitherMethod DefaultDitherMethod() const { return fDefaultDitherMethod; }
  void SetDefaultDitherMethod(TPxDitherMethod Value);

  // ---- parameters and state
  TIOParamsVals* Params() const { return fParams.get(); }
  void AssignParams(const TPixoIO& Source) { fParams->Assign(*Source.fParams); }
  void AssignParams(const TIOParamsVals& Source) { fParams->Assign(Source); }
  bool Aborting() const { return fAborting; }
  void SetAborting(bool Value) { fAborting = Value; }
  TColor Background() const { return fBackground; }
  void SetBackground(TColor Value) { fBackground = Value; }
  bool ChangeBackground() const { return fChangeBackground; }
  void SetChangeBackground(bool Value) { fChangeBackground = Value; }
  bool NativePixelFormat() const { return fParams ? fParams->IsNativePixelFormat : false; }
  void SetNativePixelFormat(bool Value) {
    if (fParams) fParams->IsNativePixelFormat = Value;
  }
  std::string PixoVersion() const { return "4.3.1"; }
  void SetPixoVersion(const std::string&) {}
  // Write and expect the 12-byte headers of JPEG, TIFF and PCX streams.
  bool StreamHeaders() const { return fStreamHeaders; }
  void SetStreamHeaders(bool Value) { fStreamHeaders = Value; }
  // Make DpiX and DpiY equal after a load by resampling the picture.
  bool AutoAdjustDPI() const { return fAutoAdjustDPI; }
  void SetAutoAdjustDPI(bool Value) { fAutoAdjustDPI = Value; }
  bool FilteredAdjustDPI() const { return fFilteredAdjustDPI; }
  void SetFilteredAdjustDPI(bool Value) { fFilteredAdjustDPI = Value; }
  TIOPreviewsParams PreviewsParams() const { return fPreviewsParams; }
  void SetPreviewsParams(TIOPreviewsParams Value) { fPreviewsParams = Value; }
  bool SimplifiedParamsDialogs() const { return fSimplifiedParamsDialogs; }
  void SetSimplifiedParamsDialogs(bool Value) { fSimplifiedParamsDialogs = Value; }
  bool PreviewFontEnabled() const { return fPreviewFontEnabled; }
  void SetPreviewFontEnabled(bool Value) { fPreviewFontEnabled = Value; }
  TFont* PreviewFont() const { return fPreviewFont.get(); }
  TPxDialogsMeasureUnit DialogsMeasureUnit() const { return fDialogsMeasureUnit; }
  void SetDialogsMeasureUnit(TPxDialogsMeasureUnit Value) { fDialogsMeasureUnit = Value; }
  TResampleFilter PrintingFilterOnSubsampling() const { return fPrintingFilterOnSubsampling; }
  void SetPrintingFilterOnSubsampling(TResampleFilter Value) { fPrintingFilterOnSubsampling = Value; }
  bool ResetPrinter() const { return fResetPrinter; }
  void SetResetPrinter(bool Value) { fResetPrinter = Value; }
  const std::string& ProxyAddress() const { return fProxyAddress; }
  void SetProxyAddress(const std::string& Value) { fProxyAddress = Value; }
  const std::string& ProxyUser() const { return fProxyUser; }
  void SetProxyUser(const std::string& Value) { fProxyUser = Value; }
  const std::string& ProxyPassword() const { return fProxyPassword; }
  void SetProxyPassword(const std::string& Value) { fProxyPassword = Value; }

  // After a change of the picture: a platform bitmap attached loses its alpha channel.
  void Update();

  // ---- loading and saving (ImageFormat / FileFormat / FileType are format ids; -1: by name)
  virtual void LoadFromFile(const std::string& FileName, int32_t ImageFormat = -1);
  // The format from the file's contents, the extension deciding ties.
  virtual void LoadFromFileAuto(const std::string& FileName);
  virtual void SaveToFile(const std::string& FileName, int32_t ImageFormat = -1);
  virtual void LoadFromFileFormat(const std::string& FileName, int32_t FileFormat);
  // The caller's memory is read in place; Format 0 detects the format.
  virtual void LoadFromBuffer(const void* Buffer, int32_t BufferSize, int32_t Format);
  virtual void ParamsFromBuffer(const void* Buffer, int32_t BufferSize, int32_t Format);
  // Parameters only (no pixels); failure leaves Params.FileType 0 and never raises.
  virtual void ParamsFromFile(const std::string& FileName);
  virtual void ParamsFromFileFormat(const std::string& FileName, int32_t FileFormat);
  virtual void ParamsFromStream(TStream& Stream);
  virtual void ParamsFromStreamFormat(TStream& Stream, int32_t FileFormat);
  virtual void LoadFromStream(TStream& Stream);
  virtual void LoadFromStreamFormat(TStream& Stream, int32_t FileFormat);
  virtual void SaveToStream(TStream& Stream, int32_t FileType);
  // Downloads the picture at an http, https or ftp address and loads it (format from the
  // content). Off unless the program allowed it (PxSetURLLoadingAllowed); a refusal or a failed
  // download sets Aborting and leaves the reason in URLError.
  virtual void LoadFromURL(const std::string& URL);
  const std::string& URLError() const { return fURLError; }

  // ---- videos and media files (through FFmpeg)
  // Opens an AVI file's first video stream; its frame count, or 0 with Aborting set.
  int32_t OpenAVIFile(const std::string& FileName);
  // Decodes frame FrameIndex of the open AVI into the picture (background-capable).
  void LoadFromAVI(int32_t FrameIndex);
  bool IsOpenAVI() const { return fAVI_gf != nullptr; }
  // Starts writing an AVI at Rate frames per second with the compressor the four-character
  // Codec names (empty: PxAVICompressorChooserHook asks). The frames go to a temporary file that
  // replaces FileName only at CloseAVIFile, so a failed recording keeps the old file. Raises
  // EInvalidGraphic when the folder takes no file.
  TPxCreateAVIFileResult CreateAVIFile(const std::string& FileName, double Rate, const std::string& Codec);
  // Appends the picture as the next frame; Aborting when it could not be written.
  void SaveToAVI();
  // Ends reading or writing; a file being written is put in place (Aborting when that failed).
  void CloseAVIFile();
  // Opens any video FFmpeg plays; its frame count, or 0 with Aborting set.
  int32_t OpenMediaFile(const std::string& FileName);
  void LoadFromMediaFile(int32_t FrameIndex);
  bool IsOpenMediaFile() const { return fOpenMediaFile != nullptr; }
  void CloseMediaFile();
  // Frames or pages of a picture or video file (1 for single-picture formats, 0 when unreadable).
  int32_t GetFileFramesCount(const std::string& FileName);
  // Moves to the first, previous, next or last frame of FileName (empty: the file last read),
  // reloading the picture when the frame changes; the frame's index.
  int32_t Seek(TPxIOSeekDestination Destination, const std::string& FileName = std::string());

  // A picture stored as a Qt resource: ":/" + the module file's base name (none for an empty
  // ModulePath) + "/" + ResourceType + "/" + ResourceName, loaded as Format (0: detected) with
  // Params.IsResource set while it loads. A missing resource sets Aborting.
  void LoadFromResource(const std::string& ModulePath, const std::string& ResourceType,
                        const std::string& ResourceName, int32_t Format);
  static std::string ResourcePath(const std::string& ModulePath, const std::string& ResourceType,
                                  const std::string& ResourceName);

  // ---- acquisition (scanners and cameras through SANE, PxAcquire.h)
  TPxAcquireParams& AcquireParams() { return *fAcquireParams; }
  // Scans into the picture; true at once while a scan runs. Each page delivered goes through
  // DoAcquireBitmap. With bResetParams the parameters are reset first.
  bool Acquire(bool bResetParams);
  bool SelectAcquireSource(TPxAcquireApis Apis);
  bool SetAcquireSource(TPxAcquireApi Api, const std::string& Location);
  TPxAcquireSource SelectedAcquireSource() const { return fAcquireParams->SelectedSource; }
  // Nothing to hand over: there are no TWAIN, WIA or camera-download parameters here.
  void InitializeAcquireSource(bool bIncludeWIA) { (void)bIncludeWIA; }
  // No TWAIN on this system: opening answers false, closing does nothing.
  bool TwainAcquireOpen() { return false; }
  bool AcquireOpen() { return TwainAcquireOpen(); }
  void TwainAcquireClose() {}
  void AcquireClose() { TwainAcquireClose(); }
  // Offered each delivered page first; Handled true keeps it out of the component's picture.
  std::function<void(TObject* Sender, TPxBitmap* Bitmap, bool& Handled)> OnAcquireBitmap;
  TNotifyEvent OnAcquireClose;

  // The PostScript and PDF documents in progress (the entries of PxFormatEntries.h use them).
  TPxDocumentFiles& DocumentFiles();

  // ---- background jobs
  bool AsyncMode() const { return fAsyncMode; }
  void SetAsyncMode(bool Value) { fAsyncMode = Value; }
  int32_t AsyncRunning();
  int32_t ThreadsCount();
  // Waits until no job runs; with Aborts the jobs are asked to stop (Aborting := true).
  void WaitThreads(bool Aborts);
  // Pausing is cooperative: a job pauses at its next progress report until ResumeThreads.
  void SuspendThreads();
  void ResumeThreads();
  bool IsInsideAsyncThread();

  // ---- events (tested before calling)
  TPxProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;

protected:
  // The finish-work notification: 100 through the progress relay, then OnFinishWork.
  virtual void DoFinishWork();
  // The progress relay every codec reports through.
  virtual void DoIntProgress(TObject* Sender, int32_t per);
  // A page delivered by an acquisition: OnAcquireBitmap, else copied into the picture.
  virtual void DoAcquireBitmap(TPxBitmap* Bitmap, bool& Handled);
  // The resolution of Params given to an attached view.
  virtual void PushDPIToView();

private:
  friend class TPxIOThread;
  friend struct TPxDocumentEntries;  // the multi-page PostScript and PDF entries
  friend struct TPxMultiPageEntries;  // inserting, replacing and deleting TIFF pages and GIF frames
  struct TAliveToken;

  // Whether the entry must start a background job instead of working (see the header comment).
  bool MustRunAsync();
  TProgressRec MakeProgress();
  bool PrepareBitmap();
  void AfterLoad(int32_t FileType, const std::string& FileName, bool DPIDefaults);
  void AdjustDPI();
  void Fail();  // Aborting := true and the finish-work notification

  // Built-in formats through their codec routes.
  void LoadFileById(int32_t Id, const std::string& FileName);
  void LoadStreamById(int32_t Id, TStream& Stream, const std::string& FileName);
  void SaveFileById(int32_t Id, const std::string& FileName);
  void SaveStreamById(int32_t Id, TStream& Stream);
  void ConvertForSave(int32_t Id, bool ToFile);
  // Formats reached through the registry's functions (plug-ins, and built-in rows without a route
  // of their own).
  void RegistryRead(TPxFileFormatInfo* Info, const std::string* FileName, TStream* Stream, bool CatchReader);
  void RegistryWrite(TPxFileFormatInfo* Info, const std::string* FileName, TStream* Stream);
  void ParamsFromStreamPart(TStream& Stream, int32_t FileFormat);

  // Delivery of events from a background job to the main thread.
  void PostToOwnerThread(std::function<void(TPixoIO*)> Proc);
  void WaitWhilePaused();

  void DetachFromView();
  void ViewBitmapChanged(bool Destroying);

  TBitmap* fBitmap = nullptr;
  IPxPictureView* fPixoView = nullptr;
  void* fPixoViewBitmapChangeHandle = nullptr;
  std::unique_ptr<TPxAcquireParams> fAcquireParams;
  bool fAcquiring = false;
  TPxBitmap* fPxBitmap = nullptr;
  bool fPxBitmapCreated = false;
  std::unique_ptr<TPxBitmap> fOwnBitmap;
  TColor fBackground = clBlack;
  TIOPreviewsParams fPreviewsParams = 0;
  bool fSimplifiedParamsDialogs = true;
  std::unique_ptr<TFont> fPreviewFont;
  bool fPreviewFontEnabled = false;
  TPxDialogsMeasureUnit fDialogsMeasureUnit = pxduInches;
  bool fChangeBackground = false;
  bool fStreamHeaders = false;
  bool fAutoAdjustDPI = false;
  bool fFilteredAdjustDPI = false;
  TResampleFilter fPrintingFilterOnSubsampling = rfFastLinear;
  bool fResetPrinter = true;
  std::string fProxyAddress;
  std::string fProxyUser;
  std::string fProxyPassword;
  std::string fURLError;
  TPxDitherMethod fDefaultDitherMethod = pxThreshold;
  std::unique_ptr<TIOParamsVals> fParams;
  std::atomic<bool> fAborting{false};
  std::unique_ptr<TPxDocumentFiles> fDocumentFiles;
  // The AVI being read (file, stream and decompressor in one) or written, the next frame's index,
  // and the open media file with its milliseconds and position units per frame.
  std::unique_ptr<TPxDirectShow> fAVI_gf;
  std::unique_ptr<TPxAVIWriter> fAVI_avs;
  int32_t fAVI_idx = 0;
  std::unique_ptr<TPxDirectShow> fOpenMediaFile;
  double fOpenMediaFileRate = 0;
  int32_t fOpenMediaFileMul = 1;

  // Background jobs.
  std::atomic<bool> fAsyncMode{false};
  std::mutex fAsyncThreadsCS;
  std::condition_variable fAsyncThreadsFinishEvent;  // signalled when the list becomes empty
  std::vector<TPxIOThread*> fAsyncThreads;           // not owned: each job frees itself
  bool fPaused = false;                              // under fAsyncThreadsCS
  std::condition_variable fResumeEvent;
  std::shared_ptr<TAliveToken> fAlive;
};
