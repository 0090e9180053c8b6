// The image container on canvases (screen and printer): whole pictures stretched in strips,
// rendering over what a canvas shows, device-independent bitmaps, DrawDib, and hint boxes.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxEXIF.h"
#include "imaging/core/PxProcBasics.h"
#include "imaging/core/PxRender.h"

namespace {
std::mutex gLogLock;
TPxPrintLogSink gLogSink;

// The sink is copied under the lock but called after it is released, so a sink may itself log or
// install another sink without deadlocking. In return, a sink that was just replaced can still
// receive one last line from a call already under way.
void Log(const std::string& Text) {
  TPxPrintLogSink sink;
  {
    std::lock_guard<std::mutex> lock(gLogLock);
    sink = gLogSink;
  }
  if (sink) sink(Text);
}

constexpr int64_t kMaxStripBytes = 41943040;  // 40 MiB per strip

}  // namespace

// For a positive Gamma the ends stay fixed at 0 and 255 and values above 1 lighten what lies
// between: with Gamma 2, entry 64 is sqrt(64 / 255) * 255 = 127.7, stored as 128. Gamma must not
// be 0, because the exponent is its reciprocal.
std::array<uint8_t, 256> GammaTable(double Gamma) {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i)
    t[static_cast<size_t>(i)] = ClampByte(static_cast<int32_t>(std::nearbyint(std::pow(i / 255.0, 1 / Gamma) * 255)));
  return t;
}

// An empty function switches the log off, since Log tests its copy before calling it.
void PxSetPrintLogSink(TPxPrintLogSink Sink) {
  std::lock_guard<std::mutex> lock(gLogLock);
  gLogSink = std::move(Sink);
}

// ------------------------------------------------------------------------------------------------
// device-independent bitmaps

std::unique_ptr<TBitmap> PxCopyBitmapToDIB(TPxBitmap* Image, int32_t SrcX, int32_t SrcY, int32_t Width,
                                           int32_t Height) {
  if (Image == nullptr || Image->IsEmpty()) return nullptr;
  // The start is moved into the image without shortening the request: SrcX -5 with Width 10 copies
  // columns 0 to 9, not 0 to 4. Only the far side cuts the size, so in an image 100 wide SrcX 95
  // with Width 20 gives 5 columns. The bitmap can therefore be smaller than asked for, and callers
  // must use its own size.
  const int32_t x0 = std::clamp(SrcX, 0, Image->Width() - 1), y0 = std::clamp(SrcY, 0, Image->Height() - 1);
  const int32_t w = static_cast<int32_t>(std::min<int64_t>(Width, int64_t{Image->Width()} - x0));
  const int32_t h = static_cast<int32_t>(std::min<int64_t>(Height, int64_t{Image->Height()} - y0));
  if (w <= 0 || h <= 0) return nullptr;
  const TPxPixelFormat pf = Image->PixelFormat();
  auto dib = std::make_unique<TBitmap>();
  // A failure while the bitmap is built, such as running out of memory, becomes a null result, so
  // callers need only test the pointer.
  try {
    if (pf == px1g) {
      dib->SetPixelFormat(pf1bit);
      dib->SetSize(w, h);
      // A clear bit shows black and a set bit white, matching the image's 1-bit grey meaning.
      dib->Palette() = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
      for (int32_t y = 0; y < h; ++y) {
        const auto* s = static_cast<const uint8_t*>(Image->GetScanLine(y0 + y));
        if (s == nullptr) continue;
        auto* d = static_cast<uint8_t*>(dib->ScanLine(y));
        std::memset(d, 0, static_cast<size_t>(dib->RowBytes()));
        // The rectangle may start in the middle of a byte, so the row is copied as a run of bits
        // from bit x0 and not by memcpy.
        CopyBitRun(d, s, 0, static_cast<int32_t>(std::min<int64_t>(Image->Rowlen(), 0x7FFFFFFF)), w, x0);
      }
    } else if (pf == px8g || pf == px8p) {
      dib->SetPixelFormat(pf8bit);
      dib->SetSize(w, h);
      auto& pal = dib->Palette();
      // The table has all 256 entries even when the image's palette is shorter, so every possible
      // pixel byte has a colour to look up.
      pal.assign(256, TRGBQuad{});
      for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        const TRGB c = pf == px8g ? TRGB{v, v, v} : (i < Image->PaletteLength() ? Image->GetPalette(i) : TRGB{});
        pal[static_cast<size_t>(i)] = TRGBQuad{c.b, c.g, c.r, 0};
      }
      for (int32_t y = 0; y < h; ++y) {
        const auto* s = static_cast<const uint8_t*>(Image->GetScanLine(y0 + y));
        if (s != nullptr) std::memcpy(dib->ScanLine(y), s + x0, static_cast<size_t>(w));
      }
    } else {
      dib->SetPixelFormat(pf24bit);
      dib->SetSize(w, h);
      // Bytes per source pixel, needed to step to column x0; the row conversion then writes three
      // bytes per pixel whatever the source format.
      const int32_t bytes = PxPixelFormatBits(pf) / 8;
      for (int32_t y = 0; y < h; ++y) {
        const auto* s = static_cast<const uint8_t*>(Image->GetScanLine(y0 + y));
        if (s != nullptr)
          PxRowToBGR(Image, pf, s + int64_t{x0} * bytes, w, static_cast<uint8_t*>(dib->ScanLine(y)));
      }
    }
  } catch (const std::exception&) {
    return nullptr;
  }
  // Rows are released only after the last one is copied, because the scan line pointers above
  // point into them.
  Image->UnMapAllRows();
  return dib;
}

