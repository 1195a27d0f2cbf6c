// Kavri's update checks run on one worker task of the App: it waits for the
// next due check (the first 15 seconds after the schedule; for release builds
// a periodic one six hours after the schedule, then six hours after each
// periodic check ends) or for a request from the tray, and runs one check at a
// time. A request that comes during a check runs after it. Once an install
// has succeeded the worker takes no more requests, so at most one update
// reaches the install step in a run of the program. Stopping the worker ends
// a running download as interrupted (its partial file goes with the folder
// it was made in) and joins it.
//
// Threading: arm, request and stop may be called from any thread; the checks
// run on the worker's own thread and reach the user interface only through
// the App's poster. `mu_` guards the due times and the request.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace kavri::uiapp {

class App;

// The worker's time: Now in Unix milliseconds, and a wait that ends at a
// deadline by that clock. Tests give a clock of their own.
class UpdateTimer {
 public:
  virtual ~UpdateTimer() = default;
  virtual int64_t Now() = 0;
  // Waits on cv, lock held on entry and on return, until woken() holds, the
  // deadline (by Now; none: no deadline) has come, or stop is requested.
  virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                         std::stop_token stop, std::optional<int64_t> deadline,
                         const std::function<bool()>& woken) = 0;
};

// The system clock and the condition variable's own timed wait.
std::shared_ptr<UpdateTimer> systemUpdateTimer();

class updateWorker {
 public:
  updateWorker(App& app, std::shared_ptr<UpdateTimer> timer);
  ~updateWorker();
  updateWorker(const updateWorker&) = delete;
  updateWorker& operator=(const updateWorker&) = delete;

  int64_t now() { return timer_->Now(); }
  // The silent check after the start, due at `at`.
  void armBoot(int64_t at);
  // The next periodic check, due at `at`.
  void armPoll(int64_t at);
  // A check the user asked for.
  void request();
  // Ends a running check (a download as interrupted) and joins the task.
  void stop();

 private:
  void run(std::stop_token stop);
  void arm(std::optional<int64_t>& due, int64_t at);

  App& app_;
  std::shared_ptr<UpdateTimer> timer_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::optional<int64_t> boot_due_;
  std::optional<int64_t> poll_due_;
  bool requested_ = false;
  bool changed_ = false;  // a due time was set while the task waited
  std::jthread thread_;   // last: started when everything else is made
};

}  // namespace kavri::uiapp
