// The album run: the site is built in a sibling temporary folder (seeded with hard links of the old
// album's files) and swapped in only when every file was written, so a failed or aborted run leaves
// the old album as it was.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <system_error>

#include "WebAlbum.h"
#include "WebEscape.h"
#include "WebSiteWriter.h"
#include "editor/core/Zarvo_Editor_IO.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "editor/core/Zarvo_types.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxGeometry.h"
#include "imaging/io/PixoIO.h"
#include "imaging/processing/PixoProc.h"
#include "platform/FreeNames.h"

namespace fs = std::filesystem;

namespace {

// Halves go to the even neighbour under the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
// Sizes and colour steps below are rounded this way, so swapping in std::round would shift some of
// them by one.
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// An empty folder stays empty; adding the slash would turn an unset folder into the file system's
// root.
std::string WithSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}
// The lone "/" is kept. Callers that need the last path component depend on the stripping:
// fs::path("/w/Trip/").filename() is empty, while "/w/Trip" gives "Trip".
std::string NoSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Works byte by byte, and the unsigned char parameter keeps bytes above 127 from reaching
// std::tolower as negative values, which is undefined.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The engine the program made, or one of our own where none exists (tests, tools).
Tbitmapeditor& Editor() {
  // The pointer is tested on each call, so the fallback engine is built on the first call that
  // finds none, and an engine the program makes later takes over from it.
  if (BitmapEditor) return *BitmapEditor;
  static Tbitmapeditor own;
  return own;
}

// Right and bottom are inclusive here, as the editor calls below are given them: a 300 x 300
// bitmap yields 0, 0, 299, 299. LinearGradientFill and Border3D take exclusive edges instead, so
// this rectangle does not suit them.
TRect Whole(const TBitmap& b) { return TRect{0, 0, b.Width() - 1, b.Height() - 1}; }

void White300(TBitmap& Bitmap) {
  Bitmap.SetPixelFormat(pf24bit);
  Bitmap.SetSize(300, 300);
  // 900 is 300 pixels of three bytes, hence the switch to 24 bits before the rows are filled.
  for (int32_t y = 0; y < 300; ++y) std::fill_n(static_cast<uint8_t*>(Bitmap.ScanLine(y)), 900, 255);
}

// What one file format means for a run. The rows of kFormats are indexed by the value of
// TFileFormatsettings, so a change to that enumeration has to be made in the table in the same
// order.
struct TFormatRow {
  const char* Ext;
  int32_t PicQuality;
  bool TrueColor;
  bool Dithered;
  // Handed to IO_SavePicture as the colour depth; the true-colour PNG row is the one that asks for
  // 24.
  int32_t Bits;
};
// "PNG true color" writes 24-bit pictures and "Gif not dithered" writes without dithering, as
// their names promise.
const TFormatRow kFormats[7] = {
    {".jpg", 86, true, true, 8},  {".jpg", 90, true, true, 8},  {".gif", 90, true, true, 8},
    {".gif", 90, true, false, 8}, {".png", 90, true, true, 24}, {".png", 90, false, true, 8},
    {".bmp", 90, true, true, 8},
};
// The clamp keeps a number outside the enumeration from indexing past the table: 9 takes the last
// row, ".bmp".
const TFormatRow& FormatRow(TFileFormatsettings F) { return kFormats[std::clamp<int32_t>(F, 0, 6)]; }

// Drops the last extension alone: "sea.old.jpg" gives "sea.old". ExtOf returns the other part with
// its dot, so the two joined give the file name back.
std::string StemOf(const std::string& Name) { return fs::path(Name).stem().string(); }
std::string ExtOf(const std::string& Name) { return fs::path(Name).extension().string(); }

}  // namespace

// The state of one run, handed from step to step. List is a copy of the album's pictures, so the
// steps may change it freely; CreateAlbum takes the results over after the swap. Unreadable holds
// positions in List, so entries must not be moved, added or removed during a run.
struct TWebAlbum::TRun {
  std::string Stage;  // the folder written into, with "/"
  std::string Final;  // the album folder after the swap, with "/"
  TWebPicList List;
  // Pictures of List whose picture or thumbnail source could not be read: the site leaves them out.
  std::set<size_t> Unreadable;
  TWebAudioList Audio;
  int32_t PicMaxW = 0, PicMaxH = 0;
  // Taken from the format's row in CreateAlbum and used for pictures and thumbnails alike.
  int32_t Bits = 8;
  std::vector<std::string> TempMemos;  // memo texts that leave the temporary folder after the swap
};

// ------------------------------------------------------------------ picture steps

bool TWebAlbum::LoadSourcePicture(TBitmap& Bitmap, const std::string& FileName) {
  bool ok = false;
  try {
    // A load that reports success but yields an empty bitmap counts as a failure too, because the
    // later steps divide by the width and height.
    ok = IO_LoadPicture(Bitmap, FileName, "") && Bitmap.Width() > 0 && Bitmap.Height() > 0;
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) {
    White300(Bitmap);
    return false;
  }
  // The load turned a photograph by its orientation tag: the album's files, which carry no EXIF block,
  // show what the photograph shows.
  if (Bitmap.PixelFormat() != pf24bit) Bitmap.SetPixelFormat(pf24bit);
  return true;
}

// Changes the bitmap in place over its whole area.
void TWebAlbum::ApplyQuickFix(TBitmap& Bitmap) { Editor()._QuickFix_AUTO(&Bitmap, Whole(Bitmap), false, nullptr, nullptr); }

// Turns the bitmap in place. A quarter turn swaps width and height, so callers read the size after
// this call.
void TWebAlbum::RotatePicture(TBitmap& Bitmap, TWebPicRotationMode Mode) {
  double angle = 0;  // counter-clockwise degrees
  switch (Mode) {
    case rmRotate90Right: angle = -90; break;
    case rmRotate90Left: angle = 90; break;
    case rmRotate180: angle = 180; break;
    // No rotation, or a value outside the enumeration, leaves the bitmap exactly as it is and
    // saves the copy into a TPxBitmap and back.
    default: return;
  }
  TPxBitmap px;
  px.CopyFromTBitmap(&Bitmap);
  TPixoProc proc;
  proc.SetAttachedPxBitmap(&px);
  proc.Rotate(angle, false, pxrFast, 0xFFFFFF);
  px.CopyToTBitmap(&Bitmap);
  // Later steps address the rows as three bytes a pixel, so the format is set again after the copy
  // back.
  if (Bitmap.PixelFormat() != pf24bit) Bitmap.SetPixelFormat(pf24bit);
}

