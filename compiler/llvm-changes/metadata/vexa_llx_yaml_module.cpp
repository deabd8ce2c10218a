#include "compiler/llvm-changes/metadata/vexa_llx_yamlp.h"

// The key map of the module record: the root of a shader binary with its
// stage records. Function records and symbols inside it use their own maps.

using namespace vexa::keymap;

namespace {

// No text for 15, 19 and 20.
struct CoreTexts {
    static const ValueText List[16];
};
const ValueText CoreTexts::List[16] = {
    {"191", 11}, {"192", 12}, {"193", 13}, {"194", 14}, {"195", 16}, {"196", 17}, {"197", 18}, {"198", 21},
    {"199", 22}, {"200", 23}, {"201", 24}, {"202", 25}, {"203", 26}, {"204", 27}, {"205", 28}, {"206", 29},
};

struct LanguageTexts {
    static const ValueText List[7];
};
const ValueText LanguageTexts::List[7] = {
    {"207", 1}, {"208", 2}, {"209", 3}, {"210", 4}, {"211", 5}, {"212", 7}, {"213", 8},
};

struct KernelParameterFlagTexts {
    static const ValueText List[1];
};
const ValueText KernelParameterFlagTexts::List[1] = {{"214", 1}};

struct BlendModeFlagTexts {
    static const ValueText List[15];
};
const ValueText BlendModeFlagTexts::List[15] = {
    {"215", 1u << 0},  {"216", 1u << 1},  {"217", 1u << 2},  {"218", 1u << 3},  {"219", 1u << 4},
    {"220", 1u << 5},  {"221", 1u << 6},  {"222", 1u << 7},  {"223", 1u << 8},  {"224", 1u << 9},
    {"225", 1u << 10}, {"226", 1u << 11}, {"227", 1u << 12}, {"228", 1u << 13}, {"229", 1u << 14},
};

struct AlphaChannelKindTexts {
    static const ValueText List[6];
};
const ValueText AlphaChannelKindTexts::List[6] = {{"230", 1}, {"231", 2}, {"232", 3},
                                                  {"233", 4}, {"234", 5}, {"235", 6}};

struct PrimitiveModeTexts {
    static const ValueText List[4];
};
const ValueText PrimitiveModeTexts::List[4] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}};

struct VertexSpacingTexts {
    static const ValueText List[4];
};
const ValueText VertexSpacingTexts::List[4] = {{"4", 0}, {"5", 1}, {"6", 2}, {"7", 3}};

struct OrderingTexts {
    static const ValueText List[3];
};
const ValueText OrderingTexts::List[3] = {{"8", 0}, {"9", 1}, {"10", 2}};

struct InputPrimitiveTexts {
    static const ValueText List[5];
};
const ValueText InputPrimitiveTexts::List[5] = {{"11", 1}, {"12", 2}, {"13", 3}, {"14", 4}, {"15", 6}};

struct OutputPrimitiveTexts {
    static const ValueText List[3];
};
const ValueText OutputPrimitiveTexts::List[3] = {{"16", 1}, {"17", 2}, {"18", 3}};

} // namespace

