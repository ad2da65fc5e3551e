// The page pipeline: a page file is read (through the page cache),
// translated into the engine's characters, its tags expanded, and its links
// rewritten so that they lead back into the server with the web context
// kept.
#include "engine/web/PageFiles.h"

#include <cctype>
#include <cstring>
#include <string>

#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/web/WebPages.h"
#include "engine/web/WebReplies.h"
#include "engine/web/WebText.h"
#include "platform/toolbox/Memory.h"

namespace {

std::string HandleText(Handle h) {
    return h ? std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))) : std::string();
}

Handle MakeHandle(const std::string& text) {
    Handle h = TbxNewHandle(int32_t(text.size()));
    if (h && !text.empty()) std::memcpy(TbxDeref(h), text.data(), text.size());
    return h;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return text.size() >= n && strncasecmp(text.data(), prefix, n) == 0;
}

bool ContainsNoCase(const std::string& text, const char* part) {
    const size_t n = std::strlen(part);
    for (size_t i = 0; i + n <= text.size(); ++i)
        if (strncasecmp(text.data() + i, part, n) == 0) return true;
    return false;
}

// A word of a page: blanks skipped, then a run of letters and digits (upper
// cased) or one character.
struct Word {
    size_t start = 0;
    size_t end = 0;
    std::string text;
};

// The returned end is where callers read on. From " href=" it gives HREF, then "="; "http-equiv"
// comes as HTTP, "-" and EQUIV. At the end of the page the text is empty.
Word ReadTagWord(const std::string& page, size_t at) {
    Word word;
    while (at < page.size() && (page[at] == ' ' || page[at] == '\t' || page[at] == '\r' || page[at] == '\n')) ++at;
    word.start = at;
    if (at >= page.size()) {
        word.end = at;
        return word;
    }
    if (std::isalnum(uint8_t(page[at]))) {
        while (at < page.size() && std::isalnum(uint8_t(page[at])))
            word.text.push_back(char(std::toupper(uint8_t(page[at++]))));
    } else {
        word.text.push_back(page[at++]);
    }
    word.end = at;
    return word;
}

// Where an embedded page's body starts: after its "<BODY ...>" tag.
size_t BodyStart(const std::string& page) {
    // "</BODY" does not match, because its first word is "/". A page without a BODY tag is used
    // from its beginning; one whose tag is never closed gives nothing.
    for (size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        const Word name = ReadTagWord(page, at + 1);
        if (name.text == "BODY") {
            const size_t close = page.find('>', name.end);
            return close == std::string::npos ? page.size() : close + 1;
        }
    }
    return 0;
}

const char* const kUnchangedLinks[] = {"mailto:", "javascript:", "ftp:",   "news:",         "gopher:",
                                       "telnet:", "nntp:",       "wais:",  "prospero:",     "/QZImg/QZVar",
                                       "/QZImg/QZField"};

// Makes one pass from left to right, copying unchanged stretches whole and breaking off only at a
// replacement. With a null web it still does the work an embedded page needs, ending at the body's
// end and renaming FORM tags.
class LinkRewriter {
public:
    LinkRewriter(const WebRequestState* web, bool embedded, const std::string& pageName)
        : web_(web), embedded_(embedded), pageName_(pageName) {
        FormatWebContextIds(ids_);
    }

