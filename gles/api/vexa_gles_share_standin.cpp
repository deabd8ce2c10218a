// Stand-ins for the share-group parts of the object kinds not written yet
// (each sets up its kind's name space and nothing else).

#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_standin.h"

// Defines one kind's init and term pair. init passes its own name as a string to
// gles_standin_call, and a non-zero status returns before the name space exists;
// gles_share_group_create then leaves the init flag at 0, so term is not run for that kind. term
// ignores the call's result and ends the name space regardless.
#define GLESP_SHARE_KIND_STANDIN(init, term, field)                                                                    \
    uint32_t init(gles_context *ctx, gles_share_group *group)                                                          \
    {                                                                                                                  \
        uint32_t status = gles_standin_call(#init);                                                                    \
        return status != 0 ? status : gles_namespace_init(ctx, &group->field);                                         \
    }                                                                                                                  \
    void term(gles_share_group *group)                                                                                 \
    {                                                                                                                  \
        gles_standin_call(#term);                                                                                      \
        gles_namespace_term(&group->field);                                                                            \
    }

// Expands to two complete function definitions, so no semicolon follows. Only group->renderbuffers
// is set up and ended; renderbuffer_pool is left untouched.
GLESP_SHARE_KIND_STANDIN(gles_renderbuffer_share_group_init, gles_renderbuffer_share_group_term, renderbuffers)
