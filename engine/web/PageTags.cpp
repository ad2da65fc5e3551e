// The tag processor: the value, method, include, condition and loop tags of
// pages, replaced by what they stand for before the page is sent.
//
// A pass reads the whole text and writes a new one; another pass follows
// while a method or include tag produced text (at most 65 passes), so text
// those produce is itself processed. What value tags and error comments
// write is wrapped in two marker bytes that no later pass looks inside: a
// value read from a record or a variable never becomes a tag. The markers
// are removed when the page is done (an embedded page keeps them for the
// page that includes it).
#include "engine/web/PageFiles.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/db/CurrentRecords.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/MethodTables.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/db/Users.h"
#include "engine/core/CallChain.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/lang/text/FormulaText.h"
#include "engine/web/WebContexts.h"
#include "engine/web/WebPages.h"
#include "engine/web/WebServer.h"
#include "engine/web/WebText.h"
#include "platform/toolbox/Memory.h"

namespace {

constexpr char kProtectStart = '\x1E';
constexpr char kProtectEnd = '\x1F';
constexpr int kMaxPasses = 65;

// --- Searching outside protected text, without regard to case ---

bool MatchAt(const std::string& text, size_t at, const char* pattern) {
    const size_t n = std::strlen(pattern);
    return at + n <= text.size() && strncasecmp(text.data() + at, pattern, n) == 0;
}

// The first place of the pattern in [from, end) outside protected spans.
inline uint8_t LowerAscii(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

// The next place of byte c in [from, end), or end.
size_t NextByte(const std::string& text, char c, size_t from, size_t end) {
    if (from >= end) return end;
    const void* at = std::memchr(text.data() + from, c, end - from);
    return at ? size_t(static_cast<const char*>(at) - text.data()) : end;
}

size_t Find(const std::string& text, const char* pattern, size_t from, size_t end) {
    const size_t n = std::strlen(pattern);
    end = std::min(end, text.size());
    if (n == 0 || from >= end) return std::string::npos;
    const char lower = char(LowerAscii(uint8_t(pattern[0])));
    const char upper = lower >= 'a' && lower <= 'z' ? char(lower - 32) : lower;
    // The next candidates of the first character in either case, each found
    // again only once the scan has passed it. Most candidates differ at the
    // second character, so protected spans are looked for only before a
    // candidate that matches, from where the last look ended: a search for
    // the next tag reads neither the rest of the page nor a byte twice.
    size_t nextLower = NextByte(text, lower, from, end);
    size_t nextUpper = upper == lower ? end : NextByte(text, upper, from, end);
    size_t i = from;
    while (i + n <= end) {
        if (nextLower < i) nextLower = NextByte(text, lower, i, end);
        if (nextUpper < i) nextUpper = NextByte(text, upper, i, end);
        size_t candidate = std::min(nextLower, nextUpper);
        size_t at = i;
        for (;;) {
            if (candidate + n > end) break;
            if (SameTextNoCase(reinterpret_cast<const uint8_t*>(text.data()) + candidate + 1, pattern + 1, int32_t(n - 1)))
                break;
            at = candidate + 1;
            if (nextLower < at) nextLower = NextByte(text, lower, at, end);
            if (nextUpper < at) nextUpper = NextByte(text, upper, at, end);
            candidate = std::min(nextLower, nextUpper);
        }
        // A protected span before the candidate hides what it holds.
        const size_t nextProtect = NextByte(text, kProtectStart, i, std::min(candidate, end));
        if (nextProtect < candidate) {
            const size_t close = text.find(kProtectEnd, nextProtect);
            if (close == std::string::npos || close >= end) return std::string::npos;
            i = close + 1;
            continue;
        }
        return candidate + n > end ? std::string::npos : candidate;
    }
    return std::string::npos;
}

void Protect(std::string* out, const std::string& text) {
    out->push_back(kProtectStart);
    const size_t at = out->size();
    out->append(text);
    if (std::memchr(text.data(), kProtectStart, text.size()) || std::memchr(text.data(), kProtectEnd, text.size()))
        out->erase(std::remove_if(out->begin() + std::ptrdiff_t(at), out->end(),
                                  [](char c) { return c == kProtectStart || c == kProtectEnd; }),
                   out->end());
    out->push_back(kProtectEnd);
}

std::string Unmarked(const std::string& text) {
    // Each marker found by a scan for it alone, again only once passed: a
    // search for either of the two looks at every character one call at a
    // time, and whole pages come through here.
    const size_t size = text.size();
    size_t nextStart = NextByte(text, kProtectStart, 0, size);
    size_t nextEnd = NextByte(text, kProtectEnd, 0, size);
    if (nextStart == size && nextEnd == size) return text;
    std::string out;
    out.reserve(size);
    size_t from = 0;
    for (;;) {
        if (nextStart < from) nextStart = NextByte(text, kProtectStart, from, size);
        if (nextEnd < from) nextEnd = NextByte(text, kProtectEnd, from, size);
        const size_t mark = std::min(nextStart, nextEnd);
        if (mark == size) break;
        out.append(text.data() + from, mark - from);
        from = mark + 1;
    }
    out.append(text.data() + from, size - from);
    return out;
}

Handle MakeHandle(const std::string& text) {
    Handle h = TbxNewHandle(int32_t(text.size()));
    if (h && !text.empty()) std::memcpy(TbxDeref(h), text.data(), text.size());
    return h;
}

std::string HandleText(Handle h) {
    return h ? std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))) : std::string();
}

