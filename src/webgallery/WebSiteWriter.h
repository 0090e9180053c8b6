// The album site's text files: pages, scripts and style sheet. Every file is written as a new file
// (an old one, possibly a hard link into the previous album, is removed first) in UTF-8; a file that
// cannot be written raises EWebAlbumError.
#pragma once

#include <string>
#include <vector>

#include "WebAlbum.h"

struct TWebSiteContext {
  const TAllSettings* Settings = nullptr;
  const TWebPicList* List = nullptr;
  const TWebAudioList* Audio = nullptr;
  std::string Root;  // folder written into, with "/"
  std::string HostName, HostUrl;
  int32_t MemoWidth = 0;
  int32_t TitleLineHeight = 0;
  int32_t PicMaxW = 0, PicMaxH = 0;
  std::string VideoEngine;  // the repository's slide-show engine, or empty
};

// Writes Lines, each ended by CR LF, as a new file.
void WebWriteLines(const std::string& FileName, const std::vector<std::string>& Lines);
// Removes what is at FileName, so the next write makes a new file.
void WebNewFile(const std::string& FileName);

// page(i): the picture's album name with ".htm".
std::string WebPageName(const TWebPicItem& Item);

void WriteIndexPage(const TWebSiteContext& C);
void WriteMenuPage(const TWebSiteContext& C);
void WritePresentationPage(const TWebSiteContext& C);
void WritePictureData(const TWebSiteContext& C);
void WriteAudioScript(const TWebSiteContext& C);
void WriteSlideShowScript(const TWebSiteContext& C);
void WriteStyleSheet(const TWebSiteContext& C);
// Q: the picture file the page shows (a name in "pictures/").
void WriteOriginalPicturePage(const TWebSiteContext& C, size_t Index, const std::string& Q);
// Memo: the memo's lines, or none for the page without a memo text.
void WriteMemoPage(const TWebSiteContext& C, size_t Index, const std::vector<std::string>* Memo);
void WriteQuickLinksPage(const TWebSiteContext& C);
