// Copying pictures to the clipboard and pasting them back, whole or into the selection.
#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <algorithm>
#include <memory>

#include "imaging/core/PxGeometry.h"
#include "imaging/core/PxMask.h"
#include "imaging/core/PxUtils.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxClipboard.h"
#include "imaging/processing/PxProcGeometry.h"
#include "imaging/processing/PxResample.h"

namespace {
// Writes the low byte first whatever the machine's byte order: 0x1234 becomes 34 12 00 00. The
// vector must already reach to at + 4.
void PutLE32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + static_cast<size_t>(i)] = static_cast<uint8_t>(x >> (8 * i));
}

// Null when the clipboard cannot be opened, so callers test the result before using it.
QClipboard* Board() { return PxOpenClipboard() ? QGuiApplication::clipboard() : nullptr; }

QByteArray Bytes(const std::vector<uint8_t>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

QByteArray RawBytes(TPxBitmap* B) {
  const int64_t n = B->CalcRAWSize();
  // An empty array stands for a picture that cannot be stored this way; PutPictureOnClipboard then
  // leaves the raw format out.
  if (n <= 0 || n > INT32_MAX) return {};
  QByteArray raw(static_cast<qsizetype>(n), '\0');
  B->SaveRAWToBufferOrStream(raw.data(), nullptr, false);
  return raw;
}

// The rectangle (x0, y0, w, h) of B (any format) as a PNG file for other programs: its colours in
// 24 bits and, where B has an alpha channel, that as the PNG's alpha. With a mask (in B's
// coordinates), what lies outside it is transparent too.
QByteArray PngBytes(TPxBitmap* B, int32_t x0, int32_t y0, int32_t w, int32_t h, TPxMask* Mask = nullptr) {
  if (w <= 0 || h <= 0 || x0 < 0 || y0 < 0 || x0 + w > B->Width() || y0 + h > B->Height()) return {};
  TPxBitmap converted;
  TPxBitmap* rgb = B;
  // The whole bitmap is converted, not just the rectangle, so that x0 and y0 stay valid for rgb.
  // Alpha is still read from B itself.
  if (B->PixelFormat() != px24RGB) {
    converted.Allocate(B->Width(), B->Height(), px24RGB);
    converted.CopyAndConvertFormat(B);
    rgb = &converted;
  }
  TPxBitmap* alpha = B->AlphaChannelOpt();
  // An image without alpha is enough when neither a channel nor a mask can make a pixel
  // transparent.
  QImage img(w, h, alpha || Mask ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (img.isNull()) return {};
  for (int32_t y = 0; y < h; ++y) {
    const TRGB* s = static_cast<const TRGB*>(rgb->GetScanLine(y0 + y)) + x0;
    const uint8_t* a = alpha ? static_cast<const uint8_t*>(alpha->GetScanLine(y0 + y)) + x0 : nullptr;
    auto* d = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      int32_t av = a ? a[x] : 255;
      if (Mask) {
        const int32_t m = Mask->GetPixel(x0 + x, y0 + y);  // a 1-bit mask gives its bit
        // Channel and mask are multiplied: alpha 200 under a mask value of 100 gives 20000 / 255 =
        // 78. A set bit of a 1-bit mask counts as 255, otherwise it would all but erase the pixel.
        av = av * (Mask->BitsPerPixel() == 1 ? (m != 0 ? 255 : 0) : std::clamp(m, 0, 255)) / 255;
      }
      d[x] = qRgba(s[x].r, s[x].g, s[x].b, av);
    }
  }
  rgb->UnMapAllRows();
  if (alpha) alpha->UnMapAllRows();
  QByteArray png;
  QBuffer buf(&png);
  if (!buf.open(QIODevice::WriteOnly) || !img.save(&buf, "PNG")) return {};
  return png;
}

// What the clipboard holds now, by format.
struct TClipContent {
  QByteArray raw, png, dib;
  // Tells that bytes are present, not that they can be decoded.
  bool Any() const { return !raw.isEmpty() || !png.isEmpty() || !dib.isEmpty(); }
};
// Copies the data out at once, because the QMimeData belongs to the clipboard and can be replaced.
// With no clipboard or no data, all members stay empty.
TClipContent ReadClipboard() {
  TClipContent c;
  QClipboard* cb = Board();
  if (!cb) return c;
  const QMimeData* d = cb->mimeData();
  if (!d) return c;
  if (d->hasFormat(kPxClipboardRawMime)) c.raw = d->data(kPxClipboardRawMime);
  if (d->hasFormat(kPxClipboardPngMime)) c.png = d->data(kPxClipboardPngMime);
  if (d->hasFormat(kPxClipboardDibMime)) c.dib = d->data(kPxClipboardDibMime);
  return c;
}

const uint8_t* U8(const QByteArray& a) { return reinterpret_cast<const uint8_t*>(a.constData()); }
size_t Len(const QByteArray& a) { return static_cast<size_t>(a.size()); }

// A nearest-pixel copy of P (and of its alpha channel) at w x h.
std::unique_ptr<TPxBitmap> Stretched(TPxBitmap* P, int32_t w, int32_t h) {
  auto s = std::make_unique<TPxBitmap>(w, h, P->PixelFormat());
  StretchNearest(P, s.get());
  // The alpha channel is scaled by the same method as the colours, so both stay aligned; the new
  // picture takes ownership of it.
  if (TPxBitmap* a = P->AlphaChannelOpt()) {
    auto sa = TPxBitmap::CreateAsAlphaChannel(w, h, pxMemory);
    StretchNearest(a, sa.get());
    s->SetAlphaChannel(std::move(sa));
  }
  return s;
}
// P in the pixel format (and palette) of Like, its alpha channel kept, for the copies that need
// one format on both sides.
void ConvertToFormatOf(TPxBitmap& P, TPxBitmap* Like) {
  if (P.PixelFormat() == Like->PixelFormat()) return;
  TPxBitmap conv(P.Width(), P.Height(), Like->PixelFormat());
  // The palette is put in place before the conversion, so that colours can be matched to the
  // entries Like uses.
  Like->CopyPaletteTo(&conv);
  conv.CopyAndConvertFormat(&P);
  // Alpha is carried over by its own step, since conv starts without the channel of P.
  if (TPxBitmap* a = P.AlphaChannelOpt()) conv.AlphaChannel()->AssignImage(a);
  P.Assign(&conv);
}

// Replaces the clipboard's content with the DIB (as a BMP file), the PNG when there is one (what
// other programs here paste, and the only one of the three they read alpha from) and the raw
// container of RawSource when given.
bool PutPictureOnClipboard(const std::vector<uint8_t>& DIB, TPxBitmap* RawSource, const QByteArray& Png) {
  QClipboard* cb = Board();
  // Without a DIB nothing is offered, and the clipboard keeps its content. A missing PNG or raw
  // container is no failure; that format is simply left out.
  if (!cb || DIB.empty()) return false;
  auto data = std::make_unique<QMimeData>();
  data->setData(kPxClipboardDibMime, Bytes(PxDIBToBMPFile(DIB)));
  if (!Png.isEmpty()) data->setData(kPxClipboardPngMime, Png);
  if (RawSource) {
    const QByteArray raw = RawBytes(RawSource);
    if (!raw.isEmpty()) data->setData(kPxClipboardRawMime, raw);
  }
  // The clipboard takes ownership of the data object, hence the release.
  cb->setMimeData(data.release());
  return true;
}
}  // namespace

