// Each family's probe against its simulated firmware: identification, the record's fields, and
// the registration that follows.
#include <cmath>
#include <functional>

#include "device/discovery.h"
#include "device/probes/probe.h"
#include "device/probes/probe_chain.h"
#include "device/sim/families/gaming_g4_firmware.h"
#include "discovery_fixture.h"

namespace kt::test {
namespace {

using device::probes::ProbeOutcome;

// The one path every single-device case uses. The record's vendor id comes from the description,
// not from the vid in this path: the generic mouse case expects 0x845E.
const std::string kPath = "\\\\?\\hid#vid_3c1f&pid_0101&mi_00#8&11223344&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

struct FamilyCase {
  const char* family;
  // Members of one JSON device object, without braces; Interface adds the path and the Bluetooth
  // list.
  std::string body;  // the device description without its path
  int type;
  std::function<void(const KT_ITEM_DEF&)> check;
};

class FamilyProbeTest : public DiscoveryTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(FamilyProbeTest, IdentifiesFillsAndRegisters) {
  const FamilyCase& c = GetParam();
  Devices(Interface(kPath, c.body));
  device::ProbeChain(Utf8ToUtf16(kPath));
  ASSERT_EQ(KT_GetDeviceCount(), 1);
  const KT_ITEM_DEF r = KT_GetDeviceInfoByIndex(0);
  EXPECT_EQ(r.type, c.type);
  // The first registration in a fresh registry gets id 10.
  EXPECT_EQ(r.uniqueId, 10u);
  EXPECT_EQ(KT_UTF8(r.path), kPath);
  c.check(r);
  // Registration told the application: event 0 with the same record.
  const auto events = EventLog::Get().Snapshot();
  ASSERT_FALSE(events.empty());
  // Event 0 is the first event and its record has the registered type, so registration announces
  // the record it stored.
  EXPECT_EQ(events[0].kind, 0);
  EXPECT_EQ(events[0].record.type, c.type);
}

// One case per family or variant. Each is probed alone on kPath and must produce exactly one
// record of the given type.
const FamilyCase kFamilies[] = {
    {"feature33",
     R"("usage_page": "0xFF01", "usage": 1, "feature_length": 33, "vendor_id": "0x3C1F", "product_id": 51,
        "product": "KT Presenter", "manufacturer": "Quillon",
        "firmware": {"model": "feature33", "revision": 4, "model_id": 7, "sub_vendor_id": 2, "name": "Pointer X"})",
     10,
     [](const KT_ITEM_DEF& r) {
       EXPECT_EQ(r.revision, 4);
       EXPECT_EQ(r.modelId, 7);
       EXPECT_EQ(r.subVendorId, 2);
       EXPECT_EQ(KT_UTF8(r.name), "Pointer X");
       EXPECT_EQ(KT_UTF8(r.product), "KT Presenter");
       EXPECT_EQ(KT_UTF8(r.manufacturer), "Quillon");
       EXPECT_EQ(r.vendorId, 0x3C1Fu);
       EXPECT_EQ(r.productId, 51u);
     }},
    {"ait plain string",
     R"("usage_page": 1, "usage": 2, "feature_length": 9, "vendor_id": 1, "product_id": 2,
        "firmware": {"model": "ait", "revision": 41, "info": 3, "build": 12, "firmware_version": "02 05 01",
                     "battery_level": 0, "model_id": 50, "pairing_string": "plain", "busy_polls": 2})",
     1,
     [](const KT_ITEM_DEF& r) {
       EXPECT_EQ(r.revision, 41);
       EXPECT_EQ(r.infoByte, 3);
       EXPECT_EQ(r.firmwareBuild, 12u);
       // Firmware version bytes 02 05 01 pack into 0x020501, the first byte highest.
       EXPECT_EQ(r.firmwareVersion, 0x020501u);
       EXPECT_EQ(KT_UTF8(r.name), "AIT RX");
       EXPECT_EQ(r.flags & KT_FLAG_PLUG_IN_PAIRING, KT_FLAG_PLUG_IN_PAIRING);
       EXPECT_EQ(r.modelId, 50);
       EXPECT_EQ(r.txTable[0].modelId, 50);
       EXPECT_EQ(r.batteryLevel, 90);  // level 0
       EXPECT_EQ(r.batteryVoltage, 0.0f);
     }},
    {"ait plug-in pairing",
     R"("usage_page": 1, "usage": 2, "feature_length": 9, "vendor_id": 1, "product_id": 2,
        "firmware": {"model": "ait", "battery_level": 3, "model_id": 51, "pairing_string": "plug_in"})",
     1,
     [](const KT_ITEM_DEF& r) {
       EXPECT_EQ(KT_UTF8(r.name), "AIT RX(插拔對碼)");
       EXPECT_NE(r.flags & KT_FLAG_PLUG_IN_PAIRING, 0u);
       // Battery level 3 gives level 2 and 3.0 volts, while level 0 above gives 90 and no voltage.
       EXPECT_EQ(r.batteryLevel, 2);
       EXPECT_EQ(r.batteryVoltage, 3.0f);
     }},
    {"ait without string 199",
     R"("usage_page": 1, "usage": 2, "feature_length": 9, "vendor_id": 1, "product_id": 2,
        "firmware": {"model": "ait", "battery_level": 1, "model_id": 52})",
     1,
     [](const KT_ITEM_DEF& r) {
       EXPECT_EQ(KT_UTF8(r.name), "AIT RX");
       EXPECT_EQ(r.flags & KT_FLAG_PLUG_IN_PAIRING, 0u);
       EXPECT_EQ(r.batteryLevel, 0);  // level 1 leaves it unknown
     }},
    {"mosart qx4",
     R"("usage_page": 1, "usage": 2, "feature_length": 9, "vendor_id": "0x062A", "product_id": "0x4101",
        "product": "Mosart Receiver", "firmware": {"model": "mosart", "kind": "qx4", "revision": 21})",
     7,
     [](const KT_ITEM_DEF& r) {
       EXPECT_EQ(KT_UTF8(r.name), "Mosart Win8");
       EXPECT_EQ(r.revision, 21);
       EXPECT_EQ(KT_UTF8(r.product), "Mosart Receiver");
     }},
    {"mosart classic with string 148",
     R"("usage_page": 1, "usage": 2, "feature_length": 9, "vendor_id": "0x056E", "product_id": "0x00FF",
        "product": "Receiver", "manufacturer": "M", "firmware": {"model": "mosart", "revision": 9})",
     7,
     [](const KT_ITEM_DEF& r) {
       EXPECT_EQ(KT_UTF8(r.name), "Mosart");
       EXPECT_EQ(r.revision, 9);
       EXPECT_EQ(KT_UTF8(r.manufacturer), "M");
     }},
    {"gaming arm receiver",
     R"("usage_page": "0xFF18", "usage": 1, "feature_length": 64, "vendor_id": 5, "product_id": 6,
        "firmware": {"model": "gaming_arm", "generation": 12, "revision": 9, "sensor_index": 14, "model_id": 3,
                     "sub_vendor_id": 5, "sub_product_id": 6, "gaming_word": 2, "receiver": true, "battery": "0x96"})",
     3,
     [](const KT_ITEM_DEF& r) {
       EXPECT_EQ(r.revision, 9);
       EXPECT_EQ(r.modelId, 3);
       EXPECT_EQ(r.subVendorId, 5);
       EXPECT_EQ(r.subProductId, 6);
       EXPECT_EQ(r.gamingGeneration, 12);
       EXPECT_EQ(r.gamingReceiver, 1);
       EXPECT_EQ(r.gamingInfo[4], 2);
       EXPECT_NE(r.flags & KT_FLAG_GAMING_2, 0u);
       // The expected voltage is 22 × 32 / 1000 = 0.704 volts.
       EXPECT_FLOAT_EQ(r.batteryVoltage, 22 * 32 / 1000.0f);
       EXPECT_EQ(KT_UTF8(r.sensorName), "PMW3360");
       EXPECT_EQ(KT_UTF8(r.name), "Gaming RX[Quillon Strike Pro]");
       EXPECT_NE(r.extraBuffer, nullptr);
       EXPECT_NE(r.workBuffer1, nullptr);
       EXPECT_NE(r.workBuffer2, nullptr);
     }},
    {"gaming arm older generation",
     R"("usage_page": "0xFF18", "usage": 1, "feature_length": 64, "vendor_id": 5, "product_id": 6,
        "firmware": {"model": "gaming_arm", "generation": 10, "sensor_index": 25, "model_id": 40, "byte_21": 1})",
     4,
     [](const KT_ITEM_DEF& r) {
       EXPECT_NE(r.flags & KT_FLAG_GAMING_2, 0u);
       EXPECT_EQ(r.sensorIndex, 0);  // above 20 becomes 0
       EXPECT_EQ(KT_UTF8(r.sensorName), "not support");
       EXPECT_EQ(KT_UTF8(r.name), "");  // model 40 has no name in the table
     }},
    {"gaming g4",
     R"("usage_page": 1, "usage": 2, "feature_length": 9, "vendor_id": 9, "product_id": 10,
        "firmware": {"model": "gaming_g4", "revision": 30, "sensor_index": 14, "model_id": 2, "sub_vendor_id": 7,
                     "sub_product_id": 8, "echo_after": 2})",
     5,
     [](const KT_ITEM_DEF& r) {
       EXPECT_EQ(r.revision, 30);
       EXPECT_EQ(r.modelId, 2);
       EXPECT_EQ(r.subVendorId, 7);
       EXPECT_EQ(r.subProductId, 8);
       EXPECT_EQ(KT_UTF8(r.sensorName), "Paw3360");
       EXPECT_EQ(KT_UTF8(r.name), "Quillon G4 Pro");
       EXPECT_EQ(r.vendorId, 9u);
     }},
    {"dar2801 with host slots",
     R"("usage_page": "0xFF00", "usage": 1, "feature_length": 21, "vendor_id": "0x3C1F", "product_id": "0x5101",
        "firmware": {"model": "dar2801", "sub_vendor_id": 1, "revision": 70, "model_id": 1, "sensor_index": 3,
                     "battery_20mv": 150, "battery_percent": 80, "address": "a1 b2 c3 d4 e5 f6", "host_info": 9,
                     "checksum": "0x1234", "build": 9, "host_slots": true, "pc_index": 2, "text": "QUILLON-2801"})",
     2,
     [](const KT_ITEM_DEF& r) {
       EXPECT_EQ(r.subVendorId, 1);
       EXPECT_EQ(r.revision, 70);
       EXPECT_EQ(r.modelId, 1);
       // 150 steps of 20 mV make 3.0 volts.
       EXPECT_FLOAT_EQ(r.batteryVoltage, 3.0f);
       EXPECT_EQ(r.batteryLevel, 80);
       EXPECT_EQ(r.pcIndex, 2);  // from the host-slot query
       EXPECT_EQ(r.pcInfo, 9);
       // Revision 70 is above 62, so the checksum is read; the type 12 case below reads it at
       // revision 50.
       EXPECT_EQ(r.checksum, 0x1234);  // revision above 62
       EXPECT_EQ(r.buildNumber, 9u);
       const uint8_t address[6] = {0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6};
       EXPECT_EQ(0, std::memcmp(r.address, address, 6));
       // The expected name puts a letter before the model name; the type 12 case below has a
       // different letter.
       EXPECT_EQ(KT_UTF8(r.name), "LQuillon M3 Wireless");
       EXPECT_EQ(KT_UTF8(r.sensorName), "PMW3610");
       // Address a1 b2 c3 d4 e5 f6 matches BTHENUM\Dev_a1b2c3d4e5f6 in the Bluetooth list that
       // Interface appends, which is named M3 Wireless.
       EXPECT_EQ(KT_UTF8(r.product), "M3 Wireless");  // Bluetooth friendly name by address
       EXPECT_EQ(KT_UTF8(r.manufacturer), "QUILLON-2801");
       EXPECT_EQ(r.vendorId, 0x3C1Fu);
       EXPECT_EQ(r.workBuffer1, nullptr);
     }},
    {"dar2801 type 12 named by the device",
     R"("usage_page": "0xFF00", "usage": 1, "feature_length": 21, "vendor_id": 1, "product_id": 2,
        "firmware": {"model": "dar2801", "sub_vendor_id": 3, "revision": 50, "model_id": 42, "sensor_index": 1,
                     "type_bits": "0x40", "checksum": "0x0BAD", "build": 4, "host_slots": true,
                     "model_name": "Travel Mouse"})",
     12,
     [](const KT_ITEM_DEF& r) {
       // Revision 50 would not give the checksum to type 2; types 11 to 13 get it regardless.
       EXPECT_EQ(r.checksum, 0x0BAD);  // always for types 11-13
       EXPECT_EQ(KT_UTF8(r.name), "BTravel Mouse");
       EXPECT_EQ(KT_UTF8(r.sensorName), "PAW3204UL");
       EXPECT_NE(r.workBuffer1, nullptr);
       EXPECT_NE(r.workBuffer2, nullptr);
       // No address is given, so no Bluetooth entry matches and product stays empty.
       EXPECT_EQ(KT_UTF8(r.product), "");  // no Bluetooth device has its address
     }},
    {"dar2801 without host slots",
     R"("usage_page": "0xFF00", "usage": 1, "feature_length": 21, "vendor_id": 1, "product_id": 2,
        "firmware": {"model": "dar2801", "revision": 40, "model_id": 10, "type_bits": "0x80", "checksum": 7})",
     11,
     [](const KT_ITEM_DEF& r) {
       // Type 11 comes from type_bits 0x80 here; model 10 has a name in the table, so it is used.
       EXPECT_EQ(KT_UTF8(r.name), "Quillon Office O1");
       EXPECT_EQ(KT_UTF8(r.manufacturer), "");
       EXPECT_EQ(r.checksum, 7);
     }},
    {"par2403 single device",
     R"("usage_page": 1, "usage": 2, "feature_length": 65, "vendor_id": 1, "product_id": 2,
        "firmware": {"model": "par2403", "kind": "single", "model_id": 33, "sub_vendor_id": 4, "revision": 5,
                     "build": 6, "checksum": "0x4321", "firmware_version": "01 02 03", "firmware_build": 8,
                     "address": "01 02 03 04 05 06", "name": "Single Mouse 16ch"})",
     16,
     [](const KT_ITEM_DEF& r) {
       EXPECT_EQ(r.modelId, 33);
       EXPECT_EQ(r.subVendorId, 4);
       EXPECT_EQ(r.revision, 5);
       EXPECT_EQ(r.buildNumber, 6u);
       EXPECT_EQ(r.checksum, 0x4321);
       EXPECT_EQ(r.firmwareVersion, 0x010203u);
       EXPECT_EQ(r.firmwareBuild, 8u);
       const uint8_t address[6] = {1, 2, 3, 4, 5, 6};
       EXPECT_EQ(0, std::memcmp(r.address, address, 6));
       // "Single Mouse 16ch" has 17 characters and the record keeps the first 16.
       EXPECT_EQ(KT_UTF8(r.name), "Single Mouse 16c");  // 16 characters
       EXPECT_NE(r.workBuffer1, nullptr);
     }},
    {"bt ff31",
     R"("usage_page": "0xFF31", "usage": 1, "input_length": 33, "output_length": 33, "vendor_id": 1, "product_id": 2,
        "manufacturer": "Quillon",
        "firmware": {"model": "bt_ff31", "revision": 3, "model_id": 16, "sensor_index": 2, "battery": "b8 0b",
                     "address": "10 20 30 40 50 60"})",
     6,
     [](const KT_ITEM_DEF& r) {
       EXPECT_EQ(r.revision, 3);
       EXPECT_EQ(r.modelId, 16);
       // Bytes b8 0b give 0x0b × 255 + 0xb8 = 2805 + 184 = 2989, or 2.989 volts.
       EXPECT_FLOAT_EQ(r.batteryVoltage, (0x0b * 255 + 0xb8) / 1000.0f);
       EXPECT_EQ(KT_UTF8(r.name), "Quillon Air A1");
       EXPECT_EQ(KT_UTF8(r.sensorName), "Paw3212");
       // Address 10 20 30 40 50 60 read last byte first is 605040302010, which matches the "Air
       // Mouse A1" entry in the Bluetooth list.
       EXPECT_EQ(KT_UTF8(r.product), "Air Mouse A1");
       EXPECT_EQ(KT_UTF8(r.manufacturer), "Quillon");
     }},
    {"muchip",
     R"("usage_page": "0xFF12", "usage": 1, "input_length": 9, "output_length": 9, "vendor_id": 1, "product_id": 2,
        "firmware": {"model": "muchip", "kind": "muchip", "build": 8, "version": "03 01 00", "revision": 6})",
     8,
     [](const KT_ITEM_DEF& r) {
       EXPECT_EQ(KT_UTF8(r.name), "Muchip RX");
       EXPECT_EQ(r.firmwareBuild, 8u);
       // Only the first two version bytes are used: 03 01 gives 3 × 256 + 1 = 769, and the
       // trailing 00 is dropped.
       EXPECT_EQ(r.firmwareVersion, 3u * 256 + 1);
       EXPECT_EQ(r.revision, 6);
     }},
    {"nordic",
     R"("usage_page": "0xFF12", "usage": 1, "input_length": 9, "output_length": 9, "vendor_id": 1, "product_id": 2,
        "firmware": {"model": "muchip", "kind": "nordic", "identify": "0x31", "build": 8, "version": "03 01 04",
                     "revision": 6})",
     9,
     [](const KT_ITEM_DEF& r) {
       EXPECT_EQ(KT_UTF8(r.name), "Nordic RX");
       // The same firmware model, as the nordic kind, keeps all three bytes: 03 01 04 gives
       // 0x030104.
       EXPECT_EQ(r.firmwareVersion, 0x030104u);
     }},
    {"serial receiver",
     R"("usage_page": 1, "usage": 6, "output_length": 32, "vendor_id": 3, "product_id": 4, "serial": "QZX-RT418NM",
        "product": "Keyboard RX", "firmware": {"model": "serial_receiver"})",
     250,
     [](const KT_ITEM_DEF& r) {
       // This type relies on the HID attributes and strings; the serial number in the description
       // is what lets the device be accepted.
       EXPECT_EQ(r.vendorId, 3u);
       EXPECT_EQ(KT_UTF8(r.product), "Keyboard RX");
     }},
    {"generic mouse",
     R"("usage_page": 1, "usage": 2, "input_length": 8, "vendor_id": "0x845E", "product_id": 1,
        "product": "Wheel Mouse", "firmware": {"model": "plain_mouse"})",
     254,
     [](const KT_ITEM_DEF& r) {
       // The generic probe names every mouse it takes "Mouse" and keeps the HID product string as
       // product.
       EXPECT_EQ(KT_UTF8(r.name), "Mouse");
       EXPECT_EQ(r.vendorId, 0x845Eu);
       EXPECT_EQ(KT_UTF8(r.product), "Wheel Mouse");
     }},
};

