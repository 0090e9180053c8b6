/*
 * Writes tagged chunks to a stream and reads nested ones back through handlers chosen by id. For
 * writing, BeginChunk reserves a header, the payload or further chunks follow, and EndChunk goes
 * back to fill in the size. For reading, a container walks its payload header by header, asks
 * CreateChunkReader for a reader and hands it the payload, so nesting is plain recursion. An id
 * must be defined before its chunk is met. One failed child ends the walk and fails the containers
 * above it.
 */
#include "PrismaChunks.h"

#include <algorithm>
#include <cstring>
#include <vector>

// What a Define call registered for an id. Kind decides which fields are filled; FCount lives as
// long as the container reader and numbers the occurrences of the id.
struct TPrismaChunkDefinition {
  enum TKind { kStruct, kData, kStream, kContainer } Kind = kData;
  TPrismaChunkOptions Options = 0;
  int32_t FCount = 0;
  TPrismaChunkEvent FOnInit;
  void* FData = nullptr;
  int32_t FSize = 0;
  TPrismaChunkValidateDataEvent FOnData;  // validation (struct) or read (data)
  TPrismaChunkReadStreamEvent FOnReadStream;
  TPrismaChunkContainerEvent FOnDefineChunks;
  void IncCount() { ++FCount; }
};

namespace {

// Reads up to Want bytes of a Size-byte payload into Buffer (zero-padded), skipping the rest.
bool ReadSized(TStream& Stream, uint8_t* Buffer, int32_t Want, int32_t Size) {
  // For Want 4, a 6-byte payload gives 4 bytes and skips 2, while a 2-byte one gives 2 bytes and
  // two zeros. A short read returns false, yet padding and skip still take place.
  const int32_t n = std::min(Size, Want);
  const bool ok = n <= 0 || Stream.Read(Buffer, n) == n;
  if (n < Want) std::memset(Buffer + std::max(n, 0), 0, static_cast<size_t>(Want - std::max(n, 0)));
  if (Size > Want) Stream.Seek(Size - Want, soCurrent);
  return ok;
}

}  // namespace

bool WriteChunkHeader(TStream& Stream, TPrismaChunkId Id, int32_t Size) {
  uint8_t h[8];
  std::memcpy(h, Id.C.data(), 4);
  ChunkPutInt32(h + 4, Size);
  return Stream.Write(h, 8) == 8;
}

bool WriteDataChunk(TStream& Stream, TPrismaChunkId Id, const void* Data, int32_t Size) {
  return WriteChunkHeader(Stream, Id, Size) && (Size <= 0 || Stream.Write(Data, Size) == Size);
}

int64_t BeginChunk(TStream& Stream) {
  const int64_t start = Stream.Position();
  // The header is filled in by EndChunk; write placeholders so the stream grows.
  WriteChunkHeader(Stream, TPrismaChunkId(), 0);
  return start;
}

bool EndChunk(TStream& Stream, int64_t Start, TPrismaChunkId Id) {
  // The size leaves out the 8 header bytes: Start 100 and end 150 store 42. Nested chunks must be
  // closed innermost first, since the current position is taken as the end.
  const int64_t end = Stream.Position();
  Stream.SetPosition(Start);
  const bool ok = WriteChunkHeader(Stream, Id, static_cast<int32_t>(end - Start - 8));
  Stream.SetPosition(end);
  return ok;
}

bool TPrismaChunkReader::Read(TStream& Stream, TPrismaChunkId Id) {
  uint8_t h[8];
  if (Stream.Read(h, 8) != 8) return false;
  TPrismaChunkId got;
  std::memcpy(got.C.data(), h, 4);
  if (!(got == Id)) return false;
  const int32_t size = ChunkInt32(h + 4);
  if (size < 0) return false;
  return ReadPayload(Stream, Id, size);
}

bool TPrismaChunkReader::Skip(TStream& Stream, int32_t Size) {
  Stream.Seek(Size, soCurrent);
  return true;
}

