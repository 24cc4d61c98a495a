// KT_HttpPost must refuse a TLS server whose certificate nobody vouches for. Native only: Wine's
// Schannel accepts bad certificates, so under Wine the check would pass or fail for Wine's reasons.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "kt.h"
#include "net/loopback_server.h"
#include "support/test_seams.h"

#if !defined(_WIN32)
#  include <arpa/inet.h>
#  include <curl/curl.h>
#  include <fcntl.h>
#  include <netinet/in.h>
#  include <signal.h>
#  include <spawn.h>
#  include <sys/socket.h>
#  include <sys/wait.h>
#  include <unistd.h>

extern char** environ;
#endif

namespace kt::test {
namespace {

#if !defined(_WIN32)

bool OpensslAvailable() { return std::system("openssl version >/dev/null 2>&1") == 0; }

bool CanConnect(uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return ok;
}

uint16_t FreePort() {
  ReservedPort reserved;
  return reserved.port();  // released again; the server below takes it over
}

// `openssl s_server` on 127.0.0.1 with a freshly made self-signed certificate for that address.
class SelfSignedTlsServer {
 public:
  explicit SelfSignedTlsServer(const std::filesystem::path& dir)
      : cert_((dir / "cert.pem").string()), key_((dir / "key.pem").string()) {
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                             " -addext subjectAltName=IP:127.0.0.1 -keyout '" + key_ + "' -out '" + cert_ +
                             "' >'" + (dir / "req.log").string() + "' 2>&1";
    if (std::system(make.c_str()) != 0) return;
    port_ = FreePort();
    const std::string accept = "127.0.0.1:" + std::to_string(port_);
    const std::string log = (dir / "server.log").string();
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    const char* argv[] = {"openssl", "s_server", "-accept", accept.c_str(), "-cert", cert_.c_str(),
                          "-key", key_.c_str(), "-www", nullptr};
    if (posix_spawnp(&pid_, "openssl", &files, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
    if (pid_ <= 0) return;
    for (int i = 0; i < 200 && !ready_; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      ready_ = CanConnect(port_);
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~SelfSignedTlsServer() { Stop(); }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  SelfSignedTlsServer(const SelfSignedTlsServer&) = delete;
  SelfSignedTlsServer& operator=(const SelfSignedTlsServer&) = delete;

  bool ready() const { return ready_; }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  const std::string& cert() const { return cert_; }

 private:
  std::string cert_, key_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// A plain libcurl request that trusts exactly `ca_file`: proves the server and its certificate work.
CURLcode FetchTrusting(const std::string& url, const std::string& ca_file) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return CURLE_FAILED_INIT;
  CURLcode result = curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (result == CURLE_OK) result = curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  if (result == CURLE_OK) result = curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
  if (result == CURLE_OK) result = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return result;
}

#endif

TEST(HttpPostTls, SelfSignedServerIsRefused) {
#if defined(_WIN32)
  GTEST_SKIP() << "certificate checks are tested natively: Wine's Schannel accepts bad certificates";
#else
  if (!OpensslAvailable()) GTEST_SKIP() << "the openssl command is not installed; cannot make a TLS server";
  SocketLibrary sockets;
  TempDir dir;
  SelfSignedTlsServer server(dir.path());
  ASSERT_TRUE(server.ready()) << "openssl s_server did not start; see its log in the temporary folder";

  // Trusting the certificate, the same server answers: so only trust separates the two requests.
  ASSERT_EQ(FetchTrusting(server.Url(), server.cert()), CURLE_OK);

  // A refused handshake ends in milliseconds. Had the handshake been accepted, this server would
  // never answer the POST, so a request still running after the wait means verification is off.
  std::string url = server.Url(), body = "secret=1";
  auto post = std::async(std::launch::async, [&] { return KT_HttpPost(url.data(), body.data()); });
  if (post.wait_for(std::chrono::seconds(15)) != std::future_status::ready) {
    ADD_FAILURE() << "the TLS handshake with a self-signed certificate was accepted";
    server.Stop();
  }
  EXPECT_EQ(post.get(), "");
#endif
}

}  // namespace
}  // namespace kt::test
