/*
 * Checks the RGB to Lab conversion three ways: the matrices against each other, the direct
 * formulas against reference colours, and the byte lookups against the direct formulas. The lookup
 * table belongs to the whole process and is built by a background thread, with lookups giving the
 * same values before and after it is ready. Its initial state can therefore only be tested in a
 * fresh process, and the last test has to pump messages until the table is handed over.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "imaging/core/LabTable.h"
#include "platform/Messages.h"

namespace {

struct LabCase {
  TSingleTriple rgb;
  TSingleTriple lab;
};

}  // namespace

TEST(LabTable, MatrixMapsWhiteToTheWhitePoint) {
  const float white[3] = {LabXn, LabYn, LabZn};
  for (int r = 0; r < 3; ++r) {
    // RGB (1, 1, 1) picks up the sum of each row, so the sums must be the white point.
    EXPECT_NEAR(LabRGBToXYZ[r][0] + LabRGBToXYZ[r][1] + LabRGBToXYZ[r][2], white[r], 1e-6);
    for (int c = 0; c < 3; ++c) {
      double id = 0;
      for (int k = 0; k < 3; ++k) id += double(LabXYZToRGB[r][k]) * LabRGBToXYZ[k][c];
      EXPECT_NEAR(id, r == c ? 1.0 : 0.0, 1e-6);
    }
  }
  EXPECT_NEAR(LabRGBToXYZ[0][0], 0.4115877, 1e-6);
  EXPECT_NEAR(LabRGBToXYZ[1][1], 0.7155127, 1e-6);
  EXPECT_FLOAT_EQ(LabGamma, 2.2222223f);
}

TEST(LabTable, RGBToLabReferenceColours) {
  const LabCase cases[] = {
      {{0, 0, 0}, {0, 0, 0}},
      {{1, 1, 1}, {100, 0, 0}},
      {{1, 0, 0}, {53.19214f, 80.09859f, 67.17464f}},
      {{0, 1, 0}, {87.75215f, -86.13767f, 83.22754f}},
      {{0, 0, 1}, {32.31649f, 79.26687f, -107.83524f}},
      {{0.5f, 0.5f, 0.5f}, {53.41811f, 0, 0}},
      {{0.01f, 0.02f, 0.005f}, {0.1157745f, -0.1868262f, 0.1595774f}},  // linear segment
  };
  // For grey 0.5 the luminance is 0.5 ^ 2.2222223 = 0.2143, and 116 * 0.2143 ^ (1/3) - 16 gives
  // the 53.418 listed.
  for (const auto& c : cases) {
    TSingleTriple lab;
    RGBToLab(c.rgb, lab);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(lab[i], c.lab[i], 2e-3) << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2];
    TSingleTriple back;
    LabToRGB(lab, back);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], c.rgb[i], 5e-4);  // within 1/8 of a byte level
  }
  // Out-of-gamut Lab clamps every channel to 0..1.
  TSingleTriple rgb;
  LabToRGB({50, 120, -120}, rgb);
  EXPECT_EQ(rgb[1], 0.0f);
  LabToRGB({100, -128, 127}, rgb);
  EXPECT_EQ(rgb[1], 1.0f);
  for (float c : rgb) {
    EXPECT_GE(c, 0.0f);
    EXPECT_LE(c, 1.0f);
  }
}

// The table is allocated only when first needed: a fresh process holds none, and the first
// lookup starts it.
TEST(LabTableDeathTest, NothingIsAllocatedUntilFirstNeed) {
  // This style runs the test program again for the child, so its statics are untouched even if
  // this process already holds a table.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 1 means a table existed too early, 2 that the lookup didn't allocate one. _Exit
  // skips static destructors, so the child can end while the table is still being built.
  EXPECT_EXIT(
      {
        if (LabLutAllocated() || LabLutReady()) std::_Exit(1);
        TSingleTriple lab;
        RGBToLabBytes(1, 2, 3, lab);
        std::_Exit(LabLutAllocated() ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(LabTable, LookupsMatchTheDirectFormulaBeforeAndAfterTheTableIsReady) {
  struct Sample {
    uint8_t r, g, b;
    TSingleTriple direct;
  };
  std::vector<Sample> samples;
  // 6 reds, 5 greens and 4 blues give 120 samples, with 0 and 255 among the reds and blues.
  for (int r = 0; r < 256; r += 51)
    for (int g = 3; g < 256; g += 63)
      for (int b = 255; b >= 0; b -= 85) {
        Sample s{uint8_t(r), uint8_t(g), uint8_t(b), {}};
        RGBToLab({r / 255.0f, g / 255.0f, b / 255.0f}, s.direct);
        samples.push_back(s);
      }
  for (const auto& s : samples) {
    TSingleTriple lab;
    RGBToLabBytes(s.r, s.g, s.b, lab);  // before or after: the same values
    EXPECT_EQ(lab, s.direct);
  }
  StartLabLutThread();
  StartLabLutThread();  // a second start does nothing
  EXPECT_TRUE(LabLutAllocated());
  // The limit turns a table that never arrives into a failure instead of an endless wait.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!LabLutReady() && std::chrono::steady_clock::now() < limit) {
    ProcessMessages();  // the hand-over runs on the main thread
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Stops here on a timeout, since the comparisons below would then pass on the direct formula
  // without touching the table.
  ASSERT_TRUE(LabLutReady());
  for (const auto& s : samples) {
    TSingleTriple lab;
    RGBToLabBytes(s.r, s.g, s.b, lab);
    EXPECT_EQ(lab, s.direct) << int(s.r) << "," << int(s.g) << "," << int(s.b);
  }
}
