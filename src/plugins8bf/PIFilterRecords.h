/* The records and callback suites of the published filter plug-in interface, as a host and a
 * plug-in exchange them: written from the interface's public reference, field by field in its
 * order with its types. The filter record is packed to 4 bytes; the suites and the other records
 * keep natural alignment. Fixed-width types only, so the layout is the same for a Windows build
 * (LLP64) and a Linux one (LP64) of the same pointer size. C, so that the runner and the test
 * plug-ins (built with mingw-w64) include it as they are.
 *
 * A plug-in exports, under the name in its PiPL ('8664' for x86-64, 'wx86' for x86),
 *   void Entry(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result);
 * paramBlock is an AboutRecord for the about selector and a FilterRecord for every other one. */
#ifndef ZL_PI_FILTER_RECORDS_H
#define ZL_PI_FILTER_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t PIBoolean;
typedef int32_t PIFixed; /* 16.16 fixed point */
typedef char* PIPtr;
typedef char** PIHandle; /* leads to a master pointer that leads to the data */
typedef int16_t PIOSErr;
typedef uint32_t PIOSType;
typedef struct PIBuffer* PIBufferID;

typedef struct PIRect16 { int16_t top, left, bottom, right; } PIRect16;
typedef struct PIPoint16 { int16_t v, h; } PIPoint16;
typedef struct PIVRect { int32_t top, left, bottom, right; } PIVRect;
typedef struct PIRGBColor { uint16_t red, green, blue; } PIRGBColor;

enum {
  piSelectorAbout = 0,
  piSelectorParameters = 1,
  piSelectorPrepare = 2,
  piSelectorStart = 3,
  piSelectorContinue = 4,
  piSelectorFinish = 5
};

enum {
  piNoErr = 0,
  piUserCanceledErr = -128,
  piPropertyNotFound = -30901,
  piServicesNotProvided = -30900,
  piBadMode = -30101,
  piBadParameters = -30100,
  piMemFullErr = -108,
  piNilHandleErr = -109
};

#define PI_HOST_SIG 0x5744524D /* 'WDRM' */

typedef PIBoolean (*PITestAbortProc)(void);
typedef void (*PIProgressProc)(int32_t done, int32_t total);
typedef PIOSErr (*PIAdvanceStateProc)(void);

typedef struct PIBufferProcs {
  int16_t bufferProcsVersion;
  int16_t numBufferProcs;
  PIOSErr (*allocateProc)(int32_t size, PIBufferID* bufferID);
  PIPtr (*lockProc)(PIBufferID bufferID, PIBoolean moveHigh);
  void (*unlockProc)(PIBufferID bufferID);
  void (*freeProc)(PIBufferID bufferID);
  int32_t (*spaceProc)(void);
} PIBufferProcs;

typedef struct PIHandleProcs {
  int16_t handleProcsVersion;
  int16_t numHandleProcs;
  PIHandle (*newProc)(int32_t size);
  void (*disposeProc)(PIHandle h);
  int32_t (*getSizeProc)(PIHandle h);
  PIOSErr (*setSizeProc)(PIHandle h, int32_t newSize);
  PIPtr (*lockProc)(PIHandle h, PIBoolean moveHigh);
  void (*unlockProc)(PIHandle h);
  void (*recoverSpaceProc)(int32_t size);
} PIHandleProcs;

typedef struct PIPropertyProcs {
  int16_t propertyProcsVersion;
  int16_t numPropertyProcs;
  PIOSErr (*getPropertyProc)(PIOSType signature, PIOSType key, int32_t index, intptr_t* simpleProperty,
                             PIHandle* complexProperty);
  PIOSErr (*setPropertyProc)(PIOSType signature, PIOSType key, int32_t index, intptr_t simpleProperty,
                             PIHandle complexProperty);
} PIPropertyProcs;

