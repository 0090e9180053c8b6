#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <sstream>

#include "JpegPngTestUtil.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxTextExport.h"

using namespace jptest;

namespace {

TScratch& Scratch() {
  static TScratch s("text");
  return s;
}

std::vector<std::string> Lines(const std::string& Name) {
  std::ifstream f(Name);
  std::vector<std::string> v;
  for (std::string l; std::getline(f, l);) v.push_back(l);
  return v;
}

std::vector<uint8_t> Encoded(TPxBitmap& B, int32_t Format) {
  auto io = TPixoIO::CreateFromBitmap(&B);
  TMemoryStream ms;
  io->SaveToStream(ms, Format);
  return StreamBytes(ms);
}

void Fill(TPxBitmap& B) {
  B.Allocate(11, 4, px24RGB);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 11; ++x) {
      uint8_t* p = B.ScanLine(y) + x * 3;
      p[0] = p[1] = p[2] = static_cast<uint8_t>(x * 25);
    }
}

}  // namespace

// TGA: a format no other test of this program takes away from the registry.
TEST(TextExport, Base64DecodesToTheEncodedStream) {
  TPxBitmap b;
  Fill(b);
  const std::vector<uint8_t> enc = Encoded(b, iofmtTGA);
  auto io = TPixoIO::CreateFromBitmap(&b);
  const std::string name = Scratch()("b.txt");
  SaveToText(*io, name, iofmtTGA, pxtfBase64);
  ASSERT_FALSE(io->Aborting());
  EXPECT_EQ(io->Params()->FileName(), name);
  for (const std::string& l : Lines(name)) EXPECT_LE(l.size(), 76u);
  if (!ToolAvailable("base64")) GTEST_SKIP() << "base64 missing";
  int rc = 0;
  RunTool("base64 -d " + name + " > " + name + ".bin", rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(ReadFileBytes(name + ".bin"), enc);
}

TEST(TextExport, PascalHexAndAsciiArt) {
  TPxBitmap b;
  Fill(b);
  const std::vector<uint8_t> enc = Encoded(b, iofmtTGA);
  auto io = TPixoIO::CreateFromBitmap(&b);
  const std::string dir = Scratch()("");
  const std::string cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(dir);
  SaveToText(*io, "my.photo.txt", iofmtTGA, pxtfPascal);
  std::vector<std::string> p = Lines("my.photo.txt");
  std::filesystem::current_path(cwd);
  ASSERT_GE(p.size(), 4u);
  EXPECT_EQ(p[0], "const");
  EXPECT_EQ(p[1], "  my_photo.txt_Size = " + std::to_string(enc.size()) + ";");
  EXPECT_EQ(p[2], "  my_photo.txt : array [0..my_photo.txt_Size-1] of byte = (");
  char first[16], last[16];
  std::snprintf(first, sizeof first, "    $%02X,", enc.front());
  std::snprintf(last, sizeof last, "$%02X);", enc.back());
  EXPECT_EQ(p[3].substr(0, 8), first);
  EXPECT_EQ(p.back().substr(p.back().size() - 5), last);
  size_t bytes = 0;
  for (size_t i = 3; i < p.size(); ++i) bytes += std::count(p[i].begin(), p[i].end(), '$');
  EXPECT_EQ(bytes, enc.size());

  const std::string hex = Scratch()("h.txt");
  SaveToText(*io, hex, iofmtTGA, pxtfHex);
  const std::vector<std::string> h = Lines(hex);
  EXPECT_EQ(h[0], "\\\\ Size=" + std::to_string(enc.size()));
  EXPECT_EQ(h[1].substr(0, 5), std::string(first).substr(4).replace(0, 1, "0x"));
  EXPECT_NE(h.back().back(), ',');

  // One character per pixel, darkest first: index trunc(grey / 255 x 9) for greys 0, 25, .. 250.
  const std::string art = Scratch()("a.txt");
  SaveToText(*io, art, iofmtTGA, pxtfASCIIArt);
  const std::vector<std::string> a = Lines(art);
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0], "WW@#*+:.,, ");
  // Not 24 bits: an empty file, the name not taken.
  b.SetPixelFormat(px8g);
  const std::string art2 = Scratch()("a2.txt");
  SaveToText(*io, art2, iofmtTGA, pxtfASCIIArt);
  EXPECT_TRUE(std::filesystem::exists(art2));
  EXPECT_EQ(std::filesystem::file_size(art2), 0u);
  EXPECT_EQ(io->Params()->FileName(), art);
}

TEST(TextExport, MergeMetafileIsRefused) {
  TPxBitmap b;
  Fill(b);
  auto io = TPixoIO::CreateFromBitmap(&b);
  int finished = 0;
  io->OnFinishWork = [&](TObject*) { ++finished; };
  MergeMetafile(*io, "x.wmf", 0, 0, -1, 100);
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(finished, 1);
}
