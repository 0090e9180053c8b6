/*
 * Writes and reads a container with one thumbnail block and a list of picture blocks by overriding
 * steps of the base format handler. On reading, the class signature and class version steps choose
 * fCompatibilityMode, and the version, header and body steps branch on it. The header step creates
 * the blocks and the body step fills them, except in the oldest layout, where the header step does
 * both. A read that fails puts the handler's earlier content back.
 */
#include "Zarvo_Editor_MultiPicture.h"

#include <cstring>

namespace {

constexpr const char* kMultiPicsSignature = "Zarvo Lumigrafter Multi Pictures Format";

[[noreturn]] void RaiseDamaged(const std::string& What) {
  throw EReadError("The file is damaged: " + What);
}

// Replaces Dest's content with the next Size bytes of St and rewinds it.
void LoadBytes(TMemoryStream& Dest, TStream& St, int64_t Size) {
  Dest.Clear();
  if (Size <= 0) return;
  Dest.SetSize(Size);
  St.ReadBuffer(Dest.Memory(), Size);
  Dest.SetPosition(0);
}

// Reads a block size and checks it against what the stream still holds.
template <typename T>
int64_t ReadBlockSize(TIOFormatStreamHandler& h) {
  T size = 0;
  bool ok = false;
  if constexpr (sizeof(T) == 4) ok = h.TryReadInt(size);
  else ok = h.TryReadInt64(size);
  if (!ok) RaiseDamaged("a picture block is cut off");
  if (size < 0) RaiseDamaged("a picture block has a negative size");
  // Tested before LoadBytes allocates: with 100 bytes left after the size field, a stated 100
  // passes and 101 raises.
  if (size > h.Remaining()) RaiseDamaged("a picture block is cut off");
  return size;
}

// The size of the BMP file TBitmapSnapshot::SaveToStream writes.
uint64_t BmpFileSize(const TBitmapSnapshot& P) {
  // WriteToStream stores this size ahead of the bytes, so it must equal what SaveToStream writes,
  // or a reader would look for the next block in the wrong place. The 12 bytes of a 16-bit picture
  // are its three colour masks. An 8-bit picture of 10 rows of 12 bytes gives 14 + 40 + 1024 + 120
  // = 1198.
  const int32_t bpp = PixelFormatBits(P.PixelFormat);
  const uint64_t colors = bpp <= 8 ? (uint64_t{1} << bpp) : 0;
  const uint64_t rowBytes = static_cast<uint64_t>(TBitmap::RowBytesFor(P.Width, P.PixelFormat));
  return 14 + 40 + (P.PixelFormat == pf16bit ? 12 : 0) + 4 * colors + rowBytes * static_cast<uint64_t>(P.Height);
}

}  // namespace

// ---------------------------------------------------------------- TPicBlock

TPicBlock::TPicBlock()
    : bmpstream(std::make_unique<TMemoryStream>()), bmpinfostream(std::make_unique<TMemoryStream>()) {}

void TPicBlock::AssignBlock(const TPicBlock& srcblock) {
  // Without this test a self-assignment would clear each stream before copying from it.
  if (&srcblock == this) return;
  Version_Number = srcblock.Version_Number;
  Name = srcblock.Name;
  Category = srcblock.Category;
  auto copy = [](TMemoryStream& dst, TMemoryStream& src) {
    dst.Clear();
    if (src.Size() > 0) {
      dst.SetSize(src.Size());
      std::memcpy(dst.Memory(), src.Memory(), static_cast<size_t>(src.Size()));
    }
    dst.SetPosition(0);
  };
  copy(*bmpstream, *srcblock.bmpstream);
  copy(*bmpinfostream, *srcblock.bmpinfostream);
  // Copied even when the source has none: Pixels left over from before would otherwise win over
  // the copied bmpstream in WriteToStream.
  Pixels = srcblock.Pixels;
}

