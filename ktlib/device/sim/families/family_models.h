// Building the family firmware models from their description parameters (inside the library only:
// the JSON reader is private to it).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "device/sim/families/family_firmware.h"

namespace kt::sim {

// A text as the device stores it in a string descriptor: UTF-16LE with a terminator.
std::vector<uint8_t> Utf16String(std::string_view ascii);

// Reading a model's parameters (numbers as JSON numbers, decimal or "0x" text).
namespace param {
uint8_t Byte(const nlohmann::json& firmware, const char* key, uint8_t fallback);
uint16_t Word(const nlohmann::json& firmware, const char* key, uint16_t fallback);
bool Flag(const nlohmann::json& firmware, const char* key, bool fallback);
std::string Text(const nlohmann::json& firmware, const char* key, const std::string& fallback);
// Exactly `n` bytes; the fallback when absent.
std::vector<uint8_t> Bytes(const nlohmann::json& firmware, const char* key, std::size_t n,
                           std::vector<uint8_t> fallback);
// The common busy-bit parameters "busy_polls" and "busy_at_start".
void Busy(const nlohmann::json& firmware, FamilyFirmware& model);
}  // namespace param

// The family models' constructors for the model table (sim_firmware.cpp).
std::unique_ptr<SimFirmware> MakeFeature33Firmware(const nlohmann::json& firmware);
std::unique_ptr<SimFirmware> MakeAitFirmware(const nlohmann::json& firmware);
std::unique_ptr<SimFirmware> MakeMosartFirmware(const nlohmann::json& firmware);
std::unique_ptr<SimFirmware> MakeGamingArmFirmware(const nlohmann::json& firmware);
std::unique_ptr<SimFirmware> MakeGamingG4Firmware(const nlohmann::json& firmware);
std::unique_ptr<SimFirmware> MakeDar2801Firmware(const nlohmann::json& firmware);
std::unique_ptr<SimFirmware> MakePar2403Firmware(const nlohmann::json& firmware);
std::unique_ptr<SimFirmware> MakeBtFf31Firmware(const nlohmann::json& firmware);
std::unique_ptr<SimFirmware> MakeMuchipFirmware(const nlohmann::json& firmware);
std::unique_ptr<SimFirmware> MakeSerialReceiverFirmware(const nlohmann::json& firmware);

}  // namespace kt::sim