    // Rewrites the page from `from`; true when an embedded page's "</BODY"
    // ended it.
    void Rewrite(const std::string& page, size_t from, std::string* out) {
        // Everything before this position has been written out or replaced. Each replacement first
        // appends the stretch from here, then moves it past the replaced text.
        size_t copied = from;
        size_t at = page.find('<', from);
        while (at != std::string::npos) {
            size_t p = at + 1;
            Word name = ReadTagWord(page, p);
            bool closing = false;
            if (name.text == "/") {
                closing = true;
                name = ReadTagWord(page, name.end);
            }
            if (embedded_ && closing && name.text == "BODY") {
                out->append(page, copied, at - copied);
                return;
            }
            // Stands before the test for closing tags so that "</FORM" is renamed along with
            // "<FORM". An opening tag goes on to have its ACTION link rewritten.
            if (embedded_ && name.text == "FORM") {
                out->append(page, copied, name.start - copied);
                out->append("FONT");
                copied = name.end;
            }
            // Closing tags, comments and declarations have no links to look for; "<!--" gives the
            // word "!".
            if (closing || name.text.empty() || !std::isalnum(uint8_t(name.text[0]))) {
                at = page.find('<', name.end);
                continue;
            }
            const bool frame = name.text == "FRAME";
            // The attributes up to the tag's end.
            size_t q = name.end;
            // A '<' ends the tag too, so a tag that was never closed does not swallow the one
            // after it.
            while (q < page.size() && page[q] != '>' && page[q] != '<') {
                const Word attribute = ReadTagWord(page, q);
                if (attribute.text.empty() || attribute.text == ">" || attribute.text == "<") {
                    q = attribute.start;
                    break;
                }
                q = attribute.end;
                // Skips a quoted value whole, so that a '>' or a word like HREF inside it, as in
                // ALT="a > b", is not taken for markup.
                if (attribute.text == "\"" || attribute.text == "'") {
                    const size_t close = page.find(attribute.text[0], q);
                    q = close == std::string::npos ? page.size() : close + 1;
                    continue;
                }
                const bool link = attribute.text == "HREF" || attribute.text == "SRC" ||
                                  attribute.text == "BACKGROUND" || attribute.text == "ACTION" ||
                                  attribute.text == "CODEBASE";
                if (!link) continue;
                const Word equals = ReadTagWord(page, q);
                if (equals.text != "=") continue;
                const Word quote = ReadTagWord(page, equals.end);
                // Only values in double quotes are rewritten. Reading goes on right after the "=",
                // so a value in single quotes is then skipped by the branch above.
                if (quote.text != "\"") {
                    q = equals.end;
                    continue;
                }
                const size_t close = page.find('"', quote.end);
                if (close == std::string::npos) break;
                const std::string value = page.substr(quote.end, close - quote.end);
                std::string rewritten;
                if (RewriteLink(value, frame, &rewritten)) {
                    out->append(page, copied, quote.end - copied);
                    out->append(rewritten);
                    copied = close;
                }
                q = close + 1;
            }
            // When the scan stopped at a '<', that character opens the next tag and must not be
            // stepped over.
            at = page.find('<', q < page.size() && page[q] == '<' ? q : q + 1);
        }
        out->append(page, copied, page.size() - copied);
    }

private:
    // Null: links stay as they are (no context to keep).
    const WebRequestState* web_;
    const bool embedded_;
    const std::string pageName_;
    // Length-prefixed: ids_[0] is the number of bytes that follow.
    uint8_t ids_[256];

