/*
 * Saves curves from one TRGBCurves_Model and loads them into another by way of tagged text files,
 * ini sections, first-version line files and .acv files. Shape makes the channels differ from each
 * other, and ExpectSameCurves compares the result point by point. For damaged input, Lines yields
 * the tagged lines in memory, a test alters one or drops a block, and WriteLines puts them on disk
 * for loading. The failure cases tell apart a fallback value, a false result and an exception.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "OutsideTool.h"
#include "effects/curves/QelComps_RGBCurves.h"
#include "imaging/core/PxUtils.h"

namespace {

// The decimal separator is shared by the whole process, so it is put back on every way out of the
// test, a failed ASSERT included.
struct SeparatorGuard {
  char old = PxGetDecimalSeparator();
  ~SeparatorGuard() { PxSetDecimalSeparator(old); }
};

// Gives the channels different points, fractional levels and two points with a custom layout, so
// that a swapped channel, a lost fraction or a dropped layout shows up. The fractions, such as
// 12.5 and 64.75, are exact in binary, which is why the comparison can ask for equality.
void Shape(TRGBCurves_Model& m) {
  m.AllPoints()->Define({{0, 10}, {12.5, 40.25}, {255, 250}}, false);
  m.RedPoints()->Define({{0, 0}, {100, 30}, {255, 255}}, false);
  m.GreenPoints()->Define({{20, 0}, {235, 255}}, false);
  m.BluePoints()->Define({{0, 255}, {64.75, 100}, {128, 90}, {255, 0}}, false);
  m.RedPoints()->GetPointItem(1)->SetCustom(0x123456, 0x654321, 11, 3);
  m.AllPoints()->GetPointItem(2)->SetCustom(clRed, clBlue, 5, 1);
}

void ExpectSameCurves(const TRGBCurves_Model& a, const TRGBCurves_Model& b) {
  const TRGBCurves_PointList* la[] = {a.AllPoints(), a.RedPoints(), a.GreenPoints(), a.BluePoints()};
  const TRGBCurves_PointList* lb[] = {b.AllPoints(), b.RedPoints(), b.GreenPoints(), b.BluePoints()};
  for (int c = 0; c < 4; ++c) {
    // The counts are asserted first because the loop below uses the count of the first list to
    // index both. A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(la[c]->Count(), lb[c]->Count()) << c;
    for (int i = 0; i < la[c]->Count(); ++i) {
      const auto* p = la[c]->GetPointItem(i);
      const auto* q = lb[c]->GetPointItem(i);
      EXPECT_EQ(p->X(), q->X()) << c << " " << i;
      EXPECT_EQ(p->Y(), q->Y()) << c << " " << i;
      EXPECT_EQ(p->UseCustomLayout(), q->UseCustomLayout()) << c << " " << i;
      EXPECT_EQ(p->CustomOutlineColor(), q->CustomOutlineColor());
      EXPECT_EQ(p->CustomFillColor(), q->CustomFillColor());
      EXPECT_EQ(p->CustomPointSize(), q->CustomPointSize());
      EXPECT_EQ(p->CustomLineSize(), q->CustomLineSize());
    }
  }
}

std::vector<std::string> Lines(TRGBCurves_Model& m) {
  TQelComps_DataParser p(false);
  m.WriteCurvesTags(p);
  return p.Lines();
}

void WriteLines(const std::string& file, const std::vector<std::string>& lines) {
  // Binary mode keeps the stream from translating the line ends, so the file gets exactly one CR
  // and one LF after each line on any platform.
  std::ofstream out(file, std::ios::binary);
  for (const auto& l : lines) out << l << "\r\n";
}

// Drops the whole block of a tag.
void DropBlock(std::vector<std::string>& lines, const std::string& tag) {
  auto s = std::find(lines.begin(), lines.end(), tag + "_TAG_START");
  auto e = std::find(lines.begin(), lines.end(), tag + "_TAG_END");
  ASSERT_TRUE(s != lines.end() && e != lines.end());
  // The end of an erase range is exclusive, so e + 1 is needed to remove the closing marker along
  // with the rest.
  lines.erase(s, e + 1);
}

}  // namespace

TEST(RGBCurvesFiles, TaggedFileAndIniRoundTrip) {
  QTemporaryDir dir;
  TRGBCurves_Model a;
  Shape(a);
  a.SetInterpLinear_Max(80);
  a.SetInterpLinear_Min(33);
  a.SetComplementaryCurves(true);
  const std::string file = dir.filePath("c.zlk").toStdString();
  a.SaveCurves_ToFile(file);
  std::ifstream in(file, std::ios::binary);
  std::string first;
  std::getline(in, first);
  // The stream is binary and getline drops only the LF, so the CR of the line end is still there.
  EXPECT_EQ(first, "TAG_HEADER_TITLE_TAG_START\r");

  TRGBCurves_Model b;
  int modeEvents = 0;
  b.OnChangeRGBMode = [&](TObject*) { ++modeEvents; };
  b.SetRGBMode(cmGreen);
  // Changing the mode by hand may raise the event too. Resetting the counter here leaves only the
  // event of the load to be counted, as the mode goes from cmGreen back to cmAll.
  modeEvents = 0;
  ASSERT_TRUE(b.LoadCurves_FromFile(file));
  EXPECT_EQ(modeEvents, 1);
  EXPECT_EQ(b.RGBMode(), cmAll);
  EXPECT_EQ(b.Points(), b.AllPoints());
  // Switching on complementary curves had already mirrored the points of a before saving. The load
  // must therefore restore the setting without mirroring the points a second time.
  ExpectSameCurves(a, b);
  EXPECT_EQ(b.InterpLinear_Min(), 33);
  EXPECT_EQ(b.InterpLinear_Max(), 80);
  EXPECT_TRUE(b.ComplementaryCurves());

  TIniFile ini(dir.filePath("z.ini").toStdString());
  a.ExportCurvestoINI(ini, "Curves");
  TRGBCurves_Model c;
  ASSERT_TRUE(c.ImportCurvesfromINI(ini, "Curves"));
  ExpectSameCurves(a, c);
  // A shorter export over it reads back alone.
  TRGBCurves_Model plain;
  plain.ExportCurvestoINI(ini, "Curves");
  ASSERT_TRUE(c.ImportCurvesfromINI(ini, "Curves"));
  ExpectSameCurves(plain, c);
}

TEST(RGBCurvesFiles, DecimalCommaFileLoadsWherePointIsTheSeparator) {
  SeparatorGuard g;
  QTemporaryDir dir;
  const std::string file = dir.filePath("comma.zlk").toStdString();
  TRGBCurves_Model a;
  Shape(a);
  PxSetDecimalSeparator(',');
  a.SaveCurves_ToFile(file);
  const auto lines = Lines(a);
  // A point is one line with x and y parted by a bar, written with the separator in force, here a
  // comma.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "12,5 | 40,25"), lines.end());
  // From here on a comma is no longer the current separator, so the load depends on the one
  // recorded in the file.
  PxSetDecimalSeparator('.');
  TRGBCurves_Model b;
  ASSERT_TRUE(b.LoadCurves_FromFile(file));
  ExpectSameCurves(a, b);
}

TEST(RGBCurvesFiles, DamagedTaggedFiles) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("d.zlk").toStdString();
  TRGBCurves_Model a;
  Shape(a);

  // A title in other letter case: nothing is read, the mode still returns to cmAll.
  auto lines = Lines(a);
  // The title block comes first, so index 0 is its opening marker and index 1 the title text.
  lines[1] = "Zarvo lumigrafter curves";
  WriteLines(file, lines);
  TRGBCurves_Model b;
  b.SetRGBMode(cmBlue);
  EXPECT_FALSE(b.LoadCurves_FromFile(file));
  // Two points are what a new model starts with, so nothing of the three saved master points came
  // through.
  EXPECT_EQ(b.AllPoints()->Count(), 2);
  EXPECT_EQ(b.RGBMode(), cmAll);

  // Without the weights: 0 and 75.
  lines = Lines(a);
  DropBlock(lines, "TAG_INTERPLIN_MIN");
  DropBlock(lines, "TAG_INTERPLIN_MAX");
  WriteLines(file, lines);
  ASSERT_TRUE(b.LoadCurves_FromFile(file));
  // Missing weights do not fall back to the 15 and 100 of a new control; a file without them gets
  // its own pair of defaults.
  EXPECT_EQ(b.InterpLinear_Min(), 0);
  EXPECT_EQ(b.InterpLinear_Max(), 75);

  // A bad point line: that channel is the identity, the others load.
  lines = Lines(a);
  // This is the middle point that Shape gives the red curve. The ASSERT protects the write through
  // the iterator that follows.
  auto it = std::find(lines.begin(), lines.end(), "100 | 30");
  ASSERT_NE(it, lines.end());
  *it = "1x0 | 30";
  WriteLines(file, lines);
  TRGBCurves_Model c;
  ASSERT_TRUE(c.LoadCurves_FromFile(file));
  EXPECT_EQ(c.RedPoints()->Count(), 2);
  // The identity has two points, and the second lies at 255, whereas the middle red point would
  // have been at 100.
  EXPECT_EQ(c.RedPoints()->GetData(1).x, 255);
  EXPECT_EQ(c.BluePoints()->Count(), 4);
  EXPECT_EQ(c.AllPoints()->GetData(1).y, 40.25);

  // An unknown algorithm falls back to the default one.
  lines = Lines(a);
  *std::find(lines.begin(), lines.end(), "ALG_3200_1") = "ALG_9_9";
  WriteLines(file, lines);
  ASSERT_TRUE(c.LoadCurves_FromFile(file));
  EXPECT_EQ(c.RGBCurves_InterpolationAlgorithm(), "ALG_3200_1");
  lines = Lines(a);
  *std::find(lines.begin(), lines.end(), "ALG_3200_1") = "ALG_2000_1";
  WriteLines(file, lines);
  ASSERT_TRUE(c.LoadCurves_FromFile(file));
  // A second known name is kept as it stands, which shows that the fallback above is not simply
  // applied to whatever name the file holds.
  EXPECT_EQ(c.RGBCurves_InterpolationAlgorithm(), "ALG_2000_1");

  EXPECT_THROW(c.LoadCurves_FromFile(dir.filePath("missing.zlk").toStdString()), EFOpenError);
}

TEST(RGBCurvesFiles, FirstVersionFiles) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("v1.zlk").toStdString();
  // These files have no line that records a separator, so the fractional value has to be written
  // with the current one.
  const std::string dec(1, PxGetDecimalSeparator());
  // After title and version, each channel has a dash, a point count and then x and y on lines of
  // their own. The order is master, red, green, blue: here three points, the single point (10,
  // 77), none, and two.
  WriteLines(file, {"Zarvo Lumigrafter curves", "v.1.0", "-", "3", "0", "0", "128", "200", "255", "255", "-", "1",
                    "10", "77", "-", "0", "-", "2", "0", "0", "255", "1" + dec + "5"});
  TRGBCurves_Model m;
  ASSERT_TRUE(m.LoadCurves_FromFile(file));
  EXPECT_EQ(m.AllPoints()->Count(), 3);
  EXPECT_EQ(m.AllPoints()->GetData(1).y, 200);
  TRGBCurves_LUT red;
  m.ExportLUT(cmRed, red);
  EXPECT_EQ(red[0], 77);  // one point: its output level everywhere
  EXPECT_EQ(red[255], 77);
  EXPECT_EQ(m.GreenPoints()->Count(), 2);  // no points: identity
  EXPECT_EQ(m.BluePoints()->GetData(1).y, 1.5);

  // A file that ends early changes nothing.
  WriteLines(file, {"Zarvo Lumigrafter curves", "v.1.0", "-", "3", "0", "0", "9", "9"});
  TRGBCurves_Model n;
  // The count promises three points and the file stops after two, which raises an exception. An
  // unknown version, tested below, is refused with false instead.
  EXPECT_THROW(n.LoadCurves_FromFile(file), EListError);
  EXPECT_EQ(n.AllPoints()->Count(), 2);
  WriteLines(file, {"Zarvo Lumigrafter curves", "v.2.0"});
  EXPECT_FALSE(n.LoadCurves_FromFile(file));
}

TEST(RGBCurvesFiles, PhotoshopCurves) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("c.acv").toStdString();
  // Writes each 16-bit word with its high byte first, whatever the byte order of the machine that
  // runs the test.
  auto write = [&](const std::vector<uint16_t>& words) {
    std::ofstream out(file, std::ios::binary);
    for (uint16_t w : words) out << static_cast<char>(w >> 8) << static_cast<char>(w & 0xFF);
  };
  // Five curves: the first four load.
  write({4, 5, 2, 0, 0, 255, 255, 3, 0, 0, 180, 128, 255, 255, 2, 10, 0, 245, 255, 2, 0, 20, 255, 235, 2, 0, 0, 5, 5});
  TRGBCurves_Model m;
  ASSERT_TRUE(m.PS_LoadCurves_FromFile(file));
  // The words are version, curve count, then for each curve a point count and its pairs, output
  // before input. The pair 180, 128 in the second curve is thus the point x = 128, y = 180.
  EXPECT_EQ(m.RedPoints()->GetData(1).x, 128);
  EXPECT_EQ(m.RedPoints()->GetData(1).y, 180);
  EXPECT_EQ(m.GreenPoints()->GetData(0).y, 10);
  EXPECT_EQ(m.BluePoints()->GetData(1).x, 235);

  // Two curves replace the master and the red one only.
  write({4, 2, 2, 0, 255, 255, 0, 2, 50, 0, 200, 255});
  ASSERT_TRUE(m.PS_LoadCurves_FromFile(file));
  // The pairs 0, 255 and 255, 0 stand for the points (255, 0) and (0, 255). The list is ordered by
  // x, so the point with output 255 comes first although it was read second.
  EXPECT_EQ(m.AllPoints()->GetData(0).y, 255);
  EXPECT_EQ(m.RedPoints()->GetData(0).y, 50);
  EXPECT_EQ(m.GreenPoints()->GetData(0).y, 10);

  // Shorter than its counts: refused, nothing changes.
  write({4, 2, 2, 0, 255, 255, 0, 3, 50, 0});
  EXPECT_FALSE(m.PS_LoadCurves_FromFile(file));
  EXPECT_EQ(m.RedPoints()->GetData(0).y, 50);
  EXPECT_EQ(m.AllPoints()->GetData(0).y, 255);

  // A written file read back by a small struct reader: version 4, four curves, output first.
  TRGBCurves_Model w;
  // The format stores whole numbers, so 100.4 and 30.6 are written as 100 and 31, which the reader
  // prints as 31/100 with the output first.
  w.RedPoints()->Define({{0, 0}, {100.4, 30.6}, {255, 255}}, false);
  w.PS_SaveCurves_ToFile(file);
  if (!ToolAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  // The script unpacks big-endian words on its own, independently of the loader. It prints
  // version, curve count and the pairs of each curve, then the number of bytes left over; a final
  // 0 shows that nothing trails the last curve.
  const std::string script =
      "import struct,sys\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "v,n=struct.unpack('>HH',d[:4]);o=4;out=[v,n]\n"
      "for c in range(n):\n"
      "  k,=struct.unpack('>H',d[o:o+2]);o+=2;pts=[]\n"
      "  for i in range(k):\n"
      "    a,b=struct.unpack('>HH',d[o:o+4]);o+=4;pts.append('%d/%d'%(a,b))\n"
      "  out.append(' '.join(pts))\n"
      "print('|'.join(map(str,out)),len(d)-o)\n";
  const std::string py = dir.filePath("r.py").toStdString();
  // The temporary stream is destroyed at the end of this statement, so the script is flushed and
  // closed before python3 opens it.
  std::ofstream(py) << script;
  int rc = 0;
  const std::string got = RunTool("python3 " + py + " " + file, rc);
  ASSERT_EQ(rc, 0) << got;
  EXPECT_EQ(got, "4|4|0/0 255/255|0/0 31/100 255/255|0/0 255/255|0/0 255/255 0\n");
}
