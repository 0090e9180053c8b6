// The codecs built into the program announce themselves here: one PxRegisterCodec call per format
// id, with the codec's stream reader, stream writer and, when it has one, its signature test.
// A built-in format without a line here is known to the registry but loads and saves nothing.
#include "imaging/codecs/CodecRoutes.h"
#include "imaging/io/PxFileFormats.h"
#include "imaging/io/PxFormatEntries.h"
#include "imaging/io/PxCameraRAW.h"
#include "imaging/io/PxJ2000.h"
#include "imaging/io/PxHDPhoto.h"

void PxRegisterBuiltinCodecs() {
  PxRegisterJpegPngCodecs();
  PxRegisterJ2000Codecs();
  PxRegisterCameraRAWCodec();
  PxRegisterHDPhotoCodec();
  PxRegisterCodecRoutes();  // TIFF, GIF, BMP, ICO, CUR, PXM, WBMP, TGA, PS, PDF, raw bitmaps
}