void TPicBlock::WriteToStream(TStream& St, int64_t FromPos) {
  TIOFormatStreamHandler h(St);
  h.SetPosition(FromPos);
  h.WriteInt64(bmpinfostream->Size());
  h.WriteBuffer(bmpinfostream->Memory(), bmpinfostream->Size());
  if (Pixels) {
    h.WriteInt64(static_cast<int64_t>(BmpFileSize(*Pixels)));
    Pixels->SaveToStream(h);
    return;
  }
  h.WriteInt64(bmpstream->Size());
  h.WriteBuffer(bmpstream->Memory(), bmpstream->Size());
}

void TPicBlock::ReadFromStream(TStream& St, bool bOldMode) {
  TIOFormatStreamHandler h(St);
  if (bOldMode) {
    // The size is read through h and the bytes straight from St, so this relies on both sharing
    // one position.
    LoadBytes(*bmpstream, St, ReadBlockSize<int32_t>(h));
    return;
  }
  LoadBytes(*bmpinfostream, St, ReadBlockSize<int64_t>(h));
  LoadBytes(*bmpstream, St, ReadBlockSize<int64_t>(h));
}

// ---------------------------------------------------------------- TMultiPicsFormatHandler

TMultiPicsFormatHandler::TMultiPicsFormatHandler() : TMultiPicsFormatHandler(kMultiPicsSignature, 1, 0) {}

TMultiPicsFormatHandler::TMultiPicsFormatHandler(const std::string& signature, int32_t majversion,
                                                 int32_t minversion)
    : TIOFormatHandler(signature, majversion, minversion), fFileThumb(std::make_unique<TPicBlock>()) {}

TMultiPicsFormatHandler::~TMultiPicsFormatHandler() = default;

void TMultiPicsFormatHandler::AddPicture(const TPicBlock& ThePicBlock) {
  auto block = std::make_unique<TPicBlock>();
  block->AssignBlock(ThePicBlock);
  fPicList.push_back(std::move(block));
}

void TMultiPicsFormatHandler::AddPicture(std::unique_ptr<TPicBlock> ThePicBlock) {
  // A null block is dropped here, since the write and read loops dereference each list entry.
  if (ThePicBlock) fPicList.push_back(std::move(ThePicBlock));
}

TPicBlock* TMultiPicsFormatHandler::GetPicture(int32_t idx) const {
  if (idx < 0 || idx >= PicCount()) return nullptr;
  return fPicList[static_cast<size_t>(idx)].get();
}

void TMultiPicsFormatHandler::ClearPictures() { fPicList.clear(); }

void TMultiPicsFormatHandler::WritetoFile(const std::string& thefilename) {
  TIOFormatHandler::WritetoFile(thefilename);
}

bool TMultiPicsFormatHandler::ReadFromFile(const std::string& thefilename, bool bOnlyFileThumb) {
  fReadFileThumbOnly = bOnlyFileThumb;
  return ReadFromFile(thefilename);
}

bool TMultiPicsFormatHandler::ReadFromFile(const std::string& thefilename) {
  // Keep what the handler holds so that a read that does not succeed can put it back.
  TPicBlock savedThumb;
  savedThumb.AssignBlock(*fFileThumb);
  std::vector<std::unique_ptr<TPicBlock>> savedList;
  // The list is swapped out, not copied, so its pictures are not duplicated and the read starts
  // with an empty list. Pointers from GetPicture survive a failed read but dangle after a
  // successful one, when savedList is destroyed.
  savedList.swap(fPicList);
  const TMultiPicsFormatCompMode savedMode = fCompatibilityMode;
  const int32_t savedMajor = fmajorversion;
  const int32_t savedMinor = fminorversion;
  auto restore = [&] {
    fFileThumb->AssignBlock(savedThumb);
    fPicList.swap(savedList);
    fCompatibilityMode = savedMode;
    fmajorversion = savedMajor;
    fminorversion = savedMinor;
  };
  bool ok = false;
  try {
    ok = TIOFormatHandler::ReadFromFile(thefilename);
  } catch (...) {
    restore();
    throw;
  }
  // False means an unrecognised file; steps that ran before the refusal may already have changed
  // the mode or the list.
  if (!ok) restore();
  return ok;
}

