// Form objects as HTML: which objects appear, and for each kind the
// elements, names and attributes written. Names follow the URL names of
// the web server ("QZField-t-f", "QZVar.name", "QZVar-name"), so what the
// browser posts binds back to the same fields and variables.
#include "engine/web/HtmlFormsInternal.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/chart/ChartComponent.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/db/Users.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/web/PageFiles.h"
#include "engine/web/WebActions.h"
#include "engine/web/WebPages.h"
#include "engine/web/WebText.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

namespace {

// Same contract as the helper of that name in CgiPrograms.cpp: a copy of the bytes, empty for a
// null handle, nothing disposed.
std::string HandleText(Handle h) {
    return h ? std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))) : std::string();
}

// Only adds the quotes. A quote inside the text would end the attribute early, so text that may
// contain one has to go through HtmlText first.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A literal text, its length known.
template <size_t N> void AppendLiteral(std::string* out, const char (&text)[N]) { out->append(text, N - 1); }

// A number in decimal, as std::to_string writes it.
void AppendDecimal(std::string* out, int32_t n) {
    // The longest 32-bit number, -2147483648, has 11 characters, so to_chars can't run out of room
    // here.
    char digits[16];
    out->append(digits, size_t(std::to_chars(digits, digits + sizeof digits, n).ptr - digits));
}

// Byte 0 of such a string holds the length and the text follows, so it has at most 255 characters.
std::string PText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// The value of a variable of the running process (a shallow copy; nothing
// to dispose).
TypedValue VariableValue(const ActiveObjectRecord* active) {
    TypedValue value{};
    uint8_t name[32];
    std::memcpy(name, active->variableName, sizeof name);
    // Interprocess and process variables are kept apart, so the flag decides which lookup is
    // asked.
    if (active->interprocess) FetchInterprocessVariable(name, &value);
    else FetchVariable(name, &value);
    return value;
}

// The bare form is used where the reference is a value, as in radio buttons; names of inputs use
// the full form.
std::string VariableReference(const ActiveObjectRecord* active, bool bare) {
    uint8_t out[256];
    FormatVariableReferenceForUrl(active->variableName, active->interprocess != 0, out, bare);
    return PText(out);
}

// Font colour, style and monospace tags around an object's text.
struct Decoration {
    // The closing tags are kept in reverse order of the opening ones, so text placed between the
    // two is nested correctly.
    std::string open, close;
};

Decoration Decorate(const HtmlContext& html, int32_t color, uint8_t face, int16_t font, int16_t size) {
    Decoration d;
    // The colours 0, -1 and -2 write no colour tag.
    if (color != 0 && color != -1 && color != -2) {
        char tag[40];
        // The mask keeps six hex digits: -3 would otherwise print as FFFFFFFD, and here gives
        // FFFFFD.
        std::snprintf(tag, sizeof tag, "<FONT color=\"#%06X\">", unsigned(color) & 0xFFFFFFu);
        d.open += tag;
        d.close = "</FONT>" + d.close;
    }
    if (face & 1) d.open += "<B>", d.close = "</B>" + d.close;
    if (face & 2) d.open += "<I>", d.close = "</I>" + d.close;
    if (face & 4) d.open += "<U>", d.close = "</U>" + d.close;
    if (IsFontMonospaced(html, font, size)) d.open += "<TT>", d.close = "</TT>" + d.close;
    return d;
}

// Sizes of a text input: the maximum length and the size by the value's type.
void DefaultInputSize(uint8_t type, int32_t alphaLength, int32_t* maximum, int32_t* size) {
    // Alpha values are bounded by their own length, the other types by fixed numbers. ActiveHtml
    // and FieldHtml replace the size by the object's width outside the flow level.
    switch (type) {
    case kAlphaValue: *maximum = *size = alphaLength; break;
    case kRealValue: case kIntegerValue: case kLongValue: *maximum = 80, *size = 15; break;
    case kDateValue: case kTimeValue: *maximum = 80, *size = 10; break;
    default: *maximum = 32700, *size = 30; break;
    }
}

bool IsNumericType(uint8_t type) { return type == kRealValue || type == kIntegerValue || type == kLongValue; }

// The onBlur checks of an input from its entry attributes.
std::string InputChecks(const HtmlContext& html, Handle entryFilter, uint8_t type, bool mandatory) {
    // Returns a complete onBlur attribute with a leading space, ready to follow another attribute,
    // or nothing if no check applies. The functions it calls are the ones ValidationScript
    // defines.
    if (!html.javaScriptChecks) return {};
    std::string checks;
    // The handle has to hold at least the fixed part in front of the filter text, or the limits
    // would be read past its end.
    if (entryFilter && TbxGetHandleSize(entryFilter) >= int32_t(offsetof(EntryFilterRecord, filter))) {
        const auto* filter = TbxDerefAs<EntryFilterRecord>(entryFilter);
        auto real = [](const uint8_t* bytes) {
            double v = 0;
            // Copied bytewise, because the stored number need not be aligned for a double.
            std::memcpy(&v, bytes, sizeof v);
            NumberText text{};
            RealToText(&v, &text);
            return std::string(reinterpret_cast<const char*>(text.text + 1), text.text[0]);
        };
        // A limit is checked only for numeric types, and a limit type of 5 leaves it out. The
        // limit is written into the script as a bare number.
        if (IsNumericType(type) && filter->minimumType != 5)
            checks += "check_min_num(this," + real(filter->minimum) + ");";
        if (IsNumericType(type) && filter->maximumType != 5)
            checks += " check_max_num(this," + real(filter->maximum) + ");";
    }
    if (mandatory) checks += " check_null(this);";
    return checks.empty() ? std::string() : " onBlur=\"" + checks + "\"";
}