std::string Message(int16_t list, int16_t item) {
    uint8_t text[256];
    GetIndexedString(text, list, item);
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

// --- Comment tags ---

enum class Block { None, Loop, EndLoop, If, Else, EndIf };

Block BlockAt(const std::string& text, size_t at) {
    size_t p = at + 4;
    if (p < text.size() && text[p] == '#') ++p;
    if (MatchAt(text, p, "QZLOOP ")) return Block::Loop;
    if (MatchAt(text, p, "QZENDLOOP")) return Block::EndLoop;
    if (MatchAt(text, p, "QZIF ")) return Block::If;
    if (MatchAt(text, p, "QZELSE")) return Block::Else;
    if (MatchAt(text, p, "QZENDIF")) return Block::EndIf;
    return Block::None;
}

// The end of a comment tag (past its "-->"); npos when it has none.
size_t TagEnd(const std::string& text, size_t at, size_t end) {
    const size_t close = Find(text, "-->", at + 4, end);
    return close == std::string::npos ? close : close + 3;
}

// The text of a block tag after its opening word, trailing blanks removed.
std::string BlockText(const std::string& text, size_t at, size_t tagEnd) {
    size_t p = at + 4;
    if (text[p] == '#') ++p;
    p = text.find(' ', p) + 1;
    std::string inner = text.substr(p, tagEnd - 3 - p);
    while (!inner.empty() && inner.back() == ' ') inner.pop_back();
    return inner;
}

// One block: where it opens, its ELSE of depth 1 (npos none) and its end
// (npos when it is never closed). Blocks of one kind nest; an ELSE or END
// belongs to the innermost open block of its kind.
struct BlockSpan {
    size_t open = std::string::npos;
    size_t openEnd = std::string::npos;
    size_t otherwise = std::string::npos;
    size_t otherwiseEnd = std::string::npos;
    size_t close = std::string::npos;
    size_t closeEnd = std::string::npos;
    bool unterminated = false;  // a tag of the block without "-->"
};

BlockSpan FindBlock(const std::string& text, size_t from, size_t end, Block opening) {
    const Block closing = opening == Block::Loop ? Block::EndLoop : Block::EndIf;
    BlockSpan span;
    int depth = 0;
    for (size_t at = Find(text, "<!--", from, end); at != std::string::npos; at = Find(text, "<!--", at + 4, end)) {
        const Block kind = BlockAt(text, at);
        if (kind != opening && kind != closing && !(kind == Block::Else && opening == Block::If)) continue;
        const size_t tagEnd = TagEnd(text, at, end);
        if (kind == opening) {
            if (depth++ == 0) {
                span.open = at;
                span.openEnd = tagEnd;
                if (tagEnd == std::string::npos) {
                    span.unterminated = true;
                    return span;
                }
            }
        } else if (depth == 0) {
            continue;
        } else if (kind == Block::Else) {
            if (depth == 1 && span.otherwise == std::string::npos && tagEnd != std::string::npos) {
                span.otherwise = at;
                span.otherwiseEnd = tagEnd;
            }
        } else if (--depth == 0) {
            if (tagEnd == std::string::npos) return span;
            span.close = at;
            span.closeEnd = tagEnd;
            return span;
        }
        if (tagEnd == std::string::npos) return span;
        at = tagEnd - 4;
    }
    return span;
}

// --- Evaluation under the context's scopes ---

// While it lives, the context's variables, tables and user are current (in
// context mode, when another process serves the request) and runtime
// errors show no dialog.
class EvaluationScope {
public:
    EvaluationScope() {
        ProcessRecord* running = CurrentProcessRecord();
        const WebRequestState* web = running ? &running->webRequest : nullptr;
        if (web && !web->Contextless && web->ContextProcess > 0 && web->ContextProcess != running->processNumber &&
            GetProcessRecord(int16_t(web->ContextProcess))) {
            context_ = std::make_unique<ProcessContextScope>(int16_t(web->ContextProcess));
            user_ = std::make_unique<WebUserScope>(web->ContextProcess);
        }
        process_ = CurrentProcessRecord();
        if (process_) ++process_->silent;
        savedError_ = LastError;
        LastError = 0;
    }
    ~EvaluationScope() {
        LastError = savedError_;
        if (process_) --process_->silent;
    }
    EvaluationScope(const EvaluationScope&) = delete;
    EvaluationScope& operator=(const EvaluationScope&) = delete;

private:
    std::unique_ptr<ProcessContextScope> context_;
    std::unique_ptr<WebUserScope> user_;
    ProcessRecord* process_ = nullptr;
    int16_t savedError_ = 0;
};

Handle Tokenize(const std::string& expression) {
    Handle tokens = 0;
    TokenizeFormulaText(0, reinterpret_cast<const uint8_t*>(expression.data()), int32_t(expression.size()), &tokens);
    if (tokens && CodeByteCount(tokens) == 0) {
        TbxDisposeHandle(tokens);
        tokens = 0;
    }
    return tokens;
}

// The pages of a site ask for the same few expressions at every request,
// and reading an expression costs more than evaluating it: the codes of
// the value tags are kept by their text. Codes name fields, methods and
// commands by number, so the cache is dropped with the page cache and when
// the structure's table or method count changes.
struct ExpressionCodes {
    std::unordered_map<std::string, std::string> codes;
    int32_t tables = -1, methods = -1;
};
ExpressionCodes gExpressionCodes;
constexpr size_t kMaxKeptExpressions = 512;

// The expression's codes in a new handle the caller disposes, read once.
Handle KeptTokens(const std::string& expression) {
    ExpressionCodes& kept = gExpressionCodes;
    if (kept.tables != GetTableCount() || kept.methods != MethodTableCount()) {
        kept.codes.clear();
        kept.tables = GetTableCount();
        kept.methods = MethodTableCount();
    }
    auto found = kept.codes.find(expression);
    if (found == kept.codes.end()) {
        Handle tokens = Tokenize(expression);
        if (!tokens) return 0;
        if (kept.codes.size() >= kMaxKeptExpressions) kept.codes.clear();
        found = kept.codes.emplace(expression, HandleText(tokens)).first;
        TbxDisposeHandle(tokens);
    }
    return MakeHandle(found->second);
}

// The text of the error the last evaluation left.
std::string EvaluationErrorText() {
    const int16_t code = LastError;
    std::string text = code > 0 ? Message(kInterpreterErrorTexts, code)
                                : Message(kEngineErrorTexts, int16_t(code < 0 ? -code : 0));
    if (text.empty()) text = Message(kErrorExplanations, 1) + " " + std::to_string(code);
    return text;
}

// Evaluates an expression into *value (the caller disposes it); false with
// the error's text when it failed. Runs under an EvaluationScope.
bool Evaluate(const std::string& expression, TypedValue* value, std::string* error) {
    value->type = kUndefinedValue;
    Handle tokens = KeptTokens(expression);
    if (!tokens) {
        if (error) *error = Message(kInterpreterErrorTexts, 1);
        return false;
    }
    ExecuteMethod(0, nullptr, nullptr, tokens, 0, value, 0, 0, 0, 0, 0, -1, 0, nullptr);
    TbxDisposeHandle(tokens);
    if (LastError != 0 || value->type == kUndefinedValue) {
        if (error) *error = LastError != 0 ? EvaluationErrorText() : Message(kInterpreterErrorTexts, 20);
        DisposeValue(value);
        LastError = 0;
        return false;
    }
    return true;
}

// The condition of a QZIF tag: 1 true, 0 false, -1 not a boolean.
int EvaluateCondition(const std::string& expression) {
    EvaluationScope scope;
    TypedValue value{};
    if (!Evaluate(expression, &value, nullptr)) return -1;
    const int result = value.type == kBooleanValue ? (value.payload[0] ? 1 : 0) : -1;
    DisposeValue(&value);
    return result;
}

// --- Loops ---

// What a loop runs over, read from its expression's tokens.
struct LoopSubject {
    int kind = 0;  // 0 nothing, 1 array variable, 2 table, 3 project method
    std::string name;
    int16_t table = 0;
    bool interprocess = false;
};

LoopSubject ReadLoopSubject(Handle tokens) {
    LoopSubject subject;
    int32_t at = 0;
    CodeToken first{}, second{};
    ReadToken(tokens, &first, &at);
    ReadToken(tokens, &second, &at);
    const std::string name(reinterpret_cast<const char*>(first.name + 1), first.name[0] < 85 ? first.name[0] : 85);
    if ((first.kind == kVariableToken || first.kind == kInterprocessToken) && second.kind == kEndToken) {
        subject.kind = 1;
        subject.name = (first.kind == kInterprocessToken ? "<>" : "") + name;
    } else if (first.kind == kFieldToken && first.field.field == 0 && second.kind == kEndToken) {
        subject.kind = 2;
        subject.table = first.field.table;
    } else if (first.kind == kMethodToken) {
        subject.kind = 3;
        subject.name = name;
    }
    return subject;
}

// Error codes of loops (the error comment's message).
enum LoopError { kLoopNone = 0, kLoopEvaluation = 1, kLoopTable = 2, kLoopNoArray = 3, kLoopNoMethod = 4,
                 kLoopRefused = 5, kLoopMethodFailed = 6 };

std::string LoopErrorText(int code) {
    switch (code) {
    case kLoopEvaluation: return Message(29, 59);
    case kLoopTable: return Message(29, 36);
    case kLoopNoArray: return Message(29, 52);
    case kLoopNoMethod: return Message(29, 21);
    case kLoopRefused: return Message(90, 31);
    case kLoopMethodFailed: return Message(90, 48);
    default: return {};
    }
}

bool IsLoopArrayType(uint8_t type) {
    return (type >= kRealArray && type <= kTextArray) || (type >= kPointerArray && type <= kBooleanArray) ||
           type == kEightByteArray || type == kBlobArray || type == 29;
}

// Runs a project method with $0 a boolean (false) and $1 the iteration;
// its $0, or false with *error set.
bool CallLoopMethod(const std::string& name, int32_t iteration, int* error) {
    ProcessRecord* running = CurrentProcessRecord();
    if (iteration == 0 && running) {
        WebRequestState& web = running->webRequest;
        Handle parameters = BuildWebContextParameters(web.DecodedUrl);
        bool known = false;
        int16_t user = 0;
        const bool accepted = parameters && SwitchToWebUser(web.UserName, web.Password, parameters,
                                                            kWebParameterCount, &known, &user);
        DisposeWebContextParameters(parameters, kWebParameterCount);
        if (!accepted) {
            web.AuthState = 1;
            *error = kLoopRefused;
            return false;
        }
    }
    uint8_t pname[256];
    CopyBytesToPString(reinterpret_cast<const uint8_t*>(name.data()), int32_t(name.size() > 255 ? 255 : name.size()),
                       pname);
    const int16_t position = gStructure.methodDirectory
                                 ? FindMethodByName(gStructure.methodDirectory, int16_t(gStructure.methodCount), pname)
                                 : 0;
    if (position <= 0) {
        *error = kLoopNoMethod;
        return false;
    }
    int16_t group = 0;
    std::memcpy(&group, TbxDeref(gStructure.methodDirectory) + kMethodEntrySize * (position - 1) + kMethodGroupOffset,
                2);
    if (group != 0 && !IsCurrentUserInGroup(group)) {
        *error = kLoopRefused;
        return false;
    }
    Handle values = TbxNewHandleClear(int32_t(sizeof(TypedValue)) * 2);
    if (!values) return false;
    TypedValue* v = TbxDerefAs<TypedValue>(values);
    v[0].type = kBooleanValue;
    v[1].type = kLongValue;
    std::memcpy(v[1].payload, &iteration, 4);
    LastError = 0;
    RunWebProjectMethod(position, 1, values);
    v = TbxDerefAs<TypedValue>(values);
    const bool result = LastError == 0 && v[0].type == kBooleanValue && v[0].payload[0] != 0;
    if (LastError != 0) *error = kLoopMethodFailed;
    LastError = 0;
    DisposeWebContextParameters(values, 1);
    return result;
}

// Decides whether iteration i (0: whether the loop runs at all) runs, and
// makes its element or record current. *table receives the table whose
// record the body saw (-1 none).
bool AdvanceLoop(const std::string& expression, int32_t i, int* error, int16_t* table) {
    *table = -1;
    EvaluationScope scope;
    Handle tokens = Tokenize(expression);
    if (!tokens) {
        *error = kLoopEvaluation;
        return false;
    }
    const LoopSubject subject = ReadLoopSubject(tokens);
    TbxDisposeHandle(tokens);
    switch (subject.kind) {
    case 1: {
        // The variable itself (a shallow copy: nothing to dispose).
        TypedValue value{};
        uint8_t designator[256];
        const bool interprocess = subject.name.rfind("<>", 0) == 0;
        const std::string bare = interprocess ? subject.name.substr(2) : subject.name;
        CopyBytesToPString(reinterpret_cast<const uint8_t*>(bare.data()), int32_t(bare.size()), designator);
        if (interprocess) FetchInterprocessVariable(designator, &value);
        else FetchVariable(designator, &value);
        if (!IsLoopArrayType(value.type)) {
            *error = kLoopNoArray;
            return false;
        }
        int32_t current = 0, size = 0;
        GetArrayElementIndex(&value, &current, &size);
        if (i > size) return false;
        if (i == 0) return size > 0;
        // Assigning a number to an array selects that element.
        Handle statement = Tokenize(subject.name + ":=" + std::to_string(i));
        if (statement) {
            ExecuteMethod(0, nullptr, nullptr, statement, 1, nullptr, 0, 0, 0, 0, 0, -1, 0, nullptr);
            TbxDisposeHandle(statement);
        }
        LastError = 0;
        return true;
    }
    case 2: {
        if (subject.table < 1 || subject.table > GetTableCount()) {
            *error = kLoopTable;
            return false;
        }
        const int16_t group = TableAccessGroup(subject.table, kLoadAccessGroup);
        if (group != 0 && !IsCurrentUserInGroup(group)) {
            *error = kLoopRefused;
            return false;
        }
        TableContext* context = GetTableContext(subject.table);
        if (!context) return false;
        if (i == 0) return context->count > 0;
        if (i > context->count) return false;
        UnloadCurrentRecord(subject.table);
        context = GetTableContext(subject.table);
        context->position = i - 1;
        GotoRecordInTable(GetSelectedRecordNumber(i - 1, subject.table), subject.table, 0);
        LastError = 0;
        *table = subject.table;
        return true;
    }
    case 3: return CallLoopMethod(subject.name, i, error);
    default: return false;
    }
}

// Leaves the table as the loop found it: no current record.
void ReleaseLoopRecord(int16_t table) {
    if (table < 1) return;
    EvaluationScope scope;
    UnloadCurrentRecord(table);
}

// --- The processor ---

class TagProcessor {
public:
    TagProcessor(const IncludeContext& include, bool brackets) : include_(include), brackets_(brackets) {}
    // One pass over the text; true when a method or include tag wrote text.
    bool Pass(const std::string& text, std::string* out) {
        produced_ = false;
        Loops(text, 0, text.size(), out);
        return produced_;
    }

private:
    const IncludeContext& include_;
    const bool brackets_;
    bool produced_ = false;

    void ErrorComment(std::string* out, const char* opening, const std::string& tagText, const std::string& message) {
        Protect(out, std::string("&lt;!--") + opening + Unmarked(tagText) + "--&gt; : " + message);
    }

    // A block tag without "-->": the first 16 characters from the tag on,
    // and the message naming the missing end.
    void UnterminatedBlock(std::string* out, const std::string& text, size_t at, size_t end) {
        std::string message = Message(kFormulaCheckList, 14);
        const size_t mark = message.find('%');
        if (mark != std::string::npos) message.replace(mark, message.size() > mark + 1 ? 2 : 1, "--&gt;");
        Protect(out, Unmarked(text.substr(at, std::min<size_t>(16, end - at))) + " : " + message);
    }

    std::string MissingEnd(const char* word) {
        std::string message = Message(kFormulaCheckList, 14);
        const size_t mark = message.find('%');
        if (mark != std::string::npos) message.replace(mark, message.size() > mark + 1 ? 2 : 1, word);
        return message;
    }

    void Loops(const std::string& text, size_t from, size_t end, std::string* out) {
        while (from < end) {
            const BlockSpan loop = FindBlock(text, from, end, Block::Loop);
            if (loop.open == std::string::npos) {
                Ifs(text, from, end, out);
                return;
            }
            // A condition around the loop is resolved first.
            const BlockSpan condition = FindBlock(text, from, end, Block::If);
            if (condition.open < loop.open && condition.close != std::string::npos && condition.close > loop.open) {
                Ifs(text, from, condition.open, out);
                const int holds = EvaluateCondition(BlockText(text, condition.open, condition.openEnd));
                if (holds == 1)
                    Loops(text, condition.openEnd,
                          condition.otherwise != std::string::npos ? condition.otherwise : condition.close, out);
                else if (holds == 0 && condition.otherwise != std::string::npos)
                    Loops(text, condition.otherwiseEnd, condition.close, out);
                from = condition.closeEnd;
                continue;
            }
            Ifs(text, from, loop.open, out);
            if (loop.unterminated) {
                UnterminatedBlock(out, text, loop.open, end);
                out->append(text, loop.open, end - loop.open);
                return;
            }
            if (loop.close == std::string::npos) {
                ErrorComment(out, "QZLOOP ", BlockText(text, loop.open, loop.openEnd), MissingEnd("QZENDLOOP"));
                from = loop.openEnd;
                Ifs(text, from, end, out);
                return;
            }
            const std::string expression = BlockText(text, loop.open, loop.openEnd);
            int error = kLoopNone;
            int16_t table = -1;
            if (AdvanceLoop(expression, 0, &error, &table)) {
                for (int32_t i = 1; error == kLoopNone; ++i) {
                    if (!AdvanceLoop(expression, i, &error, &table)) break;
                    Loops(text, loop.openEnd, loop.close, out);
                    ReleaseLoopRecord(table);
                }
            }
            if (error != kLoopNone) ErrorComment(out, "QZLOOP ", expression, LoopErrorText(error));
            from = loop.closeEnd;
        }
    }

    void Ifs(const std::string& text, size_t from, size_t end, std::string* out) {
        while (from < end) {
            const BlockSpan block = FindBlock(text, from, end, Block::If);
            if (block.open == std::string::npos) {
                Tags(text, from, end, out);
                return;
            }
            Tags(text, from, block.open, out);
            if (block.unterminated) {
                UnterminatedBlock(out, text, block.open, end);
                out->append(text, block.open, end - block.open);
                return;
            }
            const std::string condition = BlockText(text, block.open, block.openEnd);
            if (block.close == std::string::npos) {
                ErrorComment(out, "QZIF ", condition, MissingEnd("QZENDIF"));
                Tags(text, block.openEnd, end, out);
                return;
            }
            const int holds = EvaluateCondition(condition);
            if (holds < 0)
                ErrorComment(out, "QZIF ", condition, Message(29, 55));
            else if (holds == 1)
                Ifs(text, block.openEnd, block.otherwise != std::string::npos ? block.otherwise : block.close, out);
            else if (block.otherwise != std::string::npos)
                Ifs(text, block.otherwiseEnd, block.close, out);
            from = block.closeEnd;
        }
    }

    void Tags(const std::string& text, size_t from, size_t end, std::string* out) {
        if (brackets_) BracketTags(text, from, end, out);
        else CommentTags(text, from, end, out);
    }

    // Copies [from, end) keeping protected spans whole.
    static void Copy(const std::string& text, size_t from, size_t end, std::string* out) {
        if (end > from) out->append(text, from, end - from);
    }

    void CommentTags(const std::string& text, size_t from, size_t end, std::string* out) {
        struct Opening {
            const char* text;
            int kind;
            const char* shown;
        };
        static const Opening kOpenings[] = {
            {"<!--QZVAR ", 2, "QZVAR "},          {"<!--#QZVAR ", 13, "QZVAR "},
            {"<!--QZHTMLVAR ", 3, "QZHTMLVAR "},  {"<!--#QZHTMLVAR ", 14, "QZHTMLVAR "},
            {"<!--QZACTION/", 10, "QZACTION "},   {"<!--QZSCRIPT/", 11, "QZSCRIPT "},
            {"<!--#QZSCRIPT /", 15, "QZSCRIPT "}, {"<!--#QZSCRIPT/", 15, "QZSCRIPT "},
            {"<!--QZINCLUDE ", 12, "QZINCLUDE "}, {"<!--#QZINCLUDE ", 16, "QZINCLUDE "},
        };
        while (from < end) {
            const size_t at = Find(text, "<!--", from, end);
            if (at == std::string::npos) {
                Copy(text, from, end, out);
                return;
            }
            const Opening* opening = nullptr;
            for (const Opening& o : kOpenings)
                if (MatchAt(text, at, o.text)) {
                    opening = &o;
                    break;
                }
            const size_t close = Find(text, "-->", at + 4, end);
            if (close == std::string::npos) {
                // No end: the error, then the rest as it stands.
                Copy(text, from, at, out);
                std::string message = Message(kFormulaCheckList, 13);
                const size_t mark = message.find('%');
                if (mark != std::string::npos) message.resize(mark);
                std::string shown = opening ? std::string("&lt;!--") + opening->shown : std::string();
                Protect(out, shown + " ... : " + message + "--&gt;");
                Copy(text, at, end, out);
                return;
            }
            if (!opening) {
                Copy(text, from, close + 3, out);
                from = close + 3;
                continue;
            }
            Copy(text, from, at, out);
            const std::string tag = text.substr(at, close + 3 - at);
            const std::string inner = text.substr(at + std::strlen(opening->text), close - at - std::strlen(opening->text));
            switch (opening->kind) {
            case 2: case 3: case 13: case 14: ValueTag(tag, inner, opening->kind, opening->shown, out); break;
            case 10: case 11: case 15: ScriptTag(tag, out); break;
            default: IncludeTag(inner, opening->shown, out); break;
            }
            from = close + 3;
        }
    }

    // "[" ... "]" outside script, applet and style blocks.
    void BracketTags(const std::string& text, size_t from, size_t end, std::string* out) {
        static const char* const kBlocks[][2] = {
            {"<script", "</script>"}, {"<applet", "</applet>"}, {"<style", "</style>"}};
        // The next script, applet and style blocks, found again only once
        // the scan has passed them.
        size_t next[3];
        for (int k = 0; k < 3; ++k) next[k] = Find(text, kBlocks[k][0], from, end);
        while (from < end) {
            size_t bracket = Find(text, "[", from, end);
            size_t blockAt = std::string::npos;
            const char* blockEnd = nullptr;
            for (int k = 0; k < 3; ++k) {
                if (next[k] != std::string::npos && next[k] < from) next[k] = Find(text, kBlocks[k][0], from, end);
                if (next[k] < blockAt) {
                    blockAt = next[k];
                    blockEnd = kBlocks[k][1];
                }
            }
            if (blockAt < bracket) {
                const size_t close = Find(text, blockEnd, blockAt, end);
                const size_t stop = close == std::string::npos ? end : close + std::strlen(blockEnd);
                Copy(text, from, stop, out);
                from = stop;
                continue;
            }
            if (bracket == std::string::npos) {
                Copy(text, from, end, out);
                return;
            }
            const size_t close = Find(text, "]", bracket + 1, end);
            if (close == std::string::npos) {
                Copy(text, from, end, out);
                return;
            }
            Copy(text, from, bracket, out);
            const std::string tag = text.substr(bracket, close + 1 - bracket);
            ValueTag(tag, text.substr(bracket + 1, close - bracket - 1), 1, "", out);
            from = close + 1;
        }
    }

    void ValueTag(const std::string& tag, std::string expression, int kind, const char* shown, std::string* out) {
        if ((kind == 1 && tag.size() < 3) || (kind != 1 && tag.size() < 14)) {
            Protect(out, "");
            return;
        }
        expression = Unmarked(expression);
        // A display format after ';' behind a ')'.
        std::string format;
        const size_t open = expression.find('('), close = expression.find(')');
        if (open != std::string::npos && close != std::string::npos) {
            const size_t semicolon = expression.find(';', close);
            if (semicolon != std::string::npos && semicolon >= 1) {
                format = expression.substr(semicolon + 1, 255);
                expression.resize(semicolon - 1);
            }
        }
        EvaluationScope scope;
        TypedValue value{};
        std::string error;
        if (!Evaluate(expression, &value, &error)) {
            if (kind == 1) Protect(out, "[" + expression + "] : " + error);
            else ErrorComment(out, shown, expression, error);
            return;
        }
        Handle text = 0;
        bool picture = false;
        if (value.type == kPictureValue) {
            picture = true;
            text = PictureTag(expression);
        } else {
            uint8_t pformat[256];
            CopyBytesToPString(reinterpret_cast<const uint8_t*>(format.data()), int32_t(format.size()), pformat);
            text = FormatValueForHtml(&value, format.empty() ? nullptr : pformat);
        }
        DisposeValue(&value);
        std::string result = HandleText(text);
        if (text) TbxDisposeHandle(text);
        if (picture) {
            Protect(out, result);
        } else if (!result.empty() && result[0] == 1) {
            if (kind != 3 && kind != 14) result.erase(0, 1);
            Protect(out, result);
        } else if (kind == 3 || kind == 14) {
            Protect(out, result);
        } else if (HtmlTextUnchanged(reinterpret_cast<const uint8_t*>(result.data()), int32_t(result.size()))) {
            // Most values (numbers, plain words) need no escape: no copy is
            // translated for them.
            Protect(out, result);
        } else {
            Handle escaped = TranslateToIso(reinterpret_cast<const uint8_t*>(result.data()), int32_t(result.size()),
                                            kIsoHtmlText);
            Protect(out, HandleText(escaped));
            if (escaped) TbxDisposeHandle(escaped);
        }
    }

    // The IMG tag of a picture named by a field or a variable.
    Handle PictureTag(const std::string& expression) {
        Handle tokens = Tokenize(expression);
        if (!tokens) return 0;
        int32_t at = 0;
        CodeToken token{};
        ReadToken(tokens, &token, &at);
        TbxDisposeHandle(tokens);
        const WebRequestState* web = &CurrentProcessRecord()->webRequest;
        if (token.kind == kFieldToken && token.field.field > 0) {
            const int16_t table = token.field.table;
            TableContext* context = table > 0 ? GetTableContext(table) : nullptr;
            const int32_t record = context ? GetSelectedRecordNumber(context->position, table) : -1;
            return web->Contextless ? WriteImgFieldTag(table, token.field.field, record)
                                    : WriteFieldPictureTag(table, token.field.field, record);
        }
        if (token.kind == kVariableToken || token.kind == kInterprocessToken)
            return WriteVariablePictureTag(token.name, token.kind == kInterprocessToken, false);
        return 0;
    }

    void ScriptTag(const std::string& tag, std::string* out) {
        if (tag.size() <= 16) return;
        // The text between "<!--" and "-->" read as a method URL.
        std::string url = Unmarked(tag.substr(4, tag.size() - 7));
        if (!url.empty() && url[0] == '#') url.erase(0, 1);
        Handle urlHandle = MakeHandle(url);
        Handle result = 0;
        if (urlHandle) RunActionMethod(urlHandle, &result);
        if (urlHandle) TbxDisposeHandle(urlHandle);
        std::string text = HandleText(result);
        if (result) TbxDisposeHandle(result);
        if (!text.empty() && text[0] == 1) {
            text.erase(0, 1);
        } else if (!text.empty()) {
            Handle escaped = TranslateToIso(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()),
                                            kIsoHtmlText);
            text = HandleText(escaped);
            if (escaped) TbxDisposeHandle(escaped);
        }
        if (!text.empty()) produced_ = true;
        out->append(Unmarked(text));
    }

    void IncludeTag(const std::string& inner, const char* shown, std::string* out) {
        std::string url = Unmarked(inner);
        while (!url.empty() && url.back() == ' ') url.pop_back();
        std::string path;
        bool ok = !include_.embedded && url.size() <= 255 &&
                  ResolveRequestPath(url.data(), int32_t(url.size()), &path) == 0 &&
                  strcasecmp(path.c_str(), include_.path.c_str()) != 0;
        GrowableBuffer page;
        InitBuffer(&page, 0, 1);
        if (ok) ok = LoadAndProcessPage(&page, path, false, 0) == 0 && !page.error;
        if (ok) {
            out->append(reinterpret_cast<const char*>(LockBufferData(&page)), size_t(GetBufferLength(&page)));
            produced_ = true;
        } else {
            ErrorComment(out, shown, url, Message(kErrorMessages, 56));
        }
        FreeBuffer(&page);
    }
};

}  // namespace

void ClearKeptExpressions() { gExpressionCodes.codes.clear(); }

void ProcessPageText(Handle page, const IncludeContext& include) {
    if (!page) return;
    std::string text = Unmarked(HandleText(page));
    const bool brackets = GetWebServerSettings().tagSyntax == 0;
    TagProcessor processor(include, brackets);
    for (int pass = 1; pass <= kMaxPasses; ++pass) {
        std::string out;
        const bool again = processor.Pass(text, &out);
        text.swap(out);
        if (!again) break;
    }
    if (!include.embedded) text = Unmarked(text);
    TbxSetHandleSize(page, int32_t(text.size()));
    if (TbxGetHandleSize(page) == int32_t(text.size()) && !text.empty())
        std::memcpy(TbxDeref(page), text.data(), text.size());
}
