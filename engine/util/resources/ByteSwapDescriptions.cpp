#include "engine/util/resources/ByteSwapDescriptions.h"

#include "engine/util/UtilState.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Numerics.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Swaps.h"

#include <cstring>
#include <memory>
#include <vector>

// One element of a description tree. value is the byte count, element
// count, case value or sibling index by kind; lastValue the host value of the
// last 16-bit or 32-bit item the walk converted here; sub the description an
// array repeats (owned by the table, which never replaces a description once
// stored); depth the levels a walk of the element descends, sub-descriptions
// included.
struct SwapElement {
    int16_t kind = 0;
    int16_t depth = 1;
    std::string name;
    int32_t value = 0;
    int32_t lastValue = 0;
    SwapElement* sub = nullptr;
    std::vector<std::unique_ptr<SwapElement>> children;
};

// The parsed descriptions by number (empty slots for numbers never defined),
// the keyword of each element kind, and the line at which the last text
// was refused (0: read whole).
struct ByteSwapTable {
    bool keywordsLoaded = false;
    std::string keywords[18];
    std::vector<std::unique_ptr<SwapElement>> descriptions;
    int32_t errorLine = 0;
};

namespace {

enum : int16_t {
    kBytes = 1,
    kShorts = 2,
    kLongs = 3,
    kPString = 4,
    kSkip = 5,
    kCountedArray = 6,
    kFixedArray = 7,
    kEndStructure = 8,
    kStructure = 9,
    kEndText = 10,
    kExtendeds = 11,
    kUnion = 12,
    kCase = 13,
    kEndUnion = 14,
    kEndCase = 15,
    kAlign2 = 16,
    kAlign4 = 17,
};
constexpr int kMaxLine = 255;
constexpr size_t kMaxChildren = 60;
// Structures, unions, cases and arrays nest at most this deep (counting the
// levels of the descriptions an array repeats), which bounds the stack of
// the parse and of every walk.
constexpr int16_t kMaxDepth = 32;

ByteSwapTable& Table() {
    if (!gUtil.byteSwap) gUtil.byteSwap = new ByteSwapTable;
    return *gUtil.byteSwap;
}

void LoadKeywords() {
    ByteSwapTable& table = Table();
    if (table.keywordsLoaded) return;
    for (int kind = 1; kind < 18; ++kind) {
        uint8_t text[256];
        TbxGetIndString(text, kByteSwapKeywordList, int16_t(kind + 1));
        table.keywords[kind].assign(reinterpret_cast<char*>(text + 1), text[0]);
    }
    table.keywordsLoaded = true;
    // The words are kept here; the list itself is not needed again.
    if (Handle list = TbxGetResource(MakeFourCharCode("STR#"), kByteSwapKeywordList))
        TbxReleaseResource(list);
}

struct Word {
    std::string text;
    bool bracketed;
};

// Splits the text into lines of words.
class LineReader {
public:
    LineReader(const uint8_t* text, int32_t size) : text(text), size(size) {}

    // The next non-empty line's words; false at the end of the text (or with
    // *error set for a line that is too long).
    bool Next(std::vector<Word>* words, OSErr* error) {
        for (;;) {
            int32_t start = position, end = position;
            while (end < size && text[end] != '\r' && text[end] != '\n')
                ++end;
            if (end >= size) return false; // no line end: not a line
            ++line;
            position = end + 1;
            if (position < size && (text[position] == '\r' || text[position] == '\n') &&
                text[position] != text[end])
                ++position;
            if (end - start > kMaxLine) {
                *error = kSwapTextError;
                return false;
            }
            Split(start, end, words);
            if (!words->empty()) return true;
        }
    }

