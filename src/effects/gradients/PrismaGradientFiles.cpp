// Gradients and gradient lists as chunk trees, the older "XGR1" format, and the collections.
#include <algorithm>
#include <cstring>

#include "PrismaColorGradient.h"
#include "platform/CodePage.h"

namespace {

[[noreturn]] void Invalid() { throw EStreamError(PrismaGradientInvalidFile); }

// A length-prefixed Windows-1252 name in a field of Size bytes (at most 31 characters).
void PutName(uint8_t* Field, const std::string& Name) {
  // The second cut counts bytes after conversion, so the length byte and text fit a 32-byte field.
  // Bytes after the text are not written, so callers pass a zeroed buffer.
  const std::string b = Utf8ToCp1252(PrismaCutName(Name)).substr(0, PrismaGradientNameMax);
  Field[0] = static_cast<uint8_t>(b.size());
  std::memcpy(Field + 1, b.data(), b.size());
}

std::string GetName(const uint8_t* Field) {
  // The length byte comes from the file; capping it keeps the read inside the field even when it
  // claims 200 characters.
  const size_t n = std::min<size_t>(Field[0], PrismaGradientNameMax);
  return Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(Field + 1), n));
}

// Writes the values as consecutive 4-byte integers; p must have room for four bytes per value.
void Put(uint8_t* p, std::initializer_list<int32_t> Values) {
  for (int32_t v : Values) {
    ChunkPutInt32(p, v);
    p += 4;
  }
}

// Peeks at the first 4 bytes; false when there are fewer.
bool PeekId(TStream& Stream, TPrismaChunkId& Id) {
  if (Stream.Read(Id.C.data(), 4) != 4) return false;
  // Steps back so that the reader chosen from the id meets the chunk header again. After a short
  // read the position is not restored.
  Stream.Seek(-4, soCurrent);
  return true;
}

void WriteKeys(TStream& S, const TPrismaGradientKeyList& Keys) {
  const int64_t k = BeginChunk(S);
  for (const auto& key : Keys.FKeys) {
    uint8_t d[16];
    // A key is 16 bytes: position at offset 0, two zero words, value at offset 12. DefineKeyChunks
    // reads the same two offsets.
    Put(d, {key->FPosition, 0, 0, key->Value()});
    WriteDataChunk(S, Keys.IsColorList() ? TPrismaChunkId("CKEY") : TPrismaChunkId("OKEY"), d, 16);
  }
  EndChunk(S, k, "KEYS");
}

}  // namespace

// ------------------------------------------------------------------ key lists

void TPrismaGradientKeyList::DefineKeyChunks(TPrismaContainerChunkReader* Reader, bool BothKinds) {
  // The handler captures this list, so the list must outlive the read. It appends keys directly
  // and only notes the change in FUpdateChanges, so the caller has to call Update once reading is
  // over.
  auto add = [this](TObject*, TPrismaChunkId, int32_t, uint8_t* Data, int32_t, bool& Valid) {
    if (!Valid) return;
    auto k = NewKey();
    k->FPosition = ChunkInt32(Data);
    // The casts rely on NewKey creating the key class that matches FColorKeys.
    if (FColorKeys)
      static_cast<TPrismaColorKey&>(*k).FColor = static_cast<TColor>(ChunkInt32(Data + 12));
    else
      static_cast<TPrismaOpacityKey&>(*k).FOpacity = ChunkInt32(Data + 12);
    FKeys.push_back(std::move(k));
    FUpdateChanges |= pgcKeyCount | pgcKeyPosition;
  };
  auto skip = [](TObject*, TPrismaChunkId, int32_t, uint8_t*, int32_t, bool&) {};
  // The list's own kind of key gets the adding handler. The other kind gets a handler that ignores
  // the data when BothKinds is set, and a null one otherwise.
  Reader->DefineDataChunk("CKEY", 16, FColorKeys ? TPrismaChunkReadDataEvent(add) : (BothKinds ? TPrismaChunkReadDataEvent(skip) : nullptr));
  Reader->DefineDataChunk("OKEY", 16, !FColorKeys ? TPrismaChunkReadDataEvent(add) : (BothKinds ? TPrismaChunkReadDataEvent(skip) : nullptr));
}

