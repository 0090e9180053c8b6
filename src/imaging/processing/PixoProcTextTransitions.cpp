// Text drawn into the picture, slide-show transition frames, and the previews dialog around the
// selected area (the dialog itself comes from the user interface through a factory).
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

#include "imaging/core/PxGeometry.h"
#include "imaging/core/PxMask.h"
#include "imaging/core/PxProcBasics.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxColorReduce.h"
#include "imaging/processing/PxResample.h"
#include "imaging/processing/PxTransitions.h"
#include "platform/QtFont.h"

// Draws text into the picture, prepares and renders transition frames, and runs the previews
// dialog on a copy of the selected area. For text, Qt paints a coverage mask and Cover mixes the
// ink into the bitmap pixel by pixel. Transitions must be prepared first, because
// CreateTransitionBitmap renders from the engine kept in fTransition and throws when that is not
// ready. DoPreviews gets its dialog from the factory held here and writes a result back only after
// the dialog confirms.
TPxPreviewsDialogFactory PxPreviewsDialogFactory;

namespace {
// The text position for the special coordinates -901 .. -904 (margin m = a twentieth).
int32_t PlaceText(int32_t v, int32_t size, int32_t extent) {
  // For a size of 400 and an extent of 100, m is 20 and the four codes give 20, 150, 280 and 300.
  // Other values pass through as plain pixel positions, negative ones included.
  const int32_t m = size / 20;
  switch (v) {
    case -901: return m;
    case -902: return (size - extent) / 2;
    case -903: return size - extent - m;
    case -904: return size - extent;
    default: return v;
  }
}

// Colour c over the pixel by coverage a (0..255), in any format the container writes as RGB.
void Cover(TPxBitmap* B, int32_t x, int32_t y, TRGB c, int32_t a) {
  if (a <= 0) return;
  if (a >= 255) {
    B->SetPixels(x, y, c);
    return;
  }
  const TRGB p = B->GetPixels(x, y);
  // Adding 127 rounds to the nearest value: ink 200 over 101 at coverage 128 is (25600 + 12827 +
  // 127) / 255 = 151, where plain division would give 150.
  const auto mix = [a](uint8_t f, uint8_t b) { return static_cast<uint8_t>((f * a + b * (255 - a) + 127) / 255); };
  B->SetPixels(x, y, TRGB{mix(c.b, p.b), mix(c.g, p.g), mix(c.r, p.r)});
}
}  // namespace

void PxPreviewsDialogSize(int32_t FormWidth, int32_t FormHeight, int32_t PixelsPerInch, int32_t& Width,
                          int32_t& Height) {
  // The defaults scale from 538 by 435 at 96 pixels per inch; 144 gives 807 by 652, the half being
  // cut off. Each side falls back on its own when it is below 1.
  Width = FormWidth >= 1 ? FormWidth : static_cast<int32_t>(std::trunc(PixelsPerInch / 96.0 * 538));
  Height = FormHeight >= 1 ? FormHeight : static_cast<int32_t>(std::trunc(PixelsPerInch / 96.0 * 435));
}

