// A picture's metadata kept with its project from the moment it was opened: read from the file,
// carried through the project file, written by every save.
#pragma once

#include <memory>
#include <string>

class TPixoIO;

// The metadata of a picture file in a front end of its own (no pixels), describing the picture as
// the loads give it: turned by its orientation, which reads 1, its EXIF thumbnail turned alike.
// Null when the file cannot be read or is a project file.
std::shared_ptr<TPixoIO> IO_ReadMetadata(const std::string& FileName);
// The metadata as the bytes of a small JPEG that carries it (for the project file), and back;
// empty bytes or null when there is none or the bytes are no such picture.
std::string IO_MetadataToBytes(TPixoIO& Metadata, const std::string& WorkFolder);
std::shared_ptr<TPixoIO> IO_MetadataFromBytes(const std::string& Bytes, const std::string& WorkFolder);
// Whether a save keeps the metadata's ICC profile: the pixels are sRGB once opened (the load
// converts them), so only a profile that describes sRGB still tells the truth about them.
bool IO_MetadataKeepsICC(const TPixoIO& Metadata);
