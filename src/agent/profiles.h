// Agent profiles: the command-line coding agents the workbench can start, and which profile each
// session and each project last used. Kept in agents.json in the state directory. A file that
// cannot be used is never overwritten: loading it gives the defaults with a read error, and
// saving is refused while that error stands.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace agent {

struct Profile {
  std::string ID;       // what bindings refer to; not empty, unique
  std::string Name;     // shown; not blank, unique
  std::string Command;  // the command line; may be empty (not configured yet)
  bool operator==(const Profile&) const = default;
};

class Config {
 public:
  std::vector<Profile> Profiles;
  std::map<std::string, std::string> Sessions;  // session ID -> profile ID
  std::map<std::string, std::string> Projects;  // project folder -> profile ID

  // A deep copy (the read error is carried over).
  Config Clone() const { return *this; }
  // The first profile with that ID.
  std::optional<Profile> Find(const std::string& id) const;
  // The same without a copy: the profile in Profiles, or null; valid until Profiles changes.
  const Profile* Lookup(std::string_view id) const;
  // The profile to use for a session of a project.
  Profile For(const std::string& session, const std::string& project) const;
  // Records the binding of the session and the project to a profile.
  base::Status Bind(const std::string& session, const std::string& project, const std::string& id);
  const std::optional<base::Error>& ReadError() const { return readError_; }

  // Writes agents.json into `dir`.
  base::Status Save(const std::string& dir) const;

  // The configuration loaded from an unusable file carries its error.
  void setReadError(base::Error err) { readError_ = std::move(err); }

 private:
  std::optional<base::Error> readError_;
};

// The three default profiles and empty bindings.
Config Defaults();

// Loads agents.json from `dir`. A missing file gives the defaults and no error; an unusable one
// gives the defaults with the read error set, and that error as the second result.
struct Loaded {
  Config config;
  std::optional<base::Error> err;
};
Loaded Load(const std::string& dir);

// The rules every configuration must meet.
base::Status validate(const Config& c);
// The agents.json text of a configuration.
std::string encode(const Config& c);

}  // namespace agent
