#include "Zarvo_Editor_IO.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <iterator>
#include <cctype>
#include <fstream>
#include <filesystem>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "imaging/core/PxBitmapRows.h"
#include "Zarvo_Editor_FileFormats_Defs.h"
#include "Zarvo_types.h"
#include "Zarvo_Editor_Output.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxQuantizer.h"
#include "imaging/io/PxCameraRAW.h"
#include "imaging/io/PxEXIFBlock.h"
#include "imaging/io/PxFileFormats.h"
#include "imaging/io/PxFormatEntries.h"
#include "imaging/io/PxJ2000.h"
#include "imaging/io/PxMetaInject.h"
#include "imaging/io/PxOrientation.h"
#include "imaging/io/PxPNGImage.h"
#include "imaging/io/PxScanlineConvert.h"
#include "platform/StreamedSave.h"

TIO_FrameRangeQuery IO_FrameRangeQueryHook;
TIO_ProjectThumbReader IO_ProjectThumbReaderHook;
TTB_Browser_FileFormat IO_ThumbFormat_PNG;
TTB_Browser_FileFormat IO_ThumbFormat_ZLP;

namespace {

// Extension classes of the editor's format tables.
constexpr int32_t ClassJPEG = 2, ClassGIF = 3, ClassBMP = 4, ClassPNG = 5, ClassPCX = 6, ClassTIFF = 7, ClassVideo = 8,
                  ClassTGA = 9, ClassICO = 12;
constexpr int32_t PlaceholderWidth = 800, PlaceholderHeight = 600;

std::string ExtOf(const std::string& FileName) {
  const size_t slash = FileName.find_last_of('/');
  const size_t dot = FileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return FileName.substr(dot);
}
bool IsClass(const std::string& FileName, int32_t Class) { return FileFormat_IsExtension(ExtOf(FileName), Class, false); }

// An 800 x 600 picture of the editor's background grey, standing for one that could not be read.
void MakePlaceholder(TBitmap& B) {
  B.SetPixelFormat(pf24bit);
  B.SetSize(PlaceholderWidth, PlaceholderHeight);
  std::memset(B.Bits(), BackgroundGrayLevel, static_cast<size_t>(B.RowBytes()) * B.Height());
}

// Bitmap becomes Work (what Assign would copy), without copying its pixels; Work is left with
// Bitmap's old ones.
void TakePixels(TBitmap& Bitmap, TBitmap& Work) {
  Bitmap.SwapPixels(Work);
  Bitmap.Transparent = Work.Transparent;
  Bitmap.TransparentColor = Work.TransparentColor;
  Bitmap.Changed();
}

// A picture with alpha (24-bit colours plus alpha channel) into a 32-bit bitmap of the editor's
// convention; false, Dest untouched, when there is no alpha channel.
bool PxToBitmap32(TPxBitmap& Source, TBitmap& Dest) {
  if (!Source.HasAlphaChannel() || Source.IsEmpty()) return false;
  if (Source.PixelFormat() != px24RGB) Source.SetPixelFormat(px24RGB);
  TPxBitmap* a = Source.AlphaChannel();
  const int32_t w = Source.Width(), h = Source.Height();
  Dest.SetPixelFormat(pf32bit);
  Dest.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    const auto* s = static_cast<const uint8_t*>(Source.GetScanLine(y));
    const auto* al = static_cast<const uint8_t*>(a->GetScanLine(y));
    auto* d = static_cast<uint8_t*>(Dest.ScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      d[x * 4] = s[x * 3];
      d[x * 4 + 1] = s[x * 3 + 1];
      d[x * 4 + 2] = s[x * 3 + 2];
      d[x * 4 + 3] = Alpha_SwapConvention(al[x]);
    }
  }
  return true;
}

// A 32-bit bitmap of the editor's convention into 24-bit colours plus an alpha channel.
void Bitmap32ToPx(const TBitmap& Source, TPxBitmap& Dest) {
  const int32_t w = Source.Width(), h = Source.Height();
  Dest.Allocate(w, h, px24RGB);
  TPxBitmap* a = Dest.AlphaChannel();
  for (int32_t y = 0; y < h; ++y) {
    const auto* s = static_cast<const uint8_t*>(Source.ScanLine(y));
    auto* d = static_cast<uint8_t*>(Dest.GetScanLine(y));
    auto* al = static_cast<uint8_t*>(a->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      d[x * 3] = s[x * 4];
      d[x * 3 + 1] = s[x * 4 + 1];
      d[x * 3 + 2] = s[x * 4 + 2];
      al[x] = Alpha_SwapConvention(s[x * 4 + 3]);
    }
  }
  a->SetFull(false);
}

// A 32-bit bitmap blended at full opacity over the editor's background grey, into 24 bits.
void FlattenOnBackground(const TBitmap& Source, TBitmap& Dest) {
  const int32_t w = Source.Width(), h = Source.Height();
  TBitmap out;
  out.SetPixelFormat(pf24bit);
  out.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    const auto* s = static_cast<const uint8_t*>(Source.ScanLine(y));
    auto* d = static_cast<uint8_t*>(out.ScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      const int32_t op = Alpha_SwapConvention(s[x * 4 + 3]);
      for (int c = 0; c < 3; ++c)
        d[x * 3 + c] = static_cast<uint8_t>((s[x * 4 + c] * op + BackgroundGrayLevel * (255 - op) + 127) / 255);
    }
  }
  TakePixels(Dest, out);
}

// The picture of a front end as a 24-bit bitmap: alpha merged onto white, an empty picture
// replaced by the placeholder. False when nothing was read.
bool PxToBitmap24(TPixoIO& IO, TBitmap& Dest) {
  TPxBitmap* px = IO.PxBitmap();
  if (IO.Aborting() || !px || px->IsEmpty()) {
    MakePlaceholder(Dest);
    return false;
  }
  if (px->PixelFormat() != px24RGB) px->SetPixelFormat(px24RGB);
  if (px->HasAlphaChannel()) px->RemoveAlphaChannel(true, clWhite);
  // A picture decoded into Dest itself is there already; one decoded into a platform bitmap of
  // its own goes over whole.
  if ((px->Location() != pxTBitmap || px->VclBitmap() != &Dest) && !px->GivePixelsTo(Dest)) px->CopyToTBitmap(&Dest);
  if (Dest.PixelFormat() != pf24bit) Dest.SetPixelFormat(pf24bit);
  return true;
}

// A copy reduced to a palette of 2^Bits colours computed from the picture (an 8-bit bitmap).
void ReduceToPalette(const TBitmap& Source, TBitmap& Dest, int32_t Bits) {
  TBitmap src;
  src.Assign(Source);
  TPxBitmap px;
  px.CopyFromTBitmap(&src);
  if (px.PixelFormat() != px24RGB) px.SetPixelFormat(px24RGB);
  const int32_t n = 1 << std::clamp(Bits, 1, 8);
  std::vector<TRGB> map(256);
  TPxQuantizer q(&px, map.data(), n);
  Dest.SetPixelFormat(pf8bit);
  Dest.SetSize(px.Width(), px.Height());
  auto& pal = Dest.Palette();
  for (int32_t i = 0; i < 256; ++i)
    pal[static_cast<size_t>(i)] = i < n ? TRGBQuad{map[i].b, map[i].g, map[i].r, 0} : TRGBQuad{};
  for (int32_t y = 0; y < px.Height(); ++y) {
    const TRGB* s = static_cast<const TRGB*>(px.GetScanLine(y));
    auto* d = static_cast<uint8_t*>(Dest.ScanLine(y));
    for (int32_t x = 0; x < px.Width(); ++x) d[x] = static_cast<uint8_t>(std::clamp(q.GetRGBIndex(s[x]), 0, n - 1));
  }
}