void TPrismaGradientKeyList::SaveToStream(TStream& Stream) const { WriteKeys(Stream, *this); }

void TPrismaGradientKeyList::LoadFromStream(TStream& Stream) {
  BeginUpdate();
  Clear();
  TPrismaContainerChunkReader r(nullptr);
  // The key setters signal through the owner; values read are stored directly.
  DefineKeyChunks(&r, true);
  r.Read(Stream, "KEYS");
  // The read handler bypassed the key setters, so the changes are reported here by hand, before
  // the update bracket closes.
  Update(pgcKeyCount | pgcKeyPosition);
  EndUpdate();
}

// ------------------------------------------------------------------ one gradient

void TPrismaCustomColorGradient::SaveToStream(TStream& S) const {
  // The tree is XGRD holding GDAT, CDEF and ODEF; CDEF holds CDAT, KEYS and CNOI with CNDT, and
  // ODEF holds ODAT, KEYS and ONOI with ONDT. Each start value from BeginChunk goes to its own
  // EndChunk, which names the chunk, and inner chunks must be closed before outer ones.
  // DefineGradientChunks mirrors this layout, so change both together.
  const int64_t g = BeginChunk(S);
  uint8_t gdat[36] = {};
  PutName(gdat, FName);
  // The flag follows the 32-byte name field. True is written as -1, while the loader accepts any
  // non-zero value.
  ChunkPutInt32(gdat + 32, FSeamless ? -1 : 0);
  WriteDataChunk(S, "GDAT", gdat, 36);

  const int64_t c = BeginChunk(S);
  uint8_t cdat[12];
  Put(cdat, {FColor->FFrequency, FColor->FSmoothness, static_cast<int32_t>(FColor->FMode)});
  WriteDataChunk(S, "CDAT", cdat, 12);
  WriteKeys(S, FColor->Keys());
  const int64_t cn = BeginChunk(S);
  const TPrismaColorGradientColorNoise& n = FColor->Noise();
  uint8_t cndt[64];
  // The order of these sixteen values is the format: the loader's pointer table lists the same
  // fields in the same order.
  Put(cndt, {n.FStrength, n.FFrequency, n.FRoughness, n.FRandomKey, n.FRedMin, n.FRedMax, n.FGreenMin, n.FGreenMax,
             n.FBlueMin, n.FBlueMax, n.FHueAvg, n.FHueRange, n.FSaturationMin, n.FSaturationMax, n.FBrightnessMin,
             n.FBrightnessMax});
  WriteDataChunk(S, "CNDT", cndt, 64);
  EndChunk(S, cn, "CNOI");
  EndChunk(S, c, "CDEF");

  const int64_t o = BeginChunk(S);
  uint8_t odat[8];
  Put(odat, {FOpacity->FFrequency, FOpacity->FSmoothness});
  WriteDataChunk(S, "ODAT", odat, 8);
  WriteKeys(S, FOpacity->Keys());
  const int64_t on = BeginChunk(S);
  const TPrismaColorGradientOpacityNoise& m = FOpacity->Noise();
  uint8_t ondt[24];
  Put(ondt, {m.FStrength, m.FFrequency, m.FRoughness, m.FRandomKey, m.FOpacityMin, m.FOpacityMax});
  WriteDataChunk(S, "ONDT", ondt, 24);
  EndChunk(S, on, "ONOI");
  EndChunk(S, o, "ODEF");
  EndChunk(S, g, "XGRD");
}

