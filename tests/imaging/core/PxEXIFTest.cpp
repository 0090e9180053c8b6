/*
 * Checks the small helpers behind EXIF reading: conversion between date texts and day numbers,
 * number parsing, header detection, C string functions and the drawing of a 3D frame. Each test
 * calls the helpers directly with fixed values and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/core/PxEXIF.h"
#include "platform/Graphics.h"

TEST(EXIFHelpers, DateTexts) {
  TDateTime v = 0;
  ASSERT_TRUE(PxTryEncodeDateTime(2008, 5, 17, 13, 45, 30, v));
  // Days count from 1899-12-30, and the time of day is the fraction of 86400 seconds.
  EXPECT_NEAR(v, 39585.0 + (13 * 3600 + 45 * 60 + 30) / 86400.0, 1e-9);
  EXPECT_EQ(PxDateTimeToEXIFDate(v), "2008:05:17 13:45:30");
  EXPECT_DOUBLE_EQ(PxEXIFDateToDateTime("2008:05:17 13:45:30"), v);
  EXPECT_DOUBLE_EQ(PxEXIFDateToDateTime("2008-05-17T13-45-30"), v);
  for (const char* bad : {"2008:05:17", "2008:02:30 10:00:00", "2008:05:17 24:00:00", "20x8:05:17 13:45:30", ""})
    EXPECT_EQ(PxEXIFDateToDateTime(bad), 0) << bad;
  EXPECT_EQ(PxDateTimeToEXIFDate(0), "");
  EXPECT_EQ(PxDateTimeToEXIFDate(1.0), "1899:12:31 00:00:00");
  // Before day 0 the whole part counts days back but the fraction still runs forward: -1.5 is one
  // day earlier, at noon.
  EXPECT_EQ(PxDateTimeToEXIFDate(-1.5), "1899:12:29 12:00:00");
  EXPECT_EQ(PxDateTimeToEXIFDate(PxEXIFDateToDateTime("2000:02:29 23:59:59")), "2000:02:29 23:59:59");
}

TEST(EXIFHelpers, NumbersAndHeaders) {
  EXPECT_EQ(PxStrToFloatDefA("3,5", 0), 3.5L);
  EXPECT_EQ(PxStrToFloatDefA("3.5", 0), 3.5L);
  EXPECT_EQ(PxStrToFloatDefA(" -2.25 ", 0), -2.25L);
  EXPECT_EQ(PxStrToFloatDefA("abc", 7), 7.0L);
  EXPECT_EQ(PxStrToFloatDefA("", 7), 7.0L);
  EXPECT_EQ(PxStrToFloatDefW(u"1,25", 0), 1.25L);
  EXPECT_EQ(PxGetWinVersion(), 10);

  EXPECT_TRUE(PxIsEXIFHeader("Exif\0\0", 6));
  EXPECT_FALSE(PxIsEXIFHeader("JFIF\0", 5));
  EXPECT_FALSE(PxIsEXIFHeader("Exif", 4));

  TMemoryStream s;
  std::vector<uint8_t> b(16, 0);
  const uint8_t hdr[] = {'I', 'I', 42, 0, 8, 0, 0, 0};
  b.insert(b.end(), hdr, hdr + 8);
  // Pads the stream to 40 bytes, so that the directory offset of 8 points inside it.
  b.resize(40, 0);
  s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  s.SetPosition(3);
  // The result is relative to the starting position: the header at 16, searched from 3, gives 13.
  // The position itself is left unchanged.
  EXPECT_EQ(PxFindTIFFHeader(s), 13);
  EXPECT_EQ(s.Position(), 3);
  s.SetPosition(0);
  EXPECT_EQ(PxFindTIFFHeader(s), 16);
  // A first-directory offset beyond the stream is no header; nor is a header cut short.
  const uint8_t far[] = {'M', 'M', 0, 42, 0x7F, 0, 0, 0, 'I', 'I', 42, 0};
  TMemoryStream f;
  f.WriteBuffer(far, sizeof far);
  f.SetPosition(0);
  EXPECT_EQ(PxFindTIFFHeader(f), -1);

  char buf[16];
  PxStrPCopy(buf, "a.b.c");
  EXPECT_EQ(PxStrLen(buf), 5u);
  EXPECT_EQ(PxStrRScan(buf, '.') - buf, 3);
  EXPECT_EQ(PxStrScan(buf, '.') - buf, 1);
  EXPECT_EQ(PxStrScan(buf, 'x'), nullptr);
}

TEST(EXIFHelpers, ThreeDFrame) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(10, 10);
  b.Canvas()->Brush()->SetColor(clWhite);
  b.Canvas()->FillRect(TRect{0, 0, 10, 10});
  // A width other than 1, so the last check shows that the frame sets the pen to 1 and leaves it
  // there.
  b.Canvas()->Pen()->SetWidth(3);
  PxDraw3DFrame(b.Canvas(), 1, 1, 8, 8, clRed, clBlue);
  EXPECT_EQ(b.Canvas()->Pixels(1, 5), clRed);   // left edge
  EXPECT_EQ(b.Canvas()->Pixels(5, 1), clRed);   // top edge
  EXPECT_EQ(b.Canvas()->Pixels(5, 8), clBlue);  // bottom edge
  EXPECT_EQ(b.Canvas()->Pixels(8, 5), clBlue);  // right edge
  EXPECT_EQ(b.Canvas()->Pixels(5, 5), clWhite);
  EXPECT_EQ(b.Canvas()->Pen()->Width(), 1);
}