namespace llvm {
namespace yaml {

VEXA_KEYMAP(cmpbe_chunk_VEHW)
VEXA_KEYMAP(cmpbe_chunk_CBLE)
VEXA_KEYMAP(cmpbe_chunk_CCOM)
VEXA_KEYMAP(cmpbe_chunk_CFRA)
VEXA_KEYMAP(cmpbe_chunk_CVER)
VEXA_KEYMAP(cmpbe_chunk_CTSC)
VEXA_KEYMAP(cmpbe_chunk_CTSE)
VEXA_KEYMAP(cmpbe_chunk_CGEO)
VEXA_KEYMAP(cmpbe_chunk_FOTV)
VEXA_KEYMAP(cmpbe_chunk_OUTV)
VEXA_KEYMAP(cmpbe_chunk_LCAL)
VEXA_KEYMAP(cmpbe_chunk_BLDM)
VEXA_KEYMAP(cmpbe_chunk_AINF)
VEXA_KEYMAP(cmpbe_chunk_ACHN)
VEXA_KEYMAP(cmpbe_chunk_SPAS)
VEXA_KEYMAP(cmpbe_chunk_CMMN)
VEXA_KEYMAP(cmpbe_chunk_VELA)
VEXA_KEYMAP(cmpbe_chunk_SSYM)
VEXA_KEYMAP(cmpbe_chunk_UBUF)
VEXA_KEYMAP(cmpbe_chunk_CXFB)
VEXA_KEYMAP(cmpbe_chunk_CXFE)
VEXA_KEYMAP(cmpbe_chunk_KERN)
VEXA_KEYMAP(cmpbe_chunk_KPAR)
VEXA_KEYMAP(cmpbe_chunk_KWGS)
VEXA_KEYMAP(cmpbe_chunk_VMVW)
VEXA_KEYMAP(cmpbe_chunk_MTES)
VEXA_KEYMAP(cmpbe_chunk_MGEO)
VEXA_KEYMAP(cmpbe_chunk_GSVC)
VEXA_KEYMAP(cmpbe_chunk_SSRC)
VEXA_KEYMAP(cmpbe_chunk_MOMD)
VEXA_KEYMAP(cmpbe_chunk_PLOC)

void MappingTraits<cmpbe_chunk_VBS2>::mapping(IO &Io, cmpbe_chunk_VBS2 &R)
{
    plain(Io, "236", R.version);
    inlineDefault(Io, "237", R.vehw);
    optional(Io, "238", R.cble);
    optional(Io, "239", R.ccom);
    optional(Io, "240", R.cfra);
    optional(Io, "241", R.cver);
    optional(Io, "242", R.ctsc);
    optional(Io, "243", R.ctse);
    optional(Io, "244", R.cgeo);
    optional(Io, "245", R.ssrc);
    stringHolder(Io, "246", R.variants);
    optional(Io, "247", R.momd);
}

void MappingTraits<cmpbe_chunk_VEHW>::mapping(IO &Io, cmpbe_chunk_VEHW &R)
{
    enumerated<CoreTexts>(Io, "248", R.core, 11);
    plain(Io, "249", R.major);
    plain(Io, "250", R.minor);
}

void MappingTraits<cmpbe_chunk_CBLE>::mapping(IO &Io, cmpbe_chunk_CBLE &R)
{
    inlineDefault(Io, "251", R.suni);
    inlineDefault(Io, "252", R.ubuf);
    inlineDefault(Io, "253", R.svar);
    inlineDefault(Io, "254", R.ebin);
}

void MappingTraits<cmpbe_chunk_SSYM>::mapping(IO &Io, cmpbe_chunk_SSYM &R)
{
    sequence(Io, "255", R.symb, R.count);
}

void MappingTraits<cmpbe_chunk_UBUF>::mapping(IO &Io, cmpbe_chunk_UBUF &R)
{
    sequence(Io, "336", R.sizes, R.count);
}

void MappingTraits<cmpbe_chunk_CCOM>::mapping(IO &Io, cmpbe_chunk_CCOM &R)
{
    inlineDefault(Io, "388", R.cmmn);
    inlineDefault(Io, "389", R.kern);
}

void MappingTraits<cmpbe_chunk_CMMN>::mapping(IO &Io, cmpbe_chunk_CMMN &R)
{
    inlineDefault(Io, "390", R.vela);
    inlineDefault(Io, "391", R.sinp);
    inlineDefault(Io, "392", R.sout);
    inlineDefault(Io, "393", R.suni);
    inlineDefault(Io, "394", R.simg);
    inlineDefault(Io, "395", R.ssmp);
    inlineDefault(Io, "396", R.s3bo);
    inlineDefault(Io, "397", R.ubuf);
    plain(Io, "398", R.epilogue_jump_index);
    sequence(Io, "399", R.ebin, R.nof_ebin);
    optional(Io, "400", R.cxfb);
}

void MappingTraits<cmpbe_chunk_VELA>::mapping(IO &Io, cmpbe_chunk_VELA &R)
{
    enumerated<LanguageTexts>(Io, "401", R.lang, 1);
}

void MappingTraits<cmpbe_chunk_CXFB>::mapping(IO &Io, cmpbe_chunk_CXFB &R)
{
    plain(Io, "402", R.stride_0);
    plain(Io, "403", R.stride_1);
    plain(Io, "404", R.stride_2);
    plain(Io, "405", R.stride_3);
    sequence(Io, "406", R.cxfe, R.count);
}

void MappingTraits<cmpbe_chunk_CXFE>::mapping(IO &Io, cmpbe_chunk_CXFE &R)
{
    plain(Io, "407", R.buffer);
    plain(Io, "408", R.offset);
}

void MappingTraits<cmpbe_chunk_KERN>::mapping(IO &Io, cmpbe_chunk_KERN &R)
{
    stringDefault(Io, "409", R.name);
    sequence(Io, "410", R.kpar, R.nof_kpar);
    plain(Io, "411", R.workgroup_local_size);
    plain(Io, "412", R.thread_limit_hint);
    optional(Io, "413", R.workgroup_size);
}

void MappingTraits<cmpbe_chunk_KPAR>::mapping(IO &Io, cmpbe_chunk_KPAR &R)
{
    stringDefault(Io, "414", R.declared_name);
    stringDefault(Io, "415", R.uniform_name);
    bits<KernelParameterFlagTexts>(Io, "416", R.flags, 1);
}

void MappingTraits<cmpbe_chunk_KWGS>::mapping(IO &Io, cmpbe_chunk_KWGS &R)
{
    plain(Io, "417", R.x);
    plain(Io, "418", R.y);
    plain(Io, "419", R.z);
}

void MappingTraits<cmpbe_chunk_CFRA>::mapping(IO &Io, cmpbe_chunk_CFRA &R)
{
    inlineDefault(Io, "420", R.cmmn);
    optional(Io, "421", R.output_vars);
    optional(Io, "422", R.lcal);
    optional(Io, "423", R.bldm);
    optional(Io, "424", R.alpha_info);
    optional(Io, "425", R.spas);
}

void MappingTraits<cmpbe_chunk_FOTV>::mapping(IO &Io, cmpbe_chunk_FOTV &R)
{
    // An 8-bit count: at most 255 outputs.
    sequence(Io, "426", R.outputs, R.nb_outputs);
}

void MappingTraits<cmpbe_chunk_OUTV>::mapping(IO &Io, cmpbe_chunk_OUTV &R)
{
    stringDefault(Io, "427", R.name);
    inlineDefault(Io, "428", R.type);
    plain(Io, "429", R.location);
    plain(Io, "430", R.nb_locations_used);
}

void MappingTraits<cmpbe_chunk_LCAL>::mapping(IO &Io, cmpbe_chunk_LCAL &R)
{
    plain(Io, "431", R.local_storage_size);
}

void MappingTraits<cmpbe_chunk_BLDM>::mapping(IO &Io, cmpbe_chunk_BLDM &R)
{
    bits<BlendModeFlagTexts>(Io, "432", R.flags, 1);
}

void MappingTraits<cmpbe_chunk_AINF>::mapping(IO &Io, cmpbe_chunk_AINF &R)
{
    sequence(Io, "433", R.achn, R.count);
}

void MappingTraits<cmpbe_chunk_ACHN>::mapping(IO &Io, cmpbe_chunk_ACHN &R)
{
    stringDefault(Io, "434", R.sampler_name);
    stringDefault(Io, "435", R.uniform_name);
    enumerated<AlphaChannelKindTexts>(Io, "436", R.kind, 1);
    plain(Io, "437", R.rt);
    plain(Io, "438", R.sampler_component);
    plain(Io, "439", R.uniform_component);
}

void MappingTraits<cmpbe_chunk_SPAS>::mapping(IO &Io, cmpbe_chunk_SPAS &R)
{
    plain(Io, "440", R.resource_read_mask);
    plain(Io, "441", R.resource_write_mask);
}

void MappingTraits<cmpbe_chunk_CVER>::mapping(IO &Io, cmpbe_chunk_CVER &R)
{
    inlineDefault(Io, "442", R.cmmn);
    optional(Io, "443", R.vmvw);
}

void MappingTraits<cmpbe_chunk_VMVW>::mapping(IO &Io, cmpbe_chunk_VMVW &R)
{
    plain(Io, "444", R.num_views);
}

void MappingTraits<cmpbe_chunk_CTSC>::mapping(IO &Io, cmpbe_chunk_CTSC &R)
{
    inlineDefault(Io, "445", R.cmmn);
    plain(Io, "446", R.workgroup_local_size);
    inlineDefault(Io, "447", R.mtes);
}

void MappingTraits<cmpbe_chunk_MTES>::mapping(IO &Io, cmpbe_chunk_MTES &R)
{
    plain(Io, "448", R.n_vertices);
    enumerated<PrimitiveModeTexts>(Io, "449", R.primitive_mode);
    enumerated<VertexSpacingTexts>(Io, "450", R.vertex_spacing);
    enumerated<OrderingTexts>(Io, "451", R.ordering);
    truth(Io, "452", R.point_mode);
}

void MappingTraits<cmpbe_chunk_CTSE>::mapping(IO &Io, cmpbe_chunk_CTSE &R)
{
    inlineDefault(Io, "453", R.cmmn);
    inlineDefault(Io, "454", R.mtes);
}

void MappingTraits<cmpbe_chunk_CGEO>::mapping(IO &Io, cmpbe_chunk_CGEO &R)
{
    inlineDefault(Io, "455", R.cmmn);
    inlineDefault(Io, "456", R.mgeo);
    optional(Io, "457", R.gsvc);
}

void MappingTraits<cmpbe_chunk_MGEO>::mapping(IO &Io, cmpbe_chunk_MGEO &R)
{
    plain(Io, "458", R.n_invocations);
    plain(Io, "459", R.max_vertices);
    truth(Io, "460", R.layered_rendering);
    enumerated<InputPrimitiveTexts>(Io, "461", R.input_primitive_mode, 1);
    enumerated<OutputPrimitiveTexts>(Io, "462", R.output_primitive_mode, 1);
}

void MappingTraits<cmpbe_chunk_GSVC>::mapping(IO &Io, cmpbe_chunk_GSVC &R)
{
    // A 16-bit count: at most 65535 entries.
    sequence(Io, "463", R.index_counts, R.nof_layers);
    plain(Io, "464", R.nof_vertices);
    plain(Io, "465", R.primitives_generated);
}

void MappingTraits<cmpbe_chunk_SSRC>::mapping(IO &Io, cmpbe_chunk_SSRC &R)
{
    plain(Io, "466", R.extra);
    sequence(Io, "467", R.shader_sources, R.nb_bins);
}

void MappingTraits<cmpbe_chunk_MOMD>::mapping(IO &Io, cmpbe_chunk_MOMD &R)
{
    plain(Io, "468", R.prealloc_uni_buffers);
    plain(Io, "469", R.prealloc_fau);
    plain(Io, "470", R.ble_preserve_registers);
    plain(Io, "471", R.essl_on_spirv);
    plain(Io, "472", R.atest_wait_on_6_7);
    plain(Io, "473", R.gfx_hal);
    plain(Io, "474", R.robustness);
    plain(Io, "475", R.unsafe_math);
    plain(Io, "476", R.signed_zeros);
    plain(Io, "477", R.per_sample_shading);
    plain(Io, "478", R.max_prealloc_addr);
    sequence(Io, "479", R.rloc, R.nof_rloc);
    sequence(Io, "480", R.ploc, R.nof_ploc);
    // The symbols' return tables and names share nof_syms.
    SharedCount<uint32_t> Count(Io, R.nof_syms);
    Count.add(sequence(Io, "481", R.sym_rt, R.nof_syms));
    Count.add(sequence(Io, "482", R.syms, R.nof_syms));
    Count.finish();
}

void MappingTraits<cmpbe_chunk_PLOC>::mapping(IO &Io, cmpbe_chunk_PLOC &R)
{
    plain(Io, "483", R.reg_offset);
    plain(Io, "484", R.size);
    plain(Io, "485", R.orig_offset);
}

} // namespace yaml
} // namespace llvm
