#include "Zarvo_Editor_Clipboard.h"

#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <new>

#include "Zarvo_Editor_IO.h"
#include "Zarvo_Editor_ImageProc.h"
#include "Zarvo_Editor_LayerOps.h"
#include "Zarvo_Editor_Layers.h"
#include "Zarvo_Editor_Mask.h"
#include "Zarvo_Editor_ObjectRepository.h"
#include "Zarvo_Editor_Output.h"
#include "Zarvo_Editor_Project.h"
#include "Zarvo_Editor_UndoRing.h"
#include "Zarvo_Editor_WorkArea.h"
#include "Zarvo_types.h"

int32_t ClipboardContentKind = 0;
TNotifyEvent OnClipboard_Changed;

namespace {

constexpr const char* FunctionsUnit = "Zarvo_Editor_Functions";
constexpr const char* EmptySelectionText = "One dimension of the selection to be copied is zero";
constexpr const char* TooLargeText = "The picture on the clipboard is too large to open";
constexpr const char* UnreadableText = "The picture on the clipboard cannot be read: its data is damaged";
constexpr const char* LockErrorText =
    "CopyStreamFromClipboard: could not lock global handle obtained from clipboard!";

QMetaObject::Connection gWatch;

QClipboard* Board() {
  if (!qGuiApp) throw EInvalidOperation("The clipboard is not available without the application");
  return QGuiApplication::clipboard();
}

void ShowMessage(const std::string& Text) {
  if (OnEditor_ShowMessage) OnEditor_ShowMessage(Text);
}

const uint8_t* RowOf(const TBitmap& B, int32_t y) { return static_cast<const uint8_t*>(B.ScanLine(y)); }
uint8_t* RowOf(TBitmap& B, int32_t y) { return static_cast<uint8_t*>(B.ScanLine(y)); }

// The selection mask's level at a picture point (0 selected with AlphaConst 0); unselected outside.
uint8_t MaskLevel(int32_t x, int32_t y) {
  const TBitmap* m = SelectionMask ? SelectionMask->BMP() : nullptr;
  if (!m || x < 0 || y < 0 || x >= m->Width() || y >= m->Height()) return Mask_UncoveredLevel;
  const uint8_t* r = RowOf(*m, y);
  switch (m->PixelFormat()) {
    case pf8bit: return r[x];
    case pf24bit: return r[3 * x];
    case pf32bit: return r[4 * x + 3];
    default: return static_cast<uint8_t>(m->PixelColor(x, y) & 0xFF);
  }
}

bool MaskActive() { return SelectionMask && SelectionMask->Active; }

// A 24-bit w x h copy of Source from (L, T) on; what lies outside Source stays white.
void CopyRect24(const TBitmap& Source, int32_t L, int32_t T, int32_t w, int32_t h, TBitmap& Piece) {
  const TBitmap* src = &Source;
  TBitmap converted;
  if (Source.PixelFormat() != pf24bit) {
    converted.Assign(Source);
    converted.SetPixelFormat(pf24bit);
    src = &converted;
  }
  Piece.SetSize(0, 0);
  Piece.SetPixelFormat(pf24bit);
  Piece.SetSize(w, h);
  const int32_t x0 = std::max(L, 0), x1 = std::min(L + w, src->Width());
  if (x0 >= x1) return;
  for (int32_t y = std::max(T, 0); y < std::min(T + h, src->Height()); ++y)
    std::copy_n(RowOf(*src, y) + 3 * x0, 3 * (x1 - x0), RowOf(Piece, y - T) + 3 * (x0 - L));
}

// An opaque 32-bit piece of a 24-bit copy.
void MakeOpaque32(TBitmap& Piece) { Bitmap_AddAlpha(Piece, AlphaConst, 0, 0); }

// A w x h piece of Source from (L, T) on, 32-bit: a 32-bit source keeps its coverage (what lies
// outside it is uncovered), any other is opaque (white outside it). Colours stay as they are.
void CopyRect32(const TBitmap& Source, int32_t L, int32_t T, int32_t w, int32_t h, TBitmap& Piece) {
  if (Source.PixelFormat() != pf32bit) {
    CopyRect24(Source, L, T, w, h, Piece);
    MakeOpaque32(Piece);
    return;
  }
  Piece.SetSize(0, 0);
  Piece.SetPixelFormat(pf32bit);
  Piece.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* d = RowOf(Piece, y);
    for (int32_t x = 0; x < w; ++x) d[4 * x + 3] = AlphaNotConst;
  }
  const int32_t x0 = std::max(L, 0), x1 = std::min(L + w, Source.Width());
  if (x0 >= x1) return;
  for (int32_t y = std::max(T, 0); y < std::min(T + h, Source.Height()); ++y)
    std::copy_n(RowOf(Source, y) + 4 * x0, 4 * (x1 - x0), RowOf(Piece, y - T) + 4 * (x0 - L));
}