bool TPrismaStructChunkReader::ReadPayload(TStream& Stream, TPrismaChunkId Id, int32_t Size) {
  if (!FData) {
    Skip(Stream, Size);
    return false;
  }
  if (!ReadSized(Stream, FData, FSize, Size)) return false;
  return Validate(Id, true);
}

bool TPrismaStructChunkReader::Validate(TPrismaChunkId Id, bool Valid) {
  // The handler gets Valid by reference and may turn it to false; without a handler the data is
  // accepted.
  if (FOnValidateData) FOnValidateData(this, Id, FIndex, FData, FSize, Valid);
  return Valid;
}

bool TPrismaDataChunkReader::ReadPayload(TStream& Stream, TPrismaChunkId Id, int32_t Size) {
  if (!FOnReadData) {
    Skip(Stream, Size);
    return false;
  }
  std::vector<uint8_t> buf(static_cast<size_t>(std::max(FSize, 0)));
  bool valid = ReadSized(Stream, buf.data(), static_cast<int32_t>(buf.size()), Size);
  // Called even after a short read, then with valid false; whatever the handler leaves in valid
  // becomes the result.
  FOnReadData(this, Id, FIndex, buf.data(), static_cast<int32_t>(buf.size()), valid);
  return valid;
}

bool TPrismaStreamChunkReader::ReadPayload(TStream& Stream, TPrismaChunkId Id, int32_t Size) {
  if (!FOnReadStream) {
    Skip(Stream, Size);
    return false;
  }
  const int64_t at = Stream.Position();
  FOnReadStream(this, Id, FIndex, Stream, Size);
  // Wherever the handler stopped, the next header is expected at the payload's end. The handler
  // can report failure only by raising.
  Stream.SetPosition(at + Size);
  return true;
}

bool TPrismaCustomContainerChunkReader::ReadPayload(TStream& Stream, TPrismaChunkId, int32_t Size) {
  return ReadChildren(Stream, Size) && AllChildrenRead();
}

bool TPrismaCustomContainerChunkReader::ReadChildren(TStream& Stream, int64_t R) {
  bool result = true;
  while (result && R > 0) {
    // R counts the payload bytes still unread. One to seven cannot hold a header, so the container
    // is malformed; R at 0 from the start is a valid empty container.
    if (R <= 7) {
      Stream.Seek(R, soCurrent);
      return false;
    }
    uint8_t h[8];
    if (Stream.Read(h, 8) != 8) return false;
    R -= 8;
    TPrismaChunkId id;
    std::memcpy(id.C.data(), h, 4);
    const int32_t size = ChunkInt32(h + 4);
    // With 12 bytes left a child may claim at most 12; a claim of 13 would reach past this
    // container.
    if (size < 0 || size > R) {
      Stream.Seek(R, soCurrent);
      return false;
    }
    std::unique_ptr<TPrismaChunkReader> child = CreateChunkReader(id);
    if (child) {
      result = child->ReadPayload(Stream, id, size);
      if (result) result = ChildRead(id, child.get());
    } else {
      // Reached for ids without a definition and for repeats of a unique one; neither is an error.
      Skip(Stream, size);
    }
    R -= size;
  }
  return result;
}

TPrismaContainerChunkReader::TPrismaContainerChunkReader(TPrismaChunkReader* AParent)
    : TPrismaCustomContainerChunkReader(AParent) {
  FDefinitions.reserve(100);
}

TPrismaContainerChunkReader::~TPrismaContainerChunkReader() = default;

void TPrismaContainerChunkReader::Define(TPrismaChunkId Id, std::unique_ptr<TPrismaChunkDefinition> Def) {
  FDefinitions.try_emplace(Id.Key(), std::move(Def));
}

