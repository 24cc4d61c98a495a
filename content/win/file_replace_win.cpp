// Swaps the finished settings file in with one call, so a reader never sees a half-written file and
// the old one stays when the swap fails.
#include <windows.h>

#include "content/button_settings.h"

namespace quillon {

namespace {

class MoveFileReplacer final : public FileReplacer {
 public:
  bool Replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
};

}  // namespace

FileReplacer& DefaultFileReplacer() {
  static MoveFileReplacer replacer;
  return replacer;
}

}  // namespace quillon
