// Project methods in a structure: the method directory ('TPQZ' 0, one
// 44-byte entry per method) and one code resource 'CCQZ' per method, holding
// one tokenized code handle per line. Method text is tokenized against the
// structure being built, so field references and calls of other methods
// resolve as they will when the structure runs.
#include "tools/appbuild/MethodCode.h"

#include "engine/services/InternationalTables.h"
#include "engine/db/Structure.h"
#include "engine/core/MethodTables.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

namespace {

constexpr FourCharCode kPRQZ = MakeFourCharCode("PRQZ");
constexpr FourCharCode kWNQZ = MakeFourCharCode("WNQZ");
constexpr FourCharCode kFIQZ = MakeFourCharCode("FIQZ");
constexpr FourCharCode kTPQZ = MakeFourCharCode("TPQZ");
constexpr FourCharCode kCCQZ = MakeFourCharCode("CCQZ");
// The code resource's header: two longs, then the line count, negative for
// lines kept as tokenized (the scanned form: the interpreter finds where
// each block ends by reading ahead), then one size-prefixed block per line.
constexpr int32_t kCodeResourceHeader = 10;
constexpr uint8_t kNonBreakingSpace = 0xCA;

template <class T> T At(Handle h, int32_t offset) {
    T v;
    std::memcpy(&v, TbxDeref(h) + offset, sizeof v);
    return v;
}

std::string Text(const uint8_t* p, size_t capacity) {
    return std::string(reinterpret_cast<const char*>(p + 1), std::min<size_t>(p[0], capacity - 1));
}

} // namespace

// The open structure's tables and method directory, as the tokenizer and
// detokenizer look them up.
void UseStructureForCode(Handle methods) {
    ResetStructureState();
    gStructure.properties = GetResourceCurrentFile(kPRQZ, 0);
    gStructure.tableNames = GetResourceCurrentFile(kWNQZ, 0);
    int16_t count = gStructure.properties ? At<int16_t>(gStructure.properties, 0) : 0;
    for (int16_t t = 1; t <= count; ++t) {
        TableDescriptor table;
        table.definition =
            GetResourceCurrentFile(kFIQZ, At<int16_t>(gStructure.properties, kPropertiesHeaderSize + kPropertiesEntrySize * (t - 1)));
        gStructure.tables.push_back(table);
    }
    gStructure.methodDirectory = methods;
    gStructure.methodCount = methods ? int32_t(TbxGetHandleSize(methods) / sizeof(MethodTableEntry)) : 0;
    NoteMethodDirectoryChanged();
}

