#include "compiler/llvm-changes/metadata/vexa_llx_yamlp.h"

// The key map of the symbol record and of what it shares with the function
// and module records: the type descriptor with its alternatives, register
// locations and relocations. Key numbers, their order and their classes are
// a stored format; none may change.

using namespace vexa::keymap;

namespace {

// The symbol semantics have 75 texts; their values skip the numbers with
// no meaning.
struct SemanticsTexts {
    static const ValueText List[75];
};
const ValueText SemanticsTexts::List[75] = {
    {"78", 0},   {"79", 1},   {"80", 2},   {"81", 3},   {"82", 4},   {"83", 5},   {"84", 6},   {"85", 8},   {"86", 9},
    {"87", 10},  {"88", 11},  {"89", 12},  {"90", 13},  {"91", 14},  {"92", 15},  {"93", 16},  {"94", 17},  {"95", 18},
    {"96", 20},  {"97", 21},  {"98", 22},  {"99", 23},  {"100", 24}, {"101", 25}, {"102", 26}, {"103", 27}, {"104", 29},
    {"105", 30}, {"106", 31}, {"107", 32}, {"108", 33}, {"109", 34}, {"110", 35}, {"111", 36}, {"112", 39}, {"113", 41},
    {"114", 42}, {"115", 43}, {"116", 44}, {"117", 45}, {"118", 46}, {"119", 47}, {"120", 48}, {"121", 49}, {"122", 50},
    {"123", 51}, {"124", 52}, {"125", 53}, {"126", 54}, {"127", 55}, {"128", 56}, {"129", 57}, {"130", 58}, {"131", 59},
    {"132", 60}, {"133", 61}, {"134", 62}, {"135", 63}, {"136", 64}, {"137", 65}, {"138", 66}, {"139", 67}, {"140", 68},
    {"141", 69}, {"142", 70}, {"143", 71}, {"144", 72}, {"145", 74}, {"146", 75}, {"147", 76}, {"148", 77}, {"149", 78},
    {"150", 79}, {"151", 80}, {"152", 81},
};

struct RelocationKindTexts {
    static const ValueText List[12];
};
const ValueText RelocationKindTexts::List[12] = {
    {"52", 2}, {"53", 3}, {"54", 4},  {"55", 5},  {"56", 6},  {"57", 7},
    {"58", 8}, {"59", 9}, {"60", 10}, {"61", 11}, {"62", 12}, {"63", 13},
};

struct PrecisionTexts {
    static const ValueText List[4];
};
const ValueText PrecisionTexts::List[4] = {{"162", 0}, {"163", 1}, {"164", 2}, {"165", 3}};

// Each text stands for all the bits of its value.
struct AuxQualifierTexts {
    static const ValueText List[9];
};
const ValueText AuxQualifierTexts::List[9] = {
    {"166", 0}, {"167", 1}, {"168", 2}, {"169", 4}, {"170", 7}, {"171", 8}, {"172", 16}, {"173", 32}, {"174", 56},
};

struct BlockKindTexts {
    static const ValueText List[4];
};
const ValueText BlockKindTexts::List[4] = {{"175", 0}, {"176", 1}, {"177", 2}, {"178", 3}};

struct BlockLayoutTexts {
    static const ValueText List[8];
};
const ValueText BlockLayoutTexts::List[8] = {
    {"179", 0}, {"180", 1}, {"181", 2}, {"182", 3}, {"183", 3}, {"184", 4}, {"185", 8}, {"186", 12},
};

struct AddressSpaceTexts {
    static const ValueText List[4];
};
const ValueText AddressSpaceTexts::List[4] = {{"187", 0}, {"188", 1}, {"189", 2}, {"190", 3}};

struct TypeFlagTexts {
    static const ValueText List[1];
};
const ValueText TypeFlagTexts::List[1] = {{"153", 1}};

} // namespace

