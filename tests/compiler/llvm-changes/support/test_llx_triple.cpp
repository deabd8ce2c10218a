#include "compiler/llvm-changes/support/vexa_llx_triple.h"

#include <gtest/gtest.h>

#include <string>

using namespace vexa;
using llvm::Triple;

namespace {

struct ParseCase {
    const char *Text;
    triple::ArchType Arch;
    triple::ObjectFormatType Format;
    // Pointer width: 64, 32 or 16.
    unsigned Bits;
};

TEST(LlxTriple, ParsesTheOwnArchitecturesByNameAndTheFormatByEnding)
{
    const ParseCase Cases[] = {
        {"drovane---vbs2", triple::drovane, triple::VBS2, 64},
        {"drovane32---vbs2", triple::drovane32, triple::VBS2, 32},
        {"sylmark---vbs2", triple::sylmark, triple::VBS2, 64},
        {"sylmark32---vbs2", triple::sylmark32, triple::VBS2, 32},
        // No prefix, suffix, alias or other case.
        {"drovane64---vbs2", triple::UnknownArch, triple::VBS2, 0},
        {"Drovane---vbs2", triple::UnknownArch, triple::VBS2, 0},
        {"sylmark_32---vbs2", triple::UnknownArch, triple::VBS2, 0},
        {"drovane32x---vbs2", triple::UnknownArch, triple::VBS2, 0},
        // Without a format in the environment: the system decides.
        {"drovane", triple::drovane, triple::ELF, 64},
        {"drovane--windows", triple::drovane, triple::COFF, 64},
        {"sylmark32-apple-macosx", triple::sylmark32, triple::MachO, 32},
        {"drovane32-apple-ios", triple::drovane32, triple::MachO, 32},
        {"drovane---gnu-vbs2", triple::drovane, triple::VBS2, 64},
        {"drovane---eabi-vbs2", triple::drovane, triple::VBS2, 64},
        {"drovane---vbs2x", triple::drovane, triple::ELF, 64},
        {"drovane--windows-vbs2", triple::drovane, triple::VBS2, 64},
        // Everything else keeps LLVM's reading, in our numbering.
        {"x86_64-pc-linux-gnu", triple::x86_64, triple::ELF, 64},
        {"i686-pc-win32", triple::x86, triple::COFF, 32},
        {"wasm32-unknown-unknown", triple::wasm32, triple::Wasm, 32},
        {"powerpc64le-unknown-linux", triple::ppc64le, triple::ELF, 64},
        {"powerpc-ibm-aix", triple::ppc, triple::XCOFF, 32},
        {"armv7-none-eabi", triple::arm, triple::ELF, 32},
        {"msp430", triple::msp430, triple::ELF, 16},
        {"renderscript64", triple::renderscript64, triple::ELF, 64},
        {"x86_64---vbs2", triple::x86_64, triple::VBS2, 64},
        // LLVM knows these, our numbering does not.
        {"ve-unknown-linux", triple::UnknownArch, triple::ELF, 64},
        {"m68k-unknown-linux", triple::UnknownArch, triple::ELF, 32},
    };
    for (const ParseCase &C : Cases) {
        SCOPED_TRACE(C.Text);
        Triple T(C.Text);
        EXPECT_EQ(triple::getArch(T), C.Arch);
        EXPECT_EQ(triple::getObjectFormat(T), C.Format);
        EXPECT_EQ(triple::isArch64Bit(T), C.Bits == 64);
        EXPECT_EQ(triple::isArch32Bit(T), C.Bits == 32);
        EXPECT_EQ(triple::isArch16Bit(T), C.Bits == 16);
        EXPECT_EQ(triple::isOSBinFormatVBS2(T), C.Format == triple::VBS2);
        // The text is never rewritten by reading it.
        EXPECT_EQ(T.str(), C.Text);
        if (triple::isOwnArch(C.Arch)) {
            // The premise of reading by name: LLVM sees an unknown
            // architecture and no vendor, system or known environment.
            EXPECT_EQ(T.getArch(), Triple::UnknownArch);
            EXPECT_TRUE(triple::isLittleEndian(T));
        }
    }
    Triple Own("drovane---vbs2");
    EXPECT_EQ(Own.getVendor(), Triple::UnknownVendor);
    EXPECT_EQ(Own.getOS(), Triple::UnknownOS);
    EXPECT_EQ(Own.getEnvironment(), Triple::UnknownEnvironment);
    EXPECT_FALSE(triple::isLittleEndian(Triple("armeb-none-eabi")));
}

TEST(LlxTriple, EveryArchitectureNameReadsBackToItsNumber)
{
    for (unsigned A = 0; A <= triple::LastArchType; A++) {
        auto Kind = static_cast<triple::ArchType>(A);
        llvm::StringRef Name = triple::getArchTypeName(Kind);
        SCOPED_TRACE(Name.str());
        EXPECT_EQ(triple::parseArch(Name), Kind);
        if (A != triple::UnknownArch && !triple::isOwnArch(Kind)) {
            // The name is the one LLVM gives the architecture it reads.
            EXPECT_EQ(Triple::getArchTypeName(Triple(Name).getArch()), Name);
        }
    }
    const struct {
        unsigned Kind;
        const char *Name;
        const char *Prefix;
    } Names[] = {
        {0, "unknown", ""},           {triple::wasm64, "wasm64", "wasm"},
        {49, "drovane", "drovane"},   {50, "drovane32", "drovane"},
        {51, "sylmark", "sylmark"},   {52, "sylmark32", "sylmark"},
        {53, "renderscript32", ""},   {54, "renderscript64", ""},
        {triple::x86, "i386", "x86"}, {triple::amdgcn, "amdgcn", "amdgcn"},
        {55, "unknown", ""},          {0xffffffffu, "unknown", ""},
    };
    for (const auto &N : Names) {
        SCOPED_TRACE(N.Kind);
        EXPECT_EQ(triple::getArchTypeName(static_cast<triple::ArchType>(N.Kind)), N.Name);
        EXPECT_EQ(triple::getArchTypePrefix(static_cast<triple::ArchType>(N.Kind)), N.Prefix);
    }
    EXPECT_EQ(static_cast<unsigned>(triple::wasm64), 48u);
    EXPECT_EQ(static_cast<unsigned>(triple::aarch64_32), 5u);
}

TEST(LlxTriple, FormatsByEndingInTheirOrder)
{
    const struct {
        const char *Environment;
        triple::ObjectFormatType Format;
    } Cases[] = {
        {"", triple::UnknownObjectFormat},
        {"gnu", triple::UnknownObjectFormat},
        {"xcoff", triple::XCOFF},
        {"coff", triple::COFF},
        {"gnu-elf", triple::ELF},
        {"macho", triple::MachO},
        {"vbs2", triple::VBS2},
        {"gnu-vbs2", triple::VBS2},
        {"eabi-vbs2", triple::VBS2},
        {"vbs2x", triple::UnknownObjectFormat},
        {"VBS2", triple::UnknownObjectFormat},
        {"wasm", triple::Wasm},
        // LLVM's other formats have no number here.
        {"goff", triple::UnknownObjectFormat},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Environment);
        EXPECT_EQ(triple::parseFormat(C.Environment), C.Format);
    }
    const char *const Names[] = {"", "coff", "elf", "macho", "wasm", "vbs2", "xcoff"};
    for (unsigned F = 0; F < 7; F++) {
        auto Kind = static_cast<triple::ObjectFormatType>(F);
        EXPECT_EQ(triple::getObjectFormatTypeName(Kind), Names[F]);
        if (F != triple::UnknownObjectFormat) {
            EXPECT_EQ(triple::parseFormat(triple::getObjectFormatTypeName(Kind)), Kind);
        }
    }
    EXPECT_EQ(triple::getObjectFormatTypeName(static_cast<triple::ObjectFormatType>(7)), "");
}

