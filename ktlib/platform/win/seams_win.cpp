// Windows defaults of the platform seams: the module's resources, GDI+ decoding, MessageBoxW and
// the version the system reports (the manifest names Windows 10, so it reports its real version).
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include "platform/image_decoder.h"
#include "platform/message_box.h"
#include "platform/resources.h"

namespace kt {

namespace {

class ModuleResources final : public ResourceSource {
 public:
  std::span<const uint8_t> Find(KT_MODULE module, WStringView type, unsigned int id) override {
    const WString type_z(type);
    auto hmod = static_cast<HMODULE>(module);
    HRSRC info = FindResourceW(hmod, MAKEINTRESOURCEW(id), type_z.c_str());
    if (!info) return {};
    const DWORD size = SizeofResource(hmod, info);
    HGLOBAL handle = LoadResource(hmod, info);
    if (!handle || size == 0) return {};
    const void* bytes = LockResource(handle);
    if (!bytes) return {};
    return {static_cast<const uint8_t*>(bytes), size};
  }
};

// GDI+ reads a stream lazily, so the bitmap is decoded from its own copy of the bytes in an
// HGLOBAL that the stream owns and frees with it.
class GdiplusDecoder final : public ImageDecoder {
 public:
  KT_BITMAP Decode(const uint8_t* bytes, std::size_t size) override {
    if (!bytes || size == 0) return nullptr;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!memory) return nullptr;
    void* dst = GlobalLock(memory);
    if (!dst) {
      GlobalFree(memory);
      return nullptr;
    }
    CopyMemory(dst, bytes, size);
    GlobalUnlock(memory);
    IStream* stream = nullptr;
    if (CreateStreamOnHGlobal(memory, TRUE, &stream) != S_OK) {
      GlobalFree(memory);
      return nullptr;
    }
    Gdiplus::GpBitmap* bitmap = nullptr;
    const Gdiplus::Status status = Gdiplus::DllExports::GdipCreateBitmapFromStream(stream, &bitmap);
    if (status != Gdiplus::Ok || !bitmap) {
      stream->Release();
      return nullptr;
    }
    // Detach from the stream: a clone holds its own pixels, so the stream can go.
    Gdiplus::GpBitmap* copy = nullptr;
    UINT w = 0, h = 0;
    Gdiplus::DllExports::GdipGetImageWidth(bitmap, &w);
    Gdiplus::DllExports::GdipGetImageHeight(bitmap, &h);
    const Gdiplus::Status cloned = Gdiplus::DllExports::GdipCloneBitmapAreaI(
        0, 0, static_cast<INT>(w), static_cast<INT>(h), PixelFormat32bppARGB, bitmap, &copy);
    Gdiplus::DllExports::GdipDisposeImage(bitmap);
    stream->Release();
    if (cloned != Gdiplus::Ok) return nullptr;
    return copy;
  }
  void Release(KT_BITMAP bitmap) override {
    if (bitmap) Gdiplus::DllExports::GdipDisposeImage(static_cast<Gdiplus::GpImage*>(bitmap));
  }
  bool Size(KT_BITMAP bitmap, int& width, int& height) override {
    if (!bitmap) return false;
    UINT w = 0, h = 0;
    auto* image = static_cast<Gdiplus::GpImage*>(bitmap);
    if (Gdiplus::DllExports::GdipGetImageWidth(image, &w) != Gdiplus::Ok ||
        Gdiplus::DllExports::GdipGetImageHeight(image, &h) != Gdiplus::Ok)
      return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
  }
};

class WindowsMessageBox final : public MessageBoxSink {
 public:
  void Show(WStringView text) override {
    const WString z(text);
    MessageBoxW(nullptr, z.c_str(), L"", MB_OK);
  }
};

}  // namespace

ResourceSource& DefaultResourceSource() {
  static ModuleResources s;
  return s;
}
ImageDecoder& DefaultImageDecoder() {
  static GdiplusDecoder d;
  return d;
}
MessageBoxSink& DefaultMessageBox() {
  static WindowsMessageBox m;
  return m;
}
int SystemOsMajorVersion() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExW(&info)) return 0;
#pragma GCC diagnostic pop
  return static_cast<int>(info.dwMajorVersion);
}

}  // namespace kt
