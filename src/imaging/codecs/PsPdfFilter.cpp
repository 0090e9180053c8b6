/*
 * Writes pictures as pages of PostScript or PDF documents, one picture a page. The PostScript half
 * writes as it goes: its context remembers two stream positions, so that each page first rewrites
 * the page count in the header and then appends itself at the end. The PDF half gathers objects in
 * its context and writes nothing until the document is closed, when the page tree and the table of
 * object offsets can be built. Both share the helpers that turn a bitmap into packed, fax,
 * run-length or JPEG bytes. A document has to be created, given its pages and closed in that
 * order, with the same stream throughout for PostScript.
 */
#include "imaging/codecs/PsPdfFilter.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/codecs/CodecCommon.h"
#include "imaging/codecs/TifCCITT.h"
#include "imaging/core/PxGeometry.h"
#include "imaging/core/PxPDF.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PxJPEG.h"

// Both positions are absolute in the output stream, so the stream has to be seekable and must not
// be swapped between the calls of one document.
struct TPxPSContext {
  int64_t PagesLine = 0;  // where "%%Pages: " starts
  int64_t End = 0;        // where the next page goes
  int32_t Pages = 0;
};

// Objects owns everything; the other lists and pointers refer to objects that are in it or inside
// one of its members. An object has to be added to Objects once, as the destructor deletes each
// entry.
struct TPxPDFContext {
  TPxPDFObjectList Objects;  // every object; the context frees them
  TPxPDFObjectList Pages;
  TPxPDFObjectList Images;
  TPxPDFObjectList Contents;
  TPxPDFDictionaryObject* Resources = nullptr;
  TPxPDFDictionaryObject* XObjects = nullptr;  // inside Resources
  TPxPDFDictionaryObject* Catalog = nullptr;
  ~TPxPDFContext() {
    for (auto it = Objects.rbegin(); it != Objects.rend(); ++it) delete *it;
  }
};

// Defined here because the structs are complete in this place alone; callers see forward
// declarations, on which a default deleter could not work.
void TPxPSContextDeleter::operator()(TPxPSContext* C) const { delete C; }
void TPxPDFContextDeleter::operator()(TPxPDFContext* C) const { delete C; }

