#ifndef VEXA_CCOMP_VARIANT_H
#define VEXA_CCOMP_VARIANT_H

// Shader variants: one entry point compiled for several pipeline situations
// at once, each named by a set of flag bits (0 is the normal code). The
// compile driver works out the flag sets every shader of a program is to
// be built for and writes them into its entry functions' metadata; the
// variant pass splits a function into a clone per group of sets, and the
// back end emits every clone.
//
// Function metadata: "current_variant_flags" (integer) is the set a
// function implements, all ones while unknown; "target_variants_flags"
// (string) holds the sets still to be produced from it, "$0x%x" each,
// concatenated.

#include <stdint.h>

#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/interface/vexa_ccomp.h"
#include "osu/platform_dummy/vexa_export.h"

struct lir_function;

// The flag bits the compile driver itself works with.
#define CMPBEP_VARIANT_ATTRIBUTE_SHADER 0x1u
#define CMPBEP_VARIANT_GEOMETRY_COUNT 0x4u
#define CMPBEP_VARIANT_NOLOD 0x20u
#define CMPBEP_VARIANT_PILOT 0x80u
#define CMPBEP_VARIANT_POSITION_SHADER 0x100u
// The flags the variant passes of the pass lists produce.
#define CMPBEP_VARIANT_NO_SAMPLER_TRANSFORM 0x40u
#define CMPBEP_VARIANT_NO_INDEX_BUFFER 0x400u
#define CMPBEP_VARIANT_FAST_EXTERNAL_SAMPLER_TRANSFORM 0x2000u

// A function carries at most this many target sets.
#define CMPBEP_VARIANT_MAX_SETS 64u
#define CMPBEP_VARIANT_COUNT 12u

// The names of the variants and their flag bits, in one order; either
// pointer may be NULL. Returns the number of variants, 12.
VEXA_EXPORT uint32_t cmpbep_v2_get_variant_info(const char *const **names, const uint32_t **flags);

// ---- the sets of a program ----

// The OR of the variant bits of every pass of the lists whose minimum
// optimisation level lies above the shader's: variants nothing can make.
uint32_t cmpbep_variant_unreachable_bits(lir_gles_pass_list early, lir_gles_pass_list late, uint32_t level);
// The flag sets of every shader of a program, from the caller's requests,
// written into the entry functions of each module. stage_set has bit
// 1 << stage id of every stage of the program. Entry functions that count
// geometry or run without LOD and have no set of their kind leave their
// module's function list. 0, or 3 for more than 64 sets or a failed
// metadata write.
int cmpbep_variant_assign(const cmpbe_v2_compile_request *request, lir_context *const *contexts, uint32_t count,
                          uint32_t stage_set, uint32_t variant_count, const cmpbe_v2_variant_request *variants);

// ---- splitting ----

// Writes count sets (at most 64) as the function's targets; count 0
// writes nothing. false when the metadata write fails or count exceeds 64.
bool cmpbep_variant_write_targets(lir_function *function, uint32_t count, const uint32_t *sets);
// The function does not implement flag yet and one of its target sets has
// a bit of it.
bool cmpbep_variant_needs_split(const lir_function *function, uint32_t flag);
// Moves the target sets that hold flag and the function's current flags to
// a clone named "<name>_0x<flag>" with current dominators, handed out in
// *clone. Without a set staying behind (or without targets) no clone is
// made and *clone is NULL. false when memory ran out.
bool cmpbep_variant_split_function(lir_context *context, lir_function *function, lir_function **clone, uint32_t flag);

// One function split for one flag.
struct cmpbep_variant_split_entry {
    lir_function *function;
    // Its targets before the split, put back when the clone is dropped.
    const char *saved_targets;
    lir_function *clone;
    uint8_t marked;
};

// The split of a whole module for one flag. Between begin and end the
// module's function list holds the clones, or the split functions that got
// none; the variant pass marks those it keeps.
struct cmpbep_variant_splitter {
    lir_context *context;
    // cmpbep_variant_split_entry records.
    cmpbep_ptr_array split;
    // The functions that need no split.
    cmpbep_ptr_array kept;
    uint32_t flag;
};

bool cmpbep_variant_split_begin(cmpbep_variant_splitter *splitter, lir_context *context, uint32_t flag);
// The entry whose clone (or cloneless function) is function, marked; NULL
// when it is none of them.
cmpbep_variant_split_entry *cmpbep_variant_mark_clone(cmpbep_variant_splitter *splitter, const lir_function *function);
void cmpbep_variant_mark_all(cmpbep_variant_splitter *splitter);
// Rebuilds the function list: every split function, followed by its clone
// when marked (the clone then implements flag too); an unmarked clone is
// emptied and its function gets its targets back; a marked function without
// a clone implements flag. The functions that needed no split come last.
// false when memory ran out.
bool cmpbep_variant_split_end(cmpbep_variant_splitter *splitter);

#endif
