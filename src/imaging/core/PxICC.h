// One ICC colour profile as raw bytes, the few header facts the rest of the system reads, and the
// conversion of pixel rows from this profile to another through LittleCMS 2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/PxPixelTypes.h"
#include "platform/Classes.h"

class TPxBitmap;

// Row format codes of Transform's InputFormat and OutputFormat (pixels follow one another):
//   0 R,G,B 8-bit        1 B,G,R 8-bit (the container's 24-bit rows)
//   2 C,M,Y,K 8-bit stored inverted (255 = no ink)   3 C,M,Y,K 8-bit plus 2 skipped bytes
//   4 L,a,b 8-bit (a, b signed)   5 grey 8-bit   6 R,G,B 16-bit machine order
//   7 R,G,B 16-bit high byte first   8 Y,Cb,Cr 8-bit
constexpr int32_t PxICC_FormatCount = 9;

class TPXICC : public TObject {
public:
  explicit TPXICC(bool UseLCMS = true);
  ~TPXICC() override;
  TPXICC(const TPXICC&) = delete;
  TPXICC& operator=(const TPXICC&) = delete;

  void LoadFromBuffer(const void* buffer, int32_t bufferlen);
  // With StandardICC the profile is the rest of the stream; otherwise an int32 byte count comes
  // first. A count that is negative or larger than the stream raises EReadError.
  void LoadFromStream(TStream& Stream, bool StandardICC);
  void LoadFromFile(const std::string& FileName);
  void SaveToStream(TStream& Stream, bool StandardICC) const;
  void Assign(const TPXICC& source);
  void Clear();

  bool IsValid() const { return fMSProfile != nullptr; }
  bool IsTransforming() const { return fMSTransform != nullptr; }
  void FreeTransform();
  bool CheckTransform(int32_t InputFormat) const;

  // Converts one row of ImageWidth pixels from this profile to Destination. The colour transform
  // is built once and reused while the formats, intent, flags and destination stay the same.
  // False when no transform can be made (no profile, a colour space the row code does not fit, an
  // unknown row code).
  bool Transform(TPXICC* Destination, int32_t InputFormat, int32_t OutputFormat, int32_t Intent,
                 int32_t Flags, const void* InputBuffer, void* OutputBuffer, int32_t ImageWidth);

  // Row by row into another bitmap (sized like the source; its pixel format is kept) or in place.
  // False at the first row that cannot be converted, for a bitmap without rows, and for row
  // codes whose pixels do not fit the bitmap's rows.
  bool Apply(TPxBitmap* SourceBitmap, int32_t SourceFormat, TPxBitmap* DestinationBitmap,
             int32_t DestinationFormat, TPXICC* DestinationProfile, int32_t Intent, int32_t Flags);
  bool Apply2(TPxBitmap* Bitmap, int32_t SourceFormat, int32_t DestinationFormat,
              TPXICC* DestinationProfile, int32_t Intent, int32_t Flags);

  // Converts a whole px8g, px24RGB, pxCMYK, px48RGB or pxCIELab bitmap into another of these
  // formats. False, with the bitmap untouched, for other formats or when no transform exists.
  bool ConvertBitmap(TPxBitmap* Bitmap, TPxPixelFormat DestPixelFormat, TPXICC* DestProfile);

  void Assign_sRGBProfile();
  // Synthetic profiles are not made: each clears the profile and leaves it empty.
  void Assign_LabProfile(double WhitePoint_x, double WhitePoint_y, double WhitePoint_Y_);
  void Assign_LabProfileFromTemp(int32_t TempK);
  void Assign_LabProfileD50();
  void Assign_XYZProfile();

  const uint8_t* Raw() const { return fRaw.empty() ? nullptr : fRaw.data(); }
  int32_t RawLength() const { return static_cast<int32_t>(fRaw.size()); }
  bool IsApplied() const { return fApplied; }
  void* MSTransform() const { return fMSTransform; }
  const std::string& Copyright() const { return fCopyright; }
  const std::string& Description() const { return fDescription; }
  // Whether the profile is one of sRGB by its description: pixels read through it into sRGB are
  // still told the truth by it.
  bool DescribesSRGB() const;
  // The name the profile's file gave it (a PNG's iCCP names its profile, in Latin-1), empty when it
  // gave none; loading another profile or clearing this one forgets it.
  const std::string& Name() const { return fName; }
  void SetName(const std::string& Name) { fName = Name; }
  const std::string& InputColorSpace() const { return fInputColorSpace; }
  const std::string& OutputColorSpace() const { return fOutputColorSpace; }

private:
  void OpenProfile();
  void ReadHeader();

  std::vector<uint8_t> fRaw;
  void* fMSProfile = nullptr;  // cmsHPROFILE
  bool fApplied = false;
  int32_t fInputFormat = 0;
  int32_t fOutputFormat = 0;
  int32_t fIntent = 0;
  int32_t fFlags = 0;
  void* fMSTransform = nullptr;  // cmsHTRANSFORM
  void* fTransformDest = nullptr;  // the destination profile the open transform was built for
  std::string fCopyright;
  std::string fDescription;
  std::string fInputColorSpace;
  std::string fOutputColorSpace;
  std::string fName;
};
