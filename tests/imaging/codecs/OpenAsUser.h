// A file opened through the front end, by content, as File > Open reads it: the picture's pixels
// (ARGB, as Pixels gives them) or the reader's note on why it was refused.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/codecs/CodecRoutes.h"
#include "imaging/io/PixoIO.h"

struct TOpened {
  bool Read = false;
  std::vector<uint32_t> Pixels;
  std::string Why;  // the reader's note when refused
};

// KeepBilevel leaves a 1-bit picture at 1 bit; anything else is read out as 24-bit colour.
inline TOpened OpenAsUser(const std::filesystem::path& File, bool KeepBilevel = false) {
  PxInstallDefaultCodecHooks();
  PxCodecNoteClear();
  TOpened o;
  TPxBitmap b;
  auto io = TPixoIO::CreateFromBitmap(&b);
  try {
    io->LoadFromFileAuto(File.string());
    o.Read = !io->Aborting() && !b.IsEmpty();
  } catch (const std::exception&) {
    o.Read = false;
  }
  if (o.Read) {
    if (b.PixelFormat() != px24RGB && !(KeepBilevel && b.PixelFormat() == px1g)) b.SetPixelFormat(px24RGB);
    o.Pixels = Pixels(&b);
  }
  o.Why = PxCodecNoteText();
  return o;
}