// Each pixel is projected onto the line from P1 to P2, and its place along that line mixes S into
// E; pixels before P1 get S and pixels beyond P2 get the far end's mix. Right and bottom of Rect
// are exclusive and the rectangle is clipped to the bitmap. Equal points return at once, since the
// squared length divides below, which is what happens for a 1 x 1 frame.
void TWebAlbum::LinearGradientFill(TBitmap& Bitmap, const TRect& Rect, TPoint P1, TPoint P2, TColor S, TColor E) {
  if (Bitmap.PixelFormat() != pf24bit || (P1.X == P2.X && P1.Y == P2.Y)) return;
  const double dx = P2.X - P1.X, dy = P2.Y - P1.Y;
  const double len2 = dx * dx + dy * dy;
  // A TColor has red in its low byte, while a 24-bit row stores blue first, so the channels are
  // taken from the high byte down to match p[0], p[1], p[2].
  const int32_t sc[3] = {static_cast<int32_t>((S >> 16) & 255), static_cast<int32_t>((S >> 8) & 255),
                         static_cast<int32_t>(S & 255)};  // B, G, R
  const int32_t ec[3] = {static_cast<int32_t>((E >> 16) & 255), static_cast<int32_t>((E >> 8) & 255),
                         static_cast<int32_t>(E & 255)};
  const int32_t x0 = std::max(0, Rect.Left), x1 = std::min(Bitmap.Width(), Rect.Right);
  const int32_t y0 = std::max(0, Rect.Top), y1 = std::min(Bitmap.Height(), Rect.Bottom);
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* p = static_cast<uint8_t*>(Bitmap.ScanLine(y)) + 3 * x0;
    for (int32_t x = x0; x < x1; ++x, p += 3) {
      // The dot product with the line's direction over its squared length: 0 at P1, 1 at P2, and
      // below 0 or above 1 outside them.
      const double t = ((x - P1.X) * dx + (y - P1.Y) * dy) / len2;
      const int32_t D = std::clamp(RoundEven(255 * t), 0, 255);
      // For S 255, E 0 and a pixel a third of the way along, D is 85 and the channel becomes 255 -
      // 255 * 85 / 256 = 255 - 84 = 171. The subtraction is signed, so falling channels work like
      // rising ones.
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(sc[k] + (ec[k] - sc[k]) * D / 256);
    }
  }
}

namespace {

// Copies Picture into the middle of Target; both must be 24-bit. A picture larger than the target
// is cropped evenly: 110 columns into 100 give an offset of -5, and the five columns on either
// side are skipped.
void DrawCentred(TBitmap& Target, const TBitmap& Picture) {
  const int32_t ox = (Target.Width() - Picture.Width()) / 2, oy = (Target.Height() - Picture.Height()) / 2;
  for (int32_t y = 0; y < Picture.Height(); ++y) {
    const int32_t ty = oy + y;
    if (ty < 0 || ty >= Target.Height()) continue;
    const uint8_t* s = static_cast<const uint8_t*>(Picture.ScanLine(y));
    uint8_t* d = static_cast<uint8_t*>(Target.ScanLine(ty));
    for (int32_t x = 0; x < Picture.Width(); ++x) {
      const int32_t tx = ox + x;
      if (tx < 0 || tx >= Target.Width()) continue;
      std::copy_n(s + 3 * x, 3, d + 3 * tx);
    }
  }
}

// Points outside the bitmap are ignored, so Border3D can be given a rectangle that reaches past
// the edge. The bitmap must be 24-bit.
void SetPixel(TBitmap& B, int32_t x, int32_t y, TColor c) {
  if (x < 0 || y < 0 || x >= B.Width() || y >= B.Height()) return;
  uint8_t* p = static_cast<uint8_t*>(B.ScanLine(y)) + 3 * x;
  p[0] = static_cast<uint8_t>(c >> 16);
  p[1] = static_cast<uint8_t>(c >> 8);
  p[2] = static_cast<uint8_t>(c);
}

// A 1-pixel 3-D border on the rectangle's edge (right and bottom exclusive).
void Border3D(TBitmap& B, const TRect& R, TColor TopLeft, TColor BottomRight) {
  for (int32_t x = R.Left; x < R.Right; ++x) {
    SetPixel(B, x, R.Top, TopLeft);
    SetPixel(B, x, R.Bottom - 1, BottomRight);
  }
  // This pass runs second and so decides the shared corners: the bottom-left one ends in the
  // TopLeft colour and the top-right one in the BottomRight colour.
  for (int32_t y = R.Top; y < R.Bottom; ++y) {
    SetPixel(B, R.Left, y, TopLeft);
    SetPixel(B, R.Right - 1, y, BottomRight);
  }
}

const TColor kBtnHighlight = 0xFFFFFF;
const TColor kBtnShadow = 0xA0A0A0;

// Picks the gradient's ends for a frame, S for the top-left corner and E for the bottom-right. The
// two single-colour modes start from white.
void ModeColors(TWebThumbnailBackgroundMode Mode, TColor Font, TColor Back, TColor& S, TColor& E) {
  switch (Mode) {
    case bmBackColor: S = 0xFFFFFF; E = Back; break;
    case bmForeColor: S = 0xFFFFFF; E = Font; break;
    case bmBothColorsFB: S = Font; E = Back; break;
    // Stands for bmBothColorsBF and also for a value outside the enumeration, so S and E are set
    // in every case.
    default: S = Back; E = Font; break;
  }
}

// The plain mean of the three channels, 0 to 255, used as a rough brightness.
int32_t Avg(TColor c) { return static_cast<int32_t>(((c & 255) + ((c >> 8) & 255) + ((c >> 16) & 255)) / 3); }

}  // namespace

// W and H are the outer size of the frame. The picture is not scaled here, so the caller has to
// shrink it first or DrawCentred crops it. The gradient uses the page's colours, and the result
// replaces the bitmap that was passed in.
void TWebAlbum::FramePicture(TBitmap& Picture, int32_t W, int32_t H) const {
  const TAppearenceSettings& a = fAllSettings.AppearenceSettings;
  TColor S, E;
  ModeColors(a.PicBackgroundMode, a.Page.FontColor, a.Page.BackColor, S, E);
  TBitmap frame;
  frame.SetPixelFormat(pf24bit);
  frame.SetSize(std::max(1, W), std::max(1, H));
  LinearGradientFill(frame, TRect{0, 0, frame.Width(), frame.Height()}, TPoint{0, 0},
                     TPoint{frame.Width() - 1, frame.Height() - 1}, S, E);
  DrawCentred(frame, Picture);
  Picture.Assign(frame);
}

void TWebAlbum::FrameThumbnail(TBitmap& Thumbnail, int32_t W, int32_t H) const {
  const TAppearenceSettings& a = fAllSettings.AppearenceSettings;
  TColor S, E;
  ModeColors(a.ThumbBackgroundMode, a.Page.FontColor, a.Page.BackColor, S, E);
  // A gradient that falls from light to much darker gets its dark end lifted by 80 a channel.
  // White to black has means of 255 and 0, and 0 + 160 is below 255, so E becomes 0x505050. A
  // gradient that rises from dark to light is left alone.
  if (Avg(E) + 160 < Avg(S)) {
    // The cap at 255 keeps one channel from carrying into its neighbour when the three are joined
    // again.
    auto up = [](TColor c, int sh) { return static_cast<TColor>(std::min<int32_t>(((c >> sh) & 255) + 80, 255)) << sh; };
    E = up(E, 0) | up(E, 8) | up(E, 16);
  }
  TBitmap frame;
  frame.SetPixelFormat(pf24bit);
  frame.SetSize(std::max(1, W), std::max(1, H));
  LinearGradientFill(frame, TRect{0, 0, frame.Width(), frame.Height()}, TPoint{0, 0},
                     TPoint{frame.Width() - 1, frame.Height() - 1}, S, E);
  // The outer edge is light at the top left and dark at the bottom right, so the frame looks
  // raised; the edge around the picture uses the two colours the other way round and looks sunken.
  Border3D(frame, TRect{0, 0, frame.Width(), frame.Height()}, kBtnHighlight, kBtnShadow);
  DrawCentred(frame, Thumbnail);
  // The same offsets DrawCentred uses. They must be worked out before Assign gives Thumbnail the
  // size of the frame.
  const int32_t ox = (frame.Width() - Thumbnail.Width()) / 2, oy = (frame.Height() - Thumbnail.Height()) / 2;
  // Drawn after the picture because the rectangle is the picture's own edge: the line replaces its
  // outermost pixels and would be covered if it came first.
  Border3D(frame, TRect{ox, oy, ox + Thumbnail.Width(), oy + Thumbnail.Height()}, kBtnShadow, kBtnHighlight);
  Thumbnail.Assign(frame);
}

