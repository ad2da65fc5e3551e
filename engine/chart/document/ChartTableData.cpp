/*
 * Reads a table's selection into typed value blocks and shapes them into chart series with
 * category and series names. One path reads a category field and a given list of field or formula
 * series; the other reads a category, a series and a value field and spreads them over a grid.
 * Both can merge equal values: MakeBlockUnique shortens a block and yields a map from record to
 * distinct value, through which the values are summed. Reading moves the table's current record
 * and puts it back afterwards. Text entries own their handles, so care is needed whenever a block
 * is replaced.
 */
#include "engine/chart/document/ChartTableData.h"

#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/EngineCalls.h"
#include "framework/foundation/EngineTypeCodes.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

constexpr OSErr kTooManyCategories = 28;
constexpr OSErr kTooManySeries = 30;
constexpr OSErr kEmptySelection = 65;
// Limits the entries of a finished axis, not the records: a larger selection passes when merging
// brings its distinct values down to this number.
constexpr int32_t kMostEntries = 32767;

// Entries count from 1. Each packs a source word at byte 0, a formula handle at 2 and a values
// handle at 6. A source above 0 is a field number, anything else means a formula. The bytes are
// copied because the handles need not be aligned.
uint8_t* SeriesEntryAt(Handle list, int16_t n) { return ChartListEntry(list, kSeriesEntrySize, n); }
int16_t SourceOf(Handle list, int16_t n) {
    int16_t source;
    std::memcpy(&source, SeriesEntryAt(list, n), 2);
    return source;
}
Handle FormulaOf(Handle list, int16_t n) {
    Handle formula;
    std::memcpy(&formula, SeriesEntryAt(list, n) + 2, 4);
    return formula;
}
void SetValuesOf(Handle list, int16_t n, Handle values) { std::memcpy(SeriesEntryAt(list, n) + 6, &values, 4); }

// A formula series' text as a length-prefixed string of at most 255
// characters.
void FormulaText(Handle formula, uint8_t* text) {
    const int32_t length = formula ? std::min<int32_t>(TbxGetHandleSize(formula), 255) : 0;
    text[0] = uint8_t(length);
    if (length > 0) std::memcpy(text + 1, TbxDeref(formula), size_t(length));
}

// The entry width of an alpha field's values: its length, or the most an
// alpha field holds when the structure gives none.
int16_t AlphaWidth(int16_t table, int16_t field) {
    // A field length of 20 is kept, while 0 or 200 gives 80.
    const int16_t length = HostGetFieldLength(table, field);
    return length >= 1 && length <= 80 ? length : int16_t(80);
}

// The current record's value of a field as an entry of its block kind; a
// text gets its own handle.
void FieldEntry(const HostFieldValue& value, int16_t width, uint8_t* entry) {
    // The caller passes a zeroed entry, so short values and unlisted types leave zeros behind
    // them.
    switch (value.type) {
    case kFieldAlpha: {
        // A width of 20 cuts a 35-character value to 20, so that with its length byte it fits a
        // block made for that width.
        const uint8_t length = std::min<uint8_t>(value.alpha[0], uint8_t(std::clamp<int>(width, 0, 80)));
        entry[0] = length;
        std::memcpy(entry + 1, value.alpha + 1, length);
        break;
    }
    case kFieldReal: std::memcpy(entry, &value.real, 8); break;
    case kFieldText: {
        // The stated length is held between 0 and what the handle really contains, so the copy
        // below does not read past its end.
        const int16_t length = value.handle ? int16_t(std::max<int32_t>(0, std::min<int32_t>(value.textLength,
                                                                      TbxGetHandleSize(value.handle))))
                                            : int16_t(0);
        Handle h = NewChartHandle(length);
        if (h && length) std::memcpy(TbxDeref(h), TbxDeref(value.handle), size_t(length));
        // When no handle could be made, the entry becomes an empty text with length 0, and no
        // error is reported.
        const int16_t kept = h ? length : int16_t(0);
        std::memcpy(entry, &kept, 2);
        std::memcpy(entry + 2, &h, 4);
        break;
    }
    case kFieldDate: std::memcpy(entry, value.date, 6); break;
    case kFieldBoolean: entry[0] = value.shortValue != 0; break;
    case kFieldInteger: std::memcpy(entry, &value.shortValue, 2); break;
    case kFieldLong: case kFieldTime: std::memcpy(entry, &value.longValue, 4); break;
    default: break;
    }
}

