// A test program that hangs says where before it is killed: every thread's stack (gdb in batch
// mode) goes to standard error, which ctest keeps in the entry's output.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Writes a heading with Why, then the stack of every thread of process Pid (gdb; the threads'
// names and kernel wait points when gdb is missing or cannot attach). Waits for gdb at most two
// minutes.
void HangReport_Stacks(pid_t Pid, const std::string& Why);

// Processes other than this one that hold the write end of this process's standard output or error
// pipe: ctest waits for every one of them to close it before it counts the entry as ended.
std::vector<pid_t> HangReport_OutputHolders();

// One line naming a process: its number, name and command line.
std::string HangReport_ProcessLine(pid_t Pid);

// The watch over this process, started once at the start of main:
// - ZL_TEST_DEADLINE_SECONDS (set by the ctest entries, short of their TIMEOUT): when the program
//   still runs that long after its start, the stacks are written and the program ends (exit code
//   124), so a hang is named in the output before ctest kills the entry;
// - after HangWatch_TestsEnded, ZL_TEST_EXIT_SECONDS (60 unless set; 0 turns it off): a program
//   that has not ended that long after its last test writes its stacks and ends (exit code 125).
// Nothing fires while a debugger is attached.
void HangWatch_Start();
// The running test's name, for the report (copied; empty between tests).
void HangWatch_SetCurrentTest(const std::string& Name);
void HangWatch_TestsEnded();

// After the program's own teardown: waits up to ZL_TEST_OUTPUT_SECONDS (20 unless set) for the
// processes that still hold this program's output (HangReport_OutputHolders) to close it. Those
// still there are named, their stacks written, and they are ended; false then.
bool HangWatch_OutputReleased();
