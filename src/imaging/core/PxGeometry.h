// Fitting one rectangle into another, points along a Bézier curve, turning a picture by its EXIF
// orientation, and the text-safe encoders of the PostScript and PDF writers (ASCII85, run-length)
// and of the text export (Base64).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Classes.h"
#include "platform/Graphics.h"

class TPxBitmap;

// Scales width x height by the smaller of maxWidth / width and maxHeight / height (growing as well
// as shrinking); a side that comes out 0 becomes 1. Nothing is written when width or height is 0.
void PxFitSizeKeepRatio(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight,
                        int32_t& newWidth, int32_t& newHeight);

// Places an image of imageWidth x imageHeight in a box at (x, y). With fill the image covers the
// box instead of fitting in it; marginPercent above 0 scales against the image reduced by that
// share. The result is (x, y, 0, 0) when any size is 0.
void PxFitImageRect(int32_t imageWidth, int32_t imageHeight, int32_t boxWidth, int32_t boxHeight, int32_t x,
                    int32_t y, bool enlarge, bool shrink, bool centerHorz, bool centerVert,
                    int32_t marginPercent, bool fill, TRect& rect);

// PxFitImageRect at (0, 0), always shrinking, no centring and no margin; gives the size.
void PxFitImageSize(int32_t imageWidth, int32_t imageHeight, int32_t boxWidth, int32_t boxHeight, bool enlarge,
                    bool fill, int32_t& newWidth, int32_t& newHeight);

// The smallest rectangle of the proportions shapeWidth x shapeHeight that covers rect (clipped to a
// picture of maxWidth x maxHeight), centred on it; it may reach outside the picture. A shape side
// of 0 or less gives the clipped rectangle itself.
void PxCenterImageInRect(const TRect& rect, int32_t shapeWidth, int32_t shapeHeight, TRect& result,
                         int32_t maxHeight, int32_t maxWidth);

// n points of the cubic curve P0..P3 at t = 1/n .. 1 (P0 itself is not produced; the last is P3).
void PxCalcBezierPoints(TPoint P0, TPoint P1, TPoint P2, TPoint P3, std::vector<TPoint>& points, int32_t n);

// Turns or mirrors a picture by an EXIF orientation value (2..8; other values leave it).
// Defined with the rotation routines in the processing library.
void PxApplyEXIFOrientation(TPxBitmap* bitmap, int32_t orientation);

// ASCII85 of count bytes from Source into Dest, CR LF after a line passes 74 characters, ended by
// "~>" CR LF. Both pointers advance; Produced grows by the encoded characters (line breaks and the
// end excluded). Dest must hold PxASCII85MaxLength(count) bytes. Returns the bytes written.
int32_t PxASCII85Encode(const uint8_t*& Source, int32_t count, uint8_t*& Dest, int32_t& Produced);
constexpr int64_t PxASCII85MaxLength(int64_t count) { return (count + 3) / 4 * 7 + 4; }

// PostScript/PDF run-length encoding of length bytes, ended by the byte 128. Dest must hold
// PxRunLengthMaxLength(length) bytes. Returns the bytes written.
int32_t PxRunLengthEncode(const uint8_t* Source, int32_t length, uint8_t* Dest);
constexpr int64_t PxRunLengthMaxLength(int64_t length) { return 2 * length + 1; }

// Base64 of the stream from its position to its end, written to Text in lines of lineLength
// characters (rounded up to whole groups of 4), each line ended by CR LF.
void PxWriteBase64Text(TStream& Stream, TStream& Text, int32_t lineLength);
