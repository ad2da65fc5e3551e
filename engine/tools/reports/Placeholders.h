// Services of the reports that others use before they exist. Each is
// deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>

// Runs the report editor on a report document for a table: 0 accepted with
// the document in *result, -108 accepted without one, -1 cancelled.
int16_t RunReportEditorOnDocument(Handle document, int16_t table, Handle* result);

// What the placeholder below was asked, in order ("RunReportEditor
// <table>"), for tests; cleared by them.
std::vector<std::string>& ReportPlaceholderCalls();
// The report editor for a table.
void RunReportEditor(int16_t table);
