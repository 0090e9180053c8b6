/*
 * Reads, writes and draws a list of annotation marks kept in a binary record format. A buffer is
 * an 8-byte header followed by records: an attributes record opens a mark, and the named blocks
 * after it carry its picture, points or text. Loading gathers these blocks by name and builds the
 * mark when the next attributes record or the end of the buffer is reached; saving writes the same
 * layout. The number in uType decides throughout which blocks a mark has and how it is painted.
 * Drawing copies the target's rows into a QImage, paints the marks in list order and copies the
 * rows back.
 */
#include "PxAnnot.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "PxAnnotImage.h"
#include "PxBitmap.h"
#include "PxSettings.h"
#include "PxUtils.h"

namespace {

// Builds the number byte by byte, so neither alignment nor the machine's byte order matters. The
// shifts are done unsigned to keep the top bit out of signed overflow; FF FF FF FF gives -1.
int32_t LE32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

// The inverse of LE32, lowest byte first: 0x01020304 is stored as 04 03 02 01.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void Add32(std::vector<uint8_t>& v, uint32_t x) {
  uint8_t b[4];
  Put32(b, x);
  v.insert(v.end(), b, b + 4);
}

using TBlocks = std::map<std::string, std::vector<uint8_t>>;

// A named block: type, record size 12, the 8-byte name, the data size, the data.
void AddNamedBlock(std::vector<uint8_t>& v, int32_t Type, const char* Name, const std::vector<uint8_t>& Data) {
  // The record size of 12 covers the name and the size field, not the data. "OiIndex" with the
  // text "1" takes 4 + 4 + 8 + 4 + 2 = 22 bytes.
  Add32(v, static_cast<uint32_t>(Type));
  Add32(v, 12);
  // The name field holds up to 8 characters, zero-padded, without a terminator when full.
  char name[8] = {};
  std::memcpy(name, Name, std::min<size_t>(std::strlen(Name), sizeof name));
  v.insert(v.end(), name, name + 8);
  Add32(v, static_cast<uint32_t>(Data.size()));
  v.insert(v.end(), Data.begin(), Data.end());
}

// The closing zero is part of the block and counts in its size: "0" gives 2 bytes.
std::vector<uint8_t> ZText(const std::string& S) {
  std::vector<uint8_t> d(S.begin(), S.end());
  d.push_back(0);
  return d;
}

// These two tests decide which named block is read and written for a mark: text for 7 to 10,
// points for 3 and 4.
bool IsTextKind(int32_t t) { return t >= 7 && t <= 10; }
bool IsLineKind(int32_t t) { return t == 3 || t == 4; }

}  // namespace

// Reads at fixed offsets, so the layout of the struct in memory does not matter. The caller must
// have checked that PxAnnotAttributesSize bytes are there.
void PxAnnotReadAttributes(const uint8_t* b, OIAN_MARK_ATTRIBUTES& A) {
  A.uType = LE32(b);
  A.lrBounds = TRect{LE32(b + 4), LE32(b + 8), LE32(b + 12), LE32(b + 16)};
  std::memcpy(A.rgbColor1, b + 20, 4);
  std::memcpy(A.rgbColor2, b + 24, 4);
  A.bHighlighting = LE32(b + 28);
  A.bTransparent = LE32(b + 32);
  A.uLineSize = static_cast<uint32_t>(LE32(b + 36));
  A.uReserved1 = static_cast<uint32_t>(LE32(b + 40));
  A.uReserved2 = static_cast<uint32_t>(LE32(b + 44));
  TPxAnnotLogFont& f = A.lfFont;
  f.lfHeight = LE32(b + 48);
  f.lfWidth = LE32(b + 52);
  f.lfEscapement = LE32(b + 56);
  f.lfOrientation = LE32(b + 60);
  f.lfWeight = LE32(b + 64);
  f.lfItalic = b[68];
  f.lfUnderline = b[69];
  f.lfStrikeOut = b[70];
  f.lfCharSet = b[71];
  f.lfOutPrecision = b[72];
  f.lfClipPrecision = b[73];
  f.lfQuality = b[74];
  f.lfPitchAndFamily = b[75];
  std::memcpy(f.lfFaceName, b + 76, 32);
  // A name that fills all 32 bytes comes without a terminator, and DrawToBitmap reads it as a
  // zero-ended string.
  f.lfFaceName[31] = 0;
  A.bReserved3 = static_cast<uint32_t>(LE32(b + 108));
  A.Time = LE32(b + 112);
  A.bVisible = LE32(b + 116);
  A.dwReserved4 = static_cast<uint32_t>(LE32(b + 120));
  for (int i = 0; i < 10; ++i) A.lReserved[i] = LE32(b + 124 + 4 * i);
}

