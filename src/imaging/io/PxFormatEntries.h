// The per-format load and save entries of the front end, the JPEG and PNG codec routes, the in-place
// lossless transformation of a JPEG file, the diagnostic log and the input and output module's
// start-up and shut-down.
//
// Each entry works on the given TPixoIO and follows its entry protocol (Aborting, bitmap
// preparation, finish-work notification): most run through the component's own loading and
// saving by format id, adding what is particular to their format (the 12-byte stream headers of
// JPEG, TIFF and PCX streams, the PNG background).
#pragma once

#include <cstdint>
#include <string>

#include "imaging/io/PixoIO.h"
#include "platform/Graphics.h"

// ---------------------------------------------------------------- codec routes and module

// Registers the JPEG and PNG routes with the format registry (done once; later calls do nothing).
void PxRegisterJpegPngCodecs();
// Module start-up: the format registry, the JPEG and PNG routes (again when unregistered since),
// the default row colour converter in the global settings, the log and CMYK profile cleared, the
// network library started. Shut-down unloads the plug-ins, frees the CMYK profile and the registry,
// ends SANE and the network library and closes the log.
void PxIOModuleStartup();
void PxIOModuleShutdown();

// The JPEG marker list rebuilt for a save from the parameters: the resolution inside a Photoshop
// resolution resource of APP13, the IPTC block (APP13), the EXIF block and the XMP packet (APP1).
void PxJpegPrepareMarkers(TIOParamsVals& Params);

// ---------------------------------------------------------------- per-format entries

void LoadFromFileJpeg(TPixoIO& IO, const std::string& FileName);
void LoadFromStreamJpeg(TPixoIO& IO, TStream& Stream);
void SaveToFileJpeg(TPixoIO& IO, const std::string& FileName);
void SaveToStreamJpeg(TPixoIO& IO, TStream& Stream);

void LoadFromFilePNG(TPixoIO& IO, const std::string& FileName);
void LoadFromStreamPNG(TPixoIO& IO, TStream& Stream);
void SaveToFilePNG(TPixoIO& IO, const std::string& FileName);
void SaveToStreamPNG(TPixoIO& IO, TStream& Stream);

int32_t LoadFromFileTIFF(TPixoIO& IO, const std::string& FileName);
int32_t LoadFromStreamTIFF(TPixoIO& IO, TStream& Stream);
void SaveToFileTIFF(TPixoIO& IO, const std::string& FileName);
void SaveToStreamTIFF(TPixoIO& IO, TStream& Stream);

int32_t LoadFromFileGIF(TPixoIO& IO, const std::string& FileName);
int32_t LoadFromStreamGIF(TPixoIO& IO, TStream& Stream);
void SaveToFileGIF(TPixoIO& IO, const std::string& FileName);
void SaveToStreamGIF(TPixoIO& IO, TStream& Stream);

void LoadFromFilePCX(TPixoIO& IO, const std::string& FileName);
void LoadFromStreamPCX(TPixoIO& IO, TStream& Stream);
void SaveToFilePCX(TPixoIO& IO, const std::string& FileName);
void SaveToStreamPCX(TPixoIO& IO, TStream& Stream);

void LoadFromFileDCX(TPixoIO& IO, const std::string& FileName);
void LoadFromStreamDCX(TPixoIO& IO, TStream& Stream);
void SaveToFileDCX(TPixoIO& IO, const std::string& FileName);
void SaveToStreamDCX(TPixoIO& IO, TStream& Stream);

void LoadFromFileBMP(TPixoIO& IO, const std::string& FileName);
void LoadFromStreamBMP(TPixoIO& IO, TStream& Stream);
void SaveToFileBMP(TPixoIO& IO, const std::string& FileName);
void SaveToStreamBMP(TPixoIO& IO, TStream& Stream);

void LoadFromFileICO(TPixoIO& IO, const std::string& FileName);
void LoadFromStreamICO(TPixoIO& IO, TStream& Stream);
void SaveToFileICO(TPixoIO& IO, const std::string& FileName);
void SaveToStreamICO(TPixoIO& IO, TStream& Stream);
void LoadFromFileCUR(TPixoIO& IO, const std::string& FileName);
void LoadFromStreamCUR(TPixoIO& IO, TStream& Stream);

void LoadFromFileTGA(TPixoIO& IO, const std::string& FileName);
void LoadFromStreamTGA(TPixoIO& IO, TStream& Stream);
void SaveToFileTGA(TPixoIO& IO, const std::string& FileName);
void SaveToStreamTGA(TPixoIO& IO, TStream& Stream);

void LoadFromFilePXM(TPixoIO& IO, const std::string& FileName);
void LoadFromStreamPXM(TPixoIO& IO, TStream& Stream);
void SaveToFilePXM(TPixoIO& IO, const std::string& FileName);
void SaveToStreamPXM(TPixoIO& IO, TStream& Stream);

void LoadFromFileDICOM(TPixoIO& IO, const std::string& FileName);
void LoadFromStreamDICOM(TPixoIO& IO, TStream& Stream);

