/*
 * Writes projects to disk, replaces the open project with a different one, loads the file back and
 * compares what arrives. The state under test lives in the globals CurProject and CurOutput, which
 * loading fills and the checks read. The tests cover three subjects: a full round trip, the exact
 * bytes of the current format together with damaged copies of it, and the older pair of a .zrv
 * file with pictures and a .dat file with text lines. Layer and background saves have to be waited
 * for before anything relies on their results. A refused file must leave the open project as it
 * was.
 */
#include <filesystem>
#include <fstream>

#include "EditorOpsEnv.h"
#include "imaging/io/PixoIO.h"
#include "TestData.h"
#include "Zarvo_Editor_Metadata.h"
#include "Zarvo_Editor_OpenSave.h"
#include "Zarvo_Editor_ProjectFile.h"

namespace {

// Brackets each test with the project file handler's initialization and finalization. The handler
// starts after the base environment and ends before it, so the environment is there for as long as
// the handler is.
class ProjectFileTest : public EditorOpsEnv {
protected:
  void SetUp() override {
    EditorOpsEnv::SetUp();
    ProjectFileHandler_Initialization();
  }
  void TearDown() override {
    ProjectFileHandler_Finalization();
    EditorOpsEnv::TearDown();
  }

  // A project with every kind of layer and a group: two image layers, two text layers.
  void BuildProject() {
    // Width and height differ, so a load that swapped them would fail the size checks.
    NewProject(9, 7, RGB(10, 20, 30));
    // One pixel off the fill colour, so a background merely refilled with its colour does not
    // compare equal.
    SetPixel(*CurOutput->Back_BMP(), 2, 3, RGB(200, 100, 50));
    const int32_t a = AddLayer("Ünïcode €", Pattern32(5, 4, 1), {1, 2});
    const int32_t b = AddLayer("second", Pattern32(3, 6, 2), {4, 0});
    TZarvo_Output_Img_Layer* lb = CurOutput->Img_Layer(b);
    lb->SetTransp(40);
    lb->SetBlendMode(7);
    lb->SetVisible(false);
    lb->SetEditAlpha(false);
    lb->SetPreserveRatio(false);
    // One local object serves for both text layers. It is changed between the two TextLayer_New
    // calls, and the reload expects layer 1 to be "Hello" still, so each call has to take the
    // values as they are at that moment.
    TZarvo_Output_Txt_Layer t;
    t.SetText("Hello");
    t.SetFont_Name("DejaVu Sans");
    t.SetFont_Color(RGB(1, 2, 3));
    t.SetFont_Height(20);
    t.SetFont_Width(8);
    t.SetFont_Style(fsBold | fsUnderline);
    t.SetFx1(3);
    t.SetFx2(-4);
    t.Setx(5);
    t.Sety(6);
    t.Setangle(45);
    t.SetTransp(10);
    TextLayer_New(&t);
    t.SetText("second text");
    t.SetVisible(false);
    TextLayer_New(&t);
    TZarvo_LayersGroup* g = CurOutput->LayersGroup_Add();
    g->SetName("grp");
    g->SetVisible(true);
    // The members go in against their index order, layer 1 before background 0. The reload checks
    // the same order, and index 0 has to be accepted as a member.
    g->AddLayer(CurOutput->Img_Layer(a));
    g->AddLayer(CurOutput->Img_Layer(0));
    // Two options get their own value with the default switched off, while the new-layer name
    // stays on its default, so both states of such a flag pass through the file.
    CurProject->Opt_UseDefault_IO_SaveSuffix = false;
    CurProject->SetOpt_IO_SaveSuffix("_mine");
    CurProject->Opt_UseDefault_NamingConventions_BackgroundLAyer = false;
    CurProject->SetOpt_NamingConventions_BackgroundLAyer("Fond");
    CurProject->Opt_UndoBuffer_Max = 33;
    CurProject->Opt_GridSize_X = 12;
    CurProject->Opt_GridSize_Y = 14;
    // The two resolutions differ to show up an exchange of the axes.
    CurProject->userxpixperinch = 300;
    CurProject->userypixperinch = 150;
    CurOutput->Proj_BMP()->Assign(*CurOutput->Back_BMP());  // the display's composite, for the thumbnail
    WaitForLayerSaves();
  }

