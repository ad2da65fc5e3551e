// The harness: pair registration, the table of ratios, and the main every
// benchmark binary shares.
#include "bench/BenchHarness.h"

#include "engine/services/EngineResources.h"
#include "framework/foundation/FrameworkStartup.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"


#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace bench {
namespace {

struct PairNames {
    std::string workload;
    std::string peer;
};

// Every registered pair, and which side of which pair each Google Benchmark
// family name stands for.
struct Registry {
    std::vector<std::unique_ptr<Pair>> pairs;
    std::vector<PairNames> names;
    std::map<std::string, std::pair<size_t, bool>> sides; // family -> (pair, is ours)
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// "12.3 ms": three significant digits in the unit that suits the figure.
std::string FormatSeconds(double seconds) {
    static const struct {
        double scale;
        const char* unit;
    } kUnits[] = {{1, "s"}, {1e3, "ms"}, {1e6, "us"}, {1e9, "ns"}};
    for (const auto& u : kUnits) {
        double value = seconds * u.scale;
        if (value >= 1 || u.scale == 1e9) {
            char text[32];
            std::snprintf(text, sizeof text,
                          value >= 100  ? "%.0f %s"
                          : value >= 10 ? "%.1f %s"
                                        : "%.2f %s",
                          value, u.unit);
            return text;
        }
    }
    return "-";
}

// Passes everything to the display reporter Google Benchmark would have used
// (so its flags keep working) and keeps, for each workload and argument, the
// time per iteration of each side: the median aggregate when there are
// repetitions (one slow outlier on a shared machine moves a mean far, a
// median not at all), else the single run.
class RatioReporter final : public benchmark::BenchmarkReporter {
public:
    explicit RatioReporter(benchmark::BenchmarkReporter* display) : display_(display) {}

    bool ReportContext(const Context& context) override { return display_->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            Record(run);
        display_->ReportRuns(runs);
    }

    void Finalize() override { display_->Finalize(); }

    bool Failed() const {
        return std::any_of(rows_.begin(), rows_.end(),
                           [](const Row& r) { return !r.error.empty(); });
    }

    // The table, once, after every benchmark has run.
    void PrintTable(std::ostream& out) const {
        if (rows_.empty()) return;
        std::vector<std::vector<std::string>> cells;
        cells.push_back({"workload", "ours", "peer", "ratio", "against"});
        for (const Row& row : rows_) {
            const PairNames& names = TheRegistry().names[row.pair];
            std::string label = names.workload + (row.args.empty() ? "" : "/" + row.args);
            std::string ratio = "-";
            if (!row.error.empty()) {
                ratio = "failed: " + row.error;
            } else if (row.ours > 0 && row.theirs > 0) {
                char text[32];
                std::snprintf(text, sizeof text, "%.2f", row.ours / row.theirs);
                ratio = text;
            }
            cells.push_back({label, row.ours > 0 ? FormatSeconds(row.ours) : "-",
                             row.theirs > 0 ? FormatSeconds(row.theirs) : "-", ratio, names.peer});
        }
        size_t widths[4] = {0, 0, 0, 0};
        for (const auto& line : cells)
            for (size_t i = 0; i < 4; ++i)
                widths[i] = std::max(widths[i], line[i].size());
        out << "\nOurs against the peer (real time per iteration; ratio = ours / peer)\n";
        for (const auto& line : cells) {
            std::string text = line[0] + std::string(widths[0] - line[0].size(), ' ');
            for (size_t i = 1; i < 4; ++i)
                text += "  " + std::string(widths[i] - line[i].size(), ' ') + line[i];
            out << text << "  " << line[4] << "\n";
        }
        out.flush();
    }

private:
    struct Row {
        size_t pair;
        std::string args;
        double ours = 0;
        double theirs = 0;
        std::string error;
    };

