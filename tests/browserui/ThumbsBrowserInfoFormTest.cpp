// The picture information form: its texts, the EXIF values of a camera picture as exiftool reads
// them, editing the Windows texts and the name by the keyboard, saving a set, the preview, and
// the browser's information button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QHelpEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QToolTip>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

#include "../support/OrientedPhotos.h"
#include "../support/OutsideTool.h"
#include "../support/TestData.h"
#include "../support/TestFiles.h"
#include "browser/ThumbsLoader.h"
#include "browserui/ThumbsBrowserControl.h"
#include "browserui/ThumbsBrowser_InfoForm.h"
#include "platform/Messages.h"

namespace fs = std::filesystem;

namespace {

bool WaitFor(const std::function<bool()>& Done, int Ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string Exif(const std::string& Args, const std::string& File) {
  int rc = 0;
  std::string out = RunTool("exiftool -s -s -s " + Args + " '" + File + "'", rc);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A copy of a TIFF with its first page's Compression tag set to Value (a little-endian file, the
// tag stored in its entry).
std::vector<char> WithCompression(const fs::path& Tiff, uint16_t Value) {
  std::ifstream in(Tiff, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u16 = [&](size_t o) { return static_cast<uint16_t>(static_cast<uint8_t>(b[o]) | static_cast<uint8_t>(b[o + 1]) << 8); };
  if (b.size() < 8 || b[0] != 'I' || b[1] != 'I') return {};
  const size_t ifd = static_cast<uint8_t>(b[4]) | static_cast<uint8_t>(b[5]) << 8 | static_cast<uint8_t>(b[6]) << 16 |
                     static_cast<size_t>(static_cast<uint8_t>(b[7])) << 24;
  if (ifd + 2 > b.size()) return {};
  for (size_t i = 0, n = u16(ifd); i < n && ifd + 2 + 12 * i + 12 <= b.size(); ++i) {
    const size_t e = ifd + 2 + 12 * i;
    if (u16(e) == 259 && u16(e + 2) == 3) {
      b[e + 8] = static_cast<char>(Value & 0xFF);
      b[e + 9] = static_cast<char>(Value >> 8);
      return b;
    }
  }
  return {};
}

std::string Cell(const QTableWidget* G, int Row) { return G->item(Row, 0)->text().toStdString(); }

// Types Text into the value grid's row as a user does: select the cell, type, Enter.
void TypeIntoRow(TThumbsbrowser_InfoForm& F, int Row, const QString& Text) {
  QTableWidget* g = F.SG2;
  g->setFocus();
  g->setCurrentCell(Row, 0);
  QTest::keyClick(g, Qt::Key_F2);
  QLineEdit* editor = nullptr;
  for (QLineEdit* e : g->viewport()->findChildren<QLineEdit*>())
    if (e->isVisible()) editor = e;
  ASSERT_TRUE(editor) << "no cell editor for row " << Row;
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  // Non-Latin letters arrive as an input method's committed text, as from a keyboard layout's composer.
  QInputMethodEvent typed;
  typed.setCommitString(Text);
  QApplication::sendEvent(editor, &typed);
  QTest::keyClick(editor, Qt::Key_Return);  // the view commits on its next turn
  QCoreApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(g->item(Row, 0)->text(), Text) << "row " << Row;
}

class InfoFormTest : public testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zl_infoform_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fs::remove_all(dir_);
  }
  // A copy of a test picture in the temporary folder.
  std::string Copy(const std::string& TestFile, const std::string& As) {
    const fs::path to = dir_ / As;
    fs::copy_file(TestDataPath(TestFile), to, fs::copy_options::overwrite_existing);
    return to.string();
  }
  // A copy with exiftool's assignments applied.
  std::string CopyTagged(const std::string& TestFile, const std::string& As, const std::string& Assignments) {
    const std::string f = Copy(TestFile, As);
    int rc = 0;
    RunTool("exiftool -q -overwrite_original " + Assignments + " '" + f + "'", rc);
    EXPECT_EQ(rc, 0) << Assignments;
    return f;
  }
  fs::path dir_;
};

}  // namespace

TEST(InfoFormTexts, ExposureTimeAndBias) {
  struct Case {
    double v;
    bool time;
    const char* text;
  };
  const Case cases[] = {
      {0.004, true, "1/250 sec"}, {2.5, true, "2.5 secs"},      {1, true, "1 secs"},      {0, true, ""},
      {-1, true, ""},             {-0.67, false, "- 2/3 stop"}, {0.33, false, "+ 1/3 stop"}, {0.5, false, "+ 1/2 stop"},
      {0, false, ""},             {1.3, false, "+ 1.3 stops"},  {-2, false, "- 2 stops"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.time ? TThumbsbrowser_InfoForm::ExposureTimeText(c.v) : TThumbsbrowser_InfoForm::ExposureBiasText(c.v),
              c.text)
        << c.v;
}

TEST_F(InfoFormTest, ShowsTheCameraValuesExiftoolReads) {
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "exiftool missing";
  const std::string f = Copy("pillow/broken_exif_dpi.jpg", "nikon.jpg");
  TThumbsbrowser_InfoForm form;
  form.Launch(4, f, false, nullptr, nullptr, tbi_editname | tbi_info | tbi_preview);
  EXPECT_EQ(form.windowTitle(), "Info Picture: n° 5");
  EXPECT_EQ(form.Edit_FileName->text(), "nikon.jpg");
  EXPECT_TRUE(form.HasExif());
  EXPECT_TRUE(form.Panel_info->isVisible());
  EXPECT_FALSE(form.Button_save->isEnabled());
  EXPECT_EQ(form.Button_save->text(), "Save");
  EXPECT_EQ(Cell(form.SG1, 5), "Producer:  ");
  EXPECT_EQ(Cell(form.SG1, 11), "Exposure Bias:");
  // One exiftool run for all the values, in row order (numbers as stored).
  const std::string all = Exif(
      "-n -ExifIFD:DateTimeOriginal -IFD0:Make -IFD0:Model -ExifIFD:ISO -ExifIFD:FocalLength -ExifIFD:FNumber "
      "-ExifIFD:ExposureTime -ExifIFD:ExposureCompensation -ExifIFD:Flash -ExifIFD:MeteringMode "
      "-ExifIFD:LightSource -ExifIFD:ExposureProgram -File:ImageWidth -File:ImageHeight",
      f);
  std::vector<std::string> v;
  for (size_t p = 0; p <= all.size();) {
    const size_t e = std::min(all.find('\n', p), all.size());
    v.push_back(all.substr(p, e - p));
    p = e + 1;
  }
  ASSERT_EQ(v.size(), 14u) << all;
  EXPECT_EQ(Cell(form.SG2, 4), v[0]);
  EXPECT_EQ(Cell(form.SG2, 5), v[1]);
  EXPECT_EQ(Cell(form.SG2, 6), v[2]);
  EXPECT_EQ(Cell(form.SG2, 7), v[3]);
  EXPECT_EQ(Cell(form.SG2, 8), v[4] + " mm");
  EXPECT_EQ(Cell(form.SG2, 9), v[5]);
  EXPECT_EQ(v[6], "0.004");
  EXPECT_EQ(Cell(form.SG2, 10), "1/250 sec");
  EXPECT_EQ(v[7], "0");
  EXPECT_EQ(Cell(form.SG2, 11), "");
  // The coded fields by their standard names, as exiftool names them.
  EXPECT_EQ(Cell(form.SG2, 12), Exif("-ExifIFD:Flash", f));
  EXPECT_EQ(Cell(form.SG2, 13), Exif("-ExifIFD:MeteringMode", f));
  EXPECT_EQ(Cell(form.SG2, 14), Exif("-ExifIFD:LightSource", f));
  EXPECT_EQ(Cell(form.SG2, 15), Exif("-ExifIFD:ExposureProgram", f));
  const std::string sz = form.Label_FSize->text().toStdString();
  EXPECT_EQ(sz.rfind("Size:  " + v[12] + " x " + v[13] + " ", 0), 0u) << sz;
  // Values past the four texts are read-only; the texts are editable.
  EXPECT_TRUE(form.SG2->item(3, 0)->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(form.SG2->item(4, 0)->flags() & Qt::ItemIsEditable);
  // The preview arrives and fits the view.
  ASSERT_TRUE(WaitFor([&] { return !form.Loading(); }));
  EXPECT_FALSE(form.PixoView1->Picture().isNull());
  EXPECT_EQ(form.PixoView1->Picture().width(), std::stoi(v[12]));
  EXPECT_TRUE(form.PixoView1->rect().contains(form.PixoView1->PictureRect()));
}

// Old Canon PowerShot photos with their metadata in a CIFF heap (an APP0 segment): the form shows
// the capture time, make and model exiftool reads there, or in the photo's own EXIF where it has one.
TEST_F(InfoFormTest, ShowsTheCameraValuesOfACanonCiffHeap) {
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "exiftool missing";
  for (const char* rel : {"exif-samples/jpg/exif-org/sony-powershota5.jpg", "exiftool/ExifTool.jpg"}) {
    SCOPED_TRACE(rel);
    const std::string f = Copy(rel, fs::path(rel).filename().string());
    const bool ownExif = !Exif("-IFD0:Make", f).empty();
    const std::string group = ownExif ? "-ExifIFD:" : "-CIFF:", camera = ownExif ? "-IFD0:" : "-CIFF:";
    ASSERT_FALSE(Exif(camera + "Make", f).empty());
    TThumbsbrowser_InfoForm form;
    form.Launch(0, f, false, nullptr, nullptr, tbi_editname | tbi_info);
    EXPECT_TRUE(form.HasExif());
    EXPECT_TRUE(form.Panel_info->isVisible());
    EXPECT_EQ(Cell(form.SG2, 4), Exif(group + "DateTimeOriginal", f));
    EXPECT_EQ(Cell(form.SG2, 5), Exif(camera + "Make", f));
    EXPECT_EQ(Cell(form.SG2, 6), Exif(camera + "Model", f));
  }
}

// The four Windows texts typed with non-Latin letters and a new name typed for the file: the
// button says what will happen, the file is renamed keeping its extension, and exiftool reads the
// texts back.
TEST_F(InfoFormTest, TypedTextsAndNameAreWrittenAndRenamed) {
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "exiftool missing";
  const std::string a = Copy("pillow/flower.jpg", "a.jpg");
  TThumbsbrowser_InfoForm form;
  std::vector<std::pair<std::string, std::string>> renamed;
  int accepted = 0;
  form.OnAcceptFilenameChange = [&](const std::string& o, const std::string& n) { renamed.emplace_back(o, n); };
  form.OnAcceptChanges = [&](int32_t) { ++accepted; };
  form.Launch(-1, a, false, nullptr, nullptr, tbi_editname | tbi_info | tbi_preview);
  EXPECT_EQ(form.windowTitle(), "Info Picture");

  form.Edit_FileName->setFocus();
  form.Edit_FileName->selectAll();
  QTest::keyClicks(form.Edit_FileName, "b.png");
  EXPECT_TRUE(form.Button_save->isEnabled());
  EXPECT_EQ(form.Button_save->text(), "Rename");

  const QString author = QString::fromUtf8("Ærø Ñandú"), title = QString::fromUtf8("東京の夜"),
                comment = QString::fromUtf8("Привет мир"), keywords = QString::fromUtf8("αβγ; ok");
  TypeIntoRow(form, 0, author);
  TypeIntoRow(form, 1, title);
  TypeIntoRow(form, 2, comment);
  TypeIntoRow(form, 3, keywords);
  EXPECT_EQ(Cell(form.SG2, 1), title.toStdString());
  EXPECT_EQ(form.Button_save->text(), "Save and Rename");
  QTest::mouseClick(form.Button_save, Qt::LeftButton);

  const std::string b = (dir_ / "b.jpg").string();
  EXPECT_FALSE(fs::exists(a));
  ASSERT_TRUE(fs::exists(b));
  ASSERT_EQ(renamed.size(), 1u);
  EXPECT_EQ(renamed[0], std::make_pair(a, b));
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(form.FileName(), b);
  EXPECT_EQ(form.EditStatus(), 0);
  EXPECT_FALSE(form.Button_save->isEnabled());
  EXPECT_EQ(Exif("-XPAuthor -XPTitle -XPComment -XPKeywords -Make", b),
            (author + "\n" + title + "\n" + comment + "\n" + keywords + "\nCanon").toStdString());  // the other tags stay
}

TEST_F(InfoFormTest, ARenameNeverReplacesAnotherFileNorLeavesTheFolder) {
  const std::string a = Copy("pillow/flower.jpg", "a.jpg");
  const std::string other = Copy("pillow/iptc.jpg", "taken.jpg");
  std::vector<std::string> errors;
  TThumbsbrowser_InfoForm form;
  form.OnError = [&](const std::string& e) { errors.push_back(e); };
  int renamed = 0;
  form.OnAcceptFilenameChange = [&](const std::string&, const std::string&) { ++renamed; };
  for (const char* typed : {"taken", "../escape", ".."}) {
    form.Launch(-1, a, false, nullptr, nullptr, tbi_editname | tbi_info | tbi_preview);
    form.Edit_FileName->setFocus();
    form.Edit_FileName->selectAll();
    QTest::keyClicks(form.Edit_FileName, typed);
    QTest::mouseClick(form.Button_save, Qt::LeftButton);
    EXPECT_EQ(form.FileName(), a) << typed;
  }
  EXPECT_EQ(errors.size(), 3u);
  EXPECT_EQ(renamed, 0);
  EXPECT_TRUE(fs::exists(a));
  EXPECT_EQ(fs::file_size(other), fs::file_size(TestDataPath("pillow/iptc.jpg")));
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "escape.jpg"));

  // Without name editing the edit is read-only; a RAW file's values cannot be edited.
  const std::string raw = Copy("pillow/flower.jpg", "c.nef");
  form.Launch(-1, raw, false, nullptr, nullptr, tbi_info | tbi_preview);
  EXPECT_TRUE(form.Edit_FileName->isReadOnly());
  EXPECT_FALSE(form.SG2->item(0, 0)->flags() & Qt::ItemIsEditable);
}

// A set: the author typed on "[Selected Files]" goes into every JPEG, also one without EXIF data;
// a title already in a file stays (only edited rows are written); a PNG is left as it is.
TEST_F(InfoFormTest, SavingASetWritesOnlyTheEditedTextIntoEveryJpeg) {
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "exiftool missing";
  const std::string withExif = Copy("pillow/flower.jpg", "with.jpg");
  int rc = 0;
  RunTool("exiftool -q -overwrite_original -XPTitle=Kept '" + withExif + "'", rc);
  ASSERT_EQ(rc, 0);
  const std::string noExif = (dir_ / "plain.jpg").string();
  QImage small(20, 10, QImage::Format_RGB32);
  small.fill(Qt::darkCyan);
  ASSERT_TRUE(small.save(QString::fromStdString(noExif), "JPG"));
  ASSERT_EQ(Exif("-XPAuthor", noExif), "");
  const std::string png = (dir_ / "p.png").string();
  ASSERT_TRUE(small.save(QString::fromStdString(png), "PNG"));
  const auto pngSize = fs::file_size(png);

  TThumbsbrowser_InfoForm form;
  form.Launch_Multi({withExif, noExif, png});
  ASSERT_TRUE(form.PageControl_MultiPics->isVisible());
  ASSERT_EQ(form.PageControl_MultiPics->count(), 4);
  EXPECT_EQ(form.PageControl_MultiPics->tabText(0), "[Selected Files]");
  EXPECT_EQ(form.PageControl_MultiPics->tabText(2), "plain.jpg");
  EXPECT_TRUE(form.Edit_FileName->isReadOnly());
  TypeIntoRow(form, 0, QStringLiteral("Everyone"));
  QTest::mouseClick(form.Button_save, Qt::LeftButton);
  EXPECT_EQ(Exif("-XPAuthor", withExif), "Everyone");
  EXPECT_EQ(Exif("-XPTitle", withExif), "Kept");
  EXPECT_EQ(Exif("-XPAuthor", noExif), "Everyone");
  EXPECT_EQ(fs::file_size(png), pngSize);
  EXPECT_EQ(form.EditStatus(), 0);
  EXPECT_EQ(form.PageControl_MultiPics->currentIndex(), 0);

  // A file tab shows that file.
  form.PageControl_MultiPics->setCurrentIndex(1);
  EXPECT_EQ(form.FileName(), withExif);
  EXPECT_EQ(Cell(form.SG2, 0), "Everyone");
  EXPECT_EQ(Cell(form.SG2, 1), "Kept");
  EXPECT_FALSE(form.Edit_FileName->isReadOnly());
}

// A JPEG of the set with neither a JFIF nor an EXIF segment, which the texts' segment would follow,
// is left byte for byte as it was, and the message says why; the rest of the set gets the texts.
TEST_F(InfoFormTest, AFileOfTheSetTheTextsCannotGoIntoSaysWhy) {
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "exiftool missing";
  QImage small(20, 10, QImage::Format_RGB32);
  small.fill(Qt::darkCyan);
  const std::string good = (dir_ / "good.jpg").string();
  ASSERT_TRUE(small.save(QString::fromStdString(good), "JPG"));
  const std::vector<uint8_t> jfif = ReadFileBytes(good);
  ASSERT_TRUE(jfif.size() > 20 && jfif[2] == 0xFF && jfif[3] == 0xE0);
  std::vector<uint8_t> bare(jfif.begin(), jfif.begin() + 2);  // the JFIF segment taken out
  bare.insert(bare.end(), jfif.begin() + 4 + (jfif[4] << 8 | jfif[5]), jfif.end());
  const std::string f = (dir_ / "bare.jpg").string();
  WriteFileBytes(f, bare);

  TThumbsbrowser_InfoForm form;
  std::vector<std::string> errors;
  form.OnError = [&](const std::string& E) { errors.push_back(E); };
  form.Launch_Multi({good, f});
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  TypeIntoRow(form, 0, QStringLiteral("Everyone"));
  QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, form.Button_save->mapTo(&form, form.Button_save->rect().center()));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "The texts could not be written into \"" + f +
                           "\": it has neither a JFIF nor an EXIF segment for the EXIF to follow; the file was left as it was.");
  EXPECT_EQ(ReadFileBytes(f), bare);
  EXPECT_EQ(Exif("-XPAuthor", good), "Everyone");
}

