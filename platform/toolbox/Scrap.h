// The clipboard: data of several types, each a four-character code.
//
// What callers rely on: TbxInfoScrap answers a change count that every
// TbxZeroScrap and TbxPutScrap increases, so a caller can tell whether
// anyone (another program included) changed the clipboard since it looked.
// The store is in-process; the shell's clipboard callback (below) carries
// each put to the system clipboard and reads from it the types the scrap
// lacks, so another program's text reaches the scrap that way. Data of a
// type is kept as given (no conversion).
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>

enum : OSErr { noTypeErr = -102 };

// Empties the clipboard.
OSErr TbxZeroScrap();
// Puts length bytes of the type (replacing earlier data of the same type).
// A negative length, or a null source with a length above 0, gives paramErr
// and changes nothing.
OSErr TbxPutScrap(int32_t length, FourCharCode type, const void* source);
// The length of the data of the type (0 for data of no bytes), or noTypeErr
// when the clipboard holds none of the type. With a destination handle the
// data is copied into it (resized to fit; a failed resize answers the
// memory error). *offset, when given, receives 0.
int32_t TbxGetScrap(Handle destination, FourCharCode type, int32_t* offset);
int16_t TbxInfoScrap();

// The TextEdit scrap, beside the desk scrap: the text and the style runs (a
// style scrap in host order; empty for none) that the TextEdit calls last
// cut, copied or took from the desk scrap, and the desk scrap's change count
// when they did (TextEdit.h says how the two meet).
struct TextEditScrap {
    std::vector<uint8_t> text;
    std::vector<uint8_t> styles;
    int16_t deskCount = 0;
};
TextEditScrap& TbxTextEditScrap();

// The system clipboard changed under the scrap: the scrap forgets its data
// (read again from the system clipboard when asked), its change count rises
// and the clipboard callback hears kClipboardChanged.
void TbxScrapClipboardChanged();
// Macintosh bytes with CR line ends to
// UTF-8 with LF, and back (a character the Macintosh set lacks is dropped;
// CR LF and a lone LF become CR).
std::string MacTextToUtf8Lines(const uint8_t* text, size_t length);
std::vector<uint8_t> Utf8LinesToMacText(const std::string& utf8);

// The shell's conversion between the scrap and the system clipboard, whose
// address the shell gives as PortInitRecord.clipboardCallback. The scrap
// calls it with kClipboardPut after each TbxPutScrap (the type, its data and
// length), and with kClipboardRead when TbxGetScrap is asked for a type it
// does not hold: the callback fills the data handle with the type's data
// read from the system clipboard and answers the length, or noTypeErr (or a
// memory error) when the clipboard has none; what it reads is kept in the
// scrap without raising the change count. kClipboardChanged says the system
// clipboard changed under the scrap; the render operations switch the
// library's rendering mode. Format is the system clipboard's format number
// where one is known, else 0.
enum : int16_t {
    kClipboardRead = 0,
    kClipboardPut = 1,
    kClipboardChanged = 2,
    kClipboardRenderOn = 3,
    kClipboardRenderOff = 4,
};
using TbxClipboardCallback = int32_t (*)(int16_t operation, uint32_t format, Handle data, FourCharCode type,
                                         const void* bytes, int32_t length);

// Tests: empties the clipboard and the TextEdit scrap and sets the change
// count back to 0.
void TbxResetScrap();
