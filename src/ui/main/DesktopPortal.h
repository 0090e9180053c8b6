// The desktop portal's colour pick (org.freedesktop.portal.Screenshot.PickColor): on Wayland a
// program cannot read the screen, so the desktop lets the user pick and answers with the colour.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

#include "platform/Graphics.h"

class TDesktopPortalPick : public QObject {
  Q_OBJECT
public:
  // Done gets true and the colour, or false when the user cancelled or the portal failed.
  using TDoneEvent = std::function<void(bool Ok, TColor Color)>;
  explicit TDesktopPortalPick(TDoneEvent Done, QObject* Parent = nullptr);
  // Asks the portal on the bus (the session bus by default); false (and Done is never called) when
  // there is none.
  bool Start();
  bool Start(const QDBusConnection& Bus);
  // The colour of a portal answer: response 0 and a "color" of three doubles 0..1.
  static bool ColorFromResults(uint Response, const QVariantMap& Results, TColor& Color);

private slots:
  void Response(uint Code, const QVariantMap& Results);

private:
  void Listen(bool On);
  TDoneEvent fDone;
  QDBusConnection fBus{QString()};
  QString fRequestPath;
  bool fAnswered = false;
};
