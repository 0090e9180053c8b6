// The objects the user stamps, pastes or turns into layers: the current object, a temporary
// object (scratch slot for copies, the clipboard and rendered text) and the repository, an ordered
// library that is filled from picture files, exported to single files and kept in objects
// collection files (".ocv").
//
// Slots: -1 the current object, -2 the temporary object, 0 .. ItemsCount - 1 the repository.
// Any other slot number reads nothing and writes nothing. Object pictures are 32-bit bitmaps in
// the editor's alpha convention (AlphaConst covered).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "Graphics.h"
#include "Zarvo_Editor_Object_Types.h"

struct TPxLayersView;

enum TZarvoObject_ImportExportMode : uint8_t {
  imAutoDetect,
  imObject,
  im24bit,
  im24bitTransparent,
  im32bit_png,
  im32bit_bmp,
  impsd
};
enum TZarvoObject_ImportOptions : uint8_t { ioNormal, ioFrame };
using TZarvoObject_CreateLayerOnImportEvent = std::function<void(
    TBitmap* objBMP, const std::string& objName, const std::string& theFileName, int32_t theImgIdx)>;

// One repository object: its picture kept as a complete BMP file image.
class TZarvoObjectRep_Item : public TObject {
public:
  TZarvoObjectRep_Item() : BMP_Stream(std::make_unique<TMemoryStream>()) {}
  std::string Name = "obj";
  std::unique_ptr<TMemoryStream> BMP_Stream;
  TPoint Position;
  bool Checked = true;
};

class TZarvoObject_Container : public TObject {
public:
  TZarvoObject_Container();
  ~TZarvoObject_Container() override;
  TZarvoObject_Container(const TZarvoObject_Container&) = delete;
  TZarvoObject_Container& operator=(const TZarvoObject_Container&) = delete;

  int32_t ItemsCount() const { return static_cast<int32_t>(fObjRepList.size()); }
  // -1: nothing stored yet; others: no item at that number (-2 is never empty).
  bool IsEmpty(int32_t Idx) const;
  // -1 with bReferenced: the current record, sharing the container's picture. -1 without: a copy of
  // the current picture only. -2 and items: name, position, checked flag and a picture read from
  // the item (Referenced false). Nothing for other numbers.
  TZarvoObject GetObject(int32_t idx, bool bReferenced) const;
  // Name, position and picture (not Checked). A picture that is not 32-bit is taken as side-by-side
  // form. Slot -1 then fires OnObjectSaved; an item's stream is replaced whole.
  void SetObject(int32_t idx, const TZarvoObject& objItem);
  void SetObject(int32_t idx, const std::string& name, const TBitmap& bmp, TPoint position);
  void SetObject(int32_t idx, const std::string& name, const TBitmap& bmp);
  void SetObject(int32_t idx, const TBitmap& bmp);
  void SetObjectChecked(int32_t idx, bool bChecked);
  void SetObjectPosition(int32_t idx, TPoint position);
  TPoint GetObjectPosition(int32_t idx) const;
  std::string GetObjectName(int32_t idx) const;
  void SetObjectName(int32_t idx, const std::string& newname);

  bool Current_AddToRepository();
  bool Temp_AddToRepository();
  // The item, the temporary item for -2, or null.
  TZarvoObjectRep_Item* Repository_GetItem(int32_t idx) const;
  // False when the picture cannot be stored (the repository is then unchanged).
  bool Repository_AddObject(const std::string& name, const TBitmap& bmp, TPoint position);
  bool Repository_AddObject(const std::string& name, TStream& bmpStream, TPoint position);
  void Repository_DeleteObject(int32_t idx);
  void Repository_SetToCurrent(int32_t idx);
  void Repository_Clear();
  void Init();

  void ExportObjectToFile(const std::string& fName, int32_t idx, TZarvoObject_ImportExportMode mode);
  // False when nothing was set or added, and when the file holds no picture in the chosen mode.
  // In mode impsd a PSD file's layer ImgIdx comes from View (the file's layers view).
  bool ImportObjectFromFile(bool bSetAsCurrent, bool bAddToRepository, const std::string& fName,
                            TZarvoObject_ImportExportMode mode, int32_t ImgIdx, int64_t& ImportedSize,
                            const TZarvoObject_CreateLayerOnImportEvent& CreateLayerOnImportEvent,
                            TPxLayersView* View = nullptr);
  void Repository_ImportObjects(const std::vector<std::string>& FileList, TZarvoObject_ImportExportMode mode,
                                const TZarvoObject_CreateLayerOnImportEvent& CreateLayerOnImportEvent,
                                bool bClearRepository, int32_t SizeMbLimit);
  // Each object is written with its name (in its block's information stream).
  void Repository_SaveToFile(const std::string& theFileName);
  // Appends every picture of the file at 0,0 under its stored name ("obj" where the file has none). A file that is not recognised or is damaged
  // (or holds something that is not a picture) raises EReadError and adds nothing.
  void Repository_LoadFromFile(const std::string& theFileName);
  // The repository is not kept between sessions: the first time it is used in a session while
  // empty (shown, or an object added), it takes the starter collection (when that reads). Later
  // calls, and a repository the user filled or cleared, are left alone.
  void Repository_OfferStarter();

  TNotifyEvent OnObjectSaved;
  TNotifyEvent OnInit;

private:
  bool fStarterOffered = false;
  std::unique_ptr<TZarvoObjectRep_Item> fTempItem;
  TZarvoObject fCurrent;
  bool fCurrent_Assigned = false;
  std::vector<std::unique_ptr<TZarvoObjectRep_Item>> fObjRepList;
};

// The program's one container, from ObjectContainer_Initialization to ObjectContainer_Finalization.
extern TZarvoObject_Container* ObjectContainer;
void ObjectContainer_Initialization();
void ObjectContainer_Finalization();

// Picture files as the object and texture code reads them: BMP files through the bitmap's own
// reader, other formats through Qt. A picture with alpha comes back 32-bit in the editor's alpha
// convention, any other 24-bit. A file that cannot be read raises EInvalidGraphic.
void Picture_LoadFromFile(TBitmap& Bitmap, const std::string& FileName);
// Whether the file holds four samples per pixel (a 32-bit BMP or an RGBA PNG).
bool Picture_IsAlpha(const std::string& FileName);
// A 32-bit picture as a PNG with alpha, written through a temporary file.
void Picture_SavePNGWithAlpha(const TBitmap& Bitmap, const std::string& FileName);
