// The URL resolver as a fuzz target over a fixture web folder (files, a
// sub-folder, engine files and links leading in and out). The first input
// byte chooses the start folder; the rest is the URL path. The answer is 1
// for a resolved path, 0 for a refused one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Makes the fixture under `base` (once per process) and makes it the
// server's web folder; the canonical web folder.
std::string MakePagePathFixture(const std::string& base);
int FuzzPagePath(const uint8_t* data, size_t size);
