/*
 * Moves bytes between files, memory and string lists. The base stream builds exact reads, exact
 * writes and copying on the Read, Write and Seek of its descendants, which may transfer less than
 * asked; the exact forms turn a shortfall into an exception. Memory streams and string lists load
 * through a file stream and save through one routine that writes a temporary file and renames it
 * over the target. A string list keeps its items in one vector, and its sorted mode relies on that
 * vector being ordered by the list's own comparison.
 */
#include "Classes.h"
#include "ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <strings.h>

// ---------------------------------------------------------------- TStream

int64_t TStream::Size() {
  // Measures by seeking to the end, then returns to where the stream stood, so callers do not lose
  // their place.
  const int64_t pos = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

// The base version does nothing; streams that can be resized override it.
void TStream::SetSize(int64_t) {}

// Delivers exactly Count bytes or throws. Bytes that arrived before the failure are already in
// Buffer by then, and the stream has moved past them.
void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    // Read takes a 32-bit count, so larger requests go in pieces of at most 1 GiB.
    const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(Count, 0x40000000));
    const int32_t got = Read(p, chunk);
    if (got != chunk) throw EReadError("Stream read error");
    p += got;
    Count -= got;
  }
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  auto* p = static_cast<const uint8_t*>(Buffer);
  while (Count > 0) {
    const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(Count, 0x40000000));
    const int32_t put = Write(p, chunk);
    // A short write counts as failure, although part of the data may already be in the stream.
    if (put != chunk) throw EWriteError("Stream write error");
    p += put;
    Count -= put;
  }
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  // Zero means the whole source from its beginning; another count starts at the source's current
  // position.
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  const int64_t total = Count;
  // The buffer holds at most 61440 bytes and less for small copies. A count of 100000 is moved as
  // 61440 and then 38560 bytes.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(Count, 0xF000)));
  while (Count > 0) {
    const int64_t n = std::min<int64_t>(Count, static_cast<int64_t>(buf.size()));
    Source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    Count -= n;
  }
  return total;
}

// ---------------------------------------------------------------- THandleStream

int32_t THandleStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0 || fHandle < 0) return 0;
  int32_t done = 0;
  auto* p = static_cast<uint8_t*>(Buffer);
  while (done < Count) {
    const ssize_t r = ::read(fHandle, p + done, static_cast<size_t>(Count - done));
    // A signal may interrupt the call before any data arrives; that is no error, so the read is
    // tried again.
    if (r < 0 && errno == EINTR) continue;
    // Zero is the end of the file and a negative result an error. Both end the loop, and the
    // caller sees them as a count smaller than requested.
    if (r <= 0) break;
    done += static_cast<int32_t>(r);
  }
  return done;
}