// Works in place, so a second call corrects the picture again. One table serves all three
// channels, which makes their byte order irrelevant, and the padding at the end of each row is not
// touched.
void GammaCorrectDIB(TBitmap* DIB, double Gamma) {
  if (DIB == nullptr || DIB->PixelFormat() != pf24bit || DIB->Empty() || Gamma == 0) return;
  const auto t = GammaTable(Gamma);
  const auto n = static_cast<size_t>(DIB->Width()) * 3;
  for (int32_t y = 0; y < DIB->Height(); ++y) {
    auto* p = static_cast<uint8_t*>(DIB->ScanLine(y));
    for (size_t i = 0; i < n; ++i) p[i] = t[p[i]];
  }
}

void _DIBDrawTo(TCanvas* Canvas, TBitmap* DIB, int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t xDst,
                int32_t yDst, int32_t dxDst, int32_t dyDst) {
  if (Canvas == nullptr || DIB == nullptr || DIB->Empty()) return;
  // Nearest pixel, as the colour-on-colour stretch mode draws.
  Canvas->CopyRect(Bounds(xDst, yDst, dxDst, dyDst), *DIB->Canvas(), Bounds(xSrc, ySrc, dxSrc, dySrc));
}

void PrintPict(TCanvas* Canvas, int32_t x, int32_t y, TPxBitmap* Image, int32_t SrcX, int32_t SrcY, int32_t Width,
               int32_t Height) {
  Log("PrintPict: calling _CopyBitmaptoDIBEx");
  // A packed bitmap would be labelled 200 dots per inch; the platform bitmap carries no resolution.
  std::unique_ptr<TBitmap> dib = PxCopyBitmapToDIB(Image, SrcX, SrcY, Width, Height);
  Log("PrintPict: calling _DIBDrawTo");
  // The target size comes from the bitmap and not from Width and Height, so a rectangle cut at the
  // image's edge is still drawn one to one instead of being stretched.
  if (dib) _DIBDrawTo(Canvas, dib.get(), 0, 0, dib->Width(), dib->Height(), x, y, dib->Width(), dib->Height());
  Log("PrintPict: calling GlobalFree");
}

// ------------------------------------------------------------------------------------------------
// canvases

