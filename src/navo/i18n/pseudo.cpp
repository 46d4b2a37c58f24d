// The two pseudo-locale transformations.
#include "navo/i18n/pseudo.h"

#include "base/strings.h"
#include "navo/i18n/message.h"
#include "navo/i18n/tags.h"
#include "navo/internal/l10n/tag.h"
#include "navo/internal/text/unicode_tables.h"

namespace navo::i18n {

namespace {

// Accented forms of a to z and A to Z.
constexpr char32_t kLower[26] = {0xE5,  0x180, 0xE7,  0xF0,   0xE9,  0x192, 0x11D,  0x125,  0xEE,
                                 0x135, 0x137, 0x13C, 0x271,  0xF1,  0xF6,  0xFE,   0x1EB,  0x155,
                                 0x161, 0x163, 0xFB,  0x1E7D, 0x175, 0x1E8B, 0xFD,  0x17E};
constexpr char32_t kUpper[26] = {0xC5,  0x181, 0xC7,  0xD0,   0xC9,  0x191, 0x11C,  0x124,  0xCE,
                                 0x134, 0x136, 0x13B, 0x1E40, 0xD1,  0xD6,  0xDE,   0x1EA,  0x154,
                                 0x160, 0x162, 0xDB,  0x1E7C, 0x174, 0x1E8A, 0xDD,  0x17D};

constexpr std::string_view kWords[20] = {"one",      "two",      "three",     "four",     "five",
                                         "six",      "seven",    "eight",     "nine",     "ten",
                                         "eleven",   "twelve",   "thirteen",  "fourteen", "fifteen",
                                         "sixteen",  "seventeen", "eighteen", "nineteen", "twenty"};

class Accents final : public PseudoMethod {
 public:
  std::string placeholder(std::string_view s) override { return std::string(s); }

  std::string text(std::string_view s) override {
    std::string out;
    out.reserve(s.size() * 2);
    size_t i = 0;
    while (i < s.size()) {
      unsigned char c = s[i];
      ++length_;
      if (c >= 'a' && c <= 'z') {
        base::AppendRune(out, kLower[c - 'a']);
        ++i;
      } else if (c >= 'A' && c <= 'Z') {
        base::AppendRune(out, kUpper[c - 'A']);
        ++i;
      } else {
        base::Decoded d = base::DecodeRune(s, i);
        out.append(s.substr(i, d.size));
        i += d.size;
      }
    }
    return out;
  }

  std::string wrap(std::string_view s) override {
    std::string out = "[";
    out.append(s);
    int64_t want = (2 * length_ + 4) / 5;
    int64_t added = 0;
    size_t w = 0;
    while (added < want) {
      std::string_view word = kWords[w];
      w = (w + 1) % 20;
      out.push_back(' ');
      out.append(word);
      added += int64_t(word.size()) + 1;
    }
    out.push_back(']');
    return out;
  }

 private:
  int64_t length_ = 0;
};

class Bidi final : public PseudoMethod {
 public:
  std::string placeholder(std::string_view s) override {
    std::string out = "\u200F";
    out.append(s);
    out.append("\u200F");
    return out;
  }

  std::string text(std::string_view s) override {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
      base::Decoded d = base::DecodeRune(s, i);
      if (space(d.rune)) {
        out.append(s.substr(i, d.size));
        i += d.size;
        continue;
      }
      size_t start = i;
      while (i < s.size()) {
        base::Decoded e = base::DecodeRune(s, i);
        if (space(e.rune)) break;
        i += e.size;
      }
      out.append("\u200F\u202E");
      out.append(s.substr(start, i - start));
      out.append("\u202C\u200F");
    }
    return out;
  }

  std::string wrap(std::string_view s) override { return std::string(s); }

 private:
  static bool space(char32_t r) { return r != base::kRuneError && navo::text::unicode::IsWhiteSpace(r); }
};

}  // namespace

bool IsPseudo(std::string_view locale) { return l10n::IsPseudoTag(locale); }

PseudoKind pseudoKindOf(std::string_view locale) {
  std::string t = l10n::StripExtensions(Normalize(locale));
  if (t == "en-XA") return PseudoKind::Accents;
  if (t == "ar-XB") return PseudoKind::Bidi;
  return PseudoKind::None;
}

std::unique_ptr<PseudoMethod> newPseudoMethod(PseudoKind kind) {
  switch (kind) {
    case PseudoKind::Accents: return std::make_unique<Accents>();
    case PseudoKind::Bidi: return std::make_unique<Bidi>();
    default: return nullptr;
  }
}

std::unique_ptr<PseudoMethod> pseudoFor(std::string_view locale) { return newPseudoMethod(pseudoKindOf(locale)); }

}  // namespace navo::i18n
