// Colour gradients: a named object with a colour part and an opacity part, each a list of keys on
// a line from 0 to 999 per mille with a frequency, a smoothness and a seeded noise; sampled into
// tables of any length, rendered onto 32-bit pixel buffers in thirteen geometric styles, stored as
// chunk trees (one gradient "XGRD", a named list "XGRC", the older "XGR1" is read too) and held in
// collections. Self-contained: the effect engines create gradients of their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects/gradients/PrismaChunks.h"
#include "effects/gradients/PrismaColorUtils.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"

enum TPrismaColorGradientMode : int32_t { pgmRGB, pgmHSB };
enum TPrismaColorGradientOption : uint32_t {
  pgoReverse = 1,
  pgoSymmetrical = 2,
  pgoIgnoreOpacity = 4,
  pgoIgnoreNoise = 8
};
using TPrismaColorGradientOptions = uint32_t;
enum TPrismaColorGradientChange : uint32_t {
  pgcProperty = 1,
  pgcDefinition = 2,
  pgcKeyCount = 4,
  pgcKeyPosition = 8,
  pgcKeyAttribute = 16,
  pgcNoise = 32
};
using TPrismaColorGradientChanges = uint32_t;
enum TPrismaColorComponent { pccHue, pccSaturation, pccBrightness, pccRed, pccGreen, pccBlue };
enum TPrismaColorGradientStyle : int32_t {
  pgsLinear,
  pgsLinearRepetitive,
  pgsRadial,
  pgsRadialRepetitive,
  pgsPolar,
  pgsDiamond,
  pgsDiamondRepetitive,
  pgsStar,
  pgsTapered,
  pgsTaperedRepetitive,
  pgsSpherical,
  pgsHelicalClockwise,
  pgsHelicalAntiClockwise
};
inline constexpr int32_t PrismaGradientStyleCount = 13;

using TPrismaColorArray = std::vector<uint32_t>;
using TPrismaOpacityArray = std::vector<int32_t>;
using TPrismaNoiseArray = std::vector<int32_t>;

inline constexpr const char* PrismaGradientInvalidFile = "The color gradient file is not valid.";
inline constexpr const char* PrismaGradientBlurError = "Internal error: color gradient cannot be blurred.";
inline constexpr int32_t PrismaGradientNameMax = 31;

class TPrismaCustomColorGradient;
class TPrismaColorGradientDefinition;
class TPrismaGradientKeyList;

// MulDiv(a, b, c): a x b / c in 64 bits, rounded to nearest with halves away from zero; 0 for c 0.
int32_t PrismaMulDiv(int64_t a, int64_t b, int64_t c);
// The text cut to at most Max characters (UTF-8 code points).
std::string PrismaCutName(const std::string& Name, int32_t Max = PrismaGradientNameMax);

// ---- noise

// How many octaves above the base one a table of Length entries gets at noise frequency F.
int32_t PrismaNoiseOctaves(int32_t Length, int32_t Frequency);

class TPrismaColorGradientNoise : public TObject {
public:
  explicit TPrismaColorGradientNoise(TPrismaColorGradientDefinition* AOwner) : FOwner(AOwner) {}
  virtual void Clear();
  int32_t Strength() const { return FStrength; }
  int32_t Frequency() const { return FFrequency; }
  int32_t Roughness() const { return FRoughness; }
  int32_t RandomKey() const { return FRandomKey; }
  void SetStrength(int32_t Value);
  void SetFrequency(int32_t Value);
  void SetRoughness(int32_t Value);
  void SetRandomKey(int32_t Value);
  // Fills Array (its length chosen by the caller) with noise 0..65280 of channel c.
  void Generate(TPrismaNoiseArray& Array, int32_t Channel, int32_t Iterations) const;

  // Stored values as they are in files (no range checks).
  int32_t FStrength = 0, FFrequency = 2, FRoughness = 128, FRandomKey = 0;

protected:
  void Changed();
  bool Seamless() const;
  TPrismaColorGradientDefinition* FOwner;
};

