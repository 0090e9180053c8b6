#include "imaging/io/PxJpegTransform.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/codecs/CodecCommon.h"
#include "imaging/core/PxEXIF.h"
#include "imaging/core/PxTIFFHandler.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxEXIFBlock.h"
#include "imaging/io/PxJPEG.h"
#include "imaging/io/PxJPEGLib.h"

namespace {

bool Aborted(const TProgressRec& P) { return P.Aborting && P.Aborting->load(); }
void SetAbort(TProgressRec& P) {
  if (P.Aborting) *P.Aborting = true;
}

// Both library structures of one transformation, sharing one error manager; released on every path.
struct TTranscoder {
  jpeg_decompress_struct src{};
  jpeg_compress_struct dst{};
  std::unique_ptr<TPxJpegErrorMgr> err;
  std::unique_ptr<TPxJpegSourceMgr> in;
  std::unique_ptr<TPxJpegDestMgr> out;
  bool srcCreated = false, dstCreated = false;
  ~TTranscoder() {
    if (dstCreated) PxJpeg_DestroyCompress(dst);
    if (srcCreated) PxJpeg_DestroyDecompress(src);
    PxJpeg_ReleaseDest(dst, out);
    PxJpeg_ReleaseSource(src, in);
  }
};

JDIMENSION DivUp(JDIMENSION a, JDIMENSION b) { return (a + b - 1) / b; }
JDIMENSION RoundUp(JDIMENSION a, JDIMENSION b) { return DivUp(a, b) * b; }

// Where a transformation takes each output block from, per component, in blocks.
struct TCompPlan {
  int h = 1, v = 1;                 // sampling in the source's orientation
  JDIMENSION mirrorW = 0, mirrorH = 0;  // block extents mirrored along the source's x and y
  JDIMENSION xoff = 0, yoff = 0;    // crop offsets
  JDIMENSION srcCols = 0, srcRows = 0;  // the source array's size
  JDIMENSION dstCols = 0, dstRows = 0;  // the output array's size
  jvirt_barray_ptr dstArray = nullptr;
};

bool Transposes(int32_t t) { return t == jtTranspose || t == jtTransverse || t == jtRotate90 || t == jtRotate270; }
bool MirrorsX(int32_t t) { return t == jtFlipH || t == jtTransverse || t == jtRotate180 || t == jtRotate270; }
bool MirrorsY(int32_t t) { return t == jtFlipV || t == jtTransverse || t == jtRotate90 || t == jtRotate180; }

// One block of coefficients from the source block S into D.
void TransformBlock(int32_t t, const JCOEF* S, JCOEF* D) {
  const bool tr = Transposes(t);
  // Mirroring the source's x negates its odd horizontal frequencies, its y the odd vertical ones.
  const bool mx = MirrorsX(t), my = MirrorsY(t);
  for (int v = 0; v < DCTSIZE; ++v)
    for (int u = 0; u < DCTSIZE; ++u) {
      // (su, sv): the source frequencies that become (u, v).
      const int su = tr ? v : u, sv = tr ? u : v;
      JCOEF c = S[sv * DCTSIZE + su];
      if ((mx && (su & 1)) != (my && (sv & 1))) c = static_cast<JCOEF>(-c);
      D[v * DCTSIZE + u] = c;
    }
}

// The source block that output block (bx, by) comes from.
void SourceBlock(int32_t t, const TCompPlan& c, JDIMENSION bx, JDIMENSION by, JDIMENSION& sx, JDIMENSION& sy) {
  switch (t) {
    case jtCrop: sx = bx + c.xoff; sy = by + c.yoff; break;
    case jtFlipH: sx = c.mirrorW - 1 - bx; sy = by; break;
    case jtFlipV: sx = bx; sy = c.mirrorH - 1 - by; break;
    case jtTranspose: sx = by; sy = bx; break;
    case jtTransverse: sx = c.mirrorW - 1 - by; sy = c.mirrorH - 1 - bx; break;
    case jtRotate90: sx = by; sy = c.mirrorH - 1 - bx; break;
    case jtRotate180: sx = c.mirrorW - 1 - bx; sy = c.mirrorH - 1 - by; break;
    case jtRotate270: sx = c.mirrorW - 1 - by; sy = bx; break;
    default: sx = bx; sy = by; break;
  }
}

// The transformation itself; false when the request cannot be carried out.
bool Transcode(TStream& Input, TStream& Output, TProgressRec& Progress, const TRect& CropRect, int32_t CopyMarkers,
               bool GrayScale, int32_t Transform) {
  if (Transform < jtNone || Transform > jtRotate270) return false;
  TTranscoder t;
  t.err = PxJpegCreateErrorMgr(Progress.Aborting);
  PxJpeg_CreateDecompress(t.src, *t.err);
  t.srcCreated = true;
  PxJpeg_CreateCompress(t.dst, *t.err);
  t.dstCreated = true;
  t.in = PxJpeg_AttachSource(t.src, Input, Progress.Aborting);
  t.out = PxJpeg_AttachDest(t.dst, Output, Progress.Aborting);
  if (Aborted(Progress)) return false;

  if (CopyMarkers >= jcopyComments) PxJpeg_SaveMarkers(t.src, JPEG_COM, 0xFFFF);
  if (CopyMarkers >= jcopyAll)
    for (int m = 0; m < 16; ++m) PxJpeg_SaveMarkers(t.src, JPEG_APP0 + m, 0xFFFF);
  PxJpeg_ReadHeader(t.src, true);
  {
    // Source and destination coefficients are held whole (2 bytes a sample each): the header's
    // size is bounded by the data behind it before the library allocates them.
    int64_t data = 0;
    try {
      data = Input.Size() - Input.Position() + static_cast<int64_t>(t.src.src ? t.src.src->bytes_in_buffer : 0);
    } catch (...) {
      data = 0;
    }
    if (!PxCodecSizeAllowed(t.src.image_width, t.src.image_height, 32 * std::max(t.src.num_components, 1), data, 8192))
      return false;
  }

  // The plan, in the source's orientation.
  const bool gray = GrayScale && t.src.jpeg_color_space == JCS_YCbCr && t.src.num_components == 3 &&
                    t.src.comp_info[0].h_samp_factor == t.src.max_h_samp_factor &&
                    t.src.comp_info[0].v_samp_factor == t.src.max_v_samp_factor;
  const int ncomp = gray ? 1 : t.src.num_components;
  const int maxH = gray ? 1 : t.src.max_h_samp_factor, maxV = gray ? 1 : t.src.max_v_samp_factor;
  const JDIMENSION mcuW = static_cast<JDIMENSION>(maxH * DCTSIZE), mcuH = static_cast<JDIMENSION>(maxV * DCTSIZE);
  const JDIMENSION W = t.src.image_width, H = t.src.image_height;
  const bool tr = Transposes(Transform);
  // Trimming: partial edge blocks along a mirrored axis are dropped.
  const JDIMENSION Wt = MirrorsX(Transform) && W >= mcuW ? W / mcuW * mcuW : W;
  const JDIMENSION Ht = MirrorsY(Transform) && H >= mcuH ? H / mcuH * mcuH : H;
  JDIMENSION x0 = 0, y0 = 0, outW = tr ? Ht : Wt, outH = tr ? Wt : Ht;
  if (Transform == jtCrop) {
    if (CropRect.Left < 0 || CropRect.Top < 0 || CropRect.Right < CropRect.Left || CropRect.Bottom < CropRect.Top)
      return false;
    const auto left = static_cast<JDIMENSION>(CropRect.Left), top = static_cast<JDIMENSION>(CropRect.Top);
    x0 = left / mcuW * mcuW;
    y0 = top / mcuH * mcuH;
    if (x0 >= W || y0 >= H) return false;
    outW = std::min<JDIMENSION>(static_cast<JDIMENSION>(CropRect.Right - CropRect.Left) + 1 + (left - x0), W - x0);
    outH = std::min<JDIMENSION>(static_cast<JDIMENSION>(CropRect.Bottom - CropRect.Top) + 1 + (top - y0), H - y0);
  }
  const int dmaxH = tr ? maxV : maxH, dmaxV = tr ? maxH : maxV;

  std::vector<TCompPlan> plan(static_cast<size_t>(ncomp));
  for (int ci = 0; ci < ncomp; ++ci) {
    TCompPlan& c = plan[static_cast<size_t>(ci)];
    const jpeg_component_info& sc = t.src.comp_info[ci];
    c.h = gray ? 1 : sc.h_samp_factor;
    c.v = gray ? 1 : sc.v_samp_factor;
    c.mirrorW = std::max<JDIMENSION>(W / mcuW, 1) * static_cast<JDIMENSION>(c.h);
    c.mirrorH = std::max<JDIMENSION>(H / mcuH, 1) * static_cast<JDIMENSION>(c.v);
    c.xoff = x0 / mcuW * static_cast<JDIMENSION>(c.h);
    c.yoff = y0 / mcuH * static_cast<JDIMENSION>(c.v);
    c.srcCols = RoundUp(sc.width_in_blocks, static_cast<JDIMENSION>(sc.h_samp_factor));
    c.srcRows = RoundUp(sc.height_in_blocks, static_cast<JDIMENSION>(sc.v_samp_factor));
    const int dh = tr ? c.v : c.h, dv = tr ? c.h : c.v;
    c.dstCols = RoundUp(DivUp(outW * static_cast<JDIMENSION>(dh), static_cast<JDIMENSION>(dmaxH * DCTSIZE)),
                        static_cast<JDIMENSION>(dh));
    c.dstRows = RoundUp(DivUp(outH * static_cast<JDIMENSION>(dv), static_cast<JDIMENSION>(dmaxV * DCTSIZE)),
                        static_cast<JDIMENSION>(dv));
    c.dstArray = PxJpeg_RequestVirtBArray(reinterpret_cast<j_common_ptr>(&t.src), false, c.dstCols, c.dstRows,
                                          static_cast<JDIMENSION>(dv));
  }

  jvirt_barray_ptr* srcCoef = PxJpeg_ReadCoefficients(t.src);
  if (!srcCoef) return false;

  // The output's parameters.
  PxJpeg_CopyCriticalParameters(t.src, t.dst);
  t.dst.image_width = outW;
  t.dst.image_height = outH;
  if (gray) {
    const int q = t.src.comp_info[0].quant_tbl_no;
    PxJpeg_SetColorspace(t.dst, JCS_GRAYSCALE);
    t.dst.comp_info[0].quant_tbl_no = q;
  }
  if (tr) {
    // A quarter turn swaps the axes, and with them the densities (or the aspect) of each.
    std::swap(t.dst.X_density, t.dst.Y_density);
    for (int ci = 0; ci < t.dst.num_components; ++ci)
      std::swap(t.dst.comp_info[ci].h_samp_factor, t.dst.comp_info[ci].v_samp_factor);
    for (JQUANT_TBL* q : t.dst.quant_tbl_ptrs) {
      if (!q) continue;
      for (int v = 0; v < DCTSIZE; ++v)
        for (int u = v + 1; u < DCTSIZE; ++u) std::swap(q->quantval[v * DCTSIZE + u], q->quantval[u * DCTSIZE + v]);
    }
  }
  std::vector<jvirt_barray_ptr> dstCoef(static_cast<size_t>(ncomp));
  for (int ci = 0; ci < ncomp; ++ci) dstCoef[static_cast<size_t>(ci)] = plan[static_cast<size_t>(ci)].dstArray;
  PxJpeg_WriteCoefficients(t.dst, dstCoef.data());

  // Saved markers, except the headers the library writes itself.
  for (jpeg_saved_marker_ptr m = t.src.marker_list; m; m = m->next) {
    if (t.dst.write_JFIF_header && m->marker == JPEG_APP0 && m->data_length >= 5 &&
        std::memcmp(m->data, "JFIF", 5) == 0)
      continue;
    if (t.dst.write_Adobe_marker && m->marker == JPEG_APP0 + 14 && m->data_length >= 5 &&
        std::memcmp(m->data, "Adobe", 5) == 0)
      continue;
    if (m->data_length > 65533) continue;
    PxJpeg_WriteKeptMarker(t.dst, m->marker, m->data, m->data_length);
  }

  // The coefficients, block by block.
  JDIMENSION totalRows = 0, doneRows = 0;
  for (const TCompPlan& c : plan) totalRows += c.dstRows;
  int32_t lastPer = -1;
  const j_common_ptr mem = reinterpret_cast<j_common_ptr>(&t.src);
  for (int ci = 0; ci < ncomp && !Aborted(Progress); ++ci) {
    const TCompPlan& c = plan[static_cast<size_t>(ci)];
    for (JDIMENSION by = 0; by < c.dstRows && !Aborted(Progress); ++by) {
      JBLOCKROW drow = PxJpeg_AccessVirtBArray(mem, c.dstArray, by, 1, true)[0];
      JBLOCKROW srow = nullptr;
      JDIMENSION srowIdx = ~JDIMENSION(0);
      for (JDIMENSION bx = 0; bx < c.dstCols; ++bx) {
        JDIMENSION sx, sy;
        SourceBlock(Transform, c, bx, by, sx, sy);
        if (sx >= c.srcCols || sy >= c.srcRows) {
          std::memset(drow[bx], 0, sizeof(JBLOCK));
          continue;
        }
        if (sy != srowIdx) {
          srow = PxJpeg_AccessVirtBArray(mem, srcCoef[ci], sy, 1, false)[0];
          srowIdx = sy;
        }
        TransformBlock(Transform, srow[sx], drow[bx]);
      }
      ++doneRows;
      if (Progress.fOnProgress) {
        const int32_t per = static_cast<int32_t>(doneRows * 100.0 / totalRows);
        if (per != lastPer) {
          lastPer = per;
          Progress.fOnProgress(Progress.Sender, per);
        }
      }
    }
  }
  if (Aborted(Progress)) return false;
  PxJpeg_FinishCompress(t.dst);
  PxJpeg_FinishDecompress(t.src);
  if (t.in->EndedEarly) PxCodecNoteTruncated();
  return !Aborted(Progress);
}

// ---------------------------------------------------------------- segment walker

class TReader {
public:
  explicit TReader(TStream& S) : fStream(S), fBuf(8192) {}
  bool Get(uint8_t& B) {
    if (fPos == fLen && !Fill()) return false;
    B = fBuf[fPos++];
    ++fConsumed;
    return true;
  }
  // The byte Offset places ahead, without consuming anything.
  bool Peek(size_t Offset, uint8_t& B) {
    while (fLen - fPos <= Offset) {
      if (fPos > 0) {  // keep the unread bytes at the front
        std::memmove(fBuf.data(), fBuf.data() + fPos, fLen - fPos);
        fLen -= fPos;
        fPos = 0;
      }
      const int32_t n = fStream.Read(fBuf.data() + fLen, static_cast<int32_t>(fBuf.size() - fLen));
      if (n <= 0) return false;
      fLen += static_cast<size_t>(n);
    }
    B = fBuf[fPos + Offset];
    return true;
  }
  int64_t Consumed() const { return fConsumed; }

private:
  bool Fill() {
    const int32_t n = fStream.Read(fBuf.data(), static_cast<int32_t>(fBuf.size()));
    fPos = 0;
    fLen = n > 0 ? static_cast<size_t>(n) : 0;
    return fLen > 0;
  }
  TStream& fStream;
  std::vector<uint8_t> fBuf;
  size_t fPos = 0, fLen = 0;
  int64_t fConsumed = 0;
};

class TWriter {
public:
  explicit TWriter(TStream& S) : fStream(S) { fBuf.reserve(8192); }
  void Put(uint8_t B) {
    ++fCount;
    fBuf.push_back(B);
    if (fBuf.size() == 8192) Flush();
  }
  void Put(const uint8_t* P, size_t N) {
    for (size_t i = 0; i < N; ++i) Put(P[i]);
  }
  void Flush() {
    if (!fBuf.empty()) fStream.WriteBuffer(fBuf.data(), static_cast<int64_t>(fBuf.size()));
    fBuf.clear();
  }
  int64_t Count() const { return fCount; }  // the bytes put so far

private:
  TStream& fStream;
  std::vector<uint8_t> fBuf;
  int64_t fCount = 0;
};

enum class TSegmentAction { Copy, CopyThenInsert, InsertThenCopy, Replace };

// The walk shared by both injections. Rule answers, for a segment marker code and (for APP1) its
// first payload bytes, what to do with it; Blocks are the new segments' payloads, written one after
// the other (a Photoshop block too large for one segment is spread over several).
template <typename TRule>
bool InjectWalk(TStream& Input, TStream& Output, uint8_t NewCode, const std::vector<std::vector<uint8_t>>& Blocks,
                TProgressRec& Progress, TRule&& Rule) {
  for (const std::vector<uint8_t>& block : Blocks)
    if (block.size() + 2 > 65535) return false;  // no segment can hold it
  TReader r(Input);
  TWriter w(Output);
  const int64_t total = std::max<int64_t>(1, Input.Size() - Input.Position());
  bool written = false;
  int32_t lastPer = -1;
  auto insert = [&]() {
    if (written) return;
    written = true;
    // No block: nothing to write, but the old segment stays dropped.
    for (const std::vector<uint8_t>& one : Blocks) {
      if (one.empty()) continue;
      const size_t len = one.size() + 2;
      const uint8_t head[4] = {0xFF, NewCode, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len & 0xFF)};
      w.Put(head, 4);
      std::vector<uint8_t> block = one;
      PxEXIFSegmentPlaced(block.data(), block.size(), w.Count());
      w.Put(block.data(), block.size());
    }
  };
  auto progress = [&]() {
    if (!Progress.fOnProgress) return;
    const int32_t per = static_cast<int32_t>(r.Consumed() * 100 / total);
    if (per != lastPer) {
      lastPer = per;
      Progress.fOnProgress(Progress.Sender, per);
    }
  };

