// Reading the store's two file formats back (store_json_write.cpp writes them): a small JSON
// reader that views large strings in place, the "Bytes" member of names that are not UTF-8, and
// file contents decoded later and in bulk, then sessions.json and checkpoints on top.
//
// Sections: FileBytes; the reader; names that are not UTF-8 ("Bytes"); decoding file contents
// later and in bulk; reading snapshots, sessions.json and checkpoints.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <optional>
#include <thread>
#include <unordered_map>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/base64.h"
#include "base/crypto.h"
#include "base/file.h"
#include "base/json.h"
#include "base/strings.h"
#include "workspace/read_local.h"
#include "workspace/store.h"

namespace workspace {

FileBytes FileBytes::Encoded(std::string_view base64, size_t size, std::shared_ptr<const void> keep,
                             TextRelease release) {
  FileBytes b;
  auto p = std::make_shared<Pending>();
  p->text = base64;
  p->size = size;
  p->keep = std::move(keep);
  p->release = std::move(release);
  b.encoded_ = std::move(p);
  return b;
}

std::string_view FileBytes::Pending::Bytes() const {
  std::call_once(once, [this] {
    bytes.resize_and_overwrite(size, [&](char* buf, size_t) {
      // The text was accepted when it was read; decoding it again gives the same answer.
      return base::Base64DecodeInto(text, buf) ? size : 0;
    });
    decoded.store(true, std::memory_order_release);
  });
  return bytes;
}

FileHash hashBytes(std::string_view bytes) {
  base::Sha256 one;
  one.Update(bytes);
  std::string d = one.Digest();
  FileHash h;
  std::copy(d.begin(), d.end(), h.begin());
  return h;
}

FileBytes FileBytes::OnFile(std::string path, size_t size, const FileHash& sum) {
  FileBytes b;
  if (size == 0) return b;  // nothing to read again
  auto f = std::make_shared<OnDisk>();
  f->path = std::move(path);
  f->size = size;
  f->sum = sum;
  b.file_ = std::move(f);
  return b;
}

namespace {

// The local regular file at `path` read again (a final link is not followed, nor is anything but
// a regular file read), or a failure.
base::Result<std::string> readAgain(const std::string& path) {
  uint32_t mode = 0;
  std::string data;
  if (readLocalQuick(path, kSnapshotFileLimit, mode, data)) return data;
  // The careful way, where the quick one found anything unusual or the platform has none.
  base::FileStat st = TRY(base::Lstat(path));
  if (!st.IsRegular()) return base::Failf("not a regular file: {}", path);
  return readLocalLimit(path, kSnapshotFileLimit, st.identity);
}

}  // namespace

std::string_view FileBytes::OnDisk::Bytes() const {
  std::call_once(once, [this] {
    auto data = readAgain(path);
    if (data) bytes = std::move(*data);
    read.store(true, std::memory_order_release);
  });
  return bytes;
}

bool FileBytes::Shares(const FileBytes& o) const {
  if (encoded_ || o.encoded_) return encoded_ == o.encoded_;
  if (file_ || o.file_) return file_ == o.file_;
  return view_.size() == o.view_.size() && (view_.empty() || view_.data() == o.view_.data());
}

base::Result<std::string> FileBytes::Copy() const {
  std::string scratch;
  std::string_view v = TRY(Decode(scratch));
  if (v.data() == scratch.data() && v.size() == scratch.size()) return scratch;
  return std::string(v);
}

bool operator==(const FileBytes& a, const FileBytes& b) {
  // Strict Base64 has one text per content: two texts compare without decoding.
  if (a.encoded_ && b.encoded_) return a.encoded_->text == b.encoded_->text;
  if (a.size() != b.size()) return false;
  if (a.Shares(b)) return true;
  if (a.file_ && b.file_) return a.file_->sum == b.file_->sum;
  if (a.file_) return b == a;
  if (b.file_) {
    // The other side hashed (bytes held as text decoded for it alone).
    std::string scratch;
    auto bytes = a.Decode(scratch);
    return bytes && hashBytes(*bytes) == b.file_->sum;
  }
  // Copies sharing one block hold the same bytes.
  std::string_view av = a.view(), bv = b.view();
  return av.data() == bv.data() || av == bv;
}

bool operator==(const FileBytes& a, std::string_view b) {
  if (a.file_) return a.file_->size == b.size() && hashBytes(b) == a.file_->sum;
  return a.view() == b;
}

base::Result<std::string_view> FileBytes::Decode(std::string& scratch) const {
  if (file_) {
    if (file_->read.load(std::memory_order_acquire) && file_->bytes.size() == file_->size &&
        hashBytes(file_->bytes) == file_->sum)
      return std::string_view(file_->bytes);
    // The capture read the file: one that no longer reads, or reads otherwise, changed since.
    auto data = readAgain(file_->path);
    if (!data) {
      return base::Fail(
          base::Error(fmt::format("{} changed since the capture: {}", file_->path, data.error().Message()),
                      kChangedSinceCapture));
    }
    if (data->size() != file_->size || hashBytes(*data) != file_->sum) {
      return base::Fail(
          base::Error(fmt::format("{} changed since the capture", file_->path), kChangedSinceCapture));
    }
    scratch = std::move(*data);
    return std::string_view(scratch);
  }
  if (!encoded_) return view_;
  if (encoded_->decoded.load(std::memory_order_acquire)) return std::string_view(encoded_->bytes);
  base::Status st = base::Ok();
  scratch.resize_and_overwrite(encoded_->size, [&](char* buf, size_t) {
    st = base::Base64DecodeInto(encoded_->text, buf);
    return st ? encoded_->size : 0;
  });
  ReleaseText();
  if (!st) return base::Failf("stored file text no longer decodes: {}", st.error().Message());
  return std::string_view(scratch);
}

namespace {

// A small JSON reader for sessions.json. The file can hold hundreds of megabytes of Base64 text;
// a general-purpose DOM spends most of its time on those strings, this one copies each string
// once with a byte scan.
struct Value {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  // String contents or the number as written: a slice of the input when the string held no
  // escapes (no copy of large Base64 text), else `owned`.
  std::string_view slice;
  std::string owned;
  bool sliced = false;
  bool flag = false;
  std::string_view text() const { return sliced ? slice : std::string_view(owned); }
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;
};

// How much of a mapped text is walked between two hand-overs to the text's release.
constexpr size_t kReleaseStep = 4 << 20;

class Reader {
 public:
  // With `release`, the text walked is handed to it every kReleaseStep bytes: the pages of a
  // mapped text then go behind the walk instead of all being resident at its end (the values keep
  // views into the text; the pages come back from the file when next touched).
  explicit Reader(std::string_view in, const TextRelease* release = nullptr) : in_(in), release_(release) {}

