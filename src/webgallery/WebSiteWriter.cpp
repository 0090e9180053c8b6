// The album's pages, scripts and style sheet. The pages carry no document type on purpose: their
// class names differ in case from the style sheet's, which only quirks mode matches. Every text a
// user typed or a file supplied goes through the escaping of the place it lands in.
#include "WebSiteWriter.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "WebEscape.h"
#include "browser/ThumbsBrowserUtils.h"
#include "editor/core/Zarvo_types.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PixoIO.h"

namespace fs = std::filesystem;

namespace {

// Titles and texts go out as the bytes they are held in, so a page has to tell the browser to read
// them as UTF-8.
const char* const kCharset = "<meta charset=\"utf-8\">";

// Adds the quotes and escapes nothing; the value must already have been through WebHtml or WebUrl.
std::string Q(const std::string& s) { return "\"" + s + "\""; }
std::string N(int64_t v) { return std::to_string(v); }

// Only the last extension is cut: "trip.1.jpg" has the stem "trip.1" and the extension ".jpg", dot
// included.
std::string StemOf(const std::string& Name) { return fs::path(Name).stem().string(); }
std::string ExtOf(const std::string& Name) { return fs::path(Name).extension().string(); }

const TAppearenceSettings& App(const TWebSiteContext& C) { return C.Settings->AppearenceSettings; }

// The texture's name in "other/", or empty when the album has none.
std::string Texture(const TWebSiteContext& C) {
  const std::string& t = App(C).Page.BackTexturefile;
  std::error_code ec;
  // The error_code overload does not throw, so a path that cannot be examined counts as no texture
  // and the album is still written.
  if (t.empty() || !fs::is_regular_file(t, ec)) return {};
  return WebSafeName(fs::path(t).filename().string());
}

// The three rules map TextureMode to places. RuleA covers the presentation page and the slide show
// body, RuleB the menu, RuleC the pages made with BodyC and the slide show's button row. Mode 0
// turns on all three, 1 only B, 2 A and C, 3 only A, 4 A and B; another value turns on none. Each
// call looks at the disk again through Texture.
bool RuleA(const TWebSiteContext& C) {
  const int m = App(C).TextureMode;
  return !Texture(C).empty() && (m == 0 || m == 2 || m == 3 || m == 4);
}
bool RuleB(const TWebSiteContext& C) {
  const int m = App(C).TextureMode;
  return !Texture(C).empty() && (m == 0 || m == 1 || m == 4);
}
bool RuleC(const TWebSiteContext& C) {
  const int m = App(C).TextureMode;
  return !Texture(C).empty() && (m == 0 || m == 2);
}

// Gives a finished attribute value: percent-encoded first, then escaped for HTML. Up is the way
// back to the album's root, "../" for pages in a subfolder. Call it only after one of the rules
// held, because without a texture the result is just "other/".
std::string TextureUrl(const TWebSiteContext& C, const std::string& Up = "") {
  return WebHtml(Up + "other/" + WebUrl(Texture(C)));
}

// The menu page writes this colour into an attribute without quotes, so the text must not contain
// blanks.
std::string Fc(const TWebSiteContext& C) { return ColorToHTMLHex(App(C).Page.FontColor); }
std::string Bc(const TWebSiteContext& C) { return ColorToHTMLHex(App(C).Page.BackColor); }

// A font name as CSS takes it unquoted: letters, digits, blanks and "-" "_".
std::string CssFont(const std::string& F) {
  std::string s;
  for (char c : F)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '_') s += c;
  // A name with nothing left after the filter falls back to Arial, since an empty font name would
  // spoil the style rule. The filter also drops quotes, semicolons and braces, so a name cannot
  // end the declaration it stands in.
  return s.empty() ? std::string("Arial") : s;
}

std::string BodyC(const TWebSiteContext& C, const std::string& Up) {
  return RuleC(C) ? "<body background=\"" + TextureUrl(C, Up) + "\" topmargin=\"0\" leftmargin=\"0\">"
                  : "<body topmargin=\"0\" leftmargin=\"0\">";
}

}  // namespace

// A failed removal is ignored: mostly there is just no file yet, and a path that cannot be written
// shows up when the caller opens it.
void WebNewFile(const std::string& FileName) {
  std::error_code ec;
  fs::remove(FileName, ec);
}

// The folder must exist already, because opening a stream creates no directories. Binary mode
// keeps the line ends at exactly "\r\n"; in text mode Windows would turn them into "\r\r\n".
void WebWriteLines(const std::string& FileName, const std::vector<std::string>& Lines) {
  WebNewFile(FileName);
  std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
  for (const std::string& l : Lines) {
    out << l << "\r\n";
  }
  // Buffered data may fail only when it reaches the disk, so the flush has to come before the
  // test. A failed open also leaves the stream in a failed state, so this one test covers opening,
  // writing and flushing.
  out.flush();
  if (!out) throw EWebAlbumError("The file \"" + FileName + "\" could not be written");
}

// The name depends on the stem alone, so the stems in the list must be unique: "a.jpg" and "a.png"
// would both claim "a.htm". Memo pages use the same stem in their own folder.
std::string WebPageName(const TWebPicItem& Item) { return StemOf(Item.DestFilename) + ".htm"; }

// Writes the frameset that holds the album together. The frame names "principale" and "memo" set
// here are the targets that the menu, the quick links and the slide show script address, so
// renaming one means changing all of them.
void WriteIndexPage(const TWebSiteContext& C) {
  const TAllSettings& s = *C.Settings;
  const bool horz = s.ThumbSettings.Orientation == osHorz;
  // Only a horizontal strip needs extra room for titles, because they form a second row under the
  // thumbnails. In a vertical strip they stand in rows of their own and the width stays the same.
  const int32_t t = (App(C).IncludeThumbsTitles && horz) ? C.TitleLineHeight : 0;
  // The size of the menu frame across the strip: thumbnails of 120 with a title line of 20 give
  // 120 + 20 + 40 = 180 pixels.
  const int32_t W = s.ThumbSettings.Size + t + 40;
  const std::string T = WebHtml(s.AlbumSettings.AlbumTitle);
  std::vector<std::string> L = {"<html>", "<head>", kCharset, ""};
  L.push_back("<meta name=description content=\"" + T + "\">");
  L.push_back("<meta name=keywords content=\"Web Album created by " + WebHtml(C.HostName) + " \">");
  L.push_back("<Title>" + T + "</Title>");
  // The head ends before the framesets, so the page parses as a frameset document.
  L.push_back("</head>");
  const std::string menu = "<frame name=\"menu_frame\" target=\"principale\" src=\"menu.htm\" marginwidth=0 marginheight=0 scrolling=auto>";
  if (horz)
    L.push_back("<frameset rows=" + N(W) + ",* framespacing=0 border=0 frameborder=0>" + menu);
  else
    L.push_back("<frameset cols=\"" + N(W) + ",*\" framespacing=0 border=0 frameborder=0>" + menu);
  // The nested frameset takes the second slot of the outer one and splits it into picture and
  // memo. It is closed below under the same ShowMemo condition; both tests must stay in step or
  // the framesets no longer balance.
  if (App(C).ShowMemo) L.push_back("<frameset cols=\"*," + N(C.MemoWidth) + "\" framespacing=0 border=0 frameborder=0>");
  L.push_back("<frame name=\"principale\" src=\"presentation.htm\" scrolling=no marginwidth=0 marginheight=0 target=\"principale\">");
  if (App(C).ShowMemo) {
    L.push_back("<frame name=\"memo\" src=\"memoframe.htm\"  marginwidth=0 marginheight=0>");
    L.push_back("</frameset>");
  }
  L.insert(L.end(), {"</frameset>", "</html>"});
  WebWriteLines(C.Root + "index.htm", L);
}

