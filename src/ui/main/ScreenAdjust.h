// Screen adjustment: every window is laid out for a screen of 800 x 600 pixels; this module works
// out a scale from the real screen (on top of Qt's own high-DPI handling), the user-interface font
// and the user-interface colours, and applies them to a form and the controls on it by class and by
// the controls' Tag (1234 leave place and size, 999 move only, 998 keep width, 997 keep height,
// 1001 blend-mode combo boxes, negative on checked combo boxes: leave the drop-down lines alone).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UICommon.h"

class QObject;
class QWidget;

extern const int32_t SR_DesignWidth;   // 800
extern const int32_t SR_DesignHeight;  // 600
extern int32_t SR_ScreenDPI;
extern double SR_ReduceFactor;
extern double SR_ScaleX;
extern double SR_ScaleY;
extern std::string SR_FontName;
extern int32_t SR_FontSize;
extern TColor SR_BackColor;
extern TColor SR_EditBackColor;
extern TColor SR_EditTextColor;
extern TColor SR_LabelTextColor;
extern TColor SR_ButtonTextColor;
extern TColor SR_Shade35;
extern TColor SR_ThumbFrameColor;
extern TColor SR_ThumbSelFrameColor;
extern TColor SR_ThumbBackColor;
extern TColor SR_ThumbBackSelColor;
extern TColor SR_ThumbCaptionSelColor;
extern TColor SR_SliderColor;
extern TColor SR_SliderBorderColor;
extern TColor SR_SliderLongLineColor;

// The module's start-up, run once by the program after the application object exists: the screen
// factors without damping and the user-interface font.
void ScreenAdjust_Initialize();

// The call every form makes on creation (callers pass 800, 600, true, true; the module's own design
// size applies, the two sizes are not used).
void SR_AdjustForm(QWidget* Form, int32_t DesignWidth, int32_t DesignHeight, bool AllowReduce, bool Scale);

struct TSR_ScreenFactors {
  int32_t ScreenDPI = 150;
  double ReduceFactor = 1.0;
  double ScaleX = 1.0;
  double ScaleY = 1.0;
};
// The factors for a screen of Width x Height pixels at Dpi pixels per inch.
TSR_ScreenFactors SR_ComputeScreenFactors(int32_t Width, int32_t Height, int32_t Dpi, bool AllowReduce);
// Sets SR_ScreenDPI, SR_ReduceFactor, SR_ScaleX and SR_ScaleY from the primary screen.
void SR_InitScreenFactors(bool AllowReduce);
void SR_InitFont();
int32_t SR_ComputeFontSize(bool Enabled, int32_t DPI, double Factor, double ScaleX, double ScaleY);

void SR_ScaleForm(QWidget* Form, bool AllowReduce, bool Scale);
// The second half of SR_ScaleForm: places and sizes the form's controls with the current factors
// (when Scale) and applies the per-class rules.
void SR_ScaleOwnedControls(QWidget* Form, bool Scale);
void SR_SetFonts(QWidget* Container, bool SetSize, bool SetColors);
void SR_AdjustControl(QWidget* Control, bool SetSize, bool SetColors);
void SR_SetColors(QWidget* Container);

// The look in use: the active skin's table of scheme colours (entry n is scheme colour n).
struct TSR_Skin {
  std::vector<TColor> SchemeColors;
};
// The colour set; skins are on and the skin number (0 to 5) is chosen by the global options
// (none: skins off).
void SR_InitColors(const TSR_Skin* Skin);

// A slider shows its position as its hint; other components are left alone.
void SR_SetSliderHint(QObject* Component);

// The controls a form holds, in creation order, as the scaler walks them: children of plain
// containers (panels, group boxes, pages, splitters, scroll areas, tool bars), not the inner parts
// of compound controls nor other windows.
std::vector<QWidget*> SR_OwnedControls(QWidget* Form);