// Repeats until the full count is written, since the system may accept less at a time. On an error
// it returns what was written so far, which WriteBuffer turns into an exception.
int32_t THandleStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0 || fHandle < 0) return 0;
  int32_t done = 0;
  auto* p = static_cast<const uint8_t*>(Buffer);
  while (done < Count) {
    const ssize_t r = ::write(fHandle, p + done, static_cast<size_t>(Count - done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<int32_t>(r);
  }
  return done;
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int whence = Origin == soBeginning ? SEEK_SET : (Origin == soCurrent ? SEEK_CUR : SEEK_END);
  const off_t r = ::lseek(fHandle, static_cast<off_t>(Offset), whence);
  // Any failure, such as seeking on a pipe, comes back as -1.
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

void THandleStream::SetSize(int64_t NewSize) {
  const int64_t pos = Position();
  if (::ftruncate(fHandle, static_cast<off_t>(NewSize)) != 0)
    throw EStreamError(std::string("Stream size error: ") + std::strerror(errno));
  // Changing the file's length does not move its offset, so a position beyond the new end is
  // pulled back to it.
  if (pos > NewSize) Seek(NewSize, soBeginning);
}

// ---------------------------------------------------------------- TFileStream

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : THandleStream(-1), fFileName(FileName) {
  std::error_code ec;
  // The absolute path serves the error messages; the file itself is opened by the name as given.
  const std::string full = std::filesystem::absolute(FileName, ec).string();
  if (Mode == fmCreate) {
    fHandle = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fHandle < 0)
      throw EFCreateError("Cannot create file \"" + full + "\". " + std::strerror(errno));
  } else {
    // The low two bits select the access. Sharing bits such as fmShareDenyWrite are masked off and
    // have no effect here.
    const int access = Mode & 3;
    int flags = O_CLOEXEC;
    if (access == fmOpenRead) flags |= O_RDONLY;
    else if (access == fmOpenWrite) flags |= O_WRONLY;
    else if (access == fmOpenReadWrite) flags |= O_RDWR;
    else throw EFOpenError("Cannot open file \"" + full + "\". Invalid access mode");
    fHandle = ::open(FileName.c_str(), flags);
    if (fHandle < 0) throw EFOpenError("Cannot open file \"" + full + "\". " + std::strerror(errno));
    struct stat st {};
    // Opening a directory for reading succeeds on POSIX systems and would fail later at the first
    // read, so it is refused now. The handle is closed by hand because a constructor that throws
    // does not run its own destructor.
    if (::fstat(fHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fHandle);
      fHandle = -1;
      throw EFOpenError("Cannot open file \"" + full + "\". Is a directory");
    }
  }
}

TFileStream::~TFileStream() {
  if (fHandle >= 0) ::close(fHandle);
}

// ---------------------------------------------------------------- memory streams

int32_t TCustomMemoryStream::Read(void* Buffer, int32_t Count) {
  // The position may lie beyond the end after a Seek; such a read yields 0 bytes.
  if (Count <= 0 || fPosition < 0 || fPosition >= fSize) return 0;
  // Near the end the count shrinks to what is left: size 10, position 8 and a request for 5 give 2
  // bytes.
  const int64_t n = std::min<int64_t>(Count, fSize - fPosition);
  std::memcpy(Buffer, static_cast<const uint8_t*>(fMemory) + fPosition, static_cast<size_t>(n));
  fPosition += n;
  return static_cast<int32_t>(n);
}

int64_t TCustomMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning: fPosition = Offset; break;
    case soCurrent: fPosition += Offset; break;
    case soEnd: fPosition = fSize + Offset; break;
  }
  // Positions below zero are raised to zero, but there is no upper limit: Read then returns
  // nothing and Write extends the stream.
  if (fPosition < 0) fPosition = 0;
  return fPosition;
}

// Writes the whole content from the first byte, whatever the current position, and does not move
// it.
void TCustomMemoryStream::SaveToStream(TStream& Stream) {
  if (fSize > 0) Stream.WriteBuffer(fMemory, fSize);
}

void TCustomMemoryStream::SaveToFile(const std::string& FileName) {
  SaveFileAtomically(FileName, fMemory, fSize);
}

// The block comes from realloc, so it must go back through free.
TMemoryStream::~TMemoryStream() { std::free(fMemory); }

void TMemoryStream::SetCapacity(int64_t NewCapacity) {
  if (NewCapacity == fCapacity) return;
  // Zero is handled apart because the result of realloc with size 0 differs between systems.
  if (NewCapacity == 0) {
    std::free(fMemory);
    fMemory = nullptr;
    fCapacity = 0;
    return;
  }
  // The result goes into a separate pointer first: if realloc fails, the old block remains valid
  // and owned by the stream.
  void* p = std::realloc(fMemory, static_cast<size_t>(NewCapacity));
  if (!p) throw EOutOfMemory("Out of memory while expanding memory stream");
  fMemory = p;
  fCapacity = NewCapacity;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  const int64_t old = fPosition;
  // Shrinks the block just when the new size is under a quarter of it, which avoids reallocating
  // for small changes. With a capacity of 1000, size 300 keeps the block and size 200 cuts it to
  // 200.
  if (NewSize > fCapacity || NewSize < fCapacity / 4) SetCapacity(NewSize);
  fSize = NewSize;
  if (old > NewSize) fPosition = NewSize;
}

int32_t TMemoryStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0 || fPosition < 0) return 0;
  const int64_t end = fPosition + Count;
  if (end > fSize) {
    // Grows by half plus 8192 bytes, so many small writes cause few reallocations. From empty, a
    // 100-byte write reserves 8192; the next step is 8192 + 4096 + 8192 = 20480.
    if (end > fCapacity) SetCapacity(std::max<int64_t>(end, fCapacity + fCapacity / 2 + 8192));
    fSize = end;
  }
  // The address is formed after the growth above, since realloc may have moved the block.
  std::memcpy(static_cast<uint8_t*>(fMemory) + fPosition, Buffer, static_cast<size_t>(Count));
  fPosition = end;
  return Count;
}

