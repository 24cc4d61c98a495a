// KT_HttpPost: one synchronous POST over libcurl's easy interface, no state kept between calls.
#include "net/http_post.h"

#include <curl/curl.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "kt.h"

namespace kt::net {
namespace {

bool Multiply(size_t size, size_t count, size_t* product) {
  if (count != 0 && size > SIZE_MAX / count) return false;
  *product = size * count;
  return true;
}

}  // namespace

size_t ReadBody(char* dest, size_t size, size_t count, void* cursor_ptr) {
  auto* cursor = static_cast<BodyCursor*>(cursor_ptr);
  if (cursor == nullptr || cursor->left == 0) return 0;
  size_t room;
  if (!Multiply(size, count, &room)) room = SIZE_MAX;
  const size_t n = room < cursor->left ? room : cursor->left;
  if (n == 0) return 0;
  std::memcpy(dest, cursor->data, n);
  cursor->data += n;
  cursor->left -= n;
  return n;
}

size_t CollectResponse(char* data, size_t size, size_t count, void* buffer_ptr) {
  auto* buffer = static_cast<ResponseBuffer*>(buffer_ptr);
  size_t bytes;
  if (buffer == nullptr || !Multiply(size, count, &bytes)) return 0;
  if (bytes > SIZE_MAX - buffer->length - 1) return 0;
  auto* grown = static_cast<char*>(std::realloc(buffer->data, buffer->length + bytes + 1));
  // A refusal here makes libcurl abort the transfer; the old buffer is still freed by the caller.
  if (grown == nullptr) return 0;
  buffer->data = grown;
  if (bytes != 0) std::memcpy(grown + buffer->length, data, bytes);
  buffer->length += bytes;
  grown[buffer->length] = '\0';
  return bytes;
}

namespace {

// Sets the request up; false at the first option libcurl refuses.
bool Configure(CURL* curl, const char* url, BodyCursor* cursor, ResponseBuffer* response) {
  if (curl_easy_setopt(curl, CURLOPT_URL, url) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_POST, 1L) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadBody) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_READDATA, cursor) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectResponse) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_WRITEDATA, response) != CURLE_OK) return false;
  // Crypto engines are an OpenSSL feature; TLS back ends without them (Schannel) answer
  // "not built in", which leaves the default crypto in place and is no reason to give up.
  const CURLcode engine = curl_easy_setopt(curl, CURLOPT_SSLENGINE_DEFAULT, 1L);
  if (engine != CURLE_OK && engine != CURLE_NOT_BUILT_IN) return false;
  // Both the certificate chain and the host name in it are checked: a POST may carry
  // device data, and an unchecked host name lets anyone with any valid certificate answer.
  if (curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L) != CURLE_OK) return false;
  if (cursor->left > static_cast<size_t>(LONG_MAX)) return false;
  if (curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(cursor->left)) != CURLE_OK) {
    return false;
  }
  return true;
}

}  // namespace
}  // namespace kt::net

std::string KT_HttpPost(char* url, char* body) {
  using namespace kt::net;
  if (url == nullptr) return {};
  const char* text = body != nullptr ? body : "";
  if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) return {};

  std::string result;
  if (CURL* curl = curl_easy_init()) {
    BodyCursor cursor{text, std::strlen(text)};
    ResponseBuffer response{nullptr, 0};
    const bool done = Configure(curl, url, &cursor, &response) && curl_easy_perform(curl) == CURLE_OK;
    curl_easy_cleanup(curl);
    if (done && response.length > 0) {
      try {
        result.assign(response.data, response.length);
      } catch (const std::bad_alloc&) {
        result.clear();
      }
    }
    std::free(response.data);
  }
  curl_global_cleanup();
  return result;
}
