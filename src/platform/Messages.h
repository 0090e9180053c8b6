// Messages between threads and windows: receivers with a handle, PostMessage and SendMessage, and
// work queued to the main (Qt) thread. Every message is handled on the main thread.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>

// Handle of a registered receiver; 0 is no receiver. Handles are never reused.
using HWND = intptr_t;

struct TMessage {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_COPYDATA = 0x004A;
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_APP = 0x8000;

// Payload of WM_COPYDATA, passed by address in LParam. It lives in the sender's memory, so
// WM_COPYDATA goes only through SendMessage, which waits until the receiver has read it.
struct COPYDATASTRUCT {
  uintptr_t dwData = 0;
  uint32_t cbData = 0;
  const void* lpData = nullptr;
};
using TCopyDataStruct = COPYDATASTRUCT;

// A window-like object that receives messages: it registers itself on construction and
// unregisters on destruction; messages that arrive for it afterwards are dropped, and workers
// blocked in SendMessage to it are released with the result 0.
class TMessageReceiver {
public:
  TMessageReceiver();
  virtual ~TMessageReceiver();
  TMessageReceiver(const TMessageReceiver&) = delete;
  TMessageReceiver& operator=(const TMessageReceiver&) = delete;

  HWND Handle() const { return fHandle; }
  // Called on the main thread for each message; the default hands it to OnMessage when set.
  virtual void WndProc(TMessage& Message);

  std::function<void(TMessage& Message)> OnMessage;

private:
  HWND fHandle;
};

// Queues the message for the receiver and returns at once; false when no receiver has the handle
// (or for WM_COPYDATA, whose payload would not outlive the call). Any thread.
bool PostMessage(HWND Wnd, uint32_t Msg, uintptr_t WParam, intptr_t LParam);

// Hands the message to the receiver and returns its Result: directly on the main thread; from
// another thread it waits until the main thread has handled it. 0 when the receiver is gone.
intptr_t SendMessage(HWND Wnd, uint32_t Msg, uintptr_t WParam, intptr_t LParam);

// Runs Proc later on the main thread, in the order queued. Any thread.
void PostToMainThread(std::function<void()> Proc);

// Runs Proc on the main thread and waits for it (directly when already there). The main thread
// must keep handling events meanwhile, or the caller waits for ever.
void Synchronize(const std::function<void()>& Proc);

// Runs the work and events pending for the main thread; does nothing on any other thread. This is
// the one way a command waits with the window alive: user input (keys, mouse, menu choices) is
// held back until the event loop gets it after the command, so no command starts inside another.
void ProcessMessages();

// True while ProcessMessages runs on this thread: a command is waiting, and what arrives now
// (a hand-over of files, say) waits for the event loop too.
bool InsideProcessMessages();

bool IsMainThread();

// Receives what queued work or a message handler throws on the main thread; without one the
// error goes on to the caller of the event loop or of ProcessMessages.
void SetMainThreadExceptionHandler(std::function<void(std::exception_ptr Error)> Handler);
