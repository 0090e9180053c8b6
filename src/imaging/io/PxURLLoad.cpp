/*
 * Fetches a picture over http, https or ftp into memory and hands it to the ordinary stream
 * loader. LoadFromURL checks the allow switch, splits the address with PxParseURL, lets
 * PxDownloadURL run one blocking libcurl transfer into a memory stream, then rewinds that stream
 * and decodes it. During the transfer libcurl calls WriteFn and ProgressFn, which share one
 * TDownload record on PxDownloadURL's stack; its flags tell afterwards why the transfer ended. The
 * library itself is started on demand under a lock.
 */
#include "imaging/io/PxURLLoad.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

#include "imaging/codecs/CodecCommon.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxIOThread.h"

namespace {

// Atomic because it can be set on one thread while a load running on an I/O thread reads it.
std::atomic<bool> gURLAllowed{false};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct TDownload {
  TStream* Out = nullptr;
  int64_t Received = 0;
  bool TooLarge = false;
  bool WriteFailed = false;
  TProgressRec* Progress = nullptr;
  // -1 differs from every percentage, so the first report goes out even at 0.
  int32_t LastPercent = -1;
};

// Returning 0 for a non-empty block makes libcurl end the transfer with a plain write error, so
// the flags keep the real reason. The limit is tested before writing, so Out never receives more
// than kPxURLMaxBytes, whether or not the server announced a length.
size_t WriteFn(char* Data, size_t Size, size_t Count, void* User) {
  auto* d = static_cast<TDownload*>(User);
  const size_t n = Size * Count;
  if (d->Received + static_cast<int64_t>(n) > kPxURLMaxBytes) {
    d->TooLarge = true;
    return 0;
  }
  // An exception must not travel through libcurl's C frames, so a throwing stream becomes a flag
  // and a short count.
  try {
    if (d->Out->Write(Data, static_cast<int32_t>(n)) != static_cast<int32_t>(n)) {
      d->WriteFailed = true;
      return 0;
    }
  } catch (const Exception&) {
    d->WriteFailed = true;
    return 0;
  }
  d->Received += static_cast<int64_t>(n);
  return n;
}

int ProgressFn(void* User, curl_off_t Total, curl_off_t Now, curl_off_t, curl_off_t) {
  auto* d = static_cast<TDownload*>(User);
  if (PxCodecAborted(*d->Progress)) return 1;  // stops the transfer
  // Total is 0 while the size is unknown, so the test also guards the division. 50 of 200 bytes
  // gives 25, and the same percentage is not reported twice in a row.
  if (Total > 0) {
    const int32_t per = static_cast<int32_t>(std::min<curl_off_t>(100, Now * 100 / Total));
    if (per != d->LastPercent) {
      d->LastPercent = per;
      PxCodecReport(*d->Progress, per);
    }
  }
  return 0;
}

std::mutex gCurlLock;
bool gCurlStarted = false;

void GlobalInit() { PxURLModuleStartup(); }

}  // namespace

void PxURLModuleStartup() {
  std::lock_guard<std::mutex> lock(gCurlLock);
  // A failed start leaves the flag false, so the next call tries again; after a success further
  // calls do nothing. This keeps start and cleanup in pairs.
  if (!gCurlStarted) gCurlStarted = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

void PxURLModuleShutdown() {
  std::lock_guard<std::mutex> lock(gCurlLock);
  if (gCurlStarted) curl_global_cleanup();
  gCurlStarted = false;
}

void PxSetURLLoadingAllowed(bool Value) { gURLAllowed = Value; }
bool PxURLLoadingAllowed() { return gURLAllowed; }

bool PxParseURL(const std::string& URL, TPxURLParts& Out) {
  Out = TPxURLParts{};
  const size_t sep = URL.find("://");
  if (sep == std::string::npos) return false;
  Out.Scheme = Lower(URL.substr(0, sep));
  if (Out.Scheme == "http")
    Out.Port = 80;
  else if (Out.Scheme == "https")
    Out.Port = 443;
  else if (Out.Scheme == "ftp")
    Out.Port = 21;
  else
    return false;
  const std::string rest = URL.substr(sep + 3);
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) return false;
  std::string server = rest.substr(0, slash);
  Out.Path = rest.substr(slash);
  // The last @ ends the credentials and the first colon in them ends the user name, so a password
  // may contain both: u:a@b@h:8080 gives user u, password a@b, host h and port 8080.
  const size_t at = server.rfind('@');
  if (at != std::string::npos) {
    const std::string cred = server.substr(0, at);
    const size_t colon = cred.find(':');
    if (colon == std::string::npos) return false;
    Out.User = cred.substr(0, colon);
    Out.Password = cred.substr(colon + 1);
    server = server.substr(at + 1);
  }
  const size_t colon = server.find(':');
  if (colon != std::string::npos) {
    const std::string port = server.substr(colon + 1);
    // At most five digits keep stoi within range, so it cannot throw; 70000 passes here and falls
    // back to 80 below.
    const bool number = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
    Out.Port = number ? std::stoi(port) : 80;
    if (Out.Port > 65535) Out.Port = 80;
    server = server.substr(0, colon);
  }
  // The host goes into the address curl is given: nothing that could end or widen it.
  if (server.empty() || server.find_first_of(" /\\?#@\t\r\n") != std::string::npos) return false;
  Out.Host = server;
  return true;
}

