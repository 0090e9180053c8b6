// The row order a platform canvas draws in. With rows flipped every drawing coordinate's y becomes
// Height - 1 - y, as a world transform that mirrors top and bottom would do: a container that holds
// its picture upside down in the bitmap draws upright through it.
#pragma once

class TCanvas;

void Canvas_SetFlipRows(TCanvas* Canvas, bool Value);
bool Canvas_FlipRows(const TCanvas* Canvas);
