#include "Zarvo_Editor_FileFormats_Defs.h"

#include <algorithm>
#include <vector>

#include "Zarvo_Editor_GlobalOptions.h"
#include "Zarvo_types.h"

namespace {

using List = std::vector<std::string>;

const List kProject{".ZRV", ".ZLP"};
const List kPSD{".PSD"};
const List kJPEG{".JPG", ".JPEG", ".JPE"};
const List kGIF{".GIF"};
const List kBMP{".BMP", ".DIB", ".RLE"};
const List kPNG{".PNG"};
const List kPCX{".PCX"};
const List kTIFF{".TIF", ".TIFF", ".FAX", ".G3N", ".G3F"};
const List kVideo{".AVI", ".MPG", ".MP4", ".WMV", ".MOV"};
const List kTGA{".TGA", ".TARGA"};
const List kJ2C{".J2C", ".JPC"};
const List kJ2K{".J2K"};
const List kICO{".ICO"};
const List kPXM{".PXM"};
const List kPPM{".PPM"};
const List kPGM{".PGM"};
const List kPBM{".PBM"};
const List kRaw{".NRW", ".RWL", ".PTX", ".ERF", ".3FR", ".MEF", ".MOS", ".KDC", ".RW2", ".RAW", ".NEF", ".CRW",
                ".CR2", ".PEF", ".RAF", ".X3F", ".MRW", ".SRF", ".DCR", ".ARW", ".SR2", ".ORF", ".BAY", ".DNG"};
const List kReadableNoRaw{".bmp", ".dib", ".rle", ".wmf", ".emf", ".jpg", ".jpeg", ".jpe", ".gif", ".tif",
                          ".tiff", ".fax", ".g3n", ".g3f", ".ico", ".cur", ".pcx", ".png", ".tga", ".targa",
                          ".vda", ".icb", ".vst", ".pix", ".pxm", ".pbm", ".pgm", ".ppm", ".jp2", ".j2k",
                          ".jpc", ".wbmp", ".avi", ".mpg", ".pcd", ".cut", ".psd", ".pdd"};
const List kReadable{".bmp", ".dib", ".rle", ".wmf", ".emf", ".jpg", ".jpeg", ".jpe", ".gif", ".tif", ".tiff",
                     ".fax", ".g3n", ".g3f", ".ico", ".cur", ".pcx", ".png", ".tga", ".targa", ".vda", ".icb",
                     ".vst", ".pix", ".pxm", ".pbm", ".pgm", ".ppm", ".jp2", ".j2k", ".jpc", ".wbmp", ".nef",
                     ".crw", ".cr2", ".pef", ".raf", ".x3f", ".raw", ".bay", ".orf", ".mrw", ".srf", ".dcr",
                     ".avi", ".mpg", ".pcd", ".cut", ".psd", ".pdd", ".arw", ".sr2"};
const List kFlattenedSave{".bmp", ".dib", ".rle", ".jpg", ".jpeg", ".jpe", ".gif", ".tif", ".tiff", ".ico",
                          ".pcx", ".png", ".tga", ".targa", ".vda", ".icb", ".vst", ".pix", ".pxm", ".pbm",
                          ".pgm", ".ppm", ".jp2", ".j2k", ".jpc", ".j2c", ".ps", ".eps", ".pdf"};

const List* ListOf(int32_t Id) {
  switch (Id) {
    case 0: return &kProject;
    case 1: return &kPSD;
    case 2: return &kJPEG;
    case 3: return &kGIF;
    case 4: return &kBMP;
    case 5: return &kPNG;
    case 6: return &kPCX;
    case 7: return &kTIFF;
    case 8: return &kVideo;
    case 9: return &kTGA;
    case 10: return &kJ2C;
    case 11: return &kJ2K;
    case 12: return &kICO;
    case 13: return &kPXM;
    case 14: return &kPPM;
    case 15: return &kPGM;
    case 16: return &kPBM;
    case 100: return &kRaw;
    case 1000: return &kReadable;
    case 1010: return &kReadableNoRaw;
    case 1100: return &kFlattenedSave;
    default: return nullptr;
  }
}

bool SameText(const std::string& A, const std::string& B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char a, char b) {
           auto l = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return l(a) == l(b);
         });
}

}  // namespace

std::span<const std::string> FileFormat_Extensions(int32_t Id) {
  const List* l = ListOf(Id);
  return l ? std::span<const std::string>(*l) : std::span<const std::string>();
}

bool FileFormat_IsExtension(const std::string& Ext, int32_t Id, bool Default) {
  // The mask-only ids 13..16 are not classes of their own here.
  if (Id > 12 && Id < 100) return Default;
  const List* l = ListOf(Id);
  if (!l) return Default;
  return std::any_of(l->begin(), l->end(), [&](const std::string& e) { return SameText(e, Ext); });
}

int32_t FileFormat_FromExtension(const std::string& Ext) {
  for (int32_t id : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 100, 1010, 1000})
    if (FileFormat_IsExtension(Ext, id, false)) return id;
  return Unset_Value;
}

std::string FileFormat_GetMaskList(int32_t Id, const std::string& Separator) {
  const List* l = ListOf(Id);
  if (!l || Id == 1000 || Id == 1010) return "*.*";
  std::string s;
  for (size_t i = 0; i + 1 < l->size(); ++i) {
    const std::string part = "*" + (*l)[i] + Separator;
    if (s.size() + part.size() > 254) break;
    s += part;
  }
  const std::string last = "*" + l->back();
  if (s.size() + last.size() < 255) s += last;
  return s;
}

std::string FileFormat_GetDefaultExtension(int32_t Id, bool bNoRawRedirect) {
  switch (Id) {
    case 2: return ".jpg";
    case 3: return ".gif";
    case 4: return ".bmp";
    case 5: return ".png";
    case 6: return ".pcx";
    case 7: return ".tif";
    case 9: return ".tga";
    case 10: return ".J2C";
    case 12: return ".ico";
    case 13: return ".pxm";
    case 14: return ".ppm";
    case 15: return ".pgm";
    case 16: return ".pbm";
    case 100:
      if (!bNoRawRedirect) {
        const int32_t conv = GlobalOptions ? GlobalOptions->Opt_IO_Save_DefaultRawConversion : 7;
        return FileFormat_GetDefaultExtension(conv, true);
      }
      return ".bmp";
    default: return ".bmp";
  }
}
