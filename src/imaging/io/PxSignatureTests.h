// The signature tests that format detection runs. Each reads from the stream's position, answers
// whether the data looks like its format and leaves the position where it found it; none raises
// for short or damaged data.
//
// They belong with their codecs: when a codec lands, its own test takes the name and the one here
// goes away.
#pragma once

#include "platform/Classes.h"

// Defined with the TIFF codec.
bool TIFFTryStream(TStream& Stream);
bool HDPTryStream(TStream& Stream);
bool TIFFStreamIsCameraRAW(TStream& Stream);
bool PNGTryStream(TStream& Stream);
// Defined with the DICOM codec.
bool DICOMTryStream(TStream& Stream);
bool ICOTryStream(TStream& Stream);
bool CURTryStream(TStream& Stream);
bool TGATryStream(TStream& Stream);
bool PXMTryStream(TStream& Stream);
// Defined with the PCX codec.
bool DCXTryStream(TStream& Stream);
bool WMFTryStream(TStream& Stream);
bool EMFTryStream(TStream& Stream);
// Defined with the PSD codec.
bool PSDTryStream(TStream& Stream);
bool JP2TryStream(TStream& Stream);
bool J2KTryStream(TStream& Stream);
