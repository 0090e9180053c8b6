// A picture's metadata kept with its project from the moment it was opened: read from the file,
// carried through the project file, written by every save.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TBitmap;
class TIOParamsVals;
class TPixoIO;

// The metadata of a picture file in a front end of its own (no pixels), describing the picture as
// the loads give it: turned by its orientation, which reads 1, its EXIF thumbnail turned alike.
// Null when the file cannot be read or is a project file.
std::shared_ptr<TPixoIO> IO_ReadMetadata(const std::string& FileName);
// The metadata as the bytes of a small JPEG that carries it (for the project file), and back;
// empty bytes or null when there is none or the bytes are no such picture.
std::string IO_MetadataToBytes(TPixoIO& Metadata, const std::string& WorkFolder);
std::shared_ptr<TPixoIO> IO_MetadataFromBytes(const std::string& Bytes, const std::string& WorkFolder);
// The metadata's pieces whole, whatever their size (for the project file, where the small JPEG
// cannot hold an EXIF block of 64 KB or more): the EXIF block, the ICC profile, the IPTC records in
// their list form and the XMP packet, each empty where there is none.
struct TIO_MetadataPieces {
  std::string Exif, Icc, Iptc, Xmp;
};
TIO_MetadataPieces IO_MetadataPieces(TPixoIO& Metadata);
// Puts every piece there is in its place in Meta (a new front end when Meta is null); false when
// the EXIF block or the IPTC records cannot be read.
bool IO_MetadataWithPieces(std::shared_ptr<TPixoIO>& Meta, const TIO_MetadataPieces& Pieces);
// Whether X x Y is the resolution the metadata assumes for a picture whose file stated none; and
// making it so (a new front end when Meta is null).
bool IO_MetadataAssumesDpi(const TPixoIO& Metadata, int32_t X, int32_t Y);
void IO_MetadataAssumeDpi(std::shared_ptr<TPixoIO>& Meta, int32_t X, int32_t Y);
// A copy of the metadata without its EXIF.
std::shared_ptr<TPixoIO> IO_MetadataWithoutEXIF(TPixoIO& Metadata);
// Whether a save keeps the metadata's ICC profile: the pixels are sRGB once opened (the load
// converts them), so only a profile that describes sRGB still tells the truth about them.
bool IO_MetadataKeepsICC(const TPixoIO& Metadata);
// Writes the picture of a photo through IO (a front end holding the parameters to write with,
// those of Metadata and what the save chose) with the photo's metadata, as every save of the editor
// and the batch does: the profile goes only while it still describes the pixels. True only when
// the picture and all of its metadata were written.
bool IO_SavePhotoWithMetadata(TBitmap& Bitmap, const std::string& FileName, TPixoIO& IO, const TPixoIO* Metadata);
// What the last such save on this thread wrote the file without, because its type cannot hold it
// (a JPEG's EXIF segment holds 64 KB): "its maker notes and its EXIF padding"; empty when it kept
// everything. The file itself is written.
std::string IO_LastSaveLeftOut();
// What of a photo's metadata (Params: its EXIF, IPTC, XMP, colour profile, and a resolution its
// file stated) a file of FileName's type cannot hold, named as the words of a save say them:
// {"EXIF", "XMP", "resolution"}. Empty for the types that hold all of it, and for a picture that
// has none of it. A BMP and a PCX keep a resolution; GIF, Targa, icons and the portable any-maps
// keep nothing. With Plain, the file is written by a writer given none of the metadata (the
// batch's own writers): all of it is named, whatever the type.
std::vector<std::string> IO_MetadataTheTypeLeavesOut(const TIOParamsVals& Params, const std::string& FileName,
                                                     bool Plain = false);
// The segments of a JPEG that only a JPEG holds (another program's APP segments: a Casio QVCI, FLIR
// data, a FlashPix stream, a JFXX thumbnail, Ducky, a Kodak Meta; a comment in a TIFF, PSD or JPEG
// 2000), which a save to FileName's type writes without, named for the save dialog: {"APP1 QVCI",
// "APP2 FPXR", "comment"}. Only for the types that keep the rest of a photo's metadata (PNG, TIFF,
// GIF, PSD, JPEG 2000); empty for a JPEG, and for a picture that has none. The photo's EXIF, XMP,
// profile, Photoshop block and Canon heap go to every type's own places, a second picture's index to none.
std::vector<std::string> IO_JpegSegmentsTheTypeLeavesOut(const TIOParamsVals& Params, const std::string& FileName);
// The boxes only a JP2 file holds that the photo came with (its XML boxes), which a save to
// FileName's type writes without, named for the save dialog: {"JPEG 2000 XML box"}. Empty for a
// .jp2 file, which keeps them, and for a picture that has none.
std::vector<std::string> IO_J2000BoxesTheTypeLeavesOut(const TIOParamsVals& Params, const std::string& FileName);
// Names as a save says them: "EXIF, XMP and resolution" (Last " or ": "EXIF, XMP or resolution").
std::string IO_NamesText(const std::vector<std::string>& Names, const std::string& Last = " and ");
// The front end such a save starts from: Metadata's parameters (the photo's resolution, EXIF, IPTC,
// XMP, profile), with the JPEG quality given.
std::unique_ptr<TPixoIO> IO_PhotoSaveParams(TBitmap& Bitmap, const TPixoIO& Metadata, int32_t JpegQuality);
