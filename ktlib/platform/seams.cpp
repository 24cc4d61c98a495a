// Holders of the installable platform seams and the defaults of the portable build.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/image_decoder.h"
#include "platform/message_box.h"
#include "platform/os_version.h"
#include "platform/resources.h"

namespace kt {

// Defaults provided per platform (platform/win/*.cpp on Windows, below otherwise).
ResourceSource& DefaultResourceSource();
// These are declared here and defined per platform: below for the portable build, elsewhere for
// Windows.
ImageDecoder& DefaultImageDecoder();
MessageBoxSink& DefaultMessageBox();
int SystemOsMajorVersion();

namespace {
std::atomic<ResourceSource*> g_resources{nullptr};
std::atomic<ImageDecoder*> g_decoder{nullptr};
std::atomic<MessageBoxSink*> g_messages{nullptr};
// 0 means no override. OsMajorVersion treats any value up to 0 as none, so a negative override
// also restores the real version.
std::atomic<int> g_os_major_override{0};
}  // namespace

ResourceSource& CurrentResourceSource() {
  ResourceSource* s = g_resources.load();
  // Each Current accessor loads its pointer once and falls back to the platform default when
  // nothing is installed.
  return s ? *s : DefaultResourceSource();
}
// exchange returns the previous source atomically, so a caller can restore it afterwards.
ResourceSource* SetResourceSource(ResourceSource* source) { return g_resources.exchange(source); }

ImageDecoder& CurrentImageDecoder() {
  ImageDecoder* d = g_decoder.load();
  return d ? *d : DefaultImageDecoder();
}
ImageDecoder* SetImageDecoder(ImageDecoder* decoder) { return g_decoder.exchange(decoder); }

MessageBoxSink& CurrentMessageBox() {
  MessageBoxSink* m = g_messages.load();
  return m ? *m : DefaultMessageBox();
}
MessageBoxSink* SetMessageBox(MessageBoxSink* sink) { return g_messages.exchange(sink); }

int OsMajorVersion() {
  const int o = g_os_major_override.load();
  return o > 0 ? o : SystemOsMajorVersion();
}
void OverrideOsMajorVersion(int major) { g_os_major_override.store(major); }

#if !defined(_WIN32)

namespace {

class NoResources final : public ResourceSource {
 public:
  std::span<const uint8_t> Find(KT_MODULE, WStringView, unsigned int) override { return {}; }
};

// Reads width and height from a PNG's signature and IHDR chunk; anything else is "no picture".
struct PngHeader {
  int width;
  int height;
};

class PngHeaderDecoder final : public ImageDecoder {
 public:
  KT_BITMAP Decode(const uint8_t* bytes, std::size_t size) override {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 33 bytes cover the 8-byte signature, the 4-byte chunk length, the 4-byte type, IHDR's 13
    // data bytes and its 4-byte CRC. The chunk type starts at offset 12, width at 16 and height at
    // 20.
    if (bytes == nullptr || size < 33 || std::memcmp(bytes, kSignature, 8) != 0) return nullptr;
    if (std::memcmp(bytes + 12, "IHDR", 4) != 0) return nullptr;
    auto be32 = [](const uint8_t* p) {
      // Reads big-endian. A value above 0x7FFFFFFF turns negative through the cast and is then
      // rejected by the `<= 0` check.
      return static_cast<int>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
    };
    const int w = be32(bytes + 16);
    const int h = be32(bytes + 20);
    if (w <= 0 || h <= 0) return nullptr;
    // The returned handle is a heap PngHeader, so it must go back through this decoder's Release,
    // which deletes it.
    return new PngHeader{w, h};
  }
  void Release(KT_BITMAP bitmap) override { delete static_cast<PngHeader*>(bitmap); }
  // A null bitmap answers false and leaves width and height untouched.
  bool Size(KT_BITMAP bitmap, int& width, int& height) override {
    if (!bitmap) return false;
    width = static_cast<PngHeader*>(bitmap)->width;
    height = static_cast<PngHeader*>(bitmap)->height;
    return true;
  }
};

class StderrMessages final : public MessageBoxSink {
 public:
  // The text is converted to UTF-8 for the byte-oriented stderr stream.
  void Show(WStringView text) override { std::fprintf(stderr, "[message] %s\n", Utf16ToUtf8(text).c_str()); }
};

}  // namespace

ResourceSource& DefaultResourceSource() {
  static NoResources s;
  return s;
}
ImageDecoder& DefaultImageDecoder() {
  static PngHeaderDecoder d;
  return d;
}
MessageBoxSink& DefaultMessageBox() {
  static StderrMessages m;
  return m;
}
// With no system to ask, the portable build reports 10, the major version of both Windows 10 and
// 11.
int SystemOsMajorVersion() { return 10; }

#endif

}  // namespace kt
