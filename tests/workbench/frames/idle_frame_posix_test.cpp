// The idle frame of a window group: eight windows, one project each, hosted in one frame, the
// front one showing a highlighted 2,000-line document. Nothing changes between its frames, so each
// builds, lays out and paints the same again; what that allocates on the UI thread is counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "group_fixture.h"
#include "input/input_harness.h"
#include "support/alloc_count.h"
#include "support/wait.h"

namespace pelko {
namespace {

namespace ui = navo::ui;
using testing::FrameRig;

// The heap allocations of one idle frame at most (4 with two spare), all of them the explorer's
// list copying its one row's key (the file's path) where it reads the keys of its rows; the folder
// listing, the row's label, its drop targets, drag payload and context menu allocate none. A new
// allocation on the idle path, in the chrome, the shortcuts, the window state, the tree widget or
// the text painter, fails here.
constexpr uint64_t kIdleFrameAllocations = 6;

constexpr int kLines = 2000;

TEST(IdleFrame, EightWindowsWithADocumentAllocateAtMostTheBound) {
  FrameRig r;
  std::vector<std::string> projects;
  for (int i = 0; i < 8; ++i) projects.push_back(r.folder("project-" + std::to_string(i)));
  Application& front = r.hosted({projects[0]});
  // The first window's frame hosts the others as its tabs.
  for (int i = 1; i < 8; ++i) {
    Application& w = r.make();
    w.addProject(projects[static_cast<size_t>(i)]);
    w.frames().setNativeHostID(front.frames().nativeFrameID());
    r.group->createNativeWindow(w);
  }
  r.group->layoutReady = true;
  ASSERT_EQ(r.group->windows.size(), 8u);
  ASSERT_EQ(r.group->frames.size(), 1u);

  std::string text;
  for (int i = 0; i < kLines; ++i) {
    text += "    const value" + std::to_string(i) + " = compute(input, " + std::to_string(i * 7 % 97) +
            ");  // step\n";
  }
  const std::string file = projects[0] + "/main.ts";
  ASSERT_TRUE(base::WriteFileAtomic(file, text));
  FolderWorkspace& ws = front.columns().openFolder(projects[0]);
  auto doc = front.columns().openFile(ws, file);
  ASSERT_TRUE(doc.has_value());
  ASSERT_NE((*doc)->core().hl, nullptr);

  ui::testing::InputHarness h{[&](ui::Context& c) { front.view(c); }};
  h.host.sz = {1280, 820, 1};
  auto frame = [&] {
    r.queue.Drain();
    front.drainPosts();
    h.advance(16);
    h.frame();
  };
  // The highlighter's tokens for the lines in view come from its thread: frames run until they
  // are there, then a few more for the follow-ups.
  ASSERT_TRUE(support::WaitFor([&] {
    frame();
    const oskel::editor::Document& d = **doc;
    return d.core().hl->Covers(d.Version(), kLines + 1, 0, 40);
  }));
  for (int i = 0; i < 6; ++i) frame();
  ASSERT_EQ(front.activeDocument(), doc->get());

  // Work that lands from the window's threads now and then (a listing, a poll's answer) may
  // allocate during a batch; the idle frame itself is the fewest a batch of ten needs.
  uint64_t allocations = UINT64_MAX;
  for (int batch = 0; batch < 3; ++batch) {
    allocations = std::min(allocations, support::AllocationsIn([&] {
                             for (int i = 0; i < 10; ++i) {
                               h.frame();
                               // The recording host's lists are the harness's, not the window's: emptied,
                               // storage kept.
                               h.host.repaintTimers.clear();
                               h.host.afterTimers.clear();
                               h.host.cursors.clear();
                             }
                           }));
  }
  std::fprintf(stderr, "idle frame of 8 windows: %.1f allocations\n",
               static_cast<double>(allocations) / 10.0);
  EXPECT_LE(allocations, 10u * kIdleFrameAllocations);
  // The frames still show the document in front.
  EXPECT_EQ(front.activeDocument(), doc->get());
}

}  // namespace
}  // namespace pelko