void TPxBitmap::RenderToCanvas(TCanvas* DestCanvas, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                               TResampleFilter Filter, double Gamma) {
  Log("TPxBitmap.RenderToCanvas: begin");
  if (DestCanvas == nullptr || Width() == 0 || Height() == 0 || dxDst <= 0 || dyDst <= 0) return;
  // Without a filter the whole picture is converted at its own size and the canvas does the
  // stretching. With one, the picture is first scaled to the target size in memory and then drawn
  // in strips without further scaling.
  if (Filter == rfNone) {
    Log("TPxBitmap.RenderToCanvas: filter=none, gamma=1, gamma=0");
    std::unique_ptr<TBitmap> dib = PxCopyBitmapToDIB(this, 0, 0, Width(), Height());
    if (dib) {
      // Both 1 and 0 mean no correction. Only pictures that became 24-bit bitmaps are changed, as
      // GammaCorrectDIB passes over the others.
      if (Gamma != 1 && Gamma != 0) GammaCorrectDIB(dib.get(), Gamma);
      Log("TPxBitmap.RenderToCanvas: calling _DIBDrawTo");
      _DIBDrawTo(DestCanvas, dib.get(), 0, 0, dib->Width(), dib->Height(), xDst, yDst, dxDst, dyDst);
    }
  } else {
    const int64_t L = PxRowLen64(dxDst, 24, fBitAlignment);
    // Rows per strip: a quarter of fMinFileSize divided by the length of a 24-bit row, at least 1
    // and at most the target height. With rows of 3000 bytes and fMinFileSize 12000000 this gives
    // 1000 rows. The loop below then lowers it until a strip fits kMaxStripBytes.
    int64_t n = std::max<int64_t>(1, std::min<int64_t>(dyDst, (fMinFileSize / 4) / std::max<int64_t>(L, 1)));
    while (n > 1 && L * n > kMaxStripBytes) --n;
    Log("TPxBitmap.RenderToCanvas: stripHeight=" + std::to_string(n));
    Log("TPxBitmap.RenderToCanvas: allocating " + std::to_string(dxDst) + "x" + std::to_string(dyDst));
    // Members that were not installed come back as nearest-pixel scalers, so the calls below need
    // no null test.
    const TPxRenderScalers& sc = PxGetRenderScalers();
    const TPxPixelFormat pf = PixelFormat();
    TPxBitmap stretched;
    bool ok;
    // Formats other than px1g and px24RGB keep their format and are stretched by nearest pixel,
    // whichever filter was asked for.
    if (pf != px1g && pf != px24RGB) {
      ok = stretched.Allocate(dxDst, dyDst, pf);
      Log("TPxBitmap.RenderToCanvas: _PxBmpStretchEx");
      if (ok) sc.PxBmpStretchEx(this, &stretched);
    } else if (pf == px1g) {
      // The two projecting filters yield 1-bit pixels, which also keeps them out of the gamma step
      // below; the other filters need grey levels and so a 24-bit target.
      ok = stretched.Allocate(dxDst, dyDst, Filter == rfProjectBW || Filter == rfProjectWB ? px1g : px24RGB);
      Log("TPxBitmap.RenderToCanvas: _Resample1BitEx");
      if (ok) sc.Resample1BitEx(this, &stretched, Filter);
    } else {
      ok = stretched.Allocate(dxDst, dyDst, px24RGB);
      Log("TPxBitmap.RenderToCanvas: _ResampleEx");
      if (ok) sc.ResampleEx(this, &stretched, nullptr, Filter);
    }
    if (ok) {
      if (stretched.PixelFormat() == px24RGB && Gamma != 1 && Gamma > 0) {
        Log("TPxBitmap.RenderToCanvas: gamma");
        const auto t = GammaTable(Gamma);
        const auto bytes = static_cast<size_t>(dxDst) * 3;
        for (int32_t y = 0; y < dyDst; ++y) {
          auto* p = static_cast<uint8_t*>(stretched.GetScanLine(y));
          if (p == nullptr) continue;
          for (size_t i = 0; i < bytes; ++i) p[i] = t[p[i]];
        }
        stretched.CloseWorkingWindow();
      }
      // Strips follow one another without gaps: a height of 2500 with n 1000 is drawn as 1000,
      // 1000 and 500 rows, after which the next height is 0 and the loop ends.
      int64_t s = 0, y = yDst;
      while (n > 0 && s < dyDst) {
        Log("TPxBitmap.RenderToCanvas: PrintPict y=" + std::to_string(s));
        PrintPict(DestCanvas, xDst, static_cast<int32_t>(y), &stretched, 0, static_cast<int32_t>(s), dxDst,
                  static_cast<int32_t>(n));
        y += n;
        // The next height must be worked out before s moves on, because it subtracts both the rows
        // already drawn and the strip just drawn.
        const int64_t next = std::min<int64_t>(dyDst - n - s, n);
        s += n;
        n = next;
      }
    }
  }
  Log("TPxBitmap.RenderToCanvas: end");
}

void TPxBitmap::DrawToCanvas(TCanvas* DestCanvas, int32_t xDst, int32_t yDst) {
  RenderToCanvas(DestCanvas, xDst, yDst, Width(), Height(), rfNone, 0);
}

