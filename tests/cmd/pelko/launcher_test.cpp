// The `pelko` launcher on its own, without a display: this test process owns a state folder
// through the real single-instance server, and the built launcher hands its start over to it.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "base/file.h"
#include "base/process.h"
#include "instance/instance.h"
#include "run_pelko.h"
#include "support/temp_dir.h"

namespace {

using pelko::testing::RunPelko;

// Relative paths and the goto position are read against the launcher's working folder and reach
// the owner as absolute paths, in order (the goto file last), with the position on its own path.
TEST(PelkoLauncher, HandsPathsPositionAndWorkingFolderToTheOwner) {
  support::TempDir dir("launcher-*");
  std::string root = support::RealPath(dir.Path());
  ASSERT_TRUE(base::MakeDirAll(root + "/sub", 0700));
  auto owner = instance::Acquire(root + "/state", {}, std::nullopt);
  ASSERT_TRUE(owner.has_value()) << owner.error().Message();
  ASSERT_TRUE(owner->server);

  auto r = RunPelko({"-state", root + "/state", "-goto", "b.txt:7:3", "a.txt", "sub", "-x"}, root + "/sub");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  auto got = owner->server->Next();
  ASSERT_TRUE(got.has_value());
  instance::Request want{{root + "/sub/a.txt", root + "/sub/sub", root + "/sub/b.txt"},
                         instance::Position{root + "/sub/b.txt", 7, 3}};
  EXPECT_EQ(*got, want);

  // No paths: an empty launch, which raises the owner's front window.
  r = RunPelko({"-state", root + "/state"}, root);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  got = owner->server->Next();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, instance::Request{});
}

// An owner that refuses the launch (its queue is full) makes the launcher exit 1 with the
// refusal on one dated log line.
TEST(PelkoLauncher, ReportsTheOwnersRefusal) {
  support::TempDir dir("launcher-*");
  std::string root = support::RealPath(dir.Path());
  auto owner = instance::Acquire(root + "/state", {}, std::nullopt);
  ASSERT_TRUE(owner.has_value()) << owner.error().Message();
  ASSERT_TRUE(owner->server);
  // The owner's queue holds 32 launches; nothing takes them here.
  for (int i = 0; i < 32; i++) {
    auto sent = instance::ForwardToOwner(root + "/state", {root + "/queued.txt"}, std::nullopt);
    ASSERT_TRUE(sent.has_value()) << sent.error().Message();
    ASSERT_TRUE(*sent);
  }

  auto r = RunPelko({"-state", root + "/state", "refused.txt"}, root);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(std::regex_match(r.err, std::regex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                                                 "existing PELKO process did not accept launch: "
                                                 "PELKO launch queue is full\n")))
      << r.err;
  for (int i = 0; i < 32; i++) {
    auto got = owner->server->Next();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->Paths, std::vector<std::string>{root + "/queued.txt"});
  }
}

#ifdef PELKO_LAUNCHER_STATIC
// The launcher is linked statically: the system starts it without a program interpreter (the
// dynamic loader), so a forwarded start loads no shared library.
TEST(PelkoLauncher, StartsWithoutTheDynamicLoader) {
  auto bytes = base::ReadFile(PELKO_EXE);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().Message();
  ASSERT_GE(bytes->size(), sizeof(Elf64_Ehdr));
  Elf64_Ehdr eh;
  std::memcpy(&eh, bytes->data(), sizeof eh);
  ASSERT_EQ(std::memcmp(eh.e_ident, ELFMAG, SELFMAG), 0);
  ASSERT_EQ(eh.e_ident[EI_CLASS], ELFCLASS64);
  ASSERT_EQ(eh.e_phentsize, sizeof(Elf64_Phdr));
  ASSERT_LE(eh.e_phoff + eh.e_phnum * sizeof(Elf64_Phdr), bytes->size());
  int loads = 0;
  for (int i = 0; i < eh.e_phnum; i++) {
    Elf64_Phdr ph;
    std::memcpy(&ph, bytes->data() + eh.e_phoff + i * sizeof ph, sizeof ph);
    EXPECT_NE(ph.p_type, PT_INTERP) << "the launcher names a program interpreter";
    loads += ph.p_type == PT_LOAD;
  }
  EXPECT_GT(loads, 0);
  // Position-independent (static-pie): the system still places it at a random address.
  EXPECT_EQ(eh.e_type, ET_DYN);
}
#endif

}  // namespace
