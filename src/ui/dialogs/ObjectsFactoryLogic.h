// What the objects factory draws, without a window: the calendar grid of a month, the steps of
// the calendar and memo layouts, and the objects themselves in the repository's picture form.
#pragma once

#include <QFont>
#include <QStringList>
#include <array>
#include <cstdint>

#include "platform/Graphics.h"

// Cell texts [row][column]: row 0 the short day names from StartDay (0 Sunday) on, rows 1..6 the
// day numbers, empty cells blank; names from the user's locale.
using TObjectsFactory_Grid = std::array<std::array<QString, 7>, 7>;
TObjectsFactory_Grid ObjectsFactory_CalendarGrid(int32_t Year, int32_t Month, int32_t StartDay);

// Line height unit h of the font.
int32_t ObjectsFactory_TextHeight(const QFont& Font);
// Steps of the calendar: column k = round(ColPerc / 100 * h) + s + round(s * 1.1), row
// r = s + round(h * RowPerc / 100).
int32_t ObjectsFactory_ColumnStep(int32_t FontSize, int32_t ColPerc, int32_t h);
int32_t ObjectsFactory_RowStep(int32_t FontSize, int32_t RowPerc, int32_t h);

// The font of the objects: pixel height Size, the styles, no antialiasing.
QFont ObjectsFactory_Font(const QString& Name, int32_t Size, bool Bold, bool Italic, bool Underline);

// The calendar or the memo drawn in Color on the transparent grey (optionally a checkerboard of
// squares 2 x Size). False for a memo without text (nothing drawn).
void ObjectsFactory_DrawCalendar(TBitmap& Bitmap, const TObjectsFactory_Grid& Grid, const QFont& Font, int32_t Size,
                                 int32_t ColPerc, int32_t RowPerc, TColor Color, bool Checkerboard);
bool ObjectsFactory_DrawMemo(TBitmap& Bitmap, const QStringList& Lines, const QFont& Font, int32_t Size,
                             int32_t LinePerc, TColor Color, bool Checkerboard);
// The repository's form: a picture twice the mask's width, Color on the left, the mask on the right.
void ObjectsFactory_ColourAndMask(const TBitmap& Mask, TColor Color, TBitmap& Out);
