#include "workspace/git_objects.h"

#include <zlib.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"

namespace workspace {
namespace {

// The user's own git folder under the configuration home ("~/.config/git").
std::optional<std::string> userGitConfigDir() {
  if (auto xdg = base::GetEnv("XDG_CONFIG_HOME"); xdg && !xdg->empty())
    return base::filepath::Join(*xdg, "git");
  if (auto home = base::HomeDir()) return base::filepath::Join(*home, ".config/git");
  return std::nullopt;
}

// Whether a configuration file git reads could hold a setting that changes what is written here;
// a file that cannot be read counts as one that could.
bool configAllows(const std::string& path) {
  auto st = base::Stat(path);
  if (!st) return true;  // no such file
  auto text = base::ReadFileLimit(path, 1 << 20);
  if (!text) return false;
  std::string lower = base::ToLowerASCII(*text);
  for (std::string_view word : {"include", "attributesfile", "sharedrepository", "compatobjectformat"}) {
    if (lower.find(word) != std::string::npos) return false;
  }
  return true;
}

base::Result<std::string> deflate(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  // Git's own level for loose objects (core.looseCompression's default).
  int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                     static_cast<uLong>(data.size()), Z_BEST_SPEED);
  if (rc != Z_OK) return base::Fail(fmt::format("compressing a git object: zlib error {}", rc));
  out.resize(size);
  return out;
}

// The files' tree entry order, which is the index's order of their paths: a folder's entries come
// together, and sort as its name followed by "/". Cache-tree records are kept in git's own order,
// shorter names first.
bool cacheTreeOrder(const CacheTree& a, const CacheTree& b) {
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

struct TreeBuilder {
  const std::vector<IndexEntry>& entries;
  const std::string& objects;
  size_t hashSize;

  // The tree of entries [begin, end), which all start with the `base` bytes of their path.
  base::Result<std::string> build(CacheTree& node, size_t begin, size_t end, size_t base, int depth) {
    if (node.entryCount >= 0 && static_cast<size_t>(node.entryCount) == end - begin &&
        node.id.size() == hashSize) {
      return node.id;
    }
    if (depth > 4096) return base::Fail("index folders nested too deeply");
    std::string body;
    std::vector<CacheTree> children;
    for (size_t i = begin; i < end;) {
      const IndexEntry& e = entries[i];
      std::string_view rest = std::string_view(e.path).substr(base);
      size_t slash = rest.find('/');
      if (slash == std::string_view::npos) {
        body += fmt::format("{:o} ", e.mode);
        body += rest;
        body += '\0';
        body += rawObjectName(e.id);
        ++i;
        continue;
      }
      std::string_view name = rest.substr(0, slash);
      std::string_view prefix = std::string_view(e.path).substr(0, base + slash + 1);
      size_t j = i + 1;
      while (j < end && std::string_view(entries[j].path).starts_with(prefix)) ++j;
      CacheTree child;
      auto known = std::find_if(node.children.begin(), node.children.end(),
                                [&](const CacheTree& c) { return c.name == name; });
      if (known != node.children.end()) {
        child = std::move(*known);
      } else {
        child.name = std::string(name);
      }
      std::string id = TRY(build(child, i, j, prefix.size(), depth + 1));
      body += "40000 ";
      body += name;
      body += '\0';
      body += id;
      children.push_back(std::move(child));
      i = j;
    }
    std::string id = TRY(writeObject(objects, "tree", body, hashSize));
    std::sort(children.begin(), children.end(), cacheTreeOrder);
    node.children = std::move(children);
    node.entryCount = static_cast<int64_t>(end - begin);
    node.id = id;
    return id;
  }
};

}  // namespace

std::string commonDir(const std::string& gitDir) {
  auto text = base::ReadFileLimit(base::filepath::Join(gitDir, "commondir"), 4096);
  if (!text) return gitDir;
  std::string dir(base::TrimSpace(*text));
  if (!base::filepath::IsAbs(dir)) dir = base::filepath::Join(gitDir, dir);
  return base::filepath::Clean(dir);
}

std::optional<std::string> writableObjects(const std::string& gitDir) {
  for (const char* var : {"GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT", "GIT_CONFIG_GLOBAL",
                          "GIT_CONFIG_SYSTEM", "GIT_CONFIG", "GIT_ATTR_SOURCE"}) {
    if (auto v = base::GetEnv(var); v && !v->empty()) return std::nullopt;
  }
  std::string common = commonDir(gitDir);
  std::vector<std::string> configs = {base::filepath::Join(common, "config"),
                                      base::filepath::Join(gitDir, "config.worktree"), "/etc/gitconfig"};
  if (auto home = base::HomeDir()) configs.push_back(base::filepath::Join(*home, ".gitconfig"));
  if (auto user = userGitConfigDir()) configs.push_back(base::filepath::Join(*user, "config"));
  for (const std::string& c : configs) {
    if (!configAllows(c)) return std::nullopt;
  }
  std::string objects = base::filepath::Join(common, "objects");
  auto st = base::Stat(objects);
  if (!st || !st->IsDir()) return std::nullopt;
  return objects;
}

bool storedAsIs(const std::string& top, const std::string& gitDir, const IndexFile& index,
                std::string_view path, std::string_view text) {
  if (text.find('\r') != std::string_view::npos) return false;
  std::vector<std::string> files = {base::filepath::Join(commonDir(gitDir), "info/attributes"),
                                    "/etc/gitattributes"};
  if (auto user = userGitConfigDir()) files.push_back(base::filepath::Join(*user, "attributes"));
  // ".gitattributes" of the top folder and of every folder holding the path, in the work tree or
  // in the index.
  std::vector<std::string> inTree = {".gitattributes"};
  for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    inTree.push_back(std::string(path.substr(0, slash)) + "/.gitattributes");
  }
  for (const std::string& rel : inTree) files.push_back(base::filepath::Join(top, rel));
  for (const std::string& f : files) {
    if (base::Lstat(f)) return false;
  }
  for (const IndexEntry& e : index.entries) {
    if (e.path == ".gitattributes" || e.path.ends_with("/.gitattributes")) {
      if (std::find(inTree.begin(), inTree.end(), e.path) != inTree.end()) return false;
    }
  }
  return true;
}

