// The File menu's commands: new pictures (blank, clipboard, screenshot, scanner), opening pictures
// and projects, saving, printing, file information, e-mail, desktop wallpaper, closing, file
// associations, leaving, the Help commands and the window's drop targets.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "FileFilters.h"
#include "FormMain_Display.h"
#include "ZLVersion.h"
#include "FormMain_Zarvo.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxFileFormats.h"
#include "InputQueries.h"
#include "SendMail.h"
#include "browserui/ThumbsBrowser_InfoForm.h"
#include "editor/core/Zarvo_Editor_FileFormats_Defs.h"
#include "editor/core/Zarvo_Editor_Associations.h"
#include "editor/core/Zarvo_Editor_Clipboard.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_IO.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "imaging/core/PxUtils.h"
#include "ui/dialogs/FrmPrintPicture.h"
#include "FormMain_ChildForms.h"

namespace fs = std::filesystem;

namespace {

// The per-format entries of the Open dialog; the first entry (every extension the readers take) and
// the last ("All files") are added from the format registry when the dialog opens.
const char* const kOpenPictureFilter =
    "TIFF Bitmap "
    "(TIF;TIFF)|*.tif;*.tiff;*.fax;*.g3n;*.g3f|JPEG Bitmap (JPG;JPEG;JPE)|*.jpg;*.jpeg;*.jpe|PaintBrush "
    "(PCX)|*.pcx|Windows Bitmap (BMP;DIB;RLE)|*.bmp;*.dib;*.rle|Windows Icon (ICO)|*.ico|Windows Cursor "
    "(CUR)|*.cur|Portable Network Graphics (PNG)|*.png|Windows Metafile (WMF)|*.wmf|Enhanced Windows Metafile "
    "(EMF)|*.emf|Targa Bitmap (TGA)|*.tga|GIF|*.gif|JPEG2000|*.jp2|JPEG2000 code stream|*.j2k;*.jpc;*.j2c|Nikon "
    "Raw|*.nef|Canon Raw|*.crw";
// Labels and masks alternate, separated by '|'; FileFilter_ToQt converts this form before a dialog
// gets it.
const char* const kOpenProjectFilter =
    "Zarvo Projects (All Versions)|*.zlp;*.zrv|Zarvo 7 Projects|*.zlp|Zarvo 4-5-6 Projects|*.zrv";

// The extensions a mail program takes as they are; any other picture is mailed as PNG.
const char* const EmailPictureExtensions[] = {".bmp", ".jpg", ".jpeg", ".gif", ".png", ".pcx", ".tif", ".tiff"};

const std::pair<const char*, const char*> kAssociations[] = {
    {".bmp", "Zarvo bmp file"},  {".jpg", "Zarvo jpg file"},  {".jpeg", "Zarvo jpg file"}, {".jpe", "Zarvo jpg file"},
    {".gif", "Zarvo gif file"},  {".jif", "Zarvo jif file"},  {".tif", "Zarvo tif file"},  {".tiff", "Zarvo tiff file"},
    {".pcx", "Zarvo pcx file"},  {".tga", "Zarvo tga file"},  {".dib", "Zarvo dib file"},  {".rle", "Zarvo rle file"},
    {".cur", "Zarvo cur file"},  {".ico", "Zarvo ico file"},  {".wmf", "Zarvo wmf file"},  {".emf", "Zarvo emf file"},
    {".png", "Zarvo png file"}};

// False for an empty name, a folder or a path that cannot be examined; the error_code form keeps
// file system errors from throwing.
bool FileExists(const std::string& Name) {
  std::error_code ec;
  return !Name.empty() && fs::is_regular_file(Name, ec);
}

// The result ends in a separator, so a file name can be appended directly. A bare name such as
// "a.png" has no parent path and gives an empty string.
std::string FolderOf(const std::string& Name) {
  const fs::path p = fs::path(Name).parent_path();
  return p.empty() ? std::string() : AddTrailingBackslash(p.string());
}

std::string Lower(std::string S) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // plain char can hold for bytes above 127.
  std::transform(S.begin(), S.end(), S.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return S;
}

// A picture as a 24-bit bitmap.
void QImageToBitmap(const QImage& Src, TBitmap& Bmp) {
  // The conversion fixes the source layout at three bytes per pixel, whatever format came in, and
  // drops any alpha.
  const QImage img = Src.convertToFormat(QImage::Format_RGB888);
  Bmp.SetPixelFormat(pf24bit);
  Bmp.SetSize(img.width(), img.height());
  for (int y = 0; y < img.height(); ++y) {
    const uchar* s = img.constScanLine(y);
    auto* d = static_cast<uint8_t*>(Bmp.ScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      // Format_RGB888 stores red, green, blue, and the bitmap takes blue first: source bytes 10,
      // 20, 30 are written as 30, 20, 10.
      d[x * 3] = s[x * 3 + 2];
      d[x * 3 + 1] = s[x * 3 + 1];
      d[x * 3 + 2] = s[x * 3];
    }
  }
}

// Whether some pixel of a 32-bit picture (editor convention) is not fully covered.
bool HasTransparency(const TBitmap& B) {
  // Other formats count as opaque. The test also protects the loop below, which steps four bytes
  // per pixel and would run past the end of a 24-bit row.
  if (B.PixelFormat() != pf32bit) return false;
  for (int32_t y = 0; y < B.Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(B.ScanLine(y));
    for (int32_t x = 0; x < B.Width(); ++x)
      if (p[4 * x + 3] != AlphaConst) return true;
  }
  return false;
}

// Falls back to "NewImage" while GlobalOptions is null, so the commands can name a picture without
// the options being loaded.
std::string DefaultNewName() {
  return GlobalOptions ? GlobalOptions->Opt_NamingConventions_Default_NewProject : std::string("NewImage");
}

}  // namespace

