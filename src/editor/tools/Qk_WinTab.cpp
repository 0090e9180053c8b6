/*
 * Turns Qt tablet events into WinTab-style packets, messages and callbacks. While active, an
 * application-wide event filter hands events to HandleTabletEvent, which builds a packet, queues
 * it under a serial number and dispatches messages carrying that serial. TabletWndProc fetches the
 * packet back from the queue by serial, stores it as the current one and calls the matching
 * callback, all synchronously within the Qt event. The WT functions stand in for the tablet driver
 * and share one context, whose open flag, enabled flag and handle decide whether events and calls
 * get through. SetActive(true) must come first, since opening, configuring and querying do nothing
 * useful while inactive.
 */
#include "Qk_WinTab.h"

#include <QGuiApplication>
#include <QInputDevice>
#include <QObject>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// Information categories and items of the tablet interface.
constexpr uint32_t WTI_INTERFACE = 1, WTI_STATUS = 2, WTI_DEFCONTEXT = 3, WTI_DEVICES = 100, WTI_CURSORS = 200,
                   WTI_EXTENSIONS = 300;
constexpr uint32_t IFC_WINTABID = 1, IFC_SPECVERSION = 2, IFC_IMPLVERSION = 3, IFC_NDEVICES = 4, IFC_NCURSORS = 5,
                   IFC_NCONTEXTS = 6, STA_CONTEXTS = 1, STA_PKTRATE = 3, DVC_NAME = 1, DVC_NPRESSURE = 15,
                   CSR_NAME = 1, EXT_NAME = 1;
constexpr uint32_t CXO_SYSTEM = 0x0001, CXO_MESSAGES = 0x0004, CXO_CSRMESSAGES = 0x0008;
constexpr uint32_t PacketDataAll = 0x3DE3;
constexpr uint32_t TPS_INVERT = 0x0010;

bool IsTabletDevice(const QInputDevice* d) {
  using T = QInputDevice::DeviceType;
  return d && (d->type() == T::Stylus || d->type() == T::Airbrush || d->type() == T::Puck);
}

int32_t TabletDeviceCount() {
  int32_t n = 0;
  for (const QInputDevice* d : QInputDevice::devices()) n += IsTabletDevice(d);
  return n;
}

uint32_t ToRawPressure(double p) {
  // Rounds to the nearest raw step, halves away from zero: 0.5 x 1023 = 511.5 becomes 512. The
  // clamp holds inputs outside 0..1 to the ends of the range.
  return static_cast<uint32_t>(std::clamp(std::lround(p * TabletPressureMax), 0L, long(TabletPressureMax)));
}

// Tilt in degrees toward x and y into WinTab's azimuth and altitude, tenths of a degree.
void TiltToOrientation(double xTilt, double yTilt, bool Eraser, TTabletOrientation& O) {
  constexpr double Deg = 180.0 / std::numbers::pi;
  // The tilts become slopes, so the lean's direction is the angle of (tx, -ty) and its size the
  // length of that vector. A pen leaning 45 degrees toward x alone has tx = 1 and ty = 0, giving
  // azimuth 900 and altitude 450, or -450 for the eraser end.
  const double tx = std::tan(xTilt / Deg), ty = std::tan(yTilt / Deg);
  double az = std::atan2(tx, -ty) * Deg;
  if (az < 0) az += 360.0;
  const double tilt = std::atan(std::hypot(tx, ty)) * Deg;
  // The remainder is taken after rounding: 359.96 degrees rounds to 3600 tenths, which must wrap
  // to 0 to stay within 0..3599.
  O.orAzimuth = static_cast<int32_t>(std::lround(az * 10)) % 3600;
  O.orAltitude = static_cast<int32_t>(std::lround((90.0 - tilt) * 10)) * (Eraser ? -1 : 1);
}

template <typename T>
uint32_t PutItem(void* Output, const T& Value) {
  // A null Output asks only for the size, so a caller can measure an item before fetching it.
  if (Output) std::memcpy(Output, &Value, sizeof(T));
  return sizeof(T);
}

