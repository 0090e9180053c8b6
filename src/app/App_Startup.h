// The program's start-up and shut-down, owned in one place: the set-up of the program's units in
// their fixed order, the main block's numbered steps (title, single instance, folders, settings,
// engine objects, screen check, splash window, main window, wiring), the message loop, and the
// tear-down of the units in the reverse order. Nothing is created by a static initialiser.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TFormMain_Zarvo;
class TSingleInstance;

// One unit of the program with its set-up and tear-down (either may be empty).
struct TZarvo_Unit {
  std::string Name;
  std::function<void()> Initialization;
  std::function<void()> Finalization;
};

class TZarvo_Startup {
public:
  TZarvo_Startup();
  ~TZarvo_Startup();
  TZarvo_Startup(const TZarvo_Startup&) = delete;
  TZarvo_Startup& operator=(const TZarvo_Startup&) = delete;

  // Runs the whole program with its arguments (the program's own name excluded) and gives the
  // process's exit code. The application object must exist.
  int Run(const std::vector<std::string>& Arguments);

  // Every unit set-up ("init <unit>"), numbered step ("step <n>") and unit tear-down
  // ("fini <unit>"), in the order they run.
  std::function<void(const std::string& Event)> OnTrace;
  // The message loop; the application's own unless set.
  std::function<int()> RunMessageLoop;
  // The name the running copy listens on; the user's own unless set.
  std::string SingleInstanceServerName;
  // Shows the screen-size refusal (an information box unless set).
  std::function<void(const std::string& Text)> OnShowMessage;
  // The screen's size as the start-up checks it (the primary screen unless set).
  std::function<void(int& Width, int& Height)> OnScreenSize;

  // The units in their set-up order.
  const std::vector<TZarvo_Unit>& Units() const { return fUnits; }
  TFormMain_Zarvo* MainForm() const { return fMainForm.get(); }
  TSingleInstance* SingleInstance() const { return fSingleInstance.get(); }

private:
  void Trace(const std::string& Event);
  void Step(int N);
  void Units_Initialization();
  void Units_Finalization();
  void MainWindow_WireEvents();
  void MainWindow_UnwireEvents();
  void HandOver(const std::vector<std::string>& Files);
  int RunSteps(const std::vector<std::string>& Arguments);

  std::vector<TZarvo_Unit> fUnits;
  size_t fUnitsInitialized = 0;
  bool fFoldersSetUp = false;
  bool fExitRequested = false;  // SIGTERM or SIGINT came
  std::unique_ptr<TSingleInstance> fSingleInstance;
  std::unique_ptr<TFormMain_Zarvo> fMainForm;
  std::vector<std::vector<std::string>> fPendingHandOvers;
};