// A formula's result as an entry of the kind of the series' first result
// (a later result of another kind leaves the entry zero).
void FormulaEntry(const HostValue& value, int16_t kind, uint8_t* entry) {
    if (value.kind != kind) return;
    switch (kind) {
    // Length byte and text take at most 256 bytes, which fits the callers' 260-byte entry and a
    // formula block's width of 255.
    case kValueAlpha: std::memcpy(entry, value.string, size_t(value.string[0]) + 1); break;
    case kValueReal: std::memcpy(entry, value.value, 8); break;
    case kValueText: {
        int16_t length;
        Handle given;
        std::memcpy(&length, value.value, 2);
        std::memcpy(&given, value.value + 2, 4);
        // As for fields, the length is held to the handle's real size, and a missing handle counts
        // as empty.
        length = given ? int16_t(std::clamp<int32_t>(length, 0, TbxGetHandleSize(given))) : int16_t(0);
        Handle h = NewChartHandle(length);
        if (h && length) std::memcpy(TbxDeref(h), TbxDeref(given), size_t(length));
        const int16_t kept = h ? length : int16_t(0);
        std::memcpy(entry, &kept, 2);
        std::memcpy(entry + 2, &h, 4);
        break;
    }
    case kValueDate: std::memcpy(entry, value.value, 6); break;
    case kValueBoolean: entry[0] = value.value[0] != 0; break;
    case kValueLong: case kValueTime: std::memcpy(entry, value.value, 4); break;
    default: break;
    }
}

// The engine's value of a text result is its own: the series keeps a copy.
void ReleaseHostValue(HostValue* value) {
    // Call this only after FormulaEntry has made its copy, since the characters are read from the
    // handle freed here. Other kinds hold no handle.
    if (value->kind != kValueText) return;
    Handle h;
    std::memcpy(&h, value->value + 2, 4);
    if (h && TbxIsValidHandle(h)) TbxDisposeHandle(h);
}

// The bytes that stand for an entry's value, equal exactly when the values
// are: alpha texts and texts by their characters, reals by value, dates by
// day, month and year, the others by their bits; false for a value equal to
// none (a NaN).
bool EntryKey(int16_t kind, const uint8_t* entry, std::string* key) {
    // Keys carry no kind, so they may be compared only within one block.
    const char* bytes = reinterpret_cast<const char*>(entry);
    switch (kind) {
    case kValueAlpha: key->assign(bytes + 1, entry[0]); return true;
    case kValueReal: {
        double v;
        std::memcpy(&v, entry, 8);
        if (std::isnan(v)) return false;
        // Both zeros compare equal but differ in their sign bit, so without this step they would
        // become two categories.
        if (v == 0) v = 0; // -0 equals 0
        key->assign(reinterpret_cast<const char*>(&v), 8);
        return true;
    }
    case kValueText: {
        int16_t length;
        Handle h;
        std::memcpy(&length, entry, 2);
        std::memcpy(&h, entry + 2, 4);
        // A length without its handle cannot be compared, so such an entry stays separate.
        if (length > 0 && !h) return false;
        key->assign(length > 0 ? reinterpret_cast<const char*>(TbxDeref(h)) : "", size_t(std::max<int16_t>(length, 0)));
        return true;
    }
    case kValueDate: key->assign(bytes, 6); return true;
    // One byte is enough because the entry writers reduce booleans to 0 or 1.
    case kValueBoolean: key->assign(bytes, 1); return true;
    case kValueInteger: key->assign(bytes, 2); return true;
    default: key->assign(bytes, 4); return true;
    }
}

// A numeric entry as a double; false for a kind that is not summed.
bool EntryNumber(int16_t kind, const uint8_t* entry, double* v) {
    // On false the number is left untouched, so callers set it to 0 beforehand.
    switch (kind) {
    case kValueReal: std::memcpy(v, entry, 8); return true;
    case kValueInteger: {
        int16_t i;
        std::memcpy(&i, entry, 2);
        *v = i;
        return true;
    }
    case kValueLong: {
        int32_t l;
        std::memcpy(&l, entry, 4);
        *v = l;
        return true;
    }
    default: return false;
    }
}

