// The picture as text (a Pascal byte array, hexadecimal, Base64 or ASCII art) and the drawing of
// a metafile onto the picture.
#pragma once

#include <cstdint>
#include <string>

class TPixoIO;

enum TPxTextFormat : uint8_t { pxtfPascal, pxtfHex, pxtfBase64, pxtfASCIIArt };

// Encodes the attached picture with SaveToStream(ImageFormat) and writes the bytes as text to
// FileName (through a temporary file, so a failure leaves an older file as it was); then
// Params.FileName := FileName. ASCII art draws a 24-bit picture itself and leaves an empty file
// for any other. A failed encoding sets Aborting and writes nothing.
void SaveToText(TPixoIO& IO, const std::string& FileName, int32_t ImageFormat, TPxTextFormat TextFormat);

// This system has no metafile renderer: sets Aborting and fires the end of work.
void MergeMetafile(TPixoIO& IO, const std::string& FileName, int32_t x, int32_t y, int32_t Width, int32_t Height);