namespace {

// Returns a copy, so the memory stream may go out of scope. The empty case is kept away from
// memcpy, as Memory() need not point anywhere then.
std::vector<uint8_t> StreamBytesOf(TMemoryStream& S) {
  std::vector<uint8_t> out(static_cast<size_t>(S.Size()));
  if (!out.empty()) std::memcpy(out.data(), S.Memory(), out.size());
  return out;
}

// The callers here ignore the result and rely on the progress record, which keeps a failed write
// for the whole document.
bool Line(TStream& S, TProgressRec& P, const std::string& Text) {
  const std::string t = Text + "\r\n";
  return PxCodecWrite(S, P, t.data(), static_cast<int64_t>(t.size()));
}

// Pads to six characters, so a later count overwrites the earlier one byte for byte: "0" and "12"
// both take six places. The length stays equal up to 999999; the lines behind the count are never
// moved.
std::string Padded(int32_t N) {
  std::string s = std::to_string(N);
  if (s.size() < 6) s.append(6 - s.size(), ' ');
  return s;
}

// Rows packed to (width + 7) div 8 bytes, top first; bit 1 = white as in the picture.
std::vector<uint8_t> PackedRows(TPxBitmap* B) {
  // A width of 10 pixels gives (10 + 7) / 8 = 2 bytes a row. Rows are copied one at a time because
  // the bitmap's own row spacing is not assumed to equal the packed one.
  const int32_t rl = (B->Width() + 7) / 8;
  std::vector<uint8_t> out(static_cast<size_t>(rl) * B->Height());
  for (int32_t y = 0; y < B->Height(); ++y)
    std::memcpy(out.data() + static_cast<size_t>(rl) * y, B->ScanLine(y), static_cast<size_t>(rl));
  return out;
}

// The rows of a 1-bit picture through the Group 4 or Group 3 two-dimensional fax encoder.
std::vector<uint8_t> FaxRows(TPxBitmap* B, bool G4, TProgressRec& P) {
  // ref, bits and pending are handed to every encoder call of the picture and carry its state from
  // row to row, so they must not be reset inside the loop.
  TMemoryStream ms;
  std::vector<uint8_t> ref;
  int32_t bits = 0;
  uint8_t pending = 0;
  const int32_t w = B->Width();
  for (int32_t y = 0; y < B->Height() && !PxCodecAborted(P); ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(B->ScanLine(y));
    if (G4) CCITTEncodeG4Row(row, w, ms, 1, P.Aborting, ref, bits, pending);
    else CCITTEncode2DRow(row, w, ms, 1, P.Aborting, ref, bits, pending);
  }
  // The call with a null row closes the data after the last row. It is made after an abort too,
  // when the loop has ended early.
  if (G4) CCITTEncodeG4Row(nullptr, w, ms, 1, P.Aborting, ref, bits, pending);
  else CCITTEncode2DRow(nullptr, w, ms, 1, P.Aborting, ref, bits, pending);
  return StreamBytesOf(ms);
}

// The output is first sized for the worst case, since the encoder writes through a bare pointer,
// and then cut to the length it reports.
std::vector<uint8_t> RunLength(const std::vector<uint8_t>& In) {
  std::vector<uint8_t> out(static_cast<size_t>(PxRunLengthMaxLength(static_cast<int64_t>(In.size()))));
  out.resize(static_cast<size_t>(PxRunLengthEncode(In.data(), static_cast<int32_t>(In.size()), out.data())));
  return out;
}

// ASCII85 of Data appended to Out; Count grows by the encoded characters.
void Ascii85(const uint8_t* Data, size_t Length, std::vector<uint8_t>& Out, int32_t& Count) {
  // Data are appended behind what Out already holds: room for the worst case is added at the end,
  // filled, and the unused part dropped. Repeated calls therefore build one buffer out of several
  // separately encoded pieces.
  const size_t at = Out.size();
  Out.resize(at + static_cast<size_t>(PxASCII85MaxLength(static_cast<int64_t>(Length))));
  const uint8_t* src = Data;
  uint8_t* dst = Out.data() + at;
  const int32_t n = PxASCII85Encode(src, static_cast<int32_t>(Length), dst, Count);
  Out.resize(at + static_cast<size_t>(n));
}

// Params steers the encoder, so the page writers set its bits and samples before they come here.
std::vector<uint8_t> JpegOf(TPxBitmap* B, TIOParamsVals& Params, TProgressRec& P) {
  TMemoryStream ms;
  JPEGWriteStream(ms, B, Params, P);
  return StreamBytesOf(ms);
}

}  // namespace

// ---------------------------------------------------------------- PostScript

TPxPSDocument PSCreateStream(TStream& Stream, TIOParamsVals& Params, TProgressRec& Progress) {
  TPxPSDocument c(new TPxPSContext);
  std::string title = Params.PS_Title();
  // One line, whatever the title holds.
  title.erase(std::remove_if(title.begin(), title.end(), [](char ch) { return ch == '\n' || ch == '\r'; }), title.end());
  const QString date = QLocale::system().toString(QDateTime::currentDateTime(), QStringLiteral("ddd MMM dd hh:mm:ss yyyy"));
  Line(Stream, Progress, "%!PS-Adobe-3.0");
  Line(Stream, Progress, "%%Creator: Pixo");
  Line(Stream, Progress, "%%Title: " + title);
  Line(Stream, Progress, "%%CreationDate: " + date.toStdString());
  Line(Stream, Progress, "%%DocumentData: Clean7Bit");
  Line(Stream, Progress, "%%LanguageLevel: 2");
  // Taken before the line is written, as PSAddPage seeks to this place and writes the whole line
  // anew.
  c->PagesLine = Stream.Position();
  Line(Stream, Progress, "%%Pages: " + Padded(0));
  Line(Stream, Progress,
       "%%BoundingBox: 0 0 " + std::to_string(Params.PS_PaperWidth() - 1) + " " + std::to_string(Params.PS_PaperHeight() - 1));
  Line(Stream, Progress, "%%EndComments");
  c->End = Stream.Position();
  return c;
}

