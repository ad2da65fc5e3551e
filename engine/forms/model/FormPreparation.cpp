// Preparing a form's objects before display, printing or HTML, the
// references in angle brackets that static texts carry, and the start and
// end of a shown form's external areas.
//
// A reference is '<' body '>' with brackets inside nesting; the body is a
// name, optionally ';' and a format. Only the stored text is scanned: the
// text a value inserts is never scanned again, so what a user typed into a
// field or posted from a browser cannot name other variables or titles to
// be shown, and a value cannot expand itself without end. A '<' that is
// never closed ends the expansion; the rest stays as it is.

#include "engine/forms/model/Forms.h"
#include "engine/forms/model/ExternalAreas.h"

#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableTitles.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/util/text/TextComparison.h"
#include "engine/services/text/TextHelpers.h"
#include "framework/foundation/PluginInterface.h"
#include "framework/views/Pane.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr int kNameLimit = 80;
// ResolveBody is handed at most this many bytes of a body. Brackets are still matched over the
// full text, so an overlong body is cut but consumed whole.
constexpr int kBodyLimit = 255;
constexpr uint8_t kInterprocessMark = 215;
// An area is asked whether it takes the focus (event 20) and answers 101
// when it does; its deinitialisation carries the message 130.
constexpr int16_t kAreaFocusQuery = 20;
constexpr intptr_t kAreaFocusAnswer = 101;
constexpr intptr_t kAreaClosingMessage = 130;

