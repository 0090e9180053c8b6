// The Qt font that draws a TFont as the canvas does (pixel heights as GDI reads them).
#pragma once

#include <QFont>

#include "Graphics.h"

QFont MakeQFont(const TFont& Font);
