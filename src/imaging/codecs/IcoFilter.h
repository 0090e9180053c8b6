// Windows icon (ICO) and cursor (CUR) files: one image of the directory read at a time, icon files
// written with several sizes and depths of one picture or one entry per picture, and a Qt icon
// turned into a picture with alpha.
//
// Failures (a damaged directory, an entry beyond the stream or above the size cap, a short write)
// set the progress record's abort flag. An entry index out of range reads nothing and is no error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxMask.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxIOTypes.h"

class QIcon;

// Whether the stream holds an icon (type 1) or cursor (type 2) directory; the position is kept.
bool ICOTryStream(TStream& Stream);
bool CURTryStream(TStream& Stream);
// The header's image count (0 when there is no header); the position is kept.
int32_t ICOGetImageCount(TStream& Stream);

// Reads entry ICO_ImageIndex (CUR_ImageIndex). Preview fills the parameters only. Alpha goes to
// AlphaMask (0 transparent, 255 opaque) unless IgnoreAlpha; the icon reader drops a mask that is
// opaque everywhere, the cursor reader always returns one.
void ICOReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress,
                   std::unique_ptr<TPxMask>& AlphaMask, bool IgnoreAlpha);
void CURReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress,
                   std::unique_ptr<TPxMask>& AlphaMask, bool IgnoreAlpha);

// One icon file holding Bitmap resampled to every size, each with the depth of the same position
// of BitCounts (0: from the parameters' BitsPerSample and SamplesPerPixel; 1, 4, 8, 32; anything
// else 24).
void ICOWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                    const std::vector<TIOICOSize>& Sizes, const std::vector<int32_t>& BitCounts);

// One entry per picture, at its own size, its depth from its parameters.
struct TPxIconPicture {
  TPxBitmap* Bitmap = nullptr;
  TIOParamsVals* Params = nullptr;
};
void ICOWriteStreamMulti(TStream& Stream, const std::vector<TPxIconPicture>& Pictures, TProgressRec& Progress);

// The icon's largest pixmap as a picture with alpha; false (Bitmap untouched) for a null icon.
bool ICOLoadFileIcon(const QIcon& Icon, TPxBitmap* Bitmap);
// The desktop's icon for a file, loaded as above; false when there is none.
bool ICOLoadShellIcon(const std::string& FileName, TPxBitmap* Bitmap);
