// Boundaries of masks as Freeman chain codes, and the polygons they give: the picture view turns
// selections into outlines with them, and the object separation finds the objects on a plain
// background by the boxes of those outlines.
#pragma once

#include <climits>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/Classes.h"
#include "platform/Graphics.h"

class TPxMask;

// One chain: characters "0" to "7" (x to the right, y downwards): "0" (+1, 0), "1" (+1, -1),
// "2" (0, -1), "3" (-1, -1), "4" (-1, 0), "5" (-1, +1), "6" (0, +1), "7" (+1, +1).
class TPxChainCode : public TObject {
public:
  explicit TPxChainCode(int32_t aSCALE);
  // Appends a code; the buffer doubles when full.
  void add(char c);
  // A simplified copy at the same scale: runs of SCALE equal codes become one code, runs of
  // SCALE - 1 are dropped.
  TPxChainCode postProcess() const;
  std::string_view Codes() const { return {code.data(), static_cast<size_t>(alength)}; }

  int32_t SCALE;
  std::vector<char> code;  // zero-terminated after alength codes
  int32_t alength = 0;     // codes stored
  int32_t length = 0;      // capacity in characters
};

// Separates two polygons in the point lists of TraceMaskContours, and ends the list.
constexpr TPoint PxPolygonSeparator{INT32_MAX, INT32_MAX};

// Polygons around the set pixels of the mask rectangle x1..x2, y1..y2 (inclusive), traced on a
// grid scaled by aSCALE (at least 1): each polygon follows a separator, one more separator ends
// the list.
std::vector<TPoint> TraceMaskContours(TPxMask* Mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t aSCALE);