// Adds the shadow and scales the result back, so the bitmap keeps its width and height while the
// picture inside it gets a little smaller. Sizes taken before the call stay valid.
void TWebAlbum::AddDropShadow(TBitmap& Bitmap, TColor Background) {
  const int32_t W = Bitmap.Width(), H = Bitmap.Height();
  if (W < 1 || H < 1) return;
  // 1.2 percent of width plus height: 1024 x 768 gives 21.5, so 22. When the two add up to 41 or
  // less this rounds to 0 and the picture gets no shadow.
  const int32_t r = RoundEven((W + H) * 0.024 / 2);
  if (r < 1) return;
  TPxBitmap px;
  px.CopyFromTBitmap(&Bitmap);
  TPixoProc proc;
  proc.SetAttachedPxBitmap(&px);
  proc.AddSoftShadow(r * 1.4, r, r, true, 0x000000, 100);
  // The shadowed picture, flattened onto the page colour, fills the old size.
  if (px.HasAlphaChannel()) px.RemoveAlphaChannel(true, Background);
  // The alpha channel has to be gone before this point, since the bitmap ends as 24-bit and JPEG
  // files hold no transparency.
  if (px.PixelFormat() != px24RGB) px.SetPixelFormat(px24RGB);
  proc.Resample(W, H, rfBilinear, false);
  px.CopyToTBitmap(&Bitmap);
  if (Bitmap.PixelFormat() != pf24bit) Bitmap.SetPixelFormat(pf24bit);
}

namespace {

// Fits the bitmap into the box with its proportions kept. A picture that already fits is left as
// it is and is not enlarged.
void Shrink(TBitmap& Bitmap, int32_t BoxW, int32_t BoxH) {
  const int32_t w = std::max(1, Bitmap.Width()), h = std::max(1, Bitmap.Height());
  if (w <= BoxW && h <= BoxH) return;
  int32_t nw, nh;
  // The side with the smaller ratio decides. 3000 x 2000 into 900 x 700 compares 0.35 for the
  // height with 0.30 for the width, so the width becomes 900 and the height 600. Upright, 2000 x
  // 3000 takes the other branch and becomes 467 x 700.
  if (static_cast<double>(BoxH) / h > static_cast<double>(BoxW) / w) {
    // The lower bound of 1 matters for very long strips: 5000 x 1 into a box 100 wide would round
    // to a height of 0.
    nh = std::max(1, RoundEven(static_cast<double>(BoxW) * h / w));
    nw = BoxW;
  } else {
    nw = std::max(1, RoundEven(static_cast<double>(BoxH) * w / h));
    nh = BoxH;
  }
  TPxBitmap px;
  px.CopyFromTBitmap(&Bitmap);
  TPixoProc proc;
  proc.SetAttachedPxBitmap(&px);
  proc.Resample(std::max(1, nw), std::max(1, nh), rfLanczos3, false);
  px.CopyToTBitmap(&Bitmap);
  if (Bitmap.PixelFormat() != pf24bit) Bitmap.SetPixelFormat(pf24bit);
}

void SavePicture(TBitmap& Bitmap, const std::string& FileName, int32_t Quality, bool Dither, int32_t Bits) {
  // The name may be a hard link that Seed made to the old album's file. Writing into it would
  // change the old album as well, so the name is freed first.
  WebNewFile(FileName);
  std::string err;
  if (!IO_SavePicture(Bitmap, FileName, Quality, true, Dither, false, Bits, &err))
    throw EWebAlbumError("The picture \"" + FileName + "\" could not be written" + (err.empty() ? "" : ": " + err));
}

}  // namespace

void TWebAlbum::MakePicture(const TWebPicItem* Item, bool& Ok, bool Framed, TWebPicRotationMode Rotation, int32_t BoxH,
                            int32_t BoxW, const std::string& Source, int32_t& OutH, int32_t& OutW, TBitmap& Bitmap,
                            const std::string& FullSizeCopy) const {
  // Ok stays false on each early return, and OutH and OutW are then not set. Note that heights
  // come before widths in the parameter list. A null Item, as for the presentation picture, means
  // no quick fix and no full-size copy.
  Ok = false;
  std::error_code ec;
  if (!fs::exists(Source, ec)) return;
  // The box as it was asked for; the frame's margin is worked out from it after BoxW and BoxH were
  // reduced.
  const int32_t W = BoxW, H = BoxH;
  if (Framed) {
    // Leaves 4 percent of the box for the frame, whose margin is held to 2 percent of the longer
    // side. In a 1000 x 700 box the picture gets at most 960 x 672, and a margin of 20 makes that
    // 980 x 692.
    BoxW = RoundEven(W * 0.96);
    BoxH = RoundEven(H * 0.96);
  }
  // The bitmap then holds the white 300 x 300 picture, which a preview may show; Ok tells a run to
  // leave it out.
  if (!LoadSourcePicture(Bitmap, Source)) return;
  if (Item && Item->NeedQuickFix) ApplyQuickFix(Bitmap);
  RotatePicture(Bitmap, Rotation);
  // Written here because the bitmap is already fixed and turned but not yet shrunk, framed or
  // shadowed.
  if (Item && !FullSizeCopy.empty())
    SavePicture(Bitmap, FullSizeCopy, Item->Pic_QualityLevel, Item->Dithered, FormatRow(fAllSettings.PicSettings.FileFormat).Bits);
  // The size after turning and before shrinking, so a run records the full picture's dimensions
  // and not those of the reduced file.
  OutW = std::max(1, Bitmap.Width());
  OutH = std::max(1, Bitmap.Height());
  Shrink(Bitmap, std::max(1, BoxW), std::max(1, BoxH));
  static const int32_t margins[3] = {5, 10, 15};
  const int32_t md = fAllSettings.PicSettings.MinDisplay;
  // The three smallest displays get 5, 10 and 15 pixels, and larger ones 20. A negative value
  // counts as the smallest display.
  int32_t m = md < 3 ? margins[std::max(0, md)] : 20;
  // Small boxes get a thinner frame: with a box of 900 x 650 a margin of 20 is cut to 18. The
  // margin is the sum of both sides, so 9 pixels show on each.
  if (m > std::max(W, H) * 0.02) m = RoundEven(std::max(W, H) * 0.02);
  if (Framed) FramePicture(Bitmap, Bitmap.Width() + m, Bitmap.Height() + m);
  // Comes last so that the shadow belongs to the framed picture.
  if (fAllSettings.AppearenceSettings.PicsHaveShadow) AddDropShadow(Bitmap, fAllSettings.AppearenceSettings.Page.BackColor);
  Ok = true;
}

