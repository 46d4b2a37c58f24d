#include "navo/transfer/transfer.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "base/path.h"
#include "base/strings.h"
#include "navo/transfer/url.h"

namespace navo::transfer {
namespace detail {

// The content behind a representation: bytes, or a provider read once under the guard.
struct Value {
  std::once_flag once;
  Provider provider;
  std::string bytes;
  std::optional<base::Error> err;
};

}  // namespace detail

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

// Runs the provider once and keeps its answer; a thrown exception becomes an error that wraps
// kProviderPanicked with the exception's description.
void load(detail::Value& v) {
  std::call_once(v.once, [&v] {
    if (!v.provider) return;
    std::string desc;
    try {
      base::Result<std::string> got = v.provider();
      if (got) {
        v.bytes = std::move(*got);
      } else {
        v.err = got.error();
      }
      return;
    } catch (const std::exception& e) {
      desc = e.what();
    } catch (...) {
      desc = "unknown exception";
    }
    v.bytes.clear();
    v.err = base::Error(std::string(kProviderPanicked.text) + ": " + desc, base::Error(kProviderPanicked));
  });
}

// Splits at line feeds after turning CR LF pairs into line feeds.
std::vector<std::string> lines(std::string_view s) {
  std::string t;
  t.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    t += s[i];
  }
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t nl = t.find('\n', start);
    out.push_back(t.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

std::string_view trimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

bool isAbs(std::string_view p, PathRules rules) {
  return rules == PathRules::Windows ? base::winpath::IsAbs(p) : base::posixpath::IsAbs(p);
}

// The local path of one file URL line, or none when the line is not a local file URL.
std::optional<std::string> pathOf(std::string_view line, PathRules rules) {
  base::Result<detail::ParsedURL> u = detail::ParseURL(line);
  if (!u || u->scheme != "file") return std::nullopt;
  if (!u->host.empty() && u->host != "localhost") return std::nullopt;
  std::string p = u->path;
  if (p.find('\0') != std::string::npos) return std::nullopt;
  if (rules == PathRules::Windows) {
    if (p.size() > 3 && p[0] == '/' && p[2] == ':') p.erase(0, 1);
    for (char& c : p) {
      if (c == '/') c = '\\';
    }
  }
  if (!isAbs(p, rules)) return std::nullopt;
  return p;
}

}  // namespace

bool ValidFormat(std::string_view f) {
  return !f.empty() && f.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

Operation Allowed(Operation op) {
  if (op == 0) return kCopy;
  return op & (kCopy | kMove);
}

Operation Negotiate(const Offer& offer, Operation accepted) {
  Operation allowed = Allowed(accepted) & offer.Operations;
  if ((offer.Suggested == kCopy || offer.Suggested == kMove) && (allowed & offer.Suggested) != 0) {
    return offer.Suggested;
  }
  if ((allowed & kCopy) != 0) return kCopy;
  if ((allowed & kMove) != 0) return kMove;
  return 0;
}

base::Result<std::string> Representation::Read() const {
  if (value_ == nullptr) return std::unexpected(base::Error(kUnavailable));
  load(*value_);
  if (value_->err) return std::unexpected(*value_->err);
  return value_->bytes;
}

Representation Bytes(std::string_view format, std::string_view bytes) {
  if (!ValidFormat(format)) fatal("transfer: invalid format");
  Representation r;
  r.format_ = std::string(format);
  r.value_ = std::make_shared<detail::Value>();
  r.value_->bytes = std::string(bytes);
  return r;
}

Representation Provided(std::string_view format, Provider provider) {
  if (!ValidFormat(format)) fatal("transfer: invalid format");
  if (!provider) fatal("transfer: invalid or duplicate representation");
  Representation r;
  r.format_ = std::string(format);
  r.value_ = std::make_shared<detail::Value>();
  r.value_->provider = std::move(provider);
  return r;
}

Item NewItem(std::vector<Representation> reps) {
  for (size_t i = 0; i < reps.size(); ++i) {
    bool bad = !reps[i].valid() || reps[i].format().empty();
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
    if (r.format() == format) return r.Read();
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
    bool offers = false;
    for (const Representation& r : it.reps()) offers = offers || r.format() == format;
    if (!offers) continue;
    base::Result<std::string> b = it.Read(format);
    if (!b) return b;
    if (!sep) return b;
    if (found) out += *sep;
    out += *b;
    found = true;
  }
  if (!found) return std::unexpected(base::Error(kUnavailable));
  return out;
}

base::Result<Data> Data::Materialize(const std::vector<Format>& formats) const {
  std::vector<Item> items;
  for (const Item& it : items_) {
    std::vector<Representation> kept;
    for (const Representation& r : it.reps()) {
      bool wanted = false;
      for (const Format& f : formats) wanted = wanted || f == r.format();
      if (!wanted) continue;
      base::Result<std::string> b = r.Read();
      if (!b) return std::unexpected(b.error());
      kept.push_back(Bytes(r.format(), *b));
    }
    if (!kept.empty()) items.push_back(NewItem(std::move(kept)));
  }
  if (items.empty()) return std::unexpected(base::Error(kUnavailable));
  return Data(std::move(items));
}

Data Data::Snapshot() const {
  std::vector<Item> items;
  items.reserve(items_.size());
  for (const Item& it : items_) {
    std::vector<Representation> reps;
    for (const Representation& r : it.reps()) {
      Representation c;
      c.format_ = r.format_;
      c.value_ = std::make_shared<detail::Value>();
      if (r.value_->provider) {
        c.value_->provider = r.value_->provider;
      } else {
        c.value_->bytes = r.value_->bytes;
      }
      reps.push_back(std::move(c));
    }
    items.push_back(NewItem(std::move(reps)));
  }
  return Data(std::move(items));
}

base::Result<std::vector<std::string>> Data::URLs() const {
  base::Result<std::string> list = Read(kURIList);
  if (!list) return std::unexpected(list.error());
  std::vector<std::string> out;
  for (const std::string& line : lines(*list)) {
    std::string_view t = trimSpace(line);
    if (t.empty() || t.front() == '#') continue;
    out.emplace_back(t);
  }
  return out;
}

base::Result<std::vector<std::string>> Data::Files() const { return FilesFor(*this, kPlatformRules); }

base::Result<std::vector<std::string>> FilesFor(const Data& data, PathRules rules) {
  std::vector<std::string> candidates;
  base::Result<std::string> list = data.Read(kFileList);
  if (list) {
    candidates = lines(*list);
  } else if (base::Is(list.error(), kUnavailable)) {
    base::Result<std::vector<std::string>> urls = data.URLs();
    if (!urls) return std::unexpected(urls.error());
    candidates = std::move(*urls);
  } else {
    return std::unexpected(list.error());
  }
  std::vector<std::string> out;
  for (const std::string& line : candidates) {
    if (std::optional<std::string> p = pathOf(line, rules)) out.push_back(std::move(*p));
  }
  return out;
}

std::string FileURL(std::string_view path, PathRules rules) {
  std::string p(path);
  if (rules == PathRules::Windows) {
    for (char& c : p) {
      if (c == '\\') c = '/';
    }
  }
  if (!p.starts_with('/')) p.insert(p.begin(), '/');
  return "file://" + detail::EscapePath(p);
}

base::Result<Data> FileDataFor(const std::vector<std::string>& paths, PathRules rules) {
  std::vector<Item> items;
  items.reserve(paths.size());
  for (const std::string& p : paths) {
    if (!isAbs(p, rules) || p.find('\0') != std::string::npos) {
      return base::Failf("transfer: file path must be absolute: {}", base::Quote(p));
    }
    std::string url = FileURL(p, rules);
    items.push_back(NewItem({Bytes(kFileList, url), Bytes(kURIList, url)}));
  }
  return Data(std::move(items));
}

base::Result<Data> FileData(const std::vector<std::string>& paths) { return FileDataFor(paths, kPlatformRules); }

Data New(std::vector<Item> items) { return Data(std::move(items)); }

Data TextData(std::string_view text) { return Data({NewItem({Bytes(kText, text)})}); }

base::Result<Data> URLData(std::string_view url) {
  base::Result<detail::ParsedURL> u = detail::ParseURL(url);
  if (!u || u->scheme.empty() || url.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return base::Failf("transfer: invalid URL {}", base::Quote(url));
  }
  return Data({NewItem({Bytes(kURIList, url), Bytes(kText, url)})});
}

}  // namespace navo::transfer
