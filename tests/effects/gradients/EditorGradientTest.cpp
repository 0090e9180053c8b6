/*
 * Exercises the editor's gradient: its lookup table and snapshots, the two file formats it loads,
 * the lock that ties opacity keys to colour keys, and its link to a preview. A fake preview keeps
 * the line's end points in plain fields, so a test can move them and then fire the change callback
 * as a view would. File tests work in a temporary directory that goes away with its object.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "TestFiles.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"

namespace fs = std::filesystem;

namespace {

// Reports no line until SetLine is called, which lets a test see the gradient place its default
// line. The fields are public so that a test can change them directly, but the gradient hears of
// that only when OnChange is called.
class TFakePreview : public TGradientPreview {
public:
  int32_t W = 100, H = 50;
  bool Line = false;
  TPoint S, E;
  int32_t Shown = 0;
  int32_t Width() const override { return W; }
  int32_t Height() const override { return H; }
  bool HasLine() const override { return Line; }
  void SetLine(TPoint a, TPoint b) override {
    Line = true;
    S = a;
    E = b;
  }
  void GetLine(TPoint& a, TPoint& b) const override {
    a = S;
    b = E;
  }
  void ShowPicture(const TBitmap& P) override {
    ++Shown;
    // A picture has to be made at the preview's own width.
    EXPECT_EQ(P.Width(), W);
  }
};

// Owns a directory of fixed name: created on construction, deleted with all its contents on
// destruction, also when a failed ASSERT leaves the test early. Keep it alive as long as its files
// are needed.
struct TTempDir {
  fs::path Path = fs::path(testing::TempDir()) / "zl-gdt";
  TTempDir() { fs::create_directories(Path); }
  ~TTempDir() { fs::remove_all(Path); }
  std::string File(const char* Name) const { return (Path / Name).string(); }
};

// Flattens a key list to (position, value) pairs in list order, so that one comparison covers
// count, order and content.
std::vector<std::pair<int32_t, int32_t>> Keys(const TPrismaGradientKeyList& k) {
  std::vector<std::pair<int32_t, int32_t>> v;
  for (int32_t i = 0; i < k.Count(); ++i) v.emplace_back(k.GetKey(i)->Position(), k.GetKey(i)->Value());
  return v;
}

}  // namespace

TEST(ZarvoGradient, CreatedBlackToWhiteWithItsTable) {
  TZarvoGradient g;
  EXPECT_TRUE(g.Dithered());
  EXPECT_EQ(g.Gradient_Style(), pgsLinear);
  const auto snap = g.Snapshot();
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->Array[0].Color.rgbtRed, 0);
  EXPECT_EQ(snap->Array[255].Color.rgbtGreen, 254);  // the rate never quite reaches the last key
  EXPECT_EQ(snap->Array[100].Opacity, 255);
  g.WriteBlendtype(3);
  EXPECT_EQ(g.Snapshot()->Blendtype, 3);
  EXPECT_EQ(snap->Blendtype, 0);  // a snapshot once taken never changes
  // The second argument is the index of the last key, so 1 defines two keys. The change reaches
  // the table without a further call.
  g.Color().Keys().Define({clRed, clRed}, 1);
  EXPECT_EQ(g.Snapshot()->Array[0].Color.rgbtRed, 255);
  EXPECT_EQ(g.Gradient_Array()[0].Color.rgbtBlue, 0);
}

TEST(ZarvoGradient, TextFormat) {
  // The lines are the key count, the blend type, then five per key: red, green, blue, distance and
  // transparency in percent. Distance 90 becomes position 900, 100 becomes 999, and the first key
  // lands at 0 even with distance 10. Transparency 50 becomes opacity 128 of 256. Colours hold red
  // in the low byte, and 511, 256, -1 reduce to 255, 0, 255, giving 0xFF00FF.
  struct Case {
    const char* Name;
    std::string Text;
    bool Ok;
    std::vector<std::pair<int32_t, int32_t>> Colors, Opacities;
    int32_t Blend;
  } cases[] = {
      {"two keys", "2\r\n0\r\n255\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n255\r\n100\r\n50\r\n", true,
       {{0, 0x0000FF}, {999, 0xFF0000}}, {{0, 256}, {999, 128}}, 0},
      {"distances 10 and 90", "2\n5\n255\n0\n0\n10\n0\n0\n0\n255\n90\n50\n", true,
       {{0, 0x0000FF}, {900, 0xFF0000}}, {{0, 256}, {900, 128}}, 5},
      {"low bytes of the colour", "1\n0\n511\n256\n-1\n0\n100\n", true, {{0, 0xFF00FF}}, {{0, 0}}, 0},
      {"missing line", "2\n0\n255\n0\n0\n0\n0\n", false, {}, {}, 0},
      {"not a number", "1\n0\nred\n0\n0\n0\n0\n", false, {}, {}, 0},
      {"first line too long", "0002\n0\n", false, {}, {}, 0},
      {"chunk file", std::string("XGRD\x08\0\0\0", 8), false, {}, {}, 0},
  };
  for (const Case& c : cases) {
    TZarvoGradient::TTextGradient t;
    ASSERT_EQ(TZarvoGradient::ParseTextFormat(c.Text, t), c.Ok) << c.Name;
    // After a refusal the contents of t are not checked, so callers should not count on them.
    if (!c.Ok) continue;
    std::vector<std::pair<int32_t, int32_t>> col, op;
    for (auto [p, v] : t.ColorKeys) col.emplace_back(p, static_cast<int32_t>(v));
    for (auto [p, v] : t.OpacityKeys) op.emplace_back(p, v);
    EXPECT_EQ(col, c.Colors) << c.Name;
    EXPECT_EQ(op, c.Opacities) << c.Name;
    EXPECT_EQ(t.Blendtype, c.Blend) << c.Name;
  }
}

TEST(ZarvoGradient, FilesLoadInEitherFormatAndFailuresChangeNothing) {
  TTempDir dir;
  TZarvoGradient g;
  WriteFileBytes(dir.File("text.gdt"), std::string("2\n7\n255\n0\n0\n0\n0\n0\n0\n255\n100\n50\n"));
  g.LoadFromFile(dir.File("text.gdt"), 0);
  EXPECT_EQ(g.Gradient_Blendtype(), 7);
  EXPECT_EQ(Keys(g.Color().Keys()), (std::vector<std::pair<int32_t, int32_t>>{{0, 0x0000FF}, {999, 0xFF0000}}));
  EXPECT_EQ(g.Snapshot()->Array[0].Color.rgbtRed, 255);
  EXPECT_EQ(g.Snapshot()->Blendtype, 7);

  // Saved as a chunk file, read back as one.
  g.SetName("");
  // The name was emptied just before, so saving takes it from the file name without its extension.
  g.SaveToFile(dir.File("Saved.gdt"));
  EXPECT_EQ(g.Name(), "Saved");
  TZarvoGradient back;
  // The index 3 does no harm here, as the file holds a single gradient and not a list.
  back.LoadFromFile(dir.File("Saved.gdt"), 3);
  EXPECT_EQ(Keys(back.Color().Keys()), Keys(g.Color().Keys()));
  EXPECT_EQ(back.Name(), "Saved");

  // A missing file changes nothing; a damaged one raises and changes nothing either.
  back.LoadFromFile(dir.File("missing.gdt"), 0);
  WriteFileBytes(dir.File("bad.gdt"), std::string("12\n9\nnonsense"));
  EXPECT_THROW(back.LoadFromFile(dir.File("bad.gdt"), 0), EStreamError);
  // The 9 on the blend line of the damaged file must not get through. The 0 also shows that the
  // chunk file did not bring along the blend type 7 of g.
  EXPECT_EQ(back.Gradient_Blendtype(), 0);
  EXPECT_EQ(Keys(back.Color().Keys()), Keys(g.Color().Keys()));
}

TEST(ZarvoGradient, OpacityLockFollowsTheColourKeys) {
  TZarvoGradient g;
  // Selects which side leads while the lock is on: with gn_Color the opacity keys take over the
  // colour keys' positions, and with gn_Opacity, set further down, it is the reverse.
  g.SetNotifyier(gn_Color);
  g.WriteLock_Opacity(true);
  TPrismaGradientKey* k = g.Color().Keys().Add();
  k->SetPosition(300);
  EXPECT_EQ(Keys(g.Opacity().Keys()), (std::vector<std::pair<int32_t, int32_t>>{{0, 255}, {300, 255}, {999, 255}}));
  g.SetNotifyier(gn_Opacity);
  g.Opacity().Keys().GetKey(1)->SetPosition(600);
  EXPECT_EQ(g.Color().Keys().GetKey(1)->Position(), 600);
}

TEST(ZarvoGradient, PreviewPointsAndPictures) {
  TFakePreview view;
  TZarvoGradient g({clBlack, clWhite}, &view);
  EXPECT_TRUE(view.Line);
  EXPECT_EQ(view.S, (TPoint{4, 4}));
  // The default line keeps a margin: 100 - 5 = 95 and 50 - 5 = 45.
  EXPECT_EQ(view.E, (TPoint{95, 45}));
  EXPECT_GE(view.Shown, 1);
  view.S = {10, 5};
  ASSERT_TRUE(view.OnChange);
  view.OnChange(nullptr);
  // Points scale from the preview to the target rectangle: 10 of 100 becomes 100 of 1000, and 5 of
  // 50 becomes 50 of 500.
  EXPECT_EQ(g.GetPointStart({0, 0, 1000, 500}), (TPoint{100, 50}));
  // This rectangle has the preview's size, so only its offset counts: 95 + 10 and 45 + 20.
  EXPECT_EQ(g.GetPointEnd({10, 20, 110, 70}), (TPoint{105, 65}));
  TZarvoGradient none;
  // Without a preview there is no line to scale, and the rectangle's own offset is not added
  // either.
  EXPECT_EQ(none.GetPointStart({5, 5, 50, 50}), (TPoint{0, 0}));

  // The blended preview shows a checkerboard through a transparent end.
  g.Opacity().Keys().Define({255, 0}, 1);
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(100, 10);
  g.MakePreviewToBMP_Linear(bmp, false);
  EXPECT_EQ(bmp.PixelColor(0, 0), clBlack);
  EXPECT_EQ(bmp.PixelColor(99, 8), 0x808080u);  // a grey square, the gradient's end transparent
  EXPECT_EQ(bmp.PixelColor(99, 9), clWhite);
  g.SetPreview_ApplyBlend(false);
  g.MakePreviewToBMP_Linear(bmp, false);
  // With blending off the opacity keys are ignored, so the colour table's last entry shows, 254 in
  // each channel.
  EXPECT_EQ(bmp.PixelColor(99, 8), 0xFEFEFEu);
  TBitmap copy;
  copy.Assign(bmp);
  g.ColorizeBMP(bmp, {0, 0, 100, 10});
  // A 24-bit row of 100 pixels takes 300 bytes, a multiple of four, so no alignment padding enters
  // the comparison.
  EXPECT_EQ(std::memcmp(copy.Bits(), bmp.Bits(), static_cast<size_t>(bmp.RowBytes() * 10)), 0);
}
