// The request queue, the desktop entry and associations, the hand-over list of a second start,
// the version page reader and the small services of the main window.
#include <QProcess>

#include <filesystem>

#include "EditorTestEnv.h"
#include "TestData.h"
#include "IniFiles.h"
#include "SystemFolders.h"
#include "Zarvo_Editor_Associations.h"
#include "Zarvo_Editor_Functions.h"
#include "Zarvo_Editor_GlobalOptions.h"
#include "Zarvo_Editor_Splash.h"
#include "Zarvo_Editor_LayerBlend.h"
#include "Zarvo_Editor_Startup.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/filters/ImgSource_Wrapper.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"
#include "imaging/core/BlendingEngine.h"

namespace fs = std::filesystem;

namespace {

// Copies a list into a vector, so that it can be compared whole and outlives the list.
std::vector<std::string> Items(const TStringList& L) {
  std::vector<std::string> v;
  for (int32_t i = 0; i < L.Count(); ++i) v.push_back(L.Strings(i));
  return v;
}

// A line is cut between "]" and "[" where they touch. In "[x] ][y][z] " the first cut comes after
// "[x] ]", because the blank keeps the earlier bracket from forming a pair. Once a line is cut,
// blanks before the first entry go, while those after the last stay. An empty line still queues
// one empty entry.
TEST(DDEHandler, SplitsRequestLinesAtBracketPairs) {
  struct Case {
    std::string Line;
    std::vector<std::string> Queued;
  };
  const Case cases[] = {
      {"  [open(\"a b.jpg\")]  ", {"  [open(\"a b.jpg\")]  "}},  // no pair: one entry, untrimmed
      {"  [a][b]", {"[a]", "[b]"}},
      {"[first][second]", {"[first]", "[second]"}},
      {"[x] ][y][z] ", {"[x] ]", "[y]", "[z] "}},
      {"", {""}},
  };
  for (const Case& c : cases) {
    // A fresh handler for each case: with no subscriber the entries stay queued, and a shared one
    // would mix the cases.
    TDDEHandler h;
    EXPECT_EQ(h.Name(), "Macros");
    TStringList lines;
    lines.Add(c.Line);
    h.HandleExecuteMacro(lines);
    EXPECT_EQ(Items(h.Queue()), c.Queued) << c.Line;
  }
}

TEST(DDEHandler, QueuedRequestsReachALateSubscriberInOneCall) {
  TDDEHandler h;
  TStringList one, two;
  one.Add("[a]");
  two.Add("[b][c]");
  h.HandleExecuteMacro(one);
  h.HandleExecuteMacro(two);
  std::vector<std::vector<std::string>> calls;
  // Subscribing delivers the backlog at once, so calls is already filled when this returns. The
  // entries are copied because the handler's queue is emptied afterwards.
  h.SetOnExecuteMacro([&](TObject* Sender, TStringList& Msg) {
    EXPECT_EQ(Sender, &h);
    calls.push_back(Items(Msg));
  });
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"[a]", "[b]", "[c]"}));
  EXPECT_EQ(h.Queue().Count(), 0);
  h.HandleExecuteMacro(one);  // with a subscriber, delivered at once
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(h.Queue().Count(), 0);
}

// Two layers of escaping apply: the quoted argument puts a backslash before a quote, dollar,
// backtick or backslash, and the entry file then doubles each backslash. So a dollar ends up with
// two backslashes before it, and a single backslash becomes four. A percent sign is doubled
// because it starts a field code such as %F.
TEST(Associations, ExecArgumentQuotesByTheDesktopEntryRules) {
  EXPECT_EQ(Assoc_DesktopExecArgument("/opt/Zarvo Lumigrafter/lumigrafter"), "\"/opt/Zarvo Lumigrafter/lumigrafter\"");
  EXPECT_EQ(Assoc_DesktopExecArgument("/a\"b$c`d"), "\"/a\\\\\"b\\\\$c\\\\`d\"");
  EXPECT_EQ(Assoc_DesktopExecArgument("/back\\slash/100%"), "\"/back\\\\\\\\slash/100%%\"");
}

// The shell's own lookup is used, so the tool is not run; a shell that cannot start also counts as
// no validator.
bool HaveValidator() { return QProcess::execute("sh", {"-c", "command -v desktop-file-validate >/dev/null"}) == 0; }

