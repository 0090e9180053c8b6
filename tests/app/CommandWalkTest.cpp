// Every command the window offers either does something a user can see (the project, the display,
// the work area, the selection, a window, a dialog, a message or a word in the status bar, the
// settings, the clipboard or a check changes) or is disabled with "Not available yet" and what it
// needs. The walk triggers each enabled action of the menus, toolbars and popups with a project of
// several colours and two layers open and with none, as a user would after opening the menu that
// holds it; dialogs are closed and questions answered No.
// The same walk opens every window and dialog the program has: each is read at its opening size
// (every word whole, every entry of its lists, trees and combo boxes whole or told apart and listed
// once, file lists wide enough for a name, no control over another, no horizontal scroll bar; a
// tool window rolled up is read rolled down; so is every tab page, every filter of the filters
// dialog and every correction of the corrections dialog), each of its number boxes (those of every
// filter and correction too) gets a number past its maximum, a fraction, a minus sign, letters and
// nothing typed into it, and without a picture none shows a name of the picture that was
// closed before.
#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QWidget>
#include <QWidgetAction>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <typeinfo>

#include "AppTestEnv.h"
#include "WindowWords.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "ui/dialogs/FrmCorrections.h"
#include "ui/dialogs/FrmFilters.h"
#include "ui/main/FormMain_NotAvailable.h"
#include "ui/main/ToolWindow.h"

namespace {

// Commands the walk does not run, each with why.
const std::map<QString, const char*> kNotWalked = {
    {QStringLiteral("MenuItem_File_Exit"), "ends the program"},
};

// Commands that rightly change nothing in the state the walk gives every command (several colours,
// two layers, a rectangular selection, a current object copied from elsewhere, a work area of part
// of the picture), each with why. Whether some of them find something to do depends on what the
// commands before them left (the zoom, the memory), so they are listed, not required to be quiet.
const std::map<QString, const char*> kNoChangeHere = {
    {QStringLiteral("ActualPixels111"), "the zoom is already 100 %"},
    {QStringLiteral("RedoSelection"), "whether a selection step is left to redo depends on when the command before wrote its undo"},
    {QStringLiteral("FillHoles1"), "the selection is a rectangle: it has no gaps to fill"},
    {QStringLiteral("ReadfromMemory1"), "the selection kept in memory is the rectangle every command starts from"},
    {QStringLiteral("\"Bring to Front\" in "), "the active layer is already in front"},
    {QStringLiteral("ClearScript1"), "the batch script is already empty"},
    {QStringLiteral("GotoRodirAviraduraveHomePage1"), "the home page opens in the desktop's browser, outside the program"},
    {QStringLiteral("PickColor1"), "the pointer has not been over the picture: the colour it gives is black, the working colour"},
    {QStringLiteral("PickColorfromCurrentLayer1"),
     "no click on the picture yet: the top-left pixel of the negative layer is black, the working colour"},
};

// The same without a project.
const std::map<QString, const char*> kNoChangeWithoutProject = {
    {QStringLiteral("Paste1"), "the clipboard holds the working colour an earlier Copy of the colour menu put there"},
};

std::string Join(const std::vector<std::string>& Names) {
  std::string out;
  for (const std::string& n : Names) out += n + " ";
  return out;
}

std::string JoinLines(const std::vector<std::string>& Lines) {
  std::string out;
  for (const std::string& n : Lines) out += n + "\n";
  return out;
}

QByteArray Hash(const void* Data, size_t Size) {
  return QCryptographicHash::hash(QByteArrayView(static_cast<const char*>(Data), static_cast<qsizetype>(Size)),
                                  QCryptographicHash::Md5);
}

QByteArray HashBitmap(const TBitmap* B) {
  if (!B || B->Empty()) return {};
  return Hash(B->Bits(), static_cast<size_t>(B->RowBytes()) * B->Height());
}

QByteArray HashFolder(const std::string& Folder) {
  QCryptographicHash h(QCryptographicHash::Md5);
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(Folder, ec)) {
    if (!e.is_regular_file()) continue;
    // The name, size and time of each file: reading every file after every command is too slow.
    const auto t = std::filesystem::last_write_time(e.path(), ec).time_since_epoch().count();
    h.addData(QByteArray::fromStdString(e.path().string() + std::to_string(e.file_size(ec)) + std::to_string(t)));
  }
  return h.result();
}

// What a user could notice after a command.
struct TSeen {
  std::string Project;
  QByteArray Composite, Screen, Settings, Clipboard, Selection;
  QString Checks;
  std::set<QWidget*> Windows;
  bool operator==(const TSeen&) const = default;
};

}  // namespace

