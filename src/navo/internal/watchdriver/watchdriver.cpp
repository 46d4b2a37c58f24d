/*
 * Runs one thread that owns the driver and feeds it queued commands. Callers queue an add or a
 * remove under mu_ and wake the driver; the loop takes the queue, applies it, then blocks in Wait
 * until notices or the next wake. Add waits on doneCv_ for its reply, Close for done_.
 */
#include "navo/internal/watchdriver/watchdriver.h"

namespace navo::watchdriver {
namespace {

base::Error closedError() { return base::Error("file watch closed"); }

}  // namespace

std::unique_ptr<Watch> Watch::New(std::unique_ptr<Driver> driver,
                                  std::function<void(platform::FileWatchNotice)> notify) {
  std::unique_ptr<Watch> w(new Watch());
  w->driver_ = std::move(driver);
  w->notify_ = std::move(notify);
  // Started last, since run uses driver_ and notify_ at once; the raw pointer holds because the
  // destructor joins the thread.
  w->thread_ = std::thread([raw = w.get()] { raw->run(); });
  return w;
}

Watch::~Watch() {
  Close();
  if (thread_.joinable()) thread_.join();
}

bool Watch::send(Command c) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    queue_.push_back(std::move(c));
  }
  driver_->Wake();
  return true;
}

base::Status Watch::Add(const platform::FileWatchTarget& target) {
  auto reply = std::make_shared<Reply>();
  if (!send(Command{target, 0, reply})) return base::Fail(closedError());
  // The reply, or the end of the loop, whichever comes first.
  std::unique_lock lock(mu_);
  doneCv_.wait(lock, [&] { return reply->result.has_value() || done_; });
  // Checked before giving up on done_, so an add answered just before the loop ended still returns
  // its own status.
  if (reply->result) return *reply->result;
  return base::Fail(closedError());
}

void Watch::Remove(uint64_t id) { (void)send(Command{{}, id, nullptr}); }

void Watch::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  driver_->Wake();
  std::unique_lock lock(mu_);
  doneCv_.wait(lock, [&] { return done_; });
}

bool Watch::Done() const {
  std::lock_guard lock(mu_);
  return done_;
}

void Watch::run() {
  for (;;) {
    std::deque<Command> commands;
    bool closed;
    {
      std::lock_guard lock(mu_);
      // The queue is taken whole, so driver calls run without mu_ and callers can keep queueing.
      commands.swap(queue_);
      closed = closed_;
    }
    if (closed) break;
    for (Command& c : commands) {
      if (c.reply) {
        base::Status st = driver_->Add(c.target);
        {
          std::lock_guard lock(mu_);
          c.reply->result = std::move(st);
        }
        doneCv_.notify_all();
      } else {
        driver_->Remove(c.remove);
      }
    }
    auto notices = driver_->Wait();
    if (!notices) {
      {
        std::lock_guard lock(mu_);
        // Set before the last notice goes out, so an Add from then on is refused instead of queued
        // for a loop that is ending.
        closed_ = true;
      }
      platform::FileWatchNotice last;
      last.Err = notices.error();
      notify_(std::move(last));
      break;
    }
    for (auto& n : *notices) notify_(std::move(n));
  }
  driver_->Close();
  {
    std::lock_guard lock(mu_);
    done_ = true;
    queue_.clear();  // commands not taken are dropped; their Add callers see the end
  }
  doneCv_.notify_all();
}

}  // namespace navo::watchdriver
