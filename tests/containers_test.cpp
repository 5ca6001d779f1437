// List and tree nodes, lists, events, stream bases, byte buffers, boxed numbers and
// iterators: their layouts, copies, owning destruction (long chains included) and
// the kit's classes of these kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "host/containers.h"
#include "host/recording_host.h"
#include "host/values.h"

using vornix::host::HostBuffer;
using vornix::host::HostDouble;
using vornix::host::HostLong;
using vornix::host::HostString;
using vornix::host::Plugin;
using vornix::host::RecordingHost;

namespace {

// Tests read this before a step and compare relative to it, never to an absolute number: other
// objects may be alive, and copies made by earlier tests shift it without being counted in. The
// arithmetic is unsigned, so a difference such as before - 3 holds even if the counter wraps.
zeb_u32 counter() { return ZEB_Object::object_counter; }

// Subtracts addresses inside a live object, because offsetof is only guaranteed for
// standard-layout types and these have virtual functions. The field must belong to the same object
// and is taken by reference; a copy would give a meaningless distance.
template <class T, class F>
std::size_t offset_in(const T &object, const F &field) {
    return reinterpret_cast<const unsigned char *>(&field) - reinterpret_cast<const unsigned char *>(&object);
}

// A host that records what it is handed but keeps it: the test destroys it later.
// It shows what one destructor hands over, apart from what those objects hand over.
class KeepingHost : public RecordingHost {
public:
    // Nothing is destroyed here, so the counter falls only by what the running destructor destroys
    // itself, and the handed-over objects can still be inspected. The test must delete each of
    // them afterwards.
    void zebDeleteObject(ZEB_Object *object) override { deleted.push_back(object); }
};

// GoogleTest builds a new fixture for each TEST_F, so each test starts with its own host and an
// empty deleted list.
class ContainersTest : public ::testing::Test {
protected:
    // Nodes are deleted without naming a host, yet what they own arrives in this one's deleted
    // list. Unlike KeepingHost, it also destroys what it is handed, which is why the counter falls
    // for those objects too.
    RecordingHost host;