base::Result<std::string> writeObject(const std::string& objects, std::string_view type,
                                      std::string_view body, size_t hashSize) {
  std::string data = fmt::format("{} {}", type, body.size());
  data += '\0';
  data += body;
  std::string name = objectHash(data, hashSize);
  std::string hex = base::HexEncode(name);
  std::string folder = base::filepath::Join(objects, hex.substr(0, 2));
  std::string path = base::filepath::Join(folder, hex.substr(2));
  if (base::Exists(path)) return name;
  std::string packed = TRY(deflate(data));
  TRY(base::MakeDirAll(folder, 0755));
  base::AtomicWriteOptions opt;
  opt.temp_pattern = "tmp_obj_*";
  opt.mode = 0444;
  opt.force_mode = true;
  TRY(base::WriteFileAtomic(path, packed, opt));
  return name;
}

base::Result<std::string> writeTrees(IndexFile& index, const std::string& objects, size_t hashSize) {
  for (const IndexEntry& e : index.entries) {
    if (e.stage != 0) return base::Fail("index has conflicts");
    if (e.intentToAdd) return base::Fail("index has entries added with intent to add");
    if (!fullObjectName(e.id) || e.id.size() != hashSize * 2) return base::Fail("index entry name");
  }
  if (!index.cacheTree) index.cacheTree.emplace();
  TreeBuilder builder{index.entries, objects, hashSize};
  std::string root = TRY(builder.build(*index.cacheTree, 0, index.entries.size(), 0, 0));
  index.rootTree = base::HexEncode(root);
  return root;
}

std::optional<IndexFile> readAnyIndex(const std::string& file, size_t& hashSize) {
  auto bytes = base::ReadFile(file);
  if (!bytes) return std::nullopt;
  for (size_t size : {size_t{20}, size_t{32}}) {
    if (auto parsed = parseIndex(*bytes, size)) {
      hashSize = size;
      return std::move(*parsed);
    }
  }
  return std::nullopt;
}

