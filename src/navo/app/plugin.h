// Plug-ins: named packages of functionality switched on before App.Run. A plug-in may carry a
// service object for web pages (bound as "plugin:<name>") and a set-up function run once when it
// is registered. Names are lower-case letters, digits and hyphens, starting with a letter; "navo"
// is reserved; a name is registered at most once per process.
#pragma once

#include <any>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace navo {

struct Plugin {
  std::string Name;
  std::any Service;  // empty for none
  std::function<base::Status()> Setup;
};

// Registers each plug-in in order; the first failure stops the program with its error.
void Use(std::initializer_list<Plugin> plugins);

// ---- framework-internal ----
base::Status use(const std::string& name, const std::any& service, const std::function<base::Status()>& setup);
bool isPluginName(std::string_view name);
// The page bridge's error for a call of a method that is not bound.
base::Error notBound(std::string_view method);
// The service bound for pages under "plugin:<name>", or empty.
std::any pluginService(std::string_view name);

}  // namespace navo
