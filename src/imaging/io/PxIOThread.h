// TPxIOThread: one background job of a TPixoIO. It holds the entry that created it and that
// entry's arguments, and calls the entry again on a thread of its own; there the entry runs at
// once because it sees it is on one of its owner's jobs. The job is listed by its owner from
// creation until its entry has returned, and frees itself afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/Classes.h"

class TPixoIO;

enum TPxIOMethodTypes : uint8_t {
  pxLoadSaveFile1, pxLoadSaveFile2, pxLoadSaveStream, pxLoadSaveFileRetInt, pxRetBool, pxLoadSaveStreamRetInt,
  pxLoadSaveFileFormat, pxLoadSaveStreamFormat, pxCaptureFromScreen, pxLoadSaveIndex, pxImportMetaFile,
  pxLoadFromURL, pxAcquire
};

// The shapes of the entries a job can call back (results are dropped).
using TPxIOMethodType_LoadSaveFile1 = void (TPixoIO::*)(const std::string&);
using TPxIOMethodType_LoadSaveFile2 = void (TPixoIO::*)(const std::string&, int32_t);
using TPxIOMethodType_LoadSaveStream = void (TPixoIO::*)(TStream&);
using TPxIOMethodType_LoadSaveFileRetInt = int32_t (TPixoIO::*)(const std::string&);
using TPxIOMethodType_RetBool = bool (TPixoIO::*)();
using TPxIOMethodType_LoadSaveStreamRetInt = int32_t (TPixoIO::*)(TStream&);
using TPxIOMethodType_LoadSaveFileFormat = void (TPixoIO::*)(const std::string&, int32_t);
using TPxIOMethodType_LoadSaveStreamFormat = void (TPixoIO::*)(TStream&, int32_t);
using TPxIOMethodType_LoadSaveIndex = void (TPixoIO::*)(int32_t);
using TPxIOMethodType_ImportMetaFile = void (TPixoIO::*)(const std::string&, int32_t, int32_t, bool);
using TPxIOMethodType_LoadFromURL = void (TPixoIO::*)(const std::string&);
using TPxIOMethodType_Acquire = bool (TPixoIO::*)(bool);

class TPxIOThread {
public:
  // Each starts a running job; a stream handed over stays the caller's and must outlive the job.
  static void CreateLoadSaveFile1(TPixoIO* Owner, TPxIOMethodType_LoadSaveFile1 Method, const std::string& in_nf);
  static void CreateLoadSaveFile2(TPixoIO* Owner, TPxIOMethodType_LoadSaveFile2 Method, const std::string& in_nf,
                                  int32_t ImageFormat);
  static void CreateLoadSaveStream(TPixoIO* Owner, TPxIOMethodType_LoadSaveStream Method, TStream& in_Stream);
  static void CreateLoadSaveFileRetInt(TPixoIO* Owner, TPxIOMethodType_LoadSaveFileRetInt Method,
                                       const std::string& in_nf);
  static void CreateRetBool(TPixoIO* Owner, TPxIOMethodType_RetBool Method);
  static void CreateLoadSaveStreamRetInt(TPixoIO* Owner, TPxIOMethodType_LoadSaveStreamRetInt Method,
                                         TStream& in_Stream);
  static void CreateLoadSaveFileFormat(TPixoIO* Owner, TPxIOMethodType_LoadSaveFileFormat Method,
                                       const std::string& in_nf, int32_t in_fileformat);
  static void CreateLoadSaveStreamFormat(TPixoIO* Owner, TPxIOMethodType_LoadSaveStreamFormat Method,
                                         TStream& in_Stream, int32_t in_fileformat);
  static void CreateLoadSaveIndex(TPixoIO* Owner, TPxIOMethodType_LoadSaveIndex Method, int32_t in_index);
  static void CreateImportMetaFile(TPixoIO* Owner, TPxIOMethodType_ImportMetaFile Method, const std::string& in_nf,
                                   int32_t in_width, int32_t in_height, bool in_withalpha);
  static void CreateLoadFromURL(TPixoIO* Owner, TPxIOMethodType_LoadFromURL Method, const std::string& in_URL);
  static void CreateAcquire(TPixoIO* Owner, TPxIOMethodType_Acquire Method, bool bResetParams);

  TPxIOMethodTypes MethodType() const { return fMethodType; }
  std::thread::id ThreadID() const { return fThreadID; }  // read under the owner's lock

private:
  TPxIOThread(TPixoIO* Owner, TPxIOMethodTypes Kind) : fMethodType(Kind), fOwner(Owner) {}
  static void Start(std::unique_ptr<TPxIOThread> Job);
  // The thread body: calls the entry; an exception sets the owner's Aborting and goes no further.
  void Execute();

  TPxIOMethodTypes fMethodType;
  TPxIOMethodType_LoadSaveFile1 fMethod_LoadSaveFile1 = nullptr;
  TPxIOMethodType_LoadSaveFile2 fMethod_LoadSaveFile2 = nullptr;
  TPxIOMethodType_LoadSaveStream fMethod_LoadSaveStream = nullptr;
  TPxIOMethodType_LoadSaveFileRetInt fMethod_LoadSaveFileRetInt = nullptr;
  TPxIOMethodType_RetBool fMethod_RetBool = nullptr;
  TPxIOMethodType_LoadSaveStreamRetInt fMethod_LoadSaveStreamRetInt = nullptr;
  TPxIOMethodType_LoadSaveFileFormat fMethod_LoadSaveFileFormat = nullptr;
  TPxIOMethodType_LoadSaveStreamFormat fMethod_LoadSaveStreamFormat = nullptr;
  TPxIOMethodType_LoadSaveIndex fMethod_LoadSaveIndex = nullptr;
  TPxIOMethodType_ImportMetaFile fMethod_ImportMetaFile = nullptr;
  TPxIOMethodType_LoadFromURL fMethod_LoadFromURL = nullptr;
  TPxIOMethodType_Acquire fMethod_Acquire = nullptr;
  std::string p_nf;
  int32_t p_ImageFormat = 0;
  TStream* p_stream = nullptr;
  int32_t p_fileformat = 0;
  int32_t p_index = 0;
  int32_t p_width = 0;
  int32_t p_height = 0;
  bool p_withalpha = false;
  std::string p_URL;
  bool p_ResetParams = false;
  std::thread::id fThreadID;
  TPixoIO* fOwner;
};
