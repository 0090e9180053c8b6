#include "browser/ThumbsBrowserThumbs.h"

#include <QAbstractFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTextBoundaryFinder>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>

#include "browser/ThumbsBrowserUtils.h"
#include "browser/ThumbsCache.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxFileFormats.h"
#include "imaging/io/PxScanlineConvert.h"
#include "imaging/processing/PixoProc.h"
#include "platform/Messages.h"

namespace {

// ---- icons: looked up through the icon theme on the main thread only (pixmaps belong to it),
// kept as images that any thread may copy.
std::mutex gIconM;
std::map<std::string, QImage> gIcons;

std::string IconKey(const std::string& FileName, bool bLarge) {
  return (bLarge ? "L:" : "S:") + (bLarge ? std::string("<folder>") : TB_ExtWithoutDot(FileName, true));
}

bool ImageToPx(const QImage& Src, TPxBitmap* Dest) {
  if (Src.isNull()) return false;
  const QImage im = Src.convertToFormat(QImage::Format_ARGB32);
  if (!Dest->Allocate(im.width(), im.height(), px24RGB)) return false;
  TPxBitmap* a = Dest->AlphaChannel();
  bool anyAlpha = false;
  for (int y = 0; y < im.height(); ++y) {
    const auto* s = reinterpret_cast<const QRgb*>(im.constScanLine(y));
    auto* d = static_cast<uint8_t*>(Dest->GetScanLine(y));
    auto* ar = static_cast<uint8_t*>(a->GetScanLine(y));
    for (int x = 0; x < im.width(); ++x) {
      d[x * 3] = static_cast<uint8_t>(qBlue(s[x]));
      d[x * 3 + 1] = static_cast<uint8_t>(qGreen(s[x]));
      d[x * 3 + 2] = static_cast<uint8_t>(qRed(s[x]));
      ar[x] = static_cast<uint8_t>(qAlpha(s[x]));
      anyAlpha |= qAlpha(s[x]) != 255;
    }
  }
  if (!anyAlpha) Dest->RemoveAlphaChannel(false, clWhite);
  return true;
}

QImage ThemeIcon(const std::string& FileName, bool bLarge) {
  const std::string key = IconKey(FileName, bLarge);
  {
    std::lock_guard<std::mutex> lk(gIconM);
    auto it = gIcons.find(key);
    if (it != gIcons.end()) return it->second;
  }
  if (!IsMainThread()) return QImage();
  QAbstractFileIconProvider provider;
  QIcon icon = bLarge ? provider.icon(QAbstractFileIconProvider::Folder)
                      : provider.icon(QFileInfo(QString::fromStdString(FileName)));
  if (icon.isNull()) icon = provider.icon(QAbstractFileIconProvider::File);
  const int side = bLarge ? 256 : 32;
  QImage im = icon.isNull() ? QImage() : icon.pixmap(side, side).toImage();
  std::lock_guard<std::mutex> lk(gIconM);
  gIcons[key] = im;
  return im;
}

// A 32 x 32 sheet with a red cross: what a file that cannot be shown gets when no icon is at hand.
void NotAPictureMark(TPxBitmap* B) {
  QImage im(32, 32, QImage::Format_RGB32);
  im.fill(Qt::white);
  {
    QPainter p(&im);
    p.setPen(QPen(QColor(110, 110, 110), 2));
    p.setBrush(QColor(236, 236, 236));
    p.drawRect(5, 2, 22, 28);
    p.setPen(QPen(QColor(200, 30, 30), 3));
    p.drawLine(10, 10, 22, 22);
    p.drawLine(22, 10, 10, 22);
  }
  if (!ImageToPx(im, B)) B->Allocate(0, 0, px24RGB);
}

// The part a cut-short file holds, with the "not a picture" mark in its lower right corner: the
// thumb says the file is damaged, as the editor does when it opens it.
void MarkIncomplete(TPxBitmap* B) {
  TPxBitmap mark;
  NotAPictureMark(&mark);
  if (B->PixelFormat() != px24RGB) B->SetPixelFormat(px24RGB);
  const int32_t w = std::min(mark.Width(), B->Width()), h = std::min(mark.Height(), B->Height());
  for (int32_t y = 0; y < h; ++y) {
    const auto* s = static_cast<const uint8_t*>(mark.GetScanLine(y));
    auto* d = static_cast<uint8_t*>(B->GetScanLine(B->Height() - h + y)) + (B->Width() - w) * 3;
    std::copy(s, s + w * 3, d);
  }
}

}  // namespace

std::string TB_CannotShowText(const std::string& Reason) {
  return Reason.empty() ? std::string() : "Cannot be shown: " + Reason;
}

// Looks up (on the main thread) the icons the load threads may need for these files.
void TB_PrepareShellIcons(const std::vector<std::string>& FileNames) {
  if (!IsMainThread()) return;
  ThemeIcon(std::string(), true);
  for (const std::string& f : FileNames) ThemeIcon(f, false);
}

// ---------------------------------------------------------------- resources

TTB_Thumb_GraphicResources::TTB_Thumb_GraphicResources()
    : fBg(std::make_unique<TPxBitmap>()), fChecked(std::make_unique<TPxBitmap>()),
      fUnChecked(std::make_unique<TPxBitmap>()), fInfo(std::make_unique<TPxBitmap>()),
      fRotate(std::make_unique<TPxBitmap>()), fFolderUp(std::make_unique<TPxBitmap>()) {}

TTB_Thumb_GraphicResources::~TTB_Thumb_GraphicResources() = default;

void TTB_Thumb_GraphicResources::Assign(const TTB_Thumb_GraphicResources& Source) {
  fBg->Assign(Source.fBg.get());
  fChecked->Assign(Source.fChecked.get());
  fUnChecked->Assign(Source.fUnChecked.get());
  fInfo->Assign(Source.fInfo.get());
  fRotate->Assign(Source.fRotate.get());
  fFolderUp->Assign(Source.fFolderUp.get());
}

