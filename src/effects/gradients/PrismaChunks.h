// Trees of tagged chunks: a 4-character id, a signed 32-bit little-endian payload size and the
// payload, which for a container is a run of chunks filling it exactly. Writers build them on a
// stream; a container reader dispatches each child to the handler its owner registered for the id,
// skips ids without a definition and reports malformed chunks by returning false (it never raises
// by itself; exceptions from handlers pass through).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "platform/Classes.h"

// Four 8-bit characters in reading order.
struct TPrismaChunkId {
  std::array<char, 4> C{};
  constexpr TPrismaChunkId() = default;
  constexpr TPrismaChunkId(const char (&s)[5]) : C{s[0], s[1], s[2], s[3]} {}
  uint32_t Key() const {
    return static_cast<uint8_t>(C[0]) | static_cast<uint32_t>(static_cast<uint8_t>(C[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(C[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(C[3])) << 24;
  }
  friend bool operator==(const TPrismaChunkId&, const TPrismaChunkId&) = default;
};

enum TPrismaChunkOption : uint8_t { pcoUnique = 1, pcoRequired = 2 };
using TPrismaChunkOptions = uint8_t;

class TPrismaChunkReader;
class TPrismaContainerChunkReader;

// Index: the 0-based occurrence of the id within its container.
using TPrismaChunkValidateDataEvent =
    std::function<void(TObject* Sender, TPrismaChunkId Id, int32_t Index, uint8_t* Data, int32_t Size, bool& Valid)>;
using TPrismaChunkReadDataEvent = TPrismaChunkValidateDataEvent;
using TPrismaChunkReadStreamEvent =
    std::function<void(TObject* Sender, TPrismaChunkId Id, int32_t Index, TStream& Stream, int32_t Size)>;
using TPrismaChunkContainerEvent = std::function<void(TObject* Sender, TPrismaChunkId Id, int32_t Index,
                                                      TPrismaContainerChunkReader* ContainerChunkReader)>;
using TPrismaChunkEvent =
    std::function<void(TObject* Sender, TPrismaChunkId Id, int32_t Index, TPrismaChunkReader* ChunkReader)>;

// ---- writing (each returns true when everything was written)
bool WriteChunkHeader(TStream& Stream, TPrismaChunkId Id, int32_t Size);
bool WriteDataChunk(TStream& Stream, TPrismaChunkId Id, const void* Data, int32_t Size);
// Reserves the header of a chunk whose size is not known yet; returns where it starts.
int64_t BeginChunk(TStream& Stream);
// Writes at Start the header with the size up to the current position, then returns there.
bool EndChunk(TStream& Stream, int64_t Start, TPrismaChunkId Id);

// ---- reading
class TPrismaChunkReader : public TObject {
public:
  explicit TPrismaChunkReader(TPrismaChunkReader* AParent) : FParent(AParent) {}
  // One header, then the payload; false when the header cannot be read or names another id.
  bool Read(TStream& Stream, TPrismaChunkId Id);
  // Reads a payload of Size bytes at the stream's position.
  virtual bool ReadPayload(TStream& Stream, TPrismaChunkId Id, int32_t Size) = 0;
  // Moves past a chunk that has no definition.
  virtual bool Skip(TStream& Stream, int32_t Size);
  TPrismaChunkReader* Parent() const { return FParent; }
  int32_t Index() const { return FIndex; }
  void SetIndex(int32_t Value) { FIndex = Value; }

protected:
  TPrismaChunkReader* FParent = nullptr;
  int32_t FIndex = 0;
};

// Reads into the caller's buffer: a shorter payload is zero-padded, a longer one cut.
class TPrismaStructChunkReader : public TPrismaChunkReader {
public:
  TPrismaStructChunkReader(TPrismaChunkReader* AParent, void* Data, int32_t Size, TPrismaChunkValidateDataEvent OnValidate)
      : TPrismaChunkReader(AParent), FData(static_cast<uint8_t*>(Data)), FSize(Size), FOnValidateData(std::move(OnValidate)) {}
  bool ReadPayload(TStream& Stream, TPrismaChunkId Id, int32_t Size) override;

protected:
  virtual bool Validate(TPrismaChunkId Id, bool Valid);
  uint8_t* FData;
  int32_t FSize;
  TPrismaChunkValidateDataEvent FOnValidateData;
};

// Reads into a buffer of its own of the defined size and hands it to the read event.
class TPrismaDataChunkReader : public TPrismaChunkReader {
public:
  TPrismaDataChunkReader(TPrismaChunkReader* AParent, int32_t Size, TPrismaChunkReadDataEvent OnRead)
      : TPrismaChunkReader(AParent), FSize(Size), FOnReadData(std::move(OnRead)) {}
  bool ReadPayload(TStream& Stream, TPrismaChunkId Id, int32_t Size) override;

protected:
  int32_t FSize;
  TPrismaChunkReadDataEvent FOnReadData;
};

// Lets the handler read the payload from the stream; the position ends after the payload anyway.
class TPrismaStreamChunkReader : public TPrismaChunkReader {
public:
  TPrismaStreamChunkReader(TPrismaChunkReader* AParent, TPrismaChunkReadStreamEvent OnRead)
      : TPrismaChunkReader(AParent), FOnReadStream(std::move(OnRead)) {}
  bool ReadPayload(TStream& Stream, TPrismaChunkId Id, int32_t Size) override;

protected:
  TPrismaChunkReadStreamEvent FOnReadStream;
};

class TPrismaCustomContainerChunkReader : public TPrismaChunkReader {
public:
  using TPrismaChunkReader::TPrismaChunkReader;
  bool ReadPayload(TStream& Stream, TPrismaChunkId Id, int32_t Size) override;

protected:
  virtual std::unique_ptr<TPrismaChunkReader> CreateChunkReader(TPrismaChunkId Id) = 0;
  virtual bool ChildRead(TPrismaChunkId, TPrismaChunkReader*) { return true; }
  virtual bool AllChildrenRead() { return true; }
  bool ReadChildren(TStream& Stream, int64_t Remaining);
};

struct TPrismaChunkDefinition;

class TPrismaContainerChunkReader : public TPrismaCustomContainerChunkReader {
public:
  explicit TPrismaContainerChunkReader(TPrismaChunkReader* AParent);
  ~TPrismaContainerChunkReader() override;
  // An id already defined keeps its first definition.
  void DefineStructChunk(TPrismaChunkId Id, int32_t Size, void* Data, TPrismaChunkValidateDataEvent OnValidateData,
                         TPrismaChunkOptions Options = 0, TPrismaChunkEvent OnInit = {});
  void DefineDataChunk(TPrismaChunkId Id, int32_t Size, TPrismaChunkReadDataEvent OnReadData,
                       TPrismaChunkOptions Options = 0, TPrismaChunkEvent OnInit = {});
  void DefineStreamChunk(TPrismaChunkId Id, TPrismaChunkReadStreamEvent OnReadStream, TPrismaChunkOptions Options = 0,
                         TPrismaChunkEvent OnInit = {});
  void DefineContainerChunk(TPrismaChunkId Id, TPrismaChunkContainerEvent OnDefineChunks,
                            TPrismaChunkOptions Options = 0, TPrismaChunkEvent OnInit = {});

protected:
  std::unique_ptr<TPrismaChunkReader> CreateChunkReader(TPrismaChunkId Id) override;

private:
  void Define(TPrismaChunkId Id, std::unique_ptr<TPrismaChunkDefinition> Def);
  std::unordered_map<uint32_t, std::unique_ptr<TPrismaChunkDefinition>> FDefinitions;
};

// Little-endian 32-bit field of a payload.
inline int32_t ChunkInt32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
inline void ChunkPutInt32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}
