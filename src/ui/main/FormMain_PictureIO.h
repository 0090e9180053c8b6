// The main window's reading and writing of picture files: what the opening and saving roads ask
// of the picture loaders, in one place.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Graphics.h"

// True when the file holds a picture with alpha of a kind that opens as a layer over black
// (PNG, the BMP family, icons).
bool MainIO_IsAlphaPicture(const std::string& FileName);
// The number of frames or pages of the file (1 for a single picture).
int32_t MainIO_FrameCount(const std::string& FileName);
// Frame FrameIdx into a 24-bit bitmap, with the picture's resolution (120 pixels per inch when it
// has none). Raises EInvalidGraphic when the file cannot be read.
void MainIO_LoadPictureFrame(TBitmap& Bitmap, const std::string& FileName, int32_t FrameIdx,
                             const std::string& RawOptions, int32_t& PixPerInch);
// Image Index of the file into a 32-bit bitmap with its alpha in the fourth byte (255 opaque).
void MainIO_LoadPicture32(TBitmap& Bitmap, const std::string& FileName, int32_t Index);
// Writes a 24-bit bitmap by the name's extension (JPEG at Quality). Raises EInvalidGraphic when
// the file cannot be written; the old file is then left as it was.
void MainIO_SavePicture(const TBitmap& Bitmap, const std::string& FileName, int32_t Quality, int32_t PixPerInch);
