// The main window's one-line commands as data: every correction, one-click, transform, filter,
// special-selection and tool command with its design name, caption, shortcut, code and what it
// still needs. The Process, Filters and Selection menus, the correction toolbar and the tool rows
// are built from this table, so that enabling a command whose routine has landed is one line:
// clearing its Needs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

class QAbstractButton;
class QWidget;
class TBitmap;
class TFormMain_Zarvo;
struct TRect;

enum class TZarvo_CommandKind : uint8_t {
  Correction,       // OpenRegulationDialog(Code)
  OneClick,         // onetouchprocess_NORMAL(Code)
  Transform,        // onetouchprocess_TRANSFORM(Code)
  TransformDialog,  // OpenTransformationdialog(Code)
  Filter,           // openfilterbrowser(Code)
  SpecialSelection, // Specialselection(Code)
  Tool              // LoadTool(Code) through the tool button Button
};

struct TZarvo_CommandRow {
  const char* Name;     // design name of the menu item (the action's object name)
  const char* Caption;
  const char* Shortcut; // "" for none
  TZarvo_CommandKind Kind;
  int32_t Code;
  const char* Menu;     // where the item goes, levels split by '|': "Process|Exposure", "Filters|Artistic"
  const char* Needs;    // nullptr when what it calls is in the program; else what it still needs
  const char* Button;   // the toolbar button that runs it too, or nullptr
};

std::span<const TZarvo_CommandRow> CommandTable();
const TZarvo_CommandRow* CommandTable_Find(const std::string& Name);

// The tooltip of a command that cannot run yet.
std::string CommandTable_NotAvailableText(const std::string& Needs);

// What the quick-fix frame offers the main window; the frame's own unit implements it.
class TZarvo_QuickFixFrameLink {
public:
  virtual ~TZarvo_QuickFixFrameLink() = default;
  virtual QWidget* Frame() = 0;
  virtual QAbstractButton* ApplyButton() = 0;
  virtual QAbstractButton* DoneButton() = 0;
  // The frame's controls ignore their change handlers while the flag is set.
  virtual void SetReadingSettings(bool Value) = 0;
  virtual void ResetParams() = 0;
  // The preview view's size and its picture (24-bit, fitted by the caller).
  virtual void PreviewSize(int32_t& Width, int32_t& Height) = 0;
  virtual void SetPreview(const TBitmap& Picture) = 0;
  // The frame's filter applied to BMP on the inclusive rectangle.
  virtual void ApplyToBMP(TBitmap& BMP, const TRect& EditRect) = 0;
};

// The dialogs the command rows open register their launchers here at start-up; while one is not
// registered its rows stay disabled and say which dialog they need.
struct TZarvo_DialogLaunchers {
  std::function<void(TFormMain_Zarvo& Main, int32_t Entry)> Corrections;
  std::function<void(TFormMain_Zarvo& Main, int32_t Entry)> Transformations;
  std::function<void(TFormMain_Zarvo& Main, int32_t FilterId)> Filters;
  std::function<std::unique_ptr<TZarvo_QuickFixFrameLink>(QWidget* Parent)> QuickFixFrame;
  // Layer > ALPHA CHANNEL (an operation index, or -12345 for the last one) and "Light Studio.."
  // (-1: the last light setup).
  std::function<void(TFormMain_Zarvo& Main, int32_t Entry)> AlphaChannel;
  std::function<void(TFormMain_Zarvo& Main, int32_t Entry)> LightStudio;
  // The "THIS COLOR" commands: the corrections dialog's source and destination colours.
  std::function<void(uint32_t Source, uint32_t Dest)> CorrectionsColors;
  // "Add Watermark": the watermark options window; its apply sets Main.OneClick_Watermark and runs
  // one-click kind 33.
  std::function<void(TFormMain_Zarvo& Main)> Watermark;
  // File > "Create Web Album..": the web album builder's window.
  std::function<void(TFormMain_Zarvo& Main)> WebGallery;
};
TZarvo_DialogLaunchers& DialogLaunchers();