class TPrismaColorGradientColorNoise : public TPrismaColorGradientNoise {
public:
  using TPrismaColorGradientNoise::TPrismaColorGradientNoise;
  void Clear() override;
  void Assign(const TPrismaColorGradientColorNoise& Source);
  void SetRedMin(int32_t V) { SetMin(FRedMin, FRedMax, V, 255); }
  void SetRedMax(int32_t V) { SetMax(FRedMin, FRedMax, V, 255); }
  void SetGreenMin(int32_t V) { SetMin(FGreenMin, FGreenMax, V, 255); }
  void SetGreenMax(int32_t V) { SetMax(FGreenMin, FGreenMax, V, 255); }
  void SetBlueMin(int32_t V) { SetMin(FBlueMin, FBlueMax, V, 255); }
  void SetBlueMax(int32_t V) { SetMax(FBlueMin, FBlueMax, V, 255); }
  void SetSaturationMin(int32_t V) { SetMin(FSaturationMin, FSaturationMax, V, 65536); }
  void SetSaturationMax(int32_t V) { SetMax(FSaturationMin, FSaturationMax, V, 65536); }
  void SetBrightnessMin(int32_t V) { SetMin(FBrightnessMin, FBrightnessMax, V, 65536); }
  void SetBrightnessMax(int32_t V) { SetMax(FBrightnessMin, FBrightnessMax, V, 65536); }
  void SetHueAvg(int32_t V);
  void SetHueRange(int32_t V);
  // Colour noise over a filled table (display order, bitmap order when SwapRedBlue).
  void ApplyRGB(TPrismaColorArray& ColorArray, TPrismaColorGradientOptions Options, int32_t Iterations,
                bool SwapRedBlue) const;
  void ApplyHSB(TPrismaColorArray& ColorArray, TPrismaColorGradientOptions Options, int32_t Iterations,
                bool SwapRedBlue) const;

  int32_t FRedMin = 0, FRedMax = 255, FGreenMin = 0, FGreenMax = 255, FBlueMin = 0, FBlueMax = 255;
  int32_t FHueAvg = 0, FHueRange = 65536;
  int32_t FSaturationMin = 0, FSaturationMax = 65536, FBrightnessMin = 0, FBrightnessMax = 65536;

private:
  void SetMin(int32_t& Min, int32_t& Max, int32_t V, int32_t Hi);
  void SetMax(int32_t& Min, int32_t& Max, int32_t V, int32_t Hi);
};

class TPrismaColorGradientOpacityNoise : public TPrismaColorGradientNoise {
public:
  using TPrismaColorGradientNoise::TPrismaColorGradientNoise;
  void Clear() override;
  void Assign(const TPrismaColorGradientOpacityNoise& Source);
  void SetOpacityMin(int32_t V);
  void SetOpacityMax(int32_t V);
  int32_t FOpacityMin = 0, FOpacityMax = 255;
};

// ---- keys

