// Video and media files through FFmpeg, in place of the platform's AVI file services and its
// DirectShow wrapper: TPxDirectShow opens the first video stream of a file, counts its frames and
// decodes frame k; TPxAVIWriter writes an AVI file frame by frame with the encoder a FOURCC names.
// Only local files are read (FFmpeg's file protocol alone, no playlists that would reach further).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imaging/core/PxBitmap.h"

enum TPxCreateAVIFileResult : uint8_t { pxaviOK, pxaviNOCOMPRESSOR, pxaviMEMORY, pxaviUNSUPPORTED };

struct TPxMediaReaderState;
struct TPxAVIWriterState;

class TPxDirectShow {
public:
  TPxDirectShow();
  ~TPxDirectShow();
  TPxDirectShow(const TPxDirectShow&) = delete;
  TPxDirectShow& operator=(const TPxDirectShow&) = delete;

  // Opens the file's first video stream and decodes its first frame, so a file that opens but
  // cannot be decoded is refused here. OnlyAVI takes the file as AVI whatever its content says.
  // False with the reason in Error().
  bool Open(const std::string& FileName, bool OnlyAVI = false);
  bool IsOpen() const;
  void Close();
  const std::string& Error() const { return fError; }

  // Frames of the stream: the container's count when it has one, else duration x frame rate.
  int32_t FrameCount() const;
  // In seconds; 0 when unknown.
  double Duration() const;
  double AverageTimePerFrame() const;
  int32_t Width() const;
  int32_t Height() const;
  // Bits per pixel of the stored frames as the container states them (24 when it does not).
  int32_t BitCount() const;

  // Decodes frame Index (in display order) into Bitmap as px24RGB. False, Bitmap untouched, for an
  // index outside the stream or a stream that fails to decode there.
  bool GrabFrame(int32_t Index, TPxBitmap& Bitmap);

private:
  std::unique_ptr<TPxMediaReaderState> f;
  std::string fError;
};

// Asks for a compressor when CreateAVIFile gets no codec: fills the FOURCC and answers true, or
// answers false (cancelled). Unset, nothing is asked and the creation is refused.
extern std::function<bool(std::string& Codec)> PxAVICompressorChooserHook;

class TPxAVIWriter {
public:
  TPxAVIWriter();
  ~TPxAVIWriter();  // without Finish the partial file is deleted and the old one stays
  TPxAVIWriter(const TPxAVIWriter&) = delete;
  TPxAVIWriter& operator=(const TPxAVIWriter&) = delete;

  // Finds the encoder the four-character code names. pxaviNOCOMPRESSOR: no encoder for it;
  // pxaviUNSUPPORTED: a rate that is not positive.
  TPxCreateAVIFileResult Prepare(const std::string& Codec, double Rate);
  // Creates the temporary file beside FileName; false when the folder does not take it.
  bool Create(const std::string& FileName);
  // Appends one picture (any pixel format) as a key frame. The first frame fixes the size (Width
  // and Height when given beforehand); later pictures of another size are scaled to it.
  bool AddFrame(TPxBitmap& Picture, int32_t Width, int32_t Height);
  // Ends the stream and puts the file in place of FileName. False (and the old file kept) when no
  // frame was written or writing failed.
  bool Finish();
  const std::string& Error() const { return fError; }
  int32_t FramesWritten() const;

private:
  std::unique_ptr<TPxAVIWriterState> f;
  std::string fError;
};
