// Objects: clip-art pictures with an alpha channel that are stamped, pasted or turned into layers.
// The record that carries one object between the editor operations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Graphics.h"

// A 32-bit picture in the editor's alpha convention (or its side-by-side form), its name and its
// place in the picture. The picture is shared with its owner when Referenced; otherwise the
// record owns its own copy, which Check_FreeObject lets go.
struct TZarvoObject {
  bool Referenced = false;
  std::string Name;
  std::shared_ptr<TBitmap> Bmp;
  TPoint Position;
  bool Checked = false;
  int32_t DefaultSizePerc = 0;
  int32_t DefaultHueValue = 0;
  float DefaultSatValue = 0;
  float DefaultLumValue = 0;

  void Check_FreeObject() {
    if (!Referenced) Bmp.reset();
  }
};
