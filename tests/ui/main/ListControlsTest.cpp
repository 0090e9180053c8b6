/*
 * Exercises the list-like controls: the palette grid, the combo box with ticks, the picture combo
 * and the font list. Layout and text rules are checked through free functions that need no window,
 * and then the controls are driven by clicks and setters to show that they follow the same rules.
 * The palette tests also go through files and a palette structure. Most expectations are worked
 * numbers, so a change of a margin, a limit or the cell order shows up here.
 */
#include <gtest/gtest.h>

#include "TestFiles.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QToolButton>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "CheckCombo.h"
#include "FontListBox.h"
#include "PaletteGrid.h"
#include "PictureComboBox.h"
#include "UITestHelpers.h"

namespace {

// Binary, so that the line ends under test reach the file unchanged; the stream closes on return,
// before the file is loaded.
void WriteAll(const std::string& Path, const std::string& Data) {
  std::ofstream f(Path, std::ios::binary);
  f << Data;
}

}  // namespace

// ---------------------------------------------------------------- palette grid

TEST(PaletteGrid, LayoutFillsTheControl) {
  // Cell sizes follow from the area: 100 x 100 for 16 colours gives 625 pixels each, so 25 a side.
  // For 40 x 100 and 5 colours the height is divided by more rows each time, down to 100 / 5 = 20.
  // In the last case 3 columns of 34 rows hold the 100 colours, more than the 2 pixels of height
  // can show.
  struct Case {
    int w, h, count, size, cols, rows;
  } cases[] = {
      {100, 100, 16, 25, 4, 4},  // square: columns top to bottom
      {200, 50, 16, 25, 8, 2},   // landscape: rows left to right
      {200, 20, 1, 20, 1, 1},    // one row too high for the control: the size becomes its height
      {40, 100, 5, 20, 1, 5},    // shrinks by one more row per try until the columns fit
      {3, 2, 100, 1, 3, 34},     // more colours than pixels: one-pixel cells, and the layout ends
  };
  for (const Case& c : cases) {
    const TPaletteGridLayout L = PaletteGrid_Layout(c.w, c.h, c.count);
    EXPECT_EQ(L.CellSize, c.size) << c.w << "x" << c.h;
    EXPECT_EQ(L.Columns, c.cols) << c.w << "x" << c.h;
    EXPECT_EQ(L.Rows, c.rows) << c.w << "x" << c.h;
  }
  // The layout is centred: one cell of 20 in a width of 200 leaves 180, half of it on each side.
  EXPECT_EQ(PaletteGrid_Layout(200, 20, 1).X0, 90);
  // A control without area or without colours gets cell size 0, so callers must test for it before
  // dividing by it.
  EXPECT_EQ(PaletteGrid_Layout(0, 50, 4).CellSize, 0);
  EXPECT_EQ(PaletteGrid_Layout(50, 50, 0).CellSize, 0);
}

TEST(PaletteGrid, ClickSelectsTheCellUnderTheMouse) {
  TPaletteGrid g;
  tcolorarray colors;
  // The colour is 16 times the index, so a wrong cell shows in the colour as well.
  for (TColor i = 0; i < 16; ++i) colors.push_back(i * 0x10);
  g.Setcolors(colors);
  int clicks = 0;
  g.OnClick = [&](TObject*) { ++clicks; };
  // With 4 rows to a column the index is 1 * 4 + 0 = 4.
  Click(&g, {30, 10});  // 4 x 4 cells of 25, by columns: column 1, row 0
  EXPECT_EQ(g.selectedindex(), 4);
  EXPECT_EQ(g.selectedcolor(), 0x40u);
  // Resizing changes the cell order too: in landscape the index counts along the rows, so row 1,
  // column 1 is 1 * 8 + 1 = 9.
  g.resize(200, 50);  // 2 rows of 8, by rows: row 1, column 1
  Click(&g, {30, 30});
  EXPECT_EQ(g.selectedindex(), 9);
  Click(&g, {199, 49});
  EXPECT_EQ(g.selectedindex(), 15);
  EXPECT_EQ(clicks, 3);

  // Writes into the selected cell, here 15. A TColor holds red in its lowest byte, so 0x00332211
  // reads as "#112233" in the web order.
  g.Setselectedcolor(0x00332211);
  EXPECT_EQ(g.colors()[15], 0x00332211u);
  EXPECT_EQ(g.selectedHexvalue(), "#112233");
  g.Setselectedindex(99);
  EXPECT_EQ(g.selectedindex(), 15);
  // A negative index of any size becomes -1, no selection.
  g.Setselectedindex(-5);
  EXPECT_EQ(g.selectedindex(), -1);
}

