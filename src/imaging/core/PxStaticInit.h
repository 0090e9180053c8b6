// The image library's one-time set-up and shut-down, and the constant tables it provides: the
// camera maker-note layouts and the cosine table of the per-pixel combination.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Where the value offsets of a maker note count from.
enum TPxMakerNoteBase : uint8_t { pxmnAbsolute, pxmnTIFFHeader };
// What follows a maker note's signature: the directory, a TIFF header, or the directory's offset.
enum TPxMakerNoteHeaderType : uint8_t { pxmnNONE, pxmnTIFF, pxmnIFDOFFSET };
enum TPxMakerNoteByteOrder : uint8_t { pxboFromEXIF, pxboFromTIFFHeader, pxboLittleEndian, pxboBigEndian };

struct TTIFFHeader {
  uint16_t Id = 0;   // 0x4949 "II" little-endian, 0x4D4D "MM" big-endian
  uint16_t Ver = 0;
  uint32_t PosIFD = 0;
};

struct TPxEXIFMakerNoteDeviceInfo {
  std::string signature;  // leading bytes of the maker note, zero bytes included
  TPxMakerNoteBase base = pxmnAbsolute;
  TPxMakerNoteHeaderType headerType = pxmnNONE;
  TTIFFHeader TIFFHeader;
  TPxMakerNoteByteOrder byteOrder = pxboFromEXIF;
};

// The ten known layouts; row 0 is the default used when no signature matches.
const std::array<TPxEXIFMakerNoteDeviceInfo, 10>& PxMakerNoteDevices();

// Entry i = Round(64 - 64 cos(i pi / 255)): 0 at 0, 128 at 255.
const std::array<int32_t, 256>& PxCosineTable();

// Reference counted: the first call sets the library up, the matching last PxStaticFinalize tears
// it down and destroys the global settings. Safe to call from several threads. The start-up of
// the layers above the image container (input and output, processing, fax tables) belongs to the
// program's start-up, which calls them after this.
void PxStaticInitialize();
void PxStaticFinalize();
// How many set-ups are outstanding.
int32_t PxStaticInitCount();
