// Import/export tests: settings over real documents in a folder of the
// test's own, export columns filled directly (the runs are not needed), and
// every step inside a language process, as the engine runs them.
#pragma once

#include "engine/tools/editors/ImportExportFormats.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A length-prefixed copy of a text (Macintosh set; at most 255 bytes).
std::vector<uint8_t> P(const std::string& text);
std::string FromP(const uint8_t* text);

// Values for filling columns.
TypedValue TextOf(const std::string& chars);
TypedValue RealOf(double x);
TypedValue LongOf(int32_t x);
TypedValue DateOf(int16_t day, int16_t month, int16_t year);
TypedValue BooleanOf(bool x);
TypedValue EightByteOf(int64_t x);
// A picture (10) or BLOB (30) value of the bytes.
TypedValue BlockOf(uint8_t type, const std::string& bytes);

// A test over a process of its own closes the engine's resource file when
// it ends and resets the tables read from it; opening an open file answers
// the same reference. Tests that read the file's strings or tables open it
// again (the open one is kept as it is) and read the tables again.
void ReopenEngineResources();

class ImportExportTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs fn inside the test's language process.
    void Run(const std::function<void()>& fn);

    // A new settings object (owned by the fixture, freed at tear-down).
    ImportExportSettings* NewSettings(uint8_t textOnly = 0);
    // Attaches a document holding the bytes (named name in the test folder)
    // as the settings' import document; answers its size.
    int32_t AttachDocument(ImportExportSettings* settings, const std::string& bytes,
                           const std::string& name = "document");
    // An export column of a type whose title is name (a variable source),
    // appended to the export list, holding the values (disposed here).
    ExportColumn* AddExportColumn(ImportExportSettings* settings, uint8_t type, const std::string& name,
                                  std::vector<TypedValue> values);
    // Writes header, records 0 .. count - 1 (or 0 .. written - 1) and
    // trailer through a handler of the format; the document's bytes. The
    // handler's record count is count.
    std::string Export(ImportExportSettings* settings, uint8_t format, int32_t count, int32_t written = -1);
    // The import columns' element e as text (as the writers see them).
    std::string ImportedText(ImportExportSettings* settings, int column, int32_t e);
    // Gives every import column a variable source, so values are stored.
    void GiveImportColumnsSources(ImportExportSettings* settings);
    // Reads the whole document record by record (after ReadHeader and a
    // rewind); the records read.
    int32_t ReadAll(ImportExportSettings* settings, int32_t limit = 200);
    static int CountColumns(ExportColumn* list);
    static ExportColumn* ColumnAt(ExportColumn* list, int n);

    std::unique_ptr<TempFolder> folder;
    std::vector<ImportExportSettings*> owned;
};
