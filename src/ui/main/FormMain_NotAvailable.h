// The one list of the commands, tool buttons and options whose routine (engine, dialog or window)
// has not landed yet. Each is shown disabled with the tooltip "Not available yet: needs ..." in a
// user's words; whoever lands the routine removes its row in the same change. The command table's
// own rows say the same through their Needs column.
#pragma once

#include <span>

class QWidget;

struct TZarvo_NotAvailableRow {
  const char* Name;   // object name of the action or widget (searched in the main window and its children)
  const char* Needs;  // what it waits for, in a user's words
  // Set for a row that waits for another share's item: false once that item exists.
  bool (*StillMissing)(QWidget* Window) = nullptr;
};

std::span<const TZarvo_NotAvailableRow> NotAvailableList();

// The commands that need a picture: disabled while no project is open.
std::span<const char* const> NeedsPictureList();

// Disables every listed item of Window that is still missing and gives it its tooltip, and the
// commands that need a picture while no project is open; both stay disabled when a menu's opening
// handler would enable them. The correction toolbar is hidden while it holds no button. Runs
// after everything that enables commands wholesale (creation, a project opening or the last one
// closing).
void Env_ApplyNotAvailable(QWidget* Window);
