// Collation against the floor, with the collation tables the program loads
// from its own resource file at start-up.
//
// Comparison: CompareUnicodeStrings over a word list (each word against its
// neighbour, case ignored) against wcscmp of the same words.
// Conversion: 1 MB of Macintosh text to UTF-16 and back against two plain
// copies of the same bytes, and against a loop over the bytes through two
// plain tables.
#include "bench/BenchHarness.h"
#include "framework/foundation/Collation.h"
#include "framework/foundation/StringObject.h"

#include <cstring>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kWords = 4096;
constexpr size_t kMegabyte = 1 << 20;

std::vector<std::u16string> Words() {
    std::mt19937 rng(7);
    std::vector<std::u16string> words(kWords);
    for (auto& w : words) {
        size_t length = 3 + rng() % 10;
        for (size_t i = 0; i < length; ++i)
            w.push_back(char16_t('a' + rng() % 26));
        if (rng() % 4 == 0) w[0] = char16_t(w[0] - 32);
    }
    return words;
}

void CompareOurs(benchmark::State& state) {
    auto words = Words();
    std::vector<UnicodeString31> strings(words.size());
    for (size_t i = 0; i < words.size(); ++i)
        strings[i].SetFromUnicodeChars(words[i].data(), 0, int32_t(words[i].size()));
    Collation& collation = CurrentCollation();
    for (auto _ : state) {
        int32_t sum = 0;
        for (size_t i = 1; i < strings.size(); ++i)
            sum += collation.CompareUnicodeStrings(&strings[i - 1], &strings[i], 0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kWords - 1));
}

void ComparePeer(benchmark::State& state) {
    auto words = Words();
    std::vector<std::wstring> wide;
    for (auto& w : words)
        wide.emplace_back(w.begin(), w.end());
    for (auto _ : state) {
        int sum = 0;
        for (size_t i = 1; i < wide.size(); ++i)
            sum += std::wcscmp(wide[i - 1].c_str(), wide[i].c_str()) < 0;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kWords - 1));
}

std::vector<uint8_t> MacText() {
    std::mt19937 rng(11);
    std::vector<uint8_t> text(kMegabyte);
    for (auto& b : text)
        b = uint8_t(rng() % 8 == 0 ? 128 + rng() % 128 : 32 + rng() % 95);
    return text;
}

void ConvertOurs(benchmark::State& state) {
    auto text = MacText();
    std::vector<char16_t> wide(kMegabyte);
    std::vector<uint8_t> back(kMegabyte);
    Collation& collation = CurrentCollation();
    for (auto _ : state) {
        const uint8_t* s = text.data();
        char16_t* d = wide.data();
        collation.MacToUnicode(s, int32_t(kMegabyte), d, d + kMegabyte);
        const char16_t* ws = wide.data();
        uint8_t* bd = back.data();
        collation.UnicodeToMac(ws, int32_t(kMegabyte), bd, bd + kMegabyte);
        benchmark::DoNotOptimize(back.data());
    }
    if (back != text) state.SkipWithError("the round trip changed the text");
    state.SetBytesProcessed(int64_t(state.iterations() * kMegabyte * 2));
}

void ConvertPeer(benchmark::State& state) {
    auto text = MacText();
    std::vector<uint8_t> copy(kMegabyte), back(kMegabyte);
    for (auto _ : state) {
        std::memcpy(copy.data(), text.data(), kMegabyte);
        benchmark::ClobberMemory();
        std::memcpy(back.data(), copy.data(), kMegabyte);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kMegabyte * 2));
}

// The floor of a conversion by tables: each byte looked up in a table of
// 256 characters, each character back in a table of 65,536 bytes (made from
// the collation's own before the timing).
void ConvertTablePeer(benchmark::State& state) {
    auto text = MacText();
    Collation& collation = CurrentCollation();
    std::vector<char16_t> toWide(256);
    std::vector<uint8_t> toMac(65536);
    for (int b = 0; b < 256; ++b) {
        toWide[size_t(b)] = b < 128 ? char16_t(b) : collation.MacCharToUnicode(uint8_t(b));
        toMac[toWide[size_t(b)]] = uint8_t(b);
    }
    std::vector<char16_t> wide(kMegabyte);
    std::vector<uint8_t> back(kMegabyte);
    for (auto _ : state) {
        for (size_t i = 0; i < kMegabyte; ++i) wide[i] = toWide[text[i]];
        benchmark::ClobberMemory();
        for (size_t i = 0; i < kMegabyte; ++i) back[i] = toMac[wide[i]];
        benchmark::DoNotOptimize(back.data());
    }
    if (back != text) state.SkipWithError("the round trip changed the text");
    state.SetBytesProcessed(int64_t(state.iterations() * kMegabyte * 2));
}

} // namespace

QZ_BENCHMARK_PAIR("Collation/CompareUnicodeStrings/4096", "wcscmp", CompareOurs, ComparePeer)
    .Unit(benchmark::kMicrosecond);
QZ_BENCHMARK_PAIR("Collation/MacRoundTrip/1MB", "memcpy", ConvertOurs, ConvertPeer)
    .Unit(benchmark::kMicrosecond);
QZ_BENCHMARK_PAIR("Collation/MacRoundTripTables/1MB", "byte table loop", ConvertOurs, ConvertTablePeer)
    .Unit(benchmark::kMicrosecond);
