// The album model, its layout sizes and the album project file.
#include "WebAlbum.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "editor/core/Zarvo_types.h"
#include "platform/CodePage.h"
#include "platform/FreeNames.h"

namespace fs = std::filesystem;

// Same order as the sizes in GetScreenSize. Project files store the choice as its number, so a new
// order would change the meaning of saved albums.
const char* const WebDisplaySettingsNames[6] = {"640 x 480 pixels",   "800 x 600 pixels",   "1024 x 768 pixels",
                                                "1152 x 864 pixels",  "1280 x 1024 pixels", "1600 x 1280 pixels"};
const char* const WebFileFormatNames[7] = {"Jpeg for Slow Internet", "Jpeg for Fast Internet", "Gif dithered",
                                           "Gif not dithered",       "PNG true color",         "PNG 8 bit",
                                           "BMP"};
const char* const WebOrientationNames[2] = {"Vertical", "Horizontal"};
const char* const WebTextureModeNames[6] = {"Use Everywhere",
                                            "Thumbs Frame Only",
                                            "Picture frame Only  (including Navigator)",
                                            "Picture frame Only (except Navigator)",
                                            "Both Picture and Thumbs frames",
                                            "Don't Use"};
const char* const WebBackgroundModeNames[4] = {"White ->Back Color", "White ->Font Color", "Font Color -> Back Color",
                                               "Back Color -> Font Color"};

// Every folder ends in a slash, so a file name can be appended directly.
const TWebTree WebTreeLinks = {"web-album/", "pictures/", "thumbnails/", "script/", "audio/", "other/", "memos/"};
// Copied from WebTreeLinks when the program starts, so it has to stay below it in this file.
const TWebTree WebTreeDisk = WebTreeLinks;

namespace {

// The default output folder, the counterpart of the design's drive root.
const char* const kDefaultOutputDir = "/";

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2, 3.5 gives 4.
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// An empty folder stays empty; a slash added to it would turn a relative name into one at the
// root.
std::string WithSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

}  // namespace

std::string WebSafeName(const std::string& Text) {
  // An album is copied to FAT and NTFS drives and network shares: no character any of them refuses
  // (nor "&" and ",", which break links and lists), no trailing dot, no device name.
  std::string s = SpacesToUnderscores(Text);
  // Works byte by byte; the bytes of non-ASCII UTF-8 letters match none of these tests and stay.
  // "a/b:c" becomes "a_b_c".
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|&,", c)) c = '_';
  // Also makes sure there is a last character for the back() below.
  if (s.empty() || s == "." || s == "..") s = "_";
  while (s.back() == '.') s.back() = '_';
  // Windows reserves device names with any extension, so only the part before the first dot is
  // compared, in capitals: "con.txt" becomes "_con.txt" and "lpt1.jpg" becomes "_lpt1.jpg".
  std::string device = s.substr(0, s.find('.'));
  for (char& c : device) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const std::set<std::string> devices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  const bool numbered = device.size() == 4 && (device.rfind("COM", 0) == 0 || device.rfind("LPT", 0) == 0) &&
                        std::isdigit(static_cast<unsigned char>(device[3]));
  if (devices.count(device) || numbered) s = "_" + s;
  return s;
}

// The file's time in days with the time of day as the fraction: 43200 seconds after the clock's
// epoch give 25569.5. A missing file gives 0, and so does one whose existence cannot be checked,
// since the error goes into ec and is not thrown.
double WebFileDateTime(const std::string& FileName) {
  std::error_code ec;
  if (!fs::exists(FileName, ec)) return 0;
  const auto t = GetFileDateTime(FileName);
  const double secs = std::chrono::duration<double>(t.time_since_epoch()).count();
  return secs / 86400.0 + 25569.0;
}

// Dates are compared as this text, so a date read back from a project equals the one taken from
// the file. With five digits before the point, 15 digits leave ten decimals, about 9 microseconds.
// The decimal sign follows the C locale, and TLines::Float reads either.
std::string WebDateTimeText(double DateTime) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", DateTime);
  return buf;
}