bool PxDownloadURL(const TPxURLParts& URL, const std::string& ProxyAddress, const std::string& ProxyUser,
                   const std::string& ProxyPassword, TStream& Out, std::string& ContentType, std::string& Error,
                   TProgressRec& Progress) {
  GlobalInit();
  ContentType.clear();
  Error.clear();
  CURL* c = curl_easy_init();
  if (!c) {
    Error = "the network library could not start";
    return false;
  }
  TDownload d;
  d.Out = &Out;
  d.Progress = &Progress;
  const std::string address = URL.Scheme + "://" + URL.Host + ":" + std::to_string(URL.Port) + URL.Path;
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  // Redirections may go up from http to https, never down from https.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, URL.Scheme == "https" ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/4.*");
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // Less than 1 byte per second for 60 seconds ends a stalled transfer, while a slow one may take
  // as long as it needs.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kPxURLMaxBytes));
  curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);  // reloads from the server, never a cached reply
  if (URL.Scheme == "ftp") curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
  if (!URL.User.empty() || !URL.Password.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, URL.User.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, URL.Password.c_str());
  }
  if (!ProxyAddress.empty()) {
    curl_easy_setopt(c, CURLOPT_PROXY, ProxyAddress.c_str());
    curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, ProxyUser.c_str());
    curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, ProxyPassword.c_str());
  } else {
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // not even one from the environment
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteFn);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &d);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, ProgressFn);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &d);
  // libcurl calls ProgressFn only with NOPROGRESS off; otherwise an abort would not stop the
  // transfer.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  const CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK) {
    if (URL.Scheme == "ftp") {
      const size_t slash = URL.Path.rfind('/');
      const size_t dot = URL.Path.rfind('.');
      if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        ContentType = URL.Path.substr(dot + 1, 10);
    } else {
      char* type = nullptr;
      if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
        // "image/png; charset=x" becomes "png". Without a semicolon find returns npos, and substr
        // then keeps the whole text.
        std::string t(type);
        const size_t slash = t.find('/');
        t = slash == std::string::npos ? std::string() : t.substr(slash + 1);
        ContentType = t.substr(0, t.find(';'));
      }
    }
  } else if (d.TooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    // A stop by WriteFn arrives as a general write error, so its flags are tested before falling
    // back to libcurl's own text.
    Error = "the download is larger than " + std::to_string(kPxURLMaxBytes >> 20) + " MB";
  } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
    Error = "the download was stopped";
  } else if (d.WriteFailed) {
    Error = "the download could not be stored";
  } else {
    Error = curl_easy_strerror(rc);
  }
  curl_easy_cleanup(c);
  return rc == CURLE_OK;
}

void TPixoIO::LoadFromURL(const std::string& URL) {
  if (MustRunAsync()) {
    TPxIOThread::CreateLoadSaveFile1(this, &TPixoIO::LoadFromURL, URL);
    return;
  }
  fAborting = false;
  fURLError.clear();
  TPxURLParts parts;
  if (!PxURLLoadingAllowed()) {
    fURLError = "Loading pictures from the network is turned off in the settings";
    Fail();
    return;
  }
  if (!PxParseURL(URL, parts)) {
    fURLError = "Not an http, https or ftp address with a path: " + URL;
    Fail();
    return;
  }
  TMemoryStream ms;
  std::string type, error;
  TProgressRec progress = MakeProgress();
  // fAborting is tested as well, since a stop can come when the download itself has succeeded; the
  // error text is then empty and gets the stop message.
  if (!PxDownloadURL(parts, fProxyAddress, fProxyUser, fProxyPassword, ms, type, error, progress) || fAborting) {
    fURLError = error.empty() ? std::string("the download was stopped") : error;
    Fail();
    return;
  }
  // Writing left the position at the end; decoding must start at the first byte.
  ms.SetPosition(0);
  LoadFromStream(ms);
  if (fAborting) fURLError = "the downloaded file is not a picture this program reads";
}