void TMultiPicsFormatHandler::WriteClassVersions(TIOFormatStreamHandler& stream) {
  TIOFormatHandler::WriteClassVersions(stream);
  WriteClassVersionBlock(stream, 2, 0);
}

void TMultiPicsFormatHandler::WriteClassSignatures(TIOFormatStreamHandler& stream) {
  TIOFormatHandler::WriteClassSignatures(stream);
  WriteClassSignatureBlock(stream, "TMultiPicsFormatHandler");
}

void TMultiPicsFormatHandler::InitClassId() {
  TIOFormatHandler::InitClassId();
  fClassSignature = "TMultiPicsFormatHandler";
  fClassVersionMajor = 2;
  fClassVersionMinor = 0;
}

bool TMultiPicsFormatHandler::ReadClassSignatures(TIOFormatStreamHandler& stream) {
  // A tagged base signature means the current layout. Failing that, the bare 23-byte class name
  // marks an older file; cm_Old is then provisional, as ReadClassVersions may lower it to
  // cm_Oldest.
  if (TIOFormatHandler::ReadClassSignatures(stream)) {
    fCompatibilityMode = cm_Current;
  } else {
    // Older files begin with the bare class name.
    std::string value;
    if (stream.TryReadAnsiStr_Direct(value, 23, "TMultiPicsFormatHandler")) {
      fCompatibilityMode = cm_Old;
      return true;
    }
  }
  return ReadClassSignatureBlock(stream, fClassSignature);
}

bool TMultiPicsFormatHandler::ReadClassVersions(TIOFormatStreamHandler& stream) {
  if (TIOFormatHandler::ReadClassVersions(stream))
    return ReadClassVersionBlock(stream, fClassVersionMajor, fClassVersionMinor);
  int32_t major = 0;
  int32_t minor = 0;
  if (!stream.TryReadInt(major) || !stream.TryReadInt(minor)) return false;
  fClassVersionMajor = major;
  fClassVersionMinor = minor;
  // The major number picks the layout: 2 gives cm_Old, 1 gives cm_Oldest, whose header step also
  // reads the pictures.
  fCompatibilityMode = major >= 2 ? cm_Old : cm_Oldest;
  return true;
}

bool TMultiPicsFormatHandler::ReadSignatureTaggedOrPlain(TIOFormatStreamHandler& stream,
                                                         const std::string& expected) {
  if (ReadSignatureAs(stream, expected)) return true;
  std::string value;
  // The length is counted in Windows-1252 bytes: an accented letter takes one byte there but two
  // in UTF-8, and a wrong length would miss the signature.
  return stream.TryReadAnsiStr_Direct(value, static_cast<int64_t>(Utf8ToCp1252(expected).size()), expected);
}

bool TMultiPicsFormatHandler::ReadSignature(TIOFormatStreamHandler& stream) {
  return ReadSignatureTaggedOrPlain(stream, fsignature);
}

bool TMultiPicsFormatHandler::ReadVersion(TIOFormatStreamHandler& stream) {
  if (fCompatibilityMode == cm_Current) return TIOFormatHandler::ReadVersion(stream);
  // Older layouts: two plain numbers that no reader uses.
  int32_t major = 0;
  int32_t minor = 0;
  // The values are dropped, but the read must still step over them for the header to start at the
  // right place.
  return stream.TryReadInt(major) && stream.TryReadInt(minor);
}

void TMultiPicsFormatHandler::WriteHeader(TIOFormatStreamHandler& stream) { stream.WriteInt(PicCount()); }

void TMultiPicsFormatHandler::ReadHeaderStart(TIOFormatStreamHandler& stream) {
  if (fCompatibilityMode != cm_Oldest) TIOFormatHandler::ReadHeaderStart(stream);
}

