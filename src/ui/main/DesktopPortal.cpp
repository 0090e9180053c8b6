/*
 * Asks the freedesktop portal over D-Bus to let the user pick a colour from the screen. Start
 * subscribes to the request's Response signal and then sends PickColor; a true result means the
 * request was accepted, not that a colour is known. The colour arrives later in Response, which
 * decodes it and hands it to fDone.
 */
#include "DesktopPortal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Clamps before scaling, so 1.2 gives 255; 0.5 becomes 127.5 and rounds to 128.
uint8_t Channel(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

}  // namespace

TDesktopPortalPick::TDesktopPortalPick(TDoneEvent Done, QObject* Parent) : QObject(Parent), fDone(std::move(Done)) {}

bool TDesktopPortalPick::ColorFromResults(uint Response, const QVariantMap& Results, TColor& Color) {
  if (Response != 0) return false;
  const QVariant v = Results.value(QStringLiteral("color"));
  if (!v.canConvert<QDBusArgument>()) return false;
  const QDBusArgument arg = v.value<QDBusArgument>();
  if (arg.currentType() != QDBusArgument::StructureType) return false;
  double r = -1, g = -1, b = -1;
  arg.beginStructure();
  arg >> r >> g >> b;
  arg.endStructure();
  // Written as a negation so that NaN, which fails every comparison, is refused too. Values above
  // 1 pass and are clamped by Channel.
  if (!(r >= 0 && g >= 0 && b >= 0)) return false;
  Color = RGB(Channel(r), Channel(g), Channel(b));
  return true;
}

bool TDesktopPortalPick::Start() { return Start(QDBusConnection::sessionBus()); }

void TDesktopPortalPick::Listen(bool On) {
  const QString iface = QStringLiteral("org.freedesktop.portal.Request"), name = QStringLiteral("Response");
  if (On)
    fBus.connect(kService, fRequestPath, iface, name, this, SLOT(Response(uint, QVariantMap)));
  else
    fBus.disconnect(kService, fRequestPath, iface, name, this, SLOT(Response(uint, QVariantMap)));
}

bool TDesktopPortalPick::Start(const QDBusConnection& Bus) {
  fBus = Bus;
  if (!fBus.isConnected() || !fBus.interface() || !fBus.interface()->isServiceRegistered(kService)) return false;
  // The request's path is known before the call (sender and token), so the answer cannot be missed.
  const QString token = QStringLiteral("zl%1").arg(QRandomGenerator::global()->generate());
  // The bus name loses its colon and its dots become underscores: ":1.42" gives "1_42" in the
  // path.
  QString sender = fBus.baseService().mid(1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  fRequestPath = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
  Listen(true);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.portal.Screenshot"),
                                                     QStringLiteral("PickColor"));
  QVariantMap options;
  options.insert(QStringLiteral("handle_token"), token);
  call << QString() << options;
  // Waits at most five seconds, with the interface still handling events, for the request's handle
  // and not for the user's choice.
  const QDBusMessage reply = fBus.call(call, QDBus::BlockWithGui, 5000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    Listen(false);
    return false;
  }
  // An older portal answers with a path of its own choosing.
  const QString path = reply.arguments().constFirst().value<QDBusObjectPath>().path();
  if (!path.isEmpty() && path != fRequestPath) {
    // Listen uses fRequestPath both to connect and to disconnect, so the old subscription must go
    // before the path changes.
    Listen(false);
    fRequestPath = path;
    Listen(true);
  }
  return true;
}

void TDesktopPortalPick::Response(uint Code, const QVariantMap& Results) {
  if (fAnswered) return;
  // Set before fDone runs, so a repeated signal cannot report twice. On failure fDone receives
  // false and colour 0.
  fAnswered = true;
  TColor c = 0;
  const bool ok = ColorFromResults(Code, Results, c);
  if (fDone) fDone(ok, c);
}
