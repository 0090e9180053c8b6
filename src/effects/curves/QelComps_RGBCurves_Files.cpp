// The curves files: the tagged ".zlk" text (and the same lines as an INI section), the first,
// untagged version of it (read only), and Photoshop's binary ACV layout.
#include <algorithm>
#include <cmath>

#include "QelComps_RGBCurves.h"
#include "imaging/core/PxUtils.h"

namespace {

// Title and GUID are compared exactly, case included, when tagged lines are read, and the title
// must also be the first line of the untagged version. Changing either text makes files already
// saved unreadable.
const std::string kTitle = "Zarvo Lumigrafter curves";
const std::string kGuid = "{5FF3C2FD-C86E-4972-A2C0-B41B9D330CDC}";
const std::string kSep = " | ";
// The three tag tables run parallel in the order RGB, red, green, blue, the same order as the
// local lists arrays below, so one index c picks a channel's count, points and layouts.
const char* const kCountTags[] = {"TAG_RGBPOINTS_COUNT", "TAG_REDPOINTS_COUNT", "TAG_GREENPOINTS_COUNT",
                                  "TAG_BLUEPOINTS_COUNT"};
const char* const kDataTags[] = {"TAG_RGBPOINTS_DATA", "TAG_REDPOINTS_DATA", "TAG_GREENPOINTS_DATA",
                                 "TAG_BLUEPOINTS_DATA"};
const char* const kPropTags[] = {"TAG_RGBPOINTS_PROPERTIES", "TAG_REDPOINTS_PROPERTIES", "TAG_GREENPOINTS_PROPERTIES",
                                 "TAG_BLUEPOINTS_PROPERTIES"};

// Strips spaces and tabs only. On a blank text b runs up to e, and the result is an empty string.
std::string Trim(const std::string& S) {
  size_t b = 0, e = S.size();
  while (b < e && (S[b] == ' ' || S[b] == '\t')) ++b;
  while (e > b && (S[e - 1] == ' ' || S[e - 1] == '\t')) --e;
  return S.substr(b, e - b);
}

bool SameTextAscii(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  // The casts matter: std::toupper is undefined for a negative char, which a byte above 127 would
  // be where char is signed.
  for (size_t i = 0; i < A.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(A[i])) != std::toupper(static_cast<unsigned char>(B[i]))) return false;
  return true;
}

// "0" false, other numbers and "True" true, "False" false; anything else is no Boolean.
bool StrToBool(const std::string& Text) {
  const std::string t = Trim(Text);
  if (SameTextAscii(t, "true")) return true;
  if (SameTextAscii(t, "false")) return false;
  // The writer stores true as "-1", which is decided here: -1 differs from 0, so the flag reads
  // back as true.
  return QelComps_StrToFloat(t, '.') != 0;
}

// The first block of Tag whose start line lies in [From, To): the indexes of its start and end.
bool FindBlock(const std::vector<std::string>& L, const std::string& Tag, int32_t From, int32_t To, int32_t& S,
               int32_t& E) {
  // A start line without its end line leaves S set and E at -1, so callers must go by the return
  // value, not by S.
  S = E = -1;
  for (int32_t i = std::max(0, From); i < To && i < static_cast<int32_t>(L.size()); ++i) {
    // Whole lines are compared, so a search for TAG_POINTITEM_1 does not stop at the start line of
    // TAG_POINTITEM_10.
    if (S < 0 && SameTextAscii(L[static_cast<size_t>(i)], Tag + "_TAG_START")) S = i;
    else if (S >= 0 && SameTextAscii(L[static_cast<size_t>(i)], Tag + "_TAG_END")) {
      E = i;
      return true;
    }
  }
  return false;
}

// High byte first: the bytes 0x01 0x2C give 1 * 256 + 44 = 300. The caller must have checked that
// two bytes are left.
uint16_t ReadBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

// ---- tagged form ----

