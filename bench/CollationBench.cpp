// Collation against the floor: CompareUnicodeStrings over a sorted word list
// (each word against its neighbour, case ignored) against wcscmp of the same
// words, and Macintosh/UTF-16 conversion of 1 MB against a plain byte copy of
// the same bytes. The ratio to the peer is printed after each pair.
#include "framework/foundation/Collation.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/StringObject.h"
#include "platform/win32/Locale.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

namespace {

// The western Macintosh table of width 1, built from the fixed ANSI pairing.
class BenchCollation : public Collation {
public:
    Handle LoadTable(uint32_t type, int16_t) override {
        std::vector<uint16_t> words;
        if (type == MakeFourCharCode("macu")) {
            words.push_back(1);
            for (int b = 0; b < 256; ++b) words.push_back(win32::AnsiByteToUnicode(GetMacToAnsiTable()[b]));
        } else if (type == MakeFourCharCode("umac")) {
            words = {1, 1, 0x80, 0xFFFF};
            std::vector<uint16_t> entries(0x10000 - 0x80, 0);
            for (int b = 128; b < 256; ++b)
                entries[win32::AnsiByteToUnicode(GetMacToAnsiTable()[b]) - 0x80] = uint16_t(b);
            words.insert(words.end(), entries.begin(), entries.end()); // little-endian: byte, 0
        } else {
            words = {0};
        }
        return GetHandleManager()->NewHandleFromData(words.data(), int32_t(words.size() * 2));
    }
};

std::vector<std::u16string> Words(size_t n) {
    std::mt19937 rng(7);
    std::vector<std::u16string> words(n);
    for (auto& w : words) {
        size_t length = 3 + rng() % 10;
        for (size_t i = 0; i < length; ++i) w.push_back(char16_t('a' + rng() % 26));
        if (rng() % 4 == 0) w[0] = char16_t(w[0] - 32);
    }
    return words;
}

double gCompareNs = 0, gConvertNs = 0;

void Report(const char* what, double ours, double peer) {
    if (ours > 0 && peer > 0) std::printf("%s: %.1fx the peer's time\n", what, ours / peer);
}

void BM_CompareUnicodeStrings(benchmark::State& state) {
    auto words = Words(4096);
    std::vector<UnicodeString31> strings(words.size());
    for (size_t i = 0; i < words.size(); ++i)
        strings[i].SetFromUnicodeChars(words[i].data(), 0, int32_t(words[i].size()));
    Collation& collation = CurrentCollation();
    auto start = std::chrono::steady_clock::now();
    size_t pairs = 0;
    for (auto _ : state) {
        int32_t sum = 0;
        for (size_t i = 1; i < strings.size(); ++i)
            sum += collation.CompareUnicodeStrings(&strings[i - 1], &strings[i], 0);
        benchmark::DoNotOptimize(sum);
        pairs += strings.size() - 1;
    }
    gCompareNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / double(pairs);
}

void BM_Wcscmp(benchmark::State& state) {
    auto words = Words(4096);
    std::vector<std::wstring> wide;
    for (auto& w : words) wide.emplace_back(w.begin(), w.end());
    auto start = std::chrono::steady_clock::now();
    size_t pairs = 0;
    for (auto _ : state) {
        int sum = 0;
        for (size_t i = 1; i < wide.size(); ++i) sum += std::wcscmp(wide[i - 1].c_str(), wide[i].c_str()) < 0;
        benchmark::DoNotOptimize(sum);
        pairs += wide.size() - 1;
    }
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / double(pairs);
    Report("CompareUnicodeStrings against wcscmp", gCompareNs, ns);
}

constexpr size_t kMegabyte = 1 << 20;

std::vector<uint8_t> MacText() {
    std::mt19937 rng(11);
    std::vector<uint8_t> text(kMegabyte);
    for (auto& b : text) b = uint8_t(rng() % 8 == 0 ? 128 + rng() % 128 : 32 + rng() % 95);
    return text;
}

void BM_MacToUnicodeAndBack(benchmark::State& state) {
    auto text = MacText();
    std::vector<char16_t> wide(kMegabyte);
    std::vector<uint8_t> back(kMegabyte);
    Collation& collation = CurrentCollation();
    auto start = std::chrono::steady_clock::now();
    size_t runs = 0;
    for (auto _ : state) {
        const uint8_t* s = text.data();
        char16_t* d = wide.data();
        collation.MacToUnicode(s, int32_t(kMegabyte), d, d + kMegabyte);
        const char16_t* ws = wide.data();
        uint8_t* bd = back.data();
        collation.UnicodeToMac(ws, int32_t(kMegabyte), bd, bd + kMegabyte);
        benchmark::DoNotOptimize(back.data());
        ++runs;
    }
    if (back != text) state.SkipWithError("the round trip changed the text");
    gConvertNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / double(runs);
    state.SetBytesProcessed(int64_t(runs * kMegabyte * 2));
}

void BM_ByteCopy(benchmark::State& state) {
    auto text = MacText();
    std::vector<uint8_t> copy(kMegabyte), back(kMegabyte);
    auto start = std::chrono::steady_clock::now();
    size_t runs = 0;
    for (auto _ : state) {
        std::memcpy(copy.data(), text.data(), kMegabyte);
        benchmark::ClobberMemory();
        std::memcpy(back.data(), copy.data(), kMegabyte);
        benchmark::DoNotOptimize(back.data());
        ++runs;
    }
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / double(runs);
    state.SetBytesProcessed(int64_t(runs * kMegabyte * 2));
    Report("Macintosh/UTF-16 round trip of 1 MB against a byte copy", gConvertNs, ns);
}

BENCHMARK(BM_CompareUnicodeStrings);
BENCHMARK(BM_Wcscmp);
BENCHMARK(BM_MacToUnicodeAndBack);
BENCHMARK(BM_ByteCopy);

} // namespace

int main(int argc, char** argv) {
    GetFoundationGlobals().objectHeap = new ObjectHeap;
    GetFoundationGlobals().handleManager = new ToolboxHandleManager;
    InitCollation(new BenchCollation);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DisposeCollation();
    ResetFoundationGlobals();
    return 0;
}