std::string Str(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Needs limit + 1 bytes at out and a limit of at most 255, since the length goes into one byte.
// Longer text is cut without any sign to the caller.
void ToPString(const std::string& s, uint8_t* out, size_t limit = 255) {
    out[0] = uint8_t(std::min(s.size(), limit));
    std::memcpy(out + 1, s.data(), out[0]);
}

// Both sides are compared as Pascal strings, so only the first 255 bytes of a count; a result of 0
// means equal.
bool SameName(const std::string& a, const uint8_t* b) {
    uint8_t pa[256];
    ToPString(a, pa);
    return ComparePStringsIntl(pa, b, 0) == 0;
}

// A number that reads back as the same text, within 1 to limit; else 0.
int16_t NumberNamed(const std::string& text, int32_t limit) {
    uint8_t p[256];
    ToPString(text, p);
    int32_t n = PStringToLong(p);
    // Comparing with the number's own spelling rejects partial or padded numbers: with limit 10,
    // "7" gives 7, but "07" gives 0 and is then tried as a name by the callers.
    if (n < 1 || n > limit || std::to_string(n) != text) return 0;
    return int16_t(n);
}

// A number wins over a name: "2" means table 2 whenever there are at least two tables, even if
// another table is called "2". Otherwise the first table whose name matches is taken, and 0 means
// none.
int16_t TableNamed(const std::string& text) {
    int16_t count = GetTableCount();
    if (int16_t n = NumberNamed(text, count)) return n;
    for (int16_t t = 1; t <= count; ++t) {
        uint8_t name[256];
        GetTableName(t, name);
        if (SameName(text, name)) return t;
    }
    return 0;
}

// Follows the same order as TableNamed, number first and then name, within the one table whose
// definition is given.
int16_t FieldNamed(Handle definition, const std::string& text) {
    int16_t count = FieldCountOf(definition);
    if (int16_t n = NumberNamed(text, count)) return n;
    for (int16_t f = 1; f <= count; ++f) {
        uint8_t name[32];
        std::memcpy(name, FieldDescriptorOf(definition, f) + kFieldName, 32);
        // The name buffer holds a length byte and 31 characters; capping the length keeps the
        // comparison inside it whatever the descriptor contains.
        name[0] = std::min<uint8_t>(name[0], 31);
        if (SameName(text, name)) return f;
    }
    return 0;
}

std::string NumberWithFormat(double real, const std::string& format) {
    NumberText number;
    RealToText(&real, &number);
    if (!format.empty()) {
        uint8_t f[256];
        ToPString(format, f);
        FormatNumber(&number, f);
    }
    return Str(number.text);
}

std::string LongWithFormat(int32_t value, const std::string& format) {
    NumberText number;
    LongToNumberText(value, &number);
    if (!format.empty()) {
        uint8_t f[256];
        ToPString(format, f);
        FormatNumber(&number, f);
    }
    return Str(number.text);
}

// Without a format the text comes back whole. With one it is first cut to kNameLimit bytes, and
// the mask then rewrites the local buffer in place.
std::string Masked(const std::string& text, const std::string& format) {
    if (format.empty()) return text;
    uint8_t t[256], f[256];
    ToPString(text, t, kNameLimit);
    ToPString(format, f);
    FormatTextWithMask(t, f);
    return Str(t);
}

// For dates and times the part after the semicolon is not a mask but a number that is passed on to
// the date or time conversion.
int16_t FormNumber(const std::string& format) {
    uint8_t f[256];
    ToPString(format, f);
    return int16_t(PStringToLong(f));
}

// The text of a value by the tables of the reference rules; fromField
// chooses the field rules where they differ from the variable ones.
std::string ValueText(const TypedValue& v, const std::string& format, bool fromField) {
    // The payload is raw bytes, so each case copies its value out with memcpy instead of casting,
    // which would depend on alignment.
    const uint8_t* p = v.payload;
    switch (v.type) {
    case kAlphaValue: return Masked(Str(p), format);
    case kRealValue: {
        double real;
        std::memcpy(&real, p, sizeof real);
        return NumberWithFormat(real, format);
    }
    case kTextValue: {
        int16_t length;
        Handle text;
        std::memcpy(&length, p, 2);
        std::memcpy(&text, p + 2, 4);
        // A text payload is a two-byte length followed by the handle. A null handle or a length of
        // zero or less gives empty text.
        std::string whole = text && length > 0 ? std::string(reinterpret_cast<const char*>(TbxDeref(text)), size_t(length)) : "";
        // A text field ignores its format and is inserted whole; a text variable with a format is
        // cut to kNameLimit bytes and masked.
        if (fromField || format.empty()) return whole;
        return Masked(whole.substr(0, kNameLimit), format);
    }
    case kDateValue: {
        DateRecord date;
        std::memcpy(&date, p, sizeof date);
        uint8_t out[256];
        DateToText(&date, out, FormNumber(format));
        return Str(out);
    }
    case kTimeValue: {
        int32_t seconds;
        std::memcpy(&seconds, p, 4);
        uint8_t out[256];
        SecondsToTimeText(seconds, out, FormNumber(format));
        return Str(out);
    }
    case kIntegerValue: {
        // Integers are shown only when they come from a field; kStringValue below is the reverse
        // and is shown only when it comes from a variable.
        if (!fromField) return "";
        int16_t value;
        std::memcpy(&value, p, 2);
        return LongWithFormat(value, format);
    }
    case kLongValue: {
        int32_t value;
        std::memcpy(&value, p, 4);
        return LongWithFormat(value, format);
    }
    case kStringValue: {
        if (fromField) return "";
        // kValueStringText and kValuePayload are offsets from the same start, so their difference
        // is the string's place within the payload.
        const uint8_t* s = p + kValueStringText - kValuePayload;
        return Masked(Str(s), format);
    }
    case kEightByteValue: {
        // No text of its own: only what the format makes of nothing.
        if (format.empty()) return "";
        NumberText number{};
        uint8_t f[256];
        ToPString(format, f);
        FormatNumber(&number, f);
        return Str(number.text);
    }
    default: return "";
    }
}

// The text a reference body stands for.
std::string ResolveBody(std::string body, int16_t table, Handle record) {
    std::string format;
    // Only the first semicolon separates, so a format may contain more of them: "Total;##0;(##0)"
    // gives the name "Total" and the format "##0;(##0)".
    if (size_t semicolon = body.find(';'); semicolon != std::string::npos) {
        format = body.substr(semicolon + 1);
        body.resize(semicolon);
    }
    std::string name = body.substr(0, kNameLimit);
    if (GetTableCount() > 0) {
        // The field lookup takes a copy apart. If it finds nothing, the variable lookup further
        // down still has the full name, including any '?' or table part.
        std::string rest = name;
        bool title = false;
        if (size_t mark = rest.find('?'); mark != std::string::npos) {
            rest = rest.substr(mark + 1);
            title = true;
        }
        // A field without a table part is looked up in the caller's table; so is one whose table
        // part matches no table.
        int16_t fieldTable = table;
        uint8_t open[256], close[256];
        GetIndexedString(open, 104, 2);
        GetIndexedString(close, 104, 3);
        if (open[0]) {
            // If the two marks were [ and ], "?[People]Name" would set title, take "People" as the
            // table and leave "Name" as the field. Anything before the opening mark is dropped,
            // and without a closing mark the whole remainder is the table name and the field is
            // empty.
            if (size_t at = rest.find(Str(open)); at != std::string::npos) {
                rest = rest.substr(at + open[0]);
                size_t end = close[0] ? rest.find(Str(close)) : std::string::npos;
                std::string tableText = rest.substr(0, end);
                rest = end == std::string::npos ? "" : rest.substr(end + close[0]);
                if (int16_t named = TableNamed(tableText)) fieldTable = named;
            }
        }
        Handle definition = fieldTable > 0 ? GetTableDefinition(fieldTable) : 0;
        int16_t field = definition ? FieldNamed(definition, rest) : 0;
        // A title request with a known table ends here: an empty or unknown field name gives the
        // table's title instead of falling through to the variables.
        if (title && definition) {
            uint8_t out[256];
            if (field) GetFieldTitle(definition, field, out);
            else GetTableTitle(definition, out);
            return Str(out);
        }
        if (field) {
            Handle buffer = record;
            // The caller's record belongs to the caller's table only. A field of another table, or
            // a call without a record, reads from that table's own record buffer.
            if (fieldTable != table || !buffer) {
                TableContext* context = GetTableContext(fieldTable);
                buffer = context ? context->recordBuffer : 0;
            }
            // A name that matches a field is settled as a field: without a record it gives empty
            // text, and a variable of the same name is not consulted.
            if (!buffer) return "";
            TypedValue value{};
            GetFieldValue(definition, buffer, field, &value);
            return ValueText(value, format, true);
        }
    }
    // A variable.
    uint8_t prefix[256];
    GetIndexedString(prefix, 104, 39);
    // The one-byte mark is rewritten to the prefix string so that both spellings pass through the
    // same test below. The cast matters because char may be signed, and 215 would then never
    // compare equal.
    if (!name.empty() && uint8_t(name[0]) == kInterprocessMark) name = Str(prefix) + name.substr(1);
    bool interprocess = prefix[0] && name.compare(0, prefix[0], Str(prefix)) == 0;
    if (interprocess) name = name.substr(prefix[0]);
    uint8_t designator[256];
    // Variable names are cut to 31 bytes, after the prefix has been removed, so the prefix does
    // not use up any of them.
    ToPString(name, designator, 31);
    TypedValue value{};
    // The undefined type matches no case in ValueText, so a variable whose fetch leaves the value
    // untouched shows as empty text.
    value.type = kUndefinedValue;
    if (interprocess) FetchInterprocessVariable(designator, &value);
    else FetchVariable(designator, &value);
    return ValueText(value, format, false);
}

// The expansion of a stored text, at most limit bytes.
std::string Expand(const std::string& text, int16_t table, Handle record, size_t limit) {
    std::string out;
    out.reserve(std::min(text.size(), limit));
    size_t at = 0;
    while (at < text.size() && out.size() < limit) {
        size_t open = text.find('<', at);
        if (open == std::string::npos) break;
        // Depth finds the bracket that matches the opening one. In "a<b<c>d>e" it goes 1, 2, 1, 0,
        // so the body is "b<c>d", inner brackets included, and the scan resumes at "e".
        int depth = 0;
        size_t close = open;
        for (; close < text.size(); ++close) {
            if (text[close] == '<') ++depth;
            else if (text[close] == '>' && --depth == 0) break;
        }
        if (close >= text.size()) break;
        out.append(text, at, open - at);
        // An empty pair "<>" inserts nothing and disappears from the result.
        if (close > open + 1)
            out += ResolveBody(text.substr(open + 1, std::min<size_t>(close - open - 1, kBodyLimit)), table, record);
        at = close + 1;
    }
    // Adds what the loop left: text after the last reference, text from an unclosed '<' onward, or
    // the remainder once the limit is reached, which the next line cuts off.
    if (at < text.size()) out.append(text, at, std::string::npos);
    if (out.size() > limit) out.resize(limit);
    return out;
}

// Every page of a form (each cut after its last object), or one chain.
template <typename Visit> void ForEachPageChain(Handle formOrChain, Visit visit) {
    FormObjectRecord* record = FormObjectOf(formOrChain);
    if (!record) return;
    // A handle that is not a form record is taken as the head of one chain and visited as it
    // stands, to its end.
    if (record->type != kFormRecordType) {
        visit(formOrChain);
        return;
    }
    for (int32_t page = 0; page <= FormObjectAs<FormRecord>(formOrChain)->lastPage; ++page) {
        // Pages run from 0 to lastPage inclusive. The entry is copied and the form record looked
        // up again on each turn, because a visit may allocate memory and move the blocks behind
        // handles.
        FormPageEntry entry = FormObjectAs<FormRecord>(formOrChain)->pages[page];
        if (!entry.last) continue;
        // The pages' objects are linked on into one another, so the link after the page's last
        // object is cleared for the visit and put back afterwards. A visitor must therefore not
        // dispose of that last object or relink it.
        Handle after = FormObjectOf(entry.last)->next;
        FormObjectOf(entry.last)->next = 0;
        visit(entry.first);
        FormObjectOf(entry.last)->next = after;
    }
}

} // namespace