// ------------------------------------------------------------------ model

TWebAlbum::TWebAlbum() { SetDefaultSettings(); }
TWebAlbum::~TWebAlbum() = default;

void TWebAlbum::SetDefaultSettings() {
  // Filled as a fresh value and then put in place whole, so settings not named here return to
  // their initial values too.
  TAllSettings s;
  s.AlbumSettings.OutputDir = kDefaultOutputDir;
  s.AlbumSettings.AlbumTitle = "My Album";
  s.AlbumSettings.AlbumDir = AlbumDirFor(s.AlbumSettings.OutputDir, s.AlbumSettings.AlbumTitle);
  s.ThumbSettings.Size = 150;
  s.AppearenceSettings.Thumbnail.Fontname = "Arial";
  s.AppearenceSettings.Thumbnail.Fontsize = 16;
  s.AppearenceSettings.Thumbnail.FontColor = 0xFFFFFF;
  s.AppearenceSettings.Thumbnail.BackColor = 0x000000;
  fAllSettings = std::move(s);
  // The output folder has just gone back to the built-in default, so the host's folder is applied
  // again.
  if (!InitialWebOutputDir.empty()) SetInitialWebOutputDir(InitialWebOutputDir);
}

std::string TWebAlbum::AlbumDirFor(const std::string& OutputDir, const std::string& Title) const {
  // "/home/a" with the title "Trip" gives "/home/a/Trip/"; only the title is made safe, the output
  // folder is taken as it is.
  return WithSlash(OutputDir) + WebSafeName(Title) + "/";
}

void TWebAlbum::SetInitialWebOutputDir(const std::string& Value) {
  InitialWebOutputDir = WithSlash(Value);
  TAlbumSettings& a = fAllSettings.AlbumSettings;
  // Only an output folder nobody chose yet follows the host's default.
  if (a.OutputDir == kDefaultOutputDir) {
    // From here on the folder differs from the built-in default, so a later call with another
    // folder changes InitialWebOutputDir alone. AlbumDir is derived from both values and has to
    // follow.
    a.OutputDir = InitialWebOutputDir;
    a.AlbumDir = AlbumDirFor(a.OutputDir, a.AlbumTitle);
  }
}

// State is 3 for a file not in the list (Index -1), 2 when its date matches the entry, 1 when only
// its size does, 0 when neither does. The name must match exactly, and the first entry bearing it
// decides.
void TWebAlbum::GetPictureState(const std::string& FileName, int32_t& State, int32_t& Index) const {
  State = 3;
  Index = -1;
  for (size_t i = 0; i < fWebPicList.size(); ++i) {
    if (fWebPicList[i].CompleteFilename != FileName) continue;
    Index = static_cast<int32_t>(i);
    const TWebPicItem& p = fWebPicList[i];
    if (WebDateTimeText(WebFileDateTime(FileName)) == WebDateTimeText(p.DateTime))
      State = 2;
    else if (GetFileSize64(FileName) == p.Filesize)
      State = 1;
    else
      State = 0;
    return;
  }
}

bool TWebAlbum::PictureFileUnchanged(const TWebPicItem& Picture, const std::string& FileName) const {
  // The size is not looked at: a file counts as unchanged by its name and date alone.
  return FileName == Picture.CompleteFilename &&
         WebDateTimeText(WebFileDateTime(FileName)) == WebDateTimeText(Picture.DateTime);
}

void TWebAlbum::ClearProcessedFlags() {
  for (TWebPicItem& p : fWebPicList) p.AlreadyProcessed = false;
}

void TWebAlbum::SetPictureSettings(TDisplaysettings MinDisplay, TFileFormatsettings FileFormat) {
  // While CopyingSettings is set the call changes nothing, neither settings nor flags.
  if (CopyingSettings) return;
  TPicSettings& s = fAllSettings.PicSettings;
  // Compared before the new values go in. Setting the same values again keeps the AlreadyProcessed
  // flags; a real change clears them for the whole list, as it concerns every picture.
  const bool changed = s.MinDisplay != MinDisplay || s.FileFormat != FileFormat;
  s.MinDisplay = MinDisplay;
  s.FileFormat = FileFormat;
  if (changed) ClearProcessedFlags();
}

