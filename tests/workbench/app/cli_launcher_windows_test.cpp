// The window's "install the pelko command" and "uninstall" commands on Windows, run as the window's
// jobs, with the user's PATH (HKCU\Environment "Path") read back from the registry.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "base/userdirs.h"
#include "base/wide.h"
#include "navo/queue.h"
#include "support/wait.h"
#include "workbench/app/application.h"

// Last: its macros (RGB, near, …) would break the toolkit's headers above.
#include <windows.h>

namespace pelko {
namespace {

// HKCU\Environment "Path" as stored (not expanded); nullopt when there is none.
std::optional<std::wstring> ReadUserPath() {
  DWORD size = 0;
  const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  if (::RegGetValueW(HKEY_CURRENT_USER, L"Environment", L"Path", flags, nullptr, nullptr, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
  if (::RegGetValueW(HKEY_CURRENT_USER, L"Environment", L"Path", flags, nullptr, buf.data(), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  buf.resize(size / sizeof(wchar_t));
  while (!buf.empty() && buf.back() == L'\0') buf.pop_back();
  return buf;
}

void WriteUserPath(const std::optional<std::wstring>& v) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Environment", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
    return;
  if (!v) {
    ::RegDeleteValueW(key, L"Path");
  } else {
    ::RegSetValueExW(key, L"Path", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(v->c_str()),
                     static_cast<DWORD>((v->size() + 1) * sizeof(wchar_t)));
  }
  ::RegCloseKey(key);
}

// Waits for the window's job to end and runs what it queued for the main thread.
void finishJob(Application& app) {
  ASSERT_TRUE(support::WaitFor([&] {
    navo::mainLoop().drain();
    app.drainPosts();
    return !app.busy();
  }));
}

// The test program is not PELKO.exe: the window's install command refuses it on the status line,
// counts one failure and leaves the user's PATH and the receipt folder as they were; uninstalling
// with no receipt says so and changes nothing. (The registry edit itself, from a PELKO.exe, is
// tested with the installer.)
TEST(CommandLineLauncherWindows, RefusesAnotherProgramAndChangesNothing) {
  // The user's PATH value is put back whatever the test does.
  struct Keep {
    std::optional<std::wstring> saved = ReadUserPath();
    ~Keep() { WriteUserPath(saved); }
  } keep;
  WriteUserPath(std::wstring(L"C:\\Tools"));
  std::string receipt = base::filepath::Join(base::UserConfigDir().value(), "Pelko Code/cli-command.json");
  ASSERT_FALSE(base::Exists(receipt));

  Application app;
  app.installCLI();
  finishJob(app);
  EXPECT_EQ(app.status(), "Error: install the command from the official PELKO.exe distribution");
  EXPECT_EQ(app.failures(), 1u);
  EXPECT_EQ(ReadUserPath(), std::wstring(L"C:\\Tools"));
  EXPECT_FALSE(base::Exists(receipt));

  app.uninstallCLI();
  finishJob(app);
  EXPECT_EQ(app.status(), "No managed pelko command was installed");
  EXPECT_EQ(app.failures(), 1u);
  EXPECT_EQ(ReadUserPath(), std::wstring(L"C:\\Tools"));
}

}  // namespace
}  // namespace pelko