void TTB_Thumb_GraphicResources::LoadDefaultPictures() {
  auto draw = [](int w, int h, const std::function<void(QPainter&)>& paint) {
    QImage im(w, h, QImage::Format_RGB32);
    im.fill(QColor(255, 0, 255));
    {
      QPainter p(&im);
      paint(p);
    }
    auto b = std::make_unique<TPxBitmap>();
    ImageToPx(im, b.get());
    return b;
  };
  auto box = [&](bool ticked) {
    return draw(13, 13, [ticked](QPainter& p) {
      p.fillRect(0, 0, 13, 13, Qt::white);
      p.setPen(Qt::black);
      p.drawRect(0, 0, 12, 12);
      if (ticked) {
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(3, 6, 5, 9);
        p.drawLine(5, 9, 10, 3);
      }
    });
  };
  fChecked = box(true);
  fUnChecked = box(false);
  fInfo = draw(12, 15, [](QPainter& p) {
    p.fillRect(0, 0, 12, 15, QColor(0, 90, 200));
    p.fillRect(5, 2, 2, 2, Qt::white);
    p.fillRect(5, 5, 2, 8, Qt::white);
  });
  fFolderUp = draw(391, 461, [](QPainter& p) {
    p.setBrush(QColor(240, 200, 80));
    p.setPen(QPen(QColor(150, 110, 20), 6));
    p.drawRect(30, 120, 330, 300);
    p.setBrush(QColor(60, 60, 60));
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygon({QPoint(195, 150), QPoint(285, 260), QPoint(105, 260)}));
    p.drawRect(170, 260, 50, 110);
  });
  TB_SetTransparentColor(fFolderUp.get(), 0xFF00FF);
  fBg = draw(336, 332, [](QPainter& p) { p.fillRect(8, 8, 320, 316, QColor(235, 235, 235)); });
  TB_SetTransparentColor(fBg.get(), 0xFF00FF);
  fRotate = draw(120, 20, [](QPainter& p) {
    for (int c = 0; c < 6; ++c) {
      const int x = c * 20;
      p.fillRect(x + 1, 1, 18, 18, c >= 3 ? QColor(120, 160, 230) : QColor(220, 220, 220));
      p.setPen(QPen(Qt::black, 2));
      const int k = c % 3;  // right, centre, left
      if (k == 0) p.drawArc(x + 4, 4, 12, 12, 90 * 16, -270 * 16);
      else if (k == 2) p.drawArc(x + 4, 4, 12, 12, 90 * 16, 270 * 16);
      else p.drawPoint(x + 10, 10);
    }
  });
  // The strip's frame is the transparent colour, as with the other pictures: no magenta on the buttons.
  TB_SetTransparentColor(fRotate.get(), 0xFF00FF);
}

// ---------------------------------------------------------------- TThumb

TThumb::TThumb() : fUniqueID(QUuid::createUuid()), fPxBitmap(std::make_unique<TPxBitmap>()) {
  fPxBitmap->Allocate(0, 0, px24RGB);
}

TThumb::~TThumb() = default;

void TThumb::Assign(const TThumb& S) {
  if (&S == this) return;
  fUniqueName = S.fUniqueName;
  fResampleFilter = S.fResampleFilter;
  fDisplayFilter = S.fDisplayFilter;
  fPxBitmap->Assign(S.fPxBitmap.get());
  fResources = S.fResources;
  fDrawMode = S.fDrawMode;
  fCanSaveToDB = S.fCanSaveToDB;
  fAdjourned = S.fAdjourned;
  fQued = S.fQued;
  fExplored = S.fExplored;
  fSourceType = S.fSourceType;
  fSearchRec = S.fSearchRec;
  fLoadFailReason = S.fLoadFailReason;
  fAttachedWIAItem = S.fAttachedWIAItem;
  fSourceHasExif = S.fSourceHasExif;
  fSourceFilePath = S.fSourceFilePath;
  fSourceFileExtension = S.fSourceFileExtension;
  fSourceFileName = S.fSourceFileName;
  fSourceFileNameShort = S.fSourceFileNameShort;
  fSourceFileDate = S.fSourceFileDate;
  fSourceExifFileDate = S.fSourceExifFileDate;
  fSourceExif_XPTitle = S.fSourceExif_XPTitle;
  fSourceExif_XPAuthor = S.fSourceExif_XPAuthor;
  fSourceExif_XPComments = S.fSourceExif_XPComments;
  fSourceFileSize = S.fSourceFileSize;
  fSourceFileWidth = S.fSourceFileWidth;
  fSourceFileHeight = S.fSourceFileHeight;
  fSourceFileRes = S.fSourceFileRes;
  fSizeOnScreen = S.fSizeOnScreen;
  fSizeOffScreen = S.fSizeOffScreen;
  fBackColor = S.fBackColor;
  fBackSelectedColor = S.fBackSelectedColor;
  fCaptionFontColor = S.fCaptionFontColor;
  fCaptionSelectedFontColor = S.fCaptionSelectedFontColor;
  fFrameColor = S.fFrameColor;
  fFrameColorSelected = S.fFrameColorSelected;
  fFrameSize = S.fFrameSize;
  fOffscreenWidth = S.fOffscreenWidth;
  fOffScreenHeight = S.fOffScreenHeight;
  fDisplayedWidth = S.fDisplayedWidth;
  fDisplayedHeight = S.fDisplayedHeight;
  fTotalWidth = S.fTotalWidth;
  fTotalHeight = S.fTotalHeight;
  fTryReadExplorerThumb = S.fTryReadExplorerThumb;
}

void TThumb::SetNilBitmap() {
  fPxBitmap->FreeImage(true);
  fPxBitmap->Allocate(0, 0, px24RGB);
}

void TThumb::SetResources(TTB_Thumb_GraphicResources* V) {
  fResources = V;
  RefreshDimensions();
}
void TThumb::SetSizeOnScreen(uint32_t V) {
  fSizeOnScreen = V;
  RefreshDimensions();
}
void TThumb::SetSizeOffScreen(uint32_t V) {
  fSizeOffScreen = V;
  RefreshDimensions();
}
void TThumb::SetFrameSize(uint32_t V) {
  fFrameSize = V;
  RefreshDimensions();
}

void TThumb::SetSourceFileName(const std::string& V) {
  fSourceFileName = V;
  fSourceFileNameShort = TB_ExtractFileName(V);
  fSourceFilePath = TB_ExtractFilePath(V);
  fSourceFileExtension = TB_ExtractFileExt(V);
}

void TThumb::ComputeOffScreenSize(int32_t& w, int32_t& h) const {
  const int32_t S = static_cast<int32_t>(fSizeOffScreen);
  if (w <= S && h <= S) return;
  if (h >= w) {
    w = TB_Round(static_cast<double>(w) * S / h);
    h = S;
  } else {
    h = TB_Round(static_cast<double>(h) * S / w);
    w = S;
  }
  if (w < 1) w = 1;
  if (h < 1) h = 1;
}

void TThumb::AfterRetrieve(bool bUpdate, int32_t RotationTag, TTB_DrawMode DrawMode, bool bCanBeCached) {
  fCanSaveToDB = bCanBeCached;
  fRotationTag = RotationTag;
  if (!bUpdate || IsEmpty()) return;
  fDrawMode = DrawMode;
  if (fPxBitmap->PixelFormat() != px24RGB) fPxBitmap->SetPixelFormat(px24RGB);
  int32_t w = fPxBitmap->Width(), h = fPxBitmap->Height();
  ComputeOffScreenSize(w, h);
  fOffscreenWidth = static_cast<uint32_t>(w);
  fOffScreenHeight = static_cast<uint32_t>(h);
  RefreshDimensions();
  try {
    TPixoProc proc;
    proc.SetAttachedPxBitmap(fPxBitmap.get());
    proc.Resample(w, h, fResampleFilter, false);
  } catch (...) {
    // A failed resampling keeps the picture as it was.
  }
}

void TThumb::RefreshDimensions() {
  const uint32_t S = fSizeOnScreen;
  fDisplayedWidth = fOffscreenWidth;
  fDisplayedHeight = fOffScreenHeight;
  if (fOffscreenWidth > fOffScreenHeight) {
    if (S < fOffscreenWidth) {
      fDisplayedWidth = S;
      fDisplayedHeight = static_cast<uint32_t>(TB_Round(static_cast<double>(S) * fOffScreenHeight / fOffscreenWidth));
    }
  } else if (S < fOffScreenHeight) {
    fDisplayedHeight = S;
    fDisplayedWidth = static_cast<uint32_t>(TB_Round(static_cast<double>(S) * fOffscreenWidth / fOffScreenHeight));
  }
  fTotalWidth = 2 * fFrameSize + S;
  fTotalHeight = 2 * fFrameSize + S;
}

