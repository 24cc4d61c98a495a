/*
 * Builds the model table from the model package and tracks which models have a device attached.
 * LoadModels walks the archive entries and ReadCurrentEntry copies out each matching one.
 * ParseModelJson turns its JSON into a MODEL_DEF and appends it under the lock, together with the
 * decoder that made its picture, so models_ and decoders_ match index for index.
 * RefreshConnectedModels matches the library's device list against the records and chooses the
 * current model. It does nothing until SetSettingsLoaded has run, and it calls the window effects
 * only after releasing the lock.
 */
#include "model_definitions.h"

#include <cstring>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json_values.h"
#include "package.h"
#include "platform/image_decoder.h"
#include "platform/message_box.h"
#include "zip_archive.h"

namespace quillon {

namespace {

constexpr std::string_view kModelEntrySuffix = "model.json";
// The 10-byte name "model.json" itself passes; shorter names are skipped before the suffix test.
constexpr std::size_t kMinEntryNameLength = 10;  // longer than 9 characters
constexpr unsigned int kReadChunk = 256;

// The current entry's bytes followed by two zero bytes.
std::optional<std::vector<char>> ReadCurrentEntry(ZipArchive& zip) {
  std::uint64_t size = 0;
  if (!zip.CurrentSize(size) || !zip.OpenCurrent()) return std::nullopt;
  // Two extra zero bytes, plus the zeros a short read leaves, make the buffer a terminated text
  // that the caller reads up to its first zero.
  std::vector<char> text(static_cast<std::size_t>(size) + 2, 0);
  std::size_t done = 0;
  while (done < size) {
    const std::size_t left = static_cast<std::size_t>(size) - done;
    const int got = zip.ReadCurrent(text.data() + done, left < kReadChunk ? static_cast<unsigned int>(left) : kReadChunk);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  zip.CloseCurrent();
  return text;
}

MODEL_POINT ReadPoint(const nlohmann::json& element) {
  return MODEL_POINT{JsonGetInt(element, "x"), JsonGetInt(element, "y")};
}

// Cut at 63 units, never between the halves of a surrogate pair.
void SetHidName(KT_WCHAR (&out)[kModelHidNameLength], const kt::WString& text) {
  constexpr std::size_t kMax = kModelHidNameLength - 1;
  std::size_t n = text.size() < kMax ? text.size() : kMax;
  // This applies only when the text is cut: if unit 63 would be a high surrogate, 62 units are
  // kept instead.
  if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  kt::CopyTruncated(out, kt::WStringView(text).substr(0, n));
}

}  // namespace

ModelItem::~ModelItem() { Clear(); }

void ModelItem::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  for (std::size_t i = 0; i < models_.size(); ++i)
    if (decoders_[i] && models_[i].image) decoders_[i]->Release(models_[i].image);
  models_.clear();
  decoders_.clear();
  current_ = -1;
  more_than_one_ = false;
}

void ModelItem::LoadModels(const std::filesystem::path& packagePath, int languageId) {
  Clear();
  ZipArchive zip(packagePath);
  if (!zip.GoToFirst()) return;
  std::string name;
  do {
    if (!zip.CurrentName(name) || name.size() < kMinEntryNameLength ||
        !kt::EndsWithIgnoringAsciiCase(name, kModelEntrySuffix))
      continue;
    const auto text = ReadCurrentEntry(zip);
    if (text) ParseModelJson(packagePath, std::string_view(text->data()), languageId);
  } while (zip.GoToNext());
}

void ModelItem::ParseModelJson(const std::filesystem::path& packagePath, std::string_view text, int languageId) {
  MODEL_DEF model;
  KT_BITMAP image = nullptr;
  // The decoder is stored with the record so Clear releases the picture through the decoder that
  // made it.
  kt::ImageDecoder* decoder = &kt::CurrentImageDecoder();
  try {
    const nlohmann::json document = nlohmann::json::parse(text);
    // A non-object document, a missing or non-text name, or a missing "model_define" adds nothing
    // and shows no message.
    if (!document.is_object()) return;
    const auto name = document.find("model_name");
    if (name == document.end() || !name->is_string()) return;
    model.model_name = JsonGetText(document, "model_name");

    const auto define = document.find("model_define");
    if (define == document.end()) return;

    const auto pos = document.find("button_pos");
    if (pos != document.end() && pos->is_array()) {
      // Only twelve buttons have a marker; further elements are ignored.
      for (std::size_t n = 0; n < pos->size() && n < kModelButtonPositions; ++n)
        model.button_pos[n] = ReadPoint((*pos)[n]);
    }
    // Each HID slot starts as KT_FUNC_DEFAULT. Slots without "function_define" and slots past
    // hid_count keep that value.
    for (auto& function : model.hid_function) function.type = KT_FUNC_DEFAULT;

    model.model_id = JsonGetInt(*define, "model_id");
    // Bit 0 is cleared, so a mask of 0x1F is stored as 0x1E.
    model.button = JsonGetInt(*define, "button") & ~1;
    model.usb_vid = JsonGetInt(*define, "usb_vid");
    model.usb_pid = JsonGetInt(*define, "usb_pid");
    model.vid = JsonGetInt(*define, "vid");
    model.pid = JsonGetInt(*define, "pid");
    model.type = JsonGetInt(*define, "type");
    model.swap45 = JsonGetInt(*define, "swap45");

    const auto hid = document.find("hid_num");
    if (hid != document.end() && hid->is_array()) {
      const std::string language_key = std::to_string(languageId);
      // At most four entries are read; hid_count records how many.
      const std::size_t count = hid->size() < kModelHidButtons ? hid->size() : kModelHidButtons;
      model.hid_count = static_cast<int32_t>(count);
      for (std::size_t j = 0; j < count; ++j) {
        const nlohmann::json& entry = (*hid)[j];
        model.hid_pos[j] = ReadPoint(entry);
        model.hid_down[j] = JsonGetInt(entry, "down");
        model.hid_up[j] = JsonGetInt(entry, "up");
        const auto function = entry.find("function_define");
        // Such an entry keeps its position and down/up codes but gets an empty name and the
        // default function.
        if (function == entry.end()) continue;
        kt::WString hid_name;
        const auto names = entry.find("function_name");
        if (names != entry.end() && names->is_object()) {
          hid_name = JsonGetText(*names, language_key);
          // An empty text in the chosen language counts as missing, just as a missing key does.
          if (hid_name.empty()) hid_name = JsonGetText(*names, "1033");
        }
        SetHidName(model.hid_name[j], hid_name);
        // Only the low 8 bits of the type are kept.
        model.hid_function[j].type = static_cast<uint8_t>(JsonGetInt(*function, "type"));
        JsonGetByteArray(*function, "press", model.hid_function[j].press);
        JsonGetByteArray(*function, "release", model.hid_function[j].release);
      }
    }

    // A missing or non-text picture name leaves the model without a picture.
    const auto image_name = document.find("model_image");
    // The picture is read last in the try, so a JSON error never leaves a decoded picture without
    // a record.
    if (image_name != document.end() && image_name->is_string())
      image = LoadPackageImage(packagePath, image_name->get_ref<const std::string&>());
  } catch (const nlohmann::json::exception&) {
    kt::ShowMessage(KT_TEXT("model load error"));
    return;
  }

  model.image = image;
  std::lock_guard<std::mutex> guard(lock_);
  models_.push_back(model);
  decoders_.push_back(decoder);
  // A family-2 device may report no USB ids at all; the copy lets it be recognised then too.
  if (model.type == KT_TYPE_DAR2801 && (model.usb_vid != 0 || model.usb_pid != 0)) {
    model.usb_vid = 0;
    model.usb_pid = 0;
    models_.push_back(model);
    decoders_.push_back(nullptr);  // the picture belongs to the first record
  }
}

int ModelItem::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(models_.size());
}