namespace {
// Values read from a file are held to the ranges the setters keep, so rendering never meets a
// smoothness, strength or range that overflows its arithmetic.
void ClampNoise(TPrismaColorGradientNoise& N) {
  N.FStrength = std::clamp(N.FStrength, 0, 255);
  N.FFrequency = std::clamp(N.FFrequency, 1, 10);
  N.FRoughness = std::clamp(N.FRoughness, 0, 255);
  // Wraps the key into 0..999999 instead of clamping it; the added 1000000 handles negative
  // remainders, so -1 becomes 999999.
  N.FRandomKey = static_cast<int32_t>(((static_cast<int64_t>(N.FRandomKey) % 1000000) + 1000000) % 1000000);
}
void ClampRange(int32_t& Min, int32_t& Max, int32_t Hi) {
  // Min has to be fixed first because it is the lower bound for Max, which keeps Min <= Max <= Hi.
  // With Hi 255, the pair 300 and 100 becomes 255 and 255.
  Min = std::clamp(Min, 0, Hi);
  Max = std::clamp(Max, Min, Hi);
}
}  // namespace

// Only registers handlers on R; values arrive when the caller runs the read. The handlers for
// CDEF, ODEF and their inner containers register the next level on the reader they are handed.
// They capture this gradient, which must therefore outlive the read. Fields are stored without
// setters, and a field whose chunk handler does not run keeps its earlier value. The caller must
// call Update on both key lists afterwards.
void TPrismaCustomColorGradient::DefineGradientChunks(TPrismaContainerChunkReader* R) {
  R->DefineDataChunk(
      "GDAT", 36,
      [this](TObject*, TPrismaChunkId, int32_t, uint8_t* d, int32_t, bool& Valid) {
        if (!Valid) return;
        FName = GetName(d);
        FSeamless = ChunkInt32(d + 32) != 0;
      },
      pcoUnique);
  R->DefineContainerChunk(
      "CDEF",
      [this](TObject*, TPrismaChunkId, int32_t, TPrismaContainerChunkReader* C) {
        C->DefineDataChunk(
            "CDAT", 12,
            [this](TObject*, TPrismaChunkId, int32_t, uint8_t* d, int32_t, bool& Valid) {
              if (!Valid) return;
              FColor->FFrequency = std::clamp(ChunkInt32(d), 1, 10);
              FColor->FSmoothness = std::clamp(ChunkInt32(d + 4), 0, 255);
              // Any stored mode other than pgmHSB is taken as pgmRGB.
              FColor->FMode = ChunkInt32(d + 8) == pgmHSB ? pgmHSB : pgmRGB;
            },
            pcoUnique);
        C->DefineContainerChunk(
            "KEYS",
            [this](TObject*, TPrismaChunkId, int32_t, TPrismaContainerChunkReader* K) {
              // The gradient may already hold keys, for instance those LoadFromStream copied into
              // its temporary, so they are dropped before the file's keys are appended.
              FColor->Keys().FKeys.clear();
              FColor->Keys().DefineKeyChunks(K, false);
            },
            pcoUnique);
        C->DefineContainerChunk(
            "CNOI",
            [this](TObject*, TPrismaChunkId, int32_t, TPrismaContainerChunkReader* N) {
              N->DefineDataChunk(
                  "CNDT", 64,
                  [this](TObject*, TPrismaChunkId, int32_t, uint8_t* d, int32_t, bool& Valid) {
                    if (!Valid) return;
                    TPrismaColorGradientColorNoise& n = FColor->Noise();
                    // Pointers in file order, so that word i of the chunk lands in the field that
                    // SaveToStream wrote at place i.
                    int32_t* f[16] = {&n.FStrength,      &n.FFrequency,     &n.FRoughness,     &n.FRandomKey,
                                      &n.FRedMin,        &n.FRedMax,        &n.FGreenMin,      &n.FGreenMax,
                                      &n.FBlueMin,       &n.FBlueMax,       &n.FHueAvg,        &n.FHueRange,
                                      &n.FSaturationMin, &n.FSaturationMax, &n.FBrightnessMin, &n.FBrightnessMax};
                    for (int32_t i = 0; i < 16; ++i) *f[i] = ChunkInt32(d + 4 * i);
                    ClampNoise(n);
                    // Entries 4 to 9 are the red, green and blue pairs: i = 1 takes entries 6 and
                    // 7, green's minimum and maximum.
                    for (int32_t i = 0; i < 3; ++i) ClampRange(*f[4 + 2 * i], *f[5 + 2 * i], 255);
                    // Hue is circular, so the average wraps, 70000 becoming 4464, whereas the
                    // range is a width and is clamped to at most one full turn.
                    n.FHueAvg &= 65535;
                    n.FHueRange = std::clamp(n.FHueRange, 0, 65536);
                    ClampRange(n.FSaturationMin, n.FSaturationMax, 65536);
                    ClampRange(n.FBrightnessMin, n.FBrightnessMax, 65536);
                  },
                  pcoUnique);
            },
            pcoUnique);
      },
      pcoUnique);
  R->DefineContainerChunk(
      "ODEF",
      [this](TObject*, TPrismaChunkId, int32_t, TPrismaContainerChunkReader* C) {
        C->DefineDataChunk(
            "ODAT", 8,
            [this](TObject*, TPrismaChunkId, int32_t, uint8_t* d, int32_t, bool& Valid) {
              if (!Valid) return;
              FOpacity->FFrequency = std::clamp(ChunkInt32(d), 1, 10);
              FOpacity->FSmoothness = std::clamp(ChunkInt32(d + 4), 0, 255);
            },
            pcoUnique);
        C->DefineContainerChunk(
            "KEYS",
            [this](TObject*, TPrismaChunkId, int32_t, TPrismaContainerChunkReader* K) {
              // As with the colour keys, the file's list replaces the present one instead of
              // extending it.
              FOpacity->Keys().FKeys.clear();
              FOpacity->Keys().DefineKeyChunks(K, false);
            },
            pcoUnique);
        C->DefineContainerChunk(
            "ONOI",
            [this](TObject*, TPrismaChunkId, int32_t, TPrismaContainerChunkReader* N) {
              N->DefineDataChunk(
                  "ONDT", 24,
                  [this](TObject*, TPrismaChunkId, int32_t, uint8_t* d, int32_t, bool& Valid) {
                    if (!Valid) return;
                    TPrismaColorGradientOpacityNoise& n = FOpacity->Noise();
                    // Same order as the six values SaveToStream puts into ONDT.
                    int32_t* f[6] = {&n.FStrength, &n.FFrequency, &n.FRoughness, &n.FRandomKey, &n.FOpacityMin, &n.FOpacityMax};
                    for (int32_t i = 0; i < 6; ++i) *f[i] = ChunkInt32(d + 4 * i);
                    ClampNoise(n);
                    ClampRange(n.FOpacityMin, n.FOpacityMax, 255);
                  },
                  pcoUnique);
            },
            pcoUnique);
      },
      pcoUnique);
}