// Writes the thumbnail strip. With a slide show a click calls ingrandisci from video.js; without
// one the thumbnail is a plain link to the picture's page. Either way the result appears in the
// "principale" frame.
void WriteMenuPage(const TWebSiteContext& C) {
  const TAllSettings& s = *C.Settings;
  const TAppearenceSettings& a = App(C);
  const bool horz = s.ThumbSettings.Orientation == osHorz;
  const bool show = a.HasSlideShow;
  // The quotes are part of the value, so G can be put straight after "background=", also when
  // there is no background.
  const std::string G = a.ThumbsHaveBackground ? "\"other/colorbkground.gif\"" : "\"\"";
  const std::string Bd = a.ThumbsHaveBorders ? "1" : "0";
  const TWebPicList& list = *C.List;
  // Builds the onclick value, encoded in the reverse of the order in which the browser decodes it:
  // URL, then script string, then HTML attribute. Picture numbers count from 1 and arrNews from 0,
  // so the first picture "a.jpg" gives
  // ingrandisci('script/picdata.js','1','1','arrNews[0].aud','pictures/a.htm') before the HTML
  // step.
  auto A = [&](size_t i) {
    const std::string page = "pictures/" + WebUrl(WebPageName(list[i]));
    const std::string args = "'script/picdata.js','" + N(i + 1) + "','" + N(i + 1) + "','arrNews[" + N(i) + "].aud','" +
                             WebJs(page) + "'";
    return WebHtml("ingrandisci(" + args + ")");
  };
  auto I = [&](size_t i) { return Q("thumbnails/" + WebUrl(list[i].DestThumbFilename)); };
  auto Lt = [&](size_t i) { return Q(WebHtml(list[i].Title)); };
  auto href = [&](size_t i) { return "pictures/" + WebUrl(WebPageName(list[i])); };
  std::vector<std::string> L = {"<html>", "<head>", kCharset, "<link href=script/stile.css rel=stylesheet type=text/css>"};
  for (const char* n : {"picdata.js", "audio.js", "video.js"})
    L.push_back(std::string("<script type=\"text/javascript\" language=\"javascript\" src=\"script/") + n + "\"></script>");
  // audiodammi picks an index from 0 to length - 1, so three tracks give 0, 1 or 2. The closing
  // tags are written with \/ so that no closing-tag sequence stands inside the script element;
  // JavaScript reads \/ as a plain slash.
  L.insert(L.end(), {"", "<script type=\"text/javascript\" language=\"javascript\">", "", "", "function audiodammi() {",
                     "var audio = \"\";", "audio = Math.round(Math.random() * (audNews.length-1));",
                     "var audText_other =' <embed src=' +audNews[audio].aud +' autostart=\"true\" loop=\"false\" width=\"2\" height=\"0\"><\\/embed>';",
                     "var audText_ie =' <noembed><bgsound src=' +audNews[audio].aud +' loop=1><\\/noembed>';",
                     "var audText = audText_other + audText_ie;", "return audText;", "}", "</script>"});
  // The call is written only when there are tracks: with an empty audNews the function would read
  // the aud field of an undefined entry and stop with a script error.
  if (!C.Audio->empty()) {
    L.push_back("<script type=\"text/javascript\" language=\"javascript\">document.write(audiodammi());");
    L.push_back("</script>");
  }
  // Links that name no target of their own open in the picture frame instead of replacing the
  // menu.
  L.insert(L.end(), {"<base target=principale>", "</head>"});
  L.push_back(RuleB(C) ? "<body background=\"" + TextureUrl(C) + "\" topmargin=0 leftmargin=0>" : "<body topmargin=0 leftmargin=0>");
  if (horz) {
    L.push_back("<div align=center><center><table border=" + Bd + " bordercolor=" + Fc(C) + " height=" +
                N(s.ThumbSettings.Size + 2) + " border=0 cellpadding=0 cellspacing=0>");
    L.push_back("<tr>");
  } else {
    L.push_back("<div align=center><center><table border=" + Bd + " bordercolor=" + Fc(C) + " width=" +
                N(s.ThumbSettings.Size + 2) + "  cellpadding=0 cellspacing=0>");
  }
  for (size_t i = 0; i < list.size(); ++i) {
    // Both forms end the opening tag themselves. The slide show form has no href, so the browser
    // would not show its link pointer; the CURSOR style in the cells below supplies it.
    const std::string link = show ? "onclick=\"" + A(i) + "\" target=\"menu_frame\">"
                                  : "href=\"" + href(i) + "\" target=\"principale\"> ";
    if (horz) {
      L.push_back(" <td style=\"padding-left:4px; padding-right:4px;\" background= " + G +
                  " valign=\"middle\" align=\"center\"><a style=\" CURSOR: pointer\" name=\"" + N(i) + "\" " + link +
                  "<img  src= " + I(i) + "  alt= " + Lt(i) + " ></a></td>");
    } else {
      L.push_back("<tr><td style=\"padding-top:4px; padding-bottom:4px;\" background= " + G +
                  " align=\"center\"><a style=\" CURSOR: pointer\" name=\"" + N(i) + "\" " + link + "<img  src= " + I(i) +
                  "  alt= " + Lt(i) + " ></a></td></tr>");
      if (a.IncludeThumbsTitles) {
        const std::string t = show ? "<a onclick=\"" + A(i) + "\" target=\"menu_frame\">"
                                   : "<a href=\"" + href(i) + "\" target=\"principale\">";
        // ShortTitle is inserted as ready HTML, unlike Title, which Lt escapes; escaping it here
        // would show any markup in it as text.
        L.push_back(" <tr><td background= " + G + " align=\"center\">" + t + "<p class=ThumbTit > " + list[i].ShortTitle +
                    " </p></a></td></tr>");
      }
    }
  }
  if (horz) {
    L.push_back("</tr>");
    // The horizontal strip puts its titles in a second table row. It must hold one cell per
    // picture in the same order as the first row, or the titles slide under the wrong thumbnails.
    if (a.IncludeThumbsTitles) {
      L.push_back("<tr>");
      for (size_t i = 0; i < list.size(); ++i) {
        const std::string t = show ? "<a onclick=\"" + A(i) + "\" target=\"menu_frame\">"
                                   : "<a href=\"" + href(i) + "\" target=\"principale\">";
        L.push_back(" <td background= " + G + " align=\"center\">" + t + "<p class=ThumbTit >" + list[i].ShortTitle +
                    "</p></a></td>");
      }
      L.push_back("</tr>");
    }
  }
  L.insert(L.end(), {"</table>", "</center>", "</div>", "</body>", "</html>"});
  WebWriteLines(C.Root + "menu.htm", L);
}