  std::string File() const { return root_ + "p.zlp"; }
};

TEST_F(ProjectFileTest, AProjectSurvivesSaveAndReloadExactly) {
  BuildProject();
  // Taken as plain bytes before saving, because NewProject below replaces the pictures they come
  // from.
  const std::vector<uint8_t> back = Bytes(*CurOutput->Back_BMP());
  const std::vector<uint8_t> l1 = LayerBytes(1), l2 = LayerBytes(2);
  Project_SaveAsProjectFile(root_ + "p.jpg");  // the extension becomes .zlp
  ASSERT_TRUE(Exists(File()));

  // Both values of the second load argument must give the same project.
  for (bool safe : {true, false}) {
    // A 2 x 2 white project stands between save and load, so nothing left over from BuildProject
    // can satisfy the checks.
    NewProject(2, 2, clWhite);
    ASSERT_TRUE(Project_LoadFromFile(File(), safe));
    // The two file checks below look for results of saves that may still be running when the load
    // returns.
    WaitForBackgroundSaves();
    TZarvo_Output& out = *CurOutput;
    EXPECT_EQ(Bytes(*out.Back_BMP()), back);
    // The count leaves out the background: 2 here, with valid indexes 0 to 2.
    ASSERT_EQ(out.ImgLayers_Count(), 2);
    EXPECT_EQ(out.Img_Layer(0)->Name(), "Background");
    EXPECT_EQ(LayerBytes(1), l1);
    EXPECT_EQ(LayerBytes(2), l2);
    EXPECT_TRUE(Exists(Layer_GetTempFileName(2)));
    EXPECT_TRUE(Exists(InitialBitmap_GetFileName()));
    const TZarvo_Output_Img_Layer* a = out.Img_Layer(1);
    EXPECT_EQ(a->Name(), "Ünïcode €");
    EXPECT_EQ(std::make_tuple(a->x(), a->y(), a->w(), a->h()), std::make_tuple(1, 2, 5, 4));
    const TZarvo_Output_Img_Layer* b = out.Img_Layer(2);
    EXPECT_EQ(std::make_tuple(b->x(), b->Transp(), b->BlendMode(), b->Visible(), b->EditAlpha(), b->PreserveRatio()),
              std::make_tuple(4, 40, 7, false, false, false));
    ASSERT_EQ(out.TextLayers_Count(), 2);
    const TZarvo_Output_Txt_Layer* t = out.Txt_Layer(1);
    EXPECT_EQ(t->Text(), "Hello");
    EXPECT_EQ(t->Font_Name(), "DejaVu Sans");
    EXPECT_EQ(t->Font_Color(), RGB(1, 2, 3));
    EXPECT_EQ(std::make_tuple(t->Font_Height(), t->Font_Width(), t->x(), t->y(), t->angle(), t->Transp()),
              std::make_tuple(20, 8, 5, 6, 45, 10));
    EXPECT_EQ(t->Font_Style(), fsBold | fsUnderline);
    EXPECT_EQ(std::make_pair(t->Fx1(), t->Fx2()), std::make_pair(3, -4));
    EXPECT_FALSE(out.Txt_Layer(2)->Visible());
    EXPECT_EQ(out.ActiveString(), 2);
    ASSERT_EQ(out.LayersGroup_Count(), 1);
    const TZarvo_LayersGroup* g = out.LayersGroup_Get(0);
    EXPECT_EQ(g->Name(), "grp");
    EXPECT_TRUE(g->Visible());
    ASSERT_EQ(g->Count(), 2);
    // Compares pointers: the group must refer to the layers this load created, in the saved order.
    EXPECT_EQ(g->GetLayer(0), out.Img_Layer(1));
    EXPECT_EQ(g->GetLayer(1), out.Img_Layer(0));
    TZarvo_Project& p = *CurProject;
    EXPECT_FALSE(p.Opt_UseDefault_IO_SaveSuffix);
    EXPECT_EQ(p.Opt_IO_SaveSuffix(), "_mine");
    EXPECT_EQ(p.Opt_NamingConventions_BackgroundLAyer(), "Fond");
    EXPECT_TRUE(p.Opt_UseDefault_NamingConventions_NewLayer);
    EXPECT_EQ(std::make_tuple(p.Opt_UndoBuffer_Max, p.Opt_GridSize_X, p.Opt_GridSize_Y), std::make_tuple(33, 12, 14));
    EXPECT_EQ(std::make_pair(p.userxpixperinch, p.userypixperinch), std::make_pair(300, 150));
    EXPECT_EQ(std::make_pair(p.Proj_Width, p.Proj_Height), std::make_pair(9, 7));
    EXPECT_EQ(WorkArea.Right, 9);
    EXPECT_FALSE(p.LastSaveThumb()->Empty());
  }
}

// A resolution the picture's file never stated (a PNG without pHYs: the default assumed) is still
// only assumed once the project is saved and opened again, so no save writes it; one the file
// stated, or one the user gave the picture, comes back as the picture's own.
TEST_F(ProjectFileTest, AnAssumedResolutionStaysAssumed) {
  if (!TestDataAvailable()) GTEST_SKIP();
  struct TCase {
    const char* Picture;
    bool Stated;    // the file states a resolution
    int32_t Given;  // the resolution the user set, 0: none
  } cases[] = {{"libpng/pngsuite/basn2c08.png", false, 0}, {"libpng/pngsuite/basn2c08.png", false, 150},
               {"pillow/hopper.png", true, 0}};
  // The cases are an assumed resolution left alone, an assumed one replaced by 150, and a stated
  // one. Only the first may still count as assumed at the end.
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Picture) + " given " + std::to_string(c.Given));
    NewProject(4, 3, clWhite);
    CurProject->Metadata = IO_ReadMetadata(TestDataPath(c.Picture).string());
    ASSERT_TRUE(CurProject->Metadata);
    const TIOParamsVals& read = *CurProject->Metadata->Params();
    ASSERT_EQ(read.DpiAssumed(), !c.Stated);
    // Copied to a plain number, since NewProject below puts another project in place of the one
    // that holds the metadata.
    const int32_t dpi = c.Given ? c.Given : read.DpiX();
    CurProject->userxpixperinch = CurProject->userypixperinch = dpi;
    Project_SaveAsProjectFile(File());
    NewProject(2, 2, clWhite);
    ASSERT_TRUE(Project_LoadFromFile(File(), false));
    EXPECT_EQ(std::make_pair(CurProject->userxpixperinch, CurProject->userypixperinch), std::make_pair(dpi, dpi));
    // What a save does with the project's resolution.
    ASSERT_TRUE(CurProject->Metadata);
    TIOParamsVals& p = *CurProject->Metadata->Params();
    // In the first case this sets the very value that was assumed, and the flag must survive it.
    // In the second case 150 is the user's own value, and the flag must be off.
    p.SetDpiX(CurProject->userxpixperinch);
    p.SetDpiY(CurProject->userypixperinch);
    EXPECT_EQ(p.DpiAssumed(), !c.Stated && c.Given == 0);
    EXPECT_EQ(std::make_pair(p.DpiX(), p.DpiY()), std::make_pair(dpi, dpi));
  }
}

