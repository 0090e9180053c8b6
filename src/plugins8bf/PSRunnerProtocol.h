// Messages between the editor and the plug-in runner process (PSRunnerWire.h). Both ends are built
// from this tree, so payloads are plain records; each end still checks every size before it reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zl8bf {

#include "plugins8bf/PSRunnerWire.h"

constexpr uint32_t kMaxMessage = ZL_MAX_MESSAGE;
constexpr int64_t kMaxDisplaySide = ZL_MAX_DISPLAY_SIDE;
inline uint64_t ShmSize(int32_t w, int32_t h) { return ZL_SHM_SIZE(w, h); }

// Blocking helpers on the runner's pipes; false when the peer is gone (a closed pipe raises no
// SIGPIPE in the editor).
bool SendMsg(int Fd, uint32_t Type, const void* Data, uint32_t Size);
bool SendMsg(int Fd, uint32_t Type, const std::vector<uint8_t>& Data);
bool RecvMsg(int Fd, uint32_t& Type, std::vector<uint8_t>& Data);

}  // namespace zl8bf
