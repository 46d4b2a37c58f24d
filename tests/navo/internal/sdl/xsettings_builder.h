// Builds _XSETTINGS_SETTINGS property values for the settings tests.
#pragma once

#include <cstdint>
#include <string>

#include "navo/internal/sdl/xsettings.h"

namespace navo::sdl::test {

// Builds a property value: settings of (name, value) in the byte order given.
class Builder {
 public:
  explicit Builder(bool msb) : msb_(msb) {}
  Builder& Int(const std::string& name, int32_t v) {
    head(0, name);
    num(static_cast<uint32_t>(v), 4);
    return *this;
  }
  Builder& Text(const std::string& name, const std::string& v) {
    head(1, name);
    num(static_cast<uint32_t>(v.size()), 4);
    body_ += v + std::string((4 - v.size() % 4) % 4, '\0');
    return *this;
  }
  Builder& Color(const std::string& name, XSettingColor c) {
    head(2, name);
    num(c.R, 2), num(c.G, 2), num(c.B, 2), num(c.A, 2);
    return *this;
  }
  std::string Build() const {
    std::string out;
    out.push_back(msb_ ? 1 : 0);
    out += std::string(3, '\0');
    out += numText(7, 4);  // serial
    out += numText(count_, 4);
    return out + body_;
  }

 private:
  void head(uint8_t type, const std::string& name) {
    ++count_;
    body_.push_back(static_cast<char>(type));
    body_.push_back('\0');
    num(static_cast<uint32_t>(name.size()), 2);
    body_ += name + std::string((4 - name.size() % 4) % 4, '\0');
    num(1, 4);  // last change serial
  }
  std::string numText(uint32_t v, int bytes) const {
    std::string s(bytes, '\0');
    for (int i = 0; i < bytes; ++i) s[msb_ ? bytes - 1 - i : i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  }
  void num(uint32_t v, int bytes) { body_ += numText(v, bytes); }
  bool msb_;
  uint32_t count_ = 0;
  std::string body_;
};

}  // namespace navo::sdl::test
