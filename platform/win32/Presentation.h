// Keyboard-layout and input-method calls: the engine asks for a layout and a
// conversion mode when a field wants one; here they change nothing and
// report success, since there is no system input method to drive.
#pragma once

#include "platform/win32/Types.h"

#include <string>
#include <vector>

namespace win32 {

struct HKL__;
using HKL = HKL__*;
struct HIMC__;
using HIMC = HIMC__*;

constexpr UINT KLF_ACTIVATE = 0x01;
constexpr UINT KLF_SUBSTITUTE_OK = 0x02;
constexpr UINT KLF_REPLACELANG = 0x10;

// A layout handle for a layout named by 8 hexadecimal digits (the handle is
// the number); null for any other name. Nothing is activated.
HKL LoadKeyboardLayoutA(LPCSTR name, UINT flags);
// An input context for any window (one shared value); releasing it succeeds.
HIMC ImmGetContext(HWND window);
BOOL ImmReleaseContext(HWND window, HIMC context);
// The composition window of a context: where the input method shows what
// is being composed.
struct COMPOSITIONFORM {
    DWORD style;
    POINT currentPos;
    RECT area;
};
BOOL ImmGetCompositionWindow(HIMC context, COMPOSITIONFORM* form);
BOOL ImmSetCompositionWindow(HIMC context, const COMPOSITIONFORM* form);
// Completes (CPS_COMPLETE) the composition in progress; headless none is.
constexpr DWORD NI_COMPOSITIONSTR = 0x15;
constexpr DWORD CPS_COMPLETE = 0x01;
BOOL ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD value);
// The input-method calls above, one line each in call order
// ("ImmNotifyIME 21 1", "ImmGetCompositionWindow", "ImmSetCompositionWindow",
// "ImmReleaseContext").
const std::vector<std::string>& ImmCallLog();
void ClearImmCallLog();
// Accepted and ignored: TRUE for a context from ImmGetContext.
BOOL ImmSetConversionStatus(HIMC context, DWORD conversion, DWORD sentence);

} // namespace win32