// Returns an empty text only when the tool printed nothing and ended with 0, so a mere warning
// fails the comparison too.
std::string Validate(const std::string& File) {
  QProcess p;
  p.start("desktop-file-validate", {QString::fromStdString(File)});
  p.waitForFinished();
  return (p.readAllStandardOutput() + p.readAllStandardError()).toStdString() +
         (p.exitCode() == 0 ? "" : "exit code " + std::to_string(p.exitCode()));
}

using AssociationsEnv = EditorTestEnv;

TEST_F(AssociationsEnv, DesktopEntriesPassTheValidator) {
  if (!HaveValidator()) GTEST_SKIP() << "desktop-file-validate is missing (Debian package desktop-file-utils)";
  const std::string installed = TestsDir().string() + "/../share/applications/zarvo-lumigrafter.desktop";
  EXPECT_EQ(Validate(installed), "");
  const std::string generated = root_ + "zarvo-lumigrafter.desktop";
  // A path with a blank, quotes and a dollar puts the escaping through the real validator.
  WriteAll(generated, Assoc_DesktopEntryText("/opt/Zarvo \"Lumi\" $7/bin/lumigrafter"));
  EXPECT_EQ(Validate(generated), "");
}

TEST_F(AssociationsEnv, AssociatingMakesTheProgramTheTypesDefault) {
  // Another program is already associated with the type; its entry has to survive.
  WriteAll(root_ + "config/mimeapps.list", "[Added Associations]\nimage/jpeg=gimp.desktop;\n");
  Reg_AssociateFileType(".jpg", "Zarvo jpg file", "Zarvo jpg file", "open");
  // A second extension of the same type, in capitals: the list checked below must still name the
  // program just once.
  Reg_AssociateFileType(".JPEG", "Zarvo jpg file", "Zarvo jpg file", "open");
  Reg_AssociateFileType(".xyz", "Zarvo xyz file", "Zarvo xyz file", "open");  // no type: entry only
  TIniFile apps(Assoc_UserMimeAppsFile());
  EXPECT_EQ(apps.ReadString("Default Applications", "image/jpeg", ""), "zarvo-lumigrafter.desktop");
  // The program goes in front and the earlier association stays behind it.
  EXPECT_EQ(apps.ReadString("Added Associations", "image/jpeg", ""), "zarvo-lumigrafter.desktop;gimp.desktop;");
  const std::string entry = ReadAll(Assoc_UserDesktopFile());
  EXPECT_NE(entry.find("Exec=" + Assoc_DesktopExecArgument(SystemFolders_ProgramFile()) + " %F\n"), std::string::npos);
  EXPECT_NE(entry.find("image/jpeg;"), std::string::npos);
}

// A name that does not open is handed over all the same: the running copy says why it failed.
TEST_F(AssociationsEnv, SecondStartForwardsEveryNameAsAnAbsoluteName) {
  // A semicolon in a name shows that the hand-over format cannot use it as a separator.
  WriteAll(root_ + "a;b.jpg", "x");
  WriteAll(root_ + "c d.png", "x");
  fs::create_directories(root_ + "folder");
  const fs::path old = fs::current_path();
  // Relative names are completed from the current folder, so the test moves into its root and goes
  // back right after the list is built.
  fs::current_path(root_);
  // The missing file and the folder are kept, and only the empty name is dropped: five names in,
  // four out.
  ForwardedFiles_Build({"a;b.jpg", "missing.jpg", "folder", "", root_ + "c d.png"});
  fs::current_path(old);
  EXPECT_EQ(ForwardedFiles, (std::vector<std::string>{root_ + "a;b.jpg", root_ + "missing.jpg", root_ + "folder",
                                                      root_ + "c d.png"}));

  const std::string payload = SingleInstance_EncodeFiles(ForwardedFiles);
  size_t chars = 0;
  // Each name takes its own length plus one byte that ends it.
  for (const std::string& f : ForwardedFiles) chars += f.size() + 1;
  EXPECT_EQ(payload.size(), chars);
  EXPECT_EQ(SingleInstance_DecodeFiles(payload.data(), payload.size()), ForwardedFiles);
  EXPECT_TRUE(SingleInstance_EncodeFiles({}).empty());
  EXPECT_TRUE(SingleInstance_DecodeFiles("", 0).empty());
  // The length is passed because the data holds zero bytes. The empty name between the two zeros
  // is dropped, and the last name counts although no zero ends it.
  EXPECT_EQ(SingleInstance_DecodeFiles("x\0\0y", 4), (std::vector<std::string>{"x", "y"}));
}

