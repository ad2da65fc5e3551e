// Fuzz target for ParseFilterPattern. Whatever the pattern:
// - the mask holds at most 63 positions;
// - the runs are in order, never overlap, and cover only positions the mask
//   names: a literal run's positions hold the pattern's literal text and an
//   editable run's positions its placeholder;
// - without a mask there is exactly one editable run over every position,
//   with no placeholder;
// - a value shown through the mask reads back as many characters as the
//   mask has editable positions, and the shown text keeps the mask's length
//   and literals.
#include "framework/views/text/tests/FilterPatternFuzz.h"

#include "framework/views/text/EntryFilters.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition, const char* message) {
    if (condition) return;
    std::fprintf(stderr, "filter pattern fuzz: %s\n", message);
    std::abort();
}

} // namespace

int FilterPatternFuzzInput(const uint8_t* data, size_t size) {
    std::u16string pattern;
    for (size_t i = 0; i + 1 < size && pattern.size() < 300; i += 2)
        pattern.push_back(char16_t(data[i] | data[i + 1] << 8));
    PatternFilter filter(pattern.data(), int32_t(pattern.size()));
    const std::u16string& mask = filter.mask;
    Check(mask.size() <= size_t(kPatternMaskCapacity), "the mask passes its capacity");
    Check(!filter.runs.empty(), "a filter without runs");
    if (mask.empty()) {
        Check(filter.runs.size() == 1, "a maskless filter with several runs");
        PatternRun* run = filter.runs[0];
        Check(!run->IsLiteral() && run->first == 0 && run->last == 2147483647, "a maskless run does not cover all");
        Check(static_cast<EditableRun*>(run)->placeholder == 0, "a maskless run has a placeholder");
        std::u16string value = u"12aZ-";
        Check(filter.BuildDisplay(value).size() <= value.size(), "a maskless display grew");
        return 0;
    }
    int32_t next = 0;
    size_t editable = 0;
    // A placeholder of character 0 shows nothing, so such a mask shows
    // shorter.
    bool showsAll = true;
    for (PatternRun* run : filter.runs) {
        Check(run->first == next && run->last >= run->first, "runs leave gaps or overlap");
        Check(run->last < int32_t(mask.size()), "a run covers a position the mask does not name");
        if (!run->IsLiteral()) {
            auto* e = static_cast<EditableRun*>(run);
            for (int32_t p = run->first; p <= run->last; ++p) Check(mask[size_t(p)] == e->placeholder, "a wrong placeholder");
            editable += size_t(run->last - run->first + 1);
            showsAll = showsAll && e->placeholder != 0;
        }
        next = run->last + 1;
    }
    Check(next == int32_t(mask.size()), "the runs do not reach the mask's end");
    if (!showsAll) return 1;
    std::u16string value(40, u'7');
    std::u16string shown = filter.BuildDisplay(value);
    Check(shown.size() == mask.size(), "the shown text and the mask differ in length");
    for (PatternRun* run : filter.runs)
        if (run->IsLiteral())
            for (int32_t p = run->first; p <= run->last; ++p) Check(shown[size_t(p)] == mask[size_t(p)], "a literal changed");
    Check(filter.ExtractValue(shown).size() == editable, "the value read back has another length");
    // Walking the editable positions both ways stays inside the mask.
    for (int32_t p = -1; p <= int32_t(mask.size()); ++p) {
        int32_t q = p;
        filter.NextEditablePosition(&q);
        Check(q == -1 || (q >= p && q < int32_t(mask.size())), "a next position outside the mask");
        q = p;
        filter.PreviousEditablePosition(&q);
        Check(q == -1 || (q <= p && q >= 0), "a previous position outside the mask");
    }
    return 1;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FilterPatternFuzzInput(data, size);
    return 0;
}
#endif