// The mirror of PxAnnotReadAttributes: an offset changed in one must change in the other. The
// casts to unsigned keep the bits, so a Left of -1 reads back as -1.
void PxAnnotWriteAttributes(const OIAN_MARK_ATTRIBUTES& A, uint8_t* b) {
  std::memset(b, 0, PxAnnotAttributesSize);
  Put32(b, static_cast<uint32_t>(A.uType));
  Put32(b + 4, static_cast<uint32_t>(A.lrBounds.Left));
  Put32(b + 8, static_cast<uint32_t>(A.lrBounds.Top));
  Put32(b + 12, static_cast<uint32_t>(A.lrBounds.Right));
  Put32(b + 16, static_cast<uint32_t>(A.lrBounds.Bottom));
  std::memcpy(b + 20, A.rgbColor1, 4);
  std::memcpy(b + 24, A.rgbColor2, 4);
  Put32(b + 28, static_cast<uint32_t>(A.bHighlighting));
  Put32(b + 32, static_cast<uint32_t>(A.bTransparent));
  Put32(b + 36, A.uLineSize);
  Put32(b + 40, A.uReserved1);
  Put32(b + 44, A.uReserved2);
  const TPxAnnotLogFont& f = A.lfFont;
  Put32(b + 48, static_cast<uint32_t>(f.lfHeight));
  Put32(b + 52, static_cast<uint32_t>(f.lfWidth));
  Put32(b + 56, static_cast<uint32_t>(f.lfEscapement));
  Put32(b + 60, static_cast<uint32_t>(f.lfOrientation));
  Put32(b + 64, static_cast<uint32_t>(f.lfWeight));
  b[68] = f.lfItalic;
  b[69] = f.lfUnderline;
  b[70] = f.lfStrikeOut;
  b[71] = f.lfCharSet;
  b[72] = f.lfOutPrecision;
  b[73] = f.lfClipPrecision;
  b[74] = f.lfQuality;
  b[75] = f.lfPitchAndFamily;
  std::memcpy(b + 76, f.lfFaceName, 32);
  Put32(b + 108, A.bReserved3);
  Put32(b + 112, static_cast<uint32_t>(A.Time));
  Put32(b + 116, static_cast<uint32_t>(A.bVisible));
  Put32(b + 120, A.dwReserved4);
  for (int i = 0; i < 10; ++i) Put32(b + 124 + 4 * i, static_cast<uint32_t>(A.lReserved[i]));
}

TFontStyles PxAnnotFontStyles(const TPxAnnotLogFont& Font) {
  TFontStyles s = 0;
  // Bold starts at a weight of 700; 600 is still drawn as normal.
  if (Font.lfWeight >= 700) s |= fsBold;
  if (Font.lfItalic) s |= fsItalic;
  if (Font.lfUnderline) s |= fsUnderline;
  if (Font.lfStrikeOut) s |= fsStrikeOut;
  return s;
}

TPxImagingObject::TPxImagingObject() = default;
TPxImagingObject::~TPxImagingObject() = default;

TPxImagingAnnot::~TPxImagingAnnot() = default;

void TPxImagingAnnot::Clear() { fObjects.clear(); }

void TPxImagingAnnot::Assign(const TPxImagingAnnot& Source) {
  // Without this test, assigning a list to itself would clear it before it could be copied.
  if (&Source == this) return;
  Clear();
  for (const auto& s : Source.fObjects) {
    auto o = std::make_unique<TPxImagingObject>();
    o->attrib = s->attrib;
    o->points = s->points;
    o->text = s->text;
    // The picture is duplicated, so the two lists can be changed or destroyed independently.
    o->image = PxAnnotCopyImage(s->image.get());
    fObjects.push_back(std::move(o));
  }
}

void TPxImagingAnnot::SaveToStream(TStream&) {}

void TPxImagingAnnot::LoadFromStream(TStream&) {}

// The list keeps ownership; the pointer is good until the marks are cleared, assigned over or
// loaded anew.
TPxImagingObject* TPxImagingAnnot::GetObject(int32_t idx) const {
  if (idx < 0 || idx >= GetObjectsCount()) throw EListError("List index out of bounds (" + std::to_string(idx) + ")");
  return fObjects[idx].get();
}

