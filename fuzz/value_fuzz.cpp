// Operation sequences over a few values holding numbers, borrowed objects (live,
// destroyed, of unknown classes) and objects they own, with every conversion and a
// host that refuses object creation where the input says. The host keeps account of
// what it handed out: an owned object must be handed back exactly once, a borrowed
// one never, and a conversion must give the result its table gives.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "host/recording_host.h"
#include "host/values.h"
#include "contract/interface.h"

using vornix::fuzz::Input;
using namespace vornix::host;

namespace {

constexpr int kSlots = 4;

zeb_s32 truncate(zeb_f32 f) {
    if (!(f >= -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
    return static_cast<zeb_s32>(std::trunc(f));
}

bool owns(const ZEB_Value &v) { return v.type >= ZEB_TYPE_OBJECT && v.owner_flag != 0 && v.value.any != nullptr; }

// Objects that the run lends to values; they belong to the run, never to a value.
struct Borrowed {
    HostInteger integer;
    HostFloat real;
    HostString text;
    HostString other_text;
    ZEB_Object plain;    // keeps every default: scans give 0, no text
    ZEB_Object unknown;  // a class id of 256 or more
    ZEB_Object dead;     // a destroyed record (its memory still there)
    std::vector<ZEB_Object *> all() { return {&integer, &real, &text, &other_text, &plain, &unknown, &dead}; }
};

struct Run {
    StrictRecordingHost &host;
    Input in;
    Run(StrictRecordingHost &h, Input input) : host(h), in(input) {}
    Borrowed lent;
    ZEB_Value slot[kSlots];
    zeb_u32 record_copies = 0;          // copy-constructed objects, whose destruction lowers the counter
    std::vector<ZEB_Object *> adopted;  // owned objects the run took back before a non-releasing store

    bool borrowed(const void *p) {
        for (ZEB_Object *o : lent.all())
            if (o == p) return true;
        return false;
    }

    // Before a store that does not release: the run takes the owned object back, as a caller must.
    void adopt(ZEB_Value &v) {
        if (owns(v)) {
            adopted.push_back(v.value.object_val);
            v.owner_flag = 0;
        }
    }

    ZEB_Object *object(bool string_only) {
        const zeb_u32 pick = in.below(string_only ? 4 : 9);
        if (string_only) {
            if (pick == 0) return nullptr;
            if (pick == 1) return &lent.text;
            if (pick == 2) return &lent.other_text;
            return host.zebNewObjectByID(ZEB_CLASS_STRING);
        }
        switch (pick) {
        case 0: return nullptr;
        case 1: return &lent.integer;
        case 2: return &lent.real;
        case 3: return &lent.text;
        case 4: return &lent.plain;
        case 5: return &lent.unknown;
        case 6: return &lent.dead;
        default: {
            static const zeb_u32 classes[] = {ZEB_CLASS_INTEGER, ZEB_CLASS_FLOAT, ZEB_CLASS_STRING,
                                              ZEB_CLASS_STRING_FROM_INT, 99};
            return host.zebNewObjectByID(classes[in.below(5)]);
        }
        }
    }

    // The owner flag of a store: only objects the host just made may be owned.
    zeb_s32 flag_for(const ZEB_Object *o) { return o != nullptr && !borrowed(o) ? 1 : 0; }

    void typecast(ZEB_Value &v);
    void step();
    void check();
};

void Run::typecast(ZEB_Value &v) {
    const zeb_u32 target = in.below(6) == 0 ? in.u32() : in.below(8);
    const ZEB_Value b = v;
    ZEB_Object *const held = (b.type == ZEB_TYPE_OBJECT || b.type == ZEB_TYPE_STRING) ? b.value.object_val : nullptr;
    const bool owned = owns(b);
    // What the scans give, asked beforehand (the host's scans change nothing).
    zeb_s32 scanned_i = 0;
    zeb_f32 scanned_f = 0.0f;
    if (held != nullptr) {
        held->zebScanI(&scanned_i);
        held->zebScanF32(&scanned_f);
    }
    // The text a live non-string object gives, also asked beforehand: the conversion may release it.
    std::string object_text;
    bool has_text = false;
    const bool held_alive = held != nullptr && held->validation_tag == ZEB_TAG_ALIVE;
    const zeb_u32 held_class = held != nullptr ? held->class_id : 0;
    if (held_alive) {
        ZEB_String expected;
        if (held->zebToString(&expected) && expected.chars != nullptr) {
            object_text = expected.chars;
            has_text = true;
        }
    }
    const zeb_u64 created = host.created;
    v.typecast(target);
    const bool made = host.created != created;
    bool released = false;
    switch (target) {
    case ZEB_TYPE_INT: {
        if (b.type == ZEB_TYPE_INT) {
            VORNIX_CHECK(std::memcmp(&v, &b, sizeof v) == 0);
            break;
        }
        zeb_s32 want = 0;
        if (b.type == ZEB_TYPE_FLOAT) want = truncate(b.value.float_val);
        if (b.type == ZEB_TYPE_OBJECT && held != nullptr) want = scanned_i, released = owned;
        if (b.type == ZEB_TYPE_STRING && held != nullptr) want = truncate(scanned_f), released = owned;
        VORNIX_CHECK(v.type == ZEB_TYPE_INT && v.owner_flag == 0 && v.value.int_val == want, v.value.int_val, want);
        break;
    }
    case ZEB_TYPE_FLOAT: {
        if (b.type == ZEB_TYPE_FLOAT) {
            VORNIX_CHECK(std::memcmp(&v, &b, sizeof v) == 0);
            break;
        }
        zeb_f32 want = 0.0f;
        if (b.type == ZEB_TYPE_INT) want = static_cast<zeb_f32>(b.value.int_val);
        if (b.type == ZEB_TYPE_OBJECT || b.type == ZEB_TYPE_STRING) want = scanned_f, released = owned;
        VORNIX_CHECK(v.type == ZEB_TYPE_FLOAT && v.owner_flag == 0);
        VORNIX_CHECK(std::memcmp(&v.value.float_val, &want, 4) == 0 ||
                     (std::isnan(want) && std::isnan(v.value.float_val)));
        break;
    }
    case ZEB_TYPE_OBJECT:
        if (b.type == ZEB_TYPE_OBJECT || b.type == ZEB_TYPE_STRING) {
            VORNIX_CHECK(std::memcmp(&v, &b, sizeof v) == 0);
        } else if (b.type == ZEB_TYPE_INT || b.type == ZEB_TYPE_FLOAT) {
            VORNIX_CHECK(v.type == ZEB_TYPE_OBJECT);
            if (made) {
                VORNIX_CHECK(v.owner_flag == 1 && v.value.object_val != nullptr);
                ZEB_Object *box = v.value.object_val;
                VORNIX_CHECK(box->class_id == (b.type == ZEB_TYPE_INT ? ZEB_CLASS_INTEGER : ZEB_CLASS_FLOAT));
                VORNIX_CHECK(std::memcmp(reinterpret_cast<char *>(box) + 24, &b.value, 4) == 0);
            } else {
                VORNIX_CHECK(v.value.object_val == nullptr && v.owner_flag == 0);
            }
        } else {
            VORNIX_CHECK(v.type == ZEB_TYPE_OBJECT && v.value.any == nullptr && v.owner_flag == 0);
        }
        break;
    case ZEB_TYPE_STRING: {
        if (b.type == ZEB_TYPE_STRING || (b.type == ZEB_TYPE_OBJECT && held_alive && held_class == ZEB_CLASS_STRING)) {
            VORNIX_CHECK(std::memcmp(&v, &b, sizeof v) == 0);
            break;
        }
        VORNIX_CHECK(v.type == ZEB_TYPE_STRING);
        if (!made) {
            VORNIX_CHECK(v.value.any == nullptr && v.owner_flag == 0);
        } else {
            VORNIX_CHECK(v.owner_flag == 1 && v.value.string_val != nullptr);
        }
        const ZEB_String *s = v.value.string_val;
        char want[64] = "";
        if (b.type == ZEB_TYPE_INT) std::snprintf(want, sizeof want, "%i", b.value.int_val);
        if (b.type == ZEB_TYPE_FLOAT) std::snprintf(want, sizeof want, "%g", double(b.value.float_val));
        if (b.type == ZEB_TYPE_OBJECT && held_alive) {
            released = owned;
            if (s != nullptr && has_text) VORNIX_CHECK(s->chars != nullptr && object_text == s->chars);
        }
        if (s != nullptr && (b.type == ZEB_TYPE_INT || b.type == ZEB_TYPE_FLOAT))
            VORNIX_CHECK(s->chars != nullptr && std::strcmp(s->chars, want) == 0);
        break;
    }
    default:
        VORNIX_CHECK(v.type == ZEB_TYPE_VOID && v.value.any == nullptr && v.owner_flag == 0);
        released = owned;
        break;
    }
    if (owned) VORNIX_CHECK(host.is_outstanding(held) == !released, long(released));
}

void Run::step() {
    const int i = in.below(kSlots);
    ZEB_Value &v = slot[i];
    ZEB_Value &w = slot[(i + 1 + in.below(kSlots - 1)) % kSlots];  // another slot
    const zeb_u32 op = in.below(21);
    switch (op) {
    case 0:
        adopt(v);
        v.initVoid();
        break;
    case 1:
        adopt(v);
        v.initInt(static_cast<zeb_s32>(in.u32()));
        break;
    case 2:
        adopt(v);
        v.initFloat(in.f32());
        break;
    case 3: {
        adopt(v);
        ZEB_Object *o = object(false);
        v.initObject(o, flag_for(o));
        break;
    }
    case 4: {
        adopt(v);
        ZEB_Object *o = object(true);
        v.initString(static_cast<ZEB_String *>(o), flag_for(o));
        break;
    }
    case 5:
        v.initNull();
        VORNIX_CHECK(v.type == ZEB_TYPE_OBJECT && v.value.any == nullptr && v.owner_flag == 0);
        break;
    case 6:
        adopt(v);
        v.initEmptyString();
        VORNIX_CHECK(v.type == ZEB_TYPE_STRING);
        break;
    case 7: {
        // The source string stays the run's; a new string made from it may be missing.
        ZEB_Object *source = in.flag() ? static_cast<ZEB_Object *>(&lent.text) : &lent.other_text;
        v.initNewString(static_cast<ZEB_String *>(source));
        VORNIX_CHECK(v.type == ZEB_TYPE_STRING);
        if (v.value.string_val != nullptr) {
            const ZEB_String *s = v.value.string_val;
            const ZEB_String *src = static_cast<ZEB_String *>(source);
            VORNIX_CHECK(v.owner_flag == 1 && s != src);
            if (s->chars != nullptr && src->chars != nullptr) VORNIX_CHECK(std::strcmp(s->chars, src->chars) == 0);
        }
        break;
    }
    case 8: v.safeInitInt(static_cast<zeb_s32>(in.u32())); break;
    case 9: v.safeInitFloat(in.f32()); break;
    case 10: {
        ZEB_Object *o = object(false);
        v.safeInitObject(o, flag_for(o));
        break;
    }
    case 11: {
        ZEB_Object *o = object(true);
        v.safeInitString(static_cast<ZEB_String *>(o), flag_for(o));
        break;
    }
    case 12:
        adopt(v);
        v.copyRef(&w);
        VORNIX_CHECK(v.owner_flag == 0 && v.type == w.type && v.value.any == w.value.any);
        break;
    case 13:
        v.unset();
        VORNIX_CHECK(v.type == ZEB_TYPE_VOID && v.value.any == nullptr && v.owner_flag == 0);
        break;
    case 14: {  // unsetFast, then the record is discarded as it is meant to be
        ZEB_Object *held = owns(v) ? v.value.object_val : nullptr;
        const ZEB_Value b = v;
        v.unsetFast();
        VORNIX_CHECK(std::memcmp(&v, &b, sizeof v) == 0);
        if (held != nullptr) VORNIX_CHECK(!host.is_outstanding(held));
        v.initVoid();
        break;
    }
    case 15: {  // the moving assignment
        adopt(v);
        const ZEB_Value b = w;
        v = &w;
        VORNIX_CHECK(v.type == b.type && v.value.any == b.value.any && v.owner_flag == b.owner_flag &&
                     w.owner_flag == 0);
        break;
    }
    case 16: {                   // the plain copy; the run then gives the ownership to the copy alone
        if (in.below(4) == 0) {  // onto itself: nothing changes
            const ZEB_Value b = v;
            const ZEB_Value &same = v;
            v = same;
            VORNIX_CHECK(std::memcmp(&v, &b, sizeof v) == 0);
            break;
        }
        adopt(v);
        v = w;
        VORNIX_CHECK(std::memcmp(&v, &w, sizeof v) == 0);
        w.owner_flag = 0;
        break;
    }
    case 17:
    case 18: typecast(v); break;
    case 19:
        switch (in.below(4)) {
        case 0: host.refuse_creation(in.below(4)); break;
        case 1: host.refuse_class(in.below(40), in.flag()); break;
        default: break;
        }
        break;
    default: {  // a value object holding the value: neither copy nor destruction releases anything
        const std::size_t outstanding = host.outstanding();
        {
            ZEB_ValueObject holder;
            holder.value = v;
            ZEB_ValueObject copy(holder);  // not counted as constructed; its destruction is
            ++record_copies;
            VORNIX_CHECK(std::memcmp(&copy.value, &v, sizeof v) == 0);
            if (in.flag()) {  // assigned, and moved, onto value objects that already hold another value
                ZEB_ValueObject assigned, moved;
                assigned.value = w;
                moved.value = w;
                assigned = holder;
                moved = static_cast<ZEB_ValueObject &&>(copy);
                VORNIX_CHECK(std::memcmp(&assigned.value, &v, sizeof v) == 0 &&
                             std::memcmp(&moved.value, &v, sizeof v) == 0);
            }
        }
        VORNIX_CHECK(host.outstanding() == outstanding);
        break;
    }
    }
    check();
}

// Owned objects are the host's outstanding ones, each owned once; a reference to an
// object that has gone is dropped, as its holder would.
void Run::check() {
    for (int i = 0; i < kSlots; ++i) {
        ZEB_Value &v = slot[i];
        if (v.type < ZEB_TYPE_OBJECT || v.value.any == nullptr) continue;
        if (owns(v)) {
            VORNIX_CHECK(host.is_outstanding(v.value.object_val), i);
            for (int j = 0; j < i; ++j) VORNIX_CHECK(!(owns(slot[j]) && slot[j].value.any == v.value.any), i, j);
        } else if (!borrowed(v.value.any) && !host.is_outstanding(v.value.object_val)) {
            bool kept = false;
            for (ZEB_Object *a : adopted) kept = kept || a == v.value.object_val;
            if (!kept) v.initVoid();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static StrictRecordingHost *host = [] {
        auto *h = new StrictRecordingHost;
        h->set_compatible(ZEB_CLASS_STRING_FROM_INT, ZEB_CLASS_STRING);
        return h;
    }();
    host->clear_records();
    host->reset_account();
    host->refuse_creation(0);
    for (zeb_u32 c = 0; c < 40; ++c) host->refuse_class(c, false);
    const zeb_u32 counter = ZEB_Object::object_counter;
    zeb_u32 record_copies = 0;
    {
        Run run{*host, Input(data, size)};
        run.lent.integer.class_id = ZEB_CLASS_INTEGER;
        run.lent.integer.value = static_cast<zeb_s32>(run.in.u32());
        run.lent.real.class_id = ZEB_CLASS_FLOAT;
        run.lent.real.value = run.in.f32();
        run.lent.text.copy("  -42.5e1 tail");
        run.lent.other_text.copy("nan");
        run.lent.plain.class_id = 99;
        run.lent.unknown.class_id = 256 + run.in.u8();
        run.lent.dead.class_id = ZEB_CLASS_INTEGER;
        run.lent.dead.validation_tag = ZEB_TAG_DESTROYED;
        for (int steps = 0; run.in.more() && steps < 300; ++steps) run.step();
        host->refuse_creation(0);
        for (ZEB_Value &v : run.slot) v.unset();
        for (ZEB_Object *o : run.adopted)
            if (host->is_outstanding(o)) host->zebDeleteObject(o);
        run.lent.dead.validation_tag = ZEB_TAG_ALIVE;
        record_copies = run.record_copies;
    }
    VORNIX_CHECK(host->bad_releases() == 0, long(host->bad_releases()));
    VORNIX_CHECK(host->outstanding() == 0, long(host->outstanding()));
    VORNIX_CHECK(ZEB_Object::object_counter == counter - record_copies, long(ZEB_Object::object_counter),
                 long(counter));
    return 0;
}