void TPixoProc::TextOut(int32_t X, int32_t Y, const std::string& sText, TFont* AFont, int32_t Angle, bool bAntiAlias) {
  RunRegionOperation(0, "TextOut", [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
    TFont font;
    if (AFont) font.Assign(*AFont);
    QFont qf = MakeQFont(font);
    qf.setStyleStrategy(bAntiAlias ? QFont::PreferAntialias : QFont::NoAntialias);
    const QFontMetrics fm(qf);
    const QString text = QString::fromStdString(sText);
    const int32_t tw = fm.horizontalAdvance(text), th = fm.height();
    const int32_t W = B->Width(), H = B->Height();
    const int32_t x = PlaceText(X, W, tw), y = PlaceText(Y, H, th);
    // The text turns counter-clockwise on screen around its cell's top-left corner.
    QTransform turn;
    // QTransform applies the later call to the points first, so the text turns around its own
    // origin and is then moved to x, y. The angle is negated because Qt turns clockwise for
    // positive angles when y points down.
    turn.translate(x, y);
    turn.rotate(-Angle);
    // The margin of two pixels leaves room for glyph edges that spill over the cell. Clipping to
    // the bitmap keeps the coordinates given to Cover inside it.
    const QRect box = turn.mapRect(QRectF(0, 0, tw, th)).toAlignedRect().adjusted(-2, -2, 2, 2).intersected(QRect(0, 0, W, H));
    if (box.isEmpty() || text.isEmpty()) return;
    QImage cover(box.size(), QImage::Format_Alpha8);
    // A new QImage has undefined contents, so the coverage must be zeroed before the glyphs are
    // painted.
    cover.fill(0);
    {
      // The painter lives in its own block so that it has ended before the mask is read.
      QPainter p(&cover);
      p.setRenderHint(QPainter::TextAntialiasing, bAntiAlias);
      p.setRenderHint(QPainter::Antialiasing, bAntiAlias);
      // This shift brings the corner of box to the mask's origin; the true below combines the turn
      // with it instead of replacing it.
      p.translate(-box.left(), -box.top());
      p.setTransform(turn, true);
      p.setFont(qf);
      p.setPen(Qt::black);
      // drawText expects the baseline, so the ascent as y puts the top of the cell at 0.
      p.drawText(0, fm.ascent(), text);
    }
    const TColor c = font.Color();
    // TColor has red in its low byte while TRGB is filled blue first: 0x0080FF becomes b 0, g
    // 0x80, r 0xFF.
    const TRGB ink{static_cast<uint8_t>((c >> 16) & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF),
                   static_cast<uint8_t>(c & 0xFF)};
    for (int32_t yy = 0; yy < box.height(); ++yy) {
      const uchar* a = cover.constScanLine(yy);
      for (int32_t xx = 0; xx < box.width(); ++xx) Cover(B, box.left() + xx, box.top() + yy, ink, a[xx]);
    }
    B->UnMapAllRows();
  });
}

void TPixoProc::TextOut(int32_t X, int32_t Y, const std::string& sText, const std::string& sFontName,
                        int32_t iFontSize, TColor cFontColor, TFontStyles Style, int32_t Angle, bool bAntiAlias) {
  TFont font;
  font.SetName(sFontName);
  font.SetSize(iFontSize);
  font.SetColor(cFontColor);
  font.SetStyle(Style);
  TextOut(X, Y, sText, &font, Angle, bAntiAlias);
}

void TPixoProc::PrepareTransitionBitmaps(TBitmap* StartBitmap, TBitmap* EndBitmap, TPxTransitionType Effect,
                                         int32_t iWidth, int32_t iHeight, TColor BackgroundColor,
                                         TResampleFilter ResamplingFilter) {
  // The empty rectangles fail the size test in the longer method, so they are passed on without
  // being fitted.
  PrepareTransitionBitmapsEx(StartBitmap, EndBitmap, Effect, TRect{}, TRect{}, true, iWidth, iHeight, false,
                             BackgroundColor, ResamplingFilter, pxttLinear);
}

