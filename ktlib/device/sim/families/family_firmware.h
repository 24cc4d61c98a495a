// What the family firmware models share: feature reports answered command by command with the busy
// bit after each command, input reports for the output/read families, and reading the model's
// parameters from its description. A family model answers the commands the library sends it today;
// more commands are added as cases of its Command function (the transport, button programming,
// gaming and firmware work extend the same classes).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/sim/sim_backend.h"

namespace kt::sim {

class FamilyFirmware : public SimFirmware {
 public:
  bool GetFeature(SimIo& io, std::span<uint8_t> report) override;
  bool SetFeature(SimIo& io, std::span<const uint8_t> report) override;
  bool GetInputReport(SimIo& io, std::span<uint8_t> report) override;

  // Feature reads that answer "busy" after each command (and before the first one).
  void SetBusyPolls(int afterCommand, int atStart) {
    busy_polls_ = afterCommand;
    busy_left_ = atStart;
  }
  // Commands received, in order (report id first), for tests that follow a conversation.
  const std::vector<std::vector<uint8_t>>& Commands() const { return commands_; }

 protected:
  // Does the device have a feature report with this id? Requests for other ids are refused the
  // way a device stalls them, without counting as a mistake of the caller.
  virtual bool HasFeatureReport(uint8_t id) const = 0;
  // The answer to a feature command: the report that reads return next (empty: keep the current
  // one). Nothing, after recording through `io.Unknown`, for a command the model does not know.
  virtual std::optional<std::vector<uint8_t>> Command(SimIo& io, std::span<const uint8_t> report);

  void SetFeatureReport(std::vector<uint8_t> report);  // report[0] is its id
  void SetInputReport(std::vector<uint8_t> report);
  int busy_polls() const { return busy_polls_; }

 private:
  std::map<uint8_t, std::vector<uint8_t>> feature_;
  std::map<uint8_t, std::vector<uint8_t>> input_;
  std::vector<std::vector<uint8_t>> commands_;
  int busy_polls_ = 0;
  int busy_left_ = 0;
};

}  // namespace kt::sim
