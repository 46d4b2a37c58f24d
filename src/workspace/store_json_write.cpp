// Writing the store's two file formats: sessions.json (indented, one object per session) and the
// compact snapshot form used by checkpoints and digests. Written by hand rather than through a
// JSON tree: a snapshot may hold 64 MiB of file content, and copying it through a tree would
// double the memory and time of every save. store_json_read.cpp reads both back.
//
// Sections: writing helpers (strings, indentation, a file's member); names that are not UTF-8
// ("Bytes"); TextSink and FilesText; writing snapshots, sessions.json and checkpoints.
#include <algorithm>
#include <functional>
#include <optional>
#include <set>

#include "base/base64.h"
#include "base/json.h"
#include "base/strings.h"
#include "workspace/store.h"

namespace workspace {

namespace {

// A JSON string with the escaping of the program's files.
void appendString(std::string& out, std::string_view s) {
  bool plain = true;
  for (unsigned char c : s) {
    if (c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c >= 0x80) {
      plain = false;
      break;
    }
  }
  if (plain) {
    out += '"';
    out += s;
    out += '"';
    return;
  }
  out += base::DumpJsonCompact(base::Json(std::string(s)));
}

void newline(std::string& out, bool indent, int level) {
  if (!indent) return;
  out += '\n';
  out.append(static_cast<size_t>(level) * 2, ' ');
}

void key(std::string& out, std::string_view k, bool indent) {
  appendString(out, k);
  out += indent ? ": " : ":";
}

// A file's member of "Files" up to the opening quote of its Base64 text, and what follows the text.
void fileMemberHead(std::string& out, std::string_view k, int level, bool indent) {
  newline(out, indent, level + 2);
  key(out, k, indent);
  out += '{';
  newline(out, indent, level + 3);
  key(out, "Data", indent);
  out += '"';
}

void fileMemberTail(std::string& out, uint32_t mode, int level, bool indent) {
  out += "\",";
  newline(out, indent, level + 3);
  key(out, "Mode", indent);
  out += std::to_string(mode);
  newline(out, indent, level + 2);
  out += '}';
}

// The level of a session's Base in sessions.json, where FilesText's members go.
constexpr int kBaseLevel = 2;

// ---- names that are not UTF-8 ----
// A record whose strings or "Files" keys are not valid UTF-8 writes their stand-ins where they
// belong and the bytes in a last member "Bytes", as base::KeepBytes does for whole documents:
// {"keys": {pointer: Base64}, "values": {pointer: Base64}}, pointers relative to the record.

struct Bytes {
  std::vector<std::pair<std::string, std::string>> keys, values;  // pointer, Base64
};

// The written form of a string field: itself, or its stand-in with the bytes noted.
std::string field(std::string_view name, const std::string& v, Bytes& bytes) {
  if (base::ValidUTF8(v)) return v;
  bytes.values.emplace_back("/" + std::string(name), base::Base64Encode(v));
  return base::StandInUTF8(v);
}

void appendPointers(std::string& out, std::string_view name,
                    const std::vector<std::pair<std::string, std::string>>& list, int level, bool indent) {
  key(out, name, indent);
  out += '{';
  bool first = true;
  for (const auto& [ptr, b64] : list) {
    if (!first) out += ',';
    first = false;
    newline(out, indent, level + 1);
    key(out, ptr, indent);
    out += '"';
    out += b64;
    out += '"';
  }
  newline(out, indent, level);
  out += '}';
}

// Writes ',' and the "Bytes" member when there is anything to keep.
void appendBytes(std::string& out, const Bytes& b, int level, bool indent) {
  if (b.keys.empty() && b.values.empty()) return;
  out += ',';
  newline(out, indent, level);
  key(out, "Bytes", indent);
  out += '{';
  newline(out, indent, level + 1);
  if (!b.keys.empty()) {
    appendPointers(out, "keys", b.keys, level + 1, indent);
    if (!b.values.empty()) {
      out += ',';
      newline(out, indent, level + 1);
    }
  }
  if (!b.values.empty()) appendPointers(out, "values", b.values, level + 1, indent);
  newline(out, indent, level);
  out += '}';
}

}  // namespace

void TextSink::Flush(bool force) {
  if (!drain_ || (!force && buf.size() < kChunk)) return;
  if (status_) status_ = drain_(buf);
  drained_ += buf.size();
  buf.clear();
}

void TextSink::Base64(std::string_view data) {
  // Slices of a multiple of three bytes encode to the same text as the whole.
  constexpr size_t kSlice = kChunk / 4 * 3;
  while (drain_ && data.size() > kSlice) {
    base::Base64EncodeTo(buf, data.substr(0, kSlice));
    data.remove_prefix(kSlice);
    Flush();
  }
  base::Base64EncodeTo(buf, data);
  Flush();
}

void TextSink::Base64(const FileBytes& data) {
  if (data.Sum() != nullptr) {
    // Read from its file a file at a time, and refused (the text's failure) unless it still holds
    // the bytes of its sum.
    std::string scratch;
    auto bytes = data.Decode(scratch);
    if (bytes) return Base64(*bytes);
    if (status_) status_ = base::Fail(bytes.error());
    return;
  }
  const std::optional<std::string_view> text = data.Base64();
  if (!text) return Base64(data.view());
  // Already the text to write: copied a chunk at a time, then let go.
  Append(*text);
  data.ReleaseText();
}

void TextSink::Append(std::string_view text) {
  while (!text.empty()) {
    const size_t n = drain_ ? std::min(text.size(), kChunk) : text.size();
    buf.append(text.data(), n);
    text.remove_prefix(n);
    Flush();
  }
}

base::Status TextSink::Finish() {
  Flush(true);
  return status_;
}

std::string FilesText::Member(std::string_view name, std::string_view data, uint32_t mode) {
  std::string out;
  if (!base::ValidUTF8(name)) return out;
  out.reserve(name.size() + (data.size() + 2) / 3 * 4 + 64);
  fileMemberHead(out, name, kBaseLevel, true);
  base::Base64EncodeTo(out, data);
  fileMemberTail(out, mode, kBaseLevel, true);
  return out;
}

void FilesText::Add(const std::string& name, const File& f, std::string member) {
  if (!ok_) return;
  if ((count_ > 0 && name <= last_) || !base::ValidUTF8(name)) return drop();
  // Base64 text is a third longer than its bytes.
  if (size_ + member.size() + f.Data.size() / 3 * 4 > kLimit) return drop();
  // Where the Base64 text lies in the member: after its head, as long as the bytes encode to.
  std::string head;
  fileMemberHead(head, name, kBaseLevel, true);
  const size_t encodedSize = (f.Data.size() + 2) / 3 * 4;
  if (member.empty()) {
    fileMemberHead(member, name, kBaseLevel, true);
    if (const std::optional<std::string_view> encoded = f.Data.Base64()) {
      member += *encoded;
    } else {
      base::Base64EncodeTo(member, f.Data.view());
    }
    fileMemberTail(member, f.Mode, kBaseLevel, true);
  }
  const size_t at = count_ > 0 ? size_ : 0;  // this member's start (after the comma before it)
  size_ += member.size() + 1;
  if (size_ > kLimit) return drop();
  spans_.emplace_back(at + head.size(), encodedSize);
  if (stream_ != nullptr) {
    if (count_ > 0) stream_->buf += ',';
    stream_->Append(member);
  } else {
    members_.push_back(std::move(member));
  }
  ++count_;
  last_ = name;
}

bool FilesText::Stands(const std::map<std::string, File>& files) const {
  return ok_ && count_ == files.size() && (count_ == 0 || files.rbegin()->first == last_);
}

void FilesText::WriteTo(TextSink& sink) const {
  for (size_t i = 0; i < members_.size(); ++i) {
    if (i > 0) sink.buf += ',';
    sink.buf += members_[i];
    sink.Flush();
  }
}

void FilesText::drop() {
  ok_ = false;
  std::vector<std::string>().swap(members_);
  TextSpans().swap(spans_);
}

namespace {

// A snapshot object up to the opening of "Files", and what follows the members of "Files";
// `bytes` collects the fields written as stand-ins.
void snapshotHead(std::string& out, const Snapshot& s, int level, bool indent, Bytes& bytes) {
  out += '{';
  newline(out, indent, level + 1);
  key(out, "Head", indent);
  appendString(out, field("Head", s.Head, bytes));
  out += ',';
  newline(out, indent, level + 1);
  key(out, "Index", indent);
  appendString(out, field("Index", s.Index, bytes));
  out += ',';
  newline(out, indent, level + 1);
  key(out, "Files", indent);
  out += '{';
}

void snapshotTail(std::string& out, bool anyFiles, int level, bool indent, const Bytes& bytes) {
  if (anyFiles) newline(out, indent, level + 1);
  out += '}';
  appendBytes(out, bytes, level + 1, indent);
  newline(out, indent, level);
  out += '}';
}

}  // namespace

void writeSnapshot(TextSink& sink, const Snapshot& s, int level, bool indent, const FilesText* files,
                   TextSpans* spans) {
  std::string& out = sink.buf;
  Bytes bytes;
  snapshotHead(out, s, level, indent, bytes);
  const bool written = files != nullptr && indent && level == kBaseLevel && files->Stands(s.Files);
  if (spans != nullptr) spans->clear();
  if (written) {
    if (spans != nullptr) {
      const size_t start = sink.Position();
      for (const auto& [at, size] : files->Spans()) spans->emplace_back(start + at, size);
    }
    files->WriteTo(sink);
  }
  bool first = true;
  std::set<std::string> standIns;          // written keys that stand for other names
  for (const auto& [path, f] : s.Files) {  // std::map: sorted by byte value
    if (written) break;
    if (!first) out += ',';
    first = false;
    if (base::ValidUTF8(path)) {
      fileMemberHead(out, path, level, indent);
    } else {
      std::string k = base::UniqueStandIn(
          path, [&](const std::string& c) { return s.Files.contains(c) || standIns.contains(c); });
      bytes.keys.emplace_back("/Files/" + base::PointerToken(k), base::Base64Encode(path));
      fileMemberHead(out, k, level, indent);
      standIns.insert(std::move(k));
    }
    const size_t start = sink.Position();
    sink.Base64(f.Data);
    if (spans != nullptr) spans->emplace_back(start, sink.Position() - start);
    fileMemberTail(out, f.Mode, level, indent);
    sink.Flush();
  }
  snapshotTail(out, !s.Files.empty(), level, indent, bytes);
}

void appendSnapshot(std::string& out, const Snapshot& s, int level, bool indent) {
  TextSink sink;
  sink.buf = std::move(out);
  writeSnapshot(sink, s, level, indent);
  out = std::move(sink.buf);
}

namespace {

// A session's object in sessions.json up to its base snapshot, and what follows the snapshot;
// `bytes` collects the fields written as stand-ins.
void sessionHead(std::string& out, const Session& s, Bytes& bytes) {
  auto str = [&](std::string_view k, const std::string& v) {
    newline(out, true, 2);
    key(out, k, true);
    appendString(out, field(k, v, bytes));
  };
  newline(out, true, 1);
  out += '{';
  str("ID", s.ID);
  out += ',';
  str("Name", s.Name);
  out += ',';
  str("Project", s.Project);
  out += ',';
  str("Dir", s.Dir);
  out += ',';
  newline(out, true, 2);
  key(out, "Base", true);
}

void sessionTail(std::string& out, const Session& s, Bytes& bytes) {
  auto str = [&](std::string_view k, const std::string& v) {
    newline(out, true, 2);
    key(out, k, true);
    appendString(out, field(k, v, bytes));
  };
  out += ',';
  str("Backup", s.Backup);
  out += ',';
  newline(out, true, 2);
  key(out, "Attention", true);
  out += std::to_string(s.Attention);
  out += ',';
  str("Message", s.Message);
  appendBytes(out, bytes, 2, true);
  newline(out, true, 1);
  out += '}';
}

}  // namespace

void writeSessions(TextSink& sink, const std::vector<std::shared_ptr<Session>>& list, const Session* fresh,
                   const FilesText* freshFiles, TextSpans* freshSpans) {
  std::string& out = sink.buf;
  if (list.empty()) {
    out += "[]";
    return;
  }
  out += "[";
  bool first = true;
  for (const auto& sp : list) {
    const Session& s = *sp;
    if (!first) out += ',';
    first = false;
    Bytes bytes;
    sessionHead(out, s, bytes);
    writeSnapshot(sink, s.Base, kBaseLevel, true, &s == fresh ? freshFiles : nullptr,
                  &s == fresh ? freshSpans : nullptr);
    sessionTail(out, s, bytes);
  }
  out += "\n]";
}

void writeSessionsUpToFiles(TextSink& sink, const std::vector<std::shared_ptr<Session>>& before,
                            const Session& fresh) {
  std::string& out = sink.buf;
  out += "[";
  for (const auto& sp : before) {
    Bytes bytes;
    sessionHead(out, *sp, bytes);
    writeSnapshot(sink, sp->Base, kBaseLevel, true);
    sessionTail(out, *sp, bytes);
    out += ',';
  }
  Bytes bytes, baseBytes;
  sessionHead(out, fresh, bytes);
  snapshotHead(out, fresh.Base, kBaseLevel, true, baseBytes);
}

void writeSessionsAfterFiles(TextSink& sink, const Session& fresh, bool anyFiles) {
  // The stand-ins noted before the files, noted again (the text itself was written then).
  Bytes bytes, baseBytes;
  std::string before;
  sessionHead(before, fresh, bytes);
  snapshotHead(before, fresh.Base, kBaseLevel, true, baseBytes);
  std::string& out = sink.buf;
  snapshotTail(out, anyFiles, kBaseLevel, true, baseBytes);
  sessionTail(out, fresh, bytes);
  out += "\n]";
}

std::string encodeSessions(const std::vector<std::shared_ptr<Session>>& list) {
  TextSink sink;
  writeSessions(sink, list);
  return std::move(sink.buf);
}

namespace {

// Writes `"<key>Changes":{...},"<key>Removed":[...]`: what `to` adds, changes and removes of `from`
// (a snapshot, or its sums with the hashes of `to`'s files).
void writeChanges(
    TextSink& sink, std::string_view key, const Snapshot& to,
    const std::function<void(const std::function<void(const std::pair<const std::string, File>&)>&,
                             const std::function<void(const std::string&)>&)>& diff) {
  Snapshot changes{to.Head, to.Index, {}};
  std::vector<const std::string*> removed;
  diff([&](const auto& f) { changes.Files.emplace_hint(changes.Files.end(), f); },
       [&](const std::string& name) { removed.push_back(&name); });
  sink.buf += fmt::format("\"{}Changes\":", key);
  writeSnapshot(sink, changes, 0, false);
  sink.buf += fmt::format(",\"{}Removed\":[", key);
  bool first = true;
  for (const std::string* path : removed) {
    if (!first) sink.buf += ',';
    first = false;
    appendString(sink.buf, *path);
  }
  sink.buf += ']';
}

}  // namespace

void writeJournalBefore(TextSink& sink, const Snapshot& before, const PreviousRecord* previous) {
  // Before whole, or as what differs from the previous record's After when that is given (an
  // operation following another starts from about where that one ended).
  if (previous != nullptr) {
    sink.buf += "{\"Previous\":";
    appendString(sink.buf, previous->name);
    sink.buf += ',';
    std::vector<FileHash> made;
    const std::vector<FileHash>* hashes = previous->beforeHashes;
    if (hashes == nullptr) hashes = &(made = fileHashes(before.Files));
    writeChanges(sink, "Before", before, [&](const auto& changed, const auto& removed) {
      diffSums(previous->after->Files, before.Files, *hashes, changed,
               [&](const auto& f) { removed(f.first); });
    });
  } else {
    sink.buf += "{\"Before\":";
    writeSnapshot(sink, before, 0, false);
  }
}

void writeJournalAfter(TextSink& sink, const Snapshot& before, const Snapshot& after,
                       const std::string& sessionID, const std::string& created, const JournalSums* sums) {
  // After as what differs from Before: an operation changes a few files of many, so that part
  // stays small.
  sink.buf += ',';
  writeChanges(sink, "After", after, [&](const auto& changed, const auto& removed) {
    if (sums == nullptr) {
      diffFiles(before.Files, after.Files, changed, [&](const auto& f) { removed(f.first); });
      return;
    }
    // The same walk over the sums: After's files that Before lacks or holds otherwise, then
    // Before's names After lacks, each in name order.
    for (const auto& f : after.Files) {
      auto a = sums->after->Files.find(f.first);
      auto b = sums->before->Files.find(f.first);
      if (a == sums->after->Files.end() || b == sums->before->Files.end() || a->second != b->second)
        changed(f);
    }
    for (const auto& [name, sum] : sums->before->Files) {
      if (!after.Files.contains(name)) removed(name);
    }
  });
  sink.buf += ",\"SessionID\":";
  appendString(sink.buf, sessionID);
  sink.buf += ",\"Created\":";
  appendString(sink.buf, created);
  sink.buf += '}';
}

void writeJournal(TextSink& sink, const Snapshot& before, const Snapshot& after, const std::string& sessionID,
                  const std::string& created, const PreviousRecord* previous, const JournalSums* sums) {
  writeJournalBefore(sink, before, previous);
  writeJournalAfter(sink, before, after, sessionID, created, sums);
}

}  // namespace workspace
