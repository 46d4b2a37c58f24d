/*
 * Adds a folder to a semicolon-separated PATH value or takes it off, with a small JSON receipt as
 * the record of ownership. Installing writes the receipt before the PATH, so an interruption
 * cannot leave an added entry that no receipt claims; uninstalling changes the PATH first and
 * removes the receipt last. Both read the PATH a second time before writing it, and compare the
 * receipt with the expected one before undoing or deleting it. The PATH is reached only through
 * PathStore, so these steps do not depend on where it is kept.
 */
#include "oskel/cli/cli.h"

#include <optional>

#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "base/strings.h"

namespace oskel::cli {

namespace {

constexpr int64_t kMaxReceipt = 16384;

struct Receipt {
  std::string Mark;
  std::string Directory;
  bool Added = false;
  bool operator==(const Receipt&) const = default;
};

// Empty pieces are kept so that joining with ";" gives the same text back: "a;;b" yields "a", ""
// and "b", and an empty value yields one empty entry. The views point into the argument, which
// must outlive them.
std::vector<std::string_view> Entries(std::string_view value) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t semi = value.find(';', start);
    out.push_back(value.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
    if (semi == std::string_view::npos) return out;
    start = semi + 1;
  }
}

std::string_view TrimQuotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

// An absent receipt is a success with an empty optional; an unreadable, oversized or foreign one
// is an error, which stops both callers before they touch the PATH. Lstat looks at a symbolic link
// itself, so a link is refused as not regular.
base::Result<std::optional<Receipt>> ReadReceipt(const std::string& path) {
  auto st = base::Lstat(path);
  if (!st) {
    if (base::Is(st.error(), base::kNotExist)) return std::optional<Receipt>();
    return base::Fail(st.error());
  }
  if (!st->IsRegular() || st->size > kMaxReceipt) return base::Fail("CLI receipt is not a regular PELKO file");
  // The limit is applied again because the file can grow after the Lstat call.
  auto text = base::ReadFileLimit(path, kMaxReceipt);
  if (!text) {
    if (base::Is(text.error(), base::kTooLarge)) return base::Fail("CLI receipt is not a regular PELKO file");
    return base::Fail(text.error());
  }
  auto parsed = base::ParseJson(*text);
  Receipt r;
  bool ok = parsed && parsed->is_object() && base::Read(*parsed, "Mark", r.Mark) &&
            base::Read(*parsed, "Directory", r.Directory) && base::Read(*parsed, "Added", r.Added);
  if (!ok || r.Mark != kReceiptMark || r.Directory.empty()) return base::Fail("CLI receipt belongs to another program");
  return std::optional<Receipt>(std::move(r));
}

// Replaces the receipt through a flushed temporary sibling, so a crash leaves the old receipt or
// the new one, never a torn file that would block every later install and uninstall.
base::Status WriteReceipt(const std::string& path, const Receipt& r) {
  TRY(base::MakeDirAll(base::filepath::Dir(path), 0700));
  base::Json j = base::Json::object();
  j["Mark"] = r.Mark;
  j["Directory"] = r.Directory;
  j["Added"] = r.Added;
  base::AtomicWriteOptions opts;
  opts.temp_pattern = ".pelko-cli-receipt-*";
  opts.sync = true;
  return base::WriteFileAtomic(path, base::DumpJsonCompact(j) + "\n", opts);
}

bool NamePelkoExe(std::string_view name) { return base::winpath::EqualFold(name, "PELKO.exe"); }

base::Error Joined(const base::Error& first, const std::optional<base::Error>& second) {
  if (!second) return first;
  return base::Error(first.Message() + "\n" + second->Message(), first);
}

}  // namespace

bool SameDir(std::string_view a, std::string_view b) {
  return base::winpath::EqualFold(base::filepath::Clean(TrimQuotes(a)), base::filepath::Clean(TrimQuotes(b)));
}

bool HasDir(std::string_view value, std::string_view dir) {
  for (std::string_view e : Entries(value)) {
    if (!e.empty() && SameDir(e, dir)) return true;
  }
  return false;
}

