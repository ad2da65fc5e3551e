/*
 * Opens and clears what web tests share, makes a process current only for tests that ask for one,
 * and turns handles and Pascal strings into std::string for comparing.
 */
#include "engine/web/tests/WebFixture.h"

#include <cstring>

#include "engine/lang/tests/ProcessFixture.h"
#include "engine/web/WebText.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

void WebTest::SetUp() {
    ResetWebText();
    resourceFile_ = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GE(resourceFile_, 1);
}

void WebTest::TearDown() {
    if (process_) ClearTestProcesses();
    // TearDown runs even when the assertion in SetUp has failed, so a file that did not open must
    // not be closed.
    if (resourceFile_ >= 1) TbxCloseResFile(resourceFile_);
    ResetWebText();
    TbxResetInternationalSettings(); // the date reading keeps a record

}

WebRequestState& WebTest::UseProcess() {
    // Later calls in a test give the same record, with the changes made so far.
    if (!process_) {
        StartTestScheduler();
        MakeIdleTestProcesses(1);
        MakeTestProcessCurrent(1);
        process_ = true;
    }
    return CurrentProcessRecord()->webRequest;
}

std::string HandleText(Handle h) {
    // Keeps a null handle apart from an empty one.
    if (!h) return "<null>";
    return std::string(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
}

Handle TextHandle(const std::string& text) {
    Handle h = TbxNewHandle(int32_t(text.size()));
    if (!text.empty()) std::memcpy(TbxDeref(h), text.data(), text.size());
    return h;
}

std::string PText(const uint8_t* p) { return std::string(p + 1, p + 1 + p[0]); }
