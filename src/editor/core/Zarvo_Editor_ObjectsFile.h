// The object repository's collection file (".ocv"): a multi-picture container with one more class
// level, one picture block per object. Files that older program versions wrote as plain
// multi-picture files are still read.
#pragma once

#include <string>

#include "Zarvo_Editor_MultiPicture.h"

class TZarvoObject_IOFormatHandler : public TMultiPicsFormatHandler {
public:
  // "Zarvo Lumigrafter Objects Multi Pictures Format", version 1.0.
  TZarvoObject_IOFormatHandler();
  TZarvoObject_IOFormatHandler(const std::string& signature, int32_t majorversion, int32_t minorversion);

  void WriteClassVersions(TIOFormatStreamHandler& stream) override;
  void WriteClassSignatures(TIOFormatStreamHandler& stream) override;
  void InitClassId() override;
  bool ReadClassVersions(TIOFormatStreamHandler& stream) override;
  bool ReadClassSignatures(TIOFormatStreamHandler& stream) override;
  bool ReadSignature(TIOFormatStreamHandler& stream) override;

protected:
  int32_t fClassVersionMajor = 2;
  int32_t fClassVersionMinor = 0;
  std::string fClassSignature = "TZarvoObject_IOFormatHandler";
  // Set by each read: the file is an older objects file written as a plain multi-picture file.
  bool fHasOldSignature = false;
};