  base::Result<Value> Document() {
    Value v = TRY(value(0));
    space();
    if (pos_ != in_.size()) return fail("invalid character after top-level value");
    return v;
  }

 private:
  std::unexpected<base::Error> fail(std::string_view what) const {
    return base::Failf("json: {} at offset {}", what, pos_);
  }
  void space() {
    while (pos_ < in_.size() &&
           (in_[pos_] == ' ' || in_[pos_] == '\n' || in_[pos_] == '\r' || in_[pos_] == '\t'))
      ++pos_;
  }
  void walked() {
    if (release_ == nullptr || !*release_ || pos_ - released_ < kReleaseStep) return;
    (*release_)(in_.substr(released_, pos_ - released_));
    released_ = pos_;
  }
  bool literal(std::string_view word) {
    if (in_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  base::Result<Value> value(int depth) {
    if (depth > 64) return fail("nesting too deep");
    space();
    if (pos_ >= in_.size()) return fail("unexpected end of input");
    Value v;
    char c = in_[pos_];
    if (c == '{') {
      v.kind = Value::kObject;
      ++pos_;
      space();
      if (pos_ < in_.size() && in_[pos_] == '}') {
        ++pos_;
        return v;
      }
      for (;;) {
        space();
        if (pos_ >= in_.size() || in_[pos_] != '"') return fail("expected object key");
        std::string key = TRY(string(nullptr));
        space();
        if (pos_ >= in_.size() || in_[pos_] != ':') return fail("expected ':'");
        ++pos_;
        Value member = TRY(value(depth + 1));
        v.members.emplace_back(std::move(key), std::move(member));
        walked();
        space();
        if (pos_ < in_.size() && in_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (pos_ < in_.size() && in_[pos_] == '}') {
          ++pos_;
          return v;
        }
        return fail("expected ',' or '}'");
      }
    }
    if (c == '[') {
      v.kind = Value::kArray;
      ++pos_;
      space();
      if (pos_ < in_.size() && in_[pos_] == ']') {
        ++pos_;
        return v;
      }
      for (;;) {
        v.items.push_back(TRY(value(depth + 1)));
        space();
        if (pos_ < in_.size() && in_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (pos_ < in_.size() && in_[pos_] == ']') {
          ++pos_;
          return v;
        }
        return fail("expected ',' or ']'");
      }
    }
    if (c == '"') {
      v.kind = Value::kString;
      v.owned = TRY(string(&v.slice));
      v.sliced = v.owned.empty() && v.slice.data() != nullptr;
      return v;
    }
    if (literal("null")) return v;
    if (literal("true") || literal("false")) {
      v.kind = Value::kBool;
      v.flag = in_[pos_ - 1] == 'e' && in_[pos_ - 2] == 'u';
      return v;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      size_t start = pos_;
      while (pos_ < in_.size() && std::strchr("+-0123456789.eE", in_[pos_]) != nullptr && in_[pos_] != '\0')
        ++pos_;
      v.kind = Value::kNumber;
      // Copied (numbers are short): reading it later touches no page of the input, whose pages
      // around it (a file's mode beside its Base64 text) the walk has let go.
      v.owned = std::string(in_.substr(start, pos_ - start));
      return v;
    }
    return fail("invalid character");
  }
  // Reads a string. With `slice` set, a string without escapes is returned as a slice of the
  // input there (and the result is empty); otherwise the decoded text is the result.
  base::Result<std::string> string(std::string_view* slice) {
    ++pos_;  // the opening quote
    std::string out;
    bool first = true;
    for (;;) {
      size_t start = pos_;
      pos_ = plainRun(pos_);
      if (first && slice != nullptr && pos_ < in_.size() && in_[pos_] == '"') {
        *slice = in_.substr(start, pos_ - start);
        ++pos_;
        return out;
      }
      first = false;
      out.append(in_.data() + start, pos_ - start);
      if (pos_ >= in_.size()) return fail("unterminated string");
      char ch = in_[pos_++];
      if (ch == '"') return out;
      if (ch != '\\') return fail("control character in string");
      if (pos_ >= in_.size()) return fail("unterminated string");
      char e = in_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          char32_t r = TRY(hex4());
          if (r >= 0xD800 && r < 0xDC00 && in_.substr(pos_, 2) == "\\u") {
            size_t save = pos_;
            pos_ += 2;
            char32_t lo = TRY(hex4());
            if (lo >= 0xDC00 && lo < 0xE000) {
              r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
            } else {
              pos_ = save;
            }
          }
          base::AppendRune(out, r);
          break;
        }
        default:
          return fail("invalid escape in string");
      }
    }
  }
  // The end of the run of bytes from `i` that a string holds as they are: up to the first '"',
  // backslash or control character. The strings are mostly long Base64 text: with SSE2 (every
  // x86-64 processor has it) sixty-four bytes are checked per step, else eight; the tail byte by
  // byte.
  size_t plainRun(size_t i) const {
    const size_t n = in_.size();
    const char* p = in_.data();
#if defined(__x86_64__)
    if (haveAvx2()) i = plainRunAvx2(p, i, n);
#endif
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), control = _mm_set1_epi8(0x1F);
    // The bytes of a block that end a run, as a bit mask.
    const auto specials = [&](const char* at) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                       _mm_cmpeq_epi8(_mm_min_epu8(x, control), x));
      return static_cast<uint32_t>(_mm_movemask_epi8(hit));
    };
    while (i + 64 <= n) {
      const uint64_t m = uint64_t{specials(p + i)} | uint64_t{specials(p + i + 16)} << 16 |
                         uint64_t{specials(p + i + 32)} << 32 | uint64_t{specials(p + i + 48)} << 48;
      if (m != 0) return i + static_cast<size_t>(std::countr_zero(m));
      i += 64;
    }
    while (i + 16 <= n) {
      const uint32_t m = specials(p + i);
      if (m != 0) return i + static_cast<size_t>(std::countr_zero(m));
      i += 16;
    }
#else
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    const auto zero = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      const uint64_t special =
          zero(w ^ (kOnes * '"')) | zero(w ^ (kOnes * '\\')) | ((w - kOnes * 0x20) & ~w & kHigh);
      if (special != 0) break;
      i += 8;
    }
#endif
    while (i < n) {
      const auto ch = static_cast<unsigned char>(p[i]);
      if (ch == '"' || ch == '\\' || ch < 0x20) break;
      ++i;
    }
    return i;
  }
#if defined(__x86_64__)
  // With AVX2, sixty-four bytes per step in two registers: the end of the run, or the first block
  // start at which fewer than 64 bytes remain (the SSE2 and byte loops go on from there).
  __attribute__((target("avx2"))) static size_t plainRunAvx2(const char* p, size_t i, size_t n) {
    const __m256i quote = _mm256_set1_epi8('"'), backslash = _mm256_set1_epi8('\\'),
                  control = _mm256_set1_epi8(0x1F);
    const auto specials = [&](const char* at) __attribute__((target("avx2"))) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      const __m256i hit =
          _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, quote), _mm256_cmpeq_epi8(x, backslash)),
                          _mm256_cmpeq_epi8(_mm256_min_epu8(x, control), x));
      return static_cast<uint32_t>(_mm256_movemask_epi8(hit));
    };
    while (i + 64 <= n) {
      const uint64_t m = uint64_t{specials(p + i)} | uint64_t{specials(p + i + 32)} << 32;
      if (m != 0) return i + static_cast<size_t>(std::countr_zero(m));
      i += 64;
    }
    return i;
  }
  static bool haveAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
  }
