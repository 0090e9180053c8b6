// What the common controls share: colours between TColor and Qt, the integer Tag that steers the
// screen adjustment, and the mouse event shape of the controls.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/MouseButton.h"

class QObject;

// A system colour (high bit set, the system colour's index in the low byte: clBtnFace, and the
// 0xFF0000nn form of stored values alike) names a role of the application's palette.
inline bool IsSystemColor(TColor C) { return (C & 0x80000000u) != 0; }
// A system colour becomes the palette's current RGB on screen; a plain colour comes back as it is.
TColor PaletteColorToRGB(TColor C);
QColor TColorToQColor(TColor C);
// The display's background for the program option's three choices (0 the interface's own colour,
// 1 darker, 2 darkest).
TColor DisplayBackColor(int32_t Choice);
TColor QColorToTColor(const QColor& C);

// The Tag of a control (0 when none was given); kept as the dynamic property "Tag".
int32_t ComponentTag(const QObject* Component);
void SetComponentTag(QObject* Component, int32_t Tag);

// The program's main window: the first top-level QMainWindow, none before it exists.
class QWidget;
QWidget* Application_MainForm();

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, int32_t X, int32_t Y)>;

// Texts are UTF-8 std::string everywhere outside Qt.
inline QString QStr(const std::string& S) { return QString::fromStdString(S); }
inline std::string StdStr(const QString& S) { return S.toStdString(); }
// A text (a file name) shown as it is where '&' would mark a keyboard accelerator: in menu items,
// tabs and buttons.
inline QString AsCaption(const QString& S) {
  QString out = S;
  return out.replace(u'&', QStringLiteral("&&"));
}
inline QString AsCaption(const std::string& S) { return AsCaption(QString::fromStdString(S)); }

// A 24-bit or 32-bit bitmap as a picture (a copy); other formats give an empty one.
QImage Bitmap_ToQImage(const TBitmap& Bmp);
