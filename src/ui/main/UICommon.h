// What the common controls share: the TColor value with its system colours, the integer Tag that
// steers the screen adjustment, and the mouse event shape of the controls.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Classes.h"

class QObject;

// 0x00BBGGRR; 0xFF0000nn names the system colour nn, resolved through the application palette.
using TColor = uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clGreen = 0x008000;
constexpr TColor clGray = 0x808080;

constexpr TColor clActiveBorder = 0xFF00000A;
constexpr TColor clInactiveBorder = 0xFF00000B;
constexpr TColor clWindow = 0xFF000005;
constexpr TColor clWindowText = 0xFF000008;
constexpr TColor clCaptionText = 0xFF000009;
constexpr TColor clHighlight = 0xFF00000D;
constexpr TColor clHighlightText = 0xFF00000E;
constexpr TColor clBtnFace = 0xFF00000F;
constexpr TColor clBtnShadow = 0xFF000010;
constexpr TColor clBtnText = 0xFF000012;
constexpr TColor clBtnHighlight = 0xFF000014;

inline bool IsSystemColor(TColor C) { return (C & 0xFF000000u) == 0xFF000000u; }
// A system colour becomes the palette's current RGB; a plain colour is returned unchanged.
TColor ColorToRGB(TColor C);
QColor TColorToQColor(TColor C);
TColor QColorToTColor(const QColor& C);

// The Tag of a control (0 when none was given); kept as the dynamic property "Tag".
int32_t ComponentTag(const QObject* Component);
void SetComponentTag(QObject* Component, int32_t Tag);

// The program's main window: the first top-level QMainWindow, none before it exists.
class QWidget;
QWidget* Application_MainForm();

enum TMouseButton { mbLeft, mbRight, mbMiddle };
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, int32_t X, int32_t Y)>;

// Texts are UTF-8 std::string everywhere outside Qt.
inline QString QStr(const std::string& S) { return QString::fromStdString(S); }
inline std::string StdStr(const QString& S) { return S.toStdString(); }
