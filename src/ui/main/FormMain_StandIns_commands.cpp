// Stand-in versions of the editor core's clipboard and layer-range routines, enough for the
// commands to run; the editor core's own take their place.
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <algorithm>
#include <cmath>
#include <memory>

#include "StandIns_commands.h"
#include "editor/core/Zarvo_Editor_ColorSelect.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerBlend.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/core/Zarvo_Editor_WorkArea.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "platform/Classes.h"

int32_t ClipboardContentKind = 0;

namespace {

uint8_t CoverageOf(uint8_t a) { return AlphaConst == 0 ? static_cast<uint8_t>(255 - a) : a; }
uint8_t AlphaOf(uint8_t coverage) { return AlphaConst == 0 ? static_cast<uint8_t>(255 - coverage) : coverage; }

void Message(const std::string& Text) {
  if (OnEditor_ShowMessage) OnEditor_ShowMessage(Text);
}

uint8_t MaskValue(int32_t x, int32_t y) {
  const TBitmap* m = SelectionMask ? SelectionMask->BMP() : nullptr;
  if (!m || x < 0 || y < 0 || x >= m->Width() || y >= m->Height()) return Mask_UncoveredLevel;
  return static_cast<const uint8_t*>(m->ScanLine(y))[x];
}

bool MaskActive() { return SelectionMask && SelectionMask->Active && SelectionMask->BMP(); }

}  // namespace

int32_t Clipboard_QueryContentKind() {
  const QMimeData* d = QGuiApplication::clipboard()->mimeData();
  if (!d) return 0;
  if (d->hasImage()) return 1;
  if (d->hasFormat(QString::fromLatin1(Clipboard_PrivateMimeType))) return 2;
  return 0;
}

void Clipboard_CopyOrCut(TBitmap& Bitmap, bool bCut, int32_t Slot, bool bPlain) {
  if (!CurProject || !CurOutput || !ObjectContainer) return;
  Selection_CalcRect(true, MaskActive());
  const int32_t L = SelectionRect.Left, T = SelectionRect.Top;
  const int32_t w = SelectionRect.Right - L + 1, h = SelectionRect.Bottom - T + 1;
  if (w <= 0 || h <= 0) return Message("One dimension of the selection to be copied is zero");
  const int32_t bpp = Bitmap.PixelFormat() == pf32bit ? 4 : 3;
  TBitmap piece;
  piece.SetPixelFormat(pf32bit);
  piece.SetSize(w, h);
  const bool mask = MaskActive();
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* d = static_cast<uint8_t*>(piece.ScanLine(y));
    const bool inRow = T + y >= 0 && T + y < Bitmap.Height();
    const uint8_t* s = inRow ? static_cast<const uint8_t*>(Bitmap.ScanLine(T + y)) : nullptr;
    for (int32_t x = 0; x < w; ++x, d += 4) {
      const int32_t px = L + x;
      if (s && px >= 0 && px < Bitmap.Width()) std::copy_n(s + px * bpp, 3, d);
      d[3] = mask ? MaskValue(px, T + y) : AlphaConst;
    }
  }
  ObjectContainer->SetObject(Slot, CurProject->Opt_NamingConventions_LayerFromCopy(), piece, TPoint{L, T});
  if (bCut) {
    const int32_t active = CurProject->activelayer();
    Undo_Save(active, false, false, -1);
    TBitmap target;
    Layer_GetBitmap(false, active, target);
    const int32_t ox = active > 0 ? CurOutput->Img_Layer(active)->x() : 0;
    const int32_t oy = active > 0 ? CurOutput->Img_Layer(active)->y() : 0;
    const int32_t tb = target.PixelFormat() == pf32bit ? 4 : 3;
    for (int32_t y = 0; y < h; ++y) {
      const int32_t ty = T + y - oy;
      if (ty < 0 || ty >= target.Height()) continue;
      const uint8_t* p = static_cast<const uint8_t*>(piece.ScanLine(y));
      uint8_t* t = static_cast<uint8_t*>(target.ScanLine(ty));
      for (int32_t x = 0; x < w; ++x) {
        const int32_t tx = L + x - ox;
        if (tx < 0 || tx >= target.Width()) continue;
        const int32_t c = CoverageOf(p[x * 4 + 3]);
        uint8_t* q = t + tx * tb;
        if (active > 0)
          q[3] = AlphaOf(static_cast<uint8_t>(CoverageOf(q[3]) * (255 - c) / 255));
        else
          for (int k = 0; k < 3; ++k) q[k] = static_cast<uint8_t>((q[k] * (255 - c) + 255 * c) / 255);
      }
    }
    if (active > 0)
      Layer_SetBitmap(active, target, true);
    else
      CurOutput->Back_BMP()->Assign(target);
    Output_InvalidateBuilt(Reb_All, -1, -1);
  }
  Clipboard_PutObject(Slot, bPlain);
}

