// The PostScript and PDF documents of several pages a front end has in progress between
// CreatePSFile / CreatePDFFile and their Close entries. The pages gather in memory (PDF images in
// temporary files) and the file is put in place whole when the document is closed, so a failed
// document never replaces a good file.
#pragma once

#include <memory>
#include <string>

#include "imaging/codecs/PsPdfFilter.h"
#include "platform/Classes.h"

struct TPxDocumentFiles {
  TPxPSDocument PS;
  std::unique_ptr<TMemoryStream> PSStream;
  std::string PSFileName;
  bool PSFailed = false;
  TPxPDFDocument PDF;
  std::string PDFFileName;
  bool PDFFailed = false;
};
