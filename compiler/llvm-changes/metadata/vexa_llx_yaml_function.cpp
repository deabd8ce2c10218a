#include "compiler/llvm-changes/metadata/vexa_llx_yamlp.h"

// The key map of the function record. The debug and object-code blobs have
// no key: the text form drops them, and only the deep copy keeps them.

using namespace vexa::keymap;

namespace {

struct ShaderFlagTexts {
    static const ValueText List[22];
};
const ValueText ShaderFlagTexts::List[22] = {
    {"19", 1u << 0},  {"20", 1u << 1},  {"21", 1u << 2},  {"22", 1u << 3},  {"23", 1u << 4},  {"24", 1u << 5},
    {"25", 1u << 7},  {"26", 1u << 8},  {"27", 1u << 9},  {"28", 1u << 10}, {"29", 1u << 11}, {"30", 1u << 16},
    {"31", 1u << 18}, {"32", 1u << 19}, {"33", 1u << 20}, {"34", 1u << 21}, {"35", 1u << 22}, {"36", 1u << 23},
    {"37", 1u << 24}, {"38", 1u << 25}, {"39", 1u << 28}, {"40", 1u << 29},
};

} // namespace

namespace llvm {
namespace yaml {

VEXA_KEYMAP(cmpbe_chunk_EPTA)
VEXA_KEYMAP(cmpbe_chunk_FSHA)
VEXA_KEYMAP(cmpbe_chunk_GREL)
VEXA_KEYMAP(cmpbe_chunk_BFRE)
VEXA_KEYMAP(cmpbe_chunk_SPDb)
VEXA_KEYMAP(cmpbe_chunk_SPDc)
VEXA_KEYMAP(cmpbe_chunk_SPDf)
VEXA_KEYMAP(cmpbe_chunk_SPDv)
VEXA_KEYMAP(cmpbe_chunk_PDSC)
VEXA_KEYMAP(cmpbe_chunk_VLKN)
VEXA_KEYMAP(cmpbe_chunk_FNMD)

void MappingTraits<cmpbe_chunk_EBIN>::mapping(IO &Io, cmpbe_chunk_EBIN &R)
{
    plain(Io, "337", R.rt_num);
    plain(Io, "338", R.aux_idx);
    sequence(Io, "339", R.rloc, R.nof_rloc);
    sequence(Io, "340", R.epta, R.nof_epta);
    plain(Io, "341", R.data_section_offset);
    inlineDefault(Io, "342", R.fsha);
    stringHolder(Io, "343", R.entrypoint_name);
    optional(Io, "344", R.grel);
    optional(Io, "345", R.bfre);
    optional(Io, "346", R.vlkn);
    optional(Io, "347", R.fnmd);
    // The done mask of the variant passes; never part of a binary, written
    // only when some variant has been made.
    inlineDefault(Io, "486", R.variants_done);
}

void MappingTraits<cmpbe_chunk_EPTA>::mapping(IO &Io, cmpbe_chunk_EPTA &R)
{
    stringDefault(Io, "348", R.sym_lhs_name);
    plain(Io, "349", R.sym_lhs_offset);
    stringDefault(Io, "350", R.sym_rhs_name);
    plain(Io, "351", R.sym_rhs_offset);
}

void MappingTraits<cmpbe_chunk_FSHA>::mapping(IO &Io, cmpbe_chunk_FSHA &R)
{
    plain(Io, "352", R.tls_size);
    plain(Io, "353", R.offset);
    plain(Io, "354", R.nof_reg);
    plain(Io, "355", R.nof_rmu);
    bits<ShaderFlagTexts>(Io, "356", R.flags, 1);
    bits<VariantTexts>(Io, "357", R.variant, 1);
}

void MappingTraits<cmpbe_chunk_GREL>::mapping(IO &Io, cmpbe_chunk_GREL &R)
{
    sequence(Io, "358", R.relo, R.nof_global_relo);
}

void MappingTraits<cmpbe_chunk_BFRE>::mapping(IO &Io, cmpbe_chunk_BFRE &R)
{
    plain(Io, "359", R.allow_merging_workgroups);
    plain(Io, "360", R.allow_forward_pixel_kill);
    optional(Io, "361", R.spdb);
    optional(Io, "362", R.spdc);
    optional(Io, "363", R.spdf);
    optional(Io, "364", R.spdv);
    optional(Io, "365", R.pdsc);
}

void MappingTraits<cmpbe_chunk_SPDb>::mapping(IO &Io, cmpbe_chunk_SPDb &R)
{
    plain(Io, "366", R.ffbd_hi);
    plain(Io, "367", R.ffbd_lo);
}

void MappingTraits<cmpbe_chunk_SPDc>::mapping(IO &Io, cmpbe_chunk_SPDc &R)
{
    plain(Io, "368", R.preload_compute);
}

void MappingTraits<cmpbe_chunk_SPDf>::mapping(IO &Io, cmpbe_chunk_SPDf &R)
{
    plain(Io, "369", R.preload_fragment);
    // The four arrays share rt_count.
    SharedCount<uint32_t> Count(Io, R.rt_count);
    Count.add(sequence(Io, "370", R.rt_index, R.rt_count));
    Count.add(sequence(Io, "371", R.size, R.rt_count, [](IO &In, uint32_t &Size) {
        Enumerated<ScalarSizeTexts> Wrapped{Size};
        mapValue(In, Wrapped);
        Size = Wrapped.Value;
    }));
    Count.add(sequence(Io, "372", R.type, R.rt_count, [](IO &In, uint32_t &Type) {
        Enumerated<ScalarTypeTexts> Wrapped{Type};
        mapValue(In, Wrapped);
        Type = Wrapped.Value;
    }));
    Count.add(sequence(Io, "373", R.return_addr, R.rt_count));
    Count.finish();
}

void MappingTraits<cmpbe_chunk_SPDv>::mapping(IO &Io, cmpbe_chunk_SPDv &R)
{
    plain(Io, "374", R.preload_vertex);
}

void MappingTraits<cmpbe_chunk_PDSC>::mapping(IO &Io, cmpbe_chunk_PDSC &R)
{
    plain(Io, "375", R.varying0);
    plain(Io, "376", R.varying1);
    plain(Io, "377", R.primary_shader_wait);
}

void MappingTraits<cmpbe_chunk_VLKN>::mapping(IO &Io, cmpbe_chunk_VLKN &R)
{
    plain(Io, "378", R.used_set_bitmask);
}

void MappingTraits<cmpbe_chunk_FNMD>::mapping(IO &Io, cmpbe_chunk_FNMD &R)
{
    plain(Io, "379", R.mrtt);
    sequence(Io, "380", R.tvar, R.nof_tvar, [](IO &In, uint32_t &Variant) {
        BitSet<VariantTexts> Wrapped{Variant};
        mapValue(In, Wrapped);
        Variant = Wrapped.Value;
    });
    plain(Io, "381", R.is_other_function);
    plain(Io, "382", R.is_vertex_piece);
    plain(Io, "383", R.is_simd_state_caller);
    stringDefault(Io, "384", R.pilot_name);
    // The pass a function's compilation resumes after.
    stringDefault(Io, "385", R.late_codegen);
    plain(Io, "386", R.attrib_mask);
    sequence(Io, "387", R.ret_labels, R.nof_rt);
}

} // namespace yaml
} // namespace llvm