void Clipboard_CopySelection(TBitmap& Bitmap, int32_t Slot, bool bPlain) {
  Clipboard_CopyOrCut(Bitmap, false, Slot, bPlain);
}
void Clipboard_CutSelection(TBitmap& Bitmap, int32_t Slot) { Clipboard_CopyOrCut(Bitmap, true, Slot, false); }

void Clipboard_CopyLayerSelection(int32_t Lay_idx, int32_t Slot) {
  if (!CurOutput || !ObjectContainer || Lay_idx < 0 || Lay_idx > CurOutput->ImgLayers_Count()) return;
  Selection_CalcRect(true, MaskActive());
  const int32_t L = SelectionRect.Left, T = SelectionRect.Top;
  TBitmap pic;
  Layer_GetBitmap(false, Lay_idx, pic);
  int32_t x1 = L, y1 = T, x2 = SelectionRect.Right + 1, y2 = SelectionRect.Bottom + 1;
  if (Lay_idx > 0) {
    const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(Lay_idx);
    x1 = std::max(0, x1 - l->x());
    y1 = std::max(0, y1 - l->y());
    x2 = std::min(pic.Width(), x2 - l->x());
    y2 = std::min(pic.Height(), y2 - l->y());
  } else {
    pic.SetPixelFormat(pf24bit);
    Bitmap_AddAlpha(pic, AlphaConst, 0, 0);
  }
  if (x2 - x1 <= 0 || y2 - y1 <= 0) return Message("One dimension of the selection to be copied is zero");
  Bitmap_Crop(pic, x1, y1, x2, y2);
  if (MaskActive())
    for (int32_t y = 0; y < pic.Height(); ++y) {
      uint8_t* p = static_cast<uint8_t*>(pic.ScanLine(y));
      for (int32_t x = 0; x < pic.Width(); ++x)
        p[x * 4 + 3] =
            AlphaOf(static_cast<uint8_t>(CoverageOf(p[x * 4 + 3]) * CoverageOf(MaskValue(L + x, T + y)) / 255));
    }
  ObjectContainer->SetObject(Slot, "Copied Op", pic, TPoint{L, T});
  Clipboard_PutObject(Slot, false);
}

void Layer_CopyToObject(int32_t Lay_idx, int32_t Slot, bool bToClipboard) {
  if (!CurOutput || !ObjectContainer || Lay_idx < 0 || Lay_idx > CurOutput->ImgLayers_Count()) return;
  TBitmap pic;
  if (Lay_idx > 0) {
    const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(Lay_idx);
    Layer_GetBitmap(true, Lay_idx, pic);
    ObjectContainer->SetObject(Slot, l->Name(), pic, TPoint{l->x(), l->y()});
  } else {
    pic.Assign(*CurOutput->Back_BMP());
    pic.SetPixelFormat(pf24bit);
    Bitmap_AddAlpha(pic, AlphaConst, 0, 0);
    const std::string name = CurProject ? CurProject->Opt_NamingConventions_BackgroundLAyer() : "Background";
    ObjectContainer->SetObject(Slot, name + "_Copy", pic, TPoint{0, 0});
  }
  if (bToClipboard) Clipboard_PutObject(Slot, false);
}