// The conversion has no range check: the kind must already be wide enough, which WidenedKind sees
// to while the sums are built.
void NumberEntry(int16_t kind, double v, uint8_t* entry) {
    if (kind == kValueReal) std::memcpy(entry, &v, 8);
    else if (kind == kValueInteger) {
        const int16_t i = int16_t(v);
        std::memcpy(entry, &i, 2);
    } else {
        const int32_t l = int32_t(v);
        std::memcpy(entry, &l, 4);
    }
}

// The kind a running sum is kept in: integers become longs once a sum has
// left 16 bits, longs reals once it has left 32.
int16_t WidenedKind(int16_t kind, double sum) {
    // The tests run in sequence so an integer can become a real in one call, as with a sum of
    // 3000000000. 20000 + 20000 gives a long. A kind is not narrowed again when later values bring
    // the sum back down.
    if (kind == kValueInteger && (sum < -32768 || sum > 32767)) kind = kValueLong;
    if (kind == kValueLong && (sum < -2147483648.0 || sum > 2147483647.0)) kind = kValueReal;
    return kind;
}

// A block of the kind holding the doubles.
OSErr NumberBlock(ChartArea* area, int16_t kind, const std::vector<double>& values, Handle* block) {
    // All entries share the one kind, so it must suit the largest of the numbers. An empty list
    // gives a block without entries.
    const OSErr err = NewSeriesBlock(area, 0, kind, int32_t(values.size()), block);
    if (err != noErr) return err;
    for (size_t n = 0; n < values.size(); ++n) {
        uint8_t entry[16] = {0};
        NumberEntry(kind, values[n], entry);
        WriteSeriesEntry(area, int32_t(n + 1), entry, *block);
    }
    return noErr;
}

// The names block of a series list: one entry a series, the field's name
// for a field series and the formula's text for a formula series, the
// entries as wide as the longest name (at least 32 characters).
OSErr SeriesNames(ChartArea* area, int16_t table, Handle seriesList, Handle* names) {
    // The names are collected first because the entry width has to be known when the block is
    // made.
    const int16_t count = SeriesCount(seriesList);
    std::vector<std::vector<uint8_t>> texts;
    int16_t widest = 32;
    for (int16_t s = 1; s <= count; ++s) {
        std::vector<uint8_t> name(256, 0);
        if (SourceOf(seriesList, s) > 0) {
            int16_t fieldType = 0, flags = 0;
            HostGetFieldInfo(table, SourceOf(seriesList, s), &fieldType, &flags, name.data());
        } else {
            FormulaText(FormulaOf(seriesList, s), name.data());
        }
        // A length byte cannot exceed 255, so each 256-byte buffer is long enough for the widest
        // entry.
        widest = std::max<int16_t>(widest, name[0]);
        texts.push_back(std::move(name));
    }
    const OSErr err = NewSeriesBlock(area, widest, kValueAlpha, count, names);
    if (err != noErr) return err;
    for (int16_t s = 1; s <= count; ++s) WriteSeriesEntry(area, s, texts[size_t(s - 1)].data(), *names);
    return noErr;
}

} // namespace

// The supported field codes serve as block kinds unchanged; -1 marks a type that cannot be
// charted.
int16_t FieldBlockKind(int16_t fieldType) {
    switch (fieldType) {
    case kFieldAlpha: case kFieldReal: case kFieldText: case kFieldDate: case kFieldBoolean: case kFieldInteger:
    case kFieldLong: case kFieldTime:
        return fieldType;
    default: return -1;
    }
}

// These are the three kinds EntryNumber can read. A type added in one place needs the other, and
// the sums, to follow.
bool IsNumericFieldType(int16_t fieldType) {
    return fieldType == kFieldReal || fieldType == kFieldInteger || fieldType == kFieldLong;
}

