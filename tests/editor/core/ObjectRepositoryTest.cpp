#include <filesystem>
#include <fstream>

#include "EditorOpsEnv.h"
#include "Zarvo_Editor_IO.h"
#include "Zarvo_Editor_ObjectRepository.h"
#include "Zarvo_Editor_ObjectsFile.h"

namespace {

class ObjectRepositoryTest : public EditorOpsEnv {
protected:
  TZarvoObject_Container c_;
};

TEST_F(ObjectRepositoryTest, SlotsHoldObjectsAndStreamsAreReplacedWhole) {
  EXPECT_TRUE(c_.IsEmpty(-1));
  // An empty current object adds nothing: stored, it could not be read back.
  EXPECT_FALSE(c_.Current_AddToRepository());
  EXPECT_EQ(c_.ItemsCount(), 0);
  EXPECT_FALSE(c_.IsEmpty(-2));
  EXPECT_TRUE(c_.IsEmpty(0));
  int fired = 0;
  c_.OnObjectSaved = [&](TObject*) { ++fired; };
  // A 24-bit side-by-side picture becomes a 32-bit object of half the width.
  TBitmap sbs;
  sbs.SetPixelFormat(pf24bit);
  sbs.SetSize(20, 10);
  Fill(sbs, clWhite);
  c_.SetObject(-1, "cur", sbs, TPoint{3, 4});
  EXPECT_FALSE(c_.IsEmpty(-1));
  EXPECT_EQ(fired, 1);
  TZarvoObject cur = c_.GetObject(-1, true);
  EXPECT_TRUE(cur.Referenced);
  EXPECT_EQ(std::make_tuple(cur.Bmp->Width(), cur.Bmp->PixelFormat(), cur.Name), std::make_tuple(10, pf32bit, std::string("cur")));

  auto big = Pattern32(40, 30, 1), small = Pattern32(4, 3, 2);
  ASSERT_TRUE(c_.Repository_AddObject("a", *big, TPoint{1, 1}));
  c_.SetObject(0, *small);  // name and position kept
  EXPECT_EQ(c_.GetObjectName(0), "a");
  EXPECT_EQ(c_.GetObjectPosition(0).X, 1);
  TMemoryStream expect;
  small->SaveToStream(expect);
  EXPECT_EQ(c_.Repository_GetItem(0)->BMP_Stream->Size(), expect.Size());
  TZarvoObject o = c_.GetObject(0, true);
  EXPECT_FALSE(o.Referenced);
  EXPECT_EQ(Bytes(*o.Bmp), Bytes(*small));
  EXPECT_FALSE(c_.GetObject(7, false).Bmp);
  c_.Repository_SetToCurrent(0);
  EXPECT_EQ(c_.GetObjectName(-1), "a");
  EXPECT_TRUE(c_.Current_AddToRepository());
  EXPECT_EQ(c_.ItemsCount(), 2);
  c_.Repository_DeleteObject(5);
  c_.Repository_DeleteObject(0);
  EXPECT_EQ(c_.ItemsCount(), 1);
}

TEST_F(ObjectRepositoryTest, ImportExportAndCollectionFiles) {
  auto pic = Pattern32(6, 5, 3);
  ASSERT_TRUE(c_.Repository_AddObject("p", *pic, TPoint{}));
  const std::string png = root_ + "o.png", bmp = root_ + "o.bmp", obj = root_ + "side.bmp";
  c_.ExportObjectToFile(png, 0, im32bit_png);
  c_.ExportObjectToFile(bmp, 0, im32bit_bmp);
  c_.ExportObjectToFile(obj, 0, imObject);
  int64_t size = 0;
  for (const std::string& f : {png, bmp}) {
    ASSERT_TRUE(c_.ImportObjectFromFile(false, true, f, imAutoDetect, 0, size, nullptr)) << f;
    EXPECT_EQ(size, 6 * 5 * 4);
    EXPECT_EQ(Bytes(*c_.GetObject(c_.ItemsCount() - 1, false).Bmp), Bytes(*pic)) << f;
    EXPECT_EQ(c_.GetObjectName(c_.ItemsCount() - 1), "o");
  }
  ASSERT_TRUE(c_.ImportObjectFromFile(true, false, obj, imObject, 0, size, nullptr));
  EXPECT_EQ(Bytes(*c_.GetObject(-1, false).Bmp), Bytes(*pic));
  // A mode that does not suit the file adds nothing.
  EXPECT_FALSE(c_.ImportObjectFromFile(true, true, bmp, im32bit_png, 0, size, nullptr));
  EXPECT_FALSE(c_.ImportObjectFromFile(true, true, png, im32bit_bmp, 0, size, nullptr));
  EXPECT_EQ(c_.ItemsCount(), 3);

  const std::string ocv = root_ + "set.ocv";
  c_.Repository_SaveToFile(ocv);
  TZarvoObject_Container other;
  other.Repository_LoadFromFile(ocv);
  ASSERT_EQ(other.ItemsCount(), 3);
  // The objects keep their names through the collection file.
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(other.GetObjectName(i), c_.GetObjectName(i)) << i;
  EXPECT_EQ(other.GetObjectName(2), "o");
  EXPECT_EQ(Bytes(*other.GetObject(2, false).Bmp), Bytes(*pic));
  // Limits: with 1 MB the first of two 4 MB pictures goes in, then the warning.
  TBitmap large;
  large.SetPixelFormat(pf24bit);
  large.SetSize(1000, 1000);
  const std::string l1 = root_ + "l1.bmp", l2 = root_ + "l2.bmp";
  large.SaveToFile(l1);
  large.SaveToFile(l2);
  std::vector<std::string> shown;
  OnEditor_ShowMessage = [&](const std::string& m) { shown.push_back(m); };
  other.Repository_ImportObjects({l1, l2}, imAutoDetect, nullptr, true, 1);
  EXPECT_EQ(other.ItemsCount(), 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("Too many objects in memory", 0), 0u);
}

// A collection keeps every object's name, in any script; a collection without names (as older versions
// wrote them: the pictures only) loads its objects as "obj".
TEST_F(ObjectRepositoryTest, CollectionsKeepTheObjectsNames) {
  const std::vector<std::string> names = {"Star", "Speech Bubble", "\xD0\xA1\xD0\xB5\xD1\x80\xD0\xB4\xD1\x86\xD0\xB5",
                                          "\xE6\x98\x9F \xE2\x98\x85"};
  for (size_t i = 0; i < names.size(); ++i)
    ASSERT_TRUE(c_.Repository_AddObject(names[i], *Pattern32(5 + int(i), 4, int(i)), TPoint{}));
  const std::string ocv = root_ + "named.ocv";
  c_.Repository_SaveToFile(ocv);
  TZarvoObject_Container other;
  other.Repository_LoadFromFile(ocv);
  ASSERT_EQ(other.ItemsCount(), int32_t(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(other.GetObjectName(int32_t(i)), names[i]) << i;
    EXPECT_EQ(Bytes(*other.GetObject(int32_t(i), false).Bmp), Bytes(*c_.GetObject(int32_t(i), false).Bmp)) << i;
  }

  TZarvoObject_IOFormatHandler h;
  for (size_t i = 0; i < 2; ++i) {
    TPicBlock block;
    TMemoryStream& item = *c_.Repository_GetItem(int32_t(i))->BMP_Stream;
    item.SetPosition(0);
    block.bmpstream->CopyFrom(item, item.Size());
    h.AddPicture(block);
  }
  const std::string unnamed = root_ + "unnamed.ocv";
  h.WritetoFile(unnamed);
  TZarvoObject_Container old;
  old.Repository_LoadFromFile(unnamed);
  ASSERT_EQ(old.ItemsCount(), 2);
  EXPECT_EQ(old.GetObjectName(0), "obj");
  EXPECT_EQ(old.GetObjectName(1), "obj");
  EXPECT_EQ(Bytes(*old.GetObject(1, false).Bmp), Bytes(*c_.GetObject(1, false).Bmp));
}

// Pictures come through the editor's loader: any format it reads, and a clear error for a file it
// cannot read.
TEST_F(ObjectRepositoryTest, PicturesLoadInEveryReadableFormat) {
  TBitmap src;
  src.SetPixelFormat(pf24bit);
  src.SetSize(7, 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) src.SetPixelColor(x, y, RGB(x * 30, y * 40, 200));
  const std::string tif = root_ + "p.tif";
  ASSERT_TRUE(IO_SavePicture(src, tif, 90, false, false, false, 24));
  TBitmap got;
  Picture_LoadFromFile(got, tif);
  ASSERT_EQ(got.PixelFormat(), pf24bit);
  ASSERT_EQ(got.Width(), 7);
  EXPECT_EQ(got.PixelColor(6, 4), RGB(180, 160, 200));
  EXPECT_FALSE(Picture_IsAlpha(tif));

  const std::string bad = root_ + "bad.png";
  {
    std::ofstream f(bad, std::ios::binary);
    f << "not a picture";
  }
  EXPECT_THROW(Picture_LoadFromFile(got, bad), EInvalidGraphic);
  EXPECT_THROW(Picture_LoadFromFile(got, root_ + "missing.jpg"), EInvalidGraphic);
  EXPECT_EQ(got.Width(), 7);  // a failed load leaves the bitmap alone
}

}  // namespace

// A damaged objects file (cut anywhere, or a byte of its framing changed) is refused with a clear
// error and the repository keeps what it held; it never loads as an empty collection.
TEST_F(ObjectRepositoryTest, DamagedObjectsFilesAreRefused) {
  ASSERT_TRUE(c_.Repository_AddObject("a", *Pattern32(5, 4, 1), TPoint{}));
  ASSERT_TRUE(c_.Repository_AddObject("b", *Pattern32(3, 7, 2), TPoint{}));
  const std::string ocv = root_ + "set.ocv", bad = root_ + "bad.ocv";
  c_.Repository_SaveToFile(ocv);
  std::ifstream in(ocv, std::ios::binary);
  const std::vector<char> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto write = [&](const std::vector<char>& b) {
    std::ofstream(bad, std::ios::binary | std::ios::trunc).write(b.data(), static_cast<std::streamsize>(b.size()));
  };
  int32_t refused = 0, loaded = 0;
  auto check = [&](const std::string& what) {
    TZarvoObject_Container other;
    ASSERT_TRUE(other.Repository_AddObject("keep", *Pattern32(2, 2, 9), TPoint{}));
    try {
      other.Repository_LoadFromFile(bad);
      EXPECT_EQ(other.ItemsCount(), 3) << what;  // read whole, or not at all
      ++loaded;
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.Message()).find("objects file"), std::string::npos) << what << ": " << e.Message();
      EXPECT_EQ(other.ItemsCount(), 1) << what;
      ++refused;
    }
  };
  const size_t n = good.size();
  for (size_t cut = 0; cut < n; cut += std::max<size_t>(1, n / 53)) {
    write(std::vector<char>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
    check("cut at " + std::to_string(cut));
  }
  EXPECT_EQ(loaded, 0);  // every cut is refused
  for (size_t at = 0; at < n; at += std::max<size_t>(1, n / 101)) {
    std::vector<char> b = good;
    b[at] = static_cast<char>(b[at] ^ 0x5A);
    write(b);
    check("byte " + std::to_string(at) + " changed");
  }
  EXPECT_GT(refused, 53);
}