void Clipboard_PutObject(int32_t Slot, bool bPlain) {
  if (!ObjectContainer || ObjectContainer->IsEmpty(Slot)) return;
  // The current object only tells its place when referenced.
  TZarvoObject o = ObjectContainer->GetObject(Slot, Slot == -1);
  if (!o.Bmp) return;
  auto* data = new QMimeData;
  if (bPlain) {
    TBitmap b24;
    b24.Assign(*o.Bmp);
    b24.SetPixelFormat(pf24bit);
    QImage img(b24.Width(), b24.Height(), QImage::Format_BGR888);
    for (int32_t y = 0; y < b24.Height(); ++y)
      std::copy_n(static_cast<const uint8_t*>(b24.ScanLine(y)), b24.Width() * 3, img.scanLine(y));
    data->setImageData(img);
  } else {
    TMemoryStream s;
    o.Bmp->SaveToStream(s);
    QByteArray bytes(reinterpret_cast<const char*>(s.Memory()), static_cast<qsizetype>(s.Size()));
    for (int32_t v : {o.Position.X, o.Position.Y})
      for (int k = 0; k < 4; ++k) bytes.append(static_cast<char>((static_cast<uint32_t>(v) >> (8 * k)) & 0xFF));
    data->setData(QString::fromLatin1(Clipboard_PrivateMimeType), bytes);
  }
  QGuiApplication::clipboard()->setMimeData(data);
  ClipboardContentKind = Clipboard_QueryContentKind();
}

bool Clipboard_GetObject(TZarvoObject& Object) {
  if (!Object.Bmp) Object.Bmp = std::make_shared<TBitmap>();
  const QMimeData* d = QGuiApplication::clipboard()->mimeData();
  if (!d) return false;
  if (Clipboard_QueryContentKind() == 1) {
    const QImage img = qvariant_cast<QImage>(d->imageData()).convertToFormat(QImage::Format_BGR888);
    if (img.isNull()) return false;
    TBitmap& b = *Object.Bmp;
    b.SetPixelFormat(pf24bit);
    b.SetSize(img.width(), img.height());
    for (int32_t y = 0; y < img.height(); ++y)
      std::copy_n(img.constScanLine(y), img.width() * 3, static_cast<uint8_t*>(b.ScanLine(y)));
    Bitmap_AddAlpha(b, AlphaConst, 0, 0);
    return true;
  }
  const QByteArray bytes = d->data(QString::fromLatin1(Clipboard_PrivateMimeType));
  if (bytes.isEmpty()) return false;
  TMemoryStream s;
  s.WriteBuffer(bytes.constData(), bytes.size());
  s.SetPosition(0);
  Object.Bmp->LoadFromStream(s);
  // The position is the block's last eight bytes.
  if (bytes.size() >= 8) {
    auto at = [&bytes](qsizetype i) {
      uint32_t v = 0;
      for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + k])) << (8 * k);
      return static_cast<int32_t>(v);
    };
    Object.Position = TPoint{at(bytes.size() - 8), at(bytes.size() - 4)};
  }
  return true;
}

void Clipboard_PasteAsLayer() {
  if (!ObjectContainer) return;
  TZarvoObject o;
  o.Bmp = std::make_shared<TBitmap>();
  o.Position = TPoint{0, 0};
  if (!Clipboard_GetObject(o)) return;
  o.Name = "Clipboard";
  o.Referenced = false;
  ObjectContainer->SetObject(-2, o);
  Object_PromoteToLayer(-2);
}

// ------------------------------------------------------------------ layers over groups and ranges

void Layers_OffsetAndScale(const TZarvo_BG_Transformation_Info& Info, bool bImgLayers, bool bTextLayers,
                           int32_t SeriesHead) {
  if (CurProject && CurOutput) {
    const int32_t dx = Info.shiftX, dy = Info.shiftY;
    const double sx = Info.ResizeRatioX, sy = Info.ResizeRatioY;
    const bool scale = sx != 1.0 || sy != 1.0;
    auto markHead = [SeriesHead] {
      if (SeriesHead < 1 || SeriesHead > Undo_MaxEntries) return;
      TZarvo_Undo_Info& e = CurProject->UndoArray[static_cast<size_t>(SeriesHead)];
      e.BelongsToSeries = true;
      e.SeriesHead_Idx = SeriesHead;
    };
    const int32_t n = CurOutput->ImgLayers_Count();
    if (bImgLayers && n > 0) {
      if (dx != 0 || dy != 0) {
        markHead();
        for (int32_t i = 1; i <= n; ++i) {
          Undo_Save(i, true, true, SeriesHead);
          TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(i);
          l->Setx(l->x() + dx);
          l->Sety(l->y() + dy);
        }
      }
      if (scale) {
        markHead();
        for (int32_t i = 1; i <= n; ++i) {
          Undo_Save(i, false, true, SeriesHead);
          WaitForUndoSaves();
          TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(i);
          l->Setx(static_cast<int32_t>(std::nearbyint(l->x() * sx)));
          l->Sety(static_cast<int32_t>(std::nearbyint(l->y() * sy)));
        }
      }
    }
    if (bTextLayers)
      for (int32_t i = 1; i <= CurOutput->TextLayers_Count(); ++i) {
        TZarvo_Output_Txt_Layer* t = CurOutput->Txt_Layer(i);
        t->Setx(t->x() + dx);
        t->Sety(t->y() + dy);
        if (scale) {
          t->Setx(static_cast<int32_t>(std::nearbyint(t->x() * sx)));
          t->Sety(static_cast<int32_t>(std::nearbyint(t->y() * sy)));
        }
      }
  }
  Project_InitWorkArea();
}

