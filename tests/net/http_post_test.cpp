// KT_HttpPost against a scripted server on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt.h"
#include "net/http_post.h"
#include "net/loopback_server.h"

namespace kt::test {
namespace {

// Passes pointers into local copies, so KT_HttpPost gets writable buffers and the caller's strings
// are not handed over.
std::string Post(const std::string& url, const std::string& body) {
  std::string u = url, b = body;
  return KT_HttpPost(u.data(), b.data());
}

// Printable, position-dependent text, so that a dropped or repeated piece shows.
std::string Pattern(size_t length, char seed) {
  std::string text(length, ' ');
  // Characters run from '!' to 'z' and step by 7 per position: seed 3 gives "$+2..." from position
  // 0.
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('!' + (i * 7 + static_cast<size_t>(seed)) % 90);
  return text;
}

class HttpPostTest : public ::testing::Test {
 protected:
  SocketLibrary sockets_;
};

struct BodyCase {
  const char* name;
  std::string body;
};

// gtest prints a parameter through this, so failures show the case name and not the whole body.
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class HttpPostBodyTest : public HttpPostTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(HttpPostBodyTest, ServerReceivesTheBodyUnchangedAsOnePost) {
  const std::string& body = GetParam().body;
  // The single string becomes a ScriptedResponse with one piece and no pause.
  LoopbackServer server({{PlainResponse(200, "OK", "got it")}});

  EXPECT_EQ(Post(server.Url("/upload"), body), "got it");

  // Asserted first, because a framing fault leaves requests() without this request and the checks
  // below would mislead.
  ASSERT_EQ(server.errors(), "");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].request_line, "POST /upload HTTP/1.1");
  // Header names are looked up in lower case, as Serve stores them.
  ASSERT_EQ(requests[0].headers.count("content-length"), 1u);
  EXPECT_EQ(requests[0].headers.at("content-length"), std::to_string(body.size()));
  // No Transfer-Encoding means the body was framed by Content-Length and not sent chunked.
  EXPECT_EQ(requests[0].headers.count("transfer-encoding"), 0u);
  EXPECT_EQ(requests[0].body.size(), body.size());
  // A bool check keeps gtest from printing two 300 KB strings when they differ.
  EXPECT_TRUE(requests[0].body == body) << "the body arrived altered";
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, HttpPostBodyTest,
    ::testing::Values(BodyCase{"Empty", ""}, BodyCase{"Short", "{\"model\":7,\"name\":\"x y\"}"},
                      // Larger than libcurl's upload buffer, so the reader is called many times.
                      BodyCase{"LargerThanOneRead", Pattern(300 * 1024 + 17, 3)}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(HttpPostTest, ChunkedResponseArrivesWholeAndInOrder) {
  std::vector<std::string> parts;
  // Six parts of 20000 to 20005 bytes, 120015 in all, each with its own pattern seed.
  for (char seed = 0; seed < 6; ++seed) parts.push_back(Pattern(20000 + static_cast<size_t>(seed), seed));
  ScriptedResponse response;
  response.pieces.push_back("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
  std::string expected;
  for (const auto& part : parts) {
    response.pieces.push_back(Chunk(part));
    expected += part;
  }
  response.pieces.push_back(Chunk(""));
  // With 15 ms between pieces the client gets the head, each chunk and the closing chunk in
  // separate reads.
  response.pause_ms = 15;
  LoopbackServer server(response);

  const std::string answer = Post(server.Url(), "q=1");

  EXPECT_EQ(answer.size(), expected.size());
  EXPECT_TRUE(answer == expected) << "pieces missing, repeated or out of order";
  EXPECT_EQ(server.errors(), "");
}

// libcurl is left at its defaults: no failing on HTTP errors and no following of redirects, so the
// body the server sends is what the caller gets, whatever the status.
struct StatusCase {
  const char* name;
  std::string response;
  std::string expected;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class HttpPostStatusTest : public HttpPostTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(HttpPostStatusTest, AnswerIsTheResponseBody) {
  // Served as a single raw piece, so the status line and headers are exactly as written in the
  // case.
  LoopbackServer server({{GetParam().response}});

  EXPECT_EQ(Post(server.Url(), "a=b"), GetParam().expected);

  // The request did reach the server, so an empty answer here is the server's, not a failure.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.errors(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, HttpPostStatusTest,
    ::testing::Values(
        StatusCase{"OkEmpty", PlainResponse(200, "OK", ""), ""},
        StatusCase{"NoContent", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", ""},
        StatusCase{"NotFoundWithBody", PlainResponse(404, "Not Found", "no such page"), "no such page"},
        StatusCase{"ServerErrorWithBody", PlainResponse(500, "Internal Server Error", "broken"), "broken"},
        StatusCase{"ServerErrorEmpty", PlainResponse(503, "Service Unavailable", ""), ""},
        StatusCase{"RedirectNotFollowed",
                   "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 5\r\n"
                   "Connection: close\r\n\r\nmoved",
                   "moved"},
        // A byte string: bytes after a NUL in the body are kept.
        StatusCase{"BinaryBody", PlainResponse(200, "OK", std::string("a\0b\xff", 4)),
                   std::string("a\0b\xff", 4)}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(HttpPostTest, ResponseCutShortIsAFailure) {
  // Ten of the promised hundred bytes, then the connection closes.
  LoopbackServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n0123456789"}});

  // Ten bytes did arrive, yet the answer is empty rather than those ten bytes.
  EXPECT_EQ(Post(server.Url(), "x"), "");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpPostTest, RefusedConnectionGivesEmptyAnswer) {
  ReservedPort nobody_listens;
  // The port stays bound but not listening while nobody_listens lives, so the connection is
  // refused.
  EXPECT_EQ(Post("http://127.0.0.1:" + std::to_string(nobody_listens.port()) + "/", "x=1"), "");
}

TEST_F(HttpPostTest, MissingArguments) {
  // Both pointers null gives an empty answer.
  EXPECT_EQ(KT_HttpPost(nullptr, nullptr), "");

  LoopbackServer server({{PlainResponse(200, "OK", "fine")}});
  std::string url = server.Url();
  EXPECT_EQ(KT_HttpPost(url.data(), nullptr), "fine");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // A null body still makes a POST, with Content-Length 0.
  EXPECT_EQ(requests[0].headers.at("content-length"), "0");
}

TEST_F(HttpPostTest, UnusableUrlGivesEmptyAnswer) {
  for (const char* url : {"", "not a url", "nosuchscheme://127.0.0.1/"}) {
    std::string u = url;
    // The same string serves as URL and body.
    EXPECT_EQ(KT_HttpPost(u.data(), u.data()), "") << url;
  }
}

TEST(HttpPostCallbacks, ReaderHandsOutTheBodyInPiecesThatFit) {
  const char body[] = "0123456789";
  net::BodyCursor cursor{body, 10};
  char dest[8] = {};
  std::string got;
  std::vector<size_t> sizes;
  // Size 2 times count 2 offers 4 bytes per call, so ten bytes come out as 4, 4 and 2, and then 0
  // ends the loop.
  for (size_t n; (n = net::ReadBody(dest, 2, 2, &cursor)) != 0;) {
    got.append(dest, n);
    sizes.push_back(n);
  }
  EXPECT_EQ(got, "0123456789");
  EXPECT_EQ(sizes, (std::vector<size_t>{4, 4, 2}));
  EXPECT_EQ(cursor.left, 0u);
  // Once `left` is 0, a larger room of 8 bytes still gives 0.
  EXPECT_EQ(net::ReadBody(dest, 1, 8, &cursor), 0u);
}

TEST(HttpPostCallbacks, CollectorAppendsAndKeepsATerminatingNul) {
  net::ResponseBuffer buffer{nullptr, 0};
  char first[] = "abc";
  char second[] = "defgh";
  // Each call answers size times count as the bytes taken: 1×3 here and 5×1 below.
  EXPECT_EQ(net::CollectResponse(first, 1, 3, &buffer), 3u);
  EXPECT_EQ(net::CollectResponse(second, 5, 1, &buffer), 5u);
  ASSERT_NE(buffer.data, nullptr);
  EXPECT_EQ(buffer.length, 8u);
  // The string comparison works because the collector keeps a NUL after the eight bytes.
  EXPECT_STREQ(buffer.data, "abcdefgh");
  // The buffer is the test's to release, with std::free.
  std::free(buffer.data);
}

TEST(HttpPostCallbacks, CollectorRefusesASizeThatOverflows) {
  net::ResponseBuffer buffer{nullptr, 0};
  char data[] = "x";
  // (SIZE_MAX / 2 + 1) × 2 wraps to 0 in size_t, so the call answers 0 and leaves the buffer
  // untouched.
  EXPECT_EQ(net::CollectResponse(data, SIZE_MAX / 2 + 1, 2, &buffer), 0u);
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.length, 0u);
}

}  // namespace
}  // namespace kt::test
