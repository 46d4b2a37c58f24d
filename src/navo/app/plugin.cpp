/*
 * Keeps a process-wide registry of plug-in names and their services. Use passes each plug-in to
 * use, which checks the name, records the service and then runs the set-up; an error there ends
 * the program through Fatal. pluginService and notBound later look names up in the same map, and
 * one mutex guards every access to it.
 */
#include "navo/app/plugin.h"

#include <map>
#include <mutex>

#include "base/strings.h"
#include "navo/core/fatal.h"

namespace navo {
namespace {

struct PluginRegistry {
  std::mutex mu;
  // The transparent comparator lets lookups take a string_view without building a string.
  std::map<std::string, std::any, std::less<>> used;  // name → service (empty for none)
};

PluginRegistry& pluginRegistry() {
  static PluginRegistry r;
  return r;
}

}  // namespace

// The first character must be a letter: "my-plugin2" passes, while "2fa" and "-a" fail.
bool isPluginName(std::string_view name) {
  if (name.empty() || name[0] < 'a' || name[0] > 'z') return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

base::Status use(const std::string& name, const std::any& service, const std::function<base::Status()>& setup) {
  if (!isPluginName(name)) {
    return base::Failf("navo: plugin name {} must be lowercase letters, digits and hyphens, starting with a letter",
                       base::Quote(name));
  }
  if (name == "navo") return base::Failf("navo: plugin name {} is reserved", base::Quote(name));
  {
    // The lock ends before setup runs, because the mutex is not recursive and setup may itself
    // reach the registry. The name is recorded first, so it stays taken even when setup fails.
    std::lock_guard lock(pluginRegistry().mu);
    if (pluginRegistry().used.contains(name)) return base::Failf("navo: plugin {} is already used", name);
    // The service is kept for the page bridge under "plugin:<name>".
    pluginRegistry().used[name] = service;
  }
  if (!setup) return {};
  if (auto st = setup(); !st) return base::Failw(st.error(), "navo: plugin {}: {}", name, st.error().Message());
  return {};
}

void Use(std::initializer_list<Plugin> plugins) {
  for (const Plugin& p : plugins) {
    if (auto st = use(p.Name, p.Service, p.Setup); !st) Fatal(st.error().Message());
  }
}

base::Error notBound(std::string_view method) {
  constexpr std::string_view kPrefix = "plugin:";
  if (method.starts_with(kPrefix) && method.size() > kPrefix.size()) {
    std::string_view rest = method.substr(kPrefix.size());
    // "plugin:store.get" yields "store"; without a dot the whole rest is the name. A registered
    // name falls through to the general message.
    std::string_view name = rest.substr(0, rest.find('.'));
    std::lock_guard lock(pluginRegistry().mu);
    if (!pluginRegistry().used.contains(name)) {
      return base::Error(fmt::format("the {} plugin is not used: call navo.Use with it before App.Run", name));
    }
  }
  return base::Error(fmt::format("method {} is not bound", method));
}

std::any pluginService(std::string_view name) {
  std::lock_guard lock(pluginRegistry().mu);
  auto it = pluginRegistry().used.find(name);
  return it == pluginRegistry().used.end() ? std::any() : it->second;
}

}  // namespace navo