// Everything is read into new blocks, and the series list is changed only once all records are in.
// On an error the list keeps its old values and no categories are returned. The count must match
// the table's selection.
OSErr ReadSeriesFromSelection(ChartArea* area, int32_t records, int16_t table, int16_t categoryField,
                              Handle seriesList, Handle* categories) {
    *categories = 0;
    const int16_t count = SeriesCount(seriesList);
    const int32_t position = HostGetSelectionPosition(table);
    const int16_t categoryType = HostGetFieldTypeCode(table, categoryField);
    const int16_t width = categoryType == kFieldAlpha ? AlphaWidth(table, categoryField) : int16_t(0);
    // Starts with zeros so that the cleanup can run over blocks that were never made.
    std::vector<Handle> blocks(size_t(count), 0);
    std::vector<int16_t> formulaKinds(size_t(count), -1);
    OSErr err = NewSeriesBlock(area, width, categoryType, records, categories);
    for (int16_t s = 1; err == noErr && s <= count; ++s) {
        const int16_t source = SourceOf(seriesList, s);
        int16_t kind;
        if (source > 0) {
            kind = HostGetFieldTypeCode(table, source);
        } else {
            // The block takes the kind of the formula's first result.
            uint8_t text[256];
            FormulaText(FormulaOf(seriesList, s), text);
            HostValue first{};
            // This trial runs on whichever record is current, before the move to the first one.
            // Only its kind is kept, and it decides how all later results are stored.
            err = HostEvaluateFormulaReal(text, &first);
            if (err != noErr) break;
            ReleaseHostValue(&first);
            kind = first.kind;
            formulaKinds[size_t(s - 1)] = kind;
        }
        // Alpha series get the full 255 characters, since a formula's result has no declared
        // length.
        err = NewSeriesBlock(area, kind == kValueAlpha ? int16_t(255) : int16_t(0), kind, records, &blocks[size_t(s - 1)]);
    }
    if (err == noErr) err = HostFirstRecord(table);
    for (int32_t n = 1; err == noErr && n <= records; ++n) {
        HostFieldValue value{};
        uint8_t entry[260] = {0};
        err = HostGetFieldValue(table, categoryField, &value);
        if (err != noErr) break;
        FieldEntry(value, width, entry);
        WriteSeriesEntry(area, n, entry, *categories);
        for (int16_t s = 1; err == noErr && s <= count; ++s) {
            // Clearing matters because one buffer serves all series: a shorter value, or a formula
            // result of another kind that writes nothing, would otherwise keep bytes of the one
            // before.
            std::memset(entry, 0, sizeof entry);
            if (SourceOf(seriesList, s) > 0) {
                err = HostGetFieldValue(table, SourceOf(seriesList, s), &value);
                if (err == noErr) FieldEntry(value, 0, entry);
            } else {
                uint8_t text[256];
                FormulaText(FormulaOf(seriesList, s), text);
                HostValue result{};
                err = HostEvaluateFormulaReal(text, &result);
                if (err == noErr) FormulaEntry(result, formulaKinds[size_t(s - 1)], entry);
                // Freed after FormulaEntry has copied the text, and also when the evaluation
                // failed.
                ReleaseHostValue(&result);
            }
            if (err == noErr) WriteSeriesEntry(area, n, entry, blocks[size_t(s - 1)]);
        }
        // No step is taken after the last record, so running off the selection's end cannot turn
        // into an error.
        if (err == noErr && n < records) err = HostNextRecord(table);
    }
    // Done on success and failure alike, so the table's current record looks untouched to the
    // caller.
    HostGotoSelectedRecord(table, position);
    if (err != noErr) {
        DisposeSeriesBlock(area, categories);
        for (Handle& block : blocks) DisposeSeriesBlock(area, &block);
        return err;
    }
    // Nothing can fail from here on, so each old block is disposed and its replacement belongs to
    // the list.
    for (int16_t s = 1; s <= count; ++s) {
        Handle old = SeriesValues(seriesList, s);
        DisposeSeriesBlock(area, &old);
        SetValuesOf(seriesList, s, blocks[size_t(s - 1)]);
    }
    return noErr;
}

