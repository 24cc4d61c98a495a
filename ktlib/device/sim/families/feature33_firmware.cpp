#include "device/sim/families/feature33_firmware.h"
#include "device/sim/families/family_models.h"

#include <algorithm>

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

std::optional<std::vector<uint8_t>> Feature33Firmware::Command(SimIo& io, std::span<const uint8_t> r) {
  const uint8_t mask[] = {0x0C, 0x12, 0x03, 0x05, 0x01};
  if (r.size() == 33 && std::equal(std::begin(mask), std::end(mask), r.begin() + 1) && r[7] == 0 &&
      r[8] == (r[6] ^ 0x01) && std::all_of(r.begin() + 9, r.end(), [](uint8_t b) { return b == 0; }))
    return std::vector<uint8_t>{};
  io.Unknown("set feature", r);
  return std::nullopt;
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
