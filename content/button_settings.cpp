/*
 * Keeps the user's button records in memory and in a JSON settings file, and keeps the library's
 * trigger table in step with them. StoreButtonSetting is the single entry point that adds,
 * replaces or removes a record; it does so under the named lock and mirrors each change into the
 * library. LoadButtonSettings clears the library's triggers and the array, stores each model's HID
 * defaults, then replays the file's records through StoreButtonSetting, so a file record overrides
 * a default with the same key. SaveButtonSettings builds the document under the lock and hands the
 * text to ReplaceFileContents, which writes a temporary file and swaps it in through the
 * replaceable FileReplacer.
 */
#include "button_settings.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "json_values.h"
#include "platform/message_box.h"

namespace quillon {

namespace {

constexpr const KT_WCHAR* kSettingsMutexName = KT_TEXT("LOCAL\\bumutex_REVORA");
// Appended to the whole target path, so buttonSetting.json is staged as buttonSetting.json.tmp in
// the same folder.
constexpr const char* kTempSuffix = ".tmp";
// Base of button_index for model defaults: model i, slot j gets 3000 + 10 * i + j, e.g. model 2
// slot 4 gives 3024. Records read from the file use their array position instead.
constexpr int kModelDefaultIndexBase = 3000;

#if !defined(_WIN32)
class RenameReplacer final : public FileReplacer {
 public:
  // The error_code overload of rename reports failure as false instead of throwing, so a failed
  // swap reaches ReplaceFileContents' cleanup.
  bool Replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    std::error_code error;
    std::filesystem::rename(from, to, error);
    return !error;
  }
};
#endif

}  // namespace

// Windows: content/win/file_replace_win.cpp.
FileReplacer& DefaultFileReplacer();
#if !defined(_WIN32)
// The function-local static is built on first use and lives until program exit, so the returned
// reference stays valid.
FileReplacer& DefaultFileReplacer() {
  static RenameReplacer replacer;
  return replacer;
}
#endif

namespace {
// Replacer installed through SetFileReplacer, not owned; null means DefaultFileReplacer. Being
// atomic, it can be read and swapped without the settings lock.
std::atomic<FileReplacer*> g_replacer{nullptr};

// Reads in 4096-byte chunks until the stream fails; the final short read sets eof and fail, but
// its bytes are appended before the loop ends. Only bad() counts as a read failure. A file that
// cannot be opened also gives nullopt, while an empty file gives an empty string.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char chunk[4096];
  for (;;) {
    in.read(chunk, sizeof(chunk));
    const std::streamsize got = in.gcount();
    if (got > 0) text.append(chunk, static_cast<std::size_t>(got));
    if (!in) break;
  }
  if (in.bad()) return std::nullopt;
  return text;
}

std::string Decimal(int value) { return std::to_string(value); }

// Only 4 selects four digits; any other count gives at least two, e.g. Hex(0x1a, 2) is "0x1a" and
// Hex(0x1a, 4) is "0x001a". The width is a minimum, so wider values print in full.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof(text), digits == 4 ? "0x%04x" : "0x%02x", value);
  return text;
}

// Bytes up to the last non-zero one, at least one.
nlohmann::json ByteTexts(const uint8_t (&bytes)[256]) {
  // Starts at 1 so at least one element is always written; e.g. bytes {5, 0, 7, then zeros} give
  // used 3 and ["0x05","0x00","0x07"].
  std::size_t used = 1;
  for (std::size_t i = 0; i < 256; ++i)
    if (bytes[i] != 0) used = i + 1;
  nlohmann::json array = nlohmann::json::array();
  for (std::size_t i = 0; i < used; ++i) array.push_back(Hex(bytes[i], 2));
  return array;
}

