#include "agent/profiles.h"

#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"

namespace agent {
namespace {

constexpr const char* kFile = "agents.json";
// agents.json is a few profiles; anything past this is not one.
constexpr int64_t kFileLimit = 4 << 20;
// The member holding the bytes of project folders and other strings that are not UTF-8 (see
// base::KeepBytes).
constexpr std::string_view kBytesMember = "Bytes";

// Reads a JSON object of strings into `out`, keeping entries already there (null keeps it all).
base::Status readMap(const base::Json& obj, std::string_view key, std::map<std::string, std::string>& out) {
  const base::Json* v = base::Member(obj, key);
  if (v == nullptr) return base::Ok();
  if (!v->is_object()) return base::Failf("json: field {}: expected object", key);
  for (const auto& [k, item] : v->items()) {
    if (item.is_null()) continue;
    if (!item.is_string()) return base::Failf("json: field {}: expected string", key);
    out[k] = item.get<std::string>();
  }
  return base::Ok();
}

// Decodes the file over `c`: the n-th profile object is read over the n-th profile already
// there, so keys an object lacks keep that profile's values.
base::Status decode(std::string_view text, Config& c) {
  base::Json doc = TRY(base::ParseJson(text));
  if (doc.is_null()) return base::Ok();
  TRY(base::RestoreBytes(doc, kBytesMember));
  if (!doc.is_object()) return base::Fail("json: cannot read agent profiles: expected object");
  if (const base::Json* ps = base::Member(doc, "Profiles")) {
    if (!ps->is_array()) return base::Fail("json: field Profiles: expected array");
    std::vector<Profile> list;
    for (size_t i = 0; i < ps->size(); ++i) {
      Profile p = i < c.Profiles.size() ? c.Profiles[i] : Profile{};
      const base::Json& o = (*ps)[i];
      if (!o.is_null()) {
        if (!o.is_object()) return base::Fail("json: field Profiles: expected object");
        TRY(base::Read(o, "ID", p.ID));
        TRY(base::Read(o, "Name", p.Name));
        TRY(base::Read(o, "Command", p.Command));
      }
      list.push_back(std::move(p));
    }
    c.Profiles = std::move(list);
  } else {
    // "Profiles": null clears the list, as a decoder into a list does.
    for (const auto& [k, v] : doc.items()) {
      if (base::EqualFoldASCII(k, "Profiles") && v.is_null()) c.Profiles.clear();
    }
  }
  TRY(readMap(doc, "Sessions", c.Sessions));
  TRY(readMap(doc, "Projects", c.Projects));
  return base::Ok();
}

Loaded unreadable(const std::string& path, const base::Error& cause) {
  Loaded out{Defaults(), std::nullopt};
  base::Error err(fmt::format("cannot load {}; original kept unchanged; repair the file, then "
                              "reload agent profiles or restart: {}",
                              path, cause.Message()),
                  cause);
  out.config.setReadError(err);
  out.err = err;
  return out;
}

}  // namespace

Config Defaults() {
  Config c;
  c.Profiles = {{"claude", "Claude Code", "claude"}, {"codex", "Codex", "codex"}, {"custom", "Custom", ""}};
  return c;
}

base::Status validate(const Config& c) {
  if (c.Profiles.empty()) return base::Fail("at least one agent profile is required");
  std::map<std::string, bool> ids, names;
  for (const Profile& p : c.Profiles) {
    if (p.ID.empty() || base::TrimSpace(p.Name).empty() || ids.contains(p.ID) || names.contains(p.Name)) {
      return base::Fail("agent profiles need unique IDs and names");
    }
    if (p.Command.find('\0') != std::string::npos) {
      return base::Fail("agent command contains a null byte");
    }
    ids[p.ID] = true;
    names[p.Name] = true;
  }
  return base::Ok();
}

std::string encode(const Config& c) {
  base::Json doc = base::Json::object();
  base::Json list = base::Json::array();
  for (const Profile& p : c.Profiles) {
    base::Json o = base::Json::object();
    o["ID"] = p.ID;
    o["Name"] = p.Name;
    o["Command"] = p.Command;
    list.push_back(std::move(o));
  }
  doc["Profiles"] = std::move(list);
  doc["Sessions"] = base::SortedObject(c.Sessions);
  doc["Projects"] = base::SortedObject(c.Projects);
  base::KeepBytes(doc, kBytesMember);
  return base::DumpJson(doc);
}

Loaded Load(const std::string& dir) {
  std::string path = base::filepath::Join(dir, kFile);
  Config c = Defaults();
  // A limited read, which opens without blocking and refuses special files: a FIFO named
  // agents.json would otherwise hang the reload for good.
  auto text = base::ReadFileLimit(path, kFileLimit);
  if (!text) {
    if (base::Is(text.error(), base::kNotExist)) return {std::move(c), std::nullopt};
    return unreadable(path, text.error());
  }
  if (auto st = decode(*text, c); !st) return unreadable(path, st.error());
  if (auto st = validate(c); !st) return unreadable(path, st.error());
  return {std::move(c), std::nullopt};
}

std::optional<Profile> Config::Find(const std::string& id) const {
  if (const Profile* p = Lookup(id)) return *p;
  return std::nullopt;
}

const Profile* Config::Lookup(std::string_view id) const {
  for (const Profile& p : Profiles) {
    if (p.ID == id) return &p;
  }
  return nullptr;
}

Profile Config::For(const std::string& session, const std::string& project) const {
  if (auto it = Sessions.find(session); it != Sessions.end()) {
    if (auto p = Find(it->second)) return *p;
  }
  if (auto it = Projects.find(project); it != Projects.end()) {
    if (auto p = Find(it->second)) return *p;
  }
  for (const Profile& p : Profiles) {
    // The whole command as a program name: a command with arguments is never found here.
    if (!p.Command.empty() && base::LookPath(p.Command)) return p;
  }
  return Profiles.empty() ? Profile{} : Profiles.front();
}

base::Status Config::Bind(const std::string& session, const std::string& project, const std::string& id) {
  if (!Find(id)) return base::Fail("unknown agent profile");
  Sessions[session] = id;
  Projects[project] = id;
  return base::Ok();
}

base::Status Config::Save(const std::string& dir) const {
  if (readError_) return base::Fail(*readError_);
  TRY(validate(*this));
  // The file on disk may have been broken by hand since this configuration was loaded.
  if (Loaded onDisk = Load(dir); onDisk.err) return base::Fail(*onDisk.err);
  std::string text = encode(*this);
  TRY(base::MakeDirAll(dir, 0700));
  base::AtomicWriteOptions opt;
  opt.temp_pattern = ".agents-*";
  opt.mode = 0600;
  opt.force_mode = true;
  return base::WriteFileAtomic(base::filepath::Join(dir, kFile), text, opt);
}

}  // namespace agent