#endif
  base::Result<char32_t> hex4() {
    if (pos_ + 4 > in_.size()) return fail("invalid \\u escape");
    char32_t r = 0;
    for (int i = 0; i < 4; ++i) {
      char h = in_[pos_++];
      int d = h >= '0' && h <= '9'   ? h - '0'
              : h >= 'a' && h <= 'f' ? h - 'a' + 10
              : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                     : -1;
      if (d < 0) return fail("invalid \\u escape");
      r = r * 16 + static_cast<char32_t>(d);
    }
    return r;
  }

  std::string_view in_;
  size_t pos_ = 0;
  const TextRelease* release_ = nullptr;
  size_t released_ = 0;  // the text before it was handed to release_
};

// The member whose key matches exactly (the last such), else ignoring ASCII case; null when
// missing or JSON null.
const Value* member(const Value& obj, std::string_view k) {
  const Value* folded = nullptr;
  const Value* exact = nullptr;
  for (const auto& [name, v] : obj.members) {
    if (name == k)
      exact = &v;
    else if (folded == nullptr && base::EqualFoldASCII(name, k))
      folded = &v;
  }
  const Value* v = exact ? exact : folded;
  return v == nullptr || v->kind == Value::kNull ? nullptr : v;
}

base::Status readString(const Value& obj, std::string_view k, std::string& out) {
  const Value* v = member(obj, k);
  if (!v) return base::Ok();
  if (v->kind != Value::kString) return base::Failf("json: field {}: expected string", k);
  out = std::string(v->text());
  return base::Ok();
}