// The front end's picture as a copy of a platform bitmap: 24-bit and 1-bit bitmaps are copied
// once, straight from the caller's rows (the caller's bitmap is only read); other formats go
// through a 24-bit copy.
void CopyIntoIO(TBitmap& Bitmap, TPixoIO& IO) {
  TPxBitmap* px = IO.PxBitmap();
  // Already the component's picture: a copy onto itself would only cost a copy of the picture.
  if (IO.AttachedBitmap() == &Bitmap && px->Location() == pxTBitmap &&
      (Bitmap.PixelFormat() == pf24bit || Bitmap.PixelFormat() == pf1bit)) {
    px->EncapsulateTBitmap(&Bitmap, false);
    return;
  }
  if ((Bitmap.PixelFormat() == pf24bit || Bitmap.PixelFormat() == pf1bit) && px->Location() != pxTBitmap) {
    px->CopyFromTBitmap(&Bitmap);
    return;
  }
  TBitmap copy;
  copy.Assign(Bitmap);
  if (copy.PixelFormat() != pf24bit && copy.PixelFormat() != pf1bit) copy.SetPixelFormat(pf24bit);
  px->CopyFromTBitmap(&copy);
}

// A front end working on a copy of a platform bitmap.
std::unique_ptr<TPixoIO> IOOnCopyOf(TBitmap& Bitmap) {
  auto io = std::make_unique<TPixoIO>();
  CopyIntoIO(Bitmap, *io);
  return io;
}

bool SavedOK(TPixoIO& IO) { return !IO.Aborting(); }

void ReadAsParams(TPixoIO& IO, const std::string& FileName) { IO.ParamsFromFile(FileName); }

}  // namespace

// ---------------------------------------------------------------- loading

void IO_SetRawParams(TIOParamsVals& Params, const std::string& RawOptions, bool QuickInterpolate, bool HalfSize) {
  Params.SetRAW_QuickInterpolate(QuickInterpolate);
  Params.SetRAW_HalfSize(HalfSize);
  Params.SetRAW_FourColorRGB(false);
  Params.SetRAW_AutoAdjustColors(false);
  Params.SetRAW_UseAutoWB(false);
  if (!RawOptions.empty()) {
    Params.SetRAW_UseCameraWB(RawOptions.find("-w") != std::string::npos);
    Params.SetRAW_ExtraParams(RawOptions);
  } else {
    Params.SetRAW_UseCameraWB(true);
  }
}

// PNG and BMP pictures of four channels load through the background loaders, which keep the
// alpha channel. Returns whether FileName is such a picture; Ok then says whether it loaded (a
// failed load leaves the placeholder).
namespace {
int32_t PngStoresTransparency(const std::string& FileName);
}  // namespace

static bool LoadFourChannelPicture(TBitmap& Bitmap, const std::string& FileName, bool& Ok) {
  if (!IsClass(FileName, ClassPNG) && !IsClass(FileName, ClassBMP)) return false;
  // A PNG with neither an alpha sample nor a transparent colour has no fourth sample: its header
  // tells so without its parameters (a large one's whole chunk list) being read.
  if (DetectFileFormat(FileName, false) == iofmtPNG && PngStoresTransparency(FileName) == 0) return false;
  TPixoIO probe;
  ReadAsParams(probe, FileName);
  if (probe.Params()->FileType() == 0 || probe.Params()->SamplesPerPixel() != 4) return false;
  TBitmap work;
  Ok = IsClass(FileName, ClassPNG) ? IO_LoadPNGOnBackground(work, FileName) : IO_LoadBMPOnBackground(work, FileName);
  if (!Ok || work.Empty()) {
    MakePlaceholder(work);
    Ok = false;
  }
  TakePixels(Bitmap, work);
  return true;
}

bool IO_LoadPicture(TBitmap& Bitmap, const std::string& FileName, const std::string& RawOptions) {
  bool ok = false;
  if (LoadFourChannelPicture(Bitmap, FileName, ok)) return ok;
  TBitmap work;
  TPixoIO io;
  // An empty bitmap (a new layer) takes a JPEG picture's rows straight from the decoder, so no
  // frame is copied afterwards (a colour layout the platform bitmap cannot hold is decoded beside
  // it and copied as before). Other readers, and any bitmap with pixels, keep the copy: the GIF
  // reader, for one, fills a platform bitmap differently.
  // The type by content, as the load below finds it (a few bytes read, no header parsed).
  const bool into = Bitmap.Empty() && DetectFileFormat(FileName, false) == iofmtJPEG;
  if (into) io.SetAttachedBitmap(&Bitmap);
  // Any other 24-bit picture is decoded into a platform bitmap of its own, handed to Bitmap at the
  // end without a copy.
  else if (io.PxBitmap())
    io.PxBitmap()->SetPlatformBitmapFor24Bit(true);
  TIOParamsVals& p = *io.Params();
  p.SetDefaultParams();
  p.SetICO_Background(TRGB{255, 255, 255});
  IO_SetRawParams(p, RawOptions, true, false);
  PxManageColours(p);
  io.LoadFromFileAuto(FileName);
  PxTurnUpright(io.PxBitmap(), p);
  // A bitmap with pixels gets them through a work copy, so an error on the way leaves its own
  // untouched; the decoded picture is freed first, so at most two frames are held at once.
  if (into) {
    ok = PxToBitmap24(io, Bitmap);
    Bitmap.Changed();
    return ok;
  }
  ok = PxToBitmap24(io, work);
  io.PxBitmap()->FreeImage(true);
  TakePixels(Bitmap, work);
  return ok;
}

namespace {

// Picture Index of the file, by its content, with whatever transparency the file stores: the
// readers give an alpha channel only where it is used (a BMP's or Targa's fourth bytes all 0, an
// icon's mask opaque everywhere, give none).
void DecodeKeepingAlpha(TPixoIO& IO, const std::string& FileName, int32_t Index) {
  TIOParamsVals& p = *IO.Params();
  p.SetImageIndex(Index);
  p.SetBMP_HandleTransparency(true);
  p.SetTIFF_LZWDecompFunc(PxGetGlobalSettings()->DefTIFF_LZWDECOMPFUNC());
  PxManageColours(p);
  IO.LoadFromFileAuto(FileName);
  if (!IO.Aborting()) PxTurnUpright(IO.PxBitmap(), p);
}

// What a PNG's header and the chunks before its pixels say of its transparency: 2 an alpha sample
// (grey or colour), 1 a tRNS chunk (a palette's alphas, or the one transparent grey or colour),
// 0 none.
int32_t PngStoresTransparency(const std::string& FileName) {
  std::ifstream f(FileName, std::ios::binary);
  uint8_t sig[8];
  if (!f.read(reinterpret_cast<char*>(sig), 8)) return 0;
  bool first = true;
  for (int32_t chunks = 0; chunks < 4096; ++chunks) {
    uint8_t h[8];
    if (!f.read(reinterpret_cast<char*>(h), 8)) return 0;
    const uint32_t len = static_cast<uint32_t>(h[0]) << 24 | static_cast<uint32_t>(h[1]) << 16 | static_cast<uint32_t>(h[2]) << 8 | h[3];
    const std::string type(reinterpret_cast<const char*>(h + 4), 4);
    if (first) {
      uint8_t ihdr[13];
      if (type != "IHDR" || len < 13 || !f.read(reinterpret_cast<char*>(ihdr), 13)) return 0;
      if (ihdr[9] == 4 || ihdr[9] == 6) return 2;
      f.seekg(static_cast<std::streamoff>(len) - 13 + 4, std::ios::cur);
      first = false;
      continue;
    }
    if (type == "tRNS") return len > 0 ? 1 : 0;
    if (type == "IDAT" || type == "IEND") return 0;
    f.seekg(static_cast<std::streamoff>(len) + 4, std::ios::cur);
  }
  return 0;
}

}  // namespace

