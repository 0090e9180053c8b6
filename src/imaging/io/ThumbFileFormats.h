// Extra file formats the thumbnails browser reads through a function of its host (project files,
// a second PNG reader): one record shared by the browser and the editor that fills it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TPxBitmap;

// Reads a thumbnail into the bitmap; true when it was read. bCanSaveToDB says whether the result
// may go to the thumbnail cache.
using TTB_Browser_FileReaderFunction =
    std::function<bool(bool& bCanSaveToDB, TPxBitmap* thePxBMP, const std::string& theFileName, int32_t thePicIdx)>;

struct TTB_Browser_FileFormat {
  std::string Extension;  // with the dot
  std::string Description;
  bool IsMultiPicture = false;
  bool IsVideo = false;
  TTB_Browser_FileReaderFunction ReaderFunction;
  bool GenericFile = false;
};