uint32_t PutText(void* Output, const std::string& Text) {
  // The terminating zero is copied and counted, so even an empty text has size 1 and differs from
  // an unknown item, which has size 0.
  if (Output) std::memcpy(Output, Text.c_str(), Text.size() + 1);
  return static_cast<uint32_t>(Text.size() + 1);
}

}  // namespace

// Passes tablet events of the owner and the application to the component; never eats them.
class TVelqWinTab::TFilter : public QObject {
public:
  explicit TFilter(TVelqWinTab* Owner) : fOwner(Owner) {}
  // Installed on the application, it sees every object's events: the proximity events (which
  // go to the application) and the packets of the owner window.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    const bool prox = Event->type() == QEvent::TabletEnterProximity || Event->type() == QEvent::TabletLeaveProximity;
    if (prox ? Watched == QCoreApplication::instance() : Watched == fOwner->FParent) fOwner->HandleTabletEvent(Event);
    return false;
  }

private:
  TVelqWinTab* fOwner;
};

TVelqWinTab::TVelqWinTab(QObject* AOwner) : FParent(AOwner) {
  if (!AOwner || !(AOwner->isWindowType() || AOwner->isWidgetType())) throw EInvalidCast("Invalid class typecast");
}

TVelqWinTab::~TVelqWinTab() {
  if (FActive) {
    fCtxOpen = false;  // closed quietly: no events while going
    // The application object may already be gone when a late-destroyed owner frees the component,
    // so it is looked up and tested here.
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(fFilter.get());
  }
}

// ------------------------------------------------------------------ activation

void TVelqWinTab::SetActive(bool Value) {
  if (Value) {
    if (FActive) return;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;  // no tablet input here
    fFilter = std::make_unique<TFilter>(this);
    QCoreApplication::instance()->installEventFilter(fFilter.get());
    // Must precede OpenTablet, which does nothing while the component is inactive.
    FActive = true;
    // Overwrites the whole record, so the option bits and masks below have to be set after it.
    DefaultCTX(FWorkCTX);
    FWorkCTX.lcOptions |= CXO_SYSTEM | CXO_MESSAGES | CXO_CSRMESSAGES;
    FWorkCTX.lcPktData = PacketDataAll;
    FWorkCTX.lcBtnDnMask = 255;
    FWorkCTX.lcBtnUpMask = 255;
    FWorkCTX.lcMsgBase = WT_PACKET;
    OpenTablet(FWorkCTX, true);
    if (OnStart) OnStart(this);
    return;
  }
  if (FActive) {
    // Disabling and closing come before FActive is cleared: SetEnabled is ignored once inactive,
    // and OnContextClose handlers still find the component active.
    SetEnabled(false);
    CloseTablet();
    QCoreApplication::instance()->removeEventFilter(fFilter.get());
    fFilter.reset();
  }
  FActive = false;
  // Reset directly, so no OnProximity(false) is sent. OnStop below is also fired when the
  // component was already inactive.
  FInProximity = false;
  if (OnStop) OnStop(this);
}

void TVelqWinTab::OpenTablet(const TLogContextA& Context, bool Enable) {
  // The open notice is dispatched inside WTOpenA, before the handle is stored here, so an
  // OnContextOpen handler should use the handle it is passed.
  if (FActive) FCTXHandle = WTOpenA(FParent, Context, Enable);
}

void TVelqWinTab::CloseTablet() { WTClose(FCTXHandle); }

void TVelqWinTab::DefaultCTX(TLogContextA& Context) { WTInfoA(WTI_DEFCONTEXT, 0, &Context); }

// ------------------------------------------------------------------ information

std::vector<uint8_t> TVelqWinTab::GetInfoAsData(uint32_t Category, uint32_t Index) {
  if (!FActive) return {};
  // The first call measures the item and the second fills a buffer of just that size. An unknown
  // item measures 0 and gives an empty vector.
  std::vector<uint8_t> buf(WTInfoA(Category, Index, nullptr));
  if (!buf.empty()) WTInfoA(Category, Index, buf.data());
  return buf;
}

