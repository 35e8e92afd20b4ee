// The modules as built: each exports its entry point and nothing else, the
// window module shares the program's application object and graphics library,
// and only C types cross between the program and a module.
#include "support/TestSupport.h"

#include "base/LoadableModule.h"
#include "base/ModuleEntryPoints.h"

#include <gtest/gtest.h>

#include <cxxabi.h>
#include <elf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// What an ELF file says about its symbols and libraries.
struct ElfSymbols {
    std::vector<std::string> defined;   // global and weak symbols it defines for others
    std::vector<std::string> undefined; // symbols it takes from the program or its libraries
    std::vector<std::string> needed;    // libraries it names (DT_NEEDED)
    std::vector<std::string> all;       // every symbol it defines, local ones too (none when stripped)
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

// Reads the symbol tables and the needed libraries of a 64-bit ELF file.
// False when the file is not one.
bool readElfSymbols(const std::string& path, ElfSymbols& symbols)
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
        if (section.sh_type == SHT_DYNSYM || section.sh_type == SHT_SYMTAB) {
            const bool dynamic = section.sh_type == SHT_DYNSYM;
            found |= dynamic;
            for (std::uint64_t at = sizeof(Elf64_Sym); at < section.sh_size; at += sizeof(Elf64_Sym)) {
                Elf64_Sym symbol;
                if (!readAt(file, section.sh_offset + at, symbol))
                    return false;
                std::string name = stringAt(file, strings, symbol.st_name);
                if (symbol.st_shndx != SHN_UNDEF)
                    symbols.all.push_back(name);
                if (dynamic && ELF64_ST_BIND(symbol.st_info) != STB_LOCAL)
                    (symbol.st_shndx == SHN_UNDEF ? symbols.undefined : symbols.defined).push_back(name);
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

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The C++ name behind a mangled symbol; the symbol itself when it is a C name.
std::string demangled(const std::string& symbol)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && name ? std::string(name.get()) : symbol;
}

// A symbol of the C++ runtime: operators new and delete, the exception and
// guard machinery, type information and virtual tables, the std:: library.
bool isRuntimeSymbol(const std::string& symbol)
{
    for (const char* prefix : {"_Znw", "_Zna", "_Zdl", "_Zda", "__cxa_", "__gxx_", "_Unwind_", "_ZTI", "_ZTS", "_ZTV",
                               "_ZSt", "_ZNSt", "_ZNKSt", "_ZNSo", "_ZNSi", "_ZGVZNSt"})
        if (symbol.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// Whether a symbol is one of ours (the graphics library, the kit, base, the
// application) rather than a library's.
bool isOurs(const std::string& symbol)
{
    const std::string name = demangled(symbol);
    for (const char* prefix : {"Gfx", "g_pGfx", "g_bGfx", "kit::", "base::", "ui::", "CTrelvane", "trelvane"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// A function or variable whose signature names only C types: no std:: type,
// no class member (its name would hold "::").
bool takesOnlyCTypes(const std::string& symbol)
{
    const std::string name = demangled(symbol);
    return name.find("::") == std::string::npos;
}

const struct {
    const char* file;
    const char* entryPoint;
    // C functions a library of the module's own calls in its place: the
    // JPEG-2000 module is OpenJPEG's allocator of samples.
    std::vector<std::string> forItsLibrary;
} kModules[] = {
    {base::kTiffModuleFile, base::kDecoderEntryPoint, {}},
    {base::kJpeg2000ModuleFile, base::kDecoderEntryPoint, {"opj_image_data_alloc", "opj_image_data_free"}},
    {base::kMetafileModuleFile, base::kDecoderEntryPoint, {}},
    {base::kWindowModuleFile, base::kWindowEntryPoint, {}},
};

} // namespace

TEST(ModuleExports, EachModuleExportsOnlyItsEntryPointAndWhatItsLibraryCalls)
{
    for (const auto& module : kModules) {
        SCOPED_TRACE(module.file);
        ElfSymbols symbols;
        ASSERT_TRUE(readElfSymbols(base::moduleFolder() + "/" + module.file, symbols));
        std::vector<std::string> expected = module.forItsLibrary;
        expected.push_back(module.entryPoint);
        std::sort(expected.begin(), expected.end());
        std::sort(symbols.defined.begin(), symbols.defined.end());
        EXPECT_EQ(symbols.defined, expected);
    }
}

TEST(ModuleExports, WindowModuleUsesTheProgramsApplicationAndGraphicsLibrary)
{
    ElfSymbols program, window;
    ASSERT_TRUE(readElfSymbols(TRELVANE_PROGRAM, program));
    ASSERT_TRUE(readElfSymbols(base::moduleFolder() + "/" + base::kWindowModuleFile, window));

    // The screen, its presentation target and the drawing functions are the
    // program's, exported for the module, which only refers to them.
    for (const char* name : {"g_pGfxScreen", "g_pGfxPresentationWnd", "_Z8GfxFlushv"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(contains(program.defined, name));
        EXPECT_FALSE(contains(window.all, name));
    }
    EXPECT_TRUE(contains(window.undefined, "g_pGfxPresentationWnd"));
    EXPECT_TRUE(contains(window.undefined, "_Z8GfxFlushv"));

    // No application object, no kit and no image library of its own.
    std::vector<std::string> ownCopies, imageLibraries;
    for (const std::string& name : window.all)
        if (name.find("theApp") != std::string::npos || name.rfind("_ZN3kit", 0) == 0)
            ownCopies.push_back(name);
    for (const std::string& library : window.needed)
        for (const char* image : {"libjpeg", "libpng", "libgif", "libtiff", "libopenjp2", "libz."})
            if (library.rfind(image, 0) == 0)
                imageLibraries.push_back(library);
    EXPECT_EQ(ownCopies, std::vector<std::string>{});
    EXPECT_EQ(imageLibraries, std::vector<std::string>{});
}

// The program links its C++ runtime in and each module brings the shared one,
// so the border between them passes C types only (base/ModuleEntryPoints.h).
// What the program exports for its modules takes no std:: type and is no class
// member, and none of it is the program's C++ runtime; what a module takes of
// ours, it takes from those exports; and a module that uses the C++ runtime
// names the shared one among its own libraries instead of borrowing the
// program's.
TEST(ModuleExports, OnlyCTypesCrossBetweenTheProgramAndItsModules)
{
    ElfSymbols program;
    ASSERT_TRUE(readElfSymbols(TRELVANE_PROGRAM, program));
    std::vector<std::string> notCShaped, runtime;
    for (const std::string& symbol : program.defined) {
        if (isRuntimeSymbol(symbol))
            runtime.push_back(symbol);
        else if (isOurs(symbol) && !takesOnlyCTypes(symbol))
            notCShaped.push_back(demangled(symbol));
    }
    EXPECT_EQ(notCShaped, std::vector<std::string>{});
    // The sanitizer build links the shared C++ runtime into the program
    // (app/CMakeLists.txt), and the sanitizer's runtime exports it; only the
    // program as shipped holds a runtime of its own that must stay inside.
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kRuntimeLinkedIn = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    constexpr bool kRuntimeLinkedIn = false;
#else
    constexpr bool kRuntimeLinkedIn = true;
#endif
#else
    constexpr bool kRuntimeLinkedIn = true;
#endif
    if (kRuntimeLinkedIn) {
        EXPECT_EQ(runtime, std::vector<std::string>{});
    }

    for (const auto& module : kModules) {
        SCOPED_TRACE(module.file);
        ElfSymbols symbols;
        ASSERT_TRUE(readElfSymbols(base::moduleFolder() + "/" + module.file, symbols));
        // The entry point is a C name, as the program looks it up.
        EXPECT_EQ(demangled(module.entryPoint), module.entryPoint);
        std::vector<std::string> notFromTheProgram;
        bool usesTheRuntime = false;
        for (const std::string& symbol : symbols.undefined) {
            usesTheRuntime |= isRuntimeSymbol(symbol);
            if (isOurs(symbol) && !contains(program.defined, symbol))
                notFromTheProgram.push_back(demangled(symbol));
        }
        EXPECT_EQ(notFromTheProgram, std::vector<std::string>{});
        if (usesTheRuntime) {
            const bool ownRuntime = std::any_of(symbols.needed.begin(), symbols.needed.end(),
                                                [](const std::string& library) { return library.rfind("libstdc++.so", 0) == 0; });
            EXPECT_TRUE(ownRuntime);
        }
    }
}
