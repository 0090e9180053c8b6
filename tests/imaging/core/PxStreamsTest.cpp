#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <algorithm>
#include <filesystem>
#include <random>

#include "imaging/core/PxSettings.h"
#include "imaging/core/PxStreams.h"

namespace {

std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 7) {
  std::vector<uint8_t> v(n);
  std::mt19937 g(seed);
  for (auto& b : v) b = static_cast<uint8_t>(g());
  return v;
}

std::string TempPath(const std::string& name) { return (QDir::tempPath() + "/").toStdString() + name; }

std::string ExceptionText(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

// A memory stream preloaded with bytes, positioned at 0.
std::unique_ptr<TMemoryStream> MemoryWith(const std::vector<uint8_t>& data) {
  auto m = std::make_unique<TMemoryStream>();
  m->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  m->SetPosition(0);
  return m;
}

// A memory source preloaded with bytes, positioned at 0, that counts the reads and bytes taken from it.
class TCountingStream : public TMemoryStream {
public:
  explicit TCountingStream(const std::vector<uint8_t>& Data) {
    WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
    SetPosition(0);
  }
  int64_t BytesRead = 0;
  int32_t Reads = 0;
  int32_t Read(void* Buffer, int32_t Count) override {
    const int32_t n = TMemoryStream::Read(Buffer, Count);
    BytesRead += n;
    ++Reads;
    return n;
  }
};

}  // namespace

// A walk from chunk header to chunk header: seeks alone take nothing from the source, a small read
// after a seek away takes a little more than it asks (not a whole buffer), and reading on from
// there fills whole buffers again; every byte is the source's.
TEST(PxBufferedReadStream, SeeksTakeFromTheSourceOnlyWhatIsRead) {
  const auto data = Pattern(1 << 20);
  TCountingStream src(data);
  TPxBufferedReadStream rs(&src, 8192, false);
  int64_t before = src.BytesRead;
  for (int64_t at : {100000, 300000, 700000, 1040000}) ASSERT_EQ(rs.Seek(at, soBeginning), at);
  EXPECT_EQ(rs.Seek(-940000, soCurrent), 100000);
  EXPECT_EQ(src.BytesRead, before);

  uint8_t b[8];
  ASSERT_EQ(rs.Read(b, 8), 8);
  EXPECT_EQ(0, std::memcmp(b, data.data() + 100000, 8));
  EXPECT_EQ(src.BytesRead - before, 512);
  // Within the bytes now held, a seek and read cost the source nothing.
  before = src.BytesRead;
  rs.Seek(100300, soBeginning);
  ASSERT_EQ(rs.Read(b, 8), 8);
  EXPECT_EQ(0, std::memcmp(b, data.data() + 100300, 8));
  EXPECT_EQ(src.BytesRead, before);
  // Reading on past them fills a whole buffer.
  std::vector<uint8_t> more(1000);
  ASSERT_EQ(rs.Read(more.data(), 1000), 1000);
  EXPECT_EQ(0, std::memcmp(more.data(), data.data() + 100308, more.size()));
  EXPECT_EQ(src.BytesRead - before, 8192);
  // One byte after a seek away, and the last byte of the source, which fills with what is left; a
  // read larger than the short fill after a seek gets all it asks.
  for (int64_t at : {600000, (1 << 20) - 1}) {
    before = src.BytesRead;
    rs.Seek(at, soBeginning);
    ASSERT_EQ(rs.Read(b, 1), 1);
    EXPECT_EQ(b[0], data[static_cast<size_t>(at)]);
    EXPECT_EQ(src.BytesRead - before, std::min<int64_t>(512, (1 << 20) - at));
  }
  for (int32_t n : {600, 8191, 20000}) {
    rs.Seek(5 + n, soBeginning);
    std::vector<uint8_t> got(static_cast<size_t>(n));
    ASSERT_EQ(rs.Read(got.data(), n), n);
    EXPECT_EQ(0, std::memcmp(got.data(), data.data() + 5 + n, got.size())) << n;
  }
}