// A null or empty buffer changes nothing. Any other drops the present marks first, even one too
// short for the header.
void TPxImagingAnnot::LoadFromStandardBuffer(const void* buffer, int32_t buflen) {
  if (!buffer || buflen <= 0) return;
  Clear();
  const auto* b = static_cast<const uint8_t*>(buffer);
  const int64_t n = buflen;
  TBlocks defaults, current;
  OIAN_MARK_ATTRIBUTES attrs;
  // Turns the attributes and blocks gathered so far into a mark. A uType below 1 makes none. A
  // block that is absent or fails its checks leaves its part of the mark empty, but the mark is
  // still added.
  auto finish = [&]() {
    if (attrs.uType >= 1) {
      auto o = std::make_unique<TPxImagingObject>();
      o->attrib = attrs;
      const int32_t kind = attrs.uType;
      if (kind == 1) {
        auto it = current.find("OiDIB");
        if (it != current.end()) o->image = PxAnnotDecodeDIB(it->second.data(), static_cast<int64_t>(it->second.size()));
      } else if (IsLineKind(kind)) {
        auto it = current.find("OiAnoDat");
        // The point count must fit the block it came in.
        if (it != current.end() && it->second.size() >= 8) {
          const int64_t count = LE32(it->second.data() + 4);
          // Each point takes 8 bytes after the 8 of the counts, so 2 points need 24 bytes; a block
          // of 20 claiming 2 yields no points. The sum is formed in 64 bits and cannot overflow.
          if (count >= 0 && 8 + count * 8 <= static_cast<int64_t>(it->second.size()))
            for (int64_t i = 0; i < count; ++i)
              o->points.push_back(TPoint{LE32(it->second.data() + 8 + 8 * i), LE32(it->second.data() + 12 + 8 * i)});
        }
      } else if (IsTextKind(kind)) {
        auto it = current.find("OiAnText");
        if (it != current.end() && it->second.size() >= 16) {
          const uint8_t* t = it->second.data();
          int32_t scale = LE32(t + 8);
          const int64_t len = LE32(t + 12);
          if (len >= 0 && 16 + len <= static_cast<int64_t>(it->second.size())) {
            o->text = PxAnsiToUTF8(std::string(reinterpret_cast<const char*>(t + 16), static_cast<size_t>(len)));
            if (scale == 0) scale = 7500;
            // Rescales the font height, cutting to whole numbers twice. A height of -30 at scale
            // 3000 gives h = -10 and ends as -75; at scale 7500, also used for 0, it gives h = -4
            // and ends as -30 again.
            const double h = std::trunc(1000.0 * o->attrib.lfFont.lfHeight / scale);
            o->attrib.lfFont.lfHeight = -static_cast<int32_t>(std::trunc(-h * 7.5));
          }
        }
      }
      fObjects.push_back(std::move(o));
    }
    // Runs even when no mark was made, so that blocks cannot carry over to the next one.
    current.clear();
  };
  if (n >= 8) {
    // Zero in the header's second number means that named blocks have 4 more bytes before their
    // data, 16 instead of 12.
    const bool intSize = LE32(b + 4) != 0;
    int64_t pos = 8;
    while (pos + 8 <= n) {
      const int32_t type = LE32(b + pos);
      pos += 8;  // the record size is not used: each record's own fields say how far it goes
      if (type == 2 || type == 6) {
        const int64_t head = 12 + (intSize ? 0 : 4);
        if (pos + head > n) break;
        const char* nm = reinterpret_cast<const char*>(b + pos);
        // A name of 8 characters, such as "OiAnoDat", fills its field without a terminator, so its
        // length has to be capped.
        const std::string name(nm, strnlen(nm, 8));
        const int64_t size = LE32(b + pos + 8);
        pos += head;
        // A size that does not fit ends the reading; the marks found so far stay, and the one in
        // progress is still added after the loop.
        if (size < 0 || pos + size > n) break;
        (type == 2 ? defaults : current)[name].assign(b + pos, b + pos + size);
        pos += size;
      } else if (type == 5) {
        if (pos + PxAnnotAttributesSize > n) break;
        // Must run before attrs is overwritten: the blocks in current belong to the mark before
        // this record.
        finish();
        attrs = OIAN_MARK_ATTRIBUTES();
        PxAnnotReadAttributes(b + pos, attrs);
        pos += PxAnnotAttributesSize;
      }
    }
    // No attributes record follows the last mark, so it is completed here.
    finish();
  }
  fUserChanged = false;
}

