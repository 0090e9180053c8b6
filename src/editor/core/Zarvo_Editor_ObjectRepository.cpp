/*
 * Keeps the editor's objects, pictures with a name and a position, and moves them between memory,
 * picture files and collection files. One current object is held as a live bitmap; the temporary
 * item and the repository list hold BMP bytes in streams, which GetObject decodes anew at each
 * call. The get and set calls use index -1 for the current object, -2 for the temporary item and 0
 * upwards for the list. Pictures that are not 32-bit are converted on the way in, by
 * AsObjectPicture or by the import modes. A collection file is a multi-picture container with one
 * block per object.
 */
#include "Zarvo_Editor_ObjectRepository.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "Zarvo_Editor_FileFormats_Defs.h"
#include "Zarvo_Editor_IO.h"
#include "imaging/codecs/PxDamageDetail.h"
#include "Zarvo_Editor_Settings.h"
#include "Zarvo_Editor_ImageProc.h"
#include "Zarvo_Editor_LayerOps.h"
#include "Zarvo_Editor_ObjectsFile.h"
#include "Zarvo_Editor_Output.h"
#include "Zarvo_types.h"

namespace fs = std::filesystem;

// Borrowed pointer to gObjectContainer's object; null before ObjectContainer_Initialization and
// after ObjectContainer_Finalization.
TZarvoObject_Container* ObjectContainer = nullptr;

namespace {

std::unique_ptr<TZarvoObject_Container> gObjectContainer;

constexpr int32_t kFormatBMP = 4;
constexpr int32_t kFormatPNG = 5;

// The dot stays in the result: "a.Png" gives ".PNG", the form callers compare with. The lambda
// takes unsigned char because toupper is undefined for the negative values that non-ASCII bytes
// may have.
std::string UpperExt(const std::string& FileName) {
  std::string e = fs::path(FileName).extension().string();
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return e;
}

// A picture that is not 32-bit is an object picture in side-by-side form.
void AsObjectPicture(TBitmap& Bmp) {
  if (Bmp.PixelFormat() != pf32bit) Bitmap_SideBySideToAlpha(Bmp);
}

void WriteBmpImage(const TBitmap& Bmp, TMemoryStream& Stream) {
  // The conversion works in place, so it runs on a copy and leaves the caller's picture alone.
  TBitmap copy;
  copy.Assign(Bmp);
  AsObjectPicture(copy);
  Stream.SetSize(0);  // no bytes of an earlier, longer picture stay behind
  Stream.SetPosition(0);
  copy.SaveToStream(Stream);
}

// Whole megabytes of 1,000,000 bytes, halves going to the even number: 400,000 gives 0, while
// 1,500,000 and 2,500,000 both give 2. Small objects thus add nothing to the total in
// Repository_ImportObjects.
int64_t RoundMb(int64_t Bytes) { return static_cast<int64_t>(std::nearbyint(static_cast<double>(Bytes) / 1e6)); }

QString QPath(const std::string& FileName) { return QString::fromStdString(FileName); }

}  // namespace

// ------------------------------------------------------------------ picture files

void Picture_LoadFromFile(TBitmap& Bitmap, const std::string& FileName) {
  if (FileFormat_IsExtension(fs::path(FileName).extension().string(), kFormatBMP, false)) {
    Bitmap.LoadFromFile(FileName);
    if (Bitmap.PixelFormat() != pf32bit && Bitmap.PixelFormat() != pf24bit) Bitmap.SetPixelFormat(pf24bit);
    return;
  }
  // Every format the editor reads: pictures with alpha keep it (32-bit, the editor's convention),
  // the others come as 24-bit.
  TBitmap loaded;
  // When the load with alpha fails, the general load below still gets its try. Both fill loaded,
  // so Bitmap is unchanged if this ends in the exception.
  if (IO_IsAlphaPicture(FileName) && IO_LoadPicturePx(loaded, FileName)) {
    Bitmap.Assign(loaded);
    return;
  }
  std::error_code ec;
  if (!fs::is_regular_file(FileName, ec) || !IO_LoadPicture(loaded, FileName, ""))
    throw EInvalidGraphic("Cannot read the picture \"" + FileName + "\"");
  Bitmap.Assign(loaded);
  if (Bitmap.PixelFormat() != pf24bit) Bitmap.SetPixelFormat(pf24bit);
}

