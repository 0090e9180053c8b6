/*
 * Checks how PDF objects are written as text, who frees them, and whether a document assembled
 * from them is well formed. Values are written one at a time and compared with exact strings. The
 * last test then numbers objects in a shared list, writes header, objects and cross-reference
 * table in that order, and hands the file to qpdf when it is installed.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <cstdio>
#include <filesystem>

#include "OutsideTool.h"
#include "imaging/core/PxPDF.h"

namespace {

std::string Written(TPxPDFObject& o) {
  TMemoryStream m;
  o.Write(m);
  return std::string(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
}

}  // namespace

TEST(PDFObjects, ValueSyntax) {
  TPxPDFStringObject s(std::string("a(b)\\c\n"));
  EXPECT_EQ(Written(s), "(a\\(b\\)\\\\c\\n)");
  TPxPDFNameObject n(std::string("A B#/(x)"));
  // Spaces, delimiters and # itself would end or garble a name, so each becomes # and two hex
  // digits: a space is #20.
  EXPECT_EQ(Written(n), "/A#20B#23#2F#28x#29");
  TPxPDFBooleanObject b(true);
  EXPECT_EQ(Written(b), "true");
  TPxPDFRefObject r(12, 0);
  EXPECT_EQ(Written(r), "12 0 R");

  // PDF numbers have no exponent form, so very large and very small values are written out in
  // full. Negative zero loses its sign.
  const struct { double v; const char* s; } nums[] = {
      {612, "612"}, {0.5, "0.5"}, {-2.25, "-2.25"}, {1e20, "100000000000000000000"},
      {1.5e-7, "0.00000015"}, {1.0 / 3, "0.333333333333333"}, {0, "0"}, {-0.0, "0"}};
  for (const auto& c : nums) EXPECT_EQ(PxPDFNumberToStr(c.v), c.s) << c.v;

  TPxPDFArrayObject a;
  EXPECT_EQ(Written(a), "[]");
  for (double v : {0.0, 0.0, 612.0, 792.0}) a.Items.push_back(new TPxPDFNumericObject(v));
  // A space follows each element, which leaves one before the closing bracket.
  EXPECT_EQ(Written(a), "[0 0 612 792 ]");

  TPxPDFDictionaryObject d;
  d.items.AddObject("Type", new TPxPDFNameObject("Page"));
  EXPECT_EQ(Written(d), "<< /Type /Page\n>>");

  TPxPDFStreamObject st;
  EXPECT_EQ(Written(st), "<< /Length 0\n>>\nstream\n\nendstream");
}

TEST(PDFObjects, SharedObjectSurvivesContainer) {
  TPxPDFNumericObject shared(7);
  // The number lives on the stack and sits in two containers, so neither may delete it.
  shared.DontFree = true;
  {
    auto* d = new TPxPDFDictionaryObject();
    d->items.AddObject("N", &shared);
    auto* arr = new TPxPDFArrayObject();
    arr->Items.push_back(&shared);
    d->items.AddObject("A", arr);
    delete d;  // frees the array, leaves the shared number alone (ASan would see a bad free)
  }
  EXPECT_EQ(Written(shared), "7");
  TPxPDFStreamObject s;
  s.FlushToCache();
  // The data can move to the cache only once; a second call raises.
  EXPECT_THROW(s.FlushToCache(), EAssertionFailed);
}

// A minimal one-page document built from these objects passes qpdf's structural check.
TEST(PDFObjects, MinimalDocumentPassesQpdf) {
  TPxPDFObjectList objs, pages;
  // Frees the numbered objects at the end of the test. The content stream is not added because its
  // own smart pointer already holds it.
  std::vector<std::unique_ptr<TPxPDFObject>> owned;
  owned.emplace_back(PxPDFCreateCatalog(objs));
  const std::string content = "0 0 1 rg 10 10 100 50 re f\n";
  auto stream = TPxPDFStreamObject::CreateCopy(content.data(), static_cast<int32_t>(content.size()));
  stream->FlushToCache();  // written from the cache file
  // Must come before the page is created, since the page refers to the stream by the Index
  // assigned here.
  PxPDFAddObject(objs, stream.get());
  auto* box = new TPxPDFArrayObject();
  for (double v : {0.0, 0.0, 612.0, 792.5}) box->Items.push_back(new TPxPDFNumericObject(v));
  auto* res = new TPxPDFDictionaryObject();
  res->items.AddObject("ProcSet", new TPxPDFArrayObject());
  static_cast<TPxPDFArrayObject*>(res->items.Objects(0))->Items.push_back(new TPxPDFNameObject("PDF"));
  PxPDFAddObject(objs, res);
  owned.emplace_back(res);
  owned.emplace_back(PxPDFCreatePage(objs, pages, res, box, stream->Index));
  owned.emplace_back(PxPDFCreatePages(objs, pages));
  auto* info = new TPxPDFDictionaryObject();
  info->items.AddObject("Title", new TPxPDFStringObject("T (1) \\ x"));
  info->items.AddObject("Producer", new TPxPDFStringObject("Zarvo"));
  PxPDFAddObject(objs, info);
  owned.emplace_back(info);

  TMemoryStream m;
  // The offsets in the cross-reference table count from the start of the stream, so the header has
  // to be written first and the table last.
  PxPDFWriteHeader(m);
  PxPDFWriteObjects(m, objs);
  PxPDFWriteXRefAndTrailer(m, objs, info);
  const std::string text(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
  // Six objects plus the free entry 0 make 7. The catalog was added first and info last, hence
  // numbers 1 and 6 in the trailer.
  EXPECT_NE(text.find("xref\n0 7\n0000000000 65535 f \n"), std::string::npos);
  EXPECT_NE(text.find("/Size 7\n/Root 1 0 R\n/Info 6 0 R\n"), std::string::npos);
  // Each cross-reference entry points at its object's "N 0 obj" line.
  for (TPxPDFObject* o : objs)
    EXPECT_EQ(text.compare(static_cast<size_t>(o->Position), std::to_string(o->Index).size() + 6,
                           std::to_string(o->Index) + " 0 obj"), 0);

  // Skips only the outside check; the expectations above have already run.
  if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string file = (QDir::tempPath() + "/zl_pdf_objects_test.pdf").toStdString();
  m.SaveToFile(file);
  int rc = -1;
  const std::string out = RunTool("qpdf --check '" + file + "'", rc);
  std::filesystem::remove(file);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("No syntax or stream encoding errors found"), std::string::npos) << out;
  EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
}