void TRGBCurves_Model::WriteCurvesTags(TQelComps_DataParser& P) {
  // The separator is written to TAG_DECSEP as well as used for the coordinates, so a system with
  // another decimal separator can still read the numbers.
  const char sep = PxGetDecimalSeparator();
  P.AddTag("TAG_HEADER_TITLE", kTitle);
  P.AddTag("TAG_HEADER_GUID", kGuid);
  P.AddTag("TAG_HEADER_VERSION", Version());
  P.AddTag("TAG_ALGORITHM", fAlgorithm);
  P.AddTag("TAG_INTERPLIN_MIN", std::to_string(fInterpLinear_Min));
  P.AddTag("TAG_INTERPLIN_MAX", std::to_string(fInterpLinear_Max));
  P.AddTag("TAG_DECSEP", std::string(1, sep));
  P.AddTag("TAG_POINTCOORDSSEP", kSep);
  P.AddTag("TAG_PROPERTYVALUESEP", kSep);
  P.AddTag("TAG_COMPLEMENTARY", fComplementaryCurves ? "-1" : "0");
  const TRGBCurves_PointList* lists[] = {fPoints_RGB.get(), fPoints_RED.get(), fPoints_GREEN.get(), fPoints_BLUE.get()};
  for (int32_t c = 0; c < 4; ++c) {
    const TRGBCurves_PointList& l = *lists[c];
    P.AddTag(kCountTags[c], std::to_string(l.Count()));
    P.AddOpenTag(kDataTags[c]);
    for (int32_t i = 0; i < l.Count(); ++i) {
      const TRGBCurves_doublePoint p = l.GetData(i);
      P.AddValue(QelComps_FloatToStr(p.x, sep) + kSep + QelComps_FloatToStr(p.y, sep));
    }
    P.AddCloseTag(kDataTags[c]);
  }
  for (int32_t c = 0; c < 4; ++c) {
    const TRGBCurves_PointList& l = *lists[c];
    P.AddOpenTag(kPropTags[c]);
    for (int32_t i = 0; i < l.Count(); ++i) {
      const TRGBCurves_PointItem& it = *l.GetPointItem(i);
      // A layout is tied to its point by index alone: item 3 belongs to the fourth line of the
      // data block, so both loops must walk the list in the same order.
      const std::string tag = "TAG_POINTITEM_" + std::to_string(i);
      P.AddOpenTag(tag);
      P.AddValue("USECUSTOMLAYOUT" + kSep + (it.UseCustomLayout() ? "-1" : "0"));
      // Colours go out as signed 32-bit numbers and the reader casts them back to unsigned.
      // 0xFF000000 is written as -16777216 and returns as 0xFF000000.
      P.AddValue("CUSTOM_OUTLINECOLOR" + kSep + std::to_string(static_cast<int32_t>(it.CustomOutlineColor())));
      P.AddValue("CUSTOM_FILLCOLOR" + kSep + std::to_string(static_cast<int32_t>(it.CustomFillColor())));
      P.AddValue("CUSTOM_POINTSIZE" + kSep + std::to_string(static_cast<int32_t>(it.CustomPointSize())));
      P.AddValue("CUSTOM_LINESIZE" + kSep + std::to_string(static_cast<int32_t>(it.CustomLineSize())));
      P.AddCloseTag(tag);
    }
    P.AddCloseTag(kPropTags[c]);
  }
}

