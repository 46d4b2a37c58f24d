#include "workspace/checkout_watch.h"

namespace workspace {

// Not followed here: the capture reads the worktree after the checkout.
std::unique_ptr<CheckoutWatch> CheckoutWatch::Start(const std::string&, const std::vector<std::string>&) {
  return nullptr;
}

}  // namespace workspace
