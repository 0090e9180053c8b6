// One-time migrations of settings written by older versions of the program to the current
// section and value names. Each revision runs once and records the program version number under
// its name in the section "Registry Revisions"; it runs again when that record is missing or older
// than the revision.
#pragma once

// Runs the revisions Rev_0, Rev_1 and Rev_2 in order. Called at start-up before any settings are read.
void RegRevisions_Run();
