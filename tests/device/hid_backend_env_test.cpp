// QUILLON_SIM_DEVICES chooses the simulated devices in place of the real ones.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "device/hid_backend.h"
#include "support/test_seams.h"

namespace kt {
namespace {

TEST(HidBackendEnvironment, NamedDescriptionBecomesTheCurrentBackend) {
  // The variable names a device description file in the source tree and is set before
  // CurrentHidBackend is queried, so the listing comes from the described devices.
  const std::string file = test::SourceFile("tests/device/data/sim_devices.json").string();
#if defined(_WIN32)
  ASSERT_EQ(_putenv_s("QUILLON_SIM_DEVICES", file.c_str()), 0);
#else
  // The third argument of 1 makes setenv replace any value already present.
  ASSERT_EQ(setenv("QUILLON_SIM_DEVICES", file.c_str(), 1), 0);
#endif
  const auto interfaces = CurrentHidBackend().ListInterfaces();
  ASSERT_EQ(interfaces.size(), 3u);
  EXPECT_EQ(interfaces[2].containerId, KT_TEXT("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"));
  // A query-mode open of the first listed path reaches the described device and reports its vendor
  // id.
  HidOpenResult open = OpenHidDevice(interfaces[0].path, HidOpenMode::kQuery);
  ASSERT_EQ(open.status, HidOpenStatus::kOk);
  HidAttributes attributes;
  ASSERT_TRUE(open.device->GetAttributes(attributes));
  EXPECT_EQ(attributes.vendorId, 0x1A2C);
}

}  // namespace
}  // namespace kt
