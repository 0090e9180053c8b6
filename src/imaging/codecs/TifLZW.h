// The LZW coding of TIFF strips and tiles (compression 5): codes of 9 to 12 bits, most
// significant bit first, clear code 256, end code 257, the width growing one code early. The TIFF
// reader and writer reach these routines only through the hooks of the parameters or the global
// settings (TTIFFLZWDecompFunc, TTIFFLZWCompFunc), so an application can replace them.
#pragma once

#include <cstdint>

#include "imaging/core/PxSettings.h"

// Decoder hook: the first call (Id nullptr) starts a state for CompBuf (CompLen bytes, the whole
// strip or tile; they and LineSize hold for the strip) and returns the first row of LineSize
// bytes; each further call the next row; nullptr for a damaged code stream (and for rows of more
// than 256 MiB). The row stays valid until the next call and is only read: the decoder copies its
// strings from it. Data that end early end the code stream: the missing bytes of a row read as 0.
// CompBuf nullptr frees the state.
uint8_t* TIFFLZWDecompress(const uint8_t* CompBuf, int32_t CompLen, int32_t LineSize, void*& Id, int32_t FillOrder);

// Whether the row TIFFLZWDecompress last gave for Id ran past the decoded data (a code the table
// cannot hold yet, or the data's end, stopped the decoding inside it): its rest reads as 0.
bool TIFFLZWLastRowCut(const void* Id);

// Encoder hook: the first call (id nullptr) starts a code stream with a clear code; each call with
// data continues it; indata nullptr writes the pending code and the end code and frees the state.
// Writes go to outstream unchecked: callers that must see short writes pass a checking stream.
void TIFFLZWCompress(const uint8_t* indata, int32_t inputlen, TStream* outstream, void*& id);