class TPrismaGradientKey : public TObject {
public:
  explicit TPrismaGradientKey(TPrismaGradientKeyList* AOwner) : FOwner(AOwner) {}
  int32_t Position() const { return FPosition; }
  void SetPosition(int32_t Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  // The colour (TColor) or the opacity.
  virtual int32_t Value() const = 0;
  virtual void SetValue(int32_t Value) = 0;

  int32_t FPosition = 0;
  bool FEnabled = true;
  TPrismaGradientKeyList* FOwner;

protected:
  void Changed(TPrismaColorGradientChanges C);
};

class TPrismaColorKey : public TPrismaGradientKey {
public:
  using TPrismaGradientKey::TPrismaGradientKey;
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  int32_t Value() const override { return static_cast<int32_t>(FColor); }
  void SetValue(int32_t V) override { SetColor(static_cast<TColor>(V)); }
  TColor FColor = 0;
};

class TPrismaOpacityKey : public TPrismaGradientKey {
public:
  using TPrismaGradientKey::TPrismaGradientKey;
  int32_t Opacity() const { return FOpacity; }
  void SetOpacity(int32_t Value);
  int32_t Value() const override { return FOpacity; }
  void SetValue(int32_t V) override { SetOpacity(V); }
  int32_t FOpacity = 255;
};

// A run of one table entry: the two keys around it and how far (0..Max) between them.
using TPrismaInterpolateEvent =
    std::function<void(int32_t Element, const TPrismaGradientKey& Left, const TPrismaGradientKey& Right, int32_t Rate)>;

class TPrismaGradientKeyList : public TObject {
public:
  TPrismaGradientKeyList(TPrismaColorGradientDefinition* AOwner, bool AColorKeys) : FOwner(AOwner), FColorKeys(AColorKeys) {}
  bool IsColorList() const { return FColorKeys; }
  int32_t Count() const { return static_cast<int32_t>(FKeys.size()); }
  TPrismaGradientKey* GetKey(int32_t Index) const;
  void SetKey(int32_t Index, const TPrismaGradientKey& Value);
  TPrismaGradientKey* Add();
  int32_t IndexOf(const TPrismaGradientKey* Key) const;
  // Takes the key out; the caller owns it.
  std::unique_ptr<TPrismaGradientKey> Delete(int32_t Index);
  std::unique_ptr<TPrismaGradientKey> Remove(TPrismaGradientKey* Key);
  void Clear();
  void Assign(const TPrismaGradientKeyList& Source);
  void Merge(const TPrismaGradientKeyList& Source);
  // High + 1 keys spread from 0 to 999 with Values[0..High] (one key at 0 for High 0).
  void Define(const std::vector<int32_t>& Values, int32_t High);
  void DistributeEvenly();
  void Flip();
  void Blur(int32_t Intensity);
  void UnifyColorComponents(TColor Color, TPrismaColorComponent Component);
  void InterpolateLinear(int32_t Size, TPrismaColorGradientOptions Options, int32_t Iterations, int32_t Max,
                         const TPrismaInterpolateEvent& OnInterpolate) const;
  void InterpolateCubic(int32_t Size, TPrismaColorGradientOptions Options, int32_t Iterations, int32_t Max,
                        const TPrismaInterpolateEvent& OnInterpolate) const;
  void BeginUpdate();
  void EndUpdate();
  void Update(TPrismaColorGradientChanges Changes);
  // Sorts by position when positions changed; clears the pending changes.
  void ApplyChanges();
  // One "KEYS" container; loading clears the list and keeps the keys read before a fault.
  void SaveToStream(TStream& Stream) const;
  void LoadFromStream(TStream& Stream);
  // Registers the key chunk of this list's kind in a "KEYS" container reader; each one met is
  // appended with its stored values.
  void DefineKeyChunks(TPrismaContainerChunkReader* Reader, bool BothKinds);

  TPrismaColorGradientDefinition* FOwner;
  std::vector<std::unique_ptr<TPrismaGradientKey>> FKeys;
  TPrismaColorGradientChanges FUpdateChanges = 0;

private:
  std::unique_ptr<TPrismaGradientKey> NewKey();
  bool Seamless() const;
  int32_t Frequency() const;
  void Interpolate(int32_t Size, TPrismaColorGradientOptions Options, int32_t Iterations, int32_t RateMax,
                   const TPrismaInterpolateEvent& OnInterpolate) const;
  bool FColorKeys;
  int32_t FUpdateLevel = 0;  // for a free-standing list
};

// ---- definitions

class TPrismaColorGradientDefinition : public TObject {
public:
  TPrismaColorGradientDefinition(TPrismaCustomColorGradient* AOwner, bool AColor);
  TPrismaCustomColorGradient* Owner() const { return FOwner; }
  TPrismaGradientKeyList& Keys() { return *FKeys; }
  const TPrismaGradientKeyList& Keys() const { return *FKeys; }
  int32_t Frequency() const { return FFrequency; }
  void SetFrequency(int32_t Value);
  int32_t Smoothness() const { return FSmoothness; }
  void SetSmoothness(int32_t Value);
  void BeginUpdate();
  void EndUpdate();
  void Update(TPrismaColorGradientChanges Changes);
  void ApplyChanges() { FKeys->ApplyChanges(); }