  uint8_t b;
  while (r.Get(b)) {
    progress();
    if (b != 0xFF) {
      w.Put(b);
      continue;
    }
    uint8_t code;
    if (!r.Get(code)) return false;
    // Fill bytes may stand before any marker (cameras pad the end of the scan so): kept.
    while (code == 0xFF) {
      w.Put(b);
      if (!r.Get(code)) return false;
    }
    if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {
      w.Put(b);
      w.Put(code);
      continue;
    }
    if (code >= 0x02 && code <= 0xBF) return false;  // damaged marker sequence
    if (code == 0xD9) {
      w.Put(b);
      w.Put(code);
      while (r.Get(b)) w.Put(b);
      break;
    }
    uint8_t lb[2];
    if (!r.Get(lb[0]) || !r.Get(lb[1])) return false;
    const size_t len = (static_cast<size_t>(lb[0]) << 8) | lb[1];
    if (len < 2) return false;
    std::vector<uint8_t> payload(len - 2);
    for (uint8_t& p : payload)
      if (!r.Get(p)) return false;
    const TSegmentAction a = Rule(code, payload, r);
    if (a == TSegmentAction::InsertThenCopy) insert();
    if (a == TSegmentAction::Replace) {
      insert();
      continue;
    }
    // A segment written before the new one moves: what in it counts from the file's start follows.
    if (code == 0xE1) PxEXIFSegmentPlaced(payload.data(), payload.size(), w.Count() + 4);
    w.Put(b);
    w.Put(code);
    w.Put(lb, 2);
    w.Put(payload.data(), payload.size());
    if (a == TSegmentAction::CopyThenInsert) insert();
    if (code == 0xDA) {
      // Everything from the picture data on is carried byte for byte, unread: a stray marker
      // inside the scan is the decoder's business, and nothing there is ever rewritten.
      if (!written) return false;
      while (r.Get(b)) {
        progress();
        w.Put(b);
      }
      break;
    }
  }
  w.Flush();
  return written;
}

