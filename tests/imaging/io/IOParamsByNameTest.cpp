/*
 * Exercises access to imaging parameters by name, where each value goes in and comes out as text.
 * SetProperty finds the entry for a name, parses the text for that entry's kind and passes it on,
 * so linked fields follow; GetProperty turns the stored value back into text. The tests check each
 * result through the typed getters too, since a matching text alone would not prove that the right
 * field was written. They also fix what happens to unknown names, unparsable text, read-only
 * entries and bad palette indexes.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>

#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxFileFormats.h"

TEST(IOParamsByName, RoundTripPerKind) {
  TIOParamsVals p(nullptr);
  struct Case {
    const char* Name;
    const char* Value;
    const char* Back;
  };
  const Case cases[] = {
      {"jpeg_quality", "42", "42"},                          // integer
      {"TIFF_COMPRESSION", "5", "5"},                        // enumeration by ordinal
      {"PNG_INTERLACED", "true", "1"},                       // Boolean
      {"GIF_TRANSPARENT", "t", "1"},                         // Boolean under another name
      {"J2000_RATE", "0,5", "0.5"},                          // Double, either separator
      {"TGA_GAMMA", "1.8", "1.8"},
      {"GIF_BACKGROUND", "10,20,30", "10,20,30"},            // colour
      {"PDF_TITLE", "Caf\xC3\xA9", "Caf\xC3\xA9"},           // 8-bit text
      {"EXIF_XPTITLE", "\xE2\x82\xAC title", "\xE2\x82\xAC title"},  // wide text
      {"EXIF_ISOSPEEDRATINGS1", "400", "400"},               // array element
      {"EXIF_WHITEPOINT0", "0.3127", "0.3127"},
      {"IMAGEINDEX", "3", "3"},
  };
  for (const Case& c : cases) {
    p.SetProperty(c.Name, c.Value);
    EXPECT_EQ(p.GetProperty(c.Name), c.Back) << c.Name;
  }
  EXPECT_EQ(p.TIFF_Compression(), ioTIFF_LZW);
  // The text "10,20,30" lists the colour in the reverse of the struct's member order, hence 30,
  // 20, 10 here.
  EXPECT_EQ(p.GIF_Background(), (TRGB{30, 20, 10}));
  EXPECT_EQ(p.CUR_ImageIndex(), 3);  // the name goes through the shared setter
  EXPECT_EQ(p.GetEXIF_ISOSpeedRatings(1), 400);
}

TEST(IOParamsByName, UnparsableValuesGiveTheEntryDefault) {
  TIOParamsVals p(nullptr);
  p.SetProperty("exif_flash", "16");
  EXPECT_EQ(p.EXIF_Flash(), 16);
  EXPECT_GE(p.EXIF_Tags()->IndexOf(37385), 0);
  // Text that is no number gives -1, the value that marks Flash as unset, so its tag 37385 also
  // leaves the list.
  p.SetProperty("exif_flash", "bright");
  EXPECT_EQ(p.EXIF_Flash(), -1);
  EXPECT_LT(p.EXIF_Tags()->IndexOf(37385), 0);
  p.SetProperty("SAMPLESPERPIXEL", "x");
  EXPECT_EQ(p.SamplesPerPixel(), 8);
  p.SetProperty("PS_PAPERHEIGHT", "");
  EXPECT_EQ(p.PS_PaperHeight(), 842);
  p.SetProperty("HDP_IMAGEQUALITY", "good");
  EXPECT_DOUBLE_EQ(p.HDP_ImageQuality(), 0.9);
  // The entry's default is separate from the object's own: a new object has a gamma of 2.2, but
  // bad text gives 0.
  p.SetProperty("TGA_GAMMA", "good");
  EXPECT_DOUBLE_EQ(p.TGA_Gamma(), 0.0);
  p.SetProperty("TIFF_COMPRESSION", "99");  // no such compression
  EXPECT_EQ(p.TIFF_Compression(), ioTIFF_UNCOMPRESSED);
  p.SetProperty("GIF_TRANSPCOLOR", "red");
  EXPECT_EQ(p.GIF_TranspColor(), (TRGB{0, 0, 0}));
}

TEST(IOParamsByName, NamesAndSideEffects) {
  TIOParamsVals p(nullptr);
  // Names must match the table's own spelling, which is the one used in the next lines; letter
  // case does not matter.
  EXPECT_EQ(p.GetProperty("TIFF_PHOTOMETINTERPRET"), "INVALID PROPERTY");
  EXPECT_EQ(p.GetProperty("TIFF_PHOTOMETINTEPRETSTR"), "RGB");
  p.SetProperty("TIFF_PHOTOMETINTEPRET", "5");
  EXPECT_EQ(p.GetProperty("tiff_photometintepretstr"), "CMYK");
  EXPECT_EQ(p.GetProperty("TIFF_COMPRESSIONSTR"), "UNCOMPRESSED");
  // The changed text below shows that the write reached TIFF_COMPRESSION in spite of the tab
  // inside the name.
  p.SetProperty("TIFF_COMP\tRESSION", "11");
  EXPECT_EQ(p.GetProperty("TIFF_COMPRESSIONSTR"), "UNKNOWN");
  p.SetProperty("NO_SUCH_NAME", "1");  // ignored

  p.SetProperty("DPIX", "300");
  EXPECT_DOUBLE_EQ(p.EXIF_XResolution(), 300.0);
  p.SetProperty("EXIF_XRESOLUTION", "72.5");
  EXPECT_EQ(p.DpiX(), 72);
  // 45 degrees and 30 minutes make 45 + 30/60 = 45.5, and the reference S makes it negative.
  // Seconds that were not set add nothing.
  p.SetEXIF_GPSLatitudeRef("S");
  p.SetEXIF_GPSLatitudeDegrees(45);
  p.SetEXIF_GPSLatitudeMinutes(30);
  EXPECT_EQ(p.GetProperty("EXIF_GPSLATITUDE"), "-45.5");
  p.SetProperty("PDF_AUTHOR", "two\r\nlines");
  EXPECT_EQ(p.PDF_Author(), "twolines");

  // Read-only names are not written.
  p.SetProperty("FILENAME", "x.png");
  p.SetProperty("FILETYPE", "3");
  EXPECT_EQ(p.FileName(), "");
  EXPECT_EQ(p.GetProperty("FILETYPE"), "0");

  // Palette entries by index; outside the palette nothing is read or written.
  p.AllocColorMap(2);
  p.SetProperty("COLORMAPITEM1", "1,2,3");
  EXPECT_EQ(p.GetProperty("COLORMAPITEM1"), "1,2,3");
  EXPECT_EQ(p.GetProperty("COLORMAPCOUNT"), "2");
  p.SetProperty("COLORMAPITEM9", "1,2,3");
  EXPECT_EQ(p.GetProperty("COLORMAPITEM9"), "0,0,0");
  EXPECT_EQ(p.GetProperty("COLORMAPITEMx"), "0,0,0");
}

TEST(IOParamsByName, OwnerAbortingAndFileTypeText) {
  BuildFormatRegistry();
  TPixoIO io;
  TIOParamsVals& p = *io.Params();
  // The flag is passed on to the owning TPixoIO; an object without an owner reads as "0", as the
  // end of the test shows.
  p.SetProperty("ABORTING", "1");
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(p.GetProperty("aborting"), "1");
  p.SetFileType(iofmtPNG);
  EXPECT_EQ(p.GetProperty("FILETYPESTR"), "Portable Network Graphics (PNG)");
  TIOParamsVals alone(nullptr);
  EXPECT_EQ(alone.GetProperty("ABORTING"), "0");
}

TEST(IOParamsByName, DateInTheLocaleForm) {
  TIOParamsVals p(nullptr);
  const QDate d(2020, 2, 29);
  // The expected text comes from the same system locale, so the test holds on machines with other
  // date forms. Only texts are compared: a two-digit year passes whether it is read as 1920 or
  // 2020, both leap years.
  const std::string text = QLocale::system().toString(d, QLocale::ShortFormat).toStdString();
  p.SetProperty("TGA_DATE", text);
  EXPECT_EQ(p.GetProperty("TGA_DATE"), text);
  // Unlike numbers and colours, a date that can't be parsed leaves the old value in place.
  const double before = p.TGA_Date();
  p.SetProperty("TGA_DATE", "not a date");
  EXPECT_EQ(p.TGA_Date(), before);
}
