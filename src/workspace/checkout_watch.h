// Following a fresh checkout while git writes it, so that the capture of a new session worktree
// reads each file once git has closed it instead of waiting for the whole checkout to end.
//
// A file counts as written once its writer closed it while its folder was watched. Every change
// after a file was taken for reading (a write, a change of mode, a rename or removal, a new file
// in its place), every folder moved or removed, and every lost notice disturbs the watch: reads
// made before the end then cannot stand, and the caller reads the whole worktree again after the
// checkout. A file that was already there when its folder came to be watched is taken once a file
// after it in the checkout's order and in its folder was closed while watched (the checkout writes
// one file at a time, in that order), or else after the checkout, as everything is where the
// platform cannot watch folders.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace workspace {

class CheckoutWatch {
 public:
  // Starts watching `folder`, an existing empty local folder that a checkout is about to fill with
  // the files `names` ("/"-separated, relative to it; the list outlives the watch and stays as it
  // is). Null where the platform cannot watch folders or the watch cannot be set up.
  static std::unique_ptr<CheckoutWatch> Start(const std::string& folder, const std::vector<std::string>& names);
  CheckoutWatch() = default;
  CheckoutWatch(const CheckoutWatch&) = delete;
  CheckoutWatch& operator=(const CheckoutWatch&) = delete;
  virtual ~CheckoutWatch() = default;

  // Blocks until the folder holding names[i] exists and is watched, or the checkout ended: from
  // then on its path can be checked, and any later move of it is noticed.
  virtual void WaitFolder(size_t i) = 0;
  // Blocks until names[i] may be read, and takes it for reading: its writer closed it while it
  // was watched, or it was there before it was watched and a later name of its folder was closed
  // while watched (any later change disturbs the watch), or the checkout ended. With `leave`, a
  // file whose writing could not be followed, and after which nothing of its folder was closed
  // yet, is not waited for: false, and it is read after the end.
  virtual bool Claim(size_t i, bool leave) = 0;
  // The checkout ended (its writer exited): every notice of its changes is taken in, and then
  // every wait ends. Called once.
  virtual void End() = 0;
  // Blocks until End took in the last notices.
  virtual void WaitEnd() = 0;
  // After the end: whether anything read before it may differ from the worktree as it is now.
  virtual bool Disturbed() const = 0;
  // Makes the calling thread, one that follows the checkout, give way to the checkout's writer
  // when both want a processor. For threads that end with the capture.
  virtual void GiveWay() {}
};

}  // namespace workspace
