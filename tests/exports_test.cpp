// The plug-in's dynamic symbol table: what a host can find by name, and nothing else.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Names that must be exported, demangled as the toolchain shows them. Each family of
// the interface adds its own list here.
const std::vector<std::string> &expected_exports() {
    static const std::vector<std::string> names = {
        // Entry points
        "ZEB_Init",
        "ZEB_Exit",
        "zeb_host",
        // The object record's special and memory members, the counter and the table
        "ZEB_Object::ZEB_Object()",
        "ZEB_Object::ZEB_Object(ZEB_Object const&)",
        "ZEB_Object::operator=(ZEB_Object const&)",
        "ZEB_Object::~ZEB_Object()",
        "ZEB_Object::operator new(unsigned long)",
        "ZEB_Object::operator new(unsigned long, void*)",
        "ZEB_Object::operator delete(void*)",
        "ZEB_Object::zebNew(void*)",
        "ZEB_Object::zebNewPooled(void*, unsigned int)",
        "ZEB_Object::object_counter",
        "vtable for ZEB_Object",
        "typeinfo for ZEB_Object",
        "typeinfo name for ZEB_Object",
    };
    return names;
}

// Mangled names a host links against directly: both constructor variants and all
// three destructor variants of the object record.
const std::vector<std::string> &expected_mangled() {
    static const std::vector<std::string> names = {
        "_ZN10ZEB_ObjectC1Ev", "_ZN10ZEB_ObjectC2Ev", "_ZN10ZEB_ObjectC1ERKS_", "_ZN10ZEB_ObjectC2ERKS_",
        "_ZN10ZEB_ObjectD0Ev", "_ZN10ZEB_ObjectD1Ev", "_ZN10ZEB_ObjectD2Ev",
    };
    return names;
}

// Plain (unmangled) names the plug-in may export; the trailing '*' matches any rest.
const std::vector<std::string> &plain_allowed() {
    static const std::vector<std::string> names = {
        "ZEB_Init",
        "ZEB_Exit",
        "zeb_host",
        "__APIC__vornix_render",
        "__APIC__vornix_render_threaded",
        "vornix_render",
        "vornix_render_threaded",
        "zeb_object_*",
        "Object__operator",
    };
    return names;
}

bool starts_with(const std::string &s, const std::string &prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool matches(const std::string &name, const std::string &pattern) {
    if (!pattern.empty() && pattern.back() == '*') return starts_with(name, pattern.substr(0, pattern.size() - 1));
    return name == pattern;
}

std::string demangle(const std::string &name) {
    if (!starts_with(name, "_Z")) return name;
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                 std::free);
    return status == 0 && text ? std::string(text.get()) : name;
}

struct Symbol {
    std::string mangled, demangled;
};

// The defined dynamic symbols of a shared library, as `nm` lists them.
std::vector<Symbol> dynamic_symbols(const std::string &path) {
    std::vector<Symbol> symbols;
    std::string command = "nm -D --defined-only --format=posix '" + path + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return symbols;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        std::string name = text.substr(0, text.find(' '));
        auto at = name.find('@');  // symbol versions, if any
        if (at != std::string::npos) name.erase(at);
        if (!name.empty() && name != "\n") symbols.push_back({name, demangle(name)});
    }
    pclose(pipe);
    return symbols;
}

class Exports : public testing::Test {
protected:
    void SetUp() override {
        symbols_ = dynamic_symbols(VORNIX_PLUGIN_PATH);
        ASSERT_FALSE(symbols_.empty()) << "cannot list the symbols of " << VORNIX_PLUGIN_PATH;
        for (const Symbol &s : symbols_) {
            mangled_.insert(s.mangled);
            demangled_.insert(s.demangled);
        }
    }
    std::vector<Symbol> symbols_;
    std::set<std::string> mangled_, demangled_;
};

TEST_F(Exports, EveryInterfaceNameIsExported) {
    std::string missing;
    for (const std::string &name : expected_exports())
        if (demangled_.count(name) == 0) missing += "\n  " + name;
    for (const std::string &name : expected_mangled())
        if (mangled_.count(name) == 0) missing += "\n  " + name + " (" + demangle(name) + ")";
    EXPECT_TRUE(missing.empty()) << "not exported:" << missing;
}

TEST_F(Exports, NoInternalIsExported) {
    std::string internals;
    for (const Symbol &s : symbols_) {
        bool allowed;
        if (starts_with(s.mangled, "_Z")) {
            // C++ names: members of the interface classes and their tables only.
            const std::string &d = s.demangled;
            allowed =
                (starts_with(d, "ZEB_") || starts_with(d, "vtable for ZEB_") || starts_with(d, "typeinfo for ZEB_") ||
                 starts_with(d, "typeinfo name for ZEB_") || starts_with(d, "Object__operator")) &&
                d.find("vornix") == std::string::npos;
        } else {
            allowed = false;
            for (const std::string &pattern : plain_allowed()) allowed = allowed || matches(s.mangled, pattern);
        }
        if (!allowed) internals += "\n  " + s.demangled;
    }
    EXPECT_TRUE(internals.empty()) << "exported but not part of the interface:" << internals;
}

}  // namespace