void TThumb::DrawPicture(TBitmap& Dest, TPxBitmap* Pic, const TRect& At, TResampleFilter Filter, bool bAlpha) {
  if (!Pic || Pic->IsEmpty() || At.Width() <= 0 || At.Height() <= 0) return;
  TPxBitmap scaled;
  TPxBitmap* src = Pic;
  if (At.Width() != Pic->Width() || At.Height() != Pic->Height()) {
    try {
      TPixoProc proc;
      proc.SetAttachedPxBitmap(Pic);
      proc.ResampleTo(&scaled, At.Width(), At.Height(), Filter == rfNone ? rfNearest : Filter, false);
      src = &scaled;
    } catch (...) {
      return;
    }
  }
  if (src->PixelFormat() != px24RGB) src->SetPixelFormat(px24RGB);
  TPxBitmap* a = bAlpha ? src->AlphaChannelOpt() : nullptr;
  for (int32_t y = 0; y < src->Height(); ++y) {
    const int32_t dy = At.Top + y;
    if (dy < 0 || dy >= Dest.Height()) continue;
    const auto* s = static_cast<const uint8_t*>(src->GetScanLine(y));
    const auto* ar = a ? static_cast<const uint8_t*>(a->GetScanLine(y)) : nullptr;
    auto* d = static_cast<uint8_t*>(Dest.ScanLine(dy));
    for (int32_t x = 0; x < src->Width(); ++x) {
      const int32_t dx = At.Left + x;
      if (dx < 0 || dx >= Dest.Width()) continue;
      uint8_t* q = d + dx * 3;
      const uint8_t* p = s + x * 3;
      if (ar) {
        const int al = ar[x];
        for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>((p[c] * al + q[c] * (255 - al) + 127) / 255);
      } else {
        q[0] = p[0], q[1] = p[1], q[2] = p[2];
      }
    }
  }
}

void TThumb::PaintToCanvas(TCanvas* Canvas, int32_t x0, int32_t y0) {
  if (!Canvas || IsEmpty()) return;
  TBitmap cell;
  cell.SetPixelFormat(pf24bit);
  cell.SetSize(static_cast<int32_t>(fTotalWidth), static_cast<int32_t>(fTotalHeight));
  cell.Canvas()->Brush()->SetColor(fBackColor);
  cell.Canvas()->Brush()->SetStyle(bsSolid);
  cell.Canvas()->FillRect(TRect{0, 0, cell.Width(), cell.Height()});
  const int32_t dw = static_cast<int32_t>(fDisplayedWidth), dh = static_cast<int32_t>(fDisplayedHeight);
  const int32_t ox = (cell.Width() - dw) / 2, oy = (cell.Height() - dh) / 2;
  DrawPicture(cell, fPxBitmap.get(), TRect{ox, oy, ox + dw, oy + dh}, fDisplayFilter, fDrawMode == dm_withAlpha);
  const int32_t F = static_cast<int32_t>(fFrameSize);
  TCanvas* c = cell.Canvas();
  c->Brush()->SetStyle(bsClear);
  c->Pen()->SetColor(fSelected ? fFrameColorSelected : fFrameColor);
  c->Pen()->SetWidth(std::max(1, F));
  c->Rectangle(F / 2, F / 2, cell.Width() - F / 2, cell.Height() - F / 2);
  Canvas->Draw(x0, y0, cell);
}

void TThumb::LoadShellIcon(const std::string& FileName, bool bLarge, std::mutex* Lock, bool bUseCS) {
  QImage im;
  if (bUseCS && Lock) {
    std::lock_guard<std::mutex> lk(*Lock);
    im = ThemeIcon(FileName, bLarge);
  } else {
    im = ThemeIcon(FileName, bLarge);
  }
  // Without an icon theme there is no icon: the program's own "not a picture" mark stands in, so a file
  // that fails never shows as an empty cell.
  if (im.isNull() || !ImageToPx(im, fPxBitmap.get())) NotAPictureMark(fPxBitmap.get());
}

void TThumb::NoteLoadFailed(const std::string& FileName) {
  // The reason the editor gives when it cannot open the file.
  fLoadFailReason = PxUnreadableFileReason(FileName);
}

void TThumb::ReadParamsInto(TPixoIO& IO, bool bStoreDateAlways) {
  TIOParamsVals* p = IO.Params();
  fSourceFileWidth = p->Width();
  fSourceFileHeight = p->Height();
  // The facts name the picture as it is shown: orientations 5 to 8 stand it on its side.
  if (p->EXIF_Orientation() >= 5 && p->EXIF_Orientation() <= 8) std::swap(fSourceFileWidth, fSourceFileHeight);
  fSourceFileRes = p->DpiX();
  fSourceHasExif = p->EXIF_HasEXIFData();
  if (fSourceHasExif || bStoreDateAlways) fSourceExifFileDate = GetExifDate_ex(IO);
  if (fSourceHasExif) {
    fSourceExif_XPTitle = GetExifXPTitle_ex(IO);
    fSourceExif_XPAuthor = GetExifXPAuthor_ex(IO);
    fSourceExif_XPComments = GetExifXPComments_ex(IO);
  }
}

void TThumb::ReducedLoad(TPixoIO& IO, const std::string& FileName, bool bThumbnailMode, std::mutex* Lock,
                         bool bUseCS) {
  TIOParamsVals* p = IO.Params();
  auto ask = [&] {
    p->SetWidth(static_cast<int32_t>(fSizeOffScreen));
    p->SetHeight(static_cast<int32_t>(fSizeOffScreen));
    p->SetJPEG_Scale(ioJPEG_AUTOCALC);
    p->SetRAW_HalfSize(true);
    p->SetRAW_QuickInterpolate(true);
  };
  auto load = [&](bool thumbMode) {
    ask();
    try {
      TB_IOLoadFile(IO, FileName, thumbMode);
      if (IO.Aborting()) SetNilBitmap();
    } catch (...) {
      SetNilBitmap();
    }
  };
  PxCodecNoteClear();
  load(bThumbnailMode);
  if (bThumbnailMode && IsEmpty()) load(false);
  p->SetGetThumbnail(false);
  bool cache = true;
  if (IsEmpty()) {
    NoteLoadFailed(FileName);
    LoadShellIcon(FileName, false, Lock, bUseCS);
    cache = false;  // a failure is not cached: a mended file is read again
  } else if (PxCodecLastNote().Truncated) {
    MarkIncomplete(fPxBitmap.get());
    cache = false;
  }
  const TTB_DrawMode dm = fPxBitmap->HasAlphaChannel() ? dm_withAlpha : dm_Flat;
  AfterRetrieve(true, 0, dm, cache);
}

void TThumb::RetrieveFromSourceFile(const std::string& FileName) {
  RetrieveFromSourceFile(FileName, TTB_Browser_FileFormat{}, nullptr, false);
}

