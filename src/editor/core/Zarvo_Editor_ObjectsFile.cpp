/*
 * Extends the multi-picture container's reading and writing by one class level for object
 * collections. Each writer lets the base class put down its block first and then adds its own, and
 * the readers take the blocks back in that order. ReadClassSignatures decides whether a file is of
 * the older plain kind, and ReadClassVersions and ReadSignature act on that decision, so it has to
 * run before them.
 */
#include "Zarvo_Editor_ObjectsFile.h"

namespace {

constexpr const char* kObjectsSignature = "Zarvo Lumigrafter Objects Multi Pictures Format";
// Not contained in the text above, where "Objects" stands in between, so finding it tells the two
// kinds of file apart.
constexpr const char* kMultiPicsSignature = "Zarvo Lumigrafter Multi Pictures Format";

}  // namespace

TZarvoObject_IOFormatHandler::TZarvoObject_IOFormatHandler()
    : TZarvoObject_IOFormatHandler(kObjectsSignature, 1, 0) {}

TZarvoObject_IOFormatHandler::TZarvoObject_IOFormatHandler(const std::string& signature, int32_t majorversion,
                                                           int32_t minorversion)
    : TMultiPicsFormatHandler(signature, majorversion, minorversion) {}

void TZarvoObject_IOFormatHandler::WriteClassVersions(TIOFormatStreamHandler& stream) {
  TMultiPicsFormatHandler::WriteClassVersions(stream);
  WriteClassVersionBlock(stream, 2, 0);
}

void TZarvoObject_IOFormatHandler::WriteClassSignatures(TIOFormatStreamHandler& stream) {
  TMultiPicsFormatHandler::WriteClassSignatures(stream);
  WriteClassSignatureBlock(stream, "TZarvoObject_IOFormatHandler");
}

void TZarvoObject_IOFormatHandler::InitClassId() {
  TMultiPicsFormatHandler::InitClassId();
  fClassSignature = "TZarvoObject_IOFormatHandler";
  // Name and numbers repeat the literals in the two writers, so a change here has to be made there
  // too.
  fClassVersionMajor = 2;
  fClassVersionMinor = 0;
}

bool TZarvoObject_IOFormatHandler::ReadClassSignatures(TIOFormatStreamHandler& stream) {
  // Older objects files carry the plain container's signature near their start.
  fHasOldSignature = stream.FindTag_Identifier(kMultiPicsSignature, 1000, false);
  if (fHasOldSignature) return TMultiPicsFormatHandler::ReadClassSignatures(stream);
  return TMultiPicsFormatHandler::ReadClassSignatures(stream) && ReadClassSignatureBlock(stream, fClassSignature);
}

bool TZarvoObject_IOFormatHandler::ReadClassVersions(TIOFormatStreamHandler& stream) {
  const bool ok = TMultiPicsFormatHandler::ReadClassVersions(stream);
  // An old file has no version block for this class level, so the base class's result is final.
  if (!ok || fHasOldSignature) return ok;
  return ReadClassVersionBlock(stream, fClassVersionMajor, fClassVersionMinor);
}

bool TZarvoObject_IOFormatHandler::ReadSignature(TIOFormatStreamHandler& stream) {
  if (fHasOldSignature) return ReadSignatureTaggedOrPlain(stream, kMultiPicsSignature);
  return TMultiPicsFormatHandler::ReadSignature(stream);
}
