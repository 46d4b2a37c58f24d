// Hashing of explicit element keys. Integers of 64 bits (the machine's signed integer and the
// signed and unsigned 64-bit integers) hash arithmetically; strings with a seeded hash; every
// other value through the text "<type>:<value>", so 5 as a 32-bit and as a 64-bit integer differ.
#pragma once

#include <cstdint>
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

}  // namespace detail

// The 64-bit hash h of a key value.
template <typename T>
uint64_t KeyHash(const T& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_integral_v<V> && !std::is_same_v<V, bool> && sizeof(V) == 8) {
    return static_cast<uint64_t>(value) * 0x9E3779B97F4A7C15ull + 1;
  } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
    return HashKeyBytes(std::string_view(value));
  } else {
    fmt::memory_buffer buf;
    fmt::format_to(std::back_inserter(buf), "{}:{}", detail::keyTypeName<V>(), value);
    return HashKeyBytes(std::string_view(buf.data(), buf.size()));
  }
}

}  // namespace navo::ui