// Puts the 14-byte file header in front of a DIB that starts with a 40-byte info header; anything
// shorter gives an empty result.
std::vector<uint8_t> PxDIBToBMPFile(const std::vector<uint8_t>& DIB) {
  if (DIB.size() < 40) return {};
  const uint32_t bits = DIB[14] | (DIB[15] << 8);
  uint32_t colours = DIB[32] | (DIB[33] << 8) | (DIB[34] << 16) | (static_cast<uint32_t>(DIB[35]) << 24);
  // A colour count of 0 means a full table at 8 bits or fewer, so 8 bits stands for 256 entries.
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  std::vector<uint8_t> f(14 + DIB.size());
  f[0] = 'B', f[1] = 'M';
  PutLE32(f, 2, static_cast<uint32_t>(f.size()));
  // Offset of the pixels, behind both headers and the colour table: 14 + 40 + 256 * 4 = 1078 for
  // 256 colours, 54 without a table.
  PutLE32(f, 10, 14 + 40 + colours * 4);
  std::copy(DIB.begin(), DIB.end(), f.begin() + 14);
  return f;
}

bool PxDecodeClipboardRaw(const uint8_t* Data, size_t Size, TPxBitmap* Bitmap) {
  if (!Data || Size == 0) return false;
  // Decoding goes into a temporary, so Bitmap keeps its content when the data turns out to be
  // unusable.
  TPxBitmap tmp;
  try {
    if (!tmp.LoadRAWFromBufferOrStream(Data, static_cast<int64_t>(Size), nullptr)) return false;
  } catch (const Exception&) {
    return false;  // a container that does not fit its block
  }
  if (tmp.IsEmpty()) return false;
  Bitmap->Assign(&tmp);
  return true;
}