// Writes the page the picture frame shows first and to which the Home button returns. Picture and
// texts are optional rows of one table; an unset one leaves no empty row behind.
void WritePresentationPage(const TWebSiteContext& C) {
  const TAllSettings& s = *C.Settings;
  const TAppearenceSettings& a = App(C);
  const std::string T = WebHtml(s.AlbumSettings.AlbumTitle);
  std::vector<std::string> L = {"<html>", "<head>", kCharset};
  L.push_back("<meta name=description content=\"" + T + "\">");
  L.push_back("<meta name=keywords content=\"Web Album created by " + WebHtml(C.HostName) + " \">");
  L.insert(L.end(), {"<link href=script/stile.css rel=stylesheet type=text/css>", "<title>" + T + "</title>",
                     "<base target=\"principale\">", "</head>"});
  L.push_back(RuleA(C) ? "<body background=\"" + TextureUrl(C) + "\" topmargin=\"0\" leftmargin=\"0\">"
                       : "<body topmargin=\"0\" leftmargin=\"0\">");
  L.insert(L.end(), {"<div align=\"center\">", "<center>",
                     "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=100% >", "<tr>",
                     "<td height=\"25\"></td>", "</tr>", "<tr>",
                     "<td><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=100%><tr><td> <p class=AlbumTit> " +
                         T + "</p></td></tr></table></td>",
                     "</tr>", "<tr>", "<td height=30px></td>", "</tr>"});
  if (!a.Presentation_Picture_file.empty()) {
    // The extension is replaced, so the picture is expected in "other/" as a JPEG whatever its
    // source was: a source stem of "cover" from "cover.png" is linked under that stem's
    // WebSafeName with ".jpg" added.
    const std::string pic = WebSafeName(StemOf(fs::path(a.Presentation_Picture_file).filename().string())) + ".jpg";
    L.insert(L.end(), {"<tr>", "<td>", "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=100%>",
                       "<tr><td align=\"center\"><img  border=\"0\" src=\"other/" + WebUrl(pic) + "\"></td></tr>",
                       "</table>", "</td>", "</tr>"});
  }
  // The texts break at blanks only, so a hyphenated word or a date with dots stays in one piece
  // even near column 100.
  for (const std::string* t : {&a.Presentation_text1, &a.Presentation_text2})
    if (!t->empty()) L.insert(L.end(), {"<tr>", "<td align=\"center\"> " + WebWrapHtml(*t, 100, true) + " </td>", "</tr>"});
  L.insert(L.end(), {"</table>", "</center>", "</div>"});
  L.push_back("<p  class=AlbumCopyright>" + WebHtml(s.AlbumSettings.AuthorCopyright) + "</p>");
  // HostUrl is a whole address, so it gets only the HTML escaping; WebUrl would encode its colon
  // and break the link.
  L.push_back("<p  class=AlbumSoftware><a href=\"" + WebHtml(C.HostUrl) + "\" target=\"_blank\">Album Created with " +
              WebHtml(C.HostName) + "</a></p>");
  L.insert(L.end(), {"</body>", "</html>", "", "", "", ""});
  WebWriteLines(C.Root + "presentation.htm", L);
}

