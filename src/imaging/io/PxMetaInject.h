// Putting a picture's metadata back into a written JPEG or TIFF file without encoding the picture
// again: the EXIF and IPTC segments of a JPEG file, the EXIF tags of one page of a TIFF file. Each
// entry works from the front end's current parameters and answers whether the metadata was
// written. The file forms read the file whole, build the new content in memory and put it in place
// through a temporary file renamed over the picture; a failure leaves the file as it was.
#pragma once

#include <string>

#include "imaging/io/PixoIO.h"

bool InjectJpegIPTC(TPixoIO& IO, const std::string& FileName);
bool InjectJpegIPTCStream(TPixoIO& IO, TStream& InputStream, TStream& OutputStream);
bool InjectJpegEXIF(TPixoIO& IO, const std::string& FileName);
bool InjectJpegEXIFStream(TPixoIO& IO, TStream& InputStream, TStream& OutputStream);

// The EXIF tags of the parameters into page pageIndex: of a file (rewritten through a temporary
// file), from one file into another, or from one stream into another.
bool InjectTIFFEXIF(TPixoIO& IO, const std::string& FileName, int32_t pageIndex);
bool InjectTIFFEXIF(TPixoIO& IO, const std::string& InputFileName, const std::string& OutputFileName,
                    int32_t pageIndex);
bool InjectTIFFEXIF(TPixoIO& IO, TStream& InputStream, TStream& OutputStream, int32_t pageIndex);