void TWebAlbum::SetThumbSettings(TOrientationSettings Orientation, int32_t Size) {
  if (CopyingSettings) return;
  TThumbSettings& s = fAllSettings.ThumbSettings;
  const bool changed = s.Orientation != Orientation || s.Size != Size;
  s.Orientation = Orientation;
  s.Size = Size;
  if (changed) ClearProcessedFlags();
}

// Appends without looking for an earlier entry of the same file; GetPictureState tells a caller
// whether there is one. The thumbnail starts out with the picture itself as its source.
void TWebAlbum::AddPicture(const std::string& FileName) {
  const fs::path p(FileName);
  TWebPicItem it;
  it.FileName = p.filename().string();
  it.CompleteFilename = FileName;
  it.Path = WithSlash(p.parent_path().string());
  it.Filesize = GetFileSize64(FileName);
  it.DateTime = WebFileDateTime(FileName);
  it.AlreadyProcessed = false;
  it.ThumbFileName = it.FileName;
  it.ThumbCompleteFilename = it.CompleteFilename;
  // Each picture has a memo name of its own, even where two source names map to one.
  const std::string stem = WebSafeName(p.stem().string());
  // The function passed in answers whether a name is taken. It compares names without their
  // folder, so two pictures called "a.jpg" from different folders cannot share a memo.
  const std::string memo = FirstFreeName(stem, ".txt", [&](const std::string& m) {
    return std::any_of(fWebPicList.begin(), fWebPicList.end(),
                       [&](const TWebPicItem& q) { return fs::path(q.MemoFilename).filename().string() == m; });
  });
  it.MemoFilename = WithSlash(TempDir) + memo;
  // The title keeps the name as it was; only the memo's file name is made safe.
  it.Title = p.stem().string();
  it.NeedRotation = rmNoRotation;
  it.NeedQuickFix = false;
  fWebPicList.push_back(std::move(it));
}

void TWebAlbum::CheckPicturesOnDisk() {
  for (TWebPicItem& p : fWebPicList) {
    std::error_code ec;
    if (!fs::exists(p.CompleteFilename, ec)) {
      // A missing picture stays in the list with its last known date and size.
      p.AlreadyProcessed = false;
    } else if (!PictureFileUnchanged(p, p.CompleteFilename)) {
      // The entry takes the new date and size, so the next check finds the file unchanged; the
      // cleared flag is what still tells of the change.
      p.DateTime = WebFileDateTime(p.CompleteFilename);
      p.Filesize = GetFileSize64(p.CompleteFilename);
      p.AlreadyProcessed = false;
    }
  }
}

// ------------------------------------------------------------------ layout sizes

void TWebAlbum::GetScreenSize(int32_t& W, int32_t& H) const {
  static const int32_t sizes[6][2] = {{640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1280, 1024}, {1600, 1280}};
  // Keeps the index inside the table whatever value the setting holds.
  const int32_t i = std::clamp<int32_t>(fAllSettings.PicSettings.MinDisplay, 0, 5);
  W = sizes[i][0];
  H = sizes[i][1];
}

int32_t TWebAlbum::GetMemoFrameWidth() const {
  if (!fAllSettings.AppearenceSettings.ShowMemo) return 0;
  int32_t w, h;
  GetScreenSize(w, h);
  // 640 wide gives 51 + 150 = 201, 1600 wide gives 128 + 150 = 278; the limit of 320 would matter
  // only for a wider screen size.
  return std::min(RoundEven(w * 0.08) + 150, 320);
}

int32_t TWebAlbum::GetTitleLineHeight() const {
  // Font size 12 gives 14.4, rounded to 14.
  return RoundEven(fAllSettings.AppearenceSettings.Page.Fontsize * 1.2);
}