    // Returns false to leave the value as it is. For the link "/a/b#top" outside a FRAME, with a
    // page type and RelativeLinks off, it builds "/QZfile/", "_", "/a/b", "/%23%23", the context
    // ids and "#top", in that order.
    bool RewriteLink(const std::string& value, bool frame, std::string* out) {
        if (!web_) return false;
        // A link that names a host contains "//" and is left alone; so is any other value with
        // "//" in it.
        if (value.find("//") != std::string::npos) return false;
        for (const char* pattern : kUnchangedLinks)
            if (StartsWithNoCase(value, pattern)) return false;
        std::string link = value, anchor;
        bool hasAnchor = false;
        // The anchor is cut off first, so that the type is looked up without it and the ids come
        // before the '#'.
        if (const size_t hash = link.find('#'); hash != std::string::npos) {
            anchor = link.substr(hash + 1);
            link.resize(hash);
            hasAnchor = true;
        }
        // A link to the anchor of this very page stays as it is.
        if (link.empty() && hasAnchor) return false;
        bool carries = false;
        if (StartsWithNoCase(link, "/QZMETHOD") || StartsWithNoCase(link, "/QZresync") ||
            StartsWithNoCase(link, "/QZACTION")) {
            carries = true;
            *out = link;
        } else if (StartsWithNoCase(link, "/QZCGI") || ContainsNoCase(link, "cgi-bin/")) {
            // Programs never see the context.
            carries = false;
            *out = link;
        } else {
            // An empty link means the current page, so that page's own name is used.
            const std::string target = link.empty() ? pageName_ : link;
            const char* type = "";
            const bool page = (FindMimeTypeForPath(target.c_str(), &type) & 16) != 0;
            *out = page ? (frame ? "/QZframe/" : "/QZfile/") : "/QZBin/";
            // The added "_" makes a link that began with '/' start from the web folder rather than
            // from the current page's folder.
            if (!target.empty() && target[0] == '/') out->push_back('_');
            Handle raw = MakeHandle(target);
            // Decoded before it is encoded, so that an escape already present in the link is not
            // escaped a second time.
            Handle decoded = raw ? DecodeUrlTextToMac(raw) : 0;
            Handle encoded = decoded ? TranslateToIso(reinterpret_cast<const uint8_t*>(TbxDeref(decoded)),
                                                      TbxGetHandleSize(decoded), kIsoUrlText)
                                     : 0;
            // The separators of the path stay separators.
            std::string text = HandleText(encoded);
            for (size_t i = 0; (i = text.find("%2F", i)) != std::string::npos;) text.replace(i, 3, "/");
            out->append(text);
            if (raw) TbxDisposeHandle(raw);
            if (decoded) TbxDisposeHandle(decoded);
            if (encoded) TbxDisposeHandle(encoded);
            carries = page && !web_->RelativeLinks;
        }
        const bool method = StartsWithNoCase(link, "/QZMETHOD") || StartsWithNoCase(link, "/QZresync") ||
                            StartsWithNoCase(link, "/QZACTION");
        // With RelativeLinks set, only the three method prefixes still get the ids; page links go
        // without them.
        if (carries && (!web_->RelativeLinks || method)) {
            out->append("/%23%23");
            out->append(reinterpret_cast<const char*>(ids_ + 1), ids_[0]);
        }
        if (hasAnchor) out->append("#" + anchor);
        return true;
    }
};

}  // namespace

// A given pageText stays the caller's and is not disposed of here, while the bytes read from the
// file and the translated text are. With pageText, path serves only to name the page for its
// includes and links.
int32_t LoadAndProcessPage(GrowableBuffer* out, const std::string& path, bool fullPage, Handle pageText) {
    ProcessRecord* running = CurrentProcessRecord();
    Handle text = 0;
    if (pageText) {
        text = TranslateFromIso(pageText);
    } else {
        uint32_t modified = 0;
        int32_t error = 0;
        Handle bytes = ReadWebFile(path, kCachedPageLimit, &modified, &error);
        if (!bytes) return error;
        text = TranslateFromIso(bytes);
        TbxDisposeHandle(bytes);
        // Set before the tags are expanded, so that relative URLs resolved during that step
        // already start from this page's folder.
        if (fullPage && running && !running->webRequest.Contextless) SetPageFolder(path);
    }
    if (!text) return -108;
    IncludeContext include;
    include.embedded = !fullPage;
    include.path = path;
    ProcessPageText(text, include);
    const std::string page = HandleText(text);
    TbxDisposeHandle(text);

    const size_t start = fullPage ? 0 : BodyStart(page);
    const WebRequestState* web = running ? &running->webRequest : nullptr;
    // Worked out after ProcessPageText, so a change that a tag's code makes to these fields counts
    // for the links of this same page.
    const bool rewrite = web && !web->Contextless && web->ContextProcess > 0 && !web->CloseContextAfterReply;
    std::string result;
    if (rewrite || !fullPage) {
        const size_t slash = path.find_last_of('/');
        LinkRewriter rewriter(rewrite ? web : nullptr, !fullPage,
                              slash == std::string::npos ? path : path.substr(slash + 1));
        rewriter.Rewrite(page, start, &result);
    } else {
        result = page;
    }
    if (fullPage) result += "\r";
    AppendToBuffer(out, result.data(), int32_t(result.size()));
    // A failed append is reported through the buffer's own error field.
    return out->error;
}
