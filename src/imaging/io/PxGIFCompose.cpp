/*
 * Builds the picture seen at one frame of an animated GIF by replaying the raw frames up to it on
 * a 24-bit canvas with alpha. Once PxInstallGIFComposition has wrapped the registered reader, a
 * normal load runs Compose, which calls the raw reader once per frame and assigns the result to
 * the caller's bitmap. Between passes it keeps the canvas, an optional saved copy and the previous
 * frame's area and action. The order within a pass matters: dispose of the previous frame, save
 * the canvas, create or grow it, then draw.
 */
#include "imaging/io/PxGIFCompose.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "imaging/core/PxBitmap.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxFileFormats.h"

namespace {

struct TArea {
  int32_t x = 0, y = 0, w = 0, h = 0;
};

// A 24-bit canvas with alpha of the given size, filled with Color and alpha Alpha.
void NewCanvas(TPxBitmap& C, int32_t W, int32_t H, TRGB Color, uint8_t Alpha) {
  C.Allocate(W, H, px24RGB);
  TPxBitmap* a = C.AlphaChannel();
  for (int32_t y = 0; y < H; ++y) {
    TRGB* p = static_cast<TRGB*>(C.GetScanLine(y));
    std::fill(p, p + W, Color);
    std::memset(a->GetScanLine(y), Alpha, static_cast<size_t>(W));
  }
  a->SetFull(Alpha == 255);
}

// Grows the canvas at its right and bottom; the new area gets Color, fully opaque.
void Enlarge(TPxBitmap& C, int32_t W, int32_t H, TRGB Color) {
  TPxBitmap big;
  NewCanvas(big, W, H, Color, 255);
  // The new size must not be below the old one in either direction, or these copies would run past
  // the rows of big; Compose passes the maximum of both.
  for (int32_t y = 0; y < C.Height(); ++y) {
    std::memcpy(big.GetScanLine(y), C.GetScanLine(y), static_cast<size_t>(C.Width()) * 3);
    std::memcpy(big.AlphaChannel()->GetScanLine(y), C.AlphaChannel()->GetScanLine(y), static_cast<size_t>(C.Width()));
  }
  C.Assign(&big);
}

void FillArea(TPxBitmap& C, const TArea& R, TRGB Color, uint8_t Alpha) {
  // Clips to the canvas, since a frame may lie partly outside it: x = -3 with w = 10 fills columns
  // 0 to 6.
  const int32_t x0 = std::max(0, R.x), y0 = std::max(0, R.y);
  const int32_t x1 = std::min(C.Width(), R.x + R.w), y1 = std::min(C.Height(), R.y + R.h);
  for (int32_t y = y0; y < y1; ++y) {
    TRGB* p = static_cast<TRGB*>(C.GetScanLine(y));
    auto* a = static_cast<uint8_t*>(C.AlphaChannel()->GetScanLine(y));
    for (int32_t x = x0; x < x1; ++x) {
      p[x] = Color;
      a[x] = Alpha;
    }
  }
}

// The frame drawn at (X, Y) with normal blending by its alpha; its alpha joins the canvas's.
void DrawFrame(TPxBitmap& C, TPxBitmap& F, int32_t X, int32_t Y) {
  TPxBitmap f24;
  TPxBitmap* src = &F;
  if (F.PixelFormat() != px24RGB) {
    f24.Allocate(F.Width(), F.Height(), px24RGB);
    f24.CopyAndConvertFormat(&F);
    src = &f24;
  }
  // Alpha is taken from the original frame even when the colours come from the 24-bit copy.
  TPxBitmap* fa = F.HasAlphaChannel() ? F.AlphaChannel() : nullptr;
  TPxBitmap* ca = C.AlphaChannel();
  for (int32_t y = 0; y < F.Height(); ++y) {
    const int32_t cy = Y + y;
    if (cy < 0 || cy >= C.Height()) continue;
    const TRGB* s = static_cast<const TRGB*>(src->GetScanLine(y));
    const uint8_t* sa = fa ? static_cast<const uint8_t*>(fa->GetScanLine(y)) : nullptr;
    TRGB* d = static_cast<TRGB*>(C.GetScanLine(cy));
    auto* da = static_cast<uint8_t*>(ca->GetScanLine(cy));
    for (int32_t x = 0; x < F.Width(); ++x) {
      const int32_t cx = X + x;
      if (cx < 0 || cx >= C.Width()) continue;
      const int32_t a = sa ? sa[x] : 255;
      if (a == 255) {
        d[cx] = s[x];
      } else if (a > 0) {
        // Integer blend: 200 over 100 at alpha 128 gives (200 * 128 + 100 * 127) / 255 = 150. At
        // alpha 0 the canvas pixel keeps its colour and alpha.
        d[cx].r = static_cast<uint8_t>((s[x].r * a + d[cx].r * (255 - a)) / 255);
        d[cx].g = static_cast<uint8_t>((s[x].g * a + d[cx].g * (255 - a)) / 255);
        d[cx].b = static_cast<uint8_t>((s[x].b * a + d[cx].b * (255 - a)) / 255);
      }
      da[cx] = static_cast<uint8_t>(std::max<int32_t>(da[cx], a));
    }
  }
  ca->SetFull(false);
}

void Compose(const TPxReadImageStream& Raw, TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& P,
             TProgressRec& Progress) {
  const int32_t requested = P.GIF_ImageIndex();
  const int64_t start = Stream.Position();
  TPxBitmap canvas;
  std::unique_ptr<TPxBitmap> saved;
  TArea prevArea;
  int32_t prevAction = 0;
  TPxPixelFormat framePF = px24RGB;
  int32_t count = 0;
  std::unique_ptr<TPxBitmap> single;
  // Carries only the abort flag, so the raw reads of a composed load can be cancelled but don't
  // each report their own progress.
  TProgressRec quiet;
  quiet.Aborting = Progress.Aborting;
  for (int32_t i = 0;; ++i) {
    P.SetImageIndex(i);
    // Every pass reads from the same start, because the raw reader picks its frame by index.
    Stream.SetPosition(start);
    auto frame = std::make_unique<TPxBitmap>();
    Raw(Stream, frame.get(), P, false, requested > 0 ? quiet : Progress);
    framePF = frame->PixelFormat();
    count = P.GIF_ImageCount();
    const bool aborted = Progress.Aborting && Progress.Aborting->load();
    if (frame->IsEmpty()) break;
    const int32_t needW = std::max(P.GIF_WinWidth(), frame->Width());
    const int32_t needH = std::max(P.GIF_WinHeight(), frame->Height());
    // The logical screen is the header's word: bounded like every decoded picture by the data
    // behind it (at most an LZW table's expansion), so a 65535 x 65535 screen over a tiny frame
    // is refused instead of allocated.
    // The frames were read already, so an empty stream here (a reader of its own) is no truncation.
    const int64_t data = Stream.Size() - start;
    if (count >= 2 && !PxCodecSizeAllowed(needW, needH, 32, data > 0 ? data : -1, 3 * 4096 * 8 / 3)) {
      if (Progress.Aborting) *Progress.Aborting = true;
      break;
    }
    const TRGB bg = P.GIF_Background();
    if (count >= 2) {
      if (i > 0) {
        // Runs before the save below, so a saved copy never contains a frame that was due to be
        // removed. Restoring the background also sets alpha to 0, leaving the area transparent.
        if (prevAction == ioGIF_RestorePrev && saved)
          canvas.Assign(saved.get());
        else if (prevAction == ioGIF_DrawBackground)
          FillArea(canvas, prevArea, bg, 0);
      }
      if (P.GIF_Action() == ioGIF_RestorePrev && !canvas.IsEmpty()) {
        saved = std::make_unique<TPxBitmap>();
        saved->Assign(&canvas);
      }
    }
    if (count >= 2) {  // a single frame is the picture itself, no canvas needed
      if (canvas.IsEmpty())
        NewCanvas(canvas, needW, needH, bg, 0);
      else if (canvas.Width() < needW || canvas.Height() < needH)
        Enlarge(canvas, std::max(canvas.Width(), needW), std::max(canvas.Height(), needH), bg);
      DrawFrame(canvas, *frame, P.GIF_XPos(), P.GIF_YPos());
    }
    // Remembered for the next pass, and taken before the resets below overwrite the parameters.
    prevArea = TArea{P.GIF_XPos(), P.GIF_YPos(), frame->Width(), frame->Height()};
    prevAction = P.GIF_Action();
    P.SetGIF_Action(ioGIF_DrawBackground);
    P.SetGIF_XPos(0);
    P.SetGIF_YPos(0);
    if (count < 2) single = std::move(frame);
    // Progress over the whole replay: frame 2 of 8 reports 25.
    if (requested > 0 && Progress.fOnProgress && count > 0)
      Progress.fOnProgress(Progress.Sender, static_cast<int32_t>(i * (100.0 / count)));
    // An index past the end stops at the last frame. An abort seen after the read still lets that
    // frame be drawn before the loop ends.
    if (aborted || i >= requested || i >= count - 1) break;
  }
  if (count >= 1) {
    if (single) {
      Bitmap->Assign(single.get());
    } else if (!canvas.IsEmpty()) {
      Bitmap->Assign(&canvas);
      // The canvas is 24-bit, so the result goes back to the pixel format of the last frame read.
      if (framePF != px24RGB) Bitmap->SetPixelFormat(framePF);
    }
  }
  // The loop used the image index as its counter; the caller gets its own value back.
  P.SetImageIndex(requested);
  if (TPixoIO* io = P.PixoIO()) {
    const TRGB c = P.GIF_FlagTranspColor() ? P.GIF_TranspColor() : P.GIF_Background();
    // TColor holds red in the low byte: r = 255, g = 128, b = 0 becomes 255 + 128 * 256 = 33023.
    io->SetBackground(static_cast<TColor>(c.r | (c.g << 8) | (c.b << 16)));
  }
}

}  // namespace

TPxReadImageStream PxGIFComposingReader(TPxReadImageStream Raw) {
  return [Raw](TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& P, bool Preview, TProgressRec& Progress) {
    if (Preview || !Bitmap || P.GIF_RAWLoad()) {
      Raw(Stream, Bitmap, P, Preview, Progress);
      return;
    }
    Compose(Raw, Stream, Bitmap, P, Progress);
  };
}

void PxInstallGIFComposition() {
  static std::mutex lock;
  static bool done = false;
  std::lock_guard<std::mutex> guard(lock);
  // A second pass would wrap the composing reader in itself. The flag is set only after
  // registration, so a call made before a GIF reader exists can be repeated later.
  if (done) return;
  const TPxCodecRoute r = PxCodecRoute(iofmtGIF);
  if (!r.ReadStream) return;
  PxRegisterCodec(iofmtGIF, PxGIFComposingReader(r.ReadStream), r.WriteStream, r.TryStream);
  done = true;
}