  int32_t FFrequency = 1, FSmoothness = 0;

protected:
  TPrismaCustomColorGradient* FOwner;
  std::unique_ptr<TPrismaGradientKeyList> FKeys;
};

class TPrismaColorGradientColor : public TPrismaColorGradientDefinition {
public:
  explicit TPrismaColorGradientColor(TPrismaCustomColorGradient* AOwner);
  void Assign(const TPrismaColorGradientColor& Source);
  TPrismaColorGradientMode Mode() const { return FMode; }
  void SetMode(TPrismaColorGradientMode Value);
  TPrismaColorGradientColorNoise& Noise() { return FNoise; }
  const TPrismaColorGradientColorNoise& Noise() const { return FNoise; }
  // Fills the whole array (length chosen by the caller); display order, bitmap order when
  // SwapRedBlue; alpha 0.
  void GetColors(TPrismaColorArray& ColorArray, TPrismaColorGradientOptions Options, int32_t Iterations,
                 bool SwapRedBlue) const;
  TPrismaColorGradientMode FMode = pgmRGB;

private:
  TPrismaColorGradientColorNoise FNoise{this};
};

class TPrismaColorGradientOpacity : public TPrismaColorGradientDefinition {
public:
  explicit TPrismaColorGradientOpacity(TPrismaCustomColorGradient* AOwner);
  void Assign(const TPrismaColorGradientOpacity& Source);
  TPrismaColorGradientOpacityNoise& Noise() { return FNoise; }
  const TPrismaColorGradientOpacityNoise& Noise() const { return FNoise; }
  // Opacities scaled to 0..Max.
  void GetOpacities(TPrismaOpacityArray& OpacityArray, TPrismaColorGradientOptions Options, int32_t Iterations,
                    int32_t Max) const;

private:
  TPrismaColorGradientOpacityNoise FNoise{this};
};

// ---- the gradient

// The per-pixel ordered-dither thresholds, D[(x and 15) x 16 + (y and 15)].
const std::array<uint8_t, 256>& PrismaDitherMatrix();
// The table index (0..255) of the pixel offset (u, w) from Point1 for a style and D = Point2 - Point1.
int32_t PrismaGradientIndex(TPrismaColorGradientStyle Style, double u, double w, double dx, double dy);

class TPrismaCustomColorGradient : public TObject {
public:
  TPrismaCustomColorGradient();
  // Colour keys from Colors spread evenly, opacity keys 255 at 0 and 999.
  explicit TPrismaCustomColorGradient(const std::vector<TColor>& Colors);
  ~TPrismaCustomColorGradient() override;
  TPrismaCustomColorGradient(const TPrismaCustomColorGradient&) = delete;
  TPrismaCustomColorGradient& operator=(const TPrismaCustomColorGradient&) = delete;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);
  bool Seamless() const { return FSeamless; }
  void SetSeamless(bool Value);
  TPrismaColorGradientColor& Color() { return *FColor; }
  const TPrismaColorGradientColor& Color() const { return *FColor; }
  TPrismaColorGradientOpacity& Opacity() { return *FOpacity; }
  const TPrismaColorGradientOpacity& Opacity() const { return *FOpacity; }
  virtual void Assign(const TPrismaCustomColorGradient& Source);

  void BeginUpdate();
  void EndUpdate();
  void Update(TPrismaColorGradientChanges Changes);
  // Listeners are called after every change, in order of registration, with the gradient as
  // sender; Owner identifies them for RemoveListener, which removes every entry of that owner.
  void AddListener(TNotifyEvent Event, const void* Owner);
  void RemoveListener(const void* Owner);
  // Calls every listener without an update bracket.
  void NotifyListeners();
  TNotifyEvent OnChange;

