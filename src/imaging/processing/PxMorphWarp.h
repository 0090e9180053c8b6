// The in-between pictures of a feature-based morph: a field warp by pairs of feature lines
// (Beier and Neely), each step moving the lines a fraction of the way to their targets.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imaging/core/PxBitmap.h"

// A feature line from (x1, y1) to (x2, y2), in pixels.
struct TPxMorphLine {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Appends Steps - 1 pictures of Source's size (px24RGB) to Output: step k warps Source so that
// its lines sit k / Steps of the way to TargetLines. The first LineCount lines of both lists
// pair up. Lines of zero length take no part; with no usable line a step is a copy of Source.
// Nothing is appended for Steps below 2 or a Source that is not px24RGB.
void MorphWarpSequence(TPxBitmap* Source, std::span<const TPxMorphLine> SourceLines,
                       std::span<const TPxMorphLine> TargetLines, std::vector<std::unique_ptr<TPxBitmap>>& Output,
                       int32_t Steps, int32_t LineCount);
