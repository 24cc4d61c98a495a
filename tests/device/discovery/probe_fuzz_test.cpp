// Garbage from a device never crashes a probe or makes it read past a buffer (run under ASan): every
// reply, string and report length is random, and whatever gets registered still has terminated text.
#include <random>

#include "device/discovery.h"
#include "device/probes/probe.h"
#include "discovery_fixture.h"

namespace kt::test {
namespace {

// Answers everything with random bytes, random lengths and random refusals.
class GarbageFirmware final : public sim::SimFirmware {
 public:
  explicit GarbageFirmware(uint32_t seed) : random_(seed) {}
  bool GetFeature(sim::SimIo&, std::span<uint8_t> report) override { return Fill(report); }
  bool SetFeature(sim::SimIo&, std::span<const uint8_t>) override { return Chance(90); }
  bool SetOutputReport(sim::SimIo&, std::span<const uint8_t>) override { return Chance(90); }
  bool GetInputReport(sim::SimIo&, std::span<uint8_t> report) override { return Fill(report); }
  bool Write(sim::SimIo& io, std::span<const uint8_t>) override {
    std::vector<uint8_t> reply(random_() % 80);
    for (uint8_t& b : reply) b = Byte();
    io.Emit(std::move(reply));
    return Chance(90);
  }
  std::optional<std::vector<uint8_t>> IndexedString(uint32_t) override {
    if (!Chance(70)) return std::nullopt;
    std::vector<uint8_t> text(random_() % 1500);
    for (uint8_t& b : text) b = Byte();
    // Often the identification letters a probe looks for, so the decoding behind them runs too.
    static const char* const kPrefixes[] = {"QG", "QRG", "QP", "QP"};
    if (text.size() > 5 && Chance(60)) {
      const char* p = kPrefixes[random_() % 4];
      for (std::size_t i = 0; p[i]; ++i) text[2 + i] = static_cast<uint8_t>(p[i]);
    }
    return text;
  }

