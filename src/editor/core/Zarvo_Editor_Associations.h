// Ties the program to the desktop: the "Macros" request queue, which collects execute requests
// sent to the running program until someone subscribes to them, and the file associations that
// make pictures open with the program. On this desktop an association is the program's desktop
// entry (a .desktop file whose Exec line runs the program with the files) and a default-application
// line per MIME type in the user's mimeapps.list, both in the user's own XDG folders.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Classes.h"

// The subscriber of the request queue: receives the queued requests, one a line.
using TMacroEvent = std::function<void(TObject* Sender, TStringList& Msg)>;

class TDDEHandler : public TObject {
public:
  TDDEHandler();
  ~TDDEHandler() override;
  TDDEHandler(const TDDEHandler&) = delete;
  TDDEHandler& operator=(const TDDEHandler&) = delete;

  // Stores the subscriber and hands it at once whatever was queued before it existed.
  void SetOnExecuteMacro(TMacroEvent Value);
  // The conversation's name: "Macros".
  const std::string& Name() const { return fName; }

  // An execute request with its lines: each line is queued (split at "][", see QueueMacroLine),
  // then the queue goes to the subscriber when there is one. Without a subscriber the requests stay.
  void HandleExecuteMacro(const TStringList& Lines);
  const TStringList& Queue() const { return *FQueue; }

private:
  // While the line holds "][", the part up to and including that "]" is queued trimmed and cut
  // off; what remains is queued as it is.
  void QueueMacroLine(std::string Line);
  void DeliverQueue();

  std::string fName;
  std::unique_ptr<TStringList> FQueue;
  TMacroEvent FExecuteMacro;
};

// The program's one handler, from Associations_Initialization to Associations_Finalization.
extern TDDEHandler* DDEHandler;
void Associations_Initialization();
void Associations_Finalization();

// Adds ".gif" and ".tiff" to the associations the main window writes; set by the start-up.
extern bool Assoc_GIFEnabled;

// The name of the program's desktop entry, also the name of the installed one.
inline constexpr const char* Assoc_DesktopFileName = "zarvo-lumigrafter.desktop";

// One argument of a desktop entry's Exec line: always in double quotes, with the quote, the
// backquote, the dollar and the backslash escaped by a backslash; then every backslash doubled and
// "%" written "%%" as the entry's string rules want. A path with blanks or quotes thus reaches the
// program as one argument.
std::string Assoc_DesktopExecArgument(const std::string& Arg);
// The MIME type a picture extension (with its dot, any case) is known by; empty when none.
std::string Assoc_MimeTypeOfExtension(const std::string& Extension);
// The text of the program's desktop entry for the program file ProgramFile: the program's name,
// its icon, the Exec line (the quoted program path and "%F") and every MIME type it opens.
std::string Assoc_DesktopEntryText(const std::string& ProgramFile);
// Where the user's desktop entry and default applications live.
std::string Assoc_UserDesktopFile();   // $XDG_DATA_HOME/applications/zarvo-lumigrafter.desktop
std::string Assoc_UserMimeAppsFile();  // $XDG_CONFIG_HOME/mimeapps.list

// Associates an extension with the program for the current user ("%1" in double quotes as the
// parameters). ProgID, Description and Verb are kept for the callers' sake: this desktop has one
// entry for all the program's file types and always opens.
void Reg_AssociateFileType(const std::string& Extension, const std::string& ProgID,
                           const std::string& Description, const std::string& Verb);
// Builds the command (program path, a blank, the parameters or "%1" in double quotes) and writes it.
void Assoc_Register(const std::string& Extension, const std::string& ProgID, const std::string& Description,
                    const std::string& Parameters, const std::string& Verb);
// Writes the user's desktop entry (replaced whole) and makes it the default application of the
// extension's MIME type; a part that cannot be written is skipped without a message. The desktop
// is told that associations changed in every case. Command and Verb are not used: the Exec line
// is always built from the program path.
void Assoc_WriteKeys(const std::string& Extension, const std::string& ProgID, const std::string& Description,
                     const std::string& Command, const std::string& Verb);
// The main window's file-associations command: every picture extension with its ProgID, in order
// (".gif" and ".tiff" only while Assoc_GIFEnabled is set).
void Assoc_AssociateAllPictureTypes();