// The title chooses the form. "Paid" gives one checkbox, while "Yes;No" gives two radio buttons of
// the same name posting "on" and "off", of which the one matching the value is checked. Only the
// first semicolon splits.
std::string CheckboxOrRadio(const std::string& name, const std::string& title, bool value) {
    const size_t semicolon = title.find(';');
    if (semicolon == std::string::npos)
        return "<INPUT Type=\"checkbox\" Name=" + Quoted(name) + (value ? " checked" : "") + ">" +
               HtmlText(title) + "\r\n";
    return "<INPUT Type=\"radio\" Name=" + Quoted(name) + " Value=\"on\"" + (value ? " checked" : "") + ">" +
           HtmlText(title.substr(0, semicolon)) + "<INPUT Type=\"radio\" Name=" + Quoted(name) +
           " Value=\"off\"" + (value ? "" : " checked") + ">" + HtmlText(title.substr(semicolon + 1)) + "\r\n";
}

// The part of a URL that names the page's context. "%23" is an encoded "#", so context 12 gives
// "/%23%2312."; with relative links only the slash remains.
std::string ContextPart(const HtmlContext& html) {
    return html.relativeLinks ? std::string("/") : "/%23%23" + std::to_string(html.contextNumber) + ".";
}

// Writes one field of the current record as a picture, a box, plain text or an input. Returns an
// empty text when the field can't or mustn't be shown.
std::string FieldHtml(const HtmlContext& html, Handle object, const Rect& line) {
    const auto* field = FormObjectAs<FieldObjectRecord>(object);
    // A table number of 0 stands for the form's own table.
    const int16_t table = field->table ? int16_t(field->table) : int16_t(html.form ? html.form->tableNumber : 0);
    const int16_t number = field->field;
    Handle definition = GetTableDefinition(table);
    TableContext* context = GetTableContext(table);
    // Field numbers start at 1; a form may still name a field outside the table's range, and
    // nothing is written for it.
    if (!definition || !context || number < 1 || number > FieldCountOf(definition)) return {};
    // The reading group decides whether the field shows, the changing group
    // whether it may be entered.
    const int16_t readGroup = TableAccessGroup(table, kLoadAccessGroup);
    // A group of 0 means no restriction, here and for the changing group below.
    if (readGroup && !IsCurrentUserInGroup(readGroup)) return {};
    const int16_t changeGroup = TableAccessGroup(table, kSaveAccessGroup);
    // One reason is enough to make the field display only: a list form, a user outside the
    // changing group, or an object that isn't enterable.
    bool displayOnly = html.listForm || (changeGroup && !IsCurrentUserInGroup(changeGroup)) ||
                       !IsObjectEditable(html, object);
    Handle record = context->recordBuffer;
    const uint8_t fieldType = FieldDescriptorOf(definition, number)[kFieldType];
    uint8_t name[256];
    FormatFieldItemName(table, number, name);
    const std::string item = HtmlText(PText(name));
    const Rect& r = field->header.rect;
    if (fieldType == 3) {
        TypedValue value{};
        if (record) GetFieldValue(definition, record, number, &value);
        int32_t size = 0;
        // The picture's length lies at byte 2 of the payload. It is read before the value is
        // disposed, and stays 0 without a record or picture, which writes no image.
        if (value.type == kPictureValue) std::memcpy(&size, value.payload + 2, 4);
        DisposeValue(&value);
        if (size <= 0) return {};
        std::string source = std::string(html.relativeLinks ? "QZimg/" : "/QZimg/") + item;
        // In a list the same field appears once per row, so the URL also names the record, as in
        // "*57" for record 57.
        if (html.listForm && context->count > 0)
            source += "*" + std::to_string(GetSelectedRecordNumber(context->position, table));
        if (!html.relativeLinks) source += "/%23%23" + std::to_string(html.contextNumber) + ".";
        else source += "/";
        // The new number and the page counter are joined without a separator: 41 and 3 end the URL
        // in "413".
        source += std::to_string(NextWebContextNumber()) + std::to_string(html.pageCounter);
        return "<IMG Src=" + Quoted(source) + AlignAttribute(html, object, line) + ">\r\n";
    }
    if (fieldType == 7) return {};
    if (fieldType == 6) {
        TypedValue value{};
        if (record) GetFieldValue(definition, record, number, &value);
        const bool on = value.type == kBooleanValue && value.payload[0];
        // The field's format serves as the title, so a format like "Yes;No" produces two radio
        // buttons.
        std::string title = PText(field->format);
        std::string out = CheckboxOrRadio(PText(name), title, on);
        // A box left unchecked is not posted: false stands until a post says true.
        if (record && !displayOnly) {
            // Writing the page changes the record in memory. The state shown was read into on
            // beforehand, and a display-only field keeps its value, since no post will set it
            // again.
            TypedValue off{};
            off.type = kBooleanValue;
            SetFieldValue(definition, record, number, &off);
        }
        return out;
    }
    // FormatFieldValueForHtml fills in the type; without a record it remains 0.
    uint8_t type = 0;
    Handle text = record ? FormatFieldValueForHtml(definition, record, number, field->format, false, &type)
                         : TbxNewHandle(0);
    std::string value = HandleText(text);
    if (text) TbxDisposeHandle(text);
    const Decoration d = Decorate(html, field->foreColor, field->face, field->font, field->size);
    if (displayOnly) return d.open + HtmlText(value) + d.close;
    const int16_t lineHeight = LineHeightOf(html, field->font, field->size);
    // The line height is held to at least 1 to rule out a division by zero. A field 48 high with
    // lines of 16 has 3 rows.
    const int32_t rows = (r.bottom - r.top) / std::max<int16_t>(1, lineHeight);
    const int32_t width = r.right - r.left;
    // The flow level counts a flat 7 pixels per character, so 210 pixels give 30 columns; other
    // levels use the measured width.
    const int32_t columns = html.level == kHtmlFlow ? width / 7 : CharsForWidth(html, width);
    // This flag bit makes the input call check_null when it is left.
    const bool mandatory = (FieldFlagsOf(definition, number) & 0x0010) != 0;
    const std::string checks = InputChecks(html, field->entryFilter, type, mandatory);
    // Only a text with room for two rows or more becomes a multi-line input; a lower one falls
    // through to the single line.
    if (type == kTextValue && rows > 1)
        return d.open + "<TEXTAREA Name=" + Quoted(item) + " rows=" + Quoted(std::to_string(rows)) +
               " cols=" + Quoted(std::to_string(columns)) + checks + ">" + HtmlText(value) + "</TEXTAREA>" + d.close;
    int32_t maximum = 0, size = 0;
    // The length comes from the field's descriptor, with 80 in place of 0.
    const int32_t alphaLength = FieldDescriptorOf(definition, number)[kFieldCreationValue];
    DefaultInputSize(type, alphaLength > 0 ? alphaLength : 80, &maximum, &size);
    if (html.level != kHtmlFlow) size = columns;
    // Every field of a page comes here: the input is written in one string.
    const std::string shown = HtmlText(value);
    std::string out;
    // The fixed pieces take 57 characters and the two numbers at most 22, so the 96 spare ones
    // cover them and the string doesn't grow while it is built.
    out.reserve(d.open.size() + item.size() + shown.size() + checks.size() + d.close.size() + 96);
    out += d.open;
    AppendLiteral(&out, "<INPUT Type=\"text\" Name=\"");
    out += item;
    AppendLiteral(&out, "\" Value=\"");
    out += shown;
    AppendLiteral(&out, "\" Size=\"");
    AppendDecimal(&out, size);
    AppendLiteral(&out, "\" Maxlength=\"");
    AppendDecimal(&out, maximum);
    AppendLiteral(&out, "\"");
    out += checks;
    AppendLiteral(&out, ">");
    out += d.close;
    return out;
}

