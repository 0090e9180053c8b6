/* Records and callback suites that a filter plug-in (a Linux shared object named *.8bf) and the
 * host exchange. The plug-in exports, under the name in its 'wx86' property,
 *   void Entry(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result);
 * paramBlock is a ZlAboutRecord for the about selector and a ZlFilterRecord for every other one.
 * This header is C so that plug-ins in any language can include it. */
#ifndef ZL_PLUGIN_API_H
#define ZL_PLUGIN_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t ZlBoolean;
typedef int32_t ZlFixed; /* 16.16 fixed point */
typedef char* ZlPtr;
typedef char** ZlHandle; /* leads to a master pointer that leads to the data */
typedef int16_t ZlOSErr;

typedef struct ZlRect16 { int16_t top, left, bottom, right; } ZlRect16;
typedef struct ZlPoint16 { int16_t v, h; } ZlPoint16;
typedef struct ZlVRect { int32_t top, left, bottom, right; } ZlVRect;

enum {
  zlSelectorAbout = 0,
  zlSelectorParameters = 1,
  zlSelectorPrepare = 2,
  zlSelectorStart = 3,
  zlSelectorContinue = 4,
  zlSelectorFinish = 5
};

enum {
  zlNoErr = 0,
  zlUserCanceledErr = -128,
  zlPropertyNotFound = -30901,
  zlServicesNotProvided = -30900,
  zlBadMode = -30101,
  zlBadParameters = -30100,
  zlMemFullErr = -108,
  zlNilHandleErr = -109
};

#define ZL_HOST_SIG 0x5744524D /* 'WDRM' */

typedef ZlBoolean (*ZlTestAbortProc)(void);
typedef void (*ZlProgressProc)(int32_t done, int32_t total);
typedef ZlOSErr (*ZlAdvanceStateProc)(void);

/* Buffer suite (version 2, 5 procedures). */
typedef ZlOSErr (*ZlAllocateBufferProc)(int32_t size, intptr_t* bufferID);
typedef ZlPtr (*ZlLockBufferProc)(intptr_t bufferID, ZlBoolean moveHigh);
typedef void (*ZlUnlockBufferProc)(intptr_t bufferID);
typedef void (*ZlFreeBufferProc)(intptr_t bufferID);
typedef int32_t (*ZlBufferSpaceProc)(void);
typedef struct ZlBufferProcs {
  int16_t bufferProcsVersion;
  int16_t numBufferProcs;
  ZlAllocateBufferProc allocateProc;
  ZlLockBufferProc lockProc;
  ZlUnlockBufferProc unlockProc;
  ZlFreeBufferProc freeProc;
  ZlBufferSpaceProc spaceProc;
} ZlBufferProcs;

/* Handle suite (version 1, 7 procedures). */
typedef struct ZlHandleProcs {
  int16_t handleProcsVersion;
  int16_t numHandleProcs;
  ZlHandle (*newProc)(int32_t size);
  void (*disposeProc)(ZlHandle h);
  int32_t (*getSizeProc)(ZlHandle h);
  ZlOSErr (*setSizeProc)(ZlHandle h, int32_t newSize);
  ZlPtr (*lockProc)(ZlHandle h, ZlBoolean moveHigh);
  void (*unlockProc)(ZlHandle h);
  void (*recoverSpaceProc)(int32_t size);
} ZlHandleProcs;

/* Property suite (version 1, 2 procedures). */
typedef struct ZlPropertyProcs {
  int16_t propertyProcsVersion;
  int16_t numPropertyProcs;
  ZlOSErr (*getPropertyProc)(uint32_t signature, uint32_t key, int32_t index, intptr_t* simpleProperty,
                             ZlHandle* complexProperty);
  ZlOSErr (*setPropertyProc)(uint32_t signature, uint32_t key, int32_t index, intptr_t simpleProperty,
                             ZlHandle complexProperty);
} ZlPropertyProcs;

typedef struct ZlSPBasicSuite {
  int32_t (*AcquireSuite)(const char* name, int32_t version, const void** suite);
  int32_t (*ReleaseSuite)(const char* name, int32_t version);
  ZlBoolean (*IsEqual)(const char* token1, const char* token2);
  int32_t (*AllocateBlock)(size_t size, void** block);
  int32_t (*FreeBlock)(void* block);
  int32_t (*ReallocateBlock)(void* block, size_t newSize, void** newblock);
  int32_t (*Undefined)(void);
} ZlSPBasicSuite;

typedef struct ZlPSPixelMap {
  int32_t version;
  ZlVRect bounds;
  int32_t imageMode;
  int32_t rowBytes;
  int32_t colBytes;
  int32_t planeBytes;
  void* baseAddr;
} ZlPSPixelMap;

typedef struct ZlColorServicesInfo {
  int32_t infoSize;
  int16_t selector;
  int16_t sourceSpace;
  int16_t resultSpace;
  ZlBoolean resultGamutInfoValid;
  ZlBoolean resultInGamut;
  void* reservedSourceSpaceInfo;
  void* reservedResultSpaceInfo;
  int16_t colorComponents[4];
  void* reserved;
  ZlPtr selectorParameter;
} ZlColorServicesInfo;