class CommandWalkTest : public AppTestEnv {
protected:
  TSeen Look(TFormMain_Zarvo& W) {
    TSeen s;
    std::ostringstream p;
    if (ProjectsShell) {
      p << ProjectsShell->Numproj() << '/' << ProjectsShell->CurProj_idx();
      if (CurProject)
        p << ' ' << CurProject->numlayers() << ' ' << CurProject->numscritte() << ' ' << CurProject->activelayer()
          << ' ' << CurProject->activestring() << ' ' << CurProject->Undo_Idx << ' ' << CurProject->FileName_Current()
          << " area " << WorkArea.Left << ',' << WorkArea.Top << ',' << WorkArea.Right << ',' << WorkArea.Bottom;
      if (CurOutput) {
        for (int32_t i = 1; i <= CurOutput->ImgLayers_HighIdx(); ++i) {
          const auto* l = CurOutput->Img_Layer(i);
          p << " L" << l->x() << ',' << l->y() << ',' << l->Visible() << ',' << l->Transp() << ',' << l->Name();
        }
        s.Composite = HashBitmap(CurOutput->Proj_BMP()) + HashBitmap(CurOutput->Back_BMP());
      }
    }
    p << " tool " << static_cast<int>(W.CurToolMode()) << " edit " << static_cast<int>(W.CurEditMode());
    s.Project = p.str();
    // The display and the caption; toolbars and menus show through the checks and enabled states.
    const QImage shot = W.Image1->grab().toImage();
    s.Project += " " + W.windowTitle().toStdString();
    s.Screen = Hash(shot.constBits(), static_cast<size_t>(shot.sizeInBytes()));
    s.Settings = HashFolder(root_ + "config") + HashFolder(root_ + "data");
    // The selection (its outline shows on the display).
    if (SelectionMask && SelectionMask->BMP())
      s.Selection = HashBitmap(SelectionMask->BMP()) + (SelectionMask->Active ? "1" : "0");
    if (const QMimeData* m = QGuiApplication::clipboard()->mimeData())
      for (const QString& f : m->formats()) s.Clipboard += f.toUtf8() + m->data(f);
    for (QAction* a : W.findChildren<QAction*>())
      if (a->isCheckable()) s.Checks += a->isChecked() ? u'1' : u'0';
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t->isVisible() && t != &W) s.Windows.insert(t);
    return s;
  }

  // Closes whatever dialog a command opened, answering No or Cancel, and counts it.
  void StartCloser() {
    closer_ = std::make_unique<QTimer>();
    closer_->setInterval(20);
    QObject::connect(closer_.get(), &QTimer::timeout, [this] {
      if (QWidget* m = QApplication::activeModalWidget()) {
        // The dialog being read stays; one that opens on its words (a message) is a word.
        if (m == inspecting_) return;
        if (!inspecting_) Inspect(m);
        m = QApplication::activeModalWidget();
        if (!m) return;
        ++dialogs_;
        if (auto* d = qobject_cast<QDialog*>(m))
          d->reject();
        else
          m->close();
      }
    });
    closer_->start();
  }

  static QString NameOf(QAction* A) {
    if (!A->objectName().isEmpty()) return A->objectName();
    const QObject* p = A->parent();
    return QStringLiteral("\"") + (A->text().isEmpty() ? A->toolTip() : A->text()) + QStringLiteral("\" in ") +
           (p ? p->objectName() : QString());
  }

  // The chosen item of a set of choices: choosing it again rightly changes nothing.
  static bool Chosen(QAction* A) { return A->isChecked() && A->actionGroup() && A->actionGroup()->isExclusive(); }
  // A toolbar's holder of a control (the control is a widget of its own, not a command).
  static bool Holder(QAction* A) { return qobject_cast<QWidgetAction*>(A) != nullptr; }

  // Runs A if it is enabled and visible; false when nothing of it could be seen.
  bool Run(TFormMain_Zarvo& W, QAction* A, QMenu* Menu) {
    const TSeen before = Look(W);
    const int dialogs = dialogs_, asks = asks_;
    const size_t messages = messages_.size();
    W.statusBar()->clearMessage();
    const std::string name = NameOf(A).toStdString();
    // ZL_WALK_TRACE=1 names each command as it runs (to find the one a crash belongs to).
    if (std::getenv("ZL_WALK_TRACE")) fprintf(stderr, "walk: %s\n", NameOf(A).toUtf8().constData());
    A->trigger();
    QApplication::processEvents();
    if (Menu) emit Menu->aboutToHide();
    const TSeen after = Look(W);
    // Windows the command opened are read, then close again.
    for (QWidget* t : after.Windows)
      if (!before.Windows.count(t)) {
        const QPointer<QWidget> opened(t);
        Inspect(t);
        if (opened) opened->close();
      }
    NoStaleNames(&W, "after " + name);
    // A word in the status bar is something seen too (the command says why it cannot act).
    const bool said = !W.statusBar()->currentMessage().isEmpty();
    W.statusBar()->clearMessage();
    return said || dialogs_ != dialogs || asks_ != asks || messages_.size() != messages || !(before == after);
  }

  // A command nothing could be seen of is silent unless it is listed as rightly quiet.
  void Judge(bool Changed, const QString& Name, std::vector<std::string>& Silent) {
    // The right-click popup's copies of the Work Area menu (named ..._Main) run right after their
    // originals, on the layers and undo steps the commands before left: whether the active layer's
    // size makes them land where the work area already is varies from run to run. Their
    // originals are judged.
    const bool copy = Name.endsWith(QStringLiteral("_Main"));
    const bool listed = copy || kNoChangeHere.count(Name) > 0 ||
                        (!CurProject && kNoChangeWithoutProject.count(Name) > 0);
    if (!Changed && !listed) Silent.push_back(Name.toStdString());
  }

  // Every action of the menu, each right after the menu opened (its opening handler prepares the
  // items, and popups fill themselves anew), then the branches below it.
  void WalkMenu(TFormMain_Zarvo& W, QMenu* M, std::set<QMenu*>& Menus, std::set<QAction*>& Seen,
                std::vector<std::string>& Silent, const std::function<void()>& Reset) {
    QPointer<QMenu> menu(M);
    for (int i = 0; menu; ++i) {
      emit menu->aboutToShow();
      QApplication::processEvents();
      if (!menu || i >= menu->actions().size()) break;
      QAction* a = menu->actions()[i];
      if (a->isSeparator()) continue;
      if (QMenu* sub = a->menu()) {
        // A branch opens only when its item is enabled.
        if (a->isEnabled() && a->isVisible() && Menus.insert(sub).second)
          WalkMenu(W, sub, Menus, Seen, Silent, Reset);
        continue;
      }
      if (!Seen.insert(a).second || kNotWalked.count(a->objectName()) || Chosen(a)) continue;
      if (!a->isEnabled() || !a->isVisible()) {
        emit menu->aboutToHide();
        continue;
      }
      const QString name = NameOf(a);
      Judge(Run(W, a, menu), name, Silent);
      Reset();
    }
  }

  // Runs every enabled, visible action of the menu bar, the popups and the toolbars once; Reset
  // brings back the starting state after a command that took it away. Returns the names of the
  // commands nothing could be seen of.
  std::vector<std::string> Walk(TFormMain_Zarvo& W, const std::function<void()>& Reset) {
    std::vector<std::string> silent;
    std::set<QMenu*> menus;
    std::set<QAction*> seen;
    std::vector<QPointer<QMenu>> tops;
    for (QAction* top : W.menuBar()->actions())
      if (top->menu()) tops.emplace_back(top->menu());
    // The popups: menus that are no item's branch.
    for (QMenu* m : W.findChildren<QMenu*>())
      if (m->menuAction()->associatedObjects().isEmpty() &&
          (m->parentWidget() == &W || m->objectName().startsWith(QStringLiteral("fPopup")) ||
           m->objectName().startsWith(QStringLiteral("PopupMenu"))))
        tops.emplace_back(m);
    for (const QPointer<QMenu>& m : tops)
      if (m && menus.insert(m).second) WalkMenu(W, m, menus, seen, silent, Reset);
    for (QToolBar* t : W.findChildren<QToolBar*>()) {
      const QList<QAction*> actions = t->actions();
      for (const QPointer<QAction> a : actions) {
        if (!a || a->isSeparator() || a->menu() || !seen.insert(a).second || kNotWalked.count(a->objectName()) ||
            Chosen(a) || Holder(a))
          continue;
        if (!a->isEnabled() || !a->isVisible()) continue;
        const QString name = NameOf(a);
        Judge(Run(W, a, nullptr), name, silent);
        Reset();
      }
    }
    return silent;
  }

  // Questions are answered No; file choosers and outside programs count as opened dialogs and are
  // cancelled; any other dialog is closed by the closer.
  void WireAnswers(TFormMain_Zarvo& W) {
    W.OnAsk = [this](const std::string&, TMsgDlgType, TMsgDlgButtons) {
      ++asks_;
      return mrNo;
    };
    // File dialogs open (counted) and are cancelled.
    W.OnChooseObjectFiles = [this](const std::string&, int32_t&, const std::string&) {
      ++dialogs_;
      return std::vector<std::string>();
    };
    W.OnChooseObjectExportFile = [this](const std::string&, int32_t&) {
      ++dialogs_;
      return std::string();
    };
    W.OnChooseOpenFiles = [this](auto&&...) {
      ++dialogs_;
      return std::vector<std::string>();
    };
    W.OnChooseSelectionFile = [this](const std::string&) {
      ++dialogs_;
      return std::string();
    };
    W.OnChooseSaveFile = [this](auto&&...) {
      ++dialogs_;
      return std::string();
    };
    // Programs the window starts (the mail program, the desktop's wallpaper tool) count as opened.
    W.OnRunProgram = [this](auto&&...) {
      ++dialogs_;
      return true;
    };
    QObject::connect(W.statusBar(), &QStatusBar::messageChanged, [this](const QString& M) {
      if (!M.isEmpty()) ++statusWords_;
    });
    StartCloser();
  }

  // A picture of several colours (four quarters inside a white frame) saved as a project of two
  // layers, the upper one a negative of the lower.
  std::string MakeRichProject(TFormMain_Zarvo& W) {
    QImage img(48, 36, QImage::Format_RGB32);
    for (int y = 0; y < 36; ++y)
      for (int x = 0; x < 48; ++x)
        img.setPixel(x, y, x < 3 || y < 3    ? qRgb(255, 255, 255)
                           : x < 24 && y < 18 ? qRgb(200, 30, 30)
                           : x < 24            ? qRgb(30, 160, 40)
                           : y < 18            ? qRgb(20, 40, 220)
                                               : qRgb(90, 90, 90));
    const std::string photo = root_ + "pictures/rich.png";
    EXPECT_TRUE(img.save(QString::fromStdString(photo)));
    Open(W, {photo});
    if (ProjectsShell->Numproj() != 1) return {};
    W.findChild<QAction*>(QStringLiteral("FromBackground1"))->trigger();
    W.findChild<QAction*>(QStringLiteral("FromBackground1"))->trigger();
    W.findChild<QAction*>(QStringLiteral("InvertColors1"))->trigger();
    const std::string project = root_ + "pictures/rich.zlp";
    W.Handle_SaveProject_AsZarvo(nullptr, project, false);
    EXPECT_TRUE(std::filesystem::exists(project));
    return project;
  }

  // Brings the rich project back when a command closed it, and gives every command something to
  // work on: a rectangular selection, a current object copied from it, and a work area of the
  // whole picture, or with PartWorkArea one that is neither the whole picture nor centred nor of
  // the picture's proportions.
  void PrepareRich(TFormMain_Zarvo& W, const std::string& Project, bool PartWorkArea) {
    if (ProjectsShell->Numproj() == 0) Open(W, {Project});
    if (!CurOutput) return;
    // The object (and the clipboard) from another part of the picture than the selection, so that
    // a copy of the selection makes a new one.
    W.WorkArea_SetRect(20, 12, 24, 20);
    W.findChild<QAction*>(QStringLiteral("SelectAll1"))->trigger();
    W.findChild<QAction*>(QStringLiteral("Copia1"))->trigger();
    W.WorkArea_SetRect(5, 4, 20, 14);
    W.findChild<QAction*>(QStringLiteral("SelectAll1"))->trigger();
    W.WorkArea_SetRect(0, 0, CurProject->Proj_Width, CurProject->Proj_Height);
    // Odd sizes: neither centred, aligned nor of the proportions of the picture or of a layer the
    // commands before may have left active (24 x 20 from the object, 20 x 14 from the selection).
    if (PartWorkArea) W.WorkArea_SetRect(1, 2, 29, 13);
    QApplication::processEvents();
    // The marching outline would make every command look as if it changed the display.
    if (W.Timer_Selections) W.Timer_Selections->stop();
  }

  // What the program said anywhere: messages, questions, dialogs, words in the status bar.
  size_t Said() const { return messages_.size() + asks_ + dialogs_ + statusWords_; }

  // Reads a window or dialog once at its opening size (once with a picture, once without): its
  // words, then its number boxes, then the words that typing brought.
  void Inspect(QWidget* Win) {
    const std::string key = std::string(typeid(*Win).name()) + "/" + Win->objectName().toStdString() +
                            (CurProject ? "+" : "-");
    if (!inspected_.insert(key).second) return;
    const QPointer<QWidget> win(Win), before(inspecting_);
    inspecting_ = Win;
    // A tool window rolled up (to leave room in the window's column) shows its caption alone: it is
    // read rolled down, as a user reads it after a click on its arrow, and left as it was.
    const QPointer<TZarvo_ToolWindow> tool(dynamic_cast<TZarvo_ToolWindow*>(Win));
    const bool rolledUp = tool && !tool->RolledDown, forRoom = tool && tool->RolledUpForRoom();
    if (rolledUp) {
      tool->RollTheFormDown();
      QApplication::processEvents();
    }
    if (std::getenv("ZL_WALK_TRACE")) fprintf(stderr, "reads: %s\n", key.c_str());
    const std::string where = Win->windowTitle().toStdString() + " (" + window_words::Describe(Win) +
                              (CurProject ? ", with a picture): " : ", without a picture): ");
    std::set<std::string> cut;
    typedInto_.clear();
    ReadPage(Win, where, cut);
    ReadOtherPages(Win, where, cut);
    ReadEveryChoice(Win, where, cut);
    NoStaleNames(Win, where);
    // Not past the maxima of a tool window rolled down for reading: the Layers window's sizes at
    // their largest resample a layer to tens of thousands of pixels, minutes of the walk's time.
    if (win && !rolledUp)
      for (const std::string& f : window_words::TypePastMaxima(Win, [this] { return Said(); }))
        faults_.push_back(where + f);
    if (win)
      for (const std::string& f : window_words::TypeRefused(Win, [this] { return Said(); }, &typedInto_))
        faults_.push_back(where + f);
    if (win)
      for (const std::string& c : window_words::CutWords(Win))
        if (cut.insert(c).second) faults_.push_back(where + "after typing: " + c);
    if (rolledUp && tool) {
      if (forRoom)
        tool->RollForRoom(false);
      else
        tool->RollTheFormUp();
    }
    inspecting_ = before;
  }

  // Each page of the window's tab widgets a user can turn to, read as the opening page is, then
  // the page the window opened on again.
  void ReadOtherPages(QWidget* Win, const std::string& Where, std::set<std::string>& Cut) {
    const QPointer<QWidget> win(Win);
    for (const QPointer<QTabWidget> tabs : Win->findChildren<QTabWidget*>()) {
      if (!win || !tabs || !tabs->isVisible() || tabs->window() != Win) continue;
      const int opened = tabs->currentIndex();
      for (int i = 0; i < tabs->count(); ++i) {
        if (!win || !tabs) break;
        if (i == opened || !tabs->isTabEnabled(i) || !tabs->isTabVisible(i)) continue;
        tabs->setCurrentIndex(i);
        QApplication::processEvents();
        if (!win || !tabs) break;
        ReadPage(Win, Where + "page \"" + window_words::Plain(tabs->tabText(i)).toStdString() + "\": ", Cut);
      }
      if (tabs && tabs->currentIndex() != opened) {
        tabs->setCurrentIndex(opened);
        QApplication::processEvents();
      }
    }
  }

  // Reads the window as it shows now: its words, the controls over one another, the scroll bars.
  void ReadPage(QWidget* Win, const std::string& Where, std::set<std::string>& Cut) {
    for (const std::string& c : window_words::CutWords(Win))
      if (Cut.insert(c).second) faults_.push_back(Where + c);
    for (const std::string& o : window_words::Overlaps(Win)) faults_.push_back(Where + o);
    for (const std::string& h : window_words::HorizontalScrollBars(Win)) faults_.push_back(Where + h);
  }

  // The dialogs that show other controls for each of their choices (a filter, a correction) are
  // read with each choice a user can make, then given back the one they opened with.
  void ReadEveryChoice(QWidget* Win, const std::string& Where, std::set<std::string>& Cut) {
    if (auto* f = dynamic_cast<TFormFilters*>(Win)) {
      const QPointer<QWidget> win(Win);
      std::vector<std::pair<int32_t, QString>> ids;
      for (QTreeWidgetItemIterator it(f->TreeView1); *it; ++it)
        if (const int32_t id = (*it)->data(0, Qt::UserRole).toInt(); id >= 0 && ((*it)->flags() & Qt::ItemIsEnabled))
          ids.emplace_back(id, (*it)->text(0));
      const QTreeWidgetItem* opened = f->TreeView1->currentItem();
      const int32_t openedId = opened ? opened->data(0, Qt::UserRole).toInt() : -1;
      for (const auto& [id, name] : ids) {
        if (!win) return;
        f->SelectFilter(id);
        QApplication::processEvents();
        if (win) ReadPage(Win, Where + "filter \"" + name.toStdString() + "\": ", Cut);
        if (win) TypeIntoThisChoice(Win, Where + "filter \"" + name.toStdString() + "\": ");
        if (std::getenv("ZL_WALK_TRACE")) fprintf(stderr, "reads filter: %s\n", qPrintable(name));
      }
      if (win && openedId >= 0) f->SelectFilter(openedId);
    } else if (auto* c = dynamic_cast<TFormCorrections*>(Win)) {
      const QPointer<QWidget> win(Win);
      const QPointer<QComboBox> box(c->ComboBox1);
      const int opened = box->currentIndex();
      auto* list = qobject_cast<QStandardItemModel*>(box->model());
      for (int i = 0; box && i < box->count(); ++i) {
        if (i == opened || (list && list->item(i) && !list->item(i)->isEnabled())) continue;
        box->setCurrentIndex(i);
        QApplication::processEvents();
        if (!win || !box) return;
        ReadPage(Win, Where + "correction \"" + box->itemText(i).toStdString() + "\": ", Cut);
        if (win) TypeIntoThisChoice(Win, Where + "correction \"" + box->itemText(i).toStdString() + "\": ");
        if (std::getenv("ZL_WALK_TRACE")) fprintf(stderr, "reads correction: %s\n", qPrintable(box->itemText(i)));
      }
      if (box) box->setCurrentIndex(opened);
    }
    QApplication::processEvents();
  }

  // The number boxes a choice shows (a filter's matrix cells, a correction's boxes) get what the
  // opening page's boxes get typed, each box once.
  void TypeIntoThisChoice(QWidget* Win, const std::string& Where) {
    for (const std::string& f : window_words::TypeRefused(Win, [this] { return Said(); }, &typedInto_))
      faults_.push_back(Where + f);
  }

  // Without a picture nothing shows the names of the one closed before.
  void NoStaleNames(QWidget* Win, const std::string& Where) {
    if (CurProject || staleNames_.empty() || !Win) return;
    std::set<QString> texts = window_words::ShownTexts(Win);
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t->isVisible() && t != Win)
        for (const QString& x : window_words::ShownTexts(t)) texts.insert(x);
    for (const QString& t : texts)
      for (const QString& n : staleNames_)
        if (t.contains(n)) faults_.push_back(Where + ": shows \"" + t.toStdString() + "\" of the closed picture");
  }

  // A picture with a layer and a text layer of names found nowhere else, closed again: its names
  // must not show any more.
  void OpenAndCloseNamedPicture(TFormMain_Zarvo& W) {
    Open(W, {Picture("named.png", qRgb(40, 90, 160), 40, 30)});
    if (!CurOutput) return;
    W.findChild<QAction*>(QStringLiteral("FromBackground1"))->trigger();
    const int32_t top = CurOutput->ImgLayers_HighIdx();
    if (top >= 1) CurOutput->Img_Layer(top)->SetName("Quokkalayer");
    TZarvo_Output_Txt_Layer tl;
    tl.SetText("Wombattext");
    tl.SetFont_Name("DejaVu Sans");
    tl.SetFont_Height(8);
    TextLayer_New(&tl);
    W.Env_Layers_ShowLayerName();
    QApplication::processEvents();
    staleNames_ = {QStringLiteral("Quokkalayer"), QStringLiteral("Wombattext")};
    CloseAllUnsaved(W);
  }

  // Closes every picture, answering Yes to closing without saving.
  void CloseAllUnsaved(TFormMain_Zarvo& W) {
    const auto ask = W.OnAsk;
    W.OnAsk = [](const std::string&, TMsgDlgType, TMsgDlgButtons) { return mrYes; };
    W.findChild<QAction*>(QStringLiteral("MenuItem_File_CloseAll"))->trigger();
    QApplication::processEvents();
    W.OnAsk = ask;
    EXPECT_EQ(ProjectsShell->Numproj(), 0);
  }

  // The crop tool's panel with a picture whose work area leaves wide margins (numbers of four
  // digits), as the program and its tool windows show it.
  void InspectCropPanel(TFormMain_Zarvo& W) {
    Open(W, {Picture("wide.png", qRgb(90, 120, 60), 1600, 1200)});
    if (!CurProject) return;
    W.LoadTool(tmcrop);
    W.WorkArea_SetRect(516, 516, 568, 168);
    QApplication::processEvents();
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t->isVisible()) {
        const std::string where = t->windowTitle().toStdString() + " (crop tool, margins of 516 and more): ";
        for (const std::string& c : window_words::CutWords(t)) faults_.push_back(where + c);
        for (const std::string& o : window_words::Overlaps(t)) faults_.push_back(where + o);
      }
    if (std::getenv("ZL_WALK_TRACE")) fprintf(stderr, "crop panel faults: %zu\n", faults_.size());
    CloseAllUnsaved(W);
  }

  // The text tool's dialog, opened as a user opens it: the text tool, a click on the picture.
  void InspectTextDialog(TFormMain_Zarvo& W) {
    if (!CurProject || !W.Image1) return;
    W.LoadTool(tmText);
    QApplication::processEvents();
    QTest::mouseClick(W.windowHandle(), Qt::LeftButton, Qt::NoModifier, W.Image1->mapTo(&W, W.Image1->rect().center()));
    QApplication::processEvents();
    // The dialog is modal: the closer reads it while it shows, then closes it.
    bool found = false;
    for (const std::string& k : inspected_) found = found || k.find("TFormAddText") != std::string::npos;
    EXPECT_TRUE(found) << "the text tool's dialog did not open";
    QApplication::processEvents();
  }

  std::unique_ptr<QTimer> closer_;
  int dialogs_ = 0;
  int asks_ = 0;
  size_t statusWords_ = 0;
  std::set<std::string> inspected_;
  std::vector<std::string> faults_;
  QPointer<QWidget> inspecting_;
  std::vector<QString> staleNames_;
  // The number boxes of the window being read that were typed into.
  std::set<QWidget*> typedInto_;
};

