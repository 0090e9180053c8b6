/*
 * Drives scanners and cameras through SANE and turns what they send into pictures. A scan opens a
 * device, sets its options, then per page collects the raw frames into a TPage, converts that to a
 * TPxBitmap, fills in the file parameters and hands the picture to the caller's callback. Choosing
 * a source only records a device name in SelectedSource; the device is opened when a scan starts.
 * SANE is started on first need and stays up until the module shutdown. Failures come back as
 * false or an empty list, with a reason in LastError where the method keeps one.
 */
#include "imaging/io/PxAcquire.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "imaging/core/PxSettings.h"

namespace {

// SANE is not thread-safe: every call into it holds this lock.
std::recursive_mutex gSaneLock;
// Guarded by gSaneLock, like the SANE calls themselves.
bool gSaneStarted = false;

// Callers must already hold gSaneLock. A failed start leaves the flag false, so the next call
// tries again.
bool StartSane() {
  if (gSaneStarted) return true;
  SANE_Int version = 0;
  gSaneStarted = sane_init(&version, nullptr) == SANE_STATUS_GOOD;
  return gSaneStarted;
}

// A device is refused beyond these: a page of 65535 pixels a side, 4 GB of samples at most.
constexpr int64_t kMaxSide = 65535;
// Counts bytes as the device sends them. The 64-bit literal matters: 4 << 30 does not fit a 32-bit
// int.
constexpr int64_t kMaxPageBytes = int64_t{4} << 30;

// Closes the device on whichever path leaves the scan. H must be null unless the open succeeded,
// or the destructor would close a handle that was never opened.
struct TSaneHandle {
  SANE_Handle H = nullptr;
  ~TSaneHandle() {
    if (H) {
      sane_cancel(H);
      sane_close(H);
    }
  }
};

// The option named Name, or -1.
SANE_Int FindOption(SANE_Handle H, const std::string& Name, const SANE_Option_Descriptor** Desc) {
  SANE_Int count = 0;
  // In SANE option 0 holds the number of options, itself included, which is why the search starts
  // at 1.
  if (sane_control_option(H, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return -1;
  for (SANE_Int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(H, i);
    // An inactive or read-only option counts as absent, so SetOption reports it as one the device
    // does not have.
    if (d && d->name && Name == d->name && SANE_OPTION_IS_ACTIVE(d->cap) && SANE_OPTION_IS_SETTABLE(d->cap)) {
      *Desc = d;
      return i;
    }
  }
  return -1;
}

// Converts the text to the type the option declares. The device may round a value it accepts, and
// that is not reported here; GetResolution reads back what was really set.
bool SetOption(SANE_Handle H, const std::string& Name, const std::string& Value, std::string& Error) {
  const SANE_Option_Descriptor* d = nullptr;
  const SANE_Int i = FindOption(H, Name, &d);
  if (i < 0) {
    Error = "The device has no option \"" + Name + "\"";
    return false;
  }
  // Stays a refusal for the branches that leave the switch without asking the device: a type not
  // handled here or a number out of range.
  SANE_Status st = SANE_STATUS_INVAL;
  try {
    switch (d->type) {
      case SANE_TYPE_STRING: {
        // The buffer has at least the size the option declares, because a backend may access that
        // many bytes, and always room for the closing zero: size 32 with "Gray" gives 32 bytes, a
        // 40-character value gives 41.
        std::vector<char> v(std::max<size_t>(static_cast<size_t>(std::max(d->size, 1)), Value.size() + 1), 0);
        std::memcpy(v.data(), Value.data(), Value.size());
        st = sane_control_option(H, i, SANE_ACTION_SET_VALUE, v.data(), nullptr);
        break;
      }
      case SANE_TYPE_BOOL: {
        // The comparison is exact, so any other text, "True" and "on" included, switches the
        // option off.
        SANE_Bool b = (Value == "1" || Value == "yes" || Value == "true") ? SANE_TRUE : SANE_FALSE;
        st = sane_control_option(H, i, SANE_ACTION_SET_VALUE, &b, nullptr);
        break;
      }
      case SANE_TYPE_INT:
      case SANE_TYPE_FIXED: {
        // Text that does not begin with a number throws and ends as a refusal, while trailing text
        // is ignored: "300dpi" is read as 300.
        const double x = std::stod(Value);
        // SANE_Fixed has 16 integer bits including the sign, so larger values would overflow in
        // SANE_FIX. Whole-number options share the limit.
        if (!std::isfinite(x) || std::fabs(x) > 32767) break;
        // Array options get the value in every element.
        const size_t n = std::max<size_t>(1, static_cast<size_t>(std::max(d->size, 0)) / sizeof(SANE_Word));
        // The declared size is in bytes, so 16 means four words. A fixed-point word holds the
        // value times 65536: 1.5 becomes 98304.
        std::vector<SANE_Word> w(n, d->type == SANE_TYPE_INT ? static_cast<SANE_Word>(std::lround(x)) : SANE_FIX(x));
        st = sane_control_option(H, i, SANE_ACTION_SET_VALUE, w.data(), nullptr);
        break;
      }
      default: break;
    }
  } catch (const std::exception&) {
    st = SANE_STATUS_INVAL;
  }
  if (st != SANE_STATUS_GOOD) {
    Error = "The device refused \"" + Value + "\" for \"" + Name + "\"";
    return false;
  }
  return true;
}

// The resolution the device will scan at (0 when it does not say).
double GetResolution(SANE_Handle H, const char* Name) {
  const SANE_Option_Descriptor* d = nullptr;
  SANE_Int count = 0;
  if (sane_control_option(H, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return 0;
  for (SANE_Int i = 1; i < count; ++i) {
    d = sane_get_option_descriptor(H, i);
    // Unlike FindOption this accepts read-only options, since a device may report a resolution
    // that cannot be set.
    if (!d || !d->name || std::strcmp(d->name, Name) != 0 || !SANE_OPTION_IS_ACTIVE(d->cap)) continue;
    if ((d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) || d->size < static_cast<SANE_Int>(sizeof(SANE_Word)))
      return 0;
    std::vector<SANE_Word> w(static_cast<size_t>(d->size) / sizeof(SANE_Word) + 1, 0);
    if (sane_control_option(H, i, SANE_ACTION_GET_VALUE, w.data(), nullptr) != SANE_STATUS_GOOD) return 0;
    // Of an array option the first element counts. A fixed-point 19660800 comes back as 300.
    return d->type == SANE_TYPE_INT ? w[0] : SANE_UNFIX(w[0]);
  }
  return 0;
}

// Judges by the text of the source now selected, so it has to run after the caller's options are
// set. Without such an option the answer is false and the scan ends after one page.
bool IsFeeder(SANE_Handle H) {
  SANE_Int count = 0;
  if (sane_control_option(H, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return false;
  for (SANE_Int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(H, i);
    if (!d || !d->name || std::strcmp(d->name, SANE_NAME_SCAN_SOURCE) != 0 || d->type != SANE_TYPE_STRING ||
        !SANE_OPTION_IS_ACTIVE(d->cap) || d->size <= 0)
      continue;
    // The extra zero byte ends the string even when the device fills the whole declared size.
    std::vector<char> v(static_cast<size_t>(d->size) + 1, 0);
    if (sane_control_option(H, i, SANE_ACTION_GET_VALUE, v.data(), nullptr) != SANE_STATUS_GOOD) return false;
    const std::string s(v.data());
    return s.find("ADF") != std::string::npos || s.find("Feeder") != std::string::npos ||
           s.find("feeder") != std::string::npos;
  }
  return false;
}

// One page as SANE delivers it: up to three frames (one per colour for three-pass devices).
struct TPage {
  int64_t Width = 0, Height = 0;
  int32_t Depth = 8;
  bool Colour = false;
  // Samples per pixel in SANE's order (R, G, B or grey), Depth bits each, rows of Width.
  std::vector<uint8_t> Gray;            // depth 1: one byte per pixel, 1 = black as SANE says
  // 8-bit samples are stored unscaled as 0 to 255, so readers must look at Depth before using a
  // value.
  std::vector<uint16_t> Samples;        // depth 8 and 16: Colour ? 3 : 1 values per pixel
};

const char* StatusText(SANE_Status St) { return sane_strstatus(St); }

// Reads one page; NoDocs is set when a feeder ran out before the page started.
bool ReadPage(SANE_Handle H, TPage& Page, TProgressRec& Progress, bool& NoDocs, std::string& Error) {
  NoDocs = false;
  bool first = true;
  for (;;) {
    SANE_Status st = sane_start(H);
    // Running out of sheets is a normal end only before the first frame; later it would leave a
    // page with colours missing, so it is reported as an error.
    if (st == SANE_STATUS_NO_DOCS && first) {
      NoDocs = true;
      return false;
    }
    if (st != SANE_STATUS_GOOD) {
      Error = std::string("The scan did not start: ") + StatusText(st);
      return false;
    }
    SANE_Parameters p{};
    if (sane_get_parameters(H, &p) != SANE_STATUS_GOOD) {
      Error = "The device gave no picture size";
      return false;
    }
    // A negative line count passes on purpose: hand-held and feeder devices may not know the
    // length in advance.
    if (p.pixels_per_line <= 0 || p.pixels_per_line > kMaxSide || p.lines == 0 || p.lines > kMaxSide ||
        (p.depth != 1 && p.depth != 8 && p.depth != 16) || p.bytes_per_line <= 0) {
      Error = "The device announced a picture this program cannot take";
      return false;
    }
    const bool colourFrame = p.format == SANE_FRAME_RGB;
    const int ch = colourFrame ? 3 : 1;
    // For 2550 pixels a row needs 319 bytes at 1 bit, 7650 in 8-bit RGB and 15300 in 16-bit RGB.
    const int64_t needLine = p.depth == 1 ? (int64_t{p.pixels_per_line} * ch + 7) / 8
                                          : int64_t{p.pixels_per_line} * ch * (p.depth / 8);
    // A shorter row would make the unpacking below read beyond it; up to 64 bytes of padding are
    // accepted and skipped.
    if (p.bytes_per_line < needLine || p.bytes_per_line > needLine + 64 || (p.depth == 1 && colourFrame)) {
      Error = "The device announced a picture this program cannot take";
      return false;
    }
    int32_t plane = -1;  // a three-pass frame: which colour
    if (p.format == SANE_FRAME_RED) plane = 0;
    else if (p.format == SANE_FRAME_GREEN) plane = 1;
    else if (p.format == SANE_FRAME_BLUE) plane = 2;
    else if (p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB) {
      Error = "The device sent a kind of frame this program does not know";
      return false;
    }
    // The first frame fixes width, depth and colour. Later frames must have the same width and
    // depth and carry a single colour each.
    if (first) {
      Page.Width = p.pixels_per_line;
      Page.Depth = p.depth;
      Page.Colour = colourFrame || plane >= 0;
      if (Page.Depth == 1 && Page.Colour) {
        Error = "The device announced a picture this program cannot take";
        return false;
      }
    } else if (Page.Width != p.pixels_per_line || Page.Depth != p.depth || plane < 0) {
      Error = "The frames of the page do not agree";
      return false;
    }
    // Rows arrive in any pieces; lines may be unknown (-1) until the end.
    const int64_t line = p.bytes_per_line;
    std::vector<uint8_t> raw;
    std::vector<uint8_t> buf(64 * 1024);
    const int64_t expected = p.lines > 0 ? line * p.lines : -1;
    for (;;) {
      // Checked between blocks, so an abort takes effect once the current sane_read returns.
      if (Progress.Aborting && *Progress.Aborting) {
        Error = "The scan was aborted";
        return false;
      }
      SANE_Int got = 0;
      st = sane_read(H, buf.data(), static_cast<SANE_Int>(buf.size()), &got);
      if (st == SANE_STATUS_EOF) break;
      if (st != SANE_STATUS_GOOD) {
        Error = std::string("The scan failed: ") + StatusText(st);
        return false;
      }
      // A single-colour frame gets a third of the limit, as three of them make up the page.
      if (got < 0 || static_cast<int64_t>(raw.size()) + got > kMaxPageBytes / (Page.Colour && plane >= 0 ? 3 : 1)) {
        Error = "The device sent more than a page can hold";
        return false;
      }
      raw.insert(raw.end(), buf.begin(), buf.begin() + got);
      if (expected > 0 && Progress.fOnProgress) {
        // Percent of the current frame, so a three-pass page runs through the range once per
        // frame. The cap covers a device that sends more lines than it announced.
        const int32_t per = static_cast<int32_t>(std::min<int64_t>(100, static_cast<int64_t>(raw.size()) * 100 / expected));
        Progress.fOnProgress(Progress.Sender, per);
      }
    }
    // The height comes from the bytes received, not from the announced lines. An incomplete last
    // row is dropped: 2500 bytes at 1000 per row give 2 rows.
    const int64_t rows = static_cast<int64_t>(raw.size()) / line;
    if (rows <= 0 || rows > kMaxSide) {
      Error = "The device sent no picture";
      return false;
    }
    // The page shrinks to its shortest frame and never grows, because Samples is sized by the
    // first one. Rows start at the top, so those already stored keep their place.
    if (first) Page.Height = rows;
    else if (rows < Page.Height) Page.Height = rows;
    const int64_t w = Page.Width;
    if (Page.Depth == 1) {
      Page.Gray.assign(static_cast<size_t>(w * Page.Height), 0);
      // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 5.
      for (int64_t y = 0; y < Page.Height; ++y)
        for (int64_t x = 0; x < w; ++x)
          Page.Gray[static_cast<size_t>(y * w + x)] = (raw[static_cast<size_t>(y * line + x / 8)] >> (7 - x % 8)) & 1;
    } else {
      const int pc = Page.Colour ? 3 : 1;
      // Later frames must not reallocate; they add their colour to the samples already there.
      if (first) Page.Samples.assign(static_cast<size_t>(w * Page.Height * pc), 0);
      for (int64_t y = 0; y < Page.Height; ++y) {
        const uint8_t* src = &raw[static_cast<size_t>(y * line)];
        for (int64_t x = 0; x < w; ++x)
          for (int c = 0; c < ch; ++c) {
            // k indexes the frame, target the page: in a green frame pixel 4 is read at k = 4 and
            // stored in slot 1 of the page's pixel 4.
            const int64_t k = x * ch + c;
            uint16_t v;
            if (Page.Depth == 16) std::memcpy(&v, src + 2 * k, 2);  // host byte order
            else v = src[k];
            const int target = plane >= 0 ? plane : c;
            Page.Samples[static_cast<size_t>((y * w + x) * pc + target)] = v;
          }
      }
    }
    first = false;
    if (p.last_frame) return true;
  }
}

// The page into a picture: px24RGB, or with Native its own grey or 48-bit layout.
bool PageToBitmap(const TPage& Pg, bool Native, TPxBitmap& B) {
  const int32_t w = static_cast<int32_t>(Pg.Width), h = static_cast<int32_t>(Pg.Height);
  TPxPixelFormat pf = px24RGB;
  // Native changes nothing for 1-bit pages and 8-bit colour pages, which become px24RGB either
  // way.
  if (Native && Pg.Depth == 8 && !Pg.Colour) pf = px8g;
  else if (Native && Pg.Depth == 16) pf = Pg.Colour ? px48RGB : px16g;
  if (!B.Allocate(w, h, pf)) return false;
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(B.ScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      uint16_t r, g, b;
      if (Pg.Depth == 1) {
        r = g = b = Pg.Gray[i] ? 0 : 255;
      } else if (Pg.Colour) {
        r = Pg.Samples[i * 3];
        g = Pg.Samples[i * 3 + 1];
        b = Pg.Samples[i * 3 + 2];
      } else {
        r = g = b = Pg.Samples[i];
      }
      switch (pf) {
        case px8g: row[x] = static_cast<uint8_t>(r); break;
        case px16g: std::memcpy(row + 2 * x, &r, 2); break;
        case px48RGB: {
          // This layout is stored red first, whereas px24RGB below is stored blue first.
          const uint16_t v[3] = {r, g, b};
          std::memcpy(row + 6 * x, v, 6);
          break;
        }
        default: {
          // 16-bit samples keep their high byte: 0xABCD becomes 0xAB.
          const int sh = Pg.Depth == 16 ? 8 : 0;
          row[3 * x] = static_cast<uint8_t>(b >> sh);
          row[3 * x + 1] = static_cast<uint8_t>(g >> sh);
          row[3 * x + 2] = static_cast<uint8_t>(r >> sh);
        }
      }
    }
  }
  return true;
}

}  // namespace

std::vector<TPxAcquireSource> TPxAcquireParams::Sources(TPxAcquireApis Apis) {
  std::vector<TPxAcquireSource> out;
  // Acquire calls this with the lock already held, which is why the mutex is recursive. The device
  // list belongs to SANE, so its strings are copied before the lock is released.
  std::lock_guard<std::recursive_mutex> lock(gSaneLock);
  if (!StartSane()) return out;
  const SANE_Device** list = nullptr;
  if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list) return out;
  // One interface serves all: the source carries the first interface asked for.
  TPxAcquireApi api = pxaTwain;
  for (TPxAcquireApi a : {pxaTwain, pxaWIA, pxaDCIM})
    if (Apis & PxAcquireApiBit(a)) {
      api = a;
      break;
    }
  for (const SANE_Device** d = list; *d; ++d) {
    TPxAcquireSource s;
    s.Api = api;
    s.Location = (*d)->name ? (*d)->name : "";
    s.Name = std::string((*d)->vendor ? (*d)->vendor : "") + " " + ((*d)->model ? (*d)->model : "") + " (" +
             ((*d)->type ? (*d)->type : "") + ")";
    // A device without a name could not be opened later, so it is left out.
    if (!s.Location.empty()) out.push_back(std::move(s));
  }
  return out;
}

// An empty set of interfaces means all of them. Without OnChooseSource the first device is taken;
// a negative index from it cancels. On failure the earlier SelectedSource stays.
bool TPxAcquireParams::SelectSource(TPxAcquireApis Apis) {
  LastError.clear();
  const std::vector<TPxAcquireSource> all = Sources(Apis ? Apis : kPxAcquireAllApis);
  if (all.empty()) {
    LastError = "No scanner or camera was found";
    return false;
  }
  const int32_t i = OnChooseSource ? OnChooseSource(all) : 0;
  if (i < 0 || i >= static_cast<int32_t>(all.size())) {
    LastError = "No source was chosen";
    return false;
  }
  SelectedSource = all[static_cast<size_t>(i)];
  return true;
}

// Accepts only a device that is listed at this moment, by its exact name. Api is just a label on
// the result, since opening uses the Location.
bool TPxAcquireParams::SetSource(TPxAcquireApi Api, const std::string& Location) {
  LastError.clear();
  for (TPxAcquireSource& s : Sources(kPxAcquireAllApis))
    if (s.Location == Location) {
      s.Api = Api == pxaNone ? pxaTwain : Api;
      SelectedSource = s;
      return true;
    }
  LastError = "No device \"" + Location + "\" was found";
  return false;
}

// Runs on the calling thread and holds the SANE lock until the end, Deliver included, so other
// threads wait for their turn. True means at least one page was delivered and the scan was not
// aborted while reading; LastError can still be set then.
bool TPxAcquireParams::Acquire(TIOParamsVals& Params, bool Native, TProgressRec& Progress,
                               const std::function<void(TPxBitmap& Page)>& Deliver) {
  LastError.clear();
  std::lock_guard<std::recursive_mutex> lock(gSaneLock);
  if (!StartSane()) {
    LastError = "Scanning is not available: SANE could not be started";
    return false;
  }
  // With nothing selected the first device found is used for this scan, without being stored as
  // the selection.
  std::string device = SelectedSource.Location;
  if (device.empty()) {
    const std::vector<TPxAcquireSource> all = Sources(kPxAcquireAllApis);
    if (all.empty()) {
      LastError = "No scanner or camera was found";
      return false;
    }
    device = all.front().Location;
  }
  TSaneHandle h;
  if (sane_open(device.c_str(), &h.H) != SANE_STATUS_GOOD || !h.H) {
    h.H = nullptr;
    LastError = "The device \"" + device + "\" could not be opened";
    return false;
  }
  // These go before the resolution, so XResolution and YResolution win over a resolution given
  // here. The first refusal ends the scan.
  for (const auto& [name, value] : DeviceOptions)
    if (!SetOption(h.H, name, value, LastError)) return false;
  if (XResolution > 0 && YResolution > 0 && XResolution != YResolution) {
    if (!SetOption(h.H, SANE_NAME_SCAN_X_RESOLUTION, std::to_string(XResolution), LastError) ||
        !SetOption(h.H, SANE_NAME_SCAN_Y_RESOLUTION, std::to_string(YResolution), LastError))
      return false;
  } else if (XResolution > 0 || YResolution > 0) {
    // One value, or two equal ones, go to the common option: 300 and 0 scan at 300 both ways.
    if (!SetOption(h.H, SANE_NAME_SCAN_RESOLUTION, std::to_string(std::max(XResolution, YResolution)), LastError))
      return false;
  }
  const bool feeder = IsFeeder(h.H);
  int32_t pages = 0;
  // A feeder scans sheet after sheet until it is empty; anything else gives one page.
  for (int32_t n = 0; n < 10000; ++n) {
    TPage page;
    bool noDocs = false;
    if (!ReadPage(h.H, page, Progress, noDocs, LastError)) {
      // An empty feeder after some pages is the regular end of a batch.
      if (noDocs && pages > 0) break;
      if (noDocs) LastError = "The document feeder is empty";
      sane_cancel(h.H);
      // An error in mid-batch keeps what was delivered: a jam on sheet 4 returns true with the
      // reason in LastError. An abort returns false even then.
      return pages > 0 && !(Progress.Aborting && *Progress.Aborting);
    }
    TPxBitmap bmp;
    if (!PageToBitmap(page, Native, bmp)) {
      LastError = "Not enough memory for the scanned page";
      return pages > 0;
    }
    // Read back from the device, as it may differ from what was requested. A device that knows
    // only the common resolution gives 0 here and falls back to d; if that is 0 too, the global
    // defaults apply.
    double dx = GetResolution(h.H, SANE_NAME_SCAN_X_RESOLUTION);
    double dy = GetResolution(h.H, SANE_NAME_SCAN_Y_RESOLUTION);
    const double d = GetResolution(h.H, SANE_NAME_SCAN_RESOLUTION);
    if (dx <= 0) dx = d;
    if (dy <= 0) dy = d;
    const TPxGlobalSettings* gs = PxGetGlobalSettings();
    Params.SetDpiX(dx >= 1 ? static_cast<int32_t>(std::lround(dx)) : gs->DefaultDPIX());
    Params.SetDpiY(dy >= 1 ? static_cast<int32_t>(std::lround(dy)) : gs->DefaultDPIY());
    Params.SetWidth(bmp.Width());
    Params.SetHeight(bmp.Height());
    Params.SetOriginalWidth(bmp.Width());
    Params.SetOriginalHeight(bmp.Height());
    // Describes the scan, not the bitmap: a 16-bit page without Native is delivered as px24RGB but
    // still says 16.
    Params.SetSamplesPerPixel(page.Colour ? 3 : 1);
    Params.SetBitsPerSample(page.Depth);
    Params.SetImageCount(pages + 1);
    Params.FreeColorMap();
    // Params is complete by now, so the callback may read it. The bitmap dies at the end of this
    // pass; the callback must copy or move out what it keeps.
    Deliver(bmp);
    ++pages;
    if (!feeder) break;
  }
  sane_cancel(h.H);
  return pages > 0;
}

// Waits for a scan running on another thread. Clearing the flag lets a later call start SANE
// again.
void PxAcquireModuleShutdown() {
  std::lock_guard<std::recursive_mutex> lock(gSaneLock);
  if (gSaneStarted) sane_exit();
  gSaneStarted = false;
}
