/*
 * Keeps an editable gradient together with its style, blend mode and preview line, and derives a
 * 256-entry colour and opacity array from it. Changes to these settings end in NotifyListeners,
 * whose handler, registered by Init, aligns locked keys, rebuilds the array, publishes a new
 * snapshot and redraws the attached preview. Other threads can take the snapshot under a lock,
 * while the remaining state has no lock here. Drawing into a target area scales the preview line
 * to that area and hands the work to the base class. Loading tries a short text format first and
 * falls back to the base class's stream reader.
 */
#include "Zarvo_Editor_GradientsTypes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

TZarvoGradient::TZarvoGradient() : TZarvoGradient(std::vector<TColor>{0, 16777215}) {}

TZarvoGradient::TZarvoGradient(const std::vector<TColor>& Colors) : TPrismaCustomColorGradient(Colors) { Init(); }

TZarvoGradient::TZarvoGradient(const std::vector<TColor>& Colors, TGradientPreview* Preview)
    : TPrismaCustomColorGradient(Colors) {
  // Init runs before a preview is attached, so the array and the first snapshot exist by the time
  // the preview is drawn.
  Init();
  WriteAttachedPreview(Preview);
}

// Both callbacks capture this, so they are removed before the object goes. The preview is not
// owned, yet it is written to here: it must still be alive, or have been detached with
// WriteAttachedPreview(nullptr).
TZarvoGradient::~TZarvoGradient() {
  RemoveListener(this);
  if (fGradient_preview) fGradient_preview->OnChange = nullptr;
}

void TZarvoGradient::Init() {
  // The direct call fills the array and the snapshot at once, without waiting for a first change.
  // Passing this to AddListener gives the destructor the key for removal.
  HandleGradientChanged(this);
  AddListener([this](TObject* Sender) { HandleGradientChanged(Sender); }, this);
}

// The lock covers just the copy of the pointer. A reader keeps its snapshot alive and unchanged
// even when the handler publishes a newer one.
std::shared_ptr<const TZarvoGradientSnapshot> TZarvoGradient::Snapshot() const {
  std::lock_guard<std::mutex> g(fSnapshotLock);
  return fSnapshot;
}

void TZarvoGradient::WriteStyle(TPrismaColorGradientStyle Value) {
  fGradient_Style = Value;
  NotifyListeners();
}

void TZarvoGradient::WriteBlendtype(int32_t Value) {
  fGradient_Blendtype = Value;
  NotifyListeners();
}

// Switching the lock on takes effect through the notification: the handler then aligns the two key
// lists.
void TZarvoGradient::WriteLock_Opacity(bool Value) {
  fLock_Opacity = Value;
  NotifyListeners();
}

void TZarvoGradient::SetPreview_Point_Start(TPoint Value) {
  fPreview_Point_Start = Value;
  NotifyListeners();
}

void TZarvoGradient::SetPreview_Point_End(TPoint Value) {
  fPreview_Point_End = Value;
  NotifyListeners();
}

// Sets both ends before one notification, so listeners do not see a line with one new and one old
// end.
void TZarvoGradient::SetPreview_Points(TPoint Value_Start, TPoint Value_End) {
  fPreview_Point_Start = Value_Start;
  fPreview_Point_End = Value_End;
  NotifyListeners();
}

// The old preview is released first, so it can no longer call into this gradient. Passing null
// only detaches.
void TZarvoGradient::WriteAttachedPreview(TGradientPreview* Preview) {
  if (fGradient_preview) fGradient_preview->OnChange = nullptr;
  fGradient_preview = Preview;
  if (!Preview) return;
  Preview->OnChange = [this](TObject* Sender) { Handle_PreviewPointsChanged(Sender); };
  const int32_t g = Preview->GripSize();
  fPreview_Point_Start = {g, g};
  // The default line runs corner to corner, set in by the grip size: a width of 100 with g = 5
  // gives X from 5 to 94.
  fPreview_Point_End = {Preview->Width() - g - 1, Preview->Height() - g - 1};
  if (!Preview->HasLine()) Preview->SetLine(fPreview_Point_Start, fPreview_Point_End);
  RefreshPreview();
}

void TZarvoGradient::Handle_PreviewPointsChanged(TObject*) {
  if (!fGradient_preview) return;
  fGradient_preview->GetLine(fPreview_Point_Start, fPreview_Point_End);
  NotifyListeners();
}

