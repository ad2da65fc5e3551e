/*
 * Plays the engine's side of the callback for tests of the host bridge. A request enters through
 * the static entry, which finds the current double, lets the handler for the selector fill in the
 * block, and records the exchange. The handlers set up at construction read the double's public
 * data at the time of the call, so a test can change tables, flags or fields between requests. The
 * fixture connects a bridge to that entry for one test, and a helper builds a temporary resource
 * file. Table and field numbers start at 1, record positions at 0.
 */
#include "EngineDouble.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/ResourceFlip.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

// The double constructed last, or null when there is none.
EngineDouble* gCurrent = nullptr;

} // namespace

// Writes one length byte and then the characters, without a terminator. The destination needs room
// for both: a text of 300 characters is cut to 255 and fills 256 bytes.
void PutPascal(uint8_t* destination, const std::string& text) {
    size_t n = text.size() < 255 ? text.size() : 255;
    destination[0] = uint8_t(n);
    std::memcpy(destination + 1, text.data(), n);
}

std::string GetPascal(const uint8_t* source) {
    return std::string(reinterpret_cast<const char*>(source + 1), source[0]);
}

EngineDouble::EngineDouble() {
    gCurrent = this;
    // The handler holds a pointer to this object, which must therefore stay where it is; the
    // deleted copy operations ensure that.
    On(kSelApplicationInfo, [this](EngineCallbackBlock& b) {
        b.long1.Set(int32_t(flags));
        b.handle.Set(int32_t(flagWord));
        b.long2.Set(version);
        PutPascal(b.text, structureName);
        PutPascal(b.alphaValue, dataName.substr(0, 81));
        b.longValue.Set(resourceFile);
    });
    InstallDatabase();
}

// Disposes of the handles given out for field reads and of the last one written, so a test must
// not dispose of them itself. The global is cleared only if it still points here, since a newer
// double may have replaced it.
EngineDouble::~EngineDouble() {
    for (Handle h : fieldHandles)
        TbxDisposeHandle(h);
    if (writtenHandle) TbxDisposeHandle(writtenHandle);
    if (gCurrent == this) gCurrent = nullptr;
}

void EngineDouble::Entry(int16_t selector, void* block) {
    EngineDouble* engine = gCurrent;
    if (!engine) std::abort();
    auto* b = static_cast<EngineCallbackBlock*>(block);
    EngineCall call;
    call.sent = selector;
    // Copied before the flag and the result are set, so the record shows the block exactly as the
    // caller sent it.
    call.in = *b;
    int16_t served = selector < 0 ? int16_t(-selector) : selector;
    b->realFormat = 1;
    b->result = 0;
    auto handler = engine->handlers_.find(served);
    // An empty handler is treated like a missing one, because calling an empty std::function would
    // throw.
    if (handler == engine->handlers_.end() || !handler->second)
        b->result = -1;
    else
        handler->second(*b);
    call.out = *b;
    // Recorded once the handler has returned, so a call made from inside a handler comes before
    // its outer call in the list.
    engine->calls.push_back(call);
}

int EngineDouble::Count(int16_t selector) const {
    int n = 0;
    for (const EngineCall& c : calls)
        if (c.sent == selector || c.sent == -selector) ++n;
    return n;
}

// The reference points into the list of calls and is good only until the next call is recorded or
// the list is cleared. With no match, the failure is noted and a zeroed static record returned, so
// that the caller still has something to read.
const EngineCall& EngineDouble::Last(int16_t selector) const {
    for (auto c = calls.rbegin(); c != calls.rend(); ++c)
        if (c->sent == selector || c->sent == -selector) return *c;
    ADD_FAILURE() << "no call of selector " << selector;
    static EngineCall none{};
    return none;
}

std::vector<int16_t> EngineDouble::Sent() const {
    std::vector<int16_t> sent;
    for (const EngineCall& c : calls)
        sent.push_back(c.sent);
    return sent;
}

// --- The database ---

EngineTable& EngineDouble::AddTable(const std::string& name, std::vector<EngineField> fields) {
    // A new table has one selected record, which is the current one. The returned reference is
    // lost when another table is added, as the vector may move its elements.
    tables.push_back(EngineTable{name, std::move(fields), 1, 0});
    return tables.back();
}

// Turns the request's number into a table, or null. With alternate table 5 mapped to real table 2,
// a request for 5 in alternate numbering gets tables[1]. When no alternate numbers are set, the
// number is taken as real even if the request asks for alternate numbering.
EngineTable* EngineDouble::TableOf(const EngineCallbackBlock& b) {
    int16_t number = b.tableNumber;
    if (b.long4 == kAlternateNumbering && !alternateTables.empty()) {
        auto real = alternateTables.find(number);
        if (real == alternateTables.end()) return nullptr;
        number = real->second;
    }
    if (number < 1 || number > int16_t(tables.size())) return nullptr;
    return &tables[size_t(number - 1)];
}