void TPixoProc::PrepareTransitionBitmapsEx(TBitmap* StartBitmap, TBitmap* EndBitmap, TPxTransitionType Effect,
                                           TRect StartRect, TRect EndRect, bool RectMaintainAspectRatio,
                                           int32_t iWidth, int32_t iHeight, bool bStretchSmall,
                                           TColor BackgroundColor, TResampleFilter ResamplingFilter,
                                           TPxTransitionTiming Timing) {
  // Pan and zoom uses the start picture alone, so only that effect may come without an EndBitmap.
  if (!StartBitmap || (!EndBitmap && Effect != pxttPanZoom)) return;
  if (!fTransition) fTransition = std::make_unique<TPxTransitionEngine>();
  const TColor background = BackgroundColor == static_cast<TColor>(-1) ? fBackground : BackgroundColor;
  const bool panZoom = Effect == pxttPanZoom;
  // One negative side discards both requested sizes. Pictures of 800 x 600 and 640 x 700 then give
  // 800 x 700; pan and zoom takes the start picture's size.
  if (iWidth < 0 || iHeight < 0) {
    iWidth = StartBitmap->Width();
    iHeight = StartBitmap->Height();
    if (!panZoom) iWidth = std::max(iWidth, EndBitmap->Width()), iHeight = std::max(iHeight, EndBitmap->Height());
  }
  if (iWidth <= 0 || iHeight <= 0) return;

  TPxBitmap full;
  if (panZoom) {
    // Pan and zoom needs the start picture at its original size, so it is copied before
    // StartBitmap is overwritten below.
    full.CopyFromTBitmap(StartBitmap);
    if (full.PixelFormat() != px24RGB) full.SetPixelFormat(px24RGB);
    if (RectMaintainAspectRatio)
      for (TRect* r : {&StartRect, &EndRect}) {
        if (r->Width() <= 0 || r->Height() <= 0) continue;
        TRect fitted;
        PxCenterImageInRect(*r, iWidth, iHeight, fitted, full.Height(), full.Width());
        *r = fitted;
      }
  }
  // A picture brought to the prepared size: fitted, centred, over the background.
  const auto sized = [&](TBitmap* Bitmap, TPxBitmap& Out) {
    TPxBitmap src;
    src.CopyFromTBitmap(Bitmap);
    // 1-bit pictures skip this shortcut even when the size matches, because they are widened by
    // Expand1BitTo24 below.
    if (src.Width() == iWidth && src.Height() == iHeight && src.PixelFormat() != px1g) {
      if (src.PixelFormat() != px24RGB) src.SetPixelFormat(px24RGB);
      Out.Assign(&src);
      return;
    }
    if (src.PixelFormat() == px1g) {
      TPxBitmap wide;
      Expand1BitTo24(&src, &wide);
      src.Assign(&wide);
    } else if (src.PixelFormat() != px24RGB) {
      src.SetPixelFormat(px24RGB);
    }
    Out.Allocate(iWidth, iHeight, px24RGB);
    Out.Fill(background);
    TRect fit;
    PxFitImageRect(src.Width(), src.Height(), iWidth, iHeight, 0, 0, bStretchSmall, true, true, true, 0, false, fit);
    const int32_t fw = fit.Width(), fh = fit.Height();
    if (fw <= 0 || fh <= 0) return;
    TPxBitmap scaled;
    if (fw != src.Width() || fh != src.Height()) {
      scaled.Allocate(fw, fh, px24RGB);
      ResampleBitmapTo(&src, &scaled, ResamplingFilter);
    } else {
      scaled.Assign(&src);
    }
    // The copied size is limited to the space right of and below the fitted corner, so the copy
    // cannot run past the prepared picture.
    scaled.CopyRectTo(&Out, 0, 0, fit.Left, fit.Top, std::min(fw, iWidth - fit.Left), std::min(fh, iHeight - fit.Top));
  };
  TPxBitmap start, end;
  sized(StartBitmap, start);
  // The caller's bitmaps are overwritten with the prepared pictures; a caller that still needs the
  // originals must keep copies.
  start.CopyToTBitmap(StartBitmap);
  if (!panZoom) {
    sized(EndBitmap, end);
    end.CopyToTBitmap(EndBitmap);
  }
  fTransition->Prepare(panZoom ? &full : &start, panZoom ? nullptr : &end, Effect, Timing, iWidth, iHeight,
                       StartRect, EndRect);
}

void TPixoProc::CreateTransitionBitmap(float TransitionProgress, TBitmap* DestBitmap) {
  if (!fTransition || !fTransition->Prepared()) throw Exception("Transition has not been prepared!");
  TPxBitmap frame;
  fTransition->Render(TransitionProgress, &frame);
  if (DestBitmap) frame.CopyToTBitmap(DestBitmap);
}