namespace {

// A PSD of a background and three layers, the second one with half its pixels transparent.
std::string WriteLayeredPSD(const std::string& Path) {
  TPxBitmap merged(8, 6, px24RGB);
  merged.Fill(90);
  TPxLayerList layers;
  const char* names[] = {"Background", "red", "green", "blue"};
  for (int i = 0; i < 4; ++i) {
    auto l = std::make_unique<TPxLayer>();
    const int w = i == 0 ? 8 : 3 + i, h = i == 0 ? 6 : 2 + i;
    l->Bitmap = std::make_unique<TPxBitmap>(w, h, px24RGB);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) l->Bitmap->SetPixels(x, y, TRGB{static_cast<uint8_t>(i == 3 ? 255 : 0), static_cast<uint8_t>(i == 2 ? 255 : 0), static_cast<uint8_t>(i == 1 ? 255 : 0)});
    if (i == 2)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) l->Bitmap->SetAlpha(x, y, x < w / 2 ? 0 : 255);
    l->PosX = i, l->PosY = i / 2;
    l->Name = names[i];
    layers.push_back(std::move(l));
  }
  TIOParamsVals p(nullptr);
  std::atomic<bool> abort{false};
  TProgressRec prog;
  prog.Aborting = &abort;
  TMemoryStream m;
  PSDWriteStream(m, p, prog, &merged, layers);
  m.SaveToFile(Path);
  return Path;
}

}  // namespace

