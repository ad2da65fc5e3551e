/*
 * Keeps an in-process clipboard, one byte vector for each type code, and links it to the system
 * clipboard through a callback taken from the startup record. A put stores the bytes, raises the
 * change count and passes them to the callback; a get looks in the store first and asks the
 * callback only when the type is absent. With no callback named, the store works alone. Two
 * converters at the end translate between Mac text with CR line ends and UTF-8 with LF.
 */
#include "platform/toolbox/Scrap.h"

#include "platform/toolbox/MacRoman.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Startup.h"

#include <map>
#include <vector>

namespace {

// The clipboard: the data of each type and the change count.
struct ScrapState {
    std::map<FourCharCode, std::vector<uint8_t>> data;
    int16_t count = 0;
    TextEditScrap textEdit;
};

ScrapState& S() {
    static ScrapState state;
    return state;
}


// The shell's clipboard conversion, once the shell has named it.
TbxClipboardCallback Callback() {
    // Looked up again at each use, so a callback named after the first scrap call still takes
    // effect.
    const PortInitRecord* record = TbxPortInitRecord();
    return record ? reinterpret_cast<TbxClipboardCallback>(record->clipboardCallback) : nullptr;
}

// Asks the shell for a type the scrap lacks; true when it was read into
// the scrap.
bool ReadFromClipboard(FourCharCode type) {
    TbxClipboardCallback callback = Callback();
    if (!callback) return false;
    Handle data = TbxNewHandle(0);
    if (!data) return false;
    int32_t length = callback(kClipboardRead, 0, data, type, nullptr, 0);
    // The answered length is believed only if the handle really holds that many bytes; a negative
    // one is an error code. A length of 0 counts as read and stores an empty entry.
    bool read = length >= 0 && TbxGetHandleSize(data) >= length;
    if (read) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(data));
        S().data[type].assign(bytes, bytes + length);
    }
    TbxDisposeHandle(data);
    return read;
}

} // namespace

OSErr TbxZeroScrap() {
    S().data.clear();
    ++S().count;
    return noErr;
}

OSErr TbxPutScrap(int32_t length, FourCharCode type, const void* source) {
    if (length < 0 || (length > 0 && !source)) return paramErr;
    const uint8_t* bytes = static_cast<const uint8_t*>(source);
    // Indexing creates the entry, so a type put with no bytes is later found with length 0 instead
    // of giving noTypeErr.
    if (length == 0) S().data[type].clear();
    else S().data[type].assign(bytes, bytes + length);
    ++S().count;
    if (TbxClipboardCallback callback = Callback()) callback(kClipboardPut, 0, 0, type, bytes, length);
    return noErr;
}

int32_t TbxGetScrap(Handle destination, FourCharCode type, int32_t* offset) {
    auto found = S().data.find(type);
    if (found == S().data.end() && ReadFromClipboard(type)) found = S().data.find(type);
    if (found == S().data.end()) return noTypeErr;
    int32_t length = int32_t(found->second.size());
    if (offset) *offset = 0;
    if (destination) {
        TbxSetHandleSize(destination, length);
        OSErr err = TbxMemError();
        // The resize must have succeeded before the copy, or the block could be too small for
        // length bytes.
        if (err != noErr) return err;
        TbxBlockMove(found->second.data(), TbxDeref(destination), length);
    }
    return length;
}

int16_t TbxInfoScrap() { return S().count; }

TextEditScrap& TbxTextEditScrap() { return S().textEdit; }

void TbxScrapClipboardChanged() {
    S().data.clear();
    ++S().count;
    if (TbxClipboardCallback callback = Callback()) callback(kClipboardChanged, 0, 0, 0, nullptr, 0);
}

std::string MacTextToUtf8Lines(const uint8_t* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\r') {
            out += '\n';
            continue;
        }
        char16_t c = MacRomanToUnicode(text[i]);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // Two-byte form: Mac 0x8E is U+00E9 and comes out as C3 A9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<uint8_t> Utf8LinesToMacText(const std::string& utf8) {
    std::vector<uint8_t> out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        auto byte = uint8_t(utf8[i]);
        uint32_t c = byte;
        size_t units = 1;
        if (byte >= 0xF0) c = byte & 0x07, units = 4;
        else if (byte >= 0xE0) c = byte & 0x0F, units = 3;
        else if (byte >= 0xC0) c = byte & 0x1F, units = 2;
        else if (byte >= 0x80) units = 0; // a stray continuation byte
        // A sequence cut off by the end of the text loses its lead byte here; its remaining
        // continuation bytes are then dropped one by one as strays.
        if (units == 0 || i + units > utf8.size()) {
            ++i;
            continue;
        }
        for (size_t k = 1; k < units; ++k) c = c << 6 | (uint8_t(utf8[i + k]) & 0x3F);
        i += units;
        if (c == '\r' && i < utf8.size() && utf8[i] == '\n') continue; // CR LF: the LF makes the CR
        if (c == '\n' || c == '\r') {
            out.push_back('\r');
            continue;
        }
        int mac = MacRomanFromUnicode(c);
        if (mac >= 0) out.push_back(uint8_t(mac));
    }
    return out;
}

void TbxResetScrap() { S() = ScrapState{}; }
