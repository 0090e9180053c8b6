// A text watermark: one or more lines fitted to a share of the picture, placed by one of nine
// alignments or at an absolute point, optionally with a shadow, written in one of five looks with
// a transparency. The batch step "Add Watermark" and the main window's one-click watermark use it
// on a 24-bit picture, each picture's lines expanded from the user's template.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Graphics.h"

enum TWatermarkAlign {
  wanone,
  waCenterLeft,
  waBottomLeft,
  waTopLeft,
  waCenter,
  waBottomCenter,
  waTopCenter,
  waCenterRight,
  waBottomRight,
  waTopRight
};
enum TWatermarkBlendMode { wbwater, wbwatercolor, wbcolor, wbinvert, wbflexible };
enum TWatermarkShadowMode { wsnone, wstopleft, wsleft, wsbottomleft, wsbottom, wsbottomright, wsright, wstopright, wstop };

// The shadow's offset for a letter "A" of AWidth x AHeight pixels and a percentage of it.
void Watermark_ShadowOffset(TWatermarkShadowMode Mode, int32_t AWidth, int32_t AHeight, uint32_t Percent, int32_t& dx,
                            int32_t& dy);

class TWatermark : public TObject {
public:
  explicit TWatermark(TObject* aOwner = nullptr);
  ~TWatermark() override;

  // The picture that receives the watermark; not owned.
  TBitmap* fbitmap = nullptr;

  int32_t Absolutex() const { return fabsolutex; }
  void SetAbsolutex(int32_t V) { fabsolutex = V; }
  int32_t Absolutey() const { return fabsolutey; }
  void SetAbsolutey(int32_t V) { fabsolutey = V; }
  TWatermarkAlign Alignedto() const { return fWalign; }
  void SetAlignedto(TWatermarkAlign V) { fWalign = V; }
  int32_t XMargin() const { return fXMargin; }
  void SetXMargin(int32_t V) { fXMargin = V; }
  int32_t YMargin() const { return fYMargin; }
  void SetYMargin(int32_t V) { fYMargin = V; }
  int32_t XMarginPercent() const { return fXMarginpercent; }
  void SetXMarginPercent(int32_t V) { fXMarginpercent = V; }
  int32_t YMarginPercent() const { return fYMarginpercent; }
  void SetYMarginPercent(int32_t V) { fYMarginpercent = V; }
  int32_t Spacing() const { return fspacing; }
  void SetSpacing(int32_t V) { fspacing = V; }
  TFont& WatermarkFont() { return *fwfont; }
  void SetWatermarkFont(const TFont& V) { fwfont->Assign(V); }
  const std::vector<std::string>& WatermarkLines() const { return fwlines; }
  void SetWatermarkLines(const std::vector<std::string>& V) { fwlines = V; }
  uint32_t MaxTotalHeightPercent() const { return fMaxHeightpercent; }
  void SetMaxTotalHeightPercent(uint32_t V) { fMaxHeightpercent = V; }
  uint32_t MaxTotalWidthPercent() const { return fMaxwidthpercent; }
  void SetMaxTotalWidthPercent(uint32_t V) { fMaxwidthpercent = V; }
  TWatermarkBlendMode BlendMode() const { return fblendmode; }
  void SetBlendMode(TWatermarkBlendMode V) { fblendmode = V; }
  int32_t Interlinepercent() const { return finterline; }
  void SetInterlinepercent(int32_t V) { finterline = V; }
  uint32_t Transparence() const { return ftransparence; }
  void SetTransparence(uint32_t V) { ftransparence = V; }
  TWatermarkShadowMode Shadowmode() const { return fshadowmode; }
  void SetShadowmode(TWatermarkShadowMode V) { fshadowmode = V; }
  uint32_t ShadowPercent() const { return fshadowpercent; }
  void SetShadowPercent(uint32_t V) { fshadowpercent = V; }
  uint32_t NumberofPasses() const { return fpasses; }
  void SetNumberofPasses(uint32_t V) { fpasses = V == 0 ? 1 : V; }
  bool Autoscale() const { return fautoscale; }
  void SetAutoscale(bool V) { fautoscale = V; }
  uint32_t Defaultscalewidth() const { return fdefaultscalewidth; }
  void SetDefaultscalewidth(uint32_t V) { fdefaultscalewidth = V; }
  uint32_t Defaultscaleheight() const { return fdefaultscaleheight; }
  void SetDefaultscaleheight(uint32_t V) { fdefaultscaleheight = V; }

  // The results of the last layout.
  int32_t ActualFontSize() const { return fwactualfontsize; }
  int32_t CalcAbsoluteX() const { return fCalcAbsoluteX; }
  int32_t CalcAbsoluteY() const { return fCalcAbsoluteY; }

  // Applies the watermark to the whole picture; nothing without a picture or lines.
  void Dowatermark();
  // The same; the rectangle is not used.
  void Dowatermark(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

private:
  void ShadowOffset(TCanvas& C, int32_t& dx, int32_t& dy) const;
  void Layout(int32_t xm, int32_t ym);
  int32_t fabsolutex = 0, fabsolutey = 0;
  int32_t fCalcAbsoluteX = 0, fCalcAbsoluteY = 0;
  TWatermarkAlign fWalign = wanone;
  int32_t fYMargin = 0, fXMargin = 0, fYMarginpercent = 0, fXMarginpercent = 0;
  int32_t fspacing = 0;
  std::unique_ptr<TFont> fwfont;
  int32_t fwactualfontsize = 8;
  std::vector<std::string> fwlines;
  uint32_t fMaxHeightpercent = 50, fMaxwidthpercent = 90;
  TWatermarkBlendMode fblendmode = wbwater;
  int32_t finterline = 0;
  uint32_t ftransparence = 0;
  TWatermarkShadowMode fshadowmode = wsnone;
  uint32_t fshadowpercent = 15;
  uint32_t fpasses = 1;
  bool fautoscale = false;
  uint32_t fdefaultscalewidth = 800, fdefaultscaleheight = 600;
};

// What a picture's lines may name.
struct TWatermarkFileFacts {
  std::string FileName;     // the name without its folder
  std::string FileDate;     // the file's last-write date and time
  std::string ExifSummary;  // empty without EXIF data
};
// The facts of a picture file: its name, its date and, for a JPEG file with EXIF data, the
// summary (date, copyright, description, make, model, f-number, exposure time).
TWatermarkFileFacts Watermark_FileFacts(const std::string& FileName);
// A copy of the template in which every line that is one of the tokens "<<FileName>>",
// "<<FileDate>>", "<<ExifSummary>>" (in any case) is replaced by that fact; the template itself
// is kept for the next picture.
std::vector<std::string> Watermark_ExpandLines(const std::vector<std::string>& Template, const TWatermarkFileFacts& Facts);
// Applies Watermark to Picture with the template's lines expanded for FileName; the watermark's
// own lines are left as they were.
void Watermark_ApplyToPicture(TWatermark& Watermark, TBitmap& Picture, const std::vector<std::string>& Template,
                              const std::string& FileName);
