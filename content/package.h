// Content packages: where a package is read from, and finding, reading and decoding its entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "kt.h"

namespace quillon {

// The three folders the program works with, computed once at start; each ends with a separator.
struct ContentFolders {
  std::filesystem::path app;       // beside the executable: override packages
  std::filesystem::path work;      // temporary folder: extracted built-in packages
  std::filesystem::path settings;  // documents folder: the button settings
};

#if defined(_WIN32)
// The real folders of this user; the work and settings folders are created when missing.
ContentFolders ComputeContentFolders();
#endif

// An override file beside the executable wins; otherwise the built-in "BINARY" resource is written
// to the work folder and that copy is used. When neither works the override path is answered anyway:
// nothing exists there, so every lookup in it finds nothing.
std::filesystem::path ResolvePackagePath(const ContentFolders& folders, std::string_view overrideName,
                                         unsigned int resourceId, std::string_view extractName,
                                         KT_MODULE module = nullptr);

// Finds the first entry, in archive order, whose name ends with `entryName` (ASCII case ignored) and
// answers its uncompressed size, 0 when there is none or it cannot be opened. With a buffer, copies
// min(size, bufferSize) bytes and puts a zero after them when there is room; a smaller buffer is
// filled completely and left unterminated.
std::size_t ReadPackageEntry(const std::filesystem::path& packagePath, std::string_view entryName,
                             uint8_t* buffer, std::size_t bufferSize);

// The entry's bytes followed by two zero bytes, ready to be read as text; empty when the entry is
// absent or empty.
std::vector<uint8_t> ReadPackageText(const std::filesystem::path& packagePath, std::string_view entryName);

// The entry decoded as a picture by the current image decoder; null when absent or undecodable.
// The caller owns the bitmap (release it through the same decoder).
KT_BITMAP LoadPackageImage(const std::filesystem::path& packagePath, std::string_view entryName);

}  // namespace quillon
