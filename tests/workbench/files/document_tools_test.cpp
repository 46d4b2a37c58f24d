// The document toolbar's elements by column width and document kind.
#include <gtest/gtest.h>

#include "workbench/files/files.h"

namespace pelko {
namespace {

// The widths close in on the 300 threshold from both sides: 299.9 still gives the short list,
// while 300 itself gets Find, Comment and Replace. The preview entry follows the extension in
// either case (.SVG, .Markdown) at both widths.
TEST(DocumentToolbar, NarrowColumnsKeepOnlyTheMenuToggleAndSave) {
  struct Case {
    float width;
    std::string path;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {299, "/r/a.txt", {"⋯", "Save"}},
      {0, "/r/README.md", {"⋯", "Markdown preview", "Save"}},
      {299.9f, "/r/logo.SVG", {"⋯", "SVG preview", "Save"}},
      {300, "/r/a.txt", {"⋯", "Find", "Comment", "Replace", "Save"}},
      {800, "/r/notes.Markdown", {"⋯", "Find", "Comment", "Replace", "Markdown preview", "Save"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(documentToolbarItems(c.width, c.path), c.want) << c.width << " " << c.path;
}

}  // namespace
}  // namespace pelko
