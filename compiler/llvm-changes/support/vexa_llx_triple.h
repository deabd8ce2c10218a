#ifndef VEXA_LLX_TRIPLE_H
#define VEXA_LLX_TRIPLE_H

// The Drovane and Sylmark architectures and the vbs2 object format of a
// target triple. The LLVM we link does not know them: it reads
// "drovane---vbs2" as an unknown architecture with an ELF object format,
// and its own enumerators already use the numbers these carry in the rest
// of the compiler. So they are read here from the triple's texts, and the
// numbers below are this compiler's, never LLVM's `Triple::ArchType` or
// `Triple::ObjectFormatType`: a value of one enumeration must not be passed
// where the other is expected.
//
// Architectures other than the four, and formats other than vbs2, keep the
// answers LLVM gives for them; they are numbered in the order the rest of
// the compiler was written against (49 to 54 are Drovane, Drovane 32-bit,
// Sylmark, Sylmark 32-bit, then the two RenderScript ones).

#include <llvm/ADT/StringRef.h>
#include <llvm/ADT/Triple.h>

namespace vexa {
namespace triple {

enum ArchType : unsigned {
    UnknownArch = 0,
    arm,
    armeb,
    aarch64,
    aarch64_be,
    aarch64_32,
    arc,
    avr,
    bpfel,
    bpfeb,
    hexagon,
    mips,
    mipsel,
    mips64,
    mips64el,
    msp430,
    ppc,
    ppc64,
    ppc64le,
    r600,
    amdgcn,
    riscv32,
    riscv64,
    sparc,
    sparcv9,
    sparcel,
    systemz,
    tce,
    tcele,
    thumb,
    thumbeb,
    x86,
    x86_64,
    xcore,
    nvptx,
    nvptx64,
    le32,
    le64,
    amdil,
    amdil64,
    hsail,
    hsail64,
    spir,
    spir64,
    kalimba,
    shave,
    lanai,
    wasm32,
    wasm64,
    drovane,   // 49: Drovane, 64-bit pointers
    drovane32, // 50: Drovane, 32-bit pointers
    sylmark,   // 51: Sylmark, 64-bit pointers
    sylmark32, // 52: Sylmark, 32-bit pointers
    renderscript32,
    renderscript64,
    LastArchType = renderscript64
};

enum ObjectFormatType : unsigned {
    UnknownObjectFormat = 0,
    COFF = 1,
    ELF = 2,
    MachO = 3,
    Wasm = 4,
    VBS2 = 5,
    XCOFF = 6,
};

// The architecture of an architecture component. The four own names match
// exactly and case-sensitively; any other text is read as LLVM reads it, and
// an architecture LLVM knows that has no number here is UnknownArch.
ArchType parseArch(llvm::StringRef ArchName);
// "unknown" for UnknownArch and values past LastArchType.
llvm::StringRef getArchTypeName(ArchType Kind);
// The intrinsic prefix: "drovane" for 49 and 50, "sylmark" for 51 and 52.
llvm::StringRef getArchTypePrefix(ArchType Kind);
// An architecture by its LLVM target name ("drovane", "x86-64", ...).
ArchType getArchTypeForLLVMName(llvm::StringRef Name);

// The object format an environment component names by its ending: xcoff,
// coff, elf, macho, vbs2, wasm, tested in that order; otherwise
// UnknownObjectFormat.
ObjectFormatType parseFormat(llvm::StringRef EnvironmentName);
llvm::StringRef getObjectFormatTypeName(ObjectFormatType Kind);

ArchType getArch(const llvm::Triple &T);
// The format the environment names, or else the architecture's default.
ObjectFormatType getObjectFormat(const llvm::Triple &T);
// The format of a triple whose environment names none.
ObjectFormatType getDefaultFormat(const llvm::Triple &T);
// An unknown environment becomes the format's name; a known one becomes
// its name, "-" and the format's name.
void setObjectFormat(llvm::Triple &T, ObjectFormatType Kind);

// Pointer width and byte order; the four own architectures are
// little-endian, 64-bit (drovane, sylmark) or 32-bit (the "32" forms).
bool isArch64Bit(const llvm::Triple &T);
bool isArch32Bit(const llvm::Triple &T);
bool isArch16Bit(const llvm::Triple &T);
bool isLittleEndian(const llvm::Triple &T);

// The variants of an own architecture pair drovane with drovane32 and
// sylmark with sylmark32; none has a big-endian form (the variant is then
// the unknown architecture, as LLVM does for any architecture without one).
llvm::Triple get32BitArchVariant(const llvm::Triple &T);
llvm::Triple get64BitArchVariant(const llvm::Triple &T);
llvm::Triple getBigEndianArchVariant(const llvm::Triple &T);
llvm::Triple getLittleEndianArchVariant(const llvm::Triple &T);

// Own architecture: 49 to 52; Drovane: 49 or 50; Sylmark: 51 or 52.
inline bool isOwnArch(ArchType A)
{
    return static_cast<unsigned>(A) - drovane <= sylmark32 - drovane;
}
inline bool isDrovaneArch(ArchType A)
{
    return A == drovane || A == drovane32;
}
inline bool isSylmarkArch(ArchType A)
{
    return A == sylmark || A == sylmark32;
}
inline bool isOwnArch(const llvm::Triple &T)
{
    return isOwnArch(getArch(T));
}
inline bool isDrovaneArch(const llvm::Triple &T)
{
    return isDrovaneArch(getArch(T));
}
inline bool isSylmarkArch(const llvm::Triple &T)
{
    return isSylmarkArch(getArch(T));
}
inline bool isOSBinFormatVBS2(const llvm::Triple &T)
{
    return getObjectFormat(T) == VBS2;
}

} // namespace triple
} // namespace vexa

#endif
