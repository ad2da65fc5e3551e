#include "platform/screen/FrontEnd.h"

namespace {
FrontEnd* gFrontEnd = nullptr;
// Set while the front end is serviced: posting its input asks for the
// modifiers, which would poll again.
bool gServicing = false;
} // namespace

void SetFrontEnd(FrontEnd* frontEnd) { gFrontEnd = frontEnd; }

FrontEnd* CurrentFrontEnd() { return gFrontEnd; }

void FrontEndPoll(bool beforeWait) {
    if (!gFrontEnd || gServicing) return;
    gServicing = true;
    gFrontEnd->Service(beforeWait);
    gServicing = false;
}
