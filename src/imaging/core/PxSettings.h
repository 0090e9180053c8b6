// The image library's one process-wide record of defaults (grey weights, default resolution,
// storage policy, colour management switches, codec hooks, temporary folder, screen metrics),
// reached through PxGetGlobalSettings. Nothing here is persisted: every run starts from the
// defaults and only code changes them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Graphics.h"

class TIOParamsVals;       // parameters of a picture file (image input and output)
class TPxFileFormatInfo;   // one entry of the format registry (image input and output)

// ---------------------------------------------------------------- hook types of the codecs

// Row layouts the readers and writers convert between.
enum TPxColorSpace {
  pxcmsRGB,       // 3 bytes red, green, blue
  pxcmsBGR,       // 3 bytes blue, green, red (the px24RGB layout)
  pxcmsCMYK,      // 4 bytes, inverted (255 = no ink)
  pxcmsCMYK6,     // 6 bytes per pixel, the first 4 CMYK with ink as value (0 = no ink)
  pxcmsCIELab,    // 3 bytes
  pxcmsGray8,     // 1 byte
  pxcmsRGB48,     // three 16-bit samples in machine order
  pxcmsRGB48_SE,  // three 16-bit samples, most significant byte first
  pxcmsYCBCR      // 3 bytes
};

// Converts ImageWidth pixels of one row from one layout to another.
using TPxConvertColorFunction = void (*)(void* InputScanline, TPxColorSpace InputColorSpace,
                                         void* OutputScanline, TPxColorSpace OutputColorSpace,
                                         int32_t ImageWidth, TIOParamsVals* IOParams);

// GIF LZW: the stream stands at the code size byte; FData holds Width x Height colour indexes.
using TGIFLZWDecompFunc = void (*)(TStream* Stream, int32_t Height, int32_t Width, bool Interlaced,
                                   uint8_t* FData);
using TGIFLZWCompFunc = void (*)(TStream* Stream, int32_t Height, int32_t Width, bool Interlaced,
                                 uint8_t* FData, int32_t BitsPerPixel);

// TIFF LZW decoder: the first call (Id nullptr) creates the state for CompBuf (CompLen bytes, the
// whole strip or tile) and returns the first decoded row of LineSize bytes; each further call
// the next row; nullptr on error. A call with CompBuf nullptr frees the state.
using TTIFFLZWDecompFunc = uint8_t* (*)(const uint8_t* CompBuf, int32_t CompLen, int32_t LineSize,
                                        void*& Id, int32_t FillOrder);
// TIFF LZW encoder: compresses inputlen bytes into outstream; indata nullptr finishes the code
// stream and frees the state.
using TTIFFLZWCompFunc = void (*)(const uint8_t* indata, int32_t inputlen, TStream* outstream, void*& id);

// ---------------------------------------------------------------- settings types

// Resampling filters, numbered as the processing operations number them (rfBilinear is 10).
enum TResampleFilter {
  rfNone, rfTriangle, rfHermite, rfBell, rfBSpline, rfLanczos3, rfMitchell, rfNearest, rfLinear,
  rfFastLinear, rfBilinear, rfBicubic, rfProjectBW, rfProjectWB
};

// Language of the library's own texts; only the system language exists here.
enum TMsgLanguage { msSystem };

// Windows versions; this system always reads pxosUnknown (a system newer than all of them).
enum TPxOpSys {
  pxosWin95, pxosWin98, pxosWinME, pxosWinNT4, pxosWin2000, pxosWinXP, pxosWin2003,
  pxosWinVista, pxosWin7, pxosWin8, pxosUnknown
};

enum TPxBackgroundStyle { pxbsSolid };

// Text-editing actions with a shortcut key each.
enum TPxMemoShortCut {
  pxsLEFTALIGN, pxsCENTERALIGN, pxsRIGHTALIGN, pxsJUSTIFIED, pxsCOPY, pxsCUT, pxsPASTE,
  pxsFONTSELECT, pxsBOLD, pxsITALIC, pxsUNDERLINE, pxsBACKCOLORSELECT
};
constexpr int32_t PxMemoShortCutCount = 12;

enum TPxUnits {
  pxuPIXELS, pxuINCHES, pxuKM, pxuMETERS, pxuCENTIMETERS, pxuMILLIMETERS, pxuMICRONS,
  pxuNANOMETERS, pxuFEET, pxuYARDS, pxuMILES
};
constexpr int32_t PxUnitsCount = 11;

// A key with its modifiers: virtual-key code in the low byte, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt.
using TShortCut = uint16_t;

// Replaces the library's dialog centring; takes the dialog's window handle.
using TPxDialogCenter = void (*)(uintptr_t WindowHandle);

