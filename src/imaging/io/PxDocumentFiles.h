// The PostScript and PDF documents of several pages a front end has in progress between
// CreatePSFile / CreatePDFFile and their Close entries. PostScript pages stream into a temporary
// file beside the target (PDF objects gather until the close, images in temporary files, and the
// document is written into a temporary file then); the file is put in place only when the
// document is closed, so a failed document never replaces a good file.
#pragma once

#include <memory>
#include <string>

#include "imaging/codecs/PsPdfFilter.h"
#include "platform/Classes.h"
#include "platform/StreamedSave.h"

struct TPxDocumentFiles {
  TPxPSDocument PS;
  std::unique_ptr<TPendingFile> PSFile;      // the pages stream into its temporary file
  std::unique_ptr<TMemoryStream> PSDiscard;  // in its place when none can be made: dropped at the close
  TStream& PSStream() { return PSFile ? PSFile->Stream() : *PSDiscard; }
  std::string PSFileName;
  bool PSFailed = false;
  TPxPDFDocument PDF;
  std::string PDFFileName;
  bool PDFFailed = false;
};
