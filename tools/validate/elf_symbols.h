// The dynamic symbols that a shared object defines, read from its file: what a
// host can find by name, with each function's offset from the load address.
#ifndef VORNIX_TOOLS_VALIDATE_ELF_SYMBOLS_H
#define VORNIX_TOOLS_VALIDATE_ELF_SYMBOLS_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vornix::tools::validate {

struct Symbol {
    std::string name;       // as stored (mangled for C++ names)
    std::string demangled;  // as the toolchain shows it; the name itself for plain names
    std::uint64_t value;    // offset from the load address
    bool function;
};

class SymbolTable {
public:
    // Reads path. False, with a one-line reason, when it is not a 64-bit
    // little-endian x86-64 ELF shared object or its dynamic symbols cannot be read.
    bool read(const std::string &path, std::string &error);

    const std::vector<Symbol> &symbols() const { return symbols_; }
    bool has(const std::string &name) const { return names_.count(name) != 0; }
    bool has_demangled(const std::string &name) const { return demangled_.count(name) != 0; }
    // Every function name (demangled) whose entry is at this offset: identical
    // bodies may be folded into one with several names.
    std::vector<std::string> functions_at(std::uint64_t offset) const;

private:
    std::vector<Symbol> symbols_;
    std::set<std::string> names_, demangled_;
    std::multimap<std::uint64_t, std::string> functions_;
};

std::string demangle(const std::string &name);

}  // namespace vornix::tools::validate

#endif