namespace {

// Where the control keywords open and close blocks: what each closing or
// middle keyword must find open.
struct OpenBlock {
    uint8_t kind;
    int line;
};

const char* KeywordName(uint8_t kind) {
    switch (kind) {
    case kIfToken: return "If";
    case kElseToken: return "Else";
    case kEndIfToken: return "End if";
    case kWhileToken: return "While";
    case kEndWhileToken: return "End while";
    case kCaseToken: return "Case of";
    case kCaseBranchToken: return "When";
    case kEndCaseToken: return "End case";
    case kForToken: return "For";
    case kEndForToken: return "End for";
    case kRepeatToken: return "Repeat";
    case kUntilToken: return "Until";
    }
    return "";
}

// The opening keyword a closing or middle one belongs to; 0 for others.
uint8_t OpenerOf(uint8_t kind) {
    switch (kind) {
    case kElseToken:
    case kEndIfToken: return kIfToken;
    case kEndWhileToken: return kWhileToken;
    case kCaseBranchToken:
    case kEndCaseToken: return kCaseToken;
    case kEndForToken: return kForToken;
    case kUntilToken: return kRepeatToken;
    }
    return 0;
}

bool Opens(uint8_t kind) {
    return kind == kIfToken || kind == kWhileToken || kind == kCaseToken || kind == kForToken || kind == kRepeatToken;
}

bool Closes(uint8_t kind) {
    return kind == kEndIfToken || kind == kEndWhileToken || kind == kEndCaseToken || kind == kEndForToken ||
           kind == kUntilToken;
}

// What is wrong with one tokenized line, or an empty text. Names that
// resolve to nothing, brackets that do not pair and control keywords out of
// place are what the tokenizer itself lets through.
std::string CheckLine(Handle code, std::vector<OpenBlock>* blocks, int line) {
    if (int16_t fault = ValidateTokens(0, code)) return "the code is malformed (error " + std::to_string(fault) + ")";
    CodeToken token;
    int32_t position = 0;
    int parens = 0, braces = 0, index = 0;
    // A name the tokenizer does not know as a command is a variable: a
    // misspelt command is a variable followed by its arguments, or a
    // variable alone on a line that assigns nothing.
    std::string firstVariable, previousVariable;
    bool assigns = false;
    for (uint8_t kind; (kind = ReadToken(code, &token, &position)) != kEndToken; ++index) {
        if (kind == kUnresolvedToken) return "unknown name \"" + Text(token.comment.text, 84) + "\"";
        if (kind == kOpenParenToken && !previousVariable.empty()) return "unknown command " + previousVariable;
        const bool variable = kind == kVariableToken || kind == kLocalToken || kind == kInterprocessToken;
        previousVariable = variable ? Text(token.name, sizeof token.name) : std::string();
        if (index == 0) firstVariable = previousVariable;
        if (kind == kAssignToken) assigns = true;
        if (kind == kOpenParenToken) ++parens;
        if (kind == kCloseParenToken && --parens < 0) return "a \")\" without its \"(\"";
        if (kind == kOpenBraceToken) ++braces;
        if (kind == kCloseBraceToken && --braces < 0) return "a \"}\" without its \"{\"";
        if (Opens(kind) || OpenerOf(kind)) {
            if (index != 0) return std::string("\"") + KeywordName(kind) + "\" starts a line";
            if (uint8_t opener = OpenerOf(kind)) {
                // A choice has its default branch under "Else" too.
                const bool fits = !blocks->empty() && (blocks->back().kind == opener ||
                                                       (kind == kElseToken && blocks->back().kind == kCaseToken));
                if (!fits)
                    return std::string("\"") + KeywordName(kind) + "\" without its \"" + KeywordName(opener) + "\"";
                if (Closes(kind)) blocks->pop_back();
            }
            if (Opens(kind)) blocks->push_back(OpenBlock{kind, line});
        }
    }
    if (!firstVariable.empty() && !assigns) return "unknown command " + firstVariable;
    if (parens > 0) return "a \"(\" without its \")\"";
    if (braces > 0) return "a \"{\" without its \"}\"";
    return std::string();
}

std::string Trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}


// The detokenizer sets comments and some operators apart with non-breaking
// spaces for the method editor; outside texts they are plain spaces here.
std::string Unspaced(std::string line) {
    bool quoted = false;
    for (char& c : line) {
        if (c == '"') quoted = !quoted;
        if (!quoted && uint8_t(c) == kNonBreakingSpace) c = ' ';
    }
    return line;
}

// The first token's kind of a line of code.
uint8_t FirstKind(Handle code) {
    CodeToken token;
    int32_t position = 0;
    return ReadToken(code, &token, &position);
}

// The tokenizer keeps at most 80 characters of a text constant or a
// comment and drops the rest; the builder refuses what would be cut.
std::string CheckLimits(const std::string& line) {
    size_t quote = std::string::npos;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '`' && quote == std::string::npos) {
            if (line.size() - i - 1 > size_t(kMaxStringConstant))
                return "a comment is at most 80 characters";
            break;
        }
        if (line[i] != '"') continue;
        if (quote == std::string::npos) quote = i;
        else {
            if (i - quote - 1 > size_t(kMaxStringConstant)) return "a text constant is at most 80 characters";
            quote = std::string::npos;
        }
    }
    return std::string();
}

Handle NewTextHandle(const std::string& text) {
    Handle h = TbxNewHandle(int32_t(text.size()));
    if (h && !text.empty()) std::memcpy(TbxDeref(h), text.data(), text.size());
    return h;
}

