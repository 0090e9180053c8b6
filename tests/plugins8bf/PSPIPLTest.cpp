// The plug-in list, the PiPL manager and the resource section reader, on plug-ins the build makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "TestData.h"
#include "plugins8bf/ElfResources.h"
#include "plugins8bf/PSPIPL.h"
#include "plugins8bf/PeResources.h"

namespace fs = std::filesystem;

namespace {

// Set up at namespace scope, so TestPluginsDir() runs outside the tests and has to work without
// any fixture.
const std::string kPlugins = TestPluginsDir().string();

// A file that cannot be opened gives an empty vector and no error, so a test that would pass on
// empty input has to check the size itself.
std::vector<uint8_t> ReadAll(const std::string& f) {
  std::ifstream in(f, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Removal sits in the destructor so that it also happens when a failed ASSERT leaves the test
// early. mkdtemp writes the final name into its argument, which is why tmpl is a writable array
// and not a pointer to a literal.
struct TempDir {
  fs::path Path;
  TempDir() {
    char tmpl[] = "/tmp/zl-pipl-XXXXXX";
    Path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(Path); }
};

// Gives "category/name" in list order, so one comparison checks the content, the order and the
// absence of duplicates.
std::vector<std::string> Names(const TPSPluginList& l) {
  std::vector<std::string> v;
  for (int32_t i = 0; i < l.Count(); ++i) v.push_back(l.GetManager(i)->Category() + "/" + l.GetManager(i)->Name());
  return v;
}

}  // namespace

TEST(PiPLKeyRegister, HoldsTheKnownKeysInOrder) {
  TSimpleRegister r;
  PiPLKeyRegister_Fill(r);
  ASSERT_EQ(r.Count(), 28);
  EXPECT_EQ(r.Item(0).Key, "kind");
  EXPECT_EQ(r.Item(27).Key, "WDRM");
  EXPECT_EQ(r.GetValue("wx86"), "Entrypoint");
  EXPECT_EQ(r.GetKind("fici"), pkFICI);
  // An unknown key is an ordinary answer, not an error: pkNone, an empty value and index -1.
  EXPECT_EQ(r.GetKind("zzzz"), pkNone);
  EXPECT_EQ(r.GetValue("zzzz"), "");
  EXPECT_EQ(r.IndexOfKey("NAME"), -1);  // keys are case-sensitive
}

TEST(PIPLManager, AddPropertyReplacesInPlaceAndDefaultsHaveTheirSizes) {
  TPIPLManager m;
  m.SetName("First");
  m.SetCategory("Cat");
  m.SetName("Second");
  // Three calls give two properties: the second SetName overwrites the first in place, so "name"
  // also keeps index 0.
  ASSERT_EQ(m.Count(), 2);
  EXPECT_EQ(m.Property(0).Key(), "name");
  EXPECT_EQ(m.Name(), "Second");
  EXPECT_EQ(m.Property(0).Vendor(), "8BIM");
  // 16 bytes of header (vendor, key, four more bytes and the length) plus a length byte and the
  // six letters of "Second". The size is not padded here, while GetDataSize below rounds each
  // property up to four bytes.
  EXPECT_EQ(m.PropertySize(0), 16 + 7);

  m.AddDefaultProperty("kind");
  m.AddDefaultProperty("fici");
  m.AddDefaultProperty("wx86");
  // A second manager, because m already has a name and its default would never be added.
  TPIPLManager n;
  n.AddDefaultProperty("name");
  // The default name is a single zero byte: a length byte saying that no text follows.
  EXPECT_EQ(n.Property(0).DataLength(), 1u);
  EXPECT_EQ(n.PropertyPtr("name")[0], 0);
  EXPECT_EQ(m.PropertyAsPIType("kind"), "8BFM");
  const TPIProperty* fici = m.FindProperty("fici");
  ASSERT_NE(fici, nullptr);
  ASSERT_EQ(fici->DataLength(), 28u);
  for (int i = 0; i < 28; ++i) EXPECT_EQ(fici->Data()[i], 0);
  EXPECT_EQ(m.FindProperty("wx86")->DataLength(), 0u);
  m.AddDefaultProperty("name");  // present: untouched
  EXPECT_EQ(m.Name(), "Second");
  // 16+7 -> 24, 16+4 -> 20, 16+4 -> 20, 16+28 -> 44, 16+0 -> 16
  EXPECT_EQ(m.GetDataSize(), 24 + 20 + 20 + 44 + 16);

  m.SetEntrypoint("Entry");
  m.SetVersion(0x00040000);
  m.SetHost("WDRM");
  EXPECT_EQ(m.Entrypoint(), "Entry");
  EXPECT_EQ(m.Version(), 0x00040000);
  EXPECT_EQ(m.Host(), "WDRM");
  m.RemoveProperty("kind");
  EXPECT_EQ(m.IndexOf("kind"), -1);
  // A missing property reads as "" or 0, the same as a stored empty one; IndexOf or FindProperty
  // tells the two apart.
  EXPECT_EQ(m.PropertyAsString("nope"), "");
  EXPECT_EQ(m.PropertyAsInteger("nope"), 0);
  m.SetName(std::string(300, 'x'));
  // The text's length is held in one byte, so 300 characters are cut to 255.
  EXPECT_EQ(m.Name().size(), 255u);
}

TEST(PIPLManager, LoadPropertyListStopsAtAPropertyThatDoesNotFit) {
  // version, count 3 (one too many), "name" with text "Ab" padded to 4, "catg" claiming 100 bytes.
  std::vector<uint8_t> list = {0, 0, 0, 0, 3, 0, 0, 0};
  // Appends one property as it is stored: vendor, key, four zero bytes, little-endian length,
  // data. Only the lowest length byte is written, so len must stay below 256, and the caller adds
  // the padding to data itself.
  auto prop = [&](const char* key, uint32_t len, std::vector<uint8_t> data) {
    list.insert(list.end(), {'8', 'B', 'I', 'M'});
    list.insert(list.end(), key, key + 4);
    list.insert(list.end(), {0, 0, 0, 0, uint8_t(len), 0, 0, 0});
    list.insert(list.end(), data.begin(), data.end());
  };
  // The length 3 covers the length byte and two letters; the fourth byte is padding that the
  // reader must step over to find the next vendor code.
  prop("name", 3, {2, 'A', 'b', 0});
  prop("catg", 100, {1, 'Z'});
  TPIPLManager m;
  m.LoadPropertyList(list.data(), list.size());
  ASSERT_EQ(m.Count(), 1);
  EXPECT_EQ(m.Name(), "Ab");
  // A length byte larger than the data reads no further than the data.
  TPIPLManager bad;
  const uint8_t text[] = {200, 'Q'};
  // The text claims 200 characters but only one byte follows it, so the name is cut to "Q".
  bad.AddProperty("name", 2, text);
  EXPECT_EQ(bad.Name(), "Q");
}

TEST(PluginResources, SectionBytesEqualObjcopysAndThreePiplsGiveThreeManagers) {
  const std::string file = kPlugins + "/three_pipl.8bf";
  TempDir tmp;
  const std::string dump = (tmp.Path / "section.bin").string();
  // objcopy serves as an independent reader of the section. It gets an output file in the
  // temporary folder because without one it would rewrite the plug-in itself.
  const std::string cmd = "objcopy --dump-section .zl8bf.rsrc=" + dump + " " + file + " " + (tmp.Path / "copy").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::vector<uint8_t> image = ReadAll(file), expected = ReadAll(dump);
  size_t off = 0, len = 0;
  ASSERT_TRUE(Elf_FindSection(image.data(), image.size(), ".zl8bf.rsrc", off, len));
  // Checked before the comparison, since std::equal takes its length from expected alone and would
  // read past a shorter section.
  ASSERT_EQ(len, expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image.begin() + static_cast<std::ptrdiff_t>(off)));

  TPSPluginList l;
  l.ReadPluginInfo(file);
  ASSERT_EQ(l.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(l.GetManager(i)->PluginName(), file);
    EXPECT_EQ(l.GetManager(i)->Entrypoint(), "Entry");
    EXPECT_EQ(l.GetManager(i)->PropertyAsPIType("kind"), "8BFM");
  }
}

TEST(PluginResources, OlderNumberedResourcesAndFilesWithoutResources) {
  TPSPluginList l;
  l.ReadPluginInfo(kPlugins + "/old_style.8bf");
  ASSERT_EQ(l.Count(), 2);
  EXPECT_EQ(l.GetManager(0)->Name(), "Old One");
  EXPECT_EQ(l.GetManager(0)->Category(), "Old Cat");
  EXPECT_EQ(l.GetManager(0)->Entrypoint(), "ENTRYPOINT1");
  EXPECT_EQ(l.GetManager(1)->Entrypoint(), "ENTRYPOINT2");
  EXPECT_EQ(l.GetManager(1)->PluginData, 0);

  TempDir tmp;
  const std::string junk = (tmp.Path / "junk.8bf").string();
  std::ofstream(junk) << "MZ not an elf file";
  // ReadPluginInfo adds to the list it is called on. A file with only the first letters of a
  // Windows program, and then a missing one, must leave the two managers already there.
  l.ReadPluginInfo(junk);
  l.ReadPluginInfo((tmp.Path / "missing.8bf").string());
  EXPECT_EQ(l.Count(), 2);
}

TEST(PluginResources, TruncatedAndHostileImagesYieldNothingOrTheEntriesThatFit) {
  std::vector<uint8_t> image = ReadAll(kPlugins + "/three_pipl.8bf");
  ASSERT_FALSE(image.empty());
  // Every prefix of the file: never an over-read (ASan watches), never more than three entries.
  for (size_t n = 0; n < image.size(); n += 61) {
    // A copy of exactly n bytes, so that a read past the cut leaves the vector's memory and ASan
    // can see it.
    std::vector<uint8_t> cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_LE(Zl8bf_ReadResources(cut.data(), cut.size()).size(), 3u);
  }
  // Section header table offset past the end; huge section count.
  std::vector<uint8_t> bad = image;
  // The highest byte of the little-endian 64-bit offset: 0x7f makes it enormous yet still positive
  // as a signed number.
  bad[0x28 + 7] = 0x7f;
  EXPECT_TRUE(Zl8bf_ReadResources(bad.data(), bad.size()).empty());
  bad = image;
  // 65535 sections of 64 bytes each would need a table of about 4 MB.
  bad[0x3C] = 0xff;
  bad[0x3D] = 0xff;
  EXPECT_TRUE(Zl8bf_ReadResources(bad.data(), bad.size()).empty());
  // An entry claiming more data than the section holds ends the list.
  const uint8_t entries[] = {'P', 'I', 'P', 'L', 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 7, 7, 0, 0,
                             'P', 'I', 'P', 'L', 0, 0, 0, 0, 2, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
  // The first entry ends its 16-byte header with the length 2, followed by two data bytes and two
  // of padding. The second claims 0xffffffff bytes with none left, a length that would wrap if
  // added to a 32-bit position.
  const auto parsed = Zl8bf_ParseResourceSection(entries, sizeof entries);
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].Data, (std::vector<uint8_t>{7, 7}));
}