void TWebAlbum::MakeThumbnail(const TWebPicItem& Item, bool& Ok, bool Framed, TWebPicRotationMode Rotation,
                              int32_t BoxH, int32_t BoxW, const std::string& Source, int32_t& OutH, int32_t& OutW,
                              TBitmap& Bitmap) const {
  // Same outline as MakePicture, but the frame fills the given box instead of following the
  // picture's size, and the frame and the shadow are skipped for a picture that already fits.
  Ok = false;
  std::error_code ec;
  if (!fs::exists(Source, ec)) return;
  int32_t iw = BoxW, ih = BoxH;
  if (Framed) {
    // The picture gets 90 percent of the box, so at least 5 percent of it shows on each side: a
    // box of 150 leaves 135 for the picture.
    iw = RoundEven(BoxW * 0.9);
    ih = RoundEven(BoxH * 0.9);
  }
  if (!LoadSourcePicture(Bitmap, Source)) return;
  if (Item.NeedQuickFix) ApplyQuickFix(Bitmap);
  RotatePicture(Bitmap, Rotation);
  OutW = Bitmap.Width();
  OutH = Bitmap.Height();
  // Measured against the reduced box, so when frames are on, a picture between 90 and 100 percent
  // of the box is still shrunk and framed.
  if (Bitmap.Width() <= iw && Bitmap.Height() <= ih) {
    Ok = true;
    return;
  }
  Shrink(Bitmap, std::max(1, iw), std::max(1, ih));
  if (Framed) FrameThumbnail(Bitmap, BoxW, BoxH);
  if (fAllSettings.AppearenceSettings.ThumbsHaveShadow) AddDropShadow(Bitmap, fAllSettings.AppearenceSettings.Page.BackColor);
  Ok = true;
}

// Looks in the user's folder first, so a file there replaces the installed one of the same name.
// An empty result means neither folder has it, and the caller decides whether that matters.
std::string TWebAlbum::RepositoryFile(const std::string& Name) const {
  for (const std::string& dir : {WebRepositoryDir, BuiltinRepositoryDir}) {
    // With an empty folder the bare name would be looked up in the current directory.
    if (dir.empty()) continue;
    const std::string p = WithSlash(dir) + Name;
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p;
  }
  return {};
}

// ------------------------------------------------------------------ lists

void TWebAlbum::PreparePictureList(TWebPicList& List, const std::string& Root) const {
  // Fills in what a run needs for each picture: size limits, album names, qualities and captions.
  // Root is the folder the album will finally have, not the one being written, because these paths
  // are kept afterwards. Entries are matched to fWebPicList by position.
  const TAllSettings& s = fAllSettings;
  const TFormatRow& f = FormatRow(s.PicSettings.FileFormat);
  int32_t maxW, maxH;
  GetMaxPictureSize(maxW, maxH);
  std::set<std::string> taken;  // album names in use, ignoring case
  for (size_t i = 0; i < List.size(); ++i) {
    TWebPicItem& p = List[i];
    p.PicMaxW = maxW;
    p.PicMaxH = maxH;
    p.ThumbMaxW = s.ThumbSettings.Size;
    p.ThumbMaxH = i < fWebPicList.size() ? GetThumbBoxHeight(fWebPicList[i]) : GetThumbBoxHeight(p);
    // A stored album name is kept while it still fits the format, so an updated album keeps its
    // files; two sources that map to one name get names of their own.
    std::string stem = !p.DestFilename.empty() ? WebSafeName(StemOf(p.DestFilename)) : WebSafeName(StemOf(p.FileName));
    // Long names are cut to 200 bytes so that a number, "_or" or another extension can still be
    // added within the 255 bytes common file systems allow. A stem of 238 with ".jpg" makes 242
    // and is cut; 236 stays.
    if (stem.size() + std::strlen(f.Ext) > 240) stem = stem.substr(0, 200);
    // Names are compared in lower case because an album copied to a system that ignores case would
    // lose one of "Sea.jpg" and "sea.jpg". Order counts: the earlier picture in the list keeps the
    // plain name.
    const std::string name = FirstFreeName(stem, f.Ext, [&](const std::string& n) { return taken.count(Lower(n)) > 0; });
    taken.insert(Lower(name));
    // "_or" copies and pages of this name must not meet another picture's file either.
    taken.insert(Lower(StemOf(name) + "_or" + f.Ext));
    // A new name means the album holds no file under it yet. This also catches a change of format,
    // since "sea.jpg" becoming "sea.gif" differs here, and a picture that had no album name so
    // far.
    if (p.DestFilename != name) p.AlreadyProcessed = false;
    p.DestFilename = name;
    p.DestThumbFilename = name;
    p.DestCompleteFileName = Root + WebTreeDisk.Picdir + p.DestFilename;
    p.DestThumbCompleteFileName = Root + WebTreeDisk.ThumbDir + p.DestThumbFilename;
    p.Pic_QualityLevel = s.PicSettings.FileFormat == fsJpegSlowWeb ? 86 : 90;
    // The comparison relies on the two JPEG formats being first in the enumeration; their
    // thumbnails get 96 when they are framed.
    p.Thumb_QualityLevel =
        (s.PicSettings.FileFormat <= fsjpegFastWeb && s.AppearenceSettings.ThumbsHaveBackground) ? 96 : 90;
    p.TrueColor = f.TrueColor;
    p.Dithered = f.Dithered;
    // Captions.
    std::string t = p.Title;
    // The cut title is also the one MediumTitle is made from below.
    if (s.ThumbSettings.Orientation == osHorz) t = WebFirstChars(t, 16);
    p.ShortTitle = WebWrapHtml(t, 16, false);
    const int32_t memoW = GetMemoFrameWidth();
    p.MediumTitle.clear();
    // The width divided by the font size stands for the characters in a line: 200 at size 9 gives
    // 22. The lower bound of 1 avoids a division by zero, and a frame of 4 or less leaves the
    // caption empty.
    if (memoW > 4) p.MediumTitle = WebWrapHtml(t, memoW / std::max(1, s.AppearenceSettings.Page.Fontsize), false);
  }
}

// Builds the run's list from the settings; what List held before is dropped. As with pictures,
// Root is the album's final folder, and CopyAudioFiles puts the files into the stage under
// DestFilename.
void TWebAlbum::PrepareAudioList(TWebAudioList& List, const std::string& Root) const {
  List.clear();
  for (const TWebAudioItem& a : fAllSettings.AudioSettings.MusicList) {
    TWebAudioItem b;
    b.FileName = a.FileName;
    b.CompleteFilename = a.CompleteFilename;
    b.DestFilename = WebSafeName(a.FileName);
    b.DestCompleteFileName = Root + WebTreeDisk.Audiodir + b.DestFilename;
    List.push_back(b);
  }
}

// ------------------------------------------------------------------ run

void TWebAlbum::ProcessMessages() {
  // The host may call Abort() from here, which sets fAborting. The picture loops test that flag
  // right after this call, so a run stops between two pictures and not within one.
  if (OnProcessMessages) OnProcessMessages();
}

void TWebAlbum::Progress(int32_t Position, int32_t Max) {
  if (OnProgress) OnProgress(Position, Max);
}

namespace {
// Picture files are written through this path, while the DestCompleteFileName fields already name
// the folder the album has after the swap.
std::string InStage(const std::string& Stage, const char* Sub, const std::string& Name) {
  return Stage + Sub + Name;
}
}  // namespace

