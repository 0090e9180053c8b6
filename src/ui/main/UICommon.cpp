/*
 * Translates between the program's colour and bitmap types and those of Qt, and keeps a control's
 * integer tag in a dynamic property. Colours pass through PaletteColorToRGB first, which resolves
 * system colours against the application palette, so the conversions after it deal with plain RGB
 * only. The palette is read anew at each call, so a changed palette shows at the next conversion.
 */
#include "UICommon.h"

#include <QApplication>
#include <QMainWindow>
#include <QObject>
#include <QPalette>
#include <QVariant>
#include <cmath>

#include "FormMain_Display.h"

namespace {

// The Windows system colour indexes the design names, read from the palette of this desktop.
QColor SystemColor(uint32_t Index) {
  const QPalette pal = QApplication::palette();
  switch (Index) {
    case 0x05: return pal.color(QPalette::Base);             // window
    case 0x08: return pal.color(QPalette::Text);             // window text
    case 0x09: return pal.color(QPalette::HighlightedText);  // caption text
    case 0x0A: return pal.color(QPalette::Mid);              // active border
    case 0x0B: return pal.color(QPalette::Midlight);         // inactive border
    case 0x0D: return pal.color(QPalette::Highlight);
    case 0x0E: return pal.color(QPalette::HighlightedText);
    case 0x0F: return pal.color(QPalette::Button);           // button face
    case 0x10: return pal.color(QPalette::Dark);             // button shadow
    case 0x12: return pal.color(QPalette::ButtonText);
    case 0x14: return pal.color(QPalette::Light);            // button highlight
    default: return pal.color(QPalette::Window);
  }
}

}  // namespace

TColor QColorToTColor(const QColor& C) {
  // Red sits in the lowest byte: red 255, green 128, blue 0 gives 0x0080FF.
  return static_cast<TColor>(C.red()) | (static_cast<TColor>(C.green()) << 8) |
         (static_cast<TColor>(C.blue()) << 16);
}

TColor PaletteColorToRGB(TColor C) {
  // 0xFF00000F has the high bit set and index 0x0F, so it becomes the palette's button colour.
  if (IsSystemColor(C)) return QColorToTColor(SystemColor(C & 0xFF));
  return C & 0x00FFFFFF;
}

TColor DisplayBackColor(int32_t Choice) {
  const TColor ui = PaletteColorToRGB(UI_BackColor);
  // Each channel is scaled and rounded by itself: 255 becomes 166 at 0.65 and 89 at 0.35.
  auto scaled = [ui](double f) {
    return RGB(static_cast<uint8_t>(std::nearbyint(GetRValue(ui) * f)), static_cast<uint8_t>(std::nearbyint(GetGValue(ui) * f)),
               static_cast<uint8_t>(std::nearbyint(GetBValue(ui) * f)));
  };
  return Choice == 1 ? scaled(0.65) : Choice == 2 ? scaled(0.35) : ui;
}

QColor TColorToQColor(TColor C) {
  const TColor rgb = PaletteColorToRGB(C);
  return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>((rgb >> 16) & 0xFF));
}

int32_t ComponentTag(const QObject* Component) {
  if (!Component) return 0;
  const QVariant v = Component->property("Tag");
  return v.isValid() ? v.toInt() : 0;
}

void SetComponentTag(QObject* Component, int32_t Tag) {
  if (Component) Component->setProperty("Tag", Tag);
}

QWidget* Application_MainForm() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(w)) return w;
  return nullptr;
}

QImage Bitmap_ToQImage(const TBitmap& Bmp) {
  if (Bmp.Empty()) return {};
  // QImage only borrows the memory it is given; copy() makes the picture own its pixels, so it may
  // outlive the bitmap. BGR888 means blue comes first in memory.
  if (Bmp.PixelFormat() == pf24bit)
    return QImage(Bmp.Bits(), Bmp.Width(), Bmp.Height(), Bmp.RowBytes(), QImage::Format_BGR888).copy();
  if (Bmp.PixelFormat() == pf32bit)
    return QImage(Bmp.Bits(), Bmp.Width(), Bmp.Height(), Bmp.RowBytes(), QImage::Format_RGB32).copy();
  return {};
}
