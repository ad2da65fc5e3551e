// Small commands over texts, fonts, numbers and pictures: text between the
// engine's character set and the Windows one, for HTML and from ISO; the
// fonts by name and number; the square root; a picture's size, frame and
// the values kept after it; and a document's icon as a picture.
#include "engine/commands/CommandTable.h"
#include "engine/commands/TableCommandSupport.h"

#include "engine/services/DocumentDialogs.h"
#include "engine/util/memory/RealFunctions.h"
#include "engine/util/text/CharacterSets.h"
#include "engine/web/WebText.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/PortVariants.h"
#include "framework/graphics/Shapes.h"
#include "platform/toolbox/Files.h"
#include "platform/win32/ShellFileInfo.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kTextLimit = 32000;
// Each engine character becomes at most three Windows bytes.
constexpr int32_t kToWindowsBuffer = 96000;
constexpr int32_t kPictureTrailerSize = 6;
constexpr int16_t kFirstScratchMenu = 1000;
constexpr int32_t kIconSize = 32;
constexpr int32_t kSmallIconLimit = 17;
constexpr uint32_t kAnyDocument = 0x40404040;

using Converter = int32_t (*)(const uint8_t*, uint8_t*, int32_t, int32_t);

// The text parameter converted into a buffer of the given capacity; the
// result keeps at most 32,000 bytes, empty without a text or memory.
void ConvertTextParameter(CommandCall* call, Converter convert, int32_t capacity) {
    Handle text = GetTextParameter(call, 1);
    Handle buffer = text ? TbxNewHandle(capacity) : 0;
    int32_t length = 0;
    if (buffer) length = std::min(convert(TbxDeref(text), TbxDeref(buffer), TbxGetHandleSize(text), capacity), kTextLimit);
    if (text) TbxDisposeHandle(text);
    if (buffer) TbxSetHandleSize(buffer, length);
    else buffer = TbxNewHandle(0);
    SetTextResultFromHandle(call, buffer);
    if (buffer) TbxDisposeHandle(buffer);
}

// The translation of the text parameter by a web text routine (a new
// handle, or none), as the result; empty for an empty text.
void TranslateTextParameter(CommandCall* call, Handle (*translate)(Handle)) {
    Handle text = GetTextParameter(call, 1);
    Handle translated = text && TbxGetHandleSize(text) > 0 ? translate(text) : 0;
    if (text) TbxDisposeHandle(text);
    if (!translated) translated = TbxNewHandle(0);
    SetTextResultFromHandle(call, translated);
    if (translated) TbxDisposeHandle(translated);
}

int16_t BigEndianWord(const uint8_t* p) { return int16_t((p[0] << 8) | p[1]); }

} // namespace

void ConvertMacToWindowsText(CommandCall* call) { ConvertTextParameter(call, ConvertMacToWindows, kToWindowsBuffer); }
void ConvertWindowsToMacText(CommandCall* call) { ConvertTextParameter(call, ConvertWindowsToMac, kTextLimit); }

void ConvertTextToHtml(CommandCall* call) { TranslateTextParameter(call, HtmlEscapeHandle); }
void ConvertIsoTextToMac(CommandCall* call) { TranslateTextParameter(call, TranslateFromIso); }

void GetFontList(CommandCall* call) {
    // A menu of its own, never shown: its id only has to be free.
    int16_t id = kFirstScratchMenu;
    while (TbxGetMenuHandle(id)) ++id;
    Handle menu = TbxNewMenu(id, reinterpret_cast<const uint8_t*>("\0"));
    if (!menu) return;
    TbxAppendResMenu(menu, MakeFourCharCode("FONT"));
    const int16_t count = TbxCountMItems(menu);
    ResizeTextArrayParameter(call, 1, count);
    for (int16_t i = 1; i <= count; ++i) {
        uint8_t name[256];
        TbxGetMenuItemText(menu, i, name);
        SetTextArrayElement(i, name);
    }
    StoreTextArrayParameter(call, 1);
    TbxDisposeMenu(menu);
}