// The fields are category, series and value, in that order. On success the caller owns the three
// blocks; on an error all are disposed here.
OSErr ReadThreeFields(ChartArea* area, int32_t records, int16_t table, const int16_t fields[3], Handle blocks[3]) {
    const int32_t position = HostGetSelectionPosition(table);
    int16_t widths[3] = {0, 0, 0};
    OSErr err = noErr;
    // Set before any allocation, so the error path can dispose all three whichever one failed.
    for (int i = 0; i < 3; ++i) blocks[i] = 0;
    for (int i = 0; err == noErr && i < 3; ++i) {
        const int16_t type = HostGetFieldTypeCode(table, fields[i]);
        if (type == kFieldAlpha) widths[i] = AlphaWidth(table, fields[i]);
        err = NewSeriesBlock(area, widths[i], type, records, &blocks[i]);
    }
    if (err == noErr) err = HostFirstRecord(table);
    for (int32_t n = 1; err == noErr && n <= records; ++n) {
        for (int i = 0; err == noErr && i < 3; ++i) {
            HostFieldValue value{};
            uint8_t entry[260] = {0};
            err = HostGetFieldValue(table, fields[i], &value);
            if (err != noErr) break;
            // Each field is cut to its own width, so the categories, the series names and the
            // values all keep their text.
            FieldEntry(value, widths[i], entry);
            WriteSeriesEntry(area, n, entry, blocks[i]);
        }
        if (err == noErr && n < records) err = HostNextRecord(table);
    }
    HostGotoSelectedRecord(table, position);
    if (err != noErr)
        for (int i = 0; i < 3; ++i) DisposeSeriesBlock(area, &blocks[i]);
    return err;
}

// The map gives, for each record, the zero-based place of its value, in order of first appearance:
// North, South, North gives 0, 1, 0 and a block of North and South. On an error the block stays as
// it was.
OSErr MakeBlockUnique(ChartArea* area, Handle* block, std::vector<int32_t>* map, OSErr tooMany) {
    const int16_t kind = SeriesBlockKind(*block);
    const int32_t count = SeriesEntryCount(*block);
    std::vector<int32_t> distinct; // the entry number of each distinct value
    std::unordered_map<std::string, int32_t> seen;
    map->assign(size_t(count), 0);
    for (int32_t n = 1; n <= count; ++n) {
        uint8_t entry[260] = {0};
        ReadSeriesEntry(area, n, entry, *block);
        std::string key;
        const bool keyed = EntryKey(kind, entry, &key);
        // Starts as the next free place, so a value not seen before, or one without a key, counts
        // as new.
        int32_t found = int32_t(distinct.size());
        if (keyed) {
            if (auto at = seen.find(key); at != seen.end()) found = at->second;
        }
        if (found == int32_t(distinct.size())) {
            // Tested before adding, so exactly 32767 distinct values pass. The caller's code tells
            // which axis was too long.
            if (distinct.size() >= size_t(kMostEntries)) return tooMany;
            if (keyed) seen.emplace(std::move(key), found);
            distinct.push_back(n);
        }
        (*map)[size_t(n - 1)] = found;
    }
    // Without duplicates the block is already right, and the map simply counts 0, 1, 2 and so on.
    if (int32_t(distinct.size()) == count) return noErr;
    // An alpha entry's size includes its length byte, while the width given for a new block does
    // not.
    const int16_t width = kind == kValueAlpha ? int16_t(SeriesEntrySize(*block) - 1) : int16_t(0);
    Handle merged = 0;
    const OSErr err = NewSeriesBlock(area, width, kind, int32_t(distinct.size()), &merged);
    if (err != noErr) return err;
    // Indexed by entry number, which starts at 1, hence one element more.
    std::vector<bool> kept(size_t(count) + 1, false);
    for (size_t d = 0; d < distinct.size(); ++d) {
        uint8_t entry[260] = {0};
        ReadSeriesEntry(area, distinct[d], entry, *block);
        WriteSeriesEntry(area, int32_t(d + 1), entry, merged);
        kept[size_t(distinct[d])] = true;
    }
    // The texts of the kept entries now belong to the merged block; the
    // duplicates' own texts go with the old one.
    if (kind == kValueText) {
        // Six zero bytes make an empty text entry, length and handle. Writing it over the kept
        // entries stops the disposal below from freeing texts the merged block now uses.
        const int16_t none[3] = {0, 0, 0};
        for (int32_t n = 1; n <= count; ++n)
            if (kept[size_t(n)]) WriteSeriesEntry(area, n, none, *block);
    }
    DisposeSeriesBlock(area, block);
    *block = merged;
    return noErr;
}

