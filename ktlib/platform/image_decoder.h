// Decoding of pictures (PNG) from memory into bitmaps. On Windows this is GDI+; the portable build
// ships a decoder that checks the PNG header only, which is all the portable code and its tests need.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt.h"

namespace kt {

class ImageDecoder {
 public:
  virtual ~ImageDecoder() = default;
  // A new bitmap owned by the caller, or null when the bytes are no picture. The bytes need to stay
  // valid only for the duration of the call.
  virtual KT_BITMAP Decode(const uint8_t* bytes, std::size_t size) = 0;
  virtual void Release(KT_BITMAP bitmap) = 0;
  virtual bool Size(KT_BITMAP bitmap, int& width, int& height) = 0;
};

ImageDecoder& CurrentImageDecoder();
// Installs `decoder` (not owned); null restores the default. Answers the previous one.
ImageDecoder* SetImageDecoder(ImageDecoder* decoder);

}  // namespace kt
