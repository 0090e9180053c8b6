/*
 * Checks the fitting and centring of rectangles, the points of a Bezier curve, and three encoders
 * that turn bytes into ASCII85, run-length and Base64 data. The geometry cases compare against
 * small results that can be worked out by hand. The ASCII85 and run-length cases go through
 * helpers that allocate the worst-case length, encode, and cut the buffer to the returned count.
 */
#include <gtest/gtest.h>

#include <string>

#include "imaging/core/PxGeometry.h"

TEST(PxFitSizeKeepRatio, ScalesIntoTheBoxAndKeepsOnePixel) {
  int32_t w = -1, h = -1;
  // The width is the tighter limit: 300 * 100 / 400 = 75.
  PxFitSizeKeepRatio(400, 300, 100, 100, w, h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 75);
  // The exact width would be 10 * 5 / 1000 = 0.05, which is raised to 1 so the image doesn't
  // vanish.
  PxFitSizeKeepRatio(10, 1000, 5, 5, w, h);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 5);
  // An empty source must leave the outputs as they were, which the -7 reveals.
  w = h = -7;
  PxFitSizeKeepRatio(0, 10, 5, 5, w, h);
  EXPECT_EQ(w, -7);
}

TEST(PxFitImageRect, EnlargeShrinkCentreAndFill) {
  TRect r;
  PxFitImageRect(100, 50, 200, 200, 10, 20, false, true, false, false, 0, false, r);
  EXPECT_EQ(r, Rect(10, 20, 110, 70));
  PxFitImageRect(100, 50, 200, 200, 10, 20, true, true, false, false, 0, false, r);
  EXPECT_EQ(r, Rect(10, 20, 210, 120));
  // The scaled image is 200x100, so the spare height of 100 is halved and the top moves from 20 to
  // 70.
  PxFitImageRect(100, 50, 200, 200, 10, 20, true, true, true, true, 0, false, r);
  EXPECT_EQ(r, Rect(10, 70, 210, 170));
  // Filling takes the larger factor, 2 from the height, so the width of 200 runs past the 100
  // available.
  PxFitImageRect(100, 50, 100, 100, 0, 0, true, true, false, false, 0, true, r);
  EXPECT_EQ(r, Rect(0, 0, 200, 100));
  PxFitImageRect(0, 50, 100, 100, 3, 4, true, true, false, false, 0, false, r);
  EXPECT_EQ(r, Rect(3, 4, 0, 0));
  int32_t w = 0, h = 0;
  PxFitImageSize(400, 200, 100, 100, false, false, w, h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 50);
}

TEST(PxCenterImageInRect, CoversTheRectangleCentred) {
  TRect r;
  PxCenterImageInRect(Rect(0, 0, 200, 100), 100, 100, r, 100000, 100000);
  EXPECT_EQ(r, Rect(0, -50, 200, 150));
  // The width is 110 and the scaled image 200, so the left edge is 0 + (110 - 200) / 2 = -45;
  // starting from -10 would give -55.
  PxCenterImageInRect(Rect(-10, 0, 100, 200), 100, 100, r, 100000, 100000);
  EXPECT_EQ(r, Rect(-45, 0, 155, 200));  // the width counts from the unclipped left
}

TEST(PxCalcBezierPoints, EndsOnTheLastControlPoint) {
  std::vector<TPoint> pts;
  PxCalcBezierPoints(Point(0, 0), Point(0, 100), Point(100, 100), Point(100, 0), pts, 4);
  ASSERT_EQ(pts.size(), 4u);
  // (50, 75) is the curve at t = 2/4 and the last entry is t = 1, which fits steps of 1/4 that
  // begin after the start point.
  EXPECT_EQ(pts[1], Point(50, 75));
  EXPECT_EQ(pts[3], Point(100, 0));
}