// A second preview asked for while the first loads: only the second is shown.
TEST_F(InfoFormTest, OnlyTheLastPreviewIsShown) {
  const std::string big = (dir_ / "big.png").string(), small = (dir_ / "small.png").string();
  QImage a(1600, 1200, QImage::Format_RGB32);
  a.fill(Qt::red);
  ASSERT_TRUE(a.save(QString::fromStdString(big)));
  QImage b(30, 20, QImage::Format_RGB32);
  b.fill(Qt::blue);
  ASSERT_TRUE(b.save(QString::fromStdString(small)));
  TThumbsbrowser_InfoForm form;
  form.resize(340, 620);
  form.Launch(-1, big, false, nullptr, nullptr, tbi_info | tbi_preview);
  form.Launch(-1, small, false, nullptr, nullptr, tbi_info | tbi_preview);
  ASSERT_TRUE(WaitFor([&] { return !form.Loading(); }));
  // Give the first load time to finish and be dropped.
  WaitFor([] { return false; }, 400);
  ASSERT_FALSE(form.PixoView1->Picture().isNull());
  EXPECT_EQ(form.PixoView1->Picture().size(), QSize(30, 20));
  EXPECT_EQ(form.PixoView1->PictureRect().size(), QSize(30, 20));  // fits: shown at 100 %
  EXPECT_EQ(form.PixoView1->Picture().pixelColor(5, 5), QColor(Qt::blue));
}