// A walk over a PNG's image data, header to header 8204 bytes apart (8192 bytes of data): each
// call to the source is a system call, which costs more than the bytes between two headers, so
// the walk reads the source in long runs instead of once for every header.
TEST(PxBufferedReadStream, AWalkFromNearHeaderToHeaderReadsTheSourceInLongRuns) {
  const auto data = Pattern(1 << 20);
  TCountingStream src(data);
  TPxBufferedReadStream rs(&src, 8192, false);
  const int32_t before = src.Reads;
  int32_t headers = 0;
  for (int64_t at = 33; at + 8 <= static_cast<int64_t>(data.size()); at += 8204, ++headers) {
    rs.SetPosition(at);
    uint8_t h[8];
    ASSERT_EQ(rs.Read(h, 8), 8);
    ASSERT_EQ(0, std::memcmp(h, data.data() + at, 8)) << at;
  }
  EXPECT_EQ(headers, 128);
  EXPECT_LE(src.Reads - before, 20) << "source reads for " << headers << " headers";
}

// A buffered reader fed random-sized reads and seeks returns exactly what the source holds.
TEST(PxBufferedReadStream, RandomReadsAndSeeksMatchTheSource) {
  const auto data = Pattern(3 * 1024 * 1024 + 123);
  auto src = MemoryWith(data);
  TPxBufferedReadStream rs(src.get(), 65536, false);
  EXPECT_EQ(rs.Size(), static_cast<int64_t>(data.size()));

  std::vector<uint8_t> back(data.size());
  int64_t pos = 0;
  std::mt19937 g(1);
  while (pos < static_cast<int64_t>(data.size())) {
    const int32_t n = static_cast<int32_t>(g() % 3 == 0 ? 1 : g() % 200000);
    const int32_t got = rs.Read(back.data() + pos, std::min<int64_t>(n, static_cast<int64_t>(data.size()) - pos));
    pos += got;
    if (got == 0) break;
  }
  EXPECT_EQ(back, data);

  for (int i = 0; i < 200; ++i) {
    const int64_t at = g() % data.size();
    ASSERT_EQ(rs.Seek(at, soBeginning), at);
    uint8_t b[3] = {};
    const int32_t got = rs.Read(b, 3);
    for (int32_t k = 0; k < got; ++k) ASSERT_EQ(b[k], data[static_cast<size_t>(at + k)]);
  }
}

TEST(PxBufferedReadStream, EndOfDataAndRelativePositions) {
  const auto data = Pattern(1000);
  auto src = MemoryWith(data);
  src->SetPosition(100);
  TPxBufferedReadStream rs(src.get(), 64, true);
  EXPECT_EQ(rs.Position(), 0);
  EXPECT_EQ(rs.Size(), 900);
  uint8_t b[10];
  rs.Seek(50, soCurrent);
  EXPECT_EQ(rs.Seek(0, soBeginning), 0);
  ASSERT_EQ(rs.Read(b, 1), 1);
  EXPECT_EQ(b[0], data[100]);  // position 0 is the source's 100

  // A read asking for more than is left returns the rest and flags it.
  rs.Seek(896, soBeginning);
  EXPECT_FALSE(rs.OverPosition());
  EXPECT_EQ(rs.Read(b, 10), 4);
  EXPECT_TRUE(rs.OverPosition());
  EXPECT_EQ(0, std::memcmp(b, data.data() + 996, 4));

  // Seeking to the very end flags it too, and nothing more can be read.
  rs.Seek(0, soBeginning);
  EXPECT_EQ(rs.Seek(0, soEnd), 900);
  EXPECT_TRUE(rs.OverPosition());
  EXPECT_EQ(rs.Read(b, 1), 0);
  EXPECT_THROW(rs.ReadBuffer(b, 1), EReadError);

  EXPECT_EQ(ExceptionText([&] { rs.Write(b, 1); }), "TPxBufferedReadStream cannot write!");
}