// The header and separators are checked before anything is changed, so a false result leaves
// settings and points as they were. An exception raised after that can leave part of the new
// settings in place, and the callers then still run FinishLoad.
bool TRGBCurves_Model::ReadCurvesTags(TQelComps_DataParser& P) {
  // Holds fReadingFromFile at true for the length of the read. The destructor clears it on each
  // return and on an exception, and it sets false rather than the earlier value, so reads must not
  // be nested.
  struct TFlag {
    bool& f;
    explicit TFlag(bool& F) : f(F) { f = true; }
    ~TFlag() { f = false; }
  } reading(fReadingFromFile);

  std::string title, guid, decsep, coordsep, propsep, v;
  if (!P.ParseTag("TAG_HEADER_TITLE", title) || title != kTitle) return false;
  if (!P.ParseTag("TAG_HEADER_GUID", guid) || guid != kGuid) return false;
  if (!P.TagExists("TAG_HEADER_VERSION") || !P.ParseTag("TAG_DECSEP", decsep) ||
      !P.ParseTag("TAG_POINTCOORDSSEP", coordsep) || !P.ParseTag("TAG_PROPERTYVALUESEP", propsep))
    return false;
  // An INI section keeps values trimmed: " | " comes back as "|".
  if (Trim(coordsep).empty() || Trim(propsep).empty()) return false;

  // A missing optional tag falls back to a fixed default here and in the next three settings, so
  // the result does not depend on what the model held before.
  SetRGBCurves_InterpolationAlgorithm(P.ParseTag("TAG_ALGORITHM", v) ? Trim(v) : std::string(RGBCurves_DefaultAlgorithm));
  fInterpLinear_Min = P.ParseTag("TAG_INTERPLIN_MIN", v) ? QelComps_StrToInt(v) : 0;
  fInterpLinear_Max = P.ParseTag("TAG_INTERPLIN_MAX", v) ? QelComps_StrToInt(v) : 75;
  fComplementaryCurves = P.ParseTag("TAG_COMPLEMENTARY", v) ? StrToBool(v) : false;
  // Only the first character of the stored separator counts; an empty one falls back to the
  // system's.
  const char sep = decsep.empty() ? PxGetDecimalSeparator() : decsep[0];

  int32_t counts[4];
  for (int32_t c = 0; c < 4; ++c) counts[c] = P.ParseTag(kCountTags[c], v) ? QelComps_StrToInt(v) : 0;

  TRGBCurves_PointList* lists[] = {fPoints_RGB.get(), fPoints_RED.get(), fPoints_GREEN.get(), fPoints_BLUE.get()};
  for (int32_t c = 0; c < 4; ++c) {
    // A channel with no positive count or no data block is passed over and keeps its present
    // points, subject to the two-point check after the loop.
    if (counts[c] <= 0 || !P.TagExists(kDataTags[c])) continue;
    TRGBCurves_PointList& l = *lists[c];
    l.Define({}, false);
    try {
      for (int32_t k = 0; k < counts[c]; ++k) {
        std::string line;
        if (!P.ParseTag_Element(kDataTags[c], k, line)) break;  // the block has no more lines
        size_t at = line.find(coordsep);
        size_t len = coordsep.size();
        // The stored separator is tried first, then its trimmed form. With " | " stored, the line
        // "12.5|40" fails the first search and is split at "|" by the second.
        if (at == std::string::npos) {
          at = line.find(Trim(coordsep));
          len = Trim(coordsep).size();
        }
        if (at == std::string::npos) throw EConvertError("No coordinate separator in '" + line + "'");
        l.AddPoint({QelComps_StrToFloat(line.substr(0, at), sep), QelComps_StrToFloat(line.substr(at + len), sep)},
                   false);
      }
    } catch (const EConvertError&) {
      // One bad coordinate drops the whole channel, including the points already added, to the
      // default curve. The loop then goes on with the next channel.
      l.DefineDefault(false);
    }
  }
  for (auto* l : lists)
    if (l->Count() < 2) l->DefineDefault(false);

  // Point layouts: each channel's items are searched inside its own properties block.
  const std::vector<std::string>& L = P.Lines();
  // Searching for the trimmed separator finds both "NAME | 5" and "NAME|5"; the name is trimmed
  // afterwards, so blanks around it do no harm.
  const std::string psep = Trim(propsep);
  for (int32_t c = 0; c < 4; ++c) {
    int32_t s, e;
    if (counts[c] <= 0 || !FindBlock(L, kPropTags[c], 0, static_cast<int32_t>(L.size()), s, e)) continue;
    TRGBCurves_PointList& l = *lists[c];
    try {
      // Both limits are needed: the list can hold fewer points than the count says when the data
      // block was short, and GetPointItem must not be asked for an item past the end.
      for (int32_t i = 0; i < counts[c] && i < l.Count(); ++i) {
        int32_t is, ie;
        // The search stays between the channel's own start and end lines because item tags repeat
        // in each channel. A point without a block keeps its layout.
        if (!FindBlock(L, "TAG_POINTITEM_" + std::to_string(i), s + 1, e, is, ie)) continue;
        TRGBCurves_PointItem* it = l.GetPointItem(i);
        for (int32_t n = is + 1; n < ie; ++n) {
          const std::string& line = L[static_cast<size_t>(n)];
          const size_t at = line.find(psep);
          if (at == std::string::npos) throw EConvertError("No value separator in '" + line + "'");
          const std::string name = Trim(line.substr(0, at));
          const std::string value = line.substr(at + psep.size());
          if (name == "USECUSTOMLAYOUT") it->SetUseCustomLayout(QelComps_StrToInt(value) != 0);
          else if (name == "CUSTOM_OUTLINECOLOR") it->SetCustomOutlineColor(static_cast<uint32_t>(QelComps_StrToInt(value)));
          else if (name == "CUSTOM_FILLCOLOR") it->SetCustomFillColor(static_cast<uint32_t>(QelComps_StrToInt(value)));
          else if (name == "CUSTOM_POINTSIZE") it->SetCustomPointSize(static_cast<uint32_t>(QelComps_StrToInt(value)));
          else if (name == "CUSTOM_LINESIZE") it->SetCustomLineSize(static_cast<uint32_t>(QelComps_StrToInt(value)));
        }
      }
    } catch (const EConvertError&) {
      // A bad property line ends this channel's layouts; the points stay.
    }
  }
  return true;
}

