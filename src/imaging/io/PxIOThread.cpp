/*
 * Runs an owner's method on a detached thread. A Create call fills a job with one method pointer
 * and its arguments, and Start enters it in the owner's list and launches the thread. Execute then
 * makes the call, takes the job off the list and signals the owner when the list is empty. That
 * list is shared between threads and is touched here only under fAsyncThreadsCS.
 */
#include "imaging/io/PxIOThread.h"

#include <algorithm>
#include <memory>

#include "imaging/io/PixoIO.h"

void TPxIOThread::Start(std::unique_ptr<TPxIOThread> Job) {
  // Owner and address are taken now because Job is empty once it has moved into the thread's
  // lambda, and the catch below still needs both.
  TPixoIO* owner = Job->fOwner;
  TPxIOThread* raw = Job.get();
  {
    // Listed before the thread runs, so the owner never misses a job it has to wait for.
    std::lock_guard<std::mutex> lock(owner->fAsyncThreadsCS);
    owner->fAsyncThreads.push_back(raw);
  }
  try {
    // The thread owns its job and frees it when the entry has returned.
    std::thread([job = std::move(Job)] { job->Execute(); }).detach();
  } catch (...) {
    // std::thread throws when the system cannot start a thread. Execute will not run then, so the
    // entry is removed here, or the owner would wait for a job that never ends. The job may
    // already be freed: raw serves only as the value to find.
    std::lock_guard<std::mutex> lock(owner->fAsyncThreadsCS);
    owner->fAsyncThreads.erase(std::find(owner->fAsyncThreads.begin(), owner->fAsyncThreads.end(), raw));
    if (owner->fAsyncThreads.empty()) owner->fAsyncThreadsFinishEvent.notify_all();
    // Passed on so that the caller of the Create method learns that no job is running.
    throw;
  }
}

void TPxIOThread::Execute() {
  TPixoIO* owner = fOwner;
  {
    std::lock_guard<std::mutex> lock(owner->fAsyncThreadsCS);
    // Set before the entry is called: the entry recognises its own job by this id, and without it
    // would take itself for a caller's thread and start another job.
    fThreadID = std::this_thread::get_id();
  }
  try {
    // The kind picks the one method pointer its Create method has set; the others are still null.
    switch (fMethodType) {
      case pxLoadSaveFile1: (owner->*fMethod_LoadSaveFile1)(p_nf); break;
      case pxLoadSaveFile2: (owner->*fMethod_LoadSaveFile2)(p_nf, p_ImageFormat); break;
      case pxLoadSaveStream: (owner->*fMethod_LoadSaveStream)(*p_stream); break;
      case pxLoadSaveFileRetInt: (owner->*fMethod_LoadSaveFileRetInt)(p_nf); break;
      case pxRetBool: (owner->*fMethod_RetBool)(); break;
      case pxLoadSaveStreamRetInt: (owner->*fMethod_LoadSaveStreamRetInt)(*p_stream); break;
      case pxLoadSaveFileFormat: (owner->*fMethod_LoadSaveFileFormat)(p_nf, p_fileformat); break;
      case pxLoadSaveStreamFormat: (owner->*fMethod_LoadSaveStreamFormat)(*p_stream, p_fileformat); break;
      case pxLoadSaveIndex: (owner->*fMethod_LoadSaveIndex)(p_index); break;
      case pxImportMetaFile: (owner->*fMethod_ImportMetaFile)(p_nf, p_width, p_height, p_withalpha); break;
      case pxLoadFromURL: (owner->*fMethod_LoadFromURL)(p_URL); break;
      case pxAcquire: (owner->*fMethod_Acquire)(p_ResetParams); break;
      case pxCaptureFromScreen: break;
    }
  } catch (...) {
    // An exception leaving a detached thread would end the whole program, so it is turned into the
    // owner's flag.
    owner->SetAborting(true);
  }
  {
    std::lock_guard<std::mutex> lock(owner->fAsyncThreadsCS);
    auto& list = owner->fAsyncThreads;
    // The search finds the job because Start listed it before the thread existed. The object
    // itself lives on until the lambda holding it is destroyed, after this method returns.
    list.erase(std::find(list.begin(), list.end(), this));
    // Signalled with the lock still held, so a waiter on this mutex cannot go on, and perhaps
    // destroy the owner, before the call is done.
    if (list.empty()) owner->fAsyncThreadsFinishEvent.notify_all();
  }
  // The owner may be gone from here on.
}

void TPxIOThread::CreateLoadSaveFile1(TPixoIO* Owner, TPxIOMethodType_LoadSaveFile1 Method, const std::string& in_nf) {
  // Plain new, since std::make_unique cannot reach the private constructor.
  std::unique_ptr<TPxIOThread> j(new TPxIOThread(Owner, pxLoadSaveFile1));
  j->fMethod_LoadSaveFile1 = Method;
  // The name is copied, as the caller's string may be gone before the thread reads it.
  j->p_nf = in_nf;
  // Start comes last: the thread may read the fields at once, and the job may already be freed
  // when Start returns.
  Start(std::move(j));
}