void TThumb::RetrieveFromSourceFile(const std::string& FileName, const TTB_Browser_FileFormat& Format,
                                    std::mutex* Lock, bool bUseCS) {
  if (FileName.empty() || fSearchRec.Size < 0) return;
  SetSourceFileName(FileName);
  if (fSearchRec.Attr == faDirectory)
    fSourceType = fSearchRec.Name == ".." ? st_FolderNav : st_Folder;
  else
    fSourceType = st_File;
  fSourceFileDate = fSearchRec.Time;
  fSourceFileSize = fSearchRec.Size;
  fUniqueName = TB_MakeUniqueName(fSourceFileName, fSourceFileSize, fSourceFileDate);
  fLoadFailReason.clear();

  if (fSourceType == st_Folder || fSourceType == st_FolderNav) {
    bool ok = false;
    try {
      if (fSourceType == st_FolderNav) {
        if (fResources && !fResources->BMP_FolderUpLevel()->IsEmpty()) {
          fPxBitmap->Assign(fResources->BMP_FolderUpLevel());
          ok = true;
        }
      } else {
        LoadShellIcon(FileName, true, Lock, bUseCS);
        ok = !IsEmpty();
      }
    } catch (...) {
      ok = false;
    }
    if (!ok) LoadShellIcon(FileName, false, Lock, bUseCS);
    AfterRetrieve(true, 0, fPxBitmap->HasAlphaChannel() ? dm_withAlpha : dm_Flat, true);
    return;
  }

  std::unique_ptr<TPixoIO> io = TPixoIO::CreateFromBitmap(fPxBitmap.get());
  PxCodecNoteClear();
  io->ParamsFromFile(FileName);
  ReadParamsInto(*io, false);
  TIOParamsVals* p = io->Params();
  const std::string ext = fSourceFileExtension;
  TPxBitmap* exifThumb = p->EXIF_Bitmap();
  // An embedded thumbnail smaller than the thumb would be shown blurred: only one at least the thumb's
  // size stands for the picture.
  const bool hasExifThumb = exifThumb && exifThumb->Width() > 0 && exifThumb->Height() > 0 &&
                            static_cast<uint32_t>(std::max(exifThumb->Width(), exifThumb->Height())) >= fSizeOffScreen;

  if (Format.ReaderFunction) {
    bool canSave = true;
    bool ok = false;
    try {
      if (bUseCS && Lock) {
        std::lock_guard<std::mutex> lk(*Lock);
        ok = Format.ReaderFunction(canSave, fPxBitmap.get(), FileName, 0);
      } else {
        ok = Format.ReaderFunction(canSave, fPxBitmap.get(), FileName, 0);
      }
    } catch (...) {
      ok = false;
    }
    if (ok) {
      AfterRetrieve(true, 0, dm_Flat, canSave);
    } else {
      NoteLoadFailed(FileName);
      LoadShellIcon(FileName, false, Lock, bUseCS);
      AfterRetrieve(true, 0, dm_Flat, false);
    }
    return;
  }
  if (TB_IsVideoExt(ext)) {
    // No video front end here: the file's icon stands for the middle frame.
    LoadShellIcon(FileName, false, Lock, bUseCS);
    AfterRetrieve(true, 0, dm_Flat, false);
    return;
  }
  if (TB_IsRAWExt(ext)) {
    if (hasExifThumb) {
      std::unique_ptr<TPxBitmap> copy = std::make_unique<TPxBitmap>();
      copy->Assign(exifThumb);
      fPxBitmap->Assign(copy.get());
    } else {
      p->SetWidth(static_cast<int32_t>(fSizeOffScreen));
      p->SetHeight(static_cast<int32_t>(fSizeOffScreen));
      p->SetRAW_HalfSize(true);
      try {
        TB_IOLoadFile(*io, FileName, true);
      } catch (...) {
        SetNilBitmap();
      }
    }
    if (IsEmpty()) {
      try {
        TB_IOLoadFile(*io, FileName, false);
      } catch (...) {
        SetNilBitmap();
      }
    }
    // The RAW decoder gives the picture as the sensor stored it, and the camera stores its thumbnail the
    // same way round (a DNG as any other): the file's orientation turns either, once.
    const int32_t orient = p->EXIF_Orientation();
    if (orient > 1 && !IsEmpty()) TB_ApplyExifOrientation(fPxBitmap.get(), orient);
    bool cache = true;
    if (IsEmpty()) {
      NoteLoadFailed(FileName);
      LoadShellIcon(FileName, false, Lock, bUseCS);
      cache = false;
    }
    AfterRetrieve(true, 0, dm_Flat, cache);
    return;
  }
  // Sizes as stored: the EXIF thumbnail is stored the same way round as the picture.
  const int32_t W = p->Width(), H = p->Height();
  if (W > 0 && H > 0 && hasExifThumb) {
    // The EXIF thumbnail rule: a thumbnail of the picture's shape stands for it, turned by the
    // orientation as the reduced load turns the picture; any other is not trusted.
    const double diff = std::fabs(static_cast<double>(exifThumb->Width()) / exifThumb->Height() -
                                  static_cast<double>(W) / H);
    if (diff > 0.08) {
      ReducedLoad(*io, FileName, false, Lock, bUseCS);
      return;
    }
    try {
      std::unique_ptr<TPxBitmap> copy = std::make_unique<TPxBitmap>();
      copy->Assign(exifThumb);
      // The thumbnail is in the picture's colours: the picture's profile brings it to sRGB too.
      PxManageColours(*p);
      PxApplyInputProfile(copy.get(), *p, p->SamplesPerPixel() == 1);
      TB_ApplyExifOrientation(copy.get(), p->EXIF_Orientation());
      fPxBitmap->Assign(copy.get());
    } catch (...) {
      SetNilBitmap();
    }
    if (IsEmpty()) {
      ReducedLoad(*io, FileName, false, Lock, bUseCS);
      return;
    }
    // Shown upright already: nothing to propose for turning the file.
    AfterRetrieve(true, 0, dm_Flat, true);
    return;
  }
  if (W > 0 && H > 0) {
    ReducedLoad(*io, FileName, false, Lock, bUseCS);
    return;
  }
  // Not even the picture's size could be read: the reader's note from the parameters says why.
  NoteLoadFailed(FileName);
  LoadShellIcon(FileName, false, Lock, bUseCS);
  AfterRetrieve(true, 0, dm_Flat, false);
}

void TThumb::RetrieveFromPxBitmap(TPxBitmap* Bitmap) {
  if (!Bitmap) return;
  fSourceType = st_General;
  fSearchRec = TSearchRec{};
  fPxBitmap->Assign(Bitmap);
  AfterRetrieve(true, 0, dm_Flat, true);
}

void TThumb::RetrieveFromStream(TStream* Stream) {
  if (!Stream) return;
  fSourceType = st_General;
  fSearchRec = TSearchRec{};
  try {
    std::unique_ptr<TPixoIO> io = TPixoIO::CreateFromBitmap(fPxBitmap.get());
    io->LoadFromStream(*Stream);
    if (io->Aborting()) SetNilBitmap();
  } catch (...) {
    SetNilBitmap();
  }
  AfterRetrieve(true, 0, dm_Flat, true);
}

