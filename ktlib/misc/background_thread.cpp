#include "misc/background_thread.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace kt {

namespace {

class BackgroundThreads {
 public:
  void Start(std::function<void()> body) {
    std::lock_guard lock(mutex_);
    JoinFinishedLocked();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([body = std::move(body), done] {
      body();
      done->store(true);
    });
    threads_.push_back({std::move(thread), std::move(done)});
  }

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  // A finished thread only has its return left, so these joins do not wait.
  void JoinFinishedLocked() {
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (!it->done->load()) {
        ++it;
        continue;
      }
      it->thread.join();
      it = threads_.erase(it);
    }
  }

  std::mutex mutex_;
  std::list<Entry> threads_;
};

BackgroundThreads& Threads() {
  static auto* threads = new BackgroundThreads;  // outlives threads still running at process exit
  return *threads;
}

}  // namespace

void StartBackgroundThread(std::function<void()> body) { Threads().Start(std::move(body)); }

}  // namespace kt
