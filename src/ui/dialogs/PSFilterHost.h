// The main window's plug-in host: the engine (plugins8bf) with the window that parents the
// plug-ins' dialogs. The plug-ins run in the runner process; their dialogs are theirs.
#pragma once

#include "plugins8bf/PSFilterHostEngine.h"

class QWidget;

class TPSFilterHost : public TPSFilterHostEngine {
public:
  TPSFilterHost() = default;
  QWidget* HostHandle() const { return fHostHandle; }
  void SetHostHandle(QWidget* Value) { fHostHandle = Value; }

private:
  QWidget* fHostHandle = nullptr;
};