// ---- first version ----

bool TRGBCurves_Model::ReadCurvesV1(const std::vector<std::string>& Lines) {
  if (Lines.size() < 2 || Lines[0] != kTitle || Lines[1] != "v.1.0") return false;
  // This version stores no separator, so numbers are read with the system's own.
  const char sep = PxGetDecimalSeparator();
  // All four curves are read before any is replaced: a short or broken file changes nothing.
  std::array<TRGBCurves_DoublePointsarray, 4> curves;
  size_t pos = 2;
  for (auto& pts : curves) {
    ++pos;  // an ignored line before each count
    if (pos >= Lines.size()) throw EListError("Curves file ends before its point count");
    const int32_t n = QelComps_StrToInt(Lines[pos++]);
    // The count is checked against the lines left before the points are read, so the two reads
    // below cannot run past the end. A count of 3 needs 6 more lines.
    if (n < 0 || static_cast<size_t>(n) * 2 > Lines.size() - pos)
      throw EListError("Curves file ends before its points");
    for (int32_t i = 0; i < n; ++i) {
      const double x = QelComps_StrToFloat(Lines[pos++], sep);
      const double y = QelComps_StrToFloat(Lines[pos++], sep);
      pts.push_back({x, y});
    }
  }
  TRGBCurves_PointList* lists[] = {fPoints_RGB.get(), fPoints_RED.get(), fPoints_GREEN.get(), fPoints_BLUE.get()};
  for (size_t c = 0; c < 4; ++c) {
    if (curves[c].empty()) lists[c]->DefineDefault(false);
    else lists[c]->Define(curves[c], false);
  }
  return true;
}

// ---- loading and saving ----

void TRGBCurves_Model::FinishLoad() {
  fRGBMode = cmAll;
  fChannelViewMode = fvmAll;
  fpoints = fPoints_RGB.get();
  UpdateCurves();
  if (OnChangeRGBMode) OnChangeRGBMode(this);
}

void TRGBCurves_Model::SaveCurves_ToFile(const std::string& theCurvesfile) {
  TQelComps_DataParser p(false);
  WriteCurvesTags(p);
  p.WriteTags_ToTextFile(theCurvesfile);
}

bool TRGBCurves_Model::LoadCurves_FromFile(const std::string& theCurvesfile) {
  TQelComps_DataParser p(true);
  // A file that cannot be read throws before the model is touched, so no FinishLoad is needed on
  // this path.
  if (!p.ReadTags_FromTextFile(theCurvesfile)) throw EFOpenError("Cannot open file \"" + theCurvesfile + "\"");
  bool read = false;
  try {
    read = p.TagExists("TAG_HEADER_GUID") ? ReadCurvesTags(p) : ReadCurvesV1(p.Lines());
  } catch (...) {
    // The tagged reader may already have replaced settings or points when it throws, so the
    // derived curves are brought up to date before the exception goes on.
    FinishLoad();
    throw;
  }
  FinishLoad();
  return read;
}

void TRGBCurves_Model::ExportCurvestoINI(TIniFile& Inifile, const std::string& IniSection) {
  TQelComps_DataParser p(false);
  WriteCurvesTags(p);
  p.WriteTags_ToIniFile(Inifile, IniSection);
}