TEST(LlxTriple, SetObjectFormatNamesTheFormatInTheEnvironment)
{
    const struct {
        const char *Before;
        triple::ObjectFormatType Format;
        const char *After;
    } Cases[] = {
        {"drovane", triple::VBS2, "drovane---vbs2"},
        {"drovane---vbs2", triple::VBS2, "drovane---vbs2"},
        {"drovane---eabi", triple::VBS2, "drovane---eabi-vbs2"},
        {"sylmark32--linux-gnu", triple::VBS2, "sylmark32--linux-gnu-vbs2"},
        {"drovane---eabi-vbs2", triple::ELF, "drovane---eabi-elf"},
        {"drovane---vbs2", triple::XCOFF, "drovane---xcoff"},
        {"x86_64-pc-linux-gnu", triple::VBS2, "x86_64-pc-linux-gnu-vbs2"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Before);
        Triple T(C.Before);
        triple::setObjectFormat(T, C.Format);
        EXPECT_EQ(T.str(), C.After);
        EXPECT_EQ(triple::getObjectFormat(T), C.Format);
        // The architecture survives the rewrite.
        EXPECT_EQ(triple::getArch(T), triple::getArch(Triple(C.Before)));
    }
}

TEST(LlxTriple, OnlyFortyNineToFiftyTwoAreOwn)
{
    for (unsigned A = 0; A <= triple::LastArchType + 2; A++) {
        auto Kind = static_cast<triple::ArchType>(A);
        SCOPED_TRACE(A);
        EXPECT_EQ(triple::isOwnArch(Kind), A >= 49 && A <= 52);
        EXPECT_EQ(triple::isDrovaneArch(Kind), A == 49 || A == 50);
        EXPECT_EQ(triple::isSylmarkArch(Kind), A == 51 || A == 52);
    }
    EXPECT_FALSE(triple::isOwnArch(static_cast<triple::ArchType>(0xffffffffu)));
    EXPECT_TRUE(triple::isDrovaneArch(Triple("drovane32---vbs2")));
    EXPECT_TRUE(triple::isSylmarkArch(Triple("sylmark---vbs2")));
    EXPECT_FALSE(triple::isOwnArch(Triple("wasm32")));
    EXPECT_FALSE(triple::isOwnArch(Triple("Drovane---vbs2")));
}

