#include "platform/Graphics.h"

TCanvas::TCanvas(TBitmap* Owner) : fOwner(Owner) {}
TCanvas::~TCanvas() = default;