// Both limits are inclusive and each side is checked by itself: 1024x576 fails on height and
// 799x1200 on width.
TEST(Startup, ScreenOfAtLeast800x600IsNeeded) {
  EXPECT_TRUE(Startup_ScreenIsLargeEnough(800, 600));
  EXPECT_FALSE(Startup_ScreenIsLargeEnough(1024, 576));
  EXPECT_FALSE(Startup_ScreenIsLargeEnough(799, 1200));
  EXPECT_STREQ(Startup_ScreenTooSmallMessage,
               "Sorry, to run Zarvo Lumigrafter your screen has to be set at least at 800x600");
}

TEST(Startup, GlobalObjectsLiveBetweenCreateAndFree) {
  // Freeing must be harmless before creation, as this call runs with nothing made.
  GlobalObjects_Free();  // never created: nothing
  EXPECT_FALSE(GlobalObjects_Created());
  GlobalObjects_Create();
  EXPECT_TRUE(GlobalObjects_Created());
  ASSERT_NE(BlendEngine, nullptr);
  EXPECT_TRUE(BlendEngine->LUTInitialiazed(0));
  EXPECT_NE(EffectsLib, nullptr);
  ASSERT_NE(BitmapEditor, nullptr);
  // The editor shares the global blend engine and has none of its own, so the two depend on each
  // other's lifetime.
  EXPECT_EQ(BitmapEditor->AttachedBlendEngine(), BlendEngine);
  EXPECT_TRUE(BitmapEditor->AttachedImgSource()->InitOnce());
  EXPECT_NE(ImageProc, nullptr);
  // The two shared streams must be separate objects, or writing one would overwrite the other.
  EXPECT_NE(SharedMemStream, SharedMemStream_Alpha);
  ASSERT_NE(CurrentGradient, nullptr);
  EXPECT_EQ(CurrentGradient->Color().Keys().Count(), 2);
  GlobalObjects_Free();
  // Freeing also clears the pointers, so later code can test them for null.
  EXPECT_EQ(CurrentGradient, nullptr);
  EXPECT_EQ(BitmapEditor, nullptr);
  EXPECT_EQ(BlendEngine, nullptr);
  EXPECT_EQ(EffectsLib, nullptr);
  EXPECT_EQ(ImageProc, nullptr);
  EXPECT_EQ(VersionInfo, nullptr);
}

// ------------------------------------------------------------------ version page

class VersionPage : public EditorTestEnv {
protected:
  // The results are globals that outlive a test, so each one starts from the running version's
  // number, 705, and from marker texts that reveal whether the reader wrote anything.
  void SetUp() override {
    EditorTestEnv::SetUp();
    LatestVersionNumber = 705;
    LatestVersionIsNewer = false;
    LatestVersionText = "untouched";
    LatestVersionMessage = "untouched";
  }
  // Mixes capitals, single, double and missing quotes, and character entities, so the reader is
  // tried on loosely written HTML.
  static std::string Page(const std::string& Version) {
    return "<html><body><FORM Name='version_form' action=x>"
           "<input type=hidden name=i_version value=\"" + Version + "\">"
           "<input name='s_version' value='7.1 &amp; more'>"
           "<textarea name=new_version_text>Get it &lt;now&gt;</textarea></form></body></html>";
  }
};

TEST_F(VersionPage, NewerVersionIsReadWithItsText) {
  const THTMLDocument doc = HTMLDoc_Parse(Page("706"));
  Splash_ReadVersionPage(&doc);
  EXPECT_EQ(LatestVersionNumber, 706);
  EXPECT_TRUE(LatestVersionIsNewer);
  EXPECT_EQ(LatestVersionText, "7.1 & more");
  EXPECT_EQ(LatestVersionMessage, "Get it <now>");
}

// The texts are taken over only for a higher number. 705 is equal, "706x" is refused whole and not
// read as 706, and the last row is too large for 32 bits; each leaves 705 in place.
TEST_F(VersionPage, SameOrUnreadableVersionLeavesTheTextUnread) {
  for (const char* v : {"705", "abc", "706x", "", "99999999999"}) {
    LatestVersionText = "untouched";
    const THTMLDocument doc = HTMLDoc_Parse(Page(v));
    Splash_ReadVersionPage(&doc);
    EXPECT_EQ(LatestVersionNumber, 705) << v;
    EXPECT_FALSE(LatestVersionIsNewer) << v;
    EXPECT_EQ(LatestVersionText, "untouched") << v;
  }
}

