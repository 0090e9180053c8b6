// The tools' own cursors: 56 small pictures with their hot spots, drawn in code at first use.
#pragma once

#include <QCursor>
#include <QPixmap>
#include <cstdint>
#include <string>
#include <vector>

struct TToolCursorDef {
  int32_t Index;     // place in the cursor table (5 .. 60)
  std::string Name;  // the resource name it is known by
  QPixmap Picture;   // 32 x 32, transparent around the drawing
  QPoint HotSpot;
};

// Every custom cursor, in table order.
const std::vector<TToolCursorDef>& ToolCursor_Defs();
// The cursor of a table index: custom 5 .. 60, standard 0 (default), -2 (arrow), -3 (cross),
// -11 (hourglass), -21 (hand point); any other index gives the arrow.
QCursor ToolCursor_Get(int32_t Idx);
