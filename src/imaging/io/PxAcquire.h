// Pictures from scanners and cameras. On this system every such device is reached through SANE
// (libsane): its device list is the list of sources, whatever acquisition interface is asked for.
// There is no TWAIN, WIA or camera-download service here; their entries on TPixoIO answer false.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxIOTypes.h"

enum TPxAcquireApi : uint8_t { pxaNone, pxaTwain, pxaWIA, pxaDCIM };
// A set of interfaces: bit (1 << api).
using TPxAcquireApis = uint8_t;
constexpr TPxAcquireApis PxAcquireApiBit(TPxAcquireApi Api) { return static_cast<TPxAcquireApis>(1u << Api); }
constexpr TPxAcquireApis kPxAcquireAllApis = 0x0E;

struct TPxAcquireSource {
  TPxAcquireApi Api = pxaNone;
  std::string Location;  // the SANE device name, e.g. "test:0"
  std::string Name;      // vendor, model and kind, for showing
};

class TPxAcquireParams {
public:
  // The source Acquire uses (Api pxaNone: none chosen yet, the first device found is taken).
  TPxAcquireSource SelectedSource;
  // Scanning resolution in dots per inch; 0 leaves the device's own.
  double XResolution = 0, YResolution = 0;
  // Device options set by name before each scan ("mode" "Color", "source" "ADF", ...); an option
  // the device does not have, or a value it refuses, fails the scan.
  std::vector<std::pair<std::string, std::string>> DeviceOptions;
  // Asked to choose among several sources: the index chosen, or -1 (cancelled). Without it the
  // first source is taken.
  std::function<int32_t(const std::vector<TPxAcquireSource>& Sources)> OnChooseSource;
  // Why the last call failed (empty after success).
  std::string LastError;

  // The devices SANE finds now (empty without SANE or without a device).
  std::vector<TPxAcquireSource> Sources(TPxAcquireApis Apis);
  // Lets the user choose a source among those of Apis; false when there is none or the choice
  // was cancelled.
  bool SelectSource(TPxAcquireApis Apis);
  // Takes the device named Location; false when SANE does not know it.
  bool SetSource(TPxAcquireApi Api, const std::string& Location);
  // Scans. Every page the device delivers goes to Deliver (a flatbed gives one, a feeder one per
  // sheet); Params receive the page's size, sample layout and resolution before each delivery.
  // Native keeps 8-bit grey, 16-bit grey and 48-bit colour; otherwise every page is px24RGB.
  // False (with LastError) when no page came or the scan failed or was aborted.
  bool Acquire(TIOParamsVals& Params, bool Native, TProgressRec& Progress,
               const std::function<void(TPxBitmap& Page)>& Deliver);
};

// SANE is started on first use; the module's shut-down ends it (a later use starts it again, and
// then reads SANE_CONFIG_DIR anew).
void PxAcquireModuleShutdown();
