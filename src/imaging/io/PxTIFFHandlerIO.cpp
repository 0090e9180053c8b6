// The TIFF tag handler's page insertion from pictures, which goes through the input and output
// front end.
#include <memory>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxStreams.h"
#include "imaging/core/PxTIFFHandler.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxFormatEntries.h"

namespace {

// The picture of IO as a TIFF inserted into Handler; false when it could not be written.
bool InsertSaved(TPxTIFFHandler& Handler, TPixoIO& IO, int32_t pageIndex) {
  TMemoryStream ms;
  SaveToStreamTIFF(IO, ms);
  if (IO.Aborting() || ms.Size() <= 0) return false;
  // A front end that writes stream headers puts 12 bytes before the TIFF; the handler counts
  // offsets from the start of its stream.
  const int64_t skip = IO.StreamHeaders() ? 12 : 0;
  if (ms.Size() <= skip) return false;
  TPxMemStream tiff(static_cast<uint8_t*>(ms.Memory()) + skip, static_cast<int32_t>(ms.Size() - skip));
  return Handler.InsertTIFFStream(tiff, pageIndex);
}

}  // namespace

bool TPxTIFFHandler::InsertPageAsStream(TStream& Stream, int32_t pageIndex) {
  TPxBitmap picture;
  auto io = TPixoIO::CreateFromBitmap(&picture);
  io->LoadFromStream(Stream);
  if (io->Aborting() || picture.IsEmpty()) return false;
  if (io->Params()->FileType() == iofmtJPEG) io->Params()->SetTIFF_Compression(ioTIFF_JPEG);
  return InsertSaved(*this, *io, pageIndex);
}

bool TPxTIFFHandler::InsertPageAsFile(const std::string& FileName, int32_t pageIndex) {
  if (!PxFileExistsU(FileName)) return false;
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  return InsertPageAsStream(f, pageIndex);
}

bool TPxTIFFHandler::InsertPageAsImage(TObject* Image, int32_t pageIndex) {
  auto* io = dynamic_cast<TPixoIO*>(Image);
  if (!io || !io->PxBitmap() || io->PxBitmap()->IsEmpty()) return false;
  return InsertSaved(*this, *io, pageIndex);
}
