// The image container's loading and saving, which go through the input and output front end.
#include "imaging/core/PxBitmap.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PixoIO.h"

namespace {

TIOParamsVals* AsParams(TObject* IOParams) {
  if (!IOParams) return nullptr;
  auto* p = dynamic_cast<TIOParamsVals*>(IOParams);
  if (!p) throw EConvertError("Invalid class typecast");
  return p;
}

// Read's frame: a front end on this container with a copy of the caller's parameters, which get
// the parameters of the file back.
template <typename F>
bool ReadThrough(TPxBitmap* Bitmap, TObject* IOParams, F&& Load) {
  TIOParamsVals* p = AsParams(IOParams);
  auto io = TPixoIO::CreateFromBitmap(Bitmap);
  if (p) io->Params()->Assign(*p);
  bool aborting;
  try {
    Load(*io);
    aborting = io->Aborting();
  } catch (const Exception&) {  // Read reports every failure through its result
    aborting = true;
  }
  if (p) p->Assign(*io->Params());
  return aborting;
}

template <typename F>
bool WriteThrough(TPxBitmap* Bitmap, TObject* IOParams, F&& Save) {
  TIOParamsVals* p = AsParams(IOParams);
  auto io = TPixoIO::CreateFromBitmap(Bitmap);
  if (p) io->Params()->Assign(*p);
  // Every save that succeeds clears the flag; one that returns without trying (an empty name)
  // must not look like a success.
  io->SetAborting(true);
  try {
    Save(*io);
  } catch (const Exception&) {  // Write reports every failure through its result
    return false;
  }
  return !io->Aborting();
}

}  // namespace

TPxBitmap::TPxBitmap(const std::string& FileName, TObject* IOParams) {
  Init();
  Read(FileName, IOParams);
}

TPxBitmap::TPxBitmap(const void* Buffer, int32_t BufferSize, int32_t Format) {
  Init();
  Read(Buffer, BufferSize, Format, nullptr);
}

bool TPxBitmap::Read(const std::string& FileName, TObject* IOParams) {
  return ReadThrough(this, IOParams, [&](TPixoIO& io) { io.LoadFromFile(FileName, -1); });
}

bool TPxBitmap::Read(TStream* Stream, TObject* IOParams) {
  return ReadThrough(this, IOParams, [&](TPixoIO& io) {
    if (Stream)
      io.LoadFromStream(*Stream);
    else
      io.SetAborting(true);
  });
}

bool TPxBitmap::Read(const void* Buffer, int32_t BufferSize, int32_t Format, TObject* IOParams) {
  return ReadThrough(this, IOParams, [&](TPixoIO& io) { io.LoadFromBuffer(Buffer, BufferSize, Format); });
}

bool TPxBitmap::Write(const std::string& FileName, TObject* IOParams) {
  return WriteThrough(this, IOParams, [&](TPixoIO& io) { io.SaveToFile(FileName, -1); });
}

bool TPxBitmap::Write(TStream* Stream, int32_t FileType, TObject* IOParams) {
  return WriteThrough(this, IOParams, [&](TPixoIO& io) {
    if (Stream)
      io.SaveToStream(*Stream, FileType);
    else
      io.SetAborting(true);
  });
}
