// The program's application object: an error that escapes an event handler goes to the
// application-wide handler (the error log) instead of ending the program.
#pragma once

#include <QApplication>

class TZarvo_Application : public QApplication {
  Q_OBJECT

public:
  TZarvo_Application(int& Argc, char** Argv);
  bool notify(QObject* Receiver, QEvent* Event) override;
};
