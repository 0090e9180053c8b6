// Hostile PNG headers: chunks that claim more than the file holds and picture sizes the data cannot
// fill are refused by both PNG readers before anything large is allocated.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "JpegPngTestUtil.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PxPNG.h"
#include "imaging/io/PxPNGImage.h"

using namespace jptest;

namespace {

void Put32(std::vector<uint8_t>& F, uint32_t V) {
  for (int s = 24; s >= 0; s -= 8) F.push_back(static_cast<uint8_t>(V >> s));
}

// One chunk; DeclaredLength replaces the real length in the header when given.
void Chunk(std::vector<uint8_t>& F, const char* Type, const std::vector<uint8_t>& Data, int64_t DeclaredLength = -1) {
  Put32(F, static_cast<uint32_t>(DeclaredLength >= 0 ? DeclaredLength : static_cast<int64_t>(Data.size())));
  const size_t at = F.size();
  F.insert(F.end(), Type, Type + 4);
  F.insert(F.end(), Data.begin(), Data.end());
  Put32(F, static_cast<uint32_t>(crc32(0, F.data() + at, static_cast<uInt>(F.size() - at))));
}

std::vector<uint8_t> Header(uint32_t W, uint32_t H, uint8_t Depth, uint8_t Type) {
  std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  Put32(ihdr, W);
  Put32(ihdr, H);
  ihdr.insert(ihdr.end(), {Depth, Type, 0, 0, 0});
  Chunk(f, "IHDR", ihdr);
  return f;
}

std::vector<uint8_t> Deflated(const std::vector<uint8_t>& Raw) {
  uLongf n = compressBound(static_cast<uLong>(Raw.size()));
  std::vector<uint8_t> out(n);
  compress(out.data(), &n, Raw.data(), static_cast<uLong>(Raw.size()));
  out.resize(n);
  return out;
}

bool FrontEndReads(const std::vector<uint8_t>& F) {
  TPxMemStream ms(const_cast<uint8_t*>(F.data()), static_cast<int32_t>(F.size()));
  TPxBitmap b;
  TIOParamsVals p(nullptr);
  TProgressHolder h;
  PNGReadStream(ms, &b, p, h.rec, false);
  return !h.aborting;
}

bool ImageReads(const std::vector<uint8_t>& F) {
  TPxMemStream ms(const_cast<uint8_t*>(F.data()), static_cast<int32_t>(F.size()));
  TPngImage img;
  try {
    img.LoadFromStream(ms);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// A 57-byte file whose ancillary chunk claims about 1 GiB is refused at once, whatever the chunk.
TEST(PngHostile, ChunkLongerThanFileIsRefused) {
  for (const char* type : {"sPLT", "sCAL", "pCAL", "hIST", "tEXt", "zTXt", "iTXt", "iCCP"}) {
    std::vector<uint8_t> f = Header(1, 1, 8, 0);
    Chunk(f, type, {'k', 0, 8, 0, 0, 0, 0, 0}, 0x40000000);
    EXPECT_LE(f.size(), 60u);
    EXPECT_FALSE(FrontEndReads(f)) << type;
    EXPECT_FALSE(ImageReads(f)) << type;
  }
  // The same picture with honest chunks loads.
  std::vector<uint8_t> ok = Header(1, 1, 8, 0);
  Chunk(ok, "tEXt", {'k', 0, 'v'});
  Chunk(ok, "IDAT", Deflated({0, 200}));
  Chunk(ok, "IEND", {});
  EXPECT_TRUE(FrontEndReads(ok));
  EXPECT_TRUE(ImageReads(ok));
}

// 65535 x 65535 headers (16-bit RGBA, 8-bit grey, 1-bit palette) with a few data bytes: no 12.9 GB
// picture and no 4 GB alpha channel, just a refusal.
TEST(PngHostile, HugeHeaderWithLittleDataIsRefused) {
  struct Case {
    uint8_t depth, type;
  };
  for (const Case c : {Case{16, 6}, Case{8, 0}, Case{1, 3}, Case{8, 2}}) {
    std::vector<uint8_t> f = Header(65535, 65535, c.depth, c.type);
    if (c.type == 3) Chunk(f, "PLTE", {0, 0, 0, 255, 255, 255});
    Chunk(f, "IDAT", Deflated(std::vector<uint8_t>(64, 0)));
    Chunk(f, "IEND", {});
    EXPECT_FALSE(FrontEndReads(f)) << int(c.depth) << "/" << int(c.type);
    EXPECT_FALSE(ImageReads(f)) << int(c.depth) << "/" << int(c.type);
  }
}