TEST(PluginList, LoadFromDirSortsByteWiseFollowsNoFolderLinksAndScansWithOrWithoutSlash) {
  TempDir tmp;
  fs::create_directories(tmp.Path / "sub");
  fs::create_directories(tmp.Path / ".hidden");
  // The capital letters check that the extension is matched in either case.
  fs::copy_file(kPlugins + "/three_pipl.8bf", tmp.Path / "THREE.8BF");
  fs::copy_file(kPlugins + "/invert.8bf", tmp.Path / "sub" / "invert.8bf");
  fs::copy_file(kPlugins + "/invert.8bf", tmp.Path / ".hidden" / "invert.8bf");
  // The link leads back to the top folder: a scan that followed it would meet the same plug-ins
  // again and again.
  fs::create_directory_symlink(tmp.Path, tmp.Path / "sub" / "loop");

  TPSPluginList flat;
  flat.LoadFromDir(tmp.Path.string(), false);
  // Byte order puts capitals first, so "artistic" (a is 97) comes after "Blur" (B is 66).
  EXPECT_EQ(Names(flat), (std::vector<std::string>{"Artistic/Zigzag A", "Blur/Smooth", "artistic/lower ca"}));

  TPSPluginList deep, slash;
  deep.LoadFromDir(tmp.Path.string(), true);
  slash.LoadFromDir(tmp.Path.string() + "/", true);
  // Invert appears once although two copies exist: the one under .hidden is not listed. Sorting
  // covers the whole list, not each folder, so the plug-in from sub lands between those of
  // THREE.8BF.
  const std::vector<std::string> want = {"Artistic/Zigzag A", "Blur/Smooth", "Zarvo Tests/Invert", "artistic/lower ca"};
  EXPECT_EQ(Names(deep), want);
  EXPECT_EQ(Names(slash), want);
}