void TWebAlbum::GetMaxPictureSize(int32_t& W, int32_t& H) const {
  int32_t sw, sh;
  GetScreenSize(sw, sh);
  const int32_t memo = GetMemoFrameWidth();
  const int32_t size = fAllSettings.ThumbSettings.Size;
  // The thumbnails take width in the vertical layout and height in the horizontal one. With 1024 x
  // 768, thumbnails of 150 and no memo, vertical leaves 814 x 508 and horizontal 1014 x 318;
  // thumbnail titles at font size 12 take another 36 from that height.
  if (fAllSettings.ThumbSettings.Orientation == osVert) {
    W = sw - (memo + size + 60);
    H = sh - 260;
  } else {
    W = sw - (memo + 10);
    H = sh - (size + 300 +
              (fAllSettings.AppearenceSettings.IncludeThumbsTitles
                   ? RoundEven(fAllSettings.AppearenceSettings.Page.Fontsize * 3.0)
                   : 0));
  }
}

int32_t TWebAlbum::GetThumbBoxHeight(const TWebPicItem& Picture) const {
  const int32_t size = fAllSettings.ThumbSettings.Size;
  // The limit counts UTF-8 bytes, so accented letters reach it sooner. A size of 150 gives 142 for
  // a short title and 139 for a long one.
  return Picture.Title.size() <= 100 ? RoundEven(size * 0.95) : RoundEven(size * 0.925);
}

// ------------------------------------------------------------------ project file

std::string TWebAlbum::ProjectFileName() const { return WebSafeName(fAllSettings.AlbumSettings.AlbumTitle) + ".wpf"; }

namespace {

const char* const kFirstLine = "Web Project Format";
// Has to agree with the two version numbers ProjectText writes below it: the loader chooses the
// fields by the numbers, but compares this text to decide whether the AlreadyProcessed flags may
// stay.
const char* const kVersionLine = "v. 1.5";

std::string B(bool v) { return v ? "1" : "0"; }

// A cursor over the lines of a project file. Each read takes one line and moves on; a missing or
// unfit line throws EWebProjectError naming its line, counted from 1.
class TLines {
public:
  explicit TLines(std::vector<std::string> L) : fLines(std::move(L)) {}
  size_t Size() const { return fLines.size(); }
  size_t Pos() const { return fPos; }
  void Seek(size_t Pos) { fPos = Pos; }
  // The reference points into the line list, so it stays good while this object lives, also after
  // further reads.
  const std::string& Text() {
    if (fPos >= fLines.size())
      throw EWebProjectError("The web project ends too early (line " + std::to_string(fPos + 1) + " is missing)");
    return fLines[fPos++];
  }
  void Skip() { (void)Text(); }
  int64_t Int64() {
    // Noted before Text() moves on, so that the message names the line that was read.
    const size_t line = fPos + 1;
    const std::string& s = Text();
    int64_t v = 0;
    const char* b = s.data();
    const char* e = s.data() + s.size();
    while (b < e && *b == ' ') ++b;
    // from_chars takes neither leading spaces nor a plus sign, so both are passed over first.
    if (b < e && *b == '+') ++b;
    const auto r = std::from_chars(b, e, v);
    // The whole rest of the line must be the number: " 12" reads as 12, while "12 " and an empty
    // line are errors.
    if (r.ec != std::errc() || r.ptr != e || b == e)
      throw EWebProjectError("Line " + std::to_string(line) + " of the web project is not a number: \"" +
                             s.substr(0, 40) + "\"");
    return v;
  }
  int32_t Int() {
    const size_t line = fPos + 1;
    const int64_t v = Int64();
    // Checked before the cast, which would otherwise turn a large number into a different one
    // without notice.
    if (v < INT32_MIN || v > INT32_MAX)
      throw EWebProjectError("Line " + std::to_string(line) + " of the web project holds a number out of range");
    return static_cast<int32_t>(v);
  }
  template <class E>
  E Enum(int32_t Count) {
    const size_t line = fPos + 1;
    const int32_t v = Int();
    // Count is the number of choices, so with 4 the values 0 to 3 pass. No number outside the list
    // gets turned into an enum value.
    if (v < 0 || v >= Count)
      throw EWebProjectError("Line " + std::to_string(line) + " of the web project holds an unknown choice (" +
                             std::to_string(v) + ")");
    return static_cast<E>(v);
  }
  bool Bool() { return Int() != 0; }
  // Dates written with "," or "." read alike.
  double Float() {
    const size_t line = fPos + 1;
    std::string s = Text();
    // from_chars knows only the point, whatever the locale: "45000,5" is read as 45000.5.
    std::replace(s.begin(), s.end(), ',', '.');
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars also accepts "inf" and "nan", hence the test for a finite value.
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v))
      throw EWebProjectError("Line " + std::to_string(line) + " of the web project is not a date");
    return v;
  }
  // Gives 0 as well when Seek went past the end, where the plain subtraction would wrap round to a
  // huge number.
  size_t Remaining() const { return fPos < fLines.size() ? fLines.size() - fPos : 0; }