TEST(PaletteGrid, CellEditing) {
  TPaletteGrid g;
  // New cells are filled with the blank colour, 0x7F7F7F.
  g.SetNumberOfColors(3);
  EXPECT_EQ(g.colors(), (tcolorarray{0x7F7F7F, 0x7F7F7F, 0x7F7F7F}));
  g.Setonecolor(0, 1, true);
  g.Setonecolor(5, 9, true);  // out of range: ignored
  g.Addcolor(4);
  g.Setselectedindex(3);
  g.Insertcolor(1, 2);  // the selection moves one on with its colour
  EXPECT_EQ(g.colors(), (tcolorarray{1, 2, 0x7F7F7F, 0x7F7F7F, 4}));
  EXPECT_EQ(g.selectedindex(), 4);
  EXPECT_EQ(g.selectedcolor(), 4u);
  // With 5 cells the last valid place is 4. Inserting at 5 is ignored and doesn't append; Addcolor
  // does that.
  g.Insertcolor(5, 8);  // only within the cells
  EXPECT_EQ(g.NumberOfColors(), 5);

  // Removing a cell before the selection moves the index from 4 to 3, so the same colour stays
  // selected.
  g.Deletecolor(0);
  EXPECT_EQ(g.colors(), (tcolorarray{2, 0x7F7F7F, 0x7F7F7F, 4}));
  EXPECT_EQ(g.selectedindex(), 3);
  // Clearing keeps the number of cells and only blanks them.
  g.Clear();
  EXPECT_EQ(g.colors(), (tcolorarray{0x7F7F7F, 0x7F7F7F, 0x7F7F7F, 0x7F7F7F}));
  g.SetNumberOfColors(1);
  g.Deletecolor(0);  // the last colour stays
  EXPECT_EQ(g.NumberOfColors(), 1);

  TLogPalette pal;
  // clBtnFace is a system colour, an index and not red, green and blue, so it has to be resolved
  // before it fits a palette entry.
  g.Setcolors({0x00030201, clBtnFace});  // exported as its colour on screen
  g.Exportcolorstopalette(pal);
  ASSERT_EQ(pal.palPalEntry.size(), 2u);
  EXPECT_EQ(pal.palVersion, 0x300);
  EXPECT_EQ(pal.palPalEntry[0].peRed, 1);
  EXPECT_EQ(pal.palPalEntry[0].peBlue, 3);
  TPaletteGrid h;
  h.Importcolorsfrompalette(pal, 10);  // no more entries than the palette holds
  EXPECT_EQ(h.NumberOfColors(), 2);
  EXPECT_EQ(h.colors()[0], 0x00030201u);
  EXPECT_EQ(h.selectedindex(), 0);
  EXPECT_EQ(h.selectedcolor(), h.Blankcolor());
}