TEST(PxBufferedWriteStream, OddChunksRoundTripThroughAFile) {
  const auto data = Pattern(2 * 1024 * 1024 + 77, 3);
  const std::string name = TempPath("bufwrite.bin");
  {
    TFileStream f(name, fmCreate);
    TPxBufferedWriteStream ws(&f, 8192);
    size_t pos = 0;
    std::mt19937 g(5);
    while (pos < data.size()) {
      const size_t n = std::min<size_t>(data.size() - pos, g() % 20000);
      ASSERT_EQ(ws.Write(data.data() + pos, static_cast<int32_t>(n)), static_cast<int32_t>(n));
      pos += n;
    }
    // Position asks the target after a flush, so it counts every byte written so far.
    EXPECT_EQ(ws.Position(), static_cast<int64_t>(data.size()));
    uint8_t b;
    EXPECT_EQ(ExceptionText([&] { ws.Read(&b, 1); }), "TPxBufferedWriteStream cannot read!");
    ws.Write("tail", 4);
  }  // destruction flushes the tail
  TFileStream f(name, fmOpenRead);
  ASSERT_EQ(f.Size(), static_cast<int64_t>(data.size() + 4));
  std::vector<uint8_t> back(data.size());
  f.ReadBuffer(back.data(), static_cast<int64_t>(back.size()));
  EXPECT_EQ(back, data);
  std::filesystem::remove(name);
}

TEST(PxTemporaryFileStream, VanishesAtOnceAndRoundTrips) {
  const std::string name = PxGetTempFileName();
  const auto data = Pattern(4 * 1024 * 1024 + 9, 11);
  {
    TPxTemporaryFileStream t(name);
    EXPECT_FALSE(std::filesystem::exists(name));  // gone even if the process died now
    t.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    t.SetPosition(0);
    std::vector<uint8_t> back(data.size());
    t.ReadBuffer(back.data(), static_cast<int64_t>(back.size()));
    EXPECT_EQ(back, data);
    uint8_t b;
    EXPECT_THROW(t.ReadBuffer(&b, 1), EReadError);
  }
  // An existing name is refused, and its file left as it was.
  const std::string taken = TempPath("taken.tmp");
  SaveFileAtomically(taken, "keep", 4);
  EXPECT_EQ(ExceptionText([&] { TPxTemporaryFileStream t(taken); }), "Unable to create " + taken);
  EXPECT_EQ(std::filesystem::file_size(taken), 4u);
  std::filesystem::remove(taken);
}

TEST(PxFileBuffer, WindowsWriteBackAndCopies) {
  for (const bool disk : {true, false}) {
    SCOPED_TRACE(disk ? "disk" : "memory");
    TPxFileBuffer fb;
    ASSERT_TRUE(fb.AllocateFile(1000, "IMG", disk));
    auto* a = static_cast<uint8_t*>(fb.Map(0, 600, pxdWrite));
    auto* b = static_cast<uint8_t*>(fb.Map(400, 600, pxdWrite));
    std::memset(a, 1, 600);
    std::memset(b, 2, 600);
    fb.UnMapAll();  // the later window wins where they overlap

    TMemoryStream out;
    out.Write("x", 1);
    fb.CopyTo(out, 500, 0);  // size 0: the whole buffer, not the part from 500
    ASSERT_EQ(out.Size(), 1001);
    const auto* bytes = static_cast<const uint8_t*>(out.Memory()) + 1;
    EXPECT_EQ(bytes[399], 1);
    EXPECT_EQ(bytes[400], 2);
    EXPECT_EQ(bytes[999], 2);

    TPxFileBuffer other;
    ASSERT_TRUE(other.AllocateFile(1000, "IMG", disk));
    fb.CopyTo(other, 390, 20);
    auto* w = static_cast<uint8_t*>(other.Map(380, 40, pxdRead));
    EXPECT_EQ(w[10], 1);
    EXPECT_EQ(w[20], 2);
    EXPECT_EQ(w[29], 2);
    other.UnMap(w);

    // A window reaching past the store's end reads zeros there.
    auto* tail = static_cast<uint8_t*>(fb.Map(990, 20, pxdRead));
    EXPECT_EQ(tail[9], 2);
    EXPECT_EQ(tail[10], 0);
    fb.UnMap(tail);

    int x;
    EXPECT_THROW(fb.UnMap(&x), EListError);
  }
}