// The selection taken through the piece, whose corner is at At in the picture: each pixel keeps
// its coverage times the mask's level there (a piece of straight colours stays straight).
void ApplySelection(TBitmap& Piece, TPoint At) {
  if (!MaskActive()) return;
  for (int32_t y = 0; y < Piece.Height(); ++y) {
    uint8_t* p = RowOf(Piece, y);
    for (int32_t x = 0; x < Piece.Width(); ++x) {
      const uint32_t c = Alpha_SwapConvention(p[4 * x + 3]);
      const uint32_t m = Alpha_SwapConvention(MaskLevel(At.X + x, At.Y + y));
      p[4 * x + 3] = Alpha_SwapConvention(static_cast<uint8_t>(c * m / 255));
    }
  }
}

void AppendInt32(TStream& S, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
  S.WriteBuffer(b, 4);
}

int32_t ReadInt32(TStream& S) {
  uint8_t b[4];
  S.ReadBuffer(b, 4);
  return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

// A piece as an image for other programs: its coverage becomes the image's alpha.
QImage ToImage(const TBitmap& B) {
  const bool alpha = B.PixelFormat() == pf32bit;
  const TBitmap* src = &B;
  TBitmap converted;
  if (!alpha && B.PixelFormat() != pf24bit) {
    converted.Assign(B);
    converted.SetPixelFormat(pf24bit);
    src = &converted;
  }
  QImage img(src->Width(), src->Height(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  const int32_t bpp = alpha ? 4 : 3;
  for (int32_t y = 0; y < src->Height(); ++y) {
    const uint8_t* s = RowOf(*src, y);
    auto* d = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int32_t x = 0; x < src->Width(); ++x, s += bpp)
      d[x] = qRgba(s[2], s[1], s[0], alpha ? Alpha_SwapConvention(s[3]) : 255);
  }
  return img;
}

// An image from the clipboard as a 32-bit piece: an image with alpha keeps it as coverage, any
// other is fully covered.
void FromImage(const QImage& Image, TBitmap& B) {
  const bool alpha = Image.hasAlphaChannel();
  const QImage img = Image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  B.SetSize(0, 0);
  B.SetPixelFormat(pf32bit);
  B.SetSize(img.width(), img.height());
  for (int32_t y = 0; y < img.height(); ++y) {
    const auto* s = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    uint8_t* d = RowOf(B, y);
    for (int32_t x = 0; x < img.width(); ++x, d += 4) {
      d[0] = static_cast<uint8_t>(qBlue(s[x]));
      d[1] = static_cast<uint8_t>(qGreen(s[x]));
      d[2] = static_cast<uint8_t>(qRed(s[x]));
      d[3] = alpha ? Alpha_SwapConvention(static_cast<uint8_t>(qAlpha(s[x]))) : AlphaConst;
    }
  }
}

QByteArray StreamBytes(TStream& Stream) {
  const int64_t size = Stream.Size();
  QByteArray bytes;
  try {
    bytes.resize(static_cast<qsizetype>(size));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory");
  }
  Stream.SetPosition(0);
  if (size > 0) Stream.ReadBuffer(bytes.data(), size);
  Stream.SetPosition(0);
  return bytes;
}

constexpr const char* PngMime = "image/png";

// The image beside a piece for other programs: as an image and as a PNG file with its alpha,
// which is what programs here paste.
void AddImage(QMimeData& Data, const QImage& Image) {
  Data.setImageData(Image);
  QByteArray png;
  QBuffer buf(&png);
  if (buf.open(QIODevice::WriteOnly) && Image.save(&buf, "PNG")) Data.setData(QString::fromLatin1(PngMime), png);
}

// Replaces the clipboard's content with the block under Format (when given) and, when given, an
// image beside it.
void PutOnClipboard(const std::string& Format, TStream* Stream, const QImage* Image) {
  if (!Format.empty() && !Stream) throw Zarvo_AssertionError(FunctionsUnit, __LINE__);
  QClipboard* board = Board();
  auto data = std::make_unique<QMimeData>();
  if (!Format.empty()) data->setData(QString::fromStdString(Format), StreamBytes(*Stream));
  if (Image) AddImage(*data, *Image);
  board->setMimeData(data.release());  // the clipboard takes it
}

// The piece's coverage taken out of the active layer (or out of the background, which turns white
// there), after an undo entry of it.
void CutFromActiveLayer(const TBitmap& Piece, int32_t L, int32_t T) {
  const int32_t a = CurProject->activelayer();
  Undo_Save(a, false, false, -1);
  TBitmap target;
  int32_t ox = 0, oy = 0;
  if (a >= 1) {
    Layer_GetBitmap(false, a, target);
    ox = CurOutput->Img_Layer(a)->x();
    oy = CurOutput->Img_Layer(a)->y();
  } else {
    target.Assign(*CurOutput->Back_BMP());
    target.SetPixelFormat(pf24bit);
  }
  const int32_t bpp = a >= 1 ? 4 : 3;
  for (int32_t py = 0; py < Piece.Height(); ++py) {
    const int32_t ty = T + py - oy;
    if (ty < 0 || ty >= target.Height()) continue;
    const uint8_t* s = RowOf(Piece, py);
    uint8_t* d = RowOf(target, ty);
    for (int32_t px = 0; px < Piece.Width(); ++px) {
      const int32_t tx = L + px - ox;
      if (tx < 0 || tx >= target.Width()) continue;
      const uint32_t c = Alpha_SwapConvention(s[4 * px + 3]);
      uint8_t* p = d + static_cast<ptrdiff_t>(bpp) * tx;
      if (a >= 1) {
        const uint32_t cov = Alpha_SwapConvention(p[3]);
        p[3] = Alpha_SwapConvention(static_cast<uint8_t>(cov * (255 - c) / 255));
      } else {
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((p[k] * (255 - c) + 255 * c) / 255);
      }
    }
  }
  if (a >= 1)
    Layer_SetBitmap(a, target, true);
  else
    CurOutput->Back_BMP()->Assign(target);
  Output_InvalidateBuilt(Reb_SpecImgLayers, a, a);
}

}  // namespace

// ------------------------------------------------------------------ content and watching

int32_t Clipboard_ContentKind() {
  if (!qGuiApp) return 0;
  const QMimeData* md = QGuiApplication::clipboard()->mimeData();
  if (!md) return 0;
  if (md->hasImage() || !md->formats().filter(QRegularExpression(QStringLiteral("^image/"))).isEmpty()) return 1;
  if (md->hasFormat(QString::fromLatin1(Clipboard_PrivateFormat))) return 2;
  return 0;
}

void Clipboard_StartWatching() {
  Clipboard_StopWatching();
  if (!qGuiApp) return;
  gWatch = QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [] {
    ClipboardContentKind = Clipboard_ContentKind();
    if (OnClipboard_Changed) OnClipboard_Changed(nullptr);
  });
  ClipboardContentKind = Clipboard_ContentKind();
}

