#ifndef VEXA_GLES_DEBUG_H
#define VEXA_GLES_DEBUG_H

// Debug output of a context: filters by source, type, severity and id, a
// stack of debug groups each with its own filters, delivery to the
// application's callback or to a log of 256 messages, and object labels.
// Messages come from GL errors, from the application and from the markers
// of debug groups. All of it belongs to the thread the context is current on.

#include <stdint.h>

#include "cutils/vexa_cutils_list.h"

struct gles_context;

#define GLES_DEBUG_GROUP_COUNT 64u
#define GLES_DEBUG_LOG_SIZE 256u
// Texts, terminator included.
#define GLES_DEBUG_MESSAGE_MAX 1024u
#define GLES_LABEL_MAX 256u

// Bit codes of the three kinds: bit s of the source (API, WINDOW_SYSTEM,
// SHADER_COMPILER, THIRD_PARTY, APPLICATION, OTHER), bit t of the type
// (ERROR ... OTHER, MARKER, PUSH_GROUP, POP_GROUP), bit v of the severity
// (HIGH, MEDIUM, LOW, NOTIFICATION).
#define GLES_DEBUG_SOURCE_API 1u
#define GLES_DEBUG_SOURCE_THIRD_PARTY 8u
#define GLES_DEBUG_SOURCE_APPLICATION 16u
#define GLES_DEBUG_TYPE_ERROR 1u
#define GLES_DEBUG_TYPE_PUSH_GROUP 128u
#define GLES_DEBUG_TYPE_POP_GROUP 256u
#define GLES_DEBUG_SEVERITY_HIGH 1u
#define GLES_DEBUG_SEVERITY_NOTIFICATION 8u

// The per-id filter of an APPLICATION or THIRD_PARTY message id. The enable
// mask holds nine groups of five bits, group t at bits 5t to 5t + 4: bits 0
// to 3 enable the severities, bit 4 marks the id explicitly enabled for
// type t.
struct gles_debug_id_filter {
    uint64_t enable_mask;
    uint32_t message_id;
    cutils_list_node link;
};

// One level of the group stack.
struct gles_debug_group {
    // Bit n for message n of the message table: the error messages.
    uint32_t message_bits[10];
    // Bit s * 36 + t * 4 + v for (source s, type t, severity v).
    uint32_t matrix[7];
    cutils_list application; // of gles_debug_id_filter
    cutils_list third_party;
    // What glPushDebugGroup recorded, for the pop marker.
    uint32_t group_id;
    uint32_t group_source; // source bit
    uint32_t group_message_length;
    char group_message[GLES_DEBUG_MESSAGE_MAX];
};

struct gles_debug_log_entry {
    uint32_t source;
    uint32_t type;
    uint32_t id;
    uint32_t severity;
    char text[GLES_DEBUG_MESSAGE_MAX];
};

// Delivers or logs message `id` (`length` characters of `text`) as an API
// error of high severity when the context's debug output wants it.
void gles_debug_report_error(gles_context *ctx, uint32_t id, uint32_t length, const char *text);

// Filters and delivers a message; one bit of each kind.
void gles_debug_message_emit(gles_context *ctx, uint32_t source, uint32_t type, uint32_t id, uint32_t severity,
                             uint32_t length, const char *text);

// What the state queries report of the message log and the group stack.
uint32_t gles_debug_get_logged_count(gles_context *ctx);
uint32_t gles_debug_get_next_message_length(gles_context *ctx);
uint32_t gles_debug_get_group_depth(gles_context *ctx);

// The two callbacks the label functions of the object kinds are given:
// `slot` is the object's label slot, NULL when the name has no object.
// Replace takes the heap copy `label` (or NULL to remove the label).
void gles_label_replace(gles_context *ctx, char **slot, const void *label);
void gles_label_copy_out(gles_context *ctx, char **slot, int32_t buffer_size, int32_t *length, char *label);

// Private: the allocations tests can fail, by name ("filter", "group_copy",
// "label"); the hook answers nonzero to fail one.
typedef uint32_t (*glesp_debug_fault_fn)(const char *step);
void glesp_debug_set_fault_hook(glesp_debug_fault_fn hook);
void *glesp_debug_alloc(gles_context *ctx, const char *step, uint64_t size);

#endif
