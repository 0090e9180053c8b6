/*
 * Loads shared libraries from one plug-in folder and gives each picture format they offer a route
 * in the format registry. LoadIOPluginDLL keeps one record per format in a list guarded by
 * ListLock; the read, write and try routines find that record again by file type. Each operation
 * opens a TPxXSession, which takes the format's lock, gets a handle from the library and hands it
 * the Cb callbacks, the plug-in's way to the stream, parameters and progress. Pixels cross in a
 * tightly packed buffer. UnloadIOPlugins closes the libraries, so no plug-in operation may be
 * running then.
 */
#include "imaging/io/PxIOPlugins.h"

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "imaging/codecs/CodecCommon.h"
#include "imaging/core/PxStreams.h"
#include "imaging/core/PxUtils.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxCameraRAW.h"
#include "imaging/io/PxEXIFBlock.h"
#include "imaging/io/PxFileFormats.h"
#include "imaging/io/PxXPlugin.h"
#include "platform/SystemFolders.h"

namespace {

// Plug-in formats are numbered upwards from here in load order: the first gets 4096, the second
// 4097.
constexpr int32_t kFirstPluginType = 4096;

struct TPxXEntries {
  TPxX_ExecuteRead ExecuteRead = nullptr;
  TPxX_ExecuteWrite ExecuteWrite = nullptr;
  TPxX_ExecuteTry ExecuteTry = nullptr;
  TPxX_AddParameter AddParameter = nullptr;
  TPxX_SetCallBacks SetCallBacks = nullptr;
  TPxX_Initialize Initialize = nullptr;
  TPxX_Finalize Finalize = nullptr;
  TPxX_GetInfo GetInfo = nullptr;
  TPxX_SetInfo SetInfo = nullptr;
};

// One format of a library, not one library: a file with three formats yields three records, each
// with its own dlopen reference that the destructor gives back.
struct TPxIOPlugin {
  void* libhandle = nullptr;
  // One calling convention exists on this platform: both sets point at the same entries, the
  // library's PxX_UseCDECL only recorded.
  TPxXEntries std_;
  TPxXEntries cdecl_;
  // FileType is the number the registry knows; pluginFormat below is the library's own index,
  // passed to Initialize.
  int32_t FileType = 0;
  std::unique_ptr<std::mutex> PluginsCS;  // null for formats safe for concurrent use
  int32_t Capability = 0;
  int32_t pluginFormat = 0;
  std::string DLLFileName;
  bool use_cdecl = false;
  const TPxXEntries& E() const { return use_cdecl ? cdecl_ : std_; }
  ~TPxIOPlugin() {
    if (libhandle) dlclose(libhandle);
  }
};

std::mutex& ListLock() {
  static std::mutex m;
  return m;
}
// Touch this list only with ListLock held. The records sit behind unique_ptr, so a TPxIOPlugin
// pointer survives growth of the vector.
std::vector<std::unique_ptr<TPxIOPlugin>>& Plugins() {
  static std::vector<std::unique_ptr<TPxIOPlugin>> l;
  return l;
}
// Unset means the default folder; an empty string that was set counts as a setting. Guarded by
// ListLock too.
std::optional<std::string>& FolderSetting() {
  static std::optional<std::string> f;
  return f;
}

// The lock covers only the search. The returned pointer is used after it is released and stays
// good until UnloadIOPlugins drops the records.
TPxIOPlugin* FindByType(int32_t FileType) {
  std::lock_guard<std::mutex> lock(ListLock());
  for (auto& p : Plugins())
    if (p->FileType == FileType) return p.get();
  return nullptr;
}

template <typename F>
bool Sym(void* H, const char* Name, F& Out) {
  Out = reinterpret_cast<F>(dlsym(H, Name));
  return Out != nullptr;
}

// Succeeds only when all nine entries exist. The search stops at the first one missing, leaving
// the later pointers null, so a record that fails here must be dropped.
bool LookUp(void* H, TPxXEntries& E) {
  return Sym(H, "PxX_ExecuteRead", E.ExecuteRead) && Sym(H, "PxX_ExecuteWrite", E.ExecuteWrite) &&
         Sym(H, "PxX_ExecuteTry", E.ExecuteTry) && Sym(H, "PxX_AddParameter", E.AddParameter) &&
         Sym(H, "PxX_SetCallBacks", E.SetCallBacks) && Sym(H, "PxX_Initialize", E.Initialize) &&
         Sym(H, "PxX_Finalize", E.Finalize) && Sym(H, "PxX_GetInfo", E.GetInfo) && Sym(H, "PxX_SetInfo", E.SetInfo);
}

// GetInfo answers with a pointer to the value; null means the plug-in has no such value and gives
// Default.
int32_t InfoInt(const TPxXEntries& E, void* H, int32_t Info, int32_t Default = 0) {
  const auto* p = static_cast<const int32_t*>(E.GetInfo(H, Info));
  return p ? *p : Default;
}
std::string InfoText(const TPxXEntries& E, void* H, int32_t Info) {
  const auto* p = static_cast<const char*>(E.GetInfo(H, Info));
  return p ? PxCodecAnsiToText(p, std::strlen(p)) : std::string();
}

// ---------------------------------------------------------------- callbacks

struct TPxXContext {
  // Progress and Params may be null, as when IOPluginTryStream only probes a file; the callbacks
  // that use them check first. Stream must be set.
  TProgressRec* Progress = nullptr;
  TStream* Stream = nullptr;
  TIOParamsVals* Params = nullptr;
  std::string Kind;  // the format's name, for the plug-in's word on a file it does not read
};

void CbProgress(void* U, int32_t Per) {
  auto* c = static_cast<TPxXContext*>(U);
  if (c->Progress) PxCodecReport(*c->Progress, Per);
}
int32_t CbRead(void* U, void* Buffer, int32_t Len) {
  auto* c = static_cast<TPxXContext*>(U);
  return Len > 0 && Buffer ? c->Stream->Read(Buffer, Len) : 0;
}
int32_t CbWrite(void* U, const void* Buffer, int32_t Len) {
  auto* c = static_cast<TPxXContext*>(U);
  return Len > 0 && Buffer ? c->Stream->Write(Buffer, Len) : 0;
}
void CbPositionSet(void* U, int32_t Pos) { static_cast<TPxXContext*>(U)->Stream->Seek(Pos, soBeginning); }
// The plug-in interface counts in 32 bits, so position and length are capped: a stream of
// 3,000,000,000 bytes is reported as 2,147,483,647.
int32_t CbPositionGet(void* U) {
  return static_cast<int32_t>(std::min<int64_t>(static_cast<TPxXContext*>(U)->Stream->Position(), INT32_MAX));
}
int32_t CbLength(void* U) {
  return static_cast<int32_t>(std::min<int64_t>(static_cast<TPxXContext*>(U)->Stream->Size(), INT32_MAX));
}
// Value always ends in a zero once it has room for one. Longer text is cut: ten characters into a
// ValueLength of 8 leave seven and the terminator. Without Params the answer is empty text.
void CbGetParameter(void* U, const char* Param, char* Value, int32_t ValueLength) {
  auto* c = static_cast<TPxXContext*>(U);
  if (!Value || ValueLength <= 0) return;
  Value[0] = 0;
  if (!c->Params || !Param) return;
  const std::string v = c->Params->GetProperty(Param);
  const size_t n = std::min(v.size(), static_cast<size_t>(ValueLength - 1));
  std::memcpy(Value, v.data(), n);
  Value[n] = 0;
}
// Three reserved names carry messages and end as codec notes, never reaching Params; any other
// name is stored there as a property.
void CbSetParameter(void* U, const char* Param, const char* Value) {
  auto* c = static_cast<TPxXContext*>(U);
  if (!Param || !Value) return;
  // The plug-in's word on the file, for the message that goes with the picture or its refusal.
  if (std::strcmp(Param, PXX_PARAM_DAMAGED) == 0) return PxCodecNoteBroken(PxRemoveControlChars(Value));
  if (std::strcmp(Param, PXX_PARAM_SHOWN) == 0) return PxCodecNoteDamaged(PxRemoveControlChars(Value));
  if (std::strcmp(Param, PXX_PARAM_UNSUPPORTED) == 0) return PxCodecNoteUnsupported(c->Kind, PxRemoveControlChars(Value));
  if (c->Params) c->Params->SetProperty(Param, Value);
}

// A handle on one format of a plug-in, held under the format's lock; calls that throw set
// Aborting.
class TPxXSession {
public:
  // The lock is taken before Initialize. A null PluginsCS leaves fLock empty, so such formats run
  // side by side. C must outlive the session, since the handle keeps its address for the
  // callbacks.
  TPxXSession(TPxIOPlugin& P, TPxXContext& C) : fP(P), fLock(P.PluginsCS ? std::unique_lock<std::mutex>(*P.PluginsCS) : std::unique_lock<std::mutex>()) {
    fH = P.E().Initialize(P.pluginFormat);
    if (fH)
      P.E().SetCallBacks(fH, CbProgress, CbRead, CbWrite, CbPositionSet, CbPositionGet, CbLength, CbGetParameter,
                         CbSetParameter, &C);
  }
  // Finalize runs in the destructor body, before the member fLock lets go, so the handle's whole
  // life lies under the lock.
  ~TPxXSession() {
    if (fH) fP.E().Finalize(fH);
  }
  void* H() const { return fH; }
  const TPxXEntries& E() const { return fP.E(); }

private:
  TPxIOPlugin& fP;
  std::unique_lock<std::mutex> fLock;
  void* fH = nullptr;
};

// Bits per pixel for formats 1 to 8 and 0 for the rest, which callers take as "cannot cross the
// bridge".
int32_t BitsOf(int32_t Pf) {
  return Pf >= 1 && Pf <= 8 ? PxPixelFormatBits(static_cast<TPxPixelFormat>(Pf)) : 0;
}

// Rewinds before and after, so the metadata reader and then the plug-in both start at position 0.
void ReadMetadata(TStream& Stream, TIOParamsVals& P) {
  Stream.Seek(0, soBeginning);
  CameraRAWReadMetadata(Stream, P);
  Stream.Seek(0, soBeginning);
}

// Runs one read: metadata, ExecuteRead, size and format into P, then the pixels into Bitmap. With
// Preview or a null Bitmap it stops after the parameters. The context and buffered stream are
// declared before the session so that they still exist when it finalizes the handle.
void DoRead(TPxIOPlugin& Rec, TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& P, bool Preview, TProgressRec& Progress) {
  TPxBufferedReadStream buffered(&Stream, Preview ? 8192 : 1048576, true);
  TPxXContext ctx{&Progress, &buffered, &P};
  if (const TPxFileFormatInfo* info = FormatInfoById(Rec.FileType)) ctx.Kind = info->FullName;
  // Cleared on each run, so an abort left by an earlier attempt in IOPluginReadStream does not
  // spoil the next one.
  if (Progress.Aborting) *Progress.Aborting = false;
  TPxXSession s(Rec, ctx);
  if (!s.H()) {
    PxCodecAbort(Progress);
    return;
  }
  if (InfoInt(s.E(), s.H(), PXX_HOSTMETADATA)) ReadMetadata(buffered, P);
  s.E().ExecuteRead(s.H(), Preview ? 1 : 0);
  const int32_t w = InfoInt(s.E(), s.H(), PXX_WIDTH), h = InfoInt(s.E(), s.H(), PXX_HEIGHT);
  const int32_t pf = InfoInt(s.E(), s.H(), PXX_PIXELFORMAT);
  // This memory comes from the plug-in's handle, so everything taken from it is copied or decoded
  // while s is alive.
  auto* buf = static_cast<const uint8_t*>(s.E().GetInfo(s.H(), PXX_BUFFER));
  P.SetWidth(w);
  P.SetHeight(h);
  const auto* ow = static_cast<const int32_t*>(s.E().GetInfo(s.H(), PXX_ORIGINALWIDTH));
  const auto* oh = static_cast<const int32_t*>(s.E().GetInfo(s.H(), PXX_ORIGINALHEIGHT));
  // The original height is used only together with an original width; without the width both fall
  // back to the decoded size.
  P.SetOriginalWidth(ow ? *ow : w);
  P.SetOriginalHeight(ow && oh ? *oh : h);
  // Indexed by pixel format: 5 gives 8 bits in 3 samples, 8 gives 16 bits in 3 samples. Outside 1
  // to 8, P keeps its values.
  static const int32_t kBits[9] = {0, 1, 8, 8, 16, 8, 32, 8, 16}, kSamples[9] = {0, 1, 1, 1, 1, 3, 1, 4, 3};
  if (pf >= 1 && pf <= 8) {
    P.SetBitsPerSample(kBits[pf]);
    P.SetSamplesPerPixel(kSamples[pf]);
  }
  P.FreeColorMap();
  if (Preview || !Bitmap) return;
  if (!buf) {
    PxCodecAbort(Progress);
    return;
  }
  if (pf == 0) {
    // An encoded picture: loaded by the front end from the buffer.
    const int32_t n = InfoInt(s.E(), s.H(), PXX_BUFFERSIZE);
    if (n <= 0) {
      PxCodecAbort(Progress);
      return;
    }
    TPixoIO io;
    io.SetPxBitmap(Bitmap);
    io.LoadFromBuffer(buf, n, 0);
    if (io.Aborting()) PxCodecAbort(Progress);
    else P.Assign(*io.Params());
    return;
  }
  // Must pass before Allocate and the row arithmetic below, because w, h and pf come straight from
  // the plug-in.
  if (w <= 0 || h <= 0 || pf < 1 || pf > 8 || !PxCodecSizeAllowed(w, h, BitsOf(pf), INT64_MAX / 4, 1)) {
    PxCodecAbort(Progress);
    return;
  }
  const auto fmt = static_cast<TPxPixelFormat>(pf);
  // Bitmap is filled directly if the caller accepts native formats or the picture is px1g or
  // px24RGB. Otherwise it goes through temp and arrives as px24RGB, so a px8g picture is widened.
  const bool direct = P.IsNativePixelFormat || fmt == px1g || fmt == px24RGB;
  TPxBitmap temp;
  TPxBitmap& dst = direct ? *Bitmap : temp;
  if (!dst.Allocate(w, h, fmt)) {
    PxCodecAbort(Progress);
    return;
  }
  // Bytes per row in the plug-in's buffer, without padding: 10 pixels at 1 bit give (10 + 7) / 8 =
  // 2. ScanLine finds the bitmap's rows, whose spacing may differ.
  const size_t row = (static_cast<size_t>(w) * BitsOf(pf) + 7) / 8;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* d = dst.ScanLine(y);
    const uint8_t* sp = buf + row * static_cast<size_t>(y);
    // The first and third channel change places, as the two sides order the colours in opposite
    // ways.
    if (fmt == px24RGB) {
      for (int32_t x = 0; x < w; ++x, d += 3, sp += 3) {
        d[0] = sp[2];
        d[1] = sp[1];
        d[2] = sp[0];
      }
    } else if (fmt == px48RGB || fmt == px16g) {
      // Each 16-bit sample has its two bytes exchanged. In these two formats a row has 2 or 6
      // bytes per pixel, so the pairs come out even.
      for (size_t i = 0; i < row; i += 2) {
        d[i] = sp[i + 1];
        d[i + 1] = sp[i];
      }
    } else {
      std::memcpy(d, sp, row);
    }
  }
  if (!direct) {
    temp.SetPixelFormat(px24RGB);
    Bitmap->Assign(&temp);
  }
}