// Implemented by views and dialogs whose texts follow MsgLanguage; found among the application
// object's children when the language changes.
class IPxLanguageUpdate {
public:
  virtual ~IPxLanguageUpdate() = default;
  virtual void UpdateLanguage() = 0;
};

// ---------------------------------------------------------------- the settings record

class TPxGlobalSettings : public TObject {
public:
  TPxGlobalSettings();
  ~TPxGlobalSettings() override;
  TPxGlobalSettings(const TPxGlobalSettings&) = delete;
  TPxGlobalSettings& operator=(const TPxGlobalSettings&) = delete;

  // Frees the single instance; the next PxGetGlobalSettings builds a fresh one with the defaults.
  static void DestroySingletonInstance();

  TMsgLanguage MsgLanguage() const { return fMsgLanguage; }
  void SetMsgLanguage(TMsgLanguage Value);  // also tells every IPxLanguageUpdate child of the app
  // Read and set from any thread: processing workers ask for it while the user may change it.
  int32_t DefaultCoresCount() const { return fDefaultCoresCount.load(std::memory_order_relaxed); }
  void SetDefaultCoresCount(int32_t Value) { fDefaultCoresCount.store(Value, std::memory_order_relaxed); }
  TPxOpSys OpSys() const { return fOpSys; }
  void SetOpSys(TPxOpSys Value) { fOpSys = Value; }
  bool UnicodeOS() const { return fUnicodeOS; }
  void SetUnicodeOS(bool Value) { fUnicodeOS = Value; }
  TResampleFilter DefaultPreviewsZoomFilter() const { return fDefaultPreviewsZoomFilter; }
  void SetDefaultPreviewsZoomFilter(TResampleFilter Value) { fDefaultPreviewsZoomFilter = Value; }
  TResampleFilter DefaultResampleFilter() const { return fDefaultResampleFilter; }
  void SetDefaultResampleFilter(TResampleFilter Value) { fDefaultResampleFilter = Value; }
  TPxDialogCenter DefDialogCenter() const { return fDefDialogCenter; }
  void SetDefDialogCenter(TPxDialogCenter Value) { fDefDialogCenter = Value; }
  // Shared dialog font, made on first use by PxGetDefaultDialogFont; owned here.
  TFont* DefaultDialogFont() const { return fDefaultDialogFont.get(); }
  void SetDefaultDialogFont(std::unique_ptr<TFont> Value) { fDefaultDialogFont = std::move(Value); }
  int64_t DefMinFileSize() const { return fDefMinFileSize; }
  void SetDefMinFileSize(int64_t Value) { fDefMinFileSize = Value; }
  bool AutoLocateOnDisk() const { return fAutoLocateOnDisk; }
  void SetAutoLocateOnDisk(bool Value) { fAutoLocateOnDisk = Value; }
  bool AutoFragmentBitmap() const { return fAutoFragmentBitmap; }
  void SetAutoFragmentBitmap(bool Value) { fAutoFragmentBitmap = Value; }
  bool UseGDIPlus() const { return fUseGDIPlus; }
  void SetUseGDIPlus(bool Value) { fUseGDIPlus = Value; }
  TPxBackgroundStyle PreviewImageBackgroundStyle() const { return fPreviewImageBackgroundStyle; }
  void SetPreviewImageBackgroundStyle(TPxBackgroundStyle Value) { fPreviewImageBackgroundStyle = Value; }
  TColor PreviewImageBackgroundColor() const { return fPreviewImageBackgroundColor; }
  void SetPreviewImageBackgroundColor(TColor Value) { fPreviewImageBackgroundColor = Value; }
  const std::string& PreviewAdditionalMultipageExts() const { return fPreviewAdditionalMultipageExts; }
  void SetPreviewAdditionalMultipageExts(const std::string& Value) { fPreviewAdditionalMultipageExts = Value; }
  int32_t SystemColors() const { return fSystemColors; }
  void SetSystemColors(int32_t Value) { fSystemColors = Value; }
  bool IsRemoteSession() const { return fIsRemoteSession; }
  void SetIsRemoteSession(bool Value) { fIsRemoteSession = Value; }
  int32_t SystemDPIX() const { return fSystemDPIX; }
  void SetSystemDPIX(int32_t Value) { fSystemDPIX = Value; }
  int32_t SystemDPIY() const { return fSystemDPIY; }
  void SetSystemDPIY(int32_t Value) { fSystemDPIY = Value; }
  int32_t DefaultDPIX() const { return fDefaultDPIX; }
  void SetDefaultDPIX(int32_t Value) { fDefaultDPIX = Value; }
  int32_t DefaultDPIY() const { return fDefaultDPIY; }
  void SetDefaultDPIY(int32_t Value) { fDefaultDPIY = Value; }
  bool MMX() const { return fMMX; }
  void SetMMX(bool Value) { fMMX = Value; }
  int32_t EdgeX() const { return fEdgeX; }
  void SetEdgeX(int32_t Value) { fEdgeX = Value; }
  int32_t EdgeY() const { return fEdgeY; }
  void SetEdgeY(int32_t Value) { fEdgeY = Value; }
  int32_t BorderX() const { return fBorderX; }
  void SetBorderX(int32_t Value) { fBorderX = Value; }
  int32_t BorderY() const { return fBorderY; }
  void SetBorderY(int32_t Value) { fBorderY = Value; }
  int32_t VScrollWidth() const { return fVScrollWidth; }
  void SetVScrollWidth(int32_t Value) { fVScrollWidth = Value; }
  int32_t HScrollHeight() const { return fHScrollHeight; }
  void SetHScrollHeight(int32_t Value) { fHScrollHeight = Value; }
  int32_t MinZoomDisplayGrid() const { return fMinZoomDisplayGrid; }
  void SetMinZoomDisplayGrid(int32_t Value) { fMinZoomDisplayGrid = Value; }
  TPen* GridPen() const { return fGridPen.get(); }  // owned
  TColor SelectionGridColor() const { return fSelectionGridColor; }
  void SetSelectionGridColor(TColor Value) { fSelectionGridColor = Value; }
  const std::string& MViewExplorerThumbnailExts() const { return fMViewExplorerThumbnailExts; }
  void SetMViewExplorerThumbnailExts(const std::string& Value) { fMViewExplorerThumbnailExts = Value; }
  TGIFLZWDecompFunc DefGIF_LZWDECOMPFUNC() const { return fDefGIF_LZWDECOMPFUNC; }
  void SetDefGIF_LZWDECOMPFUNC(TGIFLZWDecompFunc Value) { fDefGIF_LZWDECOMPFUNC = Value; }
  TGIFLZWCompFunc DefGIF_LZWCOMPFUNC() const { return fDefGIF_LZWCOMPFUNC; }
  void SetDefGIF_LZWCOMPFUNC(TGIFLZWCompFunc Value) { fDefGIF_LZWCOMPFUNC = Value; }
  TTIFFLZWDecompFunc DefTIFF_LZWDECOMPFUNC() const { return fDefTIFF_LZWDECOMPFUNC; }
  void SetDefTIFF_LZWDECOMPFUNC(TTIFFLZWDecompFunc Value) { fDefTIFF_LZWDECOMPFUNC = Value; }
  TTIFFLZWCompFunc DefTIFF_LZWCOMPFUNC() const { return fDefTIFF_LZWCOMPFUNC; }
  void SetDefTIFF_LZWCOMPFUNC(TTIFFLZWCompFunc Value) { fDefTIFF_LZWCOMPFUNC = Value; }
  // The format registry's list; it belongs to the registry, which creates and frees it.
  std::vector<TPxFileFormatInfo*>* FileFormats() const { return fFileFormats; }
  void SetFileFormats(std::vector<TPxFileFormatInfo*>* Value) { fFileFormats = Value; }
  bool UseCMYKProfile() const { return fUseCMYKProfile; }
  void SetUseCMYKProfile(bool Value) { fUseCMYKProfile = Value; }
  bool UseDefaultFileExists() const { return fUseDefaultFileExists; }
  void SetUseDefaultFileExists(bool Value) { fUseDefaultFileExists = Value; }
  int32_t MaxImageEMFSize() const { return fMaxImageEMFSize; }
  void SetMaxImageEMFSize(int32_t Value) { fMaxImageEMFSize = Value; }
  // Folder of temporary files, used as given (it should end with "/"); empty: the system's.
  const std::string& DefTempPath() const { return fDefTempPath; }
  void SetDefTempPath(const std::string& Value) { fDefTempPath = Value; }
  // Starts nullptr: the default converter lives in the image input and output library, which
  // builds on this one and installs it at its start-up.
  TPxConvertColorFunction ConvertColorFunction() const { return fConvertColorFunction; }
  void SetConvertColorFunction(TPxConvertColorFunction Value) { fConvertColorFunction = Value; }
  bool EnableCMS() const { return fEnableCMS; }
  void SetEnableCMS(bool Value) { fEnableCMS = Value; }
  int32_t ColorReductionAlgorithm() const { return fColorReductionAlgorithm; }
  void SetColorReductionAlgorithm(int32_t Value) { fColorReductionAlgorithm = Value; }
  int32_t ColorReductionQuality() const { return fColorReductionQuality; }
  void SetColorReductionQuality(int32_t Value) { fColorReductionQuality = Value; }
  int32_t ObjectsTIFFTag() const { return fObjectsTIFFTag; }
  void SetObjectsTIFFTag(int32_t Value) { fObjectsTIFFTag = Value; }
  bool UseRelativeStreams() const { return fUseRelativeStreams; }
  void SetUseRelativeStreams(bool Value) { fUseRelativeStreams = Value; }
  TResampleFilter PanZoomQualityFilter() const { return fPanZoomQualityFilter; }
  void SetPanZoomQualityFilter(TResampleFilter Value) { fPanZoomQualityFilter = Value; }
  // Weights in per cent: grey = (R*Red + G*Green + B*Blue) div 100.
  int32_t RedToGrayCoef() const { return fRedToGrayCoef; }
  void SetRedToGrayCoef(int32_t Value) { fRedToGrayCoef = Value; }
  int32_t GreenToGrayCoef() const { return fGreenToGrayCoef; }
  void SetGreenToGrayCoef(int32_t Value) { fGreenToGrayCoef = Value; }
  int32_t BlueToGrayCoef() const { return fBlueToGrayCoef; }
  void SetBlueToGrayCoef(int32_t Value) { fBlueToGrayCoef = Value; }
  TShortCut MemoShortCuts(TPxMemoShortCut Index) const { return fMemoShortCuts[Index]; }
  void SetMemoShortCuts(TPxMemoShortCut Index, TShortCut Value) { fMemoShortCuts[Index] = Value; }
  const std::string& MeasureUnits(TPxUnits Index) const { return fMeasureUnits[Index]; }
  void SetMeasureUnits(TPxUnits Index, const std::string& Value) { fMeasureUnits[Index] = Value; }

private:
  TMsgLanguage fMsgLanguage = msSystem;
  std::atomic<int32_t> fDefaultCoresCount{-1};
  TPxOpSys fOpSys = pxosUnknown;
  bool fUnicodeOS = true;
  TResampleFilter fDefaultPreviewsZoomFilter = rfFastLinear;
  TResampleFilter fDefaultResampleFilter = rfFastLinear;
  TPxDialogCenter fDefDialogCenter = nullptr;
  std::unique_ptr<TFont> fDefaultDialogFont;
  int64_t fDefMinFileSize = -1;
  bool fAutoLocateOnDisk = true;
  bool fAutoFragmentBitmap = true;
  bool fUseGDIPlus = true;
  TPxBackgroundStyle fPreviewImageBackgroundStyle = pxbsSolid;
  TColor fPreviewImageBackgroundColor = clBtnFace;
  std::string fPreviewAdditionalMultipageExts;
  int32_t fSystemColors = 0;
  bool fIsRemoteSession = false;
  int32_t fSystemDPIX = 0;
  int32_t fSystemDPIY = 0;
  int32_t fDefaultDPIX = 300;
  int32_t fDefaultDPIY = 300;
  bool fMMX = false;
  int32_t fEdgeX = 0;
  int32_t fEdgeY = 0;
  int32_t fBorderX = 0;
  int32_t fBorderY = 0;
  int32_t fVScrollWidth = 0;
  int32_t fHScrollHeight = 0;
  int32_t fMinZoomDisplayGrid = 400;
  std::unique_ptr<TPen> fGridPen;
  TColor fSelectionGridColor = 0xA0A0A0;
  std::string fMViewExplorerThumbnailExts;
  TGIFLZWDecompFunc fDefGIF_LZWDECOMPFUNC = nullptr;
  TGIFLZWCompFunc fDefGIF_LZWCOMPFUNC = nullptr;
  TTIFFLZWDecompFunc fDefTIFF_LZWDECOMPFUNC = nullptr;
  TTIFFLZWCompFunc fDefTIFF_LZWCOMPFUNC = nullptr;
  std::vector<TPxFileFormatInfo*>* fFileFormats = nullptr;
  bool fUseCMYKProfile = true;
  bool fUseDefaultFileExists = false;
  int32_t fMaxImageEMFSize = 8000;
  std::string fDefTempPath;
  TPxConvertColorFunction fConvertColorFunction = nullptr;
  bool fEnableCMS = false;
  int32_t fColorReductionAlgorithm = -1;
  int32_t fColorReductionQuality = -1;
  int32_t fObjectsTIFFTag = 40101;
  bool fUseRelativeStreams = false;
  TResampleFilter fPanZoomQualityFilter = rfNone;
  int32_t fRedToGrayCoef = 21;
  int32_t fGreenToGrayCoef = 71;
  int32_t fBlueToGrayCoef = 8;
  std::array<TShortCut, PxMemoShortCutCount> fMemoShortCuts{};
  std::array<std::string, PxUnitsCount> fMeasureUnits;
};

// The single instance, created with the defaults on the first call. Callers read values at the
// start of each operation and keep no private copies of values that can change.
TPxGlobalSettings* PxGetGlobalSettings();