TEST(PaletteGrid, PaletteFilesRoundTripAndRefuseDamage) {
  QTemporaryDir dir;
  const std::string path = StdStr(dir.filePath("custom.zlc"));
  TPaletteGrid g;
  g.Setcolors({0x00FF8000, 0xFF00000F, 0});  // a system colour as stored: negative
  g.SaveColorstoFile(path);
  // Colours are written as signed 32-bit decimals: 0xFF00000F is 4278190095, less 2^32 gives
  // -16777201.
  EXPECT_EQ(ReadFileText(path), "16744448\r\n-16777201\r\n0\r\n");
  // Hidden files are listed too, so a temporary file left by the save would be noticed.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"custom.zlc"});

  TPaletteGrid h;
  h.LoadColorsfromFile(path);
  EXPECT_EQ(h.colors(), g.colors());

  // A bad line anywhere leaves the palette as it was and names the line.
  WriteAll(path, "1\r\n2\r\nabc\r\n4\r\n");
  // The damage is in the third line, after two good ones: the file must be read completely before
  // the palette is replaced.
  try {
    h.LoadColorsfromFile(path);
    FAIL() << "loaded a damaged palette";
  } catch (const EConvertError& e) {
    EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
  }
  EXPECT_EQ(h.colors(), g.colors());
  // One above the largest signed 32-bit value, trailing junk, an empty line between numbers, two
  // signs and a hexadecimal number: each is an error, not skipped or read in part.
  for (const char* bad : {"2147483648\r\n", "12x\r\n", "1\r\n\r\n2\r\n", "+-1\r\n", "0x10\r\n"}) {
    WriteAll(path, bad);
    EXPECT_THROW(h.LoadColorsfromFile(path), EConvertError) << bad;
  }
  EXPECT_EQ(h.colors(), g.colors());

  // Other line ends, blanks round a number, an empty file; a missing file changes nothing.
  WriteAll(path, " -1\n+2\r3");
  // One file mixes "\n", "\r" and a last line without an end. -1 is the bit pattern 0xFFFFFFFF.
  h.LoadColorsfromFile(path);
  EXPECT_EQ(h.colors(), (tcolorarray{0xFFFFFFFF, 2, 3}));
  h.LoadColorsfromFile(StdStr(dir.filePath("missing.zlc")));
  EXPECT_EQ(h.NumberOfColors(), 3);
  WriteAll(path, "");
  // An empty file is a valid palette of no colours, so loading can bring the count to 0 although
  // Deletecolor stops at 1.
  h.LoadColorsfromFile(path);
  EXPECT_EQ(h.NumberOfColors(), 0);
}

// ---------------------------------------------------------------- checked combo box

TEST(CheckedComboBox, TextFollowsTheChecksInCheckingOrder) {
  TCheckedComboBox c;
  for (const char* s : {"a", "b", "c"}) c.Items().Add(s);
  int changes = 0;
  c.OnChange = [&](TObject*) { ++changes; };
  // Each newly ticked item goes to the end of the text, so ticking 2, 0, 1 gives "c,a,b" and not
  // the list order.
  c.SetChecked(2, true);
  c.SetChecked(0, true);
  c.SetChecked(1, true);
  EXPECT_EQ(c.Text(), "c,a,b");
  c.SetChecked(1, false);
  EXPECT_EQ(c.Text(), "c,a");
  c.SetChecked(2, false);
  EXPECT_EQ(c.Text(), "a");
  c.SetChecked(0, true);  // already there: nothing happens
  c.SetChecked(7, true);
  // Three ticks and two removals; the repeated tick and the index outside the list don't raise
  // OnChange.
  EXPECT_EQ(changes, 5);
  EXPECT_EQ(c.CheckedCount(), 1);
  EXPECT_TRUE(c.GetChecked(0));
  EXPECT_FALSE(c.GetChecked(3));

  // A click on a tick in the list goes through SetChecked.
  c.ListBox()->item(1)->setCheckState(Qt::Checked);
  EXPECT_EQ(c.Text(), "a,b");
  c.SetQuoteStyle(qsSingle);
  EXPECT_EQ(c.Text(), "'a','b'");
  c.SetQuoteStyle(qsDouble);
  EXPECT_EQ(c.Text(), "\"a\",\"b\"");

  c.SetCheckedAll();
  // The edit shows the plain names even while double quotes are set; the quotes appear only in
  // Text().
  EXPECT_EQ(c.Edit()->text(), "a,b,c");
  EXPECT_EQ(c.CheckedCount(), 3);
  c.SetUnCheckedAll();
  EXPECT_EQ(c.Text(), "");
  c.SetChecked(1, true);
  // Ticks don't survive a change of the items, so fill the list before ticking.
  c.Items().Add("d");  // new items reload the list and empty the text
  EXPECT_EQ(c.Text(), "");
  EXPECT_EQ(c.ListBox()->count(), 4);
  EXPECT_FALSE(c.GetChecked(1));
}

