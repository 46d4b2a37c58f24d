// The window's "install the pelko command" and "uninstall" commands on Windows, run as the window's
// jobs, with the user's PATH (HKCU\Environment "Path") read back from the registry.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "base/process.h"
#include "base/strings.h"
#include "base/userdirs.h"
#include "base/wide.h"
#include "navo/queue.h"
#include "support/temp_dir.h"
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

// The type of HKCU\Environment "Path" (REG_SZ, REG_EXPAND_SZ, ...); 0 when there is none.
DWORD ReadUserPathType() {
  DWORD type = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, L"Environment", L"Path", RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr,
                     nullptr) != ERROR_SUCCESS)
    return 0;
  return type;
}

// HKCU\Environment "Path" written as a number, a value no program should leave there.
void WriteUserPathNumber(DWORD n) {
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, L"Environment", L"Path", REG_DWORD, &n, sizeof n),
            ERROR_SUCCESS);
}

std::optional<DWORD> ReadUserPathNumber() {
  DWORD n = 0, size = sizeof n;
  if (::RegGetValueW(HKEY_CURRENT_USER, L"Environment", L"Path", RRF_RT_REG_DWORD, nullptr, &n, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return n;
}

// The user's PATH value is put back whatever the test does.
struct Keep {
  std::optional<std::wstring> saved = ReadUserPath();
  ~Keep() { WriteUserPath(saved); }
};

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
// with no receipt says so and changes nothing. (The registry edit, from a PELKO.exe, is tested
// below.)
TEST(CommandLineLauncherWindows, RefusesAnotherProgramAndChangesNothing) {
  Keep keep;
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

// ---- the commands run from a program named PELKO.exe ---------------------------------------------
//
// The installer takes only a program named PELKO.exe, so the test program copies itself under that
// name into a folder of a temporary tree and runs the copy as a child, with %AppData% (where the
// receipt goes) inside the same tree. The child runs the window's commands named in
// PELKO_CLI_ACTIONS and prints each outcome; the parent reads the user's PATH and the receipt
// back between the runs.

// The child: runs each action of PELKO_CLI_ACTIONS ("install", "uninstall", comma-separated) as
// the window's job and prints "status: ", the status line, " failures: " and the count.
TEST(CommandLineLauncherWindowsChild, Run) {
  std::optional<std::string> actions = base::GetEnv("PELKO_CLI_ACTIONS");
  if (!actions) GTEST_SKIP() << "runs only as the launcher tests' child";
  Application app;
  for (std::string_view action : base::Split(*actions, ",")) {
    if (action == "install") {
      app.installCLI();
    } else {
      ASSERT_EQ(action, "uninstall");
      app.uninstallCLI();
    }
    finishJob(app);
    std::printf("status: %s failures: %zu\n", app.status().c_str(), static_cast<size_t>(app.failures()));
  }
  std::fflush(stdout);
}

struct PelkoCopy {
  support::TempDir tmp;
  std::string exe;
  std::string dir;
  std::string appdata = tmp.Join("AppData");
  std::string receipt = base::filepath::Join(appdata, "Pelko Code/cli-command.json");

  // The test program copied to `folder`/PELKO.exe inside the temporary tree.
  explicit PelkoCopy(std::string_view folder = "Pelko App") {
    static const std::string self = base::ReadFile(base::ExecutablePath().value()).value();
    exe = tmp.Write(std::string(folder) + "/PELKO.exe", self);
    dir = base::filepath::Dir(exe);
    EXPECT_TRUE(base::MakeDirAll(appdata, 0700));
  }

  // Runs the copy with the actions; answers the lines it printed for them.
  std::vector<std::string> run(std::string_view actions) const {
    base::Command child;
    child.argv = {exe, "--gtest_filter=CommandLineLauncherWindowsChild.Run"};
    base::Env env = base::Environ();
    for (const char* key :
         {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"})
      base::EnvUnset(env, key);
    base::EnvSet(env, "PELKO_CLI_ACTIONS", actions);
    base::EnvSet(env, "AppData", appdata);
    child.env = env;
    child.timeout = std::chrono::minutes(2);
    auto r = base::Run(child);
    EXPECT_TRUE(r) << (r ? "" : r.error().Message());
    if (!r) return {};
    EXPECT_EQ(r->exit_code, 0) << r->out << r->err;
    std::vector<std::string> lines;
    for (std::string_view line : base::Split(r->out, "\n")) {
      while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.starts_with("status: ")) lines.emplace_back(line);
    }
    return lines;
  }
};

std::string Outcome(std::string_view status, int failures) {
  return "status: " + std::string(status) + " failures: " + std::to_string(failures);
}

// Install puts the program's folder after the user's entries and writes a receipt that says it
// added it; uninstall takes exactly that entry off again, keeps the value's type and removes the
// receipt; a second uninstall finds nothing to undo.
TEST(CommandLineLauncherWindows, InstallsItsFolderAndUninstallTakesOnlyThatOff) {
  Keep keep;
  PelkoCopy pelko;
  WriteUserPath(std::wstring(L"C:\\Tools;%USERPROFILE%\\bin"));

  EXPECT_EQ(pelko.run("install"),
            std::vector<std::string>{
                Outcome("pelko command installed: " + pelko.dir + " · restart your terminal to use it", 0)});
  EXPECT_EQ(ReadUserPath(), base::Wide("C:\\Tools;%USERPROFILE%\\bin;" + pelko.dir));
  EXPECT_EQ(ReadUserPathType(), static_cast<DWORD>(REG_EXPAND_SZ));
  auto receipt = base::ParseJson(base::ReadFile(pelko.receipt).value());
  ASSERT_TRUE(receipt && receipt->is_object());
  EXPECT_EQ((*receipt)["Directory"], pelko.dir);
  EXPECT_EQ((*receipt)["Added"], true);

  EXPECT_EQ(pelko.run("uninstall,uninstall"),
            (std::vector<std::string>{
                Outcome("Removed the managed pelko command: " + pelko.dir + " · restart your terminal", 0),
                Outcome("No managed pelko command was installed", 0)}));
  EXPECT_EQ(ReadUserPath(), std::wstring(L"C:\\Tools;%USERPROFILE%\\bin"));
  EXPECT_EQ(ReadUserPathType(), static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_FALSE(base::Exists(pelko.receipt));
}

// The folder is already on the user's PATH (in another letter case, quoted): install changes
// nothing and records that it added nothing, so uninstall leaves the user's own entry in place.
TEST(CommandLineLauncherWindows, LeavesAnEntryTheUserMadeInPlace) {
  Keep keep;
  PelkoCopy pelko;
  const std::string mine = "\"" + base::ToUpperASCII(pelko.dir) + "\";C:\\Tools";
  WriteUserPath(base::Wide(mine));

  EXPECT_EQ(pelko.run("install,uninstall"),
            (std::vector<std::string>{
                Outcome("pelko command installed: " + pelko.dir + " · restart your terminal to use it", 0),
                Outcome("No managed pelko command was installed", 0)}));
  EXPECT_EQ(ReadUserPath(), base::Wide(mine));
  EXPECT_FALSE(base::Exists(pelko.receipt));
}

// Hostile targets: a receipt another program wrote, a folder where the receipt goes, a PATH value
// that is not a string, and a program folder whose name would split the PATH. Each command fails
// on the status line with the installer's message, counts one failure, and changes neither the
// PATH nor what lies at the receipt's place.
TEST(CommandLineLauncherWindows, RefusesHostileTargetsAndChangesNothing) {
  Keep keep;
  {
    SCOPED_TRACE("a receipt of another program");
    PelkoCopy pelko;
    WriteUserPath(std::wstring(L"C:\\Tools"));
    const std::string foreign = "{\"Mark\":\"someone else\",\"Directory\":\"C:\\\\Tools\",\"Added\":true}\n";
    ASSERT_TRUE(base::MakeDirAll(base::filepath::Dir(pelko.receipt), 0700));
    ASSERT_TRUE(base::WriteFile(pelko.receipt, foreign));
    EXPECT_EQ(pelko.run("install,uninstall"),
              (std::vector<std::string>{Outcome("Error: CLI receipt belongs to another program", 1),
                                        Outcome("Error: CLI receipt belongs to another program", 2)}));
    EXPECT_EQ(ReadUserPath(), std::wstring(L"C:\\Tools"));
    EXPECT_EQ(base::ReadFile(pelko.receipt).value_or(""), foreign);
  }
  {
    SCOPED_TRACE("a folder at the receipt's place");
    PelkoCopy pelko;
    WriteUserPath(std::wstring(L"C:\\Tools"));
    ASSERT_TRUE(base::MakeDirAll(base::filepath::Join(pelko.receipt, "kept"), 0700));
    EXPECT_EQ(pelko.run("install,uninstall"),
              (std::vector<std::string>{Outcome("Error: CLI receipt is not a regular PELKO file", 1),
                                        Outcome("Error: CLI receipt is not a regular PELKO file", 2)}));
    EXPECT_EQ(ReadUserPath(), std::wstring(L"C:\\Tools"));
    EXPECT_TRUE(base::Exists(base::filepath::Join(pelko.receipt, "kept")));
  }
  {
    SCOPED_TRACE("a PATH value that is a number");
    PelkoCopy pelko;
    WriteUserPathNumber(7);
    EXPECT_EQ(pelko.run("install"),
              std::vector<std::string>{
                  Outcome("Error: read registry value HKCU\\Environment\\Path: unexpected value type 4", 1)});
    EXPECT_EQ(ReadUserPathNumber(), std::optional<DWORD>(7));
    EXPECT_FALSE(base::Exists(pelko.receipt));
  }
  {
    SCOPED_TRACE("a program folder with a semicolon");
    PelkoCopy pelko("Pelko;App");
    WriteUserPath(std::wstring(L"C:\\Tools"));
    EXPECT_EQ(pelko.run("install"), std::vector<std::string>{Outcome(
                                        "Error: application directory cannot be represented in PATH", 1)});
    EXPECT_EQ(ReadUserPath(), std::wstring(L"C:\\Tools"));
    EXPECT_FALSE(base::Exists(pelko.receipt));
  }
}

}  // namespace
}  // namespace pelko