bool IO_LoadPicturePx(TBitmap& Bitmap, const std::string& FileName) { return IO_LoadPictureIndex(Bitmap, FileName, 0); }

bool IO_LoadPictureFromBytes(TBitmap& Bitmap, const void* Data, size_t Size) {
  if (!Data || Size == 0) return false;
  if (Size > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw EOutOfMemory("The picture's data is too large");
  TPixoIO io;
  // A BMP's alpha as opening its file reads it.
  io.Params()->SetBMP_HandleTransparency(true);
  PxManageColours(*io.Params());
  try {
    io.LoadFromBuffer(Data, static_cast<int32_t>(Size), 0);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Not enough memory for the picture");
  }
  TPxBitmap* px = io.PxBitmap();
  if (io.Aborting() || !px || px->IsEmpty()) return false;
  PxTurnUpright(px, *io.Params());
  // Straight into Bitmap: a large picture is held twice at most, decoded and converted.
  try {
    if (px->HasAlphaChannel()) return PxToBitmap32(*px, Bitmap);
    return PxToBitmap24(io, Bitmap);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Not enough memory for the picture");
  }
}

bool IO_LoadPictureIndex(TBitmap& Bitmap, const std::string& FileName, int32_t Index, bool* Opaque) {
  if (Opaque) *Opaque = false;
  TPixoIO io;
  DecodeKeepingAlpha(io, FileName, Index);
  TPxBitmap* px = io.PxBitmap();
  if (io.Aborting() || !px || px->IsEmpty()) return false;
  if (Opaque) *Opaque = !px->HasAlphaChannel();
  // A picture read without an alpha channel (four samples opaque everywhere) is opaque.
  px->AlphaChannel();
  return PxToBitmap32(*px, Bitmap);
}

bool IO_LoadBitmap32(TBitmap& Bitmap, const std::string& FileName) {
  // The BMP codec reads every header and colour-mask layout, and gives the alpha channel only
  // where the file declares one; without it the picture is opaque.
  TPixoIO io;
  io.Params()->SetBMP_HandleTransparency(true);
  PxManageColours(*io.Params());
  io.LoadFromFile(FileName);
  TPxBitmap& px = *io.PxBitmap();
  if (io.Aborting() || px.IsEmpty()) return false;
  px.AlphaChannel();  // created opaque when the file has none
  return PxToBitmap32(px, Bitmap);
}

int64_t IO_CutAlphaAtHalf(TBitmap& Bitmap) {
  if (Bitmap.PixelFormat() != pf32bit) return 0;
  int64_t cut = 0;
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    auto* p = static_cast<uint8_t*>(Bitmap.ScanLine(y));
    for (int32_t x = 0; x < Bitmap.Width(); ++x, p += 4) {
      const uint8_t opacity = Alpha_SwapConvention(p[3]);
      if (opacity != 0 && opacity != 255) ++cut;
      if (opacity >= 128) {
        p[3] = Alpha_SwapConvention(255);
      } else {
        // One colour for all that is hidden: the palette goes to the pixels that show.
        p[0] = p[1] = p[2] = 0;
        p[3] = Alpha_SwapConvention(0);
      }
    }
  }
  return cut;
}

bool IO_LoadPNGOnBackground(TBitmap& Bitmap, const std::string& FileName) {
  TBitmap b32;
  if (!IO_LoadPicturePx(b32, FileName)) return false;
  FlattenOnBackground(b32, Bitmap);
  return true;
}

bool IO_LoadBMPOnBackground(TBitmap& Bitmap, const std::string& FileName) {
  TBitmap b32;
  if (!IO_LoadBitmap32(b32, FileName)) return false;
  FlattenOnBackground(b32, Bitmap);
  return true;
}

bool IO_IsAlphaPicture(const std::string& FileName, int32_t Index) {
  // By content: whatever the extension says, the file's own format stores the transparency.
  const int32_t type = DetectFileFormat(FileName, false);
  const int32_t png = type == iofmtPNG ? PngStoresTransparency(FileName) : 0;
  if (type == iofmtPNG && png != 1) return png == 2;
  if (type != iofmtGIF && type != iofmtTIFF && type != iofmtTGA && type != iofmtICO && type != iofmtBMP &&
      type != iofmtJP2 && type != iofmtJ2K && png != 1)
    return false;
  TPixoIO io;
  io.Params()->SetImageIndex(Index);
  ReadAsParams(io, FileName);
  const TIOParamsVals& p = *io.Params();
  if (p.FileType() == 0) return false;
  const int32_t spp = p.SamplesPerPixel();
  switch (type) {
    case iofmtBMP:
      // Four samples: read with the fourth as alpha, opaque where it is unused.
      return spp == 4;
    case iofmtGIF:
      // The frame's transparent colour.
      return p.GIF_FlagTranspColor();
    case iofmtTIFF:
      // An extra sample beside grey or RGB (CMYK has four samples of its own).
      if (spp != 2 && !(spp >= 4 && p.TIFF_PhotometInterpret() != ioTIFF_CMYK) && spp < 5) return false;
      break;
    case iofmtTGA:
      // Plain 24-bit pixels hold none.
      if (spp == 3 && p.BitsPerSample() == 8) return false;
      break;
    default:
      break;
  }
  // Whether the picture uses it: the header alone cannot tell (an unspecified extra sample, alpha
  // bytes all 0, an icon mask opaque everywhere, a PNG's transparent colour read onto its stated
  // background).
  TPixoIO full;
  DecodeKeepingAlpha(full, FileName, Index);
  TPxBitmap* px = full.PxBitmap();
  if (full.Aborting() || !px || px->IsEmpty() || !px->HasAlphaChannel()) return false;
  if (type != iofmtJP2 && type != iofmtJ2K) return true;
  // A JPEG 2000 opacity component may be opaque everywhere.
  return PxAlphaNotOpaque(*px);
}

bool IO_LoadPSDLayers(TPxLayersView& View, const std::string& FileName) {
  int32_t dpi = 0;
  return IO_LoadPSDLayers(View, FileName, dpi);
}

bool IO_LoadPSDLayers(TPxLayersView& View, const std::string& FileName, int32_t& Dpi) {
  TIOParamsVals params(nullptr);
  params.SetPSD_LoadLayers(true);
  PxManageColours(params);
  const bool ok = PxLoadPSDLayersIntoView(View, FileName, params);
  Dpi = params.DpiX() > 0 ? params.DpiX() : 120;
  return ok;
}

std::unique_ptr<TPxLayersView> IO_CreatePSDLayersView(const std::string& FileName) {
  auto view = std::make_unique<TPxLayersView>();
  try {
    if (!IO_LoadPSDLayers(*view, FileName) || view->Layers.empty()) return nullptr;
  } catch (const Exception&) {
    return nullptr;
  }
  return view;
}

