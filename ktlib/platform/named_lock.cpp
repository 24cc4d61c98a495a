// The in-process named lock (portable default, and the Windows fallback) and the seam's holder.
#include "platform/named_lock.h"

#include <atomic>
#include <map>
#include <mutex>

namespace kt {

NamedLockFactory& DefaultNamedLockFactory();

namespace {

// Null means the platform default. An installed factory is not owned and must outlive its use.
std::atomic<NamedLockFactory*> g_factory{nullptr};

class ProcessLocalLock final : public NamedLock {
 public:
  // The recursive mutex lets the owning thread lock again, but it must unlock as many times as it
  // locked.
  explicit ProcessLocalLock(std::shared_ptr<std::recursive_mutex> m) : mutex_(std::move(m)) {}
  void lock() override { mutex_->lock(); }
  void unlock() override { mutex_->unlock(); }
  bool IsSystemWide() const override { return false; }

 private:
  std::shared_ptr<std::recursive_mutex> mutex_;
};

}  // namespace

// The registry holds weak pointers, so a name's mutex lives only while some lock for it exists.
// Once all are destroyed, the next call makes a fresh one.
std::unique_ptr<NamedLock> CreateProcessLocalLock(WStringView name) {
  // Names are case-sensitive, as Windows object names are.
  static std::mutex registry_lock;
  static std::map<WString, std::weak_ptr<std::recursive_mutex>> registry;
  std::lock_guard<std::mutex> guard(registry_lock);
  // For a new name, operator[] inserts an empty weak_ptr, whose lock() is null.
  std::shared_ptr<std::recursive_mutex> m = registry[WString(name)].lock();
  if (!m) {
    m = std::make_shared<std::recursive_mutex>();
    registry[WString(name)] = m;
  }
  return std::make_unique<ProcessLocalLock>(std::move(m));
}

NamedLockFactory& CurrentNamedLockFactory() {
  NamedLockFactory* f = g_factory.load();
  return f ? *f : DefaultNamedLockFactory();
}
// exchange hands back the previous factory atomically, so a test can put it back afterwards.
NamedLockFactory* SetNamedLockFactory(NamedLockFactory* factory) { return g_factory.exchange(factory); }

#if !defined(_WIN32)
namespace {
class LocalFactory final : public NamedLockFactory {
 public:
  std::unique_ptr<NamedLock> Create(WStringView name) override { return CreateProcessLocalLock(name); }
};
}  // namespace
NamedLockFactory& DefaultNamedLockFactory() {
  static LocalFactory f;
  return f;
}
#endif

}  // namespace kt