    // The number (from 1) of the line read last, empty lines counted.
    int32_t Line() const { return line; }

private:
    void Split(int32_t start, int32_t end, std::vector<Word>* words) {
        words->clear();
        bool bracket = false;
        for (int32_t i = start; i < end;) {
            uint8_t c = text[i];
            if (c == ' ' || c == '\t' || c == '[' || c == ']') {
                if (c == '[') bracket = true;
                ++i;
                continue;
            }
            int32_t from = i;
            while (i < end && text[i] != ' ' && text[i] != '\t' && text[i] != '[' && text[i] != ']')
                ++i;
            words->push_back(
                {std::string(reinterpret_cast<const char*>(text) + from, size_t(i - from)),
                 bracket});
            bracket = false;
        }
    }

    const uint8_t* text;
    int32_t size;
    int32_t position = 0;
    int32_t line = 0;
};

int32_t Number(const std::string& word) {
    uint8_t text[256];
    text[0] = uint8_t(word.size() < 255 ? word.size() : 255);
    std::memcpy(text + 1, word.data(), text[0]);
    int32_t value;
    TbxStringToNum(text, &value);
    return value;
}

int16_t KindOf(const std::string& word) {
    const ByteSwapTable& table = Table();
    for (int16_t kind = 1; kind < 18; ++kind)
        if (!table.keywords[kind].empty() && table.keywords[kind] == word) return kind;
    return kStructure;
}

SwapElement* FindDescription(const std::string& name) {
    for (auto& d : Table().descriptions)
        if (d && d->name == name) return d.get();
    return nullptr;
}

class Parser {
public:
    Parser(const uint8_t* text, int32_t size) : lines(text, size) {}

    // Parses the element whose first line is in words, with its children;
    // level is its nesting inside the top-level description (0 for that one).
    OSErr ParseElement(std::vector<Word>& words, SwapElement* enclosing, int16_t level,
                       std::unique_ptr<SwapElement>* out) {
        if (level >= kMaxDepth) return kSwapTextError;
        auto e = std::make_unique<SwapElement>();
        e->kind = KindOf(words[0].text);
        auto word = [&](size_t i) -> const Word* { return i < words.size() ? &words[i] : nullptr; };
        // A count, a byte count or an array length: never negative, so that no
        // walk moves backwards.
        auto count = [&](const Word* w) {
            e->value = Number(w->text);
            return e->value >= 0;
        };
        switch (e->kind) {
        case kBytes:
        case kShorts:
        case kLongs:
        case kExtendeds:
            e->value = 1;
            if (const Word* w = word(1)) {
                if (!w->bracketed)
                    e->name = w->text;
                else if (!count(w))
                    return kSwapTextError;
            }
            break;
        case kSkip:
            if (!word(1) || !count(word(1))) return kSwapTextError;
            break;
        case kCountedArray:
        case kFixedArray:
            if (!word(1) || !word(2)) return kSwapTextError;
            if (e->kind == kCountedArray) {
                e->value = SiblingIndex(enclosing, word(1)->text);
                if (e->value < 0) return kSwapTextError;
            } else if (!count(word(1))) {
                return kSwapTextError;
            }
            e->sub = FindDescription(word(2)->text);
            if (!e->sub) return kSwapTextError;
            e->depth = int16_t(e->sub->depth + 1);
            break;
        case kUnion:
            if (!word(1)) return kSwapTextError;
            e->value = SiblingIndex(enclosing, word(1)->text);
            if (e->value < 0) return kSwapTextError;
            if (OSErr err = ParseChildren(e.get(), kEndUnion, kCase, level)) return err;
            break;
        case kCase:
            if (!word(1)) return kSwapTextError;
            e->value = Number(word(1)->text);
            if (OSErr err = ParseChildren(e.get(), kEndCase, 0, level)) return err;
            break;
        case kStructure:
            e->name = words[0].text;
            if (!word(1)) return kSwapTextError;
            e->value = Number(word(1)->text);
            // A description's number is given once: the arrays of later
            // descriptions hold on to it.
            if (!enclosing &&
                (e->value < 0 || e->value > 32767 || GetSwapDescription(int16_t(e->value))))
                return kSwapTextError;
            if (OSErr err = ParseChildren(e.get(), kEndStructure, 0, level)) return err;
            break;
        case kPString:
        case kAlign2:
        case kAlign4:
            break;
        default:
            return kSwapTextError; // a closing line where none is open
        }
        if (e->depth > kMaxDepth) return kSwapTextError;
        *out = std::move(e);
        return noErr;
    }

