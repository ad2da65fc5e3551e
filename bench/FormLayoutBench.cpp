// Chunked forms against the older stream.
//
// A stored form of 2,000 objects (shapes, texts, fields and variables with
// titles) read into form object records twice: from its chunked form by the
// chunked reader, and from its older block stream by the stream reader (the
// peer, goal: at most 1.5 times its time). The plain-copy floor of the
// stream reader is bench_form_load's.
#include "bench/BenchHarness.h"
#include "engine/forms/model/ChunkedFormParts.h"
#include "engine/forms/model/FormLayouts.h"
#include "engine/forms/model/tests/FormStreams.h"
#include "engine/util/Runtime.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

constexpr int kObjects = 2000;

FormStream BigForm() {
    FormStream s = FormStream::Form(1);
    for (int i = 0; i < kObjects; ++i) {
        switch (i % 4) {
        case 0: s.Shape(2, int16_t(i % 500), 10, int16_t(i % 500 + 20), 200); break;
        case 1: s.Text("Customer name and address"); break;
        case 2: s.Field(int16_t(i % 30 + 1), 0, 1, "###,##0.00").NoAttributes(); break;
        default: s.Active("vTotal", 2, 12, "Accept").NoAttributes(); break;
        }
    }
    return s.End();
}

Handle HandleOf(const std::vector<uint8_t>& bytes) {
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    return h;
}

// The same form in the chunked format: the block stream built into a layout
// and written.
Handle ChunkedForm(Handle blocks) {
    FormLayout layout;
    ReadStoredLayout(&layout, blocks, 0, false, nullptr);
    layout.StoreCurrentPage();
    Handle h = TbxNewHandle(0);
    if (!layout.pages || !WriteFormChunks(h, layout.pages, &layout.properties, &layout.counters)) {
        TbxDisposeHandle(h);
        return 0;
    }
    return h;
}

void ReadChunked(benchmark::State& state) {
    Handle blocks = HandleOf(BigForm().bytes);
    Handle chunked = ChunkedForm(blocks);
    if (!chunked) state.SkipWithError("the chunked form was not written");
    for (auto _ : state) {
        uint8_t sizeObject[32];
        Handle form = chunked ? ReadChunkedFormRecord(chunked, sizeObject) : 0;
        if (!form) {
            state.SkipWithError("the chunked form did not read");
            break;
        }
        DisposeFormObject(form);
    }
    if (chunked) TbxDisposeHandle(chunked);
    TbxDisposeHandle(blocks);
}

void ReadBlocks(benchmark::State& state) {
    Handle blocks = HandleOf(BigForm().bytes);
    for (auto _ : state) {
        OSErr error;
        Handle form = ReadFormStream(blocks, &error);
        if (!form) {
            state.SkipWithError("the block form did not read");
            break;
        }
        DisposeFormObject(form);
    }
    TbxDisposeHandle(blocks);
}

} // namespace

QZ_BENCHMARK_PAIR("FormLayout/2000 objects chunked", "block stream reader", ReadChunked, ReadBlocks)
    .Unit(benchmark::kMicrosecond);