base::Status readInt(const Value& obj, std::string_view k, int64_t& out) {
  const Value* v = member(obj, k);
  if (!v) return base::Ok();
  if (v->kind != Value::kNumber || !base::ParseInt(v->text(), out)) {
    return base::Failf("json: field {}: expected integer", k);
  }
  return base::Ok();
}

// ---- names that are not UTF-8 ----
// Their stand-ins are read where they stand; the last member "Bytes" of a record puts the bytes
// back (its form is described where it is written, in store_json_write.cpp).

// The "Bytes" member of a record: (pointer tokens, bytes) of its keys and values.
struct ReadBytes {
  std::vector<std::pair<std::vector<std::string>, std::string>> keys, values;
};

base::Result<ReadBytes> readBytes(const Value& obj) {
  ReadBytes out;
  const Value* b = member(obj, "Bytes");
  if (b == nullptr) return out;
  if (b->kind != Value::kObject) return base::Fail("json: field Bytes: expected object");
  for (auto [name, list] : {std::pair{"keys", &out.keys}, std::pair{"values", &out.values}}) {
    const Value* m = member(*b, name);
    if (m == nullptr) continue;
    if (m->kind != Value::kObject) return base::Fail("json: field Bytes: expected object");
    for (const auto& [ptr, v] : m->members) {
      if (v.kind != Value::kString) return base::Fail("json: field Bytes: expected string");
      if (ptr.empty() || ptr[0] != '/')
        return base::Failf("json: field Bytes: invalid pointer {}", base::Quote(ptr));
      std::vector<std::string> tokens;
      for (const std::string& t : base::Split(std::string_view(ptr).substr(1), "/")) {
        tokens.push_back(base::ParsePointerToken(t));
      }
      std::string data = TRY(base::Base64Decode(v.text()));
      list->emplace_back(std::move(tokens), std::move(data));
    }
  }
  return out;
}

// Puts the bytes of string fields back; `fields` names each field a pointer may reach.
base::Status restoreFields(const ReadBytes& b,
                           std::initializer_list<std::pair<std::string_view, std::string*>> fields) {
  for (const auto& [tokens, data] : b.values) {
    std::string* target = nullptr;
    if (tokens.size() == 1) {
      for (const auto& [name, f] : fields) {
        if (tokens[0] == name) target = f;
      }
    }
    if (target == nullptr) return base::Failf("json: field Bytes: no string at /{}", base::Join(tokens, "/"));
    *target = data;
  }
  return base::Ok();
}

