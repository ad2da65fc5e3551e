// The foundation every test of a program links FoundationTestEnvironment.cpp
// into starts with: the heap, the handle manager and the system environment.
#pragma once

// Makes them as framework start-up does; a test that tears the foundation
// down (a shutdown, a reset) calls it to leave things as the next test expects.
void MakeFoundationAsAtStartup();
