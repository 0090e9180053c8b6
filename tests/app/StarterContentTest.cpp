// A first start with a fresh home folder finds every library filled from the starter set the
// build writes into the program's data folder, and a later start leaves the user's changes alone.
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "AppTestEnv.h"
#include "browserui/ThumbsBrowserControl.h"
#include "editor/core/PaletteFile.h"
#include "editor/core/Zarvo_Editor_IO.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_StarterSet.h"
#include "editor/core/Zarvo_Editor_Textures.h"
#include "editor/core/Zarvo_types.h"
#include "editor/tools/Zarvo_Editor_Brush_Types.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"
#include "platform/SystemFolders.h"
#include "ui/dialogs/FrmObjectsRepository.h"
#include "ui/main/FormGradients.h"
#include "ui/main/FormTexture.h"
#include "ui/main/PaletteGrid.h"

namespace fs = std::filesystem;

namespace {

using StarterContentTest = AppTestEnv;

std::string StarterRoot() { return SystemFolders_ProgramDataFolder() + "starter/"; }

std::string ReadAll(const fs::path& F) {
  std::ifstream in(F, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The files below a folder, by their path relative to it.
std::set<std::string> FilesBelow(const fs::path& Folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) out.insert(fs::relative(it->path(), Folder).string());
  return out;
}

std::set<std::string> WithExtension(const std::set<std::string>& Files, const std::string& Ext) {
  std::set<std::string> out;
  for (const std::string& f : Files)
    if (fs::path(f).extension() == Ext) out.insert(f);
  return out;
}

struct TRGB {
  int B, G, R;
  bool operator==(const TRGB&) const = default;
};
TRGB Pixel(TBitmap& B, int X, int Y) {
  const int n = B.PixelFormat() == pf32bit ? 4 : 3;
  const auto* p = static_cast<const uint8_t*>(B.ScanLine(Y)) + n * X;
  return {p[0], p[1], p[2]};
}
int Alpha(TBitmap& B, int X, int Y) { return static_cast<const uint8_t*>(B.ScanLine(Y))[4 * X + 3]; }

// Mean absolute difference of the three channels between columns Xa and Xb, or rows when Rows.
double LineDifference(TBitmap& B, int A, int Bn, bool Rows) {
  const int n = Rows ? B.Width() : B.Height();
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const TRGB p = Rows ? Pixel(B, i, A) : Pixel(B, A, i), q = Rows ? Pixel(B, i, Bn) : Pixel(B, Bn, i);
    sum += std::abs(p.B - q.B) + std::abs(p.G - q.G) + std::abs(p.R - q.R);
  }
  return sum / (3.0 * n);
}

TEST_F(StarterContentTest, EveryGeneratedTextureAndPatternTilesWithoutASeam) {
  std::vector<std::string> files;
  for (const char* folder : {"textures/", "patterns/"})
    for (const std::string& f : WithExtension(FilesBelow(StarterRoot() + folder), ".png")) files.push_back(StarterRoot() + folder + f);
  ASSERT_GE(files.size(), 24u) << StarterRoot();
  for (const std::string& f : files) {
    TBitmap b;
    ASSERT_TRUE(IO_LoadPicture(b, f, "")) << f;
    ASSERT_GE(std::min(b.Width(), b.Height()), 128) << f;
    bool varies = false;
    for (const bool rows : {false, true}) {
      const int n = rows ? b.Height() : b.Width();
      double inside = 0;
      for (int i = 0; i + 1 < n; ++i) inside = std::max(inside, LineDifference(b, i, i + 1, rows));
      const double seam = LineDifference(b, n - 1, 0, rows);
      // A picture of fine noise has its seam as one more draw of the same noise, which may come
      // out a hair above the largest of the others; a seam shows as several times them.
      EXPECT_LE(seam, inside * 1.02) << f << (rows ? ": bottom to top" : ": right to left");
      varies = varies || inside > 0;
    }
    EXPECT_TRUE(varies) << f << ": a plain picture";
  }
}

TEST_F(StarterContentTest, AFirstStartFillsEveryLibraryAndALaterOneKeepsTheUsersChanges) {
  const std::string photo = Picture("white.png", qRgb(255, 255, 255), 300, 280);
  std::string defaultTexture, greys, brushes, patterns;
  RunProgram([&](TFormMain_Zarvo& W) {
    // Every user folder holds its part of the set, byte for byte.
    const std::vector<TStarterSet_Folder> folders = StarterSet_Folders(StarterRoot());
    ASSERT_EQ(folders.size(), 11u);
    for (const TStarterSet_Folder& f : folders) {
      const std::set<std::string> shipped = FilesBelow(f.Source);
      EXPECT_FALSE(shipped.empty()) << f.Source;
      EXPECT_EQ(FilesBelow(f.Target), shipped) << f.Target;
      for (const std::string& rel : shipped) EXPECT_EQ(ReadAll(f.Target + rel), ReadAll(f.Source + rel)) << rel;
    }
    EXPECT_TRUE(fs::exists(Folder_Shapes + "1.jpg"));
    EXPECT_TRUE(fs::exists(Folder_Brushes + "brush1.bmp"));
    brushes = Folder_Brushes;
    patterns = Folder_Patterns;

    // The texture library starts on the first category's first texture, and so does its window.
    ASSERT_TRUE(TexturesShell);
    std::vector<std::string> cats = TexturesShell->Categories();
    ASSERT_GE(cats.size(), 3u);
    EXPECT_TRUE(std::is_sorted(cats.begin(), cats.end()));
    size_t textures = 0;
    for (const std::string& c : cats) textures += WithExtension(FilesBelow(Folder_Textures + c), ".png").size();
    EXPECT_GE(textures, 12u);
    EXPECT_EQ(TexturesShell->Category_Idx(), 0);
    defaultTexture = Folder_Textures + cats[0] + "/" + *WithExtension(FilesBelow(Folder_Textures + cats[0]), ".png").begin();
    EXPECT_EQ(TexturesShell->CurrentFileName(), defaultTexture);
    W.ShowTexturesWindow(40, 40);
    QApplication::processEvents();
    ASSERT_TRUE(FormTexture);
    EXPECT_EQ(FormTexture->ComboBox1->currentText().toStdString(), cats[0]);

    // Fill with Texture on a white picture larger than the texture: the texture, tiled.
    W.show();
    Open(W, {photo});
    ASSERT_TRUE(CurOutput);
    W.activateWindow();
    QTest::keyClick(&W, Qt::Key_T, Qt::ControlModifier);
    QApplication::processEvents();
    TBitmap& back = *CurOutput->Back_BMP();
    TBitmap tex;
    ASSERT_TRUE(IO_LoadPicture(tex, defaultTexture, ""));
    ASSERT_EQ(back.Width(), 300);
    std::set<int> levels;
    int white = 0, wrong = 0;
    for (int y = 0; y < back.Height(); ++y)
      for (int x = 0; x < back.Width(); ++x) {
        const TRGB p = Pixel(back, x, y);
        levels.insert(p.R);
        white += p == TRGB{255, 255, 255};
        wrong += !(p == Pixel(tex, x % tex.Width(), y % tex.Height()));
      }
    EXPECT_GT(levels.size(), 20u);
    EXPECT_LT(white, back.Width() * back.Height() / 100);
    EXPECT_EQ(wrong, 0);

    // Brushes: the list holds the set, and "brush1.bmp" makes a brush that paints at its centre.
    ASSERT_TRUE(CurrentBrush);
    EXPECT_GE(CurrentBrush->BrushList.Count(), 12);
    const int32_t b1 = CurrentBrush->BrushList.IndexOf(Folder_Brushes + "brush1.bmp");
    ASSERT_GE(b1, 0);
    CurrentBrush->SetIdx(b1);
    std::unique_ptr<TBitmap> mask = CurrentBrush->CreateBMP();
    ASSERT_GE(mask->Width(), 4);
    EXPECT_LT(Pixel(*mask, mask->Width() / 2, mask->Height() / 2).R, 40);
    EXPECT_EQ(Pixel(*mask, 0, 0).R, 255);

    // Patterns: "Use pattern" has a picture of the set to use.
    EXPECT_EQ(CurrentPatternFile.rfind(Folder_Patterns, 0), 0u) << CurrentPatternFile;
    EXPECT_GE(WithExtension(FilesBelow(Folder_Patterns), ".png").size(), 12u);
    TBitmap pat;
    Pattern_LoadBitmap(pat);
    EXPECT_EQ(pat.Width(), 128);

    // Palettes, loaded through the palette menu: the web-safe one has its 216 colours.
    greys = Folder_Palettes + "Greys.zlc";
    EXPECT_GE(WithExtension(FilesBelow(Folder_Palettes), ".zlc").size(), 6u);
    W.OnChoosePaletteFile = [](bool, const std::string& Folder) { return Folder + "Web Safe.zlc"; };
    W.LoadPalette1Click();
    const tcolorarray& web = W.PaletteGrid1->colors();
    ASSERT_EQ(std::set<TColor>(web.begin(), web.end()).size(), 216u);
    EXPECT_TRUE(std::all_of(web.begin(), web.end(), [](TColor c) {
      return GetRValue(c) % 51 == 0 && GetGValue(c) % 51 == 0 && GetBValue(c) % 51 == 0;
    }));

    // Gradient presets read back as what their names say.
    const std::set<std::string> gdt = WithExtension(FilesBelow(Folder_Gradients), ".gdt");
    EXPECT_GE(gdt.size(), 8u);
    for (const std::string& g : gdt) {
      TZarvoGradient grad;
      EXPECT_NO_THROW(grad.LoadFromFile(Folder_Gradients + g, 0)) << g;
    }
    TZarvoGradient bw({RGB(255, 0, 0)}), clear({RGB(255, 0, 0)});
    bw.LoadFromFile(Folder_Gradients + "Black to White.gdt", 0);
    EXPECT_EQ(bw.Gradient_Array()[0].Color.rgbtRed, 0);
    EXPECT_GE(bw.Gradient_Array()[255].Color.rgbtGreen, 250);
    clear.LoadFromFile(Folder_Gradients + "Transparent to Color.gdt", 0);
    EXPECT_LT(clear.Gradient_Array()[0].Opacity, 5);
    EXPECT_GT(clear.Gradient_Array()[255].Opacity, 250);

    // Picture frames: clear in the middle, covered at the edge; one imported as a frame layer
    // takes the picture's size.
    const std::set<std::string> frames = WithExtension(FilesBelow(Folder_PictureFrames), ".png");
    EXPECT_GE(frames.size(), 6u);
    for (const std::string& f : frames) {
      TBitmap fr;
      Picture_LoadFromFile(fr, Folder_PictureFrames + f);
      ASSERT_EQ(fr.PixelFormat(), pf32bit) << f;
      EXPECT_EQ(Alpha(fr, fr.Width() / 2, fr.Height() / 2), 255 - AlphaConst) << f;
      EXPECT_EQ(Alpha(fr, 2, fr.Height() / 2), AlphaConst) << f;
    }
    EXPECT_GE(WithExtension(FilesBelow(Folder_SelectionFrames), ".png").size(), 4u);
    W.OnChooseObjectFiles = [](const std::string&, int32_t&, const std::string&) {
      return std::vector<std::string>{Folder_PictureFrames + "thin_border.png"};
    };
    const int32_t layersBefore = CurProject->numlayers();
    W.findChild<QAction*>(QStringLiteral("menu_Layer_Img_Import32BitPNGFrame"))->trigger();
    ASSERT_EQ(CurProject->numlayers(), layersBefore + 1);
    EXPECT_EQ(CurOutput->Img_Layer(CurProject->numlayers())->w(), 300);

    // Objects: the collection fills the repository; a single object file imports.
    ASSERT_TRUE(ObjectContainer);
    const int32_t before = ObjectContainer->ItemsCount();
    ObjectContainer->Repository_LoadFromFile(Folder_Objects_Collections + "Starter Shapes.ocv");
    EXPECT_EQ(ObjectContainer->ItemsCount(), before + 6);
    const std::set<std::string> obz = FilesBelow(Folder_Objects_OBZ);
    ASSERT_FALSE(obz.empty());
    int64_t size = 0;
    EXPECT_TRUE(ObjectContainer->ImportObjectFromFile(false, true, Folder_Objects_OBZ + *obz.begin(), imObject, 0, size,
                                                      nullptr));
    EXPECT_EQ(ObjectContainer->ItemsCount(), before + 7);
  });
  ASSERT_FALSE(defaultTexture.empty());

  // The user changes a texture and a palette, empties the brushes folder and deletes one pattern.
  {
    QImage mine(16, 16, QImage::Format_RGB32);
    mine.fill(qRgb(10, 120, 30));
    ASSERT_TRUE(mine.save(QString::fromStdString(defaultTexture), "PNG"));
    std::ofstream(greys, std::ios::binary | std::ios::trunc) << "255\r\n";
  }
  for (const auto& e : fs::directory_iterator(brushes)) fs::remove(e.path());
  const std::string gone = patterns + *WithExtension(FilesBelow(patterns), ".png").begin();
  fs::remove(gone);

  const std::string myTexture = ReadAll(defaultTexture);
  RunProgram([&](TFormMain_Zarvo&) {
    EXPECT_EQ(ReadAll(defaultTexture), myTexture);
    ASSERT_TRUE(TexturesShell);
    EXPECT_EQ(TexturesShell->Texture_BMP()->Width(), 16);
    EXPECT_EQ(ReadAll(greys), "255\r\n");
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_EQ(FilesBelow(brushes), FilesBelow(StarterRoot() + "brushes/"));
    ASSERT_TRUE(CurrentBrush);
    EXPECT_GE(CurrentBrush->BrushList.Count(), 12);
  });
}


// A first start with a picture open: the Gradients window lists the starter presets, and the Objects
// Repository opened from its menu item shows the starter collection.
TEST_F(StarterContentTest, AFirstStartShowsTheStarterGradientsAndObjects) {
  const std::string photo = Picture("grey.png", qRgb(128, 128, 128), 300, 200);
  RunProgram([&](TFormMain_Zarvo& W) {
    W.show();
    Open(W, {photo});
    ASSERT_TRUE(CurOutput);
    ASSERT_FALSE(fs::exists(LastGradientListFile));
    // The presets as the files name them, in file-name order.
    std::vector<std::string> names;
    for (const std::string& g : WithExtension(FilesBelow(Folder_Gradients), ".gdt")) {
      TZarvoGradient grad;
      grad.LoadFromFile(Folder_Gradients + g, 0);
      names.push_back(grad.Name().empty() ? fs::path(g).stem().string() : grad.Name());
    }
    ASSERT_GE(names.size(), 8u);
    W.ShowGradientsWindow();
    QApplication::processEvents();
    ASSERT_TRUE(FormGradients);
    EXPECT_TRUE(FormGradients->isVisible());
    TPrismaColorGradientCollection& presets = FormGradients->GradientList1.Items();
    std::vector<std::string> shown;
    for (int32_t i = 0; i < presets.Count(); ++i) shown.push_back(presets.GetItem(i)->DisplayName());
    EXPECT_EQ(shown, names);

    // The repository, from its menu item.
    ASSERT_TRUE(ObjectContainer);
    TZarvoObject_Container starter;
    starter.Repository_LoadFromFile(Folder_Objects_Collections + "Starter Shapes.ocv");
    ASSERT_GT(starter.ItemsCount(), 0);
    QAction* item = W.findChild<QAction*>(QStringLiteral("ObjectsRepository1"));
    ASSERT_TRUE(item);
    item->trigger();
    QApplication::processEvents();
    TFormObjectsRepository* repository = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* r = dynamic_cast<TFormObjectsRepository*>(w); r && r->isVisible()) repository = r;
    ASSERT_TRUE(repository);
    EXPECT_EQ(repository->ThumbsBrowser1->Count(), starter.ItemsCount());
    EXPECT_EQ(ObjectContainer->ItemsCount(), starter.ItemsCount());
    // Each thumbnail is captioned with its object's name, as the starter set names them.
    auto* thumbs = repository->findChild<TThumbsBrowserControl*>(QStringLiteral("ThumbsBrowser1"));
    ASSERT_TRUE(thumbs);
    std::vector<std::string> captions;
    for (int32_t i = 0; i < thumbs->ThumbsCount(); ++i) {
      const TStringList& c = thumbs->Thumbat(i)->Captions();
      captions.push_back(c.Count() > 0 ? c.Strings(0) : std::string());
    }
    EXPECT_EQ(captions, (std::vector<std::string>{"Star", "Heart", "Arrow", "Speech Bubble", "Cloud", "Leaf"}));
  });
  // The next session: the user's first use of the repository is adding the picture's layer to it; the
  // starter collection is there too, before it.
  RunProgram([&](TFormMain_Zarvo& W) {
    W.show();
    Open(W, {photo});
    ASSERT_TRUE(CurOutput && ObjectContainer);
    TZarvoObject_Container starter;
    starter.Repository_LoadFromFile(Folder_Objects_Collections + "Starter Shapes.ocv");
    QAction* add = W.findChild<QAction*>(QStringLiteral("AddtoObjectsRepository1"));
    ASSERT_TRUE(add);
    add->trigger();
    QApplication::processEvents();
    ASSERT_EQ(ObjectContainer->ItemsCount(), starter.ItemsCount() + 1);
    // The added object is the grey picture.
    const TZarvoObject added = ObjectContainer->GetObject(starter.ItemsCount(), false);
    ASSERT_TRUE(added.Bmp);
    EXPECT_EQ(Pixel(*added.Bmp, added.Bmp->Width() / 2, added.Bmp->Height() / 2), (TRGB{128, 128, 128}));
  });
}

}  // namespace