    LineReader lines;

private:
    // Reads child lines up to the closing kind; onlyKind, when not 0, is the
    // one kind a child may have.
    OSErr ParseChildren(SwapElement* parent, int16_t closing, int16_t onlyKind, int16_t level) {
        std::vector<Word> words;
        for (;;) {
            OSErr error = noErr;
            if (!lines.Next(&words, &error)) return error ? error : OSErr(kSwapTextError);
            int16_t kind = KindOf(words[0].text);
            if (kind == closing) return noErr;
            if (onlyKind && kind != onlyKind) return kSwapTextError;
            if (parent->children.size() >= kMaxChildren) return kSwapTextError;
            std::unique_ptr<SwapElement> child;
            if (OSErr err = ParseElement(words, parent, int16_t(level + 1), &child)) return err;
            if (child->depth + 1 > parent->depth) parent->depth = int16_t(child->depth + 1);
            parent->children.push_back(std::move(child));
        }
    }

    static int32_t SiblingIndex(SwapElement* enclosing, const std::string& name) {
        if (!enclosing) return -1;
        for (size_t i = 0; i < enclosing->children.size(); ++i)
            if (!name.empty() && enclosing->children[i]->name == name) return int32_t(i);
        return -1;
    }
};

// One application of a description to a buffer.
struct Walk {
    uint8_t* data;
    int64_t end; // -1: no end
    bool toFile;
    int64_t p = 0;
    bool cut = false; // a value was cut by the end

    // Inside the data: never before its start (no count is negative, but the
    // walk does not rely on that alone), and before its end when it has one.
    bool Before() const { return p >= 0 && (end < 0 || p < end); }

    // Walks an array's description k times; stops early when a pass walks no
    // bytes, since every later pass would walk none either.
    void Repeat(SwapElement* sub, int64_t k) {
        for (int64_t i = 0; i < k && Before() && !cut; ++i) {
            int64_t from = p;
            Element(sub, sub);
            if (p == from) break;
        }
    }

    void Element(SwapElement* e, SwapElement* enclosing) {
        switch (e->kind) {
        case kBytes:
        case kSkip:
            p += e->value;
            break;
        case kExtendeds:
            p += int64_t(10) * e->value;
            break;
        case kPString:
            p += 1 + data[p];
            break;
        case kAlign2:
            p += p & 1;
            break;
        case kAlign4:
            p += (4 - p % 4) % 4;
            break;
        case kShorts:
        case kLongs:
            Values(e, e->kind == kShorts ? 2 : 4);
            break;
        case kCountedArray:
            Repeat(e->sub, enclosing->children[size_t(e->value)]->lastValue);
            break;
        case kFixedArray:
            Repeat(e->sub, e->value);
            break;
        case kStructure:
        case kCase:
            for (auto& child : e->children) {
                if (!Before() || cut) break;
                Element(child.get(), e);
            }
            break;
        case kUnion: {
            int32_t selector = enclosing->children[size_t(e->value)]->lastValue;
            for (auto& c : e->children)
                if (c->value == selector) {
                    Element(c.get(), c.get());
                    break;
                }
            break;
        }
        default:
            break;
        }
    }