// Builds one "trigger_setting" element: the trigger's identity fields go under "event" and its
// function under "function_define". All numbers are written as texts, hex for codes and USB ids
// and decimal for the rest. button_index is not written, because loading sets it from the array
// position.
nlohmann::json SettingElement(const BUTTON_SETTING_DEF& setting) {
  const KT_TRIGGER_DEF& t = setting.trigger;
  nlohmann::json event = nlohmann::json::object();
  event["hid_button"] = Hex(t.hid_button, 2);
  event["hid_num_down"] = Decimal(t.hid_num_down);
  event["hid_num_up"] = Decimal(t.hid_num_up);
  event["model_id"] = Decimal(t.model_id);
  event["mouse_button"] = Hex(t.mouse_button, 2);
  event["pid"] = Decimal(t.pid);
  event["swap45"] = Decimal(t.swap45);
  event["usb_pid"] = Hex(t.usb_pid, 4);
  event["usb_vid"] = Hex(t.usb_vid, 4);
  event["vid"] = Decimal(t.vid);

  nlohmann::json function = nlohmann::json::object();
  function["type"] = Decimal(t.type);
  function["press"] = ByteTexts(t.press);
  function["release"] = ByteTexts(t.release);

  // Scans to the first zero but never past the array, so a name that fills all 64 units without a
  // terminator converts just those units.
  std::size_t length = 0;
  while (length < kSettingNameLength && setting.function_name[length] != 0) ++length;
  nlohmann::json element = nlohmann::json::object();
  element["event"] = std::move(event);
  element["function_define"] = std::move(function);
  element["function_name"] = kt::Utf16ToUtf8(kt::WStringView(setting.function_name, length));
  return element;
}

// Writes `text` beside `target` and swaps it in; on any failure the old file stays as it was.
void ReplaceFileContents(const std::filesystem::path& target, const std::string& text) {
  std::filesystem::path temp = target;
  temp += kTempSuffix;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    // If the temporary file cannot be created, nothing else is touched and the save is dropped
    // without a message.
    if (!out) return;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // The flush comes before the check, so a buffered write error shows in the stream state while
    // the target is still untouched.
    out.flush();
    if (!out) {
      out.close();
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return;
    }
  }
  // The stream's scope has already closed the file, so the replacer moves a complete temporary. If
  // the replacer refuses, the temporary is removed and the old target stays.
  if (!CurrentFileReplacer().Replace(temp, target)) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
  }
}

}  // namespace

// Reads the installed replacer on every call, so a replacement takes effect at the next save.
FileReplacer& CurrentFileReplacer() {
  FileReplacer* replacer = g_replacer.load();
  return replacer ? *replacer : DefaultFileReplacer();
}

// Returns the prior pointer so a caller can restore it later.
FileReplacer* SetFileReplacer(FileReplacer* replacer) { return g_replacer.exchange(replacer); }

// Compares identity fields only; type, swap45, button_index, press and release are ignored. A
// record with a new function for the same button therefore replaces the old one instead of adding
// a second.
bool SameSettingKey(const KT_TRIGGER_DEF& a, const KT_TRIGGER_DEF& b) {
  return a.model_id == b.model_id && a.usb_pid == b.usb_pid && a.usb_vid == b.usb_vid && a.pid == b.pid &&
         a.vid == b.vid && a.hid_button == b.hid_button && a.mouse_button == b.mouse_button &&
         a.hid_num_down == b.hid_num_down && a.hid_num_up == b.hid_num_up;
}

void SetSettingName(BUTTON_SETTING_DEF& setting, kt::WStringView name) {
  constexpr std::size_t kMax = kSettingNameLength - 1;
  std::size_t n = name.size() < kMax ? name.size() : kMax;
  // Cuts to 63 units and, if the cut falls right after a high surrogate (0xD800–0xDBFF), drops
  // that unit too. E.g. a 70-unit name whose 63rd unit is a high surrogate keeps 62 units.
  if (n < name.size() && n > 0 && name[n - 1] >= 0xD800 && name[n - 1] <= 0xDBFF) --n;
  kt::CopyTruncated(setting.function_name, name.substr(0, n));
}

// Needs no ButtonSettings instance, so it can run before one exists. A missing file, a parse error
// or a JSON exception while reading the value all give systemLanguageId.
int ReadLanguageId(const std::filesystem::path& settingsFile, int systemLanguageId) {
  const auto text = ReadWholeFile(settingsFile);
  if (!text) return systemLanguageId;
  try {
    const nlohmann::json document = nlohmann::json::parse(*text);
    if (document.is_object() && document.contains("language id")) return JsonGetInt(document, "language id");
  } catch (const nlohmann::json::exception&) {
  }
  return systemLanguageId;
}

// mutex_ owns the lock from kt::CreateNamedLock; every method that touches settings_ takes it.
ButtonSettings::ButtonSettings(ModelItem& models, std::filesystem::path settingsFolder)
    : models_(models), folder_(std::move(settingsFolder)), mutex_(kt::CreateNamedLock(kSettingsMutexName)) {}

