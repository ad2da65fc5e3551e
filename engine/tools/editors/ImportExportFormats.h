// The six document formats. Only the import/export engine and its tests see
// these classes; everything else goes through ImportExport.h
// (CreateFormatHandler, NewFormatHandler and the base class's operations).
#pragma once

#include "engine/tools/editors/ImportExport.h"

// Delimited text: records ended by the record end, values separated by the
// field end.
class TextFormat : public ImportExportFormat {
public:
    using ImportExportFormat::ImportExportFormat;
    int32_t Probe() override { return TextProbe(); }
    int32_t SkipRecord() override;
    int32_t ReadRecord() override;
    int32_t ReadHeader() override;
    bool WriteHeader() override;
    bool WriteRecord(int32_t element) override;
    bool WriteTrailer() override;

protected:
    // Stores a value whose first 255 characters did not end it: the rest is
    // scanned and the whole value goes to the column as one text.
    bool StoreLongValue(ExportColumn* column, int32_t element, int32_t* outcome);
    // Appends the title line (when asked) to the header.
    void WriteTitleLine();
};

// Text whose columns have fixed widths, filled with pads.
class FixedWidthFormat : public TextFormat {
public:
    using TextFormat::TextFormat;
    int32_t Probe() override;
    int32_t ReadRecord() override;
    int32_t ReadHeader() override;
    int32_t GuessColumnTypes() override;
    bool WriteHeader() override;
    bool WriteRecord(int32_t element) override;
    bool WriteTrailer() override;

    int32_t lineLength = 0;
};

class DifFormat : public ImportExportFormat {
public:
    using ImportExportFormat::ImportExportFormat;
    int32_t Probe() override;
    int32_t SkipRecord() override;
    int32_t ReadRecord() override;
    int32_t ReadHeader() override;
    bool WriteHeader() override;
    bool WriteRecord(int32_t element) override;
    bool WriteTrailer() override;

    int16_t vectorCount = 0;

private:
    // Reads one header chunk: the topic, the value after the comma, the
    // string line. False when a line could not be read.
    bool ReadChunk(uint8_t* topic, int32_t* value);
    // Reads a cell's indicator (the number before the comma) and the rest
    // of its first line.
    bool ReadIndicator(int32_t* indicator, uint8_t* rest, int32_t* restLength);
};

class SylkFormat : public ImportExportFormat {
public:
    using ImportExportFormat::ImportExportFormat;
    int32_t Probe() override;
    int32_t SkipRecord() override;
    int32_t ReadRecord() override;
    int32_t ReadHeader() override;
    bool WriteHeader() override;
    bool WriteRecord(int32_t element) override;
    bool WriteTrailer() override;

private:
    void EndOfDocument(bool recordHasCells);
};

// dBASE III data files, without memo files.
class DbfFormat : public ImportExportFormat {
public:
    using ImportExportFormat::ImportExportFormat;
    int32_t Probe() override;
    int32_t SkipRecord() override;
    int32_t ReadRecord() override;
    int32_t ReadHeader() override;
    bool WriteHeader() override;
    bool WriteRecord(int32_t element) override;
    bool WriteTrailer() override;

    int16_t fieldCount = 0;
    int16_t recordLength = 0;
    // The records written so far (the header declares the handler's count
    // before any is written).
    int32_t recordsWritten = 0;
};

// The engine's own format: every value serialised whole.
class NativeFormat : public ImportExportFormat {
public:
    using ImportExportFormat::ImportExportFormat;
    int32_t Probe() override;
    int32_t SkipRecord() override;
    int32_t ReadRecord() override;
    int32_t ReadHeader() override;
    bool WriteHeader() override;
    bool WriteRecord(int32_t element) override;
    bool WriteTrailer() override;

    int32_t recordsWritten = 0;

private:
    // The next record's length; -1 (the count made exact) at the end, or
    // for a length below 0 or beyond the bytes left.
    int32_t ReadRecordLength();
};

// The name-and-version text of the DIF and SYLK headers.
void EngineNameAndVersion(uint8_t* out);
// The DBF filter tables: 431 engine to DBF, 432 DBF to engine; null when
// missing (bytes pass unchanged). 432 is made from 431 when missing.
const uint8_t* DbfExportTable();
const uint8_t* DbfImportTable();
// Forgets the tables read (tests change the resource chain).
void ForgetDbfTables();
