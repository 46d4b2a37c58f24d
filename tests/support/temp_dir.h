// A folder under the system temporary folder, removed with everything in it when the object dies.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace support {

// `p` with every link resolved, as the programs under test report paths; `p` itself when it
// cannot be resolved (a path that does not exist yet).
inline std::string RealPath(const std::string& p) {
  std::error_code ec;
  std::filesystem::path r = std::filesystem::canonical(p, ec);
  return ec ? p : r.string();
}

class TempDir {
 public:
  // A new folder named from pattern ("*" replaced by random characters). A failure to create it
  // fails the current test and leaves Path() empty.
  explicit TempDir(std::string_view pattern = "pelko-test-*");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // The folder joined with a "/"-separated relative path.
  std::string Join(std::string_view rel) const;
  // Writes content to rel (creating its parent folders) and returns the file's full path;
  // failures fail the current test.
  std::string Write(std::string_view rel, std::string_view content) const;

 private:
  std::string path_;
};

}  // namespace support
