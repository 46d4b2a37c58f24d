// Pelko Code: the workbench program.
#include "workbench/app/main.h"

#ifndef PELKO_VERSION
#define PELKO_VERSION "0.0.0"
#endif

int main(int argc, char** argv) { return pelko::Main(argc, argv, PELKO_VERSION); }