void LoadFromFileWBMP(TPixoIO& IO, const std::string& FileName);
void LoadFromStreamWBMP(TPixoIO& IO, TStream& Stream);
void SaveToFileWBMP(TPixoIO& IO, const std::string& FileName);
void SaveToStreamWBMP(TPixoIO& IO, TStream& Stream);
void SaveToFilePS(TPixoIO& IO, const std::string& FileName);
void SaveToStreamPS(TPixoIO& IO, TStream& Stream);
void SaveToFilePDF(TPixoIO& IO, const std::string& FileName);
void SaveToStreamPDF(TPixoIO& IO, TStream& Stream);
// Documents of several pages: Create starts one (a document still open is closed first), each
// SaveTo adds the attached picture as a page, Close writes the file whole (a failed document
// leaves an existing file as it was). Failures set Aborting.
void CreatePSFile(TPixoIO& IO, const std::string& FileName);
void SaveToPS(TPixoIO& IO);
void ClosePSFile(TPixoIO& IO);
void CreatePDFFile(TPixoIO& IO, const std::string& FileName);
void SaveToPDF(TPixoIO& IO);
void ClosePDFFile(TPixoIO& IO);
// Raw pixel data into the attached picture at its present size and pixel format (FileType 21),
// and the picture as raw data, both laid out by the BMPRAW_ parameters.
void LoadFromFileBMPRAW(TPixoIO& IO, const std::string& FileName);
void LoadFromStreamBMPRAW(TPixoIO& IO, TStream& Stream);
void SaveToFileBMPRAW(TPixoIO& IO, const std::string& FileName);
void SaveToStreamBMPRAW(TPixoIO& IO, TStream& Stream);
void LoadFromFilePSD(TPixoIO& IO, const std::string& FileName);
void LoadFromStreamPSD(TPixoIO& IO, TStream& Stream);
void SaveToFilePSD(TPixoIO& IO, const std::string& FileName);
void SaveToStreamPSD(TPixoIO& IO, TStream& Stream);

// Pages and frames added to or replaced in existing files and streams (each file is rewritten
// whole through a temporary file, so a failure leaves it as it was). The TIFF entries add the
// attached picture as page TIFF_ImageIndex and return the pages afterwards; the GIF entry appends
// a frame, widens the logical screen to hold it at GIF_XPos, GIF_YPos and makes the file a looping
// GIF89a, returning the frames. Replacing removes page TIFF_ImageIndex (frame GIF_ImageIndex)
// first. 0, with Aborting set, when the file or stream is not of that format.
int32_t InsertToFileTIFF(TPixoIO& IO, const std::string& FileName);
int32_t InsertToStreamTIFF(TPixoIO& IO, TStream& Stream);
int32_t ReplaceFileTIFF(TPixoIO& IO, const std::string& FileName);
int32_t ReplaceStreamTIFF(TPixoIO& IO, TStream& Stream);
int32_t InsertToFileGIF(TPixoIO& IO, const std::string& FileName);
int32_t ReplaceFileGIF(TPixoIO& IO, const std::string& FileName);
// The DCX entries add the picture as page DCX_ImageIndex (after the last one when the index is past
// them) or put it in place of that page; the pages afterwards.
int32_t InsertToFileDCX(TPixoIO& IO, const std::string& FileName);
int32_t ReplaceFileDCX(TPixoIO& IO, const std::string& FileName);
// Page or frame Index removed from a file; the pages (frames) kept, 0 when it is not a TIFF (GIF).
int32_t DeleteTIFFPageOfFile(const std::string& FileName, int32_t Index);
int32_t DeleteGIFFrame(const std::string& FileName, int32_t Index);

// Page and frame counts of multi-image files (0 when the file cannot be read as that format).
int32_t CountGIFFrames(const std::string& FileName);
int32_t CountTIFFPages(const std::string& FileName);
int32_t CountDCXPages(const std::string& FileName);
int32_t CountICOImages(const std::string& FileName);

// The shell's thumbnail of a file: this system has no thumbnail service, so it always fails
// (Aborting set, finish-work notification sent).
void LoadThumbnailFromExplorer(TPixoIO& IO, const std::string& FileName, int32_t iDesiredWidth, int32_t iDesiredHeight);

// ---------------------------------------------------------------- JPEG file transformation

// Transforms a JPEG file in place without loss: the result is written to a temporary file beside it
// and renamed over it, so on failure the file stays as it was and nothing else is left. CropRect's
// right and bottom are inclusive.
bool JpegLosslessTransformFile(const std::string& FileName, int32_t Transform, bool GrayScale, const TRect& CropRect,
                               int32_t CopyMarkers, bool UpdateThumbnail);

// ---------------------------------------------------------------- diagnostic log

// Setting a name closes an open log and, for a non-empty name, creates the file empty; an empty
// name stops logging.
void SetPrintLogFile(const std::string& FileName);
std::string PrintLogFile();
// One line: date, a space, time, " : " and the text.
void WritePrintLog(const std::string& Text);
