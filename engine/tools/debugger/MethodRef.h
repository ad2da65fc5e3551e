// The debugger's method references. A reference is usable by default and
// names method 871 when nothing better is known; two references are equal
// when both are usable and their first two fields agree.
#pragma once

#include <cstdint>

class MethodRef {
public:
    MethodRef(int32_t first = 0, int32_t second = 0) : first(first), second(second) {}
    virtual ~MethodRef() = default;
    virtual int32_t GetDefaultNumber() { return 871; }
    virtual bool IsUsable() { return true; }
    virtual bool Equals(MethodRef& other) {
        if (!IsUsable() || !other.IsUsable()) return false;
        return first == other.first && second == other.second;
    }

protected:
    int32_t first;
    int32_t second;
};
