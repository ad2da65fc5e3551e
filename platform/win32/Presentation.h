// Keyboard-layout and input-method calls: the engine asks for a layout and a
// conversion mode when a field wants one; here they change nothing and
// report success, since there is no system input method to drive.
#pragma once

#include "platform/win32/Types.h"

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
// Accepted and ignored: TRUE for a context from ImmGetContext.
BOOL ImmSetConversionStatus(HIMC context, DWORD conversion, DWORD sentence);

} // namespace win32
