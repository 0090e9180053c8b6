/*
 * Carries out file operations on the pictures of an attached browser: clipboard, trash, deletion,
 * copies, moves, renames, date grouping, turning and saving in another type. SH_OP_GetFilenameList
 * turns a pick mode and a condition into file names, and the operations work through that list
 * file by file, reporting failures through Error. The copy, move, rename, turn, thumbnail and save
 * loops clear fAborted on entry, stop when a handler sets it, and set it again at the end, so true
 * also means idle. Several operations bracket their work with OpenThumbsTransaction and
 * CloseThumbsTransaction; each open needs its close.
 */
#include "browser/ThumbsShellProcessor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "browser/ThumbsBrowser.h"
#include "browser/ThumbsBrowserUtils.h"
#include "browser/ThumbsShellFiles.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/core/PxICC.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxFormatEntries.h"
#include "imaging/io/PxJpegTransform.h"
#include "platform/StreamedSave.h"

namespace fs = std::filesystem;

namespace {

// Each "?" becomes the whole separator: "YYYY?MM?DD" with "-" gives "YYYY-MM-DD". An empty
// separator just drops the marks.
void ReplacePlaceholders(std::string& Format, const std::string& Sep) {
  std::string out;
  for (char c : Format) {
    if (c == '?')
      out += Sep;
    else
      out += c;
  }
  Format = out;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void YMD(TDateTime D, int32_t& y, int32_t& m, int32_t& d) {
  int32_t h, mi, s, ms;
  TB_DecodeDateTime(D, y, m, d, h, mi, s, ms);
}

// The whole date (no time of day) as a number: y * 10000 + m * 100 + d.
int64_t WholeDate(TDateTime D) {
  int32_t y, m, d;
  YMD(D, y, m, d);
  // 7 March 2024 gives 20240307, so comparing two such numbers compares the dates.
  return static_cast<int64_t>(y) * 10000 + m * 100 + d;
}

// Whether a file of this extension is written in this pixel format as it stands, sample for sample.
// Pictures of 8 bits or fewer a sample come through 24-bit colour unchanged; 16-bit ones only where
// the writer takes them as they are.
bool WritesExactly(const std::string& Ext, TPxPixelFormat Pf) {
  // 24-bit colour and 1 bit are accepted for any type, so LoadForRewrite stops after one load for
  // them. 16-bit grey is kept for TIFF and PNG, 48-bit colour for TIFF only.
  if (Pf == px24RGB || Pf == px1g) return true;
  if (TB_IsTIFFExt(Ext)) return Pf == px16g || Pf == px48RGB;
  if (Lower(TB_DotExtension(Ext)) == ".png") return Pf == px16g;
  return false;
}

// The picture of FileName into Pic, to be written again as OutExt: in its own pixel format where
// OutExt keeps it (a 16-bit page stays 16 bits), else as 24-bit colour or 1 bit as the browser shows it.
std::unique_ptr<TPixoIO> LoadForRewrite(TPxBitmap& Pic, const std::string& FileName, const std::string& OutExt,
                                        bool AsStored = false) {
  std::unique_ptr<TPixoIO> io = TPixoIO::CreateFromBitmap(&Pic);
  // First try in the file's own format. The pixel format that comes out decides below whether this
  // load can stay.
  io->SetNativePixelFormat(true);
  TB_IOLoadFile(*io, FileName, false, AsStored);
  if (io->Aborting() || Pic.Width() <= 0 || WritesExactly(OutExt, Pic.PixelFormat())) return io;
  // The picture is read a second time without native formats, since OutExt does not take the first
  // result. The old image is released first, and a new io is made so the native setting does not
  // carry over. Pic must outlive the returned io, which was created on it.
  Pic.FreeImage(true);
  io = TPixoIO::CreateFromBitmap(&Pic);
  TB_IOLoadFile(*io, FileName, false, AsStored);
  return io;
}

// Whether the picture's profile (none counts) describes colours of the kind the picture holds: an
// RGB profile for colour, a grey one for grey levels. Another (a CMYK profile on the colours a reader
// made of CMYK) describes what is no longer there.
bool ProfileFitsPixels(TIOParamsVals& P, const TPxBitmap& Pic) {
  TPXICC* icc = P.InputICCProfileOpt();
  if (!icc || !icc->IsValid()) return true;
  // The comparison below reads bytes 16 to 19 of the ICC header, its colour space field, so a
  // shorter profile cannot be judged and counts as unfit.
  if (icc->RawLength() < 20) return false;
  const TPxPixelFormat pf = Pic.PixelFormat();
  const bool grey = pf == px8g || pf == px16g || pf == px1g;
  return std::memcmp(icc->Raw() + 16, grey ? "GRAY" : "RGB ", 4) == 0;
}

std::string ReadWhole(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether the pixels are still in the colours the file stored them in, as the profile kept or the
// lack of one says (TB_KeepProfileThatHolds).
bool KeepsColours(TIOParamsVals& P) {
  // Read before the call below, which gets P by reference and may change its profile. No profile
  // at the start counts as colours kept.
  const bool hadProfile = P.InputICCProfileOpt() && P.InputICCProfileOpt()->IsValid();
  return TB_KeepProfileThatHolds(P) || !hadProfile;
}

// The PNG Written, made from the PNG Source, gets the source's chunks its writer does not make
// (TB_PngWithSourceChunks); false when it cannot be put in place.
bool KeepPngChunks(const std::string& Source, const std::string& Written, bool Turned, bool ColoursAsStored) {
  const std::string merged = TB_PngWithSourceChunks(ReadWhole(Source), ReadWhole(Written), Turned, ColoursAsStored);
  if (merged.empty()) return false;
  SaveStreamAtomically(Written, [&merged](TStream& out) {
    out.WriteBuffer(merged.data(), static_cast<int64_t>(merged.size()));
    return true;
  });
  return true;
}

}  // namespace

// ---------------------------------------------------------------- save parameters

TTB_Shell_SaveParameters TTB_Shell_SaveParameters::FromParams(const TIOParamsVals& P) {
  // This list, the one in ToParams and the field-by-field merge in SH_OP_SaveTo belong together: a
  // setting missing from one of them is lost on the way to the writer.
  TTB_Shell_SaveParameters s;
  s.BitsPerSample = P.BitsPerSample();
  s.SamplesPerPixel = P.SamplesPerPixel();
  s.DpiX = P.DpiX();
  s.DpiY = P.DpiY();
  s.JPEG_Quality = P.JPEG_Quality();
  s.PNG_Compression = P.PNG_Compression();
  s.JPEG_Progressive = P.JPEG_Progressive();
  s.PNG_Interlaced = P.PNG_Interlaced();
  s.TIFF_Compression = P.TIFF_Compression();
  return s;
}

void TTB_Shell_SaveParameters::ToParams(TIOParamsVals& P) const {
  P.SetBitsPerSample(BitsPerSample);
  P.SetSamplesPerPixel(SamplesPerPixel);
  P.SetDpiX(DpiX);
  P.SetDpiY(DpiY);
  P.SetJPEG_Quality(JPEG_Quality);
  P.SetPNG_Compression(PNG_Compression);
  P.SetJPEG_Progressive(JPEG_Progressive);
  P.SetPNG_Interlaced(PNG_Interlaced);
  P.SetTIFF_Compression(TIFF_Compression);
}

// ---------------------------------------------------------------- life

TThumbsBrowserShellProcessor::TThumbsBrowserShellProcessor() {
  // The formats are kept with their "?" marks in fConfiguredFile and fConfiguredFolder. The
  // working defaults get the separators filled in, so a reset can start from the unexpanded text
  // again.
  TTB_Shell_FileRenameFormat f;
  f.RenameOptions = rf_donotrename;
  f.UseExifDate = true;
  f.Sep_Main = "_";
  f.Sep_Date = "-";
  f.Sep_Time = "-";
  f.Sep_FileAuthor = "-";
  f.DateFormat = "YYYY?MM?DD";
  f.TimeFormat = "HH?NN?SS?ZZZ";
  TTB_Shell_FolderRenameFormat d;
  d.RenameOptions = rfd_Date_Subject;
  d.UseExifDate = true;
  d.Sep_Main = "_";
  d.Sep_Date = "-";
  d.Sep_Time = "-";
  d.DateFormat = "YYYY?MM?DD";
  fConfiguredFile = f;
  fConfiguredFolder = d;
  ResetDefault_RenameParameters();
  // A fresh TPixoIO supplies the reference values. SH_OP_SaveTo compares SaveParameters with them
  // to see which settings the user changed, so SaveParametersDefault has to keep describing the
  // untouched state.
  TPixoIO fresh;
  SaveParametersDefault = TTB_Shell_SaveParameters::FromParams(*fresh.Params());
  SaveParameters = SaveParametersDefault;
  const TDateTime now = TB_FileTimeToDateTime(static_cast<int64_t>(std::time(nullptr)), 0);
  Compare_Date = Compare_DateRange_Start = Compare_DateRange_End = now;
  // The clipboard needs an application object; without one no watch is set up. The watch object is
  // the connection's context, so destroying it with this processor ends calls to the lambda, which
  // holds this.
  if (QGuiApplication::instance() && QGuiApplication::clipboard()) {
    fClipboardWatch = std::make_unique<QObject>();
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, fClipboardWatch.get(),
                     [this] { ClipboardChanged(); });
    fClipboardFiles = TB_ClipboardGetFiles();
    fHasFiles = !fClipboardFiles.empty();
  }
}

TThumbsBrowserShellProcessor::~TThumbsBrowserShellProcessor() = default;

// Repeats the clipboard state to the handler, because the constructor reads the clipboard before a
// caller can have set OnClipBoardChanged.
void TThumbsBrowserShellProcessor::Loaded() {
  bool has = fHasFiles;
  if (OnClipBoardChanged) OnClipBoardChanged(has, this);
}

// Stores F with its marks expanded: the time format "HH?NN?SS?ZZZ" and "-" become "HH-NN-SS-ZZZ".
// The separators stay in the stored format as well, since building a name needs them again.
void TThumbsBrowserShellProcessor::SetDefaultFormat_RenameFile(const TTB_Shell_FileRenameFormat& F) {
  fDefaultFormat_FileRename = F;
  ReplacePlaceholders(fDefaultFormat_FileRename.DateFormat, F.Sep_Date);
  ReplacePlaceholders(fDefaultFormat_FileRename.TimeFormat, F.Sep_Time);
}

void TThumbsBrowserShellProcessor::SetDefaultFormat_RenameFolder(const TTB_Shell_FolderRenameFormat& F) {
  fDefaultFormat_FolderRename = F;
  ReplacePlaceholders(fDefaultFormat_FolderRename.DateFormat, F.Sep_Date);
}

void TThumbsBrowserShellProcessor::ResetDefault_RenameParameters() {
  SetDefaultFormat_RenameFile(fConfiguredFile);
  SetDefaultFormat_RenameFolder(fConfiguredFolder);
}

bool TThumbsBrowserShellProcessor::CheckBrowser() {
  if (fattachedBrowser) return true;
  if (OnMessage) OnMessage("Attached Browser not assigned");
  return false;
}

// Compares names exactly, in a linear search, and gives the first match. The thumb stays the
// browser's, and a renamed file is found only under the name its thumb currently holds.
TThumbEx* TThumbsBrowserShellProcessor::ThumbOfFile(const std::string& FileName) const {
  if (!fattachedBrowser) return nullptr;
  for (const auto& t : fattachedBrowser->Thumbs())
    if (!t->Source_IS_WIA() && t->SourceFileName() == FileName) return t.get();
  return nullptr;
}

// An EXIF date earlier than MinExifYear is taken as unset and gives way to the file date, so the
// caller gets a date in either mode.
TDateTime TThumbsBrowserShellProcessor::ThumbDate(const TThumbEx* T, bool bExif) const {
  if (bExif && TB_YearAtLeast(MinExifYear, T->SourceExifFileDate())) return T->SourceExifFileDate();
  return T->SourceFileDate();
}

// i counts from 0, hence the i + 1: the last of four files, i = 3, is passed on as 4 of 4.
void TThumbsBrowserShellProcessor::Progress(int32_t i, int32_t Count) {
  if (OnProgress) OnProgress(this, TB_Percent(i + 1, 1, Count));
}

// ---------------------------------------------------------------- picking

void TThumbsBrowserShellProcessor::SH_OP_GetFilenameList(std::vector<std::string>& List, TTB_Shell_PickMode Mode,
                                                         TTB_Browser_PickCondition Condition) {
  List.clear();
  if (!CheckBrowser()) return;
  TThumbsBrowser& b = *fattachedBrowser;
  std::vector<TThumbEx*> cand;
  // Selected, checked and rotated picks start from their own lists and pass the date switch
  // untouched; a date mode starts from the visible thumbs.
  switch (Mode) {
    case omPickSelected: cand = b.SelectedThumbs(); break;
    case omPickChecked: cand = b.CheckedThumbs(); break;
    case omPickRotated: cand = b.RotatedThumbs(); break;
    default: cand = b.VisibleThumbs(); break;
  }
  int32_t cy, cm, cd, sy, sm, sd, ey, em, ed;
  YMD(Compare_Date, cy, cm, cd);
  YMD(Compare_DateRange_Start, sy, sm, sd);
  YMD(Compare_DateRange_End, ey, em, ed);
  const int64_t rs = WholeDate(Compare_DateRange_Start), re = WholeDate(Compare_DateRange_End);
  for (TThumbEx* t : cand) {
    // Relies on the order of the enum: the modes that read the EXIF date must stay at or after
    // omPickSameExifYear.
    const bool exif = Mode >= omPickSameExifYear;
    const TDateTime date = ThumbDate(t, exif);
    int32_t y, m, d;
    YMD(date, y, m, d);
    bool ok = true;
    switch (Mode) {
      case omPicksameYear:
      case omPickSameExifYear: ok = y == cy; break;
      // Month alone and day alone ignore the other parts, so March 2023 matches a Compare_Date in
      // March 2024.
      case omPicksameMonth: ok = m == cm; break;
      case omPicksameDay: ok = d == cd; break;
      case omPicksameYearMonth:
      case omPickSameExifYearMonth: ok = y == cy && m == cm; break;
      case omPickSameDate:
      case omPickSameExifDate: ok = y == cy && m == cm && d == cd; break;
      case omPickSameDateRange:
      case omPickSameExifDateRange: {
        // Whole dates: start <= date <= end (a test of each part alone misses most ranges).
        const int64_t w = WholeDate(date);
        // Both ends are included. From 30 January to 2 February 2024 the test is 20240130 <= w <=
        // 20240202, so 31 January, 20240131, is in.
        ok = w >= rs && w <= re;
        break;
      }
      // A small tolerance, since dates are floating-point numbers and equal moments may differ in
      // their last bits.
      case omPickSameDatetime: ok = std::fabs(date - Compare_Date) <= 1e-10; break;
      case omPicksameExifMonth:
      case omPicksameExifDay: ok = false; break;
      default: break;
    }
    if (!ok || !t->SatisfiesCondition(Condition)) continue;
    // A camera item has no path, so it gets a marker with its index in the browser. Code that
    // takes the list as paths must filter the marker or test for a regular file.
    if (t->Source_IS_WIA())
      List.push_back("***WIA***" + std::to_string(b.GetAbsoluteIdx(t)));
    else
      List.push_back(t->SourceFileName());
  }
}

// ---------------------------------------------------------------- clipboard

void TThumbsBrowserShellProcessor::ClipboardChanged() {
  // Caches the list so that a paste uses what the last change brought, with fHasFiles as its quick
  // test.
  fClipboardFiles = TB_ClipboardGetFiles();
  fHasFiles = !fClipboardFiles.empty();
  bool has = fHasFiles;
  if (OnClipBoardChanged) OnClipBoardChanged(has, this);
}

void TThumbsBrowserShellProcessor::SH_OP_Copy_TO_ClipBoard(TTB_Shell_PickMode Mode, TTB_Browser_PickCondition Condition) {
  if (!CheckBrowser()) return;
  std::vector<std::string> l;
  fattachedBrowser->OpenThumbsTransaction();
  SH_OP_GetFilenameList(l, Mode, Condition);
  fattachedBrowser->CloseThumbsTransaction();
  std::vector<std::string> files;
  // Markers of camera items name no file and stay out. If nothing is left, TB_ClipboardPutFiles
  // returns at once and the clipboard keeps its content.
  for (const std::string& f : l)
    if (f.rfind("***WIA***", 0) != 0) files.push_back(f);
  TB_ClipboardPutFiles(files);
}

void TThumbsBrowserShellProcessor::SH_OP_Paste_FromClipboardToBrowser() {
  if (!CheckBrowser() || !fHasFiles) return;
  TStringList l;
  for (const std::string& f : fClipboardFiles) l.Add(f);
  fattachedBrowser->StartBrowsing(&l);
}

void TThumbsBrowserShellProcessor::SH_OP_Paste_FromClipboardToFolder(const std::string& Folder) {
  if (!CheckBrowser() || !fHasFiles) return;
  // A paste copies in each case: TB_ParseUriList drops the word "cut" with the other lines that
  // are no file URI, so the sources stay.
  CopyOrMoveFiles(fClipboardFiles, Folder, false);
}

// ---------------------------------------------------------------- delete, trash, copy, move

int32_t TThumbsBrowserShellProcessor::SH_OP_Delete(TTB_Shell_PickMode Mode, TTB_Browser_PickCondition Condition) {
  if (!CheckBrowser()) return 0;
  std::vector<std::string> l;
  SH_OP_GetFilenameList(l, Mode, Condition);
  std::vector<std::string> files;
  std::error_code ec;
  // The test for a regular file drops folders, camera markers and names already gone, so the
  // question counts just the files that would go.
  for (auto it = l.rbegin(); it != l.rend(); ++it)
    if (fs::is_regular_file(*it, ec)) files.push_back(*it);
  if (files.empty()) return 0;
  const std::string q = files.size() == 1 ? "Are you sure you want to permanently delete \"" + TB_ExtractFileName(files[0]) + "\"?"
                                          : "Are you sure you want to permanently delete these " +
                                                std::to_string(files.size()) + " files?";
  // Consent comes from OnConfirm alone: with no handler nothing is deleted. One question covers
  // the whole list, and it is asked before the transaction opens.
  if (!OnConfirm || !OnConfirm(q)) return 0;
  int32_t n = 0;
  fattachedBrowser->OpenThumbsTransaction();
  for (const std::string& f : files) {
    if (fs::remove(f, ec))
      ++n;
    else
      Error(f, ec.message());
  }
  fattachedBrowser->CloseThumbsTransaction();
  return n;
}

int32_t TThumbsBrowserShellProcessor::SH_OP_RecycletoBin(TTB_Shell_PickMode Mode, TTB_Browser_PickCondition Condition) {
  if (!CheckBrowser()) return 0;
  std::vector<std::string> l;
  SH_OP_GetFilenameList(l, Mode, Condition);
  int32_t n = 0;
  std::error_code ec;
  fattachedBrowser->OpenThumbsTransaction();
  for (auto it = l.rbegin(); it != l.rend(); ++it) {
    if (!fs::is_regular_file(*it, ec)) continue;
    std::string why;
    // Files put in the trash and those deleted after the question below both count in n. Without
    // OnConfirm, a file the trash refuses stays and is not counted.
    if (TB_MoveToTrash(*it, why)) {
      ++n;
      continue;
    }
    // Never deleted for good without asking.
    if (OnConfirm && OnConfirm("\"" + TB_ExtractFileName(*it) + "\" cannot be moved to the trash (" + why +
                               "). Delete it permanently?")) {
      if (fs::remove(*it, ec))
        ++n;
      else
        Error(*it, ec.message());
    }
  }
  fattachedBrowser->CloseThumbsTransaction();
  return n;
}

int32_t TThumbsBrowserShellProcessor::CopyOrMoveFiles(const std::vector<std::string>& Files, const std::string& Folder,
                                                      bool bMove) {
  std::error_code ec;
  if (!fs::is_directory(Folder, ec)) {
    if (OnMessage) OnMessage("The folder " + Folder + " does not exist.");
    return 0;
  }
  // Handlers called in the loop can set fAborted. The loop tests it before each file, so the file
  // in work is finished and earlier ones stay done.
  fAborted = false;
  int32_t n = 0;
  const int32_t count = static_cast<int32_t>(Files.size());
  for (int32_t i = 0; i < count; ++i) {
    if (fAborted) break;
    const std::string& src = Files[static_cast<size_t>(i)];
    if (!fs::is_regular_file(src, ec)) continue;
    std::string dst = TB_IncludeTrailingBackslash(Folder) + TB_ExtractFileName(src);
    bool replace = false;
    // Source and target can be one file when the folder is the file's own. A move has nothing to
    // do then, while a copy gets a free name beside the original.
    if (TB_SameFile(src, dst)) {
      if (bMove) {  // already there
        Progress(i, count);
        continue;
      }
      dst = TB_UniqueFileName(dst);
    } else if (fs::exists(fs::symlink_status(dst, ec))) {
      // With no handler an existing target is left alone. Cancel ends the whole run, Skip just
      // this file; an answer other than these and KeepBoth means replace.
      const TTB_Shell_ConflictAnswer a = OnConflict ? OnConflict(src, dst) : ca_Skip;
      if (a == ca_Cancel) break;
      if (a == ca_Skip) {
        Progress(i, count);
        continue;
      }
      if (a == ca_KeepBoth)
        dst = TB_UniqueFileName(dst);
      else
        replace = true;
    }
    std::string why;
    const bool ok = bMove ? TB_MoveFileSafe(src, dst, replace, why) : TB_CopyFileSafe(src, dst, replace, why);
    if (ok) {
      ++n;
      // The thumb is looked up under the old name, as it still carries that until
      // SetSourceFileName. A copy leaves thumbs pointing at their sources.
      if (bMove && fattachedBrowser)
        if (TThumbEx* t = ThumbOfFile(src)) {
          t->SetSourceFileName(dst);
          t->RefreshCaptions();
        }
    } else {
      Error(src, why);
    }
    Progress(i, count);
  }
  fAborted = true;
  return n;
}

int32_t TThumbsBrowserShellProcessor::SH_OP_CopytoFolder(const std::string& Folder, TTB_Shell_PickMode Mode,
                                                         TTB_Browser_PickCondition Condition) {
  if (!CheckBrowser()) return 0;
  std::vector<std::string> l;
  SH_OP_GetFilenameList(l, Mode, Condition);
  std::reverse(l.begin(), l.end());
  return CopyOrMoveFiles(l, Folder, false);
}

int32_t TThumbsBrowserShellProcessor::SH_OP_MovetoFolder(const std::string& Folder, TTB_Shell_PickMode Mode,
                                                         TTB_Browser_PickCondition Condition) {
  if (!CheckBrowser()) return 0;
  std::vector<std::string> l;
  SH_OP_GetFilenameList(l, Mode, Condition);
  std::reverse(l.begin(), l.end());
  fattachedBrowser->OpenThumbsTransaction();
  const int32_t n = CopyOrMoveFiles(l, Folder, true);
  // A moved file's thumb shows the file in its new place unless the browser does not browse it.
  fattachedBrowser->CloseThumbsTransaction();
  fattachedBrowser->RefreshThumbs(true);
  return n;
}

// ---------------------------------------------------------------- names

std::string TThumbsBrowserShellProcessor::SH_OP_ReturnRenamedFile(bool bUseDefault, const std::string& OldName,
                                                                  const std::string& TargetFolder, int32_t Index,
                                                                  const TTB_Shell_FileRenameFormat& Format,
                                                                  bool bCheckExistence) {
  // Builds the name in steps: the date or number part, its joining with FixedStr, then the letter
  // case. The extension is split off first and put back last, so only the case options change it.
  const TTB_Shell_FileRenameFormat& F = bUseDefault ? fDefaultFormat_FileRename : Format;
  const std::string ext0 = TB_ExtractFileExt(OldName);
  std::string name = TB_ExtractFileName(OldName);
  name.resize(name.size() - ext0.size());
  std::string part;
  switch (F.RenameOptions) {
    case rf_Subject_Date:
    case rf_Date_Subject: {
      const TThumbEx* t = ThumbOfFile(OldName);
      if (!t) break;
      const TDateTime date = ThumbDate(t, F.UseExifDate);
      std::string dp;
      if (!F.DateFormat.empty()) dp = TB_FormatDateTimePattern(F.DateFormat, date);
      if (!F.TimeFormat.empty()) dp += (dp.empty() ? "" : " ") + TB_FormatDateTimePattern(F.TimeFormat, date);
      // Drops a millisecond part of zero: with the separator "-", "14-05-09-000" becomes
      // "14-05-09", while "14-05-09-120" stays.
      const std::string zero = F.Sep_Time + "000";
      if (dp.size() >= zero.size() && dp.compare(dp.size() - zero.size(), zero.size(), zero) == 0)
        dp.resize(dp.size() - zero.size());
      part = dp;
      break;
    }
    // Index counts from 0 and the names from 1, without leading zeros: the tenth file gets "10".
    case rf_usenumeration: part = std::to_string(Index + 1); break;
    default: break;
  }
  switch (F.RenameOptions) {
    case rf_donotrename: break;
    // With FixedStr "Trip" and "_", the subject-first order gives "Trip_2024-03-15 14-05-09" and
    // the date-first one "2024-03-15 14-05-09_Trip". With no fixed text the separator goes too.
    case rf_Subject_Date: name = F.FixedStr.empty() ? part : F.FixedStr + F.Sep_Main + part; break;
    case rf_Date_Subject: name = F.FixedStr.empty() ? part : part + F.Sep_Main + F.FixedStr; break;
    case rf_usenumeration: name = F.FixedStr.empty() ? part : F.FixedStr + F.Sep_Main + part; break;
    default: name.clear(); break;
  }
  // Pattern parts never reach another folder: the name is one path component.
  name = TB_OneComponent(name);
  std::string ext = ext0;
  switch (F.CapitalizeOptions) {
    case fc_CapitalizeAll: name = Upper(name); ext = Upper(ext); break;
    case fc_CapitalizeName: name = Upper(name); break;
    case fc_CapitalizeExtension: ext = Upper(ext); break;
    case fc_UncapitalizeAll: name = Lower(name); ext = Lower(ext); break;
    case fc_UncapitalizeName: name = Lower(name); break;
    case fc_UncapitalizeExtension: ext = Lower(ext); break;
    default: break;
  }
  // An empty TargetFolder means the file stays in the folder of OldName.
  const std::string folder = TargetFolder.empty() ? TB_ExtractFilePath(OldName) : TB_IncludeTrailingBackslash(TargetFolder);
  std::string result = folder + name + ext;
  // RenameImpl passes false, because it may still insert a type folder and looks for a free name
  // in the final place.
  if (bCheckExistence) result = TB_UniqueFileName(result);
  return result;
}

std::string TThumbsBrowserShellProcessor::SH_OP_ReturnRenamedFile_SampleString(bool bUseDefault,
                                                                              const TTB_Shell_FileRenameFormat& Format) {
  // Shows the pattern itself in place of a date, as in "Trip_YYYY-MM-DD HH-NN-SS-ZZZ". The stored
  // default is already expanded, so the marks are replaced only in a format handed in; F is a
  // copy, and the caller's stays as it was.
  TTB_Shell_FileRenameFormat F = bUseDefault ? fDefaultFormat_FileRename : Format;
  if (!bUseDefault) {
    ReplacePlaceholders(F.DateFormat, F.Sep_Date);
    ReplacePlaceholders(F.TimeFormat, F.Sep_Time);
  }
  std::string part;
  switch (F.RenameOptions) {
    case rf_donotrename: return "ORIGINALNAME";
    case rf_Subject_Date:
    case rf_Date_Subject: part = F.DateFormat + " " + F.TimeFormat; break;
    case rf_usenumeration: part = "SERIAL"; break;
    default: return "";
  }
  if (F.FixedStr.empty()) return part;
  return F.RenameOptions == rf_Date_Subject ? part + F.Sep_Main + F.FixedStr : F.FixedStr + F.Sep_Main + part;
}

std::string TThumbsBrowserShellProcessor::SH_OP_ReturnRenamedFolder_SampleString(bool bUseDefault,
                                                                                const TTB_Shell_FolderRenameFormat& Format) {
  TTB_Shell_FolderRenameFormat F = bUseDefault ? fDefaultFormat_FolderRename : Format;
  if (!bUseDefault) ReplacePlaceholders(F.DateFormat, F.Sep_Date);
  switch (F.RenameOptions) {
    case rfd_Subject_Date: return F.FixedStr.empty() ? F.DateFormat : F.FixedStr + F.Sep_Main + F.DateFormat;
    case rfd_Date_Subject: return F.FixedStr.empty() ? F.DateFormat : F.DateFormat + F.Sep_Main + F.FixedStr;
    case rfd_Subject: return F.FixedStr;
    default: return "";
  }
}

void TThumbsBrowserShellProcessor::SH_OP_ReturnRenamedFolder_Node(TTB_Shell_Tree_Folder_Node& Node, bool bUseDefault,
                                                                  const std::string& TargetPath,
                                                                  const TTB_Shell_FolderRenameFormat& Format) {
  // Sets node_name to the path and node_name_SubStrings to its parts without separators. For 15
  // March 2024 and the fixed text "Trip", date first with "_" and "-", the name is
  // "2024-03-15_Trip" and the parts are 2024, 03, 15 and Trip.
  const TTB_Shell_FolderRenameFormat& F = bUseDefault ? fDefaultFormat_FolderRename : Format;
  const std::string dt = TB_FormatDateTimePattern(F.DateFormat, Node.node_info.Date_Used);
  // The date's pieces (split at Sep_Date) may become nested folders; each piece and the fixed text
  // are single components, so the result stays below the target.
  std::vector<std::string> pieces;
  // An empty separator would be found at each position without moving p on, so the split would
  // never end; the date then stays one piece.
  if (!F.Sep_Date.empty()) {
    size_t p = 0;
    for (;;) {
      const size_t q = dt.find(F.Sep_Date, p);
      pieces.push_back(TB_OneComponent(dt.substr(p, q == std::string::npos ? std::string::npos : q - p)));
      if (q == std::string::npos) break;
      p = q + F.Sep_Date.size();
    }
  } else {
    pieces.push_back(TB_OneComponent(dt));
  }
  // Only a slash or backslash as the date separator makes nested folders, and both are joined with
  // "/": 2024/03/15. Other separators keep the date as one folder name.
  const bool nest = F.Sep_Date == "/" || F.Sep_Date == "\\";
  std::string date;
  for (size_t i = 0; i < pieces.size(); ++i) date += (i ? (nest ? std::string("/") : F.Sep_Date) : "") + pieces[i];
  // Without nesting, the date is taken from dt again as one component, so a slash elsewhere in the
  // format or separator turns into "-".
  if (!nest) date = TB_OneComponent(dt);
  const std::string fixed = TB_OneComponent(F.FixedStr);
  const std::string main = TB_OneComponent(F.Sep_Main);
  std::string name;
  Node.node_name_SubStrings.clear();
  switch (F.RenameOptions) {
    case rfd_Subject_Date:
      name = fixed.empty() ? date : fixed + main + date;
      if (!fixed.empty()) Node.node_name_SubStrings.push_back(fixed);
      Node.node_name_SubStrings.insert(Node.node_name_SubStrings.end(), pieces.begin(), pieces.end());
      break;
    case rfd_Date_Subject:
      name = fixed.empty() ? date : date + main + fixed;
      Node.node_name_SubStrings = pieces;
      if (!fixed.empty()) Node.node_name_SubStrings.push_back(fixed);
      break;
    case rfd_Subject:
      name = fixed;
      if (!fixed.empty()) Node.node_name_SubStrings.push_back(fixed);
      break;
    default: break;
  }
  Node.node_name = TargetPath.empty() ? name : TB_IncludeTrailingBackslash(TargetPath) + name;
}

std::string TThumbsBrowserShellProcessor::TypeFolderName(const std::string& NewName,
                                                         const TTB_Shell_FolderRenameFormat& FolderFormat) const {
  // Puts a folder named after the type before the file name: /p/a.jpg becomes /p/JPG/a.jpg when
  // capitals are asked for. A name without a type comes back unchanged. The folder is made at
  // once; if that fails, the later copy or move reports it.
  std::string t = TB_ExtWithoutDot(NewName, FolderFormat.TypeFolder_Capitalized);
  if (t.empty()) return NewName;
  const std::string folder = TB_ExtractFilePath(NewName) + TB_OneComponent(t);
  std::error_code ec;
  fs::create_directories(folder, ec);
  return TB_IncludeTrailingBackslash(folder) + TB_ExtractFileName(NewName);
}

void TThumbsBrowserShellProcessor::SH_OP_Rename(bool bUseDefault, bool bAddFileTypeFolder,
                                                const TTB_Shell_FileRenameFormat& FileFormat,
                                                const TTB_Shell_FolderRenameFormat& FolderFormat,
                                                const std::string& TargetFolder, TTB_Shell_PickMode Mode,
                                                TTB_Browser_PickCondition Condition) {
  RenameImpl(false, bUseDefault, bAddFileTypeFolder, FileFormat, FolderFormat, TargetFolder, Mode, Condition);
}

void TThumbsBrowserShellProcessor::SH_OP_CopyRename(bool bUseDefault, bool bAddFileTypeFolder,
                                                    const TTB_Shell_FileRenameFormat& FileFormat,
                                                    const TTB_Shell_FolderRenameFormat& FolderFormat,
                                                    const std::string& TargetFolder, TTB_Shell_PickMode Mode,
                                                    TTB_Browser_PickCondition Condition) {
  RenameImpl(true, bUseDefault, bAddFileTypeFolder, FileFormat, FolderFormat, TargetFolder, Mode, Condition);
}

void TThumbsBrowserShellProcessor::RenameImpl(bool bCopy, bool bUseDefault, bool bAddFileTypeFolder,
                                              const TTB_Shell_FileRenameFormat& FileFormat,
                                              const TTB_Shell_FolderRenameFormat& FolderFormat,
                                              const std::string& TargetFolder, TTB_Shell_PickMode Mode,
                                              TTB_Browser_PickCondition Condition) {
  if (!CheckBrowser()) return;
  fAborted = false;
  std::vector<std::string> l;
  // The transaction is open while names are picked and thumbs renamed, and the loop leaves by
  // break, not return, so that the close below is reached.
  fattachedBrowser->OpenThumbsTransaction();
  SH_OP_GetFilenameList(l, Mode, Condition);
  const int32_t count = static_cast<int32_t>(l.size());
  std::error_code ec;
  for (int32_t i = 0; i < count; ++i) {
    if (fAborted) {
      if (OnProgress) OnProgress(this, 100);
      break;
    }
    const std::string& old = l[static_cast<size_t>(i)];
    if (old.rfind("***WIA***", 0) == 0) {  // camera items: no device transfer here
      Progress(i, count);
      continue;
    }
    // The number comes from the place in the list, so a skipped camera item leaves a gap in a
    // numbered series.
    std::string nn = SH_OP_ReturnRenamedFile(bUseDefault, old, TargetFolder, i, FileFormat, false);
    if (bAddFileTypeFolder) nn = TypeFolderName(nn, FolderFormat);
    TThumbEx* t = ThumbOfFile(old);
    std::string why;
    if (bCopy) {
      nn = TB_UniqueFileName(nn);
      if (nn != old && TB_CopyFileSafe(old, nn, false, why)) {
        // After a copy the thumb shows the new file, not the source; the source loses its place in
        // the browser though it stays on disk.
        if (t) {
          t->SetSourceFileName(nn);
          t->RefreshCaptions();
        }
        if (OnRenamedCopiedFile) OnRenamedCopiedFile(old, nn);
      } else if (nn != old) {
        Error(old, why);
      }
    } else if (nn != old) {
      const bool oneFile = TB_SameFile(old, nn);  // a.JPG -> a.jpg on a case-folding file system
      bool ok;
      // One file under a new spelling goes through a temporary name, since the new spelling
      // already exists and a direct rename may change nothing. If the second step fails, the file
      // is moved back to its old name rather than left under the .zlren one.
      if (oneFile) {
        const std::string tmp = TB_UniqueFileName(nn + ".zlren");
        ok = TB_MoveFileSafe(old, tmp, false, why);
        if (ok && !TB_MoveFileSafe(tmp, nn, false, why)) {
          TB_MoveFileSafe(tmp, old, false, why);
          ok = false;
        }
      } else {
        // Another file of that name is never replaced.
        nn = TB_UniqueFileName(nn);
        ok = TB_MoveFileSafe(old, nn, false, why);
        // Where the source may not be moved, a copy under the new name is the second best. It is
        // reported through OnRenamedCopiedFile, not OnRenamedFile, as the old file is still there.
        if (!ok && TB_CopyFileSafe(old, nn, false, why)) {
          if (t) {
            t->SetSourceFileName(nn);
            t->RefreshCaptions();
          }
          if (OnRenamedCopiedFile) OnRenamedCopiedFile(old, nn);
          Progress(i, count);
          continue;
        }
      }
      if (ok) {
        if (t) {
          t->SetSourceFileName(nn);
          t->RefreshCaptions();
        }
        if (OnRenamedFile) OnRenamedFile(old, nn);
      } else {
        Error(old, why);
      }
    }
    Progress(i, count);
  }
  fattachedBrowser->CloseThumbsTransaction();
  fAborted = true;
}

// ---------------------------------------------------------------- date folders

TTB_Shell_Tree_Folder_Node TThumbsBrowserShellProcessor::SH_Node_Folder_DefineNew(const std::string& RelativePath) {
  TTB_Shell_Tree_Folder_Node n;
  n.node_relativepath = RelativePath;
  const TDateTime now = TB_FileTimeToDateTime(static_cast<int64_t>(std::time(nullptr)), 0);
  // All three dates start at the present; SH_Node_Folder_SetInfo_Date then sets Date_Used and one
  // of the other two.
  n.node_info = {now, now, now};
  n.FolderIdx = -1;
  return n;
}

void TThumbsBrowserShellProcessor::SH_Node_Folder_SetInfo_Date(TTB_Shell_Tree_Folder_Node& Node, TDateTime Date,
                                                               bool bExif) {
  // Date_Used is the one the comparisons and folder names read; the second slot records whether it
  // came from EXIF or the file.
  Node.node_info.Date_Used = Date;
  (bExif ? Node.node_info.Date_EXIF : Node.node_info.Date) = Date;
}

void TThumbsBrowserShellProcessor::SH_Node_File_SetInfo_Date(TTB_Shell_Tree_File_Node& Node, TDateTime Date, bool bExif) {
  Node.node_info.Date_Used = Date;
  (bExif ? Node.node_info.Date_EXIF : Node.node_info.Date) = Date;
}

bool TThumbsBrowserShellProcessor::SH_Nodes_CompareDate(const TTB_Shell_Tree_Folder_Node& A,
                                                        const TTB_Shell_Tree_Folder_Node& B,
                                                        TTB_Shell_FolderNodes_PickMode Mode) {
  // Month alone and day alone ignore the year: pictures of March 2023 and March 2024 share a
  // folder with fn_PicksameMonth.
  int32_t ay, am, ad, by, bm, bd;
  YMD(A.node_info.Date_Used, ay, am, ad);
  YMD(B.node_info.Date_Used, by, bm, bd);
  switch (Mode) {
    case fn_PicksameYear: return ay == by;
    case fn_PicksameMonth: return am == bm;
    case fn_PicksameDay: return ad == bd;
    case fn_PicksameYearMonth: return ay == by && am == bm;
    case fn_PickSameDate: return ay == by && am == bm && ad == bd;
    default: return false;
  }
}

// Finds the folder for Candidate's date, or adds it, and answers its index. An index stays right
// when a later push_back moves the array, where a pointer would not.
int32_t TThumbsBrowserShellProcessor::SH_Nodes_CheckAddFolder(TTB_Shell_Tree_Folders_NodeArray& Folders,
                                                              const TTB_Shell_Tree_Folder_Node& Candidate,
                                                              TTB_Shell_FolderNodes_PickMode Mode) {
  for (int32_t i = static_cast<int32_t>(Folders.size()) - 1; i >= 0; --i)
    if (SH_Nodes_CompareDate(Folders[static_cast<size_t>(i)], Candidate, Mode)) return i;
  Folders.push_back(Candidate);
  return static_cast<int32_t>(Folders.size()) - 1;
}

bool TThumbsBrowserShellProcessor::CompareDate(TDateTime A, TDateTime B, TTB_Shell_CompareDateMode Mode) {
  int32_t ay, am, ad, by, bm, bd;
  YMD(A, ay, am, ad);
  YMD(B, by, bm, bd);
  switch (Mode) {
    case cd_year: return ay == by;
    case cd_yearmonth: return ay == by && am == bm;
    default: return ay == by && am == bm && ad == bd;
  }
}

void TThumbsBrowserShellProcessor::SH_OP_GetTreeNodes_byDate(TTB_Shell_Tree_Folders_NodeArray& Folders,
                                                             TTB_Shell_FolderNodes_PickMode Mode, bool bIgnoreExif,
                                                             TTB_Browser_PickCondition Condition) {
  Folders.clear();
  if (!CheckBrowser()) return;
  const auto& vis = fattachedBrowser->VisibleThumbs();
  for (size_t i = 0; i < vis.size(); ++i) {
    TThumbEx* t = vis[i];
    // ThumbTag marks the result: -1 for thumbs put in a folder, 0 for those the condition left
    // out.
    t->ThumbTag = 0;
    const bool exif = !bIgnoreExif && TB_YearAtLeast(MinExifYear, t->SourceExifFileDate());
    const TDateTime date = exif ? t->SourceExifFileDate() : t->SourceFileDate();
    TTB_Shell_Tree_Folder_Node cand = SH_Node_Folder_DefineNew("");
    SH_Node_Folder_SetInfo_Date(cand, date, exif);
    // The folder is made before the condition is tested, so a date whose pictures all fail it
    // still gets an empty folder.
    const int32_t k = SH_Nodes_CheckAddFolder(Folders, cand, Mode);
    if (!t->SatisfiesCondition(Condition)) continue;
    TTB_Shell_Tree_File_Node f;
    SH_Node_File_SetInfo_Date(f, date, exif);
    f.idx = static_cast<uint32_t>(i);
    auto& folder = Folders[static_cast<size_t>(k)];
    folder.Files.push_back(f);
    folder.FilesCount = static_cast<int32_t>(folder.Files.size());
    t->ThumbTag = -1;
  }
}

// ---------------------------------------------------------------- pictures

namespace {

// Whether the JPEG may hold an EXIF segment of its own: false only when its segments, walked from its
// start to the picture data, hold none (metadata read from another block, a Canon CIFF heap, gives no
// cause to write one into the file).
bool HasExifSegment(TMemoryStream& S) {
  // Looks for the start marker FF D8 near the beginning, within the first 150 bytes, and walks the
  // segments that follow it.
  const auto* d = static_cast<const uint8_t*>(S.Memory());
  const auto n = static_cast<size_t>(S.Size());
  size_t p = 0;
  while (p + 1 < std::min<size_t>(n, 150) && !(d[p] == 0xFF && d[p + 1] == 0xD8)) ++p;
  // Each step needs four readable bytes, the marker and its length. The length is big-endian and
  // counts its own two bytes: 00 10 is 16, so the next marker lies 18 bytes on.
  for (p += 2; p + 4 <= n && d[p] == 0xFF;) {
    if (d[p + 1] == 0xDA) return false;
    const size_t len = size_t(d[p + 2]) << 8 | d[p + 3];
    if (len < 2) break;
    // EXIF lies in an FF E1 segment that begins with its name; other E1 segments, such as XMP,
    // fail the comparison. The length of 8 is its own two bytes and the six of the name with its
    // padding.
    if (d[p + 1] == 0xE1 && len >= 8 && p + 10 <= n && std::memcmp(d + p + 4, "Exif\0", 5) == 0) return true;
    p += 2 + len;
  }
  return true;  // a walk that does not reach the picture data decides nothing
}

}  // namespace

// Turn is an EXIF orientation, 6 for right and 8 for left. The work runs in memory through stages,
// with result pointing at the newest: source, turned, thumbs, mended. Declined tells the caller
// that the user said no or the reason is already reported, so it must not report again; a plain
// false still needs a message.
bool TThumbsBrowserShellProcessor::TurnJpegLosslessly(const std::string& FileName, int32_t Turn, bool& Declined) {
  Declined = false;
  int32_t orient = 1, width = 0, height = 0;
  try {
    TPixoIO io;
    io.ParamsFromFile(FileName);
    if (io.Aborting()) return false;
    if (io.Params()->EXIF_HasEXIFData()) orient = io.Params()->EXIF_Orientation();
    width = io.Params()->Width();
    height = io.Params()->Height();
  } catch (...) {
    return false;
  }
  // What the user saw was the stored picture turned by its tag; the file gets that turn and the user's.
  static constexpr int32_t kTransform[9] = {jtNone,      jtNone,     jtFlipH,      jtRotate180, jtFlipV,
                                            jtTranspose, jtRotate90, jtTransverse, jtRotate270};
  // The tag and the user's turn become one orientation, which indexes kTransform. A tag of 6 and a
  // turn of 6 are two right quarters, orientation 3 and jtRotate180; a tag of 6 and a turn of 8
  // cancel to 1, and the pixels stay as stored.
  const int32_t total = TB_ComposeExifOrientations(orient, Turn);
  try {
    // The turned picture and its mended EXIF block are made in memory and replace the file in one
    // rename: whatever fails, and wherever the process stops, the file is the old one or the new one.
    TMemoryStream source, turned, mended;
    source.LoadFromFile(FileName);
    TStream* result = &source;
    if (total != 1) {
      std::atomic<bool> aborting{false};
      TProgressRec progress;
      progress.Aborting = &aborting;
      JPEGLosslessTransform(source, turned, progress, false, TRect{}, jcopyAll, false, kTransform[total]);
      if (aborting) return false;
      // A JPEG turns without loss only in whole blocks: a side that is not made of them loses its
      // last strip. The user hears of it before the file changes.
      TPixoIO probe;
      turned.SetPosition(0);
      probe.ParamsFromStream(turned);
      // Orientations 5 to 8 swap the sides: 4000 x 3000 must come out as 3000 x 4000. A different
      // size means blocks were cut at an edge.
      const bool sideways = total >= 5;
      const int32_t wantW = sideways ? height : width, wantH = sideways ? width : height;
      if (probe.Aborting()) return false;
      if (probe.Params()->Width() != wantW || probe.Params()->Height() != wantH) {
        const std::string sizes = std::to_string(wantW) + " x " + std::to_string(wantH) + " becomes " +
                                  std::to_string(probe.Params()->Width()) + " x " + std::to_string(probe.Params()->Height());
        const std::string why = "Turning it without loss cuts a strip off its edge (" + sizes +
                                "): a JPEG turns without loss only in whole blocks of pixels.";
        if (!OnConfirm) {
          Error(FileName, why);
          Declined = true;
          return false;
        }
        if (!OnConfirm("\"" + TB_ExtractFileName(FileName) + "\": " + why + " Turn it and cut the strip?")) {
          Declined = true;
          return false;
        }
      }
      result = &turned;
    }
    TMemoryStream thumbs;
    // The thumbnails in the file are separate pictures and need the same turn; on false, result
    // stays at the stage before.
    if (total != 1 && TB_TurnEmbeddedThumbnails(*result, thumbs, total)) result = &thumbs;
    // The test looks at the source file: without an EXIF segment of its own it gets none here.
    if (HasExifSegment(source)) {
      // The picture without what follows it (the source's, put back below): a maker note's preview
      // lying there stays there, rather than being taken into the EXIF, which may not hold it.
      TMemoryStream picture;
      result->SetPosition(0);
      picture.CopyFrom(*result, JPEGStreamLength(*result));
      if (TB_RotateExifThumbnail(picture, mended, total)) result = &mended;
    }
    if (result == &source) return true;
    // The file is rewritten in place: what follows its picture (a trailer of IPTC, an MPF file's
    // further pictures) stays the file's, found where its offsets say.
    SaveStreamAtomically(FileName, [&source, result](TStream& out) {
      source.SetPosition(0);
      result->SetPosition(0);
      JPEGWithTrailerOf(source, *result, out);
      return true;
    });
    return true;
  } catch (...) {
    return false;
  }
}

// Angle runs counter-clockwise: SH_OP_Rotate passes 90 for left and 270 for right. Why stays empty
// on a failure with no special reason, and the caller then uses a general sentence. An attached
// browser is required.
bool TThumbsBrowserShellProcessor::TurnByReloading(const std::string& FileName, double Angle, std::string& Why) {
  Why.clear();
  const std::string ext = TB_ExtractFileExt(FileName);
  // The turned picture replaces the file in its own type, or nothing is written: another file beside
  // it would leave this one unturned.
  if (!fattachedBrowser->IsFileExtSupported_Write(ext)) {
    const std::string type = TB_ExtWithoutDot(FileName, true);
    Why = "It cannot be turned: the program does not write " + type + " files, so the file is left as it is.";
    return false;
  }
  try {
    // The colours as the file stores them, written back with the profile that describes them: a
    // turn changes no colour. Where the profile is of another kind, through it as a view shows them.
    TPxBitmap pic;
    bool asStored = true;
    std::unique_ptr<TPixoIO> io = LoadForRewrite(pic, FileName, ext, true);
    if (!io->Aborting() && pic.Width() > 0 && !ProfileFitsPixels(*io->Params(), pic)) {
      pic.FreeImage(true);
      asStored = false;
      io = LoadForRewrite(pic, FileName, ext);
    }
    if (io->Aborting() || pic.Width() <= 0) return false;
    if (io->Params()->ImageCount() > 1) {
      Why = "It holds " + std::to_string(io->Params()->ImageCount()) +
            " pictures (pages or frames): turning it here would keep only the first, so the file is left as it is.";
      return false;
    }
    // The turn works in any pixel format; the nearest-pixel quarter turn keeps every sample.
    if (!WritesExactly(ext, pic.PixelFormat()) && pic.PixelFormat() != px24RGB && pic.PixelFormat() != px1g)
      pic.SetPixelFormat(px24RGB);
    pic.Rotate(Angle, false, pxrFast, 0);
    // A quarter turn swaps the sides of a pixel, and so a resolution (or an aspect) of unequal sides.
    io->Params()->SwapResolutionAxes();
    // The load stood the picture and its EXIF thumbnail upright (orientation 1): the thumbnail takes the
    // user's turn too, so it keeps showing what the picture shows.
    if (TPxBitmap* th = io->Params()->EXIF_Bitmap(); th && !th->IsEmpty()) {
      if (th->PixelFormat() != px24RGB) th->SetPixelFormat(px24RGB);
      th->Rotate(Angle, false, pxrFast, 0);
    }
    if (asStored && io->Params()->OutputICCProfileOpt()) io->Params()->OutputICCProfileOpt()->Clear();
    // asStored short-circuits the check, so KeepsColours, which may change the profile in the
    // params, runs only for pixels not loaded as stored. It is settled before the save.
    const bool colours = asStored || KeepsColours(*io->Params());
    // Written beside the file and renamed over it: a failed write keeps the picture.
    const std::string tmp = TB_UniqueFileName(FileName.substr(0, FileName.size() - ext.size()) + ".zlturn" + ext);
    io->SaveToFile(tmp);
    std::error_code ec;
    if (io->Aborting() || !fs::exists(tmp, ec)) {
      fs::remove(tmp, ec);
      return false;
    }
    // Must come before the rename: FileName still holds the old picture, whose chunks are to be
    // carried over.
    if (Lower(TB_DotExtension(ext)) == ".png" && !KeepPngChunks(FileName, tmp, true, colours)) {
      fs::remove(tmp, ec);
      return false;
    }
    fs::rename(tmp, FileName, ec);
    if (ec) {
      fs::remove(tmp, ec);
      return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

int32_t TThumbsBrowserShellProcessor::SH_OP_Rotate(TTB_Shell_PickMode Mode, TTB_Browser_PickCondition Condition) {
  if (!CheckBrowser()) return 0;
  fAborted = false;
  std::vector<std::string> l;
  fattachedBrowser->OpenThumbsTransaction();
  SH_OP_GetFilenameList(l, Mode, Condition);
  const int32_t count = static_cast<int32_t>(l.size());
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (fAborted) {
      if (OnProgress) OnProgress(this, 100);
      break;
    }
    const std::string& f = l[static_cast<size_t>(i)];
    TThumbEx* t = ThumbOfFile(f);
    if (!t || t->RotateMode() == TRmNone) {
      Progress(i, count);
      continue;
    }
    // A mark that cannot be carried out is said, never passed over; the mark stays.
    if (t->Source_IS_WIA() || TB_IsVideoExt(TB_ExtractFileExt(f))) {
      Error(f, t->Source_IS_WIA() ? "A picture still on its device cannot be turned: copy it to a folder first."
                                  : "A video cannot be turned here.");
      Progress(i, count);
      continue;
    }
    TB_ClearReadOnly(f);
    const bool left = t->RotateMode() == tRmLeft;
    bool ok, declined = false;
    std::string why;
    if (TB_IsJPEGExt(TB_ExtractFileExt(f))) {
      // Left is orientation 8 here and 90 degrees in the other branch; both stand for one
      // counter-clockwise quarter.
      ok = TurnJpegLosslessly(f, left ? 8 : 6, declined);
    } else {
      ok = TurnByReloading(f, left ? 90 : 270, why);
    }
    if (ok) {
      // The mark goes once the turn is in the file, so a second run does not turn the picture
      // again.
      t->SetRotated(TRmNone);
      ++n;
    } else if (!declined) {
      Error(f, why.empty() ? "The picture could not be turned." : why);  // its mark stays for another try
    }
    Progress(i, count);
  }
  fattachedBrowser->CloseThumbsTransaction();
  fAborted = true;
  return n;
}

void TThumbsBrowserShellProcessor::SH_OP_CorrectWrongThumbOrientation(TTB_Shell_PickMode Mode,
                                                                      TTB_Browser_PickCondition Condition) {
  if (!CheckBrowser()) return;
  fAborted = false;
  std::vector<std::string> l;
  SH_OP_GetFilenameList(l, Mode, Condition);
  const int32_t count = static_cast<int32_t>(l.size());
  for (int32_t i = 0; i < count && !fAborted; ++i) {
    const std::string& f = l[static_cast<size_t>(i)];
    if (f.rfind("***WIA***", 0) != 0) {
      TB_ClearReadOnly(f);
      // TB_RebuildExifThumbnail answers the reason of a failure; an empty text means there is
      // nothing to report.
      if (const std::string why = TB_RebuildExifThumbnail(f, false); !why.empty()) Error(f, why);
    }
    Progress(i, count);
  }
  fAborted = true;
}

std::vector<std::string> TThumbsBrowserShellProcessor::SH_OP_SaveTo(const std::string& OutputFolder,
                                                                    const std::string& OutputExt,
                                                                    TTB_Shell_PickMode Mode,
                                                                    TTB_Browser_PickCondition Condition) {
  std::vector<std::string> written;
  if (!CheckBrowser()) return written;
  fAborted = false;
  std::vector<std::string> l;
  SH_OP_GetFilenameList(l, Mode, Condition);
  const int32_t count = static_cast<int32_t>(l.size());
  std::error_code ec;
  const std::string ext = TB_DotExtension(OutputExt);
  for (int32_t i = 0; i < count; ++i) {
    if (fAborted) {
      if (OnProgress) OnProgress(this, 100);
      break;
    }
    const std::string& f = l[static_cast<size_t>(i)];
    if (f.rfind("***WIA***", 0) == 0) {
      Progress(i, count);
      continue;
    }
    try {
      TPxBitmap pic;
      // The codec's note is read after the load, so it is cleared first; otherwise a note left by
      // an earlier file could make this one look cut short.
      PxCodecNoteClear();
      std::unique_ptr<TPixoIO> io = LoadForRewrite(pic, f, ext);
      if (io->Aborting() || pic.Width() <= 0) {
        Error(f, "The picture could not be read.");
        Progress(i, count);
        continue;
      }
      // A file cut short gives only its first part (the rest grey): a copy of that would pass for
      // the picture, so nothing is written for it.
      if (PxCodecLastNote().Truncated) {
        Error(f, "The picture could not be read whole: the file is cut short. Nothing was written for it.");
        Progress(i, count);
        continue;
      }
      std::string shortName = TB_ExtractFileName(f);
      shortName.resize(shortName.size() - TB_ExtractFileExt(shortName).size());
      // If OutputFolder is empty or no folder, the copy goes beside its source.
      const std::string folder =
          fs::is_directory(OutputFolder, ec) ? TB_IncludeTrailingBackslash(OutputFolder) : TB_ExtractFilePath(f);
      std::string target = folder + shortName + ext;
      // Free names run name1, name2, ...
      for (int64_t a = 1; fs::exists(fs::symlink_status(target, ec)); ++a)
        target = folder + shortName + std::to_string(a) + ext;
      // Each file starts from a fresh copy of the user's settings; a field the user left at its
      // default takes this file's own value.
      TTB_Shell_SaveParameters s = SaveParameters;
      // A choice equal to the default cannot be told from no choice. If the default quality were
      // 80, a setting of 80 takes the file's own value and a setting of 95 stays. The merge works
      // on the copy s, so one file's values do not reach the next.
      const TTB_Shell_SaveParameters file = TTB_Shell_SaveParameters::FromParams(*io->Params());
      const TTB_Shell_SaveParameters& d = SaveParametersDefault;
      if (s.BitsPerSample == d.BitsPerSample) s.BitsPerSample = file.BitsPerSample;
      if (s.SamplesPerPixel == d.SamplesPerPixel) s.SamplesPerPixel = file.SamplesPerPixel;
      if (s.DpiX == d.DpiX) s.DpiX = file.DpiX;
      if (s.DpiY == d.DpiY) s.DpiY = file.DpiY;
      if (s.JPEG_Quality == d.JPEG_Quality) s.JPEG_Quality = file.JPEG_Quality;
      if (s.PNG_Compression == d.PNG_Compression) s.PNG_Compression = file.PNG_Compression;
      if (s.JPEG_Progressive == d.JPEG_Progressive) s.JPEG_Progressive = file.JPEG_Progressive;
      if (s.PNG_Interlaced == d.PNG_Interlaced) s.PNG_Interlaced = file.PNG_Interlaced;
      if (s.TIFF_Compression == d.TIFF_Compression) s.TIFF_Compression = file.TIFF_Compression;
      // A 16-bit picture asked for in another depth or layout is written from 24-bit colour.
      const TPxPixelFormat pf = pic.PixelFormat();
      // px16g has one sample a pixel and px48RGB three; a request that differs in depth or count
      // cannot be met by the 16-bit pixels as they are.
      if ((pf == px16g || pf == px48RGB) &&
          (s.BitsPerSample != 16 || s.SamplesPerPixel != (pf == px16g ? 1 : 3)))
        pic.SetPixelFormat(px24RGB);
      // The merged settings go in before the save, and KeepsColours follows, also before it, as it
      // may change the profile to be written.
      s.ToParams(*io->Params());
      const bool colours = KeepsColours(*io->Params());
      TB_IOSaveFile(*io, target);
      const bool png = Lower(ext) == ".png" && Lower(TB_DotExtension(TB_ExtractFileExt(f))) == ".png";
      if (io->Aborting() || !fs::exists(target, ec) || (png && !KeepPngChunks(f, target, false, colours)))
        Error(f, "The picture could not be written as " + target + ".");
      else
        written.push_back(target);
    } catch (const std::exception& e) {
      // One picture that throws is reported, and the run goes on with the next.
      Error(f, e.what());
    }
    Progress(i, count);
  }
  fAborted = true;
  return written;
}
