// A small PNG reader and writer for plain platform bitmaps, used by the editor's picture saving:
// TPngImage holds one decoded PNG in memory (rows as the file has them, alpha inverted into
// transparency) and moves it to and from a platform bitmap; TPngGraphic wraps it as a graphic.
//
// Every load or save keeps its own state in the libpng context (its io pointer), so several
// threads may load and save at once. libpng errors end the operation with an exception, raised in
// our own frame after the library has jumped back out of its code.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/PxEXIF.h"  // TDateTime
#include "platform/Classes.h"
#include "platform/Graphics.h"

enum TPngProgressStage { psStarting, psRunning, psEnding };
using TPngProgressEvent =
    std::function<void(TObject* Sender, TPngProgressStage Stage, uint8_t PercentDone, const std::string& Msg)>;
// libpng's row callback shape (structure, row number, pass).
using TPngRowCallback = void (*)(void* png, uint32_t row, int pass);

struct TPngColor {
  uint8_t red = 0, green = 0, blue = 0;
};

class TPngImage : public TObject {
public:
  TPngImage();
  ~TPngImage() override = default;
  TPngImage(const TPngImage&) = delete;
  TPngImage& operator=(const TPngImage&) = delete;

  void LoadFromStream(TStream& Stream);
  void LoadFromFile(const std::string& Filename);
  void SaveToStream(TStream& Stream);
  void SaveToFile(const std::string& Filename);

  // From a pf8bit, pf24bit or pf32bit bitmap; AlphaValue 0 stores 255 minus the fourth byte.
  void CopyFromBmp(const TBitmap& aBmp, int32_t AlphaValue);
  // Into a bitmap at an offset (enlarged when needed); AlphaValue 0 copies the fourth byte, any
  // other value stores 255 minus it.
  void CopyToBmp(TBitmap& aBmp, int32_t originX, int32_t originY, int32_t AlphaValue);
  void Draw(TCanvas& ACanvas, const TRect& Rect);

  void SetReadProgressCallback(TPngRowCallback FunctionName) { FReadProgressCallback = FunctionName; }
  void SetWriteProgressCallback(TPngRowCallback FunctionName) { FWriteProgressCallback = FunctionName; }

  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& Value) { FTitle = Value; }
  const std::string& Author() const { return FAuthor; }
  void SetAuthor(const std::string& Value) { FAuthor = Value; }
  const std::string& Description() const { return FDescription; }
  void SetDescription(const std::string& Value) { FDescription = Value; }
  const std::string& Software() const { return FSoftware; }
  void SetSoftware(const std::string& Value) { FSoftware = Value; }
  int32_t BitDepth() const { return FBitDepth; }
  uint32_t BytesPerPixel() const { return FBytesPerPixel; }
  int32_t ColorType() const { return FColorType; }
  uint32_t Height() const { return FHeight; }
  uint32_t Width() const { return FWidth; }
  int32_t Interlace() const { return FInterlaceType; }
  int32_t Compression() const { return FCompression; }
  int32_t Filters() const { return FFilters; }
  void SetFilters(int32_t Value) { FFilters = Value; }
  const TStringList& TextChk() const { return FTextChk; }
  TDateTime LastModified() const { return FLastMod; }
  bool Transparent() const { return FTransparent; }
  int32_t NumberOfPasses() const { return FNumberOfPasses; }
  int32_t CompressionLevel() const { return FCompressionLevel; }
  void SetCompressionLevel(int32_t Value) { FCompressionLevel = Value; }
  bool ForceColor() const { return FForceColor; }
  void SetForceColor(bool Value) { FForceColor = Value; }
  TColor BgColor() const { return FBgColor; }
  const uint8_t* Data() const { return FData.empty() ? nullptr : FData.data(); }
  uint32_t RowBytes() const { return FRowBytes; }
  int32_t NumPalette() const { return FNumPalette; }
  const TPngColor& PaletteEntry(int32_t i) const { return FPngPalette[static_cast<size_t>(i & 255)]; }
  double Gamma() const { return FGamma; }

  TPngProgressEvent OnProgress;

  // Used by the library's row callbacks.
  void RowProgress(uint32_t Row);

private:
  void Report(TPngProgressStage Stage, uint8_t Percent, const std::string& Msg);
  void Allocate();

  int32_t FBitDepth = 8;
  uint32_t FBytesPerPixel = 3;
  int32_t FColorType = 2;
  uint32_t FHeight = 0, FWidth = 0;
  int32_t FInterlaceType = 0;
  int32_t FCompression = 0;
  int32_t FFilter = 0;
  int32_t FFilters = 56;  // no filter, Sub and Up
  TColor FBgColor = 0;
  bool FTransparent = false;
  uint32_t FRowBytes = 0;
  double FGamma = 0;
  double FScreenGamma = 2.2;
  int32_t FNumberOfPasses = 0;
  int32_t FCompressionLevel = 3;
  std::vector<uint8_t> FData;
  std::vector<uint8_t*> FRowPtrs;
  std::string FAuthor, FDescription, FSoftware, FTitle;
  TStringList FTextChk;
  TDateTime FLastMod = 0;
  TPngRowCallback FReadProgressCallback = nullptr;
  TPngRowCallback FWriteProgressCallback = nullptr;
  bool FForceColor = true;
  TPngColor FPngPalette[256];
  int32_t FNumPalette = 0;
  bool FRunning = false;
  int64_t FLastReport = 0;
};

// A PNG picture shared between graphics: assigning one graphic to another shares its image.
class TPngGraphic : public TObject {
public:
  TPngGraphic();
  ~TPngGraphic() override = default;
  TPngGraphic(const TPngGraphic&) = delete;
  TPngGraphic& operator=(const TPngGraphic&) = delete;

  std::shared_ptr<TPngImage> Image;

  void Assign(const TPngGraphic& Source);
  void Draw(TCanvas& ACanvas, const TRect& Rect);
  bool Empty() const { return !Image; }
  int32_t Height() const { return Image ? static_cast<int32_t>(Image->Height()) : 0; }
  int32_t Width() const { return Image ? static_cast<int32_t>(Image->Width()) : 0; }
  void SetHeight(int32_t Value);
  void SetWidth(int32_t Value);
  void LoadFromFile(const std::string& Filename);
  void SaveToFile(const std::string& Filename);
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream);
  void LoadFromClipboardFormat();
  void SaveToClipboardFormat();

  TPngProgressEvent OnProgress() const { return Image ? Image->OnProgress : TPngProgressEvent(); }
  void SetOnProgress(TPngProgressEvent Value) {
    if (Image) Image->OnProgress = std::move(Value);
  }
  bool Transparent = true;
};