void TThumb::RetrieveParamsFromWIA(TQelComps_WIA* Device, TQelComps_WIAItem* Item) {
  if (!Device || !Item) return;
  fSourceType = st_WIA;
  fSearchRec = TSearchRec{};
  fAttachedWIAItem = Item;
  fSourceFilePath.clear();
  const std::string ext = TB_DotExtension(Item->Extension);
  fSourceFileExtension = ext;
  fSourceFileNameShort = TB_ExtractFileName(Item->Name) + ext;
  fSourceFileName = TB_ExtractFileName(Item->FullName) + ext;
  fSourceFileSize = Item->Size;
  TDateTime when = 0;
  if (Item->Year != 0 && PxTryEncodeDateTime(Item->Year, Item->Month, Item->Day, 0, 0, 0, when)) {
    double tod = (Item->Hour * 3600.0 + Item->Minute * 60.0 + Item->Second + Item->MSec / 1000.0) / 86400.0;
    fSourceFileDate = TB_CombineDateTime(tod, when);
  } else {
    fSourceFileDate = TB_FileTimeToDateTime(std::time(nullptr), 0);
  }
  fSourceFileWidth = Item->Width;
  fSourceFileHeight = Item->Height;
  fUniqueName = TB_MakeUniqueName(fSourceFileName, fSourceFileSize, fSourceFileDate);
  fSourceExifFileDate = fSourceFileDate;
  fSourceHasExif = false;
}

void TThumb::RetrieveFromWIA(TQelComps_WIA* Device, TQelComps_WIAItem* Item) {
  if (!Device || !Item) return;
  RetrieveParamsFromWIA(Device, Item);
  if (!Device->GetThumbnail(Item, fPxBitmap.get())) SetNilBitmap();
  AfterRetrieve(true, 0, dm_Flat, true);
}

void TThumb::RetrieveParamsfromSourceFile(const std::string& FileName) {
  if (FileName.empty()) return;
  if (fSourceType == st_Folder || fSourceType == st_FolderNav) {
    fSourceHasExif = false;
    return;
  }
  TPixoIO io;
  io.ParamsFromFile(FileName);
  ReadParamsInto(io, true);
}

TDateTime TThumb::GetExifDate() {
  if (fSourceExifFileDate != -1) return fSourceExifFileDate;
  if (!TB_FileExists(fSourceFileName)) return -2;
  TPixoIO io;
  io.ParamsFromFile(fSourceFileName);
  return GetExifDate_ex(io);
}

TDateTime TThumb::GetExifDate_ex(TPixoIO& IO) {
  if (!IO.Params()->EXIF_HasEXIFData()) return -2;
  return TB_ExifDateToDateTime(IO.Params()->EXIF_DateTimeOriginal());
}
std::string TThumb::GetExifXPTitle_ex(TPixoIO& IO) { return IO.Params()->EXIF_XPTitle(); }
std::string TThumb::GetExifXPAuthor_ex(TPixoIO& IO) { return IO.Params()->EXIF_XPAuthor(); }
std::string TThumb::GetExifXPComments_ex(TPixoIO& IO) { return IO.Params()->EXIF_XPComment(); }

// ---------------------------------------------------------------- TThumbEx

TThumbEx::TThumbEx(TObject* LinkedObject, bool bVisible) : fLinkedObject(LinkedObject), fVisible(bVisible) {}

void TThumbEx::Assign(const TThumb& Source) {
  TThumb::Assign(Source);
  const auto* s = dynamic_cast<const TThumbEx*>(&Source);
  if (!s || s == this) return;
  fLinkedObject = s->fLinkedObject;
  fClickPoint = s->fClickPoint;
  fShowSettings = s->fShowSettings;
  fcaptions.Assign(s->fcaptions);
  fCaptionFont = s->fCaptionFont;
  fcaptionSettings = s->fcaptionSettings;
  fcaptionheight = s->fcaptionheight;
  fVisible = s->fVisible;
  fSelected = s->fSelected;
  fChecked = s->fChecked;
  fRotateMode = s->fRotateMode;
  AssignEvents(*s);
  RefreshDimensions();
}

void TThumbEx::AssignEvents(const TThumbEx& S) {
  OnVisibleChange = S.OnVisibleChange;
  OnSelectedChange = S.OnSelectedChange;
  OnCheckedChange = S.OnCheckedChange;
  OnRotatedChange = S.OnRotatedChange;
  OnCustomDrawPicture = S.OnCustomDrawPicture;
  OnCustomDrawFrame = S.OnCustomDrawFrame;
  OnCustomDrawCaption = S.OnCustomDrawCaption;
}

void TThumbEx::ClearEvents() {
  OnVisibleChange = OnSelectedChange = OnCheckedChange = OnRotatedChange = OnPictureLoaded = nullptr;
  OnCustomDrawPicture = OnCustomDrawFrame = OnCustomDrawCaption = nullptr;
}

void TThumbEx::MergeLoaded(const TThumbEx& Copy) {
  TTB_Thumb_GraphicResources* res = fResources;
  const TResampleFilter rf = fResampleFilter, df = fDisplayFilter;
  const uint32_t son = fSizeOnScreen, frame = fFrameSize;
  const TColor c1 = fBackColor, c2 = fBackSelectedColor, c3 = fCaptionFontColor, c4 = fCaptionSelectedFontColor,
               c5 = fFrameColor, c6 = fFrameColorSelected;
  TThumb::Assign(Copy);
  fResources = res;
  fResampleFilter = rf;
  fDisplayFilter = df;
  fSizeOnScreen = son;
  fFrameSize = frame;
  fBackColor = c1, fBackSelectedColor = c2, fCaptionFontColor = c3, fCaptionSelectedFontColor = c4;
  fFrameColor = c5, fFrameColorSelected = c6;
  fcaptions.Assign(Copy.fcaptions);
  RefreshDimensions();
}

void TThumbEx::AfterRetrieve(bool bUpdate, int32_t RotationTag, TTB_DrawMode DrawMode, bool bCanBeCached) {
  TThumb::AfterRetrieve(bUpdate, RotationTag, DrawMode, bCanBeCached);
  RefreshCaptions();
  Fire(OnPictureLoaded);
}

void TThumbEx::RetrieveFromSourceFile(const std::string& FileName, const TTB_Browser_FileFormat& Format,
                                      std::mutex* Lock, bool bUseCS) {
  TThumb::RetrieveFromSourceFile(FileName, Format, Lock, bUseCS);
  if (FileName.empty() || fSearchRec.Size < 0) return;
  if (fShowSettings & th_ShowRotateButtons) {
    if (fRotationTag == 0) SetRotated(TRmNone);
    else if (fRotationTag == 6) SetRotated(tRmRight);
    else if (fRotationTag == 8) SetRotated(tRmLeft);
    fRotationTag = 0;
  } else {
    SetRotated(TRmNone);
  }
}

void TThumbEx::RetrieveFromSourceFile_EX(const std::string& FileName, const TTB_Browser_FileReaderFunction& Reader,
                                         std::mutex* Lock, bool bUseCS) {
  TTB_Browser_FileFormat f;
  f.Extension = TB_ExtractFileExt(FileName);
  f.ReaderFunction = Reader;
  RetrieveFromSourceFile(FileName, f, Lock, bUseCS);
}

void TThumbEx::RetrieveParamsFromWIA(TQelComps_WIA* Device, TQelComps_WIAItem* Item) {
  TThumb::RetrieveParamsFromWIA(Device, Item);
  if (Device && Item) RefreshCaptions();
}

namespace {
std::string Format01(double v) {
  // "0.#": one decimal at most, none when it is zero.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  std::string s = buf;
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}
}  // namespace