base::Result<std::optional<std::string>> stageInProcess(const std::string& top, const std::string& indexFile,
                                                        const std::string& path, const std::string& text,
                                                        const IndexFile* known, std::string_view knownBytes,
                                                        size_t knownHashSize, std::string* bytesOut) {
  std::optional<std::string> gitDir = localGitDir(top);
  if (!gitDir) return std::optional<std::string>();
  size_t hashSize = 0;
  std::optional<IndexFile> index;
  if (known != nullptr && (knownHashSize == 20 || knownHashSize == 32)) {
    // The same bytes parse the same: a copy of the entries costs a fraction of parsing and
    // checking them again.
    auto bytes = base::ReadFile(indexFile);
    if (bytes && *bytes == knownBytes) {
      index = *known;
      hashSize = knownHashSize;
    }
  }
  if (!index) index = readAnyIndex(indexFile, hashSize);
  if (!index) return std::optional<std::string>();
  auto entry = std::find_if(index->entries.begin(), index->entries.end(),
                            [&](const IndexEntry& e) { return e.path == path; });
  // Only a plain entry of a tracked file is replaced here: a new path, a conflict or flags that
  // git would treat otherwise are left to it.
  if (entry == index->entries.end() || entry->stage != 0 || entry->assumeValid || entry->skipWorktree ||
      entry->intentToAdd || (entry->mode != 0100644 && entry->mode != 0100755)) {
    return std::optional<std::string>();
  }
  bool conflicted = std::any_of(index->entries.begin(), index->entries.end(),
                                [](const IndexEntry& e) { return e.stage != 0 || e.intentToAdd; });
  if (conflicted) return std::optional<std::string>();
  std::optional<std::string> objects = writableObjects(*gitDir);
  if (!objects || !storedAsIs(top, *gitDir, *index, path, text)) return std::optional<std::string>();
  auto indexStat = base::Stat(indexFile);
  if (!indexStat) return std::optional<std::string>();

  std::string blob = TRY(writeObject(*objects, "blob", text, hashSize));
  entry->id = base::HexEncode(blob);
  entry->stat = std::string(40, '\0');
  // An entry whose file changed within the index file's own time tick may look clean while it is
  // not; once the index is rewritten later its stamp would be trusted, so its size is cleared
  // and git compares the contents again (git's racily clean entries).
  for (IndexEntry& e : index->entries) {
    auto field = [&](size_t at) {
      const auto* u = reinterpret_cast<const unsigned char*>(e.stat.data() + at);
      return uint32_t{u[0]} << 24 | uint32_t{u[1]} << 16 | uint32_t{u[2]} << 8 | u[3];
    };
    int64_t mtime = int64_t{field(8)} * 1000000000 + field(12);
    if (mtime != 0 && mtime >= indexStat->mtime_ns) std::fill(e.stat.begin() + 36, e.stat.end(), '\0');
  }
  invalidatePath(*index, path);
  std::string tree = TRY(writeTrees(*index, *objects, hashSize));
  if (bytesOut != nullptr) {
    *bytesOut = serializeIndex(*index, hashSize);
    return std::optional<std::string>(base::HexEncode(tree));
  }
  // Written as git writes an index: to "<index>.lock", created exclusively (so a git at work on
  // the same index excludes this write and is excluded by it), then renamed over the index.
  std::string lock = indexFile + ".lock";
  if (auto made = base::CreateExclusive(lock, serializeIndex(*index, hashSize), indexStat->mode & 0777);
      !made) {
    if (base::Is(made.error(), base::kExist)) {
      return base::Fail(base::Error(
          fmt::format("Unable to create '{}': File exists.\n\nAnother git process seems to be running in "
                      "this repository, e.g.\nan editor opened by 'git commit'. Please make sure all "
                      "processes\nare terminated then try again. If it still fails, a git process\nmay have "
                      "crashed in this repository earlier:\nremove the file manually to continue.",
                      lock),
          made.error()));
    }
    return base::Fail(made.error());
  }
  if (auto renamed = base::Rename(lock, indexFile); !renamed) {
    (void)base::Remove(lock);
    return base::Fail(renamed.error());
  }
  return std::optional<std::string>(base::HexEncode(tree));
}

}  // namespace workspace