void IO_PSDLayersViewBackground(const TPxLayersView& View, TBitmap& Bitmap) {
  TBitmap layer;
  int32_t lx = 0, ly = 0;
  // The first layer shows as the document has it: a hidden one not at all, the others at their
  // opacity over the editor's background grey.
  int32_t opacity = 255;
  if (!View.Layers.empty() && !View.Layers.front()->Bitmap->IsEmpty() && View.Layers.front()->Visible) {
    PxLayer_ToBitmap32(*View.Layers.front()->Bitmap, layer);
    lx = View.Layers.front()->PosX;
    ly = View.Layers.front()->PosY;
    opacity = static_cast<int32_t>(std::lround(std::clamp(View.Layers.front()->Transparency, 0.0, 1.0) * 255));
  }
  // A document's size is the project's; a background layer smaller than the document (or one
  // that is moved) must not shrink the picture.
  const int32_t w = View.Width > 0 ? View.Width : layer.Width();
  const int32_t h = View.Height > 0 ? View.Height : layer.Height();
  TBitmap out;
  out.SetPixelFormat(pf24bit);
  out.SetSize(std::max(w, 1), std::max(h, 1));
  for (int32_t y = 0; y < out.Height(); ++y) std::memset(out.ScanLine(y), BackgroundGrayLevel, out.RowBytes());
  for (int32_t y = std::max(ly, 0); y < std::min(ly + layer.Height(), out.Height()); ++y) {
    const auto* s = static_cast<const uint8_t*>(layer.ScanLine(y - ly));
    auto* d = static_cast<uint8_t*>(out.ScanLine(y));
    for (int32_t x = std::max(lx, 0); x < std::min(lx + layer.Width(), out.Width()); ++x) {
      const uint8_t* sp = s + (x - lx) * 4;
      const int32_t op = (Alpha_SwapConvention(sp[3]) * opacity + 127) / 255;
      for (int c = 0; c < 3; ++c)
        d[x * 3 + c] = static_cast<uint8_t>((sp[c] * op + d[x * 3 + c] * (255 - op) + 127) / 255);
    }
  }
  TakePixels(Bitmap, out);
}

void IO_LoadBitmapFromStream(TBitmap& Bitmap, TStream& Stream) {
  Stream.SetPosition(0);
  Bitmap.LoadFromStream(Stream);
}

void IO_SaveBitmapToStream(TBitmap& Bitmap, TStream& Stream) {
  Stream.SetPosition(0);
  Bitmap.SaveToStream(Stream);
}

void IO_CaptureScreen(int32_t X, int32_t Y, int32_t Width, int32_t Height, TBitmap& Bitmap) {
  if (Width == 0 || Height == 0) return;
  Bitmap.SetPixelFormat(pf24bit);
  Bitmap.SetSize(Width, Height);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QImage img = screen->grabWindow(0, X, Y, Width, Height).toImage().convertToFormat(QImage::Format_RGB888);
  for (int32_t y = 0; y < std::min(Height, img.height()); ++y) {
    const uchar* s = img.constScanLine(y);
    auto* d = static_cast<uint8_t*>(Bitmap.ScanLine(y));
    for (int32_t x = 0; x < std::min(Width, img.width()); ++x) {
      d[x * 3] = s[x * 3 + 2];
      d[x * 3 + 1] = s[x * 3 + 1];
      d[x * 3 + 2] = s[x * 3];
    }
  }
}

// ---------------------------------------------------------------- saving

