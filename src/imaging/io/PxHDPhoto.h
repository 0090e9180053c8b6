// HD Photo (JPEG XR) pictures through jxrlib: a reader and a writer object living for one
// operation each, the format routines the registry calls, and the front end's entries. jxrlib
// reads and writes through a stream adapter over our TStream (positions relative to where the
// picture starts); decoding runs in a child process, since jxrlib crashes on some damaged files;
// the EXIF tags go into the written container afterwards, as into a TIFF page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/core/PxBitmap.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxIOTypes.h"
#include "platform/Classes.h"

// The compression a TIFF container would use; the values are the imaging component's option
// numbers, kept for the writer's option bag.
enum TPxWICTIFFCompressionMethod : uint8_t {
  pxWICTiffCompressionDontCare,
  pxWICTiffCompressionNone,
  pxWICTiffCompressionCCITT3,
  pxWICTiffCompressionCCITT4,
  pxWICTiffCompressionLZW,
  pxWICTiffCompressionRLE,
  pxWICTiffCompressionZIP,
};

struct TPxHDPDecoder;

// Decodes frames of an HD Photo file. Only file type 29 has a decoder here; Open answers false for
// the others. jxrlib runs in a child process for every look into the picture (see the source).
class TPxWICReader {
public:
  TPxWICReader();
  ~TPxWICReader();
  TPxWICReader(const TPxWICReader&) = delete;
  TPxWICReader& operator=(const TPxWICReader&) = delete;

  bool IsAvailable() const;
  bool Open(TStream& Stream, int32_t fileType);
  bool Open(const std::string& FileName, int32_t fileType);
  void Close();
  int32_t GetFrameCount();
  // Decodes frame frameIndex into destBitmap and fills IOParams (may be null). Failures (no
  // decoder, a size beyond the limits, a format with no conversion, a damaged stream) set
  // *Aborting when given and leave destBitmap empty.
  void GetFrame(int32_t frameIndex, TPxBitmap& destBitmap, TIOParamsVals* IOParams, std::atomic<bool>* Aborting);
  int32_t FrameWidth() const;
  int32_t FrameHeight() const;
  // The value of one metadata query of the current frame as text: "/ifd/{ushort=N}" reads a tag
  // of the container's main directory (strings and integers); empty when unknown.
  std::string QueryMetadata(const std::string& query);

private:
  double fDPIX = 0, fDPIY = 0;
  TStream* fStream = nullptr;
  int64_t fStreamBase = 0;
  std::unique_ptr<TStream> fFileStream;
  std::unique_ptr<TPxHDPDecoder> fDecoder;
  int32_t fFrameW = 0, fFrameH = 0;
  bool fHasFrame = false;
};

// Encodes one frame per PutFrame call into an HD Photo file (file type 29 only).
class TPxWICWriter {
public:
  TPxWICWriter();
  ~TPxWICWriter();
  TPxWICWriter(const TPxWICWriter&) = delete;
  TPxWICWriter& operator=(const TPxWICWriter&) = delete;

  bool IsAvailable() const;
  bool Open(TStream& Stream, int32_t fileType);
  bool Open(const std::string& FileName, int32_t fileType);
  // Commits the file; false when the encoder failed.
  bool Close();
  // Writes one frame: px1g, px8g, px16g, px24RGB, pxCMYK (kept inverted, as read) and px48RGB.
  // Other formats raise EAssertionFailed naming pxwic. False when the encoder refused the frame.
  bool PutFrame(TPxBitmap& srcBitmap, TIOParamsVals* IOParams);

  // Encoder options, written as the named values of the option bag.
  double fImageQuality = -1;
  double fCompressionQuality = -1;
  bool fLossless = false;
  bool fUseCodecOptions = false;
  uint8_t fQuality = 1;
  uint8_t fOverlap = 1;
  uint8_t fSubsampling = 3;
  uint16_t fHorizontalTileSlices = 0;
  uint16_t fVerticalTileSlices = 0;
  bool fFrequencyOrder = true;
  TPxWICTIFFCompressionMethod fTIFFCompressionMethod = pxWICTiffCompressionNone;

private:
  double fDPIX = 0, fDPIY = 0;
  TStream* fStream = nullptr;
  int64_t fStreamBase = 0;
  std::unique_ptr<TStream> fFileStream;
  bool fOpen = false;
  bool fFailed = false;
  int32_t fFrames = 0;
};

// The format routines of the registry. The reader always decodes the frame (Preview is not used).
void HDPReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, bool Preview, TProgressRec& Progress);
void HDPWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);
int32_t HDPGetFrameCount(const std::string& FileName);

// Registers the HD Photo route with the format registry.
void PxRegisterHDPhotoCodec();

class TPixoIO;
void LoadFromFileHDP(TPixoIO& IO, const std::string& FileName);
void LoadFromStreamHDP(TPixoIO& IO, TStream& Stream);
void SaveToFileHDP(TPixoIO& IO, const std::string& FileName);
void SaveToStreamHDP(TPixoIO& IO, TStream& Stream);