bool Picture_IsAlpha(const std::string& FileName) {
  std::ifstream f(FileName, std::ios::binary);
  char h[32] = {};
  f.read(h, sizeof h);
  // In a PNG, 8 signature bytes and then the header chunk's length, type, width and height of 4
  // bytes each put the bit depth at offset 24 and the colour type at 25. In a BMP the bit count is
  // the little-endian pair at 28 and 29. A missing or short file fails the length tests and gives
  // false; a palette PNG with transparency, colour type 3, gives false too.
  const std::streamsize n = f.gcount();
  // PNG: colour type 6 (RGBA) in the header chunk.
  if (n >= 26 && std::string(h + 1, 3) == "PNG") return h[25] == 6;
  // BMP: 32 bits per pixel in the information header.
  if (n >= 30 && h[0] == 'B' && h[1] == 'M') return static_cast<uint8_t>(h[28]) == 32 && h[29] == 0;
  return false;
}

void Picture_SavePNGWithAlpha(const TBitmap& Bitmap, const std::string& FileName) {
  if (Bitmap.PixelFormat() != pf32bit) throw EInvalidGraphicOperation("Only a 32-bit picture is saved with alpha");
  QImage img(Bitmap.Width(), Bitmap.Height(), QImage::Format_ARGB32);
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    const uint8_t* s = static_cast<const uint8_t*>(Bitmap.ScanLine(y));
    auto* d = reinterpret_cast<QRgb*>(img.scanLine(y));
    // Source bytes run blue, green, red, alpha, while qRgba takes red first. QImage counts alpha
    // 255 as opaque, so the editor's alpha byte goes through Alpha_SwapConvention.
    for (int32_t x = 0; x < Bitmap.Width(); ++x, s += 4) d[x] = qRgba(s[2], s[1], s[0], Alpha_SwapConvention(s[3]));
  }
  // Encoding goes to a neighbouring file that is renamed over the target only when complete, so a
  // failed encoding leaves an existing file as it was.
  const std::string tmp = FileName + ".~png";
  if (!img.save(QPath(tmp), "PNG")) {
    std::error_code ec;
    fs::remove(tmp, ec);
    throw EFCreateError("Cannot create file \"" + FileName + "\"");
  }
  std::error_code ec;
  fs::rename(tmp, FileName, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw EFCreateError("Cannot create file \"" + FileName + "\"");
  }
}

// ------------------------------------------------------------------ container

void ObjectContainer_Initialization() {
  gObjectContainer = std::make_unique<TZarvoObject_Container>();
  ObjectContainer = gObjectContainer.get();
}

void ObjectContainer_Finalization() {
  ObjectContainer = nullptr;
  gObjectContainer.reset();
}

TZarvoObject_Container::TZarvoObject_Container() : fTempItem(std::make_unique<TZarvoObjectRep_Item>()) {
  fCurrent.Referenced = true;
  fCurrent.Name = "obj";
  // Created here because GetObject, SetObject and Current_AddToRepository dereference it
  // unchecked.
  fCurrent.Bmp = std::make_shared<TBitmap>();
}

TZarvoObject_Container::~TZarvoObject_Container() = default;

bool TZarvoObject_Container::IsEmpty(int32_t Idx) const {
  // The current object counts as empty until SetObject has first stored one; for other indices
  // only the item's existence matters, not its picture.
  if (Idx == -1) return !fCurrent_Assigned;
  return Repository_GetItem(Idx) == nullptr;
}