  // ---- rendering onto 32-bit pixels (B, G, R, A); ClipRect right and bottom exclusive
  struct TRenderTarget {
    uint8_t* Origin;  // row 0
    ptrdiff_t Pitch;  // bytes from one row to the next
    TRect ClipRect;
  };
  void Draw32(const TRenderTarget& T, TPoint Point1, TPoint Point2, TPrismaColorGradientStyle Style,
              TPrismaColorGradientOptions Options, int32_t Iterations, uint8_t Alpha) const;
  void DrawDithered32(const TRenderTarget& T, TPoint Point1, TPoint Point2, TPrismaColorGradientStyle Style,
                      TPrismaColorGradientOptions Options, int32_t Iterations, uint8_t Alpha) const;
  void Blend32(const TRenderTarget& T, TPoint Point1, TPoint Point2, TPrismaColorGradientStyle Style,
               TPrismaColorGradientOptions Options, int32_t Iterations, uint8_t Alpha) const;
  void BlendDithered32(const TRenderTarget& T, TPoint Point1, TPoint Point2, TPrismaColorGradientStyle Style,
                       TPrismaColorGradientOptions Options, int32_t Iterations, uint8_t Alpha) const;
  void Blend32_Custom(int32_t BldIdx, const TRenderTarget& T, TPoint Point1, TPoint Point2,
                      TPrismaColorGradientStyle Style, TPrismaColorGradientOptions Options, int32_t Iterations,
                      uint8_t Alpha) const;
  void BlendDithered32_Custom(int32_t BldIdx, const TRenderTarget& T, TPoint Point1, TPoint Point2,
                              TPrismaColorGradientStyle Style, TPrismaColorGradientOptions Options, int32_t Iterations,
                              uint8_t Alpha) const;
  // The opacity part as colours from TransparentColor to OpaqueColor (display colours).
  void GrayscaleOpacity32(TColor TransparentColor, TColor OpaqueColor, const TRenderTarget& T, TPoint Point1,
                          TPoint Point2, TPrismaColorGradientStyle Style, bool Dithered,
                          TPrismaColorGradientOptions Options, int32_t Iterations) const;

  // Onto a bitmap (24 or 32 bits) within ClipRect, the points in the bitmap's coordinates.
  void Draw(TBitmap& Bitmap, TRect ClipRect, TPoint Point1, TPoint Point2, TPrismaColorGradientStyle Style,
            bool Dithered, TPrismaColorGradientOptions Options, int32_t Iterations) const;
  void Blend(TBitmap& Bitmap, TRect ClipRect, TPoint Point1, TPoint Point2, TPrismaColorGradientStyle Style,
             bool Dithered, TPrismaColorGradientOptions Options, int32_t Iterations) const;
  void Blend_Custom(int32_t BldIdx, TBitmap& Bitmap, TRect ClipRect, TPoint Point1, TPoint Point2,
                    TPrismaColorGradientStyle Style, bool Dithered, TPrismaColorGradientOptions Options,
                    int32_t Iterations) const;
  void GrayscaleOpacity(TColor TransparentColor, TColor OpaqueColor, TBitmap& Bitmap, TRect ClipRect, TPoint Point1,
                        TPoint Point2, TPrismaColorGradientStyle Style, bool Dithered,
                        TPrismaColorGradientOptions Options, int32_t Iterations) const;
  // Rows of a render are split over worker threads when this is true (the results are the same).
  static inline bool ParallelRendering = true;

  // ---- files
  void SaveToStream(TStream& Stream) const;
  // "XGRD", item Index of an "XGRC" list, or "XGR1"; raises EStreamError with
  // PrismaGradientInvalidFile (or the index message) and then leaves the gradient unchanged.
  void LoadFromStream(TStream& Stream, int32_t Index);
  // Through a temporary file renamed over the target; an unnamed gradient takes the file's name.
  void SaveToFile(const std::string& FileName);
  void LoadFromFile(const std::string& FileName, int32_t Index);
  // Registers the chunks of one "XGRD" tree in Reader, read into this gradient's values directly.
  void DefineGradientChunks(TPrismaContainerChunkReader* Reader);

  std::string FName;
  bool FSeamless = false;

protected:
  void LoadOldFormat(TStream& Stream);

private:
  enum TRenderKind { rkDraw, rkBlend, rkCustom };
  // Bpp 4 writes the alpha byte too, 3 the colour bytes only.
  void Render(int32_t Bpp, TRenderKind Kind, int32_t BldIdx, bool Dithered, const TRenderTarget& T, TPoint Point1, TPoint Point2,
              TPrismaColorGradientStyle Style, TPrismaColorGradientOptions Options, int32_t Iterations, uint8_t Alpha,
              const TPrismaColorArray* Colors) const;
  void RenderBitmap(TRenderKind Kind, int32_t BldIdx, TBitmap& Bitmap, TRect ClipRect, TPoint Point1, TPoint Point2,
                    TPrismaColorGradientStyle Style, bool Dithered, TPrismaColorGradientOptions Options,
                    int32_t Iterations, const TPrismaColorArray* Colors) const;
  std::unique_ptr<TPrismaColorGradientColor> FColor;
  std::unique_ptr<TPrismaColorGradientOpacity> FOpacity;
  int32_t FUpdateLevel = 0;
  TPrismaColorGradientChanges FUpdateChanges = 0;
  struct TListener {
    TNotifyEvent Event;
    const void* Owner;
  };
  std::vector<TListener> FListeners;
};