void TPxBitmap::RenderToCanvasWithAlpha(TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                                        int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc,
                                        int32_t Transparency, TResampleFilter Filter,
                                        TPxRenderOperation RenderOperation, double Opacity) {
  if (Dest == nullptr || dxDst <= 0 || dyDst <= 0) return;
  // What the canvas shows goes into a 24-bit bitmap, is rendered over and goes back.
  TBitmap under;
  under.SetPixelFormat(pf24bit);
  under.SetSize(dxDst, dyDst);
  const TRect area = Bounds(xDst, yDst, dxDst, dyDst);
  // The canvas content has to be fetched before rendering, since the render operation combines the
  // picture with what lies beneath. The copy starts at (0, 0), so the render call uses that origin
  // and only the two canvas copies use the target position.
  under.Canvas()->CopyRect(Rect(0, 0, dxDst, dyDst), *Dest, area);
  RenderToTBitmapEx(&under, 0, 0, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, Transparency, Filter, RenderOperation, Opacity);
  Dest->CopyRect(area, *under.Canvas(), Rect(0, 0, dxDst, dyDst));
}

// ------------------------------------------------------------------------------------------------
// DrawDib

HDRAWDIB PxDrawDibOpen() {
  // Counting starts at 1 because 0 stands for no handle in the close and draw calls.
  static std::atomic<HDRAWDIB> next{1};
  return next++;
}

// A token owns nothing, so there is nothing to release.
bool PxDrawDibClose(HDRAWDIB hdd) { return hdd != 0; }

uint32_t PxDrawDibRealize(HDRAWDIB, TCanvas*, bool) { return 0; }

bool PxDrawDibDraw(HDRAWDIB hdd, TCanvas* Canvas, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                   const TBitmapInfoHeader256* lpbi, const void* lpBits, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                   int32_t dySrc, uint32_t) {
  if (hdd == 0 || Canvas == nullptr || lpbi == nullptr || lpBits == nullptr) return false;
  const int32_t w = lpbi->biWidth, bits = lpbi->biBitCount;
  const bool topDown = lpbi->biHeight < 0;
  const int32_t h = topDown ? -lpbi->biHeight : lpbi->biHeight;
  if (w <= 0 || h <= 0 || lpbi->biCompression != 0) return false;
  TPixelFormat pf;
  switch (bits) {
    case 1: pf = pf1bit; break;
    case 4: pf = pf4bit; break;
    case 8: pf = pf8bit; break;
    case 24: pf = pf24bit; break;
    case 32: pf = pf32bit; break;
    default: return false;
  }
  TBitmap dib;
  dib.SetPixelFormat(pf);
  dib.SetSize(w, h);
  if (bits <= 8) {
    const uint32_t entries = 1u << bits;
    // A count of 0 means a full table, and a larger count than the depth allows is cut to it. An
    // 8-bit bitmap with 16 colours has 16 entries read and the table then filled up to 256, so
    // higher pixel values still find an entry.
    const uint32_t used = lpbi->biClrUsed != 0 && lpbi->biClrUsed < entries ? lpbi->biClrUsed : entries;
    dib.Palette().assign(lpbi->bmiColors, lpbi->bmiColors + used);
    dib.Palette().resize(entries);
  }
  // Source rows are padded to 4 bytes: 5 pixels of 24 bits take 120 bits, giving (120 + 31) / 32 *
  // 4 = 16 bytes.
  const int64_t stride = (int64_t{w} * bits + 31) / 32 * 4;
  const auto n = static_cast<size_t>(std::min<int64_t>(stride, dib.RowBytes()));
  const auto* src = static_cast<const uint8_t*>(lpBits);
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(dib.ScanLine(y), src + (topDown ? y : int64_t{h} - 1 - y) * stride, n);
  // Negative sizes mean the whole source, or for the target the same size as the source. The
  // source must be settled first because the target takes its values.
  if (dxSrc < 0) dxSrc = w;
  if (dySrc < 0) dySrc = h;
  if (dxDst < 0) dxDst = dxSrc;
  if (dyDst < 0) dyDst = dySrc;
  _DIBDrawTo(Canvas, &dib, xSrc, ySrc, dxSrc, dySrc, xDst, yDst, dxDst, dyDst);
  return true;
}

// ------------------------------------------------------------------------------------------------
// hint boxes

