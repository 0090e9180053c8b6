// GIF87a / GIF89a: one image of a stream into the image container, a picture as a one-image GIF,
// a picture inserted as a frame into an existing GIF, frames counted or removed, and the looping
// application extension. The pixel data go through the LZW hooks of the parameters or of the global
// settings. Failures set the progress record's abort flag; nothing is raised here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxMask.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxIOTypes.h"

// Reads image GIF_ImageIndex of the stream (positioned at the signature) into Bitmap and Params;
// NumImages receives the number of images. Preview reads the parameters only. Pixels of the
// transparent index give 0 in TransparencyMask (created on demand; reset when no pixel is
// transparent) unless NoTransparencyMask. An index beyond the last image leaves Bitmap untouched.
void GIFReadStream(TStream& Stream, TPxBitmap* Bitmap, int32_t& NumImages, TIOParamsVals& Params,
                   TProgressRec& Progress, bool Preview, std::unique_ptr<TPxMask>& TransparencyMask,
                   bool NoTransparencyMask);

// Writes Bitmap as a one-image GIF of BitsPerSample bits per pixel; an alpha channel reserves the
// last table entry for transparency.
void GIFWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress);

// Rebuilds the GIF in Stream (read and write, at its start) with Bitmap inserted as frame
// GIF_ImageIndex; returns the images of the new stream (0 when the stream is not a GIF or the
// insertion failed, which leaves it unchanged).
int32_t GIFInsertFrameStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress);
// The same on a file, which is replaced only once the new content is complete.
int32_t GIFInsertToFile(const std::string& FileName, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress);

// Index -1 and Save false: the number of images of the file. With an index and Save: removes that
// image and saves the file; returns the images kept. 0 for a file that is not a GIF.
int32_t GIFScanFrames(const std::string& FileName, int32_t Index, bool Save);

// Rewrites the file as GIF89a with a "NETSCAPE2.0" looping extension (replacing one that follows
// the colour table) and a logical screen of at least MinWidth x MinHeight.
void GIFInsertLoopExtension(const std::string& FileName, uint16_t LoopCount, int32_t MinWidth, int32_t MinHeight);