MODEL_DEF ModelItem::GetModel(int index) const {
  std::lock_guard<std::mutex> guard(lock_);
  // An index out of range falls back to 0. With an empty table, at() throws std::out_of_range.
  if (index < 0 || static_cast<std::size_t>(index) >= models_.size()) index = 0;
  return models_.at(static_cast<std::size_t>(index));
}

std::vector<KT_FILTER_DEF> ModelItem::BuildDeviceFilters() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<KT_FILTER_DEF> filters;
  for (const MODEL_DEF& model : models_) {
    // A model of type 0 gets no filter, and the loop stops at 200 filters.
    if (model.type == 0) continue;
    if (filters.size() == kMaxDeviceFilters) break;
    KT_FILTER_DEF filter{};
    filter.type = static_cast<uint8_t>(model.type);
    filter.model_id = static_cast<uint16_t>(model.model_id);
    filter.pid = static_cast<uint16_t>(model.pid);
    filter.vid = static_cast<uint16_t>(model.vid);
    filter.usb_vid = static_cast<uint32_t>(model.usb_vid);
    filter.usb_pid = static_cast<uint32_t>(model.usb_pid);
    filters.push_back(filter);
  }
  // The library always gets at least one filter.
  if (filters.empty()) filters.push_back(KT_FILTER_DEF{});
  return filters;
}