void GetFontNumber(CommandCall* call) {
    uint8_t name[256];
    GetStringParameter(call, 1, name);
    int16_t number = 0;
    TbxGetFNum(name, &number);
    SetLongResult(call, number);
}

void GetFontName(CommandCall* call) {
    uint8_t name[256] = {0};
    TbxGetFontName(int16_t(GetLongParameter(call, 1)), name);
    SetStringResult(call, name);
}

void SquareRoot(CommandCall* call) {
    const double x = GetRealParameter(call, 1), half = 0.5;
    SetRealResult(call, RealPower(&x, &half));
}

void GetPictureSize(CommandCall* call) {
    TypedValue scratch{};
    Handle picture = GetPictureParameter(call, 1, &scratch);
    SetLongResult(call, picture ? TbxGetHandleSize(picture) : 0);
}

void GetPictureProperties(CommandCall* call) {
    TypedValue scratch{};
    Handle picture = GetPictureParameter(call, 1, &scratch);
    int32_t values[5] = {0, 0, 0, 0, 0};
    const int32_t size = picture ? TbxGetHandleSize(picture) : 0;
    if (size >= 10) {
        // The frame after the size word, in this machine's order.
        int16_t frame[4];
        std::memcpy(frame, TbxDeref(picture) + 2, 8);
        values[0] = frame[3] - frame[1];
        values[1] = frame[2] - frame[0];
    }
    if (size >= kPictureTrailerSize) {
        // The values kept after the picture, most significant byte first.
        const uint8_t* trailer = TbxDeref(picture) + size - kPictureTrailerSize;
        for (int i = 0; i < 3; ++i) values[2 + i] = BigEndianWord(trailer + 2 * i);
    }
    for (int16_t i = 0; i < 5; ++i) SetLongVariableParameter(call, int16_t(2 + i), values[i]);
}

void GetFileIconPicture(CommandCall* call) {
    uint8_t name[256] = {0};
    GetStringParameter(call, 1, name);
    int32_t size = kIconSize;
    GetOptionalLongParameter(call, 3, &size);
    if (size < 1) size = kIconSize;
    DocumentReply reply{};
    OpenDocumentDialog(name, kAnyDocument, 0, &reply, nullptr);
    if (!reply.good) return;
    const std::string path = TbxFSpPath(&reply.location);
    win32::SHFILEINFOA info{};
    const win32::UINT flags = win32::SHGFI_ICON | (size < kSmallIconLimit ? win32::SHGFI_SMALLICON : 0);
    Handle picture = 0;
    if (win32::SHGetFileInfoA(path.c_str(), 0, &info, sizeof info, flags) && info.hIcon) {
        // The icon at its own size, then scaled into a port of the size asked.
        DibSectionPort icon(kIconSize, kIconSize, 32);
        DibSectionPort scaled(size, size, 32);
        icon.SetBackRGB(0xFFFFFF);
        icon.EraseRect(0, 0, kIconSize, kIconSize);
        if (win32::DrawIcon(icon.GetDC(), 0, 0, info.hIcon)) {
            icon.CopyPixels(Shape(0, 0, kIconSize, kIconSize), &scaled, Shape(0, 0, size, size), 0);
            picture = scaled.MakePictData();
        }
        win32::DestroyIcon(info.hIcon);
        // The values kept after the picture are zero, as for every picture
        // the engine makes.
        if (picture) {
            const int32_t length = TbxGetHandleSize(picture);
            TbxSetHandleSize(picture, length + kPictureTrailerSize);
            if (TbxMemError() == noErr) std::memset(TbxDeref(picture) + length, 0, kPictureTrailerSize);
            else {
                TbxDisposeHandle(picture);
                picture = 0;
            }
        }
    }
    if (!picture) picture = TbxNewHandle(0);
    if (picture) SetPictureParameter(call, 2, picture);
}