bool TRGBCurves_Model::ImportCurvesfromINI(TIniFile& Inifile, const std::string& IniSection) {
  TQelComps_DataParser p(true);
  bool read = false;
  // A section that cannot be read gives false without an exception, unlike a missing file, but
  // FinishLoad still resets the view.
  if (p.ReadTags_FromIniFile(Inifile, IniSection)) {
    try {
      read = p.TagExists("TAG_HEADER_GUID") ? ReadCurvesTags(p) : ReadCurvesV1(p.Lines());
    } catch (...) {
      FinishLoad();
      throw;
    }
  }
  FinishLoad();
  return read;
}

// ---- Photoshop curves ----

void TRGBCurves_Model::PS_SaveCurves_ToFile(const std::string& theCurvesfile) {
  std::vector<uint8_t> out;
  // Appends the low 16 bits of v, high byte first, the order ReadBE16 expects.
  auto put = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
  };
  put(4);
  put(4);
  for (const TRGBCurves_PointList* l : {fPoints_RGB.get(), fPoints_RED.get(), fPoints_GREEN.get(), fPoints_BLUE.get()}) {
    // The count field keeps one byte: a longer list writes its first 255 points so the file
    // stays readable.
    const int32_t n = std::min(l->Count(), 255);
    put(static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      const TRGBCurves_doublePoint p = l->GetData(i);
      // Output comes before input in each pair, and values are clamped before rounding so they fit
      // one byte. The point x = 64, y = 80 is written as 00 50 00 40.
      put(static_cast<uint32_t>(std::nearbyint(std::clamp(p.y, 0.0, 255.0))) & 0xFF);
      put(static_cast<uint32_t>(std::nearbyint(std::clamp(p.x, 0.0, 255.0))) & 0xFF);
    }
  }
  SaveFileAtomically(theCurvesfile, out.data(), static_cast<int64_t>(out.size()));
}

// Parses all curves into a local array first and replaces the lists only when the data was
// complete, so false means that the points are unchanged.
bool TRGBCurves_Model::PS_ReadCurves(const uint8_t* Data, size_t Size) {
  size_t pos = 0;
  auto next = [&](uint16_t& v) {
    // pos never exceeds Size, so the unsigned difference cannot wrap, and empty data fails here
    // before Data is read.
    if (Size - pos < 2) return false;
    v = ReadBE16(Data + pos);
    pos += 2;
    return true;
  };
  uint16_t version, count;
  if (!next(version) || !next(count)) return false;
  // Curves after the fourth are not read, and with fewer than four the remaining channels keep
  // their points.
  const int32_t curves = std::min<int32_t>(count & 0xFF, 4);
  std::array<TRGBCurves_DoublePointsarray, 4> read;
  for (int32_t c = 0; c < curves; ++c) {
    uint16_t n;
    if (!next(n)) return false;
    for (int32_t i = 0; i < (n & 0xFF); ++i) {
      uint16_t out, in;
      if (!next(out) || !next(in)) return false;
      read[static_cast<size_t>(c)].push_back({static_cast<double>(in & 0xFF), static_cast<double>(out & 0xFF)});
    }
  }
  TRGBCurves_PointList* lists[] = {fPoints_RGB.get(), fPoints_RED.get(), fPoints_GREEN.get(), fPoints_BLUE.get()};
  for (int32_t c = 0; c < curves; ++c) {
    auto pts = read[static_cast<size_t>(c)];
    // Points are put in order of input level; the stable sort keeps points with equal x in file
    // order.
    std::stable_sort(pts.begin(), pts.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    if (pts.empty()) lists[c]->DefineDefault(false);
    else lists[c]->Define(pts, false);
  }
  return true;
}

bool TRGBCurves_Model::PS_LoadCurves_FromFile(const std::string& theCurvesfile) {
  TFileStream f(theCurvesfile, fmOpenRead | fmShareDenyWrite);
  const int64_t size = f.Size();
  // An ACV file holds at most 4 + 4 x (2 + 255 x 4) bytes; more is not read.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::clamp<int64_t>(size, 0, 8192)));
  if (!bytes.empty()) f.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // FinishLoad is skipped on failure because PS_ReadCurves has changed nothing, so the current
  // view and channel stay selected.
  if (!PS_ReadCurves(bytes.data(), bytes.size())) return false;
  FinishLoad();
  return true;
}