// Writes the large pictures into the stage. An abort leaves the loop early without an error;
// CreateAlbum checks fAborting after the call and drops the stage.
void TWebAlbum::ProcessPictures(TRun& R) {
  const TAppearenceSettings& a = fAllSettings.AppearenceSettings;
  const int32_t n = static_cast<int32_t>(R.List.size());
  Progress(0, std::max(0, n - 1));
  for (int32_t i = 0; i < n; ++i) {
    ProcessMessages();
    if (fAborting) break;
    TWebPicItem& p = R.List[static_cast<size_t>(i)];
    // The file from the last run was already seeded into the stage under the same name, so nothing
    // has to be written.
    if (p.AlreadyProcessed) continue;
    TBitmap bmp;
    const std::string target = InStage(R.Stage, WebTreeDisk.Picdir, p.DestFilename);
    // "sea.jpg" gives "sea_or.jpg", a name PreparePictureList reserved so that no other picture
    // can hold it.
    const std::string orig =
        InStage(R.Stage, WebTreeDisk.Picdir, StemOf(p.DestFilename) + "_or" + ExtOf(p.DestFilename));
    bool ok = false;
    // In this mode the picture is stored at its full size, fixed and turned but without frame,
    // shadow or shrinking.
    if (a.FitPictoScreen) {
      ok = LoadSourcePicture(bmp, p.CompleteFilename);
      if (ok) {
        if (p.NeedQuickFix) ApplyQuickFix(bmp);
        RotatePicture(bmp, p.NeedRotation);
        p.Orig_PicWidth = bmp.Width();
        p.Orig_PicHeight = bmp.Height();
        if (a.IncludeLinkToOriginal) SavePicture(bmp, orig, p.Pic_QualityLevel, p.Dithered, R.Bits);
      }
    } else {
      int32_t oh = 0, ow = 0;
      // MakePicture takes height before width, both for the box and for the results, which is why
      // oh and ow stand in this order.
      MakePicture(&p, ok, a.PicsHaveBackground, p.NeedRotation, p.PicMaxH, p.PicMaxW, p.CompleteFilename, oh, ow, bmp,
                  a.IncludeLinkToOriginal ? orig : std::string());
      if (ok) {
        p.Orig_PicWidth = ow;
        p.Orig_PicHeight = oh;
      }
    }
    // A source that cannot be read leaves the picture out of the site and the run goes on, while a
    // target that cannot be written throws from SavePicture and ends the run.
    if (ok)
      SavePicture(bmp, target, p.Pic_QualityLevel, p.Dithered, R.Bits);
    else
      R.Unreadable.insert(static_cast<size_t>(i));
    Progress(i + 1, std::max(0, n - 1));
    ProcessMessages();
  }
  Progress(0, std::max(0, n - 1));
}

// Has to run after ProcessPictures, because it skips the pictures found unreadable there.
void TWebAlbum::ProcessThumbnails(TRun& R) {
  const TAppearenceSettings& a = fAllSettings.AppearenceSettings;
  const int32_t n = static_cast<int32_t>(R.List.size());
  Progress(0, std::max(0, n - 1));
  for (int32_t i = 0; i < n; ++i) {
    ProcessMessages();
    if (fAborting) break;
    TWebPicItem& p = R.List[static_cast<size_t>(i)];
    if (p.AlreadyProcessed || R.Unreadable.count(static_cast<size_t>(i))) continue;
    TBitmap bmp;
    bool ok = false;
    int32_t oh = 0, ow = 0;
    // The thumbnail has a source of its own, which need not be the picture's file.
    MakeThumbnail(p, ok, a.ThumbsHaveBackground, p.NeedRotation, p.ThumbMaxH, p.ThumbMaxW, p.ThumbCompleteFilename, oh,
                  ow, bmp);
    // An unreadable thumbnail source leaves out the whole picture, even though its large file may
    // already be in the stage.
    if (ok)
      SavePicture(bmp, InStage(R.Stage, WebTreeDisk.ThumbDir, p.DestThumbFilename), p.Thumb_QualityLevel, p.Dithered,
                  R.Bits);
    else
      R.Unreadable.insert(static_cast<size_t>(i));
    Progress(i + 1, std::max(0, n - 1));
    ProcessMessages();
  }
  Progress(0, std::max(0, n - 1));
}

// Fills the album's folder for icons and backgrounds, tinting the repository's icons to match the
// page. A missing or damaged required file throws and so ends the run; an unreadable presentation
// picture or a missing texture file is passed over.
void TWebAlbum::WriteAssets(TRun& R) {
  const TAppearenceSettings& a = fAllSettings.AppearenceSettings;
  const std::string other = R.Stage + WebTreeDisk.Otherdir;
  auto need = [&](const std::string& name) {
    const std::string p = RepositoryFile(std::string("other/") + name);
    if (p.empty()) throw EWebAlbumError("The web repository file \"other/" + name + "\" is missing or damaged");
    return p;
  };
  auto up50 = [](TColor c, int sh) { return static_cast<TColor>(std::min<int32_t>(((c >> sh) & 255) + 50, 255)) << sh; };
  // The font colour lightened by 50 a channel and capped at 255: black gives 0x323232, and a
  // channel of 230 gives 255.
  const TColor tint = up50(a.Page.FontColor, 0) | up50(a.Page.FontColor, 8) | up50(a.Page.FontColor, 16);
  std::vector<std::string> icons = {"back.png", "forward.png", "gotoend.png", "gotofirst.png",
                                    "stop.png", "start.png",   "gohome.png"};
  // This icon is optional: it is added to the list only if a repository has it, because need()
  // throws for a missing file.
  if (!RepositoryFile("other/bar.png").empty()) icons.push_back("bar.png");
  for (const std::string& name : icons) {
    const std::string src = need(name);
    const std::string dst = other + name;
    TBitmap bmp;
    WebNewFile(dst);
    // Icons with transparency take a loading and saving pair that keeps the alpha channel. If that
    // load fails, the plain path below tries the same file before the run gives up.
    if (IO_IsAlphaPicture(src) && IO_LoadPicturePx(bmp, src)) {
      Editor()._ColorizeOver(&bmp, Whole(bmp), tint, 255);
      if (!IO_SavePNGWithAlpha(bmp, dst)) throw EWebAlbumError("The icon \"" + dst + "\" could not be written");
    } else {
      if (!IO_LoadPicture(bmp, src, "")) throw EWebAlbumError("The web repository file \"" + src + "\" is damaged");
      if (bmp.PixelFormat() != pf24bit) bmp.SetPixelFormat(pf24bit);
      Editor()._ColorizeOver(&bmp, Whole(bmp), tint, 255);
      std::string err;
      if (!IO_SavePicture(bmp, dst, 100, false, false, true, 8, &err))
        throw EWebAlbumError("The icon \"" + dst + "\" could not be written");
    }
  }
  for (const char* name : {"play1.gif", "play2.gif"}) {
    const std::string src = need(name);
    WebNewFile(other + name);
    const bool copied = OnCopyFile ? OnCopyFile(src, other + name)
                                   : [&] {
                                       std::error_code ec;
                                       // Without an overwrite option copy_file fails on an
                                       // existing target, which is one more reason the name is
                                       // freed beforehand. The error code overload reports a
                                       // failure as false instead of throwing.
                                       return fs::copy_file(src, other + name, ec);
                                     }();
    if (!copied) throw EWebAlbumError("The file \"" + other + name + "\" could not be written");
  }
  // Two plain strips of 100 x 5 pixels in the page's back and font colours, made anew on each run
  // so that they follow the settings.
  for (auto [name, color] : {std::pair{"colorbkground.gif", a.Page.BackColor}, std::pair{"colorforeground.gif", a.Page.FontColor}}) {
    TBitmap strip;
    strip.SetPixelFormat(pf24bit);
    strip.SetSize(100, 5);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 100; ++x) SetPixel(strip, x, y, color);
    SavePicture(strip, other + name, 80, true, 8);
  }
  std::error_code ec;
  // A texture file that no longer exists is skipped without a message, and the album is written
  // without it.
  if (!a.Page.BackTexturefile.empty() && fs::is_regular_file(a.Page.BackTexturefile, ec)) {
    const std::string dst = other + WebSafeName(fs::path(a.Page.BackTexturefile).filename().string());
    if (a.TextureisColored) {
      TBitmap tex;
      // The result is not looked at: an unreadable texture yields the white 300 x 300 tile, which
      // is then coloured like a real one.
      LoadSourcePicture(tex, a.Page.BackTexturefile);
      Editor()._ColorizeOver(&tex, Whole(tex), a.Page.BackColor, 255);
      Editor()._ApplyColor(&tex, Whole(tex), a.Page.BackColor, 255, blmoverlay);
      WebNewFile(dst);
      std::string err;
      if (!IO_SavePicture(tex, dst, 100, false, false, true, 8, &err))
        throw EWebAlbumError("The texture \"" + dst + "\" could not be written");
    } else {
      WebNewFile(dst);
      const bool copied = OnCopyFile ? OnCopyFile(a.Page.BackTexturefile, dst) : fs::copy_file(a.Page.BackTexturefile, dst, ec);
      if (!copied) throw EWebAlbumError("The texture \"" + dst + "\" could not be written");
    }
  }
  if (!a.Presentation_Picture_file.empty()) {
    TBitmap pres;
    bool ok = false;
    int32_t oh = 0, ow = 0;
    // No Item is passed, so the picture is neither fixed nor turned. The box is the normal one
    // less 3.2 title lines plus 50 pixels: with a height of 600 and a title line of 20 that is 600
    // - 64 + 50 = 586.
    MakePicture(nullptr, ok, a.PicsHaveBackground, rmNoRotation,
                R.PicMaxH - RoundEven(GetTitleLineHeight() * 3.2) + 50, R.PicMaxW, a.Presentation_Picture_file, oh, ow,
                pres, std::string());
    if (ok)
      SavePicture(pres, other + WebSafeName(StemOf(fs::path(a.Presentation_Picture_file).filename().string())) + ".jpg", 80,
                  true, 8);
  }
}

