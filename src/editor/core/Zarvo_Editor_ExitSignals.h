// Ending the program on SIGTERM or SIGINT the same way as closing it: the signal handler only
// writes to a pipe, and the Qt event loop reads it and calls the handler, so the working folder
// and the settings are dealt with by the ordinary shut-down rather than inside a signal handler.
#pragma once

#include <functional>

// Installs the handlers for SIGTERM and SIGINT; OnSignal runs on the thread of the event loop
// that is current when this is called (once per signal received). Installing again replaces
// OnSignal. Returns false when the pipe or the handlers could not be set up.
bool ExitSignals_Install(std::function<void()> OnSignal);
// Puts the previous handlers back and closes the pipe.
void ExitSignals_Uninstall();