// Writes the album's data as script arrays that share one index, the picture's position in the
// list. writeArticle reads them by that index, while runPage is given numbers from 1.
void WritePictureData(const TWebSiteContext& C) {
  const TWebPicList& list = *C.List;
  const int64_t n = static_cast<int64_t>(list.size());
  // Last is an index from 0, but First is a number from 1. Three pictures give Last=2 and First=1,
  // so First-1 is the first index and Last+1 the last number.
  std::vector<std::string> L = {"// variables to set", "var Last=" + N(n - 1) + ";", "var First=1;",
                                "var PicDir=\"pictures/\";", "var IconDir=\"thumbnails/\";", "var memoDir=\"memos/\";", ""};
  // The arguments are matched by position, so the calls that fill arrNews below must keep this
  // order: play, stop, first, last, back, forward. They end up in url and url1 to url5, which the
  // buttons of writeArticle use.
  L.insert(L.end(),
           {"function articleArr(buttongif,cmdPlay,cmdStop,cmdGoToFirst,cmdGoToLast,cmdStepBack,cmdStepForward,picFileName,",
            "picTitle,keyword,picWidth,picHeigth,picThumbFileName,picMemofilename,picOrigUrl){", "this.img1 = buttongif;",
            "this.url = cmdPlay;", "this.url1 = cmdStop;", "this.url2 = cmdGoToFirst;", "this.url3 = cmdGoToLast;",
            "this.url4 = cmdStepBack;", "this.url5 = cmdStepForward;", "this.img = picFileName;", "this.title = picTitle;",
            "this.key = keyword;", "this.width = picWidth;", "this.heigth = picHeigth;", "this.ico = picThumbFileName;",
            "this.memo = picMemofilename;", "this.orig = picOrigUrl;", "}", ""});
  // Returns the link as text instead of running it: _Runpage(1,3) gives
  // "javascript:runPage(1,3,tempo.value)". The display time is therefore read from the tempo box
  // at the click, not when the data is loaded.
  L.insert(L.end(), {"function _Runpage(i,j){",
                     "var result = \"javascript:runPage(\"+ i + \",\" + j + \",\" + \"tempo.value)\";", "return result;",
                     "}", ""});
  L.insert(L.end(), {"function _Ferma(i,j){",
                     "var result = \"javascript:ferma(\"+ i + \",\" + j + \",\" + \"tempo.value)\";", "return result;", "}",
                     "", ""});
  // The URL is a script string inside the link, quoted.
  L.insert(L.end(), {"function _LinkOriginal(argument){",
                     "var result = \"javascript:window.open('\"+ argument + \"','memo_frame')\";", "return result;", "}",
                     ""});
  // Writes one array, an assignment per picture. The value must return a complete script
  // expression, such as PicDir+"a.jpg", because only the semicolon is added here.
  auto array = [&](const char* name, auto value) {
    L.push_back(std::string("var ") + name + " = new Array();");
    L.push_back("");
    for (size_t i = 0; i < list.size(); ++i) L.push_back(std::string(name) + "[" + N(static_cast<int64_t>(i)) + "] = " + value(list[i]) + ";");
    L.push_back("");
  };
  // Must give the same name as WebPageName, under which WriteOriginalPicturePage saves the page.
  array("arrHtmPicNamesOrig", [](const TWebPicItem& p) { return "PicDir+\"" + WebJs(WebUrl(StemOf(p.DestFilename) + ".htm")) + "\""; });
  // The original lies beside the album picture with "_or" before the extension: "a.jpg" belongs to
  // "a_or.jpg".
  array("arrPicNamesOrig", [](const TWebPicItem& p) {
    return "PicDir+\"" + WebJs(WebUrl(StemOf(p.DestFilename) + "_or" + ExtOf(p.DestFilename))) + "\"";
  });
  array("arrPicNames", [](const TWebPicItem& p) { return "PicDir+\"" + WebJs(WebUrl(p.DestFilename)) + "\""; });
  array("arrIconNames", [](const TWebPicItem& p) { return "IconDir+\"" + WebJs(WebUrl(p.DestThumbFilename)) + "\""; });
  // Titles land in the slide show's markup: HTML text inside a script string.
  array("arrTitles", [](const TWebPicItem& p) { return "\"" + WebJs(WebHtml(p.Title)) + "\""; });
  array("arrShortTitles", [](const TWebPicItem& p) { return "\"" + WebJs(p.ShortTitle) + "\""; });
  // Must match the file name WriteMemoPage builds, or the memo frame opens a page that does not
  // exist.
  array("arrMemos", [](const TWebPicItem& p) { return "memoDir+\"" + WebJs(WebUrl(StemOf(p.DestFilename) + ".htm")) + "\""; });
  // Widths and heights are those of the original picture. writeArticle only compares their ratios
  // to the largest size, so they need not match the file that is shown.
  array("arrWidths", [](const TWebPicItem& p) { return N(p.Orig_PicWidth); });
  array("arrHeights", [](const TWebPicItem& p) { return N(p.Orig_PicHeight); });
  // The ends are set apart because their neighbours differ: the first entry's back link stays on
  // picture 1 and the last entry's forward link stays on the last one. With three pictures the
  // loop fills only arrNews[1], whose back link runs picture 1 and whose forward link runs picture
  // 3.
  L.insert(L.end(),
           {"var arrNews = new Array();", "",
            "arrNews[0] = new articleArr(\"other/play1.gif\",_Runpage(First,Last+1),_Runpage(First,First),_Runpage(First,First), _Runpage(Last+1,Last+1) ,",
            "\t\t\t\t\t_Runpage(First,First),_Runpage(First+1,First+1),arrPicNames[First-1],arrTitles[First-1],\"foto\",\"\",\"\",arrIconNames[First-1],arrMemos[First-1],_LinkOriginal(arrPicNamesOrig[First-1]));",
            "for (var i=First; i< Last; i++){",
            "arrNews[i] = new articleArr(\"other/play1.gif\",_Runpage(i+1,Last+1),_Runpage(i+1,i+1),_Runpage(1,1), _Runpage(Last+1,Last+1) ,",
            "\t\t\t\t\t_Runpage(i,i),_Runpage(i+2,i+2),arrPicNames[i],arrTitles[i],\"foto\",\"\",\"\",arrIconNames[i],arrMemos[i],_LinkOriginal(arrPicNamesOrig[i]));",
            "}",
            "arrNews[Last] = new articleArr(\"other/play1.gif\",_Runpage(First,Last+1),_Runpage(Last+1,Last+1),_Runpage(First,First), _Runpage(Last+1,Last+1) ,",
            "\t\t\t\t\t_Runpage(Last,Last),_Runpage(Last+1,Last+1),arrPicNames[Last],arrTitles[Last],\"foto\",\"\",\"\",arrIconNames[Last],arrMemos[Last],_LinkOriginal(arrPicNamesOrig[Last]));",
            ""});
  WebWriteLines(C.Root + "script/picdata.js", L);
}

// The file is written even without tracks, because the menu page loads it in any case; audNews is
// then an empty array. The paths start at the album's root, where menu.htm lies.
void WriteAudioScript(const TWebSiteContext& C) {
  std::vector<std::string> L = {"function audioArr(aud0) {", "this.aud = aud0;", "}", "", "var audNews = new Array();"};
  for (size_t i = 0; i < C.Audio->size(); ++i)
    L.push_back("audNews[" + N(static_cast<int64_t>(i)) + "] = new audioArr(\"audio/" + WebJs(WebUrl((*C.Audio)[i].DestFilename)) + "\");");
  L.push_back("");
  WebWriteLines(C.Root + "script/audio.js", L);
}