void TPxImagingAnnot::SaveToStandardBuffer(std::unique_ptr<uint8_t[]>& Buffer, int32_t& BufferLength) const {
  Buffer.reset();
  BufferLength = 0;
  // With no marks the result is a null buffer of length 0, not a bare header.
  if (fObjects.empty()) return;
  std::vector<uint8_t> v;
  Add32(v, 0);
  // This non-zero number tells LoadFromStandardBuffer that the data of a named block starts right
  // after its 4-byte size.
  Add32(v, 1);
  AddNamedBlock(v, 2, "OiGroup", ZText("0"));
  AddNamedBlock(v, 2, "OiIndex", ZText("1"));
  for (size_t i = 0; i < fObjects.size(); ++i) {
    const TPxImagingObject& o = *fObjects[i];
    Add32(v, 5);
    Add32(v, PxAnnotAttributesSize);
    uint8_t attr[PxAnnotAttributesSize];
    PxAnnotWriteAttributes(o.attrib, attr);
    v.insert(v.end(), attr, attr + PxAnnotAttributesSize);
    const int32_t kind = o.attrib.uType;
    if (kind == 1) {
      std::vector<uint8_t> dat;
      const TPxGlobalSettings* gs = PxGetGlobalSettings();
      for (uint32_t x : {1u, 1000u, uint32_t(gs->SystemDPIX()), uint32_t(gs->SystemDPIY()), uint32_t(gs->SystemDPIX()),
                         uint32_t(gs->SystemDPIY()), 0u, 0u})
        Add32(dat, x);
      // The eight numbers take 32 bytes; zeros fill the block up to 56.
      dat.resize(56, 0);
      AddNamedBlock(v, 6, "OiAnoDat", dat);
      const std::vector<uint8_t> dib = o.image ? PxAnnotEncodeDIB(o.image.get(), 200) : std::vector<uint8_t>();
      // Without picture data the block is left out, and the mark loads again without a picture.
      if (!dib.empty()) AddNamedBlock(v, 6, "OiDIB", dib);
    } else if (IsLineKind(kind) && !o.points.empty()) {
      std::vector<uint8_t> dat;
      // The count is written twice and the loader uses the second. Three points make 8 + 24 = 32
      // bytes.
      Add32(dat, static_cast<uint32_t>(o.points.size()));
      Add32(dat, static_cast<uint32_t>(o.points.size()));
      for (const TPoint& p : o.points) {
        Add32(dat, static_cast<uint32_t>(p.X));
        Add32(dat, static_cast<uint32_t>(p.Y));
      }
      AddNamedBlock(v, 6, "OiAnoDat", dat);
    } else if (IsTextKind(kind) && o.text) {
      const std::string t = PxUTF8ToAnsi(*o.text);
      std::vector<uint8_t> dat;
      Add32(dat, 0);
      Add32(dat, 1000);
      Add32(dat, 7500);
      // The length is that of the converted text, in bytes and without the closing zero: "Hi"
      // stores 2 in a block of 16 + 2 + 1 = 19 bytes.
      Add32(dat, static_cast<uint32_t>(t.size()));
      dat.insert(dat.end(), t.begin(), t.end());
      dat.push_back(0);
      AddNamedBlock(v, 6, "OiAnText", dat);
    }
    AddNamedBlock(v, 6, "OiGroup", ZText("0"));
    AddNamedBlock(v, 6, "OiIndex", ZText(std::to_string(i)));
  }
  Buffer = std::make_unique<uint8_t[]>(v.size());
  std::memcpy(Buffer.get(), v.data(), v.size());
  BufferLength = static_cast<int32_t>(v.size());
}

namespace {

// The record holds blue, green, red and a fourth byte that is ignored: 0, 0, 255 gives red.
QColor RecordColor(const uint8_t* c) { return QColor(c[2], c[1], c[0]); }

}  // namespace

