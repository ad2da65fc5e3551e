// Stored forms for tests: the older stream format built object by object, in
// host order (as the engine resource manager hands it out of a file of the
// engine's own byte order).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Builds the bytes of a stored form in memory, one record after another. The appending calls write
// to the shared bytes and return the stream itself, so a chain of calls is also the order of the
// fields; nothing is sorted or checked. Form starts a stream with its header, and the object calls
// follow. Numbers are copied as they lie in memory, which gives host order without a swap.
struct FormStream {
    std::vector<uint8_t> bytes;

    FormStream& Word(int16_t v) {
        uint8_t b[2];
        std::memcpy(b, &v, 2);
        bytes.insert(bytes.end(), b, b + 2);
        return *this;
    }
    FormStream& Long(int32_t v) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
        return *this;
    }
    FormStream& Byte(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    FormStream& Fill(size_t n, uint8_t v = 0) {
        bytes.insert(bytes.end(), n, v);
        return *this;
    }
    FormStream& Rect(int16_t top, int16_t left, int16_t bottom, int16_t right) {
        return Word(top).Word(left).Word(bottom).Word(right);
    }
    // A length-prefixed text padded to an even length, length byte included.
    FormStream& Padded(const std::string& text) {
        Byte(uint8_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        // The length byte counts towards the parity: "abc" takes 1 + 3 bytes and needs no filler,
        // "ab" takes 3 and gets one, and an empty text becomes two zero bytes.
        if ((text.size() + 1) % 2) Byte(0);
        return *this;
    }
    // The stream's header: version and last page.
    static FormStream Form(int16_t lastPage, int16_t version = 13) {
        FormStream s;
        s.Word(version).Word(lastPage);
        return s;
    }
    // Writes the same two bytes as Head(0), in the place where the next object's type would stand.
    FormStream& End() { return Byte(0).Byte(0); }
    FormStream& Head(uint8_t type) { return Byte(type).Byte(0); }

    FormStream& Shape(uint8_t type, int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t penWidth = 1,
                      int16_t penHeight = 1) {
        Head(type).Rect(top, left, bottom, right).Word(penWidth).Word(penHeight).Byte(1).Byte(0);
        return Fill(16, 0xAA).Word(0).Word(0);
    }
    FormStream& Text(const std::string& text, int16_t font = 3, int16_t size = 12, uint8_t type = 5) {
        Head(type).Rect(10, 10, 30, 200).Fill(8, 0xFF).Byte(1).Byte(0).Word(font).Word(size).Word(10);
        Word(0).Word(0).Word(int16_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        // The length before this text is a word, so the text's own size decides the filler: "abc"
        // gets a zero here, where Padded would add none.
        if (text.size() % 2) Byte(0);
        return *this;
    }
    // The help-tip marker (when tip is not 0) and no entry attributes.
    FormStream& NoAttributes(int16_t tip = 0) {
        if (tip) Word(-2).Word(tip);
        return Word(0);
    }
    FormStream& Field(int16_t field, uint8_t table, uint8_t eventDefault, const std::string& format, int16_t font = 3) {
        Head(1).Rect(20, 20, 40, 120).Byte(0).Byte(0).Word(font).Word(12).Word(field);
        Byte(0).Byte(table).Byte(eventDefault).Byte(10).Byte(7).Byte(0).Word(0).Word(0).Word(5);
        return Padded(format);
    }
    FormStream& Active(const std::string& variable, uint8_t kind, int16_t size, const std::string& title,
                       uint8_t eventDefault = 0, int16_t font = 3, int16_t top = 50, int16_t bottom = 70) {
        Head(9).Rect(top, 20, bottom, 120);
        Byte(uint8_t(variable.size()));
        bytes.insert(bytes.end(), variable.begin(), variable.end());
        // The name fills a slot of 12 bytes with its length byte: "vSum" is followed by 7 zeros.
        // It must not exceed 11 characters, or the unsigned subtraction wraps to a huge count.
        Fill(11 - variable.size());
        Word(font).Byte(0).Byte(0).Word(size).Byte(0).Byte(10).Word(0).Word(0).Byte(kind).Byte(0).Word(0);
        Byte(0).Byte(eventDefault).Byte(0).Byte(0).Word(0);
        return Padded(title);
    }
    FormStream& Picture(int32_t size) {
        Head(10).Rect(0, 0, 20, 20).Long(size);
        Fill(size_t(size), 0x11);
        // The filler is not part of the stored size: Picture(3) writes 3 and then four bytes.
        if (size % 2) Byte(0);
        return *this;
    }
    FormStream& Group() { return Head(18).Rect(0, 0, 100, 100); }
};
