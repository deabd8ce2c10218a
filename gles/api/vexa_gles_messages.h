#ifndef VEXA_GLES_MESSAGES_H
#define VEXA_GLES_MESSAGES_H

// The message table: one text per id, 0 to 312. Every GL error carries an id
// of this table, which is also its debug message id.

#include <stdint.h>

#define GLES_MESSAGE_COUNT 313u

// Ids the code names; the text of each stands in gles_messages.
#define GLES_MESSAGE_NO_ERROR 0u
#define GLES_MESSAGE_CPU_MEMORY 1u
#define GLES_MESSAGE_GPU_MEMORY 2u
#define GLES_MESSAGE_EXECUTION_FAILED 3u
#define GLES_MESSAGE_INVALID_INDEX 12u
#define GLES_MESSAGE_API_MISMATCH 58u
#define GLES_MESSAGE_CONTEXT_LOST 308u

extern const char *const gles_messages[GLES_MESSAGE_COUNT];

// The text of message `id`; callers pass ids of the table.
const char *gles_get_message_text(uint32_t id);

#endif