bool Aborting(TProgressRec& P) { return Aborted(P); }

}  // namespace

namespace {

constexpr char kPhotoshopHead[] = "Photoshop 3.0";  // with its zero: 14 bytes

uint32_t ResBE32(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) << 24 | static_cast<uint32_t>(P[1]) << 16 | static_cast<uint32_t>(P[2]) << 8 | P[3];
}

void ResPutBE32(std::vector<uint8_t>& V, uint32_t X) {
  for (int i = 3; i >= 0; --i) V.push_back(static_cast<uint8_t>(X >> (8 * i)));
}

std::vector<uint8_t> MD5Of(const uint8_t* D, size_t N) {
  const QByteArray h = QCryptographicHash::hash(
      QByteArrayView(reinterpret_cast<const char*>(D), static_cast<qsizetype>(N)), QCryptographicHash::Md5);
  return std::vector<uint8_t>(h.begin(), h.end());
}

// The payload of the first segment Code of the JPEG at the stream's position whose payload begins
// with the HeadLen bytes of Head (the position is restored); empty without one. At, when given,
// receives the payload's stream position.
std::vector<uint8_t> FirstSegmentOf(TStream& S, uint8_t Code, const char* Head, size_t HeadLen, int64_t* At = nullptr) {
  const int64_t start = S.Position();
  std::vector<uint8_t> found;
  uint8_t h[4];
  if (S.Read(h, 2) == 2 && h[0] == 0xFF && h[1] == 0xD8) {
    while (S.Read(h, 4) == 4 && h[0] == 0xFF && h[1] != 0xDA && h[1] != 0xD9) {
      const size_t len = static_cast<size_t>(h[2]) << 8 | h[3];
      if (len < 2) break;
      const int64_t payload = S.Position();
      std::vector<uint8_t> d(len - 2);
      if (!d.empty() && S.Read(d.data(), static_cast<int32_t>(d.size())) != static_cast<int32_t>(d.size())) break;
      if (h[1] == Code && d.size() >= HeadLen && std::memcmp(d.data(), Head, HeadLen) == 0) {
        found = std::move(d);
        if (At) *At = payload;
        break;
      }
    }
  }
  S.SetPosition(start);
  return found;
}