namespace {

// Runs Draw on Target; through the selection mask when asked and active.
template <typename F>
void MergeThroughMask(TBitmap& Target, bool bUseMask, F Draw) {
  const bool mask = bUseMask && MaskActive() && SelectionMask->BMP()->Width() == Target.Width() &&
                    SelectionMask->BMP()->Height() == Target.Height();
  std::unique_ptr<TBitmap> copy;
  if (mask) {
    copy = std::make_unique<TBitmap>();
    copy->Assign(Target);
  }
  Draw();
  if (mask)
    Mask_MergeProcessed(1, *copy, Target, TRect{0, 0, Target.Width() - 1, Target.Height() - 1}, *SelectionMask->BMP());
}

}  // namespace

void Layer_MergeInto(TBitmap& Target, int32_t Lay_idx, bool bUseMask, bool bHide) {
  if (!CurOutput || Lay_idx < 1 || Lay_idx > CurOutput->ImgLayers_Count()) return;
  TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(Lay_idx);
  if (!l->Visible()) return;
  TBitmap pic;
  Layer_GetBitmap(false, Lay_idx, pic);
  const TRect clip{std::max(0, WorkArea.Left), std::max(0, WorkArea.Top), std::min(Target.Width(), WorkArea.Right) - 1,
                   std::min(Target.Height(), WorkArea.Bottom) - 1};
  MergeThroughMask(Target, bUseMask, [&] { Layer_BlendInRect(Target, pic, Lay_idx, clip, false); });
  if (bHide) l->SetVisible(false);
}

void TextLayer_MergeInto(TBitmap& Target, int32_t Idx, bool bUseMask, bool bHide) {
  if (!CurOutput || !EffectsLib || Idx < 1 || Idx > CurOutput->TextLayers_Count()) return;
  TZarvo_Output_Txt_Layer* t = CurOutput->Txt_Layer(Idx);
  if (!t->Visible()) return;
  MergeThroughMask(Target, bUseMask, [&] { Compose_TextLayers(*CurOutput, *EffectsLib, Target, Idx, Idx); });
  if (bHide) t->SetVisible(false);
}

void Layers_ApplyToGroupOrRange(TBitmap& Target, bool bUseMask, bool bHide, bool bGroup, bool bImgRange,
                                bool bTextRange, TZarvo_LayersGroup* Group, int32_t FirstImg, int32_t LastImg,
                                int32_t FirstText, int32_t LastText, int32_t SeriesHead) {
  if (!CurOutput) return;
  auto one = [&](int32_t i) {
    if (bHide && SeriesHead != LayerRange_Unset) Undo_Save(i, true, true, SeriesHead);
    Layer_MergeInto(Target, i, bUseMask, bHide);
  };
  if (bGroup && Group) {
    for (int32_t k = 0; k < Group->Count(); ++k) one(CurOutput->Indexof_ImgLayer(Group->GetLayer(k)));
    if (OnImgLayer_UpdateList) OnImgLayer_UpdateList(nullptr);
  }
  if (bImgRange && FirstImg != LayerRange_Unset && LastImg != LayerRange_Unset) {
    for (int32_t i = FirstImg; i <= LastImg; ++i) one(i);
    if (OnImgLayer_UpdateList) OnImgLayer_UpdateList(nullptr);
  }
  if (bTextRange && FirstText != LayerRange_Unset && LastText != LayerRange_Unset) {
    for (int32_t i = FirstText; i <= LastText; ++i) TextLayer_MergeInto(Target, i, bUseMask, bHide);
    if (OnTextLayer_UpdateList) OnTextLayer_UpdateList(nullptr);
  }
}

