// The host bridge: the framework's requests to the engine.
//
// Only the field-data requests that field streams make are declared so far;
// the bridge itself (the request block and the engine callback) comes later,
// and until then these answer as a failed request does.
#pragma once

#include <cstdint>

class FieldStream;

class HostBridge {
public:
    // The field's type as a signed 16-bit value; -1 when the request fails.
    int16_t GetFieldType(int16_t table, int16_t field, bool alternate);
    // For a text, picture or BLOB field: gives the stream a handle of the
    // field's data; false for other types or when the request fails.
    bool GetFieldData(FieldStream* stream, int16_t table, int16_t field, bool alternate);
    // Hands the stream's data handle to the engine as the field's value
    // (types 2, 3 and 30 only); true when the engine took it.
    bool SetFieldData(FieldStream* stream);
};

// The framework's host bridge.
HostBridge* GetHostBridge();
