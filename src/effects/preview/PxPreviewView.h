// What the live preview needs of a picture view, on top of what the processing component needs
// (IPxPictureView): its layers, zoom and scrolling, conversions from view to bitmap coordinates,
// update locking, drawing itself into a bitmap, the selection, and its events. The picture view
// widget implements it; tests use a fake.
#pragma once

#include <QUuid>
#include <cstdint>
#include <functional>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxMask.h"
#include "imaging/processing/PixoProc.h"

// What a mouse drag in the view does.
enum TPxMouseInteractItem : uint8_t {
  miZoom, miScroll, miSelect, miSelectPolygon, miSelectCircle, miSelectZoom, miSelectLasso, miSelectMagicWand,
  miMoveLayers, miResizeLayers
};
using TPxMouseInteract = uint16_t;  // bit n = item n
constexpr TPxMouseInteract PxMouseInteract(TPxMouseInteractItem I) { return static_cast<TPxMouseInteract>(1u << I); }

// Layer events of the view; the first is "this layer became the current one".
enum TPxLayerEvent : uint8_t { pxlSelected, pxlMoved, pxlResized, pxlAdded, pxlRemoved };

enum TPxMouseButton : uint8_t { pmbLeft, pmbRight, pmbMiddle };

using TPxViewMouseEvent = std::function<void(TObject* Sender, TPxMouseButton Button, uint32_t Shift, int32_t X, int32_t Y)>;
using TPxViewMouseMoveEvent = std::function<void(TObject* Sender, uint32_t Shift, int32_t X, int32_t Y)>;
using TPxViewLayerNotifyEvent = std::function<void(TObject* Sender, int32_t Layer, TPxLayerEvent Event)>;
using TPxViewChangeEvent = std::function<void(TObject* Sender, int32_t Change)>;
using TPxViewDrawCanvasEvent = std::function<void(TObject* Sender, TCanvas* ACanvas, const TRect& ARect)>;

class IPxPreviewView : public IPxPictureView, public TObject {
public:
  // ---- layers (layer 0 is the background) ----
  virtual int32_t LayersCount() = 0;
  virtual int32_t LayersCurrent() = 0;
  virtual int32_t LayerPosX(int32_t Layer) = 0;
  virtual int32_t LayerPosY(int32_t Layer) = 0;
  // Size on the picture, which may differ from the bitmap's (a stretched layer).
  virtual int32_t LayerWidth(int32_t Layer) = 0;
  virtual int32_t LayerHeight(int32_t Layer) = 0;
  virtual TPxBitmap* LayerBitmap(int32_t Layer) = 0;
  virtual QUuid LayerGUID(int32_t Layer) = 0;

  // ---- view geometry (control pixels) ----
  // Zoom() of IPxPictureView is the horizontal zoom in percent.
  virtual int32_t OffX() = 0;  // where the picture starts in the control
  virtual int32_t OffY() = 0;
  virtual int32_t ExtX() = 0;  // the visible extent of the picture
  virtual int32_t ExtY() = 0;
  // Control to picture coordinates.
  virtual int32_t XScr2Bmp(int32_t x) = 0;
  virtual int32_t YScr2Bmp(int32_t y) = 0;

  // ---- updates ----
  virtual void LockUpdate() = 0;
  // Ends a LockUpdate; the outermost one repaints.
  virtual void UnLockUpdate() = 0;
  // Takes in a changed bitmap without repainting (the screen keeps what it shows).
  virtual void UpdateNoPaint() = 0;
  virtual void Refresh() = 0;
  virtual void Invalidate() = 0;
  virtual void Repaint() = 0;
  // Draws the visible part of all layers at the current zoom into Target (ExtX x ExtY, 24-bit).
  virtual void DrawTo(TBitmap* Target) = 0;
  // Shows Image over the view with its top-left corner at (X, Y) in control pixels, until the
  // next repaint.
  virtual void PaintOver(const TBitmap& Image, int32_t X, int32_t Y) = 0;

  // ---- selection and interaction ----
  // Always a mask of the current layer's bitmap size; empty when nothing is selected.
  virtual TPxMask* SelectionMask() = 0;
  virtual TPxMouseInteract MouseInteract() = 0;

  // ---- events (the preview handler saves these and chains them) ----
  TPxViewMouseEvent OnMouseDown;
  TPxViewMouseEvent OnMouseUp;
  TPxViewMouseMoveEvent OnMouseMove;
  TNotifyEvent OnSelectionChange;
  TNotifyEvent OnSelectionChanging;
  TPxViewLayerNotifyEvent OnLayerNotify;
  TPxViewChangeEvent OnViewChange;
  TPxViewDrawCanvasEvent OnDrawCanvas;
  TNotifyEvent OnPaint;
  TNotifyEvent OnImageChange;
};