TEST(CheckedComboBox, TextModel) {
  std::string t;
  EXPECT_EQ(CheckCombo_AddText(t, "x"), caAdded);
  EXPECT_EQ(CheckCombo_AddText(t, "yy"), caAdded);
  // An entry is refused by its whole name, so the text never holds it twice.
  EXPECT_EQ(CheckCombo_AddText(t, "x"), caRefused);
  EXPECT_EQ(t, "x,yy");
  // The comma goes with the entry: "x,yy" becomes "yy" and not ",yy".
  EXPECT_TRUE(CheckCombo_RemoveText(t, "x"));
  EXPECT_FALSE(CheckCombo_RemoveText(t, "x"));
  EXPECT_EQ(t, "yy");
  // 255 characters at most: 250 + "," + 4 fits, one more does not.
  t = std::string(250, 'a');
  std::string full = t;
  EXPECT_EQ(CheckCombo_AddText(full, "bbbb"), caAdded);
  EXPECT_EQ(full.size(), 255u);
  // 250 + 1 + 5 is 256, one too many; the text is left as it was and not cut.
  EXPECT_EQ(CheckCombo_AddText(t, "bbbbb"), caNoRoom);
  EXPECT_EQ(t.size(), 250u);

  EXPECT_EQ(CheckCombo_DropDownLineCount(300, 1, 10), 10);
  EXPECT_EQ(CheckCombo_DropDownLineCount(10, 3, 10), 4);
  EXPECT_EQ(CheckCombo_DropDownLineCount(5, 0, 0), 1);
  EXPECT_EQ(CheckCombo_DropDownLineCount(5000, 2, 6), 1000);
  // Ten lines of 16 plus 4 make 164. Below the control that fits, from 124 to 288. At y = 500 it
  // would end at 688, beyond 600, so the list opens above, at 500 - 164 = 336.
  EXPECT_EQ(CheckCombo_DropDownRect(QRect(10, 100, 121, 24), 16, 10, 600), QRect(10, 124, 121, 164));
  EXPECT_EQ(CheckCombo_DropDownRect(QRect(10, 500, 121, 24), 16, 10, 600), QRect(10, 336, 121, 164));
}

TEST(CheckedComboBox, RefusedTickGoesBack) {
  TCheckedComboBox c;
  // 200 + 1 + 100 characters exceed the limit of 255, so the second tick can't be taken.
  c.Items().Add(std::string(200, 'a'));
  c.Items().Add(std::string(100, 'b'));
  c.SetChecked(0, true);
  QString msg;
  // Must be set up before the tick: the message box is modal and blocks setCheckState until
  // somebody accepts it.
  OnNextModal([&](QWidget* w) {
    msg = qobject_cast<QMessageBox*>(w)->text();
    qobject_cast<QMessageBox*>(w)->accept();
  });
  c.ListBox()->item(1)->setCheckState(Qt::Checked);
  EXPECT_EQ(msg, "There is no room for Selected");
  // The list has ticked the item by itself already, so the refusal must undo that or list and text
  // would disagree.
  EXPECT_EQ(c.ListBox()->item(1)->checkState(), Qt::Unchecked);
  EXPECT_FALSE(c.GetChecked(1));
  EXPECT_EQ(c.CheckedCount(), 1);
}

