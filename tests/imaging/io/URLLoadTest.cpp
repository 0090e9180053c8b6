#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "JpegPngTestUtil.h"
#include "TestData.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxURLLoad.h"

using namespace jptest;

namespace {

TScratch& Scratch() {
  static TScratch s("url");
  return s;
}

// A small web server on 127.0.0.1 serving the scratch folder: "/x" with a length, "/nolen/x"
// without one (the reply ends when the connection closes), "/auth/x" only with user "u",
// password "p"; with a certificate it speaks https.
const char* kServer = R"PY(
import base64, http.server, os, ssl, sys
root, portfile = sys.argv[1], sys.argv[2]
cert = sys.argv[3] if len(sys.argv) > 3 else None
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.0'
    def log_message(self, *a): pass
    def do_GET(self):
        name = self.path.lstrip('/')
        if name.startswith('auth/'):
            if self.headers.get('Authorization') != 'Basic ' + base64.b64encode(b'u:p').decode():
                self.send_response(401); self.end_headers(); return
            name = name[5:]
        nolen = name.startswith('nolen/')
        p = os.path.join(root, os.path.basename(name))
        if not os.path.isfile(p):
            self.send_response(404); self.end_headers(); return
        data = open(p, 'rb').read()
        self.send_response(200)
        self.send_header('Content-Type', 'image/png; charset=binary')
        if not nolen: self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
srv = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)
if cert:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert)
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
open(portfile + '.tmp', 'w').write(str(srv.server_address[1]))
os.rename(portfile + '.tmp', portfile)
srv.serve_forever()
)PY";

class TServer {
public:
  explicit TServer(const std::string& Tag, const std::string& Cert = "") {
    const std::string script = Scratch()("server.py");
    std::ofstream(script) << kServer;
    const std::string portFile = Scratch()(Tag + ".port"), pidFile = Scratch()(Tag + ".pid");
    std::filesystem::remove(portFile);
    const std::string cmd = "/usr/bin/python3 " + script + " " + Scratch()("") + " " + portFile + " " + Cert +
                            " >/dev/null 2>&1 & echo $! > " + pidFile;
    if (std::system(cmd.c_str()) != 0) return;
    for (int i = 0; i < 200 && !std::filesystem::exists(portFile); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream(portFile) >> fPort;
    std::ifstream(pidFile) >> fPid;
  }
  ~TServer() {
    if (fPid > 0) ::kill(fPid, SIGTERM);
  }
  int Port() const { return fPort; }

private:
  int fPort = 0;
  pid_t fPid = 0;
};

struct TAllowURLs {
  TAllowURLs() { PxSetURLLoadingAllowed(true); }
  ~TAllowURLs() { PxSetURLLoadingAllowed(false); }
};

std::string CopyPicture() {
  const std::string name = Scratch()("pic.png");
  std::filesystem::copy_file(TestDataPath("libpng/pngsuite/basn2c08.png"), name,
                             std::filesystem::copy_options::overwrite_existing);
  return name;
}

bool SamePictures(TPxBitmap& A, TPxBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height() || A.PixelFormat() != B.PixelFormat()) return false;
  for (int32_t y = 0; y < A.Height(); ++y)
    if (std::memcmp(A.ScanLine(y), B.ScanLine(y), static_cast<size_t>(A.Width()) * A.BitCount() / 8) != 0) return false;
  return true;
}

}  // namespace

TEST(URLLoad, AddressesSplitAsTheFrontEndReadsThem) {
  struct TCase {
    const char* URL;
    bool Ok;
    const char* Host;
    int Port;
    const char* User;
    const char* Password;
    const char* Path;
  };
  const TCase cases[] = {
      {"http://example.org", false, "", 0, "", "", ""},  // no "/" after the host
      {"http://example.org/", true, "example.org", 80, "", "", "/"},
      {"https://example.org/a/b.png", true, "example.org", 443, "", "", "/a/b.png"},
      {"ftp://files.example.org/pub/x.tif", true, "files.example.org", 21, "", "", "/pub/x.tif"},
      {"HTTP://example.org/x", true, "example.org", 80, "", "", "/x"},
      {"gopher://example.org/x", false, "", 0, "", "", ""},
      {"example.org/x", false, "", 0, "", "", ""},
      {"http://user@example.org/x", false, "", 0, "", "", ""},  // "@" without ":" before it
      {"http://me:secret@example.org:8080/x.jpg", true, "example.org", 8080, "me", "secret", "/x.jpg"},
      {"http://example.org:abc/x", true, "example.org", 80, "", "", "/x"},
      {"http://exa mple.org/x", false, "", 0, "", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.URL);
    TPxURLParts p;
    ASSERT_EQ(PxParseURL(c.URL, p), c.Ok);
    if (!c.Ok) continue;
    EXPECT_EQ(p.Host, c.Host);
    EXPECT_EQ(p.Port, c.Port);
    EXPECT_EQ(p.User, c.User);
    EXPECT_EQ(p.Password, c.Password);
    EXPECT_EQ(p.Path, c.Path);
  }
}

