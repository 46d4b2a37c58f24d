// Pelko Code: the workbench program, and under POSIX systems also the small `pelko` launcher in
// front of it (built from this file with PELKO_WORKBENCH_NAME, the workbench program's name).
#ifdef PELKO_WORKBENCH_NAME
#include "workbench/app/start.h"
#else
#include "workbench/app/main.h"
#endif

#ifndef PELKO_VERSION
#define PELKO_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
#ifdef PELKO_WORKBENCH_NAME
  return pelko::LauncherMain(argc, argv, PELKO_VERSION, PELKO_WORKBENCH_NAME);
#else
  return pelko::Main(argc, argv, PELKO_VERSION);
#endif
}
