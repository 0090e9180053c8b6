// Pictures from web and FTP servers: the address split as the front end reads it, and the
// download through libcurl (certificates and host names checked, never a step down from https to
// http, downloads without a length capped). TPixoIO::LoadFromURL sits on top.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/io/PxIOTypes.h"
#include "platform/Classes.h"

struct TPxURLParts {
  std::string Scheme;  // "http", "https" or "ftp"
  std::string Host;
  int32_t Port = 0;
  std::string User, Password;  // from "user:password@host"
  std::string Path;            // from the first "/" after the server part on
};

// False for another scheme, an address without "/" after the server part, or credentials
// without ":". A ":" in the host gives the port (80 when what follows is not a number).
bool PxParseURL(const std::string& URL, TPxURLParts& Out);

// Downloads into Out (at its position). ContentType: the text after "/" of the reply's content
// type (http and https), or the path's extension (ftp). False with the reason in Error.
bool PxDownloadURL(const TPxURLParts& URL, const std::string& ProxyAddress, const std::string& ProxyUser,
                   const std::string& ProxyPassword, TStream& Out, std::string& ContentType, std::string& Error,
                   TProgressRec& Progress);

// The network library's state: started with the module (and on first use), ended with it; no
// download may run across the shut-down.
void PxURLModuleStartup();
void PxURLModuleShutdown();

// Loading from addresses is off until the program turns it on (a "Settings_General" value).
void PxSetURLLoadingAllowed(bool Value);
bool PxURLLoadingAllowed();

// The most a download may bring; a download without a length stops there.
constexpr int64_t kPxURLMaxBytes = 512LL << 20;