// The walk without a project and the one with a project, each in a program of its own (both in one
// run take minutes under the sanitizers).
class CommandWalkHalfTest : public CommandWalkTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CommandWalkHalfTest, EveryEnabledCommandDoesSomethingWithAProjectAndWithNone) {
  const bool withProject = GetParam();
  RunProgram([this, withProject](TFormMain_Zarvo& W) {
    WireAnswers(W);

    // No project: the commands that need a picture are disabled; the rest do something.
    // A command that made a picture (a screenshot, a new blank one) leaves none behind for the next.
    QAction* closeAll = W.findChild<QAction*>(QStringLiteral("MenuItem_File_CloseAll"));
    ASSERT_NE(closeAll, nullptr);
    auto none = [&] {
      if (ProjectsShell->Numproj() > 0) closeAll->trigger();
      QApplication::processEvents();
    };
    // A picture on the clipboard, whatever earlier tests left there: without a project, pasting it
    // as a layer is disabled (there is nothing to paste on), a new picture from it is not.
    QImage clip(6, 4, QImage::Format_RGB32);
    clip.fill(qRgb(10, 20, 30));
    QGuiApplication::clipboard()->setImage(clip);
    QApplication::processEvents();
    for (const char* n : {"PastefromClipboard1", "menu_Object_ImportClipBoard"})
      for (QAction* a : W.findChildren<QAction*>(QString::fromLatin1(n))) EXPECT_FALSE(a->isEnabled()) << n;
    if (!withProject) {
      OpenAndCloseNamedPicture(W);
      for (QWidget* t : QApplication::topLevelWidgets())
        if (t->isVisible()) Inspect(t);
      const std::vector<std::string> silent = Walk(W, none);
      EXPECT_TRUE(silent.empty()) << "without a project: " << Join(silent);
      EXPECT_TRUE(faults_.empty()) << "without a project:\n" << JoinLines(faults_);
      closer_->stop();
      return;
    }
    InspectCropPanel(W);

    // A project of several colours and two layers, with a selection, a current object and a work
    // area of part of the picture, given back after every command.
    const std::string project = MakeRichProject(W);
    ASSERT_EQ(ProjectsShell->Numproj(), 1) << Join(messages_) << " enabled " << W.isEnabled() << " "
                                           << W.Objects_ImportRunning;
    ASSERT_EQ(CurProject->numlayers(), 2);
    QGuiApplication::clipboard()->setImage(clip);
    QApplication::processEvents();
    EXPECT_TRUE(W.findChild<QAction*>(QStringLiteral("PastefromClipboard1"))->isEnabled());
    // No tool chosen either, so that choosing one is seen.
    auto reset = [&] {
      PrepareRich(W, project, true);
      if (W.CurToolMode() != tmnone) W.speedbutton_none->trigger();
    };
    reset();
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t->isVisible()) Inspect(t);
    InspectTextDialog(W);
    reset();
    const std::vector<std::string> silent = Walk(W, reset);
    EXPECT_TRUE(silent.empty()) << "with a project: " << Join(silent);
    EXPECT_TRUE(faults_.empty()) << "with a project:\n" << JoinLines(faults_);
    closer_->stop();
  });
}

