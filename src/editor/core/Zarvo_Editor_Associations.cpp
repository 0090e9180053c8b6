/*
 * Queues execute requests until a subscriber takes them, and registers the program with the
 * desktop as an opener of pictures. Associations_Initialization must run before DDEHandler is
 * used; from then on request lines are split, queued and handed over in one call. An association
 * passes from Reg_AssociateFileType through Assoc_Register to Assoc_WriteKeys, which writes the
 * desktop entry, then the MIME type's lines in mimeapps.list, and last starts the desktop's update
 * tool. The text and path helpers in between only build strings.
 */
#include "Zarvo_Editor_Associations.h"

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>

#include "IniFiles.h"
#include "SystemFolders.h"

// Does not own the handler: it points at what gDDEHandler holds and is null before initialization
// and after finalization.
TDDEHandler* DDEHandler = nullptr;
bool Assoc_GIFEnabled = false;

namespace {

std::unique_ptr<TDDEHandler> gDDEHandler;

// Trim as the request lines are trimmed: every control character and blank at both ends.
std::string TrimLine(const std::string& S) {
  // The kept text is the half-open range from b to e. The casts in the loops keep bytes above 127
  // from counting as negative and being trimmed, and a line of blanks only ends with b equal to e,
  // giving an empty text.
  size_t b = 0, e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ') --e;
  return S.substr(b, e - b);
}

std::string LowerAscii(std::string S) {
  // tolower is undefined for negative values, which a plain char may hold, hence the inner cast.
  for (char& c : S) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return S;
}

// Ext is compared with a lower-cased extension, so a row must be written in lower case and with
// its dot to be found.
struct ExtMime {
  const char* Ext;
  const char* Mime;
};

// The picture extensions the associations name, with the desktop's MIME type of each.
const ExtMime kExtMimes[] = {
    {".bmp", "image/bmp"},       {".dib", "image/bmp"},          {".rle", "image/bmp"},
    {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"},        {".jpe", "image/jpeg"},
    {".jif", "image/jpeg"},      {".gif", "image/gif"},          {".tif", "image/tiff"},
    {".tiff", "image/tiff"},     {".pcx", "image/vnd.zbrush.pcx"}, {".tga", "image/x-tga"},
    {".cur", "image/x-win-bitmap"}, {".ico", "image/vnd.microsoft.icon"}, {".wmf", "image/wmf"},
    {".emf", "image/emf"},       {".png", "image/png"},
};

// Every type the program opens, for the entry's MimeType line: the pictures above, the further
// readable formats and the program's own project files.
const char* const kEntryMimeTypes[] = {
    "image/bmp", "image/jpeg", "image/gif", "image/tiff", "image/png", "image/vnd.zbrush.pcx", "image/x-tga",
    "image/x-win-bitmap", "image/vnd.microsoft.icon", "image/wmf", "image/emf", "image/vnd.adobe.photoshop",
    "image/jp2", "image/x-portable-bitmap", "image/x-portable-graymap", "image/x-portable-pixmap",
    "application/dicom", "application/x-zarvo-project", "application/x-zarvo-project-old",
};

}  // namespace

// ------------------------------------------------------------------ request queue

TDDEHandler::TDDEHandler() : fName("Macros"), FQueue(std::make_unique<TStringList>()) {}

TDDEHandler::~TDDEHandler() = default;

// The subscriber is stored before the delivery because DeliverQueue tests the stored one. Setting
// an empty function makes later requests wait in the queue again.
void TDDEHandler::SetOnExecuteMacro(TMacroEvent Value) {
  FExecuteMacro = std::move(Value);
  DeliverQueue();
}

void TDDEHandler::HandleExecuteMacro(const TStringList& Lines) {
  // All lines are queued before the one delivery, so the subscriber sees the whole request at
  // once, after anything still waiting from earlier.
  for (int32_t i = 0; i < Lines.Count(); ++i) QueueMacroLine(Lines.Strings(i));
  DeliverQueue();
}

void TDDEHandler::QueueMacroLine(std::string Line) {
  // pos is the closing bracket, so pos + 1 leaves it with the first part and the opening one with
  // the rest: "[open(a)][print(b)]" is queued as "[open(a)]" and "[print(b)]". Each pass removes
  // at least one character, so the loop ends.
  for (size_t pos = Line.find("]["); pos != std::string::npos; pos = Line.find("][")) {
    FQueue->Add(TrimLine(Line.substr(0, pos + 1)));
    Line.erase(0, pos + 1);
  }
  FQueue->Add(Line);
}

void TDDEHandler::DeliverQueue() {
  if (!FExecuteMacro || FQueue->Count() == 0) return;
  // The subscriber gets the queue itself, not a copy. It is cleared only after the call returns,
  // so if the subscriber throws, the requests stay for the next delivery.
  FExecuteMacro(this, *FQueue);
  FQueue->Clear();
}

void Associations_Initialization() {
  gDDEHandler = std::make_unique<TDDEHandler>();
  DDEHandler = gDDEHandler.get();
}

void Associations_Finalization() {
  // The public pointer is cleared first so that it never refers to a destroyed handler.
  DDEHandler = nullptr;
  gDDEHandler.reset();
}

// ------------------------------------------------------------------ desktop entry

std::string Assoc_DesktopExecArgument(const std::string& Arg) {
  // Quoting rules of the Exec key first, then the general string escapes of the entry file.
  std::string quoted = "\"";
  for (char c : Arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // This pass must come second, since it also doubles the backslashes added above. For a$b the
  // first pass gives "a\$b" and this one "a\\$b"; a single backslash in the path ends up as four,
  // and 50% becomes 50%%.
  std::string out;
  for (char c : quoted) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '%')
      out += "%%";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

std::string Assoc_MimeTypeOfExtension(const std::string& Extension) {
  const std::string e = LowerAscii(Extension);
  // An extension without a row yields an empty text, which Assoc_WriteKeys takes as the sign to
  // leave mimeapps.list alone.
  for (const ExtMime& m : kExtMimes)
    if (e == m.Ext) return m.Mime;
  return {};
}

std::string Assoc_DesktopEntryText(const std::string& ProgramFile) {
  std::string mimes;
  for (const char* m : kEntryMimeTypes) mimes += std::string(m) + ";";
  // The %F stands outside the quoted argument because it is a field code the desktop replaces with
  // the files; passed through Assoc_DesktopExecArgument it would become a literal %%F.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Zarvo Lumigrafter\n"
         "GenericName=Photo Editor\n"
         "Comment=Edit photographs and pictures in layers\n"
         "Icon=zarvo-lumigrafter\n"
         "Exec=" +
         Assoc_DesktopExecArgument(ProgramFile) +
         " %F\n"
         "Terminal=false\n"
         "Categories=Graphics;2DGraphics;RasterGraphics;\n"
         "MimeType=" +
         mimes + "\n";
}

std::string Assoc_UserDesktopFile() {
  // No separator is added, so the folder text has to end in a slash; the same holds for the
  // configuration folder below.
  return SystemFolders_DataHome() + "applications/" + Assoc_DesktopFileName;
}

std::string Assoc_UserMimeAppsFile() { return SystemFolders_ConfigHome() + "mimeapps.list"; }

// ------------------------------------------------------------------ associations

void Reg_AssociateFileType(const std::string& Extension, const std::string& ProgID,
                           const std::string& Description, const std::string& Verb) {
  Assoc_Register(Extension, ProgID, Description, "\"%1\"", Verb);
}

void Assoc_Register(const std::string& Extension, const std::string& ProgID, const std::string& Description,
                    const std::string& Parameters, const std::string& Verb) {
  const std::string command = SystemFolders_ProgramFile() + " " + (Parameters.empty() ? "\"%1\"" : Parameters);
  Assoc_WriteKeys(Extension, ProgID, Description, command, Verb);
}

void Assoc_WriteKeys(const std::string& Extension, const std::string&, const std::string&, const std::string&,
                     const std::string&) {
  namespace fs = std::filesystem;
  // With an error code, create_directories reports a system failure here instead of throwing. The
  // code is not examined: the write that follows is tried either way.
  std::error_code ec;
  const std::string entry = Assoc_UserDesktopFile();
  try {
    fs::create_directories(fs::path(entry).parent_path(), ec);
    const std::string text = Assoc_DesktopEntryText(SystemFolders_ProgramFile());
    SaveFileAtomically(entry, text.data(), static_cast<int64_t>(text.size()));
  } catch (const std::exception&) {
    // Skipped without a message, as a key that cannot be created.
  }
  const std::string mime = Assoc_MimeTypeOfExtension(Extension);
  if (!mime.empty()) {
    // A second try block of its own, so a desktop entry that could not be written does not keep
    // the defaults from being set.
    try {
      fs::create_directories(fs::path(Assoc_UserMimeAppsFile()).parent_path(), ec);
      TIniFile apps(Assoc_UserMimeAppsFile());
      apps.WriteString("Default Applications", mime, Assoc_DesktopFileName);
      // The entry joins the type's other applications, in front.
      std::string added = apps.ReadString("Added Associations", mime, "");
      const std::string own = std::string(Assoc_DesktopFileName) + ";";
      // Nothing is rewritten when the entry already leads the list. Otherwise
      // "a.desktop;zarvo-lumigrafter.desktop;b.desktop" becomes
      // "zarvo-lumigrafter.desktop;a.desktop;b.desktop;": the others keep their order, while empty
      // items and further copies of the own entry fall out.
      if (added.find(own) != 0) {
        std::string rest;
        for (size_t b = 0; b < added.size();) {
          size_t e = added.find(';', b);
          // The last item may lack its semicolon and then runs to the end of the text; b next
          // lands one past the size, which ends the loop.
          if (e == std::string::npos) e = added.size();
          const std::string item = added.substr(b, e - b);
          if (!item.empty() && item != Assoc_DesktopFileName) rest += item + ";";
          b = e + 1;
        }
        apps.WriteString("Added Associations", mime, own + rest);
      }
    } catch (const std::exception&) {
    }
  }
  // Tell the desktop, as the shell is notified of association changes; a missing tool is no fault.
  QProcess::startDetached(QStringLiteral("update-desktop-database"),
                          {QStringLiteral("-q"), QString::fromStdString(SystemFolders_DataHome() + "applications")});
}

void Assoc_AssociateAllPictureTypes() {
  const std::pair<const char*, const char*> pairs[] = {
      {".bmp", "Zarvo bmp file"}, {".jpg", "Zarvo jpg file"}, {".jpeg", "Zarvo jpg file"},
      {".jpe", "Zarvo jpg file"}, {".gif", "Zarvo gif file"}, {".jif", "Zarvo jif file"},
      {".tif", "Zarvo tif file"}, {".tiff", "Zarvo tiff file"}, {".pcx", "Zarvo pcx file"},
      {".tga", "Zarvo tga file"}, {".dib", "Zarvo dib file"}, {".rle", "Zarvo rle file"},
      {".cur", "Zarvo cur file"}, {".ico", "Zarvo ico file"}, {".wmf", "Zarvo wmf file"},
      {".emf", "Zarvo emf file"}, {".png", "Zarvo png file"},
  };
  // An extension added to this list also needs a row in kExtMimes, or it gets no default
  // application. Several share one MIME type, such as .jpg and .jpeg, and simply write the same
  // default again.
  for (const auto& [ext, progid] : pairs) {
    const std::string e = ext;
    // With the flag off, image/gif gets no default from here, while image/tiff still does through
    // .tif.
    if ((e == ".gif" || e == ".tiff") && !Assoc_GIFEnabled) continue;
    Reg_AssociateFileType(e, progid, progid, "open");
  }
}