// The EXIF of the JPEG at the stream's position (restored) when its maker note points at data
// outside the EXIF segment (a preview after the picture, a value moved there): its note then holds
// those data, taken from the stream while their offsets still hold. Null otherwise.
std::unique_ptr<TIOParamsVals> EXIFWithNoteReachingOut(TStream& S, int64_t KeepFrom) {
  int64_t at = -1;
  const std::vector<uint8_t> exif = FirstSegmentOf(S, 0xE1, "Exif\0\0", 6, &at);
  if (exif.empty() || at < 0) return nullptr;
  auto p = std::make_unique<TIOParamsVals>(nullptr);
  const int64_t was = S.Position();
  bool reaches = false;
  try {
    reaches = PxLoadEXIFFromBuffer(exif.data(), static_cast<int32_t>(exif.size()), *p) && p->EXIF_MakerNote() &&
              p->EXIF_MakerNote()->TakeAlong(S, at + 6, KeepFrom);
  } catch (const Exception&) {
    reaches = false;
  }
  S.SetPosition(was);
  if (!reaches) p.reset();
  return p;
}

// The first Photoshop resource block of the JPEG at the stream's position (restored), as one APP13
// payload: the head and the data of every Photoshop APP13 segment in a row from the first, joined.
std::vector<uint8_t> PhotoshopBlockOf(TStream& S) {
  const int64_t start = S.Position();
  std::vector<uint8_t> block;
  uint8_t h[4];
  if (S.Read(h, 2) == 2 && h[0] == 0xFF && h[1] == 0xD8) {
    while (S.Read(h, 4) == 4 && h[0] == 0xFF && h[1] != 0xDA && h[1] != 0xD9) {
      const size_t len = static_cast<size_t>(h[2]) << 8 | h[3];
      if (len < 2) break;
      std::vector<uint8_t> d(len - 2);
      if (!d.empty() && S.Read(d.data(), static_cast<int32_t>(d.size())) != static_cast<int32_t>(d.size())) break;
      const bool photoshop = h[1] == 0xED && d.size() >= 14 && std::memcmp(d.data(), kPhotoshopHead, 14) == 0;
      if (photoshop) block.insert(block.end(), d.begin() + (block.empty() ? 0 : 14), d.end());
      else if (!block.empty()) break;
    }
  }
  S.SetPosition(start);
  return block;
}

// Where a Photoshop resource block goes: in place of the old APP13, else after the APP segments
// before it, else before the quantization tables.
TSegmentAction APP13Place(uint8_t Code, const std::vector<uint8_t>&, TReader& R) {
  if (Code >= 0xE0 && Code <= 0xEC) {
    uint8_t ff = 0, next = 0;
    if (R.Peek(0, ff) && R.Peek(1, next) && ff == 0xFF && (next < 0xE0 || next > 0xED)) return TSegmentAction::CopyThenInsert;
    return TSegmentAction::Copy;
  }
  if (Code == 0xED) return TSegmentAction::Replace;
  if (Code == 0xDB) return TSegmentAction::InsertThenCopy;
  return TSegmentAction::Copy;
}

}  // namespace

