/*
 * Adds constants, function pointer types and prototypes to what the Khronos headers declare. It
 * uses their types and the GL_APICALL, GL_APIENTRY and GL_APIENTRYP macros, which is why gl2.h has
 * to come first.
 */
#ifndef GL2EXT_QOR_H
#define GL2EXT_QOR_H

/* OpenGL ES extensions of the Qor driver that the Khronos headers do not
 * carry. Include after <GLES2/gl2.h>. */

#ifdef __cplusplus
extern "C" {
#endif

#ifndef GL_QOR_fetch_per_sample
/* The extension's name doubles as its guard: a header that defined it earlier keeps its own
   declarations and this block is skipped. */
#define GL_QOR_fetch_per_sample 1
#define GL_FETCH_PER_SAMPLE_QOR 0x8F65
#define GL_FRAGMENT_SHADER_FRAMEBUFFER_FETCH_MRT_QOR 0x8F66
#endif

#ifndef GL_QOR_texture_storage_attribs
#define GL_QOR_texture_storage_attribs 1
/* Declared with or without GL_GLEXT_PROTOTYPES, so a caller can look the command up at run time
   instead of linking to it. */
typedef void(GL_APIENTRYP PFNGLTEXSTORAGEATTRIBS2DQORPROC)(GLenum target, GLsizei levels, GLenum internalformat,
                                                           GLsizei width, GLsizei height, const GLint *attrib_list);
typedef void(GL_APIENTRYP PFNGLTEXSTORAGEATTRIBS3DQORPROC)(GLenum target, GLsizei levels, GLenum internalformat,
                                                           GLsizei width, GLsizei height, GLsizei depth,
                                                           const GLint *attrib_list);
#ifdef GL_GLEXT_PROTOTYPES
/* Direct prototypes need GL_GLEXT_PROTOTYPES, and calling them needs a library that exports the
   symbols. */
GL_APICALL void GL_APIENTRY glTexStorageAttribs2DQOR(GLenum target, GLsizei levels, GLenum internalformat,
                                                     GLsizei width, GLsizei height, const GLint *attrib_list);
GL_APICALL void GL_APIENTRY glTexStorageAttribs3DQOR(GLenum target, GLsizei levels, GLenum internalformat,
                                                     GLsizei width, GLsizei height, GLsizei depth,
                                                     const GLint *attrib_list);
#endif
#endif

/* Byte texture coordinates of OpenGL ES 1.1 as commands: the Khronos
 * headers define GL_OES_byte_coordinates without them. */
#ifndef GL_QOR_multi_tex_coord_byte
#define GL_QOR_multi_tex_coord_byte 1
#ifdef GL_GLEXT_PROTOTYPES
/* GLbyte is signed, so each coordinate ranges from -128 to 127. */
GL_APICALL void GL_APIENTRY glMultiTexCoord4b(GLenum texture, GLbyte s, GLbyte t, GLbyte r, GLbyte q);
GL_APICALL void GL_APIENTRY glMultiTexCoord4bOES(GLenum texture, GLbyte s, GLbyte t, GLbyte r, GLbyte q);
#endif
#endif

#ifdef __cplusplus
}
#endif

#endif
