#include "elf_symbols.h"

#include <cxxabi.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace vornix_validate {
namespace {

// Bounds-checked view of a file's bytes: a broken file gives an error, not a crash.
struct Bytes {
    std::vector<char> data;
    template <typename T>
    bool read(std::uint64_t offset, T &out) const {
        if (offset > data.size() || data.size() - offset < sizeof(T)) return false;
        std::memcpy(&out, data.data() + offset, sizeof(T));
        return true;
    }
    bool text(std::uint64_t table, std::uint64_t table_size, std::uint64_t at, std::string &out) const {
        if (at >= table_size || table > data.size() || data.size() - table < table_size) return false;
        const char *first = data.data() + table + at;
        const char *end = static_cast<const char *>(std::memchr(first, 0, table_size - at));
        if (end == nullptr) return false;
        out.assign(first, end);
        return true;
    }
};

}  // namespace

std::string demangle(const std::string &name) {
    if (name.compare(0, 2, "_Z") != 0) return name;
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                 std::free);
    return status == 0 && text ? std::string(text.get()) : name;
}

bool SymbolTable::read(const std::string &path, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot be read";
        return false;
    }
    Bytes file;
    file.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    Elf64_Ehdr header;
    if (!file.read(0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        error = "not an ELF file";
        return false;
    }
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_machine != EM_X86_64) {
        error = "not a 64-bit x86-64 ELF file";
        return false;
    }
    if (header.e_type != ET_DYN) {
        error = "not a shared object";
        return false;
    }
    bool found = false;
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section;
        if (!file.read(header.e_shoff + std::uint64_t{i} * header.e_shentsize, section)) break;
        if (section.sh_type != SHT_DYNSYM || section.sh_entsize != sizeof(Elf64_Sym)) continue;
        Elf64_Shdr strings;
        if (!file.read(header.e_shoff + std::uint64_t{section.sh_link} * header.e_shentsize, strings)) break;
        found = true;
        for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= section.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym s;
            std::string name;
            if (!file.read(section.sh_offset + at, s)) break;
            const unsigned binding = ELF64_ST_BIND(s.st_info);
            if (s.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
            if (!file.text(strings.sh_offset, strings.sh_size, s.st_name, name) || name.empty()) continue;
            const bool function = ELF64_ST_TYPE(s.st_info) == STT_FUNC;
            symbols_.push_back({name, demangle(name), s.st_value, function});
            names_.insert(name);
            demangled_.insert(symbols_.back().demangled);
            if (function) functions_.emplace(s.st_value, symbols_.back().demangled);
        }
    }
    if (!found) {
        error = "has no dynamic symbol table";
        return false;
    }
    return true;
}

std::vector<std::string> SymbolTable::functions_at(std::uint64_t offset) const {
    std::vector<std::string> names;
    for (auto [it, end] = functions_.equal_range(offset); it != end; ++it) names.push_back(it->second);
    return names;
}

}  // namespace vornix_validate
