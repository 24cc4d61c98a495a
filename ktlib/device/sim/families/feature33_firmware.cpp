#include "device/sim/families/feature33_firmware.h"
#include "device/sim/families/family_models.h"

#include <nlohmann/json.hpp>

namespace kt::sim {

Feature33Firmware::Feature33Firmware(Feature33Params p) {
  std::vector<uint8_t> report(33, 0);
  const uint8_t signature[] = {0x0C, 0x12, 0x03, 0x05, 0x4B, 0x54};
  std::copy(std::begin(signature), std::end(signature), report.begin() + 1);
  report[7] = p.revision;
  report[8] = p.modelId;
  report[9] = p.subVendorId;
  for (std::size_t i = 0; i < p.name.size() && 17 + i < 32; ++i) report[17 + i] = static_cast<uint8_t>(p.name[i]);
  SetFeatureReport(std::move(report));
}

std::unique_ptr<SimFirmware> MakeFeature33Firmware(const nlohmann::json& f) {
  Feature33Params p;
  p.revision = param::Byte(f, "revision", p.revision);
  p.modelId = param::Byte(f, "model_id", p.modelId);
  p.subVendorId = param::Byte(f, "sub_vendor_id", p.subVendorId);
  p.name = param::Text(f, "name", p.name);
  auto model = std::make_unique<Feature33Firmware>(p);
  param::Busy(f, *model);
  return model;
}

}  // namespace kt::sim