// The table must not be null; callers look it up and test it first.
EngineField* EngineDouble::FieldOf(const EngineCallbackBlock& b, EngineTable* table) {
    if (b.fieldNumber < 1 || b.fieldNumber > int16_t(table->fields.size())) return nullptr;
    return &table->fields[size_t(b.fieldNumber - 1)];
}

void EngineDouble::InstallDatabase() {
    On(kSelCountTables, [this](EngineCallbackBlock& b) {
        bool alternate = b.long4 == kAlternateNumbering && !alternateTables.empty();
        b.long1.Set(int32_t(alternate ? alternateTables.size() : tables.size()));
    });
    On(kSelCountFields, [this](EngineCallbackBlock& b) {
        EngineTable* t = TableOf(b);
        if (!t)
            b.result = kEngineNoSuchTable;
        else
            b.long1.Set(int32_t(t->fields.size()));
    });
    On(kSelTableInfo, [this](EngineCallbackBlock& b) {
        EngineTable* t = TableOf(b);
        if (!t)
            b.result = kEngineNoSuchTable;
        else
            PutPascal(b.text, t->name);
    });
    On(kSelFieldInfo, [this](EngineCallbackBlock& b) {
        EngineTable* t = TableOf(b);
        EngineField* f = t ? FieldOf(b, t) : nullptr;
        if (!t)
            b.result = kEngineNoSuchTable;
        else if (!f)
            b.result = kEngineNoSuchField;
        else {
            PutPascal(b.text, f->name);
            b.long1.Set(f->type);
            b.long3.Set(77);
        }
    });
    On(kSelGoToSelectedRecord, [this](EngineCallbackBlock& b) {
        EngineTable* t = TableOf(b);
        // Valid positions run from 0 to selected - 1. A refused request leaves the current
        // position as it was.
        if (!t)
            b.result = kEngineNoSuchTable;
        else if (b.recordArg < 0 || b.recordArg >= t->selected)
            b.result = kEngineOutOfSelection;
        else
            t->position = b.recordArg;
    });
    On(kSelCountSelectedRecords, [this](EngineCallbackBlock& b) {
        EngineTable* t = TableOf(b);
        if (!t)
            b.result = kEngineNoSuchTable;
        else
            b.long1.Set(t->selected);
    });
    On(kSelSelectedRecordPosition, [this](EngineCallbackBlock& b) {
        EngineTable* t = TableOf(b);
        if (!t)
            b.result = kEngineNoSuchTable;
        else if (t->selected == 0)
            b.result = kEngineNoCurrentRecord;
        else
            b.long1.Set(t->position);
    });
    On(kSelGetFieldData, [this](EngineCallbackBlock& b) {
        EngineTable* t = TableOf(b);
        EngineField* f = t ? FieldOf(b, t) : nullptr;
        if (!t || !f) {
            b.result = t ? kEngineNoSuchField : kEngineNoSuchTable;
            return;
        }
        // The type is reported for every field found, including types for which the switch below
        // supplies no value.
        b.long1.Set(f->type);
        switch (f->type) {
        case kFieldAlpha:
            PutPascal(b.alphaValue, f->text.substr(0, 80));
            break;
        case kFieldReal:
            b.realValue = f->real;
            break;
        case kFieldDate:
            std::memcpy(b.dateValue, f->date, 6);
            break;
        case kFieldLong:
        case kFieldTime:
            b.longValue.Set(f->longValue);
            break;
        case kFieldBoolean:
        case kFieldInteger:
            b.shortValue = f->shortValue;
            break;
        case kFieldText:
        case kFieldPicture:
        case kFieldBlob: {
            // Each read makes a new handle, which is kept in fieldHandles until the double goes,
            // so earlier results stay valid after later reads.
            Handle h = TbxNewHandle(int32_t(f->text.size()));
            std::memcpy(TbxDeref(h), f->text.data(), f->text.size());
            fieldHandles.push_back(h);
            b.textHandle = h;
            b.textLength = int16_t(f->text.size());
            break;
        }
        default:
            break;
        }
    });
    On(kSelSetFieldData, [this](EngineCallbackBlock& b) {
        EngineTable* t = TableOf(b);
        EngineField* f = t ? FieldOf(b, t) : nullptr;
        if (!t || !f) {
            b.result = t ? kEngineNoSuchField : kEngineNoSuchTable;
            return;
        }
        // Tested after the table and field, so a wrong number still gets its own error while
        // writes are refused. The stored value is not touched.
        if (refuseWrites) {
            b.result = kEngineNoCurrentRecord;
            return;
        }
        b.long1.Set(f->type);
        // The field's own type decides which slot of the block is read, so the caller must have
        // filled the slot for that type.
        switch (f->type) {
        case kFieldAlpha:
            f->text = GetPascal(b.alphaValue);
            break;
        case kFieldReal:
            f->real = b.realValue;
            break;
        case kFieldDate:
            std::memcpy(f->date, b.dateValue, 6);
            break;
        case kFieldLong:
        case kFieldTime:
            f->longValue = b.longValue.Get();
            break;
        case kFieldBoolean:
        case kFieldInteger:
            f->shortValue = b.shortValue;
            break;
        case kFieldText:
        case kFieldPicture:
        case kFieldBlob:
            // The field takes the handle over.
            if (writtenHandle) TbxDisposeHandle(writtenHandle);
            writtenHandle = b.textHandle;
            writtenLength = b.textLength;
            // The text is as long as the handle, not as the length in the block; that length is
            // kept apart in writtenLength for tests to check.
            f->text.assign(reinterpret_cast<const char*>(TbxDeref(b.textHandle)),
                           size_t(TbxGetHandleSize(b.textHandle)));
            break;
        default:
            break;
        }
    });
    On(kSelHasAlternateNumbering,
       [this](EngineCallbackBlock& b) { b.long1.Set(alternateTables.empty() ? 0 : 1); });
    // Searches the map by its values, in ascending order of alternate number, so the lowest one
    // wins if two lead to the same real table. With no alternate numbers the answer is "no such
    // table".
    auto toAlternate = [this](EngineCallbackBlock& b) {
        for (auto& [alternate, real] : alternateTables)
            if (real == b.tableNumber) {
                b.tableNumber = alternate;
                return;
            }
        b.result = kEngineNoSuchTable;
    };
    On(kSelRealTableToAlternate, toAlternate);
    // The field selectors share the table conversion: only the table number changes and the field
    // number stays.
    On(kSelRealFieldToAlternate, toAlternate);
    auto toReal = [this](EngineCallbackBlock& b) {
        auto real = alternateTables.find(b.tableNumber);
        if (real == alternateTables.end())
            b.result = kEngineNoSuchTable;
        else
            b.tableNumber = real->second;
    };
    On(kSelAlternateTableToReal, toReal);
    On(kSelAlternateFieldToReal, toReal);
}