TEST(PxFileBuffer, LargeStoreRoundTripsAndBadFolderFails) {
  const auto data = Pattern(3 * 1024 * 1024, 21);
  TPxFileBuffer fb;
  ASSERT_TRUE(fb.AllocateFile(static_cast<int64_t>(data.size()), "IMG", true));
  auto* w = static_cast<uint8_t*>(fb.Map(0, static_cast<int64_t>(data.size()), pxdWrite));
  std::memcpy(w, data.data(), data.size());
  fb.UnMap(w);
  TMemoryStream out;
  fb.CopyTo(out, 0, static_cast<int64_t>(data.size()));
  ASSERT_EQ(out.Size(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(0, std::memcmp(out.Memory(), data.data(), data.size()));

  // No store in a folder that does not exist; windows are then plain memory.
  PxGetGlobalSettings()->SetDefTempPath("/nonexistent-folder/");
  TPxFileBuffer bad;
  EXPECT_FALSE(bad.AllocateFile(100, "IMG", true));
  EXPECT_FALSE(bad.IsAllocated());
  void* p = bad.Map(0, 10, pxdRead | pxdWrite);
  bad.UnMap(p);
  PxGetGlobalSettings()->SetDefTempPath("");
}

// A temporary file that stops giving back what it holds raises, rather than handing out zeros
// in place of its bytes (a picture would silently come out different); windows past the store's
// end still read as zeros.
TEST(PxFileBuffer, StoreThatFailsToReadRaises) {
  TPxFileBuffer fb;
  ASSERT_TRUE(fb.AllocateFile(1000, "ZLREADFAIL", true));
  auto* w = static_cast<uint8_t*>(fb.Map(0, 1000, pxdWrite));
  std::memset(w, 7, 1000);
  fb.UnMap(w);
  // The store's descriptor, made unreadable underneath.
  int fd = -1;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(e.path(), ec).string().find("ZLREADFAIL-") != std::string::npos)
      fd = std::stoi(e.path().filename().string());
  }
  ASSERT_GE(fd, 0);
  const int writeOnly = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writeOnly, 0);
  ASSERT_EQ(::dup2(writeOnly, fd), fd);
  ::close(writeOnly);
  for (const int64_t at : {int64_t{0}, int64_t{500}, int64_t{990}}) EXPECT_THROW(fb.Map(at, 20, pxdRead), EReadError) << at;
  auto* tail = static_cast<uint8_t*>(fb.Map(1000, 16, pxdRead));
  EXPECT_TRUE(std::all_of(tail, tail + 16, [](uint8_t b) { return b == 0; }));
  fb.UnMap(tail);
}

TEST(PxMemStream, ReadsTheBufferAndRefusesWrites) {
  uint8_t buf[5] = {1, 2, 3, 4, 5};
  TPxMemStream m(buf, 5);
  EXPECT_EQ(m.Size(), 5);
  EXPECT_EQ(m.Write("zz", 2), 0);
  m.SetSize(100);
  EXPECT_EQ(m.Size(), 5);
  uint8_t b[8];
  EXPECT_EQ(m.Read(b, 8), 5);
  EXPECT_EQ(b[4], 5);
  EXPECT_EQ(buf[0], 1);
}