// The browser's information button opens the form on that thumb; clicking another thumb while it
// is open moves it there; closing it releases it.
TEST_F(InfoFormTest, TheInfoButtonOfAThumbOpensTheForm) {
  Copy("pillow/flower.jpg", "a.jpg");
  Copy("pillow/iptc.jpg", "b.jpg");
  TThumbsBrowserControl browser;
  browser.SetThumbSize(80);
  browser.SetShowInfoButton(true);
  browser.resize(400, 300);
  browser.OnThumbInfoClicked = [&](TThumbEx* t, int32_t) { browser.ShowInfo(t); };
  browser.show();
  browser.StartBrowsing(dir_.string() + "/");
  ASSERT_TRUE(WaitFor([&] { return browser.ThumbsCount() == 2 && browser.Loader() && browser.Loader()->Finished(); }));
  browser.RefreshDisplay();
  TThumbEx* t = browser.Thumbat(0);
  const TRect info = t->InfoRect();
  ASSERT_GT(info.Width(), 0);
  const QPoint at(browser.XThumb2Browser((info.Left + info.Right) / 2, 0), browser.YThumb2Browser((info.Top + info.Bottom) / 2, 0));
  QTest::mouseClick(&browser, Qt::LeftButton, {}, at);
  TThumbsbrowser_InfoForm* form = browser.InfoForm();
  ASSERT_TRUE(form);
  EXPECT_TRUE(browser.InfoOpened());
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->FileName(), (dir_ / "a.jpg").string());
  EXPECT_EQ(form->windowTitle(), "Info Picture: n° 1");

  const TRect cell = browser.RectThumb2Browser(1);
  QTest::mouseClick(&browser, Qt::LeftButton, {}, QPoint((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2));
  EXPECT_EQ(form->FileName(), (dir_ / "b.jpg").string());
  EXPECT_EQ(form->windowTitle(), "Info Picture: n° 2");

  // A rename in the form renames the thumb.
  form->Edit_FileName->setFocus();
  form->Edit_FileName->selectAll();
  QTest::keyClicks(form->Edit_FileName, "renamed");
  QTest::mouseClick(form->Button_save, Qt::LeftButton);
  EXPECT_EQ(browser.Thumbat(1)->SourceFileName(), (dir_ / "renamed.jpg").string());

  QTest::mouseClick(form->button_close, Qt::LeftButton);
  EXPECT_FALSE(browser.InfoOpened());
  EXPECT_EQ(browser.InfoForm(), nullptr);
}