void Clipboard_StopWatching() {
  if (gWatch) QObject::disconnect(gWatch);
  gWatch = {};
}

// ------------------------------------------------------------------ copy and cut

void Clipboard_CopyOrCut(TBitmap& Bitmap, bool Cut, int32_t Slot, bool Plain) {
  if (!CurProject || !CurOutput || !ObjectContainer) return;
  Selection_CalcRect(true, true);
  const int32_t L = SelectionRect.Left, T = SelectionRect.Top;
  const int32_t w = SelectionRect.Right - L + 1, h = SelectionRect.Bottom - T + 1;
  if (w <= 0 || h <= 0) {
    ShowMessage(EmptySelectionText);
    return;
  }
  TBitmap piece;
  CopyRect32(Bitmap, L, T, w, h, piece);
  ApplySelection(piece, TPoint{L, T});
  ObjectContainer->SetObject(Slot, CurProject->Opt_NamingConventions_LayerFromCopy(), piece, TPoint{L, T});
  if (Cut && Bitmap.PixelFormat() == pf32bit) {
    // The cut takes what the selection covers, whatever the picture's own coverage there.
    TBitmap selected;
    CopyRect24(Bitmap, L, T, w, h, selected);
    MakeOpaque32(selected);
    ApplySelection(selected, TPoint{L, T});
    CutFromActiveLayer(selected, L, T);
  } else if (Cut) {
    CutFromActiveLayer(piece, L, T);
  }
  Clipboard_PutObject(Slot, Plain);
}