 private:
  bool Chance(unsigned percent) { return random_() % 100 < percent; }
  uint8_t Byte() {
    // Mostly the bytes the probes test for, so identification succeeds often enough to go deeper.
    static const uint8_t kInteresting[] = {0x00, 0x01, 0x31, 0x51, 0x5A, 0x42, 0x49, 0x52, 0x12, 0x54,
                                           0x22, 0x33, 0x44, 0x0C, 0x03, 0x05, 0x4B, 0x80, 0xFF, 0x7F};
    return Chance(50) ? kInteresting[random_() % std::size(kInteresting)] : static_cast<uint8_t>(random_());
  }
  bool Fill(std::span<uint8_t> report) {
    if (!Chance(92)) return false;
    for (std::size_t i = 1; i < report.size(); ++i) report[i] = Byte();
    if (report.size() > 1 && Chance(30)) report[1] &= 0x7F;  // not busy
    return true;
  }
  std::minstd_rand random_;
};

// Capabilities that reach each probe (and some that reach none).
const HidCaps kCaps[] = {
    {1, 0xFF01, 0, 0, 33}, {2, 1, 8, 0, 9},   {2, 1, 8, 0, 0},     {1, 0xFF18, 0, 0, 64}, {1, 0xFF00, 0, 0, 21},
    {2, 1, 8, 0, 65},      {1, 0xFF31, 33, 33, 0}, {1, 0xFF31, 3, 31, 0}, {1, 0xFF12, 7, 7, 0}, {1, 0xFF12, 64, 64, 0},
    {6, 1, 8, 32, 0},      {0, 0, 0, 0, 0},    {2, 1, 1, 0, 1},
};
const uint16_t kVendors[] = {0x062A, 0x056E, 0x3C1F, 0};

std::string Terminated(const KT_WCHAR* field, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (field[i] == 0) return "";
  return "unterminated";
}

class ProbeFuzzTest : public DiscoveryTest {};

TEST_F(ProbeFuzzTest, RandomRepliesNeverCrashAndRegisterOnlyTerminatedRecords) {
  std::minstd_rand random(20261213);
  sim::SimBackend devices;
  sim::ScopedHidBackend installed(devices);
  constexpr int kDevices = 600;
  for (int i = 0; i < kDevices; ++i) {
    sim::SimDeviceSpec spec;
    spec.path = Utf8ToUtf16("\\\\?\\hid#vid_1234&pid_" + std::to_string(i) + "#9&" + std::to_string(i) +
                            "&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    spec.caps = kCaps[random() % std::size(kCaps)];
    spec.attributes = {kVendors[random() % std::size(kVendors)], static_cast<uint16_t>(random()), 0};
    if (random() % 2) spec.product = Utf8ToUtf16(std::string(random() % 200, 'p'));
    if (random() % 2) spec.manufacturer = Utf8ToUtf16(std::string(random() % 100, 'm'));
    if (random() % 4 == 0) spec.serialNumber = Utf8ToUtf16(random() % 2 ? "QZX-RT418NM" : "QZX-RT418NMX");
    devices.Add(std::move(spec), std::make_unique<GarbageFirmware>(static_cast<uint32_t>(random())));
  }
  for (sim::SimDevice* d : devices.Devices()) device::ProbeChain(d->spec().path);

  const int count = KT_GetDeviceCount();
  EXPECT_GT(count, 0);
  std::set<int> types;
  for (int i = 0; i < count; ++i) {
    const KT_ITEM_DEF r = KT_GetDeviceInfoByIndex(static_cast<unsigned>(i));
    types.insert(r.type);
    EXPECT_EQ(Terminated(r.name, 32), "");
    EXPECT_EQ(Terminated(r.sensorName, 32), "");
    EXPECT_EQ(Terminated(r.product, 64), "");
    EXPECT_EQ(Terminated(r.manufacturer, 32), "");
    EXPECT_EQ(Terminated(r.path, 512), "");
  }
  // The garbage reached deep into several families, not just the generic probe.
  EXPECT_GE(types.size(), 5u) << "families reached: " << types.size();
}

TEST(ProbeDecoderFuzz, DecodersReadOnlyTheirBuffers) {
  // Each decoder gets a heap buffer of exactly its size, so ASan sees any read past it.
  std::minstd_rand random(7);
  for (int round = 0; round < 20000; ++round) {
    auto fill = [&](std::vector<uint8_t>& v) {
      for (uint8_t& b : v) b = static_cast<uint8_t>(random());
      if (v.size() > 4 && random() % 2) {
        v[1] = 0x51;
        v[2] = static_cast<uint8_t>(random() % 2 ? 0x42 : 0x5A);
      }
      if (v.size() > 4 && random() % 3 == 0) {
        v[2] = 'Q';
        v[3] = static_cast<uint8_t>(random() % 2 ? 'G' : 'P');
      }
    };
    KT_ITEM_DEF r{};
    std::vector<uint8_t> b33(33), b9(9), b1024(1024), b21(21), b240(240), bt(random() % 64);
    fill(b33);
    fill(b9);
    fill(b1024);
    fill(b21);
    fill(b240);
    fill(bt);
    using namespace device::probes;
    DecodeFeature33Identify(std::span<const uint8_t, 33>(b33.data(), 33), r);
    DecodeAitIdentify(std::span<const uint8_t, 9>(b9.data(), 9), r);
    DecodeAitStatus(std::span<const uint8_t, 9>(b9.data(), 9), r);
    DecodeGamingArmString(std::span<const uint8_t, 1024>(b1024.data(), 1024), r);
    DecodeDar2801Identify(std::span<const uint8_t, 21>(b21.data(), 21), r);
    DecodePar2403String(std::span<const uint8_t, 240>(b240.data(), 240), r);
    DecodeBtFf31Reply(bt, r);
    ASSERT_EQ(Terminated(r.name, 32), "");
    ASSERT_EQ(Terminated(r.sensorName, 32), "");
  }
}

}  // namespace
}  // namespace kt::test
