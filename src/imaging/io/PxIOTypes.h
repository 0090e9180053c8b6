// Vocabulary shared by the image input and output front end and every format reader and writer:
// the format ids, the progress record and the shapes of a format's reader, writer and test.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/Classes.h"

class TPxBitmap;
class TIOParamsVals;

// ---------------------------------------------------------------- format ids

constexpr int32_t iofmtTIFF = 1;
constexpr int32_t iofmtGIF = 2;
constexpr int32_t iofmtJPEG = 3;
constexpr int32_t iofmtPCX = 4;
constexpr int32_t iofmtBMP = 5;
constexpr int32_t iofmtICO = 6;
constexpr int32_t iofmtCUR = 7;
constexpr int32_t iofmtPNG = 8;
constexpr int32_t iofmtWMF = 9;
constexpr int32_t iofmtEMF = 10;
constexpr int32_t iofmtTGA = 11;    // Targa
constexpr int32_t iofmtPXM = 12;    // PBM, PGM, PPM
constexpr int32_t iofmtJP2 = 13;    // JPEG 2000 file
constexpr int32_t iofmtJ2K = 14;    // JPEG 2000 code stream
constexpr int32_t iofmtAVI = 15;    // AVI video
constexpr int32_t iofmtWBMP = 16;
constexpr int32_t iofmtPS = 17;     // PostScript
constexpr int32_t iofmtPDF = 18;
constexpr int32_t iofmtDCX = 19;    // multi-page PCX
constexpr int32_t iofmtRAW = 20;    // camera RAW
constexpr int32_t iofmtBMPRAW = 21; // raw bitmap
constexpr int32_t iofmtWMV = 22;    // WMV media file
constexpr int32_t iofmtMPEG = 23;   // MPEG media file
constexpr int32_t iofmtPSD = 24;
constexpr int32_t iofmtPxV = 25;    // vector objects
constexpr int32_t iofmtLYR = 26;    // layers
constexpr int32_t iofmtALL = 27;    // layers and objects
constexpr int32_t iofmtDICOM = 28;
constexpr int32_t iofmtHDP = 29;    // HD Photo
// Plug-in formats take ids from 4096 up; 0 stands for no format.

// ---------------------------------------------------------------- progress

// Progress of a running operation in percent.
using TPxProgressEvent = std::function<void(TObject* Sender, int32_t per)>;

// Handed to every reader and writer: they raise val, report the integer part of val x per1
// through fOnProgress (when set) and stop as soon as *Aborting becomes true; any step sets
// *Aborting to report failure. Aborting points at the flag of the front end that called, which
// other threads may set while a background job runs.
struct TProgressRec {
  TPxProgressEvent fOnProgress;
  TObject* Sender = nullptr;
  double val = 0;
  double tot = 0;
  double per1 = 0;
  double per2 = 0;
  std::atomic<bool>* Aborting = nullptr;
};

// ---------------------------------------------------------------- reader, writer, test

// Reads a picture from the stream's position into Bitmap and IOParams. With Preview only the
// parameters are wanted; a null Bitmap asks for the parameters alone as well. Failure: sets
// *Progress.Aborting.
using TPxReadImageStream = std::function<void(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams,
                                              bool Preview, TProgressRec& Progress)>;
// Writes Bitmap (null: only what IOParams carries, where the format can) at the stream's position.
using TPxWriteImageStream =
    std::function<void(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress)>;
// Whether the stream holds the format FileType; the stream position is left where it was.
using TPxTryImageStream = std::function<bool(TStream& Stream, int32_t FileType)>;