// The mirror of DoRead: packs the bitmap into a padding-free buffer, with the same channel and
// byte swaps, then lets the plug-in write through CbWrite. An empty bitmap or a format outside 1
// to 8 aborts.
void DoWrite(TPxIOPlugin& Rec, TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& P, TProgressRec& Progress) {
  if (!Bitmap || Bitmap->IsEmpty()) {
    PxCodecAbort(Progress);
    return;
  }
  TPxXContext ctx{&Progress, &Stream, &P};
  if (Progress.Aborting) *Progress.Aborting = false;
  TPxXSession s(Rec, ctx);
  if (!s.H()) {
    PxCodecAbort(Progress);
    return;
  }
  int32_t w = Bitmap->Width(), h = Bitmap->Height(), pf = Bitmap->PixelFormat();
  const int32_t bits = BitsOf(pf);
  if (bits == 0) {
    PxCodecAbort(Progress);
    return;
  }
  s.E().SetInfo(s.H(), PXX_WIDTH, &w);
  s.E().SetInfo(s.H(), PXX_HEIGHT, &h);
  s.E().SetInfo(s.H(), PXX_PIXELFORMAT, &pf);
  const size_t row = (static_cast<size_t>(w) * bits + 7) / 8;
  std::vector<uint8_t> buf(row * static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* sp = Bitmap->ScanLine(y);
    uint8_t* d = &buf[row * static_cast<size_t>(y)];
    if (pf == px24RGB) {
      for (int32_t x = 0; x < w; ++x, d += 3, sp += 3) {
        d[0] = sp[2];
        d[1] = sp[1];
        d[2] = sp[0];
      }
    } else if (pf == px48RGB || pf == px16g) {
      for (size_t i = 0; i < row; i += 2) {
        d[i] = sp[i + 1];
        d[i + 1] = sp[i];
      }
    } else {
      std::memcpy(d, sp, row);
    }
  }
  s.E().SetInfo(s.H(), PXX_BUFFER, buf.data());
  s.E().ExecuteWrite(s.H());
  // buf is declared after s and is therefore freed before s finalizes the handle; clearing the
  // pointer keeps the handle from holding freed memory.
  s.E().SetInfo(s.H(), PXX_BUFFER, nullptr);
}