TEST(LlxTriple, VariantsPairTheWidthsAndHaveNoBigEndianForm)
{
    const struct {
        const char *Text;
        const char *Bits32, *Bits64, *Big, *Little;
    } Cases[] = {
        {"drovane---vbs2", "drovane32---vbs2", "drovane---vbs2", "unknown---vbs2", "drovane---vbs2"},
        {"drovane32---vbs2", "drovane32---vbs2", "drovane---vbs2", "unknown---vbs2", "drovane32---vbs2"},
        {"sylmark--linux", "sylmark32--linux", "sylmark--linux", "unknown--linux", "sylmark--linux"},
        {"sylmark32---vbs2", "sylmark32---vbs2", "sylmark---vbs2", "unknown---vbs2", "sylmark32---vbs2"},
        // LLVM's answers for the rest.
        {"x86_64-pc-linux", "i386-pc-linux", "x86_64-pc-linux", "unknown-pc-linux", "x86_64-pc-linux"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Text);
        Triple T(C.Text);
        EXPECT_EQ(triple::get32BitArchVariant(T).str(), C.Bits32);
        EXPECT_EQ(triple::get64BitArchVariant(T).str(), C.Bits64);
        EXPECT_EQ(triple::getBigEndianArchVariant(T).str(), C.Big);
        EXPECT_EQ(triple::getLittleEndianArchVariant(T).str(), C.Little);
    }
    const struct {
        const char *Name;
        triple::ArchType Arch;
    } LLVMNames[] = {
        {"drovane", triple::drovane},     {"drovane32", triple::drovane32}, {"sylmark", triple::sylmark},
        {"sylmark32", triple::sylmark32}, {"x86-64", triple::x86_64},       {"ppc64le", triple::ppc64le},
        {"Drovane", triple::UnknownArch}, {"ve", triple::UnknownArch},      {"", triple::UnknownArch},
    };
    for (const auto &N : LLVMNames) {
        SCOPED_TRACE(N.Name);
        EXPECT_EQ(triple::getArchTypeForLLVMName(N.Name), N.Arch);
    }
}

} // namespace