// Coded EXIF fields show their standard names (exiftool's), and a field the file does not have shows nothing
// (no "-1", no "0 mm").
TEST_F(InfoFormTest, CodedFieldsByNameAndAbsentFieldsEmpty) {
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "exiftool missing";
  struct Case {
    const char* set;  // exiftool assignments, numbers as stored
  } cases[] = {
      {"-Flash=24 -MeteringMode=5 -LightSource=255 -ExposureProgram=3"},
      {"-Flash=0 -MeteringMode=2 -LightSource=0 -ExposureProgram=2"},
      {"-Flash=89 -MeteringMode=3 -LightSource=21 -ExposureProgram=8"},
      {"-Flash=16 -MeteringMode=255 -LightSource=3 -ExposureProgram=1"},
  };
  int k = 0;
  for (const Case& c : cases) {
    const std::string f = CopyTagged("pillow/broken_exif_dpi.jpg", "coded" + std::to_string(k++) + ".jpg",
                                     std::string("-n ") + c.set);
    TThumbsbrowser_InfoForm form;
    form.Launch(-1, f, false, nullptr, nullptr, tbi_editname | tbi_info | tbi_preview);
    EXPECT_EQ(Cell(form.SG2, 12), Exif("-ExifIFD:Flash", f)) << c.set;
    EXPECT_EQ(Cell(form.SG2, 13), Exif("-ExifIFD:MeteringMode", f)) << c.set;
    EXPECT_EQ(Cell(form.SG2, 14), Exif("-ExifIFD:LightSource", f)) << c.set;
    EXPECT_EQ(Cell(form.SG2, 15), Exif("-ExifIFD:ExposureProgram", f)) << c.set;
    ASSERT_TRUE(WaitFor([&] { return !form.Loading(); }));
  }
  // The camera fields removed: the EXIF block stays (a title is kept), its value cells are empty.
  const std::string f = Copy("pillow/broken_exif_dpi.jpg", "bare.jpg");
  int rc = 0;
  RunTool("exiftool -q -overwrite_original -ExifIFD:all= -IFD0:Make= -IFD0:Model= -XPTitle=kept '" + f + "'", rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(Exif("-Flash -LightSource -ISO -FocalLength", f), "");
  TThumbsbrowser_InfoForm form;
  form.Launch(-1, f, false, nullptr, nullptr, tbi_editname | tbi_info | tbi_preview);
  ASSERT_TRUE(form.HasExif());
  EXPECT_EQ(Cell(form.SG2, 1), "kept");
  for (int row = 4; row <= 15; ++row) EXPECT_EQ(Cell(form.SG2, row), "") << "row " << row;
  ASSERT_TRUE(WaitFor([&] { return !form.Loading(); }));
}

namespace {

// The preview of a photo tagged with an orientation shows it as its thumbnail does (vips autorot).
TEST_F(InfoFormTest, ThePreviewStandsAsThePhotoIsShown) {
  if (!oriented::ToolsAvailable()) GTEST_SKIP() << "vips or exiftool missing";
  for (int o : {3, 5, 6, 8}) {
    SCOPED_TRACE(o);
    const oriented::TPhoto ph = oriented::MakePhoto(dir_, o, o == 6);
    TThumbsbrowser_InfoForm form;
    form.resize(340, 620);
    form.Launch(-1, ph.File.string(), false, nullptr, nullptr, tbi_info | tbi_preview);
    ASSERT_TRUE(WaitFor([&] { return !form.Loading(); }));
    const QImage shown = form.PixoView1->Picture().convertToFormat(QImage::Format_RGB888);
    oriented::TRgb ours;
    ours.W = shown.width();
    ours.H = shown.height();
    for (int y = 0; y < ours.H; ++y)
      ours.Px.insert(ours.Px.end(), shown.constScanLine(y), shown.constScanLine(y) + ours.W * 3);
    const oriented::TRgb want = oriented::Shown(ph.File);
    ASSERT_EQ(ours.W, want.W);
    ASSERT_EQ(ours.H, want.H);
    EXPECT_LT(oriented::MeanDifference(ours, want), 1.5);
  }
}

// The size line names the photo as it is shown, as vips stands it (autorot): a portrait stored 120 x 180
// with orientation 6 or 8 is the landscape 180 x 120 its preview shows.
TEST_F(InfoFormTest, TheSizeIsThatOfThePhotoAsShown) {
  if (!oriented::ToolsAvailable()) GTEST_SKIP() << "vips or exiftool missing";
  for (int o : {1, 3, 6, 8}) {
    SCOPED_TRACE(o);
    const oriented::TPhoto ph = oriented::MakePhoto(dir_, o, false, 120, 180);
    const oriented::TRgb shown = oriented::Shown(ph.File);
    ASSERT_EQ(shown.W, o >= 5 ? 180 : 120);
    TThumbsbrowser_InfoForm form;
    form.Launch(-1, ph.File.string(), false, nullptr, nullptr, tbi_editname | tbi_info | tbi_preview);
    const std::string size = form.Label_FSize->text().toStdString();
    EXPECT_EQ(size.rfind("Size:  " + std::to_string(shown.W) + " x " + std::to_string(shown.H) + " ", 0), 0u) << size;
    ASSERT_TRUE(WaitFor([&] { return !form.Loading(); }));
    EXPECT_EQ(form.PixoView1->Picture().width(), shown.W);
  }
}

}  // namespace

// Author, Title and Comment of a photo without the Windows texts: the standard EXIF Artist,
// ImageDescription and UserComment, else XMP's dc:creator, dc:title and dc:description, as exiftool
// reads them; the Windows texts, where present, come first. Showing them writes nothing.
TEST_F(InfoFormTest, StandardAndXmpTextsShowWhereTheWindowsTextsAreAbsent) {
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "exiftool missing";
  struct Case {
    const char* set;
    const char* author;
    const char* title;
    const char* comment;
  } cases[] = {
      {"-Artist='Ann Lee' -ImageDescription='Harbour at dusk' -UserComment='Taken from the pier'", "Ann Lee",
       "Harbour at dusk", "Taken from the pier"},
      {"-XMP-dc:Creator='Jo Park' -XMP-dc:Creator='Kim Oh' -XMP-dc:Title='Caf\xC3\xA9 at noon' "
       "-XMP-dc:Description='Lunch <break> & talk'",
       "Jo Park; Kim Oh", "Caf\xC3\xA9 at noon", "Lunch <break> & talk"},
      {"-Artist='Ann Lee' -XPAuthor='Win Author' -XMP-dc:Title='xmp title' -ImageDescription='exif title'",
       "Win Author", "exif title", ""},
  };
  int k = 0;
  for (const Case& c : cases) {
    const std::string f = CopyTagged("pillow/flower.jpg", "texts" + std::to_string(k++) + ".jpg", c.set);
    auto bytes = [&] {
      std::ifstream in(f, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = bytes();
    TThumbsbrowser_InfoForm form;
    form.Launch(-1, f, false, nullptr, nullptr, tbi_editname | tbi_info | tbi_preview);
    ASSERT_TRUE(form.HasExif());
    EXPECT_EQ(Cell(form.SG2, 0), c.author) << c.set;
    EXPECT_EQ(Cell(form.SG2, 1), c.title) << c.set;
    EXPECT_EQ(Cell(form.SG2, 2), c.comment) << c.set;
    EXPECT_FALSE(form.Button_save->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !form.Loading(); }));
    EXPECT_TRUE(bytes() == before) << c.set;
  }
}

// An artist in UTF-8 (as phones and current cameras write it) shows as its letters, one in an
// 8-bit code page as well; a save from the form of another row leaves the artist's bytes as they
// were, as exiftool reads them.
TEST_F(InfoFormTest, ArtistTextShowsAndSurvivesASaveFromTheForm) {
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "exiftool missing";
  struct Case {
    const char* set;
    const char* shown;
  } cases[] = {
      {"-Artist='\xD0\x90\xD0\xBD\xD0\xB0 \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB0'",
       "\xD0\x90\xD0\xBD\xD0\xB0 \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB0"},  // Ана Петрова
      {"-charset exif=Latin -Artist='Caf\xC3\xA9 Ren\xC3\xA9'", "Caf\xC3\xA9 Ren\xC3\xA9"},  // stored as E9
  };
  int k = 0;
  for (const Case& c : cases) {
    const std::string f = CopyTagged("pillow/flower.jpg", "artist" + std::to_string(k++) + ".jpg", c.set);
    const std::string before = Exif("-b -Artist", f);
    TThumbsbrowser_InfoForm form;
    form.Launch(-1, f, false, nullptr, nullptr, tbi_editname | tbi_info | tbi_preview);
    ASSERT_TRUE(form.HasExif());
    EXPECT_EQ(Cell(form.SG2, 0), c.shown) << c.set;
    TypeIntoRow(form, 1, QStringLiteral("Harbour"));
    QTest::mouseClick(form.Button_save, Qt::LeftButton);
    EXPECT_EQ(form.EditStatus(), 0);
    EXPECT_EQ(Exif("-XPTitle", f), "Harbour");
    EXPECT_EQ(Exif("-b -Artist", f), before) << c.set;
    ASSERT_TRUE(WaitFor([&] { return !form.Loading(); }));
  }
}

// A camera photo whose picture data holds a stray marker (the Olympus u1020's) takes a text saved
// from the form like any other: the text is written, the picture data and every other EXIF field
// stay as they were, and no error is shown.
TEST_F(InfoFormTest, ATextIsSavedIntoAPhotoWithAStrayMarkerInItsPictureData) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  if (!ToolAvailable("exiftool")) GTEST_SKIP() << "exiftool missing";
  const std::string f = Copy("exif-samples/jpg/corrupted.jpg", "u1020.jpg");
  fs::permissions(f, fs::perms::owner_write, fs::perm_options::add);
  const std::vector<uint8_t> picture = JpegFromPictureData(ReadFileBytes(f));
  ASSERT_GT(picture.size(), 1000000u);
  // Every EXIF and maker-note field but the title, the places a rewrite may move, the thumbnail's
  // bytes (written anew) and the note's 59 KB preview, which a JPEG's EXIF segment cannot hold
  // beside the rest: it is left out as in every JPEG save.
  const std::string fields = "-a -G1 -s -n -EXIF:all -MakerNotes:all -x XPTitle -x ThumbnailOffset -x ThumbnailLength "
                             "-x ThumbnailImage -x PreviewImageStart -x PreviewImageLength -x PreviewImage";
  const std::string before = Exif(fields, f);
  ASSERT_NE(before.find("u1020"), std::string::npos) << before;
  TThumbsbrowser_InfoForm form;
  std::vector<std::string> errors;
  form.OnError = [&](const std::string& E) { errors.push_back(E); };
  form.Launch(-1, f, false, nullptr, nullptr, tbi_editname | tbi_info | tbi_preview);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ASSERT_TRUE(form.HasExif());
  TypeIntoRow(form, 1, QStringLiteral("Harbour"));
  ASSERT_TRUE(form.Button_save->isEnabled());
  QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, form.Button_save->mapTo(&form, form.Button_save->rect().center()));
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(form.EditStatus(), 0);
  EXPECT_EQ(Exif("-XPTitle", f), "Harbour");
  EXPECT_EQ(Exif(fields, f), before);
  EXPECT_GT(std::atoi(Exif("-n -ThumbnailLength", f).c_str()), 1000) << "the EXIF thumbnail was lost";
  EXPECT_TRUE(JpegFromPictureData(ReadFileBytes(f)) == picture) << "the picture data changed";
  ASSERT_TRUE(WaitFor([&] { return !form.Loading(); }));
}