class TPrismaColorGradient : public TPrismaCustomColorGradient {
public:
  using TPrismaCustomColorGradient::TPrismaCustomColorGradient;
};

// ---- collections

class TPrismaColorGradientCollection;

class TPrismaColorGradientItem : public TObject {
public:
  explicit TPrismaColorGradientItem(TPrismaColorGradientCollection* ACollection);
  ~TPrismaColorGradientItem() override;
  // The gradient shown: the item's own, or an outside gradient it follows through a listener.
  TPrismaCustomColorGradient& Gradient() { return *FGradient; }
  const TPrismaCustomColorGradient& Gradient() const { return *FGradient; }
  // Shows an outside gradient (not owned; it must outlive the item or be released with
  // SetGradient(nullptr)), or the item's own for null.
  void SetGradient(TPrismaCustomColorGradient* Outside);
  bool ShowsOwnGradient() const { return FGradient == FInternalGradient.get(); }
  TPrismaColorGradient& InternalGradient() { return *FInternalGradient; }
  void SetInternalGradient(const TPrismaCustomColorGradient& Value) { FInternalGradient->Assign(Value); }
  std::string DisplayName() const { return FGradient->Name(); }
  // Copies the other item's own gradient, or follows the same outside gradient.
  void Assign(const TPrismaColorGradientItem& Source);

private:
  TPrismaColorGradientCollection* FCollection;
  std::unique_ptr<TPrismaColorGradient> FInternalGradient;
  TPrismaCustomColorGradient* FGradient;
};

using TPrismaColorGradientItemEvent = std::function<void(TObject* Sender, TPrismaColorGradientItem* Item)>;

class TPrismaColorGradientCollection : public TObject {
public:
  TPrismaColorGradientCollection(TObject* AOwner = nullptr, TPrismaColorGradientItemEvent AOnChange = {});
  ~TPrismaColorGradientCollection() override;
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = PrismaCutName(Value); }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TPrismaColorGradientItem* Add();
  TPrismaColorGradientItem* Insert(int32_t Index);
  TPrismaColorGradientItem* GetItem(int32_t Index) const;
  void SetItem(int32_t Index, const TPrismaColorGradientItem& Value);
  void Delete(int32_t Index);
  void Clear();
  void BeginUpdate();
  void EndUpdate();
  // Tells the owner that Item (null: the whole collection) changed.
  void Changed(TPrismaColorGradientItem* Item);

  void SaveToStream(TStream& Stream) const;
  // Replace or append the items; a failed read raises PrismaGradientInvalidFile and leaves the
  // collection as it was.
  void LoadFromStream(TStream& Stream, const std::string& DefaultName = "");
  void AddFromStream(TStream& Stream, const std::string& DefaultName = "");
  void SaveToFile(const std::string& FileName);
  void LoadFromFile(const std::string& FileName);
  void AddFromFile(const std::string& FileName);

  TObject* FOwner;
  TPrismaColorGradientItemEvent FOnChange;

private:
  void ReadFromStream(TStream& Stream, bool Adding, const std::string& DefaultName);
  std::string FName;
  std::vector<std::unique_ptr<TPrismaColorGradientItem>> FItems;
  int32_t FUpdateLevel = 0;
};

class TPrismaCustomColorGradientList : public TObject {
public:
  TPrismaCustomColorGradientList();
  TPrismaColorGradientCollection& Items() { return *FItems; }
  void AddListener(TNotifyEvent Event, const void* Owner);
  void RemoveListener(const void* Owner);
  TPrismaColorGradientItemEvent OnChange;

private:
  void ItemsChanged(TPrismaColorGradientItem* Item);
  std::unique_ptr<TPrismaColorGradientCollection> FItems;
  struct TListener {
    TNotifyEvent Event;
    const void* Owner;
  };
  std::vector<TListener> FListeners;
};

class TPrismaColorGradientList : public TPrismaCustomColorGradientList {};

// The file name without folder and extension.
std::string PrismaFileTitle(const std::string& FileName);