// A null context or an empty bitmap sets the abort flag before the count or the stream is touched.
// Otherwise the page is encoded completely in memory first, then its operators and data are
// written. Bits and samples in Params are set to match the bitmap and stay so for the caller.
void PSAddPage(TPxPSContext* C, TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  if (!C || !Bitmap || Bitmap->IsEmpty()) {
    PxCodecAbort(Progress);
    return;
  }
  const int32_t n = ++C->Pages;
  Stream.Seek(C->PagesLine, soBeginning);
  Line(Stream, Progress, "%%Pages: " + Padded(n));
  // Rewriting the count has left the position in the header; without this seek the page would
  // overwrite the lines that follow it.
  Stream.Seek(C->End, soBeginning);

  const int32_t W = Params.PS_PaperWidth(), H = Params.PS_PaperHeight();
  const int32_t width = Bitmap->Width(), height = Bitmap->Height();
  int32_t w = 1, h = 1;
  PxFitSizeKeepRatio(width, height, W, H, w, h);
  const bool one = Bitmap->PixelFormat() == px1g;
  if (one) {
    Params.SetBitsPerSample(1);
    Params.SetSamplesPerPixel(1);
  } else if (Bitmap->PixelFormat() == px24RGB) {
    Params.SetBitsPerSample(8);
    Params.SetSamplesPerPixel(3);
  }
  Line(Stream, Progress, "%%Page: " + std::to_string(n) + " " + std::to_string(n));
  // PostScript counts upwards from the bottom-left corner. Moving the origin to the top edge and
  // scaling by a negative height makes the unit square hang down from there, so the first row
  // lands on top and the matrix below needs no flip.
  Line(Stream, Progress, "0 " + std::to_string(H) + " translate");
  Line(Stream, Progress, std::to_string(w) + " -" + std::to_string(h) + " scale");
  // Width, height, bits and the matrix stay on the operand stack until image or colorimage takes
  // them, after the data source has been pushed.
  Line(Stream, Progress, std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(one ? 1 : 8));
  Line(Stream, Progress, "[ " + std::to_string(width) + " 0 0 " + std::to_string(height) + " 0 0 ]");

  // The page data are collected before anything about them is written, because the line that
  // announces them carries their character count.
  std::vector<uint8_t> data;
  data.reserve(size_t{8} << 20);
  int32_t count = 0;
  const std::string begin = "%%BeginData:      ";
  TIOPSCompression comp = Params.PS_Compression();
  if (one) {
    // JPEG has no 1-bit form: such pages are run-length coded.
    if (comp == ioPS_JPEG) comp = ioPS_RLE;
    if (comp == ioPS_RLE) {
      std::vector<uint8_t> rows = PackedRows(Bitmap);
      for (int32_t y = 0; y < height; ++y) PxCodecReport(Progress, static_cast<int32_t>(int64_t{y} * 100 / height));
      // The whole picture is one run-length stream here, since image reads all rows from a single
      // filter.
      const std::vector<uint8_t> rl = RunLength(rows);
      Ascii85(rl.data(), rl.size(), data, count);
      Line(Stream, Progress, "currentfile /ASCII85Decode filter /RunLengthDecode filter");
    } else {
      const bool g4 = comp == ioPS_G4FAX;
      const std::vector<uint8_t> fax = FaxRows(Bitmap, g4, Progress);
      Ascii85(fax.data(), fax.size(), data, count);
      // A K of -1 means pure two-dimensional coding (Group 4), a positive one mixed rows (Group
      // 3). Without an end-of-block code the decoder stops by the row count, so Rows has to be
      // exact.
      Line(Stream, Progress, std::string("currentfile /ASCII85Decode filter << /K ") + (g4 ? "-1" : "1") +
                                 " /BlackIs1 true /Columns " + std::to_string(width) + " /Rows " + std::to_string(height) +
                                 " /EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >> "
                                 "/CCITTFaxDecode filter");
    }
    Line(Stream, Progress, begin + std::to_string(count) + " ASCII Bytes");
    Line(Stream, Progress, "image");
  } else if (comp == ioPS_JPEG) {
    const std::vector<uint8_t> jpg = JpegOf(Bitmap, Params, Progress);
    Ascii85(jpg.data(), jpg.size(), data, count);
    Line(Stream, Progress, "currentfile /ASCII85Decode filter << >> /DCTDecode filter");
    // "false" announces one data source with the three components interleaved, as the JPEG filter
    // delivers them.
    Line(Stream, Progress, "false 3");
    Line(Stream, Progress, begin + std::to_string(count) + " ASCII Bytes");
    Line(Stream, Progress, "colorimage");
  } else {
    // Each row is split into its three components, and each of these is compressed and encoded by
    // itself. The procedures written below open new filters at each call, so one encoded piece has
    // to hold exactly one component of one row, in the order red, green, blue.
    std::vector<uint8_t> plane(static_cast<size_t>(width));
    for (int32_t y = 0; y < height && !PxCodecAborted(Progress); ++y) {
      const uint8_t* row = static_cast<const uint8_t*>(Bitmap->ScanLine(y));
      for (int32_t c = 2; c >= 0; --c) {  // red, green, blue
        for (int32_t x = 0; x < width; ++x) plane[x] = row[3 * x + c];
        const std::vector<uint8_t> rl = RunLength(plane);
        Ascii85(rl.data(), rl.size(), data, count);
      }
      PxCodecReport(Progress, static_cast<int32_t>(int64_t{y} * 100 / height));
    }
    // Each string is as long as a row, so one readstring takes one component of one row, and the
    // strings are reused for the next row.
    for (const char* s : {"/rstr ", "/gstr ", "/bstr "}) Line(Stream, Progress, s + std::to_string(width) + " string def");
    for (const char* s : {"rstr", "gstr", "bstr"})
      Line(Stream, Progress, std::string("{currentfile /ASCII85Decode filter /RunLengthDecode filter ") + s +
                                 " readstring pop}");
    Line(Stream, Progress, "true 3");
    Line(Stream, Progress, begin + std::to_string(count) + " ASCII Bytes");
    Line(Stream, Progress, "colorimage");
  }
  // The filters read from currentfile, the program text itself, so the data have to follow the
  // image operator directly.
  PxCodecWrite(Stream, Progress, data.data(), static_cast<int64_t>(data.size()));
  Line(Stream, Progress, "%%EndData");
  Line(Stream, Progress, "showpage");
  // The next page or the trailer starts here, wherever the caller moves the stream in between.
  C->End = Stream.Position();
}

