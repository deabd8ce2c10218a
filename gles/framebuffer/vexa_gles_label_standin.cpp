// Labels of queries: stand-ins in which no name has an object.

#include "gles/api/vexa_gles_standin.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"

GLES_STANDIN_LABELS(gles_query_set_label, gles_query_get_label)
