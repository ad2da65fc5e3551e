// The clipboard commands' fuzz target (InterfaceFuzz.h says what it holds
// to).
#include "engine/commands/tests/InterfaceFuzz.h"
#include "engine/commands/tests/InterfaceFuzzSupport.h"

#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Scrap.h"

#include <cstring>
#include <string>

namespace {

// Turns a string of bytes into one clipboard command call and compares the outcome with a
// prediction. The first three bytes pick the command, the types and the payload's length; the rest
// is the payload. The clipboard is filled and read back before the command runs, because the
// command may change it and the checks need the earlier contents. Afterwards OK, the result, the
// variable and the clipboard are checked, and what was built is released before the handles are
// counted.
constexpr FourCharCode kText = MakeFourCharCode("TEXT");
constexpr FourCharCode kPicture = MakeFourCharCode("PICT");
constexpr int16_t kCommands[] = {400, 401, 402, 403, 521, 522, 523, 524};
constexpr int32_t kMethodTextLimit = 32000;

std::string TypeText(FourCharCode type) {
    return {char(type >> 24), char(type >> 16), char(type >> 8), char(type)};
}

// The clipboard's data of a type; held false when there is none.
std::string Held(FourCharCode type, bool* held = nullptr) {
    Handle h = TbxNewHandle(0);
    int32_t length = TbxGetScrap(h, type, nullptr);
    // An entry of length 0 counts as held. It gives the same empty string as a missing type, so a
    // caller that must tell them apart passes held.
    if (held) *held = length >= 0;
    std::string bytes = length > 0 ? std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(length)) : "";
    TbxDisposeHandle(h);
    return bytes;
}

int16_t ProcessOk() { return CurrentProcessRecord()->ok; }

std::string ResultText(const TypedValue& r) {
    if (r.type != kTextValue) return "<not a text>";
    int16_t length;
    Handle h;
    std::memcpy(&length, reinterpret_cast<const uint8_t*>(&r) + kValuePayload, 2);
    std::memcpy(&h, reinterpret_cast<const uint8_t*>(&r) + kValueTextHandle, sizeof h);
    // Checked before the copy below, which would otherwise read past the handle's end. The handle
    // still belongs to the value; the caller disposes of it.
    FuzzCheck(length >= 0 && (length == 0 || (h && TbxGetHandleSize(h) >= length)), "a text result fits its handle");
    return length > 0 ? std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(length)) : "";
}

int32_t ResultLong(const TypedValue& r) {
    int32_t n = 0;
    if (r.type == kLongValue) std::memcpy(&n, reinterpret_cast<const uint8_t*>(&r) + kValuePayload, 4);
    else if (r.type == kRealValue) {
        double x;
        std::memcpy(&x, reinterpret_cast<const uint8_t*>(&r) + kValuePayload, 8);
        n = int32_t(x);
    }
    return n;
}

TypedValue DataValue(uint8_t type, const std::string& bytes) {
    TypedValue v{};
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    interp::SetDataValue(&v, type, int32_t(bytes.size()), h);
    return v;
}

} // namespace