bool TPixoProc::DoPreviews(TPreviewEffects pe, bool IsResizeable, int32_t FormWidth, int32_t FormHeight,
                           int32_t FormLeft, int32_t FormTop) {
  bool confirmed = false;
  // The destructor makes DoFinishWork run on each way out, early returns and exceptions included.
  struct TFinish {
    TPixoProc* Self;
    ~TFinish() { Self->DoFinishWork(); }
  } finish{this};
  // Only a picture with both sides below 2 is refused; one of 1 x 50 goes on.
  if (!PrepareBitmap(0) || (fPxBitmap->Width() < 2 && fPxBitmap->Height() < 2) || !PxPreviewsDialogFactory) return false;
  int32_t x1, y1, x2, y2, polyCount;
  TPoint* poly;
  TPxMask* mask = nullptr;
  GetReSel(x1, y1, x2, y2, poly, polyCount, mask);
  x2 = std::min(x2, fPxBitmap->Width()), y2 = std::min(y2, fPxBitmap->Height());
  if (x2 <= x1 || y2 <= y1) return false;
  TPxBitmap source(x2 - x1, y2 - y1, fPxBitmap->PixelFormat());
  fPxBitmap->CopyPaletteTo(&source);
  // The dialog gets a copy of the area, so the picture itself stays as it is until a result is
  // accepted.
  fPxBitmap->CopyRectTo(&source, x1, y1, 0, 0, source.Width(), source.Height());
  if (TPxBitmap* a = fPxBitmap->AlphaChannelOpt()) {
    TPxBitmap* sa = source.AlphaChannel();
    a->CopyRectTo(sa, x1, y1, 0, 0, source.Width(), source.Height());
    sa->SyncFull();
  }
  if (source.PixelFormat() != px24RGB) source.SetPixelFormat(px24RGB);

  TPxPreviewsSettings s;
  s.Effects = pe;
  s.Resizeable = IsResizeable;
  s.FormWidth = FormWidth, s.FormHeight = FormHeight, s.FormLeft = FormLeft, s.FormTop = FormTop;
  s.Background = fBackground;
  s.LockPreview = (fPreviewsParams >> prppDefaultLockPreview) & 1;
  s.ShowResetButton = (fPreviewsParams >> prppShowResetButton) & 1;
  s.HardReset = (fPreviewsParams >> prppHardReset) & 1;
  // This flag is inverted: all pages are reset when the prppResetSelectedTab bit is clear.
  s.ResetAllPages = !((fPreviewsParams >> prppResetSelectedTab) & 1);
  s.Font = fPreviewFontEnabled ? fPreviewFont.get() : nullptr;
  s.FiltersInitialDir = fFiltersInitialDir;
  s.OnProgress = [this](TObject*, int32_t per) {
    if (OnProgress) OnProgress(this, per);
  };
  s.Log = fPreviewsLog.get();

  std::unique_ptr<IPxPreviewsDialog> dialog = PxPreviewsDialogFactory(this);
  if (!dialog) return false;
  // The handler runs after the dialog is created and before it executes, while it can still be
  // adjusted.
  if (OnPreview) OnPreview(this, dialog.get());
  TPxBitmap result;
  std::string undoCaption = "Previews";
  if (!dialog->Execute(&source, s, &result, undoCaption)) return false;
  // The dialog's lock state becomes the default for the next time.
  fPreviewsParams = static_cast<TPRPreviewsParams>(s.LockPreview ? fPreviewsParams | (1u << prppDefaultLockPreview)
                                                                 : fPreviewsParams & ~(1u << prppDefaultLockPreview));
  if (result.IsEmpty()) return false;
  // The undo step waits for the dialog because the dialog can set its caption, and it precedes
  // PrepareBitmap so that it is saved before the request for 24-bit.
  if (fAutoUndo) SaveUndoCaptioned(undoCaption, pxuImage);
  if (!PrepareBitmap(PxFormatSet({px24RGB}))) return false;
  if (result.PixelFormat() != px24RGB) result.SetPixelFormat(px24RGB);
  if (mask == nullptr || mask->IsEmpty()) {
    // The result may differ in size from the source, so the copy is limited both by it and by the
    // space from x1, y1 to the picture's edge.
    const int32_t w = std::min(result.Width(), fPxBitmap->Width() - x1), h = std::min(result.Height(), fPxBitmap->Height() - y1);
    result.CopyRectTo(fPxBitmap, 0, 0, x1, y1, w, h);
    if (TPxBitmap* ra = result.AlphaChannelOpt()) {
      TPxBitmap* da = fPxBitmap->AlphaChannel();
      ra->CopyRectTo(da, 0, 0, x1, y1, w, h);
      da->SyncFull();
    }
  } else {
    // With a selection mask the result is written through the mask, using the same flags as
    // ClearSel.
    mask->CopyPxBitmap(fPxBitmap, &result, false, true, false);
  }
  Update();
  confirmed = true;
  return confirmed;
}