std::string RemoveDir(std::string_view value, std::string_view dir) {
  std::vector<std::string_view> entries = Entries(value);
  // Goes from the end because installing appends: with "a;b;a" and folder "a" the result is "a;b",
  // so an earlier entry of the user's stays. One entry at most is removed. The test runs before
  // the decrement, so index 0 is visited and the unsigned counter does not wrap inside the loop.
  for (size_t i = entries.size(); i-- > 0;) {
    if (entries[i].empty() || !SameDir(entries[i], dir)) continue;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    std::string out;
    for (size_t k = 0; k < entries.size(); k++) {
      if (k > 0) out += ';';
      out += entries[k];
    }
    return out;
  }
  return std::string(value);
}

base::Result<Change> InstallPath(PathStore& store, const std::string& receipt_path, const std::string& exe) {
  if (!base::filepath::IsAbs(exe) || !NamePelkoExe(base::filepath::Base(exe)))
    return base::Fail("install the command from the official PELKO.exe distribution");
  auto st = base::Stat(exe);
  if (!st || !st->IsRegular()) return base::Fail("CLI executable is unavailable");
  std::string dir = base::filepath::Dir(exe);
  // A ";" in the folder name would be read back as two entries.
  if (dir.find_first_of(";\r\n") != std::string::npos)
    return base::Fail("application directory cannot be represented in PATH");

  std::optional<Receipt> old = TRY(ReadReceipt(receipt_path));
  PathValue current = TRY(store.Read());
  bool added = false;
  // On a reinstall, ownership carries over only while the entry is still there. If the folder is
  // on the PATH without such a receipt, the flag stays false and uninstalling leaves the entry
  // alone.
  if (old && old->Added && SameDir(old->Directory, dir)) added = HasDir(current.Text, dir);
  std::string next = current.Text;
  // The program has moved: the entry added for the former folder goes, so "a;old" becomes "a" here
  // and "a;new" below.
  if (old && old->Added && !SameDir(old->Directory, dir)) next = RemoveDir(next, old->Directory);
  if (!HasDir(next, dir)) {
    if (!next.empty()) next += ';';
    next += dir;
    added = true;
  }
  Receipt fresh{std::string(kReceiptMark), dir, added};
  // Written even when the PATH already holds the folder, so a later uninstall finds a receipt,
  // with Added telling it whether to edit the PATH.
  TRY(WriteReceipt(receipt_path, fresh));

  bool changed = next != current.Text;
  if (changed) {
    std::optional<base::Error> failure;
    // A second read just before the write catches an edit made since the first; the comparison
    // covers the expandable flag as well as the text.
    auto again = store.Read();
    if (!again) {
      failure = again.error();
    } else if (*again != current) {
      failure = base::Error("PATH changed during installation; retry");
    } else if (auto w = store.Write(PathValue{next, current.Expand}); !w) {
      failure = w.error();
    }
    if (failure) {
      std::optional<base::Error> restore;
      auto now = ReadReceipt(receipt_path);
      // Roll back only if the receipt is still the one written above, since another installation
      // may have replaced it. Otherwise it stays, and the caller gets both messages.
      if (!now || !*now || !(**now == fresh)) {
        restore = base::Error("CLI ownership changed; receipt was retained");
      } else if (old) {
        if (auto w = WriteReceipt(receipt_path, *old); !w) restore = w.error();
      } else if (auto rm = base::Remove(receipt_path); !rm) {
        restore = rm.error();
      }
      return base::Fail(Joined(*failure, restore));
    }
  }
  return Change{dir, changed};
}

base::Result<Change> UninstallPath(PathStore& store, const std::string& receipt_path) {
  std::optional<Receipt> receipt = TRY(ReadReceipt(receipt_path));
  // Without a receipt there is nothing to undo, so this succeeds with an empty folder name.
  if (!receipt) return Change{};
  PathValue current = TRY(store.Read());
  // When installing did not add the entry, the PATH stays as it is and only the receipt is
  // removed.
  std::string next = receipt->Added ? RemoveDir(current.Text, receipt->Directory) : current.Text;
  bool changed = next != current.Text;
  if (changed) {
    PathValue again = TRY(store.Read());
    if (again != current) return base::Fail("PATH changed during uninstall; retry");
    TRY(store.Write(PathValue{next, current.Expand}));
  }
  std::optional<Receipt> now = TRY(ReadReceipt(receipt_path));
  if (!now || !(*now == *receipt)) return base::Fail("CLI ownership changed during uninstall; receipt was retained");
  TRY(base::Remove(receipt_path));
  return Change{receipt->Directory, changed};
}

}  // namespace oskel::cli