namespace {
std::string Ascii85(const std::string& in, int32_t* produced = nullptr) {
  std::string out(static_cast<size_t>(PxASCII85MaxLength(static_cast<int64_t>(in.size()))), '\0');
  const uint8_t* src = reinterpret_cast<const uint8_t*>(in.data());
  uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
  int32_t p = 0;
  const int32_t n = PxASCII85Encode(src, static_cast<int32_t>(in.size()), dst, p);
  // The encoder moves both pointers, so its return value has to match the distance written, and
  // the source must end up fully consumed. EXPECT is used because ASSERT needs a function
  // returning void.
  EXPECT_EQ(dst - reinterpret_cast<uint8_t*>(out.data()), n);
  EXPECT_EQ(src - reinterpret_cast<const uint8_t*>(in.data()), static_cast<ptrdiff_t>(in.size()));
  if (produced) *produced = p;
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Rle(const std::string& in) {
  std::string out(static_cast<size_t>(PxRunLengthMaxLength(static_cast<int64_t>(in.size()))), '\0');
  const int32_t n = PxRunLengthEncode(reinterpret_cast<const uint8_t*>(in.data()), static_cast<int32_t>(in.size()),
                                      reinterpret_cast<uint8_t*>(out.data()));
  out.resize(static_cast<size_t>(n));
  return out;
}
}  // namespace

TEST(PxASCII85Encode, GroupsZeroGroupsAndLineBreaks) {
  EXPECT_EQ(Ascii85(std::string(4, '\0')), "z~>\r\n");
  // Only a full group of four zero bytes shortens to z; a lone zero byte gives one character more
  // than its length, hence two.
  EXPECT_EQ(Ascii85(std::string(1, '\0')), "!!~>\r\n");
  EXPECT_EQ(Ascii85(""), "~>\r\n");
  EXPECT_EQ(Ascii85("Man "), "9jqo^~>\r\n");
  int32_t produced = 0;
  const std::string big = Ascii85(std::string(64, '\x01'), &produced);  // 16 groups of 5
  EXPECT_EQ(produced, 80);
  EXPECT_EQ(big.find("\r\n"), 75u);  // the break follows the group that passed 74 characters
  // 80 characters, one inner line break, and the four of the closing mark with its break.
  EXPECT_EQ(big.size(), 80u + 2 + 4);
}

TEST(PxRunLengthEncode, LiteralsAndRuns) {
  // A count byte n announces n + 1 literals, and 0x80 ends the data. The length 7 is passed
  // because the embedded zero would otherwise end the string, and the literal is split so that ABC
  // isn't read as hex digits.
  EXPECT_EQ(Rle("ABCC"), std::string("\x02" "ABC" "\x00" "C" "\x80", 7));
  EXPECT_EQ(Rle(std::string(5, '\x07')), std::string("\xFC\x07\x80", 3));
  EXPECT_EQ(Rle(""), std::string("\x80", 1));
  const std::string runs = Rle(std::string(300, 'x'));  // 128 + 128 + 44
  // A run of n is stored as 257 - n: 128 gives 0x81 and 44 gives 0xD5.
  EXPECT_EQ(runs, std::string("\x81x\x81x\xD5x\x80", 7));
  std::string lit;
  for (int i = 0; i < 200; ++i) lit += static_cast<char>(i);
  const std::string enc = Rle(lit);
  ASSERT_EQ(enc.size(), 200u + 2 + 1);
  EXPECT_EQ(static_cast<uint8_t>(enc[0]), 127);
  // 200 literals split into 128 and 72, so the second count byte, 71, follows at 1 + 128 = 129.
  EXPECT_EQ(static_cast<uint8_t>(enc[129]), 71);
}

TEST(PxWriteBase64Text, PaddingAndLineLengths) {
  auto encode = [](const std::string& in, int32_t lineLength) {
    TMemoryStream src, dst;
    src.WriteBuffer(in.data(), static_cast<int64_t>(in.size()));
    src.SetPosition(0);
    PxWriteBase64Text(src, dst, lineLength);
    return std::string(static_cast<const char*>(dst.Memory()), static_cast<size_t>(dst.Size()));
  };
  EXPECT_EQ(encode("abc", 76), "YWJj\r\n");
  EXPECT_EQ(encode("ab", 76), "YWI=\r\n");
  EXPECT_EQ(encode("a", 76), "YQ==\r\n");
  // Lines break only between groups of four characters, so a limit of 10 yields 12.
  EXPECT_EQ(encode("abcdefghijk", 10), "YWJjZGVmZ2hp\r\nams=\r\n");
  // A line that is exactly full at the end of the data gets one break, not two.
  EXPECT_EQ(encode("abcdef", 8), "YWJjZGVm\r\n");
  EXPECT_EQ(encode("", 76), "");
}