// --- The fixture ---

void BridgeTest::SetUp() {
    bridge = InitHostBridge(EngineDouble::Entry);
    // Drops the calls made while the bridge was being set up, so a test counts only its own.
    engine.Forget();
}

// Runs before the fixture's members are destroyed, so the double is still current if the bridge
// calls the engine while it is being disposed of.
void BridgeTest::TearDown() {
    DisposeHostBridge();
    GetFoundationGlobals().engineCallback = nullptr;
    HostBridge::RegisterResourceEntries(nullptr);
}

// --- Resource files ---

TestResourceFile::TestResourceFile() {
    // mkdtemp writes the folder's name into this array, so it cannot be a constant string.
    char pattern[] = "/tmp/qzbridge.XXXXXX";
    folder_ = mkdtemp(pattern);
    std::string path = folder_ + "/App.RSR";
    TbxCreateResFile(path.c_str());
    ref_ = TbxOpenResFile(path.c_str());
    // Installed before anything is added, because the bytes are given in host order and this
    // conversion has to apply to them.
    TbxSetResFileFlipProc(ref_, FlipResourceData);
}

TestResourceFile::~TestResourceFile() {
    if (ref_ > 0) TbxCloseResFile(ref_);
    std::filesystem::remove_all(folder_);
}

// Resources are added to the current file, so this one is made current for the call and the
// previous one restored at the end. The update comes before that and writes the addition out.
void TestResourceFile::Add(const char (&type)[5], int16_t id, const std::vector<uint8_t>& bytes) {
    int16_t previous = TbxCurResFile();
    TbxUseResFile(ref_);
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    TbxAddResource(h, MakeFourCharCode(type), id, reinterpret_cast<const uint8_t*>("\0"));
    EXPECT_EQ(TbxResError(), 0);
    TbxUpdateResFile(ref_);
    TbxUseResFile(previous);
}

// Builds a two-byte count in host order, then each item behind its length byte: "ab" and "c" give
// 2 + 3 + 2 = 7 bytes. The single length byte limits an item to 255 characters.
void TestResourceFile::AddStrings(int16_t id, const std::vector<std::string>& items) {
    std::vector<uint8_t> bytes(2);
    uint16_t count = uint16_t(items.size());
    std::memcpy(bytes.data(), &count, 2);
    for (const std::string& item : items) {
        bytes.push_back(uint8_t(item.size()));
        bytes.insert(bytes.end(), item.begin(), item.end());
    }
    Add("STR#", id, bytes);
}
