// The pen tablet: a small component fed by Qt's tablet events in place of a WinTab context. It
// keeps the latest packet in the WinTab packet layout the painting code reads (pressure 0..1 as
// the raw range 0 .. TabletPressureMax), tracks whether the pen is in proximity, and answers the
// tablet information items. An event filter on the application passes it the tablet events of
// its owner window and the proximity events; each becomes one of the component's messages
// (message base 0x7FF0), handled as a WinTab owner window would. A packet also puts the pen in
// proximity, for platforms that send no proximity events.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Messages.h"

class QObject;
class QEvent;
class QTabletEvent;

// The owner is not a window.
class EInvalidCast : public Exception { using Exception::Exception; };

using HCTX = uint32_t;

// Raw pressure of a pen pressed fully; pressure p (0..1) becomes round(p x TabletPressureMax).
constexpr uint32_t TabletPressureMax = 1023;
// Text of the information items while no tablet is active.
inline constexpr const char* Tablet_NoTabletText = "No active Tablet found";

struct TTabletPosition {
  int32_t x = 0;
  int32_t y = 0;
};
struct TTabletOrientation {
  int32_t orAzimuth = 0;   // tenths of a degree clockwise from up, 0..3599
  int32_t orAltitude = 0;  // tenths of a degree above the tablet, negative for the eraser end
  int32_t orTwist = 0;     // tenths of a degree, 0..3599
};
struct TTabletRotation {
  int32_t roPitch = 0;
  int32_t roRoll = 0;
  int32_t roYaw = 0;
};

// The packet of the fields requested with packet data 0x3DE3 (56 bytes).
struct TTabletPacket {
  HCTX pkContext = 0;
  uint32_t pkStatus = 0;   // 0x10: the eraser end
  uint32_t pkCursor = 0;   // 0 puck, 1 pen, 2 eraser
  int32_t pkButtons = 0;   // bit 0 tip or left, bit 1 right or barrel, bit 2 middle
  TTabletPosition pkPosition;  // screen pixels
  uint32_t pkPressure = 0;     // 0 .. TabletPressureMax
  uint32_t pkTangPress = 0;    // 0 .. TabletPressureMax (Qt's -1..1)
  TTabletOrientation pkOrientation;
  TTabletRotation pkRotation;
};
static_assert(sizeof(TTabletPacket) == 56);

// A logical context (172 bytes, WinTab's ANSI record).
struct TLogContextA {
  char lcName[40] = {};
  uint32_t lcOptions = 0, lcStatus = 0, lcLocks = 0, lcMsgBase = 0, lcDevice = 0, lcPktRate = 0;
  uint32_t lcPktData = 0, lcPktMode = 0, lcMoveMask = 0, lcBtnDnMask = 0, lcBtnUpMask = 0;
  int32_t lcInOrgX = 0, lcInOrgY = 0, lcInOrgZ = 0, lcInExtX = 0, lcInExtY = 0, lcInExtZ = 0;
  int32_t lcOutOrgX = 0, lcOutOrgY = 0, lcOutOrgZ = 0, lcOutExtX = 0, lcOutExtY = 0, lcOutExtZ = 0;
  int32_t lcSensX = 0, lcSensY = 0, lcSensZ = 0;  // fixed point 16.16
  int32_t lcSysMode = 0;
  int32_t lcSysOrgX = 0, lcSysOrgY = 0, lcSysExtX = 0, lcSysExtY = 0;
  int32_t lcSysSensX = 0, lcSysSensY = 0;
};
static_assert(sizeof(TLogContextA) == 172);

struct TAxis {
  int32_t axMin = 0;
  int32_t axMax = 0;
  uint32_t axUnits = 0;
  int32_t axResolution = 0;  // fixed point 16.16
};

using TPacketEvent =
    std::function<void(TObject* Sender, uint32_t PacketSerial, HCTX Handle, const TTabletPacket& Packet)>;
using TCTXEvent = std::function<void(TObject* Sender, HCTX CTXHandle, uint32_t Flags)>;
using TProximityEvent = std::function<void(TObject* Sender, HCTX CTXHandle, bool Enter)>;
using TInfoChangedEvent =
    std::function<void(TObject* Sender, uint32_t ManagerHandle, uint16_t Category, uint16_t Index)>;

// Messages of the component, from the message base.
constexpr uint32_t WT_PACKET = 0x7FF0, WT_CTXOPEN = 0x7FF1, WT_CTXCLOSE = 0x7FF2, WT_CTXUPDATE = 0x7FF3,
                   WT_CTXOVERLAP = 0x7FF4, WT_PROXIMITY = 0x7FF5, WT_INFOCHANGE = 0x7FF6, WT_CSRCHANGE = 0x7FF7;

