/*
 * Reads the function catalogue, a function.json entry inside a zip package, into a function table
 * and two row lists: one of mouse-button rows and one of HID-button rows. Load walks the JSON
 * array in order and tracks the current folder with a stack, so each row's parent is the index of
 * the folder entry that encloses it; level_return entries step back out. Icons are decoded once
 * per file name and cached in pictures_ until destruction, when each bitmap is released through
 * the decoder that made it. LoadFunctionCatalogue resolves the package path and supplies the OS
 * major version.
 */
#include "function_catalogue.h"

#include <cstring>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json_values.h"
#include "misc/text.h"
#include "platform/image_decoder.h"
#include "platform/message_box.h"
#include "platform/os_version.h"
#include "zip_archive.h"

namespace quillon {

namespace {

constexpr std::string_view kCatalogueName = "function.json";

// Part of the name after the last '/', or the whole name when the '/' is missing or leads.
std::string BaseNameLower(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  // A leading slash keeps the whole name: "/function.json" stays as it is and does not match,
  // while "data/Function.JSON" becomes "function.json".
  std::string base = (slash == std::string::npos || slash == 0) ? name : name.substr(slash + 1);
  for (char& c : base) c = kt::AsciiLower(c);
  return base;
}

// The catalogue text followed by two zero bytes, or nothing when the package holds none.
std::optional<std::vector<char>> ReadCatalogueText(const std::filesystem::path& packagePath) {
  ZipArchive zip(packagePath);
  if (!zip.GoToFirst()) return std::nullopt;
  std::string name;
  do {
    if (!zip.CurrentName(name) || BaseNameLower(name) != kCatalogueName) continue;
    std::uint64_t size = 0;
    // Only the first matching entry is read; if it cannot be sized or opened, the result is
    // nothing rather than a search for another match.
    if (!zip.CurrentSize(size) || !zip.OpenCurrent()) return std::nullopt;
    // The two extra zero bytes end the text for parsing, and a short read leaves the rest zero, so
    // a truncated entry still ends in zeros.
    std::vector<char> text(static_cast<std::size_t>(size) + 2, 0);
    std::size_t done = 0;
    while (done < size) {
      const std::size_t left = static_cast<std::size_t>(size) - done;
      // Reads at most 65536 bytes per call; a zero or negative result ends the loop with what was
      // read so far.
      const int got = zip.ReadCurrent(text.data() + done, left < 65536 ? static_cast<unsigned int>(left) : 65536u);
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    return text;
  } while (zip.GoToNext());
  return std::nullopt;
}

// Fills the label, cutting at 127 units without leaving half a surrogate pair behind.
void SetRowText(_PelixItemListDB& row, const kt::WString& text) {
  constexpr std::size_t kMax = sizeof(row.text) / sizeof(row.text[0]) - 1;
  std::size_t n = text.size() < kMax ? text.size() : kMax;
  if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  kt::CopyTruncated(row.text, kt::WStringView(text).substr(0, n));
}

struct EntryFlags {
  int hid_no, hid_only, image, line, folder, level_return;
};

}  // namespace

// Decodes that failed are cached as null and skipped here.
FunctionCatalogue::~FunctionCatalogue() {
  for (auto& [name, picture] : pictures_)
    if (picture.bitmap) picture.decoder->Release(picture.bitmap);
}

KT_BITMAP FunctionCatalogue::Picture(const std::string& fileName) const {
  const auto it = pictures_.find(fileName);
  return it == pictures_.end() ? nullptr : it->second.bitmap;
}

KT_BITMAP FunctionCatalogue::CachePicture(const std::filesystem::path& packagePath, const std::string& fileName) {
  const auto it = pictures_.find(fileName);
  if (it != pictures_.end()) return it->second.bitmap;
  // The decoder current at caching time is stored with the bitmap, so the destructor releases it
  // through that decoder even if another is installed later.
  kt::ImageDecoder* decoder = &kt::CurrentImageDecoder();
  // A failed decode is remembered too, so it is not tried again at the next load.
  KT_BITMAP bitmap = LoadPackageImage(packagePath, fileName);
  pictures_.emplace(fileName, CachedPicture{bitmap, decoder});
  return bitmap;
}

void FunctionCatalogue::Load(const std::filesystem::path& packagePath, int languageId, int osMajorVersion) {
  // The table and lists are cleared first, so a missing package or a parse failure leaves them
  // empty.
  functions_.clear();
  mouse_rows_.clear();
  hid_rows_.clear();
  int current_parent = 0;
  std::vector<int> folder_stack;

  const auto text = ReadCatalogueText(packagePath);
  if (!text) return;

  nlohmann::json document;
  try {
    // string_view from a plain pointer ends at the first zero byte, which ReadCatalogueText
    // guarantees after the text.
    document = nlohmann::json::parse(std::string_view(text->data()));
  } catch (const nlohmann::json::parse_error&) {
    kt::ShowMessage(KT_TEXT("function load err"));
    return;
  }
  if (!document.is_array()) return;

  const std::string language_key = std::to_string(languageId);
  bool faulty_entry = false;

  // Appends a row to the mouse-button list, the HID-button list or both; answers whether it went
  // to the HID-button list.
  auto add_by_list_rule = [&](const _PelixItemListDB& row, const EntryFlags& flags) {
    if (flags.hid_only) {
      hid_rows_.push_back(row);
      return true;
    }
    mouse_rows_.push_back(row);
    if (!flags.hid_no) {
      hid_rows_.push_back(row);
      return true;
    }
    return false;
  };

  // An error in one entry skips just that entry, and a single message follows the loop.
  for (std::size_t index = 0; index < document.size(); ++index) {
    const nlohmann::json& entry = document[index];
    try {
      if (!entry.is_object()) throw nlohmann::json::other_error::create(501, "entry is no object", &entry);

      _PelixItemListDB row{};
      // id is the entry's array index, which folder entries pass on as parent, so parent values
      // refer to ids.
      row.id = static_cast<int32_t>(index);
      row.parent = current_parent;

      const auto image_file = entry.find("image_file");
      if (image_file != entry.end()) {
        // Raises a type error for anything but a text.
        const std::string file = image_file->get<std::string>();
        row.icon = CachePicture(packagePath, file);
      }

      EntryFlags flags{};
      flags.hid_no = JsonGetInt(entry, "hid_no");
      flags.hid_only = JsonGetInt(entry, "hid_only");
      (void)JsonGetInt(entry, "mid_no");
      flags.image = JsonGetInt(entry, "image");
      flags.line = JsonGetInt(entry, "line");
      flags.folder = JsonGetInt(entry, "folder");
      flags.level_return = JsonGetInt(entry, "level_return");

      // An image entry only adds its icon to the cache and makes no row.
      if (flags.image) continue;
      if (flags.line) {
        row.type = kRowSeparator;
        mouse_rows_.push_back(row);
        hid_rows_.push_back(row);
        continue;
      }
      if (flags.level_return) {
        // A level_return with an empty stack returns to the top level, 0.
        if (folder_stack.empty()) {
          current_parent = 0;
        } else {
          current_parent = folder_stack.back();
          folder_stack.pop_back();
        }
        continue;
      }
      const auto names = entry.find("function_name");
      if (names == entry.end()) continue;
      if (!names->is_object()) throw nlohmann::json::type_error::create(302, "function_name is no object", &*names);

      kt::WString name = JsonGetText(*names, language_key);
      // Falls back to the 1033 text when the requested language yields an empty one.
      if (name.empty()) name = JsonGetText(*names, "1033");
      SetRowText(row, name);

      if (flags.folder) {
        row.type = kRowFolder;
        add_by_list_rule(row, flags);
        // The folder saves its enclosing parent and becomes the parent of the rows that follow,
        // until a level_return.
        folder_stack.push_back(current_parent);
        current_parent = static_cast<int>(index);
        continue;
      }

      const auto define = entry.find("function_define");
      if (define == entry.end()) continue;
      if (!define->is_object())
        throw nlohmann::json::type_error::create(302, "function_define is no object", &*define);

      // Read completely before anything is added, so a faulty entry leaves no trace.
      KT_FUNCTION_DEF function{};
      function.type = static_cast<uint8_t>(JsonGetInt(*define, "type") & 0xFF);
      JsonGetByteArray(*define, "press", function.press);
      JsonGetByteArray(*define, "release", function.release);
      // row.data indexes functions_, the slot the function is about to take.
      row.data = static_cast<int32_t>(functions_.size());
      functions_.push_back(function);

      if (function.type == KT_FUNC_MAGNIFIER) {
        // The lens needs Windows 10's magnification; it never answers a key-code button.
        if (osMajorVersion >= 10) mouse_rows_.push_back(row);
        continue;
      }
      const bool to_hid = add_by_list_rule(row, flags);
      if (to_hid && flags.hid_only && function.type == KT_FUNC_TILT) {
        // position is the index in hid_rows_ of the row just appended. press[1] equal to 1 sets
        // tilt_right_ and 0xFF sets tilt_left_; a later matching entry overwrites an earlier
        // position.
        const int position = static_cast<int>(hid_rows_.size()) - 1;
        if (function.press[1] == 1) tilt_right_ = position;
        else if (function.press[1] == 0xFF) tilt_left_ = position;
      }
    } catch (const nlohmann::json::exception&) {
      faulty_entry = true;
    }
  }
  if (faulty_entry) kt::ShowMessage(KT_TEXT("function load err"));
}

void LoadFunctionCatalogue(FunctionCatalogue& catalogue, const ContentFolders& folders, int languageId,
                           KT_MODULE module) {
  const auto path = ResolvePackagePath(folders, "function.pkg", 135, "function.zip", module);
  catalogue.Load(path, languageId, kt::OsMajorVersion());
}

}  // namespace quillon
