// Fuzz target for the journal reader: the input is a journal found beside a
// data file (a copy of a base data file). Beyond not reading outside the
// journal:
// - a refused journal leaves the data file as it was, and the journal too;
// - a replayed journal is gone, the data file keeps its length, and no byte
//   at or past the allocated end the journal recorded for it changed (a
//   damaged journal replays at most its valid prefix, inside those ends).
#include "engine/db/RollbackJournal.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Files.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

std::vector<uint8_t> JournalFuzzBase;

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// A data file of one segment: the header (native order, one segment, the
// segment table at 128) and 4096 bytes in all.
std::vector<uint8_t> MinimalBase() {
    std::vector<uint8_t> base(4096, 0x5A);
    std::memset(base.data(), 0, 64);
    DataFileHeader header{};
    header.byteOrderMark = kByteOrderMark;
    header.segmentCount = 1;
    header.segmentTableAddress = 128;
    std::memcpy(base.data(), &header, sizeof header);
    std::memset(base.data() + 128, 0, sizeof(DataSegment));
    return base;
}

// The segment and journal are rewritten for every input; the folder goes
// when the program ends.
const std::string& FuzzFolder() {
    struct Folder {
        std::string path;
        Folder() {
            char pattern[] = "/tmp/qzjournalfuzz.XXXXXX";
            if (mkdtemp(pattern)) path = pattern;
        }
        ~Folder() {
            std::error_code ignored;
            if (!path.empty()) std::filesystem::remove_all(path, ignored);
        }
    };
    static Folder folder;
    return folder.path;
}

} // namespace

int JournalFuzzInput(const uint8_t* data, size_t size) {
    if (JournalFuzzBase.empty()) JournalFuzzBase = MinimalBase();
    const std::vector<uint8_t>& base = JournalFuzzBase;
    std::string segment = FuzzFolder() + "/Base.QZD";
    std::string journal = segment + ".QZJ";
    WriteAll(segment, base.data(), base.size());
    WriteAll(journal, data, size);
    FSSpec location;
    TbxPathToFSSpec(segment.c_str(), &location);
    uint8_t message[256];
    OSErr err = ReplayRollbackJournal(&location, message);
    std::vector<uint8_t> after = ReadAll(segment);
    bool journalLeft = ::access(journal.c_str(), F_OK) == 0;
    if (err != noErr) {
        FuzzCheck(after == base, "a refused journal changes nothing");
        FuzzCheck(journalLeft && ReadAll(journal) == std::vector<uint8_t>(data, data + size),
                  "a refused journal stays as it was");
    } else {
        FuzzCheck(!journalLeft, "a replayed journal is deleted");
        FuzzCheck(after.size() == base.size(), "the data file keeps its length");
        int32_t recordedEnd = -1;
        if (size >= 16 && std::memcmp(data, "QZJ1", 4) == 0) std::memcpy(&recordedEnd, data + 12, 4);
        if (recordedEnd >= 0)
            for (size_t b = size_t(recordedEnd); b < base.size(); ++b)
                FuzzCheck(after[b] == base[b], "nothing past the recorded end is written");
    }
    std::remove(journal.c_str());
    std::remove(segment.c_str());
    return err == noErr ? 1 : 0;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JournalFuzzInput(data, size);
    return 0;
}
#endif
