// Hashing of explicit element keys. Integers of 64 bits (the machine's signed integer and the
// signed and unsigned 64-bit integers) hash arithmetically; strings with a seeded hash; every
// other value through the text "<type>:<value>", so 5 as a 32-bit and as a 64-bit integer differ.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include <fmt/format.h>

namespace navo::ui {

// A seeded 64-bit hash of bytes with the process's key seed.
uint64_t HashKeyBytes(std::string_view bytes);

namespace detail {

template <typename T>
std::string_view keyTypeName() {
  if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (std::is_signed_v<T>) {
      if constexpr (sizeof(T) == 1) return "int8";
      if constexpr (sizeof(T) == 2) return "int16";
      if constexpr (sizeof(T) == 4) return "int32";
      return "int64";
    } else {
      if constexpr (sizeof(T) == 1) return "uint8";
      if constexpr (sizeof(T) == 2) return "uint16";
      if constexpr (sizeof(T) == 4) return "uint32";
      return "uint64";
    }
  } else if constexpr (std::is_same_v<T, float>) {
    return "float32";
  } else if constexpr (std::is_same_v<T, double>) {
    return "float64";
  } else {
    return typeid(T).name();
  }
}

// Integers that are numbers (not truth values nor characters).
template <typename V>
inline constexpr bool plainInteger =
    std::is_integral_v<V> && !std::is_same_v<V, bool> && !std::is_same_v<V, char> &&
    !std::is_same_v<V, wchar_t> && !std::is_same_v<V, char8_t> && !std::is_same_v<V, char16_t> &&
    !std::is_same_v<V, char32_t>;

}  // namespace detail

// The 64-bit hash h of a key value.
template <typename T>
uint64_t KeyHash(const T& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_integral_v<V> && !std::is_same_v<V, bool> && sizeof(V) == 8) {
    return static_cast<uint64_t>(value) * 0x9E3779B97F4A7C15ull + 1;
  } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
    return HashKeyBytes(std::string_view(value));
  } else if constexpr (detail::plainInteger<V>) {
    // "<type>:<decimal>" written directly: the same bytes as the formatted text, without the
    // formatting machinery (small integer keys are the common case).
    std::string_view name = detail::keyTypeName<V>();
    char buf[32];
    name.copy(buf, name.size());
    buf[name.size()] = ':';
    char* end = std::to_chars(buf + name.size() + 1, buf + sizeof buf, value).ptr;
    return HashKeyBytes(std::string_view(buf, static_cast<size_t>(end - buf)));
  } else {
    fmt::memory_buffer buf;
    fmt::format_to(std::back_inserter(buf), "{}:{}", detail::keyTypeName<V>(), value);
    return HashKeyBytes(std::string_view(buf.data(), buf.size()));
  }
}

// An explicit key as the duplicate-key report prints it: integers by value, texts quoted, other
// values in their formatted form.
struct KeyLiteral {
  enum Kind : uint8_t { kNone, kSigned, kUnsigned, kText, kOther };
  Kind kind = kNone;
  int64_t i = 0;
  uint64_t u = 0;
  std::string text;  // its storage is reused from key to key
  // Where the key was given (file and line of the caller), when known.
  const char* file = nullptr;
  uint32_t line = 0;
};

// Records value in out.
template <typename T>
void KeepKey(KeyLiteral& out, const T& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (detail::plainInteger<V> && std::is_signed_v<V>) {
    out.kind = KeyLiteral::kSigned;
    out.i = static_cast<int64_t>(value);
  } else if constexpr (detail::plainInteger<V>) {
    out.kind = KeyLiteral::kUnsigned;
    out.u = static_cast<uint64_t>(value);
  } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
    out.kind = KeyLiteral::kText;
    out.text.assign(std::string_view(value));
  } else {
    out.kind = KeyLiteral::kOther;
    out.text.clear();
    fmt::format_to(std::back_inserter(out.text), "{}", value);
  }
}

// KeepKey behind a plain function pointer, for code that is not a template.
template <typename T>
void KeepKeyAt(KeyLiteral& out, const void* value) {
  KeepKey(out, *static_cast<const T*>(value));
}
using KeepKeyFn = void (*)(KeyLiteral&, const void*);

// The key as a literal of its own type: a quoted text, a signed number in decimal, an unsigned
// one in hexadecimal with 0x, other values as formatted.
std::string KeyLiteralText(const KeyLiteral& key);

}  // namespace navo::ui