std::string StaticTextHtml(const HtmlContext& html, Handle object) {
    const auto* text = FormObjectAs<TextObjectRecord>(object);
    std::string content;
    // The shorter of the stored length and the handle's real size counts, and a negative length is
    // taken as 0, so the copy stays inside the handle.
    if (text->text)
        content.assign(reinterpret_cast<const char*>(TbxDeref(text->text)),
                       std::min<size_t>(size_t(TbxGetHandleSize(text->text)), size_t(std::max<int16_t>(0, text->textLength))));
    if (!content.empty() && content[0] == '{') {
        // A page file embedded in the form.
        std::string url = content.substr(1, content.find('}') == std::string::npos ? std::string::npos
                                                                                      : content.find('}') - 1);
        std::string path;
        GrowableBuffer page;
        InitBuffer(&page, 0, 1);
        // The steps are chained, so a page is loaded only if its path was resolved, and a buffer
        // error counts as failure as well.
        const bool ok = ResolveRequestPath(url.data(), int32_t(url.size()), &path) == 0 &&
                        LoadAndProcessPage(&page, path, false, 0) == 0 && !page.error;
        // The processed page goes in as it is, without HtmlText, because it is HTML already. The
        // text is copied before the buffer is freed.
        std::string out = ok ? std::string(reinterpret_cast<const char*>(LockBufferData(&page)),
                                           size_t(GetBufferLength(&page)))
                             : std::string("------------------------");
        FreeBuffer(&page);
        return out;
    }
    // Decorate may find nothing to add, and the text is then only escaped.
    const Decoration d = Decorate(html, text->foreColor, text->face, text->font, text->size);
    if (d.open.empty() && d.close.empty()) return HtmlText(content);
    return d.open + HtmlText(content) + d.close;
}

// The texts of an array's elements, from 1.
std::vector<std::string> ArrayElementTexts(const TypedValue& value) {
    std::vector<std::string> texts;
    int32_t current = 0, size = 0;
    GetArrayElementIndex(&value, &current, &size);
    for (int32_t i = 1; i <= size; ++i) {
        // Each round works on a shallow copy in which only the current index is changed, so the
        // caller's value keeps its own selection and nothing of the array is disposed here.
        TypedValue element = value;
        // The index is stored in the payload as two bytes.
        const int16_t index = int16_t(i);
        std::memcpy(element.payload + kValueArrayCurrent, &index, 2);
        Handle text = FormatArrayElementForHtml(&element, nullptr);
        texts.push_back(HandleText(text));
        if (text) TbxDisposeHandle(text);
    }
    return texts;
}