// Writes video.js: the engine's text, then two generated functions. ingrandisci builds the slide
// show document in the picture frame, and writeArticle returns the markup for one picture. The
// functions rely on runPage, ihtmlGetSupported and stateSlideshow, which are not among the
// generated lines and have to come from VideoEngine. Most lines below are script inside C++
// strings, with HTML inside the script's single quotes, so a bare apostrophe in them would end the
// script string.
void WriteSlideShowScript(const TWebSiteContext& C) {
  const TAppearenceSettings& a = App(C);
  const std::string bc = Bc(C), fc = Fc(C);
  // Chooses between two layouts: when set, the picture is scaled to a percentage and follows the
  // button table; otherwise it is shown at its own size inside that table.
  const bool orig = a.FitPictoScreen;
  // The fragment closes the surrounding script string, adds an array entry and opens the string
  // again, so it may only be placed inside a single-quoted script string.
  const std::string Z1 = a.IncludeLinkToOriginal ? "<a  href=\"' + arrHtmPicNamesOrig[elt] + '\" > " : "";
  const std::string Z2 = a.IncludeLinkToOriginal ? "</a>" : "";
  const std::string F = WebJs(WebHtml(CssFont(a.Page.Fontname)));
  const std::string S = N(a.Page.Fontsize);
  // Without the engine's support for the slide show, the picture's static page opens instead,
  // which is why the menu passes htmname. The script end tags in these strings do no harm in an
  // external file; placed inside a page they would end its script element.
  std::vector<std::string> L = {
      "function ingrandisci(z,iniz,stop,start,htmname) {", "if (! ihtmlGetSupported())", "{",
      "newWindow = window.open( htmname ,'principale','width=100%');", "newWindow.focus()", "}", "else", "{",
      "newWindow = window.open( '','principale','width=100%');", "newWindow.document.open();",
      "newWindow.document.writeln('<html><head><meta charset=\"utf-8\"><title>Pictures Slide Show</title><LINK href=\"script/stile.css\" rel=stylesheet type=\"text/css\">');",
      "newWindow.document.writeln('<script type=\"text/javascript\" language=\"javascript\" src=\"'+z+'\"></script>');",
      "newWindow.document.writeln('<script type=\"text/javascript\" language=\"javascript\" src=\"script/video.js\"></script>');",
      "newWindow.document.writeln('<bgsound src=' + start + ' loop=1>');"};
  // The attribute ends up inside a single-quoted script string, so the finished HTML value gets
  // the script escaping on top.
  const std::string bg = RuleA(C) ? "background=\"" + WebJs(TextureUrl(C)) + "\" " : "";
  // The show starts once the document has loaded. The 6000 milliseconds passed here match the
  // entry preselected in the tempo box; change both together.
  L.push_back("newWindow.document.writeln('</head><body link=\"" + bc + "\" vlink=\"" + bc + "\" alink=\"" + bc + "\" " + bg +
              "leftmargin=\"0\" topmargin=\"0\"  onload=javascript:runPage('+iniz+','+stop+',6000)>');");
  L.push_back("var temp = \"\";");
  // The id "tempo" is what the links made by _Runpage read, so it must not change on its own.
  L.push_back("temp +='<span style=\"position: absolute; top: 12px ; left: 10px; z-index: 6\" class=TTempo><b> Time: </b><select id=\"tempo\" size=\"1\" style=\"font-family: " +
              F + "; font-size: " + S + " pt; background-color: " + bc + "; color: " + fc +
              "\"> ><option value=\"3000\">3 sec.</option>';");
  L.insert(L.end(),
           {"temp += '<option value=\"4000\">4 sec.</option><option value=\"5000\">5 sec.</option><option value=\"6000\" selected>6 sec.</option>';",
            "temp += '<option value=\"7000\">7 sec.</option><option value=\"8000\">8 sec.</option><option value=\"9000\">9 sec.</option>';",
            "temp += '<option value=\"10000\">10 sec.</option><option value=\"11000\">11 sec.</option>';",
            "temp += '</select></span>';",
            "newWindow.document.writeln( temp + '<DIV id=newsLayer style=\"height: 100%; position: relative; top: 0px; visibility: hidden; width: 100%; z-index: 5\"></div></body></html>');",
            "newWindow.document.close();", "newWindow.focus();", "}", "}"});
  // elt is an index from 0. The function only returns the markup and leaves placing it to its
  // caller. The largest picture size is written in as a fixed number, so the script must be
  // generated again when that size changes.
  L.insert(L.end(), {"function writeArticle(elt) {", "var max_PicW=" + N(C.PicMaxW) + ";", "var max_PicH=" + N(C.PicMaxH) + ";",
                     "var ratioX=0;", "var ratioY=0;"});
  // Keeps the memo frame in step with the picture. Without that frame, opening the name "memo"
  // would bring up a separate window, hence the condition.
  if (a.ShowMemo) L.push_back("window.open(arrNews[elt].memo,'memo');");
  L.push_back("var xText = \"\";");
  L.push_back(orig ? "xText += '  <center><table style=\"height:50px;\" width=\"100%\"  cellpadding=0 cellspacing=0 border=\"0\" >';"
                   : "xText += '  <center><table style=\"height:50px;\" width=\"100%\" height=\"100%\" cellpadding=0 cellspacing=0 border=\"0\"> ';");
  // The modes of RuleC are a subset of those of RuleA, so when this row goes without a background
  // of its own, the body behind it has the texture. In modes 3 and 4 the body is textured, but the
  // row still gets the colour image.
  L.push_back(RuleC(C) ? "xText +='<tr><td width=\"100%\" style=\"vertical-align:middle\" align=\"center\" height=\"10\" >';"
                       : "xText +='<tr><td background=\"other/colorbkground.gif\" width=\"100%\" style=\"vertical-align:middle\" align=\"center\" height=\"10\"  >';");
  L.insert(L.end(),
           {"if (stateSlideshow ==1) {xText += '<img align=\"center\" src=\"other/play1.gif\">';}else{xText += '<img align=\"center\" src=\"other/play2.gif\">';}",
            "xText += '<a style=\"cursor:pointer;\" onclick=\"' + arrNews[elt].url + '\"><img border=\"0\"  hspace=2 align=\"center\" src=\"other/start.png\" alt=\"Play Album\"></a>';",
            "xText += '<a style=\"cursor:pointer;\" onclick=\"' + arrNews[elt].url1 + '\"><img border=\"0\"  hspace=2 align=\"center\" src=\"other/stop.png\" alt=\"Stop\"></a>';",
            "xText += '<a style=\"cursor:pointer;\" onclick=\"javascript:runPage(1,1,tempo.value)\"><img border=\"0\"   hspace=4 align=\"center\" src=\"other/gotofirst.png\" alt=\"Go to First\"></a>';",
            "xText += '<a style=\"cursor:pointer;\" onclick=\"' + arrNews[elt].url4 + '\"><img border=\"0\"  hspace=4 align=\"center\" src=\"other/back.png\" alt=\"Previous\"></a>';",
            "xText += '<a style=\"cursor:pointer;\" onclick=\"' + arrNews[elt].url5 + '\"><img border=\"0\"  hspace=4 align=\"center\" src=\"other/forward.png\" alt=\"Next\"></a>';",
            "xText += '<a style=\"cursor:pointer;\" onclick=\"' + arrNews[elt].url3 + '\"><img border=\"0\"  hspace=4 align=\"center\" src=\"other/gotoend.png\" alt=\"Go to Last\"></a>';"});
  // The quotes in the onclick value are written as &#39 because a plain apostrophe would end the
  // script string; the browser turns them back when it reads the attribute. With a memo panel,
  // Home has to reset both frames.
  if (a.ShowMemo)
    L.push_back("xText += '<a style=\"cursor:pointer;\" onclick=\"javascript:window.open(&#39presentation.htm&#39,&#39principale&#39);window.open(&#39memoframe.htm&#39,&#39memo&#39)'+'\"><img hspace=10 align=\"center\" src=\"other/gohome.png\" alt=\"Home\"></a>';");
  else
    L.push_back("xText += '<a style=\"cursor:pointer;\" onclick=\"javascript:window.open(&#39presentation.htm&#39,&#39principale&#39)'+'\"><img hspace=10 align=\"center\" src=\"other/gohome.png\" alt=\"Home\"></a>';");
  L.push_back("xText += '</td></tr>';");
  if (!a.ShowMemo) {
    L.push_back("xText += '<tr><td width=\"100%\" height=10 valign=\"middle\" align=\"center\" >';");
    L.push_back("xText += '</td></tr>';");
  }
  if (!orig) {
    // R1 is the bar and R2 the gap. They are used as R1, R2 above the picture and R2, R1 below it,
    // so the frame is symmetrical.
    const std::string R1 = "xText += '<tr><td align=\"center\" valign=\"middle\"><img  align=\"center\" src=\"other/bar.png\"></td></tr>   ';";
    const std::string R2 = "xText += '<tr><td valign=\"middle\" align=\"center\" height=\"12px\" ></td></tr>';";
    L.insert(L.end(), {"xText += '<tr>';", "xText += '<td width=100%  valign=middle>  ';",
                       "xText += '<center><table border=\"0\" bordercolor=\"" + bc + "\" bordercolorlight=\"" + bc +
                           "\" bordercolordark=\"" + bc + "\" cellpadding=0 cellspacing=0 >';",
                       R1, R2, "// write picture",
                       "xText += '<tr><td align=\"center\" valign=\"middle\">" + Z1 +
                           "<img align=\"center\" src=\"' + arrNews[elt].img + '\">" + Z2 + "</td></tr>   ';",
                       R2, R1, "// write title", "xText += '<tr><td valign=\"middle\" align=\"center\" height=\"25\" >';",
                       "xText += '<p class=pictit><span style=\"background-color: " + bc +
                           "\"><b>' + arrNews[elt].title + '</b></span></p>';",
                       "xText += ' </td></tr>';", "xText += '</table></center></td></tr> ';"});
  }
  // Closes the button table in both layouts; what follows for the scaled layout stands below the
  // table.
  L.push_back("xText += ' </table></center> ';");
  if (orig) {
    const std::string horzW = C.Settings->ThumbSettings.Orientation == osHorz ? "90%" : "94%";
    // The side that is larger in proportion gets the percentage, so the other one fits as well.
    // With a maximum of 800 x 600, a 3000 x 2000 picture has ratios 3.75 and 3.33 and is sized by
    // width; at 2000 x 3000 they are 2.5 and 5, and height decides.
    L.insert(L.end(), {"ratioX = arrWidths[elt]/max_PicW ;", "ratioY = arrHeights[elt]/max_PicH ;", "",
                       "xText += '<center><img  align=\"center\" src=\"other/bar.png\"></center>';",
                       "xText += '<table width=\"100%\" height=\"12px\"><tr> <td width=\"100%\">&nbsp;</td></tr></table>';",
                       "if (ratioX < ratioY ) {",
                       "xText += '  <center><img  height=78%  src=\"' + arrNews[elt].img + '\"></center>    ';", "} else { ",
                       "xText += '  <center>" + Z1 + "<img  width=" + horzW + "   src=\"' + arrNews[elt].img + '\">" + Z2 +
                           "</center>    ';",
                       "}",
                       "xText += '<table width=\"100%\" height=\"12px\"><tr> <td width=\"100%\">&nbsp;</td></tr></table>';",
                       "xText += '<center><img  align=\"center\" src=\"other/bar.png\"></center>';",
                       "xText += '  <center> <p class=pictit><span style=\"background-color: " + bc +
                           "\"><b>' + arrNews[elt].title + '</b></span></p> </center>    ';"});
  }
  L.insert(L.end(), {"return xText;", "}"});
  // The repository's engine first, the album's functions after it.
  std::string text = C.VideoEngine;
  // Without a line end, the first generated line would join the engine's last one, and a comment
  // there would swallow it.
  if (!text.empty() && text.back() != '\n') text += "\r\n";
  const std::string target = C.Root + "script/video.js";
  WebNewFile(target);
  {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    // The engine's text goes out as it is, not line by line, so its own line ends survive. In
    // JavaScript the later of two function declarations with the same name wins, so the generated
    // functions take precedence over namesakes in the engine.
    out << text;
    for (const std::string& l : L) out << l << "\r\n";
    out.flush();
    if (!out) throw EWebAlbumError("The file \"" + target + "\" could not be written");
  }
}

