/*
 * Tests the parameter object in memory: its defaults, its linked setters, and the values it
 * derives from what is stored. Many fields are views of one setting, so writing one format's field
 * must move the general one and often those of other formats. The EXIF setters also keep a list of
 * the tags that are present, which resets and copies have to keep in step. Further tests cover
 * copying between objects, descriptive texts, frame delays, GPS positions, dates and IPTC text.
 * Some defaults, and the thumbnail, come from the bitmap of an owning TPixoIO; objects made with a
 * null owner do without.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxUtils.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxFileFormats.h"

TEST(IOParams, DefaultsWithoutOwner) {
  TIOParamsVals p(nullptr);
  EXPECT_EQ(p.JPEG_Quality(), 86);
  EXPECT_EQ(p.TIFF_JPEGQuality(), 80);
  EXPECT_EQ(p.PNG_Compression(), 5);
  EXPECT_EQ(p.PCX_Version(), 5);
  EXPECT_EQ(p.TIFF_PageNumber(), -1);
  EXPECT_EQ(p.TIFF_SubIndex(), -1);
  EXPECT_EQ(p.PS_Title(), "No Title");
  EXPECT_DOUBLE_EQ(p.TGA_Gamma(), 2.2);
  EXPECT_DOUBLE_EQ(p.J2000_Rate(), 0.07);
  EXPECT_DOUBLE_EQ(p.HDP_ImageQuality(), 0.9);
  EXPECT_DOUBLE_EQ(p.RAW_Gamma(), 0.6);
  EXPECT_EQ(p.ICO_Sizes[0].cx, 64);
  EXPECT_EQ(p.ICO_Sizes[0].cy, 64);
  EXPECT_EQ(p.ICO_Sizes[1].cx, 0);
  EXPECT_EQ(p.ICO_BitCount[0], 8);
  EXPECT_EQ(p.GIF_Version(), "GIF89a");
  EXPECT_EQ(p.GIF_Action(), ioGIF_DrawBackground);
  EXPECT_TRUE(p.TGA_Compressed());
  EXPECT_TRUE(p.PSD_ReplaceLayers());
  EXPECT_TRUE(p.RAW_QuickInterpolate());
  EXPECT_EQ(p.ICO_Background(), (TRGB{255, 255, 255}));
  EXPECT_EQ(p.Width(), 0);
  EXPECT_EQ(p.DpiX(), 0);
  // Each EXIF field has its own value for "not set", such as -1 here and -1000 for the brightness.
  // Fields holding it are not listed, which is why the tag count below is 0.
  EXPECT_EQ(p.EXIF_Flash(), -1);
  EXPECT_DOUBLE_EQ(p.EXIF_BrightnessValue(), -1000.0);
  EXPECT_DOUBLE_EQ(p.GetEXIF_WhitePoint(1), -1.0);
  EXPECT_EQ(p.EXIF_Tags()->Count(), 0);
  // The Opt getter reports a missing profile as null, whereas InputICCProfile creates it on first
  // use.
  EXPECT_EQ(p.InputICCProfileOpt(), nullptr);
  EXPECT_GT(p.TGA_Date(), 40000.0);  // today
  // A whole number, so the date carries no time of day.
  EXPECT_EQ(p.TGA_Date(), std::floor(p.TGA_Date()));
}

TEST(IOParams, DefaultsFromTheOwner) {
  TPxBitmap bmp(7, 5, px24RGB);
  auto io = TPixoIO::CreateFromBitmap(&bmp);
  // The size comes from the owner's 7 by 5 bitmap; the objects without an owner above have a width
  // and a resolution of 0.
  io->Params()->SetDefaultParams();
  EXPECT_EQ(io->Params()->Width(), 7);
  EXPECT_EQ(io->Params()->Height(), 5);
  EXPECT_EQ(io->Params()->DpiX(), 300);
  EXPECT_DOUBLE_EQ(io->Params()->EXIF_XResolution(), 0.0);  // the EXIF reset comes after
}

TEST(IOParams, SharedSetters) {
  TIOParamsVals p(nullptr);
  // The image index is one setting under many names, so any of its setters moves them all.
  p.SetGIF_ImageIndex(3);
  for (int32_t v : {p.ImageIndex(), p.TIFF_ImageIndex(), p.DCX_ImageIndex(), p.ICO_ImageIndex(), p.CUR_ImageIndex()})
    EXPECT_EQ(v, 3);
  p.SetAVI_FrameCount(10);
  for (int32_t v : {p.ImageCount(), p.TIFF_ImageCount(), p.GIF_ImageCount(), p.MEDIAFILE_FrameCount()}) EXPECT_EQ(v, 10);
  p.SetGetThumbnail(true);
  EXPECT_TRUE(p.JPEG_GetExifThumbnail());
  EXPECT_TRUE(p.RAW_GetExifThumbnail());
  // The link is not symmetric: the general setter switches both formats, while the JPEG setter
  // changes its own flag and the general one but leaves RAW alone.
  p.SetJPEG_GetExifThumbnail(false);
  EXPECT_FALSE(p.GetThumbnail());
  EXPECT_TRUE(p.RAW_GetExifThumbnail());
  p.SetEnableAdjustOrientation(true);
  EXPECT_TRUE(p.TIFF_EnableAdjustOrientation());
  EXPECT_TRUE(p.JPEG_EnableAdjustOrientation());
  p.SetEXIF_Orientation(6);
  EXPECT_EQ(p.TIFF_Orientation(), 6);
  p.SetTIFF_Orientation(3);
  EXPECT_EQ(p.EXIF_Orientation(), 3);
  // The integer resolution is cut, not rounded, so 299.7 gives 299, while the EXIF field keeps the
  // exact value.
  p.SetEXIF_XResolution(299.7);
  EXPECT_EQ(p.DpiX(), 299);
  EXPECT_DOUBLE_EQ(p.EXIF_XResolution(), 299.7);
  // The whole resolution the EXIF value already is (rounded or cut) leaves it exact; another
  // replaces it.
  p.SetDpiX(300);
  EXPECT_DOUBLE_EQ(p.EXIF_XResolution(), 299.7);
  // 301 is neither the cut value 299 nor the rounded 300, so it counts as a new resolution and
  // overwrites 299.7.
  p.SetDpiX(301);
  EXPECT_DOUBLE_EQ(p.EXIF_XResolution(), 301.0);
  p.SetEXIF_YResolution(1e30);  // out of the integer range: no overflow
  EXPECT_EQ(p.DpiY(), 2147483647);
  p.SetDpi(72);
  EXPECT_EQ(p.DpiY(), 72);
  EXPECT_DOUBLE_EQ(p.EXIF_YResolution(), 72.0);
}

TEST(IOParams, EXIFTagBookkeeping) {
  TIOParamsVals p(nullptr);
  p.SetEXIF_Flash(16);
  p.SetEXIF_ExifImageWidth(640);
  // A second write to the same field must not list its tag again: the count stays at 2, not 3.
  p.SetEXIF_Flash(24);
  EXPECT_EQ(p.EXIF_Tags()->Count(), 2);
  EXPECT_GE(p.EXIF_Tags()->IndexOf(37385), 0);
  p.SetEXIF_Flash(-1);
  EXPECT_LT(p.EXIF_Tags()->IndexOf(37385), 0);
  p.SetEXIF_ExifImageWidth(0);
  // Writing the unset value to a field that was never listed adds no tag.
  p.SetEXIF_BrightnessValue(-1000.0);
  EXPECT_EQ(p.EXIF_Tags()->Count(), 0);
  p.SetEXIF_CompressedBitsPerPixel(2.0);
  EXPECT_GE(p.EXIF_Tags()->IndexOf(37122), 0);
  p.ResetEXIF();
  EXPECT_EQ(p.EXIF_Tags()->Count(), 0);
  EXPECT_DOUBLE_EQ(p.EXIF_CompressedBitsPerPixel(), 0.0);
}

TEST(IOParams, ResetEXIFDropsOnlyTheFirstExifBlock) {
  TIOParamsVals p(nullptr);
  // The array holds zero bytes, so its length of 8 is passed explicitly: "Exif", two zeros and
  // "MM". A string length would stop after four.
  const char exif[] = "Exif\0\0MM";
  TPxMarkerList& m = *p.JPEG_MarkerList();
  m.AddMarker(0xE0, "JFIF", 4);
  m.AddMarker(0xE1, exif, 8);
  // The type 0xE1 is also used for other data, so the reset has to look at the content and not
  // just at the marker type.
  m.AddMarker(0xE1, "http://ns", 9);
  m.AddMarker(0xE1, exif, 8);
  p.ResetEXIF();
  // One of the two EXIF blocks is gone, and the others keep their order; the later block has moved
  // from index 3 to 2.
  ASSERT_EQ(m.Count(), 3);
  EXPECT_EQ(m.MarkerType(0), 0xE0);
  EXPECT_EQ(std::memcmp(m.MarkerData(1), "http", 4), 0);
  EXPECT_EQ(std::memcmp(m.MarkerData(2), "Exif", 4), 0);
}

TEST(IOParams, ResetInfoKeepsOptions) {
  TIOParamsVals p(nullptr);
  p.SetJPEG_Quality(50);
  p.SetTIFF_PageName("page");
  p.IPTC_Info()->AddStringItem(2, 5, "t");
  // Calling these getters creates the objects, so the reset has something to remove.
  p.InputICCProfile();
  p.ImagingAnnot();
  p.SetXMP_Info("<x/>");
  p.ResetInfo();
  EXPECT_EQ(p.ImagingAnnotOpt(), nullptr);
  EXPECT_EQ(p.JPEG_Quality(), 50);
  EXPECT_EQ(p.TIFF_PageName(), "");
  EXPECT_EQ(p.IPTC_Info()->Count(), 0);
  EXPECT_EQ(p.InputICCProfileOpt(), nullptr);
  EXPECT_EQ(p.XMP_Info(), "");
}

TEST(IOParams, AssignCopiesEverythingInItsOwnMemory) {
  TIOParamsVals a(nullptr);
  TRGB* map = a.AllocColorMap(256);
  for (int i = 0; i < 256; ++i) map[i] = TRGB{uint8_t(i), uint8_t(255 - i), 7};
  a.SetFileName("a.png");
  // The two axes differ, so a copy that sets both from a single value would be noticed.
  a.SetDpiX(300);
  a.SetDpiY(150);
  a.ResetEXIF();  // unset EXIF resolutions must not take the resolution with them
  a.SetTIFF_ImageIndex(4);
  a.SetCUR_ImageIndex(2);  // the shared setter: every index is 2 now
  a.SetImageCount(9);
  a.SetEXIF_Make("Cam");
  a.SetEXIF_Flash(1);
  a.SetEXIF_GPSDestLatitudeRef("N");
  a.SetEXIF_GPSLatitudeRef("S");
  a.SetEXIF_Bitmap(std::make_unique<TPxBitmap>(4, 3, px24RGB));
  a.GIF_Comments()->Add("c");
  a.OutputICCProfile();
  a.SetXMP_Info("<x/>");
  a.SetJPEG_WarningTot(5);

  a.ImagingAnnot();

  TIOParamsVals b(nullptr);
  // The source has no input profile, so this one must disappear: Assign replaces the target's
  // state and does not merge into it.
  b.InputICCProfile();
  b.Assign(a);
  ASSERT_NE(b.ImagingAnnotOpt(), nullptr);
  // The copied annotations must point to their new owner; the old pointer would refer to an object
  // that may be destroyed first.
  EXPECT_EQ(b.ImagingAnnotOpt()->Parent(), &b);
  ASSERT_EQ(b.ColorMapCount(), 256);
  EXPECT_NE(b.ColorMap(), a.ColorMap());
  // Entry 200 is {200, 55, 7}, and the pointer check above shows that it is read from a separate
  // array.
  EXPECT_EQ(b.ColorMap()[200], map[200]);
  EXPECT_EQ(b.FileName(), "a.png");
  EXPECT_EQ(b.DpiX(), 300);
  EXPECT_EQ(b.DpiY(), 150);
  EXPECT_EQ(b.TIFF_ImageIndex(), 2);
  EXPECT_EQ(b.ImageCount(), 9);
  EXPECT_EQ(b.EXIF_Make(), "Cam");
  EXPECT_GE(b.EXIF_Tags()->IndexOf(37385), 0);
  EXPECT_EQ(b.EXIF_GPSDestLatitudeRef(), "N");
  ASSERT_NE(b.EXIF_Bitmap(), nullptr);
  EXPECT_NE(b.EXIF_Bitmap(), a.EXIF_Bitmap());
  EXPECT_EQ(b.EXIF_Bitmap()->Width(), 4);
  EXPECT_EQ(b.GIF_Comments()->Count(), 1);
  EXPECT_EQ(b.InputICCProfileOpt(), nullptr);
  ASSERT_NE(b.OutputICCProfileOpt(), nullptr);
  EXPECT_NE(b.OutputICCProfileOpt(), a.OutputICCProfileOpt());
  EXPECT_EQ(b.OutputICCProfileOpt()->RawLength(), a.OutputICCProfileOpt()->RawLength());
  EXPECT_EQ(b.XMP_Info(), "<x/>");
  // The warning count is the exception: it is not carried over to the copy.
  EXPECT_NE(b.JPEG_WarningTot(), 5);
}

TEST(IOParams, CompressionInfoOnly) {
  TIOParamsVals a(nullptr), b(nullptr);
  a.SetJPEG_Quality(40);
  a.SetTIFF_Compression(ioTIFF_LZW);
  // Set only as a counter-check: the file name is no compression setting and must not be copied.
  a.SetFileName("x");
  b.AssignCompressionInfo(a);
  EXPECT_EQ(b.JPEG_Quality(), 40);
  EXPECT_EQ(b.TIFF_Compression(), ioTIFF_LZW);
  EXPECT_EQ(b.FileName(), "");
}

TEST(IOParams, FileTypeText) {
  BuildFormatRegistry();
  TIOParamsVals p(nullptr);
  p.SetFileType(iofmtJPEG);
  p.SetJPEG_ColorSpace(ioJPEG_GRAYLEV);
  EXPECT_EQ(p.FileTypeStr(), "JPEG Bitmap (JPG) Gray level");
  p.SetJPEG_ColorSpace(ioJPEG_RGB);
  EXPECT_EQ(p.FileTypeStr(), "JPEG Bitmap (JPG)");
  p.SetFileType(iofmtTIFF);
  p.SetTIFF_Compression(ioTIFF_OLDJPEG);
  EXPECT_EQ(p.FileTypeStr(), "TIFF Bitmap (TIF) Jpeg v.5");
  p.SetTIFF_Compression(ioTIFF_UNKNOWN);
  EXPECT_EQ(p.FileTypeStr(), "TIFF Bitmap (TIF)");
  // No compression is set for this format; the suffix comes from the default, which is compressed.
  p.SetFileType(iofmtTGA);
  EXPECT_EQ(p.FileTypeStr(), "Targa Bitmap (TGA) Compressed");
  p.SetFileType(iofmtRAW);
  p.SetRAW_Camera("Nikon");
  EXPECT_EQ(p.FileTypeStr(), "Camera RAW (CRW) (Nikon)");
  // A type number without a registered format gives empty text instead of an error.
  p.SetFileType(77);
  EXPECT_EQ(p.FileTypeStr(), "");
}

TEST(IOParams, FrameDelay) {
  TIOParamsVals p(nullptr);
  p.SetFileType(iofmtGIF);
  p.SetGIF_DelayTime(7);
  // GIF counts in hundredths of a second and the result is in milliseconds, so 7 becomes 70.
  EXPECT_EQ(p.ImageDelayTime(), 70);
  p.SetFileType(iofmtAVI);
  p.SetAVI_FrameDelayTime(40.5);
  EXPECT_EQ(p.ImageDelayTime(), 40);  // halves to even
  p.SetFileType(iofmtPNG);
  EXPECT_EQ(p.ImageDelayTime(), 0);
  p.SetFileType(iofmtDICOM);
  auto add = [&](uint16_t g, uint16_t e, const char* v) {
    const int32_t n = static_cast<int32_t>(std::strlen(v));
    // The extra byte holds the terminating zero, which the length passed to AddTag leaves out.
    auto data = std::make_unique<uint8_t[]>(static_cast<size_t>(n) + 1);
    std::memcpy(data.get(), v, static_cast<size_t>(n) + 1);
    p.DICOM_Tags()->AddTag(g, e, "IS", std::move(data), n, nullptr);
  };
  // A frame time is used directly and cut to whole milliseconds, with the padding blank ignored.
  add(0x0018, 0x1063, "33.9 ");
  EXPECT_EQ(p.ImageDelayTime(), 33);
  // Two DICOM rates follow, and each one outranks what was added before it. A rate is turned into
  // a delay: 1000 / 25 = 40, then 1000 / 3 = 333. The earlier tags stay in the list, so the
  // results show the order of preference.
  add(0x0008, 0x2144, "25");
  EXPECT_EQ(p.ImageDelayTime(), 40);
  add(0x0018, 0x0040, "3 ");
  EXPECT_EQ(p.ImageDelayTime(), 333);
}

TEST(IOParams, GPSPosition) {
  TIOParamsVals p(nullptr);
  // The sign goes into the reference letter and the parts stay positive: -33.5 becomes S, 33
  // degrees and 30 minutes.
  p.SetEXIF_GPSLatitude(-33.5);
  EXPECT_EQ(p.EXIF_GPSLatitudeRef(), "S");
  EXPECT_DOUBLE_EQ(p.EXIF_GPSLatitudeDegrees(), 33);
  EXPECT_DOUBLE_EQ(p.EXIF_GPSLatitudeMinutes(), 30);
  EXPECT_NEAR(p.EXIF_GPSLatitudeSeconds(), 0, 1e-9);
  EXPECT_DOUBLE_EQ(p.EXIF_GPSLatitude(), -33.5);
  p.SetEXIF_GPSLongitude(12.25);
  EXPECT_EQ(p.EXIF_GPSLongitudeRef(), "E");
  EXPECT_DOUBLE_EQ(p.EXIF_GPSLongitude(), 12.25);
  // Changing only the letter flips the sign of the position; the stored parts stay the same.
  p.SetEXIF_GPSLongitudeRef("W");
  EXPECT_DOUBLE_EQ(p.EXIF_GPSLongitude(), -12.25);

  TIOParamsVals q(nullptr);
  // Without any part set, the text is empty and does not show a position of zero.
  EXPECT_EQ(q.EXIF_GPSLatitude_Str(), "");
  q.SetEXIF_GPSLatitudeDegrees(10);
  q.SetEXIF_GPSLatitudeMinutes(20.5);
  // The reference is given with a blank, a lower-case letter and a zero byte, and must still show
  // as N.
  q.SetEXIF_GPSLatitudeRef(std::string(" n\0", 3));
  // The text uses the current decimal separator, so it is fixed here to keep 12.5 below
  // independent of the system.
  PxSetDecimalSeparator('.');
  // With no seconds set, the half minute is shown as 30 seconds; once seconds are set, they are
  // shown as given.
  EXPECT_EQ(q.EXIF_GPSLatitude_Str(), "10\xC2\xB0 20' 30\" N");
  q.SetEXIF_GPSLatitudeSeconds(12.5);
  EXPECT_EQ(q.EXIF_GPSLatitude_Str(), "10\xC2\xB0 20' 12.5\" N");
}

TEST(IOParams, EXIFDates) {
  TIOParamsVals p(nullptr);
  TDateTime d = 0;
  ASSERT_TRUE(PxTryEncodeDateTime(2015, 4, 10, 12, 30, 45, d));
  p.SetEXIF_DateTime2(d);
  EXPECT_EQ(p.EXIF_DateTime(), "2015:04:10 12:30:45");
  EXPECT_NEAR(p.EXIF_DateTime2(), d, 1e-9);
  // Zero stands for no date and gives empty text, and text that can't be read gives zero in turn.
  p.SetEXIF_DateTimeOriginal2(0);
  EXPECT_EQ(p.EXIF_DateTimeOriginal(), "");
  p.SetEXIF_DateTimeDigitized("2015:04:1x 12:30:45");
  EXPECT_EQ(p.EXIF_DateTimeDigitized2(), 0.0);
}

TEST(IOParams, IPTCText) {
  TIOParamsVals p(nullptr);
  // Field 25 holds one item per keyword: the text is split at commas, blanks are trimmed and the
  // empty piece is dropped, which leaves three. Reading joins them with a comma and a blank.
  p.WriteIPTCField(2, 25, " a , b,, c ");
  EXPECT_EQ(p.IPTC_Info()->Count(), 3);
  EXPECT_EQ(p.ReadIPTCField(2, 25), "a, b, c");
  TStringList l;
  p.ReadIPTCField(2, 25, l);
  EXPECT_EQ(l.Count(), 3);

  // The 13 bytes include two zeros at the end, which reading drops, while the line break becomes a
  // blank.
  p.IPTC_Info()->AddStringItem(2, 120, std::string("line1\rline2\0\0", 13));
  p.IPTC_Info()->AddStringItem(2, 120, "second");
  EXPECT_EQ(p.ReadIPTCField(2, 120), "line1 line2");
  // For this field, reading and writing deal with the first item only. Empty text deletes that
  // item, so the second one comes forward.
  p.WriteIPTCField(2, 120, "");
  EXPECT_EQ(p.ReadIPTCField(2, 120), "second");
  p.WriteIPTCField(2, 120, "caf\xC3\xA9");  // stored in Windows-1252, read back as UTF-8
  EXPECT_EQ(p.GetIPTC_Photoshop(120), "caf\xC3\xA9");
  p.IPTC_Info()->AddStringItem(2, 120, "again");
  // Clearing removes every item of the field, here both the rewritten one and "again".
  p.ClearIPTCField(2, 120);
  EXPECT_EQ(p.IPTC_Info()->IndexOf(2, 120), -1);
  p.SetIPTC_Photoshop(5, "Title");
  EXPECT_EQ(p.ReadIPTCField(2, 5), "Title");
}

TEST(IOParams, EXIFThumbnailFromTheOwner) {
  TPxBitmap bmp(8, 4, px24RGB);
  // One colour throughout, so the resampling can't change it and the pixel can be compared
  // exactly. The low byte of the fill value ends up in the last member of TRGB.
  bmp.Fill(0x0000FF);
  auto io = TPixoIO::CreateFromBitmap(&bmp);
  io->Params()->UpdateEXIFThumbnail(4, 2, rfFastLinear);
  ASSERT_NE(io->Params()->EXIF_Bitmap(), nullptr);
  EXPECT_EQ(io->Params()->EXIF_Bitmap()->Width(), 4);
  // Column 3 of row 1 is the last pixel of the 4 by 2 thumbnail, so the picture must be filled to
  // its end.
  EXPECT_EQ(io->Params()->EXIF_Bitmap()->GetPixels_px24RGB(3, 1), (TRGB{0, 0, 255}));
}