// The Base64 texts of file contents, decoded after the walk over the document into one block per
// group that every decoded file of the group views, on a few threads when there is much of it.
// Jobs are kept in document order: the error reported is the one a decode in that order would meet
// first. Groups keep apart what is let go apart: a checkpoint's After, once read, is dropped while
// its Before may be kept (as the state a restore wrote).
class LaterDecodes {
 public:
  void Add(std::string_view text, FileBytes* target) {
    jobs_.push_back({text, target, group_});
    bytes_ += text.size();
  }
  // The group of the texts added from now on (0 at first).
  void Group(size_t g) {
    group_ = g;
    groups_ = std::max(groups_, g + 1);
  }
  void SetLastTarget(FileBytes* target) { jobs_.back().target = target; }
  // The texts of group `g` are only checked and hashed, a slice at a time: their targets stay
  // empty, and Sum gives each one's size and hash.
  void SumGroup(size_t g) { summed_ = g; }
  std::optional<FileSum> Sum(const FileBytes* target) const {
    auto it = sums_.find(target);
    if (it == sums_.end()) return std::nullopt;
    return it->second;
  }
  // A string about to be replaced by a later member of the same name: its earlier text is still
  // checked, but its result is dropped.
  void Forget(const FileBytes* target) {
    for (auto it = jobs_.rbegin(); it != jobs_.rend(); ++it) {
      if (it->target == target) it->target = nullptr;
    }
  }
  // Decodes every text; the first error in document order, else stores the results.
  base::Status Run() {
    TRY(decodeAll());
    for (size_t k = 0; k < jobs_.size(); ++k) {
      Job& j = jobs_[k];
      if (j.target == nullptr) continue;
      if (j.group == summed_) {
        sums_[j.target] = FileSum{j.size, 0, hashes_[k]};
        continue;
      }
      if (j.group == kept_) {
        *j.target = FileBytes::Encoded(j.text, j.size, keptKeep_, keptRelease_);
        keptHashes_[j.text.data()] = hashes_[k];
        continue;
      }
      *j.target = keep_
                      ? FileBytes::Encoded(j.text, j.size, keep_)
                      : FileBytes(std::string_view(blocks_[j.group].get() + j.at, j.size), blocks_[j.group]);
    }
    jobs_.clear();
    blocks_.clear();
    hashes_.clear();
    return base::Ok();
  }
  // For a walk that failed at a later point: an error among the texts before it comes first.
  base::Error FirstError(base::Error walk) {
    auto s = decodeAll();
    blocks_.clear();
    return s ? std::move(walk) : std::move(s.error());
  }
  // The texts stay where they are (`keep` holds them) and are only checked: every file's bytes
  // are decoded when first asked for.
  void KeepTexts(std::shared_ptr<const void> keep) { keep_ = std::move(keep); }
  // The same for group `g` alone, its texts checked and hashed as well (KeptHash); `release` lets
  // a text go once a reader of its file is done with it (FileBytes::ReleaseText).
  void KeepGroup(size_t g, std::shared_ptr<const void> keep, TextRelease release) {
    kept_ = g;
    keptKeep_ = std::move(keep);
    keptRelease_ = std::move(release);
  }
  // The hash of a file of the kept group, once run.
  std::optional<FileHash> KeptHash(const FileBytes& b) const {
    const std::optional<std::string_view> text = b.Base64();
    if (!text) return std::nullopt;
    auto it = keptHashes_.find(text->data());
    if (it == keptHashes_.end()) return std::nullopt;
    return it->second;
  }
  // Told of the whole text `walked` once the texts' sizes are known (the last reading of its
  // pages before the decoding), then of each text once it was decoded or checked.
  void ReleaseTexts(TextRelease release, std::string_view walked) {
    release_ = std::move(release);
    walked_ = walked;
  }

 private:
  struct Job {
    std::string_view text;
    FileBytes* target;
    size_t group = 0;
    size_t at = 0, size = 0;  // where the decoded bytes go in the group's block
  };

  // Checks a text by decoding it a slice at a time into `scratch` (kept in the cache, where a
  // block of the whole size would be fresh memory): a slice of whole groups decodes alone, and
  // only the last slice may hold padding. Any slice refused is decoded whole again for the error
  // the whole decoding gives.
  static base::Status check(std::string_view text, std::vector<char>& scratch) {
    constexpr size_t kSlice = 64 << 10;  // characters, a multiple of four
    scratch.resize(kSlice / 4 * 3);
    bool ok = true;
    for (size_t at = 0; ok && at < text.size(); at += kSlice) {
      const std::string_view slice = text.substr(at, kSlice);
      ok = (at + slice.size() == text.size() || slice.back() != '=') &&
           base::Base64DecodeInto(slice, scratch.data());
    }
    if (ok) return base::Ok();
    auto whole = base::Base64Decode(text);
    if (!whole) return std::unexpected(std::move(whole.error()));
    return base::Ok();
  }

  // check() that also hashes the bytes decoded, slice by slice.
  static base::Status checkAndHash(std::string_view text, std::vector<char>& scratch, FileHash& out) {
    constexpr size_t kSlice = 64 << 10;  // characters, a multiple of four
    scratch.resize(kSlice / 4 * 3);
    base::Sha256 h;
    bool ok = true;
    for (size_t at = 0; ok && at < text.size(); at += kSlice) {
      const std::string_view slice = text.substr(at, kSlice);
      auto size = base::Base64DecodedSize(slice);
      ok = size && (at + slice.size() == text.size() || slice.back() != '=') &&
           base::Base64DecodeInto(slice, scratch.data());
      if (ok) h.Update(std::string_view(scratch.data(), *size));
    }
    if (!ok) {
      auto whole = base::Base64Decode(text);
      if (!whole) return std::unexpected(std::move(whole.error()));
      // Slices refused where the whole text decodes: the bytes are hashed whole.
      base::Sha256 again;
      again.Update(*whole);
      std::string d = again.Digest();
      std::copy(d.begin(), d.end(), out.begin());
      return base::Ok();
    }
    std::string d = h.Digest();
    std::copy(d.begin(), d.end(), out.begin());
    return base::Ok();
  }