void WriteStyleSheet(const TWebSiteContext& C) {
  const std::string fc = Fc(C), bc = Bc(C), F = CssFont(App(C).Page.Fontname);
  const int32_t S = App(C).Page.Fontsize;
  // Builds one rule in the page's font and colour. The extra part is added directly after the
  // size, so it must bring its own leading semicolon or be empty.
  auto cls = [&](const char* name, int32_t size, const char* extra) {
    return std::string(name) + " {COLOR: " + fc + "; FONT-FAMILY: " + F + ", sans-serif; FONT-SIZE: " + N(size) + "pt" +
           extra + "}";
  };
  // Sizes follow from the page's font size: at 10 points, picture titles get 13 and the album
  // title 15. P repeats the size because tables in quirks mode do not inherit it from BODY.
  std::vector<std::string> L = {
      "BODY {background-color: " + bc + "; COLOR: " + fc + "; FONT-FAMILY: " + F + ", Sans-serif; FONT-SIZE: " + N(S) +
          "pt; TEXT-ALIGN: justify}",
      "P {FONT-FAMILY: " + F + ", Sans-serif; FONT-SIZE: " + N(S) + "pt; TEXT-ALIGN: justify}",
      cls(".picTit", S + 3, "; FONT-WEIGHT: bold; TEXT-ALIGN: center"),
      cls(".albumTit", S + 5, "; FONT-WEIGHT: bold; TEXT-ALIGN: center"),
      cls(".ThumbTit", S, "; FONT-WEIGHT: bold; TEXT-ALIGN: center"),
      cls(".AlbumDescription", S, "; TEXT-ALIGN: center"),
      cls(".AlbumSoftware", S, "; TEXT-ALIGN: center"),
      cls(".AlbumCopyright", S, "; TEXT-ALIGN: center"),
      cls(".MemoJustified", S, "; TEXT-ALIGN: justify"),
      cls(".Memoalignedleft", S, ""),
      // A long title or word breaks where it must: the memo panel is narrow and never scrolls sideways.
      "P, A, .picTit, .MemoJustified, .Memoalignedleft {overflow-wrap: anywhere}",
      "a:active{color: " + fc + ";}",
      "a:link{color: " + fc + ";}",
      "a:visited{color: " + fc + ";}",
      "a:hover{color: " + fc + ";}"};
  WebWriteLines(C.Root + "script/stile.css", L);
}

