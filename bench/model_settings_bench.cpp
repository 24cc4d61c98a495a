// Start-up loading costs: the shipped model package, with and without its pictures, and a button
// settings file of 200 records.
//
// Pictures natively: the default decoder reads only the PNG header, far cheaper than GDI+ on Windows.
// "Inflated" below stands in for real decoding: it inflates every picture's IDAT data with zlib and
// undoes the row filters into a pixel buffer. It does no colour conversion and no GDI+ bitmap
// creation, so the Windows figure will be somewhat higher.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "content/button_settings.h"
#include "content/model_definitions.h"
#include "content/package.h"
#include "content/zip_archive.h"
#include "platform/image_decoder.h"

namespace {

constexpr int kLanguage = 1033;
constexpr int kSettingRecords = 200;

std::filesystem::path ShippedModelPackage() { return std::filesystem::path(QUILLON_PACKAGE_DIR) / "model.zip"; }

// Pictures excluded: every picture "decodes" to null at once.
class NullDecoder final : public kt::ImageDecoder {
 public:
  KT_BITMAP Decode(const uint8_t*, std::size_t) override { return nullptr; }
  void Release(KT_BITMAP) override {}
  bool Size(KT_BITMAP, int&, int&) override { return false; }
};

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;
};

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Pictures included: 8-bit, non-interlaced PNGs (what the package ships) inflated and unfiltered.
class InflatingDecoder final : public kt::ImageDecoder {
 public:
  KT_BITMAP Decode(const uint8_t* bytes, std::size_t size) override {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 33 || std::memcmp(bytes, kSignature, 8) != 0 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
      return nullptr;
    const uint32_t width = Be32(bytes + 16);
    const uint32_t height = Be32(bytes + 20);
    const uint8_t depth = bytes[24];
    const uint8_t colour = bytes[25];
    const uint8_t interlace = bytes[28];
    std::size_t channels = 0;
    switch (colour) {
      case 0: channels = 1; break;
      case 2: channels = 3; break;
      case 4: channels = 2; break;
      case 6: channels = 4; break;
      default: return nullptr;
    }
    if (depth != 8 || interlace != 0 || width == 0 || height == 0 || width > 8192 || height > 8192) return nullptr;

    std::vector<uint8_t> compressed;
    for (std::size_t at = 8; at + 12 <= size;) {
      const std::size_t length = Be32(bytes + at);
      if (length > size - at - 12) return nullptr;
      if (std::memcmp(bytes + at + 4, "IDAT", 4) == 0)
        compressed.insert(compressed.end(), bytes + at + 8, bytes + at + 8 + length);
      if (std::memcmp(bytes + at + 4, "IEND", 4) == 0) break;
      at += length + 12;
    }

    const std::size_t stride = width * channels;
    std::vector<uint8_t> filtered((stride + 1) * height);
    uLongf produced = static_cast<uLongf>(filtered.size());
    if (uncompress(filtered.data(), &produced, compressed.data(), static_cast<uLong>(compressed.size())) != Z_OK ||
        produced != filtered.size())
      return nullptr;

    auto* out = new Pixels{static_cast<int>(width), static_cast<int>(height), std::vector<uint8_t>(stride * height)};
    for (std::size_t y = 0; y < height; ++y) {
      const uint8_t* in = filtered.data() + y * (stride + 1) + 1;
      uint8_t* row = out->bytes.data() + y * stride;
      const uint8_t* up = y > 0 ? row - stride : nullptr;
      const uint8_t filter = in[-1];
      for (std::size_t x = 0; x < stride; ++x) {
        const int a = x >= channels ? row[x - channels] : 0;
        const int b = up ? up[x] : 0;
        const int c = up && x >= channels ? up[x - channels] : 0;
        int predicted = 0;
        switch (filter) {
          case 0: break;
          case 1: predicted = a; break;
          case 2: predicted = b; break;
          case 3: predicted = (a + b) / 2; break;
          case 4: predicted = Paeth(a, b, c); break;
          default: delete out; return nullptr;
        }
        row[x] = static_cast<uint8_t>(in[x] + predicted);
      }
    }
    ++decoded_;
    return out;
  }
  void Release(KT_BITMAP bitmap) override { delete static_cast<Pixels*>(bitmap); }
  bool Size(KT_BITMAP bitmap, int& width, int& height) override {
    if (!bitmap) return false;
    width = static_cast<Pixels*>(bitmap)->width;
    height = static_cast<Pixels*>(bitmap)->height;
    return true;
  }
  int Decoded() const { return decoded_; }

 private:
  int decoded_ = 0;
};

// The records must also load, not only the file open: a package that yields no models is an error.
void LoadModelsWith(benchmark::State& state, kt::ImageDecoder* decoder) {
  kt::ImageDecoder* previous = kt::SetImageDecoder(decoder);
  {
    quillon::ModelItem models;
    models.LoadModels(ShippedModelPackage(), kLanguage);
    if (models.Count() == 0) state.SkipWithError("shipped model package not found or empty");
    for (auto _ : state) {
      models.LoadModels(ShippedModelPackage(), kLanguage);
      benchmark::DoNotOptimize(models.Count());
    }
    state.counters["models"] = models.Count();
  }
  kt::SetImageDecoder(previous);
}

void BM_LoadModels_PicturesExcluded(benchmark::State& state) {
  NullDecoder decoder;
  LoadModelsWith(state, &decoder);
}
BENCHMARK(BM_LoadModels_PicturesExcluded)->Unit(benchmark::kMicrosecond);