bool PxDecodeClipboardPNG(const uint8_t* Data, size_t Size, TPxBitmap* Bitmap) {
  if (!Data || Size == 0 || Size > static_cast<size_t>(INT32_MAX)) return false;
  QImage img;
  if (!img.loadFromData(Data, static_cast<int>(Size), "PNG") || img.isNull()) return false;
  const bool alpha = img.hasAlphaChannel();
  // BGR888 has the byte order of px24RGB, so rows can be copied as they are. They are copied one
  // at a time because QImage pads its lines to four bytes.
  const QImage rgb = img.convertToFormat(QImage::Format_BGR888);
  if (rgb.isNull()) return false;
  auto out = std::make_unique<TPxBitmap>(rgb.width(), rgb.height(), px24RGB);
  if (out->IsEmpty()) return false;
  for (int32_t y = 0; y < rgb.height(); ++y)
    std::copy_n(rgb.constScanLine(y), 3 * static_cast<size_t>(rgb.width()), static_cast<uint8_t*>(out->GetScanLine(y)));
  if (alpha) {
    // Taken from the image as loaded, since the BGR888 version no longer holds any alpha.
    const QImage a = img.convertToFormat(QImage::Format_Alpha8);
    TPxBitmap* ac = out->AlphaChannel();
    for (int32_t y = 0; y < a.height(); ++y)
      std::copy_n(a.constScanLine(y), static_cast<size_t>(a.width()), static_cast<uint8_t*>(ac->GetScanLine(y)));
    ac->UnMapAllRows();
    ac->SyncFull();
  }
  out->UnMapAllRows();
  Bitmap->Assign(out.get());
  return true;
}

bool PxDecodeClipboardDIB(const uint8_t* Data, size_t Size, TPxBitmap* Bitmap) {
  // The size must cover the file header and the smallest info header. The decoder is then given
  // the data from the info header on.
  if (!Data || Size < 14 + 40 || Data[0] != 'B' || Data[1] != 'M') return false;
  return DecodeDIBToPxBitmap(Data + 14, Size - 14, Bitmap);
}

bool TPixoProc::IsClipboardAvailable() {
  // Metafiles have no renderer here, so they do not count.
  return ReadClipboard().Any();
}

bool TPixoProc::PutOnClipboard(const std::vector<uint8_t>& DIB, TPxBitmap* RawSource) {
  // No PNG is offered here, so transparency can travel only in the raw container, if RawSource is
  // given.
  return PutPictureOnClipboard(DIB, RawSource, {});
}

bool TPixoProc::CopyToClipboard(bool UseInternalFormat) {
  // The clipboard is tested first to avoid encoding a picture that could not be delivered.
  if (!PrepareBitmap(0) || !Board()) return false;
  const std::vector<uint8_t> dib = _CopyBitmaptoDIBEx(fPxBitmap, 0, 0, 0, 0, ImageDPIX(), ImageDPIY());
  return PutPictureOnClipboard(dib, UseInternalFormat ? fPxBitmap : nullptr, PngBytes(fPxBitmap, 0, 0, fPxBitmap->Width(), fPxBitmap->Height()));
}

void TPixoProc::PasteFromClipboard() {
  if (!PrepareBitmap(0)) return;
  const TClipContent c = ReadClipboard();
  TPxBitmap pasted;
  // Tried from richest to plainest; a format that is present but fails to decode falls through to
  // the next. The pasted picture replaces the whole current one, including its size.
  const bool ok = (!c.raw.isEmpty() && PxDecodeClipboardRaw(U8(c.raw), Len(c.raw), &pasted)) ||
                  (!c.png.isEmpty() && PxDecodeClipboardPNG(U8(c.png), Len(c.png), &pasted)) ||
                  (!c.dib.isEmpty() && PxDecodeClipboardDIB(U8(c.dib), Len(c.dib), &pasted));
  if (!ok) return;  // nothing usable: no undo entry either
  AutoSaveUndo("PasteFromClipboard");
  fPxBitmap->Assign(&pasted);
  Update();
}

