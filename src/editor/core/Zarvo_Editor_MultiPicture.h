// The multi-picture container: a file thumbnail and an ordered list of pictures, each with a
// free-form information stream beside its image stream, on the tagged framing. It writes the
// current layout and still reads the two older layouts older program versions wrote.
//
// Reading is all or nothing: a damaged file (a count or a size that the file cannot hold, a block
// cut off) raises EReadError and leaves the handler's pictures, thumbnail, mode and version as they
// were before the read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Zarvo_Editor_TaggedStream.h"
#include "platform/Graphics.h"

// One picture of the container. Version_Number, Name and Category live only in memory.
class TPicBlock : public TObject {
public:
  TPicBlock();
  TPicBlock(const TPicBlock&) = delete;
  TPicBlock& operator=(const TPicBlock&) = delete;

  // Copies the three fields, the whole content of both streams and the pixels (the source is not
  // moved).
  void AssignBlock(const TPicBlock& srcblock);
  // Writes the block at FromPos in the current layout: info size (int64), info bytes, picture size
  // (int64), picture bytes (the BMP file of Pixels when they are set, else bmpstream).
  void WriteToStream(TStream& St, int64_t FromPos);
  // Reads a block at St's position, in the oldest layout (picture size as int32 and the picture;
  // the information stream is left alone) when bOldMode is set, else in the current layout. Each
  // stream read is replaced by exactly the stored bytes and rewound. A negative size or one beyond
  // the end of St raises EReadError.
  void ReadFromStream(TStream& St, bool bOldMode);

  int32_t Version_Number = 1;
  std::string Name;
  std::string Category;
  std::unique_ptr<TMemoryStream> bmpstream;
  std::unique_ptr<TMemoryStream> bmpinfostream;
  // A picture to be written as a BMP file straight from its pixels, in place of bmpstream: a large
  // picture is then never held a second time as its file in memory.
  std::optional<TBitmapSnapshot> Pixels;
};

// Which layout the file being read uses.
enum TMultiPicsFormatCompMode { cm_Oldest = 0, cm_Old = 1, cm_Current = 2 };

class TMultiPicsFormatHandler : public TIOFormatHandler {
public:
  // The plain container: "Zarvo Lumigrafter Multi Pictures Format", version 1.0.
  TMultiPicsFormatHandler();
  TMultiPicsFormatHandler(const std::string& signature, int32_t majversion, int32_t minversion);
  ~TMultiPicsFormatHandler() override;

  // Appends a copy of the block; the caller keeps its own.
  void AddPicture(const TPicBlock& ThePicBlock);
  // Appends the block itself.
  void AddPicture(std::unique_ptr<TPicBlock> ThePicBlock);
  // The block at idx, or nullptr when idx is outside 0 .. PicCount - 1.
  TPicBlock* GetPicture(int32_t idx) const;
  void ClearPictures();

  void WritetoFile(const std::string& thefilename) override;
  // Reads with the thumbnail-only choice of the last two-argument call.
  bool ReadFromFile(const std::string& thefilename) override;
  // With bOnlyFileThumb the thumbnail is read and the list holds as many empty blocks as the file
  // has pictures (an oldest-layout file is read whole). False when the file is not recognised; a
  // damaged file raises EReadError. Either way a read that does not succeed changes nothing.
  bool ReadFromFile(const std::string& thefilename, bool bOnlyFileThumb);

  TMultiPicsFormatCompMode CompatibilityMode() const { return fCompatibilityMode; }
  int32_t PicCount() const { return static_cast<int32_t>(fPicList.size()); }
  TPicBlock& FileThumb() const { return *fFileThumb; }

  void WriteClassVersions(TIOFormatStreamHandler& stream) override;
  void WriteClassSignatures(TIOFormatStreamHandler& stream) override;
  void InitClassId() override;
  bool ReadClassVersions(TIOFormatStreamHandler& stream) override;
  bool ReadClassSignatures(TIOFormatStreamHandler& stream) override;
  bool ReadSignature(TIOFormatStreamHandler& stream) override;
  bool ReadVersion(TIOFormatStreamHandler& stream) override;
  void WriteHeader(TIOFormatStreamHandler& stream) override;
  void ReadHeaderStart(TIOFormatStreamHandler& stream) override;
  void ReadHeader(TIOFormatStreamHandler& stream) override;
  void ReadHeaderEnd(TIOFormatStreamHandler& stream) override;
  void WriteBody(TIOFormatStreamHandler& stream) override;
  void ReadBody(TIOFormatStreamHandler& stream) override;

  virtual void WritePictureBlocks(TIOFormatStreamHandler& stream);
  virtual void ReadPictureBlocks(TIOFormatStreamHandler& stream);
  virtual void WriteFileThumb(TIOFormatStreamHandler& stream);
  virtual void ReadFileThumb(TIOFormatStreamHandler& stream);
  virtual void ReadThumbOnly(TIOFormatStreamHandler& stream);

protected:
  // The format signature alone, or inside its tagged block.
  bool ReadSignatureTaggedOrPlain(TIOFormatStreamHandler& stream, const std::string& expected);

  int32_t fClassVersionMajor = 2;
  int32_t fClassVersionMinor = 0;
  std::string fClassSignature = "TMultiPicsFormatHandler";
  std::unique_ptr<TPicBlock> fFileThumb;
  std::vector<std::unique_ptr<TPicBlock>> fPicList;
  TMultiPicsFormatCompMode fCompatibilityMode = cm_Current;
  bool fReadFileThumbOnly = false;
};
