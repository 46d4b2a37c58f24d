#include "oskel/editor/disk_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <utility>

#include "base/crypto.h"
#include "base/large_pages.h"
#include "base/strings.h"
#include "oskel/editor/editor.h"
#include "oskel/vfs/vfs.h"

namespace oskel::editor {
namespace {

// The length a UTF-8 start byte announces, 0 for a byte that starts nothing.
int announced(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

// The valid range of the byte after a start byte (UTF-8's rules against overlong forms and
// surrogates).
bool secondOK(unsigned char start, unsigned char b) {
  switch (start) {
    case 0xE0:
      return b >= 0xA0 && b <= 0xBF;
    case 0xED:
      return b >= 0x80 && b <= 0x9F;
    case 0xF0:
      return b >= 0x90 && b <= 0xBF;
    case 0xF4:
      return b >= 0x80 && b <= 0x8F;
    default:
      return b >= 0x80 && b <= 0xBF;
  }
}

}  // namespace

bool IsBinary(std::string_view data) {
  std::string_view sample = data.substr(0, kBinarySample);
  if (sample.find('\0') != std::string_view::npos) return true;
  if (data.size() > sample.size()) {
    // A character cut by the sample's end, valid as far as it goes, is left out.
    for (size_t back = 1; back <= 3 && back <= sample.size(); ++back) {
      unsigned char c = static_cast<unsigned char>(sample[sample.size() - back]);
      if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      int need = announced(c);
      if (need > static_cast<int>(back) && need > 1 &&
          (back == 1 || secondOK(c, static_cast<unsigned char>(sample[sample.size() - back + 1])))) {
        bool rest = true;
        for (size_t k = 2; k < back; ++k) {
          rest = rest && (static_cast<unsigned char>(sample[sample.size() - back + k]) & 0xC0) == 0x80;
        }
        if (rest) sample.remove_suffix(back);
      }
      break;
    }
  }
  return !base::ValidUTF8(sample);
}

base::Result<DiskText> DecodeDisk(std::string_view data) {
  if (IsBinary(data)) return base::Fail("binary or invalid UTF-8 file");
  DiskText out;
  base::Sha256 h;
  h.Update(data);
  out.digest = h.Digest();
  size_t first = data.find("\r\n");
  if (first == std::string_view::npos) {
    out.text = std::string(data);
    return out;
  }
  out.crlf = true;
  out.text.reserve(data.size());
  size_t at = 0;
  // Copies runs between "\r\n" pairs with memchr-speed searches, not byte by byte.
  for (size_t cr = first; cr != std::string_view::npos; cr = data.find("\r\n", at)) {
    out.text.append(data.substr(at, cr - at));
    out.text.push_back('\n');
    at = cr + 2;
  }
  out.text.append(data.substr(at));
  return out;
}

std::string EncodeSave(std::string_view text, bool crlf) {
  if (!crlf) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  size_t at = 0;
  for (size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', at)) {
    out.append(text.substr(at, nl - at));
    out.append("\r\n");
    at = nl + 1;
  }
  out.append(text.substr(at));
  return out;
}

namespace {

// Of eight bytes, how many lead before the first line end, tab or byte above 0x7F (8 when none
// is among them): each of those counts one column.
size_t plainLead(const unsigned char* p) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  // A byte's top bit marks it when it is zero; a borrow only runs upwards from a zero byte, so
  // the lowest mark is always a true one.
  auto zeros = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const uint64_t marks = (w & kHigh) | zeros(w ^ (kOnes * '\n')) | zeros(w ^ (kOnes * '\t'));
  if (marks == 0) return 8;
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(std::countr_zero(marks)) / 8;
  } else {
    return 0;  // the byte loop finds it
  }
}

}  // namespace

void WidthCounter::Write(std::string_view piece) {
  // One pass over the bytes; runs of plain ASCII go eight bytes at a time.
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  const size_t n = piece.size();
  for (size_t i = 0; i < n;) {
    if (pending_ == 0) {
      for (size_t lead = 8; lead == 8 && i + 8 <= n;) {
        lead = plainLead(p + i);
        col_ += static_cast<int64_t>(lead);
        i += lead;
      }
      if (i == n) break;
    }
    const unsigned char c = p[i++];
    if (pending_ > 0 && (c & 0xC0) == 0x80) {
      --pending_;
      continue;
    }
    pending_ = 0;
    if (c == '\n') {
      widest_ = std::max(widest_, col_);
      col_ = 0;
    } else if (c == '\t') {
      col_ = col_ - col_ % 4 + 4;
    } else {
      ++col_;
      if (c >= 0xC0) pending_ = announced(c) > 0 ? announced(c) - 1 : 0;
    }
  }
}

int64_t WidestLine(std::string_view text) {
  WidthCounter w;
  w.Write(text);
  return w.Widest();
}