// The record is taken by value. With a matching key, KT_FUNC_DEFAULT removes both the record and
// the library trigger, while any other type overwrites the record in place and keeps the array
// order. With no match the record is appended.
void ButtonSettings::StoreButtonSetting(BUTTON_SETTING_DEF setting) {
  const bool is_default = setting.trigger.type == KT_FUNC_DEFAULT;
  bool found = false;
  {
    // The library's trigger lock is taken inside this one, never the other way round.
    std::lock_guard<kt::NamedLock> guard(*mutex_);
    for (auto it = settings_.begin(); it != settings_.end(); ++it) {
      if (!SameSettingKey(it->trigger, setting.trigger)) continue;
      found = true;
      if (is_default) {
        KT_RemoveModelTriggerEvent(it->trigger);
        // Erasing invalidates it, which is why the loop breaks right after.
        settings_.erase(it);
      } else {
        *it = setting;
        KT_SetTriggerEvent(setting.trigger);
      }
      break;
    }
  }
  // A default for a button without a record changes nothing.
  if (found || is_default) return;
  // The lock is taken again for the append, so KT_SetTriggerEvent still runs with the settings
  // lock held.
  std::lock_guard<kt::NamedLock> guard(*mutex_);
  settings_.push_back(setting);
  KT_SetTriggerEvent(setting.trigger);
}

// Copied under the lock so callers can iterate without holding it.
std::vector<BUTTON_SETTING_DEF> ButtonSettings::Snapshot() const {
  std::lock_guard<kt::NamedLock> guard(*mutex_);
  return settings_;
}

// Skips slots whose function type, down code or up code is zero, and never reads past
// kModelHidSlots even if hid_count is larger. Each default goes through StoreButtonSetting, so two
// slots with the same key leave one record.
void ButtonSettings::StoreDefaults() {
  const int count = models_.Count();
  for (int i = 0; i < count; ++i) {
    const MODEL_DEF model = models_.GetModel(i);
    for (int j = 0; j < model.hid_count && j < kModelHidSlots; ++j) {
      if (model.hid_function[j].type == 0 || model.hid_down[j] == 0 || model.hid_up[j] == 0) continue;
      BUTTON_SETTING_DEF setting{};
      std::memcpy(setting.function_name, model.hid_name[j], sizeof(setting.function_name));
      // The model name is copied whole and then terminated at the last unit, so a 64-unit name
      // without a terminator is cut to 63.
      setting.function_name[kSettingNameLength - 1] = 0;
      KT_TRIGGER_DEF& t = setting.trigger;
      t.model_id = static_cast<int16_t>(model.model_id);
      t.pid = static_cast<int16_t>(model.pid);
      t.vid = static_cast<int16_t>(model.vid);
      t.usb_vid = static_cast<uint32_t>(model.usb_vid);
      t.usb_pid = static_cast<uint32_t>(model.usb_pid);
      t.swap45 = static_cast<uint8_t>(model.swap45);
      t.button_index = static_cast<uint16_t>(kModelDefaultIndexBase + 10 * i + j);
      t.hid_num_down = static_cast<uint8_t>(model.hid_down[j]);
      t.hid_num_up = static_cast<uint8_t>(model.hid_up[j]);
      t.type = model.hid_function[j].type;
      std::memcpy(t.press, model.hid_function[j].press, sizeof(t.press));
      std::memcpy(t.release, model.hid_function[j].release, sizeof(t.release));
      StoreButtonSetting(setting);
    }
  }
}