// The plug-in's own exceptions stop at the bridge.
template <typename F>
void Guarded(TProgressRec& Progress, F&& Fn) {
  try {
    Fn();
  } catch (...) {
    PxCodecAbort(Progress);
  }
}

}  // namespace

std::string PxIOPluginFolder() {
  std::lock_guard<std::mutex> lock(ListLock());
  if (FolderSetting()) return *FolderSetting();
  return (std::filesystem::path(SystemFolders_ProgramFolder()) / "plugins").string();
}

void SetPxIOPluginFolder(const std::string& Folder) {
  std::lock_guard<std::mutex> lock(ListLock());
  FolderSetting() = Folder;
}

// Compares file names only, so the same name in another folder counts as loaded. Takes ListLock,
// which is not recursive: never call it with the lock held.
bool IsIOPluginLoaded(const std::string& FileName) {
  const std::string name = std::filesystem::path(FileName).filename().string();
  std::lock_guard<std::mutex> lock(ListLock());
  for (const auto& p : Plugins())
    if (std::filesystem::path(p->DLLFileName).filename().string() == name) return true;
  return false;
}

int32_t IOPluginCount() {
  std::lock_guard<std::mutex> lock(ListLock());
  return static_cast<int32_t>(Plugins().size());
}

// Registers every format of the library and returns the file type of the last one, or 0 when
// nothing was added, also for a name already loaded.
int32_t LoadIOPluginDLL(const std::string& FileName) {
  namespace fs = std::filesystem;
  if (FileName.empty() || IsIOPluginLoaded(FileName)) return 0;
  // Only an absolute path inside the plug-in folder: a name alone would let the loader search.
  const fs::path path(FileName);
  std::error_code ec;
  if (!path.is_absolute()) return 0;
  // Links and ".." are resolved on both sides before comparing, and the file must lie directly in
  // the folder; a subfolder is refused.
  const fs::path folder = fs::weakly_canonical(PxIOPluginFolder(), ec);
  const fs::path parent = fs::weakly_canonical(path, ec).parent_path();
  if (ec || parent != folder) return 0;
  int32_t last = 0;
  // One round per format index, each with its own dlopen so that every record can close its handle
  // independently. A failure ends the loop but keeps the formats registered so far.
  for (int32_t i = 0;; ++i) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) break;
    auto rec = std::make_unique<TPxIOPlugin>();
    rec->libhandle = h;
    rec->use_cdecl = dlsym(h, "PxX_UseCDECL") != nullptr;
    if (!LookUp(h, rec->use_cdecl ? rec->cdecl_ : rec->std_)) break;  // frees the library
    const TPxXEntries& e = rec->E();
    void* handle = e.Initialize(i);
    if (!handle) break;
    const int32_t count = InfoInt(e, handle, PXX_FORMATCOUNT, 1);
    rec->DLLFileName = FileName;
    rec->pluginFormat = i;
    rec->Capability = InfoInt(e, handle, PXX_CAPABILITY);
    auto info = std::make_unique<TPxFileFormatInfo>();
    info->FullName = InfoText(e, handle, PXX_FULLNAME);
    info->Extensions = InfoText(e, handle, PXX_EXTENSIONS);
    info->DialogPage = 0;
    info->InternalFormat = false;
    // Bit 1 brings reading and probing, 0x10 writing; without 0x100 the format gets a mutex and
    // its sessions run one at a time.
    if (rec->Capability & 1) {
      info->ReadFunction = IOPluginReadStream;
      info->TryFunction = IOPluginTryStream;
    }
    if (rec->Capability & 0x10) info->WriteFunction = IOPluginWriteStream;
    if (!(rec->Capability & 0x100)) rec->PluginsCS = std::make_unique<std::mutex>();
    e.Finalize(handle);
    {
      std::lock_guard<std::mutex> lock(ListLock());
      // Number and insertion share one lock, so two loads cannot draw the same number. The list is
      // only ever emptied whole, which keeps its size a free number.
      rec->FileType = kFirstPluginType + static_cast<int32_t>(Plugins().size());
      info->FileType = rec->FileType;
      last = rec->FileType;
      Plugins().push_back(std::move(rec));
    }
    RegisterFormat(std::move(info));
    if (i + 1 >= count) break;
  }
  return last;
}