INSTANTIATE_TEST_SUITE_P(BothStates, CommandWalkHalfTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return std::string(Info.param ? "WithAProject" : "WithoutAProject");
                         });

// Every key of the window, pressed as a person presses it, with a project that gives each command
// something to work on: a picture of several colours, two layers, a selection and a current
// object. A key whose command is disabled, or that changes nothing a user could see, is a silent
// key.
TEST_F(CommandWalkTest, EveryShortcutDoesSomethingWithAProject) {
  // Keys whose command rightly does nothing visible in this state, each with why.
  const std::map<QString, const char*> kQuietKeys = {
      {QStringLiteral("MenuItem_File_Exit"), "ends the program"},
      {QStringLiteral("Redo2"), "nothing was undone before the key"},
      {QStringLiteral("Undo2"), "a project just opened has nothing to undo"},
      {QStringLiteral("ActualPixels111"), "the zoom is already 100 %"},
  };
  RunProgram([&](TFormMain_Zarvo& W) {
    WireAnswers(W);

    const std::string project = MakeRichProject(W);
    ASSERT_EQ(ProjectsShell->Numproj(), 1);
    auto prepare = [&] { PrepareRich(W, project, false); };
    prepare();
    W.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));

    std::vector<std::pair<QKeySequence, QAction*>> keys;
    std::set<QString> taken;
    for (QAction* a : W.findChildren<QAction*>()) {
      if (a->shortcutContext() != Qt::WindowShortcut) continue;
      for (const QKeySequence& k : a->shortcuts())
        if (!k.isEmpty() && taken.insert(k.toString()).second) keys.emplace_back(k, a);
    }
    ASSERT_GT(keys.size(), 20u);
    std::vector<std::string> silent;
    for (const auto& [key, action] : keys) {
      const QString name = NameOf(action);
      if (kQuietKeys.count(action->objectName())) continue;
      if (std::getenv("ZL_WALK_TRACE")) fprintf(stderr, "key: %s %s\n", qPrintable(key.toString()), qPrintable(name));
      const TSeen before = Look(W);
      const int dialogs = dialogs_, asks = asks_;
      const size_t messages = messages_.size();
      const QString status = W.statusBar()->currentMessage();
      // The keys reach the main window only while it is the active one.
      W.activateWindow();
      if (!QTest::qWaitForWindowActive(&W, 3000)) {
        silent.push_back((key.toString() + " " + name + " (the window could not be made active)").toStdString());
        continue;
      }
      if (W.Image1) W.Image1->setFocus();
      if (W.Timer_Selections) W.Timer_Selections->stop();
      QTest::keySequence(&W, key);
      QApplication::processEvents();
      const TSeen after = Look(W);
      for (QWidget* t : after.Windows)
        if (!before.Windows.count(t)) t->close();
      const bool seen = dialogs_ != dialogs || asks_ != asks || messages_.size() != messages || !(before == after) ||
                        W.statusBar()->currentMessage() != status;
      if (!seen) silent.push_back((key.toString() + " " + name).toStdString());
      W.statusBar()->clearMessage();
      prepare();
    }
    EXPECT_TRUE(silent.empty()) << "silent keys: " << Join(silent);
    closer_->stop();
  });
}

