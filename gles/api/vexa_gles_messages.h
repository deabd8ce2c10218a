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
#define GLES_MESSAGE_BAD_PNAME 11u
#define GLES_MESSAGE_INVALID_INDEX 12u
#define GLES_MESSAGE_BAD_MODE 28u
#define GLES_MESSAGE_NEGATIVE_WIDTH 30u
#define GLES_MESSAGE_NEGATIVE_HEIGHT 31u
#define GLES_MESSAGE_BAD_FACE 45u
#define GLES_MESSAGE_BAD_SFAIL 46u
#define GLES_MESSAGE_BAD_DPFAIL 47u
#define GLES_MESSAGE_BAD_DPPASS 48u
#define GLES_MESSAGE_BAD_FUNC 49u
#define GLES_MESSAGE_BAD_CAP 50u
#define GLES_MESSAGE_BAD_TARGET 53u
#define GLES_MESSAGE_API_MISMATCH 58u
#define GLES_MESSAGE_NULL_OUTPUT 61u
#define GLES_MESSAGE_BAD_MODE_RGB 68u
#define GLES_MESSAGE_BAD_MODE_ALPHA 69u
#define GLES_MESSAGE_BAD_SFACTOR 70u
#define GLES_MESSAGE_BAD_DFACTOR 71u
#define GLES_MESSAGE_BAD_SRC_RGB 72u
#define GLES_MESSAGE_BAD_DST_RGB 73u
#define GLES_MESSAGE_BAD_SRC_ALPHA 74u
#define GLES_MESSAGE_BAD_DST_ALPHA 75u
#define GLES_MESSAGE_NOT_BLENDABLE 174u
#define GLES_MESSAGE_PLS_INCOMPLETE 182u
#define GLES_MESSAGE_INVALID_BUFFER 207u
#define GLES_MESSAGE_CONTEXT_LOST 308u
#define GLES_MESSAGE_YUV_COLOR_MASK 310u

extern const char *const gles_messages[GLES_MESSAGE_COUNT];

// The text of message `id`; callers pass ids of the table.
const char *gles_get_message_text(uint32_t id);

#endif