// A quick test that some '>' follows the first '<'; it does not check balance. "<<a>" passes here,
// yet Expand leaves it unchanged because the first bracket is never closed.
bool TextHasReference(const uint8_t* bytes, int32_t count) {
    const void* open = std::memchr(bytes, '<', size_t(std::max(count, 0)));
    if (!open) return false;
    const uint8_t* from = static_cast<const uint8_t*>(open);
    return std::memchr(from, '>', size_t(bytes + count - from)) != nullptr;
}

void ExpandTextReferences(Handle text, int16_t table, Handle record) {
    if (!text) return;
    // Expansion works on a copy of the bytes, since resolving names can move the block and the
    // result is written back into the same handle.
    std::string stored(reinterpret_cast<const char*>(TbxDeref(text)), size_t(TbxGetHandleSize(text)));
    if (!TextHasReference(TbxDeref(text), int32_t(stored.size()))) return;
    std::string expanded = Expand(stored, table, record, kFormTextLimit);
    TbxSetHandleSize(text, int32_t(expanded.size()));
    // If the handle cannot be resized, the error is recorded and nothing is copied, so the text
    // keeps its references unexpanded.
    if (TbxMemError() != noErr) {
        gUtil.LastToolboxError = TbxMemError();
        return;
    }
    if (!expanded.empty()) std::memcpy(TbxDeref(text), expanded.data(), expanded.size());
}