TEST_F(ProjectFileTest, TheFileCarriesItsExactTagsAndTexts) {
  // Without layers or groups the text layer and group sections are empty, so their start and end
  // tags stand side by side.
  NewProject(3, 2, clBlack);
  Project_SaveAsProjectFile(File());
  const std::string s = ReadAll(File());
  EXPECT_EQ(s.find("<<SIGNATURE_START>>ZARVO_LUMIGRAFTER_PROJECT_FORMAT_ZRV<<SIGNATURE_END>>"), s.find("<<SIGNATURE_START>>"));
  EXPECT_NE(s.find("<<HEADER_ZRV_OPT_NAMINGBGWLAYER_USEDEFAULT_START>>"), std::string::npos);
  // The length 4 is passed because the literal holds zero bytes, at which a plain C string would
  // end. The number is stored low byte first and is 1 here: the background is the only picture.
  EXPECT_NE(s.find("<<HEADER_GENERAL_START>>" + std::string("\x01\0\0\0", 4) + "<<HEADER_ZRV_START>>"), std::string::npos);
  EXPECT_NE(s.find("<<HEADER_ZRV_TEXTLAYERS_START>><<HEADER_ZRV_TEXTLAYERS_END>>"), std::string::npos);
  EXPECT_NE(s.find("<<HEADER_ZRV_IMGLAYERSGROUPS_START>><<HEADER_ZRV_IMGLAYERSGROUPS_END>>"), std::string::npos);
  // A name in Windows-1252: one byte for the euro sign.
  AddLayer("\xE2\x82\xAC", Pattern32(2, 2, 1));
  WaitForLayerSaves();
  Project_SaveAsProjectFile(File());
  // The searched text is 25 bytes of start tag, 8 bytes of length, 23 bytes of end tag and 1
  // character, 57 in all. The length counts bytes after conversion, so the euro sign gives 1 and
  // not the 3 it has in UTF-8.
  EXPECT_NE(ReadAll(File()).find(std::string("<ANSISTRING_NCHARS_START>\x01\0\0\0\0\0\0\0<ANSISTRING_NCHARS_END>\x80", 57)),
            std::string::npos);
}