// The last page has a version field with a higher number but no form around it, so it is not read.
TEST_F(VersionPage, PageWithoutTheFormChangesNothing) {
  for (const std::string& html : {std::string("no html at all"), std::string("<form name=other></form>"),
                                  std::string("<input name=i_version value=900>")}) {
    const THTMLDocument doc = HTMLDoc_Parse(html);
    Splash_ReadVersionPage(&doc);
    EXPECT_EQ(LatestVersionNumber, 705);
    EXPECT_EQ(LatestVersionMessage, "untouched");
  }
  // A null document is accepted and changes nothing.
  Splash_ReadVersionPage(nullptr);
  EXPECT_EQ(LatestVersionMessage, "untouched");
}

TEST(HTMLForm, FieldValuesByTag) {
  // The forms inside the comment and the script must not be seen: field c stays unknown and the
  // form count stays 1.
  const THTMLDocument doc = HTMLDoc_Parse(
      "<!-- <form name=f><input name=c value=comment></form> -->"
      "<script>var s = '<form name=f>';</script>"
      "<form name=f><input type=CHECKBOX name=a value=yes checked><input type=checkbox name=b value=yes>"
      "<input type=radio name=r checked/><select name=s><option value=1>One<option selected>Two </select>"
      "<select name=s2><option>First</option><option>Second</option></select>"
      "<button name=k value=v>x</button><input name=t value='a&#39;b&#x263A;'></form>");
  // The form is found by "F" although the page calls it "f".
  const THTMLForm* f = HTMLDoc_FindForm(doc, "F");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(HTMLForm_GetFieldValue(*f, "a"), "checked");
  EXPECT_EQ(HTMLForm_GetFieldValue(*f, "b"), "unchecked");
  EXPECT_EQ(HTMLForm_GetFieldValue(*f, "r"), "checked");
  // The selected option gives its text, without the trailing blank, and not its value; with no
  // selection the first option counts, as in s2.
  EXPECT_EQ(HTMLForm_GetFieldValue(*f, "s"), "Two");
  EXPECT_EQ(HTMLForm_GetFieldValue(*f, "s2"), "First");
  EXPECT_EQ(HTMLForm_GetFieldValue(*f, "k"), "");  // not a field the reader knows
  // Decimal and hexadecimal character references are both decoded, the second into the three UTF-8
  // bytes of U+263A.
  EXPECT_EQ(HTMLForm_GetFieldValue(*f, "t"), "a'b\xE2\x98\xBA");
  EXPECT_EQ(HTMLForm_GetFieldValue(*f, "c"), "");
  // A missing field gives the same empty text as a kind of field the reader does not know.
  EXPECT_EQ(HTMLForm_GetFieldValue(*f, "missing"), "");
  EXPECT_EQ(doc.Forms.size(), 1u);
}

TEST(HTMLForm, CutOffPagesAreReadAsFarAsTheyGo) {
  // Each page breaks off at a different place: inside a value, an option, a text area, a tag name
  // or an attribute. The loop has no expectations, as it only requires that parsing and reading
  // come to an end.
  for (const char* html : {"<form name=f><input name=a value='open", "<form name=f><select name=s><option value=1",
                           "<form name=f><textarea name=t>abc", "<", "<form", "<form name=f><input name"}) {
    const THTMLDocument doc = HTMLDoc_Parse(html);
    for (const THTMLForm& f : doc.Forms) (void)HTMLForm_GetFieldValue(f, "a");
  }
  const THTMLDocument doc = HTMLDoc_Parse("<form name=f><textarea name=t>abc");
  ASSERT_EQ(doc.Forms.size(), 1u);
  // A text area with no closing tag keeps the text up to the end of the page.
  EXPECT_EQ(HTMLForm_GetFieldValue(doc.Forms[0], "t"), "abc");
}

TEST_F(VersionPage, NetworkIsOffUntilTheSettingAllowsIt) {
  EXPECT_FALSE(Splash_NetworkAllowed());
  Splash_SetNetworkAllowed(true);
  EXPECT_TRUE(Splash_NetworkAllowed());
}

