// Reading what a host's tar writes.
#include "oskel/remote/tar_stream.h"

#include <zlib.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/strings.h"

namespace oskel::remote {
namespace {

// A field that fills its whole width has no NUL; find then gives npos and the full field is taken.
std::string cString(std::string_view field) { return std::string(field.substr(0, field.find('\0'))); }

// Leading blanks and NULs are passed over and the first one after a digit ends the number, so
// "0000644\0" gives 420. A field without digits counts as 0; any other byte fails.
bool parseOctal(std::string_view field, uint64_t& out) {
  out = 0;
  bool any = false;
  for (char c : field) {
    if (c == '\0' || c == ' ') {
      if (any) break;
      continue;
    }
    if (c < '0' || c > '7') return false;
    // Checked before the multiplication: at most 2^60 * 8 + 7 still fits 64 bits.
    if (out > (uint64_t{1} << 60)) return false;
    out = out * 8 + static_cast<uint64_t>(c - '0');
    any = true;
  }
  return true;
}

// The "path" of a pax extended header, if any.
std::optional<std::string> paxPath(std::string_view data) {
  // A record's length counts its own digits, the blank and the line break. For "12 path=a/b\n" sp
  // is 2, the record is the 9 bytes after the blank, and the path is "a/b". A later path record
  // replaces an earlier one; a malformed record ends the scan and keeps what was found.
  std::optional<std::string> path;
  while (!data.empty()) {
    size_t sp = data.find(' ');
    if (sp == std::string_view::npos) break;
    int64_t len = 0;
    if (!base::ParseInt(data.substr(0, sp), len) || len <= 0 || static_cast<size_t>(len) > data.size() ||
        static_cast<size_t>(len) <= sp) {
      break;
    }
    std::string_view record = data.substr(sp + 1, static_cast<size_t>(len) - sp - 1);
    if (!record.empty() && record.back() == '\n') record.remove_suffix(1);
    if (record.starts_with("path=")) path = std::string(record.substr(5));
    data.remove_prefix(static_cast<size_t>(len));
  }
  return path;
}

// Kept data and the records of long names stay below this.
constexpr uint64_t kMostKept = uint64_t{1} << 30;
constexpr uint64_t kMostMeta = uint64_t{1} << 20;

// The most inflated at once.
constexpr size_t kInflated = 256 * 1024;

}  // namespace

struct Stream::Inflater {
  z_stream z{};
  std::string raw;  // compressed bytes not yet inflated
  Inflater() { (void)inflateInit2(&z, 16 + MAX_WBITS); }  // gzip framing
  ~Inflater() { inflateEnd(&z); }
};

Stream::Stream(base::Child& child) : child_(child) {}

Stream::~Stream() = default;

void Stream::Gunzip() {
  inflater_ = std::make_unique<Inflater>();
  // Bytes already read past the mark belong to the gzip stream.
  inflater_->raw.assign(buf_, pos_, std::string::npos);
  buf_.erase(pos_);
}

// False means the end of the output or a failure; only a failure sets err, which is how callers
// tell them apart.
bool Stream::pull(std::string& raw) {
  auto more = child_.ReadOut(64 * 1024);
  if (!more) {
    err = more.error();
    return false;
  }
  if (more->empty()) return false;
  raw = std::move(*more);
  return true;
}

// All n bytes are gathered in the buffer first, so callers must bound n. On failure nothing is
// consumed and out is left alone.
bool Stream::Read(size_t n, std::string& out) {
  while (buf_.size() - pos_ < n) {
    if (!fill()) return false;
  }
  out.assign(buf_, pos_, n);
  pos_ += n;
  return true;
}

bool Stream::Byte(char& c) {
  if (pos_ == buf_.size() && !fill()) return false;
  c = buf_[pos_++];
  return true;
}

// The length is given because a view made from the bare literal would be empty and match at once.
bool Stream::CString(std::string& out, size_t most) { return Until(std::string_view("\0", 1), most, out); }

// The delimiter is consumed but not returned, and `most` bounds the text without it. False means
// too long or ended, with nothing consumed.
bool Stream::Until(std::string_view delim, size_t most, std::string& out) {
  out.clear();
  size_t from = pos_;  // where the search for the delimiter goes on
  while (true) {
    size_t at = buf_.find(delim, from);
    if (at != std::string::npos) {
      if (at - pos_ > most) return false;
      out.assign(buf_, pos_, at - pos_);
      pos_ = at + delim.size();
      return true;
    }
    if (buf_.size() - pos_ > most + delim.size()) return false;
    // The next search starts where a delimiter cut by the end of the buffer could begin.
    size_t kept = buf_.size() - pos_;
    size_t rescan = std::min(kept, delim.size() - 1);
    if (!fill()) return false;
    // fill moved the unread bytes to the front, so older offsets no longer hold. With 10 bytes
    // kept and a two-byte delimiter the search resumes at 9.
    from = pos_ + kept - rescan;
  }
}

bool Stream::Skip(uint64_t n) {
  while (n > 0) {
    if (pos_ == buf_.size() && !fill()) return false;
    size_t take = static_cast<size_t>(std::min<uint64_t>(n, buf_.size() - pos_));
    pos_ += take;
    n -= take;
  }
  return true;
}

bool Stream::SkipNuls() {
  while (true) {
    while (pos_ < buf_.size() && buf_[pos_] == '\0') ++pos_;
    if (pos_ < buf_.size()) return true;
    if (!fill()) return false;
  }
}

// Reads past buf_ and the inflater straight from the child, so that it cannot stay blocked on a
// full pipe while the caller waits for it.
void Stream::Drain() {
  while (true) {
    auto more = child_.ReadOut(64 * 1024);
    if (!more || more->empty()) return;
  }
}

// Drops the consumed bytes and resets pos_, so offsets into buf_ do not survive a call. True means
// at least one new byte was added.
bool Stream::fill() {
  buf_.erase(0, pos_);
  pos_ = 0;
  if (!inflater_) {
    std::string more;
    if (!pull(more)) return false;
    buf_ += more;
    return true;
  }
  Inflater& in = *inflater_;
  size_t before = buf_.size();
  // inflate can use up input, such as the gzip header, without giving any output, hence the loop.
  while (buf_.size() == before) {
    if (in.raw.empty() && !pull(in.raw)) {
      if (!err) err = base::Error("gzip: unexpected end of stream");
      return false;
    }
    buf_.resize(before + kInflated);
    in.z.next_in = reinterpret_cast<Bytef*>(in.raw.data());
    in.z.avail_in = static_cast<uInt>(in.raw.size());
    in.z.next_out = reinterpret_cast<Bytef*>(buf_.data() + before);
    in.z.avail_out = static_cast<uInt>(kInflated);
    int rc = inflate(&in.z, Z_NO_FLUSH);
    buf_.resize(before + kInflated - in.z.avail_out);
    in.raw.erase(0, in.raw.size() - in.z.avail_in);
    if (rc == Z_STREAM_END) {
      // What follows the gzip stream is plain again.
      buf_ += in.raw;
      // This destroys `in` together with its raw bytes, so they had to be copied out first.
      inflater_.reset();
      return buf_.size() > before || fill();
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      err = base::Error(std::string("gzip: ") + (in.z.msg ? in.z.msg : "invalid data"));
      return false;
    }
  }
  return true;
}

std::optional<base::Error> readMembers(Stream& in, const std::function<bool(const Member&)>& keep,
                                       const std::function<void(const Member&, std::string)>& got) {
  std::optional<std::string> long_name;
  std::string header, data;
  // Inside a member even a quiet end of the stream is an error, while between members it ends the
  // archive normally.
  auto ended = [&in] { return in.err ? in.err : std::optional<base::Error>(base::Error("unexpected EOF")); };
  while (true) {
    if (!in.Read(512, header)) return in.err;
    // Only the first zero block is consumed; the rest of the padding stays in the stream, where
    // ReadUnder passes over it as NUL tags.
    if (std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; })) return std::nullopt;
    std::string_view h = header;
    Member m;
    if (!parseOctal(h.substr(124, 12), m.size)) return base::Error("archive/tar: invalid header");
    m.type = h[156];
    m.name = cString(h.substr(0, 100));
    if (h.substr(257, 5) == "ustar") {
      std::string prefix = cString(h.substr(345, 155));
      if (!prefix.empty()) m.name = prefix + "/" + m.name;
    }
    // Data fills whole 512-byte blocks: 513 bytes take 1024, 512 take 512 and 0 take none.
    const uint64_t padded = (m.size + 511) / 512 * 512;
    if (m.type == 'L' || m.type == 'x' || m.type == 'K' || m.type == 'g') {
      // Long names and extended headers: small records that name the next member.
      if (m.size >= kMostMeta) return base::Error("archive/tar: header record too large");
      if (!in.Read(static_cast<size_t>(padded), data)) return ended();
      data.resize(static_cast<size_t>(m.size));
      if (m.type == 'L') long_name = cString(data);
      if (m.type == 'x') {
        if (auto path = paxPath(data)) long_name = std::move(path);
      }
      continue;
    }
    if (long_name) m.name = std::move(*long_name);
    // Moving the string out leaves the optional engaged, so without the reset the next member
    // would take a name that is not its own.
    long_name.reset();
    while (m.name.starts_with("./")) m.name.erase(0, 2);
    while (m.name.size() > 1 && m.name.back() == '/') m.name.pop_back();  // a folder's name
    // The data must still be passed over, or the next header would be read from the middle of it.
    if (!keep(m)) {
      if (!in.Skip(padded)) return ended();
      continue;
    }
    if (m.size >= kMostKept) return base::Error("archive/tar: entry larger than the bound");
    if (!in.Read(static_cast<size_t>(padded), data)) return ended();
    data.resize(static_cast<size_t>(m.size));
    got(m, std::move(data));
  }
}