std::string TVelqWinTab::GetInfoAsString(uint32_t Category, uint32_t Index, int32_t DataType) {
  if (!FActive) return {};
  try {
    switch (DataType) {
      case 1: return GetInfoText(Category, Index);
      case 2: return GetInfoVersion(Category, Index);
      case 3: {
        int32_t v = 0;
        const std::vector<uint8_t> d = GetInfoAsData(Category, Index);
        // Copies at most four bytes into a zeroed value, so a shorter item keeps its missing bytes
        // at 0. The default case instead yields 0 for an item that is not exactly four bytes long.
        std::memcpy(&v, d.data(), std::min(d.size(), sizeof v));
        return std::to_string(v);
      }
      default: return std::to_string(GetInfoValue(Category, Index));
    }
  } catch (const std::exception&) {
    return {};
  }
}

uint32_t TVelqWinTab::GetInfoValue(uint32_t Category, uint32_t Index) {
  uint32_t v = 0;
  // The size must match exactly before the item is written into v; a text or record would
  // otherwise run past the variable. Other sizes leave 0.
  if (WTInfoA(Category, Index, nullptr) == sizeof v) WTInfoA(Category, Index, &v);
  return v;
}

std::string TVelqWinTab::GetInfoText(uint32_t Category, uint32_t Index) {
  const std::vector<uint8_t> d = GetInfoAsData(Category, Index);
  // The length stops at the terminating zero, which is part of the item's bytes, or at the end of
  // the buffer if there is none.
  return std::string(reinterpret_cast<const char*>(d.data()), strnlen(reinterpret_cast<const char*>(d.data()), d.size()));
}

std::string TVelqWinTab::GetInfoVersion(uint32_t Category, uint32_t Index) {
  uint16_t v = 0;
  if (WTInfoA(Category, Index, nullptr) == sizeof v) WTInfoA(Category, Index, &v);
  // High byte is the major version, low byte the minor, without padding: 0x0104 reads "1.4".
  return std::to_string(v >> 8) + "." + std::to_string(v & 0xFF);
}

TAxis TVelqWinTab::Pressure() {
  TAxis a;
  const std::vector<uint8_t> d = GetInfoAsData(WTI_DEVICES, DVC_NPRESSURE);
  if (d.size() == sizeof a) std::memcpy(&a, d.data(), sizeof a);
  return a;
}

TLogContextA TVelqWinTab::Context() {
  TLogContextA c;
  // The caller gets a copy, so changes to it take effect only through SetContext, which replaces
  // the whole record. While inactive or closed the result is a default record.
  if (FActive) WTGetA(FCTXHandle, c);
  return c;
}

void TVelqWinTab::SetContext(const TLogContextA& Value) {
  if (FActive) WTSetA(FCTXHandle, Value);
}

// True while active with an open context, whose record is also copied over FWorkCTX.
bool TVelqWinTab::Enabled() { return FActive && WTGetA(FCTXHandle, FWorkCTX); }

void TVelqWinTab::SetEnabled(bool Value) {
  if (FActive) WTEnable(FCTXHandle, Value);
}

std::string TVelqWinTab::WinTabId() {
  if (!FActive) return Tablet_NoTabletText;
  FWinTabID = GetInfoAsString(WTI_INTERFACE, IFC_WINTABID, 1);
  return FWinTabID;
}
std::string TVelqWinTab::SpecVersion() { return FActive ? GetInfoAsString(WTI_INTERFACE, IFC_SPECVERSION, 2) : "0"; }
std::string TVelqWinTab::ImplVersion() { return FActive ? GetInfoAsString(WTI_INTERFACE, IFC_IMPLVERSION, 2) : "0"; }
// GetInfoValue does not test FActive itself, so the guard in these counters is what makes an
// inactive component report 0.
int32_t TVelqWinTab::NDevices() { return FActive ? int32_t(GetInfoValue(WTI_INTERFACE, IFC_NDEVICES)) : 0; }
int32_t TVelqWinTab::NCursors() { return FActive ? int32_t(GetInfoValue(WTI_INTERFACE, IFC_NCURSORS)) : 0; }
int32_t TVelqWinTab::NContexts() { return FActive ? int32_t(GetInfoValue(WTI_INTERFACE, IFC_NCONTEXTS)) : 0; }
int32_t TVelqWinTab::Contexts() { return FActive ? int32_t(GetInfoValue(WTI_STATUS, STA_CONTEXTS)) : 0; }
int32_t TVelqWinTab::PktRate() { return FActive ? int32_t(GetInfoValue(WTI_STATUS, STA_PKTRATE)) : 0; }
std::string TVelqWinTab::DeviceName() { return FActive ? GetInfoAsString(WTI_DEVICES, DVC_NAME, 1) : Tablet_NoTabletText; }
std::string TVelqWinTab::CursorName() { return FActive ? GetInfoAsString(WTI_CURSORS, CSR_NAME, 1) : Tablet_NoTabletText; }
std::string TVelqWinTab::ExtensionName() {
  return FActive ? GetInfoAsString(WTI_EXTENSIONS, EXT_NAME, 1) : Tablet_NoTabletText;
}

