// Filters and the accept test; the named lock and its in-process fallback.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/library_state.h"
#include "platform/named_lock.h"

namespace kt::test {
namespace {

class Filters : public ::testing::Test {
 protected:
  void TearDown() override { lib::ResetLibraryStateForTesting(); }
};

TEST_F(Filters, CopyIsClampedTo200) {
  std::vector<KT_FILTER_DEF> many(250);
  for (std::size_t i = 0; i < many.size(); ++i) many[i].usb_pid = static_cast<uint32_t>(i);
  lib::SetFilters(many.data(), 250);
  EXPECT_EQ(lib::FilterCount(), 200);
  EXPECT_EQ(lib::FilterAt(199).usb_pid, 199u);
  EXPECT_EQ(lib::FilterAt(200).usb_pid, 0u);
  lib::SetFilters(many.data(), -1);
  EXPECT_EQ(lib::FilterCount(), 0);
  lib::SetFilters(nullptr, 5);
  EXPECT_EQ(lib::FilterCount(), 0);
}

KT_FILTER_DEF Filter(uint8_t type, uint16_t model, uint16_t pid, uint16_t vid, uint32_t usbVid, uint32_t usbPid) {
  KT_FILTER_DEF f{};
  f.type = type;
  f.model_id = model;
  f.pid = pid;
  f.vid = vid;
  f.usb_vid = usbVid;
  f.usb_pid = usbPid;
  return f;
}

struct MatchCase {
  const char* label;
  int type;
  uint32_t vendorId, productId;
  int subVendorId, subProductId, modelId;
  bool expected;
};

class Match : public Filters, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(Match, AcceptTest) {
  const KT_FILTER_DEF filters[] = {
      Filter(2, 7, 255, 3, 0, 0),            // family 2, model 7, vid 3
      Filter(254, 255, 255, 255, 0x046D, 0xC077),  // one generic mouse by USB ids
      Filter(1, 255, 4, 255, 0, 0),          // any family-1 model with pid 4
  };
  lib::SetFilters(filters, 3);
  const MatchCase& c = GetParam();
  EXPECT_EQ(lib::MatchFilter(c.type, c.vendorId, c.productId, c.subVendorId, c.subProductId, c.modelId),
            c.expected)
      << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Match,
    ::testing::Values(MatchCase{"family 2 exact", 2, 0, 0, 3, 255, 7, true},
                      MatchCase{"family 2 other model", 2, 0, 0, 3, 255, 8, false},
                      MatchCase{"family 2 other vid", 2, 0, 0, 4, 255, 7, false},
                      MatchCase{"family 2 vid unknown", 2, 0, 0, 255, 255, 7, true},
                      MatchCase{"type without filter", 6, 0, 0, 255, 255, 255, false},
                      MatchCase{"generic by USB ids", 254, 0x046D, 0xC077, 255, 255, 255, true},
                      MatchCase{"generic other product", 254, 0x046D, 0xC078, 255, 255, 255, false},
                      MatchCase{"all unknown accepts", 254, 0, 0, 255, 255, 255, true},
                      MatchCase{"family 1 pid", 1, 0x1111, 0x2222, 9, 4, 12, true},
                      MatchCase{"family 1 other pid", 1, 0x1111, 0x2222, 9, 5, 12, false}),
    [](const auto& p) { return "Case" + std::to_string(p.index); });

TEST_F(Filters, NoFiltersAcceptEverything) {
  lib::SetFilters(nullptr, 0);
  EXPECT_TRUE(lib::MatchFilter(9, 1, 2, 3, 4, 5));
  EXPECT_FALSE(lib::AnyFilterOfType(9));
  const KT_FILTER_DEF one = Filter(9, 1, 1, 1, 0, 0);
  lib::SetFilters(&one, 1);
  EXPECT_TRUE(lib::AnyFilterOfType(9));
}

// Counts how often two holders of locks with the same name were inside at once.
int Overlaps(NamedLock& a, NamedLock& b) {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  auto work = [&](NamedLock& lock) {
    for (int i = 0; i < 2000; ++i) {
      lock.lock();
      if (inside.fetch_add(1) != 0) ++overlaps;
      std::this_thread::yield();
      inside.fetch_sub(1);
      lock.unlock();
    }
  };
  std::thread t1(work, std::ref(a));
  std::thread t2(work, std::ref(b));
  t1.join();
  t2.join();
  return overlaps.load();
}

// "LOCAL\" is refused by Wine; the lock must still exclude (in-process fallback). "Local\" is a
// real system object on Windows.
TEST(NamedLockTest, SameNameExcludesEvenWhenTheSystemRefusesTheName) {
  for (const KT_WCHAR* name : {KT_TEXT("LOCAL\\kt_quillon_test_lock"), KT_TEXT("Local\\kt_quillon_test_lock")}) {
    auto a = CreateNamedLock(name);
    auto b = CreateNamedLock(name);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Overlaps(*a, *b), 0);
    // Recursive for its owner, like a Windows mutex.
    a->lock();
    a->lock();
    a->unlock();
    a->unlock();
  }
}

#if defined(_WIN32)
// A name in a namespace that does not exist is refused by Windows and Wine alike, which takes the
// same path as Wine's refusal of "LOCAL\".
TEST(NamedLockTest, RefusedNameFallsBackToAnInProcessLock) {
  auto a = CreateNamedLock(KT_TEXT("NoSuchNamespace\\kt_quillon_refused"));
  auto b = CreateNamedLock(KT_TEXT("NoSuchNamespace\\kt_quillon_refused"));
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(a->IsSystemWide());
  EXPECT_EQ(Overlaps(*a, *b), 0);
  ::testing::Test::RecordProperty("LOCAL_prefix_system_wide",
                                  CreateNamedLock(KT_TEXT("LOCAL\\kt_quillon_probe"))->IsSystemWide() ? 1 : 0);
}
#endif

TEST(NamedLockTest, DifferentNamesDoNotExclude) {
  auto a = CreateNamedLock(KT_TEXT("Local\\kt_quillon_a"));
  auto b = CreateNamedLock(KT_TEXT("Local\\kt_quillon_b"));
  a->lock();
  std::atomic<bool> got{false};
  std::thread t([&] {
    b->lock();
    got = true;
    b->unlock();
  });
  t.join();  // would hang if b were the same lock as a
  EXPECT_TRUE(got.load());
  a->unlock();
}

TEST(NamedLockTest, SystemWideOnlyOnWindowsAndOnlyForAcceptedNames) {
  auto local = CreateNamedLock(KT_TEXT("Local\\kt_quillon_sys"));
#if defined(_WIN32)
  EXPECT_TRUE(local->IsSystemWide());
#else
  EXPECT_FALSE(local->IsSystemWide());
#endif
  // The fallback is what the library's transfer lock uses when its name is refused.
  EXPECT_FALSE(CreateProcessLocalLock(KT_TEXT("x"))->IsSystemWide());
}

TEST(NamedLockTest, TransferLockExcludes) {
  NamedLock& lock = lib::TransferLock();
  EXPECT_EQ(Overlaps(lock, lock), 0);
}

}  // namespace
}  // namespace kt::test