  base::Status decodeAll() {
    std::vector<std::optional<base::Error>> errors(jobs_.size());
    // Sizes first: a text of a length that cannot be Base64 ends the decoding there.
    std::vector<size_t> totals(groups_, 0);
    size_t count = jobs_.size();
    // The sizes look at the end of every text, and the system maps the pages around each page
    // touched as well: what that brought back goes every kReleaseStep of text, not once all of
    // it is resident again.
    const char* releasedTo = walked_.data();
    auto releaseUpTo = [&](const char* end) {
      if (!release_ || end < releasedTo || end > walked_.data() + walked_.size() ||
          static_cast<size_t>(end - releasedTo) < kReleaseStep)
        return;
      release_(std::string_view(releasedTo, static_cast<size_t>(end - releasedTo)));
      releasedTo = end;
    };
    for (size_t k = 0; k < jobs_.size(); ++k) {
      auto size = base::Base64DecodedSize(jobs_[k].text);
      if (!size) {
        errors[k] = std::move(size.error());
        count = k;
        break;
      }
      jobs_[k].at = totals[jobs_[k].group];
      jobs_[k].size = *size;
      totals[jobs_[k].group] += *size;
      releaseUpTo(jobs_[k].text.data() + jobs_[k].text.size());
    }
    // The rest, before the blocks take their memory.
    if (release_) release_(walked_);
    std::vector<std::shared_ptr<char>> blocks;
    if (!keep_) {
      for (size_t g = 0; g < totals.size(); ++g)
        blocks.push_back(g == summed_ || g == kept_ ? nullptr : bulkBlock(totals[g]));
    }
    hashes_.assign(jobs_.size(), FileHash{});
    std::atomic<size_t> next{0}, firstBad{count};
    auto work = [&] {
      std::vector<char> scratch;
      for (;;) {
        const size_t k = next.fetch_add(1);
        if (k >= count || k > firstBad.load()) return;
        const bool hashed = jobs_[k].group == summed_ || jobs_[k].group == kept_;
        auto st = hashed  ? checkAndHash(jobs_[k].text, scratch, hashes_[k])
                  : keep_ ? check(jobs_[k].text, scratch)
                          : base::Base64DecodeInto(jobs_[k].text, blocks[jobs_[k].group].get() + jobs_[k].at);
        if (release_) release_(jobs_[k].text);
        if (st) continue;
        errors[k] = std::move(st.error());
        for (size_t seen = firstBad.load(); k < seen && !firstBad.compare_exchange_weak(seen, k);) {
        }
      }
    };
    // Threads pay off only for megabytes of text; each takes whole files.
    constexpr size_t kThreadBytes = 8 << 20;
    const size_t threads = std::min<size_t>({4, std::max(1u, std::thread::hardware_concurrency()),
                                             std::max<size_t>(count, 1), bytes_ / kThreadBytes + 1});
    {
      std::vector<std::jthread> pool;
      for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
      work();
    }
    for (auto& e : errors) {
      if (e) return std::unexpected(std::move(*e));
    }
    blocks_.assign(blocks.begin(), blocks.end());
    return base::Ok();
  }

  std::vector<Job> jobs_;
  size_t bytes_ = 0;
  size_t group_ = 0, groups_ = 1;
  std::vector<std::shared_ptr<const char>> blocks_;
  size_t summed_ = SIZE_MAX;                            // the group only hashed, if any
  std::vector<FileHash> hashes_;                        // by job, for the summed group
  std::unordered_map<const FileBytes*, FileSum> sums_;  // by target, once run
  std::shared_ptr<const void> keep_;
  size_t kept_ = SIZE_MAX;  // the group kept as text and hashed, if any
  std::shared_ptr<const void> keptKeep_;
  TextRelease keptRelease_;
  std::unordered_map<const char*, FileHash> keptHashes_;  // by the start of the text, once run
  TextRelease release_;
  std::string_view walked_;
};

// Reads a snapshot into `s`; file contents go to `later` to be decoded after the walk.
base::Status readSnapshot(const Value& v, Snapshot& s, LaterDecodes& later) {
  if (v.kind != Value::kObject) return base::Fail("json: snapshot: expected object");
  TRY(readString(v, "Head", s.Head));
  TRY(readString(v, "Index", s.Index));
  if (const Value* files = member(v, "Files")) {
    if (files->kind != Value::kObject) return base::Fail("json: field Files: expected object");
    for (const auto& [path, f] : files->members) {
      File file;
      const Value* data = nullptr;
      if (f.kind != Value::kNull) {
        if (f.kind != Value::kObject) return base::Fail("json: field Files: expected object");
        if (const Value* d = member(f, "Data")) {
          if (d->kind != Value::kString) return base::Fail("json: field Data: expected string");
          data = d;
        }
        if (data != nullptr) later.Add(data->text(), nullptr);  // checked in this order
        int64_t mode = 0;
        TRY(readInt(f, "Mode", mode));
        if (mode < 0 || mode > 0xFFFFFFFFll) return base::Fail("json: field Mode: number out of range");
        file.Mode = static_cast<uint32_t>(mode);
      }
      auto [it, fresh] = s.Files.try_emplace(path);
      if (!fresh) later.Forget(&it->second.Data);  // the last member of a name wins
      it->second = std::move(file);
      if (data != nullptr) later.SetLastTarget(&it->second.Data);
    }
  }
  ReadBytes bytes = TRY(readBytes(v));
  TRY(restoreFields(bytes, {{"Head", &s.Head}, {"Index", &s.Index}}));
  for (const auto& [tokens, name] : bytes.keys) {
    auto node = tokens.size() == 2 && tokens[0] == "Files" ? s.Files.extract(tokens[1])
                                                           : decltype(s.Files)::node_type();
    if (node.empty()) return base::Failf("json: field Bytes: no key at /{}", base::Join(tokens, "/"));
    node.key() = name;
    // Extracting and inserting a node keeps its value where it is: pending targets stay valid.
    if (!s.Files.insert(std::move(node)).inserted) {
      return base::Fail("json: field Bytes: a restored name clashes with another name");
    }
  }
  return base::Ok();
}

}  // namespace