// A file the reader does not decode keeps its reason with its thumb after the browser's load, and the user
// reads it where he looks: the thumb's tooltip and the information form's facts. A good picture has none.
TEST_F(InfoFormTest, AThumbThatCannotBeShownSaysWhy) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no test images";
  const std::vector<char> lzma = WithCompression(TestDataPath("pillow/hopper.tif"), 34925);
  ASSERT_FALSE(lzma.empty());
  std::ofstream(dir_ / "a_lzma.tif", std::ios::binary).write(lzma.data(), static_cast<std::streamsize>(lzma.size()));
  Copy("pillow/hopper.tif", "b_good.tif");
  // A BigTIFF and a GIF whose insides are broken: the reasons the editor gives.
  Copy("pillow/hopper_bigtiff.tif", "c_big.tif");
  std::ofstream(dir_ / "d_broken.gif", std::ios::binary) << "GIF89a" << std::string(8, '\0');
  TThumbsBrowserControl browser;
  browser.SetThumbSize(80);
  browser.SetShowInfoButton(true);
  browser.resize(400, 300);
  browser.OnThumbInfoClicked = [&](TThumbEx* t, int32_t) { browser.ShowInfo(t); };
  browser.show();
  browser.StartBrowsing(dir_.string() + "/");
  ASSERT_TRUE(WaitFor([&] { return browser.ThumbsCount() == 4 && browser.Loader() && browser.Loader()->Finished(); }));
  browser.RefreshDisplay();
  ASSERT_EQ(browser.Thumbat(0)->SourceFileNameShort(), "a_lzma.tif");
  // The reason came with the thumb from the load thread; the good picture loaded with none.
  EXPECT_NE(browser.Thumbat(0)->LoadFailReason().find("TIFF compression LZMA (34925) is not supported"), std::string::npos)
      << browser.Thumbat(0)->LoadFailReason();
  EXPECT_EQ(browser.Thumbat(1)->LoadFailReason(), "");
  EXPECT_EQ(browser.Thumbat(2)->LoadFailReason(),
            "this kind of TIFF file is not supported: BigTIFF files (64-bit offsets) are not supported");
  EXPECT_EQ(browser.Thumbat(3)->LoadFailReason(), "the file is damaged");
  EXPECT_EQ(browser.Thumbat(1)->SourceFileWidth(), 128);
  EXPECT_EQ(static_cast<uint32_t>(browser.Thumbat(1)->PxBitmap()->Width()), browser.Thumbat(1)->SizeOffScreen());

  // The tooltip, as the window system asks for it over each thumb.
  auto tipAt = [&](int32_t idx) {
    QToolTip::hideText();
    const TRect cell = browser.RectThumb2Browser(idx);
    const QPoint at((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2);
    QHelpEvent help(QEvent::ToolTip, at, browser.mapToGlobal(at));
    QApplication::sendEvent(&browser, &help);
    // A widget with nothing to tell ignores the request (the last tip may still be fading out).
    return help.isAccepted() && QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
  };
  const std::string tip = tipAt(0);
  EXPECT_NE(tip.find("a_lzma.tif"), std::string::npos) << tip;
  EXPECT_NE(tip.find("Cannot be shown: this kind of TIFF file is not supported: TIFF compression LZMA (34925) is not supported"),
            std::string::npos)
      << tip;
  EXPECT_EQ(tipAt(1), "");
  QToolTip::hideText();

  // The information form, opened by the thumb's information button.
  auto openInfo = [&](int32_t idx) {
    const TRect info = browser.Thumbat(idx)->InfoRect();
    QTest::mouseClick(&browser, Qt::LeftButton, {},
                      QPoint(browser.XThumb2Browser((info.Left + info.Right) / 2, idx),
                             browser.YThumb2Browser((info.Top + info.Bottom) / 2, idx)));
    return browser.InfoForm();
  };
  TThumbsbrowser_InfoForm* form = openInfo(0);
  ASSERT_TRUE(form);
  ASSERT_EQ(form->FileName(), (dir_ / "a_lzma.tif").string());
  const QLabel* why = form->findChild<QLabel*>(QStringLiteral("Label_CannotShow"));
  ASSERT_TRUE(why);
  EXPECT_TRUE(why->isVisible());
  EXPECT_NE(why->text().toStdString().find("Cannot be shown: this kind of TIFF file is not supported: TIFF compression "
                                           "LZMA (34925) is not supported"),
            std::string::npos)
      << why->text().toStdString();
  // Moved to the good picture, the form tells nothing of the kind.
  ASSERT_EQ(openInfo(1), form);
  ASSERT_EQ(form->FileName(), (dir_ / "b_good.tif").string());
  EXPECT_FALSE(why->isVisible());
  EXPECT_TRUE(why->text().isEmpty());
  QTest::mouseClick(form->button_close, Qt::LeftButton);
}