TEST_F(ProjectFileTest, DamagedFilesAreRefusedAndChangeNothing) {
  BuildProject();
  Project_SaveAsProjectFile(File());
  const std::string good = ReadAll(File());
  // The project that must survive differs from the saved one in size, layer count and layer name,
  // so even a partly applied load would be noticed.
  NewProject(4, 3, clWhite);
  AddLayer("keep", Pattern32(2, 2, 9));
  WaitForLayerSaves();

  // Returns a copy of the good file with the four bytes after the tag replaced, low byte first: 3
  // becomes 03 00 00 00 and -1 becomes FF FF FF FF. The file keeps its length, so only that number
  // is wrong.
  auto patch = [&](const std::string& tag, int32_t value) {
    std::string s = good;
    const size_t at = s.find(tag);
    EXPECT_NE(at, std::string::npos) << tag;
    const uint32_t v = static_cast<uint32_t>(value);
    for (int k = 0; k < 4; ++k) s[at + tag.size() + k] = static_cast<char>(v >> (8 * k));
    return s;
  };
  // The item tag is 41 bytes long, so the cut at groups + 60 falls 19 bytes into the 25-byte tag
  // that follows it, the one before the length of the group's name.
  const size_t groups = good.find("<<HEADER_ZRV_IMGLAYERSGROUPS_ITEM_START>>");
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string signature = good;
  const size_t sig = good.find(ZarvoProject_Signature);
  ASSERT_NE(sig, std::string::npos);
  // Flips a single bit, so the length and everything after the signature stay as they were.
  signature[sig + 3] ^= 0x20;
  std::vector<Case> cases = {
      {"its first 16 bytes", good.substr(0, 16)},
      {"its first 200 bytes", good.substr(0, 200)},
      {"a byte of its signature changed", signature},
      {"not a project file at all", "just some text"},
      {"empty", ""},
      {"cut in the header", good.substr(0, good.find("<<HEADER_ZRV_OPT_GRIDY_START>>"))},
      {"cut in the pictures", good.substr(0, good.size() / 2)},
      {"cut in the groups", good.substr(0, groups + 60)},
      {"more image layers than pictures", patch("<<HEADER_ZRV_N_IMAGELAYERS_START>>", 3)},
      {"negative image layers", patch("<<HEADER_ZRV_N_IMAGELAYERS_START>>", -1)},
      {"huge text layer count", patch("<<HEADER_ZRV_N_TEXTLAYERS_START>>", 0x7fffffff)},
      {"huge group count", patch("<<HEADER_ZRV_N_IMAGEGROUPS_START>>", 1000000)},
      {"huge picture count", patch("<<HEADER_GENERAL_START>>", 0x40000000)},
      {"bad group member", patch("<<HEADER_ZRV_IMGLAYERSGROUPS_ITEM_START>><ANSISTRING_NCHARS_START>", 0)},
  };
  {
    // The member count of the group, then its first index.
    std::string s = good;
    // The last 12 bytes before the end tag are the member count and two indexes of 4 bytes each.
    // Byte 4 is the low byte of the first index, which turns from 1 into 9 with only layers 0 to 2
    // present. Byte 3 is the high byte of the count, which turns 2 into 0x7F000002.
    const size_t cnt = s.find("<<HEADER_ZRV_IMGLAYERSGROUPS_ITEM_END>>") - 12;
    s[cnt + 4] = 9;
    cases.push_back({"group member beyond the layers", s});
    // Starts again from the good file, so each case carries one damage only.
    s = good;
    s[cnt + 3] = '\x7f';
    cases.push_back({"huge member count", s});
  }
  // A file missing its last bytes: every cut from the text layers on is refused, except right
  // before the text styles, where the files of the first 7.1 writers end.
  const size_t texts = good.find("<<HEADER_ZRV_TEXTLAYERS_START>>"), styles = good.find("<<HEADER_ZRV_TEXTLAYERS_STYLES_START>>");
  ASSERT_NE(texts, std::string::npos);
  ASSERT_NE(styles, std::string::npos);
  // Steps of 7 sample the cut positions and can pass over the very last one, hence the separate
  // case below.
  for (size_t cut = texts; cut < good.size(); cut += 7)
    if (cut != styles) cases.push_back({"cut at the end", good.substr(0, cut)});
  cases.push_back({"last byte missing", good.substr(0, good.size() - 1)});
  for (const Case& c : cases) {
    WriteAll(File(), c.bytes);
    // The same project stays open through all cases, so the checks after each one also show that
    // earlier refusals left no trace.
    EXPECT_THROW(Project_LoadFromFile(File(), true), EReadError) << c.what << " " << c.bytes.size();
    EXPECT_EQ(CurOutput->ImgLayers_Count(), 1) << c.what;
    EXPECT_EQ(CurOutput->Img_Layer(1)->Name(), "keep") << c.what;
    EXPECT_EQ(CurOutput->Back_BMP()->Width(), 4) << c.what;
    EXPECT_EQ(CurOutput->TextLayers_Count(), 0) << c.what;
    // The streaming state has to be ended on the failing path too.
    EXPECT_FALSE(CurProject->IsStreaming()) << c.what;
  }
  // The thumbnail reader never fails.
  WriteAll(File(), "just some text");
  // The reader gets a project of its own. For a file it cannot use it still returns true and
  // leaves the thumbnail empty.
  TZarvo_Project other;
  TMultiPicsFormat_ZarvoProject thumbs(&other);
  EXPECT_TRUE(thumbs.ReadFromFile(File(), true, true));
  EXPECT_TRUE(other.LastSaveThumb()->Empty());
}

