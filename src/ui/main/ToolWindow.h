// The frame every floating palette of the editor shares: a borderless stay-on-top tool window with
// a caption strip of its own (painted by the main window through OnToolPaintCaption), dragged by
// that strip, rolled up to the strip and down again (the rolled state kept in the settings section
// named after the window's class), and the events through which the main window tracks the
// palette: open, close, move (the handler may change the proposed place), displace and resize.
#pragma once

#include <QPoint>
#include <QWidget>
#include <cstdint>
#include <string>

#include "editor/core/Zarvo_types.h"
#include "platform/Classes.h"

class QToolButton;
class TZarvo_ToolWindow;

// The caption strip: paints through the window's caption painter, starts drags, and a double
// click rolls the window (where the window allows it).
class TZarvo_CaptionStrip : public QWidget {
  Q_OBJECT
public:
  explicit TZarvo_CaptionStrip(TZarvo_ToolWindow* Owner);

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;

private:
  TZarvo_ToolWindow* fOwner;
};

class TZarvo_ToolWindow : public QWidget, public TObject {
  Q_OBJECT
public:
  static constexpr int32_t DesignClientWidth = 212;

  // Caption: the window's title (fTitle); DesignClientHeight: its height rolled down.
  TZarvo_ToolWindow(const std::string& Caption, int32_t DesignClientHeight, QWidget* Parent = nullptr);
  ~TZarvo_ToolWindow() override;

  // The class name: the settings section of the window and the name its events report.
  virtual std::string ClassName() const = 0;

  int32_t ClientHeight() const { return height(); }
  void SetClientHeight(int32_t Value);

  // Roll down: the stored full height comes back; roll up: only the caption strip stays. Both
  // write "rolled_down" into the class's section.
  virtual void RollTheFormDown();
  virtual void RollTheFormUp();
  // What SpeedButton_roll does.
  virtual void SpeedButton_rollClick();
  // Rolls up (or down again) to make room in the main window's column, not at the user's word: the
  // state is not written, so the next start shows the window as the user left it.
  void RollForRoom(bool Down);
  // Rolled up by RollForRoom and not rolled by the user since: it rolls down when there is room.
  bool RolledUpForRoom() const { return fRolledUpForRoom; }
  // Grows each time a tool window is shown: the window opened last has the highest.
  int64_t ShownOrder() const { return fShownOrder; }

  // The caption drag, in screen coordinates (the strip's mouse handlers call these).
  void MoveForm_MouseDown(QPoint ScreenPos);
  void MoveForm_MouseMove(QPoint ScreenPos);
  void MoveForm_MouseUp();
  // A double click on the strip clicks the roll button (the histogram window does not).
  virtual bool RollOnDoubleClick() const { return true; }

  // The height of the window rolled up.
  virtual int32_t RolledUpHeight() const;

  QWidget* Panel_FormArea = nullptr;
  QWidget* Panel_Top = nullptr;
  TZarvo_CaptionStrip* Panel_MoveForm = nullptr;
  QToolButton* SpeedButton_roll = nullptr;
  QToolButton* SpeedButton_Close = nullptr;
  // The window's own controls (below the strip).
  QWidget* Panel_Body = nullptr;

  int32_t RolledDownHeight = 0;
  QPoint fDownPoint;
  bool fmovingForm = false;
  int32_t fTitleHeight = 0;
  int32_t fTitleWidth = 0;
  std::string fTitle;
  int32_t fTitleFontSize = 8;
  // What the caption strip means to say and what it last drew of it (the same when it fits).
  std::string CaptionWhole, CaptionShown;
  bool RolledDown = true;
  // Set by the main window after creation (the look of controls re-parented at run time); kept only.
  void* AttachedSkinData = nullptr;

  TZarvoTool_DrawCaptionEvent OnToolPaintCaption;
  TZarvoOpenCloseFormEvent OnToolWindowOpen;
  TZarvoOpenCloseFormEvent OnToolWindowClose;
  TZarvoMovedFormEvent OnToolWindowMove;
  TNotifyEvent OnToolWindowDisplace;
  TNotifyEvent OnToolWindowResize;

  static constexpr int32_t CaptionStripHeight = 18;

protected:
  // Title set-up of the create handler: bold caption font, title sizes, rolled down.
  void InitTitle(bool bComputeWidth);
  // Lays out the strip, the body and (for the layers window) the bottom grip.
  virtual void LayoutFrame();
  virtual int32_t BottomGripHeight() const { return 0; }
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void WriteRolledDown(bool Value);

private:
  bool fRolledUpForRoom = false;
  bool fRollingForRoom = false;
  int64_t fShownOrder = 0;
};