void TPxIOThread::CreateLoadSaveFile2(TPixoIO* Owner, TPxIOMethodType_LoadSaveFile2 Method, const std::string& in_nf,
                                      int32_t ImageFormat) {
  std::unique_ptr<TPxIOThread> j(new TPxIOThread(Owner, pxLoadSaveFile2));
  j->fMethod_LoadSaveFile2 = Method;
  j->p_nf = in_nf;
  j->p_ImageFormat = ImageFormat;
  Start(std::move(j));
}

void TPxIOThread::CreateLoadSaveStream(TPixoIO* Owner, TPxIOMethodType_LoadSaveStream Method, TStream& in_Stream) {
  std::unique_ptr<TPxIOThread> j(new TPxIOThread(Owner, pxLoadSaveStream));
  j->fMethod_LoadSaveStream = Method;
  // Only the address is kept, unlike the names, which are copied.
  j->p_stream = &in_Stream;
  Start(std::move(j));
}

void TPxIOThread::CreateLoadSaveFileRetInt(TPixoIO* Owner, TPxIOMethodType_LoadSaveFileRetInt Method,
                                           const std::string& in_nf) {
  std::unique_ptr<TPxIOThread> j(new TPxIOThread(Owner, pxLoadSaveFileRetInt));
  j->fMethod_LoadSaveFileRetInt = Method;
  j->p_nf = in_nf;
  Start(std::move(j));
}

void TPxIOThread::CreateRetBool(TPixoIO* Owner, TPxIOMethodType_RetBool Method) {
  std::unique_ptr<TPxIOThread> j(new TPxIOThread(Owner, pxRetBool));
  j->fMethod_RetBool = Method;
  Start(std::move(j));
}

void TPxIOThread::CreateLoadSaveStreamRetInt(TPixoIO* Owner, TPxIOMethodType_LoadSaveStreamRetInt Method,
                                             TStream& in_Stream) {
  std::unique_ptr<TPxIOThread> j(new TPxIOThread(Owner, pxLoadSaveStreamRetInt));
  j->fMethod_LoadSaveStreamRetInt = Method;
  j->p_stream = &in_Stream;
  Start(std::move(j));
}

void TPxIOThread::CreateLoadSaveFileFormat(TPixoIO* Owner, TPxIOMethodType_LoadSaveFileFormat Method,
                                           const std::string& in_nf, int32_t in_fileformat) {
  std::unique_ptr<TPxIOThread> j(new TPxIOThread(Owner, pxLoadSaveFileFormat));
  // This pointer has the same type as the LoadSaveFile2 one, so the compiler would not notice a
  // mix-up: kind, pointer and format field must match the case in Execute, which reads
  // p_fileformat here and p_ImageFormat there.
  j->fMethod_LoadSaveFileFormat = Method;
  j->p_nf = in_nf;
  j->p_fileformat = in_fileformat;
  Start(std::move(j));
}

void TPxIOThread::CreateLoadSaveStreamFormat(TPixoIO* Owner, TPxIOMethodType_LoadSaveStreamFormat Method,
                                             TStream& in_Stream, int32_t in_fileformat) {
  std::unique_ptr<TPxIOThread> j(new TPxIOThread(Owner, pxLoadSaveStreamFormat));
  j->fMethod_LoadSaveStreamFormat = Method;
  j->p_stream = &in_Stream;
  j->p_fileformat = in_fileformat;
  Start(std::move(j));
}

void TPxIOThread::CreateLoadSaveIndex(TPixoIO* Owner, TPxIOMethodType_LoadSaveIndex Method, int32_t in_index) {
  std::unique_ptr<TPxIOThread> j(new TPxIOThread(Owner, pxLoadSaveIndex));
  j->fMethod_LoadSaveIndex = Method;
  j->p_index = in_index;
  Start(std::move(j));
}

void TPxIOThread::CreateImportMetaFile(TPixoIO* Owner, TPxIOMethodType_ImportMetaFile Method, const std::string& in_nf,
                                       int32_t in_width, int32_t in_height, bool in_withalpha) {
  std::unique_ptr<TPxIOThread> j(new TPxIOThread(Owner, pxImportMetaFile));
  j->fMethod_ImportMetaFile = Method;
  j->p_nf = in_nf;
  j->p_width = in_width;
  j->p_height = in_height;
  j->p_withalpha = in_withalpha;
  Start(std::move(j));
}

void TPxIOThread::CreateLoadFromURL(TPixoIO* Owner, TPxIOMethodType_LoadFromURL Method, const std::string& in_URL) {
  std::unique_ptr<TPxIOThread> j(new TPxIOThread(Owner, pxLoadFromURL));
  j->fMethod_LoadFromURL = Method;
  // Execute reads the address from p_URL for this kind, not from p_nf, although the method has the
  // shape of LoadSaveFile1.
  j->p_URL = in_URL;
  Start(std::move(j));
}

void TPxIOThread::CreateAcquire(TPixoIO* Owner, TPxIOMethodType_Acquire Method, bool bResetParams) {
  std::unique_ptr<TPxIOThread> j(new TPxIOThread(Owner, pxAcquire));
  j->fMethod_Acquire = Method;
  j->p_ResetParams = bResetParams;
  Start(std::move(j));
}