void TMemoryStream::Clear() {
  SetCapacity(0);
  fSize = 0;
  fPosition = 0;
}

// Replaces the content with the whole source, rewinding it first, and leaves this stream at its
// beginning, ready to be read.
void TMemoryStream::LoadFromStream(TStream& Stream) {
  Stream.SetPosition(0);
  const int64_t n = Stream.Size();
  SetSize(n);
  if (n > 0) Stream.ReadBuffer(fMemory, n);
  fPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

// ---------------------------------------------------------------- TStringList

void TStringList::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

// Called after the items are already altered, so a handler sees the new state. A list without a
// handler skips it.
void TStringList::Changed() {
  if (OnChange) OnChange(this);
}

// Returns a reference into the list; it can dangle once items are added or removed, so copy it to
// keep it.
const std::string& TStringList::Strings(int32_t Index) const {
  CheckIndex(Index);
  return fItems[static_cast<size_t>(Index)].S;
}

void TStringList::SetStrings(int32_t Index, const std::string& S) {
  CheckIndex(Index);
  fItems[static_cast<size_t>(Index)].S = S;
  Changed();
}

TObject* TStringList::Objects(int32_t Index) const {
  CheckIndex(Index);
  return fItems[static_cast<size_t>(Index)].Obj;
}

void TStringList::SetObjects(int32_t Index, TObject* Obj) {
  CheckIndex(Index);
  fItems[static_cast<size_t>(Index)].Obj = Obj;
}

// Find, Sort and the name lookup all compare through here. A sorted list can be searched correctly
// only while the comparison it was ordered with still applies. Ignoring case, strcasecmp works
// byte by byte and stops at a NUL.
int32_t TStringList::CompareStrings(const std::string& A, const std::string& B) const {
  return fCaseSensitive ? A.compare(B) : ::strcasecmp(A.c_str(), B.c_str());
}

// Binary search; the items must be in CompareStrings order. When S is absent, Index is the place
// to insert it: for bb in a, b, c that is 2.
bool TStringList::Find(const std::string& S, int32_t& Index) const {
  int32_t lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const int32_t c = CompareStrings(fItems[static_cast<size_t>(mid)].S, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Where duplicates are not accepted, one match is enough, and setting lo to mid ends the
        // loop. Otherwise the search goes on to the left until it reaches the first equal item.
        if (fDuplicates != dupAccept) lo = mid;
      }
    }
  }
  Index = lo;
  return found;
}

int32_t TStringList::Add(const std::string& S) { return AddObject(S, nullptr); }

// Unsorted lists append and do not look at duplicates. In a sorted list Find sets the place, and
// an accepted duplicate goes in front of its equals.
int32_t TStringList::AddObject(const std::string& S, TObject* Obj) {
  int32_t idx = Count();
  if (fSorted) {
    if (Find(S, idx)) {
      // The existing item stays as it is: Obj is not stored and no change is reported.
      if (fDuplicates == dupIgnore) return idx;
      if (fDuplicates == dupError) throw EListError("String list does not allow duplicates");
    }
  }
  fItems.insert(fItems.begin() + idx, Item{S, Obj});
  Changed();
  return idx;
}

