// Named mutexes through CreateMutexW. A name the system refuses (Wine fails "LOCAL\" with error 3)
// must still exclude, so the lock then falls back to the in-process one of the same name.
#include <windows.h>

#include "platform/named_lock.h"

namespace kt {

namespace {

class SystemMutex final : public NamedLock {
 public:
  explicit SystemMutex(HANDLE h) : handle_(h) {}
  ~SystemMutex() override { CloseHandle(handle_); }
  SystemMutex(const SystemMutex&) = delete;
  SystemMutex& operator=(const SystemMutex&) = delete;
  // An abandoned mutex is owned by the waiter all the same.
  void lock() override { WaitForSingleObject(handle_, INFINITE); }
  void unlock() override { ReleaseMutex(handle_); }
  bool IsSystemWide() const override { return true; }

 private:
  HANDLE handle_;
};

class WindowsFactory final : public NamedLockFactory {
 public:
  std::unique_ptr<NamedLock> Create(WStringView name) override {
    const WString z(name);
    HANDLE h = CreateMutexW(nullptr, FALSE, z.c_str());
    if (h) return std::make_unique<SystemMutex>(h);
    return CreateProcessLocalLock(name);
  }
};

}  // namespace

NamedLockFactory& DefaultNamedLockFactory() {
  static WindowsFactory f;
  return f;
}

}  // namespace kt
