#ifndef VEXA_CLIENT_GL_H
#define VEXA_CLIENT_GL_H

// What the clients that link the drop-ins' libGLESv2 read of a shader or a
// program: the whole info log, empty when there is none.

#include <GLES3/gl31.h>

#include <string>
#include <vector>

inline std::string vexa_client_shader_log(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> text(size_t(length > 0 ? length : 1), '\0');
    glGetShaderInfoLog(shader, GLsizei(text.size()), nullptr, text.data());
    return text.data();
}

inline std::string vexa_client_program_log(GLuint program)
{
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> text(size_t(length > 0 ? length : 1), '\0');
    glGetProgramInfoLog(program, GLsizei(text.size()), nullptr, text.data());
    return text.data();
}

#endif