TBitmap& Clipboard_PictureToCopy(TBitmap& Holder) {
  if (CurProject && CurProject->LastSavedDepth == depth_32bits) {
    Project_ComposeLayersWithAlpha(Holder);
    return Holder;
  }
  return *CurOutput->Proj_BMP();
}

void Clipboard_CopySelection(TBitmap& Bitmap, int32_t Slot, bool Plain) {
  Clipboard_CopyOrCut(Bitmap, false, Slot, Plain);
}

void Clipboard_CutSelection(TBitmap& Bitmap, int32_t Slot) { Clipboard_CopyOrCut(Bitmap, true, Slot, false); }

void Clipboard_CopyLayerSelection(int32_t Lay_idx, int32_t Slot) {
  if (!CurProject || !CurOutput || !ObjectContainer || Lay_idx < 0 || Lay_idx > CurOutput->ImgLayers_Count()) return;
  Selection_CalcRect(true, true);
  int32_t l = SelectionRect.Left, t = SelectionRect.Top, r = SelectionRect.Right, b = SelectionRect.Bottom;
  TBitmap piece;
  // The piece's corner in the picture. A rectangle reaching beyond a layer is cut to the layer,
  // and the piece's place and its mask follow the layer's edge, where its pixels begin.
  TPoint at{l, t};
  if (Lay_idx >= 1) {
    const TZarvo_Output_Img_Layer* layer = CurOutput->Img_Layer(Lay_idx);
    TBitmap pic;
    Layer_GetBitmap(false, Lay_idx, pic);
    l = std::max(l - layer->x(), 0);
    t = std::max(t - layer->y(), 0);
    r = std::min(r - layer->x(), pic.Width() - 1);
    b = std::min(b - layer->y(), pic.Height() - 1);
    if (r - l + 1 <= 0 || b - t + 1 <= 0) {
      ShowMessage(EmptySelectionText);
      return;
    }
    Bitmap_Crop(pic, l, t, r + 1, b + 1);
    piece.Assign(pic);
    at = TPoint{layer->x() + l, layer->y() + t};
  } else {
    if (r - l + 1 <= 0 || b - t + 1 <= 0) {
      ShowMessage(EmptySelectionText);
      return;
    }
    CopyRect24(*CurOutput->Back_BMP(), l, t, r - l + 1, b - t + 1, piece);
    MakeOpaque32(piece);
  }
  ApplySelection(piece, at);
  ObjectContainer->SetObject(Slot, "Copied Op", piece, at);
  Clipboard_PutObject(Slot, false);
}

void Layer_CopyToObject(int32_t Lay_idx, int32_t Slot, bool ToClipboard) {
  if (!CurProject || !CurOutput || !ObjectContainer || Lay_idx < 0 || Lay_idx > CurOutput->ImgLayers_Count()) return;
  TBitmap pic;
  if (Lay_idx >= 1) {
    const TZarvo_Output_Img_Layer* layer = CurOutput->Img_Layer(Lay_idx);
    Layer_GetBitmap(true, Lay_idx, pic);
    ObjectContainer->SetObject(Slot, layer->Name(), pic, TPoint{layer->x(), layer->y()});
  } else {
    pic.Assign(*CurOutput->Back_BMP());
    pic.SetPixelFormat(pf24bit);
    MakeOpaque32(pic);
    ObjectContainer->SetObject(Slot, CurProject->Opt_NamingConventions_BackgroundLAyer() + "_Copy", pic, TPoint{0, 0});
  }
  if (ToClipboard) Clipboard_PutObject(Slot, false);
}

// ------------------------------------------------------------------ the clipboard

