/*
 * Finds a content package and reads entries out of it. ResolvePackagePath prefers an override file
 * in the application folder; failing that, it writes the built-in resource into the work folder.
 * Both readers call ReadPackageEntry twice: first with no buffer to learn the size, then to copy
 * the bytes.
 */
#include "package.h"

#include <fstream>
#include <string>

#include "misc/text.h"
#include "platform/image_decoder.h"
#include "zip_archive.h"

namespace quillon {

std::filesystem::path ResolvePackagePath(const ContentFolders& folders, std::string_view overrideName,
                                         unsigned int resourceId, std::string_view extractName,
                                         KT_MODULE module) {
  const std::filesystem::path candidate = folders.app / std::string(overrideName);
  std::error_code ec;
  // A filesystem error counts as absent.
  if (std::filesystem::exists(candidate, ec)) return candidate;

  unsigned char* bytes = nullptr;
  const int size = KT_MISC_LoadBinaryFromID(resourceId, &bytes, module);
  // Without a resource, the candidate is returned even though it does not exist.
  if (size <= 0) return candidate;

  const std::filesystem::path extracted = folders.work / std::string(extractName);
  bool written = false;
  {
    // Each call overwrites any earlier extraction.
    std::ofstream out(extracted, std::ios::binary | std::ios::trunc);
    if (out) {
      out.write(reinterpret_cast<const char*>(bytes), size);
      out.close();
      written = !out.fail();
    }
  }
  KT_MISC_FreeBuffer(bytes);
  // A failed write falls back to the candidate path.
  return written ? extracted : candidate;
}

std::size_t ReadPackageEntry(const std::filesystem::path& packagePath, std::string_view entryName,
                             uint8_t* buffer, std::size_t bufferSize) {
  ZipArchive zip(packagePath);
  if (!zip.GoToFirst()) return 0;
  std::string name;
  do {
    // Names match by suffix with ASCII case ignored, so "function.json" also matches
    // "dir/function.json".
    if (!zip.CurrentName(name) || !kt::EndsWithIgnoringAsciiCase(name, entryName)) continue;

    // The first match decides, even when it cannot be read.
    std::uint64_t size64 = 0;
    if (!zip.CurrentSize(size64) || !zip.OpenCurrent()) return 0;
    const auto size = static_cast<std::size_t>(size64);
    if (buffer != nullptr && bufferSize > 0) {
      const std::size_t n = size < bufferSize ? size : bufferSize;
      std::size_t done = 0;
      while (done < n) {
        const std::size_t left = n - done;
        const unsigned int chunk = left < 256 ? static_cast<unsigned int>(left) : 256u;
        const int got = zip.ReadCurrent(buffer + done, chunk);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
      }
      // A terminator is written only when the buffer is larger than the entry. The answer is the
      // entry's size, not the number of bytes read.
      if (n < bufferSize) buffer[n] = 0;
    }
    return size;
  } while (zip.GoToNext());
  return 0;
}

std::vector<uint8_t> ReadPackageText(const std::filesystem::path& packagePath, std::string_view entryName) {
  const std::size_t size = ReadPackageEntry(packagePath, entryName, nullptr, 0);
  // An empty entry is treated like a missing one.
  if (size == 0) return {};
  // The buffer is zeroed with two spare bytes, so the text ends in zeros even though the read
  // passes exactly size as the buffer size.
  std::vector<uint8_t> text(size + 2, 0);
  ReadPackageEntry(packagePath, entryName, text.data(), size);
  return text;
}

KT_BITMAP LoadPackageImage(const std::filesystem::path& packagePath, std::string_view entryName) {
  const std::size_t size = ReadPackageEntry(packagePath, entryName, nullptr, 0);
  if (size == 0) return nullptr;
  std::vector<uint8_t> bytes(size);
  if (ReadPackageEntry(packagePath, entryName, bytes.data(), size) != size) return nullptr;
  // Decoded with the current decoder. A caller that keeps the bitmap records that decoder to
  // release it, as the model table does.
  return kt::CurrentImageDecoder().Decode(bytes.data(), bytes.size());
}

}  // namespace quillon