void TPrismaContainerChunkReader::DefineStructChunk(TPrismaChunkId Id, int32_t Size, void* Data,
                                                    TPrismaChunkValidateDataEvent OnValidateData,
                                                    TPrismaChunkOptions Options, TPrismaChunkEvent OnInit) {
  // Data is kept as a bare pointer and filled during reading, so the buffer must outlive it.
  auto d = std::make_unique<TPrismaChunkDefinition>();
  d->Kind = TPrismaChunkDefinition::kStruct;
  d->FSize = Size;
  d->FData = Data;
  d->FOnData = std::move(OnValidateData);
  d->Options = Options;
  d->FOnInit = std::move(OnInit);
  Define(Id, std::move(d));
}

void TPrismaContainerChunkReader::DefineDataChunk(TPrismaChunkId Id, int32_t Size, TPrismaChunkReadDataEvent OnReadData,
                                                  TPrismaChunkOptions Options, TPrismaChunkEvent OnInit) {
  auto d = std::make_unique<TPrismaChunkDefinition>();
  d->Kind = TPrismaChunkDefinition::kData;
  d->FSize = Size;
  d->FOnData = std::move(OnReadData);
  d->Options = Options;
  d->FOnInit = std::move(OnInit);
  Define(Id, std::move(d));
}

void TPrismaContainerChunkReader::DefineStreamChunk(TPrismaChunkId Id, TPrismaChunkReadStreamEvent OnReadStream,
                                                    TPrismaChunkOptions Options, TPrismaChunkEvent OnInit) {
  auto d = std::make_unique<TPrismaChunkDefinition>();
  d->Kind = TPrismaChunkDefinition::kStream;
  d->FOnReadStream = std::move(OnReadStream);
  d->Options = Options;
  d->FOnInit = std::move(OnInit);
  Define(Id, std::move(d));
}

void TPrismaContainerChunkReader::DefineContainerChunk(TPrismaChunkId Id, TPrismaChunkContainerEvent OnDefineChunks,
                                                       TPrismaChunkOptions Options, TPrismaChunkEvent OnInit) {
  auto d = std::make_unique<TPrismaChunkDefinition>();
  d->Kind = TPrismaChunkDefinition::kContainer;
  d->FOnDefineChunks = std::move(OnDefineChunks);
  d->Options = Options;
  d->FOnInit = std::move(OnInit);
  Define(Id, std::move(d));
}

std::unique_ptr<TPrismaChunkReader> TPrismaContainerChunkReader::CreateChunkReader(TPrismaChunkId Id) {
  auto it = FDefinitions.find(Id.Key());
  if (it == FDefinitions.end()) return nullptr;
  TPrismaChunkDefinition& d = *it->second;
  // The count before the increment is the occurrence index, 0 for the first. Ignored repeats are
  // counted too.
  const int32_t count = d.FCount;
  d.IncCount();
  if ((d.Options & pcoUnique) && count > 0) return nullptr;
  std::unique_ptr<TPrismaChunkReader> r;
  switch (d.Kind) {
    case TPrismaChunkDefinition::kStruct:
      r = std::make_unique<TPrismaStructChunkReader>(this, d.FData, d.FSize, d.FOnData);
      break;
    case TPrismaChunkDefinition::kData: r = std::make_unique<TPrismaDataChunkReader>(this, d.FSize, d.FOnData); break;
    case TPrismaChunkDefinition::kStream: r = std::make_unique<TPrismaStreamChunkReader>(this, d.FOnReadStream); break;
    case TPrismaChunkDefinition::kContainer: {
      // Each occurrence gets a fresh reader without definitions, so its children's counters start
      // at 0; the handler registers the child ids here, before the payload is read.
      auto c = std::make_unique<TPrismaContainerChunkReader>(this);
      c->SetIndex(count);
      if (d.FOnDefineChunks) d.FOnDefineChunks(this, Id, count, c.get());
      r = std::move(c);
      break;
    }
  }
  r->SetIndex(count);
  if (d.FOnInit) d.FOnInit(this, Id, count, r.get());
  return r;
}