void TThumbEx::RefreshCaptions() {
  fcaptions.Clear();
  const TTB_Thumb_CaptionsSettings c = fcaptionSettings;
  if (c & cap_ShowFileName) fcaptions.Add(fSourceFileNameShort);
  if (c & cap_ShowDateTime) fcaptions.Add(TB_FormatShortDateTime(fSourceFileDate));
  if (c & cap_ShowEXIFDateTime)
    fcaptions.Add(fSourceExifFileDate > 0 ? TB_FormatShortDateTime(fSourceExifFileDate) : "\?\?\?\?/\?\?/\?\? \?\?:\?\?");
  auto q = [](const std::string& s) { return s.empty() ? std::string("????") : s; };
  if (c & cap_ShowEXIF_XPAuthor) fcaptions.Add(q(fSourceExif_XPAuthor));
  if (c & cap_ShowEXIF_XPTitle) fcaptions.Add(q(fSourceExif_XPTitle));
  if (c & cap_ShowEXIF_XPComment) fcaptions.Add(q(fSourceExif_XPComments));
  if (c & cap_ShowFileSize) {
    const double mb = static_cast<double>(fSourceFileSize) / 1048576.0;
    if (mb > 1)
      fcaptions.Add(Format01(mb) + " Mb");
    else
      fcaptions.Add(Format01(static_cast<double>(fSourceFileSize) / 1024.0) + " Kb");
  }
  if (c & cap_ShowDimensions)
    fcaptions.Add(std::to_string(fSourceFileWidth) + " X " + std::to_string(fSourceFileHeight));
}

void TThumbEx::RefreshDimensions() {
  TThumb::RefreshDimensions();
  const int32_t F = static_cast<int32_t>(fFrameSize), S = static_cast<int32_t>(fSizeOnScreen), W = 2 * F + S;
  fBMPAreaRect = TRect{F, F, F + S, F + S};
  fFramedBMPAreaRect = TRect{0, 0, W, W};
  TPxBitmap* chk = fResources ? fResources->bmp_Checked() : nullptr;
  if ((fShowSettings & th_ShowCheckBox) && chk && !chk->IsEmpty())
    fCheckBoxRect = TRect{F + 1, W - F - chk->Height() - 2, F + chk->Width(), W - F};
  else
    fCheckBoxRect = TRect{};
  TPxBitmap* info = fResources ? fResources->bmp_Info() : nullptr;
  if ((fShowSettings & th_ShowInfoBox) && info && !info->IsEmpty())
    fInfoRect = TRect{W - F - info->Width() - 2, W - F - info->Height() - 2, W - F, W - F};
  else
    fInfoRect = TRect{};
  if (fCaptionFont && (fShowSettings & th_ShowCaption))
    fcaptionheight = static_cast<uint32_t>(2 * TB_CaptionLineCount(fcaptionSettings) * fCaptionFont->Size());
  else
    fcaptionheight = 0;
  if (fShowSettings & th_ShowRotateButtons) {
    TPxBitmap* strip = fResources ? fResources->BMP_Rotatebtns_Strip() : nullptr;
    const int32_t side = strip && !strip->IsEmpty() ? strip->Height() : 16;
    fRotateButtonsHeight = static_cast<uint32_t>(side);
    fRotateButtonWidth = static_cast<uint32_t>(side);
  } else {
    fRotateButtonsHeight = 0;
    fRotateButtonWidth = 16;
  }
  const int32_t bw = static_cast<int32_t>(fRotateButtonWidth), bh = static_cast<int32_t>(fRotateButtonsHeight);
  fRotateButtonsRect_R = TRect{F, F, F + bw, F + bh};
  fRotateButtonsRect_L = TRect{W - F - bw - 1, F, W - F - 1, F + bh};
  fRotateButtonsRect_C = TRect{-1, -1, -1, -1};
  const int32_t top = std::max(fFramedBMPAreaRect.Bottom, fRotateButtonsRect_L.Bottom);
  fCaptionRect = TRect{0, top, W, top + static_cast<int32_t>(fcaptionheight)};
  RefreshPictureArea(static_cast<int32_t>(fDisplayedWidth), static_cast<int32_t>(fDisplayedHeight));
  fTotalHeight = fTotalHeight + fcaptionheight +
                 static_cast<uint32_t>(std::max(0, fRotateButtonsRect_L.Bottom - fFramedBMPAreaRect.Bottom));
  fTotalRect = TRect{0, 0, W, static_cast<int32_t>(fTotalHeight)};
}

void TThumbEx::RefreshPictureArea(int32_t pw, int32_t ph) {
  fBMPAreaRestrictedRect = fBMPAreaRect;
  if (pw <= 0 || ph <= 0) return;
  int32_t g = 0, t = 0;
  if (fShowSettings & th_ShowCheckBox) {
    g = std::max(g, fCheckBoxRect.Width() + 2);
    t = std::max(t, fCheckBoxRect.Height() + 2);
  }
  if (fShowSettings & th_ShowInfoBox) {
    g = std::max(g, fInfoRect.Width() + 2);
    t = std::max(t, fInfoRect.Height() + 2);
  }
  if (fShowSettings & th_ShowRotateButtons) {
    g = std::max(g, static_cast<int32_t>(fRotateButtonWidth) + 2);
    t = std::max(t, static_cast<int32_t>(fRotateButtonsHeight) + 2);
  }
  const int32_t S = static_cast<int32_t>(fSizeOffScreen);
  int32_t availW = fBMPAreaRect.Width() + 1 - 2 * g;
  if (availW >= 0) availW = std::min(availW, S);
  int32_t availH = fBMPAreaRect.Height() + 1 - 2 * t;
  availH = std::min(availH, S);
  int32_t boxW, boxH;
  if (static_cast<double>(availH) / ph >= static_cast<double>(availW) / pw) {
    boxW = fBMPAreaRect.Width() + 1;
    boxH = availH;
    g = 0;
  } else {
    boxW = availW;
    boxH = fBMPAreaRect.Height() + 1;
    t = 0;
  }
  int32_t w = pw, h = ph;
  TB_FitSize(w, h, boxW, boxH);
  fDisplayedWidth = static_cast<uint32_t>(std::max(0, w));
  fDisplayedHeight = static_cast<uint32_t>(std::max(0, h));
  fBMPAreaRestrictedRect = TRect{fBMPAreaRect.Left + g / 2, fBMPAreaRect.Top + t / 2, fBMPAreaRect.Right - g / 2,
                                 fBMPAreaRect.Bottom - t / 2};
}

std::string ShortenCaption(TCanvas* C, const std::string& Text, int32_t BandWidth) {
  const int32_t room = BandWidth - 4;
  if (C->TextWidth(Text) < room) return Text;
  // The cut keeps whole characters (a letter with its accents, a CJK sign, an emoji): cutting
  // between the bytes of one would draw a replacement sign.
  const std::string ext = TB_ExtractFileExt(Text);
  const QString stem = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size() - ext.size()));
  const std::string mark = ext.empty() ? std::string("..") : ".." + ext.substr(1);
  std::vector<qsizetype> cuts;  // character boundaries of the stem, shortest first
  QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, stem);
  for (qsizetype at = f.toNextBoundary(); at > 0 && at < stem.size(); at = f.toNextBoundary()) cuts.push_back(at);
  auto shortened = [&](size_t k) { return stem.left(cuts[k]).toStdString() + mark; };
  // The longest that fits, measured in the font.
  size_t lo = 0, hi = cuts.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (C->TextWidth(shortened(mid)) < room)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo == 0 ? mark : shortened(lo - 1);
}