std::string PopupHtml(const HtmlContext& html, const ActiveObjectRecord* active, const TypedValue& value,
                      const std::string& reference) {
    // A variable that holds no array has no choices, so nothing is written.
    if (!IsWebArrayValueType(value.type)) return {};
    const Decoration d = Decorate(html, active->foreColor, 0, active->font, active->size);
    std::string out = d.open + "<SELECT Name=" + Quoted(HtmlText(reference));
    // The Size attribute makes the browser show a list instead of a pop-up. It is at least 2: a
    // height of 78 with lines of 16 gives (78 + 2) / 16 = 5 rows.
    if (active->kind == kScrollableAreaKind) {
        const int16_t lineHeight = LineHeightOf(html, active->font, active->size);
        const int32_t rows = std::max(2, (active->header.rect.bottom - active->header.rect.top + 2) /
                                             std::max<int16_t>(1, lineHeight));
        out += " Size=" + Quoted(std::to_string(rows));
    }
    out += ">";
    int32_t current = 0, size = 0;
    GetArrayElementIndex(&value, &current, &size);
    const std::vector<std::string> texts = ArrayElementTexts(value);
    // The option's value is the element's index from 1, so a post returns a position and not the
    // text. If current matches no index, no option is marked.
    for (int32_t i = 1; i <= int32_t(texts.size()); ++i)
        out += std::string(i == current ? "<OPTION Selected Value=" : "<OPTION Value=") + Quoted(std::to_string(i)) +
               ">" + HtmlText(texts[size_t(i - 1)]);
    return out + "</SELECT>" + d.close;
}

std::string TabControlHtml(const HtmlContext& html, const ActiveObjectRecord* active, const TypedValue& value,
                           const std::string& reference) {
    std::vector<std::string> items;
    if (IsWebArrayValueType(value.type)) {
        items = ArrayElementTexts(value);
    } else {
        // The labels stored with the object: its title, items separated by ';'.
        const std::string title = PText(active->title);
        // Empty items are kept, and the limit includes the text's length so that a trailing
        // semicolon counts: "A;" gives "A" and an empty item. An empty title gives none.
        for (size_t at = 0; at <= title.size() && !title.empty();) {
            const size_t end = std::min(title.find(';', at), title.size());
            items.push_back(title.substr(at, end - at));
            at = end + 1;
        }
    }
    // Without a form the first tab counts as the current one.
    const int16_t page = html.form ? html.form->currentPage : 1;
    std::string out;
    for (size_t i = 1; i <= items.size(); ++i) {
        // An unnamed tab shows its number, so the link has something to click.
        const std::string label = items[i - 1].empty() ? std::to_string(i) : items[i - 1];
        // The current page is plain text. The others are links whose URL carries the variable's
        // reference and the tab number, as in "=2".
        if (int16_t(i) == page) {
            out += HtmlText(label) + "  ";
        } else {
            out += std::string(html.relativeLinks ? "<A HREF=\"QZTAB/" : "<A HREF=\"/QZTAB/") +
                   HtmlText(reference) + "=" + std::to_string(i) + html.ids + "\">" + HtmlText(label) + "</A>  ";
        }
    }
    return out + "<BR><HR><BR>";
}

// The area event of a page that asks the area how it appears.
constexpr int16_t kWebAppearanceEvent = 128;
// The area's answers to 128.
enum : int16_t { kAreaAnswersHtml = 1, kAreaAnswersPicture = 2, kAreaAnswersClickablePicture = 3 };

// A plug-in area asks itself how it appears on the page: as HTML text of
// its own, as a picture or as a picture that takes clicks.
std::string PluginAreaHtml(const HtmlContext& html, Handle object, const Rect& line, const std::string& reference) {
    // The area is called through the shared event record, so the event being handled now is set
    // aside and put back at the end.
    FormEventRecord& event = CurrentFormEvent;
    const FormEventRecord saved = event;
    // Cleared first, so an area that doesn't answer leaves reply at 0 and nothing is written for
    // it.
    event = FormEventRecord{};
    event.eventCode = kWebAppearanceEvent;
    // The redraw is what reaches the area. It finds the event code in the shared record and leaves
    // its answer there.
    RedrawFormObject(object, 1);
    // The answer is copied at once, because the shared record is restored before the answer is
    // used for the last time.
    const FormEventRecord answer = event;
    std::string out;
    if (answer.reply == kAreaAnswersHtml) {
        const auto* text = reinterpret_cast<const char*>(answer.firstValue);
        // The answer is a pointer and a length. The text is copied here, before ReturnAreaAnswer
        // below gives the memory back.
        if (text && answer.secondValue > 0) out.assign(text, size_t(answer.secondValue));
        // The area frees what it answered.
        event = saved;
        ReturnAreaAnswer(object, answer);
    } else if (answer.reply == kAreaAnswersPicture || answer.reply == kAreaAnswersClickablePicture) {
        const bool clickable = answer.reply == kAreaAnswersClickablePicture;
        // Taken once, so the map link and the image inside it end in the same number.
        const std::string ticks = std::to_string(TbxTickCount());
        const std::string context =
            (html.relativeLinks ? std::string("/") : "/%23%23" + std::to_string(html.contextNumber) + ".") +
            std::to_string(html.pageCounter);
        const std::string name = HtmlText(reference);
        // A picture that takes clicks is wrapped in a link to "QZmap". ISMAP makes the browser add
        // the click's position to that URL.
        if (clickable)
            out += std::string(html.relativeLinks ? "<A HREF=\"QZmap/" : "<A HREF=\"/QZmap/") + name + "/" + ticks +
                   context + "/\"><IMG ISMAP Src=";
        else
            out += "<IMG Src=";
        out += Quoted(std::string(html.relativeLinks ? "QZimg/" : "/QZimg/") + name + "/" + ticks + context) + " " +
               AlignAttribute(html, object, line) + ">";
        if (clickable) out += "</A>";
    }
    // Covers the picture answers and no answer; after an HTML answer it repeats what was done
    // above.
    event = saved;
    return out;
}

