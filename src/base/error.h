// Errors as values: a message, an optional cause chain and an optional identity.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace base {

// An error kind that callers compare by identity rather than by text ("canceled",
// "not connected", ...). Each kind is one object with static storage; it is compared by address.
struct ErrorKind {
  std::string_view text;
};

// Identity errors shared by every package.
inline constexpr ErrorKind kCanceled{"canceled"};
inline constexpr ErrorKind kTimeout{"timed out"};
inline constexpr ErrorKind kNotExist{"file does not exist"};
inline constexpr ErrorKind kExist{"file already exists"};
inline constexpr ErrorKind kPermission{"permission denied"};
inline constexpr ErrorKind kTooLarge{"file is too large to open"};
inline constexpr ErrorKind kNotSupported{"not supported on this platform"};

class Error {
 public:
  // A plain error with a message.
  explicit Error(std::string message) : message_(std::move(message)) {}
  // An identity error whose message is the kind's text.
  Error(const ErrorKind& kind) : message_(kind.text), kind_(&kind) {}  // NOLINT: implicit on purpose
  // An error with its own full text that keeps `cause` in its chain (Go's "%w").
  Error(std::string message, const Error& cause)
      : message_(std::move(message)), cause_(std::make_shared<Error>(cause)) {}
  // An identity error with its own text.
  Error(std::string message, const ErrorKind& kind) : message_(std::move(message)), kind_(&kind) {}

  // The whole text of the error (a wrapped error's text includes its cause's).
  const std::string& Message() const { return message_; }
  const char* what() const { return message_.c_str(); }
  // The wrapped error, or null.
  const Error* Cause() const { return cause_.get(); }
  // The identity of this link of the chain, or null.
  const ErrorKind* Kind() const { return kind_; }
  // The operating-system error code behind this link (errno or a Windows error), or 0.
  int Code() const { return code_; }
  Error& WithCode(int code) {
    code_ = code;
    return *this;
  }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  const ErrorKind* kind_ = nullptr;
  int code_ = 0;
};

// Whether any link of err's chain has the identity `kind`.
bool Is(const Error& err, const ErrorKind& kind);
// The first operating-system error code in the chain, or 0.
int CodeOf(const Error& err);

// "prefix: cause", keeping the cause in the chain.
Error Wrap(const Error& cause, std::string_view prefix);

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline Status Ok() { return {}; }

// std::unexpected of an error, for `return base::Fail(...)` from any Result-returning function.
inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }
inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> Fail(const char* message) {
  return std::unexpected<Error>(Error(std::string(message)));
}
template <typename... Args>
std::unexpected<Error> Failf(fmt::format_string<Args...> f, Args&&... args) {
  return std::unexpected<Error>(Error(fmt::format(f, std::forward<Args>(args)...)));
}
// Formatted text that wraps cause: Failw(cause, "git {}: {}", name, cause.Message()).
template <typename... Args>
std::unexpected<Error> Failw(const Error& cause, fmt::format_string<Args...> f, Args&&... args) {
  return std::unexpected<Error>(Error(fmt::format(f, std::forward<Args>(args)...), cause));
}

}  // namespace base

// Evaluates a Result expression; on failure returns its error from the enclosing function,
// otherwise yields the value (nothing for Status). Uses a GNU statement expression.
#define TRY(...)                                                                   \
  ({                                                                               \
    auto&& pelko_try_result_ = (__VA_ARGS__);                                      \
    if (!pelko_try_result_) return std::unexpected(std::move(pelko_try_result_).error()); \
    std::move(pelko_try_result_).value();                                          \
  })

template <>
struct fmt::formatter<base::Error> : fmt::formatter<std::string_view> {
  auto format(const base::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.Message(), ctx);
  }
};