// Writes the page of one picture with links to its neighbours. Index must lie within the list, and
// so the list cannot be empty. Qf is a plain file name in "pictures/", the page's own folder, and
// is encoded here, so pass it unencoded.
void WriteOriginalPicturePage(const TWebSiteContext& C, size_t Index, const std::string& Qf) {
  const TWebPicList& list = *C.List;
  const TWebPicItem& p = list[Index];
  std::vector<std::string> L = {"<html>", "<head>", kCharset, "<link href=../script/stile.css rel=stylesheet type=text/css>",
                                "<title>Original Picture</title>", "</head>", "", "", "", BodyC(C, "../")};
  L.push_back("<center><table style=\"margin-top:10px;\" width=100% height=2% border=\"0\" cellpadding=0 cellspacing=0 >");
  L.push_back("<tr>");
  const size_t last = list.size() - 1;
  struct Cell {
    bool exists;
    size_t target;
    const char* align;
    const char* icon;
  };
  // For the first of three pictures the targets are 0, none, 1 and 2. On the last picture Index +
  // 1 lies past the end, but exists is false there and the target is not read.
  const Cell cells[4] = {
      {true, 0, "right", "<img border=\"0\" style=\" CURSOR: hand\" src=\"../other/gotofirst.png\" alt=\"Go to First\">"},
      {Index > 0, Index > 0 ? Index - 1 : 0, "right", "<img border=\"0\" style=\" CURSOR: hand\" src=\"../other/back.png\" alt=\"Previous\">"},
      {Index < last, Index + 1, "left", "<img border=\"0\" style=\" CURSOR: hand\" src=\"../other/forward.png\" alt=\"Next\">"},
      {true, last, "left", "<img border=\"0\" style=\" CURSOR: hand\" src=\"../other/gotoend.png\" alt=\"Go to Last\">"}};
  for (const Cell& c : cells) {
    // The cell is written even when it has no link, so the four columns of 25% keep their places
    // and the buttons do not jump from page to page.
    L.push_back(std::string("<td width=25% align=\"") + c.align + "\" valign=\"middle\">");
    if (c.exists) {
      L.push_back("<a   href=\"" + WebUrl(WebPageName(list[c.target])) + "\">");
      L.push_back(c.icon);
      L.push_back("</a>");
    }
    L.push_back("</td>");
  }
  L.insert(L.end(), {"</tr>", "</table></center>",
                     "<center><table width=100% height=2% border=\"0\" cellpadding=0 cellspacing=0 >", "<tr>",
                     "<td width=100% align=\"center\" valign=\"middle\">", "&nbsp;", "</td>", "</tr>", "<tr>",
                     "<td width=100% align=\"center\" valign=\"middle\">", "<b>" + WebHtml(p.Title) + "</b>", "</td>",
                     "</tr>", "</table></center>"});
  // The conversion to double matters: as integers, 1000/800 and 1000/600 would both be 1. A
  // maximum of 0 gives the ratio 0 instead of a division by zero.
  const double rw = C.PicMaxW > 0 ? static_cast<double>(p.Orig_PicWidth) / C.PicMaxW : 0;
  const double rh = C.PicMaxH > 0 ? static_cast<double>(p.Orig_PicHeight) / C.PicMaxH : 0;
  // Follows the same choice as the script's scaled layout, equal ratios going to width. A 1200 x
  // 1200 picture against 800 x 600 has ratios 1.5 and 2, so its height is set.
  if (rw >= rh)
    L.push_back("<center><img  width=94%   src=\"" + WebUrl(Qf) + "\"></center>");
  else
    L.push_back("<center><img  height=86%  src=\"" + WebUrl(Qf) + "\"></center>");
  L.insert(L.end(), {"</body>", "</html>"});
  WebWriteLines(C.Root + "pictures/" + WebPageName(p), L);
}