TZarvoObjectRep_Item* TZarvoObject_Container::Repository_GetItem(int32_t idx) const {
  if (idx == -2) return fTempItem.get();
  if (idx >= 0 && idx < ItemsCount()) return fObjRepList[static_cast<size_t>(idx)].get();
  return nullptr;
}

TZarvoObject TZarvoObject_Container::GetObject(int32_t idx, bool bReferenced) const {
  TZarvoObject r;
  if (idx == -1) {
    // The referenced form shares the current bitmap, so changes to it reach the container; the
    // other form gets its own copy.
    if (bReferenced) return fCurrent;
    r.Bmp = std::make_shared<TBitmap>();
    r.Bmp->Assign(*fCurrent.Bmp);
    return r;
  }
  const TZarvoObjectRep_Item* it = Repository_GetItem(idx);
  // An unknown index gives an object without a bitmap, which ExportObjectToFile tests for.
  if (!it) return r;
  r.Name = it->Name;
  r.Position = it->Position;
  r.Checked = it->Checked;
  r.Bmp = std::make_shared<TBitmap>();
  if (it->BMP_Stream->Size() > 0) {
    it->BMP_Stream->SetPosition(0);
    r.Bmp->LoadFromStream(*it->BMP_Stream);
  }
  return r;
}

void TZarvoObject_Container::SetObject(int32_t idx, const TZarvoObject& objItem) {
  if (idx == -1) {
    fCurrent.Name = objItem.Name;
    fCurrent.Position = objItem.Position;
    if (objItem.Bmp)
      fCurrent.Bmp->Assign(*objItem.Bmp);
    else
      fCurrent.Bmp->Assign(TBitmap());
    AsObjectPicture(*fCurrent.Bmp);
    fCurrent_Assigned = true;
    // Fired for the current object only, once its fields are complete; storing into a repository
    // item or the temporary one does not fire it.
    if (OnObjectSaved) OnObjectSaved(this);
    return;
  }
  TZarvoObjectRep_Item* it = Repository_GetItem(idx);
  if (!it) return;
  it->Name = objItem.Name;
  it->Position = objItem.Position;
  const TBitmap empty;
  WriteBmpImage(objItem.Bmp ? *objItem.Bmp : empty, *it->BMP_Stream);
}

void TZarvoObject_Container::SetObject(int32_t idx, const std::string& name, const TBitmap& bmp, TPoint position) {
  TZarvoObject o;
  o.Name = name;
  o.Position = position;
  o.Bmp = std::make_shared<TBitmap>();
  o.Bmp->Assign(bmp);
  SetObject(idx, o);
}

void TZarvoObject_Container::SetObject(int32_t idx, const std::string& name, const TBitmap& bmp) {
  SetObject(idx, name, bmp, GetObjectPosition(idx));
}

void TZarvoObject_Container::SetObject(int32_t idx, const TBitmap& bmp) {
  SetObject(idx, GetObjectName(idx), bmp, GetObjectPosition(idx));
}

// Like the position and name setters, this changes one field without firing OnObjectSaved and
// ignores an unknown index.
void TZarvoObject_Container::SetObjectChecked(int32_t idx, bool bChecked) {
  if (idx == -1)
    fCurrent.Checked = bChecked;
  else if (TZarvoObjectRep_Item* it = Repository_GetItem(idx))
    it->Checked = bChecked;
}

void TZarvoObject_Container::SetObjectPosition(int32_t idx, TPoint position) {
  if (idx == -1)
    fCurrent.Position = position;
  else if (TZarvoObjectRep_Item* it = Repository_GetItem(idx))
    it->Position = position;
}

TPoint TZarvoObject_Container::GetObjectPosition(int32_t idx) const {
  if (idx == -1) return fCurrent.Position;
  const TZarvoObjectRep_Item* it = Repository_GetItem(idx);
  return it ? it->Position : TPoint{};
}