class TVelqWinTab : public TObject {
public:
  // Inactive. The owner must be a window (a QWindow or a widget): EInvalidCast otherwise.
  explicit TVelqWinTab(QObject* AOwner);
  ~TVelqWinTab() override;
  TVelqWinTab(const TVelqWinTab&) = delete;
  TVelqWinTab& operator=(const TVelqWinTab&) = delete;

  // Activation needs Qt's tablet input (a GUI application); without it the component stays
  // inactive quietly. Deactivating disables and closes the context and fires OnStop.
  bool Active() const { return FActive.load(); }
  void SetActive(bool Value);
  bool InProximity() const { return FInProximity.load(); }
  const TTabletPacket& CurrentPacket() const { return FPacket; }
  // The latest packet's pressure, readable from any thread.
  uint32_t CurrentPressure() const { return FPressure.load(std::memory_order_relaxed); }

  void OpenTablet(const TLogContextA& Context, bool Enable);
  void CloseTablet();
  void DefaultCTX(TLogContextA& Context);
  // The item's bytes; empty while inactive.
  std::vector<uint8_t> GetInfoAsData(uint32_t Category, uint32_t Index);
  // 1 text, 2 version "major.minor", 3 a value read by reference, other a 32-bit value; empty
  // while inactive or on any failure.
  std::string GetInfoAsString(uint32_t Category, uint32_t Index, int32_t DataType);

  TAxis Pressure();
  TLogContextA Context();
  void SetContext(const TLogContextA& Value);
  bool Enabled();
  void SetEnabled(bool Value);
  std::string WinTabId();
  std::string SpecVersion();
  std::string ImplVersion();
  int32_t NDevices();
  int32_t NCursors();
  int32_t NContexts();
  int32_t Contexts();
  int32_t PktRate();
  std::string DeviceName();
  std::string CursorName();
  std::string ExtensionName();

  // Every message of the owner passes here first (packets, context notices, proximity,
  // information and cursor changes).
  void TabletWndProc(TMessage& Message);
  // Turns a Qt tablet event into the component's messages; false for other events.
  bool HandleTabletEvent(QEvent* Event);

  TNotifyEvent OnStart;
  TNotifyEvent OnStop;
  TPacketEvent OnPacket;
  TPacketEvent OnCSRChange;
  TCTXEvent OnContextOpen;
  TCTXEvent OnContextClose;
  TCTXEvent OnContextUpdate;
  TCTXEvent OnContextOverlap;
  TProximityEvent OnProximity;
  TInfoChangedEvent OnInfoChange;

private:
  class TFilter;
  // The tablet interface this component speaks to: WinTab's calls over Qt's tablet input.
  uint32_t WTInfoA(uint32_t Category, uint32_t Index, void* Output);
  HCTX WTOpenA(QObject* Wnd, const TLogContextA& Context, bool Enable);
  bool WTClose(HCTX Ctx);
  bool WTPacket(HCTX Ctx, uint32_t Serial, TTabletPacket* Packet);
  bool WTEnable(HCTX Ctx, bool Enable);
  bool WTGetA(HCTX Ctx, TLogContextA& Context);
  bool WTSetA(HCTX Ctx, const TLogContextA& Context);
  uint32_t GetInfoValue(uint32_t Category, uint32_t Index);
  std::string GetInfoText(uint32_t Category, uint32_t Index);
  std::string GetInfoVersion(uint32_t Category, uint32_t Index);
  void Dispatch(uint32_t Msg, uintptr_t WParam, intptr_t LParam);

  std::atomic<bool> FInProximity{false};
  std::atomic<bool> FActive{false};
  QObject* FParent;  // the owner window; not owned
  TLogContextA FWorkCTX;
  TTabletPacket FPacket;
  std::atomic<uint32_t> FPressure{0};
  std::string FWinTabID;
  HCTX FCTXHandle = 0;
  std::unique_ptr<TFilter> fFilter;
  // The open context as the tablet interface keeps it.
  bool fCtxOpen = false;
  bool fCtxEnabled = false;
  TLogContextA fCtx;
  uint32_t fNextSerial = 1;
  std::deque<std::pair<uint32_t, TTabletPacket>> fQueue;  // packets not yet fetched
  uint32_t fLastCursor = 0xFFFFFFFF;
  std::string fDeviceName;
};