// Rewrites the string in place; text needs room for maximum + 1 bytes. The cut to maximum applies
// even when there is no reference, and a negative maximum gives an empty string.
void ExpandReferencesInPString(uint8_t* text, int16_t maximum, int16_t table, Handle record, bool resolve) {
    uint8_t work[256];
    std::memcpy(work, text, size_t(text[0]) + 1);
    // A leading ':' is resolved first, so references inside the string it yields are expanded too.
    if (resolve && work[0] > 1 && work[1] == ':') ResolveStringReference(work);
    std::string expanded = Expand(Str(work), table, record, 255);
    ToPString(expanded, text, size_t(std::clamp<int16_t>(maximum, 0, 255)));
}

void PrepareFormObjects(const FormPreparation* context, Handle formOrChain, int16_t mode) {
    // Static texts are all this function prepares, so the mode that leaves them out has no work
    // here.
    if (mode == kPrepareAllButTexts) return;
    ForEachPageChain(formOrChain, [&](Handle chain) {
        for (Handle h = chain; h; h = FormObjectOf(h)->next) {
            // Most objects are not texts: one look at the record skips them.
            const FormObjectRecord* r = FormObjectOf(h);
            while (r->type != kTextObjectType && r->type != kFramedTextObjectType) {
                // Reaching the end of the chain leaves only this visit; the remaining pages are
                // still prepared.
                if (!(h = r->next)) return;
                r = FormObjectOf(h);
            }
            TextObjectRecord* text = FormObjectAs<TextObjectRecord>(h);
            // A stored text means the object is already prepared. Preparing it again would save
            // the expanded copy as the original and lose the references.
            if (text->storedText || !text->text) continue;
            if (!TextHasReference(TbxDeref(text->text), TbxGetHandleSize(text->text))) continue;
            Handle stored = text->text;
            Handle copy = TbxNewHandle(TbxGetHandleSize(stored));
            if (!copy) {
                gUtil.LastToolboxError = FormAllocationError();
                continue;
            }
            std::memcpy(TbxDeref(copy), TbxDeref(stored), size_t(TbxGetHandleSize(stored)));
            // TbxNewHandle may have moved the object's record, so the pointer is fetched again;
            // the same is done after the expansion.
            text = FormObjectAs<TextObjectRecord>(h);
            // From here until RestoreFormObjects the object owns two handles: the original with
            // its references in storedText, and the expanded copy in text.
            text->storedText = stored;
            text->storedTextLength = text->textLength;
            text->text = copy;
            // Without a context there is no default table or record, so a field must name its
            // table and is read from that table's record buffer.
            ExpandTextReferences(copy, context ? context->table : 0, context ? context->record : 0);
            text = FormObjectAs<TextObjectRecord>(h);
            // The length is taken from the handle, so it is also right when the expansion failed
            // and the copy kept its old size.
            text->textLength = int16_t(TbxGetHandleSize(copy));
        }
    });
}

