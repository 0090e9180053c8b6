/*
 * Adds named placeholder actions to a window's popup menus, looking each up by object name first
 * so that a repeated call adds nothing twice.
 */
#include "FormMain_PopupCopies.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace {

QAction* EnsureItem(QWidget* Window, QMenu* Menu, const char* Name, const char* Caption) {
  // The search covers the whole window, not just Menu: an action of that name elsewhere is
  // returned and not added here.
  if (auto* a = Window->findChild<QAction*>(QString::fromLatin1(Name))) return a;
  auto* a = new QAction(QString::fromLatin1(Caption), Menu);
  a->setObjectName(QString::fromLatin1(Name));
  Menu->addAction(a);
  return a;
}

}  // namespace

void Env_CreateBranchCopyTargets(QWidget* Window) {
  auto* popup = Window->findChild<QMenu*>(QStringLiteral("PopupMenu_RightClick"));
  if (!popup) {
    popup = new QMenu(Window);
    popup->setObjectName(QStringLiteral("PopupMenu_RightClick"));
  }
  // Position2 stands for the pair, which keeps a second separator out.
  if (!Window->findChild<QAction*>(QStringLiteral("Position2"))) {
    popup->addSeparator();
    EnsureItem(Window, popup, "Position2", "Layer Position");
    EnsureItem(Window, popup, "LayerArrangement1", "Layer Arrangement");
  }
  if (auto* rulers = Window->findChild<QMenu*>(QStringLiteral("PopupMenu_Rulers"))) {
    if (!Window->findChild<QAction*>(QStringLiteral("Grid2"))) {
      rulers->addSeparator();
      EnsureItem(Window, rulers, "Grid2", "Grid");
    }
  }
}