void UnloadIOPlugins() {
  std::vector<std::unique_ptr<TPxIOPlugin>> gone;
  {
    std::lock_guard<std::mutex> lock(ListLock());
    gone.swap(Plugins());
  }
  // The routes go first; the libraries are closed when gone leaves scope, after the registry has
  // dropped the last of them.
  for (auto& p : gone) RemoveFileFormat(p->FileType);
}

void IOPluginReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, bool Preview,
                        TProgressRec& Progress) {
  TPxIOPlugin* rec = FindByType(IOParams.FileType());
  if (!rec) {
    PxCodecAbort(Progress);
    return;
  }
  const int64_t start = Stream.Position();
  // A thumbnail request tries the cheapest source first: the EXIF picture from a preview run,
  // then, for the raw plug-in, a run with "-e", and last the full picture. GetThumbnail is off
  // during the first two runs and put back after each; Guarded swallows exceptions, so the
  // restoring lines are reached even when a run throws.
  if (IOParams.GetThumbnail() && Bitmap && !Preview) {
    IOParams.SetEXIF_Bitmap(nullptr);
    IOParams.SetGetThumbnail(false);
    Guarded(Progress, [&] { DoRead(*rec, Stream, nullptr, IOParams, true, Progress); });
    IOParams.SetGetThumbnail(true);
    if (IOParams.EXIF_Bitmap() && !IOParams.EXIF_Bitmap()->IsEmpty()) {
      Bitmap->Assign(IOParams.EXIF_Bitmap());
      return;
    }
    if (std::filesystem::path(rec->DLLFileName).filename() == PxRawPluginFileName) {
      const std::string keep = IOParams.RAW_ExtraParams();
      IOParams.SetRAW_ExtraParams("-e");
      IOParams.SetGetThumbnail(false);
      Stream.Seek(start, soBeginning);
      Guarded(Progress, [&] { DoRead(*rec, Stream, Bitmap, IOParams, false, Progress); });
      IOParams.SetGetThumbnail(true);
      IOParams.SetRAW_ExtraParams(keep);
      if (!PxCodecAborted(Progress)) return;
    }
    Stream.Seek(start, soBeginning);
  }
  Guarded(Progress, [&] { DoRead(*rec, Stream, Bitmap, IOParams, Preview, Progress); });
}

void IOPluginWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
  TPxIOPlugin* rec = FindByType(IOParams.FileType());
  if (!rec) {
    PxCodecAbort(Progress);
    return;
  }
  Guarded(Progress, [&] { DoWrite(*rec, Stream, Bitmap, IOParams, Progress); });
}

// Probes without progress or parameters. A throw counts as "not this format", and the stream
// returns to where it was, ready for the next probe.
bool IOPluginTryStream(TStream& Stream, int32_t FileType) {
  TPxIOPlugin* rec = FindByType(FileType);
  if (!rec) return false;
  const int64_t pos = Stream.Position();
  bool ok = false;
  try {
    TPxXContext ctx{nullptr, &Stream, nullptr};
    TPxXSession s(*rec, ctx);
    ok = s.H() && s.E().ExecuteTry(s.H()) != 0;
  } catch (...) {
    ok = false;
  }
  Stream.Seek(pos, soBeginning);
  return ok;
}