// Copies under the names PrepareAudioList set. Unlike an unreadable picture, a music file that
// cannot be copied ends the run.
void TWebAlbum::CopyAudioFiles(TRun& R) {
  for (const TWebAudioItem& a : R.Audio) {
    const std::string dst = R.Stage + WebTreeDisk.Audiodir + a.DestFilename;
    WebNewFile(dst);
    std::error_code ec;
    const bool copied = OnCopyFile ? OnCopyFile(a.CompleteFilename, dst) : fs::copy_file(a.CompleteFilename, dst, ec);
    if (!copied) throw EWebAlbumError("The music \"" + a.CompleteFilename + "\" could not be copied into the album");
  }
}

namespace {

// Takes lines ending in CR LF or LF alike. A line break at the end of the file adds no empty line,
// and a file that cannot be opened gives an empty list.
std::vector<std::string> ReadLines(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  std::vector<std::string> lines;
  std::string l;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

}  // namespace

void TWebAlbum::WriteSite(TRun& R) {
  // The pages show only the pictures that could be read.
  TWebPicList shown;
  // Needed because the positions in shown and in R.List drift apart once a picture is left out:
  // with picture 1 unreadable, from is 0, 2, 3.
  std::vector<size_t> from;  // each shown picture's index in R.List
  for (size_t i = 0; i < R.List.size(); ++i)
    if (!R.Unreadable.count(i)) {
      shown.push_back(R.List[i]);
      from.push_back(i);
    }
  TWebSiteContext c;
  c.Settings = &fAllSettings;
  c.List = &shown;
  c.Audio = &R.Audio;
  // The pages go into the stage; the context points at shown and R.Audio, which must both live
  // until the last page is written.
  c.Root = R.Stage;
  c.HostName = HostApplicationName;
  c.HostUrl = HostApplicationUrl;
  c.MemoWidth = GetMemoFrameWidth();
  c.TitleLineHeight = GetTitleLineHeight();
  c.PicMaxW = R.PicMaxW;
  c.PicMaxH = R.PicMaxH;
  const std::string engine = RepositoryFile("script/video.js");
  if (engine.empty()) throw EWebAlbumError("The web repository file \"script/video.js\" is missing");
  {
    std::ifstream in(engine, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    c.VideoEngine = ss.str();
  }
  WriteIndexPage(c);
  WriteMenuPage(c);
  WritePresentationPage(c);
  WritePictureData(c);
  WriteAudioScript(c);
  WriteSlideShowScript(c);
  WriteAssets(R);
  WriteStyleSheet(c);
  CopyAudioFiles(R);
  const bool links = fAllSettings.AppearenceSettings.IncludeLinkToOriginal;
  for (size_t i = 0; i < shown.size(); ++i) {
    const TWebPicItem& p = shown[i];
    // The page shows the full-size copy when such copies are made and the normal album picture
    // otherwise.
    const std::string q = links ? StemOf(p.DestFilename) + "_or" + ExtOf(p.DestFilename) : p.DestFilename;
    WriteOriginalPicturePage(c, i, q);
  }
  // Memo texts: a text typed since the last run lies in the temporary folder; an older one lies in
  // the album already (seeded into the stage).
  for (size_t i = 0; i < shown.size(); ++i) {
    TWebPicItem& p = shown[i];
    // MemoFilename may still carry the last run's path, so its bare name is looked up in both
    // places. With no memo the name is empty, both paths end at a folder, and the page is written
    // without text.
    const std::string tempName = fs::path(p.MemoFilename).filename().string();
    const std::string albumName = StemOf(p.DestFilename) + ".txt";
    const std::string temp = WithSlash(TempDir) + tempName;
    const std::string oldInAlbum = R.Stage + WebTreeDisk.Memodir + tempName;
    const std::string target = R.Stage + WebTreeDisk.Memodir + albumName;
    // The path is stored as it will be after the swap, since the stage folder's name is gone by
    // then.
    p.MemoFilename = R.Final + WebTreeDisk.Memodir + albumName;
    // shown is dropped when this method ends; R.List is what CreateAlbum saves and takes the
    // results from.
    R.List[from[i]].MemoFilename = p.MemoFilename;
    std::error_code ec;
    // The newly typed text wins over the one in the album. An empty TempDir is ruled out because
    // the bare name would be looked up in the current directory.
    if (!TempDir.empty() && fs::is_regular_file(temp, ec)) {
      const std::vector<std::string> lines = ReadLines(temp);
      WebWriteLines(target, lines);
      // Deleting waits until the swap is done, so a failed or aborted run does not lose the typed
      // text.
      R.TempMemos.push_back(temp);
      WriteMemoPage(c, i, &lines);
    } else if (fs::is_regular_file(oldInAlbum, ec)) {
      const std::vector<std::string> lines = ReadLines(oldInAlbum);
      // The names differ when the picture got another album name since the last run; the text is
      // then written again under the new one. Otherwise the seeded file is already in place.
      if (oldInAlbum != target) WebWriteLines(target, lines);
      WriteMemoPage(c, i, &lines);
    } else {
      WriteMemoPage(c, i, nullptr);
    }
  }
  WriteQuickLinksPage(c);
}

namespace {

// A new folder beside Target ("<parent>/.<name>.<tag>-XXXXXX").
std::string MakeSibling(const std::string& Target, const char* Tag) {
  // "/w/Trip/" with the tag "zl-new" gives "/w/.Trip.zl-new-" plus six characters. Being in the
  // same parent folder lets the swap be a plain rename and lets hard links work, which both fail
  // across file systems.
  const fs::path t(NoSlash(Target));
  std::string tmpl = (t.parent_path() / ("." + t.filename().string() + "." + Tag + "-XXXXXX")).string();
  // mkdtemp writes the name it found into its argument, so it needs a writable, terminated buffer.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data()))
    throw EWebAlbumError("The folder \"" + t.parent_path().string() + "\" cannot be written: " +
                         std::error_code(errno, std::generic_category()).message());
  return buf.data();
}

// The old album's files as hard links (copies where a link cannot be made); links are never
// written through: every write removes the name first.
void Seed(const fs::path& From, const fs::path& To) {
  // Two error codes are used on purpose: ec belongs to the walk and ends it, while e2 is for a
  // single entry, so a refused hard link does not stop the loop.
  std::error_code ec;
  // A new album has no folder to seed from, which is no error.
  if (!fs::is_directory(From, ec)) return;
  for (fs::recursive_directory_iterator it(From, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path rel = fs::relative(it->path(), From, ec);
    if (ec) break;
    const fs::path dst = To / rel;
    std::error_code e2;
    // Symbolic links are not taken over, so the stage holds nothing that leads outside the album.
    if (it->is_symlink(e2)) continue;
    if (it->is_directory(e2)) {
      // The walk meets a folder before its contents, so the target folder is there when its files
      // are linked.
      fs::create_directories(dst, e2);
    } else if (it->is_regular_file(e2)) {
      fs::create_hard_link(it->path(), dst, e2);
      if (e2) {
        e2.clear();
        // For file systems that refuse hard links. A failure here does end the run, because an
        // already processed picture would be missing from the new album.
        fs::copy_file(it->path(), dst, fs::copy_options::overwrite_existing, e2);
        if (e2) throw EWebAlbumError("The album file \"" + it->path().string() + "\" could not be copied: " + e2.message());
      }
    }
  }
  if (ec) throw EWebAlbumError("The album folder \"" + From.string() + "\" could not be read: " + ec.message());
}

// The mark an album run leaves in its folder: only a folder holding it (and nothing but an album's
// files) is ever renamed, replaced or removed by a later run.
const char* const kAlbumMark = ".zl-webalbum";

// True for a folder an album run made: it holds the mark, and at its top only the pages, the project
// files and the album's sub-folders. An empty folder loses nothing when replaced and counts too when
// EmptyWillDo is set.
bool IsAlbumFolder(const std::string& Dir, bool EmptyWillDo) {
  std::error_code ec;
  const fs::path d(NoSlash(Dir));
  // NoSlash matters for the link test: a path with a trailing slash is resolved through the link
  // and would look like a real folder.
  if (!fs::is_directory(d, ec) || fs::is_symlink(d, ec)) return false;
  if (EmptyWillDo && fs::is_empty(d, ec) && !ec) return true;
  if (!fs::is_regular_file(d / kAlbumMark, ec)) return false;
  static const std::set<std::string> files = {kAlbumMark, "index.htm", "menu.htm", "presentation.htm",
                                              "memoframe.htm"};
  std::set<std::string> dirs;
  for (const char* sub : {WebTreeDisk.Picdir, WebTreeDisk.ThumbDir, WebTreeDisk.ScriptDir, WebTreeDisk.Audiodir,
                          WebTreeDisk.Otherdir, WebTreeDisk.Memodir})
    dirs.insert(NoSlash(sub));
  // Only the top level is checked; the contents of the known sub-folders are not looked at.
  for (fs::directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code e2;
    if (it->is_symlink(e2)) return false;
    if (it->is_directory(e2)) {
      // A folder needs one of the album's own sub-folder names; ending in ".wpf" helps files
      // alone.
      if (!dirs.count(name)) return false;
    } else if (!files.count(name) && Lower(it->path().extension().string()) != ".wpf") {
      return false;
    }
  }
  // A listing that broke off counts as "not an album", since an unseen entry could be someone's
  // file.
  return !ec;
}

}  // namespace

// Runs the whole job in the calling thread: check the folders, seed the stage, write into it, swap
// it in, then take the results over. Up to the swap, the album's settings and picture list are
// only read. Exceptions are turned into a message for OnError, and the stage is removed on each
// way out that did not swap it in.
bool TWebAlbum::CreateAlbum() {
  fCreatingAlbum = true;
  fAborting = false;
  if (OnWizardUpdate) OnWizardUpdate();
  TAlbumSettings& as = fAllSettings.AlbumSettings;
  const std::string newDir = AlbumDirFor(as.OutputDir, as.AlbumTitle);
  std::string stage, errorText;
  std::vector<std::string> unreadable;
  bool ok = false, updated = false;
  std::error_code ec;
  try {
    // A new title: the old folder is renamed (its files kept) or a new album is written beside it.
    bool clearFlags = false;
    // By default the stage is seeded from the folder the album has now; the branches below
    // redirect it when the title or the output folder changed.
    std::string seedFrom = as.AlbumDir, renameFrom;
    // A folder the album did not make (an edited or stale project names any folder) is never
    // renamed, replaced or removed: the run stops before anything is touched.
    if (fs::exists(NoSlash(newDir), ec) && !IsAlbumFolder(newDir, true))
      throw EWebAlbumError("The folder \"" + NoSlash(newDir) +
                           "\" was not made by a web album run or holds other files: it is left as it is and "
                           "no album was written. Choose another title or folder.");
    if (Lower(NoSlash(newDir)) != Lower(NoSlash(as.AlbumDir))) {
      if (!as.AlbumDir.empty() && fs::exists(NoSlash(as.AlbumDir), ec) && !IsAlbumFolder(as.AlbumDir, false))
        throw EWebAlbumError("The album's old folder \"" + NoSlash(as.AlbumDir) +
                             "\" was not made by a web album run or holds other files: it is not renamed or "
                             "removed, and no album was written. Choose another folder to write the album anew.");
      if (!as.AlbumDir.empty() && fs::is_directory(NoSlash(as.AlbumDir), ec)) {
        // Yes keeps the old files and flags, seeds from the old folder and removes that folder
        // after the swap. No, or no callback, writes a separate album and leaves the old folder in
        // place.
        if (OnConfirm && OnConfirm("You modified the Title of your Album, do you just want to Change the folder name?"))
          renameFrom = as.AlbumDir;
        else {
          // The stage will not hold the old album's files, so the flags that say a picture is done
          // no longer apply.
          clearFlags = true;
          seedFrom = newDir;
        }
      } else {
        clearFlags = true;
        seedFrom = newDir;
      }
    }
    if (OnBusy) OnBusy(true);
    fs::create_directories(NoSlash(as.OutputDir), ec);
    // The folder itself is tested rather than the error code or result of the call above, which
    // also returns false when the folder was there already.
    if (!fs::is_directory(NoSlash(as.OutputDir), ec))
      throw EWebAlbumError("The folder \"" + as.OutputDir + "\" cannot be created");
    // From here on the cleanup at the end has something to remove; an error thrown earlier leaves
    // stage empty.
    stage = WithSlash(MakeSibling(newDir, "zl-new"));
    Seed(NoSlash(seedFrom), NoSlash(stage));
    for (const char* sub : {WebTreeDisk.Picdir, WebTreeDisk.ThumbDir, WebTreeDisk.ScriptDir, WebTreeDisk.Audiodir,
                            WebTreeDisk.Otherdir, WebTreeDisk.Memodir}) {
      fs::create_directories(stage + sub, ec);
      if (!fs::is_directory(stage + sub, ec)) throw EWebAlbumError("The folder \"" + stage + sub + "\" cannot be created");
    }
    {
      // The mark is written anew, never through a link to the old album's.
      fs::remove(stage + kAlbumMark, ec);
      std::ofstream mark(stage + kAlbumMark, std::ios::binary | std::ios::trunc);
      mark << "Zarvo Lumigrafter web album folder: made and replaced by the album runs.\n";
      // The flush brings out a write error, such as a full disk, that would otherwise go unseen in
      // the stream's buffer.
      if (!mark.flush()) throw EWebAlbumError("The folder \"" + stage + "\" cannot be written");
    }
    // A renamed album folder holds the project under its old title's name: the album is updated all the same.
    updated = !renameFrom.empty() || fs::is_regular_file(NoSlash(seedFrom) + "/" + ProjectFileName(), ec);
    TRun R;
    R.Stage = stage;
    R.Final = newDir;
    // Copied so that an abort or error leaves the album's own list, flags and names as they were.
    R.List = fWebPicList;
    if (clearFlags)
      for (TWebPicItem& p : R.List) p.AlreadyProcessed = false;
    GetMaxPictureSize(R.PicMaxW, R.PicMaxH);
    R.Bits = FormatRow(fAllSettings.PicSettings.FileFormat).Bits;
    // Given the final folder, not the stage: the paths set here end up in the saved project and in
    // the album.
    PreparePictureList(R.List, newDir);
    PrepareAudioList(R.Audio, newDir);
    ProcessPictures(R);
    if (!fAborting) ProcessThumbnails(R);
    if (!fAborting) {
      WriteSite(R);
      // The album as it is after this run, saved in the album folder with it.
      TWebAlbum after;
      // A second album object carries the state to be saved, so this one need not be changed
      // before the swap has succeeded.
      after.fAllSettings = fAllSettings;
      after.fAllSettings.AlbumSettings.AlbumDir = newDir;
      after.fWebPicList = R.List;
      // A picture left out is tried again by the next run.
      for (size_t i = 0; i < after.fWebPicList.size(); ++i) after.fWebPicList[i].AlreadyProcessed = !R.Unreadable.count(i);
      // Saved into the stage, so the project and the files it describes are swapped in together.
      after.SaveProject(stage + ProjectFileName());
      // The last chance to abort; once the swap begins, no callback runs until it is over.
      ProcessMessages();
    }
    if (!fAborting) {
      // The swap: old album aside, new one into place, old one removed.
      const std::string final_ = NoSlash(newDir);
      std::string aside;
      if (fs::exists(final_, ec)) {
        aside = MakeSibling(newDir, "zl-old");
        // Only the unique name is wanted, so the empty folder is removed to make room for the old
        // album.
        fs::remove(aside, ec);
        fs::rename(final_, aside, ec);
        if (ec) throw EWebAlbumError("The album folder \"" + final_ + "\" could not be replaced: " + ec.message());
      }
      fs::rename(NoSlash(stage), final_, ec);
      if (ec) {
        const std::string why = ec.message();
        // Puts the old album back when the new one cannot take its place. The reason was copied
        // before, because this call overwrites ec.
        if (!aside.empty()) fs::rename(aside, final_, ec);
        throw EWebAlbumError("The album folder \"" + final_ + "\" could not be replaced: " + why);
      }
      // The stage is the album now, so the cleanup below has nothing left to remove.
      stage.clear();
      if (!aside.empty()) fs::remove_all(aside, ec);
      // Tested again right before the removal, as files may have been added to the old folder
      // while the run was going on.
      if (!renameFrom.empty() && IsAlbumFolder(renameFrom, false)) fs::remove_all(NoSlash(renameFrom), ec);
      // The album takes the run's results.
      as.AlbumDir = newDir;
      // Bounded by both lists because the host's callbacks ran in between and could have changed
      // the album's list.
      for (size_t i = 0; i < fWebPicList.size() && i < R.List.size(); ++i) {
        TWebPicItem& p = fWebPicList[i];
        const TWebPicItem& q = R.List[i];
        // A picture that was left out stays unprocessed, and its name goes into the closing
        // message.
        p.AlreadyProcessed = !R.Unreadable.count(i);
        if (R.Unreadable.count(i)) unreadable.push_back(p.CompleteFilename);
        p.Orig_PicWidth = q.Orig_PicWidth;
        p.Orig_PicHeight = q.Orig_PicHeight;
        p.MemoFilename = q.MemoFilename;
        p.DestFilename = q.DestFilename;
        p.DestCompleteFileName = q.DestCompleteFileName;
        p.DestThumbFilename = q.DestThumbFilename;
        p.DestThumbCompleteFileName = q.DestThumbCompleteFileName;
        p.Pic_QualityLevel = q.Pic_QualityLevel;
        p.Thumb_QualityLevel = q.Thumb_QualityLevel;
        p.PicMaxW = q.PicMaxW;
        p.PicMaxH = q.PicMaxH;
        p.ThumbMaxW = q.ThumbMaxW;
        p.ThumbMaxH = q.ThumbMaxH;
        p.TrueColor = q.TrueColor;
        p.Dithered = q.Dithered;
      }
      for (const std::string& m : R.TempMemos) fs::remove(m, ec);
      ok = true;
    }
  } catch (const std::exception& e) {
    errorText = e.what();
  }
  // Reached after an abort and after an error alike, which is how both leave nothing behind in the
  // output folder.
  if (!stage.empty()) fs::remove_all(NoSlash(stage), ec);
  // Closing steps.
  fCreatingAlbum = false;
  // fCreatingAlbum is already false here, so Abort() called from this or a later callback has no
  // effect and cannot turn a finished run into an aborted one.
  if (OnWizardUpdate) OnWizardUpdate();
  if (OnBusy) OnBusy(false);
  // Tested before ok, so an error that comes up after the user aborted is not reported. The second
  // update lets the host see that Aborting() is false again.
  if (fAborting) {
    fAborting = false;
    if (OnWizardUpdate) OnWizardUpdate();
    return false;
  }
  if (!ok) {
    if (OnError) OnError(errorText.empty() ? std::string("The Web Album could not be written") : errorText);
    return false;
  }
  // The bar stays full after a run that succeeded (each pass rewinds it for the next one).
  const int32_t done = std::max<int32_t>(1, static_cast<int32_t>(fWebPicList.size()));
  Progress(done, done);
  if (OnInformation) {
    std::string text = updated ? "The Web Album has been Updated!"
                               : "The Web Album was Created successfully! The project of this album has been "
                                 "automatically saved in the album folder: you can reload it when you want to update "
                                 "changes to your Album";
    if (!unreadable.empty()) {
      text += unreadable.size() == 1 ? "\n\nThis file could not be read and was left out of the album:\n"
                                     : "\n\nThese files could not be read and were left out of the album:\n";
      for (const std::string& f : unreadable) text += "\n" + f;
    }
    OnInformation(text);
  }
  // AlbumDir was set to the new folder after the swap, so this opens the finished site and not the
  // stage.
  if (OnOpenSite) OnOpenSite(as.AlbumDir + "index.htm");
  if (OnFinishProcessing) OnFinishProcessing(this);
  return true;
}
