// The plug-in list, the PiPL manager and the resource section reader, on plug-ins the build makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "TestData.h"
#include "plugins8bf/ElfResources.h"
#include "plugins8bf/PSPIPL.h"

namespace fs = std::filesystem;

namespace {

const std::string kPlugins = TestPluginsDir().string();

std::vector<uint8_t> ReadAll(const std::string& f) {
  std::ifstream in(f, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct TempDir {
  fs::path Path;
  TempDir() {
    char tmpl[] = "/tmp/zl-pipl-XXXXXX";
    Path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(Path); }
};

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
  EXPECT_EQ(r.GetKind("zzzz"), pkNone);
  EXPECT_EQ(r.GetValue("zzzz"), "");
  EXPECT_EQ(r.IndexOfKey("NAME"), -1);  // keys are case-sensitive
}

TEST(PIPLManager, AddPropertyReplacesInPlaceAndDefaultsHaveTheirSizes) {
  TPIPLManager m;
  m.SetName("First");
  m.SetCategory("Cat");
  m.SetName("Second");
  ASSERT_EQ(m.Count(), 2);
  EXPECT_EQ(m.Property(0).Key(), "name");
  EXPECT_EQ(m.Name(), "Second");
  EXPECT_EQ(m.Property(0).Vendor(), "8BIM");
  EXPECT_EQ(m.PropertySize(0), 16 + 7);

  m.AddDefaultProperty("kind");
  m.AddDefaultProperty("fici");
  m.AddDefaultProperty("wx86");
  TPIPLManager n;
  n.AddDefaultProperty("name");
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
  EXPECT_EQ(m.PropertyAsString("nope"), "");
  EXPECT_EQ(m.PropertyAsInteger("nope"), 0);
  m.SetName(std::string(300, 'x'));
  EXPECT_EQ(m.Name().size(), 255u);
}

TEST(PIPLManager, LoadPropertyListStopsAtAPropertyThatDoesNotFit) {
  // version, count 3 (one too many), "name" with text "Ab" padded to 4, "catg" claiming 100 bytes.
  std::vector<uint8_t> list = {0, 0, 0, 0, 3, 0, 0, 0};
  auto prop = [&](const char* key, uint32_t len, std::vector<uint8_t> data) {
    list.insert(list.end(), {'8', 'B', 'I', 'M'});
    list.insert(list.end(), key, key + 4);
    list.insert(list.end(), {0, 0, 0, 0, uint8_t(len), 0, 0, 0});
    list.insert(list.end(), data.begin(), data.end());
  };
  prop("name", 3, {2, 'A', 'b', 0});
  prop("catg", 100, {1, 'Z'});
  TPIPLManager m;
  m.LoadPropertyList(list.data(), list.size());
  ASSERT_EQ(m.Count(), 1);
  EXPECT_EQ(m.Name(), "Ab");
  // A length byte larger than the data reads no further than the data.
  TPIPLManager bad;
  const uint8_t text[] = {200, 'Q'};
  bad.AddProperty("name", 2, text);
  EXPECT_EQ(bad.Name(), "Q");
}

TEST(PluginResources, SectionBytesEqualObjcopysAndThreePiplsGiveThreeManagers) {
  const std::string file = kPlugins + "/three_pipl.8bf";
  TempDir tmp;
  const std::string dump = (tmp.Path / "section.bin").string();
  const std::string cmd = "objcopy --dump-section .zl8bf.rsrc=" + dump + " " + file + " " + (tmp.Path / "copy").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::vector<uint8_t> image = ReadAll(file), expected = ReadAll(dump);
  size_t off = 0, len = 0;
  ASSERT_TRUE(Elf_FindSection(image.data(), image.size(), ".zl8bf.rsrc", off, len));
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
  l.ReadPluginInfo(junk);
  l.ReadPluginInfo((tmp.Path / "missing.8bf").string());
  EXPECT_EQ(l.Count(), 2);
}

TEST(PluginResources, TruncatedAndHostileImagesYieldNothingOrTheEntriesThatFit) {
  std::vector<uint8_t> image = ReadAll(kPlugins + "/three_pipl.8bf");
  ASSERT_FALSE(image.empty());
  // Every prefix of the file: never an over-read (ASan watches), never more than three entries.
  for (size_t n = 0; n < image.size(); n += 61) {
    std::vector<uint8_t> cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_LE(Zl8bf_ReadResources(cut.data(), cut.size()).size(), 3u);
  }
  // Section header table offset past the end; huge section count.
  std::vector<uint8_t> bad = image;
  bad[0x28 + 7] = 0x7f;
  EXPECT_TRUE(Zl8bf_ReadResources(bad.data(), bad.size()).empty());
  bad = image;
  bad[0x3C] = 0xff;
  bad[0x3D] = 0xff;
  EXPECT_TRUE(Zl8bf_ReadResources(bad.data(), bad.size()).empty());
  // An entry claiming more data than the section holds ends the list.
  const uint8_t entries[] = {'P', 'I', 'P', 'L', 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 7, 7, 0, 0,
                             'P', 'I', 'P', 'L', 0, 0, 0, 0, 2, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
  const auto parsed = Zl8bf_ParseResourceSection(entries, sizeof entries);
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].Data, (std::vector<uint8_t>{7, 7}));
}

TEST(PluginList, LoadFromDirSortsByteWiseFollowsNoFolderLinksAndScansWithOrWithoutSlash) {
  TempDir tmp;
  fs::create_directories(tmp.Path / "sub");
  fs::create_directories(tmp.Path / ".hidden");
  fs::copy_file(kPlugins + "/three_pipl.8bf", tmp.Path / "THREE.8BF");
  fs::copy_file(kPlugins + "/invert.8bf", tmp.Path / "sub" / "invert.8bf");
  fs::copy_file(kPlugins + "/invert.8bf", tmp.Path / ".hidden" / "invert.8bf");
  fs::create_directory_symlink(tmp.Path, tmp.Path / "sub" / "loop");

  TPSPluginList flat;
  flat.LoadFromDir(tmp.Path.string(), false);
  EXPECT_EQ(Names(flat), (std::vector<std::string>{"Artistic/Zigzag A", "Blur/Smooth", "artistic/lower ca"}));

  TPSPluginList deep, slash;
  deep.LoadFromDir(tmp.Path.string(), true);
  slash.LoadFromDir(tmp.Path.string() + "/", true);
  const std::vector<std::string> want = {"Artistic/Zigzag A", "Blur/Smooth", "Zarvo Tests/Invert", "artistic/lower ca"};
  EXPECT_EQ(Names(deep), want);
  EXPECT_EQ(Names(slash), want);
}

TEST(PluginList, FreeingTheListReleasesTheDataSlotsLastFirst) {
  std::vector<intptr_t> released;
  TPSPluginList::OnReleasePluginData = [&](TPIPLManager& m) { released.push_back(m.PluginData); };
  {
    TPSPluginList l;
    l.ReadPluginInfo(kPlugins + "/three_pipl.8bf");
    l.GetManager(0)->PluginData = 11;
    l.GetManager(2)->PluginData = 33;
  }
  TPSPluginList::OnReleasePluginData = nullptr;
  EXPECT_EQ(released, (std::vector<intptr_t>{33, 11}));
}
