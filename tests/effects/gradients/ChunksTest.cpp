/*
 * Builds chunks as byte strings, feeds them through container readers and checks which handlers
 * run, with what data, and whether the read succeeds. Each chunk is a four-character id, a 32-bit
 * size and the payload, so containers are made by nesting calls to the byte builder. Input is
 * written to a memory stream and rewound before reading. The last test goes the other way and
 * checks the headers that the writing functions leave behind.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "effects/gradients/PrismaChunks.h"

namespace {

// A chunk as bytes.
std::string Chunk(const char* Id, const std::string& Payload, int32_t Size = INT32_MIN) {
  // Copies exactly four characters, so Id needs at least four.
  std::string s(Id, 4);
  // INT32_MIN stands for the real payload length; every other value, negative ones included, goes
  // into the header as given, so a header can disagree with its payload.
  const int32_t n = Size != INT32_MIN ? Size : static_cast<int32_t>(Payload.size());
  uint8_t h[4];
  ChunkPutInt32(h, n);
  s.append(reinterpret_cast<const char*>(h), 4);
  return s + Payload;
}

struct TReadResult {
  bool Ok = false;
  std::vector<std::string> Seen;  // "ID:index:payload-bytes"
};

// Reads Bytes as a "ROOT" container defining data chunk "DATA" (4 bytes) and unique "ONCE".
TReadResult ReadRoot(const std::string& Bytes) {
  TReadResult r;
  TMemoryStream ms;
  ms.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  // Writing leaves the position at the end, so without this the reader would find nothing.
  ms.SetPosition(0);
  TPrismaContainerChunkReader top(nullptr);
  auto note = [&r](TObject*, TPrismaChunkId Id, int32_t Index, uint8_t* Data, int32_t Size, bool& Valid) {
    if (Valid)
      r.Seen.push_back(std::string(Id.C.data(), 4) + ":" + std::to_string(Index) + ":" +
                     std::string(reinterpret_cast<char*>(Data), static_cast<size_t>(Size)));
  };
  top.DefineDataChunk("DATA", 4, note);
  top.DefineDataChunk("ONCE", 4, note, pcoUnique);
  // A second definition of an id is ignored.
  top.DefineDataChunk("DATA", 2, nullptr);
  r.Ok = top.Read(ms, "ROOT");
  return r;
}

}  // namespace

TEST(PrismaChunks, ContainersDispatchSkipAndRefuse) {
  // In the overrunning child case the child claims 40 bytes inside a container of 12, and 40 more
  // bytes follow the container, so the refusal must come from the container's bound and not from
  // the end of the stream.
  struct Case {
    const char* Name;
    std::string Bytes;
    bool Ok;
    std::vector<std::string> Seen;
  } cases[] = {
      {"empty container", Chunk("ROOT", ""), true, {}},
      {"unknown chunk skipped", Chunk("ROOT", Chunk("DATA", "abcd") + Chunk("XXXX", "zz") + Chunk("DATA", "efgh")), true,
       {"DATA:0:abcd", "DATA:1:efgh"}},
      {"repeated unique", Chunk("ROOT", Chunk("ONCE", "1111") + Chunk("ONCE", "2222")), true, {"ONCE:0:1111"}},
      {"short data padded", Chunk("ROOT", Chunk("DATA", "ab")), true, {std::string("DATA:0:ab\0\0", 11)}},
      {"long data cut", Chunk("ROOT", Chunk("DATA", "abcdefgh") + Chunk("DATA", "ijkl")), true,
       {"DATA:0:abcd", "DATA:1:ijkl"}},
      {"ids are case-sensitive", Chunk("ROOT", Chunk("data", "abcd")), true, {}},
      {"child runs past its container", Chunk("ROOT", Chunk("DATA", "abcd", 40)) + std::string(40, 'x'), false, {}},
      {"trailing remainder", Chunk("ROOT", Chunk("DATA", "abcd") + "xyz"), false, {"DATA:0:abcd"}},
      {"negative child size", Chunk("ROOT", Chunk("DATA", "abcdefgh", -4)), false, {}},
      {"wrong top id", Chunk("TOOR", ""), false, {}},
      {"truncated", Chunk("ROOT", Chunk("DATA", "abcd")).substr(0, 13), false, {}},
  };
  for (const Case& c : cases) {
    const TReadResult r = ReadRoot(c.Bytes);
    EXPECT_EQ(r.Ok, c.Ok) << c.Name;
    EXPECT_EQ(r.Seen, c.Seen) << c.Name;
  }
}

TEST(PrismaChunks, HandlerFailuresAndNestedContainers) {
  std::string inner = Chunk("KIDS", Chunk("ITEM", "a") + Chunk("ITEM", "b"));
  TMemoryStream ms;
  const std::string bytes = Chunk("ROOT", inner);
  ms.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  int32_t items = 0, inits = 0;
  bool valid = true;
  // Captures valid by reference, so the same lambda gives an accepting and a refusing run; the
  // counters restart each time.
  auto read = [&]() {
    ms.SetPosition(0);
    items = inits = 0;
    TPrismaContainerChunkReader top(nullptr);
    top.DefineContainerChunk(
        "KIDS",
        [&](TObject*, TPrismaChunkId, int32_t, TPrismaContainerChunkReader* K) {
          K->DefineDataChunk("ITEM", 1, [&](TObject*, TPrismaChunkId, int32_t, uint8_t*, int32_t, bool& V) {
            ++items;
            V = valid;
          });
        },
        0, [&](TObject*, TPrismaChunkId, int32_t, TPrismaChunkReader*) { ++inits; });
    return top.Read(ms, "ROOT");
  };
  EXPECT_TRUE(read());
  EXPECT_EQ(items, 2);
  EXPECT_EQ(inits, 1);
  valid = false;
  EXPECT_FALSE(read());
  EXPECT_EQ(items, 1);  // the first refusal ends the container
}

TEST(PrismaChunks, WritingAnEmptyContainerGivesItsHeaderWithSizeZero) {
  TMemoryStream ms;
  const int64_t start = BeginChunk(ms);
  EXPECT_TRUE(EndChunk(ms, start, "XGRD"));
  ASSERT_EQ(ms.Size(), 8);
  EXPECT_EQ(std::string(static_cast<const char*>(ms.Memory()), 8), std::string("XGRD\0\0\0\0", 8));
  const int64_t outer = BeginChunk(ms);
  EXPECT_TRUE(WriteDataChunk(ms, "GDAT", "abc", 3));
  EXPECT_TRUE(EndChunk(ms, outer, "CDEF"));
  // The empty chunk fills bytes 0 to 7 and the outer id bytes 8 to 11, so the outer size is at 12.
  // It counts the inner header too: 8 + 3 = 11.
  EXPECT_EQ(ChunkInt32(static_cast<const uint8_t*>(ms.Memory()) + 12), 11);
  // Filling in the header must leave the position at the end, or the next write would overwrite
  // data.
  EXPECT_EQ(ms.Position(), ms.Size());
}
