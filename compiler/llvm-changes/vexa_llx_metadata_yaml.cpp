#include "compiler/llvm-changes/vexa_llx_metadatap.h"

#include <llvm/Support/YAMLTraits.h>
#include <llvm/Support/raw_ostream.h>

using namespace llvm;

// The text form of the records. Keys are the decimal numbers the stored
// format fixes for each field; only the module's version, the function's
// return-table number and the symbol's address are carried so far, the
// other fields follow with their keys. Each of these is written always and,
// when its key is missing on reading, keeps the value it has.
namespace llvm {
namespace yaml {

template <> struct MappingTraits<vexa::VexaModuleMetadata> {
    static void mapping(IO &Io, vexa::VexaModuleMetadata &Record) { Io.mapOptional("236", Record.version); }
};

template <> struct MappingTraits<vexa::VexaFunctionMetadata> {
    static void mapping(IO &Io, vexa::VexaFunctionMetadata &Record) { Io.mapOptional("337", Record.rt_num); }
};

template <> struct MappingTraits<vexa::VexaSymbol> {
    static void mapping(IO &Io, vexa::VexaSymbol &Record) { Io.mapOptional("259", Record.address); }
};

} // namespace yaml
} // namespace llvm

namespace vexa {

namespace {

template <typename RecordT> std::string toYaml(RecordT &Record, RecordArenaBinding *Binding)
{
    std::string Text;
    raw_string_ostream OS(Text);
    {
        // The arena is the context of the mappings that allocate.
        yaml::Output Out(OS, Binding, 70);
        Out << Record;
    }
    return OS.str();
}

template <typename RecordT> void *fromYaml(StringRef Text, RecordArenaBinding &Binding)
{
    // No diagnostic handler: the reader's messages go to standard error, and
    // what was read before an error stays in the record.
    yaml::Input In(Text, &Binding);
    if (!In.setCurrentDocument())
        return nullptr;
    auto *Record = static_cast<RecordT *>(cmpbep_pool_alloc(Binding.Pool, sizeof(RecordT)));
    if (!Record)
        return nullptr;
    yaml::EmptyContext Ctx;
    yaml::yamlize(In, *Record, true, Ctx);
    return Record;
}

} // namespace

size_t recordSize(unsigned Kind)
{
    switch (Kind) {
    case VexaModuleMDKind:
        return sizeof(VexaModuleMetadata);
    case VexaFunctionMDKind:
        return sizeof(VexaFunctionMetadata);
    case VexaSymbolMDKind:
        return sizeof(VexaSymbol);
    default:
        return 0;
    }
}

std::string recordToYaml(unsigned Kind, void *Record, RecordArenaBinding *Binding)
{
    if (!Record)
        return std::string();
    switch (Kind) {
    case VexaModuleMDKind:
        return toYaml(*static_cast<VexaModuleMetadata *>(Record), Binding);
    case VexaFunctionMDKind:
        return toYaml(*static_cast<VexaFunctionMetadata *>(Record), Binding);
    case VexaSymbolMDKind:
        return toYaml(*static_cast<VexaSymbol *>(Record), Binding);
    default:
        return std::string();
    }
}

void *recordFromYaml(unsigned Kind, StringRef Text, RecordArenaBinding &Binding)
{
    if (!Binding.Pool)
        return nullptr;
    switch (Kind) {
    case VexaModuleMDKind:
        return fromYaml<VexaModuleMetadata>(Text, Binding);
    case VexaFunctionMDKind:
        return fromYaml<VexaFunctionMetadata>(Text, Binding);
    case VexaSymbolMDKind:
        return fromYaml<VexaSymbol>(Text, Binding);
    default:
        return nullptr;
    }
}

} // namespace vexa