void JPEGLosslessTransform(TStream& InputStream, TStream& OutputStream, TProgressRec& Progress, bool UpdateThumbnail,
                           const TRect& CropRect, int32_t CopyMarkers, bool GrayScale, int32_t Transform) {
  const int64_t start = PxJpegFindStart(InputStream, true);
  if (start < 0) {
    SetAbort(Progress);
    return;
  }
  InputStream.SetPosition(start);
  // What a maker note points at after the picture is not part of the transformed stream, and its
  // offsets would no longer hold there: the note takes it in from the source and its EXIF is
  // written again, as a save writes it.
  // What follows the JPEG stream (a trailer, an MPF file's further pictures) is the file's too; a
  // preview the note finds there stays there, and the note is pointed at it again.
  const int64_t streamEnd = start + JPEGStreamLength(InputStream);
  const bool trailer = CopyMarkers >= jcopyAll && streamEnd < InputStream.Size();
  const std::unique_ptr<TIOParamsVals> reaching =
      CopyMarkers >= jcopyAll ? EXIFWithNoteReachingOut(InputStream, trailer ? streamEnd : -1) : nullptr;
  TMemoryStream temp;
  TStream& target = UpdateThumbnail || reaching || trailer ? static_cast<TStream&>(temp) : OutputStream;
  try {
    if (!Transcode(InputStream, target, Progress, CropRect, CopyMarkers, GrayScale, Transform)) SetAbort(Progress);
  } catch (const Exception&) {
    SetAbort(Progress);
  }
  if (Aborting(Progress) || (!UpdateThumbnail && !reaching && !trailer)) return;
  const auto finish = [&](TStream& Made) {
    Made.SetPosition(0);
    if (!trailer) {
      OutputStream.CopyFrom(Made, 0);
      return;
    }
    InputStream.SetPosition(start);
    JPEGWithTrailerOf(InputStream, Made, OutputStream);
  };
  if (!UpdateThumbnail && !reaching) {
    finish(temp);
    return;
  }

  TPixoIO io;
  TIOParamsVals& p = *io.Params();
  TProgressRec quiet;
  quiet.Aborting = Progress.Aborting;
  temp.SetPosition(0);
  if (UpdateThumbnail) {
    // A new EXIF thumbnail from an eighth-size decode of the result.
    p.SetJPEG_Scale(ioJPEG_EIGHTH);
    JPEGReadStream(temp, nullptr, io.PxBitmap(), false, -1, true, true, false, true, false, false, quiet, &p);
  } else {
    io.ParamsFromStream(temp);
  }
  if (Aborting(Progress)) return;
  if (reaching) p.EXIF_MakerNote()->Assign(*reaching->EXIF_MakerNote());
  if (UpdateThumbnail) {
    if (Transform != jtCrop) p.SetEXIF_Orientation(1);
    const TPxBitmap* pic = io.PxBitmap();
    if (pic->Width() > 0 && pic->Height() > 0) {
      const int32_t h = static_cast<int32_t>(std::nearbyint(160.0 * pic->Height() / pic->Width()));
      p.UpdateEXIFThumbnail(160, std::max(1, h), rfTriangle);
    }
  }
  temp.SetPosition(0);
  if (!p.EXIF_HasEXIFData()) {  // nothing to rewrite: the transformed file as it is
    finish(temp);
    return;
  }
  // The EXIF size is the transformed picture's (turned or cropped).
  if (UpdateThumbnail) p.SetEXIFPictureSize(p.OriginalWidth(), p.OriginalHeight());
  TMemoryStream withExif;
  if (!JPEGInjectEXIF(temp, trailer ? static_cast<TStream&>(withExif) : OutputStream, p, quiet)) SetAbort(Progress);
  else if (trailer) finish(withExif);
}

std::vector<uint8_t> JPEGPhotoshopBlockWithIPTC(const uint8_t* Old, size_t OldLen, const TPxIPTCInfoList& IPTC) {
  // The records as an IPTC resource of a block of their own: its data start at 26.
  std::unique_ptr<uint8_t[]> buf;
  int32_t len = 0;
  IPTC.SaveToStandardBuffer(buf, len, true);
  std::vector<uint8_t> records;
  if (buf && len >= 26) records.assign(buf.get() + 26, buf.get() + 26 + std::min<uint32_t>(ResBE32(buf.get() + 22), len - 26));
  auto putResource = [](std::vector<uint8_t>& V, const uint8_t* Head, size_t HeadLen, const std::vector<uint8_t>& Data) {
    V.insert(V.end(), Head, Head + HeadLen);  // signature, id and name as they were
    ResPutBE32(V, static_cast<uint32_t>(Data.size()));
    V.insert(V.end(), Data.begin(), Data.end());
    if (Data.size() & 1) V.push_back(0);
  };
  static const uint8_t kIPTCHead[] = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};
  std::vector<uint8_t> out(kPhotoshopHead, kPhotoshopHead + 14);
  bool parsed = Old && OldLen >= 14 && std::memcmp(Old, kPhotoshopHead, 14) == 0;
  bool iptcDone = records.empty();
  if (parsed) {
    // The old records and digest: a digest that was current is brought up to date, a stale one
    // (the XMP may not match) stays as it was.
    std::vector<uint8_t> oldRecords, oldDigest;
    struct TRes {
      size_t Head, HeadLen, Data;
      uint32_t Size;
      uint16_t Id;
      bool Photoshop;
    };
    std::vector<TRes> list;
    for (size_t p = 14; p < OldLen && parsed;) {
      if (p + 7 > OldLen) {
        parsed = OldLen - p <= 1;  // a padding byte may end the block
        break;
      }
      TRes r{p, 0, 0, 0, static_cast<uint16_t>(Old[p + 4] << 8 | Old[p + 5]), std::memcmp(Old + p, "8BIM", 4) == 0};
      size_t name = 1 + Old[p + 6];
      if (name & 1) ++name;
      r.HeadLen = 6 + name;
      if (p + r.HeadLen + 4 > OldLen) {
        parsed = false;
        break;
      }
      r.Size = ResBE32(Old + p + r.HeadLen);
      r.Data = p + r.HeadLen + 4;
      if (r.Size > OldLen - r.Data) {
        parsed = false;
        break;
      }
      if (r.Photoshop && r.Id == 0x0404) oldRecords.assign(Old + r.Data, Old + r.Data + r.Size);
      if (r.Photoshop && r.Id == 0x0425) oldDigest.assign(Old + r.Data, Old + r.Data + r.Size);
      list.push_back(r);
      p = r.Data + r.Size + (r.Size & 1);
    }
    if (parsed) {
      const bool digestCurrent = !oldDigest.empty() && oldDigest == MD5Of(oldRecords.data(), oldRecords.size());
      for (const TRes& r : list) {
        if (r.Photoshop && r.Id == 0x0404) {
          if (!iptcDone) putResource(out, Old + r.Head, r.HeadLen, records);
          iptcDone = true;
        } else if (r.Photoshop && r.Id == 0x0425 && digestCurrent) {
          if (!records.empty()) putResource(out, Old + r.Head, r.HeadLen, MD5Of(records.data(), records.size()));
        } else {
          // The padding byte may be missing at the block's end: it is written as zero.
          out.insert(out.end(), Old + r.Head, Old + r.Data + r.Size);
          if (r.Size & 1) out.push_back(0);
        }
      }
    } else {
      out.resize(14);
      iptcDone = records.empty();
    }
  }
  if (!iptcDone) putResource(out, kIPTCHead, sizeof kIPTCHead, records);
  if (out.size() == 14) out.clear();  // no resource left
  return out;
}

