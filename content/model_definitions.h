// The supported mouse models: one "model.json" per model in the model package, the model table
// (`ModelItem`), the device filters handed to the library, and which models are connected.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "item_row.h"
#include "kt.h"
#include "misc/text.h"
#include "window_effects.h"

namespace kt {
class ImageDecoder;
}

namespace quillon {

inline constexpr int kModelButtonPositions = 12;
// Only four HID buttons have a marker position; entries beyond them are not read.
inline constexpr int kModelHidButtons = 4;
inline constexpr int kModelHidSlots = 10;
inline constexpr int kModelHidNameLength = 64;  // 63 characters and the terminator
// The library takes at most this many filters.
inline constexpr int kMaxDeviceFilters = 200;

struct MODEL_POINT {
  int32_t x;
  int32_t y;
};

struct MODEL_DEF {
  kt::WString model_name;
  int32_t model_id = 0;
  int32_t button = 0;  // bit 0 is always clear: the left button is never reassigned
  int32_t usb_vid = 0;
  int32_t usb_pid = 0;
  int32_t vid = 0;
  int32_t pid = 0;
  int32_t swap45 = 0;
  int32_t type = 0;
  int32_t connected = 0;
  KT_BITMAP image = nullptr;  // owned by the table's record; copies only borrow it
  MODEL_POINT button_pos[kModelButtonPositions] = {};
  MODEL_POINT hid_pos[kModelHidButtons] = {};
  int32_t hid_down[kModelHidSlots] = {};
  int32_t hid_up[kModelHidSlots] = {};
  KT_FUNCTION_DEF hid_function[kModelHidSlots] = {};
  KT_WCHAR hid_name[kModelHidSlots][kModelHidNameLength] = {};
  int32_t hid_count = 0;
};

class ModelItem {
 public:
  ModelItem() = default;
  ~ModelItem();
  ModelItem(const ModelItem&) = delete;
  ModelItem& operator=(const ModelItem&) = delete;

  // Empties the table and loads every entry named "...model.json" (case ignored, name longer than
  // 9 characters) in archive order. HID button names are taken in `languageId` (else 1033) and
  // keep that language for the life of the table. A missing package gives an empty table.
  void LoadModels(const std::filesystem::path& packagePath, int languageId);

  // Adds zero, one or two records for one "model.json" text. A syntax or type error shows
  // "model load error" and adds nothing.
  void ParseModelJson(const std::filesystem::path& packagePath, std::string_view text, int languageId);

  int Count() const;
  // A copy of model `index`; an index at or past the end gives model 0. The table must not be empty.
  MODEL_DEF GetModel(int index) const;

  // One filter per model with a non-zero type, in table order, at most 200; one all-zero filter
  // when no model qualifies.
  std::vector<KT_FILTER_DEF> BuildDeviceFilters() const;

  // Model matching does nothing until the button settings have been loaded once.
  void SetSettingsLoaded() { settings_loaded_ = true; }
  bool SettingsLoaded() const { return settings_loaded_; }

  // Re-evaluates which models have a device present and which one is current, through
  // KT_GetDeviceCount / KT_GetDeviceInfoByIndex.
  void RefreshConnectedModels();
  // Makes a connected model current (the model list's choice); other indices are ignored.
  void SelectModel(int index);

  int CurrentModel() const;
  bool MoreThanOneConnected() const;
  // Every connected model but the current one (text = name, id = data = index); empty when the
  // table has fewer than two models.
  std::vector<_PelixItemListDB> ModelListRows() const;

  void SetWindowEffects(WindowEffects* effects) { effects_ = effects ? effects : &no_effects_; }

 private:
  void Clear();

  // Guards the records' `connected`, the current model and the table itself: matching runs on the
  // library's threads while the window reads.
  mutable std::mutex lock_;
  std::vector<MODEL_DEF> models_;
  std::vector<kt::ImageDecoder*> decoders_;  // releases models_[i].image
  int current_ = -1;
  bool more_than_one_ = false;
  std::atomic<bool> settings_loaded_{false};
  NoWindowEffects no_effects_;
  WindowEffects* effects_ = &no_effects_;
};

}  // namespace quillon
