// Free routines of the image library: locale-independent number texts, colour and boolean texts,
// 8-bit text helpers, file-extension tests, byte-order swaps, YCbCr conversion, large-buffer
// allocation, XMP packets, palettes, sorting, clipboard formats and a few system queries.
//
// Texts are UTF-8 in memory; the "Ansi" and "wide" variants of a routine are the same routine
// here. Windows-1252 appears only where a stream stores 8-bit text (PxAnsiToUTF8, PxUTF8ToAnsi).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Graphics.h"

// ---------------------------------------------------------------- Windows-1252

// Windows-1252 bytes to UTF-8; the five bytes the code page leaves undefined map to U+0081,
// U+008D, U+008F, U+0090 and U+009D.
std::string PxAnsiToUTF8(const std::string& Bytes);
// UTF-8 to Windows-1252; a character the code page lacks, and each malformed byte, becomes "?".
std::string PxUTF8ToAnsi(const std::string& Text);

// ---------------------------------------------------------------- numbers and texts

char PxGetDecimalSeparator();  // starts as the user's locale's
void PxSetDecimalSeparator(char Value);

// Shortest general text (up to 15 significant digits, exponent form outside 1e-5 .. 1e15) with
// "." as the decimal point whatever the separator.
std::string PxFloatToStrPoint(double Value);
inline std::string PxFloatToAnsiStrPoint(double Value) { return PxFloatToStrPoint(Value); }
inline std::string PxFloatToWideStrPoint(double Value) { return PxFloatToStrPoint(Value); }
// Decimals digits after the current decimal separator; with StripZeros, trailing zeros go when the
// text holds "."; a trailing "." always goes.
std::string PxFloatToStrDecimals(double Value, int32_t Decimals, bool StripZeros);
// A fraction within Tolerance of Value, for TIFF and EXIF rational values.
void PxFloatToRational(double Value, double Tolerance, int32_t& Numerator, int32_t& Denominator);

std::string PxRemoveControlCharsU(const std::string& Text);  // keeps characters above 31 but 127
inline std::string PxRemoveControlChars(const std::string& Text) { return PxRemoveControlCharsU(Text); }

// "red,green,blue" of a colour record with the bytes b, g, r (TRGB).
template <class C>
std::string PxRGBToStr(const C& Color) {
  return std::to_string(Color.r) + "," + std::to_string(Color.g) + "," + std::to_string(Color.b);
}
template <class C>
std::string PxRGBToStrW(const C& Color) { return PxRGBToStr(Color); }

int32_t PxAnsiStrToIntDef(const std::string& Text, int32_t Default);
std::string PxAnsiTrim(const std::string& Text);

// Reads "red,green,blue" into Color: each part trimmed and read as an integer (default 0, low byte
// kept); parts beyond three are ignored, missing ones leave their channel as it was.
template <class C>
C PxStrToRGB(const std::string& Text, C Color = C{}) {
  size_t start = 0;
  for (int32_t part = 0; part < 3 && start <= Text.size(); ++part) {
    size_t end = Text.find(',', start);
    if (end == std::string::npos) end = Text.size();
    const auto v = static_cast<uint8_t>(PxAnsiStrToIntDef(PxAnsiTrim(Text.substr(start, end - start)), 0) & 0xFF);
    if (part == 0) Color.r = v;
    else if (part == 1) Color.g = v;
    else Color.b = v;
    if (end == Text.size()) break;
    start = end + 1;
  }
  return Color;
}
template <class C>
C PxStrToRGBW(const std::string& Text, C Color = C{}) { return PxStrToRGB(Text, Color); }

inline std::string PxBoolToStr(bool Value) { return Value ? "1" : "0"; }
inline std::string PxBoolToStrW(bool Value) { return PxBoolToStr(Value); }
bool PxStrToBool(const std::string& Text);  // "1", "TRUE" or "T", any case
inline bool PxStrToBoolW(const std::string& Text) { return PxStrToBool(Text); }
int32_t PxGetURLType(const std::string& Text);  // 1 http://, 2 https://, 3 ftp://, else 0
inline int32_t PxGetURLTypeW(const std::string& Text) { return PxGetURLType(Text); }

// ---------------------------------------------------------------- "Ansi" string routines

std::string PxAnsiUpperCase(const std::string& Text);
std::string PxAnsiLowerCase(const std::string& Text);
std::string PxAnsiIntToStr(int32_t Value);
// Characters from the 1-based Start, at most Count of them.
std::string PxAnsiCopy(const std::string& Text, int32_t Start, int32_t Count);
std::string PxAnsiIntToHex(int32_t Value, int32_t Digits);  // upper case, at least Digits digits
int32_t PxAnsiPos(const std::string& SubStr, const std::string& Text);  // 1-based, 0 when absent
std::unique_ptr<char[]> PxStrNew(const char* Text);  // a copy with its zero; nullptr for nullptr

// ---------------------------------------------------------------- file names

// The extension of the lower-cased name, with its "." when WithDot.
std::string PxExtractFileExt(const std::string& FileName, bool WithDot);
inline std::string PxExtractFileExtA(const std::string& FileName, bool WithDot) { return PxExtractFileExt(FileName, WithDot); }
inline std::string PxExtractFileExtW(const std::string& FileName, bool WithDot) { return PxExtractFileExt(FileName, WithDot); }
// Whether an extension (with or without ".", any case) is in a list such as "*.jpg;*.jpeg".
bool PxIsExtensionInList(const std::string& Extension, const std::string& List);

