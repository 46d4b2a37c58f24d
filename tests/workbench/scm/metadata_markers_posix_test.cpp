// The marker paths a repository's metadata poll watches, on POSIX paths.
#include <gtest/gtest.h>

#include "workbench/scm/metadata.h"

namespace pelko {
namespace {

TEST(MetadataMarkers, Table) {
  struct Case {
    std::string watched, root;
    std::vector<std::string> want;
  };
  std::vector<Case> cases = {
      {"/r", "/r", {"/r/.git"}},
      {"/r/a/b", "/r", {"/r/a/b/.git", "/r/a/.git", "/r/.git"}},
      {"/r/a/", "/r/", {"/r/a/.git", "/r/.git"}},
      {"/x/y", "/r", {"/x/y/.git", "/x/.git", "/.git"}},  // the root is never met
  };
  for (const auto& tc : cases) EXPECT_EQ(metadataMarkers(tc.watched, tc.root), tc.want) << tc.watched;
}

}  // namespace
}  // namespace pelko
