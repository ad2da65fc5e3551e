// The editors' settings documents, kept columns and delimiter texts under
// the fuzz target: seeds saved as "b_Save" saves them, their string and
// column counts set near 2^31 and past the data, a document naming a
// document that is not there, every truncation and mutation.
#include "engine/tools/editors/tests/ImportExportFixture.h"

#include "engine/util/tests/FuzzInputs.h"
#include "framework/foundation/HandleStream.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <string>

int FuzzSettingsDocument(const uint8_t* data, size_t size);

namespace {

using SettingsDocumentFuzz = ImportExportTest;

std::string Saved(ImportExportSettings* settings, bool withColumns) {
    Handle h = 0;
    std::string bytes;
    {
        HandleStream stream(&h);
        stream.OpenForWriting();
        settings->WriteSettings(&stream);
        if (withColumns) settings->WriteColumnList(&stream);
        stream.CloseAfterWriting(true);
    }
    bytes.assign(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
    TbxDisposeHandle(h);
    return bytes;
}

// The offsets of a length field before a text the bytes hold (2 and 4
// bytes before it, both widths a count may have).
std::vector<size_t> LengthsBefore(const std::string& bytes, const std::string& text) {
    const size_t at = bytes.find(text);
    if (at == std::string::npos || at < 4) return {};
    return {at - 4, at - 2};
}

TEST_F(SettingsDocumentFuzz, TheReadersHoldTheirInvariantsOverSavedDocumentsAtTheLimits) {
    std::vector<FuzzSeed> seeds;
    {
        for (int kind = 0; kind < 2; ++kind) {
            ImportExportSettings* s = NewSettings();
            Run([&] { AttachBareHandler(s); });
            s->table = 1;
            s->format = uint8_t(kind == 0 ? kDelimitedFormat : kFixedWidthFormat);
            s->titleLine = 1;
            s->titleText.SetFromPascal(P("TitleText").data());
            s->newTableName.SetFromPascal(P("NewTableName").data());
            // A document that is not there.
            s->documentName.SetFromText(kind == 0 ? "/nowhere/missing.txt" : "", kMacKind);
            AddExportColumn(s, 0, "vName", {TextOf("Ada")})->width = 12;
            AddExportColumn(s, 4, "vWhen", {DateOf(5, 3, 2024)})->dateFormat = 3;
            AddExportColumn(s, 1, "vPrice", {RealOf(1.5)})->displayFormat.SetFromPascal(P("###.00").data());
            std::string document;
            Run([&] { document = Saved(s, kind == 0); });
            FuzzSeed seed;
            seed.bytes.assign(document.begin(), document.end());
            for (const char* text : {"TitleText", "NewTableName", "vName", "vWhen", "###.00"})
                for (size_t at : LengthsBefore(document, text)) seed.sizeFields.push_back(at);
            // The column counts: the last two-byte fields before the first
            // column's name.
            const size_t name = document.find("vName");
            for (size_t back = 2; back <= 16 && name != std::string::npos && name >= back; back += 2)
                seed.sizeFields.push_back(name - back);
            seeds.push_back(seed);
            // The counts at the limits, past the data.
            for (size_t at : seed.sizeFields) {
                for (uint32_t value : {0x7FFFFFFFu, 0x80000000u, uint32_t(document.size() + 1)}) {
                    FuzzSeed edge = seed;
                    for (int k = 0; k < 4 && at + size_t(k) < edge.bytes.size(); ++k)
                        edge.bytes[at + size_t(k)] = uint8_t(value >> (24 - 8 * k));
                    seeds.push_back(edge);
                }
            }
        }
        // Kept columns: a table number, then a column list; typed
        // delimiter texts in each form, with pieces past four.
        ImportExportSettings* s = NewSettings();
        Run([&] { AttachBareHandler(s); });
        AddExportColumn(s, 0, "vKept", {TextOf("x")});
        Handle kept = 0;
        Run([&] {
            HandleStream stream(&kept);
            stream.OpenForWriting();
            const int16_t table = 1;
            stream.Write(&table, 2);
            s->WriteColumnList(&stream);
            stream.CloseAfterWriting(true);
        });
        FuzzSeed columns;
        columns.bytes.assign(TbxDeref(kept), TbxDeref(kept) + TbxGetHandleSize(kept));
        columns.sizeFields = {2};
        seeds.push_back(columns);
        TbxDisposeHandle(kept);
        for (const char* text : {"9", "0D/0A", "1/2/3/4/5/6", "0d", ",", "255/256/-1"}) {
            FuzzSeed typed;
            typed.bytes.assign(text, text + std::strlen(text));
            seeds.push_back(typed);
        }
        // Every first character.
        for (int c = 0; c < 256; c += 15) seeds.push_back(FuzzSeed{{uint8_t(c), '/', 'A'}, {}});
    }
    Run([&] {
        EXPECT_EQ(FuzzSettingsDocument(seeds[0].bytes.data(), seeds[0].bytes.size()), 1);
        FuzzCounts counts = RunFuzzCampaign(FuzzSettingsDocument, seeds, 20, 150, 0x515A5349);
        EXPECT_GT(counts.accepted, 0);
        EXPECT_GT(counts.refused, 0);
    });
}

} // namespace