typedef ZlOSErr (*ZlDisplayPixelsProc)(const ZlPSPixelMap* source, const ZlVRect* srcRect, int32_t dstRow,
                                       int32_t dstCol, void* platformContext);
typedef ZlOSErr (*ZlColorServicesProc)(ZlColorServicesInfo* info);

typedef struct ZlPlatformData { intptr_t hwnd; } ZlPlatformData;

typedef struct ZlAboutRecord {
  void* platformData;
  void* sSPBasic;
  void* plugInRef;
  char reserved[244];
} ZlAboutRecord;

/* One filter case information entry of the 'fici' property (seven of them, case 1 first). */
typedef struct ZlFilterCaseInfo {
  int8_t inputHandling;
  int8_t outputHandling;
  uint8_t flags1; /* bit 3: the filter writes outside the selection */
  uint8_t flags2;
} ZlFilterCaseInfo;

typedef struct ZlFilterRecord {
  int32_t serialNumber;
  ZlTestAbortProc abortProc;
  ZlProgressProc progressProc;
  ZlHandle parameters;
  ZlPoint16 imageSize;
  int16_t planes;
  ZlRect16 filterRect;
  uint32_t background; /* RGB colour, unused */
  uint32_t foreground;
  int32_t maxSpace;
  int32_t bufferSpace;
  ZlRect16 inRect;
  int16_t inLoPlane, inHiPlane;
  ZlRect16 outRect;
  int16_t outLoPlane, outHiPlane;
  void* inData;
  int32_t inRowBytes;
  void* outData;
  int32_t outRowBytes;
  ZlBoolean isFloating;
  ZlBoolean haveMask;
  ZlBoolean autoMask;
  ZlRect16 maskRect;
  void* maskData;
  int32_t maskRowBytes;
  uint8_t backColor[4]; /* R, G, B, unused */
  uint8_t foreColor[4];
  uint32_t hostSig;
  void* hostProc;
  int16_t imageMode;
  ZlFixed imageHRes, imageVRes;
  ZlPoint16 floatCoord;
  ZlPoint16 wholeSize;
  uint8_t monitor[32];
  void* platformData;
  const ZlBufferProcs* bufferProcs;
  void* resourceProcs;
  void* processEvent;
  ZlDisplayPixelsProc displayPixels;
  const ZlHandleProcs* handleProcs;
  ZlBoolean supportsDummyChannels;
  ZlBoolean supportsAlternateLayouts;
  int16_t wantLayout;
  int16_t filterCase;
  int16_t dummyPlaneValue;
  void* premiereHook;
  ZlAdvanceStateProc advanceState;
  ZlBoolean supportsAbsolute;
  ZlBoolean wantsAbsolute;
  void* getPropertyObsolete;
  ZlBoolean cannotUndo;
  ZlBoolean supportsPadding;
  int16_t inputPadding, outputPadding, maskPadding;
  ZlBoolean samplingSupport;
  ZlFixed inputRate;
  ZlFixed maskRate;
  ZlColorServicesProc colorServices;
  int16_t inLayerPlanes, inTransparencyMask, inLayerMasks, inInvertedLayerMasks, inNonLayerPlanes;
  int16_t outLayerPlanes, outTransparencyMask, outLayerMasks, outInvertedLayerMasks, outNonLayerPlanes;
  int16_t absLayerPlanes, absTransparencyMask, absLayerMasks, absInvertedLayerMasks, absNonLayerPlanes;
  int16_t inPreDummyPlanes, inPostDummyPlanes, outPreDummyPlanes, outPostDummyPlanes;
  int32_t inColumnBytes, inPlaneBytes, outColumnBytes, outPlaneBytes;
  void* imageServicesProcs;
  const ZlPropertyProcs* propertyProcs;
  int16_t inTileHeight, inTileWidth;
  ZlPoint16 inTileOrigin;
  int16_t absTileHeight, absTileWidth;
  ZlPoint16 absTileOrigin;
  int16_t outTileHeight, outTileWidth;
  ZlPoint16 outTileOrigin;
  int16_t maskTileHeight, maskTileWidth;
  ZlPoint16 maskTileOrigin;
  void* descriptorParameters;
  uint8_t* errorString; /* 256 bytes, first byte the length */
  void* channelPortProcs;
  void* documentInfo;
  const ZlSPBasicSuite* sSPBasic;
  void* plugInRef;
  int32_t depth;
  char reserved[64];
} ZlFilterRecord;

typedef void (*ZlPluginEntry)(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result);

/* Resource section of a plug-in: entries {type: 8 bytes zero-padded, id: u32, size: u32, data
 * padded to 4 bytes}, little-endian. Types "PIPL", "PIMI" and "_8BFM". */
#define ZL_RSRC_SECTION ".zl8bf.rsrc"

#ifdef __cplusplus
}
#endif

#endif
