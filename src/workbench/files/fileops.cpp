// The disk work of the explorer's file actions (the job half of fileops.h): resolving the source
// and the target below their roots, the overwrite plan of Save As, and the action itself.
#include "workbench/files/fileops.h"

#include <filesystem>
#include <system_error>

#include "base/crypto.h"
#include "base/path.h"
#include "oskel/editor/editor.h"
#include "oskel/remote/location.h"
#include "oskel/vfs/vfs.h"
#include "workbench/files/local_path.h"
#include "workbench/files/workspace.h"
#include "workspace/session_paths.h"

namespace pelko {
namespace {

namespace vfs = oskel::vfs;

// The path relative to root with forward slashes; an error when it cannot be made relative.
base::Result<std::string> relativeSlash(const std::string& root, const std::string& path) {
  auto rel = base::filepath::Rel(root, path);
  if (!rel) return base::Fail(rel.error());
  return base::filepath::ToSlash(*rel);
}

// Creates one folder with permission bits 0755; an existing entry is an error.
base::Status makeFolder(const std::string& path) {
  if (vfs::IsRemote(path)) {
    // mkdir on the host with the host path as its one argument: fails when anything is there.
    auto out = vfs::Output(base::posixpath::Dir(path), "mkdir", {"--", oskel::remote::Split(path).path});
    if (!out) return base::Fail(out.error());
    return base::Ok();
  }
  std::error_code ec;
  if (!std::filesystem::create_directory(path, ec)) {
    if (ec) return base::Failf("mkdir {}: {}", path, ec.message());
    return base::Failf("mkdir {}: {}", path, base::kExist.text);
  }
  std::filesystem::permissions(path, std::filesystem::perms(0755), std::filesystem::perm_options::replace,
                               ec);
  if (ec) return base::Failf("chmod {}: {}", path, ec.message());
  return base::Ok();
}

}  // namespace

std::string folderPrefill(const std::string& root, const std::string& folder) {
  auto rel = relativeSlash(root, folder);
  if (!rel || *rel == "." || *rel == ".." || rel->starts_with("../")) return {};
  return *rel + "/";
}

FileActionOutcome performFileAction(const FileActionRequest& req) {
  FileActionOutcome out;
  auto fail = [&](base::Error err) {
    out.err = std::move(err);
    return out;
  };
  // A move is a rename into another folder.
  const bool rename = req.action == kRename || req.action == kMove, del = req.action == kDelete,
             saveAs = req.action == kSaveAs;

  // The source of Rename and Delete, resolved again below the root; never a link.
  if (rename || del) {
    auto rel = relativeSlash(req.root, req.path);
    if (!rel) return fail(rel.error());
    auto source = workspace::ResolvePath(req.root, *rel);
    if (!source) return fail(source.error());
    auto info = vfs::Lstat(*source);
    if (!info) return fail(info.error());
    if (info->kind == vfs::FileKind::kSymlink) return fail(base::Error("symbolic links are protected"));
    out.source = *source;
  }

  // The target of every action but Delete, below the workspace root or the save dialog's root.
  if (!del) {
    if (saveAs && !req.nativePath.empty() && req.value == req.nativeValue) {
      auto rel = relativeSlash(req.nativeRoot, req.nativePath);
      if (!rel) return fail(rel.error());
      if (auto st = validateLocalFile(req.nativePath); !st) return fail(st.error());
      auto target = workspace::ResolvePath(req.nativeRoot, *rel);
      if (!target) return fail(target.error());
      out.target = *target;
      out.writeRoot = req.nativeRoot;
    } else {
      auto target = workspace::ResolvePath(req.root, req.value);
      if (!target) return fail(target.error());
      out.target = *target;
      out.writeRoot = req.root;
    }
  }

  // An existing target: only Save As may replace it, and only a confirmed regular file.
  if (!out.target.empty() && out.target != req.path) {
    auto info = vfs::Lstat(out.target);
    if (!info && !base::Is(info.error(), base::kNotExist)) return fail(info.error());
    if (info) {
      if (!saveAs) return fail(base::Error("a file or folder with that path exists"));
      if (info->kind != vfs::FileKind::kRegular)
        return fail(base::Error("only regular files can be replaced"));
      if (req.openElsewhere.contains(fileIdentity(out.target)))
        return fail(base::Error("target is open in another buffer; close it before replacing"));
      if (!req.overwrite || req.overwrite->path != out.target) {
        auto bytes = oskel::editor::ReadDisk(out.writeRoot, out.target);
        if (!bytes) return fail(bytes.error());
        out.plan = OverwritePlan{out.target, base::Sha256Hex(*bytes)};
        return out;
      }
    }
  }

  if (del) {
    base::Status st = vfs::IsRemote(out.source) ? vfs::RemoveAll(out.source)
                      : req.trash               ? req.trash(out.source)
                                                : base::Status(base::Fail(base::Error(base::kNotSupported)));
    if (!st) return fail(st.error());
  } else if (rename) {
    if (out.target != out.source) {
      if (auto st = vfs::Rename(out.source, out.target); !st) return fail(st.error());
    }
  } else if (saveAs) {
    if (!req.save) return fail(base::Error("No document to save"));
    oskel::editor::PreparedSave save = *req.save;
    if (out.target != req.path) {
      if (req.overwrite && req.overwrite->path == out.target) {
        save.Expected = req.overwrite->expected;
      } else {
        // A new file: made exclusively first, so a name another writer takes meanwhile is left alone.
        if (auto st = vfs::Create(out.target); !st) return fail(st.error());
        save.Expected = base::Sha256Hex("");
      }
      save.Path = out.target;
      save.Root = out.writeRoot;
      save.expectedPath.clear();
    }
    if (auto st = oskel::editor::WriteSave(save); !st) return fail(st.error());
    out.saved = std::move(save);
  } else if (req.action == kNewFile) {
    if (auto st = vfs::Create(out.target); !st) return fail(st.error());
  } else if (req.action == kNewFolder) {
    std::string parent =
        vfs::IsRemote(out.target) ? base::posixpath::Dir(out.target) : base::filepath::Dir(out.target);
    if (auto st = vfs::MkdirAll(parent); !st) return fail(st.error());
    if (auto st = makeFolder(out.target); !st) return fail(st.error());
  } else {
    return fail(base::Error("unknown file operation"));
  }
  return out;
}

}  // namespace pelko