namespace llvm {
namespace yaml {

VEXA_KEYMAP(cmpbe_chunk_FIXP)
VEXA_KEYMAP(cmpbe_chunk_SINI)
VEXA_KEYMAP(cmpbe_chunk_SYMD)
VEXA_KEYMAP(cmpbe_chunk_TPAC)
VEXA_KEYMAP(cmpbe_chunk_TPAR)
VEXA_KEYMAP(cmpbe_chunk_TPGE)
VEXA_KEYMAP(cmpbe_chunk_TPIB)
VEXA_KEYMAP(cmpbe_chunk_TPMA)
VEXA_KEYMAP(cmpbe_chunk_TPPO)
VEXA_KEYMAP(cmpbe_chunk_TPQU)
VEXA_KEYMAP(cmpbe_chunk_TPPR)
VEXA_KEYMAP(cmpbe_chunk_TPPW)
VEXA_KEYMAP(cmpbe_chunk_TPSA)
VEXA_KEYMAP(cmpbe_chunk_TPST)
VEXA_KEYMAP(cmpbe_chunk_TPMD)
VEXA_KEYMAP(cmpbe_chunk_TPSE)

void MappingTraits<cmpbe_chunk_SYMB>::mapping(IO &Io, cmpbe_chunk_SYMB &R)
{
    stringDefault(Io, "256", R.name);
    bits<SymbolFlagTexts>(Io, "257", R.flags, 1);
    enumerated<SemanticsTexts>(Io, "258", R.semantics);
    plain(Io, "259", R.address);
    plain(Io, "260", R.binding);
    plain(Io, "261", R.location);
    inlineDefault(Io, "262", R.type);
    sequence(Io, "263", R.rloc, R.nof_rloc);
    sequence(Io, "264", R.relo, R.nof_relo);
    sequence(Io, "265", R.fixp, R.nof_fixp);
    optional(Io, "266", R.sini);
    optional(Io, "267", R.symd);
}

void MappingTraits<cmpbe_chunk_RLOC>::mapping(IO &Io, cmpbe_chunk_RLOC &R)
{
    plain(Io, "317", R.sym_idx);
    plain(Io, "318", R.reg_offset);
    plain(Io, "319", R.uni_offset);
    plain(Io, "320", R.size);
}

void MappingTraits<cmpbe_chunk_RELO>::mapping(IO &Io, cmpbe_chunk_RELO &R)
{
    plain(Io, "321", R.offset);
    enumerated<RelocationKindTexts>(Io, "322", R.kind, 2);
    plain(Io, "323", R.section_idx);
}

void MappingTraits<cmpbe_chunk_FIXP>::mapping(IO &Io, cmpbe_chunk_FIXP &R)
{
    plain(Io, "324", R.kind);
    plain(Io, "325", R.offset);
    plain(Io, "326", R.value);
    truth(Io, "327", R.needs_high);
}

void MappingTraits<cmpbe_chunk_SINI>::mapping(IO &Io, cmpbe_chunk_SINI &R)
{
    sequence(Io, "328", R.values, R.count);
}

void MappingTraits<cmpbe_chunk_SYMD>::mapping(IO &Io, cmpbe_chunk_SYMD &R)
{
    plain(Io, "329", R.size);
    plain(Io, "330", R.alignment);
    plain(Io, "331", R.addressspace);
    plain(Io, "332", R.srt_index);
    plain(Io, "333", R.sym_restrict);
    truth(Io, "334", R.may_read_yuv);
    stringHolder(Io, "335", R.named_name);
}

// A well-formed descriptor sets at most one alternative; each set one is
// written under its key.
void MappingTraits<cmpbe_chunk_TYPE>::mapping(IO &Io, cmpbe_chunk_TYPE &R)
{
    optional(Io, "268", R.tpac);
    optional(Io, "269", R.tpar);
    optional(Io, "270", R.tpge);
    optional(Io, "271", R.tpib);
    optional(Io, "272", R.tpma);
    optional(Io, "273", R.tppo);
    optional(Io, "274", R.tpqu);
    optional(Io, "275", R.tppr);
    optional(Io, "276", R.tppw);
    optional(Io, "277", R.tpsa);
    optional(Io, "278", R.tpst);
    optional(Io, "279", R.tpmd);
}

void MappingTraits<cmpbe_chunk_TPAC>::mapping(IO &Io, cmpbe_chunk_TPAC &R)
{
    plain(Io, "280", R.offset);
}

void MappingTraits<cmpbe_chunk_TPAR>::mapping(IO &Io, cmpbe_chunk_TPAR &R)
{
    plain(Io, "281", R.array_size);
    inlineDefault(Io, "282", R.element_type);
}

void MappingTraits<cmpbe_chunk_TPGE>::mapping(IO &Io, cmpbe_chunk_TPGE &R)
{
    enumerated<ScalarTypeTexts>(Io, "283", R.scalar_type, 1);
    plain(Io, "284", R.vector_size);
    enumerated<ScalarSizeTexts>(Io, "285", R.scalar_size);
    enumerated<PrecisionTexts>(Io, "286", R.precision);
    plain(Io, "287", R.stride);
    bits<AuxQualifierTexts>(Io, "288", R.aux_qualifier);
    plain(Io, "289", R.component);
}

void MappingTraits<cmpbe_chunk_TPIB>::mapping(IO &Io, cmpbe_chunk_TPIB &R)
{
    bits<BlockLayoutTexts>(Io, "290", R.layout);
    enumerated<BlockKindTexts>(Io, "291", R.kind);
    plain(Io, "292", R.stride);
    sequence(Io, "293", R.tpse, R.nof_members);
    stringHolder(Io, "294", R.instance_name);
}

void MappingTraits<cmpbe_chunk_TPSE>::mapping(IO &Io, cmpbe_chunk_TPSE &R)
{
    stringDefault(Io, "295", R.name);
    plain(Io, "296", R.offset);
    plain(Io, "297", R.xfb_offset);
    bits<SymbolFlagTexts>(Io, "298", R.flags, 1);
    plain(Io, "299", R.location);
    // A plain number here, not the symbol's enumeration.
    plain(Io, "300", R.semantics);
    inlineDefault(Io, "301", R.type);
}

void MappingTraits<cmpbe_chunk_TPMA>::mapping(IO &Io, cmpbe_chunk_TPMA &R)
{
    plain(Io, "302", R.nof_columns);
    truth(Io, "303", R.is_row_major);
    plain(Io, "304", R.major_stride);
    inlineDefault(Io, "305", R.column_type);
}

void MappingTraits<cmpbe_chunk_TPPO>::mapping(IO &Io, cmpbe_chunk_TPPO &R)
{
    enumerated<ScalarSizeTexts>(Io, "306", R.scalar_size);
    enumerated<AddressSpaceTexts>(Io, "307", R.address_space);
    inlineDefault(Io, "308", R.pointed_type);
}

void MappingTraits<cmpbe_chunk_TPQU>::mapping(IO &Io, cmpbe_chunk_TPQU &R)
{
    enumerated<ScalarSizeTexts>(Io, "309", R.scalar_size);
}

void MappingTraits<cmpbe_chunk_TPPR>::mapping(IO &Io, cmpbe_chunk_TPPR &R)
{
    enumerated<ScalarSizeTexts>(Io, "310", R.scalar_size);
}

void MappingTraits<cmpbe_chunk_TPPW>::mapping(IO &Io, cmpbe_chunk_TPPW &R)
{
    enumerated<ScalarSizeTexts>(Io, "311", R.scalar_size);
}

void MappingTraits<cmpbe_chunk_TPSA>::mapping(IO &Io, cmpbe_chunk_TPSA &R)
{
    plain(Io, "312", R.kind);
}

void MappingTraits<cmpbe_chunk_TPST>::mapping(IO &Io, cmpbe_chunk_TPST &R)
{
    plain(Io, "313", R.stride);
    stringDefault(Io, "314", R.type_name);
    sequence(Io, "315", R.tpse, R.nof_members);
}

void MappingTraits<cmpbe_chunk_TPMD>::mapping(IO &Io, cmpbe_chunk_TPMD &R)
{
    bits<TypeFlagTexts>(Io, "316", R.flags, 1);
}

} // namespace yaml
} // namespace llvm
