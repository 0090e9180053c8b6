// Clearing the picture or its selection, and cropping to the selection.
#include <memory>

#include "imaging/core/PxMask.h"
#include "imaging/processing/PixoProc.h"

void TPixoProc::Clear() {
  if (!PrepareBitmap(0)) return;
  AutoSaveUndo("Clear");
  fPxBitmap->Fill(fBackground);
  Update();
  DoFinishWork();
}

void TPixoProc::ClearSel() {
  if (!PrepareBitmap(0)) return;
  int32_t x1, y1, x2, y2, polyCount;
  TPoint* poly;
  TPxMask* mask = nullptr;
  GetReSel(x1, y1, x2, y2, poly, polyCount, mask);
  if (mask != nullptr && !mask->IsEmpty()) {
    AutoSaveUndo("ClearSel");
    // A box of the colour written through the mask, so that 8-bit masks blend.
    TPxBitmap box(mask->X2() - mask->X1() + 1, mask->Y2() - mask->Y1() + 1, fPxBitmap->PixelFormat());
    fPxBitmap->CopyPaletteTo(&box);
    box.Fill(fBackground);
    mask->CopyPxBitmap(fPxBitmap, &box, false, true, false);
  }
  Update();
  DoFinishWork();
}

void TPixoProc::CropSel(bool TransparencyOnly) {
  if (!PrepareBitmap(0)) return;
  AutoSaveUndo("CropSel");
  int32_t x1, y1, x2, y2, polyCount;
  TPoint* poly;
  TPxMask* mask = nullptr;
  GetReSel(x1, y1, x2, y2, poly, polyCount, mask);
  if (mask != nullptr && !mask->IsEmpty()) {
    if (TransparencyOnly) {
      // Selected pixels opaque, others transparent; a 1-bit mask gives 0 or 255, an 8-bit one its value.
      TPxBitmap* alpha = fPxBitmap->AlphaChannel();
      const bool oneBit = mask->BitsPerPixel() == 1;
      for (int32_t y = 0; y < alpha->Height(); ++y) {
        auto* a = static_cast<uint8_t*>(alpha->GetScanLine(y));
        for (int32_t x = 0; x < alpha->Width(); ++x) {
          const int32_t v = x < mask->Width() && y < mask->Height() ? mask->GetPixel(x, y) : 0;
          a[x] = static_cast<uint8_t>(oneBit ? (v != 0 ? 255 : 0) : v);
        }
      }
      alpha->UnMapAllRows();
      alpha->SyncFull();
    } else {
      const int32_t w = mask->X2() - mask->X1() + 1, h = mask->Y2() - mask->Y1() + 1;
      auto box = std::make_unique<TPxBitmap>(w, h, fPxBitmap->PixelFormat());
      fPxBitmap->CopyPaletteTo(box.get());
      box->Fill(fBackground);
      // Unselected pixels of the box end transparent.
      box->AlphaChannel()->Fill(0);
      mask->CopyPxBitmap(box.get(), fPxBitmap, true, false, false);
      mask->CopyPxBitmapAlpha(box.get(), fPxBitmap, true, false);
      box->AlphaChannel()->SyncFull();
      if (box->AlphaChannel()->Full()) box->RemoveAlphaChannel(false, fBackground);
      box->SwitchTo(fPxBitmap);
    }
  }
  Update();
  DoFinishWork();
}
