/*
 * Checks who may access launch.json on Windows by reading the file's access list back as SDDL text
 * and comparing the whole string with one built from the current user's SID. An extra, missing or
 * inherited entry therefore fails the test.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "base/path.h"
#include "base/strings.h"
#include "base/wide.h"
#include "instance/instance.h"
#include "support/temp_dir.h"

namespace instance {
namespace {

using base::Wide;

std::wstring UserSid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  // The first call, given no buffer, only reports the size needed; the second fills the buffer.
  std::string buf(size, '\0');
  EXPECT_TRUE(::GetTokenInformation(token, TokenUser, buf.data(), size, &size));
  ::CloseHandle(token);
  wchar_t* sid = nullptr;
  // User.Sid points into buf, so buf has to outlive this conversion.
  EXPECT_TRUE(::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &sid));
  std::wstring out(sid);
  ::LocalFree(sid);
  return out;
}

// Wine exports wine_get_version from its ntdll; Windows does not.
bool UnderWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(InstanceWindows, EndpointFileHasTheProtectedUserOnlyList) {
  support::TempDir tmp;
  std::string state = tmp.Join("state");
  auto got = Acquire(state, {}, std::nullopt);
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_TRUE(got->server);
  std::wstring path = Wide(base::filepath::Join(state, "launch.json"));
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                    nullptr, &sd),
            ERROR_SUCCESS);
  wchar_t* text = nullptr;
  // Only the DACL is requested, so the text starts at "D:" with no owner or group part.
  ASSERT_TRUE(::ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                     &text, nullptr));
  std::wstring sddl(text);
  ::LocalFree(text);
  ::LocalFree(sd);
  if (UnderWine()) {
    // Wine keeps file permissions as Unix modes and rebuilds the list from them: it shows the
    // user's full access beside SYSTEM's, and nobody else's.
    EXPECT_EQ(sddl, L"D:(A;;FA;;;SY)(A;;FA;;;" + UserSid() + L")");
  } else {
    // "P" marks the list as protected, so the folder's entries are not inherited; the single entry
    // allows (A) full file access (FA) to this user.
    EXPECT_EQ(sddl, L"D:P(A;;FA;;;" + UserSid() + L")");
  }
}

}  // namespace
}  // namespace instance
