/*
 * Checks how gradients and gradient lists are saved and loaded, in the current chunk format and in
 * the older XGR1 layout. Small builders assemble files byte by byte, so that tests can feed in
 * repeated, short, oversized or out-of-range data as well as what the gradients save themselves.
 * Equality is judged by saving both gradients and comparing the bytes. A recurring rule is that a
 * failed load leaves the gradient or list as it was. The list tests also cover change
 * notifications and items that show a gradient owned elsewhere.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestFiles.h"
#include "effects/gradients/PrismaColorGradient.h"

namespace fs = std::filesystem;

namespace {

// The explicit size keeps zero bytes, which chunk headers are full of; a plain C string would end
// at the first one.
std::string Bytes(TMemoryStream& ms) { return std::string(static_cast<const char*>(ms.Memory()), static_cast<size_t>(ms.Size())); }

// The size always matches the payload here, so damaged input is made by cutting or extending the
// result, or by what goes into the payload.
std::string Chunk(const char* Id, const std::string& Payload) {
  std::string s(Id, 4);
  uint8_t h[4];
  ChunkPutInt32(h, static_cast<int32_t>(Payload.size()));
  return s + std::string(reinterpret_cast<char*>(h), 4) + Payload;
}

// Uses the same routine as the chunk sizes, so values and headers share one byte order.
std::string Ints(std::initializer_list<int32_t> v) {
  std::string s;
  for (int32_t x : v) {
    uint8_t b[4];
    ChunkPutInt32(b, x);
    s.append(reinterpret_cast<char*>(b), 4);
  }
  return s;
}

std::string Gdat(const std::string& Name, bool Seamless) {
  // The payload is 36 bytes: a length byte, up to 31 bytes of name padded with zeros, and the
  // seamless flag as a 32-bit integer at offset 32, with -1 for true. A longer name would be
  // overwritten by the flag. "First" gives a length byte of 5 and the name at offsets 1 to 5.
  std::string s(36, '\0');
  s[0] = static_cast<char>(Name.size());
  s.replace(1, Name.size(), Name);
  s.replace(32, 4, Ints({Seamless ? -1 : 0}));
  return Chunk("GDAT", s);
}

// Loads Bytes into a fresh gradient; an error's message, or "" on success.
std::string Load(TPrismaColorGradient& g, const std::string& Data, int32_t Index = 0) {
  TMemoryStream ms;
  ms.Write(Data.data(), static_cast<int32_t>(Data.size()));
  ms.SetPosition(0);
  try {
    g.LoadFromStream(ms, Index);
  } catch (const EStreamError& e) {
    // Only EStreamError becomes a message; any other exception leaves the function and fails the
    // test.
    return e.what();
  }
  return "";
}

// Changes the given gradient and returns the same object. The values differ from one another, so
// that fields swapped between saving and loading would show up in the tests.
TPrismaColorGradient& Sample(TPrismaColorGradient& g) {
  // More than 31 characters, so the name is cut, and the limit counts characters and not UTF-8
  // bytes.
  g.SetName("Caf\xC3\xA9 du Nord \xE2\x82\xAC and some more words beyond");  // euro is in Windows-1252
  g.SetSeamless(true);
  g.Color().Keys().Define({0x102030, 0x405060, 0x708090}, 2);
  g.Color().SetFrequency(3);
  g.Color().SetSmoothness(40);
  g.Color().SetMode(pgmHSB);
  g.Color().Noise().SetStrength(90);
  g.Color().Noise().SetRandomKey(123456);
  g.Color().Noise().SetHueAvg(999);
  g.Color().Noise().SetBrightnessMax(30000);
  g.Opacity().Keys().Define({10, 200}, 1);
  g.Opacity().SetFrequency(2);
  g.Opacity().SetSmoothness(7);
  g.Opacity().Noise().SetStrength(5);
  g.Opacity().Noise().SetOpacityMin(20);
  return g;
}

// Compares only what is saved: a property that SaveToStream leaves out can differ unnoticed.
void ExpectSame(const TPrismaCustomColorGradient& a, const TPrismaCustomColorGradient& b) {
  TMemoryStream x, y;
  a.SaveToStream(x);
  b.SaveToStream(y);
  EXPECT_EQ(Bytes(x), Bytes(y));
}

}  // namespace

TEST(PrismaGradientFiles, RoundTripKeepsEverything) {
  TPrismaColorGradient g;
  Sample(g);
  EXPECT_EQ(g.Name().size(), 34u);  // 31 characters, one of 2 and one of 3 bytes in UTF-8
  TMemoryStream ms;
  g.SaveToStream(ms);
  TPrismaColorGradient back;
  ASSERT_EQ(Load(back, Bytes(ms)), "");
  EXPECT_EQ(back.Name(), g.Name());
  EXPECT_TRUE(back.Seamless());
  // Single values are checked besides the byte comparison, because a field missing from both saved
  // forms would still compare equal.
  EXPECT_EQ(back.Color().Keys().Count(), 3);
  EXPECT_EQ(back.Color().Keys().GetKey(1)->Value(), 0x405060);
  EXPECT_EQ(back.Color().Mode(), pgmHSB);
  EXPECT_EQ(back.Color().Noise().FRandomKey, 123456);
  EXPECT_EQ(back.Opacity().Noise().FOpacityMin, 20);
  ExpectSame(g, back);
}

TEST(PrismaGradientFiles, ListRoundTripAndFileNames) {
  const fs::path dir = fs::path(testing::TempDir()) / "zl-gdl";
  fs::create_directories(dir);
  TPrismaColorGradientCollection list;
  TPrismaColorGradient a;
  Sample(a);
  list.Add()->SetInternalGradient(a);
  list.Add();
  list.SaveToFile((dir / "Summer.gdl").string());
  // The list had no name of its own, so it takes one from the file name.
  EXPECT_EQ(list.Name(), "Summer");

  TPrismaColorGradientCollection back;
  back.LoadFromFile((dir / "Summer.gdl").string());
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Name(), "Summer");
  ExpectSame(back.GetItem(0)->Gradient(), a);
  EXPECT_EQ(back.GetItem(1)->DisplayName(), "Untitled");
  // Adds to the items already there, 2 + 2 = 4, where LoadFromFile replaces them.
  back.AddFromFile((dir / "Summer.gdl").string());
  EXPECT_EQ(back.Count(), 4);

  // A gradient taken from a list by index; a missing index names it.
  TPrismaColorGradient one;
  one.LoadFromFile((dir / "Summer.gdl").string(), 0);
  ExpectSame(one, a);
  try {
    // The file holds two gradients with indexes 0 and 1, so 2 is the first one out of range.
    one.LoadFromFile((dir / "Summer.gdl").string(), 2);
    ADD_FAILURE();
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "The gradient list does not contain a gradient with index 2.");
  }
  // The failed load must not have disturbed what the earlier one brought in.
  ExpectSame(one, a);

  // A single unnamed gradient file opened as a list is named after the file.
  TPrismaColorGradient unnamed({clBlack, clWhite});
  TMemoryStream ms;
  unnamed.SaveToStream(ms);
  ms.SaveToFile((dir / "Dusk.gdt").string());
  TPrismaColorGradientCollection single;
  single.LoadFromFile((dir / "Dusk.gdt").string());
  ASSERT_EQ(single.Count(), 1);
  EXPECT_EQ(single.GetItem(0)->DisplayName(), "Dusk");
  fs::remove_all(dir);
}

TEST(PrismaGradientFiles, OddAndDamagedGradients) {
  // A colour definition with frequency 4 and two keys. A CKEY holds four integers, the position
  // first and the colour last, so these are red at 0 and blue at 999.
  const std::string cdef = Chunk("CDEF", Chunk("CDAT", Ints({4, 0, 0})) +
                                             Chunk("KEYS", Chunk("CKEY", Ints({0, 0, 0, 0xFF})) +
                                                               Chunk("CKEY", Ints({999, 0, 0, 0xFF0000}))));
  // An empty KEYS chunk removes the keys, while a missing one keeps them. In the oversized child
  // case CDEF loses its last 4 bytes but keeps its old size, and the bytes after the container
  // make up the difference, so the stream itself is long enough. The truncated XGR1 case announces
  // three keys and then holds only two integers.
  struct Case {
    const char* Name;
    std::string Data;
    bool Ok;
    int32_t ColorKeys;  // after the load (the original has 2)
    int32_t Frequency;
  } cases[] = {
      {"empty container keeps everything", Chunk("XGRD", ""), true, 2, 1},
      {"unknown chunk skipped", Chunk("XGRD", Chunk("ZZZZ", "abc") + cdef), true, 2, 4},
      {"repeated CDEF ignored", Chunk("XGRD", cdef + Chunk("CDEF", Chunk("CDAT", Ints({9, 0, 0})))), true, 2, 4},
      {"empty KEYS", Chunk("XGRD", Chunk("CDEF", Chunk("KEYS", ""))), true, 0, 1},
      {"short data chunk padded", Chunk("XGRD", Chunk("CDEF", Chunk("CDAT", Ints({5})))), true, 2, 5},
      {"long data chunk cut", Chunk("XGRD", Chunk("CDEF", Chunk("CDAT", Ints({6, 0, 0, 77, 88})))), true, 2, 6},
      {"oversized child", Chunk("XGRD", cdef.substr(0, cdef.size() - 4)) + "xxxx", false, 2, 1},
      {"unknown format", "GIF89a", false, 2, 1},
      {"too short", "XG", false, 2, 1},
      {"XGR1 with 10001 keys", "XGR1" + Ints({10001}), false, 2, 1},
      {"XGR1 truncated", "XGR1" + Ints({3, 0, 100}), false, 2, 1},
  };
  for (const Case& c : cases) {
    // A new gradient for each case, so that one load cannot affect the next; its two keys and
    // frequency 1 are what the refused cases expect to find again.
    TPrismaColorGradient g({clBlack, clWhite});
    g.SetName("Kept");
    TMemoryStream before;
    g.SaveToStream(before);
    const std::string err = Load(g, c.Data);
    EXPECT_EQ(err.empty(), c.Ok) << c.Name << ": " << err;
    if (!c.Ok) {
      EXPECT_EQ(err, "The color gradient file is not valid.") << c.Name;
      TMemoryStream after;
      g.SaveToStream(after);
      EXPECT_EQ(Bytes(after), Bytes(before)) << c.Name << ": a failed read changes nothing";
    }
    // Runs for refused input as well, where the expected numbers are the original ones.
    EXPECT_EQ(g.Color().Keys().Count(), c.ColorKeys) << c.Name;
    EXPECT_EQ(g.Color().Frequency(), c.Frequency) << c.Name;
  }
  // A repeated GDAT: only the first names the gradient.
  TPrismaColorGradient g;
  ASSERT_EQ(Load(g, Chunk("XGRD", Gdat("First", false) + Gdat("Second", true))), "");
  EXPECT_EQ(g.Name(), "First");
  EXPECT_FALSE(g.Seamless());
}

TEST(PrismaGradientFiles, OlderFormat) {
  // Three keys of equal transparency 0x40: three colour keys, opacity keys at 0 and 999.
  const std::string three =
      "XGR1" + Ints({3, 0, 2048, 4095, 0x400000FF, 0x4000FF00, 0x40FF0000});
  TPrismaColorGradient g;
  g.SetName("Gone");
  ASSERT_EQ(Load(g, three), "");
  // The older format carries no name, and loading it clears the previous one, unlike an empty XGRD
  // container, which keeps everything.
  EXPECT_EQ(g.Name(), "");
  ASSERT_EQ(g.Color().Keys().Count(), 3);
  // Positions run to 4095 in the older format and to 999 in a gradient, so 2048, just past the
  // middle, becomes 500.
  EXPECT_EQ(g.Color().Keys().GetKey(1)->Position(), 500);
  EXPECT_EQ(g.Color().Keys().GetKey(2)->Position(), 999);
  EXPECT_EQ(g.Color().Keys().GetKey(1)->Value(), 0x00FF00);
  ASSERT_EQ(g.Opacity().Keys().Count(), 2);
  // The top byte of an older key is transparency, the opposite of opacity: 255 - 64 = 191.
  EXPECT_EQ(g.Opacity().Keys().GetKey(0)->Value(), 255 - 0x40);
  EXPECT_EQ(g.Opacity().Keys().GetKey(1)->Position(), 999);

  // The transparencies 0 and 0xFF differ, so the second opacity key must become 255 - 255 = 0. The
  // cast is needed because 0xFF00FF00 does not fit an int32_t, and a braced list does not allow
  // narrowing.
  const std::string mixed = "XGR1" + Ints({2, 0, 4095, 0x000000FF, static_cast<int32_t>(0xFF00FF00)});
  ASSERT_EQ(Load(g, mixed), "");
  ASSERT_EQ(g.Opacity().Keys().Count(), 2);
  EXPECT_EQ(g.Opacity().Keys().GetKey(1)->Value(), 0);
  // A count of zero is valid and leaves a gradient without colour keys.
  ASSERT_EQ(Load(g, "XGR1" + Ints({0})), "");
  EXPECT_EQ(g.Color().Keys().Count(), 0);
}

TEST(PrismaGradientFiles, DamagedListLeavesTheListAlone) {
  TPrismaColorGradientCollection list;
  list.Add();
  list.SetName("Mine");
  // The damage comes last: a COLD chunk and a sound gradient precede the gradient whose three
  // bytes are too few for a chunk header. A reader that changed the list as it went along would
  // already have altered it by then.
  const std::string bad = Chunk("XGRC", Chunk("COLD", std::string(32, '\x03')) +
                                            Chunk("GRDS", Chunk("XGRD", "") + Chunk("XGRD", "abc")));
  TMemoryStream ms;
  ms.Write(bad.data(), static_cast<int32_t>(bad.size()));
  ms.SetPosition(0);
  EXPECT_THROW(list.LoadFromStream(ms), EStreamError);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Name(), "Mine");
  int32_t changes = 0;
  TPrismaColorGradientList component;
  // The second argument identifies the listener's owner; its address is the key for removing the
  // listener later.
  component.AddListener([&](TObject*) { ++changes; }, &changes);
  component.Items().Add();
  EXPECT_EQ(changes, 1);
}

TEST(PrismaGradientFiles, ItemsFollowAnOutsideGradient) {
  TPrismaColorGradient outside({clRed, clBlue});
  int32_t changes = 0;
  TPrismaColorGradientCollection list(nullptr, [&](TObject*, TPrismaColorGradientItem*) { ++changes; });
  TPrismaColorGradientItem* a = list.Add();
  // The item refers to outside without owning it, so outside must live until the item is given
  // another gradient or nullptr.
  a->SetGradient(&outside);
  // Attaching may itself count as a change, so counting starts afresh.
  changes = 0;
  outside.SetName("Followed");
  // Only one item is attached so far, hence exactly one call.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(a->DisplayName(), "Followed");
  TPrismaColorGradientItem* b = list.Add();
  b->Assign(*a);
  // Assign takes over the link as well, so b now follows the same outside gradient.
  EXPECT_FALSE(b->ShowsOwnGradient());
  TMemoryStream ms;
  list.SaveToStream(ms);
  ms.SetPosition(0);
  TPrismaColorGradientCollection back;
  back.LoadFromStream(ms);
  ASSERT_EQ(back.Count(), 2);
  // Saving writes the gradient an item shows, so the loaded list has the content without needing
  // outside.
  EXPECT_EQ(back.GetItem(1)->DisplayName(), "Followed");
  a->SetGradient(nullptr);
  b->SetGradient(nullptr);
  // Once detached, the item falls back to its own gradient, which was never named.
  EXPECT_EQ(a->DisplayName(), "Untitled");
  changes = 0;
  outside.SetName("Released");
  EXPECT_EQ(changes, 0);
}

TEST(PrismaGradientFiles, OutOfRangeValuesAreClampedOnRead) {
  // Smoothness, frequencies and every noise field far outside their ranges (what a damaged or
  // hostile file holds): rendering them overflowed signed arithmetic.
  const int32_t big = 0x7FFFFFF0, neg = -0x7FFFFFF0;
  const std::string data = Chunk(
      "XGRD",
      Chunk("CDEF", Chunk("CDAT", Ints({big, big, 7})) +
                        Chunk("KEYS", Chunk("CKEY", Ints({0, 0, 0, 0xFF})) + Chunk("CKEY", Ints({999, 0, 0, 0xFF0000}))) +
                        Chunk("CNOI", Chunk("CNDT", Ints({big, neg, big, neg, neg, big, big, neg, 5, 3, neg, big, big,
                                                          neg, neg, big})))) +
          Chunk("ODEF", Chunk("ODAT", Ints({neg, neg})) +
                            Chunk("KEYS", Chunk("OKEY", Ints({0, 0, 0, 255})) + Chunk("OKEY", Ints({999, 0, 0, 0}))) +
                            Chunk("ONOI", Chunk("ONDT", Ints({big, big, neg, big, big, neg})))));
  TPrismaColorGradient g;
  ASSERT_EQ(Load(g, data), "");
  EXPECT_EQ(g.Color().Frequency(), 10);
  EXPECT_EQ(g.Color().Smoothness(), 255);
  EXPECT_EQ(g.Color().Mode(), pgmRGB);
  // The sixteen integers of CNDT fill the noise fields in the order in which they are checked
  // below.
  const auto& n = g.Color().Noise();
  EXPECT_EQ(n.Strength(), 255);
  EXPECT_EQ(n.Frequency(), 1);
  EXPECT_EQ(n.Roughness(), 255);
  // Only the range is checked for the random key, as for the hue average below; the exact result
  // for out-of-range input is left open.
  EXPECT_GE(n.RandomKey(), 0);
  EXPECT_LT(n.RandomKey(), 1000000);
  EXPECT_EQ(n.FRedMin, 0);
  EXPECT_EQ(n.FRedMax, 255);
  EXPECT_EQ(n.FGreenMin, 255);  // a Min above its Max takes the Max along
  EXPECT_EQ(n.FGreenMax, 255);
  // The file gives 5 and 3, so the Min wins and the Max is raised to 5.
  EXPECT_EQ(n.FBlueMin, 5);
  EXPECT_EQ(n.FBlueMax, 5);
  EXPECT_GE(n.FHueAvg, 0);
  // A hue is a point on the turn and ends at 65535, since 65536 is red again, while a hue range
  // may span the full 65536.
  EXPECT_LE(n.FHueAvg, 65535);
  EXPECT_EQ(n.FHueRange, 65536);
  EXPECT_EQ(n.FSaturationMin, 65536);
  EXPECT_EQ(n.FSaturationMax, 65536);
  EXPECT_EQ(n.FBrightnessMin, 0);
  EXPECT_EQ(n.FBrightnessMax, 65536);
  EXPECT_EQ(g.Opacity().Frequency(), 1);
  EXPECT_EQ(g.Opacity().Smoothness(), 0);
  // The file asks for a huge Min and a negative Max. The Min is clamped to 255 and lifts the Max,
  // so the noise can yield only 255.
  EXPECT_EQ(g.Opacity().Noise().FOpacityMin, 255);
  EXPECT_EQ(g.Opacity().Noise().FOpacityMax, 255);
  // Rendered in both colour modes without overflow (the sanitizers stop the test on one); the
  // opacity noise pinned to 255 at full strength gives full opacity everywhere.
  for (TPrismaColorGradientMode m : {pgmRGB, pgmHSB}) {
    g.Color().SetMode(m);
    TPrismaColorArray t(300);
    g.Color().GetColors(t, 0, 1, false);
    TPrismaOpacityArray o(300);
    g.Opacity().GetOpacities(o, 0, 1, 255);
    for (int32_t v : o) EXPECT_GE(v, 254);  // the keys alone fall to 0
  }
}