    void Record(const Run& run) {
        const Registry& registry = TheRegistry();
        auto side = registry.sides.find(run.run_name.function_name);
        if (side == registry.sides.end()) return;
        bool aggregate = run.run_type == Run::RT_Aggregate;
        if (!run.error_occurred && (aggregate ? run.aggregate_name != "median" : run.repetitions > 1))
            return;
        benchmark::BenchmarkName rest = run.run_name;
        rest.function_name.clear();
        Row& row = RowFor(side->second.first, rest.str());
        if (run.error_occurred) {
            row.error = run.error_message.empty() ? "error" : run.error_message;
            return;
        }
        double seconds =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        (side->second.second ? row.ours : row.theirs) = seconds;
    }

    Row& RowFor(size_t pair, const std::string& args) {
        for (Row& row : rows_)
            if (row.pair == pair && row.args == args) return row;
        // Rows of one pair stay together, in the order their figures came.
        auto at = std::find_if(rows_.begin(), rows_.end(),
                               [pair](const Row& r) { return r.pair > pair; });
        return *rows_.insert(at, Row{pair, args, 0, 0, {}});
    }

    benchmark::BenchmarkReporter* display_;
    std::vector<Row> rows_;
};

// The program's start-up, as far as the benchmarks need it: the engine's own
// resource file, read in host order through the framework's conversion, then
// the framework's singletons (heap, handles, collation from the engine's
// tables, system environment).
int16_t gEngineFile = -1;

bool StartProgram() {
    TbxMaxApplZone();
    gEngineFile = OpenProgramResourceFile(QZ_ENGINE_RESOURCE_FILE, std::cerr);
    if (gEngineFile < 0) return false;
    InitFramework(nullptr);
    return true;
}

void EndProgram() {
    ShutdownFramework();
    TbxCloseResFile(gEngineFile);
}

} // namespace

Pair::Pair(const char* workload, const char* peer, Function ours, Function theirs) {
    std::string base = std::string(workload) + "/";
    ours_ = benchmark::RegisterBenchmark((base + "ours").c_str(), ours);
    theirs_ = benchmark::RegisterBenchmark((base + peer).c_str(), theirs);
}

Pair& Pair::Arg(int64_t value) {
    ours_->Arg(value);
    theirs_->Arg(value);
    return *this;
}

Pair& Pair::Unit(benchmark::TimeUnit unit) {
    ours_->Unit(unit);
    theirs_->Unit(unit);
    return *this;
}

Pair& Pair::Apply(void (*settings)(benchmark::internal::Benchmark*)) {
    ours_->Apply(settings);
    theirs_->Apply(settings);
    return *this;
}

Pair& RegisterPair(const char* workload, const char* peer, Function ours, Function theirs) {
    Registry& registry = TheRegistry();
    size_t index = registry.pairs.size();
    registry.names.push_back({workload, peer});
    registry.sides[std::string(workload) + "/ours"] = {index, true};
    registry.sides[std::string(workload) + "/" + peer] = {index, false};
    registry.pairs.push_back(std::make_unique<Pair>(workload, peer, ours, theirs));
    return *registry.pairs.back();
}

const std::string& ScratchFolder(const char* stem) {
    struct Folder {
        std::string path;
        explicit Folder(const char* stem) {
            std::string pattern = std::string("/tmp/") + stem + ".XXXXXX";
            if (mkdtemp(pattern.data())) path = pattern;
        }
        ~Folder() {
            std::error_code ignored;
            if (!path.empty()) std::filesystem::remove_all(path, ignored);
        }
    };
    static Folder folder(stem);
    return folder.path;
}

} // namespace bench

int main(int argc, char** argv) {
    // The table joins the console output; with another format it goes to
    // stderr, so that the JSON or CSV on stdout stays whole.
    bool console = true;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_format=", 19) == 0)
            console = std::strcmp(argv[i] + 19, "console") == 0;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    if (!bench::StartProgram()) return 1;
    bench::RatioReporter reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTable(console ? std::cout : std::cerr);
    bench::EndProgram();
    benchmark::Shutdown();
    return reporter.Failed() ? 1 : 0;
}
