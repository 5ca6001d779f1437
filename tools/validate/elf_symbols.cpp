/*
 * Collects the symbols that a 64-bit x86-64 shared object defines, kept by name and by address.
 * SymbolTable::read takes the whole file into memory, then goes from the program headers to the
 * dynamic segment, from the addresses there to file offsets, and from a hash table to the number
 * of symbols. Each step relies on the one before, and found carries a failure forward so that the
 * later ones are skipped. No symbol is stored unless all of them succeed.
 */
#include "elf_symbols.h"

#include <cxxabi.h>
#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace vornix::tools::validate {
namespace {

// Bounds-checked view of a file's bytes: a broken file gives an error, not a crash.
struct Bytes {
    std::vector<char> data;
    template <typename T>
    bool read(std::uint64_t offset, T &out) const {
        // Subtracts instead of adding, since offset + sizeof(T) could wrap around for a huge
        // offset. With 100 bytes of data, an 8-byte T can be read at 92 but not at 93.
        if (offset > data.size() || data.size() - offset < sizeof(T)) return false;
        // Copied because the offset need not be aligned for T.
        std::memcpy(&out, data.data() + offset, sizeof(T));
        return true;
    }
    // The whole table must lie in the file and the name's closing zero inside the table, so a name
    // cut off by the table's end is refused.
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
    // Without this test the demangler would also take plain names as type codes: a C function
    // called "i" would become "int".
    if (name.compare(0, 2, "_Z") != 0) return name;
    int status = 0;
    // The demangler allocates its result with malloc, so it is released with free.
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
    // The Elf64 structures are copied from the file byte for byte, so its class and byte order
    // must match them.
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_machine != EM_X86_64) {
        error = "not a 64-bit x86-64 ELF file";
        return false;
    }
    if (header.e_type != ET_DYN) {
        error = "not a shared object";
        return false;
    }
    // The symbols as the loader finds them: through the dynamic segment, whatever the
    // section headers (which the loader never reads) say or whether there are any.
    std::vector<Elf64_Phdr> loads;
    Elf64_Phdr dynamic{};
    bool found = false;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        // The loop steps by the header's entry size, which must therefore be that of the structure
        // read.
        if (header.e_phentsize != sizeof segment ||
            !file.read(header.e_phoff + std::uint64_t{i} * header.e_phentsize, segment))
            break;
        if (segment.p_type == PT_LOAD) loads.push_back(segment);
        if (segment.p_type == PT_DYNAMIC) {
            dynamic = segment;
            found = true;
        }
    }
    // A load address's offset in the file, or UINT64_MAX where no segment maps it from the file.
    auto offset_of = [&](std::uint64_t address) {
        // Compares with the size in the file, not in memory: the zero-filled tail of a segment has
        // no bytes to read. For a segment at address 0x2000 and offset 0x1000, address 0x2345
        // gives 0x1345.
        for (const Elf64_Phdr &l : loads)
            if (address >= l.p_vaddr && address - l.p_vaddr < l.p_filesz) return l.p_offset + (address - l.p_vaddr);
        return UINT64_MAX;
    };
    std::uint64_t symtab = 0, strtab = 0, strsz = 0, syment = 0, gnu_hash = 0, sysv_hash = 0;
    // Ends at the DT_NULL entry, or at the end of the segment if there is none.
    for (std::uint64_t at = 0; found && at + sizeof(Elf64_Dyn) <= dynamic.p_filesz; at += sizeof(Elf64_Dyn)) {
        Elf64_Dyn entry;
        if (!file.read(dynamic.p_offset + at, entry) || entry.d_tag == DT_NULL) break;
        switch (entry.d_tag) {
        case DT_SYMTAB: symtab = entry.d_un.d_ptr; break;
        case DT_STRTAB: strtab = entry.d_un.d_ptr; break;
        case DT_STRSZ: strsz = entry.d_un.d_val; break;
        case DT_SYMENT: syment = entry.d_un.d_val; break;
        case DT_GNU_HASH: gnu_hash = entry.d_un.d_ptr; break;
        case DT_HASH: sysv_hash = entry.d_un.d_ptr; break;
        default: break;
        }
    }
    // The dynamic entries hold load addresses, so each is translated before use. An address still
    // 0 means that its entry was not there.
    const std::uint64_t symbols_at = offset_of(symtab), strings_at = offset_of(strtab);
    found = found && symtab != 0 && strtab != 0 && syment == sizeof(Elf64_Sym) && symbols_at != UINT64_MAX &&
            strings_at != UINT64_MAX && (gnu_hash != 0 || sysv_hash != 0);
    // The number of symbols is in the hash table: a plain count in the old one; in
    // the GNU one, past the highest symbol a bucket starts, the end of its chain.
    std::uint64_t count = 0;
    if (found && gnu_hash != 0) {
        const std::uint64_t h = offset_of(gnu_hash);
        std::uint32_t words[4] = {};  // buckets, first hashed symbol, bloom words, bloom shift
        found = h != UINT64_MAX && file.read(h, words);
        // The buckets follow four 4-byte words and the 8-byte bloom words: with two bloom words
        // they start at h + 32, and with three buckets the chains start at h + 44.
        const std::uint64_t buckets = found ? h + 16 + std::uint64_t{words[2]} * 8 : 0;
        std::uint32_t highest = 0;
        for (std::uint32_t b = 0; found && b < words[0]; ++b) {
            std::uint32_t first = 0;
            found = file.read(buckets + std::uint64_t{b} * 4, first);
            highest = std::max(highest, first);
        }
        // Symbols below words[1] are not hashed. If no bucket reaches that index, they are the
        // whole table.
        count = words[1];
        if (found && highest >= words[1]) {
            const std::uint64_t chains = buckets + std::uint64_t{words[0]} * 4;
            std::uint32_t value = 0;
            // The chain has one word per hashed symbol, and a set low bit marks the end of a
            // chain. With words[1] = 5 and highest = 9, reading starts at chain word 4; if symbol
            // 10 has the bit set, the count becomes 11, for symbols 0 to 10.
            for (count = highest; file.read(chains + (count - words[1]) * 4, value); ++count)
                if (value & 1) break;
            ++count;
        }
    } else if (found) {
        std::uint32_t words[2] = {};  // buckets, chain entries (one per symbol)
        found = offset_of(sysv_hash) != UINT64_MAX && file.read(offset_of(sysv_hash), words);
        count = words[1];
    }
    for (std::uint64_t i = 0; found && i < count; ++i) {
        Elf64_Sym s;
        std::string name;
        if (!file.read(symbols_at + i * sizeof s, s)) break;
        const unsigned binding = ELF64_ST_BIND(s.st_info);
        // Undefined symbols are ones this object needs from elsewhere, and local ones are not
        // offered to other objects.
        if (s.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
        if (!file.text(strings_at, strsz, s.st_name, name) || name.empty()) continue;
        const bool function = ELF64_ST_TYPE(s.st_info) == STT_FUNC;
        // The name is kept both raw and demangled; the inserts below file the same symbol under
        // each form, and functions under their address as well.
        symbols_.push_back({name, demangle(name), s.st_value, function});
        names_.insert(name);
        demangled_.insert(symbols_.back().demangled);
        if (function) functions_.emplace(s.st_value, symbols_.back().demangled);
    }
    if (!found) {
        error = "has no dynamic symbol table";
        return false;
    }
    return true;
}

// Gives the demangled names, since one address can carry several symbols. The result is empty
// where no function starts exactly at offset; an address inside a function does not match.
std::vector<std::string> SymbolTable::functions_at(std::uint64_t offset) const {
    std::vector<std::string> names;
    for (auto [it, end] = functions_.equal_range(offset); it != end; ++it) names.push_back(it->second);
    return names;
}

}  // namespace vornix::tools::validate