void TPrismaCustomColorGradient::LoadOldFormat(TStream& S) {
  uint8_t h[8];
  if (S.Read(h, 8) != 8 || std::memcmp(h, "XGR1", 4) != 0) Invalid();
  // The header is the 4-byte tag and a key count. A negative count is read as 0, and the limit of
  // 10000 bounds the allocation that follows to 80000 bytes.
  const int32_t n = std::max(ChunkInt32(h + 4), 0);
  if (n > 10000) Invalid();
  // All n positions come first, then all n values, four bytes apiece. That is why key i takes its
  // position from word i and its value from word n + i.
  std::vector<uint8_t> data(static_cast<size_t>(n) * 8);
  if (n > 0 && S.Read(data.data(), static_cast<int32_t>(data.size())) != static_cast<int32_t>(data.size())) Invalid();
  // This format brings no name. An empty one is what LoadFromFile and ReadFromStream test for
  // before falling back on a default name.
  FName.clear();
  TPrismaColorGradientColor& c = *FColor;
  c.Keys().FKeys.clear();
  // The old format has no noise, frequency, smoothness or mode either, so these are reset and
  // nothing from the previous gradient remains mixed in.
  c.Noise().Clear();
  c.FMode = pgmRGB;
  c.FFrequency = 1;
  c.FSmoothness = 0;
  TPrismaColorGradientOpacity& o = *FOpacity;
  o.Keys().FKeys.clear();
  o.Noise().Clear();
  o.FFrequency = 1;
  o.FSmoothness = 0;
  for (int32_t i = 0; i < n; ++i) {
    // Old positions run from 0 to 4095 and new ones from 0 to 999. 2048 becomes 500, while 4095
    // scales to 1000 and needs the clamp to reach 999.
    const int32_t pos = std::clamp(PrismaMulDiv(ChunkInt32(&data[static_cast<size_t>(i) * 4]), 1000, 4095), 0, 999);
    const auto value = static_cast<uint32_t>(ChunkInt32(&data[static_cast<size_t>(n + i) * 4]));
    TPrismaGradientKey* ck = c.Keys().Add();
    ck->FPosition = pos;
    static_cast<TPrismaColorKey*>(ck)->FColor = value & 16777215u;
    TPrismaGradientKey* ok = o.Keys().Add();
    ok->FPosition = pos;
    // The top byte counts the other way round from FOpacity: 0 gives 255, fully opaque, and 64
    // gives 191.
    static_cast<TPrismaOpacityKey*>(ok)->FOpacity = 255 - static_cast<int32_t>(value >> 24);
  }
  auto& ok = o.Keys().FKeys;
  // When all opacities are equal, two keys of that value replace the whole list. The empty test
  // must come first because all_of is true for an empty range and ok[0] would not exist.
  if (!ok.empty() && std::all_of(ok.begin(), ok.end(), [&](const auto& k) { return k->Value() == ok[0]->Value(); })) {
    // The value is copied out first because Define works on the very list that ok refers to.
    const int32_t v = ok[0]->Value();
    o.Keys().Define({v, v}, 1);
  }
  // Positions were assigned directly after Add, so both lists are told only now, once the keys are
  // complete.
  c.Keys().Update(pgcKeyPosition);
  o.Keys().Update(pgcKeyPosition);
}

