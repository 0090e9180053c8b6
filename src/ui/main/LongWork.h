// Edits that can take seconds on a large picture: the work runs on a thread of its own while the
// window waits in the program's guarded wait (ProcessMessages), so it keeps painting, timers and
// background messages go on, and a later start of the program is answered; the user's input waits
// for the end, so no command starts inside another.
#pragma once

#include <functional>

// Runs Work and returns when it is done; an error of the work is raised here. The busy cursor shows
// at once and the progress window once the work has lasted half a second. Called off the main
// thread, or inside a running LongWork_Run's work, it simply runs Work.
void LongWork_Run(const std::function<void()>& Work);

// True while LongWork_Run waits for its work.
bool LongWork_Running();

// Delivers the user input that waited while a command ran to nobody: input typed for what the
// window showed then, which the command replaced (an open that makes another picture current).
// Counts as a long edit meanwhile, so a hand-over of files waits for its end. Returns true when
// something was dropped. Main thread only.
bool LongWork_DiscardHeldInput();

// The busy cursor from construction to destruction, also when an error leaves the scope: for an
// edit that has to stay on the window's thread.
struct TBusyCursor {
  TBusyCursor();
  ~TBusyCursor();
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// For tests: called on the work's thread before each work (a test makes a short edit long with it).
extern std::function<void()> LongWork_TestHook;
