/*
 * Runs InstallSystem and UninstallSystem against the current user's real PATH value in the
 * registry, and reads a missing key through UserPathStore. Results are checked with direct
 * registry calls, so a fault in the store cannot hide itself. KeepUserPath must be built before
 * the first write, since it saves the value on construction and puts it back on destruction. The
 * cases share one config folder and rely on each uninstall removing its receipt.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "base/wide.h"
#include "oskel/cli/cli.h"
#include "support/temp_dir.h"

namespace oskel::cli {
namespace {

using base::Wide;
using base::Narrow;

struct RawValue {
  std::string text;
  DWORD type = 0;
};

// HKCU\Environment "Path" read with the plain registry API, without expanding it.
std::optional<RawValue> ReadRaw() {
  DWORD type = 0, size = 0;
  // The first call passes no buffer and only yields the size in bytes; RRF_NOEXPAND keeps text
  // such as %USERPROFILE% as it is stored.
  LSTATUS rc = ::RegGetValueW(HKEY_CURRENT_USER, L"Environment", L"Path", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ |
                                  RRF_NOEXPAND, &type, nullptr, &size);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
  rc = ::RegGetValueW(HKEY_CURRENT_USER, L"Environment", L"Path", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                      &type, buf.data(), &size);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  // `size` now counts the bytes with the terminator: "C:\Tools" takes 18 bytes, so 9 characters
  // stay and the loop below drops the zero at the end.
  buf.resize(size / sizeof(wchar_t));
  while (!buf.empty() && buf.back() == L'\0') buf.pop_back();
  return RawValue{Narrow(buf), type};
}

// nullopt deletes the value. The function returns void because ASSERT needs that, and a failed
// ASSERT ends only this function, not the calling test.
void WriteRaw(const std::optional<RawValue>& v) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Environment", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (!v) {
    ::RegDeleteValueW(key, L"Path");
  } else {
    std::wstring w = Wide(v->text);
    ::RegSetValueExW(key, L"Path", 0, v->type, reinterpret_cast<const BYTE*>(w.c_str()),
                     static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
  }
  ::RegCloseKey(key);
}

// The user's real PATH value is put back whatever the test does.
struct KeepUserPath {
  std::optional<RawValue> saved = ReadRaw();
  // Runs also when an ASSERT leaves the test early.
  ~KeepUserPath() { WriteRaw(saved); }
};

TEST(CliWindows, RegistryInstallAndUninstall) {
  KeepUserPath keep;
  support::TempDir tmp;
  std::string exe = tmp.Write("Pelko App/PELKO.exe", "exe");
  std::string dir = base::filepath::Dir(exe);
  std::string config = tmp.Join("config/Pelko Code");

  struct Case {
    std::optional<RawValue> before;
    std::string after_install;
    DWORD type_after;
  };
  const std::vector<Case> cases = {
      {std::nullopt, dir, REG_EXPAND_SZ},
      {RawValue{"C:\\Tools;%USERPROFILE%\\bin", REG_EXPAND_SZ}, "C:\\Tools;%USERPROFILE%\\bin;" + dir, REG_EXPAND_SZ},
      {RawValue{"C:\\Tools", REG_SZ}, "C:\\Tools;" + dir, REG_SZ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before ? c.before->text : "(no value)");
    WriteRaw(c.before);
    auto in = InstallSystem(exe, config);
    ASSERT_TRUE(in) << in.error().Message();
    EXPECT_EQ(*in, dir);
    auto raw = ReadRaw();
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->text, c.after_install);
    EXPECT_EQ(raw->type, c.type_after);
    EXPECT_EQ((UserPathStore().Read()->Expand), c.type_after == REG_EXPAND_SZ);
    ASSERT_TRUE(base::Exists(base::filepath::Join(config, "cli-command.json")));

    auto out = UninstallSystem(config);
    ASSERT_TRUE(out) << out.error().Message();
    EXPECT_EQ(*out, std::vector<std::string>{dir});
    raw = ReadRaw();
    ASSERT_TRUE(raw);
    // Where there was no value before, uninstalling leaves an empty expandable one and does not
    // delete it.
    EXPECT_EQ(raw->text, c.before ? c.before->text : "");
    EXPECT_EQ(raw->type, c.type_after);
    EXPECT_FALSE(base::Exists(base::filepath::Join(config, "cli-command.json")));
  }
  // Without a receipt, uninstalling changes nothing and names no folder.
  auto none = UninstallSystem(config);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(CliWindows, MissingKeyReadsAsEmptyExpandable) {
  // The process ID keeps the key name apart from those of other test runs, so the key can be
  // expected to be missing.
  UserPathStore store("Software\\PelkoTest\\NoSuchKey-" + std::to_string(::GetCurrentProcessId()), false);
  auto v = store.Read();
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(*v, (PathValue{"", true}));
}

}  // namespace
}  // namespace oskel::cli
