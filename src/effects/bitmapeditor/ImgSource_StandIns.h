// Stand-in for the external filter library bridge until the filter library issue lands it: the
// class with its constructor only, so the bitmap editor can hold and share one. Nothing calls a
// filter through it yet.
#pragma once

#include "platform/Classes.h"

class TImgSource : public TObject {
public:
  // bInitOnce: the library is initialised once and kept (the application-wide bridge) rather
  // than for every call.
  explicit TImgSource(bool bInitOnce) : fInitOnce(bInitOnce) {}
  bool InitOnce() const { return fInitOnce; }

private:
  bool fInitOnce;
};
