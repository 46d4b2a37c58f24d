// The self test's pieces that run on Windows before its window does: the menu bar reader on a real
// user32 menu bar, the demo agent's folder check over two spellings of one folder, and the
// PowerShell script written byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "base/wide.h"
#include "support/source_dir.h"
#include "support/temp_dir.h"
#include "workbench/selftest/demo.h"
#include "workbench/selftest/demo_agent.h"
#include "workbench/selftest/native_checks.h"
#include "workbench/selftest/shell_dialect.h"

// Last: its macros (RGB, near, …) would break the toolkit's headers above.
#include <windows.h>

namespace pelko {
namespace {

using Strings = std::vector<std::string>;

// A hidden window of this thread with a menu bar of the given item texts (none: no
// menu bar at all); destroyed with the object.
class MenuWindow {
 public:
  explicit MenuWindow(const std::vector<std::wstring>& items, bool withBar = true) {
    static const wchar_t* kClass = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = ::DefWindowProcW;
      wc.hInstance = ::GetModuleHandleW(nullptr);
      wc.lpszClassName = L"PelkoSelfTestMenuWindow";
      ::RegisterClassW(&wc);
      return wc.lpszClassName;
    }();
    // A message-only window: it needs no desktop to show on (the test may run where Wine's desktop
    // has no display), and a menu bar is set and read all the same.
    hwnd_ = ::CreateWindowExW(0, kClass, L"menu", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, HWND_MESSAGE, nullptr,
                              ::GetModuleHandleW(nullptr), nullptr);
    if (hwnd_ == nullptr) error_ = ::GetLastError();
    if (hwnd_ == nullptr || !withBar) return;
    HMENU bar = ::CreateMenu();
    UINT id = 100;
    for (const std::wstring& item : items) ::AppendMenuW(bar, MF_STRING, id++, item.c_str());
    ::SetMenu(hwnd_, bar);  // the window owns the bar from here on
  }
  ~MenuWindow() {
    if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
  }
  MenuWindow(const MenuWindow&) = delete;
  MenuWindow& operator=(const MenuWindow&) = delete;
  uintptr_t handle() const { return reinterpret_cast<uintptr_t>(hwnd_); }
  // GetLastError after the window's creation, when it failed.
  unsigned long error() const { return error_; }

 private:
  HWND hwnd_ = nullptr;
  unsigned long error_ = 0;
};

TEST(SelfTestWindows, MenuBarLabelsOnAUser32MenuBar) {
  MenuWindow w({L"&File", L"&Edit", L"S&election", L"&View", L"&Go", L"&Git", L"&Help"});
  ASSERT_NE(w.handle(), 0u) << w.error();
  // "&" marks the access key; the label is the text without it.
  EXPECT_TRUE(menuBarHoldsLabels(w.handle(), menuGroupLabels()));
  EXPECT_TRUE(menuBarHoldsLabels(w.handle(), {"File"}));
  EXPECT_FALSE(menuBarHoldsLabels(w.handle(), {"&File"}));
  EXPECT_FALSE(menuBarHoldsLabels(w.handle(), {"File", "Terminal"}));
  // An empty list holds once a bar exists.
  EXPECT_TRUE(menuBarHoldsLabels(w.handle(), {}));
}

TEST(SelfTestWindows, MenuBarLabelsInAnotherLanguage) {
  MenuWindow w({L"\u30d5\u30a1\u30a4\u30eb(&F)", L"\u7de8\u96c6(&E)"});
  ASSERT_NE(w.handle(), 0u) << w.error();
  EXPECT_TRUE(menuBarHoldsLabels(
      w.handle(), {"\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab(F)", "\xe7\xb7\xa8\xe9\x9b\x86(E)"}));
}

TEST(SelfTestWindows, NoMenuBarOrMoreThanThirtyTwoItemsIsNone) {
  MenuWindow bare({}, false);
  ASSERT_NE(bare.handle(), 0u) << bare.error();
  EXPECT_FALSE(menuBarHoldsLabels(bare.handle(), {}));
  EXPECT_FALSE(menuBarHoldsLabels(0, {}));
  std::vector<std::wstring> many = {L"&File"};
  for (int i = 1; i < 32; ++i) many.push_back(L"Item " + std::to_wstring(i));
  MenuWindow full(many);
  EXPECT_TRUE(menuBarHoldsLabels(full.handle(), {"File"}));  // 32 items: still a menu bar
  many.push_back(L"Item 32");
  MenuWindow over(many);
  EXPECT_FALSE(menuBarHoldsLabels(over.handle(), {"File"}));  // 33 items: not one
}

TEST(SelfTestWindows, DemoFolderCheckAcceptsTwoSpellingsOfOneFolder) {
  support::TempDir dir("demo-folder-*");
  const std::string wt = dir.Join("worktrees");
  ASSERT_TRUE(base::MakeDirAll(wt + "/a"));
  ASSERT_TRUE(base::MakeDirAll(wt + "/b"));
  const std::string a = base::filepath::Join(wt, "a");
  // Forward slashes and another letter case name the same folder on Windows.
  std::string other = base::ReplaceAll(a, "\\", "/");
  for (char& ch : other) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_NE(other, a);
  EXPECT_TRUE(validateDemoWorkingDirectory(other, a)) << other << " " << a;
  EXPECT_TRUE(validateDemoWorkingDirectory(a + "\\", other));
  auto wrong = validateDemoWorkingDirectory(base::filepath::Join(wt, "b"), a);
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().Message().starts_with("demo agent started in wrong directory: current="))
      << wrong.error().Message();
  auto missing = validateDemoWorkingDirectory(a + "\\nope", a);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("demo working directory: ")) << missing.error().Message();
}

TEST(SelfTestWindows, ThePowerShellScriptIsWrittenByteForByte) {
  support::TempDir state("demo-ps1-*");
  auto line = demoVariantCommand(state.Path(), "C:\\s\\worktrees\\w", "A", ShellDialect::host());
  ASSERT_TRUE(line) << line.error().Message();
  ASSERT_EQ(line->size(), 11u);
  const std::string script = base::filepath::Join({state.Path(), "helpers", "demo-agent.ps1"});
  EXPECT_EQ((*line)[0], "powershell.exe");
  EXPECT_EQ((*line)[6], script);
  auto written = base::ReadFile(script);
  ASSERT_TRUE(written) << written.error().Message();
  // No line end rewritten on the way: the bytes compiled in, which are the source file's.
  EXPECT_EQ(*written, demoScript(ShellDialect::powerShell()));
  auto original = base::ReadFile(support::SourceDir() + "/src/workbench/selftest/demo-agent.ps1");
  ASSERT_TRUE(original) << original.error().Message();
  EXPECT_EQ(*written, *original);
}

}  // namespace
}  // namespace pelko