TEST(PluginList, FreeingTheListReleasesTheDataSlotsLastFirst) {
  std::vector<intptr_t> released;
  // The callback is static, thus shared by all lists, and captures a local vector by reference; it
  // must be reset before this test returns.
  TPSPluginList::OnReleasePluginData = [&](TPIPLManager& m) { released.push_back(m.PluginData); };
  {
    TPSPluginList l;
    l.ReadPluginInfo(kPlugins + "/three_pipl.8bf");
    l.GetManager(0)->PluginData = 11;
    l.GetManager(2)->PluginData = 33;
  }
  TPSPluginList::OnReleasePluginData = nullptr;
  // The middle manager's slot stayed 0, so nothing is released for it.
  EXPECT_EQ(released, (std::vector<intptr_t>{33, 11}));
}

// The published plug-ins of the shared test data: Windows libraries whose PiPL is read from the PE
// resource section (codes stored as little-endian integers), without running them. The expected
// texts are those the files hold (visible in a hex dump of their .rsrc section).
TEST(PluginResources, WindowsPluginsGiveTheirPiPLFromThePEResourceSection) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no shared test data";
  struct Case {
    const char* File;
    const char* Name;
    uint16_t Machine;
  };
  for (const Case& c : {Case{"foundry17_64.8bf", "Untitled 456", 0x8664},
                        Case{"foundry17_64_op5.8bf", "Standalone 1.7 Test (Obfusc V5)", 0x8664},
                        Case{"foundry17_32.8bf", "Standalone 1.7 Test (32 Bit)", 0x014C}}) {
    SCOPED_TRACE(c.File);
    TPSPluginList l;
    l.ReadPluginInfo(TestDataPath(std::string("plugins8bf/") + c.File).string());
    ASSERT_EQ(l.Count(), 1);
    const TPIPLManager& m = *l.GetManager(0);
    EXPECT_EQ(m.Name(), c.Name);
    EXPECT_EQ(m.Category(), "Filter Foundry");
    EXPECT_EQ(m.Machine(), c.Machine);
    EXPECT_EQ(m.Entrypoint(), "PluginMain");  // under '8664' for the 64-bit files, 'wx86' for the other
    EXPECT_EQ(m.IndexOf(c.Machine == 0x8664 ? "8664" : "wx86"), 2);
    EXPECT_EQ(m.PropertyAsPIType("kind"), "8BFM");
    EXPECT_EQ(m.Property(0).Vendor(), "8BIM");
    EXPECT_EQ(m.Count(), 9);
  }
  // The folder scan lists the three under their category, sorted by name.
  TPSPluginList all;
  all.LoadFromDir(TestDataPath("plugins8bf").string(), false);
  EXPECT_EQ(Names(all), (std::vector<std::string>{"Filter Foundry/Standalone 1.7 Test (32 Bit)",
                                                  "Filter Foundry/Standalone 1.7 Test (Obfusc V5)",
                                                  "Filter Foundry/Untitled 456"}));
}

