/* The interface between the program and an image-format plug-in (a shared object loaded at run
   time). Plain C so a plug-in needs nothing else of ours. Every callback gets the UserData the
   program passed to PxX_SetCallBacks first. */
#ifndef PX_X_PLUGIN_H
#define PX_X_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*TPxX_Progress)(void* UserData, int32_t Percentage);
typedef int32_t (*TPxX_Read)(void* UserData, void* Buffer, int32_t BufferLength);
typedef int32_t (*TPxX_Write)(void* UserData, const void* Buffer, int32_t BufferLength);
typedef void (*TPxX_PositionSet)(void* UserData, int32_t Position);
typedef int32_t (*TPxX_PositionGet)(void* UserData);
typedef int32_t (*TPxX_Length)(void* UserData);
/* Copies the parameter's text, zero-terminated and cut to ValueLength - 1 bytes, into Value. */
typedef void (*TPxX_GetParameter)(void* UserData, const char* Param, char* Value, int32_t ValueLength);
typedef void (*TPxX_SetParameter)(void* UserData, const char* Param, const char* Value);

typedef void* (*TPxX_Initialize)(int32_t Format);
typedef void (*TPxX_Finalize)(void* Handle);
typedef void (*TPxX_SetCallBacks)(void* Handle, TPxX_Progress Progress, TPxX_Read Read, TPxX_Write Write,
                                  TPxX_PositionSet PositionSet, TPxX_PositionGet PositionGet, TPxX_Length Length,
                                  TPxX_GetParameter GetParameter, TPxX_SetParameter SetParameter, void* UserData);
typedef void (*TPxX_ExecuteRead)(void* Handle, int32_t ParametersOnly);
typedef void (*TPxX_ExecuteWrite)(void* Handle);
typedef int32_t (*TPxX_ExecuteTry)(void* Handle);
typedef void* (*TPxX_GetInfo)(void* Handle, int32_t Info);
typedef void (*TPxX_SetInfo)(void* Handle, int32_t Info, void* Value);
typedef void (*TPxX_AddParameter)(void* Handle, const char* Param);

/* Info codes of PxX_GetInfo / PxX_SetInfo. */
enum {
  PXX_WIDTH = 0,          /* int32_t* */
  PXX_HEIGHT = 1,         /* int32_t* */
  PXX_PIXELFORMAT = 2,    /* int32_t*: 1 px1g .. 8 px48RGB; 0 on reading: the buffer is an encoded picture */
  PXX_BUFFER = 4,         /* the rows, top down, (width x bits + 7) / 8 bytes each, 24 bits red first,
                             48 bits most significant byte first */
  PXX_BUFFERSIZE = 6,     /* int32_t*: bytes of an encoded picture */
  PXX_ORIGINALWIDTH = 7,  /* int32_t* or null */
  PXX_ORIGINALHEIGHT = 8,
  PXX_CAPABILITY = 257,   /* int32_t*: 1 reads and tests, 0x10 writes, 0x100 safe for concurrent use */
  PXX_FULLNAME = 258,     /* const char* */
  PXX_EXTENSIONS = 259,   /* const char*, ";"-separated */
  PXX_HOSTMETADATA = 260, /* int32_t*: non-zero: the program reads the file's metadata itself */
  PXX_FORMATCOUNT = 261   /* int32_t* */
};

/* Parameters a plug-in may set through SetParameter while it reads, for the program's message:
   the file is damaged and gives no picture (the value says why), or the picture given is
   damaged or is not the file's full picture (the value says what it is). */
#define PXX_PARAM_DAMAGED "PXX_READ_DAMAGED"
#define PXX_PARAM_SHOWN "PXX_READ_SHOWN"
/* The file is of a variant the plug-in does not read (the value says which, as "... cannot be read"). */
#define PXX_PARAM_UNSUPPORTED "PXX_READ_UNSUPPORTED"

#ifdef __cplusplus
}
#endif

#endif