void TThumbEx::PaintToCanvas(TCanvas* Canvas, int32_t x0, int32_t y0, bool Rough) {
  if (!Canvas) return;
  TBitmap cell;
  cell.SetPixelFormat(pf24bit);
  cell.SetSize(static_cast<int32_t>(fTotalWidth), static_cast<int32_t>(fTotalHeight));
  TCanvas* c = cell.Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(fBackColor);
  c->FillRect(TRect{0, 0, cell.Width(), cell.Height()});
  const int32_t F = static_cast<int32_t>(fFrameSize);
  // 1. Frame.
  bool handled = false;
  if (OnCustomDrawFrame) OnCustomDrawFrame(this, c, fFramedBMPAreaRect, handled);
  if (!handled) {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(fSelected ? fBackSelectedColor : fBackColor);
    c->Pen()->SetColor(fSelected ? fFrameColorSelected : fFrameColor);
    c->Pen()->SetWidth(std::max(1, F));
    const TRect& r = fFramedBMPAreaRect;
    c->Rectangle(r.Left + F / 2, r.Top + F / 2, r.Right - F / 2 + 1, r.Bottom - F / 2 + 1);
  }
  // 2. Picture.
  handled = false;
  if (OnCustomDrawPicture) OnCustomDrawPicture(this, c, fBMPAreaRect, handled);
  if (!handled && !IsEmpty()) {
    TPxBitmap turned;
    TPxBitmap* pic = fPxBitmap.get();
    if (fRotateMode != TRmNone) {
      try {
        turned.Assign(pic);
        TPixoProc proc;
        proc.SetAttachedPxBitmap(&turned);
        proc.Rotate(fRotateMode == tRmLeft ? 90 : 270, false, pxrFast, clBlack);
        pic = &turned;
      } catch (...) {
        pic = fPxBitmap.get();
      }
    }
    RefreshPictureArea(pic->Width(), pic->Height());
    int32_t dw = static_cast<int32_t>(fDisplayedWidth), dh = static_cast<int32_t>(fDisplayedHeight);
    if (dw >= pic->Width() || dh >= pic->Height()) {
      dw = pic->Width();
      dh = pic->Height();
    }
    const TRect& ra = fBMPAreaRestrictedRect;
    const int32_t ox = ra.Left + (ra.Width() - dw) / 2, oy = ra.Top + (ra.Height() - dh) / 2;
    DrawPicture(cell, pic, TRect{ox, oy, ox + dw, oy + dh}, Rough ? rfLinear : fDisplayFilter,
                fDrawMode == dm_withAlpha);
  }
  // 3. Check box.
  if ((fShowSettings & th_ShowCheckBox) && fResources && !fResources->bmp_Checked()->IsEmpty() &&
      !fResources->bmp_UnChecked()->IsEmpty()) {
    TPxBitmap* box = fChecked ? fResources->bmp_Checked() : fResources->bmp_UnChecked();
    DrawPicture(cell, box, TRect{fCheckBoxRect.Left, fCheckBoxRect.Top, fCheckBoxRect.Left + box->Width(),
                                 fCheckBoxRect.Top + box->Height()},
                rfNearest, box->HasAlphaChannel());
  }
  // 4. Caption.
  handled = false;
  if (OnCustomDrawCaption) OnCustomDrawCaption(this, c, fCaptionRect, handled);
  if (!handled && (fShowSettings & th_ShowCaption) && fCaptionFont) {
    c->Font()->Assign(*fCaptionFont);
    if (fSelected) {
      c->Brush()->SetStyle(bsSolid);
      c->Brush()->SetColor(fFrameColorSelected);
      c->FillRect(fCaptionRect);
      c->Font()->SetColor(fCaptionSelectedFontColor);
    }
    c->Brush()->SetStyle(bsClear);
    const int32_t size = fCaptionFont->Size();
    for (int32_t i = 0; i < fcaptions.Count(); ++i) {
      const std::string line = ShortenCaption(c, fcaptions.Strings(i), fCaptionRect.Width());
      const int32_t x = (fCaptionRect.Width() - c->TextWidth(line)) / 2;
      c->TextOut(fCaptionRect.Left + x, fCaptionRect.Top + i * 2 * size, line);
    }
  }
  // 5. Rotate buttons: strip cells 0..2 normal (right, centre, left), 3..5 pressed.
  if (fShowSettings & th_ShowRotateButtons) {
    c->Brush()->SetStyle(bsSolid);
    c->FillRect(fRotateButtonsRect_R);
    c->FillRect(fRotateButtonsRect_L);
    TPxBitmap* strip = fResources ? fResources->BMP_Rotatebtns_Strip() : nullptr;
    if (strip && !strip->IsEmpty()) {
      const int32_t side = strip->Height();
      for (int pass = 0; pass < 2; ++pass) {
        const int32_t k = pass == 0 ? (fRotateMode == tRmRight ? 3 : 0) : (fRotateMode == tRmLeft ? 5 : 2);
        const TRect& r = pass == 0 ? fRotateButtonsRect_R : fRotateButtonsRect_L;
        TPxBitmap one(side, side, px24RGB);
        strip->CopyRectTo(&one, k * side, 0, 0, 0, side, side);
        // Transparent parts of the strip (an application's own strip may have them) show the button's fill.
        if (strip->HasAlphaChannel())
          strip->AlphaChannel()->CopyRectTo(one.AlphaChannel(), k * side, 0, 0, 0, side, side);
        DrawPicture(cell, &one, r, rfNearest, one.HasAlphaChannel());
      }
    }
  }
  // 6. Info box.
  if ((fShowSettings & th_ShowInfoBox) && fResources && !fResources->bmp_Info()->IsEmpty()) {
    TPxBitmap* info = fResources->bmp_Info();
    DrawPicture(cell, info,
                TRect{fInfoRect.Left, fInfoRect.Top, fInfoRect.Left + info->Width(), fInfoRect.Top + info->Height()},
                rfNearest, false);
  }
  Canvas->Draw(x0, y0, cell);
}

TTB_Thumb_MouseUpResult TThumbEx::HandleMouseUp(TMouseButton Button, int32_t X, int32_t Y) {
  if (Button == mbRight) return mupOutside;
  const TPoint p{X, Y};
  if ((fShowSettings & th_ShowCaption) && TB_PointInRect(p, fCaptionRect)) return mupCaption;
  if ((fShowSettings & th_ShowCheckBox) && TB_PointInRect(p, fCheckBoxRect)) return mupCheck;
  if ((fShowSettings & th_ShowInfoBox) && TB_PointInRect(p, fInfoRect)) return mupInfoBox;
  if (!(fShowSettings & th_ShowRotateButtons)) return TB_PointInRect(p, fTotalRect) ? mupSelect : mupOutside;
  if (TB_PointInRect(p, fRotateButtonsRect_R))
    return fRotateMode == tRmRight ? mupRotateButtonNone : mupRotateButtonRight;
  if (TB_PointInRect(p, fRotateButtonsRect_L))
    return fRotateMode == tRmLeft ? mupRotateButtonNone : mupRotateButtonLeft;
  return TB_PointInRect(p, fTotalRect) ? mupSelect : mupOutside;
}

