// A desktop clipboard manager stand-in that runs as a real X client (see the .cpp).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace navo::sdl::test {

class ClipboardManagerPeer {
 public:
  // accept: whether it takes the contents over or refuses the request.
  explicit ClipboardManagerPeer(bool accept);
  ~ClipboardManagerPeer();
  // It owns the manager selection and serves requests.
  bool Ready() const { return ready_; }
  // The text it took over.
  std::string Saved();

 private:
  struct X;
  void serve();
  bool accept_;
  bool ready_ = false;
  std::unique_ptr<X> x_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string saved_;
  std::thread thread_;
};

}  // namespace navo::sdl::test
