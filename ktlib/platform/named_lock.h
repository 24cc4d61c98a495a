// Named kernel mutexes ("LOCAL\kt_2801MLIB" ...). On Windows a CreateMutexW object shared with
// other processes; when the system refuses the name (Wine rejects the "LOCAL\" prefix) the lock
// falls back to one shared inside this process, so it still excludes. Portable build: always the
// in-process lock. Recursive for the owning thread, like a Windows mutex.
#pragma once

#include <memory>

#include "misc/text.h"

namespace kt {

class NamedLock {
 public:
  virtual ~NamedLock() = default;
  virtual void lock() = 0;
  virtual void unlock() = 0;
  // True when the lock is a system object visible to other processes.
  virtual bool IsSystemWide() const = 0;
};

class NamedLockFactory {
 public:
  virtual ~NamedLockFactory() = default;
  virtual std::unique_ptr<NamedLock> Create(WStringView name) = 0;
};

NamedLockFactory& CurrentNamedLockFactory();
// Installs `factory` (not owned); null restores the default. Answers the previous one.
NamedLockFactory* SetNamedLockFactory(NamedLockFactory* factory);

inline std::unique_ptr<NamedLock> CreateNamedLock(WStringView name) {
  return CurrentNamedLockFactory().Create(name);
}

// The in-process lock for `name`: every call with the same name answers the same lock.
std::unique_ptr<NamedLock> CreateProcessLocalLock(WStringView name);

}  // namespace kt
