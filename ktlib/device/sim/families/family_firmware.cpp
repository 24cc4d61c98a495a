#include "device/sim/families/family_firmware.h"
#include "device/sim/families/family_models.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "device/sim/sim_firmware.h"
#include "device/sim/sim_json.h"

namespace kt::sim {

bool FamilyFirmware::GetFeature(SimIo&, std::span<uint8_t> report) {
  if (!HasFeatureReport(report[0])) return false;
  AnswerFeatureRead(busy_left_, feature_, report);
  return true;
}

bool FamilyFirmware::SetFeature(SimIo& io, std::span<const uint8_t> report) {
  if (!HasFeatureReport(report[0])) return false;
  commands_.emplace_back(report.begin(), report.end());
  std::optional<std::vector<uint8_t>> reply = Command(io, report);
  if (!reply) return false;
  if (!reply->empty()) {
    (*reply)[0] = report[0];
    feature_[report[0]] = std::move(*reply);
  }
  busy_left_ = busy_polls_;
  return true;
}

bool FamilyFirmware::GetInputReport(SimIo& io, std::span<uint8_t> report) {
  const auto it = input_.find(report[0]);
  if (it == input_.end()) return io.Unknown("get input report before anything was asked", report);
  CopyReport(it->second, report[0], report);
  return true;
}

std::optional<std::vector<uint8_t>> FamilyFirmware::Command(SimIo& io, std::span<const uint8_t> report) {
  io.Unknown("set feature", report);
  return std::nullopt;
}

void FamilyFirmware::SetFeatureReport(std::vector<uint8_t> report) {
  const uint8_t id = report.at(0);
  feature_[id] = std::move(report);
}

void FamilyFirmware::SetInputReport(std::vector<uint8_t> report) {
  const uint8_t id = report.at(0);
  input_[id] = std::move(report);
}

std::vector<uint8_t> Utf16String(std::string_view ascii) {
  std::vector<uint8_t> bytes;
  for (char c : ascii) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(0);
  }
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

namespace param {

uint8_t Byte(const nlohmann::json& f, const char* key, uint8_t fallback) {
  const auto it = f.find(key);
  if (it == f.end()) return fallback;
  const uint32_t n = SimJsonNumber(*it, key);
  if (n > 0xFF) throw std::runtime_error(std::string("\"") + key + "\" is not a byte");
  return static_cast<uint8_t>(n);
}

uint16_t Word(const nlohmann::json& f, const char* key, uint16_t fallback) {
  const auto it = f.find(key);
  if (it == f.end()) return fallback;
  const uint32_t n = SimJsonNumber(*it, key);
  if (n > 0xFFFF) throw std::runtime_error(std::string("\"") + key + "\" does not fit 16 bits");
  return static_cast<uint16_t>(n);
}

bool Flag(const nlohmann::json& f, const char* key, bool fallback) {
  const auto it = f.find(key);
  if (it == f.end()) return fallback;
  if (!it->is_boolean()) throw std::runtime_error(std::string("\"") + key + "\" must be true or false");
  return it->get<bool>();
}

std::string Text(const nlohmann::json& f, const char* key, const std::string& fallback) {
  const auto it = f.find(key);
  if (it == f.end()) return fallback;
  if (!it->is_string()) throw std::runtime_error(std::string("\"") + key + "\" must be text");
  return it->get<std::string>();
}

std::vector<uint8_t> Bytes(const nlohmann::json& f, const char* key, std::size_t n, std::vector<uint8_t> fallback) {
  const auto it = f.find(key);
  if (it == f.end()) return fallback;
  std::vector<uint8_t> bytes = SimJsonBytes(*it, key);
  if (bytes.size() != n)
    throw std::runtime_error(std::string("\"") + key + "\" must have " + std::to_string(n) + " bytes");
  return bytes;
}

void Busy(const nlohmann::json& f, FamilyFirmware& model) {
  model.SetBusyPolls(Byte(f, "busy_polls", 0), Byte(f, "busy_at_start", 0));
}

}  // namespace param

}  // namespace kt::sim