std::string CaseName(const ::testing::TestParamInfo<FamilyCase>& info) {
  std::string name;
  for (const char* p = info.param.family; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyProbeTest, ::testing::ValuesIn(kFamilies), CaseName);

// Pairing and Bluetooth names come from a table the test adds to.
class ProbeDetailTest : public DiscoveryTest {};

// One receiver with two transmitters: slot 1 paired and connected, slot 3 paired but not
// connected, slot 2 empty.
TEST_F(ProbeDetailTest, ReceiverWithTransmittersInSlotsOneAndThree) {
  Devices(Interface(kPath, R"("usage_page": 1, "usage": 2, "feature_length": 65, "vendor_id": 1, "product_id": 2,
      "firmware": {"model": "par2403", "kind": "receiver", "model_id": 60, "sub_vendor_id": 4, "revision": 5,
                   "tx_firmware_version": "02 00 01", "own_model_id": 60, "own_info": 17, "own_battery": 95,
                   "transmitters": [{"slot": 1, "model_id": 61, "info": 5, "build": 3},
                                    {"slot": 3, "model_id": 62, "info": 6, "build": 4, "connected": false}]})"));
  device::ProbeChain(Utf8ToUtf16(kPath));
  const KT_ITEM_DEF r = OnlyDevice();
  EXPECT_EQ(r.type, 14);
  EXPECT_EQ(KT_UTF8(r.name), "PAR_RX");
  EXPECT_EQ(r.modelId, 60);
  EXPECT_EQ(r.infoByte, 17);
  EXPECT_EQ(r.batteryLevel, 95);
  EXPECT_EQ(r.txFirmwareVersion, 0x020001u);
  EXPECT_EQ(r.txTable[1].paired, 1);
  EXPECT_EQ(r.txTable[1].connected, 1);
  EXPECT_EQ(r.txTable[3].paired, 1);
  EXPECT_EQ(r.txTable[3].connected, 0);
  EXPECT_EQ(r.txTable[2].paired, 0);
  EXPECT_EQ(r.ops.opTxReadEEPROM != nullptr, true);  // the receiver's own transmitter slots do nothing

  // The receiver's own record plus one logic record per paired transmitter, including the
  // disconnected one.
  ASSERT_EQ(KT_GetDeviceLogicCount(), 3);
  // Each logic id is the receiver's id plus the slot number: 10, 10 + 1 and 10 + 3.
  const unsigned uids[] = {10, 11, 13};
  const uint8_t models[] = {60, 61, 62};
  const uint8_t infos[] = {17, 5, 6};
  for (unsigned i = 0; i < 3; ++i) {
    const KT_ITEM_DEF l = KT_GetDeviceLogicInfoByIndex(i);
    EXPECT_EQ(l.uniqueId, uids[i]);
    EXPECT_EQ(l.modelId, models[i]);
    EXPECT_EQ(l.infoByte, infos[i]);
  }
  const auto events = EventLog::Get().Snapshot();
  std::vector<std::string> names;
  for (const SeenEvent& e : events)
    if (e.kind == 1) names.push_back(KT_UTF8(e.record.name));
  // Event 1 comes once per logic record, in slot order, and each transmitter is named after its
  // slot.
  EXPECT_EQ(names, (std::vector<std::string>{"PAR_RX", "TX1", "TX3"}));
}

TEST_F(ProbeDetailTest, G4DeviceLearnsItsNumberAfterRegistration) {
  sim::SimBackend& devices = Devices(Interface(kPath, R"("usage_page": 1, "usage": 2, "feature_length": 9,
      "vendor_id": 1, "product_id": 2, "firmware": {"model": "gaming_g4", "echo_after": 3})"));
  device::ProbeChain(Utf8ToUtf16(kPath));
  ASSERT_EQ(OnlyDevice().uniqueId, 10u);
  auto& g4 = dynamic_cast<sim::GamingG4Firmware&>(devices.Find(Utf8ToUtf16(kPath))->firmware());
  // The number depends on the unique id, which exists only after registration, so it is sent
  // afterwards.
  EXPECT_EQ(g4.number(), 1);      // uid 10 / 10
  EXPECT_EQ(g4.readBacks(), 4);   // three stale answers, then the echo
}

TEST_F(ProbeDetailTest, G4DeviceThatNeverEchoesDoesNotHoldTheProbe) {
  sim::SimBackend& devices = Devices(Interface(kPath, R"("usage_page": 1, "usage": 2, "feature_length": 9,
      "vendor_id": 1, "product_id": 2, "firmware": {"model": "gaming_g4", "silent": true, "revision": 20})"));
  device::ProbeChain(Utf8ToUtf16(kPath));
  const KT_ITEM_DEF r = OnlyDevice();
  EXPECT_EQ(r.modelId, 0);  // revision 20: string 198 is not asked for
  auto& g4 = dynamic_cast<sim::GamingG4Firmware&>(devices.Find(Utf8ToUtf16(kPath))->firmware());
  // At least one read-back after the first, and at most 50, so the probe stops waiting for the
  // echo and still registers; the counting clock makes the waits cost nothing.
  EXPECT_GT(g4.readBacks(), 1);
  EXPECT_LE(g4.readBacks(), 50);
}

TEST_F(ProbeDetailTest, BusyFirmwareIsWaitedFor) {
  // The AIT device answers "busy" for 30 reads after each command; the transfer polls through them.
  sim::SimBackend& devices = Devices(Interface(kPath, R"("usage_page": 1, "usage": 2, "feature_length": 9,
      "vendor_id": 1, "product_id": 2, "firmware": {"model": "ait", "model_id": 9, "busy_polls": 30, "busy_at_start": 5})"));
  device::ProbeChain(Utf8ToUtf16(kPath));
  const KT_ITEM_DEF r = OnlyDevice();
  EXPECT_EQ(r.type, 1);
  EXPECT_EQ(r.modelId, 9);
  // Two commands each answered busy 30 times already make 60 reads, so more than 60 get-feature
  // reads shows the transfer polled through the busy answers.
  EXPECT_GT(devices.Find(Utf8ToUtf16(kPath))->Received(sim::SimRequest::kGetFeature).size(), 60u);
}

TEST_F(ProbeDetailTest, MosartOfTheOtherKindNeedsItsString) {
  // The bodies leave out the usage fields; the prefix added at registration time below supplies
  // them.
  struct Case {
    const char* body;
    int count;
  } cases[] = {
      // A wrong string 148 refuses it; the generic probe then takes the mouse.
      {R"("vendor_id": "0x056E", "product_id": 1, "firmware": {"model": "mosart", "string_148_prefix": "31 33 00"})", 1},
      // No string 148: only product 0x410C is accepted.
      {R"("vendor_id": "0x062A", "product_id": "0x410C", "firmware": {"model": "mosart", "string_148": false})", 1},
      {R"("vendor_id": "0x062A", "product_id": "0x4101", "firmware": {"model": "mosart", "string_148": false})", 1},
  };
  // Expected type per case, in order: generic mouse, Mosart, generic mouse.
  const int types[] = {254, 7, 254};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // SetUp runs once for all three cases, so each pass starts from an empty registry, and Devices
    // replaces the backend.
    device::ResetRegistryForTesting();
    Devices(Interface(kPath, std::string(R"("usage_page": 1, "usage": 2, "feature_length": 9, )") + cases[i].body));
    device::ProbeChain(Utf8ToUtf16(kPath));
    EXPECT_EQ(OnlyDevice().type, types[i]);
  }
}

}  // namespace
}  // namespace kt::test