namespace {

// Appends one paragraph to the page being built. Source is the picture's original path, not the
// album's copy.
void ExifBlock(std::vector<std::string>& L, const std::string& Source) {
  L.push_back("<p style=\"margin-left: 4; margin-right: 4\">");
  L.push_back("<b>Exif Data: </b><br>");
  TPixoIO io;
  // A file that cannot be read must not stop the album. The exception ends here, and whatever the
  // parameters then hold decides between the fields and "No data found".
  try {
    io.ParamsFromFile(Source);
  } catch (const std::exception&) {
  }
  // The reference points into io, so io has to live until the last field has been read.
  const TIOParamsVals& p = *io.Params();
  if (p.EXIF_HasEXIFData()) {
    // Fifteen significant digits hide the rounding of binary fractions: 2.8 appears as "2.8" and
    // 50 as "50".
    auto num = [](double v) {
      char b[40];
      std::snprintf(b, sizeof b, "%.15g", v);
      return std::string(b);
    };
    char et[40];
    // Four decimals, then the trailing zeros go: 1/125 gives "0.0080" and then "0.008". The
    // decimal point stops the loop, so 10 turns from "10.0000" into "10." and keeps its own zero;
    // the point is removed last.
    std::snprintf(et, sizeof et, "%.4f", p.EXIF_ExposureTime());
    std::string e = et;
    while (!e.empty() && e.back() == '0') e.pop_back();
    if (!e.empty() && e.back() == '.') e.pop_back();
    // A field the file lacks shows no line (its value is the reader's "unset": -1 or empty).
    auto text = [&](const char* Label, const std::string& Value) {
      if (!Value.empty()) L.push_back(std::string(Label) + WebHtml(Value) + "<br>");
    };
    auto number = [&](const char* Label, double Value, const std::string& Shown) {
      if (Value >= 0) L.push_back(std::string(Label) + Shown + "<br>");
    };
    text("Exif Version: ", p.EXIF_ExifVersion());
    text("Date: ", p.EXIF_DateTime());
    text("Copyright: ", p.EXIF_Copyright());
    text("Description: ", p.EXIF_ImageDescription());
    // The blank appears only when both maker and model are known. With neither, the text is empty
    // and the line is left out.
    const std::string camera = p.EXIF_Make() + (p.EXIF_Make().empty() || p.EXIF_Model().empty() ? "" : " ") + p.EXIF_Model();
    text("Camera: ", camera);
    // The standard meaning of the whole value: whether it fired is bit 0, not the low byte.
    if (p.EXIF_Flash() >= 0) L.push_back("Flash: " + WebHtml(TB_ExifFlashName(p.EXIF_Flash())) + "<br>");
    number("FNumber: ", p.EXIF_FNumber(), num(p.EXIF_FNumber()));
    number("Exposure Time: ", p.EXIF_ExposureTime(), e);
    number("Aperture Value: ", p.EXIF_ApertureValue(), num(p.EXIF_ApertureValue()));
    number("Focal Length: ", p.EXIF_FocalLength(), num(p.EXIF_FocalLength()));
    number("Subject Distance: ", p.EXIF_SubjectDistance(), num(p.EXIF_SubjectDistance()));
    text("Comments: ", p.EXIF_UserComment());
  } else {
    L.push_back("No data found <br>");
  }
  L.push_back("</p>");
}

// Goes by the extension alone, in either case, so "A.JPG" counts; the file is not opened. It keeps
// ExifBlock from being called for other formats.
bool IsJpegName(const std::string& Name) {
  std::string e = ExtOf(Name);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e == ".jpg" || e == ".jpeg" || e == ".jpe" || e == ".jfif";
}

}  // namespace

// Writes the page the memo frame shows beside one picture. A null Memo means the picture has none
// and gives the other layout, while an empty list still counts as a memo and shows the title. The
// page is needed even with nothing to say, because the slide show opens a memo address for each
// picture when the panel is on.
void WriteMemoPage(const TWebSiteContext& C, size_t Index, const std::vector<std::string>* Memo) {
  const TWebPicItem& p = (*C.List)[Index];
  const bool exif = App(C).IncludeExifInfos;
  std::vector<std::string> L = {"<html>", "<head>", kCharset, "<link href=../script/stile.css rel=stylesheet type=text/css>",
                                "<title>Memo Information</title>", "</head>"};
  if (Memo) {
    L.push_back(BodyC(C, "../"));
    L.push_back("<center><table width=96% height=98% border=\"0\" bordercolor=\"" + Fc(C) + "\" bordercolorlight=\"" +
                Fc(C) + "\" bordercolordark=\"" + Fc(C) + "\" cellpadding=0 cellspacing=0 >");
    L.insert(L.end(), {"<tr><td height=40 width=100% align=center valign=\"middle\">", "</td></tr>",
                       "<tr><td width=100% valign=\"middle\">"});
    L.push_back("<p class= picTit ><b>" + WebHtml(p.Title) + "</b></p><br>");
    // Each memo line becomes a paragraph of its own, so the user's line breaks survive without any
    // markup in the text.
    for (const std::string& l : *Memo)
      L.push_back("<p class=MemoJustified style=\"margin-left: 6px; margin-right: 6px\">" + WebHtml(l) + "</p>");
    if (exif && IsJpegName(p.CompleteFilename)) ExifBlock(L, p.CompleteFilename);
    L.insert(L.end(), {"</td></tr></table></center>", "</body>", "</html>"});
  } else {
    L.insert(L.end(), {"", "", "", BodyC(C, "../"),
                       "<center><table width=100% height=100% border=\"0\" cellpadding=0 cellspacing=0 >",
                       "<tr><td height=40 width=100% align=center valign=\"middle\">", "</td></tr>"});
    // With Exif turned on, a picture that is not a JPEG leaves the cell blank; "(No Information)"
    // appears only when Exif is turned off.
    if (exif) {
      L.insert(L.end(), {"<tr>", "<td>"});
      if (IsJpegName(p.CompleteFilename)) {
        L.push_back("<p class= picTit ><b>" + WebHtml(p.Title) + "</b></p><br>");
        ExifBlock(L, p.CompleteFilename);
      }
      L.insert(L.end(), {"</td>", "</tr>"});
    } else {
      L.insert(L.end(), {"<tr><td width=100% align=center valign=\"middle\">", "(No Information)", "</td></tr>"});
    }
    L.insert(L.end(), {"</table></center>", "</body>", "</html>"});
  }
  // The stem must stay the one used for arrMemos in WritePictureData, which is how the script
  // finds this page.
  WebWriteLines(C.Root + "memos/" + StemOf(p.DestFilename) + ".htm", L);
}

// Writes the first content of the memo frame, a list of links to the picture pages. Memo pages
// replace it during the slide show and Home brings it back. It lies in the album's root, so its
// paths need no "../".
void WriteQuickLinksPage(const TWebSiteContext& C) {
  std::vector<std::string> L = {"<html>", "<head>", kCharset, "<link href=script/stile.css rel=stylesheet type=text/css>",
                                "<title>Memo Information</title>", "</head>", "", "", "", BodyC(C, "")};
  L.insert(L.end(), {"<center><table width=100% height=100% border=\"0\" cellpadding=0 cellspacing=0 >",
                     "<tr><td width=100% height=100% valign=\"middle\">",
                     "<p style=\" margin-left: 4; margin-right: 4;\" align=\"center\">", "Quick Links: <br> ", "<br> ",
                     "<br> ", "</p>"});
  // The target sends the picture to the main frame, so the list stays visible. MediumTitle goes in
  // as ready HTML, like ShortTitle in the menu.
  for (const TWebPicItem& p : *C.List)
    L.push_back("<b><a href=\"pictures/" + WebUrl(WebPageName(p)) +
                "\" target=\"principale\" class= Memoalignedleft style=\" margin-left: 4; margin-right: 4; CURSOR: hand\" >" +
                p.MediumTitle + "</a></b> <br>");
  L.insert(L.end(), {"</td></tr></table></center>", "</body>", "</html>"});
  WebWriteLines(C.Root + "memoframe.htm", L);
}
