/*
 * Moves pictures between files and TBitmap, with Qt's readers and writers doing the decoding and
 * encoding. Both loaders go through ReadFrame, which throws instead of handing back a null image,
 * then convert the result to the target bitmap's pixel layout and copy it by rows. Saving wraps
 * the bitmap's memory in a QImage, copies it, sets the resolution and encodes it into a QSaveFile.
 * Nothing is kept between calls.
 */
#include "FormMain_PictureIO.h"

#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <cmath>
#include <cstring>

#include "editor/core/Zarvo_Editor_FileFormats_Defs.h"
#include "imaging/core/PxUtils.h"

namespace {

constexpr double kInchPerMetre = 0.0254;

std::string Ext(const std::string& FileName) { return PxExtractFileExt(FileName, true); }

QImage ReadFrame(const std::string& FileName, int32_t FrameIdx) {
  QImageReader r(QString::fromStdString(FileName));
  r.setAutoTransform(false);  // pictures come in as stored
  if (FrameIdx > 0) r.jumpToImage(FrameIdx);
  QImage img = r.read();
  if (img.isNull())
    throw EInvalidGraphic("Cannot read the picture \"" + FileName + "\": " + r.errorString().toStdString());
  return img;
}

}  // namespace

bool MainIO_IsAlphaPicture(const std::string& FileName) {
  const std::string e = Ext(FileName);
  if (!FileFormat_IsExtension(e, 12, false) && !FileFormat_IsExtension(e, 4, false) &&
      !FileFormat_IsExtension(e, 5, false))
    return false;
  QImageReader r(QString::fromStdString(FileName));
  return r.canRead() && QImage(r.read()).hasAlphaChannel();
}

int32_t MainIO_FrameCount(const std::string& FileName) {
  QImageReader r(QString::fromStdString(FileName));
  const int n = r.imageCount();
  // A count of zero or below, which Qt gives when it cannot tell, becomes 1 too.
  return n > 1 ? n : 1;
}

void MainIO_LoadPictureFrame(TBitmap& Bitmap, const std::string& FileName, int32_t FrameIdx, const std::string&,
                             int32_t& PixPerInch) {
  QImage img = ReadFrame(FileName, FrameIdx);
  // Qt keeps whole dots per metre, so rounding matters: 11811 * 0.0254 is 299.9994, which
  // truncation would turn into 299 instead of 300.
  PixPerInch = img.dotsPerMeterX() > 0 ? static_cast<int32_t>(std::nearbyint(img.dotsPerMeterX() * kInchPerMetre)) : 120;
  if (img.hasAlphaChannel()) {
    // Flattened onto white, as a picture with alpha opens as a plain picture.
    QImage flat(img.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter(&flat).drawImage(0, 0, img);
    img = flat;
  }
  img = img.convertToFormat(QImage::Format_BGR888);
  Bitmap.SetPixelFormat(pf24bit);
  Bitmap.SetSize(img.width(), img.height());
  // Copied row by row because QImage pads its rows to four bytes: five pixels take 15 bytes in a
  // 16-byte row.
  for (int y = 0; y < img.height(); ++y)
    std::memcpy(Bitmap.ScanLine(y), img.constScanLine(y), static_cast<size_t>(img.width()) * 3);
}

void MainIO_LoadPicture32(TBitmap& Bitmap, const std::string& FileName, int32_t Index) {
  const QImage img = ReadFrame(FileName, Index).convertToFormat(QImage::Format_ARGB32);
  Bitmap.SetPixelFormat(pf32bit);
  Bitmap.SetSize(img.width(), img.height());
  for (int y = 0; y < img.height(); ++y)
    std::memcpy(Bitmap.ScanLine(y), img.constScanLine(y), static_cast<size_t>(img.width()) * 4);
}

void MainIO_SavePicture(const TBitmap& Bitmap, const std::string& FileName, int32_t Quality, int32_t PixPerInch) {
  if (Bitmap.PixelFormat() != pf24bit || Bitmap.Empty()) throw EInvalidGraphic("Nothing to save");
  QImage img(Bitmap.Bits(), Bitmap.Width(), Bitmap.Height(), Bitmap.RowBytes(), QImage::Format_BGR888);
  // The inverse of the loader's conversion: 300 per inch gives 11811 per metre, which loads as 300
  // again.
  const int dpm = static_cast<int>(std::nearbyint(PixPerInch / kInchPerMetre));
  QImage copy = img.copy();
  copy.setDotsPerMeterX(dpm);
  copy.setDotsPerMeterY(dpm);
  QSaveFile f(QString::fromStdString(FileName));
  if (!f.open(QIODevice::WriteOnly)) throw EInvalidGraphic("Cannot create the file \"" + FileName + "\"");
  std::string fmt = Ext(FileName);
  if (!fmt.empty()) fmt.erase(0, 1);
  QImageWriter w(&f, QByteArray::fromStdString(fmt).toLower());
  w.setQuality(Quality);
  // The commit replaces the old file, so it runs only after the encoding has succeeded.
  if (!w.write(copy) || !f.commit())
    throw EInvalidGraphic("Cannot write the picture \"" + FileName + "\": " + w.errorString().toStdString());
}
