// The user's button choices: the settings array (mirrored one to one in the library's trigger
// table), its lock, and the file "buttonSetting.json" with the language and slow-down values.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kt.h"
#include "misc/text.h"
#include "model_definitions.h"
#include "platform/named_lock.h"
#include "window_effects.h"

namespace quillon {

inline constexpr int kSettingNameLength = 64;  // 63 characters and the terminator
inline constexpr const char* kSettingsFileName = "buttonSetting.json";
inline constexpr int kDefaultSlowdownSetting = 8;

struct BUTTON_SETTING_DEF {
  KT_WCHAR function_name[kSettingNameLength];
  KT_TRIGGER_DEF trigger;
};

// Same model, USB ids, small ids, buttons and codes: the same button setting.
bool SameSettingKey(const KT_TRIGGER_DEF& a, const KT_TRIGGER_DEF& b);

// Fills `function_name`, cut at 63 units without splitting a surrogate pair.
void SetSettingName(BUTTON_SETTING_DEF& setting, kt::WStringView name);

// How the slow-down hot key reaches the library (KT_SetSlowdoenModifier(modifier, setting)).
using SlowdownModifierFn = void (*)(int modifier, int setting);

// Moves the finished temporary file over the settings file. Windows replaces it in one step
// (MoveFileExW); elsewhere std::filesystem::rename. Tests install a failing one.
class FileReplacer {
 public:
  virtual ~FileReplacer() = default;
  virtual bool Replace(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
};
FileReplacer& CurrentFileReplacer();
// Installs `replacer` (not owned); null restores the default. Answers the previous one.
FileReplacer* SetFileReplacer(FileReplacer* replacer);

// The language id stored in the file at `path`; `systemLanguageId` when the file is missing, invalid
// or has none. Never shows a message.
int ReadLanguageId(const std::filesystem::path& settingsFile, int systemLanguageId);

class ButtonSettings {
 public:
  // `settingsFolder` ends with a separator or names the folder; the file is made inside it.
  // Creates the settings mutex "LOCAL\bumutex_REVORA".
  ButtonSettings(ModelItem& models, std::filesystem::path settingsFolder);
  ButtonSettings(const ButtonSettings&) = delete;
  ButtonSettings& operator=(const ButtonSettings&) = delete;

  std::filesystem::path SettingsFile() const { return folder_ / kSettingsFileName; }

  // The only way records enter or leave the array; keeps the library's trigger table in step.
  void StoreButtonSetting(BUTTON_SETTING_DEF setting);

  // Clears the triggers, stores every model's HID defaults, then the file's records; applies the
  // slow-down values. "errr" on a JSON or type error (what was stored before it stays).
  void LoadButtonSettings();

  // Writes the whole state to the file through a temporary file in the same folder, so the old file
  // stays whole when the write fails. "error write" when the document cannot be built completely.
  void SaveButtonSettings();

  // A copy of the array, in order (the button column reads this).
  std::vector<BUTTON_SETTING_DEF> Snapshot() const;

  int LanguageId() const { return language_id_; }
  void SetLanguageId(int id) { language_id_ = id; }
  bool SlowdownEnabled() const { return slowdown_enabled_ != 0; }
  void SetSlowdownEnabled(bool on) { slowdown_enabled_ = on ? 1 : 0; }
  int SlowdownModifier() const { return slowdown_modifier_; }
  void SetSlowdownModifier(int modifier) { slowdown_modifier_ = modifier; }
  bool Loaded() const { return models_.SettingsLoaded(); }

  void SetWindowEffects(WindowEffects* effects) { effects_ = effects ? effects : &no_effects_; }
  // The library's KT_SetSlowdoenModifier unless replaced (tests record the calls); null skips them.
  void SetSlowdownModifierFn(SlowdownModifierFn fn) { slowdown_fn_ = fn; }
  void ApplySlowdownModifier(int modifier) const {
    if (slowdown_fn_) slowdown_fn_(modifier, kDefaultSlowdownSetting);
  }

  kt::NamedLock& Mutex() const { return *mutex_; }

 private:
  void StoreDefaults();

  ModelItem& models_;
  std::filesystem::path folder_;
  std::unique_ptr<kt::NamedLock> mutex_;
  std::vector<BUTTON_SETTING_DEF> settings_;
  std::atomic<int> slowdown_enabled_{0};
  std::atomic<int> slowdown_modifier_{1};
  std::atomic<int> language_id_{kFallbackLanguage};
  NoWindowEffects no_effects_;
  WindowEffects* effects_ = &no_effects_;
  SlowdownModifierFn slowdown_fn_ = &KT_SetSlowdoenModifier;

  static constexpr int kFallbackLanguage = 1033;
};

}  // namespace quillon
