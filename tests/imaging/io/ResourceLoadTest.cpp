#include <gtest/gtest.h>

#include <QResource>

#include <fstream>

#include "JpegPngTestUtil.h"
#include "OutsideTool.h"
#include "TestData.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxFormatEntries.h"
#include "imaging/io/PxFileFormats.h"

using namespace jptest;

namespace {

TScratch& Scratch() {
  static TScratch s("resource");
  return s;
}

bool SamePixels(TPxBitmap& A, TPxBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height() || A.PixelFormat() != B.PixelFormat()) return false;
  const int64_t n = (static_cast<int64_t>(A.BitCount()) * A.Width() + 7) / 8;
  for (int32_t y = 0; y < A.Height(); ++y)
    if (std::memcmp(A.ScanLine(y), B.ScanLine(y), static_cast<size_t>(n)) != 0) return false;
  return true;
}

}  // namespace

// Resources are compiled in by Qt's resource compiler; here a binary resource file made by it is
// registered the way a plug-in module's resources would be.
TEST(ResourceLoad, QtResourceEqualsFileLoad) {
  const std::string rcc = "/usr/lib/qt6/libexec/rcc";
  if (!std::filesystem::exists(rcc) || !TestDataAvailable()) GTEST_SKIP() << "rcc or test images missing";
  // The format registry and the codec routes, which other tests may have freed or replaced.
  PxIOModuleStartup();
  PxRegisterBuiltinCodecs();
  const std::string png = TestDataPath("pillow/hopper.png").string();
  const std::string bmp = TestDataPath("pillow/bmp/g/rgb24.bmp").string();
  // A bitmap resource keeps the bitmap without its 14-byte file header.
  std::ifstream bf(bmp, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(bf)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 14u);
  std::ofstream(Scratch()("pic.dib"), std::ios::binary).write(bytes.data() + 14, static_cast<std::streamsize>(bytes.size() - 14));
  std::filesystem::copy_file(png, Scratch()("logo.png"), std::filesystem::copy_options::overwrite_existing);
  std::ofstream(Scratch()("res.qrc")) << "<RCC>\n<qresource prefix=\"/zlplug/PNG\"><file alias=\"logo\">logo.png</file></qresource>\n"
                                         "<qresource prefix=\"/zlplug/BITMAP\"><file alias=\"pic\">pic.dib</file></qresource>\n"
                                         "<qresource prefix=\"/RCDATA\"><file alias=\"own\">logo.png</file></qresource>\n</RCC>\n";
  int rc = 0;
  RunTool("cd " + Scratch()("") + " && " + rcc + " --binary res.qrc -o res.rcc", rc);
  ASSERT_EQ(rc, 0);
  ASSERT_TRUE(QResource::registerResource(QString::fromStdString(Scratch()("res.rcc"))));
  EXPECT_EQ(TPixoIO::ResourcePath("/opt/zarvo/plugins/zlplug.so", "PNG", "logo"), ":/zlplug/PNG/logo");
  EXPECT_EQ(TPixoIO::ResourcePath("", "RCDATA", "own"), ":/RCDATA/own");

  struct TCase {
    const char *module, *type, *name, *file;
    int32_t format;
  } cases[] = {{"/opt/zarvo/plugins/zlplug.so", "PNG", "logo", "pillow/hopper.png", 0},
               {"", "RCDATA", "own", "pillow/hopper.png", iofmtPNG},
               {"zlplug", "BITMAP", "pic", "pillow/bmp/g/rgb24.bmp", iofmtBMP}};
  for (const TCase& c : cases) {
    TPxBitmap fromFile, fromRes;
    auto f = TPixoIO::CreateFromBitmap(&fromFile);
    f->LoadFromFile(TestDataPath(c.file).string());
    ASSERT_FALSE(f->Aborting()) << c.name;
    auto r = TPixoIO::CreateFromBitmap(&fromRes);
    bool flagged = false;
    r->OnProgress = [&](TObject*, int32_t) { flagged = flagged || r->Params()->IsResource(); };
    r->LoadFromResource(c.module, c.type, c.name, c.format);
    ASSERT_FALSE(r->Aborting()) << c.name;
    EXPECT_TRUE(flagged) << c.name;
    EXPECT_FALSE(r->Params()->IsResource()) << c.name;
    EXPECT_TRUE(SamePixels(fromFile, fromRes)) << c.name;
  }
  // Missing resources and empty names fail and leave the picture.
  TPxBitmap b;
  auto io = TPixoIO::CreateFromBitmap(&b);
  for (const char* name : {"nothing", ""}) {
    io->LoadFromResource("zlplug", "PNG", name, 0);
    EXPECT_TRUE(io->Aborting()) << name;
    EXPECT_TRUE(b.IsEmpty());
  }
  QResource::unregisterResource(QString::fromStdString(Scratch()("res.rcc")));
}
