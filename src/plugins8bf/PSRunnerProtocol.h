// Messages between the editor and the plug-in runner process over a stream socket: a header
// {type, payload size} and the payload. Both ends are built from this tree, so payloads are plain
// records; each end still checks every size before it reads. The pictures travel in shared memory
// (a memfd handed over with the run request): source, result, mask.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zl8bf {

enum MsgType : uint32_t {
  // editor -> runner
  msgLoad = 1,        // payload: TLoadRequest, then the file name, then the entry point name
  msgUnload = 2,
  msgAbout = 3,
  msgRun = 4,         // payload: TRunRequest; the shared memory travels as an attached descriptor
  msgGetParams = 5,   // answered by msgReply with the kept parameter bytes
  msgSetParams = 6,   // payload: the bytes of a new kept parameter handle
  msgReleaseSlot = 7, // payload: the slot key (file name + "\n" + entry point)
  // runner -> editor
  msgReply = 100,     // payload: TReply, then bytes
  msgProgress = 101,  // payload: two int32 (done, total); answered by msgAck
  msgTestAbort = 102, // answered by msgAck with one byte (abort)
  msgAdvanceState = 103,
  msgColorServices = 104, // payload: int16 selector, four int16 colour components; answered with four int16
  msgGetProperty = 105,   // payload: three uint32 (signature, key, index); answered with int16 code + int64
  msgSetProperty = 106,   // payload: three uint32 + int64; answered with int16 code
  msgDisplayPixels = 107,
  msgPhase = 108,         // payload: int16 selector about to be called; not answered
  // either way
  msgAck = 200,
};

constexpr uint32_t kMaxMessage = 256u << 20;
// The largest side of a block a plug-in shows through display pixels (keeps the block in one message).
constexpr int64_t kMaxDisplaySide = 4096;

struct TMsgHeader {
  uint32_t Type;
  uint32_t Size;
};

struct TRunRequest {
  int32_t Width;
  int32_t Height;
  uint8_t HaveMask;
  uint8_t AutoMask;       // the host's decision from the mask and the 'fici' property
  uint8_t ExecuteLast;
  uint8_t DisplayOutput;
  uint32_t ForeColor;     // 0xAARRGGBB
  uint32_t BackColor;
};

enum RunStatus : int32_t { rsDone = 0, rsCancelled = 1, rsError = 2, rsFailed = 3 };

struct TReply {
  int32_t Status;   // RunStatus, or for msgLoad 0 loaded / 3 not (the reason follows as text)
  int16_t Code;     // the plug-in's result code for rsError
  int16_t Pad;
  int64_t PluginData;
};

// Shared memory layout of a run: source (w*h*4), result (w*h*4), mask (w*h), all B, G, R, A.
inline uint64_t ShmSize(int32_t w, int32_t h) { return uint64_t(w) * uint64_t(h) * 9; }

// Blocking helpers on a connected stream socket; false when the peer is gone.
bool SendMsg(int Fd, uint32_t Type, const void* Data, uint32_t Size, int PassFd = -1);
bool SendMsg(int Fd, uint32_t Type, const std::vector<uint8_t>& Data);
// Reads one message; a passed descriptor lands in *ReceivedFd (else -1).
bool RecvMsg(int Fd, uint32_t& Type, std::vector<uint8_t>& Data, int* ReceivedFd = nullptr);

}  // namespace zl8bf
