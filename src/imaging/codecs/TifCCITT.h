// Fax coding of bilevel rows (ITU-T T.4 Group 3 one- and two-dimensional, T.6 Group 4): the
// decoders the TIFF reader calls row by row, and the encoders of the TIFF, PostScript and PDF
// writers.
//
// Rows hold one bit per pixel, most significant bit first, (Width + 7) div 8 bytes. Decoders
// produce 1 = white; encoders read 0 = white, 1 = black. FillOrder 1: the coded data's bits are
// taken from each byte's most significant bit first; 2: least significant first.
//
// The decoders never read past InputLength bytes: coded data that ends early ends the row. A code
// no table holds sets *Damaged (when given): the row's rest stays white and, where the data have
// ends of line, the next row starts at the next one.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/Classes.h"

// Builds the shared decoding trees (once; later calls do nothing). The decoders call it
// themselves when nobody did, so it only moves the work to start-up.
void tifccitt_Initialize();
// Frees the trees; a later decoder call builds them again.
void tifccitt_Finalize();

// One byte-aligned modified Huffman row from the start of Input; returns the input bytes used,
// rounded up to whole bytes.
int32_t CCITTDecodeMHRow(uint8_t* Row, const uint8_t* Input, int32_t InputLength, int32_t FillOrder,
                         int32_t Width, bool* Damaged = nullptr);
// One one-dimensional row from bit BitPos; returns the bit position after the row.
int64_t CCITTDecode1DRow(uint8_t* Row, const uint8_t* Input, int32_t InputLength, int32_t FillOrder,
                         int64_t BitPos, int32_t Width, bool* Damaged = nullptr);
// One two-dimensional row from bit BitPos against RefRow (the previous row, at least
// ((Width + 31) div 32) x 4 bytes, all white at a strip start); RefRow receives the decoded row.
// RefChanges, where given, holds the previous row's changing elements as coded (empty at a strip
// start) and receives the decoded row's: runs of no length count, as the reference decoders
// count them. Returns the bit position after the row.
int64_t CCITTDecode2DRow(uint8_t* Row, const uint8_t* Input, int32_t InputLength, bool EOLHandling,
                         int32_t FillOrder, int64_t BitPos, uint8_t* RefRow, int32_t Width, bool* Damaged = nullptr,
                         std::vector<int32_t>* RefChanges = nullptr);

// Encoders. Row nullptr finishes the strip. Output goes to Stream; a short write sets *Aborting.
// PendingBits (0..7) and PendingByte carry an unfinished byte from row to row; RefRow is the
// reference row of two-dimensional coding (empty: none yet), kept by the caller for one strip.
void CCITTEncodeMHRow(const uint8_t* Row, int32_t Width, TStream& Stream, int32_t FillOrder,
                      std::atomic<bool>* Aborting);
// Group 3 one-dimensional: an end of line, then the row's runs; rows follow each other without
// byte alignment.
void CCITTEncode1DRow(const uint8_t* Row, int32_t Width, TStream& Stream, int32_t FillOrder,
                      std::atomic<bool>* Aborting, int32_t& PendingBits, uint8_t& PendingByte);
// Group 3 two-dimensional: a one-dimensional row at the strip start, two-dimensional rows after it,
// each behind an end of line and its tag bit.
void CCITTEncode2DRow(const uint8_t* Row, int32_t Width, TStream& Stream, int32_t FillOrder,
                      std::atomic<bool>* Aborting, std::vector<uint8_t>& RefRow, int32_t& PendingBits,
                      uint8_t& PendingByte);
void CCITTEncodeG4Row(const uint8_t* Row, int32_t Width, TStream& Stream, int32_t FillOrder,
                      std::atomic<bool>* Aborting, std::vector<uint8_t>& RefRow, int32_t& PendingBits,
                      uint8_t& PendingByte);
