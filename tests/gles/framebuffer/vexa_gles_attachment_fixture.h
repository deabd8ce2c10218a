#ifndef VEXA_GLES_ATTACHMENT_FIXTURE_H
#define VEXA_GLES_ATTACHMENT_FIXTURE_H

// Two contexts of one share group with the first current, and what the
// attachment and renderbuffer tests make: named framebuffers, textures and
// renderbuffers through the entries, and the errors the entries leave.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include <string>
#include <utility>

#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_renderbuffer.h"
#include "tests/gles/objects/vexa_gles_buffer_fixture.h"

using GlesError = std::pair<uint32_t, std::string>;

class GlesAttachmentTest : public GlesBufferTest {
  protected:
    void SetUp() override
    {
        GlesBufferTest::SetUp();
        gles_current_context = a_;
    }

    void TearDown() override
    {
        gles_current_context = nullptr;
        GlesBufferTest::TearDown();
    }

    static GlesError ok() { return {GLES_ERROR_NONE, ""}; }
    static GlesError invalid_enum(const char *text) { return {GLES_ERROR_INVALID_ENUM, text}; }
    static GlesError invalid_value(const char *text) { return {GLES_ERROR_INVALID_VALUE, text}; }
    static GlesError invalid_operation(const char *text) { return {GLES_ERROR_INVALID_OPERATION, text}; }

    // A named framebuffer bound to GL_FRAMEBUFFER.
    static GLuint bound_framebuffer()
    {
        GLuint name = 0;
        glGenFramebuffers(1, &name);
        glBindFramebuffer(GL_FRAMEBUFFER, name);
        return name;
    }

    // A renderbuffer bound to GL_RENDERBUFFER, with storage unless the
    // format is 0.
    static GLuint bound_renderbuffer(GLenum format = 0, GLsizei width = 8, GLsizei height = 8)
    {
        GLuint name = 0;
        glGenRenderbuffers(1, &name);
        glBindRenderbuffer(GL_RENDERBUFFER, name);
        if (format != 0)
            glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
        return name;
    }

    // A texture of `target` bound on the active unit, with `layers` images
    // of level 0 (a 2D target, an array or a 3D texture).
    static GLuint bound_texture(GLenum target, GLsizei layers = 1)
    {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(target, name);
        if (target == GL_TEXTURE_2D)
            glTexImage2D(target, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        else if (target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_3D || target == GL_TEXTURE_CUBE_MAP_ARRAY)
            glTexImage3D(target, 0, GL_RGBA8, 8, 8, layers, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        return name;
    }

    // Attaches a renderbuffer to the bound draw framebuffer.
    static void attach(GLenum attachment, GLuint renderbuffer)
    {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, renderbuffer);
    }

    static GLint attachment_parameter(GLenum attachment, GLenum pname, GLenum target = GL_FRAMEBUFFER)
    {
        GLint value = -1;
        glGetFramebufferAttachmentParameteriv(target, attachment, pname, &value);
        return value;
    }

    static GLint integer(GLenum pname)
    {
        GLint value = -1;
        glGetIntegerv(pname, &value);
        return value;
    }

    static GLint renderbuffer_parameter(GLenum pname)
    {
        GLint value = -1;
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, pname, &value);
        return value;
    }

    gles_framebuffer *draw_framebuffer() const { return a_->fb.draw; }
};

#endif
