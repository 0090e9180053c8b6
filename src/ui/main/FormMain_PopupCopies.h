// The items of the display's right-click menu and of the rulers' menu that copy main-menu
// branches: "Layer Position" (Position2), "Layer Arrangement" (LayerArrangement1) and "Grid"
// (Grid2). The main window clones the branches into them when it builds its popups.
#pragma once

class QMenu;
class QWidget;

// Creates the three items (once) in the display's right-click menu PopupMenu_RightClick and the
// rulers' menu PopupMenu_Rulers of Window, creating the right-click menu when it is missing.
void Env_CreateBranchCopyTargets(QWidget* Window);