TEST(URLLoad, OffByDefaultWithTheReason) {
  ASSERT_FALSE(PxURLLoadingAllowed());
  TPxBitmap b;
  auto io = TPixoIO::CreateFromBitmap(&b);
  io->LoadFromURL("http://127.0.0.1:9/x.png");
  EXPECT_TRUE(io->Aborting());
  EXPECT_NE(io->URLError().find("turned off"), std::string::npos);
}

TEST(URLLoad, DownloadsWithAndWithoutLengthAndWithCredentials) {
  if (!TestDataAvailable() || !std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no test images or python";
  const std::string pic = CopyPicture();
  TPxBitmap direct;
  auto d = TPixoIO::CreateFromBitmap(&direct);
  d->LoadFromFile(pic);
  ASSERT_FALSE(d->Aborting());

  TServer server("http");
  ASSERT_GT(server.Port(), 0);
  TAllowURLs allow;
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  for (const std::string path : {"/pic.png", "/nolen/pic.png"}) {
    SCOPED_TRACE(path);
    TPxBitmap b;
    auto io = TPixoIO::CreateFromBitmap(&b);
    io->LoadFromURL(base + path);
    ASSERT_FALSE(io->Aborting()) << io->URLError();
    EXPECT_TRUE(SamePictures(b, direct));
  }
  {
    TMemoryStream ms;
    std::string type, error;
    std::atomic<bool> ab{false};
    TProgressRec pr;
    pr.Aborting = &ab;
    TPxURLParts p;
    ASSERT_TRUE(PxParseURL("http://u:p@127.0.0.1:" + std::to_string(server.Port()) + "/auth/pic.png", p));
    EXPECT_TRUE(PxDownloadURL(p, "", "", "", ms, type, error, pr)) << error;
    EXPECT_EQ(type, "png");  // the text after "/" of the content type
    EXPECT_EQ(ms.Size(), static_cast<int64_t>(std::filesystem::file_size(pic)));
  }
  for (const std::string path : {"/auth/pic.png", "/missing.png"}) {
    TPxBitmap b;
    auto io = TPixoIO::CreateFromBitmap(&b);
    io->LoadFromURL(base + path);  // 401 without the credentials, 404
    EXPECT_TRUE(io->Aborting()) << path;
    EXPECT_FALSE(io->URLError().empty());
    EXPECT_EQ(b.Width(), 0);
  }
}

TEST(URLLoad, HttpsWithAnUntrustedCertificateIsRefused) {
  if (!TestDataAvailable() || !std::filesystem::exists("/usr/bin/python3") || !ToolAvailable("openssl"))
    GTEST_SKIP() << "no python or openssl";
  CopyPicture();
  const std::string pem = Scratch()("self.pem");
  int rc = 0;
  RunTool("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " + pem + " -out " + pem +
              ".crt && cat " + pem + ".crt >> " + pem,
          rc);
  ASSERT_EQ(rc, 0);
  TServer server("https", pem);
  ASSERT_GT(server.Port(), 0);
  TAllowURLs allow;
  TPxBitmap b;
  auto io = TPixoIO::CreateFromBitmap(&b);
  io->LoadFromURL("https://127.0.0.1:" + std::to_string(server.Port()) + "/pic.png");
  EXPECT_TRUE(io->Aborting());
  EXPECT_FALSE(io->URLError().empty());
  EXPECT_EQ(b.Width(), 0);
}