namespace {

// Scales a preview coordinate to the target area: 50 in a preview of 200 becomes 300 in an area
// 800 wide that starts at 100. An empty preview gives the area's start and avoids a division by
// zero.
int32_t MapCoord(int32_t v, int32_t PreviewSize, int32_t AreaSize, int32_t AreaStart) {
  if (PreviewSize <= 0) return AreaStart;
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(v) / PreviewSize * AreaSize + AreaStart));
}

}  // namespace

TPoint TZarvoGradient::GetPointStart(const TRect& A) const {
  // Without a preview both points are (0, 0), which Render turns into a line one pixel long
  // pointing down.
  if (!fGradient_preview) return {0, 0};
  return {MapCoord(fPreview_Point_Start.X, fGradient_preview->Width(), A.Width(), A.Left),
          MapCoord(fPreview_Point_Start.Y, fGradient_preview->Height(), A.Height(), A.Top)};
}

TPoint TZarvoGradient::GetPointEnd(const TRect& A) const {
  if (!fGradient_preview) return {0, 0};
  return {MapCoord(fPreview_Point_End.X, fGradient_preview->Width(), A.Width(), A.Left),
          MapCoord(fPreview_Point_End.Y, fGradient_preview->Height(), A.Height(), A.Top)};
}

// Area fixes where the gradient line lies and ClipRect which pixels are written, so a part can be
// redrawn without moving the gradient. The unnamed flag has no effect.
void TZarvoGradient::DrawToBMP(TBitmap& bmp, const TRect& ClipRect, const TRect& Area, bool,
                               TPrismaColorGradientOptions Options, int32_t Iterations) const {
  Draw(bmp, ClipRect, GetPointStart(Area), GetPointEnd(Area), fGradient_Style, fDithered, Options, Iterations);
}

void TZarvoGradient::BlendToBMP(TBitmap& bmp, const TRect& ClipRect, const TRect& Area, bool,
                                TPrismaColorGradientOptions Options, int32_t Iterations) const {
  Blend_Custom(fGradient_Blendtype, bmp, ClipRect, GetPointStart(Area), GetPointEnd(Area), fGradient_Style, fDithered,
               Options, Iterations);
}

void TZarvoGradient::MakePreviewToBMP(TBitmap& bmp, bool UseBlendMode, TPoint s, TPoint e) const {
  MakePreview(bmp, UseBlendMode, s, e, fGradient_Style);
}

void TZarvoGradient::MakePreview(TBitmap& bmp, bool UseBlendMode, TPoint s, TPoint e,
                                 TPrismaColorGradientStyle Style) const {
  const int32_t bm = UseBlendMode ? fGradient_Blendtype : 0;
  const TRect all{0, 0, bmp.Width(), bmp.Height()};
  // RenderBitmap draws nothing in other formats, so such a bitmap is converted first.
  if (bmp.PixelFormat() != pf24bit && bmp.PixelFormat() != pf32bit) bmp.SetPixelFormat(pf24bit);
  // Without fPreview_ApplyBlend the colours are drawn solid, and neither opacity nor blend mode
  // shows.
  if (!fPreview_ApplyBlend) {
    Draw(bmp, all, s, e, Style, false, 0, 1);
    return;
  }
  // A checkerboard shows through the transparent parts.
  const int32_t side = std::max(1, static_cast<int32_t>(std::nearbyint(std::min(bmp.Width(), bmp.Height()) / 10.0)));
  const int32_t bpp = bmp.PixelFormat() == pf32bit ? 4 : 3;
  for (int32_t y = 0; y < bmp.Height(); ++y) {
    auto* p = static_cast<uint8_t*>(bmp.ScanLine(y));
    for (int32_t x = 0; x < bmp.Width(); ++x, p += bpp) {
      // Squares alternate by the parity of column plus row: with side = 10, x = 25 and y = 10 give
      // 2 + 1 = 3, the grey square. A side of at least 1 keeps tiny bitmaps from dividing by zero.
      const uint8_t v = ((x / side + y / side) % 2 == 0) ? 255 : 128;
      p[0] = p[1] = p[2] = v;
    }
  }
  Blend_Custom(bm, bmp, all, s, e, Style, false, 0, 1);
}

void TZarvoGradient::MakePreviewToBMP_Linear(TBitmap& bmp, bool UseBlendMode) const {
  MakePreview(bmp, UseBlendMode, {0, 0}, {bmp.Width() - 1, 0}, pgsLinear);
}

