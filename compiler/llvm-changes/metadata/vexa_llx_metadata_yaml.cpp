#include "compiler/llvm-changes/metadata/vexa_llx_yamlp.h"

#include <llvm/Support/raw_ostream.h>

using namespace llvm;

// The text form of the records: the entry points that LLVM's YAML writer and
// reader are driven from, and the scalars and helpers the three key maps
// share (the maps themselves are in vexa_llx_yaml_module.cpp,
// vexa_llx_yaml_function.cpp and vexa_llx_yaml_symbol.cpp).

namespace vexa {
namespace keymap {

const ValueText ScalarSizeTexts::List[4] = {{"158", 0}, {"159", 1}, {"160", 2}, {"161", 3}};
const ValueText ScalarTypeTexts::List[4] = {{"154", 1}, {"155", 2}, {"156", 3}, {"157", 4}};
const ValueText SymbolFlagTexts::List[12] = {
    {"66", 1u << 0}, {"67", 1u << 1}, {"68", 1u << 2}, {"69", 1u << 3}, {"70", 1u << 4},  {"71", 1u << 5},
    {"72", 1u << 6}, {"73", 1u << 7}, {"74", 1u << 8}, {"75", 1u << 9}, {"76", 1u << 10}, {"77", 1u << 11},
};
const ValueText VariantTexts::List[11] = {
    {"41", 1u << 0}, {"42", 1u << 1},  {"43", 1u << 2},  {"44", 1u << 5},  {"45", 1u << 6},  {"46", 1u << 7},
    {"47", 1u << 8}, {"48", 1u << 10}, {"49", 1u << 11}, {"50", 1u << 12}, {"51", 1u << 13},
};

namespace {

constexpr const char OutOfMemory[] = "out of memory for the record";

void *arenaAlloc(void *Context, size_t Size)
{
    auto *Binding = static_cast<RecordArenaBinding *>(Context);
    return Binding && Binding->Pool ? cmpbep_pool_alloc(Binding->Pool, Size) : nullptr;
}

// The bytes of Text with a zero byte behind them, as every string of the
// records has one.
StringRef copyBytes(StringRef Text, void *Context, uint32_t &Size, uint8_t *&Data)
{
    Size = 0;
    Data = nullptr;
    if (Text.empty())
        return StringRef();
    if (Text.size() >= UINT32_MAX)
        return "string too long";
    auto *Bytes = static_cast<uint8_t *>(arenaAlloc(Context, Text.size() + 1));
    if (!Bytes)
        return OutOfMemory;
    memcpy(Bytes, Text.data(), Text.size());
    Size = static_cast<uint32_t>(Text.size());
    Data = Bytes;
    return StringRef();
}

void writeBytes(const uint8_t *Data, uint32_t Size, raw_ostream &Out)
{
    if (Data)
        Out << StringRef(reinterpret_cast<const char *>(Data), Size);
}

} // namespace

void *allocate(IO &Io, size_t Size)
{
    void *Memory = arenaAlloc(Io.getContext(), Size);
    if (!Memory)
        Io.setError(OutOfMemory);
    return Memory;
}

void truth(IO &Io, const char *Key, uint8_t &Field)
{
    Truth Wrapped{Field != 0};
    Io.mapOptional(Key, Wrapped);
    Field = Wrapped.Value ? 1 : 0;
}

void stringDefault(IO &Io, const char *Key, cmpbe_chunk_STRI &Field)
{
    if (Io.outputting()) {
        underKey(Io, Key, Field.size == 0, [&] { mapValue(Io, Field); });
        return;
    }
    Field.size = 0;
    Field.data = nullptr;
    underKey(Io, Key, false, [&] { mapValue(Io, Field); });
}

void stringHolder(IO &Io, const char *Key, cmpbe_chunk_STRI *&Field)
{
    if (Io.outputting()) {
        if (Field)
            stringDefault(Io, Key, *Field);
        return;
    }
    Field = allocate<cmpbe_chunk_STRI>(Io);
    if (Field)
        stringDefault(Io, Key, *Field);
}

} // namespace keymap
} // namespace vexa

namespace llvm {
namespace yaml {

using vexa::keymap::NoValueText;
using vexa::keymap::Truth;

void ScalarTraits<NoValueText>::output(const NoValueText &, void *, raw_ostream &Out)
{
    // A blank: LLVM's writer turns an empty scalar into '', which is a
    // value.
    Out << ' ';
}

StringRef ScalarTraits<NoValueText>::input(StringRef, void *, NoValueText &)
{
    return "no value text";
}

void ScalarTraits<Truth>::output(const Truth &Value, void *, raw_ostream &Out)
{
    Out << (Value.Value ? "true" : "false");
}

// The stored format has two spellings; LLVM 14's own boolean reader would
// also take "yes", "on" and their kin.
StringRef ScalarTraits<Truth>::input(StringRef Text, void *, Truth &Value)
{
    if (Text == "true" || Text == "false") {
        Value.Value = Text == "true";
        return StringRef();
    }
    return "invalid boolean";
}

void ScalarTraits<cmpbe_chunk_STRI>::output(const cmpbe_chunk_STRI &Value, void *, raw_ostream &Out)
{
    vexa::keymap::writeBytes(Value.data, Value.size, Out);
}

StringRef ScalarTraits<cmpbe_chunk_STRI>::input(StringRef Text, void *Context, cmpbe_chunk_STRI &Value)
{
    return vexa::keymap::copyBytes(Text, Context, Value.size, Value.data);
}

void ScalarTraits<cmpbe_chunk_BINS>::output(const cmpbe_chunk_BINS &Value, void *, raw_ostream &Out)
{
    vexa::keymap::writeBytes(Value.data, Value.size, Out);
}

StringRef ScalarTraits<cmpbe_chunk_BINS>::input(StringRef Text, void *Context, cmpbe_chunk_BINS &Value)
{
    return vexa::keymap::copyBytes(Text, Context, Value.size, Value.data);
}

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
