// A full enumeration with the real backend under Wine: Wine's virtual mouse is recognised by no
// family and registers as a generic mouse; its keyboard is not a mouse and stays out.
#include <gtest/gtest.h>

#include "core/library_state.h"
#include "device/discovery.h"
#include "device/registry.h"

namespace kt {
namespace {

TEST(WineDiscovery, WinesVirtualMouseRegistersThroughTheGenericMouseProbe) {
  device::ResetRegistryForTesting();
  lib::ResetLibraryStateForTesting();
  const int count = device::RunFullEnumeration();
  ASSERT_GE(count, 1);
  int mice = 0;
  for (int i = 0; i < count; ++i) {
    const KT_ITEM_DEF r = KT_GetDeviceInfoByIndex(static_cast<unsigned>(i));
    EXPECT_EQ(r.type, KT_TYPE_GENERIC_MOUSE);
    if (r.vendorId == 0x845E && r.productId == 0x0001) {
      ++mice;
      EXPECT_EQ(WString(r.name), WString(L"Mouse"));
      WString path(r.path);
      for (wchar_t& c : path) c = AsciiLower(c);
      EXPECT_NE(path.find(L"vid_845e&pid_0001"), WString::npos);
    }
    EXPECT_NE(r.productId, 0x0002u) << "the keyboard is not a mouse";
  }
  EXPECT_EQ(mice, 1);
  // A filter that names only another family leaves the mouse out.
  KT_FILTER_DEF only2{};
  only2.type = 2;
  lib::SetFilters(&only2, 1);
  EXPECT_EQ(device::RunFullEnumeration(), 0);
  lib::ResetLibraryStateForTesting();
  device::ResetRegistryForTesting();
}

}  // namespace
}  // namespace kt