// The list named by fNotifyier leads and the other follows, first in key count, then in position.
// With any other value of fNotifyier neither list changes.
void TZarvoGradient::SyncLockedKeys() {
  TPrismaGradientKeyList& ck = Color().Keys();
  TPrismaGradientKeyList& ok = Opacity().Keys();
  const int32_t nc = ck.Count(), no = ok.Count();
  if (nc != no) {
    if (fNotifyier == gn_Opacity) {
      std::vector<int32_t> v(static_cast<size_t>(no));
      // Colours keep their values by index, surplus ones are dropped and new ones are 0, black.
      // With 3 opacity keys and 2 colours, the third colour is black.
      for (int32_t i = 0; i < no; ++i) v[static_cast<size_t>(i)] = i < nc ? ck.GetKey(i)->Value() : 0;
      ck.Define(v, no - 1);
    } else if (fNotifyier == gn_Color) {
      std::vector<int32_t> v(static_cast<size_t>(nc));
      // Added opacity keys get 255, so new colours start fully opaque.
      for (int32_t i = 0; i < nc; ++i) v[static_cast<size_t>(i)] = i < no ? ok.GetKey(i)->Value() : 255;
      ok.Define(v, nc - 1);
    }
  }
  // The counts are read again because Define may just have changed one list.
  const int32_t n = std::min(ck.Count(), ok.Count());
  if (fNotifyier == gn_Opacity)
    for (int32_t i = 0; i < n; ++i) ck.GetKey(i)->SetPosition(ok.GetKey(i)->Position());
  else if (fNotifyier == gn_Color)
    for (int32_t i = 0; i < n; ++i) ok.GetKey(i)->SetPosition(ck.GetKey(i)->Position());
}

void TZarvoGradient::HandleGradientChanged(TObject*) {
  // Ends the nested calls that the synchronisation below sets off through the listeners.
  if (fSyncing) return;
  if (fLock_Opacity) {
    // The handler's own changes must not call it again.
    fSyncing = true;
    BeginUpdate();
    try {
      SyncLockedKeys();
    } catch (...) {
      EndUpdate();
      fSyncing = false;
      throw;
    }
    // EndUpdate comes before the flag is cleared, so a notification it sends still finds fSyncing
    // set. The catch block keeps the same order.
    EndUpdate();
    fSyncing = false;
  }
  TBitmap row;
  // The loop below steps 3 bytes per pixel, so the row must be 24-bit.
  row.SetPixelFormat(pf24bit);
  row.SetSize(256, 3);
  Draw(row, {0, 0, 256, 3}, {0, 0}, {255, 0}, pgsLinear, false, 0, 1);
  TPrismaOpacityArray op(256);
  Opacity().GetOpacities(op, 0, 1, 255);
  const auto* p = static_cast<const uint8_t*>(row.ScanLine(0));
  for (size_t i = 0; i < 256; ++i, p += 3) {
    fGradient_Array[i].Color.rgbtBlue = p[0];
    fGradient_Array[i].Color.rgbtGreen = p[1];
    fGradient_Array[i].Color.rgbtRed = p[2];
    fGradient_Array[i].Opacity = op[i];
  }
  // The snapshot is filled completely before the lock is taken, so readers get either the old one
  // or the finished new one.
  auto snap = std::make_shared<TZarvoGradientSnapshot>();
  snap->Array = fGradient_Array;
  snap->Blendtype = fGradient_Blendtype;
  {
    std::lock_guard<std::mutex> g(fSnapshotLock);
    fSnapshot = std::move(snap);
  }
  RefreshPreview();
}

void TZarvoGradient::RefreshPreview() {
  if (!fGradient_preview || fGradient_preview->Width() <= 0 || fGradient_preview->Height() <= 0) return;
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(fGradient_preview->Width(), fGradient_preview->Height());
  MakePreviewToBMP(bmp, true, fPreview_Point_Start, fPreview_Point_End);
  // bmp ends with this call, so ShowPicture must not hold on to a reference to it.
  fGradient_preview->ShowPicture(bmp);
}

void TZarvoGradient::SaveToFile(const std::string& FileName) { TPrismaCustomColorGradient::SaveToFile(FileName); }