// ------------------------------------------------------------------ messages

void TVelqWinTab::Dispatch(uint32_t Msg, uintptr_t WParam, intptr_t LParam) {
  // Calls the handler directly instead of posting, so callbacks have finished by the time Dispatch
  // returns.
  TMessage m;
  m.Msg = Msg;
  m.WParam = WParam;
  m.LParam = LParam;
  TabletWndProc(m);
}

void TVelqWinTab::TabletWndProc(TMessage& Message) {
  // LParam is read in two ways: as the context handle for packet and cursor messages, and as two
  // 16-bit halves for proximity and information changes.
  const auto ctx = static_cast<HCTX>(Message.LParam);
  const auto w = static_cast<uint32_t>(Message.WParam);
  const auto lo = static_cast<uint16_t>(Message.LParam & 0xFFFF);
  const auto hi = static_cast<uint16_t>((Message.LParam >> 16) & 0xFFFF);
  switch (Message.Msg) {
    case WT_PACKET:
      // WTPacket is tested before the callback, so FPacket and the current pressure are updated
      // even when nobody listens.
      if (WTPacket(ctx, w, &FPacket) && OnPacket) OnPacket(this, w, ctx, FPacket);
      break;
    case WT_CSRCHANGE:
      if (WTPacket(ctx, w, &FPacket) && OnCSRChange) OnCSRChange(this, w, ctx, FPacket);
      break;
    case WT_CTXOPEN:
      if (OnContextOpen) OnContextOpen(this, w, static_cast<uint32_t>(Message.LParam));
      break;
    case WT_CTXCLOSE:
      if (OnContextClose) OnContextClose(this, w, static_cast<uint32_t>(Message.LParam));
      break;
    case WT_CTXUPDATE:
      if (OnContextUpdate) OnContextUpdate(this, w, static_cast<uint32_t>(Message.LParam));
      break;
    case WT_CTXOVERLAP:
      if (OnContextOverlap) OnContextOverlap(this, w, static_cast<uint32_t>(Message.LParam));
      break;
    case WT_PROXIMITY:
      // A nonzero low half means the pen entered. The state is stored before the callback, so a
      // handler querying InProximity sees the new value.
      FInProximity = lo != 0;
      if (OnProximity) OnProximity(this, w, FInProximity);
      break;
    case WT_INFOCHANGE:
      if (OnInfoChange) OnInfoChange(this, w, lo, hi);
      break;
    default:
      break;
  }
}