bool IO_SaveGIFThroughVCL(TBitmap& Bitmap, const std::string& FileName, const TIO_GIFOptions& Options) {
  // No platform GIF class here: the front end's GIF writer with the same choices.
  auto io = IOOnCopyOf(Bitmap);
  TIOParamsVals& p = *io->Params();
  p.SetSamplesPerPixel(1);
  p.SetBitsPerSample(std::max(Options.Bits, 3));
  p.SetGIF_Dithered(Options.Dither);
  p.SetGIF_FlagTranspColor(Options.Transparent);
  const TColor c = static_cast<TColor>(Options.TransparentIndex);
  p.SetGIF_TranspColor(TRGB{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
  p.SetGIF_LZWCompFunc(PxGetGlobalSettings()->DefGIF_LZWCOMPFUNC());
  // The save's own choices of layout and background go with it.
  if (const TIOParamsVals* m = Options.Metadata) {
    p.SetGIF_Interlaced(m->GIF_Interlaced());
    p.SetGIF_Background(m->GIF_Background());
  }
  if (const TIOParamsVals* m = Options.Metadata) {
    for (const std::string& c : PxPictureComments(*m)) p.GIF_Comments()->Add(c);
    p.SetXMP_Info(m->XMP_Info());
    if (const TPXICC* icc = m->InputICCProfileOpt(); icc && icc->IsValid() && !icc->IsApplied() && icc->RawLength() >= 128)
      p.InputICCProfile()->LoadFromBuffer(icc->Raw(), icc->RawLength());
  }
  SaveToFileGIF(*io, FileName);
  return SavedOK(*io);
}

bool IO_SavePicture(TBitmap& Bitmap, const std::string& FileName, int32_t JpegQuality, bool Progressive, bool Dither,
                    bool GifTransparent, int32_t Bits, std::string* Error) {
  try {
    if (IsClass(FileName, ClassBMP)) {
      SaveStreamAtomically(FileName, [&](TStream& out) {
        Bitmap.SaveToStream(out);
        return true;
      });
      return true;
    }
    if (IsClass(FileName, ClassPNG)) {
      TBitmap b;
      if (Bits < 16) {
        ReduceToPalette(Bitmap, b, Bits);
      } else {
        b.Assign(Bitmap);
        // 16-bit platform pixels (5-6-5) have no PNG form: they are written as 24-bit.
        if (Bits == 16 || Bits == 24) b.SetPixelFormat(pf24bit);
        else if (Bits == 32) b.SetPixelFormat(pf32bit);
        if (b.PixelFormat() != pf8bit && b.PixelFormat() != pf24bit && b.PixelFormat() != pf32bit)
          b.SetPixelFormat(pf24bit);
      }
      TPngGraphic g;
      g.Image->CopyFromBmp(b, AlphaConst);
      g.SaveToFile(FileName);
      return true;
    }
    if (IsClass(FileName, ClassJPEG)) {
      // A 24-bit picture is written straight from the caller's rows: the JPEG writer only reads
      // them (other formats go through its own converted copy), so no frame is copied first.
      auto io = Bitmap.PixelFormat() == pf24bit ? TPixoIO::CreateFromBitmap(&Bitmap) : IOOnCopyOf(Bitmap);
      io->Params()->SetJPEG_Quality(JpegQuality);
      io->Params()->SetJPEG_Progressive(Progressive);
      SaveToFileJpeg(*io, FileName);
      if (!SavedOK(*io) && Error) *Error = "The JPEG file could not be written";
      return SavedOK(*io);
    }
    if (IsClass(FileName, ClassTIFF)) {
      auto io = IOOnCopyOf(Bitmap);
      SaveToFileTIFF(*io, FileName);
      if (!SavedOK(*io) && Error) *Error = "The TIFF file could not be written";
      return SavedOK(*io);
    }
    if (IsClass(FileName, ClassGIF)) {
      const TColor corner = Bitmap.Empty() ? 0 : Bitmap.PixelColor(0, 0);
      if (Bits == 8 && !GifTransparent) {
        TIO_GIFOptions o;
        o.TransparentIndex = static_cast<int32_t>(corner);
        o.Dither = Dither;
        o.Bits = Bits;
        const bool ok = IO_SaveGIFThroughVCL(Bitmap, FileName, o);
        if (!ok && Error) *Error = "The GIF file could not be written";
        return ok;
      }
      auto io = IOOnCopyOf(Bitmap);
      TIOParamsVals& p = *io->Params();
      if (GifTransparent) {
        p.SetGIF_TranspColor(TRGB{static_cast<uint8_t>(corner >> 16), static_cast<uint8_t>(corner >> 8),
                                  static_cast<uint8_t>(corner)});
        p.SetGIF_FlagTranspColor(true);
      }
      p.SetGIF_LZWCompFunc(PxGetGlobalSettings()->DefGIF_LZWCOMPFUNC());
      p.SetSamplesPerPixel(1);
      p.SetBitsPerSample(Bits);
      p.SetGIF_Interlaced(true);
      SaveToFileGIF(*io, FileName);
      if (!SavedOK(*io) && Error) *Error = "The GIF file could not be written";
      return SavedOK(*io);
    }
    auto io = IOOnCopyOf(Bitmap);
    io->SaveToFile(FileName);
    if (!SavedOK(*io) && Error) *Error = "The file could not be written in this format";
    return SavedOK(*io);
  } catch (const std::exception& e) {
    if (Error) *Error = e.what();
    return false;
  }
}

namespace {
// The metadata as the file stores it.
std::shared_ptr<TPixoIO> ReadMetadataAsStored(const std::string& FileName) {
  std::error_code ec;
  if (FileName.empty() || !std::filesystem::is_regular_file(FileName, ec)) return nullptr;
  std::string ext = std::filesystem::path(FileName).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Projects carry their own; a video's frames have none worth keeping.
  if (ext == ".zlp" || ext == ".zrv" || IsClass(FileName, ClassVideo)) return nullptr;
  // Contents no reader knows hold no metadata. What the file is, not its name, says how to read
  // it, as for its picture (a camera JPEG named "photo.bin" keeps its EXIF).
  const int32_t format = DetectFileFormat(FileName, false);
  // A camera raw keeps its metadata in a structure of its own kind, also where its picture is read
  // by another route (an old Canon's CRW as the JPEG it holds) or by none.
  uint8_t head[16] = {};
  {
    std::ifstream in(FileName, std::ios::binary);
    in.read(reinterpret_cast<char*>(head), sizeof head);
  }
  const bool rawOwn = CameraRAWOwnMetadataHeader(head, sizeof head);
  if (format == 0 && !rawOwn) return nullptr;
  auto io = std::make_shared<TPixoIO>();
  try {
    if (format != 0) io->ParamsFromFileFormat(FileName, format);
    if (rawOwn && !io->Params()->EXIF_HasEXIFData()) {
      // Only the raw's own: nothing of the JPEG read in its place (its density, an aspect) stays.
      auto own = std::make_shared<TPixoIO>();
      TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
      CameraRAWReadMetadata(fs, *own->Params());
      if (own->Params()->EXIF_HasEXIFData()) io = own;
    }
  } catch (const std::exception&) {
    return nullptr;
  }
  return io;
}
}  // namespace

std::shared_ptr<TPixoIO> IO_ReadMetadata(const std::string& FileName) {
  std::shared_ptr<TPixoIO> io = ReadMetadataAsStored(FileName);
  // Every load turns the picture by its orientation, so its metadata describes the turned one.
  if (io) PxTurnUpright(nullptr, *io->Params());
  return io;
}

std::string IO_MetadataToBytes(TPixoIO& Metadata, const std::string& WorkFolder) {
  TBitmap carrier;
  carrier.SetPixelFormat(pf24bit);
  carrier.SetSize(8, 8);
  std::unique_ptr<TPixoIO> io = TPixoIO::CreateFromBitmap(&carrier);
  io->AssignParams(Metadata);
  TIOParamsVals& p = *io->Params();
  p.SetBitsPerSample(8);
  p.SetSamplesPerPixel(3);
  p.SetJPEG_Quality(50);
  const std::string name = WorkFolder + "zl_metadata_carrier.jpg";
  std::string bytes;
  std::error_code ec;
  try {
    if (IO_SavePictureWithMetadata(carrier, name, io.get(), false)) {
      std::ifstream in(name, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  } catch (const std::exception&) {
    bytes.clear();
  }
  std::filesystem::remove(name, ec);
  return bytes;
}

std::shared_ptr<TPixoIO> IO_MetadataFromBytes(const std::string& Bytes, const std::string& WorkFolder) {
  if (Bytes.empty()) return nullptr;
  const std::string name = WorkFolder + "zl_metadata_carrier_in.jpg";
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    if (!out) return nullptr;
  }
  // What the project stored, also an orientation over pixels an older version kept unturned.
  std::shared_ptr<TPixoIO> io = ReadMetadataAsStored(name);
  std::error_code ec;
  std::filesystem::remove(name, ec);
  return io;
}

TIO_MetadataPieces IO_MetadataPieces(TPixoIO& Metadata) {
  TIO_MetadataPieces m;
  TIOParamsVals& p = *Metadata.Params();
  if (p.EXIF_HasEXIFData()) {
    std::vector<uint8_t> exif;
    PxSaveEXIFToBuffer(p, exif, true);
    m.Exif.assign(exif.begin(), exif.end());
  }
  if (const TPXICC* icc = p.InputICCProfileOpt(); icc && icc->RawLength() > 0)
    m.Icc.assign(reinterpret_cast<const char*>(icc->Raw()), static_cast<size_t>(icc->RawLength()));
  if (p.IPTC_Info()->Count() > 0) {
    TMemoryStream ms;
    p.IPTC_Info()->SaveToStream(ms);
    m.Iptc.assign(static_cast<const char*>(ms.Memory()), static_cast<size_t>(ms.Size()));
  }
  m.Xmp = p.XMP_Info();
  return m;
}

bool IO_MetadataWithPieces(std::shared_ptr<TPixoIO>& Meta, const TIO_MetadataPieces& Pieces) {
  if (Pieces.Exif.empty() && Pieces.Icc.empty() && Pieces.Iptc.empty() && Pieces.Xmp.empty()) return true;
  if (!Meta) Meta = std::make_shared<TPixoIO>();
  TIOParamsVals& p = *Meta->Params();
  if (!Pieces.Exif.empty()) {
    p.ResetEXIF();
    if (!PxLoadEXIFFromBuffer(reinterpret_cast<const uint8_t*>(Pieces.Exif.data()),
                              static_cast<int32_t>(Pieces.Exif.size()), p))
      return false;
  }
  if (!Pieces.Icc.empty()) p.InputICCProfile()->LoadFromBuffer(Pieces.Icc.data(), static_cast<int32_t>(Pieces.Icc.size()));
  if (!Pieces.Iptc.empty()) {
    TMemoryStream ms;
    ms.WriteBuffer(Pieces.Iptc.data(), static_cast<int64_t>(Pieces.Iptc.size()));
    ms.SetPosition(0);
    try {
      p.IPTC_Info()->LoadFromStream(ms);
    } catch (const EReadError&) {
      return false;
    }
  }
  if (!Pieces.Xmp.empty()) p.SetXMP_Info(Pieces.Xmp);
  return true;
}

bool IO_MetadataAssumesDpi(const TPixoIO& Metadata, int32_t X, int32_t Y) {
  const TIOParamsVals& p = *Metadata.Params();
  return p.DpiAssumed() && p.DpiX() == X && p.DpiY() == Y;
}

void IO_MetadataAssumeDpi(std::shared_ptr<TPixoIO>& Meta, int32_t X, int32_t Y) {
  if (!Meta) Meta = std::make_shared<TPixoIO>();
  Meta->Params()->SetAssumedDpi(X, Y);
}

std::shared_ptr<TPixoIO> IO_MetadataWithoutEXIF(TPixoIO& Metadata) {
  auto copy = std::make_shared<TPixoIO>();
  copy->AssignParams(Metadata);
  copy->Params()->ResetEXIF();
  return copy;
}

bool IO_MetadataKeepsICC(const TPixoIO& Metadata) {
  const TPXICC* icc = Metadata.Params()->InputICCProfileOpt();
  return icc && icc->DescribesSRGB();
}

std::vector<std::string> IO_MetadataTheTypeLeavesOut(const TIOParamsVals& P, const std::string& FileName, bool Plain) {
  std::string ext = ExtOf(FileName);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool anyMap = ext == ".pxm" || ext == ".ppm" || ext == ".pgm" || ext == ".pbm" || ext == ".pnm";
  // The types whose writers put none of a photo's metadata in the file; a BMP's and a PCX's
  // headers hold a resolution.
  const bool keepsResolution = !Plain && (IsClass(FileName, ClassBMP) || IsClass(FileName, ClassPCX));
  if (!Plain && !keepsResolution && !anyMap && !IsClass(FileName, ClassGIF) && !IsClass(FileName, ClassTGA) &&
      !IsClass(FileName, ClassICO))
    return {};
  // A GIF written with the photo's metadata keeps its XMP and profile in application extensions.
  const bool gifHolds = !Plain && IsClass(FileName, ClassGIF);
  std::vector<std::string> r;
  if (P.EXIF_HasEXIFData()) r.push_back("EXIF");
  if (P.IPTC_Info() && P.IPTC_Info()->Count() > 0) r.push_back("IPTC");
  if (!P.XMP_Info().empty() && !gifHolds) r.push_back("XMP");
  // A profile the pixels were converted through on opening no longer describes them: not theirs.
  if (const TPXICC* icc = P.InputICCProfileOpt();
      icc && icc->IsValid() && !icc->IsApplied() && icc->RawLength() >= 128 && !gifHolds)
    r.push_back("colour profile");
  // A resolution the file stated (one only assumed, or only in the EXIF, goes with nothing).
  if (!keepsResolution && !P.DpiAssumed()) r.push_back("resolution");
  return r;
}

std::vector<std::string> IO_JpegSegmentsTheTypeLeavesOut(const TIOParamsVals& P, const std::string& FileName) {
  std::vector<std::string> r;
  const TPxMarkerList* m = P.JPEG_MarkerList();
  std::string ext = ExtOf(FileName);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool codeStream = ext == ".j2k" || ext == ".j2c" || ext == ".jpc", other = codeStream || ext == ".psd" || ext == ".jp2";
  // The types that hold the rest of a photo's metadata; the others name what they leave of it.
  if (!m || !(other || IsClass(FileName, ClassPNG) || IsClass(FileName, ClassTIFF) || IsClass(FileName, ClassGIF)))
    return r;
  for (int32_t i = 0; i < m->Count(); ++i) {
    const uint8_t type = m->MarkerType(i);
    const auto* d = static_cast<const char*>(m->MarkerData(i));
    const std::string head(d, std::min<size_t>(m->MarkerLength(i), 40));
    const auto starts = [&head](const char* Id) { return head.rfind(Id, 0) == 0; };
    // A comment goes into a PNG's Comment text and a GIF's comment extension (a code stream, which
    // holds none of the photo's metadata, is said to hold none of it).
    if (type == 0xFE) {
      if (((other && !codeStream) || IsClass(FileName, ClassTIFF)) && std::find(r.begin(), r.end(), "comment") == r.end())
        r.push_back("comment");
      continue;
    }
    if (type < 0xE0 || type > 0xEF) continue;
    if ((type == 0xE0 && (starts("JFIF") || head.find("HEAP") != std::string::npos)) ||
        (type == 0xE1 && (starts("Exif") || starts("http://ns.adobe.com/xap/1.0/") || starts("http://ns.adobe.com/xmp/extension/"))) ||
        (type == 0xE2 && (starts("ICC_PROFILE") || starts("MPF"))) || (type == 0xED && starts("Photoshop 3.0")) ||
        type == 0xEE)
      continue;
    // Named by the segment and the identifier it starts with.
    std::string id;
    for (char c : head) {
      if (c == '\0' || !std::isprint(static_cast<unsigned char>(c)) || id.size() >= 16) break;
      id += c;
    }
    while (!id.empty() && id.back() == ' ') id.pop_back();
    const std::string name = "APP" + std::to_string(type - 0xE0) + (id.empty() ? "" : " " + id);
    if (std::find(r.begin(), r.end(), name) == r.end()) r.push_back(name);
  }
  return r;
}

std::vector<std::string> IO_J2000BoxesTheTypeLeavesOut(const TIOParamsVals& P, const std::string& FileName) {
  std::string ext = ExtOf(FileName);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".jp2") return {};
  return J2KBoxNames(P);
}

std::string IO_NamesText(const std::vector<std::string>& Names, const std::string& Last) {
  std::string t;
  for (size_t i = 0; i < Names.size(); ++i) t += (i == 0 ? "" : i + 1 == Names.size() ? Last : ", ") + Names[i];
  return t;
}

namespace {
// What the type of a file just written left out of the photo's metadata, for the save's words.
void NoteTypeLeftOut(const TIOParamsVals& P, const std::string& FileName) {
  const std::vector<std::string> left = IO_MetadataTheTypeLeavesOut(P, FileName);
  if (!left.empty()) PxEXIFNoteLeftOut("its " + IO_NamesText(left) + " (the type holds none)");
}
}  // namespace

bool IO_SavePictureWithMetadata(TBitmap& Bitmap, const std::string& FileName, TPixoIO* IO, bool DropICC) {
  if (!IO) return false;
  PxEXIFLeftOutClear();
  TIOParamsVals& p = *IO->Params();
  if (DropICC) {
    p.InputICCProfile()->Clear();
    p.OutputICCProfile()->Clear();
  }
  bool ok;
  if (IsClass(FileName, ClassGIF) && p.BitsPerSample() == 8) {
    TIO_GIFOptions o;
    o.Transparent = p.GIF_FlagTranspColor();
    const TRGB t = p.GIF_TranspColor();
    o.TransparentIndex = static_cast<int32_t>(t.r | (t.g << 8) | (t.b << 16));
    o.Dither = p.GIF_Dithered();
    o.Bits = p.BitsPerSample();
    o.Metadata = &p;
    ok = IO_SaveGIFThroughVCL(Bitmap, FileName, o);
  } else if (Bitmap.PixelFormat() == pf32bit && (IsClass(FileName, ClassPNG) || IsClass(FileName, ClassTIFF))) {
    // The alpha channel goes with the picture, through a front end of its own: the one given
    // may work on the 24-bit picture shown.
    ok = IO_SavePictureWithParams(Bitmap, *IO, FileName);
  } else {
    // A TIFF names the program that wrote it when the photo names none (with EXIF, the injection
    // below does the same).
    if (IsClass(FileName, ClassTIFF) && p.EXIF_Software().find_first_not_of(" \t") == std::string::npos)
      p.SetEXIF_Software(IO_SoftwareText);
    // The picture goes through the component with the parameters of the file it came from.
    CopyIntoIO(Bitmap, *IO);
    IO->SaveToFile(FileName);
    ok = !IO->Aborting();
  }
  if (ok) NoteTypeLeftOut(p, FileName);
  const bool jpeg = IsClass(FileName, ClassJPEG), tiff = IsClass(FileName, ClassTIFF);
  const bool injectEXIF = p.EXIF_HasEXIFData() && (jpeg || tiff);
  const bool injectIPTC = p.IPTC_Info()->Count() > 0 && jpeg;
  if (ok && (injectEXIF || injectIPTC))
    ok = IO_InjectMetadata(FileName, *IO, Bitmap, injectIPTC, injectEXIF, IO_SoftwareText);
  return ok;
}

std::string IO_LastSaveLeftOut() { return PxEXIFLeftOutText(); }

bool IO_SavePhotoWithMetadata(TBitmap& Bitmap, const std::string& FileName, TPixoIO& IO, const TPixoIO* Metadata) {
  return IO_SavePictureWithMetadata(Bitmap, FileName, &IO, !(Metadata && IO_MetadataKeepsICC(*Metadata)));
}

std::unique_ptr<TPixoIO> IO_PhotoSaveParams(TBitmap& Bitmap, const TPixoIO& Metadata, int32_t JpegQuality) {
  std::unique_ptr<TPixoIO> io = TPixoIO::CreateFromBitmap(&Bitmap);
  io->AssignParams(Metadata);
  io->Params()->SetJPEG_Quality(JpegQuality);
  return io;
}

int32_t IO_PageCount(const std::string& FileName) {
  switch (DetectFileFormat(FileName, false)) {
    case iofmtTIFF: return CountTIFFPages(FileName);
    case iofmtGIF: return CountGIFFrames(FileName);
    case iofmtDCX: return CountDCXPages(FileName);
    default: return 0;
  }
}

bool IO_ReplacePageInFile(TBitmap& Bitmap, const std::string& FileName, TPixoIO* IO, int32_t PageIndex) {
  std::unique_ptr<TPixoIO> own;
  if (!IO) {
    own = std::make_unique<TPixoIO>();
    IO = own.get();
  }
  // A 32-bit page keeps its alpha: its colours and alpha go to a front end of their own that
  // takes IO's parameters.
  std::unique_ptr<TPixoIO> withAlpha;
  if (Bitmap.PixelFormat() == pf32bit) {
    withAlpha = std::make_unique<TPixoIO>();
    withAlpha->AssignParams(*IO);
    Bitmap32ToPx(Bitmap, *withAlpha->PxBitmap());
    IO = withAlpha.get();
  } else {
    CopyIntoIO(Bitmap, *IO);
  }
  IO->Params()->SetImageIndex(PageIndex);  // every format's page index
  int32_t n = 0;
  switch (DetectFileFormat(FileName, false)) {
    case iofmtTIFF: n = ReplaceFileTIFF(*IO, FileName); break;
    case iofmtGIF: n = ReplaceFileGIF(*IO, FileName); break;
    case iofmtDCX: n = ReplaceFileDCX(*IO, FileName); break;
    default: return false;
  }
  return n > 0 && !IO->Aborting();
}

bool IO_InjectMetadata(const std::string& FileName, TPixoIO& IO, TBitmap& Bitmap, bool InjectIPTC, bool InjectEXIF,
                       const std::string& SoftwareText) {
  auto tmp = IOOnCopyOf(Bitmap);
  tmp->AssignParams(IO);
  TIOParamsVals& p = *tmp->Params();
  if (p.EXIF_HasEXIFData()) {
    // The photo's own Software (a camera's firmware, a scanner's program) stays; a photo without
    // one names the program that wrote it.
    if (p.EXIF_Software().find_first_not_of(" \t") == std::string::npos) p.SetEXIF_Software(SoftwareText);
    TPxBitmap* thumb = p.EXIF_Bitmap();
    const TPxBitmap* pic = tmp->PxBitmap();
    if (thumb && thumb->Width() > 0 && thumb->Height() > 0 && pic->Width() > 0 && pic->Height() > 0) {
      const int32_t t = std::max(thumb->Width(), thumb->Height());
      int32_t w, h;
      if (pic->Height() < pic->Width()) {
        w = t;
        h = static_cast<int32_t>(std::nearbyint(static_cast<double>(pic->Height()) / pic->Width() * t));
      } else {
        h = t;
        w = static_cast<int32_t>(std::nearbyint(static_cast<double>(pic->Width()) / pic->Height() * t));
      }
      // Made from the saved pixels, the thumbnail stands as they do: the orientation tag describes
      // both. It stays as given (pixels still as stored keep theirs); only a missing or unknown one
      // is written as 1 (0 would be an orientation no reader knows).
      p.UpdateEXIFThumbnail(std::max(1, w), std::max(1, h), rfFastLinear);
    }
    if (p.EXIF_Orientation() < 1 || p.EXIF_Orientation() > 8) p.SetEXIF_Orientation(1);
  }
  bool ok = true;
  if (IsClass(FileName, ClassJPEG)) {
    if (InjectEXIF) ok = InjectJpegEXIF(*tmp, FileName) && ok;
    if (InjectIPTC) ok = InjectJpegIPTC(*tmp, FileName) && ok;
  } else if (IsClass(FileName, ClassTIFF)) {
    if (InjectEXIF) ok = InjectTIFFEXIF(*tmp, FileName, 0) && ok;
  }
  return ok;
}

bool IO_SavePictureWithParams(TBitmap& Bitmap, TPixoIO& IO, const std::string& FileName) {
  PxEXIFLeftOutClear();  // what this save's writer leaves out, not an earlier one's
  TPixoIO tmp;
  tmp.AssignParams(IO);
  if (Bitmap.PixelFormat() == pf32bit) {
    Bitmap32ToPx(Bitmap, *tmp.PxBitmap());
  } else {
    TBitmap copy;
    copy.Assign(Bitmap);
    copy.SetPixelFormat(pf24bit);
    tmp.PxBitmap()->CopyFromTBitmap(&copy);
  }
  tmp.SaveToFile(FileName);
  if (tmp.Aborting()) return false;
  NoteTypeLeftOut(*tmp.Params(), FileName);
  return true;
}

bool IO_SavePNGWithAlpha(TBitmap& Bitmap, const std::string& FileName) {
  try {
    TPngGraphic g;
    g.Image->CopyFromBmp(Bitmap, AlphaConst);
    g.SaveToFile(FileName);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// ---------------------------------------------------------------- multi-frame files

bool IO_AskFrameRange(int32_t Count, const std::string& Title, int32_t& FirstFrame, int32_t& LastFrame,
                      int32_t& FrameCount, int32_t& Step) {
  if (!IO_FrameRangeQueryHook || Count < 1) return false;
  const double last = Count - 1;
  TIO_FrameRangeValue v[3] = {{"From", 0, last, 1, 0}, {"To", 0, last, 1, last}, {"Step", 1, last, 1, 10}};
  for (auto& x : v) x.Value = std::clamp(x.Value, x.Min, std::max(x.Min, x.Max));
  if (!IO_FrameRangeQueryHook(Title + " ", v)) return false;
  auto answer = [](const TIO_FrameRangeValue& x) {
    return static_cast<int32_t>(std::nearbyint(std::clamp(x.Value, x.Min, std::max(x.Min, x.Max))));
  };
  FirstFrame = answer(v[0]);
  LastFrame = answer(v[1]);
  Step = answer(v[2]);
  FrameCount = Count;
  return true;
}

void IO_QueryFramesImport(const std::string& FileName, int32_t& FirstFrame, int32_t& LastFrame, int32_t& FrameCount,
                          int32_t& Step) {
  FirstFrame = 0;
  LastFrame = 0;
  FrameCount = 1;
  if (IsClass(FileName, ClassGIF)) {
    TPixoIO io;
    ReadAsParams(io, FileName);
    if (io.Params()->FileType() != 0 && io.Params()->GIF_ImageCount() > 1)
      IO_AskFrameRange(io.Params()->GIF_ImageCount(), "Animated Gif", FirstFrame, LastFrame, FrameCount, Step);
  } else if (IsClass(FileName, ClassTIFF)) {
    TPixoIO io;
    ReadAsParams(io, FileName);
    if (io.Params()->FileType() != 0 && io.Params()->TIFF_ImageCount() > 1)
      IO_AskFrameRange(io.Params()->TIFF_ImageCount(), "MultiPage Tiff", FirstFrame, LastFrame, FrameCount, Step);
  } else if (IsClass(FileName, ClassVideo)) {
    TPixoIO io;
    const int32_t n = io.OpenMediaFile(FileName);
    io.CloseMediaFile();
    std::string ext = ExtOf(FileName);
    ext.erase(0, ext.find_first_not_of(' '));
    ext.erase(ext.find_last_not_of(' ') + 1);
    if (n > 1) IO_AskFrameRange(n, "Video " + ext, FirstFrame, LastFrame, FrameCount, Step);
  } else {
    // A JPEG or PNG holds one picture: its readers never count more, and reading its parameters
    // (a large PNG's whole chunk list) would cost what a third of its decoding does.
    if (const int32_t kind = DetectFileFormat(FileName, false); kind == iofmtJPEG || kind == iofmtPNG) return;
    // Any other file the front end finds more than one picture in (DICOM frames, DCX pages,
    // icon images) gets the same choice, under its format's name.
    TPixoIO io;
    try {
      ReadAsParams(io, FileName);
    } catch (const std::exception&) {
      return;  // the loading itself says what is wrong with the file
    }
    if (io.Params()->FileType() != 0 && io.Params()->ImageCount() > 1) {
      const std::string title = io.Params()->FileType() == iofmtDICOM ? "DICOM"
                                : io.Params()->FileType() == iofmtDCX ? "MultiPage Dcx"
                                : IsClass(FileName, ClassICO)         ? "Icon"
                                                                      : "Pictures of " + ExtOf(FileName);
      IO_AskFrameRange(io.Params()->ImageCount(), title, FirstFrame, LastFrame, FrameCount, Step);
    }
  }
}

bool IO_LoadPictureFrame(TBitmap& Bitmap, const std::string& FileName, int32_t& Dpi, const std::string& RawOptions,
                         int32_t FrameIndex) {
  Dpi = 120;
  bool ok = false;
  if (LoadFourChannelPicture(Bitmap, FileName, ok)) return ok;
  TBitmap work;
  TPixoIO io;
  // An empty bitmap (a new layer) takes a JPEG picture's rows straight from the decoder, so no
  // frame is copied afterwards (a colour layout the platform bitmap cannot hold is decoded beside
  // it and copied as before). Other readers, and any bitmap with pixels, keep the copy: the GIF
  // reader, for one, fills a platform bitmap differently.
  // The type by content, as the load below finds it (a few bytes read, no header parsed).
  const bool into = Bitmap.Empty() && DetectFileFormat(FileName, false) == iofmtJPEG;
  if (into) io.SetAttachedBitmap(&Bitmap);
  // Any other 24-bit picture is decoded into a platform bitmap of its own, handed to Bitmap at the
  // end without a copy.
  else if (io.PxBitmap())
    io.PxBitmap()->SetPlatformBitmapFor24Bit(true);
  TIOParamsVals& p = *io.Params();
  p.SetDefaultParams();
  if (IsClass(FileName, ClassTIFF)) {
    p.SetImageIndex(FrameIndex);
    p.SetTIFF_LZWDecompFunc(PxGetGlobalSettings()->DefTIFF_LZWDECOMPFUNC());
  } else if (IsClass(FileName, ClassGIF) || IsClass(FileName, ClassICO)) {
    p.SetImageIndex(FrameIndex);
  }
  IO_SetRawParams(p, RawOptions, false, false);
  if (IsClass(FileName, ClassVideo)) {
    if (io.OpenMediaFile(FileName) > 0) io.LoadFromMediaFile(FrameIndex);
    io.CloseMediaFile();
  } else {
    PxManageColours(p);
    io.LoadFromFileAuto(FileName);
    PxTurnUpright(io.PxBitmap(), p);
  }
  Dpi = p.DpiX();
  if (into) {
    ok = PxToBitmap24(io, Bitmap);
    Bitmap.Changed();
    return ok;
  }
  ok = PxToBitmap24(io, work);
  io.PxBitmap()->FreeImage(true);
  TakePixels(Bitmap, work);
  if (Bitmap.PixelFormat() != pf24bit) Bitmap.SetPixelFormat(pf24bit);
  return ok;
}

// ---------------------------------------------------------------- thumbnails-browser formats

void IO_InitThumbFormats() {
  IO_ThumbFormat_PNG = TTB_Browser_FileFormat{".png", "Custom PNG Implementation", false, false, IO_ThumbReadPNG, false};
  IO_ThumbFormat_ZLP =
      TTB_Browser_FileFormat{".zlp", "Zarvo Lumigrafter 7 Project File", false, false, IO_ThumbReadProject, false};
}

bool IO_ThumbReadPNG(bool& bCanSaveToDB, TPxBitmap* thePxBMP, const std::string& theFileName, int32_t) {
  bCanSaveToDB = true;
  if (!thePxBMP) return false;
  try {
    if (IsClass(theFileName, ClassPNG)) {
      TPixoIO probe;
      ReadAsParams(probe, theFileName);
      if (probe.Params()->FileType() != 0 && probe.Params()->SamplesPerPixel() == 4) {
        TBitmap flat;
        if (!IO_LoadPNGOnBackground(flat, theFileName)) return false;
        thePxBMP->CopyFromTBitmap(&flat);
        return true;
      }
    }
    auto io = TPixoIO::CreateFromBitmap(thePxBMP);
    io->LoadFromFile(theFileName);
    return !io->Aborting() && !thePxBMP->IsEmpty();
  } catch (const Exception&) {
    return false;  // the browser counts it as a thumbnail that could not be read
  }
}

bool IO_ThumbReadProject(bool&, TPxBitmap* thePxBMP, const std::string& theFileName, int32_t) {
  if (!thePxBMP || !IO_ProjectThumbReaderHook) return false;
  TBitmap thumb;
  if (!IO_ProjectThumbReaderHook(theFileName, thumb) || thumb.Empty()) return false;
  thePxBMP->CopyFromTBitmap(&thumb);
  return true;
}
