/* What the editor and the plug-in runner say to each other: frames {type, payload size} and the
 * payload, over the runner's standard input (requests, acknowledgements) and standard output
 * (replies, callbacks). Pictures travel in a shared memory file that both sides map: a Windows
 * runner under Wine cannot receive a descriptor, so the run request names the file. All numbers
 * little-endian. C, so that the runner (built with mingw-w64 for Windows) includes it too; the
 * editor includes it inside its namespace. */
#ifndef ZL_PS_RUNNER_WIRE_H
#define ZL_PS_RUNNER_WIRE_H

enum ZlRunnerMsg {
  /* editor -> runner */
  msgLoad = 1,        /* payload: file name, "\n", entry point name */
  msgUnload = 2,
  msgAbout = 3,
  msgRun = 4,         /* payload: TRunRequest, then the shared memory file's name */
  msgGetParams = 5,   /* answered by msgReply with the kept parameter bytes */
  msgSetParams = 6,   /* payload: the bytes of a new kept parameter handle */
  msgReleaseSlot = 7, /* payload: the slot key (file name + "\n" + entry point) */
  /* runner -> editor */
  msgReply = 100,         /* payload: TReply, then bytes (for a failed load: the reason) */
  /* 101..103 are gone: progress, abort tests and advance state live in TShmControl */
  msgColorServices = 104, /* payload: int16 selector, four int16 colour components; answered with four int16 */
  msgGetProperty = 105,   /* payload: three uint32 (signature, key, index); answered with int16 code + int64 */
  msgSetProperty = 106,   /* payload: three uint32 + int64; answered with int16 code */
  msgDisplayPixels = 107, /* payload: four int32 (row, column, width, height), then RGB rows */
  msgPhase = 108,         /* payload: int16 selector about to be called; not answered */
  /* either way */
  msgAck = 200
};

/* The largest message, and the largest side of a block a plug-in shows through display pixels
 * (keeps the block in one message). */
#define ZL_MAX_MESSAGE (256u << 20)
#define ZL_MAX_DISPLAY_SIDE 4096

typedef struct TMsgHeader {
  uint32_t Type;
  uint32_t Size;
} TMsgHeader;

typedef struct TRunRequest {
  int32_t Width;
  int32_t Height;
  uint8_t HaveMask;
  uint8_t AutoMask;       /* the host's decision from the mask and the 'fici' property */
  uint8_t ExecuteLast;
  uint8_t DisplayOutput;
  uint32_t ForeColor;     /* 0xAARRGGBB */
  uint32_t BackColor;
  uint32_t Serial;        /* a new number for each new shared memory file */
} TRunRequest;

enum ZlRunStatus { rsDone = 0, rsCancelled = 1, rsError = 2, rsFailed = 3 };

typedef struct TReply {
  int32_t Status;   /* ZlRunStatus, or for msgLoad 0 loaded / 3 not */
  int16_t Code;     /* the plug-in's result code for rsError */
  int16_t Pad;
  int64_t PluginData;
} TReply;

/* The head of a run's shared memory. The runner answers the plug-in's abort tests, progress and
 * advance-state calls from here without waiting for the editor (a busy plug-in may call them for
 * every row); the editor samples it while it waits. Each field has one writer; both sides use
 * atomic loads and stores. */
typedef struct TShmControl {
  uint32_t Abort;      /* editor: non-zero makes the plug-in's abort tests answer true */
  uint32_t Beat;       /* runner: counts every callback, so the editor knows the plug-in is alive */
  uint64_t Progress;   /* runner: done << 32 | total, as the plug-in last reported them */
  uint32_t AbortTests; /* runner: counts the plug-in's abort tests */
  uint32_t Advances;   /* runner: counts advance-state calls */
  uint8_t Reserved[40];
} TShmControl;

/* Shared memory of a run: the control block, then the source (w*h*3), the result (w*h*3, the
 * source at the start) and the selection (w*h); pixels red, green, blue, rows top-down: the
 * layout plug-ins ask for, so they work in it directly. */
#define ZL_SHM_HEAD 64u
#define ZL_SHM_SIZE(w, h) (ZL_SHM_HEAD + (uint64_t)(w) * (uint64_t)(h) * 7u)

#endif