// The map must come from the categories' merge, with each place below the distinct count. Each
// series gets one entry a category, and its old block is dropped only after the new one exists.
OSErr SumSeriesByCategory(ChartArea* area, int32_t distinct, const std::vector<int32_t>& map, Handle seriesList) {
    for (int16_t s = SeriesCount(seriesList); s >= 1; --s) {
        const Handle old = SeriesValues(seriesList, s);
        const int16_t given = SeriesBlockKind(old);
        int16_t kind = given;
        std::vector<double> sums(size_t(distinct), 0.0);
        const int32_t count = std::min<int32_t>(SeriesEntryCount(old), int32_t(map.size()));
        // A series of another kind is not added up. It gets a fresh block of the merged length, so
        // its rows still match the categories.
        const bool numeric = kind == kValueReal || kind == kValueInteger || kind == kValueLong;
        for (int32_t n = 0; numeric && n < count; ++n) {
            uint8_t entry[16] = {0};
            ReadSeriesEntry(area, n + 1, entry, old);
            double v = 0;
            // Read with the block's own kind, not the widened one, since the old entries keep
            // their size while the sum's kind grows.
            EntryNumber(given, entry, &v);
            double& sum = sums[size_t(map[size_t(n)])];
            sum += v;
            // Integers 20000 and 20000 in one category make 40000, so the whole series is written
            // as longs.
            kind = WidenedKind(kind, sum);
        }
        Handle summed = 0;
        const OSErr err = numeric ? NumberBlock(area, kind, sums, &summed)
                                  : NewSeriesBlock(area, kind == kValueAlpha ? int16_t(SeriesEntrySize(old) - 1) : int16_t(0),
                                                   kind, distinct, &summed);
        if (err != noErr) return err;
        Handle dropped = old;
        DisposeSeriesBlock(area, &dropped);
        SetValuesOf(seriesList, s, summed);
    }
    return noErr;
}

// Record i adds its value to the cell its maps name. Maps 0, 1, 0 for categories and 0, 0, 1 for
// series with values 5, 7, 9 give series 5, 7 and 9, 0. Cells without a record stay 0. A null map
// uses the record's own index.
OSErr BuildChartGrid(ChartArea* area, int32_t categories, int32_t series, const std::vector<int32_t>* categoryMap,
                     const std::vector<int32_t>* seriesMap, Handle values, Handle* seriesList) {
    *seriesList = 0;
    const int16_t kind = SeriesBlockKind(values);
    const int32_t count = SeriesEntryCount(values);
    const bool numeric = kind == kValueReal || kind == kValueInteger || kind == kValueLong;
    // Each series' cells and the kind its sums are kept in.
    std::vector<std::vector<double>> sums(size_t(series), std::vector<double>(size_t(categories), 0.0));
    // Each series widens on its own, so one large sum does not change the kind of the others.
    std::vector<int16_t> kinds(size_t(series), kind);
    std::vector<std::vector<std::array<uint8_t, 6>>> dates;
    // Allocated for date values only; cells start as six zero bytes, which a cell without a record
    // keeps.
    if (kind == kValueDate) dates.assign(size_t(series), std::vector<std::array<uint8_t, 6>>(size_t(categories)));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t c = categoryMap ? (*categoryMap)[size_t(i)] : i;
        const int32_t s = seriesMap ? (*seriesMap)[size_t(i)] : i;
        if (c < 0 || c >= categories || s < 0 || s >= series) continue;
        uint8_t entry[16] = {0};
        ReadSeriesEntry(area, i + 1, entry, values);
        if (kind == kValueDate) {
            std::memcpy(dates[size_t(s)][size_t(c)].data(), entry, 6); // the last one wins
        } else if (numeric) {
            double v = 0;
            EntryNumber(kind, entry, &v);
            double& sum = sums[size_t(s)][size_t(c)];
            sum += v;
            kinds[size_t(s)] = WidenedKind(kinds[size_t(s)], sum);
        }
    }
    OSErr err = NewHandlePairList(area, 0, seriesList);
    for (int32_t s = 0; err == noErr && s < series; ++s) {
        Handle block = 0;
        if (numeric) {
            err = NumberBlock(area, kinds[size_t(s)], sums[size_t(s)], &block);
        } else {
            // Dates are written cell by cell below. Other kinds that cannot be summed keep the
            // block as created, so the grid still has its full shape.
            err = NewSeriesBlock(area, kind == kValueAlpha ? int16_t(SeriesEntrySize(values) - 1) : int16_t(0), kind,
                                 categories, &block);
            for (int32_t c = 0; err == noErr && kind == kValueDate && c < categories; ++c)
                WriteSeriesEntry(area, c + 1, dates[size_t(s)][size_t(c)].data(), block);
        }
        if (err == noErr) err = AppendSeriesEntry(*seriesList, 0, 0, block);
        // A block that failed to reach the list is freed here; one that was added is freed with
        // the list below.
        if (err != noErr) DisposeSeriesBlock(area, &block);
    }
    if (err != noErr) DisposeHandlePairList(area, seriesList);
    return err;
}

