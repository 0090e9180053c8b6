/*
 * Fits lines of text to a bitmap and writes them on it, measuring with the bitmap's own canvas and
 * drawing through a bitmap editor. For a picture file, facts about the file are gathered first,
 * the template lines are expanded with them, and the lines and the bitmap are lent to the
 * watermark object. The layout then leaves the fitted font size and the position in fields that
 * the drawing step reads back, so it must run first. The borrowed lines, bitmap pointer and canvas
 * font are put back afterwards.
 */
#include "watermark.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "editor/core/Zarvo_types.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "imaging/io/PixoIO.h"

namespace {

// Rounds to the nearest integer; under the default rounding mode halves go to the even neighbour,
// so 2.5 gives 2 and 3.5 gives 4.
int32_t Rnd(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// The canvas font is put back whatever happens.
struct TFontKeeper {
  // Held by reference, so the font must outlive the keeper.
  TFont& Font;
  TFont Saved;
  explicit TFontKeeper(TFont& F) : Font(F) { Saved.Assign(F); }
  ~TFontKeeper() { Font.Assign(Saved); }
};

std::string Upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative char values
  // other than EOF.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Scales the letter's size by the percentage and takes the direction from two sign tables indexed
// by the mode. A 20 x 40 letter at 15 percent gives 3 and 6, so wsbottomleft (3) yields dx -3, dy
// 6, and wsnone yields 0, 0.
void Watermark_ShadowOffset(TWatermarkShadowMode Mode, int32_t AWidth, int32_t AHeight, uint32_t Percent, int32_t& dx,
                            int32_t& dy) {
  const double k = Percent / 100.0;
  const int32_t a = Rnd(AWidth * k), b = Rnd(AHeight * k);
  static const int8_t sx[] = {0, -1, -1, -1, 0, 1, 1, 1, 0};
  static const int8_t sy[] = {0, -1, 0, 1, 1, 1, 0, -1, -1};
  const auto m = static_cast<size_t>(std::clamp(static_cast<int32_t>(Mode), 0, 8));
  dx = sx[m] * a;
  dy = sy[m] * b;
}

TWatermark::TWatermark(TObject*) : fwfont(std::make_unique<TFont>()) {
  fwfont->SetName("times New Roman");
  fwfont->SetSize(8);
}

TWatermark::~TWatermark() = default;

void TWatermark::ShadowOffset(TCanvas& C, int32_t& dx, int32_t& dy) const {
  Watermark_ShadowOffset(fshadowmode, C.TextWidth("A"), C.TextHeight("A"), fshadowpercent, dx, dy);
}

void TWatermark::Layout(int32_t xm, int32_t ym) {
  if (!fbitmap || fwlines.empty()) return;
  const int32_t W = fbitmap->Width(), H = fbitmap->Height();
  const auto n = static_cast<int32_t>(fwlines.size());
  // The side spacing is counted in letters "A", so it grows and shrinks with the font size under
  // trial.
  const std::string S = fspacing > 0 ? std::string(static_cast<size_t>(fspacing), 'A') : std::string();
  TCanvas& C = *fbitmap->Canvas();
  int32_t sw = 0, mw = 0, lh = 0, size = 0, adx = 0, ady = 0;
  {
    // The inner block ends the canvas font change as soon as measuring is done.
    TFontKeeper keep(*C.Font());
    C.Font()->Assign(*fwfont);
    if (fautoscale) {
      // The scale follows width plus height: a font of 8 with defaults 800 + 600 becomes 40 on a
      // 4000 x 3000 picture. The minimum of 1 prevents a division by zero.
      const uint32_t sum = std::max<uint32_t>(fdefaultscalewidth + fdefaultscaleheight, 1);
      C.Font()->SetSize(Rnd(static_cast<double>(W + H) * fwfont->Size() / sum));
    }
    int32_t dx, dy;
    ShadowOffset(C, dx, dy);
    adx = std::abs(dx);
    ady = std::abs(dy);
    const int32_t maxH = Rnd(H * static_cast<double>(fMaxHeightpercent) / 100);
    const int32_t maxW = Rnd(W * static_cast<double>(fMaxwidthpercent) / 100);
    // One is added because the loop subtracts before it measures, so the first trial uses the
    // starting size itself.
    size = C.Font()->Size() + 1;
    for (;;) {
      --size;
      C.Font()->SetSize(size);
      sw = S.empty() ? 0 : C.TextWidth(S);
      mw = lh = 0;
      for (const std::string& line : fwlines) {
        mw = std::max(mw, C.TextWidth(line));
        lh = std::max(lh, C.TextHeight(line));
      }
      // Total height of the lines, the shadow and the gaps between lines: three lines of 20 with
      // 50 percent interline and no shadow need 60 + 20 = 80.
      const double bh = static_cast<double>(lh) * n + ady + (n - 1) * (finterline / 100.0 * lh);
      // Both limits are strict, so a block exactly at a limit still shrinks. The size test ends
      // the loop when no size fits.
      if ((bh < maxH && adx + sw + mw < maxW) || size <= 0) break;
    }
  }
  mw = Rnd(mw * 1.02);
  const int32_t bh = lh * n;
  fwactualfontsize = size;
  int32_t X = fabsolutex, Y = fabsolutey;
  // The right edge leaves room for spacing, shadow and margin: width 1000, text 200, shadow 3,
  // margin 10 and no spacing start the text at 787.
  const int32_t left = sw + adx + xm, right = W - sw - mw - adx - xm;
  const int32_t top = ym + ady, bottom = H - ym - bh - ady, middle = (H - bh) / 2;
  switch (fWalign) {
    // Without an alignment the absolute point set by the user stands.
    case wanone: break;
    case waCenterLeft: X = left, Y = middle; break;
    case waBottomLeft: X = left, Y = bottom; break;
    case waTopLeft: X = left, Y = top; break;
    case waCenter: X = (W - mw) / 2, Y = middle; break;
    case waBottomCenter: X = (W - mw - adx) / 2, Y = bottom; break;
    case waTopCenter: X = (W - mw) / 2, Y = top; break;
    case waCenterRight: X = right, Y = middle; break;
    case waBottomRight: X = right, Y = bottom; break;
    case waTopRight: X = right, Y = top; break;
  }
  fCalcAbsoluteX = X;
  fCalcAbsoluteY = Y;
}

void TWatermark::Dowatermark(int32_t, int32_t, int32_t, int32_t) { Dowatermark(); }

void TWatermark::Dowatermark() {
  if (!fbitmap || fwlines.empty()) return;
  const int32_t W = fbitmap->Width(), H = fbitmap->Height();
  // A non-zero margin in pixels wins over the percentage; otherwise 5 percent of a width of 1000
  // gives 50.
  const int32_t xm = fXMargin != 0 ? fXMargin : Rnd(W * fXMarginpercent / 100.0);
  const int32_t ym = fYMargin != 0 ? fYMargin : Rnd(H * fYMarginpercent / 100.0);
  Layout(xm, ym);
  // Indexed by the blend mode, so the order must match TWatermarkBlendMode.
  static const TbeTextEffects looks[] = {teWater, teWaterColor, teNone, teinverted, teaverageinverted};
  const TbeTextEffects look = looks[std::clamp(static_cast<int32_t>(fblendmode), 0, 4)];
  TCanvas& C = *fbitmap->Canvas();
  TFontKeeper keepCanvas(*C.Font());
  C.Font()->Assign(*fwfont);
  int32_t dx = 0, dy = 0;
  if (fshadowmode != wsnone) ShadowOffset(C, dx, dy);
  const int32_t nominal = fwfont->Size();
  // The watermark font gets its own size back on every way out.
  struct TSizeKeeper {
    TFont& F;
    int32_t Size;
    ~TSizeKeeper() { F.SetSize(Size); }
  } keepSize{*fwfont, nominal};
  // The editor receives fwfont while lineY measures with the canvas font, so both must carry the
  // fitted size.
  fwfont->SetSize(fwactualfontsize);
  C.Font()->SetSize(fwactualfontsize);
  const int32_t X = fCalcAbsoluteX, Y = fCalcAbsoluteY;
  auto lineY = [&](size_t i) {
    const int32_t h = C.TextHeight(fwlines[i]);
    return static_cast<int32_t>(i) * (h + Rnd(finterline / 100.0 * h));
  };
  // An editor of this call's own: the batch thread writes watermarks too.
  Tbitmapeditor editor;
  for (uint32_t pass = 0; pass < std::max<uint32_t>(fpasses, 1); ++pass) {
    // The shadow is written before the text in each pass so that the text lies on top. Its
    // transparency is derived from the text's: 0 gives 75 and 100 gives 100.
    if (fshadowmode != wsnone) {
      const TColor colour = fwfont->Color();
      fwfont->SetColor(clBlack);
      for (size_t i = 0; i < fwlines.size(); ++i)
        editor._WriteText(fbitmap, {X + dx, Y + dy + lineY(i)}, fwlines[i], *fwfont, teNone,
                          static_cast<int32_t>((ftransparence + 300) / 4));
      fwfont->SetColor(colour);
    }
    for (size_t i = 0; i < fwlines.size(); ++i)
      editor._WriteText(fbitmap, {X, Y + lineY(i)}, fwlines[i], *fwfont, look, static_cast<int32_t>(ftransparence));
  }
}

TWatermarkFileFacts Watermark_FileFacts(const std::string& FileName) {
  TWatermarkFileFacts f;
  f.FileName = std::filesystem::path(FileName).filename().string();
  const std::time_t t = std::chrono::system_clock::to_time_t(GetFileDateTime(FileName));
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%x %X", &tm);
  f.FileDate = buf;
  // Upper case makes the extension test independent of case; other file types keep an empty
  // summary.
  std::string ext = Upper(std::filesystem::path(FileName).extension().string());
  if (ext != ".JPG" && ext != ".JPEG" && ext != ".JPE") return f;
  try {
    TPixoIO io;
    io.ParamsFromFile(FileName);
    const TIOParamsVals* p = io.Params();
    if (io.Aborting() || !p || !p->EXIF_HasEXIFData()) return f;
    std::ostringstream fnum, exp;
    fnum << p->EXIF_FNumber();
    exp << std::fixed;
    exp.precision(4);
    exp << p->EXIF_ExposureTime();
    std::string e = exp.str();
    // "##0.####": no trailing zeros, no lone point.
    while (!e.empty() && e.back() == '0') e.pop_back();
    // With four fixed decimals, 0.0080 becomes 0.008, while 2.0000 is stripped to "2." and loses
    // its point here.
    if (!e.empty() && e.back() == '.') e.pop_back();
    f.ExifSummary = p->EXIF_DateTime() + " " + p->EXIF_Copyright() + " " + p->EXIF_ImageDescription() + " " +
                    p->EXIF_Make() + " " + p->EXIF_Model() + " FNumber: " + fnum.str() + " " + e;
  } catch (const Exception&) {
    // A picture whose metadata cannot be read gets an empty summary.
  }
  return f;
}

std::vector<std::string> Watermark_ExpandLines(const std::vector<std::string>& Template, const TWatermarkFileFacts& Facts) {
  std::vector<std::string> lines = Template;
  for (std::string& l : lines) {
    // The whole line must equal the token; a token inside a longer line stays as written.
    const std::string u = Upper(l);
    if (u == "<<FILENAME>>")
      l = Facts.FileName;
    else if (u == "<<FILEDATE>>")
      l = Facts.FileDate;
    else if (u == "<<EXIFSUMMARY>>")
      l = Facts.ExifSummary;
  }
  return lines;
}

void Watermark_ApplyToPicture(TWatermark& Watermark, TBitmap& Picture, const std::vector<std::string>& Template,
                              const std::string& FileName) {
  // A copy is needed, since WatermarkLines returns a reference to the very vector that is about to
  // be replaced.
  const std::vector<std::string> keep = Watermark.WatermarkLines();
  TBitmap* keepBitmap = Watermark.fbitmap;
  // The file is read before anything on the watermark changes, so an exception from that needs no
  // restoring.
  Watermark.SetWatermarkLines(Watermark_ExpandLines(Template, Watermark_FileFacts(FileName)));
  Watermark.fbitmap = &Picture;
  try {
    Watermark.Dowatermark();
  } catch (...) {
    Watermark.SetWatermarkLines(keep);
    Watermark.fbitmap = keepBitmap;
    throw;
  }
  Watermark.SetWatermarkLines(keep);
  Watermark.fbitmap = keepBitmap;
}