namespace {

// The model's pid is not compared; the device's subVendorId is matched against the model's vid.
bool DeviceIsModel(const KT_ITEM_DEF& device, const MODEL_DEF& model) {
  return device.type == model.type && device.vendorId == static_cast<uint32_t>(model.usb_vid) &&
         device.productId == static_cast<uint32_t>(model.usb_pid) && device.modelId == model.model_id &&
         device.subVendorId == model.vid;
}

// A transmitter behind a receiver counts only while its slot says it is connected.
bool DevicePresent(const KT_ITEM_DEF& device) {
  if (device.txIndex == 0) return true;
  // A slot index beyond the table counts as absent.
  if (device.txIndex >= sizeof(device.txTable) / sizeof(device.txTable[0])) return false;
  return device.txTable[device.txIndex].connected != 0;
}

}  // namespace

void ModelItem::RefreshConnectedModels() {
  if (!settings_loaded_) return;
  // The device list is gathered before the lock is taken, so the library calls run unlocked.
  std::vector<KT_ITEM_DEF> devices;
  const int count = KT_GetDeviceCount();
  for (int d = 0; d < count; ++d) {
    const KT_ITEM_DEF device = KT_GetDeviceInfoByIndex(static_cast<unsigned int>(d));
    if (device.type != 0 && DevicePresent(device)) devices.push_back(device);
  }

  bool changed = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const int remembered = current_;
    int connected_count = 0;
    for (std::size_t i = 0; i < models_.size(); ++i) {
      MODEL_DEF& model = models_[i];
      model.connected = 0;
      for (const KT_ITEM_DEF& device : devices) {
        if (DeviceIsModel(device, model)) {
          model.connected = 1;
          break;
        }
      }
      if (model.connected) ++connected_count;
      // A current model that has lost its device is dropped, and the next loop then picks the
      // first connected record. For example, with records 0 and 3 connected and record 2 dropped,
      // record 0 becomes current.
      if (static_cast<int>(i) == current_ && !model.connected) current_ = -1;
    }
    if (current_ == -1) {
      for (std::size_t i = 0; i < models_.size(); ++i) {
        if (models_[i].connected) {
          current_ = static_cast<int>(i);
          break;
        }
      }
    }
    more_than_one_ = connected_count > 1;
    // Only a change of the current index refreshes the list and the picture. The repaint timer
    // starts on every refresh that passes the settings check.
    changed = current_ != remembered;
  }
  // The window is called without the table lock: it reads the table back.
  if (changed) {
    effects_->RefreshButtonList();
    effects_->InvalidateModelPicture();
  }
  effects_->StartRepaintTimer();
}

void ModelItem::SelectModel(int index) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (index < 0 || static_cast<std::size_t>(index) >= models_.size()) return;
    if (!models_[static_cast<std::size_t>(index)].connected) return;
    if (current_ == index) return;
    current_ = index;
  }
  // The refresh finds current_ already set, so it reports no change unless the model has just lost
  // its device. That is why the list and picture are refreshed here explicitly.
  RefreshConnectedModels();
  effects_->InvalidateModelPicture();
  effects_->RefreshButtonList();
}

int ModelItem::CurrentModel() const {
  std::lock_guard<std::mutex> guard(lock_);
  return current_;
}

bool ModelItem::MoreThanOneConnected() const {
  std::lock_guard<std::mutex> guard(lock_);
  return more_than_one_;
}

std::vector<_PelixItemListDB> ModelItem::ModelListRows() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<_PelixItemListDB> rows;
  // With fewer than two models there is nothing to switch to. Otherwise, disconnected records and
  // the current one are left out.
  if (models_.size() < 2) return rows;
  for (std::size_t i = 0; i < models_.size(); ++i) {
    if (!models_[i].connected || static_cast<int>(i) == current_) continue;
    _PelixItemListDB row{};
    row.id = static_cast<int32_t>(i);
    row.data = static_cast<int32_t>(i);
    kt::CopyTruncated(row.text, models_[i].model_name);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace quillon
