// What the gradients window does to the current gradient and its presets, without the window:
// resetting the colour and opacity keys, flipping, the lock, and the preset list.
#pragma once

#include <cstdint>
#include <string>

#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"

// k colour keys spread evenly: the first ones keep the existing colours in order, the rest black.
void Gradient_ResetColors(TZarvoGradient& G, int32_t k);
// Count opacity keys spread evenly, each of opacity 255 - Level.
void Gradient_ResetOpacity(TZarvoGradient& G, int32_t Count, int32_t Level);
// Mirrors the colour and the opacity keys.
void Gradient_Flip(TZarvoGradient& G);
// The part with more keys drives a locked gradient.
void Gradient_SetLock(TZarvoGradient& G, bool Down);

// A copy of G named Name (cut to 31 characters, G takes the name too) at the head of the list.
void GradientPresets_Add(TPrismaColorGradientCollection& List, TZarvoGradient& G, const std::string& Name);
// The index the strip shows: min(PresetIdx, count - 1); -1 with no presets.
int32_t GradientPresets_ShownIndex(const TPrismaColorGradientCollection& List, int32_t PresetIdx);
// G takes preset Index (its blend type and style stay).
void GradientPresets_Take(const TPrismaColorGradientCollection& List, int32_t Index, TZarvoGradient& G);
// Appends every gradient file (".gdt") of Folder in name order: the presets a first start shows
// before any list was saved. A file that cannot be read is left out.
void GradientPresets_LoadFolder(TPrismaColorGradientCollection& List, const std::string& Folder);
