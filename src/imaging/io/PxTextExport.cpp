/*
 * Writes a picture as text by one of two routes. ASCII art is drawn straight from the bitmap's
 * pixels; the other formats first encode the picture into a memory stream and then spell out its
 * bytes. Each formatter builds the complete text in memory before WriteText saves it.
 */
#include "imaging/io/PxTextExport.h"

#include <cstdio>
#include <vector>

#include "imaging/core/PxSettings.h"
#include "imaging/io/PixoIO.h"
#include "platform/StreamedSave.h"

namespace {

std::string Hex2(uint8_t B) {
  char s[3];
  std::snprintf(s, sizeof s, "%02X", B);
  return s;
}

// Lines are collected whole and written once.
void AddLine(std::string& Out, const std::string& Line) { Out += Line + "\n"; }

// D must not be empty, because D.back() is read unconditionally; SaveToText ensures this.
std::string Pascal(const std::string& FileName, const std::vector<uint8_t>& D) {
  std::string id = FileName;
  const size_t dot = id.find('.');
  if (dot != std::string::npos) id[dot] = '_';
  const std::string sizeId = id + "_Size";
  std::string out;
  AddLine(out, "const");
  AddLine(out, "  " + sizeId + " = " + std::to_string(D.size()) + ";");
  AddLine(out, "  " + id + " : array [0.." + sizeId + "-1] of byte = (");
  std::string line;
  // The last byte is left for after the loop, since it takes the closing bracket instead of a
  // comma. At four characters a byte, a line breaks after 18 bytes (72 characters).
  for (size_t i = 0; i + 1 < D.size(); ++i) {
    line += "$" + Hex2(D[i]) + ",";
    if (line.size() > 70) {
      AddLine(out, "    " + line);
      line.clear();
    }
  }
  AddLine(out, "    " + line + "$" + Hex2(D.back()) + ");");
  return out;
}

std::string HexText(const std::vector<uint8_t>& D) {
  std::string out;
  AddLine(out, "\\\\ Size=" + std::to_string(D.size()));
  std::string line;
  // Five characters a byte break the line after 15 bytes (75 characters).
  for (size_t i = 0; i + 1 < D.size(); ++i) {
    line += "0x" + Hex2(D[i]) + ",";
    if (line.size() > 70) {
      AddLine(out, line);
      line.clear();
    }
  }
  AddLine(out, line + "0x" + Hex2(D.back()));
  return out;
}

std::string Base64(const std::vector<uint8_t>& D) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string all;
  for (size_t i = 0; i < D.size(); i += 3) {
    // Missing bytes count as zero and their characters become "=": the single byte 4D gives
    // indexes 19 and 16, so "TQ==".
    const uint32_t n = (static_cast<uint32_t>(D[i]) << 16) | (i + 1 < D.size() ? D[i + 1] << 8 : 0) |
                       (i + 2 < D.size() ? D[i + 2] : 0);
    all += k[(n >> 18) & 63];
    all += k[(n >> 12) & 63];
    all += i + 1 < D.size() ? k[(n >> 6) & 63] : '=';
    all += i + 2 < D.size() ? k[n & 63] : '=';
  }
  std::string out;
  for (size_t i = 0; i < all.size(); i += 76) AddLine(out, all.substr(i, 76));
  return out;
}

std::string AsciiArt(TPxBitmap& B) {
  static const char kShades[] = "W@#*+:.,  ";
  const TPxGlobalSettings* gs = PxGetGlobalSettings();
  const int32_t rc = gs->RedToGrayCoef(), gc = gs->GreenToGrayCoef(), bc = gs->BlueToGrayCoef();
  std::string out;
  for (int32_t y = 0; y < B.Height(); ++y) {
    const uint8_t* p = B.ScanLine(y);
    std::string line;
    for (int32_t x = 0; x < B.Width(); ++x, p += 3) {
      // Pixels are stored blue first, so p[2] is red.
      const int32_t grey = (p[2] * rc + p[1] * gc + p[0] * bc) / 100;
      // Maps 0..255 to the ten shades, dark to light: 0 gives "W", 128 gives 4.5, cut to 4, "+",
      // and 255 a space. The clamp keeps the index inside the table whatever the coefficients add
      // up to.
      const int32_t idx = std::min(9, std::max(0, static_cast<int32_t>(grey / 255.0 * 9)));
      line += kShades[idx];
    }
    AddLine(out, line);
  }
  return out;
}

void WriteText(const std::string& FileName, const std::string& Text) {
  SaveStreamAtomically(FileName, [&](TStream& s) {
    s.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
    return true;
  });
}

}  // namespace

void SaveToText(TPixoIO& IO, const std::string& FileName, int32_t ImageFormat, TPxTextFormat TextFormat) {
  if (TextFormat == pxtfASCIIArt) {
    TPxBitmap* b = IO.PxBitmap();
    const bool drawable = b && !b->IsEmpty() && b->PixelFormat() == px24RGB;
    WriteText(FileName, drawable ? AsciiArt(*b) : std::string());
    if (drawable) IO.Params()->SetFileName(FileName);
    return;
  }
  TMemoryStream ms;
  IO.SaveToStream(ms, ImageFormat);
  // An empty stream is treated like an abort, which also protects the formatters' D.back().
  if (IO.Aborting() || ms.Size() <= 0) {
    IO.SetAborting(true);
    return;
  }
  const auto* p = static_cast<const uint8_t*>(ms.Memory());
  const std::vector<uint8_t> d(p, p + ms.Size());
  switch (TextFormat) {
    case pxtfPascal: WriteText(FileName, Pascal(FileName, d)); break;
    case pxtfHex: WriteText(FileName, HexText(d)); break;
    default: WriteText(FileName, Base64(d)); break;
  }
  // Stored last, so an exception while writing leaves the previous name.
  IO.Params()->SetFileName(FileName);
}

void MergeMetafile(TPixoIO& IO, const std::string&, int32_t, int32_t, int32_t, int32_t) {
  // Set before the event, so its handler can already see the outcome.
  IO.SetAborting(true);
  if (IO.OnFinishWork) IO.OnFinishWork(&IO);
}