std::vector<std::vector<uint8_t>> PxPhotoshopSegments(const std::vector<uint8_t>& Block) {
  std::vector<std::vector<uint8_t>> r;
  if (Block.size() <= 14) return r;
  if (Block.size() <= 65533) {
    r.push_back(Block);
    return r;
  }
  // Cut anywhere, as exiftool cuts: a reader joins the pieces before it reads the resources.
  constexpr size_t kPiece = 65533 - 14;
  for (size_t at = 14; at < Block.size(); at += kPiece) {
    std::vector<uint8_t> one(kPhotoshopHead, kPhotoshopHead + 14);
    one.insert(one.end(), Block.begin() + static_cast<ptrdiff_t>(at),
               Block.begin() + static_cast<ptrdiff_t>(std::min(Block.size(), at + kPiece)));
    r.push_back(std::move(one));
  }
  return r;
}

namespace {
bool IsPhotoshopSegment(const TPxMarkerList& M, int32_t I) {
  return M.MarkerType(I) == 0xED && M.MarkerLength(I) >= 14 && std::memcmp(M.MarkerData(I), kPhotoshopHead, 14) == 0;
}
}  // namespace

std::vector<uint8_t> PxPhotoshopBlockOfMarkers(const TPxMarkerList& Markers, int32_t* First, int32_t* Count) {
  std::vector<uint8_t> block;
  int32_t first = -1, n = 0;
  for (int32_t i = 0; i < Markers.Count(); ++i) {
    if (!IsPhotoshopSegment(Markers, i)) {
      if (first >= 0) break;
      continue;
    }
    if (first < 0) first = i;
    const auto* d = static_cast<const uint8_t*>(Markers.MarkerData(i));
    block.insert(block.end(), d + (block.empty() ? 0 : 14), d + Markers.MarkerLength(i));
    ++n;
  }
  if (First) *First = first;
  if (Count) *Count = n;
  return block;
}

void PxSetPhotoshopBlockInMarkers(TPxMarkerList& Markers, const std::vector<uint8_t>& Block) {
  int32_t first = -1, n = 0;
  PxPhotoshopBlockOfMarkers(Markers, &first, &n);
  for (int32_t k = 0; k < n; ++k) Markers.DeleteMarker(first);
  const std::vector<std::vector<uint8_t>> pieces = PxPhotoshopSegments(Block);
  for (size_t k = 0; k < pieces.size(); ++k) {
    const auto len = static_cast<uint16_t>(pieces[k].size());
    if (first >= 0)
      Markers.InsertMarker(first + static_cast<int32_t>(k), pieces[k].data(), 0xED, len);
    else
      Markers.AddMarker(0xED, pieces[k].data(), len);
  }
}

bool PxIPTCFromPhotoshopBlock(const uint8_t* Block, size_t Len, TPxIPTCInfoList& Info) {
  if (!Block || Len < 14 || std::memcmp(Block, kPhotoshopHead, 14) != 0 || Len > INT32_MAX)
    return Info.LoadFromStandardBuffer(Block, static_cast<int32_t>(std::min<size_t>(Len, INT32_MAX)));
  // Every IPTC resource, in order: a later one adds the fields the earlier ones lack.
  TPxIPTCInfoList all;
  bool parsed = true;
  size_t p = 14;
  while (p + 1 < Len) {
    if (p + 12 > Len || std::memcmp(Block + p, "8BIM", 4) != 0) {
      parsed = false;
      break;
    }
    size_t name = 1 + Block[p + 6];
    if (name & 1) ++name;
    if (p + 6 + name + 4 > Len) {
      parsed = false;
      break;
    }
    const uint32_t size = ResBE32(Block + p + 6 + name);
    const size_t data = p + 6 + name + 4;
    if (size > Len - data) {
      parsed = false;
      break;
    }
    if (Block[p + 4] == 0x04 && Block[p + 5] == 0x04 && size > 0) {
      TPxIPTCInfoList one;
      if (one.LoadFromStandardBuffer(Block + data, static_cast<int32_t>(size))) all.MergeFrom(one);
    }
    p = data + size + (size & 1);
  }
  // A block whose resources cannot be walked is searched as it stands.
  if (!parsed) return Info.LoadFromStandardBuffer(Block, static_cast<int32_t>(Len));
  Info.Clear();
  Info.MergeFrom(all);
  Info.SetUserChanged(false);
  return Info.Count() > 0;
}

bool JPEGInjectIPTC(TStream& InputStream, TStream& OutputStream, TPxIPTCInfoList& IPTCList, TProgressRec& Progress) {
  // The file's Photoshop resource block stays whole; only its IPTC resource is made anew.
  const std::vector<uint8_t> old = PhotoshopBlockOf(InputStream);
  const std::vector<uint8_t> block = JPEGPhotoshopBlockWithIPTC(old.data(), old.size(), IPTCList);
  return InjectWalk(InputStream, OutputStream, 0xED, PxPhotoshopSegments(block), Progress, APP13Place);
}

bool JPEGInjectEXIF(TStream& InputStream, TStream& OutputStream, TIOParamsVals& Params, TProgressRec& Progress) {
  // What a JPEG's EXIF may not hold goes where a save puts it: a Photoshop block the EXIF held
  // becomes a marker of its own (for APP13), IPTC the EXIF held joined the picture's IPTC on reading.
  TPxMarkerList* markers = Params.JPEG_MarkerList();
  const int32_t markersBefore = markers->Count();
  PxEXIFForJpeg(Params, 0, 0, true);
  std::vector<uint8_t> block;
  // What does not fit one segment is left out and noted; without a block the old one goes.
  PxSaveEXIFToBufferFitting(Params, block, true, 65533);
  // After the APP0 segments the file starts with (JFIF, JFXX, a Canon CIFF heap), as exiftool puts
  // it: every offset of the EXIF then lies past the heap's own, which exiftool otherwise takes for
  // one directory met twice and stops reading.
  auto exifPlace = [](uint8_t code, const std::vector<uint8_t>& payload, TReader& R) {
    if (code == 0xE0) {
      uint8_t ff = 0, next = 0;
      if (R.Peek(0, ff) && R.Peek(1, next) && ff == 0xFF && next == 0xE0) return TSegmentAction::Copy;
      return TSegmentAction::CopyThenInsert;
    }
    if (code == 0xE1) {
      if (PxIsEXIFHeader(payload.data(), static_cast<int32_t>(payload.size()))) return TSegmentAction::Replace;
      return TSegmentAction::CopyThenInsert;
    }
    return TSegmentAction::Copy;
  };
  const std::vector<uint8_t> oldExif = FirstSegmentOf(InputStream, 0xE1, "Exif\0\0", 6);
  const auto oldLen = static_cast<int32_t>(oldExif.size());
  const bool iptcInExif = PxEXIFBlockTagType(oldExif.data(), oldLen, 33723) >= 0 || PxEXIFBlockTagType(oldExif.data(), oldLen, 34152) >= 0;
  const bool photoshopInExif = markers->Count() > markersBefore;
  if (!iptcInExif && !photoshopInExif) return InjectWalk(InputStream, OutputStream, 0xE1, {block}, Progress, exifPlace);
  // The APP13 made as a save makes it: the file's own block, else the one the EXIF held, with the
  // picture's IPTC.
  std::vector<uint8_t> base = PhotoshopBlockOf(InputStream);
  if (base.empty() && photoshopInExif) {
    const auto* d = static_cast<const uint8_t*>(markers->MarkerData(markers->Count() - 1));
    base.assign(d, d + markers->MarkerLength(markers->Count() - 1));
  }
  const std::vector<uint8_t> app13 = JPEGPhotoshopBlockWithIPTC(base.data(), base.size(), *Params.IPTC_Info());
  TMemoryStream withExif;
  if (!InjectWalk(InputStream, withExif, 0xE1, {block}, Progress, exifPlace)) return false;
  withExif.SetPosition(0);
  return InjectWalk(withExif, OutputStream, 0xED, PxPhotoshopSegments(app13), Progress, APP13Place);
}

