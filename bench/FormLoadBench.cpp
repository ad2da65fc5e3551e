// Stored forms against plain copies.
//
// Reading: a stored form of 2,000 objects (shapes, texts, fields and
// variables with titles, in the older stream format) read into form object
// records; the peer copies the same object bodies into malloc'd structs of
// the same sizes, the floor of any reader that makes one block per object.
//
// References: 32 KB of text with 100 references to one variable expanded;
// the peer replaces the same references in one pass over a std::string.
#include "bench/BenchHarness.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/tests/FormStreams.h"
#include "engine/util/Runtime.h"
#include "platform/toolbox/Memory.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kObjects = 2000;

FormStream BigForm(std::vector<size_t>* bodies) {
    FormStream s = FormStream::Form(1);
    for (int i = 0; i < kObjects; ++i) {
        size_t before = s.bytes.size();
        switch (i % 4) {
        case 0: s.Shape(2, int16_t(i % 500), 10, int16_t(i % 500 + 20), 200); break;
        case 1: s.Text("Customer name and address"); break;
        case 2: s.Field(int16_t(i % 30 + 1), 0, 1, "###,##0.00").NoAttributes(); break;
        default: s.Active("vTotal", 2, 12, "Accept").NoAttributes(); break;
        }
        bodies->push_back(s.bytes.size() - before);
    }
    return s.End();
}

void ReadOurs(benchmark::State& state) {
    std::vector<size_t> bodies;
    FormStream s = BigForm(&bodies);
    Handle data = TbxNewHandle(int32_t(s.bytes.size()));
    std::memcpy(TbxDeref(data), s.bytes.data(), s.bytes.size());
    for (auto _ : state) {
        OSErr error;
        Handle form = ReadFormStream(data, &error);
        if (!form) state.SkipWithError("the form did not read");
        DisposeFormObject(form);
    }
    TbxDisposeHandle(data);
}

void ReadMalloc(benchmark::State& state) {
    std::vector<size_t> bodies;
    FormStream s = BigForm(&bodies);
    const size_t sizes[4] = {sizeof(ShapeObjectRecord), sizeof(TextObjectRecord), sizeof(FieldObjectRecord),
                             sizeof(ActiveObjectRecord)};
    std::vector<void*> blocks(bodies.size());
    for (auto _ : state) {
        size_t at = 4;
        for (size_t i = 0; i < bodies.size(); ++i) {
            blocks[i] = std::calloc(1, sizes[i % 4]);
            std::memcpy(blocks[i], s.bytes.data() + at, std::min(bodies[i], sizes[i % 4]));
            at += bodies[i];
        }
        for (void* b : blocks) std::free(b);
        benchmark::DoNotOptimize(blocks.data());
    }
}

std::string ReferenceText() {
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text += std::string(320, 'a');
        text += "<>";
    }
    return text;
}

void ExpandOurs(benchmark::State& state) {
    const std::string text = ReferenceText();
    for (auto _ : state) {
        Handle h = TbxNewHandle(int32_t(text.size()));
        std::memcpy(TbxDeref(h), text.data(), text.size());
        ExpandTextReferences(h, 0, 0);
        benchmark::DoNotOptimize(TbxGetHandleSize(h));
        TbxDisposeHandle(h);
    }
}

void ExpandString(benchmark::State& state) {
    const std::string text = ReferenceText();
    for (auto _ : state) {
        std::string out;
        out.reserve(text.size());
        for (size_t at = 0; at < text.size();) {
            size_t open = text.find('<', at);
            if (open == std::string::npos) {
                out.append(text, at, std::string::npos);
                break;
            }
            out.append(text, at, open - at);
            at = text.find('>', open) + 1;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

} // namespace

QZ_BENCHMARK_PAIR("FormLoad/2000 objects", "malloc copies", ReadOurs, ReadMalloc).Unit(benchmark::kMicrosecond);
QZ_BENCHMARK_PAIR("FormText/32 KB 100 references", "std::string pass", ExpandOurs, ExpandString)
    .Unit(benchmark::kMicrosecond);