IndentStyle DetectIndent(std::string_view text, std::string_view path) {
  int tabLines = 0, spaceLines = 0, prev = 0;
  std::array<int, 9> steps{};
  size_t at = 0;
  for (int line = 0; line < 2000 && at <= text.size(); ++line) {
    size_t nl = text.find('\n', at);
    std::string_view l = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    at = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    // Only the first 80 characters count. Whitespace is ASCII, one byte a character: the line is
    // blank when it, or its first 80 bytes, are whitespace, and otherwise its leading spaces lie
    // within those 80 characters.
    size_t lead = 0;
    while (lead < l.size() && lead < 80 && base::IsSpace(l[lead])) ++lead;
    if (lead == l.size() || lead == 80) continue;
    if (l[0] == '\t') {
      ++tabLines;
      prev = 0;
      continue;
    }
    int w = 0;
    while (w < static_cast<int>(l.size()) && l[static_cast<size_t>(w)] == ' ') ++w;
    int step = w - prev;
    if (step >= 2 && step <= 8) ++steps[static_cast<size_t>(step)];
    if (l[0] == ' ') ++spaceLines;
    prev = w;
  }
  if (tabLines > spaceLines) return IndentStyle{true, 4};
  int best = 0;
  for (int s = 2; s <= 8; ++s) {
    if (steps[static_cast<size_t>(s)] > (best == 0 ? 0 : steps[static_cast<size_t>(best)])) best = s;
  }
  if (spaceLines > 0 && best != 0) return IndentStyle{false, best};
  size_t slash = path.find_last_of("/\\");
  std::string name = base::ToLowerASCII(slash == std::string_view::npos ? path : path.substr(slash + 1));
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  if (ext == ".go" || ext == ".mod") return IndentStyle{true, 4};
  static const char* kTwo[] = {".js",   ".ts",   ".rb",   ".cjs",  ".mjs",  ".jsx",
                               ".tsx",  ".css",  ".lua",  ".vue",  ".nix",  ".yml",
                               ".json", ".yaml", ".scss", ".dart", ".html", ".svelte"};
  for (const char* e : kTwo) {
    if (ext == e) return IndentStyle{false, 2};
  }
  if (name == "makefile") return IndentStyle{true, 4};
  return IndentStyle{false, 4};
}

LargeText::LargeText(size_t capacity) : cap_(capacity) {
  if (cap_ >= base::kLargePage) {
    p_ = base::MapLargePages(cap_);
  } else if (cap_ > 0) {
    // Below one large page the span would still take (and the system zero) a whole one.
    p_ = std::malloc(cap_);
  }
  if (p_ == nullptr) cap_ = 0;
}
void LargeText::release() {
  if (p_ == nullptr) return;
  if (cap_ >= base::kLargePage) {
    base::UnmapLargePages(p_, cap_);
  } else {
    std::free(p_);
  }
  p_ = nullptr;
}
LargeText::~LargeText() { release(); }
LargeText::LargeText(LargeText&& o) noexcept
    : p_(std::exchange(o.p_, nullptr)), cap_(std::exchange(o.cap_, 0)), size_(std::exchange(o.size_, 0)) {}
LargeText& LargeText::operator=(LargeText&& o) noexcept {
  if (this != &o) {
    release();
    p_ = std::exchange(o.p_, nullptr);
    cap_ = std::exchange(o.cap_, 0);
    size_ = std::exchange(o.size_, 0);
  }
  return *this;
}

namespace {

// "\r\n" to "\n" in place; the text only shrinks. Runs between pairs move with memmove.
size_t crlfToLF(char* p, size_t n) {
  std::string_view v(p, n);
  size_t first = v.find("\r\n");
  if (first == std::string_view::npos) return n;
  size_t out = first, at = first;
  for (size_t cr = first; cr != std::string_view::npos; cr = v.find("\r\n", at)) {
    std::memmove(p + out, p + at, cr - at);
    out += cr - at;
    p[out++] = '\n';
    at = cr + 2;
  }
  std::memmove(p + out, p + at, n - at);
  return out + (n - at);
}

// The whole local file into `out`, one more byte than the limit allowed so that growth shows.
base::Status readInto(const std::string& path, int64_t size, LargeText& out) {
  vfs::ReadLock lock(path);
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
  if (!in) return base::Failf("open {}: cannot read the file", path);
  out = LargeText(static_cast<size_t>(std::min<int64_t>(size, kMaxDocumentBytes)) + 1);
  if (out.capacity() == 0 && size > 0) return base::Fail("out of memory");
  in.read(out.data(), static_cast<std::streamsize>(out.capacity()));
  if (in.bad()) return base::Failf("read {}: cannot read the file", path);
  out.resize(static_cast<size_t>(in.gcount()));
  if (static_cast<int64_t>(out.size()) > kMaxDocumentBytes) return base::Fail(base::Error(base::kTooLarge));
  return base::Ok();
}

}  // namespace

base::Result<OpenedFile> ReadForOpen(const std::string& root, const std::string& path) {
  Checked c = TRY(ValidatePath(root, path));
  vfs::FileInfo info = TRY(vfs::Stat(c.path));
  if (info.size > kMaxDocumentBytes) return base::Fail(base::Error(base::kTooLarge));
  OpenedFile out;
  if (vfs::IsRemote(c.path)) {
    std::string data = TRY(vfs::ReadFileLimit(c.path, kMaxDocumentBytes));
    out.text = LargeText(data.size() + 1);
    if (!data.empty()) std::memcpy(out.text.data(), data.data(), data.size());
    out.text.resize(data.size());
  } else {
    TRY(readInto(c.path, info.size, out.text));
  }
  std::string_view bytes = out.text.view();
  if (IsBinary(bytes)) return base::Fail("binary or invalid UTF-8 file");
  base::Sha256 h;
  h.Update(bytes);
  out.digest = h.Digest();
  const size_t n = crlfToLF(out.text.data(), out.text.size());
  out.crlf = n != out.text.size();
  out.text.resize(n);
  out.widest = WidestLine(out.text.view());
  out.root = std::move(c.root);
  out.path = std::move(c.path);
  out.indent = DetectIndent(out.text.view(), out.path);
  return out;
}

}  // namespace oskel::editor
