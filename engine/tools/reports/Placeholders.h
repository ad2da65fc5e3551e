// Services of the reports that others use before they exist. Each is
// deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>

// Runs the report editor on a report document for a table: 0 accepted with
// the document in *result, -108 accepted without one, -1 cancelled.
int16_t RunReportEditorOnDocument(Handle document, int16_t table, Handle* result);
// Frees a report document.
void DisposeReportDocument(Handle document);

// What the placeholders below were asked, in order ("RunReportDocument
// <table> <option>", "RunReportEditor <table>"), for tests; cleared by them.
std::vector<std::string>& ReportPlaceholderCalls();
// A stored report document: true when it loads (into *report); running it
// frees it; the report editor for a table.
bool OpenReportDocument(const uint8_t* name, int16_t table, Handle* report);
void RunReportDocument(int16_t table, Handle report, uint8_t option);
void RunReportEditor(int16_t table);
