// EXIF helpers: the EXIF header test, locating a TIFF header in a stream, EXIF date-time texts,
// text-to-number conversion with either decimal separator, zero-terminated single-byte string
// routines and the system version code.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Classes.h"
#include "platform/Graphics.h"

class TPxCanvas;

// Date-time values count days since 30 December 1899, the time as the fraction of a day.
using TDateTime = double;

enum TFloatValue { fvExtended, fvCurrency };

// True when the bytes, read as zero-terminated text, are "Exif" (never reads past Length bytes).
bool PxIsEXIFHeader(const void* Buffer, int32_t Length);

// Offset of the first TIFF header within the next 128 KiB, relative to the current position, or
// -1. The stream position is restored.
int64_t PxFindTIFFHeader(TStream& Stream);

// "YYYY:MM:DD HH:MM:SS" (separators not checked) to a date-time; 0 for anything malformed.
TDateTime PxEXIFDateToDateTime(const std::string& Text);
// A date-time as "YYYY:MM:DD HH:MM:SS" whatever the locale; 0 gives the empty text.
std::string PxDateTimeToEXIFDate(TDateTime Value);
// Calendar helpers the two above stand on; EncodeDateTime returns false for an impossible date or time.
bool PxTryEncodeDateTime(int32_t Year, int32_t Month, int32_t Day, int32_t Hour, int32_t Minute,
                         int32_t Second, TDateTime& Value);
// The days since 30 December 1899 of a valid date (no check).
double PxEncodeDate(int32_t Year, int32_t Month, int32_t Day);
// The date and time of a finite value within the years 1..9999 (the caller limits it), to the
// millisecond.
void PxDecodeDateTime(TDateTime Value, int32_t& Year, int32_t& Month, int32_t& Day, int32_t& Hour, int32_t& Min,
                      int32_t& Sec, int32_t& MSec);

// Text to number with the locale's decimal separator, then with "," and "." exchanged once;
// Default when both fail. Never raises.
long double PxStrToFloatDefA(const std::string& Text, long double Default);
long double PxStrToFloatDefW(const std::u16string& Text, long double Default);
long double PxStrToFloatDefU(const std::string& Text, long double Default);
// The locale's text-to-number conversion of a zero-terminated text; false when it is no number.
bool PxTextToFloat(const char* Text, long double& Value, TFloatValue ValueType);

// The Windows version code 0..10; this system is no Windows, so always 10 ("anything else").
int32_t PxGetWinVersion();

// Zero-terminated single-byte string routines.
size_t PxStrLen(const char* Str);
char* PxStrCopy(char* Dest, const char* Source);
char* PxStrPCopy(char* Dest, const std::string& Source);
char* PxStrMove(char* Dest, const char* Source, size_t Count);
const char* PxStrScan(const char* Str, char Chr);
const char* PxStrRScan(const char* Str, char Chr);

// A two-colour frame: left and top edges in Color1, bottom and right edges in Color2.
void PxDraw3DFrame(TCanvas* Canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor Color1, TColor Color2);
// The same on the library's canvas; its pen width is left as it is.
void PxDraw3DFramePx(TPxCanvas* Canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor Color1, TColor Color2);