void ButtonSettings::LoadButtonSettings() {
  // The library table is cleared before the array so both start empty together; StoreDefaults then
  // refills both.
  KT_ClearAllTriggerEvent();
  {
    std::lock_guard<kt::NamedLock> guard(*mutex_);
    settings_.clear();
  }
  StoreDefaults();

  const auto text = ReadWholeFile(SettingsFile());
  // Without a readable file the modifier resets to 1 while the enabled flag keeps its current
  // value.
  if (!text) {
    slowdown_modifier_ = 1;
    if (slowdown_enabled_) ApplySlowdownModifier(1);
    effects_->ShowSlowdownSettings(slowdown_enabled_ != 0, slowdown_modifier_);
    models_.SetSettingsLoaded();
    return;
  }

  try {
    const nlohmann::json document = nlohmann::json::parse(*text);
    // Both values are taken before either changes, so a type error leaves them as they were.
    const int enabled = document.contains("slowdown enable") ? JsonGetInt(document, "slowdown enable") : 0;
    int modifier = document.contains("slowdown modifier") ? JsonGetInt(document, "slowdown modifier")
                                                          : slowdown_modifier_.load();
    // A stored modifier of zero is treated as 1.
    if (modifier == 0) modifier = 1;
    slowdown_enabled_ = enabled;
    slowdown_modifier_ = modifier;
    if (enabled) ApplySlowdownModifier(modifier);
    effects_->ShowSlowdownSettings(enabled != 0, modifier);

    // A missing or non-array list leaves only the model defaults.
    const auto list = document.find("trigger_setting");
    if (list != document.end() && list->is_array()) {
      for (std::size_t position = 0; position < list->size(); ++position) {
        const nlohmann::json& element = (*list)[position];
        const auto event = element.find("event");
        const auto function = element.find("function_define");
        if (event == element.end() || function == element.end()) continue;
        BUTTON_SETTING_DEF setting{};
        KT_TRIGGER_DEF& t = setting.trigger;
        t.swap45 = static_cast<uint8_t>(JsonGetInt(*event, "swap45"));
        t.model_id = static_cast<int16_t>(JsonGetInt(*event, "model_id"));
        t.hid_button = static_cast<uint32_t>(JsonGetInt(*event, "hid_button"));
        t.mouse_button = static_cast<uint32_t>(JsonGetInt(*event, "mouse_button"));
        t.usb_pid = static_cast<uint32_t>(JsonGetInt(*event, "usb_pid"));
        t.usb_vid = static_cast<uint32_t>(JsonGetInt(*event, "usb_vid"));
        t.pid = static_cast<int16_t>(JsonGetInt(*event, "pid"));
        t.vid = static_cast<int16_t>(JsonGetInt(*event, "vid"));
        // button_index is the element's position in the file array, e.g. the third element gets 2.
        t.button_index = static_cast<uint16_t>(position);
        t.type = static_cast<uint8_t>(JsonGetInt(*function, "type"));
        SetSettingName(setting, JsonGetText(element, "function_name"));
        JsonGetByteArray(*function, "press", t.press);
        JsonGetByteArray(*function, "release", t.release);
        // One element can yield two records. The first is keyed by its button codes, and only when
        // one of them is non-zero; its down/up codes are still zero at that point. The second is
        // keyed by the down/up codes with the button codes cleared. Both share the name and
        // function.
        if (t.hid_button != 0 || t.mouse_button != 0) StoreButtonSetting(setting);
        const int down = JsonGetInt(*event, "hid_num_down");
        const int up = JsonGetInt(*event, "hid_num_up");
        if (down != 0 && up != 0) {
          t.hid_button = 0;
          t.mouse_button = 0;
          t.hid_num_down = static_cast<uint8_t>(down);
          t.hid_num_up = static_cast<uint8_t>(up);
          StoreButtonSetting(setting);
        }
      }
    }
  } catch (const nlohmann::json::exception&) {
    // Records stored before the failing element stay in the array and in the library table; later
    // elements are skipped.
    kt::ShowMessage(KT_TEXT("errr"));
  }
  // Runs after both success and a parse failure; only the missing-file path returns earlier, after
  // its own SetSettingsLoaded.
  effects_->StopRepaintTimerAndRepaint();
  models_.SetSettingsLoaded();
}

void ButtonSettings::SaveButtonSettings() {
  nlohmann::json document = nlohmann::json::object();
  bool complete = true;
  {
    std::lock_guard<kt::NamedLock> guard(*mutex_);
    try {
      document["setting_ver"] = "2";
      document["language id"] = Decimal(language_id_);
      document["slowdown enable"] = Decimal(slowdown_enabled_);
      document["slowdown modifier"] = Decimal(slowdown_modifier_);
      // With an empty array the list key is left out, and loading such a file keeps only the model
      // defaults.
      if (!settings_.empty()) {
        nlohmann::json& list = document["trigger_setting"];
        list = nlohmann::json::array();
        for (const BUTTON_SETTING_DEF& setting : settings_) list.push_back(SettingElement(setting));
      }
    } catch (const std::exception&) {
      // On failure whatever was built is still written after the message.
      complete = false;
    }
  }
  if (!complete) kt::ShowMessage(KT_TEXT("error write"));
  // Objects keep their keys sorted; the compact form has no spaces or line breaks. A name that is
  // not valid UTF-8 after conversion is written with replacement characters rather than lost.
  const std::string text = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  ReplaceFileContents(SettingsFile(), text);
}

}  // namespace quillon
