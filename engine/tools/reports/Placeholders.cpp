#include "engine/tools/reports/Placeholders.h"

#include "platform/toolbox/Memory.h"

// Placeholder until the report editor exists: the editor is cancelled.
int16_t RunReportEditorOnDocument(Handle, int16_t, Handle* result) {
    *result = 0;
    return -1;
}

// Placeholder until report documents exist: a document is one handle.
void DisposeReportDocument(Handle document) {
    if (document && TbxIsValidHandle(document)) TbxDisposeHandle(document);
}

std::vector<std::string>& ReportPlaceholderCalls() {
    static std::vector<std::string> calls;
    return calls;
}

// Placeholder until report documents exist: none loads.
bool OpenReportDocument(const uint8_t*, int16_t, Handle* report) {
    *report = 0;
    return false;
}
// Placeholder until reports run: the call is recorded and the document freed.
void RunReportDocument(int16_t table, Handle report, uint8_t option) {
    ReportPlaceholderCalls().push_back("RunReportDocument " + std::to_string(table) + " " + std::to_string(option));
    DisposeReportDocument(report);
}
// Placeholder until the report editor exists: the call is recorded.
void RunReportEditor(int16_t table) { ReportPlaceholderCalls().push_back("RunReportEditor " + std::to_string(table)); }