// Writes one active object according to its kind, with its variable supplying name and value.
// Kinds without a case give an empty text.
std::string ActiveHtml(const HtmlContext& html, Handle object, const Rect& line) {
    const auto* active = FormObjectAs<ActiveObjectRecord>(object);
    const std::string reference = VariableReference(active, false);
    const TypedValue value = VariableValue(active);
    const Decoration d = Decorate(html, active->foreColor, active->face, active->font, active->size);
    const std::string title = PText(active->title);
    switch (active->kind) {
    case kEnterableVariableKind:
    case kVariableKind:
    case kChartAreaKind: {
        // A chart area is always an image, whatever its variable holds; other variables are one
        // only while they hold a picture.
        if (value.type == kPictureValue || active->kind == kChartAreaKind) {
            // For a chart the variable's value is the reference of the area to draw.
            const int32_t number = active->kind == kChartAreaKind
                                       ? ChartPictureUrlNumber(interp::ValueToLong(&value))
                                       : NextWebContextNumber();
            std::string source = std::string(html.relativeLinks ? "QZimg/" : "/QZimg/") + HtmlText(reference) +
                                 ContextPart(html) + std::to_string(number) + std::to_string(html.pageCounter);
            return "<IMG Src=" + Quoted(source) + AlignAttribute(html, object, line) + ">";
        }
        const bool enterable = active->kind == kEnterableVariableKind && !html.listForm &&
                               IsObjectEditable(html, object);
        // What can't be entered is written as plain text without a name, so it isn't posted. For
        // an array the formatter for elements is used.
        if (!enterable) {
            Handle text = IsWebArrayValueType(value.type) ? FormatArrayElementForHtml(&value, nullptr)
                                                          : FormatValueForHtml(&value, nullptr);
            std::string shown = HandleText(text);
            if (text) TbxDisposeHandle(text);
            return d.open + HtmlText(shown) + d.close;
        }
        // An undefined variable has no text, and its input is later written without a Value
        // attribute.
        Handle text = value.type == kUndefinedValue ? 0 : FormatValueForHtml(&value, nullptr);
        const std::string shown = HandleText(text);
        if (text) TbxDisposeHandle(text);
        const int16_t lineHeight = LineHeightOf(html, active->font, active->size);
        const int32_t rows = (active->header.rect.bottom - active->header.rect.top) / std::max<int16_t>(1, lineHeight);
        const int32_t width = active->header.rect.right - active->header.rect.left;
        const int32_t columns = html.level == kHtmlFlow ? width / 7 : CharsForWidth(html, width);
        const std::string checks = InputChecks(html, active->entryFilter, value.type, false);
        // Undefined variables are treated like texts here, so a tall object gets a multi-line
        // input before it has ever been given a value.
        if ((value.type == kTextValue || value.type == kUndefinedValue) && rows >= 2)
            return d.open + "<TEXTAREA Name=" + Quoted(HtmlText(reference)) + " rows=" +
                   Quoted(std::to_string(rows)) + " cols=" + Quoted(std::to_string(columns)) + checks + ">" +
                   HtmlText(shown) + "</TEXTAREA>" + d.close;
        int32_t maximum = 0, size = 0;
        // A variable has no declared length, so 20 stands in for alpha values.
        DefaultInputSize(value.type, 20, &maximum, &size);
        if (html.level != kHtmlFlow) size = columns;
        return d.open + "<INPUT Type=\"text\" Name=" + Quoted(HtmlText(reference)) +
               (value.type == kUndefinedValue ? std::string() : " Value=" + Quoted(HtmlText(shown))) +
               " Size=" + Quoted(std::to_string(size)) + " Maxlength=" + Quoted(std::to_string(maximum)) + checks +
               ">" + d.close;
    }
    case kButtonKind:
    case kDefaultButtonKind:
        return d.open + "<INPUT Type=\"submit\" Name=" + Quoted(HtmlText(reference)) + " Value=" +
               Quoted(HtmlText(title)) + ">" + d.close;
    case kRadioButtonKind: {
        // The number's type doesn't matter for the test: zero has only zero bytes in each of these
        // types, so a single other byte among the first eight means on.
        const bool on = (value.type == kRealValue || value.type == kLongValue || value.type == kIntegerValue ||
                         value.type == kBooleanValue) &&
                        std::any_of(value.payload, value.payload + 8, [](uint8_t b) { return b != 0; });
        const char separator = active->interprocess ? '-' : '.';
        // Buttons are grouped by the first letter of their variable's name; byte 0 is the length.
        // The process variables bYes and bNo share "qzradio.b", so the browser lets only one of
        // them be on.
        const std::string group = std::string("qzradio") + separator + char(active->variableName[1]);
        // The group's name is shared, so the value has to say which variable was chosen.
        return d.open + "<INPUT Type=\"radio\" Name=" + Quoted(HtmlText(group)) + " Value=" +
               Quoted(HtmlText(VariableReference(active, true))) + (on ? " checked" : "") + ">" + HtmlText(title) +
               d.close + "\r\n";
    }
    case kCheckBoxKind: {
        // An undefined variable is off, whatever its payload holds.
        const bool on = std::any_of(value.payload, value.payload + 8, [](uint8_t b) { return b != 0; }) &&
                        value.type != kUndefinedValue;
        std::string out = d.open + "<INPUT Type=\"checkbox\" Name=" + Quoted(HtmlText(reference)) +
                          " Value=\"on\"" + (on ? " checked" : "") + ">" + HtmlText(title) + d.close + "\r\n";
        // A box left unchecked is not posted: 0 stands until a post says on.
        if (!html.listForm && IsObjectEditable(html, object)) {
            // Writing the page resets the variable. The state shown was taken before that, and an
            // object that can't be entered keeps its value.
            TypedValue zero{};
            zero.type = kRealValue;
            uint8_t name[32];
            std::memcpy(name, active->variableName, sizeof name);
            if (active->interprocess) StoreInterprocessVariable(name, &zero);
            else StoreVariable(name, &zero);
        }
        return out;
    }
    // These kinds all offer an array's elements; PopupHtml tells the scrollable area apart by
    // itself.
    case kPopUpMenuKind:
    case kScrollableAreaKind:
    case kDropDownListKind:
    case 25:
    case kArrayPopUpKind:
        return PopupHtml(html, active, value, reference);
    case kTabControlKind: return TabControlHtml(html, active, value, reference);
    case kPluginAreaKind: return PluginAreaHtml(html, object, line, reference);
    default: return {};
    }
}