// The series list stays the caller's, also on an error, when no categories are returned.
OSErr ReadChartSeries(ChartArea* area, int16_t table, int16_t categoryField, bool mergeCategories,
                      Handle seriesList, Handle* categories, Handle* names) {
    *categories = *names = 0;
    const int32_t records = HostRecordsInSelection(table);
    // Checked before any block is made, so an empty selection leaves the series list as it was.
    if (records < 1) return kEmptySelection;
    OSErr err = ReadSeriesFromSelection(area, records, table, categoryField, seriesList, categories);
    if (err != noErr) return err;
    if (mergeCategories) {
        std::vector<int32_t> map;
        err = MakeBlockUnique(area, categories, &map);
        // The entry count is taken after the merge and so is the number of distinct categories,
        // the length each summed series gets.
        if (err == noErr) err = SumSeriesByCategory(area, SeriesEntryCount(*categories), map, seriesList);
    } else if (records > kMostEntries) {
        err = kTooManyCategories;
    }
    // Names come last because they depend only on the series list, and reading or merging may fail
    // first.
    if (err == noErr) err = SeriesNames(area, table, seriesList, names);
    if (err != noErr) DisposeSeriesBlock(area, categories);
    return err;
}

// Takes over the three blocks whatever happens: the values are always disposed, and the other two
// are either handed to the caller or disposed.
OSErr ChartGridFromBlocks(ChartArea* area, Handle blocks[3], bool mergeCategories, bool mergeSeries,
                          Handle* seriesList, Handle* categories, Handle* names) {
    *seriesList = *categories = *names = 0;
    // Taken before merging; without merging, each record is its own category or series, so the
    // count itself must keep to the limit.
    const int32_t count = SeriesEntryCount(blocks[2]);
    std::vector<int32_t> categoryMap, seriesMap;
    OSErr err = noErr;
    if (mergeCategories) err = MakeBlockUnique(area, &blocks[0], &categoryMap, kTooManyCategories);
    else if (count > kMostEntries) err = kTooManyCategories;
    if (err == noErr && mergeSeries) err = MakeBlockUnique(area, &blocks[1], &seriesMap, kTooManySeries);
    else if (err == noErr && count > kMostEntries) err = kTooManySeries;
    if (err == noErr)
        err = BuildChartGrid(area, SeriesEntryCount(blocks[0]), SeriesEntryCount(blocks[1]),
                             mergeCategories ? &categoryMap : nullptr, mergeSeries ? &seriesMap : nullptr, blocks[2],
                             seriesList);
    // The grid holds its own sums or dates, so the values are finished with on success and failure
    // alike.
    DisposeSeriesBlock(area, &blocks[2]);
    if (err != noErr) {
        DisposeSeriesBlock(area, &blocks[0]);
        DisposeSeriesBlock(area, &blocks[1]);
        return err;
    }
    *categories = blocks[0];
    *names = blocks[1];
    // Cleared because the outputs own these blocks now; a caller disposing its array would
    // otherwise free them twice.
    blocks[0] = blocks[1] = 0;
    return noErr;
}

// Needs no cleanup of its own: ReadThreeFields disposes its blocks when it fails, and
// ChartGridFromBlocks takes them over when it is reached.
OSErr ReadChartThreeFields(ChartArea* area, int16_t table, const int16_t fields[3], bool mergeCategories,
                           bool mergeSeries, Handle* seriesList, Handle* categories, Handle* names) {
    *seriesList = *categories = *names = 0;
    const int32_t records = HostRecordsInSelection(table);
    if (records < 1) return kEmptySelection;
    Handle blocks[3] = {0, 0, 0};
    const OSErr err = ReadThreeFields(area, records, table, fields, blocks);
    if (err != noErr) return err;
    return ChartGridFromBlocks(area, blocks, mergeCategories, mergeSeries, seriesList, categories, names);
}