bool TThumbEx::RetrieveFromDB(TTB_ThumbCache* Table) {
  if (!Table || !Table->Active()) return false;
  const TTB_CacheRecord* r = Table->Current();
  return r && RetrieveFromRecord(*r);
}

bool TThumbEx::RetrieveFromRecord(const TTB_CacheRecord& Record) {
  const TTB_CacheRecord* r = &Record;
  if (r->Thumb.empty()) return false;
  TPxBitmap pic;
  try {
    std::unique_ptr<TPixoIO> io = TPixoIO::CreateFromBitmap(&pic);
    io->LoadFromBuffer(r->Thumb.data(), static_cast<int32_t>(r->Thumb.size()), iofmtJPEG);
    if (io->Aborting()) return false;
  } catch (...) {
    return false;
  }
  if (pic.IsEmpty()) return false;
  fPxBitmap->Assign(&pic);
  fLoadFailReason.clear();
  fSourceFileWidth = r->Picture_Width.value_or(0);
  fSourceFileHeight = r->Picture_Height.value_or(0);
  fSourceExifFileDate = r->ExifFileDate.value_or(0);
  fSourceExif_XPTitle = r->ExifXPTitle;
  fSourceExif_XPAuthor = r->ExifXPAuthor;
  fSourceExif_XPComments = r->ExifXPComments;
  fSourceFileRes = r->Picture_Res;
  if (fPxBitmap->PixelFormat() != px24RGB) fPxBitmap->SetPixelFormat(px24RGB);
  fOffscreenWidth = static_cast<uint32_t>(fPxBitmap->Width());
  fOffScreenHeight = static_cast<uint32_t>(fPxBitmap->Height());
  RefreshDimensions();
  return true;
}

void TThumbEx::SavetoDB(TTB_ThumbCache* Table, TTB_Browser_DB_Mode Mode, bool bParamsOnly) {
  if (!Table || !Table->Active()) return;
  TTB_CacheRecord r;
  if (MakeCacheRecord(r, !bParamsOnly)) Table->Post(r, Mode, !r.Thumb.empty());
}

bool TThumbEx::MakeCacheRecord(TTB_CacheRecord& r, bool bWithThumb) const {
  try {
    const bool withThumb = bWithThumb && !IsEmpty();
    if (withThumb) {
      TPxBitmap copy;
      copy.Assign(fPxBitmap.get());
      copy.RemoveAlphaChannel(true, clWhite);
      std::unique_ptr<TPixoIO> io = TPixoIO::CreateFromBitmap(&copy);
      io->Params()->SetJPEG_Quality(84);
      io->Params()->SetJPEG_Smooth(20);
      io->Params()->SetJPEG_OptimalHuffman(true);
      TMemoryStream ms;
      io->SaveToStream(ms, iofmtJPEG);
      if (io->Aborting() || ms.Size() <= 0) return false;
      r.Thumb.assign(static_cast<const uint8_t*>(ms.Memory()),
                     static_cast<const uint8_t*>(ms.Memory()) + ms.Size());
    }
    if (fUniqueName.size() > 299) throw EAssertionFailed("field size exceeded");
    r.DBKind = TB_DBKind;
    r.DBVersion = TB_DBVersion;
    r.IDString = fUniqueName;
    r.Path = fSourceFilePath;
    r.FileName_Full = fSourceFileName;
    r.FileDate = fSourceFileDate;
    r.ExifFileDate = fSourceExifFileDate < 0 ? 0 : fSourceExifFileDate;
    r.ExifXPTitle = fSourceExif_XPTitle;
    r.ExifXPAuthor = fSourceExif_XPAuthor;
    r.ExifXPComments = fSourceExif_XPComments;
    r.FileSize = fSourceFileSize;
    r.Picture_Width = fSourceFileWidth;
    r.Picture_Height = fSourceFileHeight;
    r.Picture_Res = fSourceFileRes;
    r.ThumbSize = static_cast<int32_t>(fSizeOffScreen);
    return true;
  } catch (...) {
    return false;  // the write is cancelled; nothing is reported
  }
}

bool TThumbEx::HasConsistentOrientation() const {
  if (fSourceFileWidth == 0 || fSourceFileHeight == 0 || fOffscreenWidth == 0 || fOffScreenHeight == 0) return true;
  return std::fabs(static_cast<double>(fSourceFileWidth) / fSourceFileHeight -
                   static_cast<double>(fOffscreenWidth) / fOffScreenHeight) < 0.2;
}

bool TThumbEx::SatisfiesCondition(TTB_Browser_PickCondition Condition) const {
  switch (Condition) {
    case IfSelected: return fSelected;
    case IfChecked: return fChecked;
    default: return true;
  }
}

void TThumbEx::SetVisible(bool V) {
  fVisible = V;
  Fire(OnVisibleChange);
}
void TThumbEx::SetSelected(bool V) {
  fSelected = V;
  Fire(OnSelectedChange);
}
void TThumbEx::SetChecked(bool V) {
  fChecked = V;
  Fire(OnCheckedChange);
}
void TThumbEx::SetRotated(TTB_Thumb_RotationMode V) {
  fRotateMode = V;
  Fire(OnRotatedChange);
}
void TThumbEx::SetShowSettings(TTB_Thumb_ShowSettings V) {
  fShowSettings = V;
  RefreshDimensions();
}
void TThumbEx::SetCaptionFont(TFont* V) {
  fCaptionFont = V;
  RefreshDimensions();
}
void TThumbEx::SetCaptionSettings(TTB_Thumb_CaptionsSettings V) {
  fcaptionSettings = V;
  RefreshCaptions();
  RefreshDimensions();
}

// ---------------------------------------------------------------- WIA

bool TQelComps_WIA::Connect(int32_t Idx) {
  if (Idx < 0 || Idx >= static_cast<int32_t>(Devices.size()) || !Devices[static_cast<size_t>(Idx)]) return false;
  ConnectedDevice = Idx;
  return true;
}

void TQelComps_WIA::List_AddChildsOf(TQelComps_WIA* Comp, std::vector<TQelComps_WIAItem*>& List, bool bFlag,
                                     TQelComps_WIAItem* Parent) {
  if (!Comp || !Parent) return;
  for (auto& c : Parent->Children) {
    if (c->Deleted) continue;
    List.push_back(c.get());
    List_AddChildsOf(Comp, List, bFlag, c.get());
  }
}

void TQelComps_WIA::FillList(std::vector<TQelComps_WIAItem*>& List, bool bIncludeDescription) {
  if (ConnectedDevice < 0) Connect(0);
  if (ConnectedDevice < 0) return;
  List_AddChildsOf(this, List, bIncludeDescription, &Devices[static_cast<size_t>(ConnectedDevice)]->Root);
}

bool TQelComps_WIA::GetThumbnail(TQelComps_WIAItem* Item, TPxBitmap* Thumb) {
  if (ConnectedDevice < 0 || !Item || !Thumb) return false;
  TDevice* d = Devices[static_cast<size_t>(ConnectedDevice)];
  return d->GetThumbnail && d->GetThumbnail(Item, Thumb);
}