bool TVelqWinTab::HandleTabletEvent(QEvent* Event) {
  const QEvent::Type t = Event->type();
  if (t == QEvent::TabletEnterProximity || t == QEvent::TabletLeaveProximity) {
    // The event still counts as handled when the context is closed or disabled; it is just
    // dropped, and the proximity state stays as it was.
    if (!fCtxOpen || !fCtxEnabled) return true;
    Dispatch(WT_PROXIMITY, FCTXHandle, t == QEvent::TabletEnterProximity ? 0x00010001 : 0);
    return true;
  }
  if (t != QEvent::TabletPress && t != QEvent::TabletMove && t != QEvent::TabletRelease) return false;
  if (!fCtxOpen || !fCtxEnabled) return true;
  const auto* e = static_cast<QTabletEvent*>(Event);
  const bool eraser = e->pointerType() == QPointingDevice::PointerType::Eraser;
  TTabletPacket p;
  p.pkContext = FCTXHandle;
  p.pkStatus = eraser ? TPS_INVERT : 0;
  // These numbers also index the cursor names in WTInfoA, so both must change together. Pointer
  // types other than cursor and eraser count as a pen.
  p.pkCursor = e->pointerType() == QPointingDevice::PointerType::Cursor ? 0 : eraser ? 2 : 1;
  p.pkButtons = static_cast<int32_t>(e->buttons() & 0x7);
  p.pkPosition = TTabletPosition{static_cast<int32_t>(std::lround(e->globalPosition().x())),
                                 static_cast<int32_t>(std::lround(e->globalPosition().y()))};
  p.pkPressure = ToRawPressure(e->pressure());
  // Shifts Qt's -1..1 to 0..1 first, so a wheel at rest (0) reports 512, the middle of the raw
  // range.
  p.pkTangPress = ToRawPressure((e->tangentialPressure() + 1.0) / 2.0);
  TiltToOrientation(e->xTilt(), e->yTilt(), eraser, p.pkOrientation);
  // fmod keeps the sign of its input, so a negative rotation is moved up a full turn: -90 degrees
  // becomes 270 and is stored as 2700.
  double twist = std::fmod(e->rotation(), 360.0);
  if (twist < 0) twist += 360.0;
  p.pkOrientation.orTwist = static_cast<int32_t>(std::lround(twist * 10)) % 3600;
  if (e->pointingDevice()) fDeviceName = e->pointingDevice()->name().toStdString();
  // A packet means the pen is over the tablet, also where the platform sends no proximity event.
  if (!FInProximity) Dispatch(WT_PROXIMITY, FCTXHandle, 0x00010001);
  const uint32_t serial = fNextSerial++;
  fQueue.emplace_back(serial, p);
  // Bounds the queue when packets are not fetched; the oldest goes first, and a later request for
  // its serial fails.
  if (fQueue.size() > 32) fQueue.pop_front();
  // The change is announced before the packet, under the same serial, so OnCSRChange handlers see
  // the new cursor first. The initial fLastCursor matches no cursor, so the first packet also
  // announces one.
  if (p.pkCursor != fLastCursor) {
    fLastCursor = p.pkCursor;
    Dispatch(WT_CSRCHANGE, serial, FCTXHandle);
  }
  Dispatch(WT_PACKET, serial, FCTXHandle);
  return true;
}

// ------------------------------------------------------------------ the tablet interface

uint32_t TVelqWinTab::WTInfoA(uint32_t Category, uint32_t Index, void* Output) {
  // Every branch returns the item's size in bytes, or 0 for an unknown item, whether or not Output
  // is given. Output must have room for the whole item, since its capacity is not passed.
  switch (Category) {
    case WTI_INTERFACE:
      switch (Index) {
        case IFC_WINTABID: return PutText(Output, "Qt tablet input");
        case IFC_SPECVERSION: return PutItem<uint16_t>(Output, 0x0104);
        // Packed the way GetInfoVersion unpacks it: Qt 6.5 gives 0x0605 and reads "6.5".
        case IFC_IMPLVERSION: return PutItem<uint16_t>(Output, uint16_t((QT_VERSION_MAJOR << 8) | QT_VERSION_MINOR));
        case IFC_NDEVICES: return PutItem<uint32_t>(Output, uint32_t(TabletDeviceCount()));
        case IFC_NCURSORS: return PutItem<uint32_t>(Output, uint32_t(TabletDeviceCount()));
        case IFC_NCONTEXTS: return PutItem<uint32_t>(Output, 1);
        default: return 0;
      }
    case WTI_STATUS:
      if (Index == STA_CONTEXTS) return PutItem<uint32_t>(Output, fCtxOpen ? 1 : 0);
      if (Index == STA_PKTRATE) return PutItem<uint32_t>(Output, 0);
      return 0;
    case WTI_DEFCONTEXT: {
      TLogContextA c;
      // Copies at most 39 characters into the zero-filled 40-byte field, so a terminating zero
      // remains.
      std::strncpy(c.lcName, "Zarvo Lumigrafter", sizeof c.lcName - 1);
      c.lcOptions = CXO_SYSTEM;
      c.lcPktData = PacketDataAll;
      c.lcMoveMask = PacketDataAll;
      c.lcBtnDnMask = c.lcBtnUpMask = 0xFFFFFFFF;
      c.lcMsgBase = WT_PACKET;
      c.lcInExtX = c.lcOutExtX = c.lcSysExtX = 65535;
      c.lcInExtY = c.lcOutExtY = c.lcSysExtY = 65535;
      c.lcSysMode = 0;
      return PutItem(Output, c);
    }
    case WTI_DEVICES:
      if (Index == DVC_NAME) {
        // The device that sent the latest packet wins; before any packet, the first tablet device
        // Qt lists is used, and with none the name stays empty.
        std::string name = fDeviceName;
        if (name.empty())
          for (const QInputDevice* d : QInputDevice::devices())
            if (IsTabletDevice(d)) {
              name = d->name().toStdString();
              break;
            }
        return PutText(Output, name);
      }
      if (Index == DVC_NPRESSURE) return PutItem(Output, TAxis{0, int32_t(TabletPressureMax), 0, 0});
      return 0;
    case WTI_CURSORS:
      if (Index == CSR_NAME) {
        static const char* const names[] = {"Puck", "Pressure Stylus", "Eraser"};
        // Before the first packet fLastCursor is 0xFFFFFFFF, so the bound keeps the table from
        // being read outside its three names.
        return PutText(Output, fLastCursor <= 2 ? names[fLastCursor] : "");
      }
      return 0;
    case WTI_EXTENSIONS:
      return Index == EXT_NAME ? PutText(Output, "") : 0;
    default:
      return 0;
  }
}