TEST_F(ObjectRepositoryTest, PSDImportGivesOneObjectPerLayer) {
  const std::string psd = WriteLayeredPSD(root_ + "layers.psd");
  auto view = IO_CreatePSDLayersView(psd);
  ASSERT_TRUE(view);
  ASSERT_EQ(view->Layers.size(), 4u);
  EXPECT_EQ(view->Layers[2]->PosX, 2);
  EXPECT_FALSE(IO_CreatePSDLayersView(root_ + "missing.psd"));

  c_.Repository_ImportObjects({psd}, impsd, nullptr, true, 1000);
  ASSERT_EQ(c_.ItemsCount(), 3);
  EXPECT_EQ(c_.GetObjectName(0), "red");
  EXPECT_EQ(c_.GetObjectName(2), "blue");
  TZarvoObject green = c_.GetObject(1, true);
  ASSERT_TRUE(green.Bmp);
  EXPECT_EQ(green.Bmp->Width(), 5);
  EXPECT_EQ(green.Bmp->PixelFormat(), pf32bit);
  // The editor's alpha: 0 opaque; the transparent left half is 255.
  const uint8_t* row = static_cast<const uint8_t*>(green.Bmp->ScanLine(0));
  EXPECT_EQ(row[3], 255);
  EXPECT_EQ(row[4 * 4 + 3], 0);
  EXPECT_EQ(row[4 * 4 + 1], 255);

  // With a layer-creation event the layers come to it and the repository stays as it is.
  std::vector<std::string> got;
  c_.Repository_ImportObjects({psd}, impsd, [&](TBitmap*, const std::string& N, const std::string&, int32_t I) {
    got.push_back(N + ":" + std::to_string(I));
  }, false, 1000);
  EXPECT_EQ(got, (std::vector<std::string>{"red:1", "green:2", "blue:3"}));
  EXPECT_EQ(c_.ItemsCount(), 3);
}
