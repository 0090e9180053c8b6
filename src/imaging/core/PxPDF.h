// The objects a PDF document is built from (numbers, booleans, strings, names, references,
// arrays, dictionaries, streams) and the routines that write the header, the numbered objects,
// the cross-reference table and the trailer. Writing only: nothing here reads PDF.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"

class TPxPDFObject : public TObject {
public:
  int32_t Index = 0;     // number in the document's object list (1 for the first); 0 when direct
  int32_t Position = 0;  // where the last Write began; for listed objects, their "N 0 obj" line
  bool DontFree = false; // a container must not free this object (shared or owned elsewhere)
  virtual void Write(TStream& Stream) = 0;
};

class TPxPDFRefObject : public TPxPDFObject {
public:
  TPxPDFRefObject(int32_t ObjNumber, int32_t GenNumber) : ObjectNumber(ObjNumber), GenerationNumber(GenNumber) {}
  void Write(TStream& Stream) override;
  int32_t ObjectNumber;
  int32_t GenerationNumber;
};

class TPxPDFBooleanObject : public TPxPDFObject {
public:
  explicit TPxPDFBooleanObject(bool AValue) : Value(AValue) {}
  void Write(TStream& Stream) override;
  bool Value;
};

class TPxPDFNumericObject : public TPxPDFObject {
public:
  explicit TPxPDFNumericObject(double AValue) : Value(AValue) {}
  void Write(TStream& Stream) override;
  double Value;
};

// Value holds 8-bit bytes, written as a literal string with escapes.
class TPxPDFStringObject : public TPxPDFObject {
public:
  explicit TPxPDFStringObject(const std::string& AValue) : Value(AValue) {}
  void Write(TStream& Stream) override;
  std::string Value;
};

// Value is the name without its leading slash.
class TPxPDFNameObject : public TPxPDFObject {
public:
  explicit TPxPDFNameObject(const std::string& AValue) : Value(AValue) {}
  void Write(TStream& Stream) override;
  std::string Value;
};

// Frees every item whose DontFree is false, last first.
class TPxPDFArrayObject : public TPxPDFObject {
public:
  TPxPDFArrayObject() = default;
  ~TPxPDFArrayObject() override;
  TPxPDFArrayObject(const TPxPDFArrayObject&) = delete;
  TPxPDFArrayObject& operator=(const TPxPDFArrayObject&) = delete;
  void Write(TStream& Stream) override;
  std::vector<TPxPDFObject*> Items;
};

// Keys with their values in insertion order; frees every value whose DontFree is false, last first.
class TPxPDFDictionaryObject : public TPxPDFObject {
public:
  TPxPDFDictionaryObject() = default;
  ~TPxPDFDictionaryObject() override;
  TPxPDFDictionaryObject(const TPxPDFDictionaryObject&) = delete;
  TPxPDFDictionaryObject& operator=(const TPxPDFDictionaryObject&) = delete;
  void Write(TStream& Stream) override;
  TStringList items;  // Strings: keys; Objects: TPxPDFObject values
};

class TPxPDFStreamObject : public TPxPDFObject {
public:
  TPxPDFStreamObject();  // no data; the dictionary holds "Length" 0
  static std::unique_ptr<TPxPDFStreamObject> CreateCopy(const void* copydata, int32_t copylength);
  ~TPxPDFStreamObject() override;
  void Write(TStream& Stream) override;
  // Moves the data into a temporary file (deleted when closed) and frees the memory copy.
  // Raises EAssertionFailed when the stream is already cached.
  void FlushToCache();

  std::unique_ptr<uint8_t[]> data;  // nullptr once cached
  int32_t length = 0;
  std::unique_ptr<TPxPDFDictionaryObject> dict;
  std::unique_ptr<TStream> cache;   // nullptr until cached
};

// The document's object list; it does not own the objects.
using TPxPDFObjectList = std::vector<TPxPDFObject*>;

void PxPDFAddObject(TPxPDFObjectList& List, TPxPDFObject* Obj);
// The catalog; it must be the first object of the list (the trailer names object 1 as the root).
TPxPDFDictionaryObject* PxPDFCreateCatalog(TPxPDFObjectList& List);
// MediaBox becomes owned by the page. The page is added to the object list and to PageList.
TPxPDFDictionaryObject* PxPDFCreatePage(TPxPDFObjectList& List, TPxPDFObjectList& PageList,
                                        TPxPDFDictionaryObject* Resources, TPxPDFArrayObject* MediaBox,
                                        int32_t ContentsObjNumber);
TPxPDFDictionaryObject* PxPDFCreatePages(TPxPDFObjectList& List, TPxPDFObjectList& PageList);
void PxPDFWriteHeader(TStream& Stream);
void PxPDFWriteObjects(TStream& Stream, TPxPDFObjectList& List);
void PxPDFWriteXRefAndTrailer(TStream& Stream, TPxPDFObjectList& List, TPxPDFDictionaryObject* Info);
void PxPDFWriteLine(TStream& Stream, const std::string& Text);
void PxPDFWriteStr(TStream& Stream, const std::string& Text);

// The number as PDF writes it: up to 15 significant digits, "." as separator, never an exponent.
std::string PxPDFNumberToStr(double Value);
