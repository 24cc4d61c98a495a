#include "device/sim/families/mosart_firmware.h"
#include "device/sim/families/family_models.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace kt::sim {

std::optional<std::vector<uint8_t>> MosartFirmware::IndexedString(uint32_t index) {
  if (index != 148 || params_.qx4 || !params_.string148) return std::nullopt;
  std::vector<uint8_t> text = params_.string148Prefix;
  text.push_back(params_.revision);
  text.insert(text.end(), {0, 0});
  return text;
}

std::optional<std::vector<uint8_t>> MosartFirmware::Command(SimIo& io, std::span<const uint8_t> r) {
  if (r[0] == 1 && std::all_of(r.begin() + 1, r.end(), [](uint8_t b) { return b == 0; })) {
    if (params_.qx4) return std::vector<uint8_t>{1, 0, 'Q', 'X', '4', params_.revision, 0, 0, 0};
    return std::vector<uint8_t>{1, 0, 'M', 'S', '2', 0, 0, 0, 0};
  }
  io.Unknown("set feature", r);
  return std::nullopt;
}

std::unique_ptr<SimFirmware> MakeMosartFirmware(const nlohmann::json& f) {
  MosartParams p;
  p.qx4 = param::Text(f, "kind", "classic") == "qx4";
  p.revision = param::Byte(f, "revision", p.revision);
  p.string148 = param::Flag(f, "string_148", p.string148);
  p.string148Prefix = param::Bytes(f, "string_148_prefix", 3, p.string148Prefix);
  auto model = std::make_unique<MosartFirmware>(p);
  param::Busy(f, *model);
  return model;
}

}  // namespace kt::sim
