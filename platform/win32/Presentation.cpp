#include "platform/win32/Presentation.h"

#include <cstring>

namespace win32 {

namespace {
const HIMC kContext = reinterpret_cast<HIMC>(uintptr_t(0x1A0));
} // namespace

HKL LoadKeyboardLayoutA(LPCSTR name, UINT) {
    if (!name || std::strlen(name) != 8) return nullptr;
    uintptr_t value = 0;
    for (const char* p = name; *p; ++p) {
        char c = *p;
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
        if (digit < 0) return nullptr;
        value = value * 16 + uintptr_t(digit);
    }
    return value ? reinterpret_cast<HKL>(value) : nullptr;
}

HIMC ImmGetContext(HWND) {
    return kContext;
}

BOOL ImmReleaseContext(HWND, HIMC context) {
    return context == kContext ? 1 : 0;
}

BOOL ImmSetConversionStatus(HIMC context, DWORD, DWORD) {
    return context == kContext ? 1 : 0;
}

} // namespace win32