void PxDrawHintBox(TCanvas* Canvas, int32_t& x, int32_t& y, const std::string& Text, TFont* Font, TBrush* Brush,
                   std::unique_ptr<TBitmap>& SaveBitmap, int32_t WidthLimit, int32_t HeightLimit, TColor FrameColor1,
                   TColor FrameColor2) {
  if (Canvas == nullptr) return;
  // Font and brush are set before measuring, as the box size depends on the font.
  if (Font != nullptr) Canvas->Font()->Assign(*Font);
  if (Brush != nullptr) Canvas->Brush()->Assign(*Brush);
  // The 12 extra pixels are 6 left free at the left and top plus 3 on each side between frame and
  // text. A text 100 wide gives bw 112, with the frame starting at x + 6 and the text running from
  // x + 9 to x + 109.
  const int32_t bw = Canvas->TextWidth(Text) + 12, bh = Canvas->TextHeight(Text) + 12;
  x = std::max(x, 0);
  y = std::max(y, 0);
  // The far limit is applied last and wins: a box wider than WidthLimit gets a negative x and
  // keeps its right end in view.
  x = std::min(x, WidthLimit - bw - 1);
  y = std::min(y, HeightLimit - bh - 1);
  // The background is saved before anything is drawn and covers the full bw by bh area, including
  // the unpainted 6 pixels at the left and top. To remove the box, copy it back at the x and y
  // returned here.
  SaveBitmap = std::make_unique<TBitmap>();
  SaveBitmap->SetPixelFormat(pf24bit);
  SaveBitmap->SetSize(bw, bh);
  SaveBitmap->Canvas()->CopyRect(Rect(0, 0, bw, bh), *Canvas, Bounds(x, y, bw, bh));
  Canvas->FillRect(Rect(x + 6, y + 6, x + bw, y + bh));
  PxDraw3DFrame(Canvas, x + 6, y + 6, x + bw - 1, y + bh - 1, FrameColor1, FrameColor2);
  Canvas->TextOut(x + 9, y + 9, Text);
}

void PxDrawHintBoxTransparent(TCanvas* Canvas, int32_t& x, int32_t& y, const std::string& Text,
                              const std::string& Text2) {
  if (Canvas == nullptr || Canvas->Bitmap() == nullptr) return;
  TFont* f = Canvas->Font();
  // These font settings stay on the canvas after the call, unlike the brush style and smoothing,
  // which are put back.
  f->SetName("Arial");
  f->SetSize(9);
  f->SetColor(clBlack);
  // Taking the wider text keeps the box the same width when a caller alternates between the two.
  const int32_t bw = std::max(Canvas->TextWidth(Text), Canvas->TextWidth(Text2)) + 12;
  const int32_t bh = Canvas->TextHeight(Text) + 12;
  x = std::max(x, 0);
  y = std::max(y, 0);
  // The light yellow brush ($60FFFF) with transparency 128 over the canvas.
  TBitmap* bmp = Canvas->Bitmap();
  const TColor fill = 0x60FFFF;
  constexpr int32_t a = 128;
  // The blend touches pixels directly, so its range is cut to the bitmap; x and y themselves are
  // only kept from going below 0.
  const int32_t x0 = std::max(x + 6, 0), x1 = std::min(x + bw, bmp->Width());
  const int32_t y0 = std::max(y + 6, 0), y1 = std::min(y + bh, bmp->Height());
  for (int32_t py = y0; py < y1; ++py)
    for (int32_t px = x0; px < x1; ++px) {
      const TColor d = bmp->PixelColor(px, py);
      // Weighted mean of fill and canvas, where adding 127 rounds to nearest: blue 96 over white
      // gives (96 * 128 + 255 * 127 + 127) / 255 = 175.
      const auto mix = [](int32_t c, int32_t b) { return static_cast<uint8_t>((c * a + b * (255 - a) + 127) / 255); };
      bmp->SetPixelColor(px, py, RGB(mix(GetRValue(fill), GetRValue(d)), mix(GetGValue(fill), GetGValue(d)),
                                     mix(GetBValue(fill), GetBValue(d))));
    }
  bmp->Changed();
  {
    // The library's smoothing canvas over the caller's, which keeps its own setting afterwards.
    const bool smooth = Canvas->AntiAlias;
    TPxCanvas px(Canvas);
    PxDraw3DFramePx(&px, x + 6, y + 6, x + bw - 1, y + bh - 1, clWhite, clGray);
    Canvas->AntiAlias = smooth;
  }
  const TBrushStyle old = Canvas->Brush()->Style();
  // A clear brush keeps the text from painting a solid background over the blended fill.
  Canvas->Brush()->SetStyle(bsClear);
  Canvas->TextOut(x + 9, y + 9, Text);
  Canvas->Brush()->SetStyle(old);
}