std::string TZarvoObject_Container::GetObjectName(int32_t idx) const {
  if (idx == -1) return fCurrent.Name;
  const TZarvoObjectRep_Item* it = Repository_GetItem(idx);
  return it ? it->Name : std::string();
}

void TZarvoObject_Container::SetObjectName(int32_t idx, const std::string& newname) {
  if (idx == -1)
    fCurrent.Name = newname;
  else if (TZarvoObjectRep_Item* it = Repository_GetItem(idx))
    it->Name = newname;
}

bool TZarvoObject_Container::Current_AddToRepository() {
  return Repository_AddObject(fCurrent.Name, *fCurrent.Bmp, fCurrent.Position);
}

bool TZarvoObject_Container::Temp_AddToRepository() {
  fTempItem->BMP_Stream->SetPosition(0);
  return Repository_AddObject(fTempItem->Name, *fTempItem->BMP_Stream, fTempItem->Position);
}

bool TZarvoObject_Container::Repository_AddObject(const std::string& name, const TBitmap& bmp, TPoint position) {
  // An empty picture is no object: stored, it could never be read back and would break every
  // later view of the repository.
  if (bmp.Width() < 1 || bmp.Height() < 1) return false;
  // Built aside and appended only after the picture is written, so a failure returns false with
  // the list unchanged.
  auto it = std::make_unique<TZarvoObjectRep_Item>();
  try {
    WriteBmpImage(bmp, *it->BMP_Stream);
  } catch (const Exception&) {
    return false;
  }
  it->Name = name;
  it->Position = position;
  fObjRepList.push_back(std::move(it));
  return true;
}

bool TZarvoObject_Container::Repository_AddObject(const std::string& name, TStream& bmpStream, TPoint position) {
  // The bytes are taken without being decoded, so nothing here proves they form a picture;
  // Repository_LoadFromFile decodes each one before calling this.
  auto it = std::make_unique<TZarvoObjectRep_Item>();
  try {
    bmpStream.SetPosition(0);
    it->BMP_Stream->CopyFrom(bmpStream, bmpStream.Size());
  } catch (const Exception&) {
    return false;
  }
  it->Name = name;
  it->Position = position;
  fObjRepList.push_back(std::move(it));
  return true;
}

void TZarvoObject_Container::Repository_DeleteObject(int32_t idx) {
  // -1 and -2 are ignored here. Items after idx move down one place, so indices kept by a caller
  // must be adjusted.
  if (idx >= 0 && idx < ItemsCount()) fObjRepList.erase(fObjRepList.begin() + idx);
}

void TZarvoObject_Container::Repository_SetToCurrent(int32_t idx) {
  if (idx < 0 || idx >= ItemsCount()) return;
  TZarvoObject o = GetObject(idx, false);
  // Going through SetObject marks the current object as assigned and fires OnObjectSaved.
  SetObject(-1, o);
  o.Check_FreeObject();
}

void TZarvoObject_Container::Repository_Clear() { fObjRepList.clear(); }

void TZarvoObject_Container::Init() {
  if (OnInit) OnInit(this);
}

// ------------------------------------------------------------------ files

void TZarvoObject_Container::ExportObjectToFile(const std::string& fName, int32_t idx,
                                                 TZarvoObject_ImportExportMode mode) {
  // An unshared copy is needed, because Bitmap_AlphaToSideBySide changes the picture in place.
  TZarvoObject o = GetObject(idx, false);
  if (!o.Bmp) return;
  auto saveBmp = [&](TBitmap& b) {
    TMemoryStream m;
    b.SaveToStream(m);
    SaveFileAtomically(fName, m.Memory(), m.Size());
  };
  // imObject writes a side-by-side BMP whatever the extension. For the two 32-bit modes the
  // extension decides, not the mode: im32bit_bmp with "a.png" writes a PNG. Other modes write
  // nothing.
  if (mode == imObject) {
    Bitmap_AlphaToSideBySide(*o.Bmp);
    saveBmp(*o.Bmp);
  } else if (mode == im32bit_png || mode == im32bit_bmp) {
    if (UpperExt(fName) == ".PNG")
      Picture_SavePNGWithAlpha(*o.Bmp, fName);
    else
      saveBmp(*o.Bmp);
  }
  o.Check_FreeObject();
}