TEST(PluginResources, TruncatedAndDamagedWindowsImagesYieldNoOverRead) {
  if (!TestDataAvailable()) GTEST_SKIP() << "no shared test data";
  const std::vector<uint8_t> image = ReadAll(TestDataPath("plugins8bf/foundry17_64.8bf").string());
  ASSERT_GT(image.size(), 4096u);
  TPeImage pe;
  ASSERT_TRUE(Pe_ReadImage(image.data(), image.size(), pe));
  const size_t whole = pe.Resources.size();
  // Every prefix (ASan watches the reads): never more resources than the whole file has.
  for (size_t n = 0; n < image.size(); n += 397) {
    // The result is ignored because a longer prefix may well parse. pe is reused, so a call that
    // added to the resources of the one before would break the limit.
    Pe_ReadImage(image.data(), n, pe);
    EXPECT_LE(pe.Resources.size(), whole);
  }
  // Offsets pointing anywhere: the PE header, the resource directory's entry counts.
  std::vector<uint8_t> bad = image;
  bad[0x3C] = 0xF0;
  bad[0x3D] = 0xFF;
  EXPECT_FALSE(Pe_ReadImage(bad.data(), bad.size(), pe));
  // The resource section's file offset far past the end of the file.
  bad = image;
  const size_t peAt = size_t(bad[0x3C]) | size_t(bad[0x3D]) << 8;
  // The section table follows the 4-byte signature, the 20-byte file header and the optional
  // header, whose size is stored at peAt + 20. With peAt 128 and a size of 240 it starts at 392.
  const size_t sections = peAt + 24 + (size_t(bad[peAt + 20]) | size_t(bad[peAt + 21]) << 8);
  bool patched = false;
  for (size_t s = sections; s + 40 <= bad.size() && s < sections + 40 * 16; s += 40)
    if (std::memcmp(&bad[s], ".rsrc", 5) == 0) {
      // Bytes 20 to 23 of a section header hold its file offset, here set to 0x7FFFFFF0.
      bad[s + 20] = 0xF0, bad[s + 21] = 0xFF, bad[s + 22] = 0xFF, bad[s + 23] = 0x7F;
      patched = true;
    }
  // Without this check, a file with no .rsrc section would satisfy the next line without testing
  // anything.
  ASSERT_TRUE(patched);
  // The headers are still valid, so the image is accepted; only its resources are gone.
  EXPECT_TRUE(Pe_ReadImage(bad.data(), bad.size(), pe) && pe.Resources.empty());
  for (size_t at = 0; at + 4 <= 1024; at += 4) {
    bad = image;
    // Damages one 16-bit value per round, on a fresh copy each time: 0x1000, for example, becomes
    // 0x6FFF.
    bad[at] ^= 0xFF;
    bad[at + 1] ^= 0x7F;
    Pe_ReadImage(bad.data(), bad.size(), pe);
    // Damaged headers may make other bytes look like resources, so the count may exceed the real
    // one; the limit only catches a runaway list.
    EXPECT_LE(pe.Resources.size(), whole + 4096);
  }
}
