// The modules as built: each exports its entry point and nothing else.
#include "support/TestSupport.h"

#include "base/LoadableModule.h"
#include "base/ModuleEntryPoints.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// What a shared object's dynamic section says about its symbols and libraries.
struct DynamicSymbols {
    std::vector<std::string> defined;   // global and weak symbols it defines for others
    std::vector<std::string> undefined; // symbols it takes from the program or its libraries
    std::vector<std::string> needed;    // libraries it names (DT_NEEDED)
};

template <typename T>
bool readAt(const std::vector<std::uint8_t>& file, std::uint64_t offset, T& value)
{
    // offset + size may wrap in a damaged file.
    if (offset > file.size() || file.size() - offset < sizeof(T))
        return false;
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return true;
}

std::string stringAt(const std::vector<std::uint8_t>& file, const Elf64_Shdr& table, std::uint64_t index)
{
    if (index >= table.sh_size || table.sh_offset > file.size() || file.size() - table.sh_offset < table.sh_size)
        return {};
    const char* start = reinterpret_cast<const char*>(file.data() + table.sh_offset + index);
    return std::string(start, strnlen(start, table.sh_size - index));
}

// Reads the dynamic symbol table and the needed libraries of a 64-bit ELF file.
// False when the file is not one.
bool readDynamicSymbols(const std::string& path, DynamicSymbols& symbols)
{
    const std::vector<std::uint8_t> file = testsupport::readFile(path);
    Elf64_Ehdr header;
    if (!readAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr))
        return false;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (!readAt(file, header.e_shoff + i * sizeof(Elf64_Shdr), sections[i]))
            return false;
    bool found = false;
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_link >= sections.size())
            continue;
        const Elf64_Shdr& strings = sections[section.sh_link];
        if (section.sh_type == SHT_DYNSYM) {
            found = true;
            for (std::uint64_t at = sizeof(Elf64_Sym); at < section.sh_size; at += sizeof(Elf64_Sym)) {
                Elf64_Sym symbol;
                if (!readAt(file, section.sh_offset + at, symbol))
                    return false;
                if (ELF64_ST_BIND(symbol.st_info) == STB_LOCAL)
                    continue;
                (symbol.st_shndx == SHN_UNDEF ? symbols.undefined : symbols.defined)
                    .push_back(stringAt(file, strings, symbol.st_name));
            }
        } else if (section.sh_type == SHT_DYNAMIC) {
            for (std::uint64_t at = 0; at < section.sh_size; at += sizeof(Elf64_Dyn)) {
                Elf64_Dyn entry;
                if (!readAt(file, section.sh_offset + at, entry))
                    return false;
                if (entry.d_tag == DT_NEEDED)
                    symbols.needed.push_back(stringAt(file, strings, entry.d_un.d_val));
            }
        }
    }
    return found;
}

} // namespace

TEST(ModuleExports, EachModuleExportsOnlyItsEntryPoint)
{
    const struct {
        const char* file;
        const char* entryPoint;
    } modules[] = {
        {base::kTiffModuleFile, base::kDecoderEntryPoint},
        {base::kJpeg2000ModuleFile, base::kDecoderEntryPoint},
        {base::kMetafileModuleFile, base::kDecoderEntryPoint},
        {base::kWindowModuleFile, base::kWindowEntryPoint},
    };
    for (const auto& module : modules) {
        SCOPED_TRACE(module.file);
        DynamicSymbols symbols;
        ASSERT_TRUE(readDynamicSymbols(base::moduleFolder() + "/" + module.file, symbols));
        EXPECT_EQ(symbols.defined, std::vector<std::string>{module.entryPoint});
    }
}