void TPrismaCustomColorGradient::LoadFromStream(TStream& Stream, int32_t Index) {
  // The first four bytes choose the path: a single gradient, a list from which Index picks one, or
  // the old format. Index is not used for the other two. Any other id raises EStreamError.
  TPrismaChunkId id;
  if (!PeekId(Stream, id)) Invalid();
  // Read into a copy, so a damaged file leaves this gradient as it was.
  TPrismaColorGradient tmp;
  tmp.Assign(*this);
  if (id == TPrismaChunkId("XGRD")) {
    // The top-level chunk is read by a container reader holding its children's definitions.
    TPrismaContainerChunkReader x(nullptr);
    tmp.DefineGradientChunks(&x);
    if (!x.Read(Stream, "XGRD")) Invalid();
    // The chunk handlers stored the keys without notice, so both lists are updated before the
    // result is handed over.
    tmp.Color().Keys().Update(pgcKeyPosition);
    tmp.Opacity().Keys().Update(pgcKeyPosition);
  } else if (id == TPrismaChunkId("XGRC")) {
    TPrismaColorGradientCollection list;
    list.LoadFromStream(Stream);
    if (Index < 0 || Index >= list.Count())
      throw EStreamError("The gradient list does not contain a gradient with index " + std::to_string(Index) + ".");
    // The chosen item belongs to the local list, which is destroyed at the end of this branch, so
    // tmp has to take over its content here.
    tmp.Assign(list.GetItem(Index)->Gradient());
  } else if (id == TPrismaChunkId("XGR1")) {
    tmp.LoadOldFormat(Stream);
  } else {
    Invalid();
  }
  // The only step that changes this gradient; errors raised while reading leave the method before
  // it.
  Assign(tmp);
}

