#include "engine/web/Placeholders.h"

#include "engine/forms/model/Forms.h"

#include <cstring>
#include <utility>

#include "engine/lang/ProcessRecord.h"
#include "engine/lang/Processes.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/web/WebReplies.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

// Placeholder until the page cache exists: no pages are cached.
int32_t ClearPageCache() { return 0; }

// Placeholder until the page cache exists: no entries, nothing in use.
void GetPageCacheUsage(int32_t* entries, int32_t* percent) {
    *entries = 0;
    *percent = 0;
}

// Placeholder until server extensions exist: none are loaded.
void ReleaseIsapiExtensions() {}

// Placeholder until the tag processor exists: the text goes out unchanged.
void ProcessHtmlTags(GrowableBuffer* buffer, Handle text) {
    if (text) AppendToBuffer(buffer, TbxDeref(text), TbxGetHandleSize(text));
}

// Placeholder until forms are generated as HTML: no page is sent.
int32_t RequestFormPageFromContext(GrowableBuffer*) { return 0; }

// Placeholders until the HTML pages of forms exist: nothing is sent.
int32_t GenerateFormHtml(int16_t, int16_t, int16_t, Handle) { return 0; }
int32_t GenerateDisplaySelectionHtml(int16_t, int16_t, int16_t, Handle) { return 0; }

namespace {
int32_t gWebContextNumber = 0;
}
// Placeholder until web contexts exist: a counter from 1.
int32_t NextWebContextNumber() { return ++gWebContextNumber; }

// Placeholder until CGI programs run: none is found.
int32_t RunCgiPath(const char*) { return -43; }

// Placeholder until list forms are rendered for the web: no list areas.
Handle SplitListFormAreas(Handle, Handle, int16_t, Handle* header) {
    if (header) *header = 0;
    return 0;
}

// Placeholder until forms are rendered for the web: the exchange passes that
// order the chain, repeated until one swaps nothing.
void SortFormObjectsByPosition(Handle* head) {
    if (!head) return;
    auto normal = [](Handle object) {
        Rect r = FormObjectOf(object)->rect;
        if (r.top > r.bottom) std::swap(r.top, r.bottom);
        if (r.left > r.right) std::swap(r.left, r.right);
        return r;
    };
    int32_t count = 0;
    for (Handle o = *head; o; o = FormObjectOf(o)->next) ++count;
    // Overlapping objects may not order consistently: a sort ends after as
    // many passes as a consistent order needs.
    for (bool swapped = true; swapped && count-- >= 0;) {
        swapped = false;
        Handle before = 0;
        for (Handle p = *head; p && FormObjectOf(p)->next;) {
            Handle s = FormObjectOf(p)->next;
            const Rect a = normal(p), b = normal(s);
            if (b.bottom + 1 < a.top || (b.top <= a.top + 1 && b.left < a.left)) {
                FormObjectOf(p)->next = FormObjectOf(s)->next;
                FormObjectOf(s)->next = p;
                if (before) FormObjectOf(before)->next = s;
                else *head = s;
                before = s;
                swapped = true;
            } else {
                before = p;
                p = s;
            }
        }
    }
}
