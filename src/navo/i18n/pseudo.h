// The pseudo-locales: "en-XA" shows the source texts accented, bracketed and lengthened, "ar-XB"
// shows them right to left. They have no catalog files; formatting transforms the source
// language's messages while it renders them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace navo::i18n {

// True when the locale, normalised and without extensions, is exactly "en-XA" or "ar-XB".
bool IsPseudo(std::string_view locale);

// The transformation of one formatting call.
class PseudoMethod {
 public:
  virtual ~PseudoMethod() = default;
  // Transforms the output of one argument.
  virtual std::string placeholder(std::string_view s) = 0;
  // Transforms one piece of literal text of the message.
  virtual std::string text(std::string_view s) = 0;
  // Transforms the whole formatted message.
  virtual std::string wrap(std::string_view s) = 0;
};

enum class PseudoKind : uint8_t { None, Accents, Bidi };
// Accents for "en-XA", Bidi for "ar-XB" (same test as IsPseudo), otherwise None.
PseudoKind pseudoKindOf(std::string_view locale);
// A new method of that kind; null for None.
std::unique_ptr<PseudoMethod> newPseudoMethod(PseudoKind kind);
// A new method for "en-XA" or "ar-XB", otherwise null.
std::unique_ptr<PseudoMethod> pseudoFor(std::string_view locale);

}  // namespace navo::i18n
