/*
 * Answers the keyboard-layout and input-method calls without any input method behind them. One
 * constant handle serves as the context of every window, and the calls that take a context succeed
 * only for that handle. A composition window stored through the setter is handed back by the
 * getter, and several of the calls also leave a line in a shared log.
 */
#include "platform/win32/Presentation.h"

#include <cstring>

namespace win32 {

namespace {
const HIMC kContext = reinterpret_cast<HIMC>(uintptr_t(0x1A0));
// Built on first use, so a call made while other static objects are being constructed still finds
// a working log.
std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}
// The one context's composition window.
COMPOSITIONFORM gComposition{};
} // namespace

// Each digit shifts the value four bits: "00000409" becomes handle 0x409. Eight zeros give null,
// since a zero handle could not be told from failure.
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
    Log().push_back("ImmReleaseContext");
    return context == kContext ? 1 : 0;
}

BOOL ImmGetCompositionWindow(HIMC context, COMPOSITIONFORM* form) {
    Log().push_back("ImmGetCompositionWindow");
    if (context != kContext || !form) return 0;
    *form = gComposition;
    return 1;
}

BOOL ImmSetCompositionWindow(HIMC context, const COMPOSITIONFORM* form) {
    Log().push_back("ImmSetCompositionWindow");
    if (context != kContext || !form) return 0;
    gComposition = *form;
    return 1;
}

// Logged before the context is checked, so a refused call appears in the log too.
BOOL ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD) {
    Log().push_back("ImmNotifyIME " + std::to_string(action) + " " + std::to_string(index));
    return context == kContext ? 1 : 0;
}

const std::vector<std::string>& ImmCallLog() { return Log(); }
void ClearImmCallLog() { Log().clear(); }

BOOL ImmSetConversionStatus(HIMC context, DWORD, DWORD) {
    return context == kContext ? 1 : 0;
}

} // namespace win32
