// The starter set the program ships: textures, brushes, patterns, shapes, palettes, picture and
// selection frames, gradient presets and objects, all drawn here from formulas and written through
// the editor's own writers, so every build makes the same set and nothing in it comes from elsewhere.
// The folders below the root are those of the user data folder ("textures/<category>/",
// "brushes/", "Gradients/Presets/", "Objects/OBZ/" ...), so a first start copies them as they are.
#pragma once

#include <cstdint>
#include <string>

// Writes the whole set below Root (created when missing); files already there are replaced.
// Raises on the first file that cannot be written. Answers the number of files written.
int32_t StarterContent_Write(const std::string& Root);
