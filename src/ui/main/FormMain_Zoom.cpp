// The zoom of the main window's display: its limits, fitting, zooming about a picture point, and
// the combo box and slider that mirror the factor.
#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QListView>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "FormMain_Display.h"
#include "FormMain_Zarvo.h"
#include "RulerBox.h"
#include "Slider.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"

void TFormMain_Zarvo::SetZoomNoUpdate(double zf) {
  // Every factor stays within the limits: the layout and the coordinate conversions divide by it.
  Display_Zoom = Display_ClampZoom(zf);
  Env.ZoomFactor = Display_Zoom;
  Env_ApplyZoomSettings();
  if (Env_ProjectActive()) Display_CalcLayout(Display_Zoom);
}

void TFormMain_Zarvo::SetZoom(double zf) {
  SetZoomNoUpdate(zf);
  // Recomposes only what is out of date: a zoom alone changes no pixel of the composite.
  Display_Update(false, false);
}

void TFormMain_Zarvo::Env_ApplyZoomSettings() {
  const QString text = QString::fromStdString(Zoom_PercentText(Display_Zoom));
  if (ComboBox_Zoom) {
    const QSignalBlocker block(ComboBox_Zoom);
    ComboBox_Zoom->setItemText(0, text);
    ComboBox_Zoom->setCurrentIndex(0);
    // The first entry shows the zoom as it is; where a preset says the same, the list shows the
    // preset alone rather than the same zoom twice.
    bool preset = false;
    for (int i = 1; i < ComboBox_Zoom->count(); ++i) preset = preset || ComboBox_Zoom->itemText(i) == text;
    if (auto* list = qobject_cast<QListView*>(ComboBox_Zoom->view())) list->setRowHidden(0, preset);
  }
  if (Slider_zoom) {
    Slider_zoom->SetHint(text.toStdString());
    const TOnLsliderChange handler = Slider_zoom->OnChange;
    Slider_zoom->OnChange = nullptr;
    Slider_zoom->SetSliderPos(
        std::clamp(Zoom_ToSliderPos(Display_Zoom), Slider_zoom->MinValue(), Slider_zoom->MaxValue()));
    Slider_zoom->OnChange = handler;
  }
}

void TFormMain_Zarvo::SetMaxZoomFactor() {
  if (!CurOutput) return;
  const TBitmap* back = CurOutput->Back_BMP();
  if (!back || back->Width() == 0 || back->Height() == 0) return;
  Display_MaxZoom = Zoom_MaxForPictureSize(back->Width(), back->Height());
  if (Slider_zoom) {
    Slider_zoom->SetMaxValue(Zoom_ToSliderPos(Display_MaxZoom));
    Slider_zoom->SetMinValue(Zoom_ToSliderPos(Display_MinZoom));
  }
  if (Display_Zoom > Display_MaxZoom)
    SetZoomNoUpdate(Display_MaxZoom);
  else if (Display_Zoom < Display_MinZoom)
    SetZoomNoUpdate(Display_MinZoom);
}

void TFormMain_Zarvo::SetZoomToFitNoUpdate(bool supersampling) {
  if (!CurOutput) return;
  const TBitmap* back = CurOutput->Back_BMP();
  // The room as it is once the picture fits: without scroll bars (a bar shown for the former zoom
  // would otherwise make the fitted picture a bar's width too small).
  int32_t roomW = Display_RoomWidth(), roomH = Display_RoomHeight();
  if (Panel_Display && Panel_RulerBox1) {
    const int32_t rt = Panel_RulerBox1->isHidden() ? 0 : Display_RulerThickness;
    roomW = Panel_Display->width() - rt;
    roomH = Panel_Display->height() - rt;
  }
  const double z = Zoom_FitFactor(back->Width(), back->Height(), roomW, roomH, supersampling, Display_Zoom);
  SetZoomNoUpdate(z);
}

void TFormMain_Zarvo::SetZoomToFit(bool supersampling) {
  if (!CurOutput) return;
  SetZoomToFitNoUpdate(supersampling);
  DOZoomlocally(Display_Zoom, CurOutput->Back_BMP()->Width() / 2, CurOutput->Back_BMP()->Height() / 2, false);
}

