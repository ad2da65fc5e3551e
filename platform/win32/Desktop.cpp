#include "platform/win32/Desktop.h"

namespace win32 {

namespace {
// The two answers are the process's: one screen, one run.
struct DesktopState {
    bool personAtScreen = false;
    bool headlessRequested = false;
} gDesktop;
} // namespace

bool PersonAtScreen() { return gDesktop.personAtScreen; }
void SetPersonAtScreen(bool present) { gDesktop.personAtScreen = present; }
void SetHeadlessRequested(bool headless) { gDesktop.headlessRequested = headless; }
bool HeadlessRequested() { return gDesktop.headlessRequested; }

} // namespace win32
