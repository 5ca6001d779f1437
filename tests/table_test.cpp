// The object table, position by position: which operation sits in which raw slot of a
// plain ZEB_Object and what its default does when called straight through that slot.
// Both copies of the object code are checked: the host kit's and the plug-in's. The
// rows are the validator's (validate/table_rows.h); this test holds them to the
// interface header's member pointers and runs them on both copies.
#include <cxxabi.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "gtest_checks.h"
#include "host/recording_host.h"
#include "validate/table_rows.h"

using vornix::host::Plugin;
using vornix::host::RecordingHost;
using vornix::tools::validate::table::Copy;
using vornix::tools::validate::table::Row;
using vornix::tools::validate::table::rows;
using vornix::tools::validate::table::slot_of;

namespace {

// The plug-in's exported functions by offset from its load address, demangled. Identical
// defaults are folded into one body with several names, so an offset may carry many.
std::multimap<std::uintptr_t, std::string> exported_functions(const std::string &path) {
    std::multimap<std::uintptr_t, std::string> functions;
    FILE *pipe = popen(("nm -D --defined-only --format=posix '" + path + "'").c_str(), "r");
    if (pipe == nullptr) return functions;
    char name[4096], type[8];
    unsigned long long value;
    while (std::fscanf(pipe, "%4095s %7s %llx%*[^\n]", name, type, &value) == 3) {
        if (type[0] != 'T' && type[0] != 'W') continue;
        int status = 0;
        std::unique_ptr<char, void (*)(void *)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
        functions.emplace(value, status == 0 && text ? std::string(text.get()) : std::string(name));
    }
    pclose(pipe);
    return functions;
}

// The names of the exported function whose entry is `address`, joined by " / ".
std::string names_at(const std::multimap<std::uintptr_t, std::string> &functions, void *address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0) return "";
    const auto offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    std::string names;
    for (auto [it, end] = functions.equal_range(offset); it != end; ++it) names += " / " + it->second;
    return names;
}

// A class that adds one virtual member: it lands in the first slot after the table.
struct Extended : ZEB_Object {
    virtual void extra() {}
};

TEST(ObjectTable, ListsEveryPositionOnceInOrder) {
    const auto &table = rows();
    ASSERT_EQ(table.size(), 201u);
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].place.position, static_cast<int>(i));
}

// The rows are typed apart from the contract's list of operations on purpose, so a
// slip in one shows against the other: both name the same operation at each position.
TEST(ObjectTable, RowsAgreeWithTheContractsListOnEveryNameAndPosition) {
    struct Listed {
        int position;
        const char *name;
    };
    const std::vector<Listed> listed = {
#define ZEB_OPERATION_DESTRUCTOR(position) {position, "~ZEB_Object"},
#define ZEB_OPERATION(position, qualifier, result, name, takes, passes, answer) {position, #name},
#include "contract/operations.inc"
    };
    const auto &table = rows();
    ASSERT_EQ(listed.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(listed[i].position, table[i].place.position) << "entry " << i;
        EXPECT_STREQ(listed[i].name, table[i].place.name) << "entry " << i;
    }
}

TEST(ObjectTable, EachOperationSitsInSlotPositionPlusOne) {
    for (const Row &r : rows()) {
        if (r.place.position == 0) continue;
        EXPECT_EQ(r.slot, r.place.position + 1) << r.place.label();
    }
}

TEST(ObjectTable, HasExactly202SlotsAndNamedLandmarks) {
    EXPECT_EQ(slot_of(&ZEB_Object::zebArrayGetWidth), 153);
    EXPECT_EQ(slot_of(&ZEB_Object::zebArrayGetPointer), 158);
    EXPECT_EQ(slot_of(&ZEB_Object::zebGetSignalStringList), 201);
    // The first virtual member a derived class adds comes right after slot 201.
    EXPECT_EQ(slot_of(&Extended::extra), 202);
}

class ObjectTableCopy : public testing::TestWithParam<const char *> {
protected:
    void SetUp() override {
        if (std::string(GetParam()) == "host kit") {
            copy_ = {[](void *place) { new (place) ZEB_Object; }, &ZEB_Object::object_counter};
            return;
        }
        plugin_ = std::make_unique<Plugin>(VORNIX_PLUGIN_PATH);
        ASSERT_TRUE(plugin_->loaded()) << plugin_->error();
        ASSERT_TRUE(plugin_->init(host_));
        auto ctor = reinterpret_cast<void (*)(void *)>(plugin_->symbol("_ZN10ZEB_ObjectC1Ev"));
        auto *counter = static_cast<zeb_u32 *>(plugin_->symbol("_ZN10ZEB_Object14object_counterE"));
        ASSERT_NE(ctor, nullptr);
        ASSERT_NE(counter, nullptr);
        ASSERT_NE(counter, &ZEB_Object::object_counter);
        copy_ = {ctor, counter};
    }

    RecordingHost host_;
    std::unique_ptr<Plugin> plugin_;
    Copy copy_{nullptr, nullptr};
};

TEST_P(ObjectTableCopy, EveryPositionHoldsItsDefault) {
    alignas(ZEB_Object) unsigned char place[sizeof(ZEB_Object)];
    ZEB_Object *object = copy_.make(place);
    void **slots = *reinterpret_cast<void ***>(object);
    if (plugin_) {
        // The table of the plug-in's objects is the one the plug-in exports.
        void **exported = static_cast<void **>(plugin_->symbol("_ZTV10ZEB_Object"));
        ASSERT_NE(exported, nullptr);
        EXPECT_EQ(slots, exported + 2) << "after the offset-to-top and type-information words";
        const auto functions = exported_functions(VORNIX_PLUGIN_PATH);
        ASSERT_FALSE(functions.empty());
        for (const Row &r : rows()) {
            // The plug-in exports every member, so each raw slot names its operation.
            const std::string expected = std::string(" / ZEB_Object::") + r.place.name + "(";
            for (int slot : r.place.position == 0 ? std::vector<int>{0, 1} : std::vector<int>{r.place.position + 1}) {
                const std::string found = names_at(functions, slots[slot]);
                EXPECT_NE(found.find(expected), std::string::npos) << r.place.label() << ": slot " << slot << " holds "
                                                                   << (found.empty() ? "no exported function" : found);
            }
        }
    }
    expect_judged_pass(vornix::tools::validate::table::default_rows(), [&](vornix::tools::validate::Checks &checks) {
        vornix::tools::validate::table::check_defaults(slots, copy_, checks);
    });
    object->~ZEB_Object();
}

INSTANTIATE_TEST_SUITE_P(BothCopies, ObjectTableCopy, testing::Values("host kit", "plug-in"),
                         [](const auto &info) { return std::string(info.param) == "host kit" ? "HostKit" : "Plugin"; });

}  // namespace

// This program links the validator's checks, as every test program does; the heap count's
// replacement of the C allocation functions comes with them only into programs that count the
// heap. Here malloc is the C library's own, as the plug-in's host would have it.
TEST(CheckLibrary, LeavesTheCAllocatorAlone) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer brings its own allocator";
#else
    void *libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(libc, nullptr) << dlerror();
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "malloc"), dlsym(libc, "malloc"));
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "free"), dlsym(libc, "free"));
    dlclose(libc);
#endif
}