TEST_F(VersionPage, LocalVersionPageNamesThisVersion) {
  const std::string html = ReadAll(TestsDir().string() + "/../share/zarvo-lumigrafter/news/version.html");
  const THTMLDocument doc = HTMLDoc_Parse(html);
  Splash_ReadVersionPage(&doc);
  // The shipped page must carry the program's own number; a higher one would be announced as an
  // update.
  EXPECT_EQ(LatestVersionNumber, 705);
  EXPECT_FALSE(LatestVersionIsNewer);
  // The marker text is gone, so a page with the form sets the message even when its version is not
  // newer.
  EXPECT_EQ(LatestVersionMessage, "");
}

// ------------------------------------------------------------------ main window services

TEST_F(VersionPage, VersionCheckerAsksOnlyForANewerVersion) {
  GlobalOptions_Initialization();
  GlobalOptions->OptAskCheckVersion = 600;
  int asked = 0;
  auto answer = [&](int32_t Choice) {
    return [&asked, Choice](const std::string& Caption, const std::vector<std::string>& Answers, int32_t Pre,
                            const std::vector<std::string>& Details) {
      ++asked;
      EXPECT_EQ(Caption, "Version Checker");
      EXPECT_EQ(Answers, (std::vector<std::string>{"No Thanks", "Yes, Download It Now!", "Ask me again other time.."}));
      EXPECT_EQ(Pre, 1);
      EXPECT_EQ(Details, (std::vector<std::string>{"A New Version of Zarvo Lumigrafter is Available(7.2)", "",
                                                   "news"}));
      return Choice;
    };
  };
  // Nothing newer is known, so no question is asked, but the stored 600 is still brought to the
  // running version.
  VersionChecker_Show(answer(0));
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(GlobalOptions->OptAskCheckVersion, 705);

  LatestVersionIsNewer = true;
  LatestVersionNumber = 720;
  LatestVersionText = "7.2";
  LatestVersionMessage = "news";
  // "No Thanks" stores the offered version, 720.
  VersionChecker_Show(answer(0));
  EXPECT_EQ(GlobalOptions->OptAskCheckVersion, 720);
  // The question comes although 720 is stored, so this function does not look at the stored number
  // before asking. "Ask me again" puts it back to 705.
  VersionChecker_Show(answer(2));
  EXPECT_EQ(GlobalOptions->OptAskCheckVersion, 705);
  // Set by hand so that the reset after a cancelled question can be seen.
  GlobalOptions->OptAskCheckVersion = 720;
  VersionChecker_Show(answer(-1));  // cancelled: only the reset
  EXPECT_EQ(GlobalOptions->OptAskCheckVersion, 705);
  // The first call asked nothing; the three after it each asked once.
  EXPECT_EQ(asked, 3);
  GlobalOptions_Finalization();
}

TEST(QuickBrowse, WindowIsKeptOnTheScreen) {
  // With 0 the window starts at the point, and 1000 is pulled back to 1024 - 300 = 724.
  EXPECT_EQ(QuickBrowse_Position({1000, 100}, 0, 300, 200, 1024, 768), (TPoint{724, 100}));
  // With -1 the window lies to the left of the point: 200 - 300 is negative and becomes 0, while
  // 700 is pulled up to 768 - 200 = 568.
  EXPECT_EQ(QuickBrowse_Position({200, 700}, -1, 300, 200, 1024, 768), (TPoint{0, 568}));
  EXPECT_EQ(QuickBrowse_Position({500, 10}, -1, 300, 200, 1024, 768), (TPoint{200, 10}));
  EXPECT_EQ(QuickBrowse_Filter(bkGradients), "*.gdt");
  EXPECT_EQ(QuickBrowse_Filter(bkTexture), "*.*");
}

TEST_F(VersionPage, FloatingWindowVisibilityRoundTrips) {
  FloatingWindows_Visible_Histogram = true;
  FloatingWindows_Visible_Tools = false;
  FloatingWindows_SaveVisibility();
  // Both flags are turned round, so the values checked below must come from what was saved.
  FloatingWindows_Visible_Histogram = false;
  FloatingWindows_Visible_Tools = true;
  FloatingWindows_LoadVisibility();
  EXPECT_TRUE(FloatingWindows_Visible_Histogram);
  EXPECT_FALSE(FloatingWindows_Visible_Tools);
  // The flags are globals, so they are set again here and the loaded values do not reach later
  // tests.
  FloatingWindows_Visible_Tools = true;
  FloatingWindows_Visible_Histogram = false;
}

}  // namespace