bool TZarvoObject_Container::ImportObjectFromFile(bool bSetAsCurrent, bool bAddToRepository, const std::string& fName,
                                                  TZarvoObject_ImportExportMode mode, int32_t ImgIdx,
                                                  int64_t& ImportedSize,
                                                  const TZarvoObject_CreateLayerOnImportEvent& CreateLayerOnImportEvent,
                                                  TPxLayersView* View) {
  std::string name = fs::path(fName).stem().string();
  const std::string ext = UpperExt(fName);
  const bool isBmp = FileFormat_IsExtension(ext, kFormatBMP, false);
  // A picture found to store transparency keeps it, as opening it does.
  bool keepAlpha = false;
  // Only automatic detection can set keepAlpha. A palette PNG with transparency, for example,
  // fails Picture_IsAlpha and becomes im24bit, and IO_IsAlphaPicture then has the last word; an
  // explicit im24bit drops the transparency.
  if (mode == imAutoDetect) {
    if (ext == ".PSD")
      mode = impsd;
    else if (FileFormat_IsExtension(ext, kFormatPNG, false))
      mode = Picture_IsAlpha(fName) ? im32bit_png : im24bit;
    else if (isBmp)
      mode = Picture_IsAlpha(fName) ? im32bit_bmp : im24bit;
    else
      mode = im24bit;
    keepAlpha = mode == im24bit && IO_IsAlphaPicture(fName);
  }
  TBitmap bmp;
  switch (mode) {
    case imObject:
      Picture_LoadFromFile(bmp, fName);
      // A picture loaded as 32-bit already carries its alpha and is taken as it is.
      if (bmp.PixelFormat() == pf24bit) Bitmap_SideBySideToAlpha(bmp);
      break;
    case im24bit:
      if (keepAlpha && IO_LoadPicturePx(bmp, fName)) break;
      Picture_LoadFromFile(bmp, fName);
      bmp.SetPixelFormat(pf24bit);
      Bitmap_AddAlpha(bmp, AlphaConst, 0, 0);
      break;
    case im24bitTransparent: {
      Picture_LoadFromFile(bmp, fName);
      // The key colour is that of the first pixel of row 0, whose bytes are stored blue, green,
      // red; an empty picture has no row to read and keeps 0.
      TColor key = 0;
      if (!bmp.Empty()) {
        const uint8_t* p = static_cast<const uint8_t*>(bmp.ScanLine(0));
        key = RGB(p[2], p[1], p[0]);
      }
      bmp.SetPixelFormat(pf24bit);
      Bitmap_AddAlpha(bmp, AlphaConst, 1, key);
      break;
    }
    case im32bit_bmp:
      // With another extension bmp stays empty, and the emptiness test after the switch returns
      // false.
      if (isBmp) {
        bmp.LoadFromFile(fName);
        bmp.SetPixelFormat(pf32bit);
      }
      break;
    case im32bit_png:
      if (ext == ".PNG") {
        // An unreadable file and a PNG without alpha end alike: bmp is empty or not 32-bit, so the
        // message is shown and false returned.
        try {
          Picture_LoadFromFile(bmp, fName);
        } catch (const EInvalidGraphic&) {
          bmp.Assign(TBitmap());
        }
        if (bmp.Width() == 0 || bmp.PixelFormat() != pf32bit) {
          if (OnEditor_ShowMessage) OnEditor_ShowMessage("Not a Valid 32bit Image");
          return false;
        }
      }
      break;
    case impsd:
      // Needs a view and a layer index from the caller; without them bmp stays empty and nothing
      // is imported. The layer's own name, when it has one, replaces the file's stem.
      if (ext == ".PSD" && View && ImgIdx >= 0 && ImgIdx < static_cast<int32_t>(View->Layers.size())) {
        TPxLayer& layer = *View->Layers[static_cast<size_t>(ImgIdx)];
        PxLayer_ToBitmap32(*layer.Bitmap, bmp);
        if (!layer.Name.empty()) name = layer.Name;
      }
      break;
    default:
      break;
  }
  // Four bytes per pixel, whatever the file's size: 1000 x 500 gives 2,000,000. The cast comes
  // first so that the product is formed in 64 bits.
  ImportedSize = static_cast<int64_t>(bmp.Width()) * bmp.Height() * 4;
  // A mode that does not suit the file gives no picture: nothing to add.
  if (bmp.Empty()) return false;
  bool result = false;
  if (bSetAsCurrent) {
    SetObject(-1, name, bmp, TPoint{0, 0});
    result = true;
  }
  // With both flags set, the outcome of the repository decides the result. With neither, it stays
  // false even when the event below is called.
  if (bAddToRepository) result = Repository_AddObject(name, bmp, TPoint{0, 0});
  if (CreateLayerOnImportEvent) CreateLayerOnImportEvent(&bmp, name, fName, ImgIdx);
  return result;
}