// Undoes PrepareFormObjects so that the next preparation starts from the references again, perhaps
// with another record. Objects without a stored text are passed over, so a repeated call changes
// nothing.
void RestoreFormObjects(Handle formOrChain) {
    ForEachPageChain(formOrChain, [](Handle chain) {
        for (Handle h = chain; h; h = FormObjectOf(h)->next) {
            const FormObjectRecord* r = FormObjectOf(h);
            while (r->type != kTextObjectType && r->type != kFramedTextObjectType) {
                if (!(h = r->next)) return;
                r = FormObjectOf(h);
            }
            TextObjectRecord* text = FormObjectAs<TextObjectRecord>(h);
            if (!text->storedText) continue;
            // Only the expanded copy is disposed of; the original moves back into its place and
            // must not be held in both fields, hence the clearing below.
            if (text->text) TbxDisposeHandle(text->text);
            text->text = text->storedText;
            text->textLength = text->storedTextLength;
            text->storedText = 0;
            text->storedTextLength = 0;
        }
    });
}

void InitialiseFormAreas(Handle formOrChain, int16_t table) {
    ForEachPageChain(formOrChain, [table](Handle chain) {
        for (Handle h = chain; h; h = FormObjectOf(h)->next) {
            if (!IsAreaRecord(FormObjectOf(h))) continue;
            auto* area = FormObjectAs<ActiveObjectRecord>(h);
            // Both flags start cleared, so an area that does not answer the query keeps neither.
            area->focusFrame = 0;
            area->inverted = 0;
            // The event record is shared by all code that handles form events. It is saved around
            // the two calls so that an event already in progress finds its own values again.
            const FormEventRecord saved = CurrentFormEvent;
            CurrentFormEvent = FormEventRecord{};
            CurrentFormEvent.secondValue = table;
            CurrentFormEvent.reply = 1;
            SendAreaEventToObject(h, kAreaInitialise);
            // A fresh record for the query, so nothing left by the initialisation can be mistaken
            // for an answer.
            CurrentFormEvent = FormEventRecord{};
            CurrentFormEvent.eventCode = kAreaFocusQuery;
            CurrentFormEvent.secondValue = -1;
            SendAreaEventToObject(h, kAreaCurrentEvent);
            // The answer has to be read before the saved record is put back, which overwrites it.
            const intptr_t answer = CurrentFormEvent.firstValue;
            area = FormObjectAs<ActiveObjectRecord>(h);
            // The low byte answers the focus question and the next byte the inversion: 357 is 256
            // + 101, so it sets both flags, while 101 sets only focusFrame.
            if ((answer & 0xFF) == kAreaFocusAnswer) area->focusFrame = 1;
            if (((answer >> 8) & 0xFF) == 1) area->inverted = 1;
            CurrentFormEvent = saved;
        }
    });
}

void DeinitialiseFormAreas(Handle formOrChain) {
    ForEachPageChain(formOrChain, [](Handle chain) {
        for (Handle h = chain; h; h = FormObjectOf(h)->next) {
            if (!IsAreaRecord(FormObjectOf(h))) continue;
            const FormEventRecord saved = CurrentFormEvent;
            CurrentFormEvent = FormEventRecord{};
            CurrentFormEvent.firstValue = kAreaClosingMessage;
            // The area hears of the closing while its pane still exists; deleting the pane first
            // would leave it nothing to work with.
            SendAreaEventToObject(h, kAreaDeinitialise);
            CurrentFormEvent = saved;
            auto* area = FormObjectAs<ActiveObjectRecord>(h);
            if (auto* pane = static_cast<Pane*>(area->areaHost)) {
                // The record owns the pane. The field is cleared before the delete, so code run by
                // the destructor cannot reach a half-destroyed pane through it, and a second call
                // finds nothing to delete.
                area->areaHost = nullptr;
                delete pane;
            }
        }
    });
}
