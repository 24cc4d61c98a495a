// A tiny HTTP/1.1 server on 127.0.0.1 for the network tests: it answers every connection with one
// scripted response and records the requests it was sent.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kt::test {

#if defined(_WIN32)
using SocketHandle = uintptr_t;
#else
using SocketHandle = int;
#endif

struct ReceivedRequest {
  std::string request_line;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Raw pieces written one after the other, with a pause between them, so the client sees them
// arrive in separate reads.
struct ScriptedResponse {
  std::vector<std::string> pieces;
  int pause_ms = 0;
};

// Sockets need start-up on Windows; one object per test process is enough.
class SocketLibrary {
 public:
  SocketLibrary();
  ~SocketLibrary();
  SocketLibrary(const SocketLibrary&) = delete;
  SocketLibrary& operator=(const SocketLibrary&) = delete;
};

void CloseSocket(SocketHandle s);
bool IsValidSocket(SocketHandle s);

// A socket bound to a free loopback port and not listening: connecting to it is refused.
class ReservedPort {
 public:
  ReservedPort();
  ~ReservedPort();
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;
  uint16_t port() const { return port_; }

 private:
  SocketHandle socket_;
  uint16_t port_ = 0;
};

class LoopbackServer {
 public:
  explicit LoopbackServer(ScriptedResponse response);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  uint16_t port() const { return port_; }
  std::string Url(const std::string& path = "/") const;
  std::vector<ReceivedRequest> requests() const;
  // Protocol faults the server met (bad request framing); empty when none.
  std::string errors() const;

 private:
  void Run();
  void Serve(SocketHandle client);
  void Fail(const std::string& what);

  ScriptedResponse response_;
  SocketHandle listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  std::string errors_;
  std::thread thread_;
};

// A whole response with a Content-Length header.
std::string PlainResponse(int status, const std::string& reason, const std::string& body);
// One chunk of a chunked body (an empty `data` gives the closing chunk).
std::string Chunk(const std::string& data);

}  // namespace kt::test
