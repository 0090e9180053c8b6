// Fits a picture into a display control and shows it in an image label.
#pragma once

#include <cstdint>

class QLabel;
class QWidget;
class TBitmap;

// A bitmap larger than the display (less margin on each side) is reduced keeping its aspect; one
// that fits keeps its size. Either way it is resampled smoothly (24-bit afterwards) and shown in
// image. A display without size leaves the size alone.
void Adaptpicturetodisplay(const QWidget& display, TBitmap& bitmap, QLabel& image, int32_t margin);
