// The operations of a focus binding on a variable whose type the toolkit does not know: compare
// two values, copy the variable, store a value into it, and the type's zero value. Element's
// FocusBind template fills them for the variable's type.
#pragma once

#include <functional>
#include <memory>

namespace navo::ui {

struct FocusOps {
  std::function<bool(const void*, const void*)> eq;
  std::function<std::shared_ptr<void>()> read;
  std::function<void(const void*)> write;
  std::function<std::shared_ptr<void>()> zero;
};

}  // namespace navo::ui
