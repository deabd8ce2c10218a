/* A first application of the driver, as the README walks through it: plain
 * C against the Khronos headers, built with the system's -lEGL -lGLESv2 and
 * run on a drop-in directory. It draws nothing: it clears a pbuffer, reads a
 * pixel back and compiles a shader, and prints what it sees. Exits non-zero
 * when an EGL or GL call fails that must not.
 *
 *   cc tests/clients/vexa_first_app.c -o first_app -lEGL -lGLESv2
 *   LD_LIBRARY_PATH=build/default/lib/dropin/dummy VEXA_KGATE_STANDIN=1 ./first_app
 */

#include <stdio.h>

#include <EGL/egl.h>
#include <GLES2/gl2.h>

static int fail(const char *what)
{
    fprintf(stderr, "first_app: %s failed (EGL error 0x%x)\n", what, (unsigned)eglGetError());
    return 1;
}

int main(void)
{
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
        return fail("eglInitialize");
    printf("EGL %d.%d from %s\n", major, minor, eglQueryString(display, EGL_VENDOR));

    const EGLint want[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                           EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                           EGL_BLUE_SIZE,    8,               EGL_ALPHA_SIZE,      8,
                           EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    if (!eglChooseConfig(display, want, &config, 1, &count) || count < 1)
        return fail("eglChooseConfig");
    const EGLint size[] = {EGL_WIDTH, 64, EGL_HEIGHT, 64, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, size);
    const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
    if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT || !eglMakeCurrent(display, surface, surface, context))
        return fail("an OpenGL ES 2 context on a pbuffer");
    printf("%s: %s\n", glGetString(GL_RENDERER), glGetString(GL_VERSION));

    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {0};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    printf("pixel (0, 0) after clearing to (255, 128, 0, 255): (%u, %u, %u, %u)\n", pixel[0], pixel[1], pixel[2],
           pixel[3]);

    const char *text = "void main() { gl_Position = vec4(0.0); }";
    GLuint shader = glCreateShader(GL_VERTEX_SHADER);
    glShaderSource(shader, 1, &text, NULL);
    glCompileShader(shader);
    GLint compiled = 0;
    char log[256] = "";
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    glGetShaderInfoLog(shader, sizeof log, NULL, log);
    printf("vertex shader compiled: %s%s%s", compiled ? "yes" : "no, ", compiled ? "\n" : "", compiled ? "" : log);
    glDeleteShader(shader);

    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        fprintf(stderr, "first_app: GL error 0x%x\n", error);
        return 1;
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglDestroySurface(display, surface);
    eglTerminate(display);
    printf("first_app: done\n");
    return 0;
}
