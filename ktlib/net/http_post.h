// The pieces of KT_HttpPost that libcurl calls back into, reachable for the program's own tests.
#pragma once

#include <cstddef>

namespace kt::net {

// What is left of the request body; the reader advances it.
struct BodyCursor {
  const char* data;
  size_t left;
};

// The response as it arrives; `data` is malloc'd and NUL-terminated once anything arrived.
struct ResponseBuffer {
  char* data;
  size_t length;
};

// libcurl read callback: copies at most size * count bytes of the body into `dest`.
size_t ReadBody(char* dest, size_t size, size_t count, void* cursor);

// libcurl write callback: appends the data; 0 (which aborts the transfer) when memory runs out.
size_t CollectResponse(char* data, size_t size, size_t count, void* buffer);

}  // namespace kt::net