void TMultiPicsFormatHandler::ReadHeaderEnd(TIOFormatStreamHandler& stream) {
  if (fCompatibilityMode != cm_Oldest) TIOFormatHandler::ReadHeaderEnd(stream);
}

void TMultiPicsFormatHandler::ReadHeader(TIOFormatStreamHandler& stream) {
  int32_t count = 0;
  if (fCompatibilityMode == cm_Oldest) {
    int32_t unused = 0;
    if (!stream.TryReadInt(unused) || !stream.TryReadInt(count)) RaiseDamaged("the picture count is missing");
    fPicList.clear();
    // The thumbnail and every picture need at least their 4-byte size.
    if (count > 0 && static_cast<int64_t>(count) + 1 > stream.Remaining() / 4)
      RaiseDamaged("the picture count " + std::to_string(count) + " does not fit the file");
    // The thumbnail lies ahead of the pictures, and each picture is read in full as its block is
    // made, even for a thumbnail-only read.
    ReadFileThumb(stream);
    for (int32_t i = 0; i < count; ++i) {
      fPicList.push_back(std::make_unique<TPicBlock>());
      fPicList.back()->ReadFromStream(stream, true);
    }
    return;
  }
  stream.TryReadTag_Identifier(IOFormat_HeaderGeneralStart);
  if (!stream.TryReadInt(count)) RaiseDamaged("the picture count is missing");
  // The count is tested before blocks are made for it: with 160 bytes left there is room for 10
  // blocks, so 9 pictures and the thumbnail pass and 10 pictures raise. Widening to 64 bits keeps
  // count + 1 from overflowing.
  fPicList.clear();
  // The thumbnail and every picture need at least their two 8-byte sizes.
  if (count > 0 && static_cast<int64_t>(count) + 1 > stream.Remaining() / 16)
    RaiseDamaged("the picture count " + std::to_string(count) + " does not fit the file");
  // The blocks stay empty until ReadPictureBlocks, so PicCount is right even when only the
  // thumbnail is read.
  for (int32_t i = 0; i < count; ++i) fPicList.push_back(std::make_unique<TPicBlock>());
  stream.TryReadTag_Identifier(IOFormat_HeaderGeneralEnd);
}

void TMultiPicsFormatHandler::WriteBody(TIOFormatStreamHandler& stream) {
  WriteFileThumb(stream);
  WritePictureBlocks(stream);
}

void TMultiPicsFormatHandler::ReadBody(TIOFormatStreamHandler& stream) {
  if (fCompatibilityMode == cm_Oldest) return;  // everything was in the header
  ReadThumbOnly(stream);
  if (!fReadFileThumbOnly) ReadPictureBlocks(stream);
}

void TMultiPicsFormatHandler::WritePictureBlocks(TIOFormatStreamHandler& stream) {
  // WriteToStream seeks to the place it is given, so each block is told where the one before it
  // ended.
  int64_t pos = stream.Position();
  for (auto& block : fPicList) {
    block->WriteToStream(stream, pos);
    pos = stream.Position();
  }
}

void TMultiPicsFormatHandler::ReadPictureBlocks(TIOFormatStreamHandler& stream) {
  // ReadBody returns early for cm_Oldest, so when it calls this the blocks are read in the current
  // layout, for cm_Old as well.
  for (auto& block : fPicList) block->ReadFromStream(stream, fCompatibilityMode == cm_Oldest);
}

void TMultiPicsFormatHandler::WriteFileThumb(TIOFormatStreamHandler& stream) {
  fFileThumb->WriteToStream(stream, stream.Position());
}

void TMultiPicsFormatHandler::ReadFileThumb(TIOFormatStreamHandler& stream) {
  fFileThumb->ReadFromStream(stream, fCompatibilityMode == cm_Oldest);
}

// ReadBody calls this step, but the oldest layout goes from ReadHeader straight to ReadFileThumb,
// so an override is not reached there.
void TMultiPicsFormatHandler::ReadThumbOnly(TIOFormatStreamHandler& stream) { ReadFileThumb(stream); }
