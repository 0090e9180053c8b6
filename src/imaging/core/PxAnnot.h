// Imaging annotations: lines, freehand strokes, rectangles, texts, notes and small images drawn
// over a TIFF page, kept in one private tag as a block of named records.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Graphics.h"

class TPxBitmap;

// The Windows ANSI logical-font record as the annotation block stores it (60 bytes).
struct TPxAnnotLogFont {
  int32_t lfHeight = 0;
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  char lfFaceName[32] = {};
};

// The attributes of one annotation, 164 bytes little-endian in the block.
struct OIAN_MARK_ATTRIBUTES {
  int32_t uType = 0;
  TRect lrBounds{0, 0, 0, 0};
  uint8_t rgbColor1[4] = {};  // blue, green, red, 0
  uint8_t rgbColor2[4] = {};
  int32_t bHighlighting = 0;
  int32_t bTransparent = 0;
  uint32_t uLineSize = 0;
  uint32_t uReserved1 = 0;
  uint32_t uReserved2 = 0;
  TPxAnnotLogFont lfFont;
  uint32_t bReserved3 = 0;
  int32_t Time = 0;
  int32_t bVisible = 0;
  uint32_t dwReserved4 = 0;
  int32_t lReserved[10] = {};
};

constexpr int32_t PxAnnotAttributesSize = 164;
void PxAnnotReadAttributes(const uint8_t* Bytes, OIAN_MARK_ATTRIBUTES& A);
void PxAnnotWriteAttributes(const OIAN_MARK_ATTRIBUTES& A, uint8_t* Bytes);

// Bold from weight 700, italic, underline and strike-out when their bytes are not 0.
TFontStyles PxAnnotFontStyles(const TPxAnnotLogFont& Font);

class TPxImagingObject : public TObject {
public:
  TPxImagingObject();
  ~TPxImagingObject() override;
  OIAN_MARK_ATTRIBUTES attrib;
  std::vector<TPoint> points;       // relative to the top-left of lrBounds
  int32_t pointsLen() const { return static_cast<int32_t>(points.size()); }
  std::optional<std::string> text;  // UTF-8 in memory, Windows-1252 in the block; lines end CR LF
  std::unique_ptr<TPxBitmap> image;
};

class TPxImagingAnnot : public TObject {
public:
  explicit TPxImagingAnnot(TObject* AParent = nullptr) : fParent(AParent) {}
  ~TPxImagingAnnot() override;
  TPxImagingAnnot(const TPxImagingAnnot&) = delete;
  TPxImagingAnnot& operator=(const TPxImagingAnnot&) = delete;

  void Clear();
  void Assign(const TPxImagingAnnot& Source);
  // The annotations do not travel in the parameters' own streams: both do nothing.
  void SaveToStream(TStream& Stream);
  void LoadFromStream(TStream& Stream);
  TPxImagingObject* GetObject(int32_t idx) const;
  int32_t GetObjectsCount() const { return static_cast<int32_t>(fObjects.size()); }
  // Replaces the annotations by those of a block (a length of 0 changes nothing). Records and
  // sizes are checked against the block: a record that does not fit ends the reading.
  void LoadFromStandardBuffer(const void* buffer, int32_t buflen);
  // A new block of all annotations; nullptr and 0 when there are none.
  void SaveToStandardBuffer(std::unique_ptr<uint8_t[]>& Buffer, int32_t& BufferLength) const;
  // Draws the annotations onto a bitmap (24-bit rows), anti-aliased when asked.
  void DrawToBitmap(TPxBitmap* target, bool Antialias) const;

  TObject* Parent() const { return fParent; }
  bool UserChanged() const { return fUserChanged; }
  void SetUserChanged(bool Value) { fUserChanged = Value; }

private:
  TObject* fParent = nullptr;
  bool fUserChanged = false;
  std::vector<std::unique_ptr<TPxImagingObject>> fObjects;
};
