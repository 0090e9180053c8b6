/*
 * Serializes a PDF 1.4 document: value objects write themselves recursively as PDF syntax, and
 * free functions assemble the page tree and the file around them. Objects in the document list get
 * 1-based numbers by list position, and references carry only such a number, so a target must be
 * in the list before its Index is used. The calls need an order: catalog first, then pages, then
 * the page tree, then header, objects, and cross-reference table with trailer. The writing steps
 * share each object's Position, which the table turns into byte offsets.
 */
#include "PxPDF.h"

#include "PxStreams.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void WriteStr(TStream& S, const std::string& T) {
  if (!T.empty()) S.WriteBuffer(T.data(), static_cast<int64_t>(T.size()));
}

// Includes "#" although it separates nothing: it starts an escape in a name, so a literal one has
// to be escaped as well.
bool IsDelimiter(uint8_t c) {
  switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%': case '#':
      return true;
    default:
      return false;
  }
}

// A name's bytes: anything outside the printable range, "#" and the delimiters become #xx, so the
// name cannot end early or swallow what follows it.
std::string EscapeName(const std::string& V) {
  static const char* hex = "0123456789ABCDEF";
  std::string r;
  r.reserve(V.size());
  // The unsigned type matters: c >> 4 must stay within 0..15 to index hex. "A B" becomes "A#20B".
  for (unsigned char c : V) {
    if (c < 33 || c > 126 || IsDelimiter(c)) {
      r += '#';
      r += hex[c >> 4];
      r += hex[c & 15];
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

}  // namespace

// PDF numbers have no exponent form, so a result in scientific notation is printed again in fixed
// notation. Infinities and NaN, which PDF cannot express, become "0".
std::string PxPDFNumberToStr(double Value) {
  if (!std::isfinite(Value) || Value == 0) return "0";
  // Holds the longest fixed form below: 340 decimals with sign and leading "0.", or the 309
  // integer digits of the largest double.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.15g", Value);
  std::string s = buf;
  if (s.find_first_of("eE") != std::string::npos) {
    // Fixed notation with the same 15 significant digits.
    const int mag = static_cast<int>(std::floor(std::log10(std::fabs(Value))));
    // For 1.5e-7, mag is -7 and decimals 21, giving 0.000000150000000000000, trimmed below to
    // 0.00000015. For 1e20 the clamp yields 0 decimals.
    const int decimals = std::clamp(14 - mag, 0, 340);
    std::snprintf(buf, sizeof buf, "%.*f", decimals, Value);
    s = buf;
  }
  // snprintf uses the decimal separator of the current C locale, which may be a comma.
  for (char& c : s)
    if (c == ',') c = '.';
  // Zeros are stripped only behind a decimal point; otherwise 100 would shrink to 1.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

void TPxPDFRefObject::Write(TStream& Stream) {
  Position = static_cast<int32_t>(Stream.Position());
  WriteStr(Stream, std::to_string(ObjectNumber) + " " + std::to_string(GenerationNumber) + " R");
}

void TPxPDFBooleanObject::Write(TStream& Stream) {
  Position = static_cast<int32_t>(Stream.Position());
  WriteStr(Stream, Value ? "true" : "false");
}

void TPxPDFNumericObject::Write(TStream& Stream) {
  Position = static_cast<int32_t>(Stream.Position());
  WriteStr(Stream, PxPDFNumberToStr(Value));
}

// Parentheses and backslashes are escaped so that the value cannot end the literal early: a(b is
// written as (a\(b). Other bytes outside the cases pass through unchanged.
void TPxPDFStringObject::Write(TStream& Stream) {
  Position = static_cast<int32_t>(Stream.Position());
  std::string r = "(";
  for (unsigned char c : Value) {
    switch (c) {
      case 8: r += "\\b"; break;
      case 9: r += "\\t"; break;
      case 10: r += "\\n"; break;
      case 12: r += "\\f"; break;
      case 13: r += "\\r"; break;
      case '(': r += "\\("; break;
      case ')': r += "\\)"; break;
      case '\\': r += "\\\\"; break;
      default: r += static_cast<char>(c);
    }
  }
  r += ')';
  WriteStr(Stream, r);
}

void TPxPDFNameObject::Write(TStream& Stream) {
  Position = static_cast<int32_t>(Stream.Position());
  WriteStr(Stream, "/" + EscapeName(Value));
}

// The array owns its items except those marked DontFree; an object shared between containers needs
// that mark, or it would be deleted twice.
TPxPDFArrayObject::~TPxPDFArrayObject() {
  for (auto it = Items.rbegin(); it != Items.rend(); ++it)
    if (*it && !(*it)->DontFree) delete *it;
}

void TPxPDFArrayObject::Write(TStream& Stream) {
  Position = static_cast<int32_t>(Stream.Position());
  WriteStr(Stream, "[");
  for (TPxPDFObject* o : Items) {
    o->Write(Stream);
    WriteStr(Stream, " ");
  }
  WriteStr(Stream, "]");
}

TPxPDFDictionaryObject::~TPxPDFDictionaryObject() {
  for (int32_t i = items.Count() - 1; i >= 0; --i) {
    auto* o = static_cast<TPxPDFObject*>(items.Objects(i));
    if (o && !o->DontFree) delete o;
  }
}

void TPxPDFDictionaryObject::Write(TStream& Stream) {
  Position = static_cast<int32_t>(Stream.Position());
  WriteStr(Stream, "<< ");
  for (int32_t i = 0; i < items.Count(); ++i) {
    WriteStr(Stream, "/" + EscapeName(items.Strings(i)) + " ");
    auto* o = static_cast<TPxPDFObject*>(items.Objects(i));
    if (o) o->Write(Stream);
    WriteStr(Stream, "\n");
  }
  WriteStr(Stream, ">>");
}

// Length is entered as a placeholder, and Write puts the real size in its place.
TPxPDFStreamObject::TPxPDFStreamObject() : dict(std::make_unique<TPxPDFDictionaryObject>()) {
  dict->items.AddObject("Length", new TPxPDFNumericObject(0));
}

// Copies the bytes, so the caller keeps its buffer. A null pointer or a length of 0 or less yields
// a stream without data.
std::unique_ptr<TPxPDFStreamObject> TPxPDFStreamObject::CreateCopy(const void* copydata, int32_t copylength) {
  auto s = std::make_unique<TPxPDFStreamObject>();
  if (copylength > 0 && copydata) {
    s->data = std::make_unique<uint8_t[]>(static_cast<size_t>(copylength));
    std::memcpy(s->data.get(), copydata, static_cast<size_t>(copylength));
    s->length = copylength;
  }
  return s;
}

TPxPDFStreamObject::~TPxPDFStreamObject() = default;

// Moves the data to a temporary file to release memory; length stays, because Write still needs
// it. The memory is dropped only after the file is written, so a failing write leaves the data
// intact.
void TPxPDFStreamObject::FlushToCache() {
  if (cache) throw EAssertionFailed("PxPDF.cpp: stream object is already cached");
  auto f = std::make_unique<TPxTemporaryFileStream>(PxGetTempFileName());
  if (length > 0) f->WriteBuffer(data.get(), length);
  cache = std::move(f);
  data.reset();
}

void TPxPDFStreamObject::Write(TStream& Stream) {
  Position = static_cast<int32_t>(Stream.Position());
  const int32_t idx = dict->items.IndexOf("Length");
  // Replaces the Length object on every write, so pointers to the previous one become invalid
  // unless it is marked DontFree.
  auto* num = new TPxPDFNumericObject(length);
  if (idx >= 0) {
    auto* old = static_cast<TPxPDFObject*>(dict->items.Objects(idx));
    dict->items.SetObjects(idx, num);
    if (old && !old->DontFree) delete old;
  } else {
    dict->items.AddObject("Length", num);
  }
  dict->Write(Stream);
  WriteStr(Stream, "\nstream\n");
  if (length > 0) {
    if (cache) {
      // The cache is left positioned at its end after writing, so it must be rewound before
      // copying.
      cache->SetPosition(0);
      Stream.CopyFrom(*cache, length);
    } else if (data) {
      Stream.WriteBuffer(data.get(), length);
    }
  }
  // The line break before endstream is not counted in Length.
  WriteStr(Stream, "\nendstream");
}

void PxPDFAddObject(TPxPDFObjectList& List, TPxPDFObject* Obj) {
  List.push_back(Obj);
  // Taken after the push, so the first object gets 1; number 0 belongs to the free entry heading
  // the cross-reference table.
  Obj->Index = static_cast<int32_t>(List.size());
}

// Must be the first object added: the trailer names object 1 as root, and PxPDFCreatePages extends
// the list's front.
TPxPDFDictionaryObject* PxPDFCreateCatalog(TPxPDFObjectList& List) {
  auto* cat = new TPxPDFDictionaryObject();
  cat->items.AddObject("Type", new TPxPDFNameObject("Catalog"));
  PxPDFAddObject(List, cat);
  return cat;
}

// Resources is only referenced, so pages can share it, but MediaBox is embedded and deleted with
// the page unless marked DontFree.
TPxPDFDictionaryObject* PxPDFCreatePage(TPxPDFObjectList& List, TPxPDFObjectList& PageList,
                                        TPxPDFDictionaryObject* Resources, TPxPDFArrayObject* MediaBox,
                                        int32_t ContentsObjNumber) {
  auto* page = new TPxPDFDictionaryObject();
  page->items.AddObject("Type", new TPxPDFNameObject("Page"));
  if (Resources) page->items.AddObject("Resources", new TPxPDFRefObject(Resources->Index, 0));
  page->items.AddObject("MediaBox", MediaBox);
  page->items.AddObject("Contents", new TPxPDFRefObject(ContentsObjNumber, 0));
  PxPDFAddObject(List, page);
  PageList.push_back(page);
  return page;
}

// Call once all pages exist, since Kids and Count are taken from PageList as it stands.
TPxPDFDictionaryObject* PxPDFCreatePages(TPxPDFObjectList& List, TPxPDFObjectList& PageList) {
  auto* pages = new TPxPDFDictionaryObject();
  // Added before the loop because each page's Parent reference needs this Index.
  PxPDFAddObject(List, pages);
  pages->items.AddObject("Type", new TPxPDFNameObject("Pages"));
  auto* kids = new TPxPDFArrayObject();
  for (TPxPDFObject* p : PageList) {
    kids->Items.push_back(new TPxPDFRefObject(p->Index, 0));
    static_cast<TPxPDFDictionaryObject*>(p)->items.AddObject("Parent", new TPxPDFRefObject(pages->Index, 0));
  }
  pages->items.AddObject("Kids", kids);
  pages->items.AddObject("Count", new TPxPDFNumericObject(static_cast<double>(PageList.size())));
  static_cast<TPxPDFDictionaryObject*>(List.front())->items.AddObject("Pages", new TPxPDFRefObject(pages->Index, 0));
  return pages;
}

void PxPDFWriteLine(TStream& Stream, const std::string& Text) { WriteStr(Stream, Text + "\n"); }

void PxPDFWriteStr(TStream& Stream, const std::string& Text) { WriteStr(Stream, Text); }

void PxPDFWriteHeader(TStream& Stream) {
  PxPDFWriteLine(Stream, "%PDF-1.4");
  // Bytes above 127 in a comment near the start make transfer programs treat the file as binary.
  PxPDFWriteLine(Stream, std::string("%\xC8\xD2\xF0\xFE"));
}

void PxPDFWriteObjects(TStream& Stream, TPxPDFObjectList& List) {
  for (TPxPDFObject* o : List) {
    const auto pos = static_cast<int32_t>(Stream.Position());
    PxPDFWriteLine(Stream, std::to_string(o->Index) + " 0 obj");
    o->Write(Stream);
    PxPDFWriteLine(Stream, "");
    PxPDFWriteLine(Stream, "endobj");
    // Set after Write, which stores the position behind the "obj" line in the same field; the
    // table needs the offset of the object number.
    o->Position = pos;
  }
}

// Requires PxPDFWriteObjects to have run on the same list, in an order where entry k describes
// object k. Info must already be in the list.
void PxPDFWriteXRefAndTrailer(TStream& Stream, TPxPDFObjectList& List, TPxPDFDictionaryObject* Info) {
  const int64_t xref = Stream.Position();
  const size_t n = List.size();
  PxPDFWriteLine(Stream, "xref");
  PxPDFWriteLine(Stream, "0 " + std::to_string(n + 1));
  PxPDFWriteLine(Stream, "0000000000 65535 f ");
  char buf[32];
  for (TPxPDFObject* o : List) {
    // Each entry takes exactly 20 bytes including the line feed, as readers seek by entry number.
    // In a stream begun at 0 the header fills 15 bytes, so the first object gets 0000000015.
    std::snprintf(buf, sizeof buf, "%010d 00000 n ", o->Position);
    PxPDFWriteLine(Stream, buf);
  }
  PxPDFWriteLine(Stream, "trailer");
  PxPDFWriteLine(Stream, "<< /Size " + std::to_string(n + 1));
  PxPDFWriteLine(Stream, "/Root 1 0 R");
  PxPDFWriteLine(Stream, "/Info " + std::to_string(Info ? Info->Index : 0) + " 0 R");
  PxPDFWriteLine(Stream, ">>");
  PxPDFWriteLine(Stream, "startxref");
  PxPDFWriteLine(Stream, std::to_string(xref));
  PxPDFWriteLine(Stream, "%%EOF");
}
