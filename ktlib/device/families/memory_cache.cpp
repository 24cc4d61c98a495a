/*
 * Keeps the byte image and the known-byte marks in step with device reads and writes, and answers
 * a read only when every requested byte is known.
 */
#include "device/families/memory_cache.h"

#include <cstring>

namespace kt::device {

bool MemoryCache::TryRead(unsigned int address, uint8_t* out, std::size_t length) const {
  if (!image_ || !valid_ || !out || length == 0) return false;
  // Writing the bound as kSize - address keeps address + length from overflowing; any range that
  // reaches below address 100 is refused.
  if (address < kFirstCached || address >= kSize || length > kSize - address) return false;
  for (std::size_t i = 0; i < length; ++i)
    if (!valid_[address + i]) return false;
  std::memcpy(out, image_ + address, length);
  return true;
}

void MemoryCache::StoreRead(unsigned int address, const uint8_t* data, std::size_t length) {
  if (!image_ || !valid_ || !data) return;
  for (std::size_t i = 0; i < length && address + i < kSize; ++i) {
    image_[address + i] = data[i];
    // Bytes below 100 go into the image but are never marked known.
    if (address + i >= kFirstCached) valid_[address + i] = 1;
  }
}

void MemoryCache::StoreWrite(unsigned int address, const uint8_t* data, std::size_t length) {
  if (!image_ || !valid_ || !data) return;
  for (std::size_t i = 0; i < length && address + i < kSize; ++i) {
    image_[address + i] = data[i];
    valid_[address + i] = 0;
  }
}

}  // namespace kt::device