bool JPEGHasPlaceForEXIF(TStream& InputStream) {
  int64_t app0 = -1, app1 = -1;
  FirstSegmentOf(InputStream, 0xE0, "", 0, &app0);
  FirstSegmentOf(InputStream, 0xE1, "", 0, &app1);
  return app0 >= 0 || app1 >= 0;
}

int64_t JPEGStreamLength(TStream& InputStream) {
  const int64_t start = InputStream.Position();
  int64_t result = 0;
  try {
    TReader r(InputStream);
    uint8_t b;
    bool pendingFF = false;
    while (true) {
      if (!pendingFF) {
        if (!r.Get(b)) break;
        if (b != 0xFF) continue;
      }
      pendingFF = false;
      uint8_t code;
      if (!r.Get(code)) break;
      if (code == 0xD9) break;
      if (code == 0xFF) {
        pendingFF = true;
        continue;
      }
      if ((code >= 0xC0 && code <= 0xCF) || (code >= 0xDA && code <= 0xFE)) {
        uint8_t hi, lo;
        if (!r.Get(hi) || !r.Get(lo)) break;
        const int32_t len = (hi << 8) | lo;
        bool ended = false;
        for (int32_t i = 2; i < len; ++i)
          if (!r.Get(b)) {
            ended = true;
            break;
          }
        if (ended) break;
      }
    }
    result = r.Consumed();
  } catch (const Exception&) {
  }
  InputStream.SetPosition(start);
  return result;
}