TEST_F(ProjectFileTest, UndoBufferMaxIsClampedAndTheOldVersionSkipsGroups) {
  BuildProject();
  // Set beyond the limit: 5000 before the save has to come back as 1000.
  CurProject->Opt_UndoBuffer_Max = 5000;
  Project_SaveAsProjectFile(File());
  std::string s = ReadAll(File());
  const std::string minor = std::string("<<VERSION_MINOR_START>>");
  s[s.find(minor) + minor.size()] = 0;  // 7.0
  // A 7.0 file has no group count in its header.
  const std::string f16 = "<<HEADER_ZRV_N_IMAGEGROUPS_START>>";
  // Removes the start tag, the 4-byte number and the end tag. The group section itself stays in
  // the file, and the load must still end with no groups and with both text layers.
  s.erase(s.find(f16), f16.size() + 4 + std::string("<<HEADER_ZRV_N_IMAGEGROUPS_END>>").size());
  WriteAll(File(), s);
  NewProject(2, 2, clWhite);
  ASSERT_TRUE(Project_LoadFromFile(File(), true));
  EXPECT_EQ(CurProject->Opt_UndoBuffer_Max, 1000);
  EXPECT_EQ(CurOutput->LayersGroup_Count(), 0);
  EXPECT_EQ(CurOutput->TextLayers_Count(), 2);
  EXPECT_EQ(CurOutput->Txt_Layer(1)->Font_Style(), 0);  // its style section sits after the groups
}

}  // namespace