// Returns 1 when the command left OK at 1, otherwise 0, also for input too short to hold the three
// control bytes.
int FuzzClipboardCommands(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int16_t command = kCommands[data[0] % 8];
    // Bits 0 and 1 choose the type held, bit 2 cuts the asked type to three characters, bit 3 asks
    // for TEXT and bit 4 adds an 'othr' entry. A value of 25 (16 + 8 + 1) holds PICT and 'othr'
    // and asks for TEXT.
    const uint8_t choice = data[1];
    std::string payload(reinterpret_cast<const char*>(data + 3), size - 3);
    // Around the text limits: the data repeated to 32,000 + (byte 2 - 128),
    // or to 32,767 and beyond.
    if (data[2] & 1) {
        // A byte 2 of 1 gives 31936 and 253 gives 32062, the ends of the first range. With bit 1
        // set too, 3 gives 32763 and 31 gives 32770, the ends of the second.
        size_t target = (data[2] & 2) ? size_t(32767 + (data[2] >> 2) % 8 - 4) : size_t(kMethodTextLimit + data[2] / 2 - 64);
        // An empty payload grows from byte 2 instead, without which the loop would not end.
        std::string grown;
        while (grown.size() < target) grown += payload.empty() ? std::string(1, char(data[2])) : payload;
        payload = grown.substr(0, target);
    }
    FourCharCode heldType = (choice & 3) == 0 ? kText
                          : (choice & 3) == 1 ? kPicture
                          : size >= 7 ? FourCharCode(data[3]) << 24 | FourCharCode(data[4]) << 16 |
                                            FourCharCode(data[5]) << 8 | FourCharCode(data[6])
                                      : MakeFourCharCode("BLOB");
    std::string typeText = (choice & 4) ? TypeText(heldType).substr(0, 3) : TypeText((choice & 8) ? kText : heldType);
    TbxResetScrap();
    TbxPutScrap(int32_t(payload.size()), heldType, payload.data());
    if (choice & 16) TbxPutScrap(3, MakeFourCharCode("othr"), "abc");
    bool typeHeldBefore = false;
    FourCharCode askedType = 0;
    if (typeText.size() >= 4) {
        // Each char passes through uint8_t because a char above 127 may be negative, and its sign
        // bits would overwrite the bytes to its left.
        askedType = FourCharCode(uint8_t(typeText[0])) << 24 | FourCharCode(uint8_t(typeText[1])) << 16 |
                    FourCharCode(uint8_t(typeText[2])) << 8 | FourCharCode(uint8_t(typeText[3]));
        Held(askedType, &typeHeldBefore);
    }
    const std::string heldBefore = askedType ? Held(askedType) : "";
    const std::string otherBefore = Held(MakeFourCharCode("othr"));

    int32_t handles = TbxLiveHandleCount();
    TypedValue typeValue = FuzzText(reinterpret_cast<const uint8_t*>(typeText.data()), typeText.size());
    TypedValue payloadValue = FuzzText(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    AssignmentTarget variable = FuzzVariableItem("vFuzz");
    TypedValue result{};
    std::vector<void*> items;
    // Neither 0 nor 1, so a command that leaves OK alone fails the checks on it.
    CurrentProcessRecord()->ok = 7;
    switch (command) {
    case 400:
    case 524:
        if (command == 400) items = {&typeValue};
        break;
    case 401:
    case 522:
        // The old content differs from the empty data expected when nothing is found, so a
        // variable left untouched is noticed.
        StoreFuzzVariable("vFuzz", DataValue(command == 401 ? vt::Blob : vt::Picture, "before"));
        if (command == 401) items = {&typeValue, &variable};
        else items = {&variable};
        break;
    case 403:
    case 521:
        StoreFuzzVariable("vFuzz", DataValue(command == 403 ? vt::Blob : vt::Picture, payload));
        if (command == 403) items = {&typeValue, &variable};
        else items = {&variable};
        break;
    case 523:
        items = {&payloadValue};
        break;
    default:
        break;
    }
    // 400 and 524 return a value, and a negative number calls a command as a function.
    RunFuzzCommand(command == 400 || command == 524 ? int16_t(-command) : command, items, &result);
    FuzzCheck(LastError == 0, "the clipboard commands raise no error");
    const int16_t ok = ProcessOk();
    bool held = false;
    switch (command) {
    case 400:
        // A type that is not held gives -102, while an empty entry gives 0, like a short type.
        FuzzCheck(ResultLong(result) == (askedType ? (typeHeldBefore ? int32_t(heldBefore.size()) : -102) : 0),
                  "the size is the held data's, 0 for a short type");
        break;
    case 401:
        FuzzCheck(ok == (askedType && typeHeldBefore ? 1 : 0), "OK says whether the type was held");
        FuzzCheck(FuzzVariableData("vFuzz") == (ok ? heldBefore : ""), "the BLOB receives the held bytes or nothing");
        break;
    case 402:
        Held(heldType, &held);
        FuzzCheck(!held, "the clipboard is empty");
        break;
    case 403:
        if (askedType) {
            FuzzCheck(ok == 1 && Held(askedType) == payload, "what is put reads back the same bytes");
            // Only data of the type (not an empty entry) empties the clipboard.
            bool emptied = typeHeldBefore && !heldBefore.empty();
            bool other = false;
            Held(MakeFourCharCode("othr"), &other);
            if (askedType != MakeFourCharCode("othr"))
                FuzzCheck(other == ((choice & 16) && !emptied),
                          "a held type empties the clipboard first, another goes beside");
        } else {
            FuzzCheck(ok == 0 && Held(heldType) == payload, "a short type puts nothing");
        }
        break;
    case 521:
        // The bound also keeps the unsigned subtraction below from wrapping. Ten bytes leave four
        // on the clipboard, seven leave one.
        if (payload.size() > 6) {
            FuzzCheck(ok == 1 && Held(kPicture) == payload.substr(0, payload.size() - 6),
                      "a picture goes on without its trailer");
        } else {
            FuzzCheck(ok == 0 && Held(heldType) == payload && Held(MakeFourCharCode("othr")) == otherBefore,
                      "a picture under 7 bytes is not put");
        }
        break;
    case 522: {
        bool picture = false;
        std::string pict = Held(kPicture, &picture);
        FuzzCheck(ok == (pict.empty() ? 0 : 1), "OK says whether a picture was found");
        FuzzCheck(FuzzVariableData("vFuzz") == (pict.empty() ? "" : pict + std::string(6, '\0')),
                  "the picture gets six zero bytes after the data");
        break;
    }
    case 523:
        // A text value's length is an int16_t, which ends at 32767, so of a 32770-byte payload the
        // last three bytes cannot arrive.
        FuzzCheck(ok == 1 && Held(kText) == payload.substr(0, 32767), "what is put reads back the same bytes");
        Held(MakeFourCharCode("othr"), &held);
        FuzzCheck(!held, "the text is alone on the clipboard");
        break;
    case 524: {
        std::string text = Held(kText, &held);
        bool fits = held && !text.empty() && text.size() <= size_t(kMethodTextLimit);
        FuzzCheck(ok == (fits ? 1 : 0), "OK says whether a text of 1 to 32000 bytes was found");
        FuzzCheck(ResultText(result) == (fits ? text : ""), "a refused text gives an empty result");
        break;
    }
    default:
        break;
    }
    DisposeValue(&result);
    ReleaseFuzzText(&typeValue);
    ReleaseFuzzText(&payloadValue);
    DropFuzzVariables();
    FuzzCheck(TbxLiveHandleCount() <= handles, "nothing is left allocated");
    // The next input runs in the same process and must not find this one's clipboard or error.
    TbxResetScrap();
    LastError = 0;
    return ok == 1 ? 1 : 0;
}

#ifdef QZ_FUZZ_MAIN
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A static is initialized once, so the engine starts with the first input and not again; the
    // atexit call ends it when the process exits.
    static const bool ready = [] {
        StartInterfaceFuzz();
        std::atexit(EndInterfaceFuzz);
        return true;
    }();
    (void)ready;
    FuzzClipboardCommands(data, size);
    return 0;
}
#endif
