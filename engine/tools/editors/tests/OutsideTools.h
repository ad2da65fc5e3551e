// Outside programs that read what the formats write: whether one is
// installed, and its output.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

inline bool HaveTool(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

#define REQUIRE_TOOL(tool)                                                                               \
    do {                                                                                                 \
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup.sh --readers installs it)"; \
    } while (0)

// Runs a shell command (with a time limit); its standard output.
inline std::string Output(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(("timeout 120 " + command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    int code = pclose(pipe);
    if (status) *status = code;
    return out;
}

inline std::string Quote(const std::string& path) { return "'" + path + "'"; }

