// The user's PATH in the registry: HKCU\Environment (or another key), value "Path"; the installer
// against it with the receipt in the configuration folder.
#include <windows.h>

#include <string>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "base/wide.h"
#include "oskel/cli/cli.h"

namespace oskel::cli {

namespace {

using base::Wide;
using base::Narrow;

std::string KeyName(const std::string& name) { return name.empty() ? "Environment" : name; }

}  // namespace

base::Result<PathValue> UserPathStore::Read() {
  std::string name = KeyName(key_name_);
  HKEY key = nullptr;
  LSTATUS rc = ::RegOpenKeyExW(HKEY_CURRENT_USER, Wide(name).c_str(), 0, KEY_QUERY_VALUE, &key);
  // A missing key counts as an empty expandable value, not a failure, so a first install can go
  // on; Write creates the key.
  if (rc == ERROR_FILE_NOT_FOUND) return PathValue{"", true};
  if (rc != ERROR_SUCCESS) return base::Fail(base::PathError("open registry key", "HKCU\\" + name, rc));
  DWORD type = 0, size = 0;
  rc = ::RegQueryValueExW(key, L"Path", nullptr, &type, nullptr, &size);
  std::wstring buf;
  // The value can grow between the size query and the read. ERROR_MORE_DATA then reports the size
  // now needed, and the loop repeats with a larger buffer; any other error ends it.
  while (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
    // Sizes are in bytes. A size of 10 gives 10 / 2 + 1 = 6 characters, so 12 bytes are offered;
    // the extra one also keeps the buffer from being empty when the size is 0.
    buf.assign(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    rc = ::RegQueryValueExW(key, L"Path", nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got);
    if (rc == ERROR_SUCCESS) {
      size = got;
      break;
    }
    if (rc == ERROR_MORE_DATA) size = got;
  }
  ::RegCloseKey(key);
  if (rc == ERROR_FILE_NOT_FOUND) return PathValue{"", true};
  if (rc != ERROR_SUCCESS) return base::Fail(base::PathError("read registry value", "HKCU\\" + name + "\\Path", rc));
  if (type != REG_SZ && type != REG_EXPAND_SZ)
    return base::Failf("read registry value HKCU\\{}\\Path: unexpected value type {}", name, type);
  // Back from bytes to characters. Registry strings may be stored with or without a terminating
  // null, so trailing nulls are cut afterwards.
  buf.resize(size / sizeof(wchar_t));
  while (!buf.empty() && buf.back() == L'\0') buf.pop_back();
  // The type is passed on so that a rewrite keeps it; as a plain string, entries such as
  // %USERPROFILE%\bin would no longer be expanded.
  return PathValue{Narrow(buf), type == REG_EXPAND_SZ};
}

base::Status UserPathStore::Write(const PathValue& value) {
  std::string name = KeyName(key_name_);
  HKEY key = nullptr;
  // Opens the key or creates it when missing, asking only for the right to set values.
  LSTATUS rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, Wide(name).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                 nullptr);
  if (rc != ERROR_SUCCESS) return base::Fail(base::PathError("open registry key", "HKCU\\" + name, rc));
  std::wstring text = Wide(value.Text);
  // The length is in bytes and counts the terminating null: "a;b" takes (3 + 1) * 2 = 8.
  rc = ::RegSetValueExW(key, L"Path", 0, value.Expand ? REG_EXPAND_SZ : REG_SZ,
                        reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return base::Fail(base::PathError("write registry value", "HKCU\\" + name + "\\Path", rc));
  // The timeout applies to each top-level window, so the broadcast can take longer than a second
  // in all.
  if (notify_) {
    // Running programs (Explorer, shells) reload their environment; the outcome does not matter.
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                          SMTO_ABORTIFHUNG, 1000, &result);
  }
  return base::Ok();
}

base::Result<std::string> InstallSystem(const std::string& exe, const std::string& config_dir) {
  UserPathStore store("", true);
  Change c = TRY(InstallPath(store, base::filepath::Join(config_dir, kReceiptName), exe));
  return c.Directory;
}

base::Result<std::vector<std::string>> UninstallSystem(const std::string& config_dir) {
  UserPathStore store("", true);
  Change c = TRY(UninstallPath(store, base::filepath::Join(config_dir, kReceiptName)));
  // No change means either no receipt or no entry removed; both give an empty list.
  if (!c.Changed) return std::vector<std::string>{};
  return std::vector<std::string>{c.Directory};
}

}  // namespace oskel::cli