namespace {

base::Result<std::vector<std::shared_ptr<Session>>> readSessions(const Value& doc, LaterDecodes& later) {
  std::vector<std::shared_ptr<Session>> list;
  if (doc.kind == Value::kNull) return list;
  if (doc.kind != Value::kArray) return base::Fail("json: sessions: expected array");
  for (const Value& o : doc.items) {
    auto s = std::make_shared<Session>();
    if (o.kind != Value::kNull) {
      if (o.kind != Value::kObject) return base::Fail("json: session: expected object");
      TRY(readString(o, "ID", s->ID));
      TRY(readString(o, "Name", s->Name));
      TRY(readString(o, "Project", s->Project));
      TRY(readString(o, "Dir", s->Dir));
      if (const Value* b = member(o, "Base")) TRY(readSnapshot(*b, s->Base, later));
      TRY(readString(o, "Backup", s->Backup));
      TRY(readInt(o, "Attention", s->Attention));
      TRY(readString(o, "Message", s->Message));
      ReadBytes bytes = TRY(readBytes(o));
      if (!bytes.keys.empty()) return base::Fail("json: field Bytes: a session has no keys to restore");
      TRY(restoreFields(bytes, {{"ID", &s->ID},
                                {"Name", &s->Name},
                                {"Project", &s->Project},
                                {"Dir", &s->Dir},
                                {"Backup", &s->Backup},
                                {"Message", &s->Message}}));
    }
    list.push_back(std::move(s));
  }
  return list;
}

// Differences of a snapshot from another: a snapshot of the files added or changed (with HEAD and
// the index tree) and the names removed.
struct Changes {
  Snapshot changed;
  std::vector<std::string> removed;
};

base::Status readChanges(const Value& doc, std::string_view key, LaterDecodes& later,
                         std::optional<Changes>& out) {
  const Value* changed = member(doc, std::string(key) + "Changes");
  if (changed == nullptr) return base::Ok();
  out.emplace();
  TRY(readSnapshot(*changed, out->changed, later));
  if (const Value* r = member(doc, std::string(key) + "Removed")) {
    if (r->kind != Value::kArray) return base::Failf("json: field {}Removed: expected array", key);
    for (const Value& name : r->items) {
      if (name.kind != Value::kString) return base::Failf("json: field {}Removed: expected string", key);
      out->removed.emplace_back(name.text());
    }
  }
  return base::Ok();
}

// `from` with the differences applied (after decoding: copies share the bytes).
base::Result<Snapshot> applyChanges(const Snapshot& from, Changes& c, std::string_view key) {
  Snapshot out = from;
  out.Head = std::move(c.changed.Head);
  out.Index = std::move(c.changed.Index);
  for (const std::string& name : c.removed) {
    if (out.Files.erase(name) == 0) return base::Failf("json: field {}Removed: {} is not there", key, name);
  }
  for (auto& [path, f] : c.changed.Files) out.Files.insert_or_assign(path, std::move(f));
  return out;
}

// The sums of a record's After read with its texts only hashed (LaterDecodes::SumGroup): whole,
// or as its changes applied to Before (whose files After keeps are hashed here).
base::Result<SnapshotSums> sumsOfAfter(const Journal& j, const std::optional<Changes>& after,
                                       const LaterDecodes& later) {
  // Files After keeps from Before take Before's sums when the reading made them (Before's bytes
  // then stay undecoded).
  const SnapshotSums* beforeSums = j.BeforeSums ? &*j.BeforeSums : nullptr;
  auto sumOf = [&](const File& f) {
    // A file written without "Data" holds no bytes.
    static const FileHash kEmpty = fileHashes({{"", File{}}}).front();
    FileSum sum = later.Sum(&f.Data).value_or(FileSum{0, 0, kEmpty});
    sum.Mode = f.Mode;
    return sum;
  };
  const Snapshot& given = after ? after->changed : j.After;
  SnapshotSums out{given.Head, given.Index, {}};
  for (const auto& [path, f] : given.Files) out.Files.emplace_hint(out.Files.end(), path, sumOf(f));
  if (!after) return out;
  std::map<std::string, File> kept = j.Before.Files;
  for (const std::string& name : after->removed) {
    if (kept.erase(name) == 0) return base::Failf("json: field AfterRemoved: {} is not there", name);
  }
  for (const auto& [path, f] : given.Files) kept.erase(path);
  if (beforeSums != nullptr) {
    for (const auto& [path, f] : kept) {
      auto sum = beforeSums->Files.find(path);
      if (sum == beforeSums->Files.end()) return base::Failf("json: checkpoint: no sum of {}", path);
      out.Files.emplace(path, sum->second);
    }
    return out;
  }
  std::vector<FileHash> hashes = fileHashes(kept);
  size_t i = 0;
  for (const auto& [path, f] : kept) out.Files.emplace(path, FileSum{f.Data.size(), f.Mode, hashes[i++]});
  return out;
}

// Before is whole ("Before") or the differences from the After of the record named "Previous";
// After is whole ("After") or the differences from Before ("AfterChanges").
base::Result<Journal> readJournal(const Value& doc, LaterDecodes& later, std::optional<Changes>& before,
                                  std::optional<Changes>& after, std::string& previous) {
  if (doc.kind != Value::kObject) return base::Fail("json: checkpoint: expected object");
  Journal j;
  // Before's bytes (group 0) and After's (group 1) are decoded into blocks of their own.
  if (const Value* v = member(doc, "Before")) TRY(readSnapshot(*v, j.Before, later));
  later.Group(1);
  if (const Value* v = member(doc, "After")) TRY(readSnapshot(*v, j.After, later));
  TRY(readString(doc, "Previous", previous));
  later.Group(0);
  TRY(readChanges(doc, "Before", later, before));
  later.Group(1);
  TRY(readChanges(doc, "After", later, after));
  if (before.has_value() != !previous.empty() || (before && member(doc, "Before") != nullptr)) {
    return base::Fail("json: checkpoint: Before given twice or not at all");
  }
  if (after && member(doc, "After") != nullptr) return base::Fail("json: checkpoint: After given twice");
  TRY(readString(doc, "SessionID", j.SessionID));
  return j;
}

}  // namespace

