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

int main(int argc, char** argv) {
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
