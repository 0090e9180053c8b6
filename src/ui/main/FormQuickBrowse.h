// The quick picture browser: a floating picker of textures, brushes, patterns, gradients or any
// picture from one folder, shown as thumbnails; for brushes it also edits the default brush's
// hardness and dithering, for patterns the pattern scale, size adaptation and inversion.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Classes.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTabBar;
class QToolButton;
class TLSlider;

enum tzarvo_picbrowserkind_ui { qbkgeneral, qbkTexture, qbkBrushes, qbkPattern, qbkGradients };

// What the browser needs of its thumbnail list; the thumbnails browser control answers it
// (QuickBrowse_Thumbs.cpp).
class TQuickBrowseThumbs {
public:
  virtual ~TQuickBrowseThumbs() = default;
  virtual QWidget* Widget() = 0;
  // Lists the pictures of Folder (ends with "/") that match the file filter ("*.*", "*.gdt").
  virtual void Browse(const std::string& Folder, const std::string& Filter) = 0;
  virtual void Clear() = 0;
  virtual void StopBrowsing() = 0;
  // The file list is read again; the selection stays where it can.
  virtual void Refresh() = 0;
  virtual void GotoFile(const std::string& FileName) = 0;
  virtual void SetShowCaptions(bool Value) = 0;
  virtual std::string SelectedFile() const = 0;
  virtual int32_t Count() const = 0;
  // A thumbnail was clicked (its file is SelectedFile()).
  std::function<void()> OnThumbClick;
};
std::unique_ptr<TQuickBrowseThumbs> QuickBrowse_CreateThumbs(QWidget* Parent);

class TFormQuickBrowse : public QWidget, public TObject {
  Q_OBJECT
public:
  explicit TFormQuickBrowse(QWidget* Parent = nullptr);
  ~TFormQuickBrowse() override;

  tzarvo_picbrowserkind_ui fpicbrowserKind = qbkgeneral;
  const std::string& CurrentFolder() const { return fCurrentFolder; }
  // Adds the trailing "/" and shows the folder; browsing starts when the folder changed.
  void SetCurrentFolder(const std::string& Value);
  // Fills the panels for the kind (brush tab, pattern panel) from the brush and pattern settings.
  void PrepareForKind();
  void TabChanged(int32_t Index);
  // The folder query; on OK the thumbnails are cleared and the new folder browsed.
  void ChooseFolder();

  TQuickBrowseThumbs* ThumbsBrowser1() const { return fThumbs.get(); }
  TNotifyEvent fOnClosePressed;
  // Raised with the browser as sender for a thumbnail click, with TabSender() for a brush tab change.
  TNotifyEvent fOnPictureSelected;
  TObject* TabSender() { return &fTabSender; }

  QTabBar* TabControl_Brushes = nullptr;
  QWidget* Panel_DefaultBrush = nullptr;
  QLabel* Pixo_Brush = nullptr;
  TLSlider* Slider_Hardness = nullptr;
  TLSlider* Slider_Dithering = nullptr;
  QWidget* Panel_Browsing = nullptr;
  QLabel* Label_Folder = nullptr;
  QToolButton* Button_Folder = nullptr;
  QWidget* Panel_PatternSize = nullptr;
  TLSlider* Slider_PatternScale = nullptr;
  QCheckBox* CheckBox_Adapt = nullptr;
  QCheckBox* CheckBox_Invert = nullptr;
  QPushButton* Button_Close = nullptr;
  // Answers the folder query in place of the dialog (tests); empty: the folder dialog.
  std::function<bool(std::string& Folder)> OnChooseFolder;

  // Moves the window, keeping its top-left corner near Pt, so that all of it is on Pt's screen.
  void KeepOnScreen(QPoint Pt);

protected:
  void closeEvent(QCloseEvent* Event) override;
  // The size settles after the window is shown (its browser's layout): it stays whole on screen.
  void resizeEvent(QResizeEvent* Event) override;

private:
  void DrawBrushPreview();
  std::string fCurrentFolder;
  std::unique_ptr<TQuickBrowseThumbs> fThumbs;
  bool fReading = false;
  TObject fTabSender;
};

extern QPointer<TFormQuickBrowse> FormQuickBrowse;
// Creates or reuses the browser for a kind and folder, connects its events and shows it with its
// top-left corner at Pt (screen coordinates).
TFormQuickBrowse* QuickBrowse_Open(tzarvo_picbrowserkind_ui Kind, const std::string& Folder, QPoint Pt,
                                   TNotifyEvent OnPictureSelected, TNotifyEvent OnClose);
