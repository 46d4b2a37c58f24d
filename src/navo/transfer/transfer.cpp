#include "navo/transfer/transfer.h"

#include <cstdio>
#include <cstdlib>

namespace navo::transfer {
namespace {

[[noreturn]] void fatal(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

// The separator between contributions of several items, or nullopt when only the first
// item offering the format counts.
std::optional<std::string_view> joiner(std::string_view format) {
  if (format == kText) return "\n";
  if (format == kURIList || format == kFileList) return "\r\n";
  return std::nullopt;
}

}  // namespace

bool ValidFormat(std::string_view f) {
  return !f.empty() && f.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

Operation Allowed(Operation op) {
  if (op == 0) return kCopy;
  return op & (kCopy | kMove);
}

Representation Bytes(std::string_view format, std::string_view bytes) {
  if (!ValidFormat(format)) fatal("transfer: invalid format");
  Representation r;
  r.format_ = std::string(format);
  r.bytes_ = std::make_shared<const std::string>(bytes);
  return r;
}

Item NewItem(std::vector<Representation> reps) {
  for (size_t i = 0; i < reps.size(); ++i) {
    bool bad = reps[i].format().empty();
    for (size_t j = 0; j < i && !bad; ++j) bad = reps[j].format() == reps[i].format();
    if (bad) fatal("transfer: invalid or duplicate representation");
  }
  Item it;
  it.reps_ = std::move(reps);
  return it;
}

std::vector<Format> Item::Formats() const {
  std::vector<Format> out;
  for (const Representation& r : reps_) out.push_back(r.format());
  return out;
}

base::Result<std::string> Item::Read(std::string_view format) const {
  for (const Representation& r : reps_) {
    if (r.format() == format) return r.bytes();
  }
  return std::unexpected(base::Error(kUnavailable));
}

std::vector<Format> Data::Formats() const {
  std::vector<Format> out;
  for (const Item& it : items_) {
    for (const Representation& r : it.reps()) {
      bool seen = false;
      for (const Format& f : out) seen = seen || f == r.format();
      if (!seen) out.push_back(r.format());
    }
  }
  return out;
}

std::optional<Format> PreferredFormat(const std::vector<Format>& available, const std::vector<Format>& want) {
  for (const Format& w : want) {
    for (const Format& a : available) {
      if (a == w) return w;
    }
  }
  return std::nullopt;
}

std::optional<Format> Data::Preferred(const std::vector<Format>& formats) const {
  return PreferredFormat(Formats(), formats);
}

base::Result<std::string> Data::Read(std::string_view format) const {
  std::optional<std::string_view> sep = joiner(format);
  std::string out;
  bool found = false;
  for (const Item& it : items_) {
    base::Result<std::string> b = it.Read(format);
    if (!b) {
      if (base::Is(b.error(), kUnavailable)) continue;
      return b;
    }
    if (!sep) return b;
    if (found) out += *sep;
    out += *b;
    found = true;
  }
  if (!found) return std::unexpected(base::Error(kUnavailable));
  return out;
}

Data New(std::vector<Item> items) { return Data(std::move(items)); }

Data TextData(std::string_view text) { return Data({NewItem({Bytes(kText, text)})}); }

}  // namespace navo::transfer