// The native default decoder: each picture is read out of the package, only its header is looked at.
void BM_LoadModels_PicturesHeaderOnly(benchmark::State& state) { LoadModelsWith(state, nullptr); }
BENCHMARK(BM_LoadModels_PicturesHeaderOnly)->Unit(benchmark::kMicrosecond);

void BM_LoadModels_PicturesInflated(benchmark::State& state) {
  InflatingDecoder decoder;
  LoadModelsWith(state, &decoder);
  if (decoder.Decoded() == 0) state.SkipWithError("no picture was decoded");
  state.counters["pictures/load"] =
      state.iterations() > 0 ? static_cast<double>(decoder.Decoded()) / static_cast<double>(state.iterations() + 1) : 0;
}
BENCHMARK(BM_LoadModels_PicturesInflated)->Unit(benchmark::kMicrosecond);

// The share of the "excluded" figure spent on pictures anyway: each one is still found and read out of
// the package before the decoder is asked, exactly as the model load does it.
void BM_ReadModelPictures(benchmark::State& state) {
  std::vector<std::string> pictures;
  quillon::ZipArchive zip(ShippedModelPackage());
  std::string name;
  if (zip.GoToFirst()) {
    do {
      if (zip.CurrentName(name) && kt::EndsWithIgnoringAsciiCase(name, ".png")) pictures.push_back(name);
    } while (zip.GoToNext());
  }
  if (pictures.empty()) state.SkipWithError("no pictures in the shipped model package");
  NullDecoder decoder;
  kt::ImageDecoder* previous = kt::SetImageDecoder(&decoder);
  for (auto _ : state) {
    for (const std::string& picture : pictures)
      benchmark::DoNotOptimize(quillon::LoadPackageImage(ShippedModelPackage(), picture));
  }
  kt::SetImageDecoder(previous);
  state.counters["pictures"] = static_cast<double>(pictures.size());
}
BENCHMARK(BM_ReadModelPictures)->Unit(benchmark::kMicrosecond);

quillon::BUTTON_SETTING_DEF Record(int i) {
  quillon::BUTTON_SETTING_DEF s{};
  quillon::SetSettingName(s, kt::Widen("Setting " + std::to_string(i)));
  KT_TRIGGER_DEF& t = s.trigger;
  // Distinct model ids keep all 200 keys apart.
  t.model_id = static_cast<int16_t>(1000 + i);
  t.pid = 1;
  t.vid = 4;
  t.usb_vid = 0x3c20;
  t.usb_pid = 0x2001;
  if (i % 5 == 4) {
    t.hid_num_down = static_cast<uint8_t>(0x10 + i % 16);
    t.hid_num_up = static_cast<uint8_t>(0x50 + i % 16);
  } else if (i % 5 == 3) {
    t.hid_button = 1u << (i % 8);
  } else {
    t.mouse_button = 2u << (i % 4);
  }
  if (i % 3 == 0) {
    t.type = KT_FUNC_WEB_BROWSER;
  } else {
    // A key chord, the usual choice, with its bytes in the file.
    t.type = KT_FUNC_KEYS;
    const uint8_t press[] = {1, 0xA2, static_cast<uint8_t>('A' + i % 26)};
    const uint8_t release[] = {0, static_cast<uint8_t>('A' + i % 26), 0xA2};
    std::memcpy(t.press, press, sizeof(press));
    std::memcpy(t.release, release, sizeof(release));
  }
  return s;
}

// A folder holding a "buttonSetting.json" written once from 200 stored settings.
class SettingsFolder {
 public:
  SettingsFolder() {
    path_ = std::filesystem::temp_directory_path() /
            ("quillon-bench-settings-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(path_);
    quillon::ModelItem no_models;
    quillon::ButtonSettings writer(no_models, path_);
    writer.SetSlowdownModifierFn(nullptr);
    for (int i = 0; i < kSettingRecords; ++i) writer.StoreButtonSetting(Record(i));
    if (writer.Snapshot().size() == static_cast<std::size_t>(kSettingRecords)) writer.SaveButtonSettings();
    ok_ = std::filesystem::exists(writer.SettingsFile());
  }
  ~SettingsFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  bool ok() const { return ok_; }

 private:
  std::filesystem::path path_;
  bool ok_ = false;
};

int LoadedRecords(const quillon::ButtonSettings& settings) {
  int found = 0;
  for (const auto& s : settings.Snapshot())
    if (kt::Utf16ToUtf8(kt::WStringView(s.function_name)).rfind("Setting ", 0) == 0) ++found;
  return found;
}

// As at start-up: the shipped models are loaded (their HID defaults are stored first), then the file.
void BM_LoadButtonSettings200(benchmark::State& state) {
  static SettingsFolder folder;
  if (!folder.ok()) {
    state.SkipWithError("settings file not written");
    return;
  }
  NullDecoder decoder;
  kt::ImageDecoder* previous = kt::SetImageDecoder(&decoder);
  {
    quillon::ModelItem models;
    models.LoadModels(ShippedModelPackage(), kLanguage);
    quillon::ButtonSettings settings(models, folder.path());
    settings.SetSlowdownModifierFn(nullptr);
    settings.LoadButtonSettings();
    if (LoadedRecords(settings) != kSettingRecords) state.SkipWithError("the file's 200 records did not load");
    for (auto _ : state) {
      settings.LoadButtonSettings();
      benchmark::ClobberMemory();
    }
    state.counters["stored"] = static_cast<double>(settings.Snapshot().size());
  }
  kt::SetImageDecoder(previous);
  KT_ClearAllTriggerEvent();
}
BENCHMARK(BM_LoadButtonSettings200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
