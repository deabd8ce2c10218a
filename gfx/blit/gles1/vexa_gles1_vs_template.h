#ifndef VEXA_GLES1_VS_TEMPLATE_H
#define VEXA_GLES1_VS_TEMPLATE_H

// The template vertex shader of the OpenGL ES 1.1 vertex stage: built once
// at build time by gles1_vs_template_tool and carried as read-only words.

#include "compiler/vbs2/vexa_vbs2.h"

// Writes the template tree to a stream prepared by vbs2_stream_init_writer;
// the writer's status.
u32 gles1p_vs_write_template(vbs2_stream *writer);

extern const uint32_t gles1p_vs_template_words[];
extern const uint32_t gles1p_vs_template_word_count;

#endif
