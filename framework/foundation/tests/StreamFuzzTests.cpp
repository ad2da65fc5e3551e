// Fuzz targets for the readers of stored values: the tagged record reader,
// the string reader and the array readers. Each is a function of the shape
// a fuzzing engine drives (bytes in, 0 out); here a deterministic test feeds
// them random bytes and truncated and mutated valid records, so that the
// sanitizer build checks that no input reads outside its buffers.
#include "framework/foundation/DateValue.h"
#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/HandleStream.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/StringObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

// The first byte chooses the byte order (and, for the string and array
// targets, the receiving class); the rest is the stream's data.
struct FuzzStream : MemoryStream {
    FuzzStream(const uint8_t* data, size_t size) : MemoryStream(data + 1, int32_t(size - 1)) {
        SetByteOrder(int16_t(data[0] % 3), kLsbFirst);
        OpenForReading();
    }
};

int FuzzTaggedValue(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FuzzStream stream(data, size);
    while (stream.GetError() == 0 && stream.GetRemaining() > 0) {
        std::unique_ptr<DataObject> value(stream.ReadTypedValue());
        if (value) {
            UnicodeString255 text;
            value->GetText(&text, nullptr, -1);
        }
    }
    return 0;
}

int FuzzStringReader(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FuzzStream stream(data, size);
    std::unique_ptr<StringObject> string(CreateStringOfClass(data[0] / 3 % 6 + 1));
    string->SetFromText("before", kAnsiKind);
    string->ReadFromStream(&stream, 0);
    UnicodeString255 copy;
    copy.CopyFrom(string.get());
    return 0;
}

int FuzzArrayReader(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const int32_t kCodes[] = {100, 101, 102, 104, 105, 106, 107};
    FuzzStream stream(data, size);
    std::unique_ptr<DynamicArray> array(CreateArrayOfType(kCodes[data[0] / 3 % 7]));
    array->ReadFromStream(&stream, 0);
    for (int32_t i = 1; i <= array->GetCount() && i <= 64; ++i) {
        UnicodeString255 text;
        array->GetText(&text, nullptr, i);
    }
    array->Sort(false);
    return 0;
}

// Valid records to mutate: every kind written tagged, in each byte order.
std::vector<std::vector<uint8_t>> ValidRecords() {
    ShortArray shorts;
    const int16_t s[3] = {3, -4, 5};
    shorts.SetAll(s, 3);
    DoubleArray reals;
    reals.AppendReal(2.5, false);
    BitArray bits(9);
    bits.SetBoolean(1, 9);
    DateArray dates(2);
    ObjectArray strings(3);
    strings.SetLong(7, 2);
    UnicodeHandleString unicode;
    unicode.SetFromText("unicode text", kAnsiKind);
    MacString31 mac("mac");
    DateValue date(DateTriple{1, 2, 2003});
    RealValue real(-0.125);
    std::vector<DataObject*> values = {&shorts, &reals, &bits, &dates, &strings, &unicode, &mac, &date, &real};
    std::vector<std::vector<uint8_t>> records;
    for (uint8_t order = 0; order < 3; ++order) {
        for (DataObject* value : values) {
            Handle h = 0;
            HandleStream stream(&h);
            stream.SetByteOrder(order, kLsbFirst);
            stream.OpenForWriting();
            stream.WriteObject(value, true);
            stream.CloseAfterWriting(true);
            std::vector<uint8_t> record{uint8_t(order + 3 * (records.size() % 7))};
            int32_t n = GetHandleManager()->GetHandleSize(h);
            auto* bytes = static_cast<uint8_t*>(GetHandleManager()->LockHandle(h));
            record.insert(record.end(), bytes, bytes + n);
            GetHandleManager()->DisposeHandle(h);
            records.push_back(record);
            // The same payload without its type code, for the class readers.
            std::vector<uint8_t> payload{record[0]};
            payload.insert(payload.end(), record.begin() + 5, record.end());
            records.push_back(payload);
        }
    }
    return records;
}

TEST(StreamFuzz, ReadersStayInsideTheirBuffers) {
    const std::vector<std::function<int(const uint8_t*, size_t)>> targets = {
        FuzzTaggedValue, FuzzStringReader, FuzzArrayReader};
    std::mt19937 random(20261212);
    std::vector<std::vector<uint8_t>> records = ValidRecords();
    ASSERT_EQ(records.size(), 54u);
    auto run = [&](const std::vector<uint8_t>& input) {
        // Each input in a block of its own size, so that a read past it is seen.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size() + 1]);
        std::copy(input.begin(), input.end(), exact.get());
        for (auto& target : targets)
            EXPECT_EQ(target(exact.get(), input.size()), 0);
    };
    for (const auto& record : records) {
        for (size_t cut = 0; cut <= record.size(); ++cut)
            run(std::vector<uint8_t>(record.begin(), record.begin() + cut));
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> mutated = record;
            int changes = 1 + int(random() % 4);
            for (int c = 0; c < changes && mutated.size() > 1; ++c) {
                size_t at = 1 + random() % (mutated.size() - 1);
                switch (random() % 4) {
                case 0: mutated[at] = uint8_t(random()); break;
                case 1: mutated[at] = 0xFF; break;
                case 2: mutated[at] = 0x80; break;
                default: mutated.erase(mutated.begin() + long(at)); break;
                }
            }
            run(mutated);
        }
    }
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> noise(1 + random() % 96);
        for (uint8_t& byte : noise)
            byte = uint8_t(random());
        run(noise);
    }
}

} // namespace