typedef struct PISPBasicSuite {
  int32_t (*AcquireSuite)(const char* name, int32_t version, const void** suite);
  int32_t (*ReleaseSuite)(const char* name, int32_t version);
  PIBoolean (*IsEqual)(const char* token1, const char* token2);
  int32_t (*AllocateBlock)(size_t size, void** block);
  int32_t (*FreeBlock)(void* block);
  int32_t (*ReallocateBlock)(void* block, size_t newSize, void** newblock);
  int32_t (*Undefined)(void);
} PISPBasicSuite;

typedef struct PIPixelMap {
  int32_t version;
  PIVRect bounds;
  int32_t imageMode;
  int32_t rowBytes;
  int32_t colBytes;
  int32_t planeBytes;
  void* baseAddr;
} PIPixelMap;

typedef struct PIColorServicesInfo {
  int32_t infoSize;
  int16_t selector;
  int16_t sourceSpace;
  int16_t resultSpace;
  PIBoolean resultGamutInfoValid;
  PIBoolean resultInGamut;
  void* reservedSourceSpaceInfo;
  void* reservedResultSpaceInfo;
  int16_t colorComponents[4];
  void* reserved;
  void* selectorParameter;
} PIColorServicesInfo;

typedef PIOSErr (*PIDisplayPixelsProc)(const PIPixelMap* source, const PIVRect* srcRect, int32_t dstRow,
                                       int32_t dstCol, void* platformContext);
typedef PIOSErr (*PIColorServicesProc)(PIColorServicesInfo* info);

typedef struct PIPlatformData { intptr_t hwnd; } PIPlatformData;

typedef struct PIAboutRecord {
  void* platformData;
  const PISPBasicSuite* sSPBasic;
  void* plugInRef;
  char reserved[244];
} PIAboutRecord;

/* One filter case information entry of the 'fici' property (seven of them, case 1 first). */
typedef struct PIFilterCaseInfo {
  int8_t inputHandling;
  int8_t outputHandling;
  uint8_t flags1; /* bit 3: the filter writes outside the selection */
  uint8_t flags2;
} PIFilterCaseInfo;

typedef struct PIMonitor {
  PIFixed gamma, redX, redY, greenX, greenY, blueX, blueY, whiteX, whiteY, ambient;
} PIMonitor;

#pragma pack(push, 4)
typedef struct PIFilterRecord {
  int32_t serialNumber;
  PITestAbortProc abortProc;
  PIProgressProc progressProc;
  PIHandle parameters;
  PIPoint16 imageSize;
  int16_t planes;
  PIRect16 filterRect;
  PIRGBColor background;
  PIRGBColor foreground;
  int32_t maxSpace;
  int32_t bufferSpace;
  PIRect16 inRect;
  int16_t inLoPlane, inHiPlane;
  PIRect16 outRect;
  int16_t outLoPlane, outHiPlane;
  void* inData;
  int32_t inRowBytes;
  void* outData;
  int32_t outRowBytes;
  PIBoolean isFloating;
  PIBoolean haveMask;
  PIBoolean autoMask;
  PIRect16 maskRect;
  void* maskData;
  int32_t maskRowBytes;
  uint8_t backColor[4]; /* R, G, B, unused */
  uint8_t foreColor[4];
  PIOSType hostSig;
  void* hostProc;
  int16_t imageMode;
  PIFixed imageHRes, imageVRes;
  PIPoint16 floatCoord;
  PIPoint16 wholeSize;
  PIMonitor monitor;
  void* platformData;
  const PIBufferProcs* bufferProcs;
  void* resourceProcs;
  void* processEvent;
  PIDisplayPixelsProc displayPixels;
  const PIHandleProcs* handleProcs;
  PIBoolean supportsDummyChannels;
  PIBoolean supportsAlternateLayouts;
  int16_t wantLayout;
  int16_t filterCase;
  int16_t dummyPlaneValue;
  void* premiereHook;
  PIAdvanceStateProc advanceState;
  PIBoolean supportsAbsolute;
  PIBoolean wantsAbsolute;
  void* getPropertyObsolete;
  PIBoolean cannotUndo;
  PIBoolean supportsPadding;
  int16_t inputPadding, outputPadding, maskPadding;
  char samplingSupport;
  char reservedByte;
  PIFixed inputRate;
  PIFixed maskRate;
  PIColorServicesProc colorServices;
  int16_t inLayerPlanes, inTransparencyMask, inLayerMasks, inInvertedLayerMasks, inNonLayerPlanes;
  int16_t outLayerPlanes, outTransparencyMask, outLayerMasks, outInvertedLayerMasks, outNonLayerPlanes;
  int16_t absLayerPlanes, absTransparencyMask, absLayerMasks, absInvertedLayerMasks, absNonLayerPlanes;
  int16_t inPreDummyPlanes, inPostDummyPlanes, outPreDummyPlanes, outPostDummyPlanes;
  int32_t inColumnBytes, inPlaneBytes, outColumnBytes, outPlaneBytes;
  void* imageServicesProcs;
  const PIPropertyProcs* propertyProcs;
  int16_t inTileHeight, inTileWidth;
  PIPoint16 inTileOrigin;
  int16_t absTileHeight, absTileWidth;
  PIPoint16 absTileOrigin;
  int16_t outTileHeight, outTileWidth;
  PIPoint16 outTileOrigin;
  int16_t maskTileHeight, maskTileWidth;
  PIPoint16 maskTileOrigin;
  void* descriptorParameters;
  uint8_t* errorString; /* 256 bytes, first byte the length */
  void* channelPortProcs;
  void* documentInfo;
  const PISPBasicSuite* sSPBasic;
  void* plugInRef;
  int32_t depth;
  PIHandle iCCprofileData;
  int32_t iCCprofileSize;
  int32_t canUseICCProfiles;
  int32_t hasImageScrap;
  void* bigDocumentData;
  /* Later additions of the interface that this host leaves zero. */
  char reserved[556 - 512];
} PIFilterRecord;
#pragma pack(pop)

