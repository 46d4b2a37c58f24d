// Inflating the two CLDR blocks, assembling locale records and resolving locale strings to keys.
#include "navo/internal/l10n/records.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "navo/internal/l10n/data.h"
#include "navo/internal/l10n/tag.h"

namespace navo::l10n {

namespace {

// The data is compiled into the program: damage is fatal, never an error value.
[[noreturn]] void Fatal(const std::string& message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

// An inflated block cut into its sections.
struct Block {
  std::string Bytes;
  std::vector<std::string_view> Sections;
};

Block Unpack(const unsigned char* data, size_t size, size_t inflated, const uint32_t* lengths, int sections) {
  Block b;
  std::string err;
  if (!data::Inflate(data, size, inflated, b.Bytes, err)) Fatal("i18n: the formatting data does not inflate: " + err);
  size_t at = 0;
  std::string_view all(b.Bytes);
  for (int i = 0; i < sections; i++) {
    b.Sections.push_back(all.substr(at, lengths[i]));
    at += lengths[i];
  }
  return b;
}

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\t' || s[i] == '\r')) i++;
    size_t j = i;
    while (j < s.size() && !(s[j] == ' ' || s[j] == '\n' || s[j] == '\t' || s[j] == '\r')) j++;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// A string pool: 3-byte entries (slot << 15 | string), one length byte per string, the bytes.
struct Pool {
  std::string_view Entries;
  std::string_view Strings;
  std::vector<uint32_t> Starts;

  std::string_view At(uint32_t i) const { return Strings.substr(Starts[i], Starts[i + 1] - Starts[i]); }
};

Pool NewPool(std::string_view entries, std::string_view lengths, std::string_view strings) {
  Pool p{entries, strings, {}};
  p.Starts.reserve(lengths.size() + 1);
  uint32_t at = 0;
  p.Starts.push_back(0);
  for (unsigned char c : lengths) p.Starts.push_back(at += c);
  return p;
}

struct Tables {
  Block Data;
  std::vector<std::string_view> Locales;  // "" then the carried tags
  std::string_view ParentBytes;
  Pool Numbers;
};

const Tables& LoadTables() {
  static const Tables* t = [] {
    auto* r = new Tables;
    r->Data = Unpack(data::kTablesBlock, data::kTablesBlockSize, data::kTablesInflated, data::kTablesSections, 5);
    r->Locales.push_back("");
    for (std::string_view tag : Fields(r->Data.Sections[0])) r->Locales.push_back(tag);
    if (r->Locales.size() != size_t(kRecordCount)) Fatal("i18n: the formatting data does not inflate: locale count");
    r->ParentBytes = r->Data.Sections[1];
    r->Numbers = NewPool(r->Data.Sections[2], r->Data.Sections[3], r->Data.Sections[4]);
    return r;
  }();
  return *t;
}

struct DatesData {
  Block Data;
  Pool Names;
  std::vector<std::string_view> NativeTags;
  std::string_view NativeIndices;
};

const DatesData& LoadDates() {
  static const DatesData* d = [] {
    LoadTables();
    auto* r = new DatesData;
    r->Data = Unpack(data::kDatesBlock, data::kDatesBlockSize, data::kDatesInflated, data::kDatesSections, 5);
    r->Names = NewPool(r->Data.Sections[0], r->Data.Sections[1], r->Data.Sections[2]);
    r->NativeTags = Fields(r->Data.Sections[3]);
    r->NativeIndices = r->Data.Sections[4];
    return r;
  }();
  return *d;
}

// Fills a record from a pool: the record's own entries, then its parent's and so on up to the
// root; the nearest record that lists a slot wins, and within one record the first entry.
void Fill(LocaleData& d, const Pool& pool, const uint16_t* offsets) {
  std::array<bool, kSlotCount> filled{};
  int r = d.Index;
  for (;;) {
    for (uint32_t e = offsets[r]; e < offsets[r + 1]; e++) {
      const auto* p = reinterpret_cast<const unsigned char*>(pool.Entries.data()) + 3 * size_t(e);
      uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
      uint32_t slot = v >> 15, str = v & 0x7FFF;
      if (slot < uint32_t(kSlotCount) && !filled[slot] && str + 1 < pool.Starts.size()) {
        d.V[slot] = pool.At(str);
        filled[slot] = true;
      }
    }
    if (r == 0) break;
    r = ParentIndex(r);
  }
}

std::array<std::atomic<LocaleData*>, kRecordCount>& RecordSlots() {
  static std::array<std::atomic<LocaleData*>, kRecordCount> slots{};
  return slots;
}

// The key cache: exact locale string to its shared key (load-or-store).
struct KeyCache {
  std::shared_mutex Mu;
  std::unordered_map<std::string, std::unique_ptr<const LocaleKey>> Keys;
};

KeyCache& Keys() {
  static KeyCache* c = new KeyCache;
  return *c;
}

void ReadUnicodeExtension(LocaleKey& k, std::string_view ext) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dash = ext.find('-', start);
    parts.push_back(ext.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  static constexpr std::string_view kDays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  for (size_t i = 1; i + 1 < parts.size(); i++) {
    std::string_view key = parts[i], value = parts[i + 1];
    if (key == "fw") {
      for (int d = 0; d < 7; d++) {
        if (value == kDays[d]) k.FirstDay = d;
      }
    } else if (key == "hc") {
      if (value == "h11") k.HourCycle = 'K';
      if (value == "h12") k.HourCycle = 'h';
      if (value == "h23") k.HourCycle = 'H';
      if (value == "h24") k.HourCycle = 'k';
    } else if (key == "nu") {
      k.Latn = value == "latn";
    }
  }
}

std::unique_ptr<LocaleKey> MakeKey(std::string_view locale) {
  auto k = std::make_unique<LocaleKey>();
  std::optional<Tag> t = Parse(locale);
  if (t) {
    std::string u = t->UnicodeExtension();
    if (!u.empty()) ReadUnicodeExtension(*k, "u-" + u);
    if (IsPseudoTag(t->String())) t = Tag{"en", "", "", {}, ""};
  }
  std::vector<std::string> candidates;
  Tag tag = t ? *t : Tag{"und", "", "", {}, ""};
  std::string first = t ? StripExtensions(t->String()) : "";
  if (first.empty() || first == "und") first = "en";
  candidates.push_back(first);
  Likely l = Maximize(tag);
  k->Lang = l.Language == "und" || l.Language.empty() ? "en" : l.Language;
  k->Region = l.Region;
  if (t && !l.ScriptExplicit && !l.Script.empty()) {
    std::string usual = LikelyScript(tag.Language);
    if (!usual.empty() && usual != l.Script) {
      std::string c = tag.Language + "-" + l.Script;
      if (l.RegionExplicit) c += "-" + tag.Region;
      candidates.insert(candidates.begin(), c);
    }
  }
  k->Data = -1;
  for (const std::string& c : candidates) {
    for (const std::string& p : Chain(c)) {
      int i = IndexOf(p);
      if (i > 0) {
        k->Data = i;
        break;
      }
    }
    if (k->Data > 0) break;
  }
  if (k->Data <= 0) {
    k->Data = IndexOf("en");
    k->Lang = "en";
  }
  return k;
}

}  // namespace


std::span<const std::string_view> LocaleTags() { return LoadTables().Locales; }

int IndexOf(std::string_view tag) {
  const auto& loc = LoadTables().Locales;
  auto it = std::lower_bound(loc.begin() + 1, loc.end(), tag);
  if (it != loc.end() && *it == tag && !tag.empty()) return int(it - loc.begin());
  return tag.empty() ? 0 : -1;
}

int ParentIndex(int index) {
  const Tables& t = LoadTables();
  if (index <= 0 || index >= kRecordCount) return 0;
  auto* p = reinterpret_cast<const unsigned char*>(t.ParentBytes.data()) + 2 * size_t(index);
  return (int(p[0]) << 8) | p[1];
}

LocaleData& DataAt(int index) {
  if (index < 0 || index >= kRecordCount) index = 0;
  auto& slot = RecordSlots()[index];
  if (LocaleData* d = slot.load(std::memory_order_acquire)) return *d;
  const Tables& t = LoadTables();
  auto fresh = std::make_unique<LocaleData>();
  fresh->Index = index;
  fresh->Tag = t.Locales[index];
  Fill(*fresh, t.Numbers, data::kTablesOffsets);
  LocaleData* expected = nullptr;
  if (slot.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel, std::memory_order_acquire)) {
    return *fresh.release();  // lives for the process
  }
  return *expected;
}

LocaleData& WithDates(LocaleData& d) {
  std::call_once(d.DatesOnce, [&d] { Fill(d, LoadDates().Names, data::kDatesOffsets); });
  return d;
}

LocaleData& Dates(const LocaleKey& key) { return WithDates(DataAt(key.Data)); }

const LocaleKey& KeyOf(std::string_view locale) {
  KeyCache& c = Keys();
  std::string s(locale);
  {
    std::shared_lock lock(c.Mu);
    auto it = c.Keys.find(s);
    if (it != c.Keys.end()) return *it->second;
  }
  std::unique_ptr<LocaleKey> made = MakeKey(locale);
  std::unique_lock lock(c.Mu);
  auto [it, inserted] = c.Keys.try_emplace(std::move(s), std::move(made));
  return *it->second;
}

Week WeekData(std::string_view region) {
  auto find = [](std::string_view r) -> const data::WeekRow* {
    const data::WeekRow* end = data::kWeek + data::kWeekCount;
    const data::WeekRow* it =
        std::lower_bound(data::kWeek, end, r, [](const data::WeekRow& w, std::string_view k) { return w.Region < k; });
    return it != end && it->Region == r ? it : nullptr;
  };
  const data::WeekRow* w = find(region);
  if (!w) w = find("001");
  return Week{w->Value & 15, w->Value >> 4};
}

char PreferredHour(std::string_view lang, std::string_view region) {
  auto find = [](std::string_view k) -> const data::HourRow* {
    const data::HourRow* end = data::kHour + data::kHourCount;
    const data::HourRow* it =
        std::lower_bound(data::kHour, end, k, [](const data::HourRow& h, std::string_view x) { return h.Key < x; });
    return it != end && it->Key == k ? it : nullptr;
  };
  std::string both = std::string(lang) + "-" + std::string(region);
  for (std::string_view k : {std::string_view(both), region, std::string_view("001")}) {
    if (const data::HourRow* h = find(k)) return h->Hour;
  }
  return 'H';
}

char DefaultHour(const LocaleKey& key) {
  if (key.HourCycle) return key.HourCycle;
  return PreferredHour(key.Lang, key.RegionOrLikely());
}

std::span<const std::string_view> Skeletons() {
  static const std::vector<std::string_view>* s = new std::vector<std::string_view>(Fields(data::kSkeletonList));
  return *s;
}

std::span<const std::string_view> NativeNameTags() { return LoadDates().NativeTags; }

std::string_view NativeName(std::string_view tag) {
  const DatesData& d = LoadDates();
  auto it = std::lower_bound(d.NativeTags.begin(), d.NativeTags.end(), tag);
  if (it == d.NativeTags.end() || *it != tag) return "";
  size_t i = size_t(it - d.NativeTags.begin());
  if (2 * i + 1 >= d.NativeIndices.size()) return "";
  auto* p = reinterpret_cast<const unsigned char*>(d.NativeIndices.data()) + 2 * i;
  uint32_t s = (uint32_t(p[0]) << 8) | p[1];
  return s + 1 < d.Names.Starts.size() ? d.Names.At(s) : "";
}

int FirstWeekdayOf(std::string_view locale) {
  const LocaleKey& k = KeyOf(locale);
  if (k.FirstDay >= 0) return k.FirstDay;
  return WeekData(k.RegionOrLikely()).FirstDay;
}

int HourCycleOf(std::string_view locale) {
  char h = DefaultHour(KeyOf(locale));
  return h == 'K' || h == 'h' ? 12 : 24;
}

}  // namespace navo::l10n
