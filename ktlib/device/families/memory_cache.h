// The byte image of a device's memory kept in a record's two 16 KiB work buffers (families 12, 13 and
// 14-16): buffer 1 holds the bytes, buffer 2 marks which of them are known. The first 100 addresses
// hold live settings the device changes by itself, so they are never answered from the image.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kt::device {

class MemoryCache {
 public:
  static constexpr unsigned int kSize = 16384;
  static constexpr unsigned int kFirstCached = 100;

  // Either buffer may be null (a record without buffers): then nothing is cached.
  MemoryCache(void* image, void* validity)
      : image_(static_cast<uint8_t*>(image)), valid_(static_cast<uint8_t*>(validity)) {}

  // Copies [address, address + length) into `out` when every byte is cached; false otherwise.
  bool TryRead(unsigned int address, uint8_t* out, std::size_t length) const;
  // After a read from the device: stores the bytes, marking those at 100 and above as known.
  void StoreRead(unsigned int address, const uint8_t* data, std::size_t length);
  // Before a write to the device: stores the bytes and marks them unknown until read back.
  void StoreWrite(unsigned int address, const uint8_t* data, std::size_t length);

 private:
  uint8_t* image_;
  uint8_t* valid_;
};

}  // namespace kt::device
