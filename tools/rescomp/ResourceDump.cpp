/*
 * Turns resources into source text, choosing for each the most readable form its bytes allow. A
 * first pass declares the types the type table lacks; a second prints each resource as syntax
 * blocks, a form block or a general resource block. The specialised printers check the stored
 * layout first and leave the output untouched when it does not fit, so the caller can fall back to
 * a plainer form, in the end hex lines.
 */
#include "tools/rescomp/ResourceDump.h"

#include "tools/rescomp/FormSource.h"
#include "tools/rescomp/MacRomanText.h"
#include "tools/rescomp/ResourceTypes.h"

#include <cstdio>

namespace {

// Quotes Macintosh-set bytes as source text, escaping what would not read
// back as the same bytes.
std::string Quote(const uint8_t* bytes, size_t count) {
    std::string out = "\"";
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        switch (b) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Control bytes have no readable form and become two-digit escapes, 01 giving \x01.
            // Bytes from 80 hex up are written as UTF-8 characters instead.
            if (b < 0x20 || b == 0x7F) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02X", b);
                out += escape;
            } else {
                AppendMacRomanAsUtf8(b, out);
            }
        }
    }
    return out + "\"";
}

std::string Quote(const std::string& bytes) {
    return Quote(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void AppendHexLines(const std::vector<uint8_t>& data, std::string& out) {
    // Sixteen bytes go on a line and the last line may be shorter; empty data gives no line.
    for (size_t i = 0; i < data.size(); i += 16) {
        out += "    hex";
        for (size_t k = i; k < data.size() && k < i + 16; ++k) {
            char digits[4];
            std::snprintf(digits, sizeof digits, " %02X", data[k]);
            out += digits;
        }
        out += "\n";
    }
}

// `string` lines when the data is a well-formed list: a count, then exactly
// that many length-prefixed strings and nothing after them. Empty items are
// left out: the item after them, and an empty last one, carry their number.
bool AppendStringList(const std::vector<uint8_t>& data, std::string& out) {
    if (data.size() < 2) return false;
    size_t count = size_t(data[0]) << 8 | data[1];
    if (count == 0 || count > 32767) return false; // an empty list reads back only as hex
    size_t pos = 2;
    // Lines collect here and reach out only after the whole list has checked out, since a failure
    // halfway makes AppendBody print the same data as hex.
    std::string lines;
    bool skipped = false;
    for (size_t i = 0; i < count; ++i) {
        if (pos >= data.size() || pos + 1 + data[pos] > data.size()) return false;
        // For 00 03 01 41 00 01 42 the lines are string "A" and string 3 "B": the empty second
        // item is skipped and the next one shows its number. An empty last item is still written,
        // because otherwise the count would be lost.
        if (data[pos] == 0 && i + 1 < count) {
            skipped = true;
            ++pos;
            continue;
        }
        lines += "    string " + (skipped ? std::to_string(i + 1) + " " : std::string()) +
                 Quote(&data[pos + 1], data[pos]) + "\n";
        skipped = false;
        pos += 1 + data[pos];
    }
    if (pos != data.size()) return false;
    out += lines;
    return true;
}

// Splits after each return, so 41 0D 42 gives chars "A\r" and chars "B". Joined in order, the
// pieces are the data again, whether or not it ends with a return.
void AppendTextLines(const std::vector<uint8_t>& data, std::string& out) {
    size_t start = 0;
    while (start < data.size()) {
        size_t end = start;
        while (end < data.size() && data[end] != '\r')
            ++end;
        if (end < data.size()) ++end; // the line keeps its return
        out += "    chars " + Quote(&data[start], end - start) + "\n";
        start = end;
    }
}

void AppendBody(const SourceResource& resource, std::string& out) {
    ResourceForm form = ResourceForm::Fields;
    LookUpResourceType(resource.type, form);
    const std::vector<uint8_t>& data = resource.data;
    switch (form) {
    case ResourceForm::StringList:
        if (AppendStringList(data, out)) return;
        break;
    case ResourceForm::String:
        // The length byte must cover exactly the rest: 02 4F 4B becomes pstr "OK", while a missing
        // or extra byte sends the data to the hex lines.
        if (!data.empty() && size_t(data[0]) + 1 == data.size()) {
            out += "    pstr " + Quote(&data[1], data[0]) + "\n";
            return;
        }
        break;
    case ResourceForm::Text:
        AppendTextLines(data, out);
        return;
    case ResourceForm::Fields:
        break;
    }
    AppendHexLines(data, out);
}

std::string FormatAttributes(int16_t attributes) {
    static const struct {
        const char* word;
        int16_t bit;
    } kAttributes[] = {
        {"sysheap", 64}, {"purgeable", 32}, {"locked", 16}, {"protected", 8}, {"preload", 4}};
    std::string out;
    // Bits with a word are cleared from rest, and what remains in the low byte follows as one hex
    // number. For example 97 (64 + 32 + 1) gives sysheap purgeable 0x01.
    int16_t rest = attributes;
    for (const auto& attribute : kAttributes) {
        if (attributes & attribute.bit) {
            out += std::string(" ") + attribute.word;
            rest &= int16_t(~attribute.bit);
        }
    }
    if (rest & 0xFF) {
        char number[8];
        std::snprintf(number, sizeof number, " 0x%02X", unsigned(rest & 0xFF));
        out += number;
    }
    return out;
}

// 'SYNT' 0 as the syntax blocks it was made from, when the compiler would
// make it again byte for byte from them: its own name, no attributes, the
// layout of the compiler and names for its graphs in 'STR#' 8.
bool AppendSyntaxBlocks(const SourceResource& resource, const std::vector<SourceResource>& resources,
                        std::string& out) {
    if (resource.type != MakeFourCharCode("SYNT") || resource.id != kSyntaxResourceId ||
        !resource.hasName || resource.name != kSyntaxResourceName || resource.attributes != 0)
        return false;
    std::vector<std::string> names;
    std::vector<SyntaxBlock> blocks;
    // The names must be found first, as reading the syntax data takes them. An empty block list is
    // refused too: it would print nothing and the resource would vanish from the dump.
    if (!FindCommandNames(resources, names) || !ReadSyntaxResource(resource.data, names, blocks) ||
        blocks.empty())
        return false;
    out += FormatSyntaxBlocks(blocks);
    return true;
}

} // namespace

std::string FormatResourceSource(const std::vector<SourceResource>& resources) {
    std::string out;
    std::vector<ResType> declared;
    for (const SourceResource& resource : resources) {
        ResourceForm form;
        // Each unknown type is declared once, in order of first appearance and ahead of all
        // resource blocks.
        if (LookUpResourceType(resource.type, form)) continue;
        bool seen = false;
        for (ResType type : declared)
            seen = seen || type == resource.type;
        if (seen) continue;
        declared.push_back(resource.type);
        out.append("type ").append(FormatResType(resource.type)).append("\n");
    }
    if (!declared.empty()) out += "\n";
    for (const SourceResource& resource : resources) {
        // Syntax blocks stand for the whole resource, so the header and the closing end are
        // skipped.
        if (AppendSyntaxBlocks(resource, resources, out)) continue;
        std::string formLines;
        // The form lines are made before the header because their success decides its first word.
        // A 'FOQZ' that cannot be reproduced from form lines is printed as an ordinary resource
        // with its type.
        const bool form = resource.type == MakeFourCharCode("FOQZ") && FormatFormStream(resource.data, 4, formLines);
        if (form) out.append("form");
        else out.append("resource ").append(FormatResType(resource.type));
        out.append(" ").append(std::to_string(resource.id));
        if (resource.hasName) out.append(" ").append(Quote(resource.name));
        out.append(FormatAttributes(resource.attributes)).append("\n");
        if (form) out += formLines;
        else AppendBody(resource, out);
        out += "end\n\n";
    }
    return out;
}
