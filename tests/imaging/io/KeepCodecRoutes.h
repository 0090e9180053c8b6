// Tests that put their own codec routes in place of the program's give the program's back when
// they end, so a later test in the same program still reads and writes the real formats.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "imaging/io/PxFileFormats.h"

class TKeepCodecRoutes {
public:
  TKeepCodecRoutes(std::initializer_list<int32_t> FileTypes) {
    for (int32_t t : FileTypes) kept_.emplace_back(t, PxCodecRoute(t));
  }
  ~TKeepCodecRoutes() {
    for (const auto& [type, route] : kept_) {
      if (route.ReadStream || route.WriteStream || route.TryStream)
        PxRegisterCodec(type, route.ReadStream, route.WriteStream, route.TryStream);
      else
        PxUnregisterCodec(type);
    }
  }
  TKeepCodecRoutes(const TKeepCodecRoutes&) = delete;
  TKeepCodecRoutes& operator=(const TKeepCodecRoutes&) = delete;

private:
  std::vector<std::pair<int32_t, TPxCodecRoute>> kept_;
};
