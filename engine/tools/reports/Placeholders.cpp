#include "engine/tools/reports/Placeholders.h"

// Placeholder until the report editor exists: the editor is cancelled.
int16_t RunReportEditorOnDocument(Handle, int16_t, Handle* result) {
    *result = 0;
    return -1;
}

std::vector<std::string>& ReportPlaceholderCalls() {
    static std::vector<std::string> calls;
    return calls;
}

// Placeholder until the report editor exists: the call is recorded.
void RunReportEditor(int16_t table) { ReportPlaceholderCalls().push_back("RunReportEditor " + std::to_string(table)); }
