// The folder lookup on real folders and links: matching a folder onto a known root, the roots that
// documents tie to one physical place, rebasing launch paths and the stored state read late.
#include "workbench/frames/folder_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/file.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"

namespace pelko {
namespace {

namespace fs = std::filesystem;

// Real folders under one temporary folder, with links to them.
struct LookupRig {
  support::TempDir dir{"lookup-*"};
  // Member order matters: dir is initialised before root reads it. The real path is taken so that
  // expected strings equal resolved ones even where the temporary folder itself lies behind a
  // link.
  std::string root = support::RealPath(dir.Path());
  std::string path(std::string_view rel) const { return root + "/" + std::string(rel); }
  std::string folder(std::string_view rel) const {
    fs::create_directories(path(rel));
    return path(rel);
  }
  std::string file(std::string_view rel) const {
    // Parents are made first, so a test may name a nested file directly. The link helper does not
    // do this: its parent has to exist already.
    fs::create_directories(fs::path(path(rel)).parent_path());
    EXPECT_TRUE(base::WriteFileAtomic(path(rel), "x\n"));
    return path(rel);
  }
  std::string link(std::string_view rel, const std::string& target) const {
    fs::create_symlink(target, path(rel));
    return path(rel);
  }
};

TEST(FolderLookupAdd, SkipsEmptyRemoteRelativeGitAndRepeatedRoots) {
  FolderLookup l;
  // "/a/" and "/a/./" have the identity of "/a", so the first spelling added stays and the order
  // of adding is kept.
  for (const char* p : {"", "/ssh:host/srv", "rel/dir", "/r/.git", "/r/.GIT/x", "/a", "/a/", "/b", "/a/./"})
    l.add(p);
  EXPECT_EQ(l.roots, (std::vector<std::string>{"/a", "/b"}));
}

TEST(FolderLookupMatch, ASymlinkedPathToAnOpenProjectMatchesIt) {
  support::GitRepo repo;
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  LookupRig r;
  std::string project = r.link("project", repo.Dir());  // the project as the window knows it
  std::string other = r.link("other", repo.Dir());
  FolderLookup l;
  l.add(project);
  // The two links differ as text, so only their common physical place can join them. The answer
  // has to be the root's own spelling, not the repository's real path, or the window would see a
  // second project.
  auto got = l.resolve(other);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->folder, project);
  EXPECT_TRUE(got->repository);
  // The known path itself matches by text before anything is resolved again.
  FolderLookup l2;
  // A fresh lookup is needed because physical has to start empty: still empty after the match, it
  // proves that the text comparison alone was enough.
  l2.add(project);
  auto same = l2.matchFolder(FolderResolution{project, false});
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->folder, project);
  EXPECT_TRUE(l2.physical.empty());
}

TEST(FolderLookupMatch, ErrorsRemoteAndUnknownFoldersPassThrough) {
  LookupRig r;
  std::string a = r.folder("a");
  FolderLookup l;
  l.add(r.folder("known"));
  // The error has to come back with its message unchanged, so a caller can report the refusal as
  // resolution gave it.
  auto err = l.matchFolder(base::Fail("choose a folder"));
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error().Message(), "choose a folder");
  auto remote = l.matchFolder(FolderResolution{"/ssh:h/srv", true});
  EXPECT_EQ(remote->folder, "/ssh:h/srv");
  // The folder "a" is a sibling of the known root, with no link between them, so both its path and
  // its repository flag have to survive the matching.
  auto unknown = l.matchFolder(FolderResolution{a, true});
  EXPECT_EQ(*unknown, (FolderResolution{a, true}));
}

