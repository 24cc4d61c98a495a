// Content loading costs: the function catalogue as shipped, and finding one entry at the end of a
// model-sized package.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "content/function_catalogue.h"
#include "content/package.h"
#include "content/zip_fixture.h"
#include "platform/image_decoder.h"

namespace {

// Icons are not what is measured: every picture "decodes" to null at once.
class NullDecoder final : public kt::ImageDecoder {
 public:
  KT_BITMAP Decode(const uint8_t*, std::size_t) override { return nullptr; }
  void Release(KT_BITMAP) override {}
  bool Size(KT_BITMAP, int&, int&) override { return false; }
};

std::filesystem::path ShippedFunctionPackage() {
  return std::filesystem::path(QUILLON_PACKAGE_DIR) / "function.zip";
}

// Open, find, parse and build the rows; the picture cache is warm after the first round, as it is
// after the first load in the program.
void BM_LoadShippedCatalogue(benchmark::State& state) {
  NullDecoder decoder;
  kt::ImageDecoder* previous = kt::SetImageDecoder(&decoder);
  quillon::FunctionCatalogue catalogue;
  catalogue.Load(ShippedFunctionPackage(), 1033, 10);
  if (catalogue.Functions().size() != 42) state.SkipWithError("shipped catalogue not found");
  int language = 1033;
  for (auto _ : state) {
    catalogue.Load(ShippedFunctionPackage(), language, 10);
    benchmark::DoNotOptimize(catalogue.MouseButtonList().data());
    language = language == 1033 ? 1041 : 1033;
  }
  kt::SetImageDecoder(previous);
}
BENCHMARK(BM_LoadShippedCatalogue)->Unit(benchmark::kMicrosecond);

// 29 model folders, each with a model.json and a picture-sized entry; the last model is wanted.
class ModelPackage {
 public:
  ModelPackage() {
    path_ = std::filesystem::temp_directory_path() / ("quillon-bench-" + std::to_string(std::random_device{}()) + ".zip");
    std::mt19937 random(29);
    std::vector<quillon::test::ZipEntry> entries;
    for (int m = 1; m <= 29; ++m) {
      const std::string folder = "model korvel/model" + std::to_string(m) + "/";
      std::string json = R"({"model_name":"Model )" + std::to_string(m) +
                         R"(","model_image":"model)" + std::to_string(m) + R"(.png","model_define":{"model_id":")" +
                         std::to_string(m) + R"("}})";
      entries.push_back({folder + "model.json", quillon::test::Bytes(json)});
      // Picture-sized and hardly compressible, like a PNG.
      std::vector<uint8_t> picture(60000);
      for (auto& b : picture) b = static_cast<uint8_t>(random());
      entries.push_back({folder + "model" + std::to_string(m) + ".png", picture});
    }
    ok_ = quillon::test::WriteZip(path_, entries);
  }
  ~ModelPackage() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  bool ok() const { return ok_; }

 private:
  std::filesystem::path path_;
  bool ok_ = false;
};

void BM_ReadLastModelJson(benchmark::State& state) {
  static ModelPackage package;
  if (!package.ok()) state.SkipWithError("package not written");
  uint8_t buffer[4096];
  for (auto _ : state) {
    const std::size_t size = quillon::ReadPackageEntry(package.path(), "model29/model.json", buffer, sizeof(buffer));
    if (size == 0) state.SkipWithError("entry not found");
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(BM_ReadLastModelJson)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
