// The plug-in's dynamic symbol table: what a host can find by name, and nothing else
// than the export list (the linker's version script) lets out.
#include <gtest/gtest.h>

#include <cxxabi.h>
#include <fnmatch.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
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
                                        vornix::tools::validate::kObjectOperator,
                                        "typeinfo for ZEB_Object",
                                        "typeinfo name for ZEB_Object"};
        all.insert(all.end(), std::begin(vornix::tools::validate::kObjectMembers),
                   std::end(vornix::tools::validate::kObjectMembers));
        return all;
    }();
    return names;
}

// Mangled names a host links against or looks up directly.
const std::vector<std::string> &expected_mangled() {
    static const std::vector<std::string> names(std::begin(vornix::tools::validate::kObjectMangled),
                                                std::end(vornix::tools::validate::kObjectMangled));
    return names;
}

// The name patterns of the export list's global part, as the linker reads them:
// plain names outside extern "C++", demangled C++ names inside it.
struct ExportList {
    std::vector<std::string> plain, cxx;
};

ExportList read_export_list(const std::string &path) {
    std::ifstream in(path);
    std::stringstream whole;
    whole << in.rdbuf();
    std::string text = whole.str();
    for (std::size_t open; (open = text.find("/*")) != std::string::npos;) {
        const std::size_t close = text.find("*/", open);
        text.erase(open, close == std::string::npos ? std::string::npos : close + 2 - open);
    }
    ExportList list;
    bool global = false, cxx = false;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (word == "global:") {
            global = true;
        } else if (word == "local:") {
            global = false;
        } else if (word == "extern") {
            std::string language, brace;
            words >> language >> brace;
            cxx = language == "\"C++\"";
        } else if (word == "};" || word == "}") {
            cxx = false;
        } else if (global && word.size() > 1 && word.back() == ';') {
            word.pop_back();
            (cxx ? list.cxx : list.plain).push_back(word);
        }
    }
    return list;
}

const ExportList &export_list() {
    static const ExportList list = read_export_list(VORNIX_VERSION_SCRIPT);
    return list;
}

bool matches_any(const std::vector<std::string> &patterns, const std::string &name) {
    for (const std::string &pattern : patterns)
        if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
    return false;
}

bool starts_with(const std::string &s, const std::string &prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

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
    const ExportList &list = export_list();
    ASSERT_FALSE(list.plain.empty() || list.cxx.empty()) << "no global names read from " << VORNIX_VERSION_SCRIPT;
    std::string internals;
    for (const Symbol &s : symbols_) {
        // C++ names by their demangled form, as the export list matches them; none of
        // the library's own namespace, whatever the pattern.
        const bool allowed = starts_with(s.mangled, "_Z")
                                 ? matches_any(list.cxx, s.demangled) && s.demangled.find("vornix") == std::string::npos
                                 : matches_any(list.plain, s.mangled);
        if (!allowed) internals += "\n  " + s.demangled;
    }
    EXPECT_TRUE(internals.empty()) << "exported but not part of the interface:" << internals;
}

}  // namespace
