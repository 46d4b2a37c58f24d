// The plain diff text of a session view. A diff of a large change is megabytes that only the plain
// diff pane (and the self test's report) reads; while the review list is shown instead, the view
// keeps the text deflated (a diff's lines repeat a lot: a tenth of the bytes or less) and inflates
// it again the first time it is read. The text read is always byte for byte the one assigned.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelko {

class DiffText {
 public:
  DiffText() = default;
  DiffText(std::string text) : plain_(std::move(text)), size_(plain_.size()) {}  // NOLINT: a text
  DiffText(const char* text) : DiffText(std::string(text)) {}                    // NOLINT
  DiffText& operator=(std::string text);
  DiffText& operator=(const char* text) { return *this = std::string(text); }

  // The text; inflated (and kept so until the next pack) when it was packed.
  const std::string& str() const;
  operator const std::string&() const { return str(); }  // NOLINT(google-explicit-constructor)
  operator std::string_view() const { return str(); }    // NOLINT(google-explicit-constructor)
  const char* c_str() const { return str().c_str(); }
  size_t find(std::string_view s, size_t pos = 0) const { return str().find(s, pos); }
  bool contains(std::string_view s) const { return str().find(s) != std::string::npos; }

  // Neither reads a packed text.
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { *this = std::string(); }

  // Deflates a text of kPackBytes or more and lets go of its plain bytes; a text packed before and
  // read since lets go of the plain bytes without deflating again.
  void pack();
  // True while the plain bytes are not held.
  bool packed() const { return !plain_held_; }
  // The heap the text holds, plain and deflated.
  size_t memoryBytes() const;

  // A text shorter than this is kept plain: deflating it saves too little to matter.
  static constexpr size_t kPackBytes = 64 * 1024;

  friend bool operator==(const DiffText& a, const std::string& b) {
    return a.size_ == b.size() && a.str() == b;
  }
  friend bool operator==(const DiffText& a, std::string_view b) {
    return a.size_ == b.size() && std::string_view(a.str()) == b;
  }
  friend bool operator==(const DiffText& a, const char* b) { return a == std::string_view(b); }

 private:
  mutable std::string plain_;  // the text, unless packed
  std::string packed_;         // the deflated text, once packed; dropped when the text changes
  size_t size_ = 0;
  mutable bool plain_held_ = true;  // false while only packed_ holds the text
};

}  // namespace pelko
