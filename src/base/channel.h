// A small Go-style channel for the few places that need one: unbounded or bounded, closable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

namespace base {

template <typename T>
class Channel {
 public:
  // capacity 0 means unbounded.
  explicit Channel(size_t capacity = 0) : capacity_(capacity) {}

  // Blocks while full; false when the channel is closed (the value is dropped) or on a stop request.
  bool Send(T value, std::stop_token stop = {}) {
    std::unique_lock lock(mu_);
    if (!cv_.wait(lock, stop, [&] { return closed_ || capacity_ == 0 || queue_.size() < capacity_; }))
      return false;
    if (closed_) return false;
    queue_.push_back(std::move(value));
    cv_.notify_all();
    return true;
  }
  // Never blocks; false when full or closed.
  bool TrySend(T value) {
    std::lock_guard lock(mu_);
    if (closed_ || (capacity_ != 0 && queue_.size() >= capacity_)) return false;
    queue_.push_back(std::move(value));
    cv_.notify_all();
    return true;
  }
  // Blocks until a value arrives; nullopt once closed and drained, or on a stop request.
  std::optional<T> Receive(std::stop_token stop = {}) {
    std::unique_lock lock(mu_);
    if (!cv_.wait(lock, stop, [&] { return closed_ || !queue_.empty(); })) return std::nullopt;
    return PopLocked();
  }
  // Like Receive with a deadline.
  template <typename Rep, typename Period>
  std::optional<T> ReceiveFor(std::chrono::duration<Rep, Period> d, std::stop_token stop = {}) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, stop, d, [&] { return closed_ || !queue_.empty(); })) return std::nullopt;
    return PopLocked();
  }
  std::optional<T> TryReceive() {
    std::lock_guard lock(mu_);
    return PopLocked();
  }
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }
  bool Closed() {
    std::lock_guard lock(mu_);
    return closed_;
  }
  size_t Size() {
    std::lock_guard lock(mu_);
    return queue_.size();
  }

 private:
  std::optional<T> PopLocked() {
    if (queue_.empty()) return std::nullopt;
    T v = std::move(queue_.front());
    queue_.pop_front();
    cv_.notify_all();
    return v;
  }
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::deque<T> queue_;
  size_t capacity_;
  bool closed_ = false;
};

}  // namespace base