// The resolution shown is the file's, as exiftool reads it; a file without one shows none, and the
// resolution the program measures it by is named as assumed.
TEST_F(InfoFormTest, AFileWithoutAResolutionShowsNone) {
  if (!ToolAvailable("exiftool") || !ToolAvailable("convert")) GTEST_SKIP() << "exiftool or convert missing";
  struct Case {
    const char* name;
    const char* options;  // ImageMagick's, written before the file name
    const char* shown;
  } cases[] = {
      {"plain.png", "-strip", "no resolution (300 dpi assumed)"},
      {"plain.tif", "-strip -compress none", "no resolution (300 dpi assumed)"},
      {"dense.png", "-units PixelsPerInch -density 150", "150 dpi"},
      {"dense.tif", "-strip -compress none -units PixelsPerInch -density 150", "150 dpi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string f = (dir_ / c.name).string();
    int rc = 0;
    RunTool(std::string("convert -size 30x20 xc:teal ") + c.options + " '" + f + "'", rc);
    ASSERT_EQ(rc, 0);
    const std::string res = RunTool("exiftool -s3 -XResolution -PixelsPerUnitX '" + f + "'", rc);
    EXPECT_EQ(res.empty(), std::string(c.shown).find("no resolution") == 0) << res;
    TThumbsbrowser_InfoForm form;
    form.Launch(-1, f, false, nullptr, nullptr, tbi_info);
    EXPECT_EQ(form.Label_FSize->text().toStdString(), std::string("Size:  30 x 20 ") + (res.empty() ? " " : "") + c.shown);
  }
}
