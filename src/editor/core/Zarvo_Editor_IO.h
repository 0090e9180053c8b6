// The editor's picture loading and saving: any readable picture into a 24-bit platform bitmap (or
// a 32-bit one with alpha), bitmaps written by extension with their metadata, alpha and
// resolution, frames of multi-frame files chosen and loaded, and the two picture formats the
// editor adds to the thumbnails browser.
//
// Bitmaps of the editor hold alpha in the editor's convention (fourth byte 0 = opaque); pictures
// and files in the image library's (255 = opaque). The two meet only through Alpha_SwapConvention.
//
// Failures are reported: loads answer whether the picture was read (a picture that could not be
// read becomes an 800 x 600 white bitmap, never an empty one), saves answer whether the file was
// written, metadata included. Exceptions of a load still reach the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imaging/io/ThumbFileFormats.h"

#include "Classes.h"
#include "Graphics.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxPSDLayers.h"
#include "Zarvo_Editor_Metadata.h"

// ---------------------------------------------------------------- loading

bool IO_LoadPicture(TBitmap& Bitmap, const std::string& FileName, const std::string& RawOptions);
// A picture with alpha into a 32-bit bitmap; a picture without alpha leaves Bitmap unchanged and
// answers false.
bool IO_LoadPicturePx(TBitmap& Bitmap, const std::string& FileName);
// Picture Index of a multi-picture file (a frame of a GIF, a page of a TIFF, an image of an icon)
// into a 32-bit bitmap, as IO_LoadPicturePx; Opaque, when given, says whether a picture that was
// read holds no transparency (false answered, Bitmap unchanged).
bool IO_LoadPictureIndex(TBitmap& Bitmap, const std::string& FileName, int32_t Index, bool* Opaque = nullptr);
// A BMP file through the BMP codec into a 32-bit bitmap of the editor's alpha convention (opaque
// where the file declares no alpha).
bool IO_LoadBitmap32(TBitmap& Bitmap, const std::string& FileName);
// A 32-bit bitmap's alpha cut to what a GIF holds: pixels less than half opaque become fully
// transparent (all of one colour), the others fully opaque. Answers how many pixels were partly
// transparent.
int64_t IO_CutAlphaAtHalf(TBitmap& Bitmap);
// A PNG or BMP picture with alpha flattened onto the editor's white background.
bool IO_LoadPNGOnBackground(TBitmap& Bitmap, const std::string& FileName);
bool IO_LoadBMPOnBackground(TBitmap& Bitmap, const std::string& FileName);
// A picture file's bytes in memory (a PNG, or any format the readers recognise by its content),
// read as opening such a file reads it: a 32-bit bitmap when the picture has alpha, else 24-bit.
// False, Bitmap unchanged, when the bytes are no readable picture; a picture that does not fit in
// memory raises EOutOfMemory (Bitmap may then be emptied).
bool IO_LoadPictureFromBytes(TBitmap& Bitmap, const void* Data, size_t Size);
// True when picture Index of the file (by its content) stores transparency, so that it opens as a
// picture with alpha: a PNG with an alpha sample or a tRNS chunk, a GIF frame with a transparent
// colour, a TIFF page with an alpha extra sample, a Targa or an icon whose pixels use their alpha
// or mask, a BMP of four samples. A BMP or Targa whose alpha bytes are all 0 is opaque.
bool IO_IsAlphaPicture(const std::string& FileName, int32_t Index = 0);
// Loads a PSD file with its layers into View (each layer of the file a layer of the view, layer 0
// the background). False when the file cannot be read; raises when it cannot be opened.
bool IO_LoadPSDLayers(TPxLayersView& View, const std::string& FileName);
// The same, with the document's resolution (pixels per inch) as its resolution resource states it.
bool IO_LoadPSDLayers(TPxLayersView& View, const std::string& FileName, int32_t& Dpi);
// A new view holding the layers of a PSD file; nullptr when the file cannot be opened or read.
std::unique_ptr<TPxLayersView> IO_CreatePSDLayersView(const std::string& FileName);
// The background of a project opened from a layers view: a 24-bit picture of the document's size,
// white where layer 0 does not reach and where its alpha leaves the white showing.
void IO_PSDLayersViewBackground(const TPxLayersView& View, TBitmap& Bitmap);
void IO_SetRawParams(TIOParamsVals& Params, const std::string& RawOptions, bool QuickInterpolate, bool HalfSize);
void IO_LoadBitmapFromStream(TBitmap& Bitmap, TStream& Stream);
void IO_SaveBitmapToStream(TBitmap& Bitmap, TStream& Stream);
// A rectangle of the screen into the bitmap; nothing when Width or Height is 0.
void IO_CaptureScreen(int32_t X, int32_t Y, int32_t Width, int32_t Height, TBitmap& Bitmap);