void TPrismaCustomColorGradient::SaveToFile(const std::string& FileName) {
  // Saving an unnamed gradient also names it, so the title derived from the file name becomes part
  // of the saved data.
  if (FName.empty()) SetName(PrismaFileTitle(FileName));
  // The whole tree is built in memory first, so an error while building it occurs before the
  // target file is touched.
  TMemoryStream ms;
  SaveToStream(ms);
  SaveFileAtomically(FileName, ms.Memory(), ms.Size());
}

void TPrismaCustomColorGradient::LoadFromFile(const std::string& FileName, int32_t Index) {
  TMemoryStream ms;
  ms.LoadFromFile(FileName);
  ms.SetPosition(0);
  LoadFromStream(ms, Index);
  if (FName.empty()) SetName(PrismaFileTitle(FileName));
}

// ------------------------------------------------------------------ collections

TPrismaColorGradientItem::TPrismaColorGradientItem(TPrismaColorGradientCollection* ACollection)
    : FCollection(ACollection), FInternalGradient(std::make_unique<TPrismaColorGradient>(std::vector<TColor>{0, 16777215})) {
  // FGradient is the gradient being shown and FInternalGradient the one owned. They start out the
  // same, and SetGradient can point FGradient elsewhere without giving up the internal one.
  FGradient = FInternalGradient.get();
  FInternalGradient->FName = "Untitled";
  // The handler keeps the item's address, so an item must not be moved in memory. The collection
  // holds items through unique_ptr, which leaves them in place when the vector grows or shifts.
  FInternalGradient->OnChange = [this](TObject*) {
    if (FCollection) FCollection->Changed(this);
  };
}

TPrismaColorGradientItem::~TPrismaColorGradientItem() {
  // Both links back to this item are cut before its members go. An outside gradient is not owned
  // and can live on, and its listener would otherwise call into a destroyed item.
  FInternalGradient->OnChange = nullptr;
  if (!ShowsOwnGradient()) FGradient->RemoveListener(this);
}

void TPrismaColorGradientItem::SetGradient(TPrismaCustomColorGradient* Outside) {
  // The old gradient must be released while FGradient still points to it. Passing null returns to
  // the internal gradient, which needs no listener because its OnChange already reports to the
  // collection.
  if (!ShowsOwnGradient()) FGradient->RemoveListener(this);
  FGradient = Outside ? Outside : FInternalGradient.get();
  if (!ShowsOwnGradient())
    FGradient->AddListener(
        [this](TObject*) {
          if (FCollection) FCollection->Changed(this);
        },
        this);
  if (FCollection) FCollection->Changed(this);
}

void TPrismaColorGradientItem::Assign(const TPrismaColorGradientItem& Source) {
  if (&Source == this) return;
  // An item with its own gradient is copied by content. One that shows an outside gradient is
  // copied by reference, so both items then follow the same object.
  if (Source.ShowsOwnGradient()) {
    SetGradient(nullptr);
    FInternalGradient->Assign(*Source.FInternalGradient);
  } else {
    SetGradient(Source.FGradient);
  }
}

TPrismaColorGradientCollection::TPrismaColorGradientCollection(TObject* AOwner, TPrismaColorGradientItemEvent AOnChange)
    : FOwner(AOwner), FOnChange(std::move(AOnChange)) {}

TPrismaColorGradientCollection::~TPrismaColorGradientCollection() {
  // The handler goes first, so that nothing that happens while the items are destroyed can reach
  // the owner.
  FOnChange = nullptr;
  FItems.clear();
}

TPrismaColorGradientItem* TPrismaColorGradientCollection::Add() { return Insert(Count()); }

TPrismaColorGradientItem* TPrismaColorGradientCollection::Insert(int32_t Index) {
  // Out-of-range positions are moved to the nearest end: -5 inserts at the front, and anything
  // beyond Count() appends.
  Index = std::clamp(Index, 0, Count());
  auto it = FItems.insert(FItems.begin() + Index, std::make_unique<TPrismaColorGradientItem>(this));
  // A null item in Changed stands for a change to the list as a whole rather than to one entry.
  Changed(nullptr);
  return it->get();
}