// Each listed command, button and option is disabled and says what it waits for.
TEST_F(CommandWalkTest, UnbuiltCommandsAreDisabledWithTheirReason) {
  RunProgram([this](TFormMain_Zarvo& W) {
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) Open(W, {Picture("listed.png", qRgb(10, 20, 30))});
      for (const TZarvo_NotAvailableRow& row : NotAvailableList()) {
        if (row.StillMissing && !row.StillMissing(&W)) continue;
        QObject* o = W.findChild<QObject*>(QString::fromLatin1(row.Name));
        for (QWidget* top : QApplication::topLevelWidgets())
          if (!o) o = top->findChild<QObject*>(QString::fromLatin1(row.Name));
        ASSERT_NE(o, nullptr) << row.Name;
        const QString tip = QStringLiteral("Not available yet: needs ") + QString::fromLatin1(row.Needs);
        if (auto* a = qobject_cast<QAction*>(o)) {
          EXPECT_FALSE(a->isEnabled()) << row.Name;
          EXPECT_EQ(a->toolTip(), tip) << row.Name;
        } else if (auto* w = qobject_cast<QWidget*>(o)) {
          EXPECT_FALSE(w->isEnabled()) << row.Name;
          EXPECT_EQ(w->toolTip(), tip) << row.Name;
        }
      }
    }
  });
}