// Tokenizes one method's lines into its code resource 'CCQZ' id; the
// structure's tables and method directory are in use for the tokenizer.
bool CompileMethod(const MethodSpec& method, const std::string& label, int16_t id, const std::string& file,
                   std::string* error) {
    bool ok = true;
    std::vector<uint8_t> resource(kCodeResourceHeader, 0);
    const int16_t count = int16_t(-int32_t(method.lines.size()));
    std::memcpy(resource.data() + 8, &count, 2);
    std::vector<OpenBlock> blocks;
    for (size_t l = 0; ok && l < method.lines.size(); ++l) {
        const int fileLine = method.line + int(l) + 1;
        // Indentation is the reader's: the printer makes it again from
        // the blocks.
        const std::string line = Trimmed(method.lines[l]);
        Handle text = NewTextHandle(line);
        Handle code = TbxNewHandleClear(kNewCodeSize);
        TokenizeFormula(0, code, text, int32_t(line.size()), 1);
        TbxDisposeHandle(text);
        std::string fault = CheckLimits(line);
        if (fault.empty()) fault = CheckLine(code, &blocks, fileLine);
        const int32_t size = TbxGetHandleSize(code);
        if (fault.empty() && size > 32767) fault = "the line is too long";
        if (!fault.empty()) {
            *error = file + ":" + std::to_string(fileLine) + ": " + label + ": " + fault;
            ok = false;
        } else {
            const int16_t blockSize = int16_t(size);
            const uint8_t* bytes = TbxDeref(code);
            resource.insert(resource.end(), reinterpret_cast<const uint8_t*>(&blockSize),
                            reinterpret_cast<const uint8_t*>(&blockSize) + 2);
            resource.insert(resource.end(), bytes, bytes + size);
        }
        TbxDisposeHandle(code);
    }
    if (ok && !blocks.empty()) {
        *error = file + ":" + std::to_string(blocks.back().line) + ": " + label + ": \"" +
                 KeywordName(blocks.back().kind) + "\" is never closed";
        ok = false;
    }
    if (ok) {
        Handle h = TbxNewHandle(int32_t(resource.size()));
        std::memcpy(TbxDeref(h), resource.data(), resource.size());
        AddResource(h, kCCQZ, id);
        if (ResourceManagerError() != noErr) {
            *error = file + ":" + std::to_string(method.line) + ": cannot store " + label + " (error " +
                     std::to_string(ResourceManagerError()) + ")";
            ok = false;
        }
    }
    return ok;
}

} // namespace

std::string CheckFormulaCode(Handle code) {
    std::vector<OpenBlock> blocks;
    std::string fault = CheckLine(code, &blocks, 0);
    if (fault.empty() && !blocks.empty()) fault = std::string("\"") + KeywordName(blocks.back().kind) + "\" is never closed";
    return fault;
}

bool WriteMethods(const AppDescription& app, const std::string& file, std::string* error) {
    if (app.methods.empty() && app.forms.empty()) return true;
    // The tokenizer finds names under the collation: without its tables
    // every two names of one length compare equal ("3000" reads as "When").
    if (GetInternationalTables().defaultPair.map[uint8_t('A')] == 0)
        return *error = file + ": the collation tables are not loaded, so method text cannot be read", false;
    // The directory first, so that methods may call each other in any order.
    Handle directory = TbxNewHandleClear(int32_t(sizeof(MethodTableEntry) * app.methods.size()));
    if (!directory) return *error = file + ": out of memory for the method directory", false;
    for (size_t m = 0; m < app.methods.size(); ++m) {
        MethodTableEntry entry{};
        entry.name[0] = uint8_t(app.methods[m].name.size());
        std::memcpy(entry.name + 1, app.methods[m].name.data(), entry.name[0]);
        entry.resourceId = int16_t(m + 1);
        std::memcpy(TbxDeref(directory) + sizeof entry * m, &entry, sizeof entry);
    }
    UseStructureForCode(directory);
    bool ok = true;
    for (size_t m = 0; ok && m < app.methods.size(); ++m)
        ok = CompileMethod(app.methods[m], "method " + app.methods[m].name, int16_t(m + 1), file, error);
    for (size_t f = 0; ok && f < app.forms.size(); ++f)
        for (size_t m = 0; ok && m < app.forms[f].methods.size(); ++m) {
            const MethodSpec& method = app.forms[f].methods[m];
            const std::string label = "form " + app.forms[f].name + (method.name.empty() ? std::string(" method")
                                                                                          : ", method of " + method.name);
            ok = CompileMethod(method, label, int16_t(FormMethodId(app, f, m)), file, error);
        }
    ResetStructureState();
    if (!ok) {
        TbxDisposeHandle(directory);
        return false;
    }
    // The empty directory made with the structure takes this one's entries.
    if (Handle old = GetResourceCurrentFile(kTPQZ, 0)) {
        const int32_t size = TbxGetHandleSize(directory);
        TbxSetHandleSize(old, size);
        if (TbxGetHandleSize(old) == size) {
            std::memcpy(TbxDeref(old), TbxDeref(directory), size_t(size));
            MarkResourceChanged(old);
        }
        TbxDisposeHandle(directory);
        if (TbxGetHandleSize(old) != size) {
            *error = file + ": out of memory for the method directory";
            return false;
        }
    } else
        AddResource(directory, kTPQZ, 0);
    if (ResourceManagerError() != noErr) {
        *error = file + ": cannot store the method directory (error " + std::to_string(ResourceManagerError()) + ")";
        return false;
    }
    return true;
}