TEST(FolderLookupMatch, RootsWhoseDocumentsDisagreeMatchByTextOnly) {
  LookupRig r;
  std::string one = r.folder("one");
  std::string two = r.folder("two");
  std::string root = r.link("root", one);
  struct Case {
    const char* name;
    std::vector<std::string> diskRoots;
    bool physicalMatch;
  };
  // The root is a link to "one". A document that recorded "two" contradicts what the link shows
  // now, so the physical match is given up and resolving "one" yields "one" itself. With "one" and
  // "two" both recorded there is no single place to use either.
  const Case cases[] = {
      {"no documents", {}, true},
      {"documents agree", {one, one}, true},
      {"documents recorded another place", {two}, false},
      {"documents disagree", {one, two}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FolderLookup l;
    l.add(root);
    for (size_t i = 0; i < c.diskRoots.size(); ++i) {
      // Each record gets its own name, f0 then f1, so the two-entry rows are two documents and not
      // one noted twice.
      std::string doc = root + "/f" + std::to_string(i);
      l.noteDocument(root, doc, "", c.diskRoots[i], false);
    }
    l.finishFiles();
    auto got = l.resolve(one);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(got->folder, c.physicalMatch ? root : one);
    // Text still matches.
    EXPECT_EQ(l.matchFolder(FolderResolution{root, false})->folder, root);
  }
}

TEST(FolderLookupFiles, UnsavedDocumentsComeFirst) {
  FolderLookup l;
  l.noteDocument("/r", "/r/saved1", "", "", false);
  l.noteDocument("/r", "/r/unsaved", "", "", true);
  l.noteDocument("/r", "/r/saved2", "", "", false);
  l.noteDocument("/r", "/ssh:h/x", "", "", true);  // remote documents are not noted
  l.finishFiles();
  // The unsaved document moves ahead of the saved ones, which keep the order they were noted in.
  // The remote one is left out although it is unsaved.
  EXPECT_EQ(l.files, (std::vector<std::string>{"/r/unsaved", "/r/saved1", "/r/saved2"}));
}

TEST(FolderLookupRebase, LaunchPathsMapOntoKnownDocumentsAndRoots) {
  LookupRig r;
  std::string real = r.folder("real");
  std::string inner = r.folder("real/inner");
  r.file("real/doc.txt");
  r.file("real/inner/deep.txt");
  r.file("real/plain.txt");
  std::string project = r.link("project", real);  // the project through a link
  std::string innerProject = r.link("inner-link", inner);
  std::string alias = r.link("alias", real);  // another way in
  struct Case {
    const char* name;
    std::string path;
    std::string want;
    bool changed;
  };
  // The changed flag is more than a text difference: doc.txt under the project maps onto itself
  // yet reports true because an open document was found, while plain.txt reports false. A missing
  // file can still be mapped when its parent resolves. For alias/inner/deep.txt, both "real" and
  // "real/inner" contain the physical path; the longer one gives inner-link/deep.txt rather than
  // project/inner/deep.txt.
  const Case cases[] = {
      {"a document open under another path", alias + "/doc.txt", project + "/doc.txt", true},
      {"the document's own path, found physically", project + "/doc.txt", project + "/doc.txt", true},
      {"inside a root through a link", alias + "/plain.txt", project + "/plain.txt", true},
      {"a missing file inside a root", alias + "/new.txt", project + "/new.txt", true},
      {"the longer physical root wins", alias + "/inner/deep.txt", innerProject + "/deep.txt", true},
      {"inside a root, mapping onto itself", project + "/plain.txt", project + "/plain.txt", false},
      {"outside every root", r.file("elsewhere/x.txt"), r.path("elsewhere/x.txt"), false},
      {"relative", "real/doc.txt", "real/doc.txt", false},
      {"remote", "/ssh:h/srv/doc.txt", "/ssh:h/srv/doc.txt", false},
      {"a missing parent", r.path("nowhere/x.txt"), r.path("nowhere/x.txt"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FolderLookup l;
    l.add(project);
    // The inner root is added last, so its win in the nested row cannot come from being first in
    // the list.
    l.add(innerProject);
    l.noteDocument(project, project + "/doc.txt", "", "", false);
    l.finishFiles();
    auto [path, changed] = l.rebase(c.path);
    EXPECT_EQ(path, c.want);
    EXPECT_EQ(changed, c.changed);
  }
}

TEST(FolderLookupRebase, ADocumentsRecordedPhysicalPathDecides) {
  LookupRig r;
  std::string a = r.file("a/f.txt");
  std::string b = r.file("b/f.txt");
  FolderLookup l;
  // The document was opened as /…/shown/f.txt while that resolved to a/f.txt.
  l.noteDocument(r.path("shown"), r.path("shown/f.txt"), a, "", true);
  l.finishFiles();
  // Nothing exists on disk at shown/f.txt, so only the recorded physical path can lead from
  // a/f.txt to it. The file b/f.txt shares the name but not the place, and comes back untouched.
  EXPECT_EQ(l.rebase(a), (std::pair<std::string, bool>{r.path("shown/f.txt"), true}));
  EXPECT_EQ(l.rebase(b), (std::pair<std::string, bool>{b, false}));
}

TEST(FolderLookupState, StoredRootsAreReadOnceAndOnlyWhenNeeded) {
  LookupRig r;
  std::string stored = r.folder("stored");
  std::string alias = r.link("alias", stored);
  std::string state = r.folder("state");
  ASSERT_TRUE(base::WriteFileAtomic(state + "/settings.json", "{}"));
  // The raw string is broken to splice in the real folder, giving a project order with the one
  // entry root/stored.
  ASSERT_TRUE(base::WriteFileAtomic(state + "/state.json",
                                    R"({"pelkoProjectOrder": [")" + stored + R"("], "recent": []})"));
  FolderLookup l;
  // The lookup is given the settings file, but the roots come from state.json beside it;
  // settings.json holds an empty object here.
  l.stateFile = state + "/settings.json";
  // No root has been added, so the alias can match only after the stored roots are read, which
  // resolve has to do by itself.
  auto got = l.resolve(alias);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->folder, stored);
  // The emptied path shows that the read has been used up, so the later loadState call has no file
  // left to read.
  EXPECT_TRUE(l.stateFile.empty());
  EXPECT_EQ(l.roots, std::vector<std::string>{stored});
  l.loadState();  // a second read adds nothing
  EXPECT_EQ(l.roots, std::vector<std::string>{stored});
}

}  // namespace
}  // namespace pelko
