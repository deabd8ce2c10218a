#include "compiler/llvm-changes/support/vexa_llx_triple.h"

#include <llvm/ADT/StringSwitch.h>
#include <llvm/ADT/Twine.h>

using namespace llvm;

namespace vexa {
namespace triple {

namespace {

// Canonical names by our numbering. Apart from the four own ones they are
// the names LLVM itself gives, so a name turns an LLVM architecture into
// ours and back (the tests hold every row to that).
const char *const ArchNames[LastArchType + 1] = {
    "unknown",  "arm",       "armeb",   "aarch64",   "aarch64_be",     "aarch64_32",     "arc",
    "avr",      "bpfel",     "bpfeb",   "hexagon",   "mips",           "mipsel",         "mips64",
    "mips64el", "msp430",    "powerpc", "powerpc64", "powerpc64le",    "r600",           "amdgcn",
    "riscv32",  "riscv64",   "sparc",   "sparcv9",   "sparcel",        "s390x",          "tce",
    "tcele",    "thumb",     "thumbeb", "i386",      "x86_64",         "xcore",          "nvptx",
    "nvptx64",  "le32",      "le64",    "amdil",     "amdil64",        "hsail",          "hsail64",
    "spir",     "spir64",    "kalimba", "shave",     "lanai",          "wasm32",         "wasm64",
    "drovane",  "drovane32", "sylmark", "sylmark32", "renderscript32", "renderscript64",
};

ArchType ownArch(StringRef Name)
{
    return StringSwitch<ArchType>(Name)
        .Case("drovane", drovane)
        .Case("drovane32", drovane32)
        .Case("sylmark", sylmark)
        .Case("sylmark32", sylmark32)
        .Default(UnknownArch);
}

// Ours for an architecture LLVM knows; one we have no number for is
// unknown. The own names are never LLVM's, so they cannot come back here.
ArchType fromLLVM(Triple::ArchType Arch)
{
    StringRef Name = Triple::getArchTypeName(Arch);
    for (unsigned A = 0; A <= LastArchType; A++)
        if (!isOwnArch(static_cast<ArchType>(A)) && Name == ArchNames[A])
            return static_cast<ArchType>(A);
    return UnknownArch;
}

// LLVM's architecture for one of ours that is not our own.
Triple::ArchType toLLVM(ArchType Kind)
{
    if (Kind == UnknownArch || Kind > LastArchType || isOwnArch(Kind))
        return Triple::UnknownArch;
    return Triple(ArchNames[Kind]).getArch();
}

ObjectFormatType fromLLVMFormat(Triple::ObjectFormatType Format)
{
    switch (Format) {
    case Triple::COFF:
        return COFF;
    case Triple::ELF:
        return ELF;
    case Triple::MachO:
        return MachO;
    case Triple::Wasm:
        return Wasm;
    case Triple::XCOFF:
        return XCOFF;
    default:
        // GOFF has no number in our numbering.
        return UnknownObjectFormat;
    }
}

Triple withArch(const Triple &T, ArchType Kind)
{
    Triple Result(T);
    Result.setArchName(getArchTypeName(Kind));
    return Result;
}

} // namespace

ArchType parseArch(StringRef ArchName)
{
    ArchType Own = ownArch(ArchName);
    if (Own != UnknownArch)
        return Own;
    // A component with a '-' is no architecture; LLVM would read only its
    // first part.
    if (ArchName.contains('-'))
        return UnknownArch;
    return fromLLVM(Triple(ArchName).getArch());
}

StringRef getArchTypeName(ArchType Kind)
{
    return Kind <= LastArchType ? ArchNames[Kind] : ArchNames[UnknownArch];
}

StringRef getArchTypePrefix(ArchType Kind)
{
    if (isDrovaneArch(Kind))
        return "drovane";
    if (isSylmarkArch(Kind))
        return "sylmark";
    return Triple::getArchTypePrefix(toLLVM(Kind));
}

ArchType getArchTypeForLLVMName(StringRef Name)
{
    ArchType Own = ownArch(Name);
    if (Own != UnknownArch)
        return Own;
    return fromLLVM(Triple::getArchTypeForLLVMName(Name));
}

ObjectFormatType parseFormat(StringRef EnvironmentName)
{
    return StringSwitch<ObjectFormatType>(EnvironmentName)
        .EndsWith("xcoff", XCOFF)
        .EndsWith("coff", COFF)
        .EndsWith("elf", ELF)
        .EndsWith("macho", MachO)
        .EndsWith("vbs2", VBS2)
        .EndsWith("wasm", Wasm)
        .Default(UnknownObjectFormat);
}

StringRef getObjectFormatTypeName(ObjectFormatType Kind)
{
    switch (Kind) {
    case COFF:
        return "coff";
    case ELF:
        return "elf";
    case MachO:
        return "macho";
    case Wasm:
        return "wasm";
    case VBS2:
        return "vbs2";
    case XCOFF:
        return "xcoff";
    default:
        return "";
    }
}

ArchType getArch(const Triple &T)
{
    return parseArch(T.getArchName());
}

ObjectFormatType getDefaultFormat(const Triple &T)
{
    if (isOwnArch(getArch(T))) {
        if (T.isOSDarwin())
            return MachO;
        if (T.isOSWindows())
            return COFF;
        return ELF;
    }
    // LLVM's default for the same architecture, vendor and system.
    return fromLLVMFormat(Triple(T.getArchName(), T.getVendorName(), T.getOSName()).getObjectFormat());
}

ObjectFormatType getObjectFormat(const Triple &T)
{
    ObjectFormatType Format = parseFormat(T.getEnvironmentName());
    return Format != UnknownObjectFormat ? Format : getDefaultFormat(T);
}

void setObjectFormat(Triple &T, ObjectFormatType Kind)
{
    if (T.getEnvironment() == Triple::UnknownEnvironment) {
        T.setEnvironmentName(getObjectFormatTypeName(Kind));
        return;
    }
    T.setEnvironmentName(
        (Triple::getEnvironmentTypeName(T.getEnvironment()) + Twine("-") + getObjectFormatTypeName(Kind)).str());
}

bool isArch64Bit(const Triple &T)
{
    ArchType A = getArch(T);
    return isOwnArch(A) ? A == drovane || A == sylmark : T.isArch64Bit();
}

bool isArch32Bit(const Triple &T)
{
    ArchType A = getArch(T);
    return isOwnArch(A) ? A == drovane32 || A == sylmark32 : T.isArch32Bit();
}

bool isArch16Bit(const Triple &T)
{
    return isOwnArch(getArch(T)) ? false : T.isArch16Bit();
}

bool isLittleEndian(const Triple &T)
{
    return isOwnArch(getArch(T)) ? true : T.isLittleEndian();
}

Triple get32BitArchVariant(const Triple &T)
{
    switch (getArch(T)) {
    case drovane:
        return withArch(T, drovane32);
    case sylmark:
        return withArch(T, sylmark32);
    case drovane32:
    case sylmark32:
        return T;
    default:
        return T.get32BitArchVariant();
    }
}

Triple get64BitArchVariant(const Triple &T)
{
    switch (getArch(T)) {
    case drovane32:
        return withArch(T, drovane);
    case sylmark32:
        return withArch(T, sylmark);
    case drovane:
    case sylmark:
        return T;
    default:
        return T.get64BitArchVariant();
    }
}

Triple getBigEndianArchVariant(const Triple &T)
{
    if (isOwnArch(getArch(T)))
        return withArch(T, UnknownArch);
    return T.getBigEndianArchVariant();
}

Triple getLittleEndianArchVariant(const Triple &T)
{
    if (isOwnArch(getArch(T)))
        return T;
    return T.getLittleEndianArchVariant();
}

} // namespace triple
} // namespace vexa