private:
  std::vector<std::string> fLines;
  size_t fPos = 0;
};

// Checks the shape of the sequences: the lead byte gives the length, and the bytes after it must
// be continuation bytes. The code page's "é" (0xE9) followed by "t" announces three bytes, but "t"
// continues nothing, so the text is not UTF-8. Plain ASCII passes.
bool IsValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The length is tested first, so the loop below never reads past the end.
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

// The format has no keys: a value is known by its line alone, so each push here must match the
// read at the same place in LoadProjectFromText. A new value needs a higher version and a version
// test in the loader, or older files would be read out of step.
std::string TWebAlbum::ProjectText() const {
  std::vector<std::string> L;
  auto I = [](int64_t v) { return std::to_string(v); };
  L.push_back(kFirstLine);
  L.push_back(kVersionLine);
  // Major and minor version, read back as 1.5.
  L.push_back("1");
  L.push_back("5");
  L.push_back("Published Pictures");
  L.push_back(I(static_cast<int64_t>(fWebPicList.size())));
  // Each picture takes 26 lines; the loader uses that number to check the count above, so a line
  // added here changes blockLines too.
  for (const TWebPicItem& p : fWebPicList) {
    L.push_back(B(p.AlreadyProcessed));
    L.push_back(WebDateTimeText(p.DateTime));
    L.push_back(I(p.Filesize));
    L.push_back(p.FileName);
    L.push_back(p.CompleteFilename);
    L.push_back(p.Path);
    L.push_back(p.ThumbFileName);
    L.push_back(p.ThumbCompleteFilename);
    L.push_back(p.DestFilename);
    L.push_back(p.DestCompleteFileName);
    L.push_back(p.DestThumbFilename);
    L.push_back(p.DestThumbCompleteFileName);
    L.push_back(p.MemoFilename);
    L.push_back(p.Title);
    L.push_back(I(p.Pic_QualityLevel));
    L.push_back(I(p.Thumb_QualityLevel));
    L.push_back(I(p.PicMaxW));
    L.push_back(I(p.PicMaxH));
    L.push_back(I(p.ThumbMaxW));
    L.push_back(I(p.ThumbMaxH));
    L.push_back(B(p.TrueColor));
    L.push_back(B(p.Dithered));
    L.push_back(I(p.Orig_PicWidth));
    L.push_back(I(p.Orig_PicHeight));
    // This line and the next are the two that the shorter blocks of 24 lines lack.
    L.push_back(I(p.NeedRotation));
    L.push_back(B(p.NeedQuickFix));
  }
  const TAllSettings& s = fAllSettings;
  // The loader passes over section titles without reading them, but each must take up exactly one
  // line.
  L.push_back("Album Settings");
  L.push_back(s.AlbumSettings.OutputDir);
  L.push_back(s.AlbumSettings.AlbumTitle);
  L.push_back(s.AlbumSettings.AlbumDir);
  L.push_back(s.AlbumSettings.AuthorCopyright);
  L.push_back("Picture Settings");
  L.push_back(I(s.PicSettings.MinDisplay));
  L.push_back(I(s.PicSettings.FileFormat));
  L.push_back("Thumbnail Settings");
  L.push_back(I(s.ThumbSettings.Orientation));
  L.push_back(I(s.ThumbSettings.Size));
  L.push_back("Audio Settings");
  // Four lines follow for each piece of music; the loader checks this count against the lines
  // left.
  L.push_back(I(static_cast<int64_t>(s.AudioSettings.MusicList.size())));
  for (const TWebAudioItem& a : s.AudioSettings.MusicList) {
    L.push_back(a.FileName);
    L.push_back(a.CompleteFilename);
    L.push_back(a.DestFilename);
    L.push_back(a.DestCompleteFileName);
  }
  const TAppearenceSettings& a = s.AppearenceSettings;
  // Two titles in a row, matched by two Skip calls in the loader.
  L.push_back("Appearence Settings");
  L.push_back("Page settings");
  L.push_back(a.Page.Fontname);
  L.push_back(I(a.Page.Fontsize));
  L.push_back(I(a.Page.FontColor));
  L.push_back(I(a.Page.BackColor));
  L.push_back(a.Page.BackTexturefile);
  L.push_back(a.Presentation_Picture_file);
  L.push_back(a.Presentation_text1);
  L.push_back(a.Presentation_text2);
  L.push_back(I(a.TextureMode));
  L.push_back(B(a.ShowMemo));
  L.push_back(B(a.FitPictoScreen));
  L.push_back(B(a.TextureisColored));
  L.push_back(B(a.IncludeThumbsTitles));
  // From here on the values follow the order in which versions 1.1, 1.3, 1.4 and 1.5 added them,
  // so an older file simply ends sooner.
  L.push_back(B(a.IncludeExifInfos));
  L.push_back(B(a.ThumbsHaveBorders));
  L.push_back(B(a.ThumbsHaveBackground));
  L.push_back(I(a.ThumbBackgroundMode));
  L.push_back(B(a.PicsHaveBackground));
  L.push_back(I(a.PicBackgroundMode));
  L.push_back(B(a.IncludeLinkToOriginal));
  L.push_back(B(a.CleanUnusedFiles));
  L.push_back(B(a.HasSlideShow));
  L.push_back(B(a.ThumbsHaveShadow));
  L.push_back(B(a.PicsHaveShadow));
  std::string text;
  for (const std::string& l : L) {
    // A line break inside a value would shift every later line.
    std::string v = l;
    // Each character is replaced by itself, so a Windows line break leaves two spaces.
    std::replace(v.begin(), v.end(), '\r', ' ');
    std::replace(v.begin(), v.end(), '\n', ' ');
    text += v;
    text += "\r\n";
  }
  return text;
}

