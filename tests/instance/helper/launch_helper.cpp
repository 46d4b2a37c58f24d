// A start reduced to Acquire:
//   instance_launch_helper <state dir> [--line N --column N] [path...]
// The position, when given, names the first path. Prints "forwarded" and exits 0, or prints
// "error: <message>" and exits 1, or becomes the owner: prints "owner <address>", then one line
// "request <envelope JSON>" per queued launch, until its standard input closes; then it closes the
// server and exits 0.
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "instance/instance.h"
#include "instance/wire.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "base/strings.h"

// The arguments as UTF-8: Windows hands main() the ANSI code page's rendering.
std::vector<std::string> Arguments(int, char**) {
  int n = 0;
  wchar_t** w = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) {
    std::wstring_view a(w[i]);
    out.push_back(base::FromUTF16(std::u16string_view(reinterpret_cast<const char16_t*>(a.data()), a.size())));
  }
  ::LocalFree(w);
  return out;
}
#else
std::vector<std::string> Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }
#endif

int main(int argc_in, char** argv_in) {
  std::vector<std::string> argv = Arguments(argc_in, argv_in);
  int argc = static_cast<int>(argv.size());
  if (argc < 2) {
    std::fprintf(stderr, "usage: instance_launch_helper <state dir> [--line N --column N] [path...]\n");
    return 2;
  }
  std::string dir = argv[1];
  std::vector<std::string> paths;
  int line = 0, column = 0;
  for (int i = 2; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--line" && i + 1 < argc) {
      line = std::stoi(argv[++i]);
    } else if (a == "--column" && i + 1 < argc) {
      column = std::stoi(argv[++i]);
    } else {
      paths.push_back(a);
    }
  }
  std::optional<instance::Position> pos;
  if (line != 0 && !paths.empty()) pos = instance::Position{paths[0], line, column};
  auto got = instance::Acquire(dir, paths, pos);
  if (!got) {
    std::printf("error: %s\n", got.error().Message().c_str());
    std::fflush(stdout);
    return 1;
  }
  if (got->forwarded) {
    std::printf("forwarded\n");
    std::fflush(stdout);
    return 0;
  }
  instance::Server& server = *got->server;
  std::printf("owner %s\n", server.Address().c_str());
  std::fflush(stdout);
  std::thread reader([&] {
    while (auto r = server.Next()) {
      std::printf("request %s\n", instance::wire::EncodeEnvelope({"", *r}).c_str());
      std::fflush(stdout);
    }
  });
  char buf[256];
  while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
  }
  server.Close();
  reader.join();
  return 0;
}
