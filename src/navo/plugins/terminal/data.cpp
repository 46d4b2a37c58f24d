#include "navo/plugins/terminal/data.h"

namespace navo::plugins::terminal {

std::vector<std::string> Data::Formats() const {
  std::vector<std::string> out;
  for (const Item& i : Items) out.push_back(i.Format);
  return out;
}

base::Result<std::string> Data::Read(std::string_view format) const {
  for (const Item& i : Items) {
    if (i.Format == format) return i.Bytes;
  }
  return base::Fail("transfer: representation unavailable");
}

Data TextData(std::string text) { return Data{{{"text/plain", std::move(text)}}}; }

}  // namespace navo::plugins::terminal
