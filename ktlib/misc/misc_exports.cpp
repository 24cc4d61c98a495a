// Exported helpers: resources, pictures and the hexadecimal converter.
#include <cstdlib>
#include <cstring>

#include "kt.h"
#include "misc/text.h"
#include "platform/image_decoder.h"
#include "platform/resources.h"

// On success this returns the byte count and stores a malloc'd copy in *buffer, which the caller
// frees with KT_MISC_FreeBuffer. A missing or empty resource, or a failed allocation, returns 0
// and leaves *buffer untouched.
int KT_MISC_LoadBinaryFromID(unsigned int id, unsigned char** buffer, KT_MODULE module) {
  if (buffer == nullptr) return 0;
  const auto bytes = kt::CurrentResourceSource().Find(module, KT_TEXT("BINARY"), id);
  if (bytes.empty()) return 0;
  auto* copy = static_cast<unsigned char*>(std::malloc(bytes.size()));
  if (copy == nullptr) return 0;
  std::memcpy(copy, bytes.data(), bytes.size());
  *buffer = copy;
  return static_cast<int>(bytes.size());
}

void KT_MISC_FreeBuffer(void* buffer) { std::free(buffer); }

KT_BITMAP KT_MISC_LoadPNGFromID(unsigned int id, KT_MODULE module) {
  const auto bytes = kt::CurrentResourceSource().Find(module, KT_TEXT("PNG"), id);
  if (bytes.empty()) return nullptr;
  // The decoder's bitmap belongs to the caller; null means the bytes were no picture.
  return kt::CurrentImageDecoder().Decode(bytes.data(), bytes.size());
}

// Characters that are not hex digits are skipped rather than ending the parse. For example, "0x1F"
// reads 0, skips 'x', then 1 and f, giving 31. The value wraps in 32 bits, so "FFFFFFFF" gives -1.
int KT_MISC_Hex2Dec(const KT_WCHAR* text) {
  if (text == nullptr) return 0;
  uint32_t result = 0;
  for (const KT_WCHAR* p = text; *p; ++p) {
    const KT_WCHAR c = kt::AsciiLower(*p);
    uint32_t digit;
    if (c >= u'0' && c <= u'9') digit = static_cast<uint32_t>(c - u'0');
    else if (c >= u'a' && c <= u'f') digit = static_cast<uint32_t>(c - u'a' + 10);
    else continue;
    result = result * 16u + digit;
  }
  return static_cast<int>(result);
}
