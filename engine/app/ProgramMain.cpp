// The program's entry point.
#include "engine/app/CommandLine.h"

#include <iostream>

int main(int argc, char** argv) { return RunCommandLine(argc, argv, std::cout, std::cerr); }
