// The editor's gradient: a colour gradient with a style, a blend mode, a dithering switch, a lock
// that keeps the opacity keys on the colour keys, a sampled 256-entry table that the painting and
// effect engines read, and an optional preview whose line sets the gradient's two points. Its
// files (".gdt") are written as chunk files and read as chunk files or in the older text form.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "effects/gradients/PrismaColorGradient.h"
#include "imaging/core/ColorSpaces.h"

enum TGradientNotifier { gn_None, gn_Color, gn_Opacity };

// The gradient records the editor and the effect engines share: a gradient sampled at 256 levels
// (entry i is the gradient at input level i), a list of colour keys, and the two gradient shapes.
struct TGradientRcd {
  TRGBTriple Color{0, 0, 0};
  int32_t Opacity = 0;  // 0..255
};
using Tgradientarray = std::array<TGradientRcd, 256>;
enum Tgradienttype { gtlinear, gtcircular };
// Multi-colour gradients drawn by the effect engines.
struct Tmultigradient {
  std::vector<TRGBTriple> gColors;  // the keys in order
  std::vector<int32_t> gcolPerc;    // for each key but the last: percent of the length to the next key
  std::vector<int32_t> gcolAmount;  // for each key: opacity in percent
};

// The sampled table and blend type as one immutable value: a painting thread keeps the one it
// took for a whole stroke while the gradient goes on changing.
struct TZarvoGradientSnapshot {
  Tgradientarray Array{};
  int32_t Blendtype = 0;
};

// What the gradient needs of the view that previews it and carries its line: the view's size, the
// two end points of its line, the picture to show and a change callback.
class TGradientPreview {
public:
  virtual ~TGradientPreview() = default;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual int32_t GripSize() const { return 4; }
  // Whether the view holds a line already; SetLine adds one (red pen) or moves it.
  virtual bool HasLine() const = 0;
  virtual void SetLine(TPoint Start, TPoint End) = 0;
  virtual void GetLine(TPoint& Start, TPoint& End) const = 0;
  // Copies the picture into the view and repaints it.
  virtual void ShowPicture(const TBitmap& Picture) = 0;
  // Called by the view when the user moved the line.
  TNotifyEvent OnChange;
};

class TZarvoGradient : public TPrismaCustomColorGradient {
public:
  // Black to white.
  TZarvoGradient();
  explicit TZarvoGradient(const std::vector<TColor>& Colors);
  TZarvoGradient(const std::vector<TColor>& Colors, TGradientPreview* Preview);
  ~TZarvoGradient() override;

  bool Dithered() const { return fDithered; }
  void SetDithered(bool Value) { fDithered = Value; }
  TPrismaColorGradientStyle Gradient_Style() const { return fGradient_Style; }
  void WriteStyle(TPrismaColorGradientStyle Value);
  int32_t Gradient_Blendtype() const { return fGradient_Blendtype; }
  void WriteBlendtype(int32_t Value);
  bool Lock_Opacity() const { return fLock_Opacity; }
  void WriteLock_Opacity(bool Value);
  TGradientNotifier Notifyier() const { return fNotifyier; }
  void SetNotifyier(TGradientNotifier Value) { fNotifyier = Value; }
  bool Preview_ApplyBlend() const { return fPreview_ApplyBlend; }
  void SetPreview_ApplyBlend(bool Value) { fPreview_ApplyBlend = Value; }
  const Tgradientarray& Gradient_Array() const { return fGradient_Array; }
  // The table and blend type as last published; never null.
  std::shared_ptr<const TZarvoGradientSnapshot> Snapshot() const;

  TPoint Preview_Point_Start() const { return fPreview_Point_Start; }
  TPoint Preview_Point_End() const { return fPreview_Point_End; }
  void SetPreview_Point_Start(TPoint Value);
  void SetPreview_Point_End(TPoint Value);
  void SetPreview_Points(TPoint Value_Start, TPoint Value_End);
  TGradientPreview* AttachedPreview() const { return fGradient_preview; }
  void WriteAttachedPreview(TGradientPreview* Preview);
  void Handle_PreviewPointsChanged(TObject* Sender);
  // The preview points mapped into a rectangle; (0, 0) without a preview.
  TPoint GetPointStart(const TRect& GradientAreaRect) const;
  TPoint GetPointEnd(const TRect& GradientAreaRect) const;

  // Onto a bitmap within ClipRect; dithering follows Dithered() (bDithered is not consulted).
  void DrawToBMP(TBitmap& bmp, const TRect& ClipRect, const TRect& GradientAreaRect, bool bDithered,
                 TPrismaColorGradientOptions Options, int32_t Iterations) const;
  // The same through the gradient's blend mode.
  void BlendToBMP(TBitmap& bmp, const TRect& ClipRect, const TRect& GradientAreaRect, bool bDithered,
                  TPrismaColorGradientOptions Options, int32_t Iterations) const;
  void MakePreviewToBMP(TBitmap& bmp, bool UseBlendMode, TPoint thePointStart, TPoint thePointEnd) const;
  void MakePreviewToBMP_Linear(TBitmap& bmp, bool UseBlendMode) const;
  void ColorizeBMP(TBitmap&, const TRect&) const {}

  // A chunk file holding one "XGRD" tree.
  void SaveToFile(const std::string& FileName);
  // Nothing when the file does not exist; the text form first, else a chunk file (raises
  // EStreamError with PrismaGradientInvalidFile when it is neither). Index is not used.
  void LoadFromFile(const std::string& FileName, int32_t Index);

  // The older text form: false when Bytes are not in it (nothing is changed then).
  struct TTextGradient {
    int32_t Blendtype = 0;
    std::vector<std::pair<int32_t, TColor>> ColorKeys;     // position, colour
    std::vector<std::pair<int32_t, int32_t>> OpacityKeys;  // position, opacity
  };
  static bool ParseTextFormat(const std::string& Bytes, TTextGradient& Out);

  int32_t PresetIdx = 0;

private:
  void Init();
  void HandleGradientChanged(TObject* Sender);
  void SyncLockedKeys();
  void RefreshPreview();
  void MakePreview(TBitmap& bmp, bool UseBlendMode, TPoint s, TPoint e, TPrismaColorGradientStyle Style) const;
  bool fDithered = true;
  TGradientPreview* fGradient_preview = nullptr;
  TPrismaColorGradientStyle fGradient_Style = pgsLinear;
  Tgradientarray fGradient_Array{};
  bool fLock_Opacity = false;
  bool fSyncing = false;
  TGradientNotifier fNotifyier = gn_None;
  int32_t fGradient_Blendtype = 0;
  TPoint fPreview_Point_Start{}, fPreview_Point_End{};
  bool fPreview_ApplyBlend = true;
  mutable std::mutex fSnapshotLock;
  std::shared_ptr<const TZarvoGradientSnapshot> fSnapshot;
};
