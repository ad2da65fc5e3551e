/*
 * Turns raw bytes into typed values and builds linked lists of name and value handles. A
 * conversion releases the old value first, then writes the new one into the cleared payload at
 * fixed offsets for its type; numbers, dates and times are parsed from a short length-prefixed
 * copy, while strings and BLOBs use the full input. The list functions make fresh handles for both
 * parts and pass them to one shared helper, which links them in or frees them. A list starts from
 * a null head and is released as a whole.
 */
#include "engine/web/WebValues.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/Values.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Memory.h"

namespace {

void Short80(const uint8_t* text, int32_t length, uint8_t* out) {
    const int32_t n = length > 80 ? 80 : (length < 0 ? 0 : length);
    out[0] = uint8_t(n);
    if (n) std::memcpy(out + 1, text, size_t(n));
}

Handle Copy(const uint8_t* bytes, int32_t length) {
    Handle h = TbxNewHandle(length);
    if (h && length > 0) std::memcpy(TbxDeref(h), bytes, size_t(length));
    return h;
}

// Copies bytewise because payload offsets need not suit the type's alignment, such as a handle at
// offset 2.
template <typename T>
void Put(TypedValue* value, int offset, T x) {
    std::memcpy(value->payload + offset, &x, sizeof x);
}

Handle Text(const char* text) { return Copy(reinterpret_cast<const uint8_t*>(text), int32_t(std::strlen(text))); }

// Takes over both handles, either of which may be null after a failed allocation. On failure it
// frees whatever was made and leaves *head as it was, so callers have nothing to clean up.
bool Push(NameValuePair** head, Handle name, Handle value) {
    auto* node = new (std::nothrow) NameValuePair{*head, name, value};
    if (!node || !name || !value) {
        if (name) TbxDisposeHandle(name);
        if (value) TbxDisposeHandle(value);
        delete node;
        return false;
    }
    *head = node;
    return true;
}

}  // namespace

bool TextToTypedValue(const uint8_t* text, int32_t length, TypedValue* value) {
    const uint8_t type = value->type;
    // The declared width of a type 24 value sits in its payload, so it must be read before the
    // release and the clearing below.
    const int16_t width = type == 24 ? [&] {
        int16_t w = 0;
        std::memcpy(&w, value->payload, 2);
        return w;
    }() : 0;
    DisposeValue(value);
    std::memset(value->payload, 0, sizeof value->payload);
    value->type = type;
    uint8_t short80[82];
    Short80(text, length, short80);
    switch (type) {
    case 1: {
        double real = 0;
        TextToReal(short80, &real);
        Put(value, 0, real);
        return true;
    }
    case 4: {
        DateRecord date{};
        TextToDate(short80, &date);
        Put(value, 0, date.day);
        Put(value, 2, date.month);
        Put(value, 4, date.year);
        return true;
    }
    case 11: {
        int32_t seconds = 0;
        TextToTime(short80, &seconds);
        Put(value, 0, seconds);
        return true;
    }
    case 6: value->payload[0] = PStringToLong(short80) != 0; return true;
    case 8: Put(value, 0, int16_t(PStringToLong(short80))); return true;
    case 9: Put(value, 0, PStringToLong(short80)); return true;
    case 24: {
        // A width outside 1 to 255 counts as 255, the most a length byte can hold. With width 10
        // and 14 bytes of text, 10 are kept.
        const int32_t most = width > 0 && width <= 255 ? width : 255;
        const int32_t n = length < most ? (length < 0 ? 0 : length) : most;
        Put(value, 0, width);
        value->payload[2] = uint8_t(n);
        if (n) std::memcpy(value->payload + 3, text, size_t(n));
        return true;
    }
    case 30: {
        Handle h = Copy(text, length < 0 ? 0 : length);
        if (!h) return false;
        Put(value, 0, length < 0 ? 0 : length);
        Put(value, 4, h);
        return true;
    }
    default: {
        // The length is stored in 16 signed bits, hence the limit. Empty text gets no handle; the
        // cleared payload stays null there.
        const int32_t n = length > 32767 ? 32767 : (length < 0 ? 0 : length);
        value->type = 2;
        Put(value, 0, int16_t(n));
        if (n) {
            Handle h = Copy(text, n);
            if (!h) return false;
            Put(value, 2, h);
        }
        return true;
    }
    }
}

bool AddNameValuePair(NameValuePair** head, const char* name, const char* value) {
    return Push(head, Text(name), Text(value));
}

bool AddNameValueBytes(NameValuePair** head, const char* name, const uint8_t* bytes, int32_t length) {
    return Push(head, Text(name), Copy(bytes, length));
}

bool AddNameNumber(NameValuePair** head, const char* name, int32_t number) {
    // Fits the longest case, "-2147483648": 11 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", number);
    return Push(head, Text(name), Text(text));
}

bool AddNameHandle(NameValuePair** head, const char* name, Handle text) {
    // A null text gives an empty value; otherwise the bytes are copied and the caller keeps its
    // handle.
    return Push(head, Text(name), text ? Copy(reinterpret_cast<const uint8_t*>(TbxDeref(text)), TbxGetHandleSize(text))
                                       : Copy(nullptr, 0));
}

void DisposeNameValueList(NameValuePair** head) {
    while (*head) {
        // Read before the node is deleted; the loop ends with *head null, so the list can be
        // filled again.
        NameValuePair* next = (*head)->next;
        TbxDisposeHandle((*head)->name);
        TbxDisposeHandle((*head)->value);
        delete *head;
        *head = next;
    }
}