// ---------------------------------------------------------------- small values

inline int32_t PxIfThenInt(bool Condition, int32_t IfTrue, int32_t IfFalse) { return Condition ? IfTrue : IfFalse; }
inline double PxIfThenDouble(bool Condition, double IfTrue, double IfFalse) { return Condition ? IfTrue : IfFalse; }
inline uint16_t PxCondSwapWord(uint16_t Value, bool Swap) {
  return Swap ? static_cast<uint16_t>((Value >> 8) | (Value << 8)) : Value;
}
inline uint32_t PxCondSwapDWord(uint32_t Value, bool Swap) {
  return Swap ? (Value >> 24) | ((Value >> 8) & 0xFF00u) | ((Value << 8) & 0xFF0000u) | (Value << 24) : Value;
}
bool PxEqualGUID(const void* A, const void* B);  // all 16 bytes equal

// YCbCr of a colour record with the bytes b, g, r (TRGB); each value truncated, kept in 0..255.
template <class C>
void PxRGB2YCbCr(uint8_t& Y, uint8_t& Cb, uint8_t& Cr, const C& Color) {
  const double r = Color.r, g = Color.g, b = Color.b;
  auto clip = [](double v) { return static_cast<uint8_t>(std::clamp(std::trunc(v), 0.0, 255.0)); };
  Y = clip(0.299 * r + 0.587 * g + 0.114 * b);
  Cb = clip(-0.16874 * r - 0.33126 * g + 0.5 * b + 128);
  Cr = clip(0.5 * r - 0.41869 * g - 0.08131 * b + 128);
}
template <class C>
void PxYCbCr2RGB(C& Color, uint8_t Y, uint8_t Cb, uint8_t Cr) {
  auto clip = [](double v) { return static_cast<uint8_t>(std::clamp(std::trunc(v), 0.0, 255.0)); };
  Color.r = clip(Y + 1.402 * (Cr - 128));
  Color.g = clip(Y - 0.34414 * (Cb - 128) - 0.71414 * (Cr - 128));
  Color.b = clip(Y + 1.772 * (Cb - 128));
}

// ---------------------------------------------------------------- memory

// Large pixel buffers: below 1 MiB from the heap (not cleared), from 1 MiB on zero-filled; the
// block carries a marker in front of the returned address, which stays 16-byte aligned. nullptr
// when no memory is left or Size is negative.
void* PxAutoAlloc(int64_t Size);
void PxAutoFree(void*& P);  // frees a PxAutoAlloc block and sets P to nullptr
void* PxGlobalAllocZero(int64_t Size);
void PxGlobalFreeNil(void*& P);
void PxGetMemOrNil(void*& P, int64_t Size);  // nullptr instead of an out-of-memory error

// ---------------------------------------------------------------- XMP packets (JPEG APP1)

// The address just after the zero ending the namespace identifier at the payload's start, when the
// payload is an XMP packet; nullptr otherwise.
const uint8_t* PxFindXMPData(const uint8_t* Payload, int32_t Length);
// Stores the packet's bytes in XMPInfo; false when the payload is not XMP.
bool PxLoadXMPFromBuffer(const uint8_t* Payload, int32_t Length, std::string& XMPInfo);
// The APP1 payload: the namespace identifier with its zero, then the bytes of XMPInfo.
void PxSaveXMPToBuffer(const std::string& XMPInfo, std::vector<uint8_t>& Buffer, int32_t& Length);

// ---------------------------------------------------------------- palettes

void PxSetGrayscalePalette(TBitmap& Bitmap);  // entry i = (i, i, i)
bool PxIsGrayscalePalette(const TBitmap& Bitmap);

// ---------------------------------------------------------------- lists and sorting

using TPxQuickSortSwap = std::function<void(int32_t I, int32_t J)>;
using TPxQuickSortCompare = std::function<int32_t(int32_t I, int32_t J)>;
// Sorts items 0..Count-1 that only the callbacks know; not stable.
void PxQuickSort(int32_t Count, const TPxQuickSortSwap& Swap, const TPxQuickSortCompare& Compare);

template <class L>
void PxListCopy(const L& Source, L& Target) { Target = Source; }

// ---------------------------------------------------------------- clipboard and system

// True when the process has a clipboard (a GUI application runs); nothing needs closing after.
bool PxOpenClipboard();
// The formats (MIME types) now on the clipboard, each with its process-wide format identifier as
// the line's object.
std::unique_ptr<TStringList> PxGetClipboardFormats();
uint32_t PxGetClipboardFormatByName(const std::string& Name);  // case-insensitive; 0 when absent
// The process-wide identifier of a private format name (the same one for every spelling case).
uint32_t PxRegisterClipboardFormat(const std::string& Name);

int64_t PxGetMemorySize(bool Available);  // available or total physical memory in bytes
bool PxIsRemoteDesktop();  // an SSH, RDP or remote X display session
bool PxIsVistaOrLater();
TFont* PxGetDefaultDialogFont();  // the shared dialog font, made on first use