// ------------------------------------------------------------------ services of the commands

int32_t TFormMain_Zarvo::RunProgram(const std::string& Program, const std::vector<std::string>& Args, bool Detached) {
  // OnRunProgram, when set, replaces the launch entirely and its result is returned unchanged.
  // Otherwise a waiting call returns the program's exit code, and -1 stands for a program that did
  // not start or that crashed.
  if (OnRunProgram) return OnRunProgram(Program, Args, Detached);
  QStringList qa;
  for (const std::string& s : Args) qa << QString::fromStdString(s);
  // Here 0 says only that the program was started; how it ends is not known to the caller.
  if (Detached) return QProcess::startDetached(QString::fromStdString(Program), qa) ? 0 : -1;
  QProcess p;
  p.start(QString::fromStdString(Program), qa);
  if (!p.waitForStarted()) return -1;
  p.waitForFinished(-1);  // a scan takes as long as the scanner needs
  // QProcess gives a meaningful exit code only after a normal exit, so a crash is mapped to -1
  // rather than passing on a number that might read as success.
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void TFormMain_Zarvo::ShowInfo(const std::string& Text) {
  if (OnShowInfo)
    OnShowInfo(Text);
  else
    MessageDlg(Text, mtInformation, MsgDlgButtons({mbOK}));
}

// ------------------------------------------------------------------ new pictures

void TFormMain_Zarvo::MenuItem_File_New_ClipboardClick() {
  Project_Deactivate();
  auto obj = std::make_shared<TBitmap>();
  TZarvoObject clip;
  // clip and obj share one bitmap, so the picture Clipboard_GetObject delivers through clip is
  // examined below through obj.
  clip.Bmp = obj;
  // Nothing usable (or damaged data) on the clipboard: the project that was current stays so, and
  // the user is told why nothing opened.
  try {
    // Throwing here sends a false result and an empty bitmap down the same path as an exception
    // from damaged data, so the previous project is reactivated in one place.
    if (!Clipboard_GetObject(clip) || obj->Empty()) throw EInvalidGraphic("The clipboard holds no picture");
  } catch (const std::exception& E) {
    // Undoes the Project_Deactivate at the top. With no project in the shell there is nothing to
    // bring back.
    if (ProjectsShell && ProjectsShell->Numproj() > 0) Project_Activate(ProjectsShell->CurProj_idx());
    Ask(E.what(), mtError, MsgDlgButtons({mbOK}));
    return;
  }
  // A picture with transparency becomes what opening such a file makes: a transparent layer
  // over a black background; any other a plain 24-bit picture.
  if (HasTransparency(*obj)) {
    Project_NewFromAlphaPicture(obj, DefaultNewName(), 120, 0);
    return;
  }
  // Reached only when no pixel is transparent, so reducing a 32-bit picture to 24 bits loses no
  // coverage.
  obj->SetPixelFormat(pf24bit);
  Project_NewFromBMP(obj.get(), DefaultNewName(), 120, 120, false, 0, false);
}

void TFormMain_Zarvo::MenuItem_File_New_ScreenshotClick() {
  Project_Deactivate();
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen the rectangle is empty, with width and height 0.
  const QRect g = screen ? screen->geometry() : QRect();
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(g.width(), g.height());
  // The window leaves the screen before the copy.
  const bool wasVisible = isVisible();
  if (wasVisible) showMinimized();
  // A local event loop is used instead of a sleep, because the minimising needs events to be
  // processed. The timer ends the loop after 400 ms, which gives the desktop time to repaint what
  // the window covered.
  QEventLoop wait;
  QTimer::singleShot(400, &wait, &QEventLoop::quit);
  wait.exec();
  IO_CaptureScreen(0, 0, g.width(), g.height(), bmp);
  // The window comes back before the result is examined, so an empty capture does not leave it
  // minimised. A window that was hidden at the start stays hidden.
  if (wasVisible) showNormal();
  if (bmp.Empty()) return;
  bmp.SetPixelFormat(pf24bit);
  Project_NewFromBMP(&bmp, DefaultNewName(), 120, 120, false, 0, false);
}

void TFormMain_Zarvo::MenuItem_File_New_ScannerClick() { AcquirePicture(pxaTwain); }

void TFormMain_Zarvo::AcquirefromWebCamorCameraWIA1Click() { AcquirePicture(pxaWIA); }

void TFormMain_Zarvo::AcquirePicture(TPxAcquireApi Api) {
  // Scanners and cameras are reached through SANE, whichever interface the command names.
  TPixoIO scan;
  TPxAcquireParams& ap = scan.AcquireParams();
  // Tells a user who closed the source list from a system where no source could be selected; only
  // the latter gets a message. The callback holds it by reference, so it must outlive the
  // SelectAcquireSource call.
  bool cancelled = false;
  ap.OnChooseSource = [this, &cancelled](const std::vector<TPxAcquireSource>& Sources) -> int32_t {
    // A single source is taken without asking.
    if (Sources.size() == 1) return 0;
    QStringList items;
    for (const TPxAcquireSource& s : Sources) items << QString::fromStdString(s.Location + "  " + s.Name);
    bool ok = true;
    const QString pick = QInputDialog::getItem(this, QStringLiteral("Select Source"), QStringLiteral("Source"), items,
                                               0, false, &ok);
    cancelled = !ok;
    // The answer is an index into Sources, which works because items was filled in the same order;
    // -1 means no choice.
    return ok ? static_cast<int32_t>(items.indexOf(pick)) : -1;
  };
  if (!scan.SelectAcquireSource(PxAcquireApiBit(Api))) {
    if (!cancelled) ShowInfo("Scanning is not available: " + ap.LastError);
    return;
  }
  TInputQueryOptions res;
  res.Caption = "Choose Scanning Resolution";
  res.MinValue = 72;
  res.MaxValue = 600;
  res.Increment = 5;
  // The query opens at the current project's resolution, or at 150 when no project is active.
  res.Value = Env_ProjectActive() && CurrentProject ? CurrentProject->userxpixperinch : 150;
  QPoint pt(Unset_Value, Unset_Value);
  if (!InputQuery_Value(res, pt, sp_center)) return;
  const int32_t dpi = static_cast<int32_t>(std::nearbyint(res.Value));
  // With Opt_IO_MaximumTwainCompatibility set, the chosen resolution is not put into the acquire
  // parameters, but each project made below is still given dpi.
  if (!GlobalOptions || !GlobalOptions->Opt_IO_MaximumTwainCompatibility) ap.XResolution = ap.YResolution = dpi;
  // Every page delivered becomes a project of its own.
  scan.OnAcquireBitmap = [this, dpi](TObject*, TPxBitmap* Page, bool& Handled) {
    Handled = true;
    TBitmap bmp;
    // The page is copied into a local bitmap first, so the format change and the new project work
    // on the copy and not on the scanner's page.
    Page->CopyToTBitmap(&bmp);
    bmp.SetPixelFormat(pf24bit);
    // Needed for each page, not once before the scan: after the first page, the project made from
    // it is the one to deactivate.
    Project_Deactivate();
    Project_NewFromBMP(&bmp, DefaultNewName(), dpi, dpi, false, 0, false);
  };
  if (!scan.Acquire(false)) ShowInfo("Scanning Aborted");
}

// ------------------------------------------------------------------ opening

void TFormMain_Zarvo::MenuItem_File_OpenFileClick() {
  // Videos open a project per chosen frame, so their extensions are offered beside the pictures'.
  std::string video = FileFormat_GetMaskList(8, ";");
  // Lower-cased to match the masks written out in kOpenPictureFilter. The result is used twice
  // below, in the "All" entry and in the video entry.
  std::transform(video.begin(), video.end(), video.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::string filter =
      FileFilter_ToQt("All|" + SupportedExtensionsMask(true, false, false) + ";" + video + "|" + kOpenPictureFilter +
                      "|Video (AVI;MPG;MP4;WMV;MOV)|" + video + "|All files|*");
  std::vector<std::string> names;
  // OnChooseOpenFiles, when set, takes the dialog's place and gets the same title, folder and
  // filter.
  if (OnChooseOpenFiles) {
    names = OnChooseOpenFiles("Open Picture from File..", LastFolder_Files, filter);
  } else {
    for (const QString& n : QFileDialog::getOpenFileNames(this, QStringLiteral("Open Picture from File.."),
                                                          QString::fromStdString(LastFolder_Files),
                                                          QString::fromStdString(filter)))
      names.push_back(n.toStdString());
  }
  // An empty list means the user cancelled. Leaving here keeps the remembered folder and makes
  // names.front() below valid.
  if (names.empty()) return;
  TStringList sl;
  for (const std::string& n : names) sl.Add(n);
  processparameters(sl, false, true);
  // One name is enough, since the dialog returns files from a single folder.
  LastFolder_Files = FolderOf(names.front());
}

void TFormMain_Zarvo::MenuItem_File_OpenZarvoClick() {
  // Until a project folder has been remembered, the dialog starts where projects were last saved.
  const std::string folder = !LastFolder_Projects.empty() ? LastFolder_Projects : LastFolder_SaveProject;
  const std::string filter = FileFilter_ToQt(kOpenProjectFilter);
  std::vector<std::string> names;
  if (OnChooseOpenFiles) {
    names = OnChooseOpenFiles("Open Zarvo Project..", folder, filter);
  } else {
    for (const QString& n : QFileDialog::getOpenFileNames(this, QStringLiteral("Open Zarvo Project.."),
                                                          QString::fromStdString(folder), QString::fromStdString(filter)))
      names.push_back(n.toStdString());
  }
  if (names.empty()) return;
  // The road every opening takes: a file that does not open is named in a message of its own.
  TStringList sl;
  for (const std::string& n : names) sl.Add(n);
  processparameters(sl, false, true);
  // Kept apart from LastFolder_Files, so opening projects does not move the folder the picture
  // dialog starts in.
  LastFolder_Projects = FolderOf(names.front());
}

// Takes the same road as the Open commands but passes true as the second argument, and leaves the
// remembered folders alone.
void TFormMain_Zarvo::DropFileTarget1Drop(const std::vector<std::string>& Files) {
  if (Files.empty()) return;
  TStringList sl;
  for (const std::string& f : Files) sl.Add(f);
  processparameters(sl, true, true);
}

void TFormMain_Zarvo::DropBMPTarget1Drop(const QImage& Picture) {
  // A null QImage has width and height 0. The test comes before Project_Deactivate, so an unusable
  // drop leaves the current project active.
  if (Picture.width() < 1 || Picture.height() < 1) return;
  Project_Deactivate();
  TBitmap bmp;
  // This conversion drops alpha, so a dropped picture becomes a plain 24-bit one, whereas a
  // transparent clipboard picture becomes a layer.
  QImageToBitmap(Picture, bmp);
  Project_NewFromBMP(&bmp, DefaultNewName(), 120, 120, false, 0, false);
}

// ------------------------------------------------------------------ saving

void TFormMain_Zarvo::MenuItem_File_SaveFileClick() { Project_Save_tofile(); }

void TFormMain_Zarvo::MenuItem_File_QuickSaveClick() {
  // Runs before the save here and in MenuItem_File_SaveZarvoClick; MenuItem_File_SaveFileClick
  // goes straight to Project_Save_tofile.
  CheckLayer_FreeFromOperations();
  Project_Save_QuickSave();
}

void TFormMain_Zarvo::MenuItem_File_SaveZarvoClick() {
  CheckLayer_FreeFromOperations();
  project_Save_ZRV();
}

// ------------------------------------------------------------------ print, information, mail, wallpaper

void TFormMain_Zarvo::MenuItem_File_PrintClick() {
  CheckLayer_FreeFromOperations();
  if (!CurOutput) return;
  // Comes before Proj_BMP is read, so that the printed picture reflects the project's present
  // state. The e-mail and wallpaper commands keep the same order.
  Display_Update(false, false);
  if (!CurOutput->Proj_BMP() || CurOutput->Proj_BMP()->Empty()) return;
  TFormPrintPicture* f = Env_CreateGenericChildForm(fFormPrintPicture);
  // The printer hook has to be in place before Launch, which puts the form to work.
  f->OnPreparePrinter = OnPreparePrinter;
  f->Launch(*CurOutput->Proj_BMP());
}

void TFormMain_Zarvo::MenuItem_File_InfoClick() {
  try {
    // Without a project the name is empty, which FileExists refuses, so a missing project, a
    // picture never saved and a file since deleted all end in the same message.
    const std::string name = CurrentProject ? CurrentProject->FileName_Current() : std::string();
    if (!FileExists(name)) {
      ShowInfo("No Original File found on disk");
      return;
    }
    // One information window, owned by the main window; the file's EXIF texts can be edited, its
    // name cannot (the project keeps it).
    auto* f = findChild<TThumbsbrowser_InfoForm*>(QString(), Qt::FindDirectChildrenOnly);
    if (!f) f = new TThumbsbrowser_InfoForm(this);
    f->Launch(-1, name, false, nullptr, nullptr, tbi_info | tbi_preview);
  } catch (const std::exception&) {
    // Reading the information is never worth an error.
  }
}

std::string TFormMain_Zarvo::Email_AttachmentName(const std::string& FileName_Current, const std::string& Folder) {
  // The comparison uses a lower-case copy while the result keeps the spelling: "Photo.JPG" stays
  // "Photo.JPG", and "Art.zlp" becomes "Art.png". An empty FileName_Current gives the default name
  // with ".png".
  std::string ext = fs::path(FileName_Current).extension().string();  // as written
  const std::string lower = Lower(ext);
  const bool listed = std::any_of(std::begin(EmailPictureExtensions), std::end(EmailPictureExtensions),
                                  [&](const char* e) { return lower == e; });
  if (!listed) ext = ".png";
  // stem() removes only the last extension, so "a.b.psd" yields "a.b" and is mailed as "a.b.png".
  std::string base = fs::path(FileName_Current).stem().string();
  if (base.empty()) base = DefaultNewName();
  return AddTrailingBackslash(Folder) + base + ext;
}

bool TFormMain_Zarvo::CreateEmailattachment(const std::string& tempfile, std::string* Error) {
  if (!CurOutput || !CurOutput->Proj_BMP()) {
    // Error is optional: callers that need no text may pass null.
    if (Error) *Error = "there is no picture";
    return false;
  }
  TBitmap bmp;
  // Saving works on a copy, so the project's output picture stays as it is whatever the save does
  // to its bitmap.
  bmp.Assign(*CurOutput->Proj_BMP());
  return IO_SavePicture(bmp, tempfile, 85, true, true, false, 8, Error);
}

void TFormMain_Zarvo::MenuItem_File_SendbyEmailClick() {
  CheckLayer_FreeFromOperations();
  if (!CurrentProject || !CurOutput) return;
  Display_Update(false, false);
  const std::string attachment = Email_AttachmentName(CurrentProject->FileName_Current(), TempFolder);
  std::string error;
  // A mail is sent only with the picture in it: a failed save stops here.
  if (!CreateEmailattachment(attachment, &error)) {
    std::error_code ec;
    // A failed save may leave part of a file behind. With the error_code form, a file that was
    // never created causes no exception.
    fs::remove(attachment, ec);
    ShowInfo("The picture could not be prepared for the e-mail" + (error.empty() ? std::string() : ": " + error));
    return;
  }
  TMAPIMail mail;
  mail.Attachments.Add(attachment);
  mail.EditDialog = true;
  // The launch is routed through RunProgram only when a hook is set; otherwise OnLaunch stays
  // unset and TMAPIMail starts the mail program its own way.
  if (OnRunProgram)
    mail.OnLaunch = [this](const std::string& Program, const std::vector<std::string>& Args) {
      return RunProgram(Program, Args, true);
    };
  bool sent = false;
  try {
    // An exception and a false result are treated alike, so the clean-up below covers both.
    sent = mail.Send();
  } catch (const std::exception&) {
    sent = false;
  }
  if (!sent) {
    // The mail program still reads the attachment after it started; only an unsent one goes now.
    // The others go with the working folder when the program ends.
    std::error_code ec;
    fs::remove(attachment, ec);
    // A missing mail program has its own error text; every other failure gets the general message.
    ShowInfo(mail.FLastError == TMAPIMail::MAIL_E_NO_MAIL_PROGRAM ? mail.LastErrorText()
                                                                  : "The mail program could not be started (xdg-email)");
  }
}

std::vector<std::pair<std::string, std::vector<std::string>>> TFormMain_Zarvo::Wallpaper_Commands(
    const std::string& Desktop, const std::string& FileName) {
  // XDG_CURRENT_DESKTOP can hold several names in mixed case, such as "ubuntu:GNOME". Lower-casing
  // it and searching for a part finds "gnome" there; the first match in the order below wins.
  const std::string d = Lower(Desktop);
  const std::string uri = QUrl::fromLocalFile(QString::fromStdString(FileName)).toString().toStdString();
  auto has = [&d](const char* Name) { return d.find(Name) != std::string::npos; };
  if (has("cinnamon"))
    return {{"gsettings", {"set", "org.cinnamon.desktop.background", "picture-uri", uri}}};
  if (has("mate")) return {{"gsettings", {"set", "org.mate.background", "picture-filename", FileName}}};
  // GNOME keeps separate pictures for the light and dark styles, hence two commands. The light one
  // must stay first, because the caller judges success by the first command.
  if (has("gnome") || has("unity") || has("budgie") || has("pantheon"))
    return {{"gsettings", {"set", "org.gnome.desktop.background", "picture-uri", uri}},
            {"gsettings", {"set", "org.gnome.desktop.background", "picture-uri-dark", uri}}};
  if (has("kde")) return {{"plasma-apply-wallpaperimage", {FileName}}};
  // An empty list means the desktop is not recognised; the caller then tells the user where the
  // picture was saved.
  return {};
}

void TFormMain_Zarvo::MenuItem_File_WallpaperClick() {
  CheckLayer_FreeFromOperations();
  if (!CurOutput || !CurOutput->Proj_BMP()) return;
  Display_Update(false, false);
  // Lies in the user's data folder and not in TempFolder, because the desktop goes on using the
  // file after the program has ended. The fixed name means each new wallpaper replaces the last.
  const std::string file = UserDataFolder + "zarvo_wall.bmp";
  TBitmap bmp;
  bmp.Assign(*CurOutput->Proj_BMP());
  try {
    // The user's data folder is made on first use.
    std::error_code ec;
    // The error code is not looked at: if the folder cannot be made, the save that follows is what
    // reports the trouble.
    fs::create_directories(UserDataFolder, ec);
    bmp.SaveToFile(file);
  } catch (const std::exception& E) {
    ShowInfo(std::string("The wallpaper could not be saved: ") + E.what());
    return;
  }
  // getenv returns null when the variable is not set; the empty string used instead matches no
  // desktop.
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  const auto commands = Wallpaper_Commands(desktop ? desktop : "", file);
  if (commands.empty()) {
    ShowInfo("This desktop does not let programs set its wallpaper; the picture was saved as " + file);
    return;
  }
  // The first command sets it; the others (a dark-style variant) are extras.
  if (RunProgram(commands.front().first, commands.front().second) != 0) {
    ShowInfo("The desktop did not take the wallpaper; the picture was saved as " + file);
    return;
  }
  // Starts at 1 because the first command has already run. Results are ignored, so a desktop
  // without the dark-style key still counts as done.
  for (size_t i = 1; i < commands.size(); ++i) RunProgram(commands[i].first, commands[i].second);
}

// ------------------------------------------------------------------ closing, associations, leaving

void TFormMain_Zarvo::MenuItem_File_CloseClick() {
  if (!ProjectsShell) return;
  // Read before Project_Eliminate, which changes the set of projects. Closing project 2 then
  // activates project 1; when Project_Eliminate returns false, nothing is activated.
  const int32_t idx = ProjectsShell->CurProj_idx();
  if (Project_Eliminate()) Project_Activate(idx - 1);
}

void TFormMain_Zarvo::MenuItem_File_AssociationsClick() {
  // Any answer other than Yes, closing the box included, leaves the associations untouched.
  if (Ask("Do you want to associate the following file formats to Zarvo ? : "
          "BMP,JPG,PNG,GIF,TIFF,TIF,PCX,TGA,DIB,RLE,ICO,CUR,WMF,EMF ?",
          mtConfirmation, MsgDlgButtons({mbYes, mbNo})) != mrYes)
    return;
  for (const auto& [ext, progId] : kAssociations) Reg_AssociateFileType(ext, progId, progId, "open");
}

// close() sends the window a close event, so its close handling runs and can still refuse; ending
// the application directly would pass that by.
void TFormMain_Zarvo::MenuItem_File_ExitClick() { close(); }

// Brings two entries up to date when the File menu is clicked. They are looked up by object name,
// which is case-sensitive, so "FromLAyer" must match the action's name exactly; an action that is
// not found is skipped.
void TFormMain_Zarvo::File1Click() {
  CheckLayer_FreeFromOperations();
  if (QAction* a = findChild<QAction*>(QStringLiteral("MenuItem_File_New_FromObject")))
    a->setEnabled(ObjectContainer && !ObjectContainer->IsEmpty(-1));
  // Needs an active layer above 0, so the entry stays disabled when the active layer is 0.
  if (QAction* a = findChild<QAction*>(QStringLiteral("MenuItem_File_New_FromLAyer")))
    a->setEnabled(Env_ProjectActive() && CurOutput && CurOutput->ActiveLayer() > 0);
}

// ------------------------------------------------------------------ help

void TFormMain_Zarvo::Contents1Click() {
  // The folder and name are joined without a separator, so HelpFolder has to end in one.
  const std::string index = HelpFolder + "index.htm";
  if (FileExists(index))
    ShellOpen(index);
  else
    ShowInfo("Couldnt find Help file: " + index);
}

void TFormMain_Zarvo::Version1Click() { ShowInfo(std::string("Version ") + ZL_VERSION); }