void Layers_DeleteGroupOrRange(bool bImgRange, bool bTextRange, bool bGroup, int32_t GroupIdx, int32_t LastText,
                               int32_t FirstText, int32_t LastImg, int32_t FirstImg) {
  if (!CurOutput) return;
  WaitForLayerSaves();
  if (bGroup && GroupIdx >= 0 && GroupIdx < CurOutput->LayersGroup_Count()) {
    Updates_Suspend(3);
    TZarvo_LayersGroup* g = CurOutput->LayersGroup_Get(GroupIdx);
    while (g->Count() > 0) {
      TZarvo_Output_Img_Layer* l = g->GetLayer(g->Count() - 1);
      g->RemoveLayer(l);
      Layer_Delete(CurOutput->Indexof_ImgLayer(l), false, false);
    }
    CurOutput->LayersGroup_Remove(g);
    Updates_Resume(3);
    Output_InvalidateBuilt(Reb_LayoutImgLayers, -1, -1);
    if (OnImgLayer_Delete) OnImgLayer_Delete(nullptr);
    if (OnImgLayer_LayoutChanged) OnImgLayer_LayoutChanged(nullptr, Reb_LayoutImgLayers, -1, -1);
  }
  if (bImgRange && FirstImg != LayerRange_Unset && LastImg != LayerRange_Unset) {
    Updates_Suspend(3);
    for (int32_t i = LastImg; i >= FirstImg; --i) Layer_Delete(i, false, true);
    Updates_Resume(3);
    Output_InvalidateBuilt(Reb_LayoutImgLayers, FirstImg, LastImg);
    if (OnImgLayer_Delete) OnImgLayer_Delete(nullptr);
    if (OnImgLayer_LayoutChanged) OnImgLayer_LayoutChanged(nullptr, Reb_LayoutImgLayers, FirstImg, LastImg);
  }
  if (bTextRange && FirstText != LayerRange_Unset && LastText != LayerRange_Unset) {
    for (int32_t i = LastText; i >= FirstText; --i)
      if (i >= 1 && i <= CurOutput->TextLayers_Count()) CurOutput->Delete_TxtLayer(i);
    Output_InvalidateBuilt(Reb_LayoutTextLayers, FirstText, LastText);
    if (OnTextLayer_Deleted) OnTextLayer_Deleted(nullptr);
    if (OnTextLayer_LayoutChanged) OnTextLayer_LayoutChanged(nullptr, Reb_LayoutTextLayers, FirstText, LastText);
  }
}

// ------------------------------------------------------------------ main-window routines of other shares

#include "FormMain_Display.h"
#include "FormMain_Zarvo.h"

void TFormMain_Zarvo::CheckLayer_FreeFromOperations() {}

void TFormMain_Zarvo::LoadTool(tzarvo_toolmode thetoolmode) { Env.CurrentToolMode = thetoolmode; }

void TFormMain_Zarvo::nuovascritta(int32_t IdxToDuplicate) {
  if (!CurOutput || IdxToDuplicate <= 0 || CurOutput->TextLayers_Count() < 1) return;
  TextLayer_New(CurOutput->Txt_Layer(std::clamp(IdxToDuplicate, 1, CurOutput->TextLayers_Count())));
}

void TFormMain_Zarvo::Objects_Import(TZarvoObject_ImportExportMode, TZarvoObject_ImportOptions, bool) {}

void TFormMain_Zarvo::Layers_Import(TZarvoObject_ImportExportMode mode, TZarvoObject_ImportOptions ImportOptions) {
  Objects_Import(mode, ImportOptions, true);
  Display_Update(false, false);
}

void TFormMain_Zarvo::Objects_Export(TZarvoObject_ImportExportMode, int32_t) {}

void TFormMain_Zarvo::Env_ShowObjectsRepository() {}

void TFormMain_Zarvo::Env_GrabKeyboard() {
  if (isEnabled() && Image1 && !Image1->hasFocus()) Image1->setFocus();
}

void TFormMain_Zarvo::ToolButton_DisableSelectionClick() {
  if (!SelectionMask) return;
  SelectionMask->Active = false;
  Display_Update(false, false);
}

void TFormMain_Zarvo::ToolButton_InvertSelectionClick() {
  if (!SelectionMask || !SelectionMask->Active) return;
  UndoMask_Save();
  SelectionMask->Negative();
  Display_Update(false, false);
}

void TFormMain_Zarvo::ToolButton_UndoSelectionClick() {}
void TFormMain_Zarvo::ToolButton_RedoSelectionClick() {}
void TFormMain_Zarvo::applyFeatherToSelection() {}