// Takes the owning pointer by reference and empties it, so a second call does nothing. Without any
// page the trailer follows the header, whose count is still 0.
void PSCloseStream(TPxPSDocument& C, TStream& Stream, TProgressRec& Progress) {
  if (!C) return;
  Stream.Seek(C->End, soBeginning);
  Line(Stream, Progress, "%%Trailer");
  Line(Stream, Progress, "%%EOF");
  C.reset();
}

// When PSAddPage refuses the bitmap the closing step still runs; the failure shows in the abort
// flag.
void PSWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  TPxPSDocument c = PSCreateStream(Stream, Params, Progress);
  PSAddPage(c.get(), Stream, Bitmap, Params, Progress);
  PSCloseStream(c, Stream, Progress);
}

// ---------------------------------------------------------------- PDF

namespace {

// The objects made here go straight into a dictionary or array, which takes them over; nothing in
// this code deletes them singly.
TPxPDFNameObject* Name(const char* N) { return new TPxPDFNameObject(N); }
TPxPDFNumericObject* Num(double V) { return new TPxPDFNumericObject(V); }

// Compresses all rows into one stream: state passes from call to call and the call without data
// finishes it. The function comes from Params or else from the global settings; when neither has
// one, the abort flag is set and the result is empty.
std::vector<uint8_t> LzwOf(TIOParamsVals& Params, const std::vector<std::vector<uint8_t>>& Rows, TProgressRec& P) {
  TTIFFLZWCompFunc lzw = Params.TIFF_LZWCompFunc();
  if (!lzw) lzw = PxGetGlobalSettings()->DefTIFF_LZWCOMPFUNC();
  TMemoryStream ms;
  if (!lzw) {
    PxCodecAbort(P);
    return {};
  }
  void* state = nullptr;
  for (const auto& r : Rows) lzw(r.data(), static_cast<int32_t>(r.size()), &ms, state);
  lzw(nullptr, 0, &ms, state);
  return StreamBytesOf(ms);
}

}  // namespace

