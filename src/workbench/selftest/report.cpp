#include "workbench/selftest/report.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/file.h"

namespace pelko {

namespace {

// A copy of `value` whose objects list their members in ascending byte order of their keys
// (ordered_json keeps insertion order, so the order is fixed here before dumping).
base::Json sortedCopy(const base::Json& value) {
  if (value.is_array()) {
    base::Json out = base::Json::array();
    for (const base::Json& item : value) out.push_back(sortedCopy(item));
    return out;
  }
  if (!value.is_object()) return value;
  std::vector<std::pair<std::string, const base::Json*>> members;
  members.reserve(value.size());
  for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &it.value());
  // std::string compares as unsigned bytes (char_traits<char>::compare uses memcmp).
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  base::Json out = base::Json::object();
  for (auto& [key, member] : members) out[key] = sortedCopy(*member);
  return out;
}

}  // namespace

std::string encodeSmokeReport(const base::Json& report) { return base::DumpJson(sortedCopy(report)); }

base::Status writeSmokeReport(const std::string& path, const base::Json& report) {
  base::AtomicWriteOptions options;
  options.mode = 0644;
  options.force_mode = true;
  return base::WriteFileAtomic(path, encodeSmokeReport(report), options);
}

}  // namespace pelko
