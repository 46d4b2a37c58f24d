// Helpers the document tests share (one translation unit may hold several of them).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "oskel/editor/document.h"
#include "support/temp_dir.h"

namespace oskel::editor::doctest {

inline std::string errorOf(const base::Status& s) { return s ? "" : s.error().Message(); }
template <typename T>
std::string errorOf(const base::Result<T>& r) {
  return r ? "" : r.error().Message();
}

// The disk check as the workbench runs it: ReadDisk of the document's own root and path, then
// ObserveDisk with its result.
inline base::Status checkDisk(Document& d, bool force = false) {
  auto data = ReadDisk(d.state().Root, d.Path(), d.DiskPath());
  if (!data) return d.ObserveDisk("", data.error(), force);
  return d.ObserveDisk(*data, std::nullopt, force);
}

// A whole save: prepare, write with the caller's Saving flag around it, record.
inline base::Status saveDocument(Document& d) {
  auto req = d.PrepareSave();
  if (!req) return base::Fail(req.error());
  d.state().Saving = true;
  base::Status st = WriteSave(*req);
  d.state().Saving = false;
  if (st) d.Saved(*req);
  return st;
}

// Fills a workspace folder with a file of each kind that opening refuses or takes at its limits:
// "ok.txt" holding okText, the Git metadata file "sub/.GIT/config", "escape" (a link to the folder
// outside, which holds "secret.txt"), "link.txt" (a link to ok.txt), the named pipe "pipe",
// "exact.txt" of kMaxDocumentBytes and "over.txt" one byte longer, and two 9,000-byte files with a
// NUL byte at offset 7,999 ("nul7999.txt", within the sniffed head) and 8,000 ("nul8000.txt").
inline void writeOpenCases(support::TempDir& dir, support::TempDir& outside, const std::string& okText) {
  const std::string root = support::RealPath(dir.Path());
  dir.Write("ok.txt", okText);
  dir.Write("sub/.GIT/config", "x");
  outside.Write("secret.txt", "s");
  ASSERT_EQ(::symlink(outside.Path().c_str(), (root + "/escape").c_str()), 0);
  ASSERT_EQ(::symlink("ok.txt", (root + "/link.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo((root + "/pipe").c_str(), 0600), 0);
  dir.Write("exact.txt", std::string(kMaxDocumentBytes, 'x'));
  dir.Write("over.txt", std::string(kMaxDocumentBytes + 1, 'x'));
  std::string nul7999(9000, 'a'), nul8000(9000, 'a');
  nul7999[7999] = '\0';
  nul8000[8000] = '\0';
  dir.Write("nul7999.txt", nul7999);
  dir.Write("nul8000.txt", nul8000);
}

// Types ASCII text at the view's caret the way the text area does: it writes the shared buffer, its selection
// is adopted into the view, and the next frame observes the change.
inline void typeAt(Document& d, std::string_view text) {
  int64_t caret = d.view().sel.caret;
  d.Buffer()->Replace(caret, caret, text);
  int64_t after = caret + static_cast<int64_t>(text.size());
  d.view().sel = Sel{after, after};
  d.core().observe();
}

}  // namespace oskel::editor::doctest
