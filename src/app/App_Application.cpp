#include "App_Application.h"

#include <QtGlobal>
#include <exception>

#include "ui/main/FormMain_Zarvo.h"

TZarvo_Application::TZarvo_Application(int& Argc, char** Argv) : QApplication(Argc, Argv) {}

bool TZarvo_Application::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (const std::exception& E) {
    if (!Application_OnException) {
      qWarning("Unhandled error: %s", E.what());
      return false;
    }
    try {
      Application_OnException(nullptr, E);
    } catch (const std::exception& LogError) {
      // The log could not be written: its error replaces the first one, and is all that is left.
      qWarning("%s (while reporting: %s)", LogError.what(), E.what());
    }
  }
  return false;
}