namespace {

// Accepts one whole number with spaces or tabs around it: "12 " gives 12, "12a" fails. Value is
// written only on success.
bool ParseInt(const std::string& Line, int64_t& Value) {
  size_t b = 0, e = Line.size();
  while (b < e && (Line[b] == ' ' || Line[b] == '\t')) ++b;
  while (e > b && (Line[e - 1] == ' ' || Line[e - 1] == '\t')) --e;
  // from_chars does not accept a leading plus sign.
  if (b < e && Line[b] == '+') ++b;
  if (b == e) return false;
  // Parsing into 32 bits makes larger numbers fail, although Value is wider.
  int32_t v = 0;
  const auto r = std::from_chars(Line.data() + b, Line.data() + e, v);
  if (r.ec != std::errc() || r.ptr != Line.data() + e) return false;
  Value = v;
  return true;
}

// CR, LF and CR LF each end one line. Empty lines are kept, because the parser finds its values by
// line number; a final line break adds no empty line.
std::vector<std::string> SplitLines(const std::string& s) {
  std::vector<std::string> lines;
  size_t b = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\r' && s[i] != '\n') continue;
    lines.push_back(s.substr(b, i - b));
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    b = i + 1;
  }
  if (b < s.size()) lines.push_back(s.substr(b));
  return lines;
}

}  // namespace

// Reads a key count, a blend type and then five lines per key: red, green, blue, distance and
// transparency in percent. Out is written only when everything has parsed.
bool TZarvoGradient::ParseTextFormat(const std::string& Bytes, TTextGradient& Out) {
  // A chunk file starts with its 4-character id: its first line is never shorter than that.
  const size_t firstEnd = Bytes.find_first_of("\r\n");
  if ((firstEnd == std::string::npos ? Bytes.size() : firstEnd) >= 4) return false;
  const std::vector<std::string> lines = SplitLines(Bytes);
  TTextGradient g;
  int64_t count = 0, bt = 0;
  if (lines.size() < 2 || !ParseInt(lines[0], count) || count < 0 || !ParseInt(lines[1], bt)) return false;
  g.Blendtype = static_cast<int32_t>(bt);
  // The first line has at most 3 characters here, so count cannot exceed 999 and the product stays
  // small. Extra lines at the end are allowed.
  if (static_cast<size_t>(count) * 5 + 2 > lines.size()) return false;
  int64_t total = 0, origin = 0;
  for (int64_t k = 0; k < count; ++k) {
    int64_t v[5];
    for (int32_t j = 0; j < 5; ++j)
      if (!ParseInt(lines[static_cast<size_t>(2 + k * 5 + j)], v[j])) return false;
    const auto color = static_cast<TColor>((v[0] & 255) + (v[1] & 255) * 256 + (v[2] & 255) * 65536);
    // Distances add up, ten units each: 5, 20 and 30 give totals of 50, 250 and 550, hence
    // positions 0, 200 and 500.
    total += 10 * v[3];
    // The first key is the origin, so the keys start at 0 whatever its own distance.
    if (k == 0) origin = total;
    const auto pos = static_cast<int32_t>(std::clamp<int64_t>(total - origin, 0, 999));
    // The file stores transparency, so it is inverted: 25 gives 75 * 2.56 = 192 and 100 gives 0.
    const auto opacity = static_cast<int32_t>(std::nearbyint((100 - static_cast<double>(v[4])) * 2.56));
    g.ColorKeys.emplace_back(pos, color);
    g.OpacityKeys.emplace_back(pos, opacity);
  }
  Out = std::move(g);
  return true;
}

void TZarvoGradient::LoadFromFile(const std::string& FileName, int32_t) {
  std::error_code ec;
  // A missing file leaves the gradient as it was, without an error.
  if (!std::filesystem::exists(FileName, ec)) return;
  TMemoryStream ms;
  ms.LoadFromFile(FileName);
  const std::string bytes(static_cast<const char*>(ms.Memory()), static_cast<size_t>(ms.Size()));
  TTextGradient t;
  if (ParseTextFormat(bytes, t)) {
    BeginUpdate();
    // The field is set directly instead of through WriteBlendtype, which would notify before the
    // keys are replaced.
    fGradient_Blendtype = t.Blendtype;
    TPrismaGradientKeyList& ck = Color().Keys();
    TPrismaGradientKeyList& ok = Opacity().Keys();
    ck.Clear();
    ok.Clear();
    for (const auto& [pos, color] : t.ColorKeys) {
      TPrismaGradientKey* k = ck.Add();
      k->SetPosition(pos);
      k->SetValue(static_cast<int32_t>(color));
    }
    for (const auto& [pos, opacity] : t.OpacityKeys) {
      TPrismaGradientKey* k = ok.Add();
      k->SetPosition(pos);
      k->SetValue(opacity);
    }
    EndUpdate();
    return;
  }
  // The base reader must see the file from its first byte, so the stream is rewound.
  ms.SetPosition(0);
  TPrismaCustomColorGradient::LoadFromStream(ms, 0);
  if (Name().empty()) SetName(PrismaFileTitle(FileName));
}