void TFormMain_Zarvo::DOZoomlocally(double new_zf, int32_t ax, int32_t ay, bool) {
  SetZoomNoUpdate(std::min(new_zf, static_cast<double>(Display_MaxZoom)));
  const int32_t cx = ScreenToPictureX_Round(Display_RoomWidth() / 2);
  const int32_t cy = ScreenToPictureY_Round(Display_RoomHeight() / 2);
  Display_ScrollX += ax - cx;
  Display_ScrollY += ay - cy;
  Display_Update(false, true);
  const QSignalBlocker b1(ScrollBar1), b2(ScrollBar2);
  if (ScrollBar1) ScrollBar1->setValue(Display_ScrollX);
  if (ScrollBar2) ScrollBar2->setValue(Display_ScrollY);
  Env.ScrollX = Display_ScrollX;
  Env.ScrollY = Display_ScrollY;
}

void TFormMain_Zarvo::DOZoomlocallyCentered(double new_zf) {
  const int32_t ax = ScreenToPictureX_Round(Display_OriginX + Display_ShownWidth / 2);
  const int32_t ay = ScreenToPictureY_Round(Display_OriginY + Display_ShownHeight / 2);
  DOZoomlocally(new_zf, ax, ay, false);
}

void TFormMain_Zarvo::ComboBox_ZoomClick(QObject*) {
  if (!ComboBox_Zoom) return;
  const int32_t idx = ComboBox_Zoom->currentIndex();
  const double z = idx == 0 ? Display_Zoom : Zoom_ComboFactor(idx);
  if (z > 0) DOZoomlocallyCentered(z);
}

void TFormMain_Zarvo::Slider_zoomChange(QObject*, int32_t& lPosition, int32_t) {
  if (IsLeftButtonDown()) return;
  const double z = Zoom_FromSliderPos(lPosition);
  if (std::fabs(z - Display_Zoom) <= 0.000001) return;
  const QPoint p = Image1 ? Image1->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1);
  if (IsKeyDown(VK_CONTROL) && Image1 && p.x() >= 0 && p.y() >= 0 && p.x() <= Image1->width() &&
      p.y() <= Image1->height()) {
    const int32_t px = ScreenToPictureX_Round(p.x()), py = ScreenToPictureY_Round(p.y());
    DOZoomlocally(z, px, py, false);
    const int32_t sx = PictureToScreenX_Round(px), sy = PictureToScreenY_Round(py);
    Display_ScrollTo(sx + ScrollBar1->value() - Image1->width() / 2, sy + ScrollBar2->value() - Image1->height() / 2);
  } else {
    DOZoomlocallyCentered(z);
  }
}

void TFormMain_Zarvo::Display_WheelZoom(int32_t WheelDelta, int32_t X, int32_t Y) {
  if (!Env_ProjectActive() || WheelDelta == 0) return;
  // One notch is one slider step of 10 (1 % below 100 %, 10 % above).
  const int32_t steps = WheelDelta / 120 != 0 ? WheelDelta / 120 : (WheelDelta > 0 ? 1 : -1);
  const int32_t pos = Zoom_ToSliderPos(Display_Zoom) + steps * 10;
  const double z = Display_ClampZoom(Zoom_FromSliderPos(std::max(pos, 1)));
  if (std::fabs(z - Display_Zoom) <= 0.000001) return;
  Display_ZoomAtPoint(z, X, Y);
}

void TFormMain_Zarvo::Display_ZoomAtPoint(double z, int32_t X, int32_t Y) {
  if (!Env_ProjectActive()) return;
  const double px = ScreenToPictureX(X), py = ScreenToPictureY(Y);
  SetZoomNoUpdate(std::min(z, static_cast<double>(Display_MaxZoom)));
  // Scroll so that px lands at X again: X = (px + 0.499 - ScrollX) * zoom + OriginX.
  Display_ScrollX = static_cast<int32_t>(std::nearbyint(px + 0.499 - (X - Display_OriginX) / Display_Zoom));
  Display_ScrollY = static_cast<int32_t>(std::nearbyint(py + 0.499 - (Y - Display_OriginY) / Display_Zoom));
  Display_Update(false, true);
  Env.ScrollX = Display_ScrollX;
  Env.ScrollY = Display_ScrollY;
}

void TFormMain_Zarvo::ToolButton_Zoom1_1Click() { DOZoomlocallyCentered(1.0); }
void TFormMain_Zarvo::ActualPixels111Click() { DOZoomlocallyCentered(1.0); }
void TFormMain_Zarvo::ToolButton_ZoomFitClick() { SetZoomToFit(true); }
void TFormMain_Zarvo::FittoScreen1Click() { SetZoomToFit(true); }
