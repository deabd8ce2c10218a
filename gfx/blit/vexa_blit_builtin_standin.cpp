// Stand-in built-in program table until the precompiled programs land: a
// small compute program for every identifier the back end asks for, each
// with code of its own, as parsed binary roots.

#include <string.h>

#include "compiler/vbs2/vexa_vbs2.h"
#include "gfx/blit/vexa_blit_builtin.h"

namespace {

const uint32_t gfxp_builtin_ids[] = {
    0,   33,  34,  45,  46,  47,  48,  50,  51,  52,  53,  57,  59,  76,  77,  78,  79,  80,  81,
    82,  58,  86,  88,  89,  102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115,
    116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132,
};
constexpr uint32_t gfxp_builtin_count = sizeof gfxp_builtin_ids / sizeof gfxp_builtin_ids[0];
constexpr uint8_t gfxp_compute_stage = 5;
constexpr uint32_t gfxp_code_size = 16;

struct gfxp_builtin_program {
    cmpbe_chunk_VBS2 root;
    cmpbe_chunk_CCOM ccom;
    cmpbe_chunk_EBIN ebin;
    cmpbe_chunk_KWGS workgroup;
    uint8_t code[gfxp_code_size];
};

gfxp_builtin_program gfxp_programs[gfxp_builtin_count];
gfx_builtin_program_entry gfxp_entries[gfxp_builtin_count];

// Fills the records before anything can reach the table.
struct gfxp_builtin_init {
    gfxp_builtin_init()
    {
        for (uint32_t i = 0; i < gfxp_builtin_count; i++) {
            gfxp_builtin_program &p = gfxp_programs[i];
            memset(&p, 0, sizeof p);
            // A marker no other code starts with, then the identifier.
            static const uint8_t marker[4] = {0xB1, 0x7B, 0x1E, 0x55};
            memcpy(p.code, marker, sizeof marker);
            for (uint32_t b = 4; b < gfxp_code_size; b++)
                p.code[b] = uint8_t(gfxp_builtin_ids[i] + b);
            p.ebin.fsha.nof_reg = 16;
            p.ebin.objc.size = gfxp_code_size;
            p.ebin.objc.data = p.code;
            p.workgroup = {8, 8, 1};
            p.ccom.cmmn.vela.lang = 2;
            p.ccom.cmmn.nof_ebin = 1;
            p.ccom.cmmn.ebin = &p.ebin;
            p.ccom.kern.workgroup_local_size = 64;
            p.ccom.kern.workgroup_size = &p.workgroup;
            p.root.version = VBS2_FORMAT_VERSION;
            p.root.ccom = &p.ccom;
            gfxp_entries[i] = {gfxp_builtin_ids[i], &p.root, gfxp_compute_stage, "builtin compute"};
        }
    }
} gfxp_builtin_initialiser;

} // namespace

const gfx_builtin_program_entry *const gfx_builtin_program_table = gfxp_entries;
const uint32_t gfx_builtin_program_count = gfxp_builtin_count;