// One resource dictionary serves all pages. PDFAddPage enters each picture into its XObject part,
// to which the context keeps a direct pointer.
TPxPDFDocument PDFCreateStream(TIOParamsVals& Params) {
  (void)Params;
  TPxPDFDocument c(new TPxPDFContext);
  c->Catalog = PxPDFCreateCatalog(c->Objects);
  c->Resources = new TPxPDFDictionaryObject();
  auto* procset = new TPxPDFArrayObject();
  procset->Items.push_back(Name("PDF"));
  procset->Items.push_back(Name("ImageB"));
  c->Resources->items.AddObject("ProcSet", procset);
  c->XObjects = new TPxPDFDictionaryObject();
  c->Resources->items.AddObject("XObject", c->XObjects);
  PxPDFAddObject(c->Objects, c->Resources);
  return c;
}

// Builds three things for a page: the image stream, a short content stream that places it, and the
// page object that ties them to the shared resources. The format of the bitmap and the compression
// in Params decide the filter entries, which have to describe exactly what was done to the data.
void PDFAddPage(TPxPDFContext* C, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  if (!C || !Bitmap || Bitmap->IsEmpty()) {
    PxCodecAbort(Progress);
    return;
  }
  const int32_t width = Bitmap->Width(), height = Bitmap->Height();
  const bool one = Bitmap->PixelFormat() == px1g;
  if (one) {
    Params.SetBitsPerSample(1);
    Params.SetSamplesPerPixel(1);
  } else if (Bitmap->PixelFormat() == px24RGB) {
    Params.SetBitsPerSample(8);
    Params.SetSamplesPerPixel(3);
  }
  std::vector<uint8_t> data;
  // Held by a unique_ptr until it is complete, so that the early return for oversized data frees
  // it together with its dictionary.
  auto img = std::make_unique<TPxPDFStreamObject>();
  TPxPDFDictionaryObject* d = img->dict.get();
  d->items.AddObject("Type", Name("XObject"));
  d->items.AddObject("Subtype", Name("Image"));
  if (one) {
    // There is no 1-bit JPEG, so the page is coded as Group 3 instead; the change is made in
    // Params itself and the caller finds it there.
    if (Params.PDF_Compression() == ioPDF_JPEG) Params.SetPDF_Compression(ioPDF_G3FAX2D);
    switch (Params.PDF_Compression()) {
      case ioPDF_UNCOMPRESSED:
        data = PackedRows(Bitmap);
        break;
      case ioPDF_RLE: {
        data = RunLength(PackedRows(Bitmap));
        auto* f = new TPxPDFArrayObject();
        f->Items.push_back(Name("RunLengthDecode"));
        d->items.AddObject("Filter", f);
        break;
      }
      case ioPDF_LZW: {
        const int32_t rl = (width + 7) / 8;
        std::vector<std::vector<uint8_t>> rows;
        for (int32_t y = 0; y < height; ++y) {
          const uint8_t* r = static_cast<const uint8_t*>(Bitmap->ScanLine(y));
          rows.emplace_back(r, r + rl);
        }
        data = LzwOf(Params, rows, Progress);
        d->items.AddObject("Filter", Name("LZWDecode"));
        break;
      }
      default: {
        // Anything not handled above is fax data. The parameters repeat those of the PostScript
        // filter and must match what FaxRows produces.
        const bool g4 = Params.PDF_Compression() == ioPDF_G4FAX;
        data = FaxRows(Bitmap, g4, Progress);
        d->items.AddObject("Filter", Name("CCITTFaxDecode"));
        auto* p = new TPxPDFDictionaryObject();
        p->items.AddObject("K", Num(g4 ? -1 : 1));
        p->items.AddObject("BlackIs1", new TPxPDFBooleanObject(true));
        p->items.AddObject("Columns", Num(width));
        p->items.AddObject("Rows", Num(height));
        p->items.AddObject("EndOfLine", new TPxPDFBooleanObject(false));
        p->items.AddObject("Uncompressed", new TPxPDFBooleanObject(true));
        p->items.AddObject("EncodedByteAlign", new TPxPDFBooleanObject(false));
        p->items.AddObject("EndOfBlock", new TPxPDFBooleanObject(false));
        d->items.AddObject("DecodeParms", p);
        break;
      }
    }
    d->items.AddObject("ColorSpace", Name("DeviceGray"));
    d->items.AddObject("BitsPerComponent", Num(1));
  } else {
    // Bitmap rows hold blue, green, red, while DeviceRGB wants red first: the bytes 10, 20, 30
    // become 30, 20, 10.
    auto rgbRow = [&](int32_t y) {
      const uint8_t* r = static_cast<const uint8_t*>(Bitmap->ScanLine(y));
      std::vector<uint8_t> out(static_cast<size_t>(3) * width);
      for (int32_t x = 0; x < width; ++x) {
        out[3 * x] = r[3 * x + 2];
        out[3 * x + 1] = r[3 * x + 1];
        out[3 * x + 2] = r[3 * x];
      }
      return out;
    };
    if (Params.PDF_Compression() == ioPDF_LZW) {
      std::vector<std::vector<uint8_t>> rows;
      for (int32_t y = 0; y < height; ++y) rows.push_back(rgbRow(y));
      data = LzwOf(Params, rows, Progress);
      d->items.AddObject("Filter", Name("LZWDecode"));
      d->items.AddObject("ColorSpace", Name("DeviceRGB"));
    } else if (Params.PDF_Compression() == ioPDF_JPEG) {
      data = JpegOf(Bitmap, Params, Progress);
      d->items.AddObject("Filter", Name("DCTDecode"));
      d->items.AddObject("ColorSpace", Name(Params.JPEG_ColorSpace() == ioJPEG_GRAYLEV ? "DeviceGray" : "DeviceRGB"));
    } else {
      // Every compression other than LZW and JPEG stores the colour rows as they are, so no Filter
      // entry is made.
      data.reserve(static_cast<size_t>(3) * width * height);
      for (int32_t y = 0; y < height; ++y) {
        const auto r = rgbRow(y);
        data.insert(data.end(), r.begin(), r.end());
      }
      d->items.AddObject("ColorSpace", Name("DeviceRGB"));
    }
    d->items.AddObject("BitsPerComponent", Num(8));
  }
  d->items.AddObject("Width", Num(width));
  d->items.AddObject("Height", Num(height));
  // The stream's length field has 32 bits. Returning here leaves the document as it was, without
  // the page.
  if (data.size() > static_cast<size_t>(INT32_MAX)) {
    PxCodecAbort(Progress);
    return;
  }
  // At least one byte is allocated, while length keeps the true size, 0 included.
  img->data.reset(new uint8_t[std::max<size_t>(data.size(), 1)]);
  if (!data.empty()) std::memcpy(img->data.get(), data.data(), data.size());
  img->length = static_cast<int32_t>(data.size());
  // Frees the vector's memory at once, as the encoded data now exist twice.
  std::vector<uint8_t>().swap(data);
  try {
    img->FlushToCache();
  } catch (...) {
    PxCodecAbort(Progress);  // no room for the temporary file: the page stays in memory
  }
  // From here on Objects is the owner; the lists below merely point to the image.
  TPxPDFStreamObject* image = img.release();
  PxPDFAddObject(C->Objects, image);
  C->Images.push_back(image);

  // Pictures are numbered from 1 in the order of their pages, which makes the names lm1, lm2 and
  // so on unique within the shared resources.
  const int32_t k = static_cast<int32_t>(C->Images.size());
  const int32_t PW = Params.PDF_PaperWidth(), PH = Params.PDF_PaperHeight();
  int32_t w = 1, h = 1;
  PxFitSizeKeepRatio(width, height, PW, PH, w, h);
  // PDF places a picture in the unit square with its bottom-left corner at the origin. On paper
  // 842 high, a picture of height 300 is moved up by 842 - 300 = 542, so its top edge meets the
  // top of the paper.
  const std::string text = "q\n" + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 " + std::to_string(PH - h) +
                           " cm\n/lm" + std::to_string(k) + " Do\nQ";
  TPxPDFStreamObject* content = TPxPDFStreamObject::CreateCopy(text.data(), static_cast<int32_t>(text.size())).release();
  PxPDFAddObject(C->Objects, content);
  C->Contents.push_back(content);
  // The reference uses the image's number, so it has to be made after PxPDFAddObject.
  C->XObjects->items.AddObject("lm" + std::to_string(k), new TPxPDFRefObject(image->Index, 0));
  auto* box = new TPxPDFArrayObject();
  for (int32_t v : {0, 0, PW, PH}) box->Items.push_back(Num(v));
  PxPDFCreatePage(C->Objects, C->Pages, C->Resources, box, content->Index);
}

