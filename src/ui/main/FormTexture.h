// The textures window: the floating palette of the texture library. It shows the current texture
// with a marker of its offset, picks a category and a texture (through the quick browser), and
// edits how the texture is applied: scale, offset, blend mode, inversion and colouring. Every
// setting lives in the library; the window writes changes into it and follows its change events.
#pragma once

#include <QPointer>
#include <functional>
#include <string>

#include "ToolWindow.h"
#include "platform/Graphics.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TLSlider;

// The texture with its offset marker: a line from beyond the top-left corner to the offset point,
// whose end is dragged. Coordinates are the picture's.
class TTextureOffsetView : public QWidget {
  Q_OBJECT
public:
  explicit TTextureOffsetView(QWidget* Parent);
  void SetPicture(const QImage& Img);
  const QImage& Picture() const { return fImg; }
  void SetLineEnd(QPoint P);
  QPoint LineEnd() const { return fEnd; }
  // Picture point under a widget point.
  QPoint ToPicture(QPoint P) const;
  QPoint ToWidget(QPoint P) const;
  // The marker moved (drag in progress).
  std::function<void()> OnObjectChange;
  std::function<void()> OnMouseUp;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

private:
  double Scale() const;
  QImage fImg;
  QPoint fEnd;
  bool fDragging = false;
};

// A colour box that opens the colour dialog on a click.
class TColorBox : public QWidget {
  Q_OBJECT
public:
  explicit TColorBox(QWidget* Parent);
  TColor Color() const { return fColor; }
  void SetColor(TColor C);
  std::function<void()> OnChange;
  // Answers the colour dialog (tests); empty: the dialog.
  std::function<bool(TColor& C)> OnPick;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

private:
  TColor fColor = 0;
};

class TFormTexture : public TZarvo_ToolWindow {
  Q_OBJECT
public:
  static constexpr int32_t DesignClientHeight = 330;
  explicit TFormTexture(QWidget* Parent = nullptr);
  ~TFormTexture() override;
  std::string ClassName() const override { return "TFormTexture"; }

  // The library's change event.
  void Handle_TextureChanged(bool ChangedDirs, bool ChangedTexture_List, bool ChangedTexture_Idx,
                             bool ChangedTexture_Props);
  void RefreshProperties();
  void ShowTexture();
  void OpenTextureChooser();
  void AddCategory();
  void LoadCategoryFolder();
  void SaveProjectAsTexture();
  void QueryScale();
  void ShowSizePreview();
  // The view's mouse release: sets the offset after a drag, else opens the chooser.
  void Image_TextureMouseUp();

  QComboBox* ComboBox1 = nullptr;
  QPushButton* Button_AddCategory = nullptr;
  QPushButton* Button_LoadCategoryFolder = nullptr;
  QPushButton* Button_LoadTexture = nullptr;
  QPushButton* Button_SaveTexture = nullptr;
  TTextureOffsetView* Image_Texture = nullptr;
  QLabel* Label_Scale = nullptr;
  TLSlider* Slider_TextureScaling = nullptr;
  QCheckBox* CheckBox_TextureInverted = nullptr;
  QWidget* Panel_Color = nullptr;
  QCheckBox* CheckBox_TextureColored = nullptr;
  TColorBox* Shape_TextureColor = nullptr;
  QComboBox* ComboBox_BlendMode = nullptr;
  QLabel* Panel_TopText = nullptr;

  bool fReadingSettings = false;
  bool fImage_Texture_ChangingShiftPos = false;
  bool SelectingTexture = false;

  // What the window asks of the main window and the user; tests answer them.
  std::function<TBitmap*()> OnGetCompositeBMP;   // the project's composite picture, or null
  std::function<double()> OnGetZoom;             // the display zoom
  std::function<void(const std::string& Msg)> OnMessage;  // a message to the user
  std::function<bool(std::string& Name)> OnQueryCategoryName;
  std::function<bool(std::string& Folder)> OnQueryFolder;
  std::function<bool(std::string& FileName)> OnQuerySaveFile;
  std::function<bool(double& Value)> OnQueryScale;

protected:
  void hideEvent(QHideEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void ShowMessageText(const std::string& Msg);
};

extern QPointer<TFormTexture> FormTexture;