    void Values(SwapElement* e, int width) {
        for (int32_t i = 0; i < e->value && Before(); ++i) {
            if (end >= 0 && p + width > end) {
                cut = true;
                return;
            }
            uint8_t* at = data + p;
            if (width == 2) {
                uint16_t before;
                std::memcpy(&before, at, 2);
                uint16_t after = ByteSwap16(before);
                std::memcpy(at, &after, 2);
                e->lastValue = int16_t(toFile ? before : after);
            } else {
                uint32_t before;
                std::memcpy(&before, at, 4);
                uint32_t after = ByteSwap32(before);
                std::memcpy(at, &after, 4);
                e->lastValue = int32_t(toFile ? before : after);
            }
            p += width;
        }
    }
};

int16_t WalkDescription(SwapElement* description, void* data, int16_t noSwap, int32_t* walked,
                        int32_t size, bool toFile) {
    gUtil.SwapOverflowFlag = 0;
    if (walked) *walked = 0;
    if (!description || noSwap == -1) return noErr;
    Walk walk{static_cast<uint8_t*>(data), size < 0 ? -1 : size, toFile};
    walk.Element(description, description);
    // The bytes walked inside the data: a walk that ran past its end counts
    // up to the end.
    int64_t inside = size >= 0 && walk.p > size ? size : walk.p;
    if (walked) *walked = int32_t(inside < INT32_MAX ? inside : INT32_MAX);
    if (walk.cut || (size >= 0 && walk.p > size)) {
        gUtil.SwapOverflowFlag = 1;
        return kSwapOverflow;
    }
    return noErr;
}

} // namespace

OSErr ParseByteSwapDescriptions(const uint8_t* text, int32_t size) {
    LoadKeywords();
    Parser parser(text, size);
    std::vector<Word> words;
    OSErr error = noErr;
    Table().errorLine = 0;
    while (parser.lines.Next(&words, &error)) {
        std::unique_ptr<SwapElement> description;
        if (KindOf(words[0].text) != kStructure)
            error = kSwapTextError;
        else
            error = parser.ParseElement(words, nullptr, 0, &description);
        if (error != noErr) break;
        auto& slots = Table().descriptions;
        size_t number = size_t(description->value);
        if (slots.size() <= number) slots.resize(number + 1);
        slots[number] = std::move(description);
    }
    if (error != noErr) Table().errorLine = parser.lines.Line();
    return error;
}

int32_t ByteSwapTextErrorLine() {
    return gUtil.byteSwap ? gUtil.byteSwap->errorLine : 0;
}

namespace {

// The whole content of an open file in a new handle; 0 with *error set
// when it cannot be read.
Handle ReadSwapTextFile(int16_t refNum, OSErr* error) {
    int32_t length = 0;
    if ((*error = TbxGetEOF(refNum, &length)) != noErr) return 0;
    Handle h = TbxNewHandle(length);
    if (!h) {
        *error = memFullErr;
        return 0;
    }
    int32_t count = length;
    if ((*error = TbxSetFPos(refNum, fsFromStart, 0)) == noErr)
        *error = TbxFSRead(refNum, &count, TbxDeref(h));
    if (*error == noErr && count != length) *error = ioErr;
    if (*error != noErr) {
        TbxDisposeHandle(h);
        return 0;
    }
    return h;
}

// Replaces 'Swap' 256 of the current resource file by the text.
OSErr StoreSwapText(Handle text) {
    if (Handle old = TbxGet1Resource(kByteSwapResourceType, kByteSwapResourceId)) {
        TbxRmveResource(old);
        if (OSErr err = TbxResError()) return err;
        TbxDisposeHandle(old);
    }
    const uint8_t noName[1] = {0};
    TbxAddResource(text, kByteSwapResourceType, kByteSwapResourceId, noName);
    if (OSErr err = TbxResError()) return err;
    TbxWriteResource(text);
    if (OSErr err = TbxResError()) return err;
    TbxUpdateResFile(TbxHomeResFile(text));
    return TbxResError();
}

} // namespace

