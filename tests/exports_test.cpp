// The plug-in's dynamic symbol table: what a host can find by name, and nothing else.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "validate/export_names.h"

namespace {

// Names that must be exported, demangled as the toolchain shows them: the entries
// and the object record's members of the validator's list.
const std::vector<std::string> &expected_exports() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all = {"ZEB_Init",
                                        "ZEB_Exit",
                                        "zeb_host",
                                        vornix_validate::kObjectOperator,
                                        "typeinfo for ZEB_Object",
                                        "typeinfo name for ZEB_Object"};
        all.insert(all.end(), std::begin(vornix_validate::kObjectMembers), std::end(vornix_validate::kObjectMembers));
        return all;
    }();
    return names;
}

// Mangled names a host links against or looks up directly.
const std::vector<std::string> &expected_mangled() {
    static const std::vector<std::string> names(std::begin(vornix_validate::kObjectMangled),
                                                std::end(vornix_validate::kObjectMangled));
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
