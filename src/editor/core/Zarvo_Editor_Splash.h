// What the splash window reads from the maker's version page: the version globals, the forms of
// an HTML page with their fields, and where the pages come from. The pages are shown from the
// program's own files; the maker's site is asked only when the user has allowed it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ------------------------------------------------------------------ version globals

extern int32_t LatestVersionNumber;  // the page's "i_version"; 705 when it cannot be read
extern bool LatestVersionIsNewer;    // LatestVersionNumber above this program's 705
extern std::string LatestVersionText;     // "s_version", read only for a newer version
extern std::string LatestVersionMessage;  // "new_version_text"

// ------------------------------------------------------------------ pages

// The maker's pages, asked for only while Splash_NetworkAllowed is true.
inline constexpr const char* Splash_NewVersionPageURL = "https://www.zarvo-lumigrafter.example/version/version7.html";
inline constexpr const char* Splash_DailyPageURL = "https://www.zarvo-lumigrafter.example/daily/today.html";
inline constexpr const char* Splash_MakerSiteURL = "https://www.zarvo-lumigrafter.example/";
inline constexpr const char* Splash_DownloadPageURL = "https://www.zarvo-lumigrafter.example/download.html";

// The setting that lets the splash window fetch the maker's pages ("Settings_General",
// "NewsPage_AllowNetwork"); off unless the user turns it on.
bool Splash_NetworkAllowed();
void Splash_SetNetworkAllowed(bool Value);
// The program's own copies of the pages, shown when the network is not allowed.
std::string Splash_LocalNewVersionPage();  // <program data>/news/version.html
std::string Splash_LocalDailyPage();       // <program data>/news/daily.html

// ------------------------------------------------------------------ HTML forms

// A field of a form: INPUT (with its type), SELECT or TEXTAREA.
struct THTMLFormElement {
  std::string Tag;   // upper case: "INPUT", "SELECT", "TEXTAREA", ...
  std::string Type;  // of an INPUT, lower case ("text" when not given)
  std::string Name;
  std::string Value;  // a SELECT's selected option, a TEXTAREA's text
  bool Checked = false;
};

struct THTMLForm {
  std::string Name;
  std::vector<THTMLFormElement> Elements;
};

// The forms of a page, each with its fields, read leniently: anything that is not a form field is
// passed over, a page that is not HTML simply has no forms.
struct THTMLDocument {
  std::vector<THTMLForm> Forms;
};
THTMLDocument HTMLDoc_Parse(const std::string& Html);

// The form of that name, or null.
const THTMLForm* HTMLDoc_FindForm(const THTMLDocument& Doc, const std::string& Name);
// A field's value by the field's tag: "checked" or "unchecked" for a radio button or a check box,
// the value of any other INPUT, of a SELECT and of a TEXTAREA; empty for another tag or a name the
// form does not hold.
std::string HTMLForm_GetFieldValue(const THTMLForm& Form, const std::string& Name);

// Reads the version page into the version globals: nothing without a document or without the
// form "version_form"; otherwise "i_version" (705 when it is not a whole number), "s_version" only
// for a newer version, and "new_version_text".
void Splash_ReadVersionPage(const THTMLDocument* Doc);