namespace {

// The lines of code resource id as the detokenizer writes them, indented
// by blocks; the structure's tables and method directory are in use.
bool ReadCode(int16_t id, const std::string& label, const std::string& path, MethodSpec* method,
              std::string* error) {
    Handle resource = GetResourceCurrentFile(kCCQZ, id);
    const int32_t size = resource ? TbxGetHandleSize(resource) : 0;
    if (size < kCodeResourceHeader) {
        *error = path + ": the code of " + label + " is missing";
        return false;
    }
    int16_t lines = At<int16_t>(resource, 8);
    int32_t at = kCodeResourceHeader;
    int depth = 0;
    for (int l = 0; l < (lines < 0 ? -lines : lines); ++l) {
        int16_t blockSize = at + 2 <= size ? At<int16_t>(resource, at) : -1;
        if (blockSize < kCodeHeaderSize || at + 2 + blockSize > size) {
            *error = path + ": the code of " + label + " is damaged";
            return false;
        }
        Handle code = TbxNewHandle(blockSize);
        std::memcpy(TbxDeref(code), TbxDeref(resource) + at + 2, size_t(blockSize));
        at += 2 + blockSize;
        // Blocks indent by two spaces; their middle and closing
        // keywords stand at the level of the opening one.
        const uint8_t kind = FirstKind(code);
        if (OpenerOf(kind) && depth > 0) --depth;
        std::string indent(size_t(2 + 2 * depth), ' ');
        if (Opens(kind) || (OpenerOf(kind) && !Closes(kind))) ++depth;
        Handle text = 0;
        int32_t start = -1, length = -1;
        DetokenizeCode(0, code, &text, -1, &start, &length);
        std::string line = text ? std::string(reinterpret_cast<const char*>(TbxDeref(text)),
                                              size_t(TbxGetHandleSize(text)))
                                : std::string();
        method->lines.push_back(indent + Trimmed(Unspaced(line)));
        if (text) TbxDisposeHandle(text);
        TbxDisposeHandle(code);
    }
    return true;
}

} // namespace

bool ReadMethods(AppDescription* app, const std::string& path, std::string* error) {
    Handle directory = GetResourceCurrentFile(kTPQZ, 0);
    if (!directory) return true;
    UseStructureForCode(directory);
    const int32_t count = gStructure.methodCount;
    bool ok = true;
    for (int32_t m = 0; ok && m < count; ++m) {
        MethodTableEntry entry;
        std::memcpy(&entry, TbxDeref(directory) + sizeof entry * size_t(m), sizeof entry);
        MethodSpec method;
        method.name = Text(entry.name, 32);
        ok = ReadCode(entry.resourceId, "method " + method.name, path, &method, error);
        app->methods.push_back(method);
    }
    ResetStructureState();
    return ok;
}

bool ReadFormMethod(int16_t id, const std::string& label, const std::string& path, MethodSpec* method,
                    std::string* error) {
    UseStructureForCode(GetResourceCurrentFile(kTPQZ, 0));
    const bool ok = ReadCode(id, label, path, method, error);
    ResetStructureState();
    return ok;
}
