// Reading device descriptions inside the library (nlohmann-json is private to it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "device/sim/sim_backend.h"

namespace kt::sim {

// Builds the named model from its description parameters; null with a message when the name is
// unknown or the parameters are wrong.
std::unique_ptr<SimFirmware> MakeSimFirmware(const nlohmann::json& firmware, std::string* error);

// Description values: a number may be a JSON number, decimal text or "0x" text; bytes may be an
// array of numbers or a text of hexadecimal pairs ("05 51 42"). Both throw std::runtime_error.
uint32_t SimJsonNumber(const nlohmann::json& value, std::string_view what);
std::vector<uint8_t> SimJsonBytes(const nlohmann::json& value, std::string_view what);

}  // namespace kt::sim