// The first button of kinds 7, 8, 18 or 22 over the picture, or 0.
Handle ButtonOverPicture(const HtmlContext& html, Handle picture) {
    // Walks the page's whole object list in its order and stops at the first match, so of several
    // buttons over a picture the earlier one counts.
    const Rect r = FormObjectOf(picture)->rect;
    for (Handle o = html.objects; o; o = FormObjectOf(o)->next) {
        const FormObjectRecord* header = FormObjectOf(o);
        if (header->type != kActiveObjectType) continue;
        const uint8_t kind = FormObjectAs<ActiveObjectRecord>(o)->kind;
        if (kind != kInvisibleButtonKind && kind != kHighlightButtonKind && kind != kPushButton3DKind && kind != 22)
            continue;
        const Rect& b = header->rect;
        // The comparisons are strict: a button that starts at 50 doesn't cover a picture that ends
        // at 50.
        if (b.left < r.right && r.left < b.right && b.top < r.bottom && r.top < b.bottom) return o;
    }
    return 0;
}

// Writes a picture as an image, or as an image button when a button lies over it.
std::string PictureHtml(const HtmlContext& html, Handle object, const Rect& line) {
    const FormObjectRecord* header = FormObjectOf(object);
    std::string source;
    int32_t number = 0;
    if (header->type == kLibraryPictureObjectType) {
        const auto* library = FormObjectAs<LibraryPictureObjectRecord>(object);
        number = library->webNumber;
        // Library pictures are addressed by library and web number, with an absolute URL even on
        // pages with relative links.
        source = "/QZimg/QZstatic/" + std::to_string(library->libraryNumber) + "." + std::to_string(number);
    } else {
        number = FormObjectAs<PictureObjectRecord>(object)->webNumber;
        source = std::string(html.relativeLinks ? "QZimg/QZlayout/" : "/QZimg/QZlayout/") + std::to_string(number);
        // The context is added for absolute links only, like in ContextPart.
        if (!html.relativeLinks) source += "/%23%23" + std::to_string(html.contextNumber) + ".";
    }
    const Handle button = ButtonOverPicture(html, object);
    std::string out;
    if (button) {
        // An image input submits the form when clicked and posts the click's position under its
        // name, here the picture's number.
        out = "<INPUT Type=\"image\" Src=" + Quoted(source) + " Name=" + Quoted(std::to_string(number)) +
              " Border=\"0\"";
    } else {
        // Without a button the number also follows the context: picture 7 in context 12 gives
        // "/QZimg/QZlayout/7/%23%2312.7".
        if (header->type == kPictureObjectType && !html.relativeLinks) source += std::to_string(number);
        out = "<IMG Src=" + Quoted(source);
    }
    const Rect& r = header->rect;
    // An empty or reversed rectangle writes no size, and the browser then uses the picture's own.
    if (r.right > r.left && r.bottom > r.top)
        out += " Width=" + Quoted(std::to_string(r.right - r.left)) + " Height=" + Quoted(std::to_string(r.bottom - r.top));
    out += AlignAttribute(html, object, line);
    return out + ">\r\n";
}

}  // namespace

std::string HtmlText(const std::string& text) {
    // Most texts (names, numbers, plain words) need no escape: no copy is
    // translated for them.
    if (text.find('\'') == std::string::npos &&
        HtmlTextUnchanged(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size())))
        return text;
    // Translation comes before the apostrophes are replaced. In the other order, the ampersand of
    // the inserted entity would pass through the translator and could be escaped again.
    Handle escaped = TranslateToIso(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()), kIsoHtmlText);
    std::string out = HandleText(escaped);
    if (escaped) TbxDisposeHandle(escaped);
    // The step of 5 skips the entity just inserted.
    for (size_t at = 0; (at = out.find('\'', at)) != std::string::npos; at += 5) out.replace(at, 1, "&#39;");
    return out;
}

