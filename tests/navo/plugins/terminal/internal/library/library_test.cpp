// Finding the libghostty-vt file: manifest look-up, the order of folders, the cache copy's
// digest check and the messages when nothing is found.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/crypto.h"
#include "base/path.h"
#include "navo/plugins/terminal/internal/library/library.h"
#include "support/temp_dir.h"

namespace navo::plugins::terminal::library {
namespace {

void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

// Clears NAVO_GHOSTTY_VT for the test and puts the old value back.
class Env : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* v = std::getenv("NAVO_GHOSTTY_VT");
    if (v != nullptr) old_ = v;
    SetEnv("NAVO_GHOSTTY_VT", "");
  }
  void TearDown() override { SetEnv("NAVO_GHOSTTY_VT", old_.c_str()); }
  std::string old_;
};

const std::string kContent = "pretend library build";

std::string Manifest(std::string_view platform, std::string_view name, std::string_view digest) {
  return fmt::format(R"({{"libraries":[{{"name":"other","files":{{}}}},
      {{"name":"libghostty-vt","source":"abc","files":{{"{}":{{"name":"{}","url":"https://x/y","sha256":"{}"}}}}}}]}})",
                     platform, name, digest);
}

TEST(Library, ThisBuildsPlatformKey) {
#if defined(_WIN32)
  EXPECT_EQ(PlatformKey(), "windows-amd64");
#else
  EXPECT_EQ(PlatformKey(), "linux-amd64");
#endif
}

TEST(Library, ManifestLookUp) {
  auto f = library(Manifest("linux-amd64", "libghostty-vt.so", "ab"), "linux-amd64");
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ(f->Name, "libghostty-vt.so");
  EXPECT_EQ(f->URL, "https://x/y");
  EXPECT_EQ(f->SHA256, "ab");
  auto none = library(Manifest("darwin-arm64", "x.dylib", "ab"), "linux-amd64");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "terminal: libghostty-vt has no build for linux-amd64");
  EXPECT_FALSE(library("{not json", "linux-amd64"));
}

TEST(Library, CachePathIsNamedByTheDigest) {
  NativeFile f{"libghostty-vt.so", "", "0123"};
  EXPECT_EQ(cachePath("/c", f), base::filepath::Join({"/c", "navo", "natives", "0123", "libghostty-vt.so"}));
}

TEST_F(Env, EnvironmentVariableWinsUnchecked) {
  SetEnv("NAVO_GHOSTTY_VT", "/nowhere/lib.so");
  Places p;
  p.Platform = "linux-amd64";
  auto r = Find("not even a manifest", p);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "/nowhere/lib.so");
}

TEST_F(Env, FoldersInOrderAndTheCacheDigestChecked) {
  support::TempDir tmp;
  std::string digest = base::Sha256Hex(kContent);
  std::string manifest = Manifest("linux-amd64", "libghostty-vt.so", digest);
  NativeFile file{"libghostty-vt.so", "", digest};
  std::string res = tmp.Join("res"), exe = tmp.Join("exe"), cache = tmp.Join("cache");
  auto places = [&] {
    Places p;
    p.Platform = "linux-amd64";
    p.Resources = res;
    p.Executable = exe;
    p.CacheRoot = cache;
    return p;
  };

  // Nothing anywhere: the fetch step's message.
  auto r = Find(manifest, places());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "terminal: bundled libghostty-vt.so is missing; restore it from the Pelko Code distribution");
  Places packaged = places();
  packaged.Packaged = true;
  r = Find(manifest, packaged);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "terminal: libghostty-vt.so is missing from the app: build it with navo build");
  Places nocache = places();
  nocache.CacheRoot = base::Fail("neither $XDG_CACHE_HOME nor $HOME are defined");
  r = Find(manifest, nocache);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "neither $XDG_CACHE_HOME nor $HOME are defined");

  // A cache copy that is not the manifest's build is refused; the right build is used.
  std::string cached = cachePath(cache, file);
  tmp.Write(base::filepath::ToSlash(*base::filepath::Rel(tmp.Path(), cached)), "tampered");
  r = Find(manifest, places());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), fmt::format("terminal: {} does not match the digest of its build", cached));
  tmp.Write(base::filepath::ToSlash(*base::filepath::Rel(tmp.Path(), cached)), kContent);
  r = Find(manifest, places());
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*r, cached);

  // The executable's copy comes before the cache, the resources copy before both; neither is
  // checked against the digest.
  std::string atExe = tmp.Write("exe/libghostty-vt.so", "any build");
  r = Find(manifest, places());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, atExe);
  std::string atRes = tmp.Write("res/libghostty-vt.so", "any build");
  r = Find(manifest, places());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, atRes);
}

}  // namespace
}  // namespace navo::plugins::terminal::library
