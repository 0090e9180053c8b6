// Live preview of an adjustment in a picture view: the document stays unchanged until the user
// applies. A full-update preview adjusts the visible part of the current layer's own bitmap, shows
// it and puts the saved pixels back without repainting; a flat preview adjusts a copy of the view's
// rendering and paints it over the view. The events handler attaches the preview to the view,
// chaining the view's own event handlers.
#pragma once

#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>

#include "PxPreviewView.h"

// The adjustment: changes theiebitmap inside EditedRect (inclusive), through mask when bUseMask.
using TPxUtils_PxPreviewEvent =
    std::function<void(TPxBitmap* theiebitmap, TPxMask* mask, const TRect& EditedRect, bool bUseMask)>;

enum TPxUtils_PxPreview_Mode : uint8_t { pm_FullUpdate, pm_Flat, pm_Auto };
enum TPxUtils_PxPreview_Kind : uint8_t { pk_FullUpdate, pk_Flat };

struct TPxUtils_PxPreview_AssignedBuffersRcd {
  bool Buf25p = false;
  bool Buf50p = false;
};

class TPxUtils_PxPreview : public TObject {
public:
  TPxUtils_PxPreview();
  ~TPxUtils_PxPreview() override;

  IPxPreviewView* AttachedPxView() const { return fAttachedPxView; }
  void SetAttachedPxView(IPxPreviewView* Value) { fAttachedPxView = Value; }
  TPxUtils_PxPreview_Kind PreviewKind() const { return fPreview_Kind; }
  void SetPreviewKind(TPxUtils_PxPreview_Kind Value);
  bool UseFastPreview() const { return fUseFastPreview; }
  void SetUseFastPreview(bool Value);
  int32_t PreviewCount() const { return fPreviewCount; }
  // The buffer the last full-update preview worked from, and the saved copy.
  const TPxBitmap* Buffer() const { return fBuffer; }
  const TPxBitmap* Buffer_Orig() const { return fBuffer_Orig.get(); }
  const TPxBitmap* Buffer_50p() const { return fBuffer_50p.get(); }
  const TPxBitmap* Buffer_25p() const { return fBuffer_25p.get(); }

  void DoPreview();
  void UpdateBuffer();
  void SelectBuffer();
  bool MakeScaledBuffer(TPxBitmap* target, double factor);
  void Abort();
  void RestoreSavedCopy();
  void CancelPreview();
  void ApplyChanges(TPxBitmap* bitmap, TPxMask* mask, const TRect& rect);

  TNotifyEvent OnBeforePreview;
  TNotifyEvent OnAfterPreview;
  TPxUtils_PxPreviewEvent OnApplyChanges;
  TPxUtils_PxPreview_AssignedBuffersRcd AssignedBuffers;
  // How many scaled buffers were built (for checking that they are reused).
  int32_t ScaledBuffersBuilt = 0;

private:
  void FullUpdatePreview();
  void FlatPreview();
  void FastApply(TPxBitmap* B, TPxBitmap* S, const TRect& R, TPxMask* M, bool useMask);
  void ScreenToLayer(int32_t sx, int32_t sy, int32_t& x, int32_t& y);
  void ClientToLayer(int32_t cx, int32_t cy, int32_t& x, int32_t& y);
  TPxMask* ViewMask();

  IPxPreviewView* fAttachedPxView = nullptr;
  TPxUtils_PxPreview_Kind fPreview_Kind = pk_Flat;
  bool fUseFastPreview = true;
  int32_t fPreviewCount = 0;
  bool fAborted = false;
  QUuid fBuffer_LayGUID;
  TPxBitmap* fBuffer = nullptr;
  std::unique_ptr<TPxBitmap> fBuffer_25p;
  std::unique_ptr<TPxBitmap> fBuffer_50p;
  std::unique_ptr<TPxBitmap> fBuffer_Orig;
};

class TPxUtils_PxPreviewEventsHandler : public TObject {
public:
  explicit TPxUtils_PxPreviewEventsHandler(IPxPreviewView* theIeView);
  ~TPxUtils_PxPreviewEventsHandler() override;

  void RegisterPxView(IPxPreviewView* thePxView, TPxUtils_PxPreviewEvent theOnApplyChanges);
  void UnregisterPxView();
  void LockPreview();
  void UnlockPreview();
  void TogglePreview(bool bPreviewIsOn);
  void RefreshPReview();
  void ApplyPreview();
  void ApplyChanges_Once(IPxPreviewView* theIeView, const TPxUtils_PxPreviewEvent& theApplyChangesObjProc);
  void FireUpdateNeeded(TObject* Sender);
  void FireUpdateBufferNeeded(TObject* Sender);

  TPxUtils_PxPreview* Preview() const { return fPreview.get(); }
  TPxUtils_PxPreview_Mode PreviewMode() const { return fPreviewMode; }
  void SetPreviewMode(TPxUtils_PxPreview_Mode Value);
  bool UseFastPreview() const { return fPreview->UseFastPreview(); }
  void SetUseFastPreview(bool Value);
  bool PreviewEnabled() const { return fPreviewEnabled; }
  bool IsRegistered() const { return Registered; }
  int32_t LockCount() const { return fLockCount; }
  IPxPreviewView* AttachedPxView() const { return fAttachedPxView; }

  TNotifyEvent OnUpdateNeeded;
  TNotifyEvent OnUpdateBufferNeeded;
  TNotifyEvent OnBeforePreview;
  TNotifyEvent OnAfterPreview;

private:
  void TakeOverEvents();
  void GiveBackEvents();

  bool panning = false, layerchanging = false, selectionchanging = false, viewchanging = false, viewchanged = false,
       flagmousedown = false;
  bool Registered = false;
  TPxUtils_PxPreview_Mode fPreviewMode = pm_Auto;
  bool fPreviewEnabled = true;
  std::unique_ptr<TPxUtils_PxPreview> fPreview;
  IPxPreviewView* fAttachedPxView;
  TPxViewMouseEvent fOldMouseDown, fOldMouseUp;
  TPxViewMouseMoveEvent fOldMouseMove;
  TNotifyEvent fOLDSelectionChange, fOLDSelectionChanging;
  TPxViewChangeEvent fOLDViewChange;
  TPxViewDrawCanvasEvent fOLDDrawCanvas;
  TNotifyEvent fOLDPaint, fOLDImageChange;
  TPxViewLayerNotifyEvent fOldLayerNotify;
  int32_t fLockCount = 0;
};
