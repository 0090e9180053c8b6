// Loading a frame of an animated GIF as it is seen: frames 0 up to the requested one are drawn in
// turn on a canvas of the logical screen, each after the previous frame's disposal (restore the
// background, restore the previous canvas). The GIF codec reads single frames; this wraps its
// reader.
#pragma once

#include "imaging/io/PxIOTypes.h"

// A reader that composes frames through Raw (which reads frame Params.ImageIndex alone). Raw
// loads (GIF_RAWLoad) and parameter reads go straight to Raw.
TPxReadImageStream PxGIFComposingReader(TPxReadImageStream Raw);

// Puts the composing reader in front of the registered GIF codec route, once; nothing when no GIF
// codec is registered.
void PxInstallGIFComposition();
