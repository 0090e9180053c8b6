// Every road that rewrites a JPEG without decoding its picture (the browse window's "Rotate Marked
// Files", the in-place lossless transformation with and without a new thumbnail, the EXIF rewrites in
// place) keeps what a camera's maker note points at outside its EXIF segment, and every block beside.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <QCheckBox>
#include <QMenu>

#include "AppTestEnv.h"
#include "MakerNoteFields.h"
#include "BrowseWindow.h"
#include "OutsideTool.h"
#include "TestData.h"
#include "TestFiles.h"
#include "browser/ThumbsBrowserUtils.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxFormatEntries.h"
#include "imaging/io/PxJpegTransform.h"
#include "imaging/io/PxMetaInject.h"

namespace fs = std::filesystem;

// A namespace of its own: the test programs are compiled several sources to one unit.
namespace losslessroads {

namespace {

using LosslessJpegRoadsTest = AppTestEnv;

using notefields::Quoted;
using notefields::Shell;

// What exiftool reads in each file, one run for all: "Group:Tag" -> value (numbers as numbers), a
// tag met again in its group counted "Group:Tag#2"...; the validation warnings under
// "ExifTool:Warning", "ExifTool:Warning#2"...
using TFields = std::map<std::string, std::string>;
std::map<std::string, TFields> FieldsOf(const std::vector<std::string>& Files, const std::string& ListFile) {
  {
    std::ofstream l(ListFile, std::ios::trunc);
    for (const std::string& f : Files) l << f << '\n';
  }
  std::map<std::string, TFields> r;
  std::istringstream lines(Shell("exiftool -a -n -s -G1 -validate -warning -MakerNotes:all -IPTC:all -XMP:all "
                                 "-Photoshop:all -ICC_Profile:all -GPS:all -IFD0:all -ExifIFD:all -@ " +
                                 Quoted(ListFile) + " 2>/dev/null"));
  TFields* cur = Files.size() == 1 ? &r[Files[0]] : nullptr;
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("======== ", 0) == 0) {
      cur = &r[l.substr(9)];
      continue;
    }
    const size_t close = l.find(']'), colon = l.find(" : ");
    if (!cur || l.empty() || l[0] != '[' || close == std::string::npos || colon == std::string::npos) continue;
    std::string tag = l.substr(close + 1, colon - close - 1);
    tag.erase(0, tag.find_first_not_of(' '));
    tag.erase(tag.find_last_not_of(' ') + 1);
    const std::string base = l.substr(1, close - 1) + ":" + tag;
    std::string key = base;
    for (int n = 2; cur->count(key); ++n) key = base + "#" + std::to_string(n);
    (*cur)[key] = l.substr(colon + 3);
  }
  return r;
}

// The value of the field whose key ends with ":Tag", -1 without one.
double Ending(const TFields& F, const std::string& Tag) {
  for (const auto& [key, value] : F)
    if (key.ends_with(":" + Tag)) return std::atof(value.c_str());
  return -1;
}

// The bytes a file holds of its maker note's preview where the note says it lies, up to the end of
// the file; empty without one or for one lying past the end.
std::string HeldPreview(const std::string& File, const TFields& F) {
  const double start = Ending(F, "PreviewImageStart"), length = Ending(F, "PreviewImageLength");
  if (start < 0 || length <= 0) return "";
  const std::vector<uint8_t> d = ReadFileBytes(File);
  const auto at = static_cast<size_t>(start);
  if (at >= d.size()) return "";
  return std::string(d.begin() + long(at), d.begin() + long(std::min(d.size(), at + static_cast<size_t>(length))));
}

bool Warning(const std::string& Key) { return Key.rfind("ExifTool:Warning", 0) == 0; }

// Fields of a TIFF directory of the EXIF, where a rewrite may add what a JPEG's EXIF must hold.
bool InMainDirectories(const std::string& Key) { return Key.rfind("IFD0:", 0) == 0 || Key.rfind("ExifIFD:", 0) == 0; }

// exiftool's validation warnings, without the place each names.
std::set<std::string> WarningsOf(const TFields& F) {
  std::set<std::string> r;
  for (auto [key, w] : F)
    if (Warning(key)) {
      for (const std::string at : {"JPEG-APP1-", "TIFF-"})
        if (const size_t p = w.find(" at " + at); p != std::string::npos) w.erase(p + 4, at.size());
      r.insert(w);
    }
  return r;
}