#ifdef __cplusplus
#define PI_STATIC_ASSERT static_assert
#else
#define PI_STATIC_ASSERT _Static_assert
#endif
#if defined(__x86_64__) || defined(_M_X64)
PI_STATIC_ASSERT(sizeof(PIFilterRecord) == 556, "filter record size");
PI_STATIC_ASSERT(offsetof(PIFilterRecord, inData) == 88, "inData");
PI_STATIC_ASSERT(offsetof(PIFilterRecord, platformData) == 216, "platformData");
PI_STATIC_ASSERT(offsetof(PIFilterRecord, advanceState) == 280, "advanceState");
PI_STATIC_ASSERT(offsetof(PIFilterRecord, sSPBasic) == 464, "sSPBasic");
PI_STATIC_ASSERT(offsetof(PIFilterRecord, depth) == 480, "depth");
PI_STATIC_ASSERT(sizeof(PIAboutRecord) == 272, "about record size");
PI_STATIC_ASSERT(sizeof(PIBufferProcs) == 48 && sizeof(PIHandleProcs) == 64, "suite sizes");
PI_STATIC_ASSERT(offsetof(PIColorServicesInfo, colorComponents) == 32, "colour components");
#elif defined(__i386__) || defined(_M_IX86)
PI_STATIC_ASSERT(offsetof(PIFilterRecord, inData) == 76, "inData");
PI_STATIC_ASSERT(offsetof(PIFilterRecord, platformData) == 188, "platformData");
PI_STATIC_ASSERT(offsetof(PIFilterRecord, advanceState) == 224, "advanceState");
PI_STATIC_ASSERT(offsetof(PIFilterRecord, sSPBasic) == 372, "sSPBasic");
PI_STATIC_ASSERT(offsetof(PIFilterRecord, depth) == 380, "depth");
PI_STATIC_ASSERT(sizeof(PIAboutRecord) == 256, "about record size");
PI_STATIC_ASSERT(sizeof(PIBufferProcs) == 24 && sizeof(PIHandleProcs) == 32, "suite sizes");
#endif

typedef void (*PIPluginEntry)(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result);

#ifdef __cplusplus
}
#endif

#endif