void Clipboard_PutObject(int32_t Slot, bool Plain) {
  if (!ObjectContainer || ObjectContainer->IsEmpty(Slot)) return;
  TZarvoObject o = ObjectContainer->GetObject(Slot, false);
  const TPoint at = ObjectContainer->GetObjectPosition(Slot);
  if (!o.Bmp || o.Bmp->Empty()) return;
  if (o.Bmp->PixelFormat() != pf32bit) Bitmap_SideBySideToAlpha(*o.Bmp);
  const QImage image = ToImage(*o.Bmp);
  if (Plain) {
    PutOnClipboard({}, nullptr, &image);
  } else {
    TMemoryStream block;
    o.Bmp->SaveToStream(block);
    AppendInt32(block, at.X);
    AppendInt32(block, at.Y);
    PutOnClipboard(Clipboard_PrivateFormat, &block, &image);
  }
  o.Check_FreeObject();
}

void CopyStreamToClipboard(const std::string& Format, TStream* Stream) {
  if (!Stream) throw Zarvo_AssertionError(FunctionsUnit, __LINE__);
  PutOnClipboard(Format, Stream, nullptr);
}

void CopyStreamFromClipboard(const std::string& Format, TStream* Stream) {
  if (!Stream) throw Zarvo_AssertionError(FunctionsUnit, __LINE__);
  const QMimeData* md = Board()->mimeData();
  const QString format = QString::fromStdString(Format);
  if (!md) throw Exception(LockErrorText);
  if (!md->hasFormat(format)) return;
  const QByteArray bytes = md->data(format);
  if (!bytes.isEmpty()) Stream->WriteBuffer(bytes.constData(), bytes.size());
  Stream->SetPosition(0);
}

bool Clipboard_GetObject(TZarvoObject& Object) {
  if (!Object.Bmp) Object.Bmp = std::make_shared<TBitmap>();
  const QMimeData* md = Board()->mimeData();
  if (!md) return false;
  // The program's own format first: its pieces come with an image beside them, which has lost
  // the place they were copied from.
  if (md->hasFormat(QString::fromLatin1(Clipboard_PrivateFormat))) {
    TMemoryStream block;
    CopyStreamFromClipboard(Clipboard_PrivateFormat, &block);
    TBitmap b;
    b.LoadFromStream(block);  // leaves the stream right after the bitmap
    if (block.Size() - block.Position() < 8)
      throw EReadError("The clipboard's picture block ends before the picture's position");
    const int32_t x = ReadInt32(block);
    const int32_t y = ReadInt32(block);
    if (b.PixelFormat() != pf32bit) {
      b.SetPixelFormat(pf24bit);
      MakeOpaque32(b);
    }
    Object.Bmp->Assign(b);
    Object.Position = TPoint{x, y};
    return true;
  }
  // Then the pictures' files other programs offer, read as the files open here: PNG, which keeps
  // alpha, before any other type.
  QStringList types = md->formats().filter(QRegularExpression(QStringLiteral("^image/")));
  types.removeAll(QString::fromLatin1(PngMime));
  if (md->hasFormat(QString::fromLatin1(PngMime))) types.prepend(QString::fromLatin1(PngMime));
  bool unreadable = false;
  for (const QString& type : types) {
    const QByteArray bytes = md->data(type);
    if (bytes.isEmpty()) continue;
    TBitmap& b = *Object.Bmp;
    try {
      if (!IO_LoadPictureFromBytes(b, bytes.constData(), static_cast<size_t>(bytes.size()))) {
        unreadable = true;
        continue;
      }
      if (b.PixelFormat() != pf32bit) MakeOpaque32(b);
    } catch (const EOutOfMemory&) {
      throw EInvalidGraphic(TooLargeText);
    } catch (const std::bad_alloc&) {
      throw EInvalidGraphic(TooLargeText);
    }
    return true;
  }
  // Last, an image the platform made of what the clipboard holds.
  if (md->hasImage()) {
    const QImage img = qvariant_cast<QImage>(md->imageData());
    if (!img.isNull()) {
      FromImage(img, *Object.Bmp);
      return true;
    }
  }
  if (unreadable) throw EInvalidGraphic(UnreadableText);
  return false;
}

void Clipboard_PasteAsLayer() {
  if (!ObjectContainer || !CurOutput) return;
  TZarvoObject o;
  o.Bmp = std::make_shared<TBitmap>();
  o.Position = TPoint{0, 0};
  if (!Clipboard_GetObject(o)) throw EInvalidGraphic("The clipboard holds no picture to paste");
  o.Name = "Clipboard";
  o.Referenced = false;
  ObjectContainer->SetObject(-2, o);
  o.Check_FreeObject();
  Object_PromoteToLayer(-2);
}