TPrismaColorGradientItem* TPrismaColorGradientCollection::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[static_cast<size_t>(Index)].get();
}

void TPrismaColorGradientCollection::SetItem(int32_t Index, const TPrismaColorGradientItem& Value) {
  GetItem(Index)->Assign(Value);
}

void TPrismaColorGradientCollection::Delete(int32_t Index) {
  // Called only for its bounds check, which throws before erase could get an invalid iterator.
  GetItem(Index);
  FItems.erase(FItems.begin() + Index);
  Changed(nullptr);
}

void TPrismaColorGradientCollection::Clear() {
  FItems.clear();
  Changed(nullptr);
}

void TPrismaColorGradientCollection::BeginUpdate() { ++FUpdateLevel; }

void TPrismaColorGradientCollection::EndUpdate() {
  // Brackets can nest, and only the outermost end reports, with a single Changed(nullptr) even if
  // nothing was altered. Surplus calls at level 0 are ignored.
  if (FUpdateLevel > 0 && --FUpdateLevel == 0) Changed(nullptr);
}

void TPrismaColorGradientCollection::Changed(TPrismaColorGradientItem* Item) {
  if (FUpdateLevel == 0 && FOnChange) FOnChange(this, Item);
}

void TPrismaColorGradientCollection::SaveToStream(TStream& S) const {
  // The tree is XGRC holding COLD with the list name and GRDS with one XGRD per item, in list
  // order. ReadFromStream expects the same nesting.
  const int64_t c = BeginChunk(S);
  uint8_t cold[32] = {};
  PutName(cold, FName);
  WriteDataChunk(S, "COLD", cold, 32);
  const int64_t g = BeginChunk(S);
  for (const auto& item : FItems) item->Gradient().SaveToStream(S);
  EndChunk(S, g, "GRDS");
  EndChunk(S, c, "XGRC");
}

void TPrismaColorGradientCollection::ReadFromStream(TStream& Stream, bool Adding, const std::string& DefaultName) {
  TPrismaChunkId id;
  if (!PeekId(Stream, id)) Invalid();
  // Everything is read aside first: a damaged file changes nothing.
  std::vector<std::unique_ptr<TPrismaColorGradientItem>> read;
  // Starts from the present name, so a file without a COLD chunk leaves it unchanged.
  std::string name = FName;
  if (id == TPrismaChunkId("XGRD") || id == TPrismaChunkId("XGR1")) {
    auto item = std::make_unique<TPrismaColorGradientItem>(this);
    TPrismaColorGradient& g = item->InternalGradient();
    // The constructor's handler would report changes of an item that is not in the list yet, so it
    // is removed until the item is added below.
    g.OnChange = nullptr;
    g.LoadFromStream(Stream, 0);
    // DefaultName serves only a single gradient that arrives without a name; it is not given to
    // the collection.
    if (g.Name().empty()) g.FName = PrismaCutName(DefaultName);
    read.push_back(std::move(item));
  } else if (id == TPrismaChunkId("XGRC")) {
    TPrismaContainerChunkReader r(nullptr);
    r.DefineDataChunk(
        "COLD", 32,
        [&name](TObject*, TPrismaChunkId, int32_t, uint8_t* d, int32_t, bool& Valid) {
          if (Valid) name = GetName(d);
        },
        pcoUnique);
    r.DefineContainerChunk(
        "GRDS",
        [&](TObject*, TPrismaChunkId, int32_t, TPrismaContainerChunkReader* G) {
          // XGRD is registered without pcoUnique since a list can hold many. A fresh item is
          // created per chunk, so whatever its chunk omits stays at the constructor's defaults.
          G->DefineContainerChunk("XGRD", [&](TObject*, TPrismaChunkId, int32_t, TPrismaContainerChunkReader* X) {
            auto item = std::make_unique<TPrismaColorGradientItem>(this);
            item->InternalGradient().OnChange = nullptr;
            // The handlers registered here keep the gradient's address. Moving the unique_ptr into
            // read does not move the gradient, so they remain valid while its data is read.
            item->InternalGradient().DefineGradientChunks(X);
            read.push_back(std::move(item));
          });
        },
        pcoUnique);
    if (!r.Read(Stream, "XGRC")) Invalid();
  } else {
    Invalid();
  }
  // From here the items are taken over, bracketed so that listeners get one notice for the whole
  // load instead of one per gradient.
  BeginUpdate();
  if (!Adding) FItems.clear();
  for (auto& item : read) {
    // Taken before the unique_ptr is moved away, because the new handler needs the item's address.
    TPrismaColorGradientItem* it = item.get();
    TPrismaColorGradient& g = it->InternalGradient();
    // Completes the keys stored by the chunk handlers, while OnChange is still unset, so this
    // raises no OnChange call.
    g.Color().Keys().Update(pgcKeyPosition);
    g.Opacity().Keys().Update(pgcKeyPosition);
    g.OnChange = [this, it](TObject*) { Changed(it); };
    FItems.push_back(std::move(item));
  }
  FName = name;
  EndUpdate();
}