    // The caller owns the string: it either deletes it or puts it into a value whose owner hands
    // it over.
    HostString *host_string(const char *text) {
        auto *s = static_cast<HostString *>(host.zebNewObjectByID(ZEB_CLASS_STRING));
        s->copy(text);
        return s;
    }
    ZEB_Object *host_integer(zeb_s32 n) {
        auto *box = static_cast<ZEB_Integer *>(host.zebNewObjectByID(ZEB_CLASS_INTEGER));
        box->value = n;
        return box;
    }
};

// ---------------------------------------------------------------- layout

TEST(ContainersLayout, FieldsSitWhereTheHostReadsThem) {
    ZEB_ListNode list_node;
    ZEB_TreeNode tree_node;
    ZEB_Event event;
    ZEB_StreamBase stream;
    ZEB_Buffer buffer;
    ZEB_Iterator iterator;
    // The expected numbers are written out as literals, so that a changed declaration cannot shift
    // both sides of the comparison at once.
    struct Row {
        const char *field;
        std::size_t offset, expected;
    };
    // The rows also check each other. A list node's value starts at 24 and next at 48, so the
    // value takes 24 bytes; a tree node's texts start at 72 and 128, 56 bytes each, and the second
    // ends at 184, the node's full size.
    const Row rows[] = {
        {"ListNode::value", offset_in(list_node, list_node.value), 24},
        {"ListNode::next", offset_in(list_node, list_node.next), 48},
        {"ListNode::prev", offset_in(list_node, list_node.prev), 56},
        {"TreeNode::value", offset_in(tree_node, tree_node.value), 24},
        {"TreeNode::first_link", offset_in(tree_node, tree_node.first_link), 48},
        {"TreeNode::second_link", offset_in(tree_node, tree_node.second_link), 56},
        {"TreeNode::parent", offset_in(tree_node, tree_node.parent), 64},
        {"TreeNode::first_text", offset_in(tree_node, tree_node.first_text), 72},
        {"TreeNode::second_text", offset_in(tree_node, tree_node.second_text), 128},
        {"Event::value", offset_in(event, event.value), 24},
        {"Event::event_word1", offset_in(event, event.event_word1), 48},
        {"Event::event_word2", offset_in(event, event.event_word2), 52},
        {"StreamBase::stream_word", offset_in(stream, stream.stream_word), 24},
        // This ABI puts the buffer's first field into the stream base's tail padding.
        {"Buffer::size", offset_in(buffer, buffer.size), 28},
        {"Buffer::buffer_word1", offset_in(buffer, buffer.buffer_word1), 32},
        {"Buffer::buffer", offset_in(buffer, buffer.buffer), 40},
        {"Buffer::buffer_word2", offset_in(buffer, buffer.buffer_word2), 48},
        {"Iterator::iterator_word", offset_in(iterator, iterator.iterator_word), 8},
    };
    for (const Row &row : rows) EXPECT_EQ(row.offset, row.expected) << row.field;
    // The stream base must start at the buffer's own address, so that converting between the two
    // pointer types never moves the pointer.
    EXPECT_EQ(static_cast<void *>(static_cast<ZEB_StreamBase *>(&buffer)), static_cast<void *>(&buffer));
    // A field added at the end of a class would leave all the offsets above as they were; only the
    // sizes show it.
    EXPECT_EQ(sizeof(ZEB_ListNode), 64u);
    EXPECT_EQ(sizeof(ZEB_TreeNode), 184u);
    EXPECT_EQ(sizeof(ZEB_List), 40u);
    EXPECT_EQ(sizeof(ZEB_Event), 56u);
    // The one field ends at byte 28, so bytes 28 to 31 are the tail padding into which the
    // buffer's size goes.
    EXPECT_EQ(sizeof(ZEB_StreamBase), 32u);
    EXPECT_EQ(sizeof(ZEB_Buffer), 56u);
    EXPECT_EQ(sizeof(ZEB_Iterator), 16u);
    // An iterator is a table pointer and one word, 16 bytes in all. It has no class id, tag or
    // pool handle, so code that handles objects must not be given one.
    static_assert(!std::is_base_of_v<ZEB_Object, ZEB_Iterator>);
    static_assert(std::is_polymorphic_v<ZEB_Iterator>);
}

TEST(ContainersLayout, EveryBoxedNumberKeepsItsValueRightAfterTheObjectBase) {
    struct Row {
        const char *name;
        std::size_t size, offset, value_bytes;
    };
    std::vector<Row> rows;
// Each expansion is a block of its own, so the name box can be reused for every type in the list.
#define ZEB_ROW(Name, Type)                                                             \
    {                                                                                   \
        Name box;                                                                       \
        rows.push_back({#Name, sizeof(Name), offset_in(box, box.value), sizeof(Type)}); \
    }
    ZEB_BOXED_NUMBERS(ZEB_ROW)
#undef ZEB_ROW
    ASSERT_EQ(rows.size(), 11u);
    // Value widths in the order in which ZEB_BOXED_NUMBERS lists the types. The assertion on the
    // row count guards this array: with a twelfth type the loop would read past its end.
    const std::size_t widths[] = {4, 1, 2, 4, 8, 1, 2, 4, 8, 4, 8};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A one-byte and an eight-byte value give the same size: 24 bytes of base plus the value,
        // rounded up to the alignment of 8, is 32 either way.
        EXPECT_EQ(rows[i].size, 32u) << rows[i].name;
        EXPECT_EQ(rows[i].offset, 24u) << rows[i].name;
        EXPECT_EQ(rows[i].value_bytes, widths[i]) << rows[i].name;
    }
    // Widths cannot tell a signed type from an unsigned one of the same size, so signedness is
    // checked apart.
    static_assert(std::is_signed_v<decltype(ZEB_Byte::value)> && std::is_signed_v<decltype(ZEB_Short::value)> &&
                  std::is_signed_v<decltype(ZEB_Long::value)>);
    static_assert(std::is_unsigned_v<decltype(ZEB_UnsignedByte::value)> &&
                  std::is_unsigned_v<decltype(ZEB_UnsignedLong::value)>);
    // A float is as wide as a four-byte integer and a double as an eight-byte one; only the exact
    // type tells them apart.
    static_assert(std::is_same_v<decltype(ZEB_Float::value), zeb_f32> &&
                  std::is_same_v<decltype(ZEB_Double::value), zeb_f64>);
}

// Assigning through the base must not copy the base's tail padding, where the
// buffer keeps its size.
TEST(ContainersLayout, AssigningABufferThroughItsStreamBaseKeepsItsSize) {
    ZEB_Buffer target;
    target.size = 256;
    ZEB_Buffer source;
    source.stream_word = 5;
    source.size = 7;
    // The base's own field takes bytes 24 to 27 and the buffer's size bytes 28 to 31. Copying all
    // 32 bytes of the base would therefore turn the target's 256 into the source's 7.
    static_cast<ZEB_StreamBase &>(target) = static_cast<const ZEB_StreamBase &>(source);
    EXPECT_EQ(target.stream_word, 5u);
    EXPECT_EQ(target.size, 256u);
    // Move assignment is an operator of its own and needs the same care, so it is checked
    // separately on the same target.
    static_cast<ZEB_StreamBase &>(target) = std::move(static_cast<ZEB_StreamBase &>(source));
    EXPECT_EQ(target.size, 256u);
}

// ---------------------------------------------------------------- construction

TEST(ContainersConstruction, DefaultsAndCounting) {
    // Each block below builds its objects in a scope of its own, so that their destructors have
    // run and the counter is back at this number before the next block counts.
    const zeb_u32 before = counter();
    {
        ZEB_ListNode node;
        EXPECT_EQ(counter(), before + 1);
        EXPECT_EQ(node.class_id, ZEB_CLASS_LIST_NODE);
        EXPECT_EQ(node.validation_tag, ZEB_TAG_ALIVE);
        EXPECT_EQ(node.pool_handle[0], 0u);
        EXPECT_EQ(node.value.type, ZEB_TYPE_VOID);
        EXPECT_EQ(node.next, nullptr);
        EXPECT_EQ(node.prev, nullptr);
    }
    EXPECT_EQ(counter(), before);
    {
        ZEB_TreeNode node;
        EXPECT_EQ(counter(), before + 3);  // the node and its two strings
        EXPECT_EQ(node.class_id, ZEB_CLASS_TREE_NODE);
        EXPECT_EQ(node.value.type, ZEB_TYPE_VOID);
        EXPECT_EQ(node.value.owner_flag, 0);
        EXPECT_EQ(node.value.value.int_val, 0);
        EXPECT_EQ(node.first_link, nullptr);
        EXPECT_EQ(node.second_link, nullptr);
        for (const ZEB_String *s : {&node.first_text, &node.second_text}) {
            EXPECT_EQ(s->class_id, ZEB_CLASS_STRING);
            EXPECT_EQ(s->validation_tag, ZEB_TAG_ALIVE);
            EXPECT_EQ(s->chars, nullptr);
        }
    }
    EXPECT_EQ(counter(), before);
    {
        ZEB_Event event;
        EXPECT_EQ(counter(), before + 1);
        EXPECT_EQ(event.class_id, ZEB_CLASS_EVENT);
        EXPECT_EQ(event.value.type, ZEB_TYPE_VOID);
    }
    {
        ZEB_StreamBase stream;
        ZEB_Buffer buffer;
        ZEB_Long box;
        // Three objects, three counts: the buffer counts once, although it is built on top of a
        // stream base.
        EXPECT_EQ(counter(), before + 3);
        for (const ZEB_Object *o : {static_cast<const ZEB_Object *>(&stream), static_cast<const ZEB_Object *>(&buffer),
                                    static_cast<const ZEB_Object *>(&box)}) {
            EXPECT_EQ(o->validation_tag, ZEB_TAG_ALIVE);
            EXPECT_EQ(o->pool_handle[0], 0u);
        }
    }
    {
        ZEB_Iterator iterator;
        auto *on_heap = new ZEB_Iterator;
        EXPECT_EQ(counter(), before);  // no object base: not counted
        delete on_heap;
    }
    EXPECT_EQ(counter(), before);
}

// Only the host makes lists: the default constructor is private, and a host
// reaches it through the plug-in's exported name.
TEST(ContainersConstruction, AListIsBuiltThroughThePluginsExportedConstructor) {
    // Were the default constructor to become public, plain code could make lists and this line
    // would stop compiling. Copying and moving stay open to everyone, which the second half of the
    // test uses.
    static_assert(!std::is_default_constructible_v<ZEB_List>);
    static_assert(std::is_copy_constructible_v<ZEB_List> && std::is_move_constructible_v<ZEB_List>);
    Plugin plugin(VORNIX_PLUGIN_PATH);
    ASSERT_TRUE(plugin.loaded()) << plugin.error();
    // The name is the mangled complete-object constructor without arguments. In this ABI such a
    // constructor receives the object's address as its only argument, so it can be called as a
    // function taking one pointer.
    auto construct = reinterpret_cast<void (*)(void *)>(plugin.symbol("_ZN8ZEB_ListC1Ev"));
    // The plug-in counts in a variable of its own. A list built by its constructor shows up here,
    // while objects the test builds itself show up in counter().
    auto *plugin_counter = static_cast<zeb_u32 *>(plugin.symbol("_ZN10ZEB_Object14object_counterE"));
    ASSERT_NE(construct, nullptr);
    ASSERT_NE(plugin_counter, nullptr);

    // The constructor builds in place and allocates nothing, so it needs raw storage of the right
    // size and alignment.
    alignas(ZEB_List) unsigned char storage[sizeof(ZEB_List)];
    const zeb_u32 plugin_before = *plugin_counter;
    construct(storage);
    // The bytes were declared as an array of characters; launder yields a pointer to the list
    // object that now lives in them.
    auto *list = std::launder(reinterpret_cast<ZEB_List *>(storage));
    EXPECT_EQ(*plugin_counter, plugin_before + 1);
    EXPECT_EQ(list->head, nullptr);
    EXPECT_EQ(list->tail, nullptr);
    EXPECT_EQ(list->validation_tag, ZEB_TAG_ALIVE);

    // Both nodes live on the stack, so a list that deleted its ends would destroy objects that
    // were never allocated.
    ZEB_ListNode a, b;
    list->head = &a;
    list->tail = &b;
    // A made-up id shows that the copies take the source's id and do not set one of their own.
    list->class_id = 0x51;
    const zeb_u32 before = counter();
    ZEB_List copy(*list);
    ZEB_List moved(std::move(copy));
    EXPECT_EQ(counter(), before);
    // The list that was moved from is checked as well: moving copies the fields and leaves the
    // source as it was.
    for (const ZEB_List *l : {&copy, &moved}) {
        EXPECT_EQ(l->head, &a);
        EXPECT_EQ(l->tail, &b);
        EXPECT_EQ(l->class_id, 0x51u);
    }
    // The storage is an array, so the destructor has to be called by hand. The call is virtual and
    // the plug-in's constructor set the table pointer, so it is the plug-in's counter that goes
    // down.
    list->~ZEB_List();  // the plug-in's destructor, through the plug-in's table
    EXPECT_EQ(*plugin_counter, plugin_before);
    EXPECT_EQ(list->validation_tag, ZEB_TAG_DESTROYED);
    EXPECT_EQ(moved.head, &a);  // a list leaves its ends alone
}

// ---------------------------------------------------------------- copies

// Source filled by fill, copied four ways (copy and move construction, copy and
// move assignment onto a fresh object); same() compares the class's own fields.
// disarm clears owned links of a node before it is destroyed.
template <class T>
void expect_copies_carry_every_field(
    const char *name, const std::function<void(T &)> &fill, const std::function<void(const T &, const T &)> &same,
    const std::function<void(T &)> &disarm = [](T &) {}) {
    // Adds the class name to each failure message; without it, the shared checks below would not
    // tell which class failed.
    SCOPED_TRACE(name);
    T source;
    fill(source);
    // The base fields are set after fill, with values that no constructor would give, so a copy
    // that set them anew would be noticed.
    source.class_id = 0x4242;
    source.pool_handle[0] = 7;
    source.pool_handle[1] = 0xABCD;
    auto base_same = [&](const T &copy) {
        EXPECT_EQ(copy.class_id, 0x4242u);
        EXPECT_EQ(copy.validation_tag, ZEB_TAG_ALIVE);
        EXPECT_EQ(copy.pool_handle[0], 7u);
        EXPECT_EQ(copy.pool_handle[1], 0xABCDu);
        same(copy, source);
    };
    {
        const zeb_u32 before = counter();
        T copy(source);
        T moved(std::move(copy));
        // Two more objects exist and the counter has not moved: neither copy nor move construction
        // counts.
        EXPECT_EQ(counter(), before);
        base_same(copy);
        base_same(moved);
        // The copies hold the same owned pointers as the source. Left in place, each destructor
        // would hand the same object over again. The default disarm does nothing and suits only
        // classes that hand nothing over.
        disarm(copy);
        disarm(moved);
    }
    {
        T target, moved_into;
        // Read again rather than reused: the two copies above were not counted in, but were
        // destroyed like other objects. Both targets exist already, so only the assignments lie
        // between the two readings.
        const zeb_u32 before = counter();
        target = source;
        moved_into = std::move(target);
        EXPECT_EQ(counter(), before);
        base_same(target);
        base_same(moved_into);
        disarm(target);
        disarm(moved_into);
    }
    // The source comes last, because same() compares the copies with its fields.
    disarm(source);
}

// Comparing the raw bytes also covers aux and reserved, which a comparison of type and pointer
// alone would miss.
void expect_same_value(const ZEB_Value &a, const ZEB_Value &b) { EXPECT_EQ(std::memcmp(&a, &b, sizeof(ZEB_Value)), 0); }

TEST_F(ContainersTest, CopiesCarryEveryFieldAndLeaveTheCounter) {
    // These stand on the stack and serve only as recognisable addresses. The disarm function must
    // clear next before a node is destroyed, or a stack object would be handed over for deletion.
    ZEB_ListNode other_a, other_b;
    ZEB_Object *payload = host_integer(3);
    // The value claims ownership, so every copy claims the same payload. The test is its real
    // owner and deletes it at the end.
    auto fill_value = [&](ZEB_Value &v) {
        v.type = ZEB_TYPE_OBJECT;
        v.aux = 0xA11A;
        v.value.object_val = payload;
        v.owner_flag = 1;
        v.reserved = 0x5EED;
    };
    expect_copies_carry_every_field<ZEB_ListNode>(
        "ZEB_ListNode",
        [&](ZEB_ListNode &n) {
            fill_value(n.value);
            n.next = &other_a;
            n.prev = &other_b;
        },
        [](const ZEB_ListNode &c, const ZEB_ListNode &s) {
            expect_same_value(c.value, s.value);
            EXPECT_EQ(c.next, s.next);
            EXPECT_EQ(c.prev, s.prev);
        },
        [](ZEB_ListNode &n) {
            // Only next and the value are cleared; prev may keep its pointer, as a node does not
            // own it.
            n.next = nullptr;
            n.value.initVoid();
        });

    ZEB_TreeNode tree_a, tree_b, tree_c;
    expect_copies_carry_every_field<ZEB_TreeNode>(
        "ZEB_TreeNode",
        [&](ZEB_TreeNode &n) {
            fill_value(n.value);
            n.first_link = &tree_a;
            n.second_link = &tree_b;
            n.parent = &tree_c;
            // The source's strings own their characters, which lets the comparison below tell an
            // owning string from one that merely points at the same text.
            n.first_text.copy("first");
            n.second_text.copy("second");
        },
        [](const ZEB_TreeNode &c, const ZEB_TreeNode &s) {
            expect_same_value(c.value, s.value);
            EXPECT_EQ(c.first_link, s.first_link);
            EXPECT_EQ(c.second_link, s.second_link);
            EXPECT_EQ(c.parent, s.parent);
            // Record copies: the same characters, owned by the source alone.
            EXPECT_EQ(c.first_text.chars, s.first_text.chars);
            EXPECT_EQ(c.second_text.chars, s.second_text.chars);
            // Five letters and the terminating zero: length counts the terminator.
            EXPECT_EQ(c.first_text.length, 6u);
            EXPECT_EQ(c.first_text.buffer_flags & ZEB_STRING_OWNS_CHARS, 0u);
            EXPECT_NE(s.first_text.buffer_flags & ZEB_STRING_OWNS_CHARS, 0u);
        },
        [](ZEB_TreeNode &n) {
            // The texts need no clearing: the copies' owning flag is off, so only the source's
            // strings release the characters.
            n.first_link = n.second_link = nullptr;
            n.value.initVoid();
        });

    // No disarm is passed although the value claims to own the payload: an event hands nothing
    // over when it is destroyed.
    expect_copies_carry_every_field<ZEB_Event>(
        "ZEB_Event",
        [&](ZEB_Event &e) {
            fill_value(e.value);
            e.event_word1 = 0xE1;
            e.event_word2 = 0xE2;
        },
        [](const ZEB_Event &c, const ZEB_Event &s) {
            expect_same_value(c.value, s.value);
            EXPECT_EQ(c.event_word1, 0xE1u);
            EXPECT_EQ(c.event_word2, 0xE2u);
        });

    // An array on the stack is good enough because a buffer does not free the bytes it points to.
    zeb_u8 bytes[4] = {1, 2, 3, 4};
    expect_copies_carry_every_field<ZEB_Buffer>(
        "ZEB_Buffer",
        [&](ZEB_Buffer &b) {
            b.stream_word = 0x50;
            b.size = 4;
            b.buffer_word1 = 0xB1;
            b.buffer = bytes;
            b.buffer_word2 = 0xB2;
        },
        [&](const ZEB_Buffer &c, const ZEB_Buffer &) {
            EXPECT_EQ(c.stream_word, 0x50u);
            EXPECT_EQ(c.size, 4u);
            EXPECT_EQ(c.buffer_word1, 0xB1u);
            EXPECT_EQ(c.buffer, bytes);
            EXPECT_EQ(c.buffer_word2, 0xB2u);
        });

    expect_copies_carry_every_field<ZEB_StreamBase>(
        "ZEB_StreamBase", [](ZEB_StreamBase &s) { s.stream_word = 0x5151; },
        [](const ZEB_StreamBase &c, const ZEB_StreamBase &) { EXPECT_EQ(c.stream_word, 0x5151u); });

// Cast to an unsigned type, -2 sets the high bits: 254 in one byte, 65534 in two. A copy that went
// through a narrower type would lose them.
#define ZEB_BOXED_CASE(Name, Type)                               \
    expect_copies_carry_every_field<Name>(                       \
        #Name, [](Name &b) { b.value = static_cast<Type>(-2); }, \
        [](const Name &c, const Name &) { EXPECT_EQ(c.value, static_cast<Type>(-2)); });
    ZEB_BOXED_NUMBERS(ZEB_BOXED_CASE)
#undef ZEB_BOXED_CASE

    {
        // The shared helper cannot be used here, as it sets a class id and a pool handle, which an
        // iterator does not have.
        ZEB_Iterator source;
        source.iterator_word = 0x1717;
        ZEB_Iterator copy(source), assigned;
        assigned = source;
        EXPECT_EQ(copy.iterator_word, 0x1717u);
        EXPECT_EQ(assigned.iterator_word, 0x1717u);
    }
    EXPECT_TRUE(host.deleted.empty());  // nothing owned was duplicated or released
    delete payload;
}

// ---------------------------------------------------------------- destruction

TEST_F(ContainersTest, AListNodeHandsOverNextThenItsValuesObject) {
    struct Case {
        const char *name;
        zeb_u32 type;
        zeb_s32 owner_flag;
        bool value_handed_over;
    };
    // The payload is the same kind of string in each row; only the type tag and the owner flag
    // vary, and these two decide whether it is handed over.
    const Case cases[] = {
        {"owned object", ZEB_TYPE_OBJECT, 1, true},
        {"owned string", ZEB_TYPE_STRING, 1, true},
        {"borrowed object", ZEB_TYPE_OBJECT, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The deleted list is compared as a whole, so what the previous row recorded must go
        // first.
        host.clear_records();
        ZEB_Object *payload = host_string("payload");
        auto *node = new ZEB_ListNode;
        auto *next = new ZEB_ListNode;
        node->next = next;
        next->prev = node;
        // Pointing prev at the same node as next makes a mistake visible: if prev were handed over
        // too, next would appear twice in the list.
        node->prev = next;  // not owned: never handed over
        node->value.type = c.type;
        node->value.value.object_val = payload;
        node->value.owner_flag = c.owner_flag;
        // Taken once node, next and payload exist. Deleting the node then lowers the counter by
        // two, or by three when the payload goes with it.
        const zeb_u32 before = counter();
        delete node;
        // The order is part of the check: the linked node first, the value's object after it.
        std::vector<ZEB_Object *> expected{next};
        if (c.value_handed_over) expected.push_back(payload);
        EXPECT_EQ(host.deleted, expected);
        EXPECT_EQ(counter(), before - 2 - (c.value_handed_over ? 1 : 0));
        // A borrowed object outlives the node, so the test still has to delete it.
        if (!c.value_handed_over) {
            EXPECT_EQ(payload->validation_tag, ZEB_TAG_ALIVE);
            delete payload;
        }
    }
}

TEST(ContainersDestruction, ATreeNodeHandsOverBothLinksThenItsStringAndCountsThree) {
    // A host that destroyed the nodes at once would make it impossible to look at their links
    // afterwards.
    KeepingHost host;
    auto *node = new ZEB_TreeNode;
    auto *first = new ZEB_TreeNode;
    auto *second = new ZEB_TreeNode;
    auto *text = static_cast<ZEB_String *>(host.zebNewObjectByID(ZEB_CLASS_STRING));
    node->first_link = first;
    node->second_link = second;
    // If the parent were handed over as well, first would appear twice in the deleted list.
    node->parent = first;  // not owned
    node->value.initString(text, 1);
    node->first_text.copy("a");
    const zeb_u32 before = counter();
    delete node;
    EXPECT_EQ(host.deleted, (std::vector<ZEB_Object *>{first, second, text}));
    // The node and its two embedded strings are gone. The two linked nodes and the text were
    // handed over but are still alive, so they do not count.
    EXPECT_EQ(counter(), before - 3);
    // Handed over unlinked: destroying them now hands over nothing more.
    for (ZEB_TreeNode *n : {first, second}) {
        EXPECT_EQ(n->first_link, nullptr);
        EXPECT_EQ(n->second_link, nullptr);
    }
    host.deleted.clear();
    delete first;
    delete second;
    delete text;
    EXPECT_TRUE(host.deleted.empty());
}

TEST_F(ContainersTest, EventsValueObjectsAndTheRestHandOverNothing) {
    ZEB_Object *payload = host_integer(1);
    // Taken with the payload already alive, so building and deleting the five objects below must
    // bring the counter back to exactly this number.
    const zeb_u32 before = counter();
    auto *event = new ZEB_Event;
    // The event and the value object both claim the same payload. Neither acts on the flag when
    // destroyed; if one did, the payload would show up in the deleted list.
    event->value.initObject(payload, 1);
    auto *value_object = new ZEB_ValueObject;
    value_object->value.initObject(payload, 1);
    zeb_u8 bytes[3] = {9, 8, 7};
    auto *buffer = new ZEB_Buffer;
    buffer->buffer = bytes;
    buffer->size = 3;
    auto *stream = new ZEB_StreamBase;
    auto *box = new ZEB_Double;
    ZEB_Object *objects[] = {event, value_object, buffer, stream, box};
    // Deleted through the base pointer, so the virtual destructor has to pick each object's own
    // class.
    for (ZEB_Object *o : objects) delete o;
    EXPECT_EQ(counter(), before);
    EXPECT_TRUE(host.deleted.empty());
    EXPECT_EQ(payload->validation_tag, ZEB_TAG_ALIVE);
    EXPECT_EQ(bytes[0], 9);  // the buffer's bytes are not its own: untouched
    delete payload;
}

// The chain of three: the first node's destruction hands over the second and the
// third, each once, in that order, and each one unlinked.
TEST(ContainersDestruction, AChainOfThreeGoesWithItsFirstNode) {
    KeepingHost host;
    auto *first = new ZEB_ListNode;
    auto *second = new ZEB_ListNode;
    auto *third = new ZEB_ListNode;
    first->next = second;
    second->next = third;
    second->prev = first;
    third->prev = second;
    delete first;
    // The host destroyed nothing, so the second node's destructor has not run when the third is
    // recorded: the first node's destructor must have walked the chain itself.
    EXPECT_EQ(host.deleted, (std::vector<ZEB_Object *>{second, third}));
    EXPECT_EQ(second->next, nullptr);
    EXPECT_EQ(second->prev, first);  // not owned: not touched
    // Deleting the second node must not hand over the third again. The final count of two shows
    // that it was unlinked before it was handed over.
    delete second;
    delete third;
    EXPECT_EQ(host.deleted.size(), 2u);
}

// If each destructor deleted its successor from inside, the calls would nest a million deep and
// exhaust the stack. The test passes only if the chain is taken apart in a loop.
TEST_F(ContainersTest, AMillionListNodesGoOnceEachInOrderWithoutDeepCalls) {
    constexpr std::size_t n = 1000000;
    const zeb_u32 before = counter();
    // Keeps the addresses for the comparison after the nodes are gone; from then on they are only
    // compared, not dereferenced.
    std::vector<ZEB_ListNode *> nodes(n);
    for (std::size_t i = 0; i < n; ++i) {
        nodes[i] = new ZEB_ListNode;
        if (i != 0) {
            nodes[i - 1]->next = nodes[i];
            nodes[i]->prev = nodes[i - 1];
        }
    }
    EXPECT_EQ(counter(), before + static_cast<zeb_u32>(n));
    delete nodes[0];
    // Must stop the test on failure: the comparison below reads n - 1 entries of the deleted list,
    // however many there are.
    ASSERT_EQ(host.deleted.size(), n - 1);
    EXPECT_TRUE(std::equal(nodes.begin() + 1, nodes.end(), host.deleted.begin()));
    EXPECT_EQ(counter(), before);
}

// Each node's owned value goes right after its node: the walk releases a node's
// value when the host destroys that node (nesting would release them all, last
// first, after the last node).
TEST_F(ContainersTest, EveryValueInAChainIsHandedOverOnceRightAfterItsNode) {
    constexpr std::size_t n = 1000;
    std::vector<ZEB_ListNode *> nodes(n);
    std::vector<ZEB_Object *> payloads(n);
    for (std::size_t i = 0; i < n; ++i) {
        nodes[i] = new ZEB_ListNode;
        payloads[i] = host_integer(static_cast<zeb_s32>(i));
        nodes[i]->value.initObject(payloads[i], 1);
        if (i != 0) nodes[i - 1]->next = nodes[i];
    }
    const zeb_u32 before = counter();
    delete nodes[0];
    std::vector<ZEB_Object *> expected;
    // Starts at 1 because the test deletes node 0 itself, so the host never receives it. Its value
    // still goes to the host, last of all. With three nodes the order is node 1, value 1, node 2,
    // value 2, value 0.
    for (std::size_t i = 1; i < n; ++i) {
        expected.push_back(nodes[i]);
        expected.push_back(payloads[i]);
    }
    expected.push_back(payloads[0]);
    EXPECT_EQ(host.deleted, expected);
    EXPECT_EQ(counter(), before - static_cast<zeb_u32>(2 * n));
}

// Tree shapes. Each builder returns all nodes, the root first.
using TreeBuilder = std::function<std::vector<ZEB_TreeNode *>()>;

// Sets both directions, though only the downward links decide what is handed over; the parent
// pointers are there to show that destruction does not follow them.
void link(ZEB_TreeNode *parent, ZEB_TreeNode *child, bool first) {
    (first ? parent->first_link : parent->second_link) = child;
    child->parent = parent;
}

std::vector<ZEB_TreeNode *> new_nodes(std::size_t n) {
    std::vector<ZEB_TreeNode *> nodes(n);
    for (auto &node : nodes) {
        node = new ZEB_TreeNode;
        // Set here because a new node's parent is not among the defaults that the construction
        // test checks.
        node->parent = nullptr;
    }
    return nodes;
}

// One link per node: node i links node i + 1 through the link that pick(i) names.
TreeBuilder chain(std::size_t n, std::function<bool(std::size_t)> first) {
    // The builder runs later, when the parameters of this function are gone, so it captures them
    // by value.
    return [=] {
        auto nodes = new_nodes(n);
        // With n = 1 the loop does not run and the single node stays without links.
        for (std::size_t i = 0; i + 1 < n; ++i) link(nodes[i], nodes[i + 1], first(i));
        return nodes;
    };
}

// A spine through one link, each spine node with a leaf on its other link.
TreeBuilder comb(std::size_t spine, bool spine_first) {
    return [=] {
        // Even positions are the spine, odd ones the leaves. With a spine of 2, node 0 links to
        // node 2 and to leaf 1, and node 2 links to leaf 3.
        auto nodes = new_nodes(2 * spine);
        for (std::size_t i = 0; i < spine; ++i) {
            if (i + 1 < spine) link(nodes[2 * i], nodes[2 * i + 2], spine_first);
            link(nodes[2 * i], nodes[2 * i + 1], !spine_first);
        }
        return nodes;
    };
}

TreeBuilder complete(unsigned depth) {
    return [=] {
        auto nodes = new_nodes((std::size_t{1} << depth) - 1);
        // The children of node i are 2i + 1 and 2i + 2, and the loop ends with the last node that
        // has both. A depth of 3 gives 7 nodes, of which 0, 1 and 2 get children.
        for (std::size_t i = 0; 2 * i + 2 < nodes.size(); ++i) {
            link(nodes[i], nodes[2 * i + 1], true);
            link(nodes[i], nodes[2 * i + 2], false);
        }
        return nodes;
    };
}

// Each new node takes a free link of a random earlier node.
TreeBuilder random_tree(std::size_t n, unsigned seed) {
    return [=] {
        auto nodes = new_nodes(n);
        // A fixed seed and plain remainders give the same tree on every run. The generator's
        // sequence is laid down by the standard, whereas the results of the library's
        // distributions are not.
        std::mt19937 random(seed);
        for (std::size_t i = 1; i < n; ++i) {
            // Ends sooner or later, since a free link always exists: the i earlier nodes have 2i
            // links, of which i - 1 are taken, leaving i + 1.
            for (;;) {
                ZEB_TreeNode *parent = nodes[random() % i];
                bool first = random() % 2 == 0;
                if ((first ? parent->first_link : parent->second_link) == nullptr) {
                    link(parent, nodes[i], first);
                    break;
                }
            }
        }
        return nodes;
    };
}

// The order in which nested destruction hands the nodes below root over: pre-order,
// first_link's subtree before second_link's.
std::vector<ZEB_Object *> nested_order(ZEB_TreeNode *root) {
    // Uses a stack of its own instead of recursion, as the trees may be a million deep. It reads
    // the links, so it has to run before the tree is destroyed.
    std::vector<ZEB_Object *> order;
    // The root is left out because the test deletes it directly. The second link goes on first, so
    // that the first link's subtree comes off first. A complete tree of depth 3 gives 1, 3, 4, 2,
    // 5, 6.
    std::vector<ZEB_TreeNode *> pending{root->second_link, root->first_link};
    while (!pending.empty()) {
        ZEB_TreeNode *node = pending.back();
        pending.pop_back();
        if (node == nullptr) continue;
        order.push_back(node);
        pending.push_back(node->second_link);
        pending.push_back(node->first_link);
    }
    return order;
}

TEST_F(ContainersTest, TreesGoOnceEachInNestedOrderWithoutDeepCalls) {
    constexpr std::size_t million = 1000000;
    struct Case {
        const char *name;
        TreeBuilder build;
    };
    // Chains through either link or both in turn would each overflow the stack if that link were
    // followed by nested calls; the other shapes test the order where both links are in use.
    const Case cases[] = {
        {"a million deep through first links", chain(million, [](std::size_t) { return true; })},
        {"a million deep through second links", chain(million, [](std::size_t) { return false; })},
        {"a million deep, links alternating", chain(million, [](std::size_t i) { return i % 2 == 0; })},
        {"spine through first links with leaves", comb(200000, true)},
        {"spine through second links with leaves", comb(200000, false)},
        {"complete, depth 12", complete(12)},
        {"random, 5000 nodes", random_tree(5000, 1)},
        {"random, 5000 nodes, other seed", random_tree(5000, 2)},
        {"a single node", chain(1, [](std::size_t) { return true; })},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.clear_records();
        // Taken before the tree is built, so destroying it must bring the counter all the way
        // back.
        const zeb_u32 before = counter();
        std::vector<ZEB_TreeNode *> nodes = c.build();
        const std::vector<ZEB_Object *> expected = nested_order(nodes[0]);
        // Checks the builder, not the destructor: every node but the root must be reachable, or
        // the comparison below would miss the lost ones.
        ASSERT_EQ(expected.size(), nodes.size() - 1);
        delete nodes[0];
        EXPECT_TRUE(host.deleted == expected);
        EXPECT_EQ(counter(), before);
    }
}

// ---------------------------------------------------------------- buffer and iterator

TEST_F(ContainersTest, ABufferIsOneRowOfItsBytes) {
    std::vector<zeb_u8> bytes(256, 0x33);
    ZEB_Buffer buffer;
    buffer.size = 256;
    buffer.buffer = bytes.data();
    ZEB_Object *o = &buffer;  // through the table, as a host calls it
    EXPECT_EQ(o->zebArrayGetWidth(), 256u);
    EXPECT_EQ(o->zebArrayGetHeight(), 1u);
    EXPECT_EQ(o->zebArrayGetElementType(), 1u);
    EXPECT_EQ(o->zebArrayGetElementByteSize(), 1u);
    // Stride, element count and maximum stay 0 although there are 256 bytes. The width is where a
    // caller finds the length.
    EXPECT_EQ(o->zebArrayGetStride(), 0u);
    EXPECT_EQ(o->zebArrayGetNumElements(), 0u);
    EXPECT_EQ(o->zebArrayGetMaxElements(), 0u);
    EXPECT_EQ(o->zebArrayGetPointer(), bytes.data());

    // Every read, keyed and dereferencing ones included, leaves the result void
    // without releasing what it held.
    HostString *key = host_string("5");
    // Index 5 lies within the bytes and 0xFFFFFFFF far outside; both give the same result, as do
    // reads with and without a first argument.
    const std::function<void(ZEB_Value *)> reads[] = {
        [&](ZEB_Value *r) { o->zebArrayGet(&host, 5, r); },
        [&](ZEB_Value *r) { o->zebArrayGet(nullptr, 0xFFFFFFFFu, r); },
        [&](ZEB_Value *r) { o->zebArrayGetDeref(nullptr, 5, r); },
        [&](ZEB_Value *r) { o->zebHashGet(nullptr, key, r); },
    };
    for (const auto &read : reads) {
        // A fresh string for each read. The result is overwritten without releasing it, so this
        // pointer is the only way left to delete the string.
        HostString *held = host_string("held");
        ZEB_Value result;
        result.initString(held, 1);
        read(&result);
        EXPECT_EQ(result.type, ZEB_TYPE_VOID);
        EXPECT_EQ(result.value.any, nullptr);
        EXPECT_EQ(result.owner_flag, 0);
        EXPECT_EQ(held->validation_tag, ZEB_TAG_ALIVE);
        delete held;
    }
    ZEB_Value stored;
    stored.initInt(0x44);
    // The write is ignored: the stored value keeps its type and none of the bytes changes.
    o->zebArraySet(nullptr, 5, &stored);
    EXPECT_EQ(stored.type, ZEB_TYPE_INT);
    EXPECT_EQ(bytes, std::vector<zeb_u8>(256, 0x33));
    EXPECT_TRUE(host.deleted.empty());
    delete key;
}

TEST_F(ContainersTest, APlainIteratorYieldsVoidAtOnce) {
    // Table positions 1 to 3 are slots 2 to 4: a virtual member pointer holds
    // 1 + the slot's byte offset in this ABI.
    const auto slot_of = [](auto member) {
        std::uintptr_t raw;
        // The member pointer is larger than one word; only its first word, which holds the table
        // offset, is copied. For getNext at slot 2 the offset is 16 and the word 17, and (17 - 1)
        // / 8 gives 2.
        std::memcpy(&raw, &member, sizeof raw);
        return (raw - 1) / sizeof(void *);
    };
    // The first two slots belong to the virtual destructor, which takes two table entries in this
    // ABI. A virtual function declared ahead of these three would shift them all.
    EXPECT_EQ(slot_of(&ZEB_Iterator::getNext), 2u);
    EXPECT_EQ(slot_of(&ZEB_Iterator::begin), 3u);
    EXPECT_EQ(slot_of(&ZEB_Iterator::end), 4u);

    ZEB_Iterator iterator;
    // A mark set before the first call, to show at the end that none of the calls writes to the
    // iterator's word.
    iterator.iterator_word = 0x99;
    ZEB_ListNode object;
    // Called through the base class, as a host would. A list node offers no iteration of its own,
    // so the answer is 0.
    EXPECT_EQ(static_cast<ZEB_Object &>(object).zebIteratorInit(&iterator), 0);
    iterator.begin();
    HostString *held = host_string("held");
    ZEB_Value result;
    result.initString(held, 1);
    iterator.getNext(&result);
    iterator.end();
    EXPECT_EQ(result.type, ZEB_TYPE_VOID);
    EXPECT_EQ(result.value.any, nullptr);
    EXPECT_EQ(result.owner_flag, 0);
    EXPECT_EQ(iterator.iterator_word, 0x99u);
    EXPECT_EQ(held->validation_tag, ZEB_TAG_ALIVE);
    EXPECT_TRUE(host.deleted.empty());
    delete held;
}

// ---------------------------------------------------------------- exports

TEST(ContainersExports, ThePluginExportsEveryClassWithItsTableAndMembers) {
    Plugin plugin(VORNIX_PLUGIN_PATH);
    ASSERT_TRUE(plugin.loaded()) << plugin.error();
    std::vector<std::string> classes{"ZEB_ListNode",   "ZEB_TreeNode", "ZEB_List",    "ZEB_Event",
                                     "ZEB_StreamBase", "ZEB_Buffer",   "ZEB_Iterator"};
#define ZEB_NAME(Name, Type) classes.push_back(#Name);
    ZEB_BOXED_NUMBERS(ZEB_NAME)
#undef ZEB_NAME
    for (const std::string &c : classes) {
        // Mangled names put the length before the name: ZEB_List becomes 8ZEB_List.
        const std::string mangled = std::to_string(c.size()) + c;
        // In order: the virtual table, the type information, the default constructor, the copy
        // constructor, copy assignment and the deleting destructor.
        for (const std::string &symbol :
             {"_ZTV" + mangled, "_ZTI" + mangled, "_ZN" + mangled + "C1Ev", "_ZN" + mangled + "C1ERKS_",
              "_ZN" + mangled + "aSERKS_", "_ZN" + mangled + "D0Ev"})
            EXPECT_NE(plugin.symbol(symbol.c_str()), nullptr) << symbol;
    }
    // Samples of what the loop leaves out: move construction and move assignment, overridden
    // virtual functions, and the tables of the two base classes that are not in the list.
    for (const char *symbol : {"_ZN8ZEB_ListC1EOS_", "_ZN14ZEB_StreamBaseaSEOS_", "_ZN9ZEB_ShortC1EOS_",
                               "_ZN12ZEB_Iterator7getNextEP9ZEB_Value", "_ZN10ZEB_Buffer11zebArrayGetEPvjP9ZEB_Value",
                               "_ZTV10ZEB_Object", "_ZTV10ZEB_String"})
        EXPECT_NE(plugin.symbol(symbol), nullptr) << symbol;
}

// ---------------------------------------------------------------- the kit's host

TEST_F(ContainersTest, TheHostMakesNodesEventsBuffersAndWideBoxes) {
    auto *list_node = static_cast<ZEB_ListNode *>(host.zebNewObjectByID(ZEB_CLASS_LIST_NODE));
    auto *tree_node = static_cast<ZEB_TreeNode *>(host.zebNewObjectByID(ZEB_CLASS_TREE_NODE));
    auto *event = static_cast<ZEB_Event *>(host.zebNewObjectByID(ZEB_CLASS_EVENT));
    auto *buffer = static_cast<ZEB_Buffer *>(host.zebNewObjectByID(ZEB_CLASS_BUFFER));
    auto *wide = static_cast<HostLong *>(host.zebNewObjectByID(ZEB_CLASS_LONG));
    auto *dbl = static_cast<HostDouble *>(host.zebNewObjectByID(ZEB_CLASS_DOUBLE));
    ZEB_Object *made[] = {list_node, tree_node, event, buffer, wide, dbl};
    // In the same order as the objects above. The ids are plain numbers, so a change to the named
    // constants would be noticed here.
    const zeb_u32 ids[] = {15, 16, 13, 31, 5, 11};
    for (std::size_t i = 0; i < 6; ++i) {
        // Stops at a missing object, because the lines after the loop use all six.
        ASSERT_NE(made[i], nullptr) << ids[i];
        EXPECT_EQ(made[i]->class_id, ids[i]);
        EXPECT_TRUE(host.isCompatible(ids[i], ids[i]));
    }
    EXPECT_EQ(list_node->value.value.any, nullptr);
    EXPECT_EQ(list_node->value.owner_flag, 0);
    EXPECT_EQ(tree_node->parent, nullptr);
    EXPECT_EQ(event->value.value.any, nullptr);
    EXPECT_EQ(event->event_word1, 0u);
    EXPECT_EQ(event->event_word2, 0u);
    EXPECT_EQ(buffer->size, 0u);
    EXPECT_EQ(buffer->buffer, nullptr);
    EXPECT_EQ(buffer->zebIsStream(), 1);

    // Too large for 32 bits on purpose, so that reading it as a 32-bit integer has to show how the
    // box deals with the range.
    wide->value = -5000000000;
    dbl->value = -2.75;
    struct Scan {
        const char *name;
        ZEB_Object *box;
        zeb_s32 i;
        zeb_f64 f64;
        zeb_s64 i64;
        const char *text;
    };
    // A value out of range stops at the limit, so the long reads as INT32_MIN in 32 bits. A
    // fraction is cut towards zero, so -2.75 reads as -2 and not -3. Both doubles are exact, so
    // they can be compared for equality.
    const Scan scans[] = {{"long", wide, INT32_MIN, -5e9, -5000000000, "-5000000000"},
                          {"double", dbl, -2, -2.75, -2, "-2.75"}};
    for (const Scan &s : scans) {
        SCOPED_TRACE(s.name);
        zeb_s32 i = 0;
        zeb_f64 f64 = 0;
        zeb_s64 i64 = 0;
        EXPECT_EQ(s.box->zebScanI(&i), 1);
        EXPECT_EQ(s.box->zebScanF64(&f64), 1);
        EXPECT_EQ(s.box->zebScanI64(&i64), 1);
        EXPECT_EQ(i, s.i);
        EXPECT_EQ(f64, s.f64);
        EXPECT_EQ(i64, s.i64);
        ZEB_String out;
        s.box->zebToString(&out);
        EXPECT_STREQ(out.chars, s.text);
    }
    for (ZEB_Object *o : made) host.zebDeleteObject(o);
}

TEST_F(ContainersTest, TheHostBufferIsAGrowingByteStream) {
    auto *buffer = static_cast<HostBuffer *>(host.zebNewObjectByID(ZEB_CLASS_BUFFER));
    ASSERT_NE(buffer, nullptr);
    ZEB_Object *o = buffer;
    // The 4 is room, not content: the size stays 0, and with the offset at 0 as well the stream is
    // already at its end.
    ASSERT_EQ(o->zebArrayAlloc(4, 0, 0, 0), 1);
    EXPECT_EQ(o->zebStreamGetSize(), 0u);
    EXPECT_EQ(o->zebStreamEOF(), 1);
    // The byte at offset k is k + 1, which is where the numbers expected from the reads below come
    // from.
    for (zeb_u32 i = 0; i < 40; ++i) o->zebStreamWriteI8(static_cast<zeb_u8>(i + 1));  // past the first room
    EXPECT_EQ(o->zebStreamGetSize(), 40u);
    EXPECT_EQ(o->zebArrayGetWidth(), 40u);
    EXPECT_EQ(o->zebStreamGetOffset(), 40u);
    EXPECT_EQ(o->zebStreamGetErrorCode(), 0);
    ASSERT_NE(o->zebArrayGetPointer(), nullptr);
    EXPECT_EQ(static_cast<zeb_u8 *>(o->zebArrayGetPointer())[39], 40);

    // Two bytes before the end: the reads give 39 and 40, and the next one finds nothing, returns
    // 0 and sets the error code.
    o->zebStreamSetOffset(38);
    EXPECT_EQ(o->zebStreamReadI8(), 39);
    EXPECT_EQ(o->zebStreamReadI8(), 40);
    EXPECT_EQ(o->zebStreamEOF(), 1);
    EXPECT_EQ(o->zebStreamReadI8(), 0);
    EXPECT_EQ(o->zebStreamGetErrorCode(), HostBuffer::kReadPastEnd);

    o->zebStreamSetOffset(1000);  // at most the size
    EXPECT_EQ(o->zebStreamGetOffset(), 40u);
    // From offset 2 the five bytes are 3 to 7.
    o->zebStreamSetOffset(2);
    zeb_u8 out[5] = {};
    EXPECT_EQ(o->zebStreamRead(out, 5), 5);
    EXPECT_EQ(std::vector<zeb_u8>(out, out + 5), (std::vector<zeb_u8>{3, 4, 5, 6, 7}));
    zeb_u8 patch[2] = {0xAA, 0xBB};
    // One byte before the end, so the first of the two bytes replaces the last one and the second
    // is appended: the size grows from 40 to 41.
    o->zebStreamSetOffset(39);
    EXPECT_EQ(o->zebStreamWrite(patch, 2), 2);
    EXPECT_EQ(buffer->contents().size(), 41u);
    EXPECT_EQ(buffer->contents()[40], 0xBB);
    // The size is 41, so a single byte is left of the five asked for.
    o->zebStreamSetOffset(40);
    EXPECT_EQ(o->zebStreamRead(out, 5), 1);  // fewer than asked
    EXPECT_EQ(o->zebStreamGetErrorCode(), HostBuffer::kReadPastEnd);

    // A new allocation empties the stream and clears the error.
    ASSERT_EQ(o->zebArrayAlloc(2, 0, 0, 0), 1);
    EXPECT_EQ(o->zebStreamGetSize(), 0u);
    EXPECT_EQ(o->zebStreamGetOffset(), 0u);
    EXPECT_EQ(o->zebStreamGetErrorCode(), 0);

    // Past max_size the buffer refuses: allocation fails, writes stop with kNoRoom.
    buffer->max_size = 3;
    EXPECT_EQ(o->zebArrayAlloc(4, 0, 0, 0), 0);
    for (zeb_u8 b : {1, 2, 3, 4}) o->zebStreamWriteI8(b);
    EXPECT_EQ(buffer->contents(), (std::vector<zeb_u8>{1, 2, 3}));
    EXPECT_EQ(o->zebStreamGetErrorCode(), HostBuffer::kNoRoom);
    host.zebDeleteObject(buffer);
}

}  // namespace