// Decides by type, and for active objects by kind, whether an object appears at all.
// AlignAttribute asks it too, so both agree on which neighbour is really on the page. Hidden
// objects never appear.
bool IsFormObjectRenderedInHtml(Handle object, int32_t level, bool listForm, bool contextless) {
    const FormObjectRecord* header = FormObjectOf(object);
    if (!header || header->hidden) return false;
    switch (header->type) {
    case kFieldObjectType:
    case kPictureObjectType:
    case kFramedTextObjectType:
    case kLibraryPictureObjectType: return !contextless;
    case kTextObjectType: return true;
    // Rectangles need the absolute level, the only one for which ObjectHtml writes anything for
    // them.
    case kRectObjectType: return level == kHtmlAbsolute && !listForm;
    // Only flat lines, less than 5 high, can become a horizontal rule; ObjectHtml applies the same
    // limit.
    case kLineObjectType: return !contextless && header->rect.bottom - header->rect.top < 5;
    case kActiveObjectType: {
        const uint8_t kind = FormObjectAs<ActiveObjectRecord>(object)->kind;
        // Without a context only plain variables remain of the active objects, so no enterable
        // ones are written.
        if (contextless) return kind == kVariableKind;
        return kind <= 6 || kind == 10 || kind == 11 || kind == 16 || kind == 18 || kind == 21 || kind == 25 ||
               kind == 26 || kind == 28;
    }
    default: return false;
    }
}

// FieldHtml and ActiveHtml both use this to choose between input and plain text, and to decide
// whether a box may be reset. Rows of a list are never entered.
bool IsObjectEditable(const HtmlContext& html, Handle object) {
    if (html.listForm) return false;
    FormEventContext* context = static_cast<FormEventContext*>(CurrentFormContext);
    // With no form running there is no state to ask, and the object counts as enterable.
    return context ? IsObjectEnterable(context, object) : true;
}

namespace {

// Tells the measures apart in the page's cache, where one font and size can have several.
enum MeasureKind : int16_t { kLineHeight, kAverageWidth, kMonospaced };

// The font and size a known measure left unset on the measuring port.
struct PendingPortFont {
    // A null port means that nothing is pending.
    GrafPtr port = nullptr;
    int16_t font = 0, size = 0;
};
// One slot for all pages, so a change pending for one port has to be settled before another port's
// is noted.
PendingPortFont gPendingPortFont;

// The port made current with the font and size, as every measure leaves it.
void SetMeasuringFont(GrafPtr port, int16_t font, int16_t size, GrafPtr* saved) {
    // Hands back the port that was current. The caller has to make it current again, since this
    // function leaves the measuring port selected.
    TbxGetPort(saved);
    TbxSetPort(port);
    TbxTextFont(font);
    TbxTextSize(size);
}

// A measure of a font in the page's measuring port, made once per page (the
// port is left with the font and size either way; a known one sets them
// when the port is settled).
template <typename Measuring>
int32_t Measured(const HtmlContext& html, MeasureKind what, int16_t font, int16_t size, Measuring measure) {
    // The port's style is not changed by its font or size.
    const int16_t style = html.measuringPort->txFace;
    for (const HtmlContext::Measure& m : html.measured)
        if (m.what == what && m.font == font && m.size == size && m.style == style) {
            // A known measure costs no port calls; the font is only noted. For the same port the
            // newer note replaces the older one, as only the last font would remain anyway.
            if (gPendingPortFont.port && gPendingPortFont.port != html.measuringPort) SettleMeasuringPort();
            gPendingPortFont = {html.measuringPort, font, size};
            return m.value;
        }
    // A real measure first brings the port up to date, so that a pending font can't be set later
    // over the one chosen here.
    SettleMeasuringPort();
    GrafPtr saved = nullptr;
    SetMeasuringFont(html.measuringPort, font, size, &saved);
    const int32_t value = measure();
    // The page is passed as const, yet its cache grows here. The style is part of the key because
    // it may change the widths.
    html.measured.push_back(HtmlContext::Measure{what, font, size, style, value});
    // Only the current port is put back; the measuring port keeps the new font and size.
    TbxSetPort(saved);
    return value;
}

} // namespace

// Applies the font that a cached measure only noted. Until then the port may still carry an older
// font, so code that uses the port directly has to call this first, and the port must still exist
// when it does.
void SettleMeasuringPort() {
    if (!gPendingPortFont.port) return;
    const PendingPortFont pending = gPendingPortFont;
    // Cleared before the port is touched, so a second call does nothing.
    gPendingPortFont = {};
    GrafPtr saved = nullptr;
    SetMeasuringFont(pending.port, pending.font, pending.size, &saved);
    TbxSetPort(saved);
}

int16_t LineHeightOf(const HtmlContext& html, int16_t font, int16_t size) {
    // Without a measuring port the height is estimated as size plus 4, with 12 in place of size 0:
    // 10 gives 14, and 0 gives 16.
    if (!html.measuringPort) return int16_t((size ? size : 12) + 4);
    const int16_t height = int16_t(Measured(html, kLineHeight, font, size, [] {
        FontInfo info{};
        TbxGetFontInfo(&info);
        return int32_t(int16_t(info.ascent + info.descent + info.leading));
    }));
    // Callers divide by the height, so a measure of zero or less is replaced.
    return height > 0 ? height : 12;
}

