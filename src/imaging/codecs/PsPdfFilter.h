// PostScript Level 2 and PDF 1.4 documents of one picture a page, each picture fitted into the
// top-left corner of a fixed paper size. Both are written only: a document is created, receives
// its pages one by one and is closed; the one-page writers run the three steps in a row.
//
// A short write sets the progress record's abort flag; the document is still finished around
// what was written.
#pragma once

#include <memory>

#include "imaging/core/PxBitmap.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxIOTypes.h"

struct TPxPSContext;
struct TPxPDFContext;
// The contexts are opaque to callers; these free them.
struct TPxPSContextDeleter {
  void operator()(TPxPSContext* C) const;
};
struct TPxPDFContextDeleter {
  void operator()(TPxPDFContext* C) const;
};
using TPxPSDocument = std::unique_ptr<TPxPSContext, TPxPSContextDeleter>;
using TPxPDFDocument = std::unique_ptr<TPxPDFContext, TPxPDFContextDeleter>;

// Writes the document header at the stream position.
TPxPSDocument PSCreateStream(TStream& Stream, TIOParamsVals& Params, TProgressRec& Progress);
// Appends one page (px1g or px24RGB) and raises the page count in the header.
void PSAddPage(TPxPSContext* Context, TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params,
               TProgressRec& Progress);
// Writes the trailer and frees the context; nothing for a null context.
void PSCloseStream(TPxPSDocument& Context, TStream& Stream, TProgressRec& Progress);
void PSWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress);

// Nothing is written before PDFCloseStream; image data wait in temporary files.
TPxPDFDocument PDFCreateStream(TIOParamsVals& Params);
void PDFAddPage(TPxPDFContext* Context, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress);
// Writes the whole document at the stream position and frees the context and its objects.
void PDFCloseStream(TPxPDFDocument& Context, TStream& Stream, TIOParamsVals& Params, TProgressRec& Progress);
void PDFWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress);
