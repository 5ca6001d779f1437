// The reflection and host-refusals groups. Reflection: the wrappers that describe an object's class as host strings
// and host arrays, run in the plug-in on an object with fixed name tables that notes
// each reflection call with what the host had made and allocated by then. Each
// result is checked in full: owned, of its class, in use as far as allocated, every
// element, the order of the calls, and what goes back to the host when it is released.
// Host refusals: the same wrappers, and those that read boxed numbers from a stream,
// with a host that refuses the n-th object or array the plug-in asks for, for every n
// the call reaches: nothing crashes, every object made goes back exactly once, and
// the result holds what the rules say.
#include <bit>
#include <cstdlib>
#include <utility>
#include <memory>
#include <optional>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "contract/interface.h"
#include "export_names.h"
#include "described.h"
#include "groups.h"
#include "heap_account.h"
#include "host/arrays.h"
#include "host/classes.h"
#include "host/values.h"
#include "observed.h"

namespace vornix::tools::validate {
namespace {

using namespace described;

std::string seen_text(const std::vector<Seen> &seen) {
    std::string text;
    for (const Seen &s : seen)
        text += "{position " + std::to_string(s.op) + ", host objects made " + std::to_string(s.created) +
                ", allocations " + std::to_string(s.allocations) + "} ";
    return text.empty() ? "no call" : text;
}

using ResultWrapper = void (*)(ZEB_Object *, ZEB_Value *);

// How a string holds a text it must borrow: the very characters, nothing owned, no key.
std::string borrowing_text(const ZEB_String &s, const char *text) {
    const std::string chars = s.chars == text      ? "the very text"
                              : s.chars == nullptr ? "chars null"
                                                   : "chars \"" + std::string(s.chars) + "\" elsewhere";
    return chars + ", length " + std::to_string(s.length) + ", buffer_size " + std::to_string(s.buffer_size) +
           ", key " + std::to_string(s.key) + ", flags " + std::to_string(s.buffer_flags);
}
// The same for a string that borrows it, as a correct plug-in leaves it.
std::string borrowed_text(const char *text) {
    return "the very text, length " + std::to_string(text != nullptr ? std::strlen(text) + 1 : 1u) +
           ", buffer_size 0, key " + std::to_string(ZEB_STRING_KEY_NONE) + ", flags 0";
}

std::string string_text(const ZEB_String &s) {
    return "chars " + std::string(s.chars != nullptr ? "\"" + std::string(s.chars) + "\"" : "null") + ", length " +
           std::to_string(s.length) + ", buffer_size " + std::to_string(s.buffer_size) + ", key " +
           std::to_string(s.key);
}

// The object a result owns when it owns one of that class, else null.
ZEB_Object *owned(const ZEB_Value &r, zeb_u32 type, zeb_u32 class_id) {
    ZEB_Object *o = r.value.object_val;
    if (r.type != type || r.owner_flag != 1 || o == nullptr) return nullptr;
    return o->class_id == class_id && o->validation_tag == ZEB_TAG_ALIVE ? o : nullptr;
}

std::string value_text(const ZEB_Value &r) {
    return "type " + std::to_string(r.type) + ", owner_flag " + std::to_string(r.owner_flag) + ", object " +
           (r.value.object_val != nullptr ? "class " + std::to_string(r.value.object_val->class_id) : "null");
}
// What a result holds, with the object's tag: "live" for a live one.
std::string held_text(const ZEB_Value &r) {
    const ZEB_Object *o = r.value.object_val;
    if (o == nullptr) return value_text(r);
    char tag[32];
    std::snprintf(tag, sizeof tag, "tag 0x%08X", o->validation_tag);
    return value_text(r) + ", " + (o->validation_tag == ZEB_TAG_ALIVE ? std::string("live") : std::string(tag));
}
// The same for a result that owns a live object of the class.
std::string owning_text(zeb_u32 type, zeb_u32 class_id) {
    return "type " + std::to_string(type) + ", owner_flag 1, object class " + std::to_string(class_id) + ", live";
}

// A flat array wrapper and what its array must hold.
struct FlatCase {
    const char *wrapper;
    zeb_u32 class_id;
    int count_op, entries_op;
    std::vector<zeb_u32> words;       // integer arrays
    std::vector<const char *> names;  // string arrays: the table's own texts
};

const std::vector<FlatCase> &flat_cases() {
    static const std::vector<FlatCase> cases = {
        {"zebConstantGetNames",
         ZEB_CLASS_STRING_ARRAY,
         ZEB_POSITION_zebConstantGetNum,
         ZEB_POSITION_zebConstantGetNames,
         {},
         {kConstantNamesTable, kConstantNamesTable + 4}},
        {"zebConstantGetTypes",
         ZEB_CLASS_INT_ARRAY,
         ZEB_POSITION_zebConstantGetNum,
         ZEB_POSITION_zebConstantGetTypes,
         {1, 2, 4, 1},
         {}},
        {"zebMemberGetNames",
         ZEB_CLASS_STRING_ARRAY,
         ZEB_POSITION_zebMemberGetNum,
         ZEB_POSITION_zebMemberGetNames,
         {},
         {kMemberNamesTable, kMemberNamesTable + 3}},
        {"zebMemberGetObjectTypes",
         ZEB_CLASS_STRING_ARRAY,
         ZEB_POSITION_zebMemberGetNum,
         ZEB_POSITION_zebMemberGetObjectTypes,
         {},
         {kMemberObjectTypesTable, kMemberObjectTypesTable + 3}},
        {"zebMemberGetTypes",
         ZEB_CLASS_INT_ARRAY,
         ZEB_POSITION_zebMemberGetNum,
         ZEB_POSITION_zebMemberGetTypes,
         {1, 2, 3},
         {}},
        {"zebMemberGetOffsets",
         ZEB_CLASS_INT_ARRAY,
         ZEB_POSITION_zebMemberGetNum,
         ZEB_POSITION_zebMemberGetOffsets,
         {24, 0x0FFFFFF8, 16},
         {}},
        {"zebMethodGetNames",
         ZEB_CLASS_STRING_ARRAY,
         ZEB_POSITION_zebMethodGetNum,
         ZEB_POSITION_zebMethodGetNames,
         {},
         {kMethodNamesTable, kMethodNamesTable + 3}},
        {"zebMethodGetNumParameters",
         ZEB_CLASS_INT_ARRAY,
         ZEB_POSITION_zebMethodGetNum,
         ZEB_POSITION_zebMethodGetNumParameters,
         {2, 0, 1},
         {}},
        {"zebMethodGetReturnTypes",
         ZEB_CLASS_INT_ARRAY,
         ZEB_POSITION_zebMethodGetNum,
         ZEB_POSITION_zebMethodGetReturnTypes,
         {3, 0, 1},
         {}},
        {"zebMethodGetReturnObjectTypes",
         ZEB_CLASS_STRING_ARRAY,
         ZEB_POSITION_zebMethodGetNum,
         ZEB_POSITION_zebMethodGetReturnObjectTypes,
         {},
         {kReturnClasses, kReturnClasses + 3}},
        {"zebMethodGetAdr",
         ZEB_CLASS_INT_ARRAY,
         ZEB_POSITION_zebMethodGetNum,
         ZEB_POSITION_zebMethodGetAdr,
         {16, 0x12345678, 0x80000000u},
         {}},
    };
    return cases;
}

// The allocated and used counts and the element pointer of a host array of any class.
struct ArrayView {
    zeb_u32 allocated, used;
    const void *elements;
};
ArrayView view(ZEB_Object *o) {
    switch (o->class_id) {
    case ZEB_CLASS_INT_ARRAY: {
        auto *a = static_cast<ZEB_HostIntArray *>(o);
        return {a->allocated, a->used, a->elements};
    }
    case ZEB_CLASS_STRING_ARRAY: {
        auto *a = static_cast<ZEB_HostStringArray *>(o);
        return {a->allocated, a->used, a->elements};
    }
    default: {
        auto *a = static_cast<ZEB_HostValueArray *>(o);
        return {a->allocated, a->used, a->elements};
    }
    }
}

// The array is allocated for n elements, all in use: its two rows, and what the
// array shows against them.
ValueRows in_use_rows(const std::string &what, zeb_u32 n) {
    return {{what + ": the array is allocated for " + std::to_string(n), "allocated " + std::to_string(n)},
            {what + ": the used count is set to the allocated count",
             "allocated " + std::to_string(n) + ", used " + std::to_string(n)}};
}
void see_in_use(RowObserver &seen, ZEB_Object *array) {
    const ArrayView v = view(array);
    seen.value("allocated " + std::to_string(v.allocated) + (v.elements ? "" : ", no elements"));
    seen.value("allocated " + std::to_string(v.allocated) + ", used " + std::to_string(v.used));
}

// One wrapper called on a described object of the validator's, and what it left.
struct Call {
    Described described;
    ZEB_Value result;
    Call(vornix::host::RecordingHost &host, const Tables &tables) : described(host, tables) { result.initVoid(); }
};

// Whether the plug-in has a reflection wrapper: from its file, and in the child found
// by the loader too.
bool has(const Context &context, const Session *session, const std::string &wrapper) {
    return exported(context, session, "zeb_object_" + wrapper);
}

// What the sections share in the child: the session and where checks go.
struct Reflecting {
    const Context &context;
    Session &session;
    Checks &checks;
    template <typename F = ResultWrapper>
    F wrapper(const std::string &name) const {
        return reinterpret_cast<F>(session.plugin.symbol(("zeb_object_" + name).c_str()));
    }
    // Runs a wrapper on a described object, after the host's records are cleared.
    std::unique_ptr<Call> call(const std::string &name, const Tables &tables = {}) const {
        session.host.clear_records();
        auto c = std::make_unique<Call>(session.host, tables);
        wrapper(name)(&c->described, &c->result);
        return c;
    }
    // The result owns a live object of the class: that object, else null. Observes
    // what the result holds against the row of owning_text.
    static ZEB_Object *see_owned(RowObserver &seen, const ZEB_Value &r, zeb_u32 type, zeb_u32 class_id) {
        seen.value(held_text(r));
        return owned(r, type, class_id);
    }
    // Releases a result as its holder would: exactly the objects it owns go back to the
    // host.
    void see_release(RowObserver &seen, ZEB_Value &r, const std::vector<ZEB_Object *> &owns) const {
        session.host.deleted.clear();
        r.release();
        const std::vector<ZEB_Object *> deleted = session.host.deleted;
        seen.value(release_text(deleted.size(), deleted == owns));
    }
    // The host, with no records and a fresh account, refusing the n-th object it is
    // asked to make and the n-th array to allocate (0: none), for the step `what`.
    vornix::host::RecordingHost &refusing(const std::string &what, zeb_u64 object, zeb_u64 array) const {
        checks.step(what);
        auto &host = session.host;
        host.clear_records();
        host.reset_account();
        host.refuse_creation(object);
        host.refuse_allocation(array);
        return host;
    }
    void refusing_nothing() const {
        session.host.refuse_creation(0);
        session.host.refuse_allocation(0);
    }
    static std::string release_text(std::size_t n, bool those) {
        return std::to_string(n) + " objects handed back" + (those ? ", those it owns" : ", not those it owns");
    }
};

// The row of a result released: the `owns` objects it owns go back, those alone.
ValueRow release_row(const std::string &what, std::size_t owns) {
    return {what + ": releasing the result hands back what it owns", Reflecting::release_text(owns, true)};
}

// One part of the group: the values a sound plug-in gives, from the tables alone, and
// how the child observes them, in their order. An observation that cannot go on (no
// owned result to look into) stops; the values after it in the part are not
// observed, and the parent finds the report short or out of order there.
struct Section {
    ValueRows rows;
    std::function<void(const Reflecting &t, RowObserver &seen)> observe;
};

// A host string handed back for reuse, still holding a text: one it owns, which the
// string must give back to the heap before it borrows the name, or one it borrows,
// which is not the string's to free. The heap's blocks are counted around the call.
std::string old_fate(bool released) {
    return std::string(released ? "the text it held given back" : "the text it held left alone");
}
Section reused_string(bool owned_before) {
    const std::string what = std::string("zeb_object_zebClassName on a reused host string that ") +
                             (owned_before ? "owns" : "borrows") + " its text";
    return {
        {{what + ": the string borrows the object's text", borrowed_text(kClassNameText)},
         {what + (owned_before ? ": the text it owned goes back to the heap" : ": the text it borrowed is left alone"),
          old_fate(owned_before)},
         release_row(what, 1)},
        [what, owned_before](const Reflecting &t, RowObserver &seen) {
            t.checks.step(what);
            auto &host = t.session.host;
            std::unique_ptr<char, decltype(&std::free)> borrowed(strdup("a text the string only borrows"), &std::free);
            // Made before the count starts, so that its text is a block the count did not see taken.
            auto *reused = new vornix::host::HostString;
            if (owned_before)
                reused->copy("a text of the string's own");
            else
                reused->visit(borrowed.get());
            const char *old_text = reused->chars;
            host.add_class(ZEB_CLASS_STRING, [&]() -> ZEB_Object * { return std::exchange(reused, nullptr); });
            host.clear_records();
            Call c(host, Tables{});
            if (!heap_account::start()) {
                vornix::host::add_value_classes(host);
                delete reused;
                t.checks.expect(false, "the validator counts the heap's blocks");
                return;
            }
            t.wrapper("zebClassName")(&c.described, &c.result);
            const heap_account::Totals totals = heap_account::stop();
            vornix::host::add_value_classes(host);
            delete reused;  // when the wrapper asked for no string
            auto *string = static_cast<ZEB_String *>(owned(c.result, ZEB_TYPE_STRING, ZEB_CLASS_STRING));
            seen.value(string != nullptr ? borrowing_text(*string, kClassNameText) : held_text(c.result));
            seen.value(old_fate(totals.released_before_taken(old_text)));
            if (string != nullptr) t.see_release(seen, c.result, {string});
        }};
}

// The wrappers that give a host string: asked once, after the string exists, and the
// string borrows the object's text.
void single_strings(const Context &context, const Session *s, std::vector<Section> &out) {
    using Single = std::tuple<const char *, int, const char *>;
    for (const auto &[name, op, text] : {Single{"zebClassName", ZEB_POSITION_zebClassName, kClassNameText},
                                         Single{"zebMetaClassName", ZEB_POSITION_zebMetaClassName, kMetaName}}) {
        if (!has(context, s, name)) continue;
        const std::string what = std::string("zeb_object_") + name;
        out.push_back({{{what + " asks the object once, after the string exists", seen_text({{op, 1, 0}})},
                        {what + " hands back an owned host string", owning_text(ZEB_TYPE_STRING, ZEB_CLASS_STRING)},
                        {what + ": the string borrows the object's text", borrowed_text(text)},
                        release_row(what, 1)},
                       [what, name = std::string(name), text](const Reflecting &t, RowObserver &seen) {
                           t.checks.step(what);
                           const auto c = t.call(name);
                           seen.value(seen_text(c->described.seen));
                           auto *string = static_cast<ZEB_String *>(
                               Reflecting::see_owned(seen, c->result, ZEB_TYPE_STRING, ZEB_CLASS_STRING));
                           if (string == nullptr) return;
                           seen.value(borrowing_text(*string, text));
                           t.see_release(seen, c->result, {string});
                       }});
    }
    if (has(context, s, "zebClassName"))
        for (const bool owned_before : {true, false}) out.push_back(reused_string(owned_before));
}

std::string words_text(const zeb_u32 *words, std::size_t count) {
    std::string text = "words";
    for (std::size_t i = 0; i < count; ++i) text += " " + std::to_string(words[i]);
    return text;
}

// The elements of a flat array: one row of every word, or one for each string.
ValueRows flat_element_rows(const FlatCase &c, const std::string &what) {
    if (c.class_id == ZEB_CLASS_INT_ARRAY) return {{what + ": every word", words_text(c.words.data(), c.words.size())}};
    ValueRows rows;
    for (std::size_t i = 0; i < c.names.size(); ++i)
        rows.push_back({what + ": element " + std::to_string(i) + " borrows its name", borrowed_text(c.names[i])});
    return rows;
}

// The elements, when the array is allocated as it must be; else their rows are passed over.
void see_flat_elements(const FlatCase &c, RowObserver &seen, ZEB_Object *array) {
    const zeb_u32 n = static_cast<zeb_u32>(c.words.size() + c.names.size());
    const ArrayView v = view(array);
    if (v.elements == nullptr || v.allocated != n) {
        seen.skip(c.class_id == ZEB_CLASS_INT_ARRAY ? 1 : n);
        return;
    }
    if (c.class_id == ZEB_CLASS_INT_ARRAY) {
        seen.value(words_text(static_cast<const zeb_u32 *>(v.elements), n));
        return;
    }
    const auto *strings = static_cast<const ZEB_String *>(v.elements);
    for (zeb_u32 i = 0; i < n; ++i) seen.value(borrowing_text(strings[i], c.names[i]));
}

std::string allocations_text(const std::vector<vornix::host::RecordingHost::Allocation> &made) {
    std::string text = std::to_string(made.size()) + " allocations";
    for (const auto &a : made)
        text += " (" + std::to_string(a.count) + ", " + std::to_string(a.a) + ", " + std::to_string(a.b) + ", " +
                std::to_string(a.c) + ")";
    return text;
}

std::string printed_text(const std::vector<std::string> &printed) {
    std::string text = std::to_string(printed.size()) + " texts printed";
    for (const std::string &p : printed) text += "; \"" + p + "\"";
    return text;
}

// The wrappers that give a flat host array: the count, then the entries once the
// array is allocated; every element.
void flat_arrays(const Context &context, const Session *s, std::vector<Section> &out) {
    for (const FlatCase &c : flat_cases()) {
        if (!has(context, s, c.wrapper)) continue;
        const std::string what = std::string("zeb_object_") + c.wrapper;
        const zeb_u32 n = static_cast<zeb_u32>(c.words.size() + c.names.size());
        ValueRows rows{{what + " asks the count once the array exists, the entries once it is allocated",
                        seen_text({{c.count_op, 1, 0}, {c.entries_op, 1, 1}})},
                       {what + " hands back an owned array of class " + std::to_string(c.class_id),
                        owning_text(ZEB_TYPE_OBJECT, c.class_id)},
                       {what + " allocates (" + std::to_string(n) + ", 0, 0, 0) once",
                        allocations_text({{nullptr, n, 0, 0, 0, true}})}};
        add_rows(rows, in_use_rows(what, n));
        add_rows(rows, flat_element_rows(c, what));
        rows.push_back({what + " prints nothing", printed_text({})});
        rows.push_back(release_row(what, 1));
        out.push_back({std::move(rows), [&c, what](const Reflecting &t, RowObserver &seen) {
                           t.checks.step(what);
                           const auto call = t.call(c.wrapper);
                           seen.value(seen_text(call->described.seen));
                           ZEB_Object *array = Reflecting::see_owned(seen, call->result, ZEB_TYPE_OBJECT, c.class_id);
                           if (array == nullptr) return;
                           seen.value(allocations_text(t.session.host.allocations));
                           see_in_use(seen, array);
                           see_flat_elements(c, seen, array);
                           seen.value(printed_text(t.session.host.printed));
                           t.see_release(seen, call->result, {array});
                       }});
    }
}

// The wrappers that give arrays, with the operation whose count sizes the array.
struct Counted {
    const char *wrapper;
    zeb_u32 class_id;
    int count_op;
};
std::vector<Counted> counted_wrappers() {
    std::vector<Counted> all;
    for (const FlatCase &c : flat_cases()) all.push_back({c.wrapper, c.class_id, c.count_op});
    all.push_back({"zebConstantGetValues", ZEB_CLASS_VALUE_ARRAY, ZEB_POSITION_zebConstantGetNum});
    all.push_back({"zebMethodGetParameterTypes", ZEB_CLASS_VALUE_ARRAY, ZEB_POSITION_zebMethodGetNum});
    all.push_back({"zebMethodGetParameterObjectTypes", ZEB_CLASS_VALUE_ARRAY, ZEB_POSITION_zebMethodGetNum});
    return all;
}

// Counts of every sign and size. 0 asks for no storage. Any other count is passed
// to zebArrayAlloc as it came; a negative one (taken as signed) asks for more than
// 2^31 elements and one past what a host array holds is more than the host grants,
// so each leaves the array empty and owned, and the entries are never asked for.
constexpr zeb_u32 kOddCounts[] = {0, 0xFFFFFFFFu, 0x80000000u, vornix::host::kMaxArrayElements + 1};

void counts(const Context &context, const Session *s, std::vector<Section> &out) {
    for (const zeb_u32 count : kOddCounts)
        for (const Counted &w : counted_wrappers()) {
            if (!has(context, s, w.wrapper)) continue;
            const std::string what = std::string("zeb_object_") + w.wrapper + " with a count of " +
                                     std::to_string(static_cast<zeb_s32>(count));
            using Allocations = std::vector<vornix::host::RecordingHost::Allocation>;
            out.push_back(
                {{{what + " asks the count alone", seen_text({{w.count_op, 1, 0}})},
                  {what + " hands back an owned array of class " + std::to_string(w.class_id),
                   owning_text(ZEB_TYPE_OBJECT, w.class_id)},
                  {what + (count == 0 ? " allocates nothing" : " asks zebArrayAlloc for the count as it came"),
                   allocations_text(count == 0 ? Allocations{} : Allocations{{nullptr, count, 0, 0, 0, true}})},
                  {what + ": the array is empty", "allocated 0, used 0"},
                  {what + " prints nothing", printed_text({})},
                  release_row(what, 1)},
                 [w, what, count](const Reflecting &t, RowObserver &seen) {
                     t.checks.step(what);
                     const auto call = t.call(w.wrapper, with_counts(count));
                     seen.value(seen_text(call->described.seen));
                     ZEB_Object *array = Reflecting::see_owned(seen, call->result, ZEB_TYPE_OBJECT, w.class_id);
                     if (array == nullptr) return;
                     seen.value(allocations_text(t.session.host.allocations));
                     const ArrayView v = view(array);
                     seen.value("allocated " + std::to_string(v.allocated) + ", used " + std::to_string(v.used));
                     seen.value(printed_text(t.session.host.printed));
                     t.see_release(seen, call->result, {array});
                 }});
        }
}

// Every field of a value element as the wrapper left it: the type, aux, each of the
// eight bytes of the value field (as two words, low first) and the owner flag.
std::string record_text(const ZEB_Value &v) {
    zeb_u32 words[2];
    std::memcpy(words, &v.value, sizeof words);
    char text[96];
    std::snprintf(text, sizeof text, "type %u, aux 0x%08X, value 0x%08X 0x%08X, owner_flag %d", v.type, v.aux, words[0],
                  words[1], v.owner_flag);
    return text;
}

// Constants of every sign: each lands in the first four bytes of its element's value
// field; the other four, aux and the rest stay as the host made the element (zeroed
// storage, then initVoid).
Section signed_constant_values() {
    const std::string what = "zeb_object_zebConstantGetValues with constants of every sign";
    const Tables tables = signed_constants();
    ValueRows rows{{what + " hands back an owned value array", owning_text(ZEB_TYPE_OBJECT, ZEB_CLASS_VALUE_ARRAY)}};
    add_rows(rows, in_use_rows(what, tables.constants));
    for (zeb_u32 i = 0; i < tables.constants; ++i) {
        ZEB_Value expected;
        std::memset(static_cast<void *>(&expected), 0, sizeof expected);
        expected.initVoid();
        expected.type = tables.constant_types[i];
        std::memcpy(&expected.value, &tables.constant_items[i], sizeof(zeb_u32));
        char item[16];
        std::snprintf(item, sizeof item, "0x%08X", tables.constant_items[i]);
        rows.push_back({what + ": constant " + std::to_string(i) + " (" +
                            (expected.type == ZEB_TYPE_INT ? "integer " : "float ") + item + "), every byte",
                        record_text(expected)});
    }
    rows.push_back(release_row(what, 1));
    return {std::move(rows), [what, tables](const Reflecting &t, RowObserver &seen) {
                t.checks.step(what);
                const auto call = t.call("zebConstantGetValues", tables);
                ZEB_Object *array = Reflecting::see_owned(seen, call->result, ZEB_TYPE_OBJECT, ZEB_CLASS_VALUE_ARRAY);
                if (array == nullptr) return;
                see_in_use(seen, array);
                const ArrayView v = view(array);
                if (v.allocated != tables.constants || v.elements == nullptr) return;
                const auto *e = static_cast<const ZEB_Value *>(v.elements);
                for (zeb_u32 i = 0; i < tables.constants; ++i) seen.value(record_text(e[i]));
                t.see_release(seen, call->result, {array});
            }};
}

std::string constant_text(const ZEB_Value &v) {
    std::string text = "type " + std::to_string(v.type) + ", ";
    if (v.type == ZEB_TYPE_FLOAT) {
        char number[32];
        std::snprintf(number, sizeof number, "%.9g", static_cast<double>(v.value.float_val));
        text += std::string("float ") + number;
    } else if (v.type == ZEB_TYPE_OBJECT) {
        text += v.value.any == nullptr ? "null" : "an object";
    } else {
        text += "integer " + std::to_string(v.value.int_val);
    }
    return text + ", owner_flag " + std::to_string(v.owner_flag);
}

Section constant_values() {
    const std::string what = "zeb_object_zebConstantGetValues";
    ValueRows rows{{what + " asks the count, then the types and the values",
                    seen_text({{ZEB_POSITION_zebConstantGetNum, 1, 0},
                               {ZEB_POSITION_zebConstantGetTypes, 1, 1},
                               {ZEB_POSITION_zebConstantGetValues, 1, 1}})},
                   {what + " hands back an owned value array", owning_text(ZEB_TYPE_OBJECT, ZEB_CLASS_VALUE_ARRAY)}};
    add_rows(rows, in_use_rows(what, 4));
    ZEB_Value expected[4];
    expected[0].initInt(7);
    expected[1].initFloat(1.5f);
    expected[2].initObject(nullptr, 0);
    expected[3].initInt(-3);
    const char *says[] = {"constant 0 is the integer 7", "constant 1 is the float 1.5",
                          "constant 2, of type 4, is a null object", "constant 3 is -3"};
    for (int i = 0; i < 4; ++i) rows.push_back({what + ": " + says[i], constant_text(expected[i])});
    rows.push_back({what + " prints the unsupported-constant message once",
                    printed_text({"[---] zeb_object_zebConstantGetValues(): constant 2 has ZEB_TYPE_OBJECT(4) (not "
                                  "supported).\n"})});
    rows.push_back(release_row(what, 1));
    return {std::move(rows), [what](const Reflecting &t, RowObserver &seen) {
                t.checks.step(what);
                const auto call = t.call("zebConstantGetValues");
                seen.value(seen_text(call->described.seen));
                ZEB_Object *array = Reflecting::see_owned(seen, call->result, ZEB_TYPE_OBJECT, ZEB_CLASS_VALUE_ARRAY);
                if (array == nullptr) return;
                see_in_use(seen, array);
                const ArrayView v = view(array);
                if (v.allocated == 4 && v.elements != nullptr) {
                    const auto *e = static_cast<const ZEB_Value *>(v.elements);
                    for (int i = 0; i < 4; ++i) seen.value(constant_text(e[i]));
                } else {
                    seen.skip(4);
                }
                seen.value(printed_text(t.session.host.printed));
                t.see_release(seen, call->result, {array});
            }};
}

// The inner arrays of a nested result: method 0 has two parameters, method 1 none
// (its array is never allocated), method 2 one.
std::string view_text(const ArrayView &a) {
    return "allocated " + std::to_string(a.allocated) + ", used " + std::to_string(a.used) +
           (a.elements != nullptr ? ", elements" : ", no elements");
}
ValueRows inner_array_rows(const std::string &what, zeb_u32 inner_class) {
    ValueRows rows = in_use_rows(what + ", method 0", 2);
    add_rows(rows, in_use_rows(what + ", method 2", 1));
    rows.push_back(
        {what + ": a method without parameters has an inner array never allocated", view_text({0, 0, nullptr})});
    if (inner_class == ZEB_CLASS_INT_ARRAY)
        rows.push_back({what + ": the parameter type codes", std::to_string(kResizeTypes[0]) + " " +
                                                                 std::to_string(kResizeTypes[1]) + "; " +
                                                                 std::to_string(kAttachTypes[0])});
    else
        rows.push_back({what + ": the parameter class names are borrowed", borrowed_text(kResizeClasses[0]) + "; " +
                                                                               borrowed_text(kResizeClasses[1]) + "; " +
                                                                               borrowed_text(kAttachClasses[0])});
    return rows;
}
void see_inner_arrays(RowObserver &seen, zeb_u32 inner_class, const std::vector<ZEB_Object *> &inner) {
    see_in_use(seen, inner[0]);
    see_in_use(seen, inner[2]);
    seen.value(view_text(view(inner[1])));
    if (inner_class == ZEB_CLASS_INT_ARRAY) {
        const auto *w0 = static_cast<const ZEB_HostIntArray *>(inner[0])->elements;
        const auto *w2 = static_cast<const ZEB_HostIntArray *>(inner[2])->elements;
        seen.value(w0 == nullptr || w2 == nullptr
                       ? std::string("no elements")
                       : std::to_string(w0[0]) + " " + std::to_string(w0[1]) + "; " + std::to_string(w2[0]));
        return;
    }
    const auto *s0 = static_cast<const ZEB_HostStringArray *>(inner[0])->elements;
    const auto *s2 = static_cast<const ZEB_HostStringArray *>(inner[2])->elements;
    seen.value(s0 == nullptr || s2 == nullptr
                   ? std::string("no elements")
                   : borrowing_text(s0[0], kResizeClasses[0]) + "; " + borrowing_text(s0[1], kResizeClasses[1]) + "; " +
                         borrowing_text(s2[0], kAttachClasses[0]));
}

// The wrappers that give a value array of inner arrays, one per method.
void nested_arrays(const Context &context, const Session *s, std::vector<Section> &out) {
    using Nested = std::tuple<const char *, int, zeb_u32>;
    for (const auto &[name, list_op, inner_class] :
         {Nested{"zebMethodGetParameterTypes", ZEB_POSITION_zebMethodGetParameterTypes, ZEB_CLASS_INT_ARRAY},
          Nested{"zebMethodGetParameterObjectTypes", ZEB_POSITION_zebMethodGetParameterObjectTypes,
                 ZEB_CLASS_STRING_ARRAY}}) {
        if (!has(context, s, name)) continue;
        const std::string what = std::string("zeb_object_") + name;
        ValueRows rows{
            {what + " asks the counts and lists once the value array is allocated",
             seen_text({{ZEB_POSITION_zebMethodGetNum, 1, 0},
                        {ZEB_POSITION_zebMethodGetNumParameters, 1, 1},
                        {list_op, 1, 1}})},
            {what + " hands back an owned value array", owning_text(ZEB_TYPE_OBJECT, ZEB_CLASS_VALUE_ARRAY)}};
        add_rows(rows, in_use_rows(what, 3));
        for (int i = 0; i < 3; ++i)
            rows.push_back({what + ": method " + std::to_string(i) + " has an owned inner array",
                            owning_text(ZEB_TYPE_OBJECT, inner_class)});
        add_rows(rows, inner_array_rows(what, inner_class));
        rows.push_back(release_row(what, 4));
        out.push_back(
            {std::move(rows), [what, name = std::string(name), inner_class](const Reflecting &t, RowObserver &seen) {
                 t.checks.step(what);
                 const auto call = t.call(name);
                 seen.value(seen_text(call->described.seen));
                 ZEB_Object *outer = Reflecting::see_owned(seen, call->result, ZEB_TYPE_OBJECT, ZEB_CLASS_VALUE_ARRAY);
                 if (outer == nullptr) return;
                 see_in_use(seen, outer);
                 const ArrayView v = view(outer);
                 if (v.allocated != 3 || v.elements == nullptr) return;
                 const auto *e = static_cast<const ZEB_Value *>(v.elements);
                 std::vector<ZEB_Object *> inner;
                 for (int i = 0; i < 3; ++i)
                     inner.push_back(Reflecting::see_owned(seen, e[i], ZEB_TYPE_OBJECT, inner_class));
                 if (inner[0] == nullptr || inner[1] == nullptr || inner[2] == nullptr) return;
                 see_inner_arrays(seen, inner_class, inner);
                 // The host lets go of what the elements own.
                 t.see_release(seen, call->result, {outer, inner[0], inner[1], inner[2]});
             }});
    }
}

// On an object of the plug-in's own constructor every count is 0: empty owned arrays,
// and its class name is "null".
const char *const kPlainClassName = "zeb_object_zebClassName on a plain object";
Section plain_object(const Context &context, const Session *s) {
    ValueRows rows;
    std::vector<const FlatCase *> cases;
    for (const FlatCase &c : flat_cases()) {
        if (!has(context, s, c.wrapper)) continue;
        cases.push_back(&c);
        const std::string what = std::string("zeb_object_") + c.wrapper + " on a plain object";
        rows.push_back({what + " hands back an owned array", owning_text(ZEB_TYPE_OBJECT, c.class_id)});
        rows.push_back(
            {what + ": the array is empty and never allocated", "allocated 0, used 0, " + allocations_text({})});
        rows.push_back(release_row(what, 1));
    }
    const bool class_name = has(context, s, "zebClassName");
    if (class_name)
        rows.push_back({std::string(kPlainClassName) + " borrows \"null\"",
                        "chars \"null\", length 5, buffer_size 0, key " + std::to_string(ZEB_STRING_KEY_NONE)});
    return {std::move(rows), [cases, class_name](const Reflecting &t, RowObserver &seen) {
                alignas(ZEB_Object) unsigned char place[sizeof(ZEB_Object)];
                auto *plain = reinterpret_cast<ZEB_Object *>(place);
                t.session.symbol<void(void *)>(kObjectConstructorName)(place);
                for (const FlatCase *c : cases) {
                    t.checks.step(std::string("zeb_object_") + c->wrapper + " on a plain object");
                    ZEB_Value r;
                    r.initVoid();
                    t.session.host.clear_records();
                    t.wrapper(c->wrapper)(plain, &r);
                    ZEB_Object *array = Reflecting::see_owned(seen, r, ZEB_TYPE_OBJECT, c->class_id);
                    if (array == nullptr) {
                        seen.skip(2);
                        continue;
                    }
                    const ArrayView v = view(array);
                    seen.value("allocated " + std::to_string(v.allocated) + ", used " + std::to_string(v.used) + ", " +
                               allocations_text(t.session.host.allocations));
                    t.see_release(seen, r, {array});
                }
                if (class_name) {
                    t.checks.step(kPlainClassName);
                    ZEB_Value r;
                    r.initVoid();
                    t.wrapper("zebClassName")(plain, &r);
                    auto *string = static_cast<ZEB_String *>(owned(r, ZEB_TYPE_STRING, ZEB_CLASS_STRING));
                    seen.value(string != nullptr ? string_text(*string) : held_text(r));
                    r.release();
                }
                plain->~ZEB_Object();
            }};
}

constexpr const char *kNoReflection = "no reflection wrapper is exported (zeb_object_zebClassName, ...)";

// The group's parts, from which wrappers the plug-in's file names (and, in the child,
// the loader finds): null while the parent works out the values.
std::vector<Section> reflection_sections(const Context &context, const Session *s) {
    std::vector<Section> sections;
    single_strings(context, s, sections);
    flat_arrays(context, s, sections);
    if (has(context, s, "zebConstantGetValues")) {
        sections.push_back(constant_values());
        sections.push_back(signed_constant_values());
    }
    nested_arrays(context, s, sections);
    counts(context, s, sections);
    if (exported(context, s, kObjectConstructorName)) sections.push_back(plain_object(context, s));
    return sections;
}

bool any_reflection(const Context &context, const Session *s) {
    return has(context, s, "zebClassName") || has(context, s, "zebConstantGetNames");
}

}  // namespace

std::vector<Observation> expected_reflection(const Context &context) {
    if (!any_reflection(context, nullptr)) return {{kAbsentCheck, kNoReflection}};
    ValueRows values;
    for (const Section &section : reflection_sections(context, nullptr)) add_rows(values, section.rows);
    return values;
}

void check_reflection(const Context &context, Checks &checks) {
    auto session = open_session(context, checks);
    if (!session) return;
    if (!any_reflection(context, session.get())) {
        checks.absent(kNoReflection);
        return;
    }
    const Reflecting t{context, *session, checks};
    for (const Section &section : reflection_sections(context, session.get())) {
        RowObserver seen(checks, section.rows);
        section.observe(t, seen);
    }
}

namespace {

// A wrapper that asks the host for objects, the type of its result, and what it asks
// for when the host refuses nothing: on the described object, the string or array it
// gives; a value array and one inner array per method, of which two have entries
// ("clear" has no parameters); the boxed number a stream read makes.
struct Asking {
    const char *wrapper;
    zeb_u32 result_type;
    bool index;  // takes an s32 index before the result
    zeb_u64 objects;
    std::size_t arrays;
};
const Asking kAsking[] = {
    {"zebClassName", ZEB_TYPE_STRING, false, 1, 0},
    {"zebMetaClassName", ZEB_TYPE_STRING, false, 1, 0},
    {"zebMetaClassMemberGetName", ZEB_TYPE_STRING, true, 1, 0},
    {"zebConstantGetNames", ZEB_TYPE_OBJECT, false, 1, 1},
    {"zebConstantGetTypes", ZEB_TYPE_OBJECT, false, 1, 1},
    {"zebConstantGetValues", ZEB_TYPE_OBJECT, false, 1, 1},
    {"zebMemberGetNames", ZEB_TYPE_OBJECT, false, 1, 1},
    {"zebMemberGetObjectTypes", ZEB_TYPE_OBJECT, false, 1, 1},
    {"zebMemberGetTypes", ZEB_TYPE_OBJECT, false, 1, 1},
    {"zebMemberGetOffsets", ZEB_TYPE_OBJECT, false, 1, 1},
    {"zebMethodGetNames", ZEB_TYPE_OBJECT, false, 1, 1},
    {"zebMethodGetNumParameters", ZEB_TYPE_OBJECT, false, 1, 1},
    {"zebMethodGetReturnTypes", ZEB_TYPE_OBJECT, false, 1, 1},
    {"zebMethodGetReturnObjectTypes", ZEB_TYPE_OBJECT, false, 1, 1},
    {"zebMethodGetAdr", ZEB_TYPE_OBJECT, false, 1, 1},
    {"zebMethodGetParameterTypes", ZEB_TYPE_OBJECT, false, 4, 3},
    {"zebMethodGetParameterObjectTypes", ZEB_TYPE_OBJECT, false, 4, 3},
    {"zebStreamReadF64", ZEB_TYPE_OBJECT, false, 1, 0},
    {"zebStreamReadI64", ZEB_TYPE_OBJECT, false, 1, 0},
};

std::string asked_text(zeb_u64 objects, std::size_t arrays) {
    return std::to_string(objects) + " objects made, " + std::to_string(arrays) + " arrays allocated";
}

// Runs the wrapper once on a described object with a host that refuses the n-th object
// (refuse_object) or array (refuse_array) it is asked for, 0 for none; the result is
// released after. Nothing crashes, every object made goes back once, and the result
// is of its type and owns its object exactly when it has one.
Section refused_run(const Asking &a, const std::string &what, zeb_u64 refuse_object, zeb_u64 refuse_array) {
    const bool stream = std::string(a.wrapper).rfind("zebStream", 0) == 0;
    ValueRows rows;
    if (refuse_object == 0 && refuse_array == 0)
        rows.push_back({what + ": the host is asked for what the rules make", asked_text(a.objects, a.arrays)});
    rows.push_back(
        {what + ": the result has type " + std::to_string(a.result_type), "type " + std::to_string(a.result_type)});
    rows.push_back({what + ": the result owns its object exactly when it has one", kRuleHolds});
    if (refuse_object == 1)
        rows.push_back({what + ": when the first object is refused none is handed back", kRuleHolds});
    if (refuse_object == 1 && !stream)
        rows.push_back({what + ": when the host makes no result the object is not asked", seen_text({})});
    rows.push_back({what + ": every object the host made goes back", "0 not handed back"});
    rows.push_back({what + ": nothing goes back twice or unmade", "0 bad releases"});
    return {std::move(rows), [&a, what, refuse_object, refuse_array, stream](const Reflecting &t, RowObserver &seen) {
                auto &host = t.refusing(what, refuse_object, refuse_array);
                ZEB_Value r;
                r.initVoid();
                Described d(host, Tables{});
                if (a.index)
                    t.wrapper<void (*)(ZEB_Object *, zeb_s32, ZEB_Value *)>(a.wrapper)(&d, 0, &r);
                else
                    t.wrapper(a.wrapper)(&d, &r);
                t.refusing_nothing();
                if (refuse_object == 0 && refuse_array == 0)
                    seen.value(asked_text(host.created, host.allocations.size()));
                seen.value("type " + std::to_string(r.type));
                const bool holds = r.value.object_val != nullptr;
                see_rule(seen, holds == (r.owner_flag == 1), [&] { return value_text(r); });
                if (refuse_object == 1) see_rule(seen, !holds || r.owner_flag == 0, [&] { return value_text(r); });
                if (refuse_object == 1 && !stream) seen.value(seen_text(d.seen));
                if (holds && r.owner_flag == 1) r.release();
                seen.value(std::to_string(host.outstanding()) + " not handed back");
                seen.value(std::to_string(host.bad_releases()) + " bad releases");
            }};
}

std::string first_back(const std::vector<zeb_u32> &classes) {
    return classes.empty() ? std::string("nothing goes back")
                           : "first back: an object of class " + std::to_string(classes.front());
}

// A missing inner array, in the middle: one message, the value array handed back.
Section missing_inner_array(const char *name) {
    const std::string what = std::string("zeb_object_") + name + " without the second inner array";
    ZEB_Value nothing;
    nothing.initObject(nullptr, 0);
    return {{{what + " prints the inner-array message once",
              printed_text({std::string("[---] zeb_object_") + name + ": cannot allocate inner array 1/3.\n"})},
             {what + ": the result holds nothing", value_text(nothing)},
             {what + ": the value array goes back to the host", first_back({ZEB_CLASS_VALUE_ARRAY})},
             {what + ": every object made goes back exactly once", "0 not handed back, 0 bad releases"}},
            [what, name](const Reflecting &t, RowObserver &seen) {
                // The value array, the first inner array, then none.
                auto &host = t.refusing(what, 3, 0);
                ZEB_Value r;
                r.initVoid();
                Described d(host, Tables{});
                t.wrapper(name)(&d, &r);
                t.refusing_nothing();
                seen.value(printed_text(host.printed));
                seen.value(value_text(r));
                seen.value(first_back(host.deleted_classes));
                seen.value(std::to_string(host.outstanding()) + " not handed back, " +
                           std::to_string(host.bad_releases()) + " bad releases");
            }};
}

constexpr const char *kNoAsking = "no wrapper that asks the host for objects is exported";

// Each wrapper runs with a host that refuses nothing, then once for each object and
// each array a correct plug-in asks for, with the host refusing that one: the runs a
// plug-in gets are the same whatever it asks for, and asking for other counts fails
// the first run.
std::vector<Section> refusal_sections(const Context &context, const Session *s) {
    std::vector<Section> sections;
    for (const Asking &a : kAsking) {
        if (!has(context, s, a.wrapper)) continue;
        const std::string name = std::string("zeb_object_") + a.wrapper;
        sections.push_back(refused_run(a, name + " with a host that refuses nothing", 0, 0));
        for (zeb_u64 n = 1; n <= a.objects; ++n)
            sections.push_back(
                refused_run(a, name + " with a host that makes no object the " + std::to_string(n) + ". time", n, 0));
        for (zeb_u64 n = 1; n <= a.arrays; ++n)
            sections.push_back(refused_run(
                a, name + " with a host that allocates no array the " + std::to_string(n) + ". time", 0, n));
    }
    for (const char *name : {"zebMethodGetParameterTypes", "zebMethodGetParameterObjectTypes"})
        if (has(context, s, name)) sections.push_back(missing_inner_array(name));
    return sections;
}

}  // namespace

std::vector<Observation> expected_host_refusals(const Context &context) {
    const std::vector<Section> sections = refusal_sections(context, nullptr);
    if (sections.empty()) return {{kAbsentCheck, kNoAsking}};
    ValueRows values;
    for (const Section &section : sections) add_rows(values, section.rows);
    return values;
}

void check_host_refusals(const Context &context, Checks &checks) {
    auto session = open_session(context, checks);
    if (!session) return;
    const Reflecting t{context, *session, checks};
    const std::vector<Section> sections = refusal_sections(context, session.get());
    for (const Section &section : sections) {
        RowObserver seen(checks, section.rows);
        section.observe(t, seen);
    }
    if (sections.empty()) checks.absent(kNoAsking);
}

}  // namespace vornix::tools::validate