// The number of average characters that fit a width, at least 1. At an average of 7, a width of
// 210 gives 30.
int32_t CharsForWidth(const HtmlContext& html, int32_t width) {
    int32_t average = 7;
    if (html.measuringPort) {
        // The measure uses font 0 at size 12 for every object, not the object's own font. The
        // average lies between a narrow and a wide letter.
        average = Measured(html, kAverageWidth, 0, 12, [] { return (TbxCharWidth('i') + TbxCharWidth('M')) / 2; });
        if (average <= 0) average = 7;
    }
    return std::max<int32_t>(1, width / average);
}

bool IsFontMonospaced(const HtmlContext& html, int16_t font, int16_t size) {
    if (!html.measuringPort) return false;
    // A font counts as monospaced when a narrow and a wide letter are equally wide. The answer is
    // cached as 0 or 1 like the other measures.
    return Measured(html, kMonospaced, font, size, [] { return int32_t(TbxCharWidth('i') == TbxCharWidth('M')); }) != 0;
}

// Compares the object with the line it stands on and returns an Align attribute with a leading
// space.
std::string AlignAttribute(const HtmlContext& html, Handle object, const Rect& line) {
    const Rect& r = FormObjectOf(object)->rect;
    Rect against = line;
    // An object that starts below the line is compared with the next object that appears on the
    // page. If there is none, no attribute is written.
    if (r.top > line.bottom) {
        Handle next = FormObjectOf(object)->next;
        while (next && !IsFormObjectRenderedInHtml(next, html.level, html.listForm, html.contextless))
            next = FormObjectOf(next)->next;
        if (!next) return {};
        against = FormObjectOf(next)->rect;
    }
    // Edges up to 2 pixels apart count as equal, and the top is tried first. Tops at 100 and 102
    // give "top"; at 103 the bottom edges decide.
    const char* align = std::abs(r.top - against.top) <= 2        ? "top"
                        : std::abs(r.bottom - against.bottom) <= 2 ? "bottom"
                                                                   : "middle";
    return std::string(" Align=\"") + align + "\"";
}

// The entry point for one object, which picks the writer by type. Callers should ask
// IsFormObjectRenderedInHtml first, since hidden objects aren't filtered out here.
std::string ObjectHtml(const HtmlContext& html, Handle object, const Rect& line) {
    switch (FormObjectOf(object)->type) {
    case kFieldObjectType: return FieldHtml(html, object, line);
    case kRectObjectType: return html.level == kHtmlAbsolute ? "<B></B>" : "";
    case kTextObjectType:
    case kFramedTextObjectType: return StaticTextHtml(html, object);
    case kLineObjectType: return FormObjectOf(object)->rect.bottom - FormObjectOf(object)->rect.top < 5 ? "<HR>\r\n" : "";
    case kActiveObjectType: return ActiveHtml(html, object, line);
    case kPictureObjectType:
    case kLibraryPictureObjectType: return PictureHtml(html, object, line);
    default: return {};
    }
}

// Builds the functions that the onBlur attributes from InputChecks call, so names and parameters
// have to match there. Each function only shows a message and leaves the input as it is.
std::string ValidationScript() {
    auto message = [](int16_t list, int16_t item) {
        uint8_t text[256];
        GetIndexedString(text, list, item);
        std::string s(reinterpret_cast<const char*>(text + 1), text[0]);
        // The message is cut at its first caret, and the script appends the limit in that place.
        const size_t caret = s.find('^');
        if (caret != std::string::npos) s.resize(caret);
        // A quote in the message would end the script's string, so it gets a backslash. The step
        // of 2 passes over both characters.
        for (size_t at = 0; (at = s.find('"', at)) != std::string::npos; at += 2) s.replace(at, 1, "\\\"");
        return s;
    };
    std::string s;
    s += "<SCRIPT LANGUAGE=\"JAVASCRIPT\">\r\n";
    s += "function check_min_num(obj,min)\r\n{\r\n\tif (parseFloat(obj.value) < min)\r\n\t{\r\n";
    s += "\t\talert(\"" + message(122, 3) + "\" + String(min));\r\n\t}\r\n}\r\n";
    s += "function check_max_num(obj,max)\r\n{\r\n\tif (parseFloat(obj.value) > max)\r\n\t{\r\n";
    s += "\t\talert(\"" + message(122, 2) + "\" + String(max));\r\n\t}\r\n}\r\n";
    s += "function check_null(obj)\r\n{\r\n\tif (obj.value == \"\")\r\n\t{\r\n";
    // This message is joined from two strings, each cut and escaped on its own.
    s += "\t\talert(\"" + message(146, 1) + message(146, 5) + "\");\r\n\t}\r\n}\r\n</SCRIPT>\r\n";
    return s;
}

// Asks the chart component for a picture of an area. The picture belongs to the caller, who has to
// dispose it; 0 means there is none.
Handle ChartAreaPicture(int32_t areaReference) {
    // Object reference -3: a plain picture of all objects.
    int32_t area = areaReference, objects = -3;
    // The routine takes its parameters as an array of addresses, so both variables have to stay in
    // place during the call.
    void* block[2] = {&area, &objects};
    intptr_t answer = 0;
    CallChartRoutine(kChartRoutinePicture, block, &answer);
    const Handle picture = Handle(uint32_t(answer));
    // The answer is trusted as a handle only if it is positive and known to the memory manager.
    return answer > 0 && TbxIsValidHandle(picture) ? picture : 0;
}

int32_t ChartPictureUrlNumber(int32_t areaReference) {
    // The picture is only made and released again; the number returned doesn't depend on it.
    if (Handle picture = ChartAreaPicture(areaReference)) TbxDisposeHandle(picture);
    return NextWebContextNumber();
}