TEST(CheckedComboBox, PropertiesAndLayout) {
  QWidget form;
  TCheckedComboBox c(&form);
  c.SetDropDownLines(0);
  EXPECT_EQ(c.DropDownLines(), 1);
  // 1001 is above the limit of 1000 and is ignored, not reduced to it.
  c.SetDropDownLines(1001);
  EXPECT_EQ(c.DropDownLines(), 1);
  c.SetDropDownLines(12);
  EXPECT_EQ(c.DropDownLines(), 12);
  c.resize(200, 10);
  form.show();
  // The height follows the font, whatever resize asked for.
  EXPECT_EQ(c.height(), c.fontMetrics().height() + 8);
  // 200 - 16 - 3 leaves 181 for the edit, and the button starts one pixel after it, at 182.
  EXPECT_EQ(c.Edit()->width(), 200 - 16 - 3);
  EXPECT_EQ(c.Button()->x(), c.Edit()->width() + 1);
  c.Items().Add("z");
  c.Items().Add("y");
  c.SetSorted(true);
  EXPECT_EQ(c.ListBox()->item(0)->text(), "y");
}

// ---------------------------------------------------------------- picture combo, font list

TEST(PictureComboBox, ItemsNameTheirPicture) {
  // The text ends at the first bar, and all that follows must be a number: in "A|B|2" that is
  // "B|2", so the picture falls back to 0.
  struct Case {
    const char* item;
    const char* text;
    int picture;
  } cases[] = {{"Soft|3", "Soft", 3}, {"Plain", "Plain", 0}, {"A|B|2", "A", 0}, {"|12", "", 12}};
  for (const Case& c : cases) {
    std::string text;
    // Starts at -1 so that an expected 0 proves the function has set it.
    int32_t pic = -1;
    PictureComboItem(c.item, text, pic);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(pic, c.picture);
  }

  TPictureComboBox box;
  EXPECT_EQ(box.DropDownCount(), 8);
  EXPECT_EQ(box.BackgroundColour(), 0x008000u);
  TImageList images(20, 24);
  box.SetImageList(nullptr);
  EXPECT_EQ(box.ImageList(), nullptr);
  box.SetImageList(&images);
  // The picture height of 24 plus 4.
  EXPECT_EQ(box.ItemHeight(), 28);
  // Sorting applies to items added later too: "Average" lands before "Normal".
  box.SetSorted(true);
  box.AddItem("Normal|0");
  box.AddItem("Average|1");
  EXPECT_EQ(box.Items(0), "Average|1");
}

TEST(FontListBox, ListsTheInstalledFamilies) {
  TFontListBox f;
  // Stops here if no font is installed, since the selection checks need at least one row.
  ASSERT_GT(f.count(), 0);
  EXPECT_EQ(f.ItemIndex(), 0);
  EXPECT_TRUE(f.findItems("Default", Qt::MatchExactly).isEmpty());
  // Names are matched regardless of case and returned as installed. DejaVu Sans must be present on
  // the machine.
  f.SetSelectedFontName("dejavu sans");
  EXPECT_EQ(f.SelectedFontName(), "DejaVu Sans");
  // An unknown name keeps the selection instead of clearing it.
  f.SetSelectedFontName("No Such Face");
  EXPECT_EQ(f.SelectedFontName(), "DejaVu Sans");
  // Without a current row the name is "system", so callers don't get an empty one.
  f.setCurrentRow(-1);
  EXPECT_EQ(f.SelectedFontName(), "system");

  f.SetTTonly(true);
  for (int i = 0; i < f.count(); ++i) EXPECT_TRUE(f.IsTrueType(i)) << StdStr(f.item(i)->text());
  QFont big = f.font();
  big.setPointSize(12);
  f.setFont(big);
  // The row height follows the control's font, so a change of font has to update it.
  EXPECT_EQ(f.ItemHeight(), 24);
}
