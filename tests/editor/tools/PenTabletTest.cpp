/*
 * Feeds hand-made Qt tablet events to a TVelqWinTab and checks the packets, callbacks and state
 * that come out. Proximity events go to the application object, moves and presses to the window
 * the tablet was built on. sendEvent runs the receivers before it returns, so the expectations can
 * follow at once without an event loop. A QWindow needs a QGuiApplication, so one must exist
 * before the fixture is built.
 */
#include <QCoreApplication>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include "Qk_WinTab.h"

namespace {

class PenTabletTest : public ::testing::Test {
protected:
  PenTabletTest()
      : pen_("test pen", 77, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
             QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3) {}
  // Kind picks the sending device as well, so an eraser event also carries another device name and
  // id. The left button is reported as held for moves too, which is why even the first move yields
  // a packet with button bit 0 set.
  void Send(QObject* To, QEvent::Type Type, double Pressure, QPointingDevice::PointerType Kind) {
    QPointingDevice* dev = Kind == QPointingDevice::PointerType::Eraser ? &eraser_ : &pen_;
    // Local point first, then the global one, whose fractions make rounding visible; 30.0 is the
    // rotation in degrees.
    QTabletEvent e(Type, dev, QPointF(5, 6), QPointF(105.4, 206.6), Pressure, 0.0f, 0.0f, 0.0f, 30.0, 0.0f,
                   Qt::NoModifier, Qt::LeftButton, Qt::LeftButton);
    QCoreApplication::sendEvent(To, &e);
  }
  QWindow window_;
  QPointingDevice pen_;
  QPointingDevice eraser_{"test eraser", 78, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Eraser,
                          QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3};
};

TEST_F(PenTabletTest, InactiveTabletAnswersAsWithoutALibrary) {
  QObject notAWindow;
  // The owner has to be a window: a plain QObject is refused in the constructor.
  EXPECT_THROW(TVelqWinTab bad(&notAWindow), EInvalidCast);
  TVelqWinTab tab(&window_);
  EXPECT_FALSE(tab.Active());
  EXPECT_EQ(tab.WinTabId(), "No active Tablet found");
  EXPECT_EQ(tab.DeviceName(), "No active Tablet found");
  EXPECT_EQ(tab.SpecVersion(), "0");
  EXPECT_EQ(tab.NDevices(), 0);
  EXPECT_FALSE(tab.Enabled());
  EXPECT_TRUE(tab.GetInfoAsData(1, 1).empty());
  int stops = 0;
  tab.OnStop = [&](TObject*) { ++stops; };
  tab.SetActive(false);  // deactivating an inactive tablet still reports the stop
  EXPECT_EQ(stops, 1);
  Send(&window_, QEvent::TabletMove, 0.5, QPointingDevice::PointerType::Pen);
  EXPECT_EQ(tab.CurrentPressure(), 0u);  // no filter without activation
}

TEST_F(PenTabletTest, ActivationOpensTheContextOnce) {
  TVelqWinTab tab(&window_);
  int starts = 0, opens = 0;
  tab.OnStart = [&](TObject*) { ++starts; };
  tab.OnContextOpen = [&](TObject*, HCTX, uint32_t) { ++opens; };
  tab.SetActive(true);
  // The repeated activation must do nothing, so both counters stay at 1.
  tab.SetActive(true);
  ASSERT_TRUE(tab.Active());
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(opens, 1);
  EXPECT_TRUE(tab.Enabled());
  EXPECT_EQ(tab.SpecVersion(), "1.4");
  EXPECT_EQ(tab.Pressure().axMax, 1023);
  const TLogContextA c = tab.Context();
  EXPECT_EQ(c.lcMsgBase, 0x7FF0u);
  EXPECT_EQ(c.lcPktData, 0x3DE3u);
  // Bits 0, 2 and 3 must all be set; the other option bits are left open.
  EXPECT_EQ(c.lcOptions & 0x0Du, 0x0Du);
  EXPECT_EQ(c.lcBtnDnMask, 255u);
  EXPECT_EQ(tab.Contexts(), 1);
  int closes = 0;
  tab.OnContextClose = [&](TObject*, HCTX, uint32_t) { ++closes; };
  tab.SetActive(false);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(tab.Active());
}

TEST_F(PenTabletTest, SyntheticEventsFillPacketsAndProximity) {
  TVelqWinTab tab(&window_);
  tab.SetActive(true);
  std::vector<bool> prox;
  std::vector<TTabletPacket> packets;
  int cursorChanges = 0;
  tab.OnProximity = [&](TObject*, HCTX, bool enter) { prox.push_back(enter); };
  tab.OnPacket = [&](TObject*, uint32_t, HCTX, const TTabletPacket& p) { packets.push_back(p); };
  tab.OnCSRChange = [&](TObject*, uint32_t, HCTX, const TTabletPacket&) { ++cursorChanges; };

  Send(QCoreApplication::instance(), QEvent::TabletEnterProximity, 0, QPointingDevice::PointerType::Pen);
  EXPECT_TRUE(tab.InProximity());
  Send(&window_, QEvent::TabletMove, 0.5, QPointingDevice::PointerType::Pen);
  Send(&window_, QEvent::TabletPress, 1.0, QPointingDevice::PointerType::Pen);
  Send(&window_, QEvent::TabletMove, 0.25, QPointingDevice::PointerType::Eraser);
  // The proximity event adds no packet, and the indexing below needs all three.
  ASSERT_EQ(packets.size(), 3u);
  // 0.5 x 1023 = 511.5, rounded up.
  EXPECT_EQ(packets[0].pkPressure, 512u);  // 0.5 of 0..1023
  EXPECT_EQ(packets[1].pkPressure, 1023u);
  EXPECT_EQ(packets[0].pkCursor, 1u);
  EXPECT_EQ(packets[2].pkCursor, 2u);
  EXPECT_EQ(packets[2].pkStatus & 0x10u, 0x10u);
  // The packet takes the global point, not the local (5, 6): 105.4 becomes 105 and 206.6 becomes
  // 207.
  EXPECT_EQ(packets[0].pkPosition.x, 105);
  EXPECT_EQ(packets[0].pkPosition.y, 207);
  EXPECT_EQ(packets[0].pkButtons & 1, 1);
  // Angles are in tenths of a degree: no tilt gives 90 degrees as 900, and rotation 30 gives 300.
  EXPECT_EQ(packets[0].pkOrientation.orAltitude, 900);  // upright
  EXPECT_EQ(packets[0].pkOrientation.orTwist, 300);
  EXPECT_EQ(cursorChanges, 2);  // the pen, then the eraser
  // 0.25 x 1023 = 255.75, rounded to 256.
  EXPECT_EQ(tab.CurrentPressure(), 256u);
  EXPECT_EQ(tab.CurrentPacket().pkPressure, 256u);
  EXPECT_EQ(tab.CursorName(), "Eraser");
  EXPECT_EQ(tab.DeviceName(), "test eraser");

  // A packet message the tablet cannot answer changes nothing and fires nothing.
  TMessage m{WT_PACKET, 999999, 1, 0};
  tab.TabletWndProc(m);
  EXPECT_EQ(packets.size(), 3u);
  EXPECT_EQ(tab.CurrentPacket().pkPressure, 256u);

  Send(QCoreApplication::instance(), QEvent::TabletLeaveProximity, 0, QPointingDevice::PointerType::Pen);
  EXPECT_FALSE(tab.InProximity());
  // Moves and presses in between add no proximity report.
  EXPECT_EQ(prox, (std::vector<bool>{true, false}));

  tab.SetEnabled(false);  // a disabled context delivers nothing
  Send(&window_, QEvent::TabletMove, 0.1, QPointingDevice::PointerType::Pen);
  EXPECT_EQ(packets.size(), 3u);
}

}  // namespace
