// The function catalogue: every function a button can be given, the picker rows that offer them
// (one list for mouse buttons, one for buttons that report key codes) and the decoded icons.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "item_row.h"
#include "kt.h"
#include "package.h"

namespace kt {
class ImageDecoder;
}

namespace quillon {

class FunctionCatalogue {
 public:
  FunctionCatalogue() = default;
  ~FunctionCatalogue();
  FunctionCatalogue(const FunctionCatalogue&) = delete;
  FunctionCatalogue& operator=(const FunctionCatalogue&) = delete;

  // Rebuilds the table and both lists from "function.json" in the package. Row names are taken in
  // `languageId`, else in 1033. Missing package or entry: empty catalogue, silently. A syntax error
  // shows "function load err" and leaves it empty. An entry with a type or format error (a number
  // that is true/false/object/array, a press/release element that is no text, an element that is no
  // object, a non-text "image_file", a "function_name" or "function_define" that is no object) is
  // skipped whole, "function load err" is shown once, and the other entries load.
  // The picture cache and the tilt rows survive a reload; tilt rows change only when met again.
  void Load(const std::filesystem::path& packagePath, int languageId, int osMajorVersion);

  const std::vector<KT_FUNCTION_DEF>& Functions() const { return functions_; }
  const std::vector<_PelixItemListDB>& MouseButtonList() const { return mouse_rows_; }
  const std::vector<_PelixItemListDB>& HidButtonList() const { return hid_rows_; }
  // Positions in the HID-button list, -1 until a tilt row has been met.
  int TiltRightRow() const { return tilt_right_; }
  int TiltLeftRow() const { return tilt_left_; }

  // The decoded icon of that file name; null when never named or undecodable.
  KT_BITMAP Picture(const std::string& fileName) const;
  bool HasPicture(const std::string& fileName) const { return pictures_.count(fileName) != 0; }
  std::size_t PictureCount() const { return pictures_.size(); }

 private:
  struct CachedPicture {
    KT_BITMAP bitmap;
    kt::ImageDecoder* decoder;  // releases it
  };

  KT_BITMAP CachePicture(const std::filesystem::path& packagePath, const std::string& fileName);

  std::vector<KT_FUNCTION_DEF> functions_;
  std::vector<_PelixItemListDB> mouse_rows_;
  std::vector<_PelixItemListDB> hid_rows_;
  int tilt_right_ = -1;
  int tilt_left_ = -1;
  std::map<std::string, CachedPicture> pictures_;
};

// Loads the catalogue of this run: "function.pkg" beside the executable, else the built-in one
// (resource 135) extracted as "function.zip".
void LoadFunctionCatalogue(FunctionCatalogue& catalogue, const ContentFolders& folders, int languageId,
                           KT_MODULE module = nullptr);

}  // namespace quillon