HCTX TVelqWinTab::WTOpenA(QObject* /*Wnd*/, const TLogContextA& Context, bool Enable) {
  fCtx = Context;
  fCtxOpen = true;
  fCtxEnabled = Enable;
  fQueue.clear();
  // There is a single context, so its handle is constant; opening again replaces the previous
  // context and discards its queued packets.
  const HCTX h = 1;
  Dispatch(WT_CTXOPEN, h, 0);
  return h;
}

bool TVelqWinTab::WTClose(HCTX Ctx) {
  if (!fCtxOpen || Ctx != FCTXHandle) return false;
  // The state is cleared before the notice goes out, so an OnContextClose handler finds the
  // context closed and cannot fetch old packets.
  fCtxOpen = false;
  fCtxEnabled = false;
  fQueue.clear();
  Dispatch(WT_CTXCLOSE, Ctx, 0);
  return true;
}

bool TVelqWinTab::WTPacket(HCTX Ctx, uint32_t Serial, TTabletPacket* Packet) {
  if (!fCtxOpen || Ctx != FCTXHandle) return false;
  const auto it = std::find_if(fQueue.begin(), fQueue.end(), [Serial](const auto& q) { return q.first == Serial; });
  if (it == fQueue.end()) return false;
  if (Packet) {
    *Packet = it->second;
    // Relaxed order is enough because other threads read only this one number and infer nothing
    // about the rest of FPacket from it.
    FPressure.store(Packet->pkPressure, std::memory_order_relaxed);
  }
  // With serials 5, 6 and 7 queued, fetching 6 leaves 6 and 7: asking for 6 again works, asking
  // for 5 fails. WT_CSRCHANGE and WT_PACKET rely on this, as both fetch the same serial.
  fQueue.erase(fQueue.begin(), it);  // the older ones are gone; this one stays for a second reader
  return true;
}

bool TVelqWinTab::WTEnable(HCTX Ctx, bool Enable) {
  if (!fCtxOpen || Ctx != FCTXHandle) return false;
  // HandleTabletEvent checks this flag, so disabling stops new packets while the context and those
  // already queued remain.
  fCtxEnabled = Enable;
  return true;
}

bool TVelqWinTab::WTGetA(HCTX Ctx, TLogContextA& Context) {
  if (!fCtxOpen || Ctx != FCTXHandle) return false;
  Context = fCtx;
  return true;
}

bool TVelqWinTab::WTSetA(HCTX Ctx, const TLogContextA& Context) {
  if (!fCtxOpen || Ctx != FCTXHandle) return false;
  fCtx = Context;
  return true;
}