void TZarvoObject_Container::Repository_ImportObjects(const std::vector<std::string>& FileList,
                                                      TZarvoObject_ImportExportMode mode,
                                                      const TZarvoObject_CreateLayerOnImportEvent& CreateLayerOnImportEvent,
                                                      bool bClearRepository, int32_t SizeMbLimit) {
  if (bClearRepository) Repository_Clear();
  int64_t total = 0;
  // Objects already stored count towards the limit.
  for (const auto& it : fObjRepList) total += RoundMb(it->BMP_Stream->Size());
  bool stopped = false;
  for (const std::string& f : FileList) {
    // The comparison is strict, so a total equal to the limit still lets one more file in, and the
    // total may end above the limit by what that file adds.
    if (total > SizeMbLimit) {
      stopped = true;
      break;
    }
    std::unique_ptr<TPxLayersView> view;
    if (mode == impsd && UpperExt(f) == ".PSD") view = IO_CreatePSDLayersView(f);
    if (!view) {
      int64_t size = 0;
      // With an event the pictures go to it and not to the repository; the call then returns
      // false, so they add nothing to total.
      if (ImportObjectFromFile(false, !CreateLayerOnImportEvent, f, mode, 0, size, CreateLayerOnImportEvent))
        total += RoundMb(size);
      continue;
    }
    // Layer 0, the document's background, is no object of its own.
    for (int32_t i = 1; i < static_cast<int32_t>(view->Layers.size()); ++i) {
      int64_t size = 0;
      if (ImportObjectFromFile(false, !CreateLayerOnImportEvent, f, mode, i, size, CreateLayerOnImportEvent, view.get())) {
        total += RoundMb(size);
        // Ends this file's layers only; the test at the top of the outer loop then stops the
        // remaining files.
        if (total > SizeMbLimit) break;
      }
    }
  }
  if (stopped && OnEditor_ShowMessage)
    OnEditor_ShowMessage(
        "Too many objects in memory or Objects are Too Large to be stored, some objects could not be imported into "
        "the Repository!");
}