namespace {

// The stream's bytes from its position on (the position is restored).
std::vector<uint8_t> RestOf(TStream& S) {
  const int64_t at = S.Position();
  std::vector<uint8_t> d(static_cast<size_t>(std::max<int64_t>(0, S.Size() - at)));
  size_t got = 0;
  while (got < d.size()) {
    const int32_t n = S.Read(d.data() + got, static_cast<int32_t>(std::min<size_t>(d.size() - got, 1u << 30)));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  d.resize(got);
  S.SetPosition(at);
  return d;
}

uint32_t Get32(const uint8_t* P, bool Little) {
  return Little ? static_cast<uint32_t>(P[3]) << 24 | static_cast<uint32_t>(P[2]) << 16 | static_cast<uint32_t>(P[1]) << 8 | P[0]
                : ResBE32(P);
}

void Put32(uint8_t* P, bool Little, uint32_t X) {
  for (int i = 0; i < 4; ++i) P[Little ? i : 3 - i] = static_cast<uint8_t>(X >> (8 * i));
}

bool FitsU32(int64_t V) { return V >= 0 && V <= int64_t(UINT32_MAX); }

// An AFCP trailer T that stood at OldAt in its file and now stands Shift bytes further: its offsets
// count from the file's start, so the end record's and each entry's (those pointing into the
// trailer) follow it. A trailer that cannot be walked stays as it is.
void MoveAFCP(std::vector<uint8_t>& T, int64_t OldAt, int64_t Shift) {
  if (Shift == 0 || T.size() < 24) return;
  uint8_t* end = T.data() + T.size() - 12;
  if (std::memcmp(end, "AXS!", 4) != 0) return;
  const int64_t start = ResBE32(end + 4), h = start - OldAt;
  if (h < 0 || h + 12 > static_cast<int64_t>(T.size()) - 12 || std::memcmp(T.data() + h, "AXS!", 4) != 0) return;
  const size_t count = static_cast<size_t>(T[size_t(h) + 6]) << 8 | T[size_t(h) + 7];
  if (size_t(h) + 12 + 12 * count > T.size() - 12 || !FitsU32(start + Shift)) return;
  const auto inTrailer = [&](int64_t Off) { return Off >= OldAt && Off < OldAt + static_cast<int64_t>(T.size()); };
  for (size_t i = 0; i < count; ++i) {
    const int64_t off = ResBE32(T.data() + size_t(h) + 12 + 12 * i + 8);
    if (inTrailer(off) && !FitsU32(off + Shift)) return;
  }
  Put32(end + 4, false, static_cast<uint32_t>(start + Shift));
  for (size_t i = 0; i < count; ++i) {
    uint8_t* e = T.data() + size_t(h) + 12 + 12 * i + 8;
    const int64_t off = ResBE32(e);
    if (inTrailer(off)) Put32(e, false, static_cast<uint32_t>(off + Shift));
  }
}

// The MPF index in the head of the JPEG D (its first Len bytes, through the picture's end): where
// its TIFF header and its table of pictures (16 bytes each) lie, and the byte order.
struct TMPFIndex {
  size_t Header = 0, Table = 0, Count = 0;
  bool Little = false;
};

bool MPFIndexOf(const std::vector<uint8_t>& D, size_t Len, TMPFIndex& M) {
  if (Len < 4 || D[0] != 0xFF || D[1] != 0xD8) return false;
  for (size_t p = 2; p + 4 <= Len && D[p] == 0xFF && D[p + 1] != 0xDA && D[p + 1] != 0xD9;) {
    const size_t len = static_cast<size_t>(D[p + 2]) << 8 | D[p + 3];
    if (len < 2 || p + 2 + len > Len) return false;
    const size_t pay = p + 4, payEnd = p + 2 + len;
    if (D[p + 1] == 0xE2 && len >= 2 + 4 + 8 && std::memcmp(D.data() + pay, "MPF\0", 4) == 0) {
      const size_t h = pay + 4;
      const bool little = D[h] == 'I' && D[h + 1] == 'I';
      if (!little && !(D[h] == 'M' && D[h + 1] == 'M')) return false;
      const size_t ifd = h + Get32(D.data() + h + 4, little);
      if (ifd < h || ifd + 2 > payEnd) return false;
      const size_t n = little ? D[ifd] | D[ifd + 1] << 8 : D[ifd] << 8 | D[ifd + 1];
      for (size_t i = 0; i < n && ifd + 2 + 12 * i + 12 <= payEnd; ++i) {
        const uint8_t* e = D.data() + ifd + 2 + 12 * i;
        const unsigned tag = little ? e[0] | e[1] << 8 : e[0] << 8 | e[1];
        if (tag != 0xB002) continue;
        const size_t bytes = Get32(e + 4, little), table = h + Get32(e + 8, little);
        if (bytes < 16 || table < h || table + bytes > payEnd) return false;
        M = TMPFIndex{h, table, bytes / 16, little};
        return true;
      }
      return false;
    }
    p += 2 + len;
  }
  return false;
}

// The maker note of the EXIF segment in the head of the JPEG D (its first Len bytes): where the
// TIFF header and the note lie in D, the note's size and the EXIF's byte order.
struct TNoteAt {
  size_t Tiff = 0, Note = 0, Size = 0;
  bool Little = false;
};

bool NoteOf(const std::vector<uint8_t>& D, size_t Len, TNoteAt& N) {
  if (Len < 4 || D[0] != 0xFF || D[1] != 0xD8) return false;
  for (size_t p = 2; p + 4 <= Len && D[p] == 0xFF && D[p + 1] != 0xDA && D[p + 1] != 0xD9;) {
    const size_t len = static_cast<size_t>(D[p + 2]) << 8 | D[p + 3];
    if (len < 2 || p + 2 + len > Len) return false;
    const size_t pay = p + 4, end = p + 2 + len;
    if (D[p + 1] == 0xE1 && len >= 2 + 6 + 8 && std::memcmp(D.data() + pay, "Exif\0", 5) == 0) {
      const size_t h = pay + 6;
      const bool little = D[h] == 'I' && D[h + 1] == 'I';
      if (!little && !(D[h] == 'M' && D[h + 1] == 'M')) return false;
      const auto rd16 = [&](size_t At) { return little ? D[At] | D[At + 1] << 8 : D[At] << 8 | D[At + 1]; };
      // The entry Tag of the directory at Dir (TIFF-relative): its count and value.
      const auto find = [&](uint32_t Dir, unsigned Tag, uint32_t& Count) -> uint32_t {
        if (Dir < 8 || h + Dir + 2 > end) return 0;
        const size_t n = static_cast<size_t>(rd16(h + Dir));
        for (size_t i = 0; i < n && h + Dir + 2 + 12 * i + 12 <= end; ++i) {
          const size_t e = h + Dir + 2 + 12 * i;
          if (static_cast<unsigned>(rd16(e)) != Tag) continue;
          Count = Get32(D.data() + e + 4, little);
          return Get32(D.data() + e + 8, little);
        }
        return 0;
      };
      uint32_t count = 0;
      const uint32_t exif = find(Get32(D.data() + h + 4, little), 0x8769, count);
      const uint32_t note = find(exif, 0x927C, count);
      if (note < 8 || count < 2 || h + note + count > end) return false;
      N = TNoteAt{h, h + note, count, little};
      return true;
    }
    p += 2 + len;
  }
  return false;
}

}  // namespace

void JPEGWithTrailerOf(TStream& Source, TStream& Rewritten, TStream& Output) {
  const int64_t oldStart = Source.Position(), newStart = Output.Position();
  const auto oldLen = static_cast<size_t>(JPEGStreamLength(Source));
  std::vector<uint8_t> src = RestOf(Source);
  std::vector<uint8_t> out = RestOf(Rewritten);
  const auto newLen = std::min(out.size(), static_cast<size_t>(JPEGStreamLength(Rewritten)));
  out.resize(newLen);
  std::vector<uint8_t> trailer(src.begin() + static_cast<ptrdiff_t>(std::min(oldLen, src.size())), src.end());
  if (!trailer.empty()) {
    const int64_t shift = static_cast<int64_t>(newLen) - static_cast<int64_t>(oldLen) + (newStart - oldStart);
    MoveAFCP(trailer, oldStart + static_cast<int64_t>(oldLen), shift);
    // An MPF index counts from its own header: the first picture is the rewritten one, the pictures
    // after it moved with the trailer, and the header may have moved with the segments before it.
    TMPFIndex was, is;
    if (MPFIndexOf(src, oldLen, was) && MPFIndexOf(out, newLen, is) && was.Count == is.Count &&
        was.Little == is.Little) {
      const int64_t move = static_cast<int64_t>(newLen) - static_cast<int64_t>(oldLen) +
                           static_cast<int64_t>(was.Header) - static_cast<int64_t>(is.Header);
      for (size_t i = 0; i < is.Count; ++i) {
        uint8_t* e = out.data() + is.Table + 16 * i;
        const uint32_t size = Get32(src.data() + was.Table + 16 * i + 4, was.Little);
        const uint32_t off = Get32(src.data() + was.Table + 16 * i + 8, was.Little);
        if (off == 0 && size == oldLen) Put32(e + 4, is.Little, static_cast<uint32_t>(newLen));
        else if (off != 0 && was.Header + off >= oldLen && was.Header + off < src.size() && FitsU32(off + move))
          Put32(e + 8, is.Little, static_cast<uint32_t>(off + move));
      }
    }
  }
  // A maker note's preview that lay in the trailer lies there still, as far after the picture's end.
  TNoteAt was, is;
  int64_t begin = 0, end = 0, now = 0, nowEnd = 0;
  if (!trailer.empty() && NoteOf(src, oldLen, was) && NoteOf(out, newLen, is) &&
      PxMakerNotePreviewSpan(src.data() + was.Note, was.Size, was.Little, int64_t(was.Note - was.Tiff), begin, end) &&
      PxMakerNotePreviewSpan(out.data() + is.Note, is.Size, is.Little, int64_t(is.Note - is.Tiff), now, nowEnd)) {
    const int64_t from = int64_t(was.Note) + begin, to = int64_t(was.Note) + end;
    if (from >= int64_t(oldLen) && to <= int64_t(src.size()) && FitsU32(end - begin)) {
      const int64_t at = from - int64_t(oldLen) + int64_t(newLen);  // in the output, from its start
      PxMakerNotePointPreview(out.data() + is.Note, is.Size, is.Little, int64_t(is.Note - is.Tiff), at - int64_t(is.Note),
                              static_cast<uint32_t>(end - begin));
    }
  }
  Output.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
  if (!trailer.empty()) Output.WriteBuffer(trailer.data(), static_cast<int64_t>(trailer.size()));
}
