/*
 * Runs a one-connection-at-a-time scripted HTTP server for the tests. The constructor binds a
 * loopback listener on a port the system picks and starts a thread in Run, which polls for
 * connections and hands each one to Serve. Serve parses the request line, the headers and a
 * Content-Length or chunked body through ReadLine, Fill and ReadMore, records the request under
 * the mutex, then writes the scripted pieces. Faults go to errors_ through Fail rather than
 * leaving the thread. The destructor sets stop_ and joins before it closes the listener.
 */
#include "net/loopback_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <sstream>
#include <stdexcept>

#if defined(_WIN32)
#  include <winsock2.h>
#  include <ws2tcpip.h>
#else
#  include <arpa/inet.h>
#  include <netinet/in.h>
#  include <sys/select.h>
#  include <sys/socket.h>
#  include <unistd.h>
#endif

namespace kt::test {
namespace {

#if defined(_WIN32)
using IoLength = int;
// The value socket() and accept() give back on failure, which IsValidSocket compares against.
constexpr SocketHandle kNoSocket = static_cast<SocketHandle>(INVALID_SOCKET);
SOCKET Native(SocketHandle s) { return static_cast<SOCKET>(s); }
#else
using IoLength = size_t;
constexpr SocketHandle kNoSocket = -1;
int Native(SocketHandle s) { return s; }
#endif

// A socket bound to 127.0.0.1 on a port the system picks.
SocketHandle BindLoopback(uint16_t* port) {
  const auto s = static_cast<SocketHandle>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!IsValidSocket(s)) throw std::runtime_error("socket() failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname then reads the chosen one back into
  // `address`.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (bind(Native(s), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(Native(s), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    // Closed before throwing, so a failed bind does not leave the socket open.
    CloseSocket(s);
    throw std::runtime_error("bind() to 127.0.0.1 failed");
  }
  *port = ntohs(address.sin_port);
  return s;
}

bool SendAll(SocketHandle s, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // send may write fewer bytes than asked, so the loop resends the rest from `sent` onward; a
    // result of zero or less ends it with false.
    const auto n = send(Native(s), data.data() + sent, static_cast<IoLength>(data.size() - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads whatever arrives next into `into`; false when the peer closed or the read failed.
bool ReadMore(SocketHandle s, std::string& into) {
  char chunk[4096];
  // At most 4096 bytes per call, and whatever the peer sent next, possibly more than the caller
  // needs.
  const auto n = recv(Native(s), chunk, static_cast<IoLength>(sizeof chunk), 0);
  if (n <= 0) return false;
  into.append(chunk, static_cast<size_t>(n));
  return true;
}

// Makes sure `buffer` holds at least `count` bytes.
bool Fill(SocketHandle s, std::string& buffer, size_t count) {
  // Bytes past `count` stay in `buffer` for the next read step, such as the next chunk-size line.
  while (buffer.size() < count) {
    if (!ReadMore(s, buffer)) return false;
  }
  return true;
}

// Reads up to and including the next CRLF and answers the line without it.
bool ReadLine(SocketHandle s, std::string& buffer, std::string* line) {
  size_t end;
  // Bytes after the CRLF stay in `buffer`: with "POST / HTTP/1.1\r\nHost" it answers "POST /
  // HTTP/1.1" and leaves "Host".
  while ((end = buffer.find("\r\n")) == std::string::npos) {
    if (!ReadMore(s, buffer)) return false;
  }
  *line = buffer.substr(0, end);
  buffer.erase(0, end + 2);
  return true;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Trim(const std::string& text) {
  // Only spaces and tabs are stripped: " 42\t" gives "42", and a value of blanks alone gives an
  // empty string.
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

SocketLibrary::SocketLibrary() {
#if defined(_WIN32)
  WSADATA data;
  // Requests Winsock 2.2; on other platforms construction does nothing.
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
#endif
}

SocketLibrary::~SocketLibrary() {
#if defined(_WIN32)
  WSACleanup();
#endif
}

void CloseSocket(SocketHandle s) {
#if defined(_WIN32)
  closesocket(Native(s));
#else
  close(s);
#endif
}

bool IsValidSocket(SocketHandle s) { return s != kNoSocket; }

// Bound but never listening, so connections to port_ are refused while the object lives.
ReservedPort::ReservedPort() { socket_ = BindLoopback(&port_); }
ReservedPort::~ReservedPort() { CloseSocket(socket_); }

LoopbackServer::LoopbackServer(ScriptedResponse response)
    : response_(std::move(response)) {
  listener_ = BindLoopback(&port_);
  // A backlog of 4; Run serves one connection at a time.
  if (listen(Native(listener_), 4) != 0) {
    CloseSocket(listener_);
    throw std::runtime_error("listen() failed");
  }
  // Started last, after listener_ and port_ are set, because Run reads listener_ at once.
  thread_ = std::thread([this] { Run(); });
}

LoopbackServer::~LoopbackServer() {
  // Run checks stop_ at least every 20 ms, and the join comes before CloseSocket so select never
  // sees a closed listener.
  stop_ = true;
  thread_.join();
  CloseSocket(listener_);
}

std::string LoopbackServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<ReceivedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, so the test can read it while the server thread runs.
  return requests_;
}

std::string LoopbackServer::errors() const {
  std::lock_guard lock(mutex_);
  return errors_;
}

void LoopbackServer::Fail(const std::string& what) {
  std::lock_guard lock(mutex_);
  // One line per fault, so several faults from different connections all show.
  errors_ += what + "\n";
}

void LoopbackServer::Run() {
  // Polls so that the destructor can stop it without a connection of its own.
  while (!stop_) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(Native(listener_), &ready);
    // A 20 ms timeout; select answers 0 on timeout and -1 on error, and both just retry the loop.
    timeval wait{0, 20000};
    if (select(static_cast<int>(Native(listener_)) + 1, &ready, nullptr, nullptr, &wait) <= 0) continue;
    const auto client = static_cast<SocketHandle>(accept(Native(listener_), nullptr, nullptr));
    if (!IsValidSocket(client)) continue;
    // std::stoul throws on a size or length that is not a number; the catch records that as a
    // framing fault.
    try {
      Serve(client);
    } catch (const std::exception& e) {
      Fail(std::string("bad request framing: ") + e.what());
    }
    // Each connection is closed after its response, which matches the Connection: close the
    // scripts send.
    CloseSocket(client);
  }
}

void LoopbackServer::Serve(SocketHandle client) {
  std::string buffer;
  ReceivedRequest request;
  // Every failure returns here before recording, so requests_ only holds requests read in full.
  if (!ReadLine(client, buffer, &request.request_line)) return Fail("no request line");
  for (std::string line;;) {
    if (!ReadLine(client, buffer, &line)) return Fail("headers cut short");
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == std::string::npos) return Fail("bad header: " + line);
    // Names are lower-cased and values trimmed; a repeated header keeps the last value.
    request.headers[Lower(line.substr(0, colon))] = Trim(line.substr(colon + 1));
  }
  const auto& headers = request.headers;
  // A client that sent Expect: 100-continue waits for this interim answer before it sends the
  // body.
  if (headers.count("expect") && Lower(headers.at("expect")) == "100-continue") {
    if (!SendAll(client, "HTTP/1.1 100 Continue\r\n\r\n")) return Fail("could not send 100");
  }
  if (headers.count("transfer-encoding") && Lower(headers.at("transfer-encoding")) == "chunked") {
    for (std::string size_line;;) {
      if (!ReadLine(client, buffer, &size_line)) return Fail("chunk size cut short");
      // The size is hex and parsing stops at the first non-hex character, so "1a;x" gives 26.
      const size_t size = std::stoul(size_line, nullptr, 16);
      // The chunk data plus its trailing CRLF: a size line of "a" needs 12 bytes in `buffer`.
      if (!Fill(client, buffer, size + 2)) return Fail("chunk cut short");
      request.body.append(buffer, 0, size);
      buffer.erase(0, size + 2);
      // The zero-size chunk ends the body; its erase above drops the final CRLF.
      if (size == 0) break;
    }
  } else if (headers.count("content-length")) {
    const size_t length = std::stoul(headers.at("content-length"));
    if (!Fill(client, buffer, length)) return Fail("body cut short");
    // With neither header the body stays empty.
    request.body = buffer.substr(0, length);
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  for (size_t i = 0; i < response_.pieces.size(); ++i) {
    // The pause falls only between pieces, never before the first one.
    if (i != 0 && response_.pause_ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(response_.pause_ms));
    }
    if (!SendAll(client, response_.pieces[i])) return Fail("client went away");
  }
}

std::string PlainResponse(int status, const std::string& reason, const std::string& body) {
  // PlainResponse(404, "Not Found", "no such page") gives Content-Length: 12.
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string Chunk(const std::string& data) {
  std::ostringstream size;
  // The size line is hex: 20000 bytes give "4e20", and an empty `data` gives "0\r\n\r\n", the
  // closing chunk.
  size << std::hex << data.size();
  return size.str() + "\r\n" + data + "\r\n";
}

}  // namespace kt::test