namespace {

// The object's name travels in its block's information stream, which readers that do not know it skip:
// the tag, the UTF-8 byte count (int64) and the bytes.
constexpr const char* kObjectNameTag = "<<OBJECT_NAME_UTF8>>";
// Counted in UTF-8 bytes; it keeps a damaged length from claiming a large buffer.
constexpr int64_t kMaxObjectName = 4096;

void WriteObjectName(TMemoryStream& Info, const std::string& Name) {
  TIOFormatStreamHandler h(Info);
  h.WriteTag_Identifier(kObjectNameTag);
  h.WriteInt64(static_cast<int64_t>(Name.size()));
  if (!Name.empty()) h.WriteBuffer(Name.data(), static_cast<int32_t>(Name.size()));
}

// The stored name, or Default when the block has none (files of older versions) or a damaged one.
std::string ReadObjectName(TMemoryStream& Info, const std::string& Default) {
  if (Info.Size() <= 0) return Default;
  TIOFormatStreamHandler h(Info);
  h.SetPosition(0);
  int64_t n = 0;
  if (!h.TryReadTag_Identifier(kObjectNameTag) || !h.TryReadInt64(n) || n <= 0 || n > kMaxObjectName ||
      n > h.Remaining())
    return Default;
  std::string name(static_cast<size_t>(n), '\0');
  if (h.Read(name.data(), static_cast<int32_t>(n)) != n) return Default;
  // Bad UTF-8 is caught by a round trip: QString replaces invalid bytes, so a lone FF comes back
  // as EF BF BD and no longer matches.
  if (QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toUtf8().toStdString() != name) return Default;
  return name;
}

}  // namespace

void TZarvoObject_Container::Repository_SaveToFile(const std::string& theFileName) {
  TZarvoObject_IOFormatHandler h;
  // Name and picture are stored; the position and the checked flag are not, and loading places
  // each object at (0, 0).
  for (const auto& it : fObjRepList) {
    TPicBlock block;
    it->BMP_Stream->SetPosition(0);
    block.bmpstream->CopyFrom(*it->BMP_Stream, it->BMP_Stream->Size());
    WriteObjectName(*block.bmpinfostream, it->Name);
    h.AddPicture(block);
  }
  h.WritetoFile(theFileName);
}

void TZarvoObject_Container::Repository_LoadFromFile(const std::string& theFileName) {
  TZarvoObject_IOFormatHandler h;
  // A file whose signature, versions or framing do not read is damaged (or no objects file): it is
  // refused, never taken as an empty collection.
  bool read = false;
  try {
    read = h.ReadFromFile(theFileName, false);
  } catch (const EReadError& e) {
    throw EReadError("The objects file \"" + theFileName + "\" is damaged (" + PxDamageDetail(e.Message()) + ")");
  }
  if (!read) throw EReadError("The objects file \"" + theFileName + "\" is damaged or not an objects file");
  // Every block must hold a picture before any is added.
  for (int32_t i = 0; i < h.PicCount(); ++i) {
    // The decoded picture is only a test; the raw bytes are what gets added. Testing all blocks
    // first means that a bad third picture does not leave the first two behind in the repository.
    TBitmap probe;
    TMemoryStream& s = *h.GetPicture(i)->bmpstream;
    s.SetPosition(0);
    try {
      probe.LoadFromStream(s);
    } catch (const Exception& e) {
      throw EReadError("The objects file is damaged: picture " + std::to_string(i + 1) + " cannot be read (" +
                       PxDamageDetail(e.Message()) + ")");
    }
  }
  // Objects are appended to those already in the repository, and a block without a readable name
  // is called "obj".
  for (int32_t i = 0; i < h.PicCount(); ++i)
    Repository_AddObject(ReadObjectName(*h.GetPicture(i)->bmpinfostream, "obj"), *h.GetPicture(i)->bmpstream,
                         TPoint{0, 0});
}

void TZarvoObject_Container::Repository_OfferStarter() {
  if (fStarterOffered) return;
  // Set before the tests and the load, so there is one attempt per container, whatever comes of
  // it.
  fStarterOffered = true;
  const std::string FileName = Folder_Objects_Collections + "Starter Shapes.ocv";
  std::error_code ec;
  if (ItemsCount() > 0 || FileName.empty() || !fs::is_regular_file(FileName, ec)) return;
  try {
    Repository_LoadFromFile(FileName);
  } catch (const Exception&) {
    // A damaged starter collection leaves the repository empty, as it was; Load Collection names the fault.
  }
}