void TPixoProc::PointPasteFromClip(int32_t x1, int32_t y1, bool MergeAlpha) {
  if (!PrepareBitmap(0)) return;
  const TClipContent c = ReadClipboard();
  TPxBitmap P;
  // The raw container, else a PNG, keep their alpha and go through the mask; a DIB has none.
  const bool raw = !c.raw.isEmpty(), png = !raw && !c.png.isEmpty();
  if (raw || png) {
    if (raw ? !PxDecodeClipboardRaw(U8(c.raw), Len(c.raw), &P) : !PxDecodeClipboardPNG(U8(c.png), Len(c.png), &P))
      return;
    AutoSaveUndo(PxFormatCaption("PointPasteFromClip %d, %d", x1, y1));
    ConvertToFormatOf(P, fPxBitmap);
    TPxMask mask;
    // The mask has the size of the picture and lets everything through; its inclusive bounds then
    // place the pasted picture at (x1, y1). Alpha narrows it further when MergeAlpha is set.
    mask.AllocateBits(fPxBitmap->Width(), fPxBitmap->Height(), 1);
    mask.Fill(255);
    mask.SetX1(x1), mask.SetY1(y1), mask.SetX2(x1 + P.Width() - 1), mask.SetY2(y1 + P.Height() - 1);
    if (MergeAlpha && P.HasAlphaChannel()) mask.CombineWithAlpha(P.AlphaChannel(), x1, y1, false);
    P.CopyWithMask2(fPxBitmap, &mask);
  } else if (!c.dib.isEmpty()) {
    if (!PxDecodeClipboardDIB(U8(c.dib), Len(c.dib), &P)) return;
    AutoSaveUndo(PxFormatCaption("PointPasteFromClip %d, %d", x1, y1));
    // Only the part that fits the picture.
    const int32_t sx = std::max(0, -x1), sy = std::max(0, -y1);
    const int32_t w = std::min(P.Width() - sx, fPxBitmap->Width() - std::max(x1, 0));
    const int32_t h = std::min(P.Height() - sy, fPxBitmap->Height() - std::max(y1, 0));
    if (w > 0 && h > 0) {
      ConvertToFormatOf(P, fPxBitmap);
      P.CopyRectTo(fPxBitmap, sx, sy, std::max(x1, 0), std::max(y1, 0), w, h);
    }
  } else {
    return;
  }
  Update();
}

void TPixoProc::PasteIntoSelection(bool MergeAlpha, bool Stretch, bool MaintainAspectRatio, const char* Caption) {
  int32_t x1, y1, x2, y2, polyCount;
  TPoint* poly;
  TPxMask* mask = nullptr;
  // Without a usable selection the paste replaces the whole picture, with the undo caption of
  // PasteFromClipboard instead of Caption.
  if (!GetReSel(x1, y1, x2, y2, poly, polyCount, mask) || mask == nullptr || mask->IsEmpty()) {
    PasteFromClipboard();
    return;
  }
  const TClipContent c = ReadClipboard();
  TPxBitmap P;
  // The raw container, else a PNG, keep their alpha and go through the mask; a DIB has none.
  const bool png = c.raw.isEmpty() && !c.png.isEmpty();
  // From here on raw means that the picture came with possible alpha, from either the container or
  // the PNG.
  const bool raw = !c.raw.isEmpty() || png;
  if (!c.raw.isEmpty() ? !PxDecodeClipboardRaw(U8(c.raw), Len(c.raw), &P)
      : png            ? !PxDecodeClipboardPNG(U8(c.png), Len(c.png), &P)
                       : c.dib.isEmpty() || !PxDecodeClipboardDIB(U8(c.dib), Len(c.dib), &P))
    return;
  if (P.Width() == 0 || P.Height() == 0) return;
  // x2 and y2 are exclusive here, so no 1 is added. Without MaintainAspectRatio the picture fills
  // this box even when Stretch is false; the flag has no effect when Stretch is true.
  int32_t w = x2 - x1, h = y2 - y1;
  if (!Stretch && MaintainAspectRatio) PxFitImageSize(P.Width(), P.Height(), w, h, false, false, w, h);
  if (w <= 0 || h <= 0) return;
  // Saved only once decoding and the size checks have succeeded, so a paste that does nothing
  // leaves no undo entry.
  AutoSaveUndo(Caption);
  ConvertToFormatOf(P, fPxBitmap);
  auto s = Stretched(&P, w, h);
  if (raw) {
    // Combined at the top left corner of the mask, where the scaled picture is placed; this
    // changes the selection's mask object itself.
    if (MergeAlpha && s->HasAlphaChannel()) mask->CombineWithAlpha(s->AlphaChannel(), mask->X1(), mask->Y1(), false);
    s->CopyWithMask2(fPxBitmap, mask);
  } else if (Stretch) {
    // Width and height are limited so the copy ends at the right and bottom edges of the picture.
    // This path fills the box without regard to the shape of the mask.
    s->CopyRectTo(fPxBitmap, 0, 0, x1, y1, std::min(w, fPxBitmap->Width() - x1), std::min(h, fPxBitmap->Height() - y1));
  } else {
    mask->CopyPxBitmap(fPxBitmap, s.get(), false, true, false);
  }
  Update();
}