// ---------------------------------------------------------------- saving

// By the class of the extension; never raises. False (with the reason in Error when given) when
// the file was not written.
bool IO_SavePicture(TBitmap& Bitmap, const std::string& FileName, int32_t JpegQuality, bool Progressive, bool Dither,
                    bool GifTransparent, int32_t Bits, std::string* Error = nullptr);

struct TIO_GIFOptions {
  bool Transparent = false;
  int32_t TransparentIndex = 0;  // a colour (0x00BBGGRR) made transparent
  bool Dither = false;
  int32_t Bits = 8;
  // The photo's comments, XMP and colour profile (the profile while it still describes the pixels)
  // go with the picture when given.
  const TIOParamsVals* Metadata = nullptr;
};
bool IO_SaveGIFThroughVCL(TBitmap& Bitmap, const std::string& FileName, const TIO_GIFOptions& Options);

// The pages (frames) of a multi-page TIFF, GIF or DCX file, by content; 0 for other files.
int32_t IO_PageCount(const std::string& FileName);
// Page PageIndex of that TIFF, GIF or DCX file replaced by the bitmap (with IO's parameters when
// given), the other pages kept; false, the file left as it was, when it cannot be done.
bool IO_ReplacePageInFile(TBitmap& Bitmap, const std::string& FileName, TPixoIO* IO, int32_t PageIndex);

// Writes the bitmap with the parameters of IO (the front end the picture was loaded with), then
// puts the EXIF and IPTC metadata back; true only when all of it was written.
bool IO_SavePictureWithMetadata(TBitmap& Bitmap, const std::string& FileName, TPixoIO* IO, bool DropICC);
bool IO_InjectMetadata(const std::string& FileName, TPixoIO& IO, TBitmap& Bitmap, bool InjectIPTC, bool InjectEXIF,
                       const std::string& SoftwareText);
// A 32-bit bitmap (colour and alpha) through a front end whose parameters are copied from IO.
bool IO_SavePictureWithParams(TBitmap& Bitmap, TPixoIO& IO, const std::string& FileName);
bool IO_SavePNGWithAlpha(TBitmap& Bitmap, const std::string& FileName);

// The Software text saved JPEG and TIFF files carry in their EXIF data when the photo names none.
inline const char* const IO_SoftwareText = "Zarvo Lumigrafter v. 7.0.5 ";

// ---------------------------------------------------------------- multi-frame files

// One value of the frame question.
struct TIO_FrameRangeValue {
  std::string Label;
  double Min = 0, Max = 0, Increment = 1, Value = 0;
};
// The question itself, asked by the user interface (which installs it): Caption and three values
// to edit; false when cancelled.
using TIO_FrameRangeQuery = std::function<bool(const std::string& Caption, TIO_FrameRangeValue* Values)>;
extern TIO_FrameRangeQuery IO_FrameRangeQueryHook;

void IO_QueryFramesImport(const std::string& FileName, int32_t& FirstFrame, int32_t& LastFrame, int32_t& FrameCount,
                          int32_t& Step);
// Asks "From", "To" and "Step" for Count frames under the caption Title + " "; on OK fills the
// outputs (answers clamped to their ranges and rounded) and answers true.
bool IO_AskFrameRange(int32_t Count, const std::string& Title, int32_t& FirstFrame, int32_t& LastFrame,
                      int32_t& FrameCount, int32_t& Step);
// Frame or page FrameIndex into a 24-bit bitmap; Dpi receives its horizontal resolution.
bool IO_LoadPictureFrame(TBitmap& Bitmap, const std::string& FileName, int32_t& Dpi, const std::string& RawOptions,
                         int32_t FrameIndex);

// ---------------------------------------------------------------- thumbnails-browser formats

// The two records: ".png" "Custom PNG Implementation" and ".zlp" "Zarvo Lumigrafter 7 Project File".
extern TTB_Browser_FileFormat IO_ThumbFormat_PNG;
extern TTB_Browser_FileFormat IO_ThumbFormat_ZLP;
void IO_InitThumbFormats();

bool IO_ThumbReadPNG(bool& bCanSaveToDB, TPxBitmap* thePxBMP, const std::string& theFileName, int32_t thePicIdx);
bool IO_ThumbReadProject(bool& bCanSaveToDB, TPxBitmap* thePxBMP, const std::string& theFileName, int32_t thePicIdx);
// Reads the thumbnail stored in a project file (installed by the project-file reader); while none
// is installed, project thumbnails are not read.
using TIO_ProjectThumbReader = std::function<bool(const std::string& FileName, TBitmap& Thumb)>;
extern TIO_ProjectThumbReader IO_ProjectThumbReaderHook;