OSErr LoadByteSwapDescriptions(const std::string& programFile) {
    DisposeByteSwapDescriptions();
    // The text is looked for only in the program's own folder: a program
    // file without a folder has no text beside it.
    size_t slash = programFile.rfind('/');
    std::string path = slash == std::string::npos
                           ? std::string()
                           : programFile.substr(0, slash + 1) + kByteSwapTextName;
    Handle text = 0;
    int16_t refNum = 0;
    FSSpec location;
    if (!path.empty() && TbxPathToFSSpec(path.c_str(), &location) == noErr &&
        TbxFSpOpenDF(&location, fsRdPerm, &refNum) == noErr) {
        OSErr error = noErr;
        text = ReadSwapTextFile(refNum, &error);
        TbxFSClose(refNum);
        if (!text) return error;
        // The text replaces the stored copy only once it reads whole: a text
        // with a mistake stays beside the program, to be corrected, and the
        // stored descriptions stay as they were.
        TbxLockHandle(text);
        error = ParseByteSwapDescriptions(TbxDeref(text), TbxGetHandleSize(text));
        TbxUnlockHandle(text);
        if (error == noErr) error = StoreSwapText(text);
        if (error != noErr) {
            if (TbxHomeResFile(text) < 0) TbxDisposeHandle(text);
            return error;
        }
        TbxReleaseResource(text);
        return TbxFSpDelete(&location);
    }
    text = TbxGetResource(kByteSwapResourceType, kByteSwapResourceId);
    if (!text) {
        OSErr error = TbxResError();
        return error != noErr ? error : OSErr(resNotFound);
    }
    TbxLockHandle(text);
    OSErr error = ParseByteSwapDescriptions(TbxDeref(text), TbxGetHandleSize(text));
    TbxUnlockHandle(text);
    TbxReleaseResource(text);
    return error;
}

void DisposeByteSwapDescriptions() {
    delete gUtil.byteSwap;
    gUtil.byteSwap = nullptr;
}

SwapElement* GetSwapDescription(int16_t number) {
    if (!gUtil.byteSwap || number < 0) return nullptr;
    auto& slots = gUtil.byteSwap->descriptions;
    return size_t(number) < slots.size() ? slots[size_t(number)].get() : nullptr;
}

SwapElement* FindSwapDescriptionByName(const uint8_t* name) {
    if (!gUtil.byteSwap) return nullptr;
    return FindDescription(std::string(reinterpret_cast<const char*>(name + 1), name[0]));
}

int16_t SwapStructureFromFile(int16_t number, void* data, int16_t noSwap, int32_t* walked,
                              int32_t size) {
    return WalkDescription(number ? GetSwapDescription(number) : nullptr, data, noSwap, walked,
                           size, false);
}

int16_t SwapStructureToFile(int16_t number, void* data, int16_t noSwap, int32_t* walked,
                            int32_t size) {
    return WalkDescription(number ? GetSwapDescription(number) : nullptr, data, noSwap, walked,
                           size, true);
}

int16_t SwapNamedStructureFromFile(const uint8_t* name, void* data, int16_t noSwap, int32_t size) {
    return WalkDescription(FindSwapDescriptionByName(name), data, noSwap, nullptr, size, false);
}

int16_t SwapNamedStructureToFile(const uint8_t* name, void* data, int16_t noSwap, int32_t size) {
    return WalkDescription(FindSwapDescriptionByName(name), data, noSwap, nullptr, size, true);
}

uint16_t ByteSwap16(uint16_t value) {
    return TbxSwapWord(value);
}

uint32_t ByteSwap32(uint32_t value) {
    return TbxSwapLong(value);
}

int16_t SwapShortInPlace(void* address) {
    TbxSwapWordArray(address, 1);
    int16_t v;
    std::memcpy(&v, address, 2);
    return v;
}

int32_t SwapLongInPlace(void* address) {
    TbxSwapLongArray(address, 1);
    int32_t v;
    std::memcpy(&v, address, 4);
    return v;
}