TEST(PxHashStream, DigestsAndBufferedOperations) {
  struct Case { uint16_t alg; const char* hex; };
  const Case cases[] = {
      {CALG_MD5, "900150983cd24fb0d6963f7d28e17f72"},
      {CALG_SHA1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {CALG_SHA_256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const Case& c : cases) {
    for (const bool buffered : {false, true}) {
      TPxHashStream h(c.alg, buffered);
      h.Write("a", 1);
      h.Write("bc", 2);
      EXPECT_EQ(h.GetHash(), c.hex);
    }
  }

  TPxHashStream buffered(CALG_MD5, true);
  buffered.Write("hello", 5);
  EXPECT_EQ(buffered.Seek(1, soBeginning), 1);
  char b[4] = {};
  EXPECT_EQ(buffered.Read(b, 4), 4);
  EXPECT_EQ(std::string(b, 4), "ello");
  buffered.GetHash();
  EXPECT_EQ(ExceptionText([&] { buffered.GetHash(); }), "Unable to add hash data");  // finished

  TPxHashStream plain(CALG_SHA1, false);
  EXPECT_EQ(ExceptionText([&] { plain.Read(b, 1); }),
            "Read error. Hash stream not Buffered, please create Buffered stream.");
  EXPECT_EQ(ExceptionText([&] { plain.Seek(0, soBeginning); }),
            "Seek error. Hash stream not Buffered, please create Buffered stream.");
  TMemoryStream m;
  EXPECT_EQ(ExceptionText([&] { plain.LoadFromStream(m); }),
            "LoadFromStream error. Hash stream not Buffered, please create Buffered stream.");
  EXPECT_EQ(ExceptionText([] { TPxHashStream bad(0x1234, false); }), "Unable to create Crypto Hash");
}

TEST(PxHashStream, SavesAndLoadsItsBytes) {
  const std::string name = TempPath("hash.bin");
  TPxHashStream a(CALG_SHA1, true);
  a.Write("abc", 3);
  a.SaveToFile(name);
  TPxHashStream b(CALG_SHA1, true);
  b.LoadFromFile(name);
  EXPECT_EQ(b.GetHash(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  std::filesystem::remove(name);
}

TEST(PxStreamCopy, WholeSourceLimitsAndShortSources) {
  const auto data = Pattern(500000, 9);
  auto src = MemoryWith(data);
  src->SetPosition(1234);
  TMemoryStream dst;
  EXPECT_EQ(PxStreamCopy(dst, *src, 0), 500000);  // 0: everything, from the start
  ASSERT_EQ(dst.Size(), 500000);
  EXPECT_EQ(0, std::memcmp(dst.Memory(), data.data(), data.size()));

  // More than is left: lowered to what the source holds.
  src->SetPosition(499990);
  TMemoryStream d2;
  EXPECT_EQ(PxStreamCopy(d2, *src, 100), 10);

  // A destination that takes nothing raises the write error.
  src->SetPosition(0);
  uint8_t sink[4];
  TPxMemStream refuses(sink, 4);
  EXPECT_THROW(PxStreamCopy(refuses, *src, 10), EWriteError);

  TMemoryStream lines;
  PxStreamWriteLine(lines, "ab");
  ASSERT_EQ(lines.Size(), 4);
  EXPECT_EQ(std::string(static_cast<const char*>(lines.Memory()), 4), "ab\r\n");
}

TEST(PxFiles, TempNamesExistenceAndOpenModes) {
  const std::string folder = (QDir::tempPath() + "/").toStdString();
  const std::string name = PxMakeTempFileName("IMG", folder);
  const std::string hex = name.substr(folder.size() + 4, 8);
  EXPECT_EQ(name.size(), folder.size() + 16) << name;
  EXPECT_EQ(name.substr(0, folder.size() + 4), folder + "IMG-");
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  PxGetGlobalSettings()->SetDefTempPath("/some/where/");
  EXPECT_EQ(PxGetTempFileName().rfind("/some/where/pxtemp-", 0), 0u);
  PxGetGlobalSettings()->SetDefTempPath("");

  EXPECT_FALSE(PxFileExistsU(name));
  EXPECT_FALSE(PxFileExists(QDir::tempPath().toStdString()));  // a folder is no file
  {
    TPxWideFileStream f(name, fmCreate);
    f.Write("12345", 5);
  }
  EXPECT_TRUE(PxFileExistsU(name));
  {
    TPxWideFileStream f(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(f.Size(), 5);
  }

  // Access value 3, or a mode above 79, gives no handle.
  EXPECT_EQ(PxWideFileOpen(name, 3), INVALID_HANDLE_VALUE);
  EXPECT_EQ(PxWideFileOpen(name, 80), INVALID_HANDLE_VALUE);
  const std::string opened = ExceptionText([&] { TPxWideFileStream f(name, 3); });
  EXPECT_EQ(opened.rfind("Cannot open file \"" + name + "\". ", 0), 0u) << opened;
  EXPECT_THROW(TPxWideFileStream(folder + "missing.bin", fmOpenRead), EFOpenError);
  EXPECT_THROW(TPxWideFileStream(folder, fmOpenRead), EFOpenError);  // a folder
  const std::string created = ExceptionText([] { TPxWideFileStream f("/nonexistent-folder/x", fmCreate); });
  EXPECT_EQ(created.rfind("Cannot create file \"/nonexistent-folder/x\". ", 0), 0u) << created;

  // Delete-on-close removes the name as soon as the file is open.
  const int fd = PxWideCreateFile(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, 0);
  ASSERT_NE(fd, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(PxFileExistsU(name));
  ::close(fd);
}