void TPixoProc::SelPasteFromClipStretch(bool MergeAlpha) {
  if (!PrepareBitmap(0)) return;
  PasteIntoSelection(MergeAlpha, true, false, "SelPasteFromClipStretch");
}

void TPixoProc::SelPasteFromClip(bool MergeAlpha, bool MaintainAspectRatio) {
  if (!PrepareBitmap(0)) return;
  PasteIntoSelection(MergeAlpha, false, MaintainAspectRatio, "SelPasteFromClip");
}

bool TPixoProc::SelCopyToClip(bool UseInternalFormat) {
  if (!PrepareBitmap(0)) return false;
  int32_t x1, y1, x2, y2, polyCount;
  TPoint* poly;
  TPxMask* mask = nullptr;
  // With no selection the whole picture is copied.
  if (!GetReSel(x1, y1, x2, y2, poly, polyCount, mask)) return CopyToClipboard(UseInternalFormat);
  return CopySelection(x1, y1, x2, y2, mask, UseInternalFormat);
}

// Shared by copy and cut. A non-empty mask determines the area; otherwise the rectangle does, with
// x2 and y2 exclusive.
bool TPixoProc::CopySelection(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask* mask, bool UseInternalFormat) {
  if (!Board()) return false;
  const bool masked = mask != nullptr && !mask->IsEmpty();
  const std::vector<uint8_t> dib = masked ? SelectionToDIB(fPxBitmap, ImageDPIX(), ImageDPIY(), fBackground, mask)
                                          : _CopyBitmaptoDIBEx(fPxBitmap, x1, y1, x2, y2, ImageDPIX(), ImageDPIY());
  std::unique_ptr<TPxBitmap> sel;
  if (UseInternalFormat) {
    if (masked) {
      sel = std::make_unique<TPxBitmap>();
      fPxBitmap->CopyWithMask1(sel.get(), mask, 0);  // outside the mask cleared
    } else {
      // Cut at the picture's edge: x1 = 10 and x2 = 200 in a picture 100 wide give 90 columns. If
      // nothing remains, sel stays null and no raw container is offered.
      const int32_t w = std::min(x2, fPxBitmap->Width()) - x1, h = std::min(y2, fPxBitmap->Height()) - y1;
      if (w > 0 && h > 0) {
        sel = std::make_unique<TPxBitmap>(w, h, fPxBitmap->PixelFormat());
        fPxBitmap->CopyPaletteTo(sel.get());
        fPxBitmap->CopyRectTo(sel.get(), x1, y1, 0, 0, w, h);
      }
    }
  }
  const QByteArray png =
      masked ? PngBytes(fPxBitmap, mask->X1(), mask->Y1(), mask->X2() - mask->X1() + 1, mask->Y2() - mask->Y1() + 1, mask)
             : PngBytes(fPxBitmap, x1, y1, std::min(x2, fPxBitmap->Width()) - x1, std::min(y2, fPxBitmap->Height()) - y1);
  return PutPictureOnClipboard(dib, UseInternalFormat ? sel.get() : nullptr, png);
}

bool TPixoProc::SelCutToClip(bool UseInternalFormat) {
  if (!PrepareBitmap(0)) return false;
  int32_t x1, y1, x2, y2, polyCount;
  TPoint* poly;
  TPxMask* mask = nullptr;
  // Unlike SelCopyToClip, a missing selection ends the command here, so a cut does not clear the
  // whole picture.
  if (!GetReSel(x1, y1, x2, y2, poly, polyCount, mask)) return false;
  AutoSaveUndo("SelCutToClip");
  // The area is cleared only after the copy has succeeded; otherwise its content would be lost.
  if (!CopySelection(x1, y1, x2, y2, mask, UseInternalFormat)) return false;
  if (mask == nullptr || mask->IsEmpty()) {
    // FillRect takes inclusive corners, while the selection's are exclusive.
    fPxBitmap->FillRect(x1, y1, x2 - 1, y2 - 1, fBackground);
  } else {
    // A background-coloured box the size of the mask's bounds is copied through the mask, so
    // pixels of the rectangle outside its shape are kept. The palette goes in before the fill, so
    // the colour is matched against the picture's own entries.
    TPxBitmap box(mask->X2() - mask->X1() + 1, mask->Y2() - mask->Y1() + 1, fPxBitmap->PixelFormat());
    fPxBitmap->CopyPaletteTo(&box);
    box.Fill(fBackground);
    mask->CopyPxBitmap(fPxBitmap, &box, false, true, false);
  }
  Update();
  return true;
}