base::Result<std::vector<std::shared_ptr<Session>>> decodeSessions(std::string_view text,
                                                                   std::shared_ptr<const void> keep,
                                                                   const TextRelease& release) {
  Value doc = TRY(Reader(text, &release).Document());
  LaterDecodes later;
  if (keep) later.KeepTexts(std::move(keep));
  if (release) later.ReleaseTexts(release, text);
  auto list = readSessions(doc, later);
  if (!list) return std::unexpected(later.FirstError(std::move(list.error())));
  TRY(later.Run());
  return list;
}

base::Result<std::vector<std::shared_ptr<Session>>> decodeSessions(std::string_view text) {
  return decodeSessions(text, nullptr);
}

base::Result<Journal> decodeJournal(std::string_view text, const PreviousReader& readPrevious,
                                    const TextRelease& release, bool afterSums,
                                    std::shared_ptr<const void> keep) {
  Value doc = TRY(Reader(text, &release).Document());
  LaterDecodes later;
  if (release) later.ReleaseTexts(release, text);
  if (afterSums) later.SumGroup(1);
  const bool keepBefore = afterSums && keep != nullptr;
  if (keepBefore) later.KeepGroup(0, std::move(keep), release);
  std::optional<Changes> before, after;
  std::string previous;
  auto j = readJournal(doc, later, before, after, previous);
  if (!j) return std::unexpected(later.FirstError(std::move(j.error())));
  TRY(later.Run());
  if (before) {
    if (!readPrevious) return base::Fail("json: checkpoint: a previous record cannot be read here");
    Journal prev = TRY(readPrevious(previous));
    if (prev.SessionID != j->SessionID)
      return base::Fail("json: checkpoint: previous record of another session");
    j->Before = TRY(applyChanges(prev.After, *before, "Before"));
  }
  if (keepBefore) {
    // The kept files' hashes were made as they were checked; the others (a previous record's, read
    // whole) are hashed here.
    std::vector<FileHash> hashes(j->Before.Files.size());
    std::map<std::string, File> others;
    std::vector<size_t> at;
    size_t i = 0;
    for (const auto& [path, f] : j->Before.Files) {
      if (auto h = later.KeptHash(f.Data)) {
        hashes[i] = *h;
      } else {
        others.emplace_hint(others.end(), path, f);
        at.push_back(i);
      }
      ++i;
    }
    std::vector<FileHash> made = fileHashes(others);
    for (size_t k = 0; k < at.size(); ++k) hashes[at[k]] = made[k];
    j->BeforeSums = sumsOf(j->Before, hashes);
  }
  if (afterSums) {
    j->AfterSums = TRY(sumsOfAfter(*j, after, later));
    j->After = Snapshot{j->AfterSums->Head, j->AfterSums->Index, {}};
    return j;
  }
  if (after) j->After = TRY(applyChanges(j->Before, *after, "After"));
  return j;
}

}  // namespace workspace