void TPrismaColorGradientCollection::LoadFromStream(TStream& Stream, const std::string& DefaultName) {
  ReadFromStream(Stream, false, DefaultName);
}

void TPrismaColorGradientCollection::AddFromStream(TStream& Stream, const std::string& DefaultName) {
  ReadFromStream(Stream, true, DefaultName);
}

void TPrismaColorGradientCollection::SaveToFile(const std::string& FileName) {
  // An unnamed list takes the file's title before it is written, so the name is stored in COLD
  // too.
  if (FName.empty()) SetName(PrismaFileTitle(FileName));
  TMemoryStream ms;
  SaveToStream(ms);
  SaveFileAtomically(FileName, ms.Memory(), ms.Size());
}

void TPrismaColorGradientCollection::LoadFromFile(const std::string& FileName) {
  TMemoryStream ms;
  ms.LoadFromFile(FileName);
  ms.SetPosition(0);
  // The title is passed as DefaultName, so a file with one unnamed gradient yields an item named
  // after the file.
  ReadFromStream(ms, false, PrismaFileTitle(FileName));
}

void TPrismaColorGradientCollection::AddFromFile(const std::string& FileName) {
  TMemoryStream ms;
  ms.LoadFromFile(FileName);
  ms.SetPosition(0);
  // Same path as LoadFromFile, but Adding keeps the present items and appends the new ones after
  // them.
  ReadFromStream(ms, true, PrismaFileTitle(FileName));
}

// ------------------------------------------------------------------ gradient list component

TPrismaCustomColorGradientList::TPrismaCustomColorGradientList()
    : FItems(std::make_unique<TPrismaColorGradientCollection>(
          this, [this](TObject*, TPrismaColorGradientItem* Item) { ItemsChanged(Item); })) {}

void TPrismaCustomColorGradientList::ItemsChanged(TPrismaColorGradientItem* Item) {
  // The component's own handler runs first and gets the changed item, or null for the whole list;
  // the listeners are told only which component changed.
  if (OnChange) OnChange(this, Item);
  // Iterates over a copy, since a listener may add or remove listeners and so invalidate iterators
  // into FListeners. Such changes take effect from the next notification.
  const std::vector<TListener> listeners = FListeners;
  for (const TListener& l : listeners)
    if (l.Event) l.Event(this);
}

void TPrismaCustomColorGradientList::AddListener(TNotifyEvent Event, const void* Owner) {
  // Duplicates are not filtered: registering twice under one Owner means two calls per change.
  FListeners.push_back({std::move(Event), Owner});
}

void TPrismaCustomColorGradientList::RemoveListener(const void* Owner) {
  // Drops all entries registered under Owner; an unknown Owner changes nothing.
  std::erase_if(FListeners, [Owner](const TListener& l) { return l.Owner == Owner; });
}