void TWebAlbum::SaveProject(const std::string& FileName) const {
  // The text is complete before the file is touched, so a failure in building it leaves the old
  // project alone.
  const std::string text = ProjectText();
  try {
    SaveFileAtomically(FileName, text.data(), static_cast<int64_t>(text.size()));
  } catch (const std::exception& e) {
    // Callers get the same exception type as for loading errors, with the file's name and the
    // cause in it.
    throw EWebProjectError("The web project \"" + FileName + "\" could not be written: " + e.what());
  }
}

void TWebAlbum::LoadProject(const std::string& FileName) {
  // Binary, so the bytes arrive as stored; line ends and encoding are sorted out in
  // LoadProjectFromText.
  std::ifstream in(FileName, std::ios::binary);
  if (!in) throw EWebProjectError("The web project \"" + FileName + "\" could not be opened");
  std::ostringstream ss;
  ss << in.rdbuf();
  LoadProjectFromText(ss.str());
}

void TWebAlbum::LoadProjectFromText(const std::string& RawBytes) {
  // UTF-8 as written here; older files are in the Windows code page.
  std::string bytes = RawBytes;
  // A byte order mark would stick to the first line and make the format check below fail.
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF && static_cast<unsigned char>(bytes[1]) == 0xBB &&
      static_cast<unsigned char>(bytes[2]) == 0xBF)
    bytes.erase(0, 3);
  const std::string text = IsValidUtf8(bytes) ? bytes : Cp1252ToUtf8(bytes);
  std::vector<std::string> lines;
  {
    size_t start = 0;
    // A line end at the close of the text adds no empty line, and a last line without one still
    // counts. Both "\r\n" and "\n" are accepted.
    while (start < text.size()) {
      size_t e = text.find('\n', start);
      if (e == std::string::npos) e = text.size();
      std::string l = text.substr(start, e - start);
      if (!l.empty() && l.back() == '\r') l.pop_back();
      lines.push_back(std::move(l));
      start = e + 1;
    }
  }
  if (lines.empty() || lines[0] != kFirstLine) throw EWebProjectError("The file is not a web project");
  TLines in(std::move(lines));
  // The model is read into copies and taken only when the whole file was read.
  TAllSettings s = fAllSettings;
  TWebPicList list = fWebPicList;
  // Passes the format line and the version text; the version's numbers come next.
  in.Seek(2);
  // An empty line gives the default and is used up. A line with text is read a second time as a
  // number, so the position goes back first.
  auto optInt = [&](int32_t Default) {
    const size_t at = in.Pos();
    if (at < in.Size() && in.Text().empty()) return Default;
    in.Seek(at);
    return in.Int();
  };
  const int32_t major = optInt(1);
  const int32_t minor = optInt(0);
  const double version = major + minor / 10.0;
  // The small margin keeps rounding in the division by ten from putting a version just below its
  // own number.
  auto atLeast = [&](double v) { return version > v - 0.001; };
  // In major version 1, files from 1.2 on have the two extra lines per picture.
  const bool longBlocks = major > 0 && minor > 1;
  // Index 5 holds the picture count; index 4 is the "Published Pictures" title.
  in.Seek(5);
  const int64_t count = in.Int64();
  const size_t blockLines = longBlocks ? 26 : 24;
  // Tested before the list grows, so a damaged count cannot ask for a huge amount of memory. With
  // 100 lines left and 26 per picture at most 3 fit; dividing the lines avoids the overflow that
  // multiplying the count could bring.
  if (count < 0 || static_cast<uint64_t>(count) > in.Remaining() / blockLines)
    throw EWebProjectError("The web project's picture count (" + std::to_string(count) + ") does not fit the file");
  list.resize(static_cast<size_t>(count));
  for (TWebPicItem& p : list) {
    p.AlreadyProcessed = in.Bool();
    p.DateTime = in.Float();
    p.Filesize = in.Int64();
    p.FileName = in.Text();
    p.CompleteFilename = in.Text();
    p.Path = in.Text();
    p.ThumbFileName = in.Text();
    p.ThumbCompleteFilename = in.Text();
    p.DestFilename = in.Text();
    p.DestCompleteFileName = in.Text();
    p.DestThumbFilename = in.Text();
    p.DestThumbCompleteFileName = in.Text();
    p.MemoFilename = in.Text();
    p.Title = in.Text();
    // These two titles are not in the file, and the list began as a copy of the present one, so
    // texts of an earlier picture could linger here.
    p.MediumTitle.clear();
    p.ShortTitle.clear();
    p.Pic_QualityLevel = in.Int();
    p.Thumb_QualityLevel = in.Int();
    p.PicMaxW = in.Int();
    p.PicMaxH = in.Int();
    p.ThumbMaxW = in.Int();
    p.ThumbMaxH = in.Int();
    p.TrueColor = in.Bool();
    p.Dithered = in.Bool();
    p.Orig_PicWidth = in.Int();
    p.Orig_PicHeight = in.Int();
    if (longBlocks) {
      p.NeedRotation = in.Enum<TWebPicRotationMode>(4);
      p.NeedQuickFix = in.Bool();
    }
  }
  in.Skip();  // "Album Settings"
  s.AlbumSettings.OutputDir = in.Text();
  s.AlbumSettings.AlbumTitle = in.Text();
  s.AlbumSettings.AlbumDir = in.Text();
  s.AlbumSettings.AuthorCopyright = in.Text();
  in.Skip();
  s.PicSettings.MinDisplay = in.Enum<TDisplaysettings>(6);
  s.PicSettings.FileFormat = in.Enum<TFileFormatsettings>(7);
  in.Skip();
  s.ThumbSettings.Orientation = in.Enum<TOrientationSettings>(2);
  s.ThumbSettings.Size = in.Int();
  // Keeps the layout sizes, which are computed from this value, within sensible numbers.
  if (s.ThumbSettings.Size < 1 || s.ThumbSettings.Size > 4096)
    throw EWebProjectError("The web project's thumbnail size is out of range");
  in.Skip();
  const int64_t music = in.Int64();
  // The same guard as for the pictures, with four lines to each piece of music.
  if (music < 0 || static_cast<uint64_t>(music) > in.Remaining() / 4)
    throw EWebProjectError("The web project's music count does not fit the file");
  s.AudioSettings.MusicList.resize(static_cast<size_t>(music));
  for (TWebAudioItem& a : s.AudioSettings.MusicList) {
    a.FileName = in.Text();
    a.CompleteFilename = in.Text();
    a.DestFilename = in.Text();
    a.DestCompleteFileName = in.Text();
  }
  TAppearenceSettings& a = s.AppearenceSettings;
  in.Skip();
  in.Skip();
  a.Page.Fontname = in.Text();
  a.Page.Fontsize = in.Int();
  if (a.Page.Fontsize < 1 || a.Page.Fontsize > 400) throw EWebProjectError("The web project's font size is out of range");
  // Read as 64 bits, because a colour stored with its top bit set is too large for Int; only the
  // 24 bits of red, green and blue are kept.
  a.Page.FontColor = static_cast<TColor>(in.Int64() & 0xFFFFFF);
  a.Page.BackColor = static_cast<TColor>(in.Int64() & 0xFFFFFF);
  a.Page.BackTexturefile = in.Text();
  a.Presentation_Picture_file = in.Text();
  a.Presentation_text1 = in.Text();
  a.Presentation_text2 = in.Text();
  // The number of choices must grow with the enum, or the loader would refuse files that
  // ProjectText writes.
  a.TextureMode = in.Enum<TWebTextureMode>(6);
  a.ShowMemo = in.Bool();
  a.FitPictoScreen = in.Bool();
  a.TextureisColored = in.Bool();
  a.IncludeThumbsTitles = in.Bool();
  // The settings started as a copy of the album's own, so what an older file does not hold keeps
  // the value the album had before loading.
  if (atLeast(1.1)) {
    a.IncludeExifInfos = in.Bool();
    a.ThumbsHaveBorders = in.Bool();
    a.ThumbsHaveBackground = in.Bool();
    a.ThumbBackgroundMode = in.Enum<TWebThumbnailBackgroundMode>(4);
    a.PicsHaveBackground = in.Bool();
    a.PicBackgroundMode = in.Enum<TWebThumbnailBackgroundMode>(4);
    a.IncludeLinkToOriginal = in.Bool();
  }
  if (atLeast(1.3)) a.CleanUnusedFiles = in.Bool();
  if (atLeast(1.4)) a.HasSlideShow = in.Bool();
  if (atLeast(1.5)) {
    a.ThumbsHaveShadow = in.Bool();
    a.PicsHaveShadow = in.Bool();
  }
  if (in.Size() < 2 || in.Remaining() > in.Size()) throw EWebProjectError("The web project is damaged");
  // Everything was read: the album takes it.
  fAllSettings = std::move(s);
  fWebPicList = std::move(list);
  // Files of older versions describe pictures written by an older generator.
  in.Seek(1);
  // Comes after the new list is in place, since ClearProcessedFlags works on the album's list and
  // not on the local copy.
  if (in.Text() != kVersionLine) ClearProcessedFlags();
}