void PDFCloseStream(TPxPDFDocument& C, TStream& Stream, TIOParamsVals& Params, TProgressRec& Progress) {
  if (!C) return;
  // The page tree lists all pages, so it is made when no more can follow and before any object is
  // written.
  PxPDFCreatePages(C->Objects, C->Pages);
  auto* info = new TPxPDFDictionaryObject();
  const std::pair<const char*, std::string> fields[] = {
      {"Title", Params.PDF_Title()},       {"Author", Params.PDF_Author()},   {"Subject", Params.PDF_Subject()},
      {"Keywords", Params.PDF_Keywords()}, {"Creator", Params.PDF_Creator()}, {"Producer", Params.PDF_Producer()}};
  // String objects escape "(", ")" and "\" themselves.
  for (const auto& f : fields)
    if (!f.second.empty()) info->items.AddObject(f.first, new TPxPDFStringObject(f.second));
  // The date has the form D: and fourteen digits; 2 January 2030, 15:04:05 becomes
  // D:20300102150405.
  info->items.AddObject("CreationDate", new TPxPDFStringObject(
                                            "D:" + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")).toStdString()));
  PxPDFAddObject(C->Objects, info);
  TPxCheckedWriteStream out(Stream, Progress);
  try {
    // The order is fixed: the cross-reference table holds the position of every object, which is
    // known once they are written.
    PxPDFWriteHeader(out);
    PxPDFWriteObjects(out, C->Objects);
    PxPDFWriteXRefAndTrailer(out, C->Objects, info);
  } catch (const EStreamError&) {
    PxCodecAbort(Progress);
  }
  // The objects are freed whether or not the writing succeeded.
  C.reset();
}

// A bitmap that PDFAddPage refuses sets the abort flag, yet the document is still closed and
// freed.
void PDFWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  TPxPDFDocument c = PDFCreateStream(Params);
  PDFAddPage(c.get(), Bitmap, Params, Progress);
  PDFCloseStream(c, Stream, Params, Progress);
}