void TPxImagingAnnot::DrawToBitmap(TPxBitmap* target, bool Antialias) const {
  if (!target || target->Width() <= 0 || target->Height() <= 0 || fObjects.empty()) return;
  // This converts the caller's bitmap for good, as the row copies below need 3 bytes a pixel.
  if (target->PixelFormat() != px24RGB) target->SetPixelFormat(px24RGB);
  const int32_t w = target->Width(), h = target->Height();
  // The rows go through a picture QPainter can draw on, and back.
  QImage img(w, h, QImage::Format_BGR888);
  // Copied row by row, since QImage pads its rows to 4 bytes: 10 pixels are 30 bytes in a row of
  // 32.
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(img.scanLine(y), target->GetScanLine(y), size_t(w) * 3);
  {
    // The painter lives in a block of its own, so that it has finished with img before the rows
    // are read back.
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, Antialias);
    p.setRenderHint(QPainter::TextAntialiasing, Antialias);
    for (const auto& op : fObjects) {
      const TPxImagingObject& o = *op;
      const OIAN_MARK_ATTRIBUTES& a = o.attrib;
      const TRect& r = a.lrBounds;
      // The corners may come in either order. QRect includes both of its points, hence the - 1:
      // Left 10 and Right 20 cover columns 10 to 19.
      const QRect box(QPoint(std::min(r.Left, r.Right), std::min(r.Top, r.Bottom)),
                      QPoint(std::max(r.Left, r.Right) - 1, std::max(r.Top, r.Bottom) - 1));
      // Paired with restore, this keeps one mark's opacity, pen, brush and font from reaching the
      // next.
      p.save();
      p.setOpacity(a.bHighlighting ? 127 / 255.0 : 1.0);
      QPen pen(RecordColor(a.rgbColor1), std::max<uint32_t>(1, a.uLineSize));
      pen.setCapStyle(Qt::RoundCap);
      switch (a.uType) {
        case 1:
          if (o.image && o.image->Width() > 0 && o.image->Height() > 0) {
            std::unique_ptr<TPxBitmap> conv;
            TPxBitmap* src = o.image.get();
            if (src->PixelFormat() != px24RGB) {
              // The conversion is done on a second bitmap, so drawing does not change the format
              // of the mark's own picture.
              conv = std::make_unique<TPxBitmap>(src);
              conv->SetPixelFormat(px24RGB);
              src = conv.get();
            }
            QImage pic(src->Width(), src->Height(), QImage::Format_BGR888);
            for (int32_t y = 0; y < src->Height(); ++y)
              std::memcpy(pic.scanLine(y), src->GetScanLine(y), size_t(src->Width()) * 3);
            p.drawImage(box, pic);
          }
          break;
        case 3:
        case 4:
          if (o.points.size() >= 2) {
            p.setPen(pen);
            QPolygon poly;
            // Points are stored relative to the Left and Top of the bounds.
            for (const TPoint& pt : o.points) poly << QPoint(r.Left + pt.X, r.Top + pt.Y);
            // Type 3 is one straight line and ignores points after the second; type 4 joins all of
            // them.
            if (a.uType == 3) p.drawLine(poly[0], poly[1]);
            else p.drawPolyline(poly);
          }
          break;
        case 5:
          pen.setJoinStyle(Qt::MiterJoin);
          p.setPen(pen);
          p.setBrush(Qt::NoBrush);
          p.drawRect(box);
          break;
        case 6:
          p.fillRect(box, RecordColor(a.rgbColor1));
          break;
        case 7: case 8: case 9: case 10:
          if (o.text) {
            if (a.uType == 10) p.fillRect(box, RecordColor(a.rgbColor1));
            QFont f(QString::fromUtf8(a.lfFont.lfFaceName));
            // The height's sign is dropped, and the minimum of 1 is there because Qt does not
            // accept a pixel size of 0.
            f.setPixelSize(std::max(1, std::abs(a.lfFont.lfHeight)));
            const TFontStyles st = PxAnnotFontStyles(a.lfFont);
            f.setBold(st & fsBold);
            f.setItalic(st & fsItalic);
            f.setUnderline(st & fsUnderline);
            f.setStrikeOut(st & fsStrikeOut);
            p.setFont(f);
            // Type 10 spends the first colour on its background, so its text takes the second.
            p.setPen(RecordColor(a.uType == 10 ? a.rgbColor2 : a.rgbColor1));
            // Going through c_str ends the text at its first zero byte.
            QString t = QString::fromUtf8(o.text->c_str());
            t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, t);
          }
          break;
        default:
          break;
      }
      p.restore();
    }
  }
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(target->GetScanLine(y), img.constScanLine(y), size_t(w) * 3);
}