void TStringList::Insert(int32_t Index, const std::string& S) {
  if (fSorted) throw EListError("Operation not allowed on sorted list");
  // Index may equal Count, which appends.
  if (Index < 0 || Index > Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  fItems.insert(fItems.begin() + Index, Item{S, nullptr});
  Changed();
}

void TStringList::Delete(int32_t Index) {
  CheckIndex(Index);
  fItems.erase(fItems.begin() + Index);
  Changed();
}

void TStringList::Clear() {
  if (fItems.empty()) return;
  fItems.clear();
  Changed();
}

void TStringList::Exchange(int32_t Index1, int32_t Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  std::swap(fItems[static_cast<size_t>(Index1)], fItems[static_cast<size_t>(Index2)]);
  Changed();
}

int32_t TStringList::IndexOf(const std::string& S) const {
  // A sorted list is searched by halves, another from the front; in the latter the first match
  // wins.
  if (fSorted) {
    int32_t i;
    return Find(S, i) ? i : -1;
  }
  for (int32_t i = 0; i < Count(); ++i)
    if (CompareStrings(fItems[static_cast<size_t>(i)].S, S) == 0) return i;
  return -1;
}

int32_t TStringList::IndexOfName(const std::string& Name) const {
  for (int32_t i = 0; i < Count(); ++i) {
    const std::string& s = fItems[static_cast<size_t>(i)].S;
    const auto p = s.find(fNameValueSeparator);
    // Compares just the text before the first separator. Lines without one have no name and are
    // passed over.
    if (p != std::string::npos && CompareStrings(s.substr(0, p), Name) == 0) return i;
  }
  return -1;
}

std::string TStringList::Names(int32_t Index) const {
  const std::string& s = Strings(Index);
  const auto p = s.find(fNameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStringList::ValueFromIndex(int32_t Index) const {
  const std::string& s = Strings(Index);
  const auto p = s.find(fNameValueSeparator);
  // Cuts at the first separator, so with an equals sign path=a=b yields a=b.
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

// A missing name and a name with nothing after its separator both return an empty string.
std::string TStringList::Values(const std::string& Name) const {
  const int32_t i = IndexOfName(Name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValues(const std::string& Name, const std::string& Value) {
  const int32_t i = IndexOfName(Name);
  // Setting an empty value removes the line, and for an unknown name does nothing.
  if (Value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  const std::string line = Name + fNameValueSeparator + Value;
  if (i < 0) Add(line);
  else SetStrings(i, line);
}

void TStringList::Sort() {
  // Stable, so strings that compare equal, such as b and B when case is ignored, keep their
  // relative order.
  std::stable_sort(fItems.begin(), fItems.end(),
                   [this](const Item& a, const Item& b) { return CompareStrings(a.S, b.S) < 0; });
  Changed();
}

void TStringList::SetSorted(bool Value) {
  // The items are put in order before the flag is set, because Find trusts the flag. Switching
  // sorting off leaves the order as it is.
  if (Value && !fSorted) Sort();
  fSorted = Value;
}

std::string TStringList::Text() const {
  std::string r;
  for (const auto& it : fItems) {
    r += it.S;
    // The last line gets a break too; SetText does not turn that into an extra empty line.
    r += "\r\n";
  }
  return r;
}

void TStringList::SetText(const std::string& Value) {
  fItems.clear();
  size_t i = 0;
  while (i < Value.size()) {
    size_t j = i;
    while (j < Value.size() && Value[j] != '\r' && Value[j] != '\n') ++j;
    const std::string line = Value.substr(i, j - i);
    if (fSorted) {
      int32_t idx;
      const bool found = Find(line, idx);
      // In a sorted list a line already present is left out unless duplicates are accepted.
      if (!found || fDuplicates == dupAccept) fItems.insert(fItems.begin() + idx, Item{line, nullptr});
    } else {
      fItems.push_back(Item{line, nullptr});
    }
    // CR, LF and the pair CR LF each count as one break. A blank line is kept, so a, CR LF, CR LF,
    // b gives three items.
    if (j < Value.size() && Value[j] == '\r') ++j;
    if (j < Value.size() && Value[j] == '\n') ++j;
    i = j;
  }
  Changed();
}

std::string TStringList::DelimitedText(char Delimiter) const {
  std::string r;
  for (size_t i = 0; i < fItems.size(); ++i) {
    if (i) r += Delimiter;
    const std::string& s = fItems[i].S;
    // A blank, a quote or the delimiter inside an item would split or garble it on reading, so
    // such an item is quoted and its inner quotes doubled.
    const bool quote = s.empty() ? false : s.find_first_of(std::string(" \"") + Delimiter) != std::string::npos;
    if (!quote) {
      r += s;
    } else {
      r += '"';
      for (char c : s) {
        if (c == '"') r += '"';
        r += c;
      }
      r += '"';
    }
  }
  return r;
}

std::string TStringList::CommaText() const { return DelimitedText(','); }

void TStringList::SetCommaText(const std::string& Value) {
  fItems.clear();
  size_t i = 0;
  const size_t n = Value.size();
  // The cast to unsigned matters where char is signed: bytes of UTF-8 letters would be negative
  // and pass for blanks.
  auto skipBlanks = [&] { while (i < n && static_cast<unsigned char>(Value[i]) <= ' ') ++i; };
  skipBlanks();
  while (i < n) {
    std::string item;
    if (Value[i] == '"') {
      ++i;
      while (i < n) {
        if (Value[i] == '"') {
          // Two quotes in a row stand for one inside the item; a single one ends it. If the
          // closing quote is missing, the item runs to the end of the text.
          if (i + 1 < n && Value[i + 1] == '"') { item += '"'; i += 2; continue; }
          ++i;
          break;
        }
        item += Value[i++];
      }
    } else {
      while (i < n && Value[i] != ',' && static_cast<unsigned char>(Value[i]) > ' ') item += Value[i++];
    }
    fItems.push_back(Item{item, nullptr});
    skipBlanks();
    // The comma is optional, so blanks alone separate items too: a b,c gives a, b and c. Two
    // adjacent commas give an empty item between them.
    if (i < n && Value[i] == ',') {
      ++i;
      skipBlanks();
    }
  }
  Changed();
}

void TStringList::LoadFromStream(TStream& Stream) {
  // Reads from the current position to the end, unlike the memory stream's loader, which rewinds
  // first.
  const int64_t n = Stream.Size() - Stream.Position();
  std::string s(static_cast<size_t>(std::max<int64_t>(n, 0)), '\0');
  if (n > 0) Stream.ReadBuffer(s.data(), n);
  // A UTF-8 byte-order mark is not part of the first line.
  if (s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xEF && static_cast<unsigned char>(s[1]) == 0xBB &&
      static_cast<unsigned char>(s[2]) == 0xBF)
    s.erase(0, 3);
  SetText(s);
}

void TStringList::SaveToStream(TStream& Stream) const {
  const std::string s = Text();
  Stream.WriteBuffer(s.data(), static_cast<int64_t>(s.size()));
}

void TStringList::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TStringList::SaveToFile(const std::string& FileName) const {
  const std::string s = Text();
  SaveFileAtomically(FileName, s.data(), static_cast<int64_t>(s.size()));
}

void TStringList::Assign(const TStringList& Source) {
  // Self-assignment returns without a notification. Otherwise the items are copied, while this
  // list's settings for sorting, case and duplicates stay its own.
  if (&Source == this) return;
  fItems = Source.fItems;
  Changed();
}

// ---------------------------------------------------------------- atomic save

std::string TempNameBeside(const std::string& FileName) {
  namespace fs = std::filesystem;
  const fs::path target(FileName);
  // The temporary file must share the target's directory, because rename cannot cross file
  // systems. A bare file name uses the current directory.
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::random_device rd;
  return (dir / (".~" + target.filename().string() + "." + std::to_string(rd()) + ".tmp")).string();
}

// The temporary file is created with default permissions. Copying the existing target's mode
// keeps, say, an executable bit through the replacement. If there is no regular file under that
// name, the defaults stand.
void KeepModeOf(const std::string& FileName, int Fd) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(Fd, st.st_mode & 07777);
}

// Readers of FileName find either the old content or the complete new one, since the target is
// touched by nothing but the final rename. If an earlier step throws, the old file is still
// intact.
void SaveFileAtomically(const std::string& FileName, const void* Data, int64_t Size) {
  const std::string tmp = TempNameBeside(FileName);
  {
    TFileStream f(tmp, fmCreate);
    try {
      if (Size > 0) f.WriteBuffer(Data, Size);
      KeepModeOf(FileName, f.Handle());
      // The data is flushed before the rename, so that the new name does not come to point at
      // content still unwritten. EINVAL means the file does not support syncing and is accepted.
      if (::fsync(f.Handle()) != 0 && errno != EINVAL) throw EWriteError("Stream write error");
    } catch (...) {
      ::unlink(tmp.c_str());
      throw;
    }
  }
  if (::rename(tmp.c_str(), FileName.c_str()) != 0) {
    // The message is taken before unlink, which may overwrite errno.
    const std::string err = std::strerror(errno);
    ::unlink(tmp.c_str());
    throw EFCreateError("Cannot create file \"" + FileName + "\". " + err);
  }
}