void appendTarFile(std::string& out, std::string_view name, std::string_view data) {
  std::string h(512, '\0');
  auto put = [&](size_t at, std::string_view v) { h.replace(at, v.size(), v); };
  // One digit fewer than the width leaves the field's last byte as the NUL already in h.
  auto octal = [&](size_t at, size_t width, uint64_t v) { put(at, fmt::format("{:0{}o}", v, width - 1)); };
  put(0, name.substr(0, 100));
  octal(100, 8, 0600);
  octal(108, 8, 0);
  octal(116, 8, 0);
  octal(124, 12, data.size());
  octal(136, 12, 0);
  h[156] = '0';
  // The literal is split so that the zeros after the NUL are not read as part of its octal escape.
  put(257, std::string_view("ustar\0" "00", 8));
  // The checksum is summed with its own field taken as eight blanks, so these must be in place
  // before the loop.
  put(148, "        ");
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  put(148, fmt::format("{:06o}", sum));
  h[154] = '\0';
  out += h;
  out += data;
  // The outer remainder keeps data of exactly 512 bytes from getting a whole extra block; 513
  // bytes get 511 NULs.
  out.append((512 - data.size() % 512) % 512, '\0');
}

void appendTarEnd(std::string& out) { out.append(1024, '\0'); }

}  // namespace oskel::remote