// What a road must keep: every field but the validation's own, where the preview starts (it moves
// with the note) and the preview itself (compared by its bytes), whose length is what the file
// holds of it; and but what a turn changes: the orientation and the EXIF size.
TFields Kept(const TFields& F, size_t PreviewBytes) {
  TFields r;
  for (const auto& [key, value] : F) {
    if (Warning(key) || key.rfind("ExifTool:", 0) == 0 || key.ends_with(":PreviewImageStart") ||
        key.ends_with(":PreviewImage") || key == "IFD0:Orientation" || key == "ExifIFD:ExifImageWidth" ||
        key == "ExifIFD:ExifImageHeight")
      continue;
    r[key] = key.ends_with(":PreviewImageLength") ? std::to_string(PreviewBytes) : value;
  }
  return r;
}

}  // namespace

// Camera photos whose maker note points at data outside their EXIF segment, each with IPTC and XMP
// beside it: an Olympus preview after the image data (59 KB, more than a JPEG's EXIF segment holds
// beside the rest), a Minolta's and a Nikon's 640 x 480 preview moved there, a Nikon preview whose
// length runs past the end of the file, a Konica Minolta preview lying wholly past it, and a
// Minolta's camera settings moved after the image data or pointed at past the end, and the Casio,
// Nikon and Pentax notes whose preview lies past their own end inside the segment. Each goes through
// every road that rewrites a JPEG without decoding it: the browse window's "Rotate Marked Files" (the
// thumbs' turn buttons, right and left), the in-place lossless flip with a new EXIF thumbnail, the
// in-place transposition with the markers copied, and the EXIF rewrites in place (the thumbnail
// rebuild, a changed EXIF text). Each output holds the preview its source holds (none where a
// JPEG's 64 KB cannot take it: then the note names none) where its note points, keeps every
// maker-note field and every field of its blocks, and gains no validation warning.
TEST_F(LosslessJpegRoadsTest, EveryLosslessRoadKeepsWhatAMakerNotePointsAtOutsideItsSegment) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test pictures";
  if (!ToolAvailable("exiftool") || !ToolAvailable("convert") || !ToolAvailable("python3"))
    GTEST_SKIP() << "exiftool, ImageMagick or python3 missing";
  const std::string pictures = root_ + "pictures/";
  const std::string mover = notefields::NoteMover();
  const std::string preview = notefields::MadePreview(pictures);
  ASSERT_GT(fs::file_size(preview), 10000u);
  struct TSource {
    std::string Name;
    std::string From;   // in the test pictures
    std::string Move;   // the mover's arguments, before the file
    std::string After;  // and after it
    bool FitsJpeg;      // its preview fits a JPEG's EXIF segment beside the rest
    bool OwnFields;     // its maker-note fields are read from it (else from the photo it came from)
  };
  const std::vector<TSource> sources = {
      // Its scan holds a stray marker, carried as it stands.
      {"olympus-u1020", "exif-samples/jpg/corrupted.jpg", "", "", false, true},
      {"minolta-after", "exiftool/Minolta.jpg", "preview", preview, true, true},
      {"nikon-after", "exiftool/NikonD70.jpg", "preview", preview, true, true},
      {"nikon-cut", "exiftool/NikonD70.jpg", "cut", preview, true, true},
      {"z3-past-end", "exif-samples/jpg/Konica_Minolta_DiMAGE_Z3.jpg", "", "", true, true},
      {"minolta-value", "exiftool/Minolta.jpg", "value", "0003", true, false},
      {"minolta-stray", "exiftool/Minolta.jpg", "stray", "0003", true, true},
      // Notes pointing at their preview past their own end, inside the EXIF segment.
      {"casio", "exiftool/Casio2.jpg", "", "", true, true},
      {"nikon-d2hs", "exiftool/NikonD2Hs.jpg", "", "", true, true},
      {"pentax", "exiftool/Pentax.jpg", "", "", true, true}};
  // The roads, each on its own copy of every source.
  enum TRoad { RotateRight, RotateLeft, FlipWithThumbnail, TransposeCopyingMarkers, ThumbnailRebuild, EXIFText, RoadCount };
  static const char* const kRoad[RoadCount] = {"rotate-right", "rotate-left", "flip", "transpose", "rebuild", "text"};
  const std::string browsed = pictures + "browsed/";
  fs::create_directories(browsed);
  std::map<std::string, std::string> sourceOf, fieldsFrom;  // output -> source; source -> photo of its fields
  std::vector<std::string> files;
  std::map<std::string, bool> fits;
  for (const TSource& s : sources) {
    const std::string src = pictures + s.Name + ".jpg";
    fs::copy_file(TestDataPath(s.From), src, fs::copy_options::overwrite_existing);
    fs::permissions(src, fs::perms::owner_write, fs::perm_options::add);
    // Blocks beside the note, written before its data are moved.
    Shell("exiftool -q -overwrite_original '-IPTC:By-line=Ann Example' '-IPTC:Keywords=harbour' "
          "'-XMP-dc:Title=Boats at dawn' " + Quoted(src));
    if (!s.Move.empty()) Shell(mover + " " + s.Move + " " + Quoted(src) + " " + Quoted(s.After));
    fits[src] = s.FitsJpeg;
    fieldsFrom[src] = src;
    files.push_back(src);
    if (!s.OwnFields) {
      const std::string plain = pictures + s.Name + "-unmoved.jpg";
      fs::copy_file(TestDataPath(s.From), plain, fs::copy_options::overwrite_existing);
      fs::permissions(plain, fs::perms::owner_write, fs::perm_options::add);
      Shell("exiftool -q -overwrite_original '-IPTC:By-line=Ann Example' '-IPTC:Keywords=harbour' "
            "'-XMP-dc:Title=Boats at dawn' " + Quoted(plain));
      fieldsFrom[src] = plain;
      files.push_back(plain);
    }
    for (int road = 0; road < RoadCount; ++road) {
      const std::string out = (road <= RotateLeft ? browsed : pictures) + s.Name + "-" + kRoad[road] + ".jpg";
      fs::copy_file(src, out, fs::copy_options::overwrite_existing);
      sourceOf[out] = src;
      files.push_back(out);
    }
  }
  // The sources are as meant: the moved previews lie after the image data, the cut one's file ends
  // inside it, the Konica Minolta's lies past the end, the Olympus's is its own 59 KB.
  {
    const std::map<std::string, TFields> f = FieldsOf({pictures + "minolta-after.jpg", pictures + "nikon-cut.jpg",
                                                       pictures + "z3-past-end.jpg", pictures + "olympus-u1020.jpg"},
                                                      root_ + "sources.txt");
    ASSERT_EQ(HeldPreview(pictures + "minolta-after.jpg", f.at(pictures + "minolta-after.jpg")), ReadFileText(preview));
    ASSERT_EQ(HeldPreview(pictures + "nikon-cut.jpg", f.at(pictures + "nikon-cut.jpg")),
              ReadFileText(preview).substr(0, fs::file_size(preview) / 2));
    ASSERT_EQ(Ending(f.at(pictures + "z3-past-end.jpg"), "PreviewImageLength") > 0 &&
                  HeldPreview(pictures + "z3-past-end.jpg", f.at(pictures + "z3-past-end.jpg")).empty(),
              true);
    ASSERT_EQ(HeldPreview(pictures + "olympus-u1020.jpg", f.at(pictures + "olympus-u1020.jpg")).size(), 59071u);
  }

  // The browse window: its "Orientation" box ticked to show each thumb's turn buttons, the right
  // one clicked on the "-rotate-right" copies and the left one on the others, then "Rotate Marked
  // Files" from the browser's context menu; every click as the window system delivers it.
  RunProgram([&](TFormMain_Zarvo& W) {
    TFormBrowsePictures* f = OpenBrowseWindow(W, browsed);
    ASSERT_NE(f, nullptr);
    TThumbsBrowserControl* b = f->ThumbsBrowser1;
    const auto count = static_cast<int32_t>(2 * sources.size());
    ASSERT_TRUE(WaitForThumbs(b, count));
    QWidget* top = f->window();
    auto click = [top](QWidget* On, const QPoint& At, Qt::MouseButton Button = Qt::LeftButton) {
      QTest::mouseClick(top->windowHandle(), Button, {}, On->mapTo(top, At));
      ProcessMessages();
    };
    if (!f->CheckBox_Orientation->isChecked()) click(f->CheckBox_Orientation, f->CheckBox_Orientation->rect().center());
    ASSERT_TRUE(b->ShowRotateButtons());
    for (int32_t i = 0; i < count; ++i) {
      TThumbEx* t = b->Thumbat(i);
      const bool right = t->SourceFileName().find("-rotate-right") != std::string::npos;
      const TRect button = right ? t->RotateButtonsRect_R() : t->RotateButtonsRect_L();
      const QPoint at(b->XThumb2Browser((button.Left + button.Right) / 2, i), b->YThumb2Browser((button.Top + button.Bottom) / 2, i));
      ASSERT_TRUE(b->rect().contains(at)) << "thumb " << i << " is not in sight";
      click(b, at);
      ASSERT_EQ(t->RotateMode(), right ? tRmRight : tRmLeft) << t->SourceFileName();
    }
    // A side not made of whole blocks loses its last strip: the user is asked, and agrees.
    std::vector<std::string> asked;
    f->OnAsk = [&asked](const std::string& Q, TMsgDlgType, TMsgDlgButtons) {
      asked.push_back(Q);
      return mrYes;
    };
    click(b, QPoint(b->width() / 2, b->height() - 5), Qt::RightButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f->PopupMenu1->isVisible(); }, 5000)) << "no context menu";
    ASSERT_TRUE(f->Menu_Rotate->isEnabled());
    f->Menu_Rotate->trigger();
    f->PopupMenu1->hide();
    for (const std::string& q : asked) EXPECT_NE(q.find("cuts a strip off its edge"), std::string::npos) << q;
    for (int32_t i = 0; i < b->ThumbsCount(); ++i) EXPECT_EQ(b->Thumbat(i)->RotateMode(), TRmNone);
  });
  for (const auto& [out, src] : sourceOf) {
    SCOPED_TRACE(out);
    if (out.ends_with("-flip.jpg")) {
      ASSERT_TRUE(JpegLosslessTransformFile(out, jtFlipH, false, TRect{}, jcopyAll, true));
    } else if (out.ends_with("-transpose.jpg")) {
      ASSERT_TRUE(JpegLosslessTransformFile(out, jtTranspose, false, TRect{}, jcopyAll, false));
    } else if (out.ends_with("-rebuild.jpg")) {
      EXPECT_EQ(TB_RebuildExifThumbnail(out, true), "");
    } else if (out.ends_with("-text.jpg")) {
      TPixoIO io;
      io.ParamsFromFile(out);
      ASSERT_TRUE(io.Params()->EXIF_HasEXIFData());
      io.Params()->SetEXIF_XPTitle("Boats at dawn");
      ASSERT_TRUE(InjectJpegEXIF(io, out));
    }
  }

  const std::map<std::string, TFields> fields = FieldsOf(files, root_ + "files.txt");
  for (const auto& [out, src] : sourceOf) {
    SCOPED_TRACE(out);
    ASSERT_TRUE(fields.count(out) && fields.count(src) && fields.count(fieldsFrom.at(src)));
    const TFields& was = fields.at(src);
    const TFields& is = fields.at(out);
    EXPECT_TRUE(ReadFileBytes(out) != ReadFileBytes(src)) << "the road did not write the file";
    const std::string held = HeldPreview(src, was);
    const std::string want = fits.at(src) ? held : std::string();
    const std::string got = HeldPreview(out, is);
    EXPECT_TRUE(got == want) << "the preview holds " << got.size() << " bytes, not " << want.size();
    const TFields kept = Kept(is, want.size());
    TFields wanted = Kept(fields.at(fieldsFrom.at(src)), want.size());
    // A preview a JPEG's EXIF cannot hold is left out: the note then names none.
    if (!fits.at(src)) std::erase_if(wanted, [](const auto& F) { return F.first.ends_with(":PreviewImageLength"); });
    std::string wrong;
    for (const auto& [key, v] : wanted)
      if (!kept.count(key) || kept.at(key) != v)
        wrong += "\n  " + key + ": " + (kept.count(key) ? kept.at(key) : "(none)") + " instead of " + v;
    for (const auto& [key, v] : kept)
      if (!wanted.count(key) && !InMainDirectories(key)) wrong += "\n  " + key + " = " + v + " is new";
    const std::set<std::string> before = WarningsOf(was);
    for (const std::string& w : WarningsOf(is))
      if (!before.count(w))
        wrong += "\n  new validation warning: " + w;
    EXPECT_TRUE(wrong.empty()) << wrong;
    if (out.ends_with("-rebuild.jpg") || out.ends_with("-text.jpg")) {
      // A rewrite in place leaves the picture data and all after it byte for byte.
      const std::vector<uint8_t> picture = JpegFromPictureData(ReadFileBytes(src));
      ASSERT_FALSE(picture.empty());
      EXPECT_TRUE(JpegFromPictureData(ReadFileBytes(out)) == picture) << "the picture data changed";
    }
    if (out.ends_with("-rebuild.jpg")) {
      // The new thumbnail is the picture, as ImageMagick reduces it to the thumbnail's size.
      const std::string thumb = out + ".thumb.jpg";
      Shell("exiftool -q -q -b -ThumbnailImage " + Quoted(out) + " > " + Quoted(thumb) + " 2>/dev/null");
      ASSERT_GT(fs::file_size(thumb), 0u) << "no thumbnail";
      const std::string size = Shell("identify -format '%wx%h!' " + Quoted(thumb) + " 2>/dev/null");
      const std::string distortion = Shell("convert " + Quoted(thumb) + " \\( " + Quoted(src) + " -resize '" + size +
                                          "' \\) -metric RMSE -compare -format '%[distortion]' info: 2>/dev/null");
      ASSERT_TRUE(!distortion.empty() && std::isdigit(static_cast<unsigned char>(distortion[0]))) << distortion;
      const double rmse = std::atof(distortion.c_str());
      // The camera's own thumbnail of the Olympus lies at 0.16 from it, the picture mirrored at 0.33.
      EXPECT_LT(rmse, 0.1) << "the thumbnail (" << size << ") is not the picture";
    }
  }
}

}  // namespace losslessroads