namespace {

// Adds a writer for the older format, in which the .zrv file holds the bitmaps one after the other
// and the .dat file describes them line by line.
class OldProjectTest : public ProjectFileTest {
protected:
  static std::string BmpFile(TBitmap& b) {
    TMemoryStream m;
    b.SaveToStream(m);
    // The length is given explicitly because bitmap data contains zero bytes, and the text is a
    // copy because the stream ends with this function.
    return std::string(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
  }
  // A version 5 pair: resolution, options, one image layer, one text layer.
  void WritePair(const std::string& base, const std::string& versionLine, bool cutBitmaps = false) {
    TBitmap bg;
    bg.SetPixelFormat(pf24bit);
    bg.SetSize(6, 4);
    Fill(bg, RGB(9, 8, 7));
    auto layer = Pattern32(3, 2, 5);
    const std::string b0 = BmpFile(bg), b1 = BmpFile(*layer);
    // Nothing separates the two bitmaps; the sizes written to the .dat file tell where the second
    // one begins.
    std::string zrv = b0 + b1;
    // Shortens only the layer's bitmap. The .dat file still states its full size, and the
    // background stays complete.
    if (cutBitmaps) zrv.resize(zrv.size() - 10);
    WriteAll(base + ".zrv", zrv);
    // Fields are known by their position alone, so a line added or dropped shifts all that follow.
    // The mixed spellings of true and false are deliberate: the options and the font style flags
    // accept any case, while the image layer's visible flag does not. The layer name holds a
    // single Windows-1252 byte that must arrive as UTF-8.
    const std::vector<std::string> lines = {
        versionLine, "x", "y", "72", "96",                                      // version, skipped, resolution
        "50", "8", "9", "_s", "TRUE", "New", "false", "Bg", "true", "Copy", "false",  // options
        std::to_string(b0.size()), "1", "1",                                   // background, L, T
        "lay\xE9r", "a", "b", std::to_string(b1.size()), "2", "3", "20", "4", "TRUE",  // image layer
        "txt", "Font", "255", "30", "10", "true", "false", "TRUE", "false", "7", "8", "5", "90", "1", "2", "TRUE"};
    std::string dat;
    for (const std::string& l : lines) dat += l + "\r\n";
    WriteAll(base + ".dat", dat);
  }
};

TEST_F(OldProjectTest, AnOlderProjectIsReadWithItsLayersAndOptions) {
  NewProject(2, 2, clWhite);
  const std::string base = root_ + "old";
  WritePair(base, "5");
  // Only the picture file is renamed; its companion keeps the extension .dat in small letters and
  // must still be found.
  std::filesystem::rename(base + ".zrv", base + ".ZRV");  // an extension in capitals
  ASSERT_TRUE(Project_LoadFromFile(base + ".ZRV", true));
  TZarvo_Output& out = *CurOutput;
  EXPECT_EQ(out.Back_BMP()->Width(), 6);
  EXPECT_EQ(CurProject->Proj_Width, 6);
  EXPECT_EQ(std::make_pair(CurProject->userxpixperinch, CurProject->userypixperinch), std::make_pair(72, 96));
  EXPECT_EQ(CurProject->Opt_UndoBuffer_Max, 50);
  EXPECT_TRUE(CurProject->Opt_UseDefault_IO_SaveSuffix);  // "TRUE" ignoring case
  EXPECT_FALSE(CurProject->Opt_UseDefault_NamingConventions_NewLayer);
  EXPECT_EQ(CurProject->Opt_NamingConventions_NewLayer(), "New");
  ASSERT_EQ(out.ImgLayers_Count(), 1);
  const TZarvo_Output_Img_Layer* l = out.Img_Layer(1);
  EXPECT_EQ(l->Name(), "lay\xC3\xA9r");
  EXPECT_EQ(std::make_tuple(l->x(), l->y(), l->Transp(), l->BlendMode(), l->w(), l->h()),
            std::make_tuple(2, 3, 20, 4, 3, 2));
  EXPECT_FALSE(l->Visible());  // only "true" exactly
  // The layer's picture is not held in memory after this load, yet the next check must still get
  // its exact pixels.
  EXPECT_FALSE(l->MemoryIsValid());
  EXPECT_EQ(LayerBytes(1), Bytes(*Pattern32(3, 2, 5)));
  ASSERT_EQ(out.TextLayers_Count(), 1);
  const TZarvo_Output_Txt_Layer* t = out.Txt_Layer(1);
  EXPECT_EQ(t->Font_Style(), fsBold | fsUnderline);
  EXPECT_EQ(std::make_tuple(t->x(), t->y(), t->Transp(), t->angle(), t->Fx1(), t->Fx2()), std::make_tuple(7, 8, 5, 90, 1, 2));
  EXPECT_TRUE(t->Visible());
  EXPECT_TRUE(Exists(InitialBitmap_GetFileName()));
}

TEST_F(OldProjectTest, BrokenPairsAreRefusedAndChangeNothing) {
  NewProject(2, 2, clWhite);
  const std::string base = root_ + "old";
  std::string shown;
  OnEditor_ShowMessage = [&](const std::string& m) { shown = m; };
  EXPECT_THROW(Project_LoadFromFile(base + ".zrv", true), EFOpenError);  // no companion file
  // A version line that is not a number is a read error, unlike a number that is too high, which
  // is answered below by a message and false.
  WritePair(base, "five");
  EXPECT_THROW(Project_LoadFromFile(base + ".zrv", true), EReadError);
  WritePair(base, "5", true);
  EXPECT_THROW(Project_LoadFromFile(base + ".zrv", true), EReadError);
  // With the shortened pair the 6 x 4 background could be read whole, but it must not have
  // replaced the open 2 x 2 one.
  EXPECT_EQ(CurOutput->Back_BMP()->Width(), 2);
  EXPECT_EQ(CurOutput->ImgLayers_Count(), 0);
  WritePair(base, "6");
  EXPECT_FALSE(Project_LoadFromFile(base + ".zrv", true));
  // Searching backwards from position 0 can match only at the start, so this checks how the
  // message begins and leaves its ending open.
  EXPECT_EQ(shown.rfind("Cannot Open this File. It was created with a more recent version", 0), 0u);
  EXPECT_FALSE(Project_LoadFromFile(base + ".png", true));
  EXPECT_EQ(shown, "Wrong File Extension");
}

}  // namespace
