// Environment list helpers shared by every platform.
#include <string>

#include "base/process.h"
#include "base/strings.h"

namespace base {

namespace {

bool KeyEqual(std::string_view a, std::string_view b) {
#ifdef _WIN32
  return EqualFoldASCII(a, b);
#else
  return a == b;
#endif
}

}  // namespace

std::string_view EnvKey(std::string_view entry) {
  size_t from = 0;
#ifdef _WIN32
  if (!entry.empty() && entry[0] == '=') from = 1;
#endif
  size_t eq = entry.find('=', from);
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

void EnvSet(Env& env, std::string_view key, std::string_view value) {
  std::string entry = std::string(key) + "=" + std::string(value);
  bool placed = false;
  for (auto it = env.begin(); it != env.end();) {
    if (KeyEqual(EnvKey(*it), key)) {
      if (!placed) {
        *it = entry;
        placed = true;
        ++it;
      } else {
        it = env.erase(it);
      }
    } else {
      ++it;
    }
  }
  if (!placed) env.push_back(std::move(entry));
}

void EnvUnset(Env& env, std::string_view key) {
  std::erase_if(env, [&](const std::string& e) { return KeyEqual(EnvKey(e), key); });
}

std::optional<std::string> EnvGet(const Env& env, std::string_view key) {
  // The last entry wins, as when a child receives duplicates.
  for (auto it = env.rbegin(); it != env.rend(); ++it) {
    std::string_view k = EnvKey(*it);
    if (k.size() < it->size() && KeyEqual(k, key)) return it->substr(k.size() + 1);
  }
  return std::nullopt;
}

}  // namespace base
