// An application of the display-less build, written as one would be against
// the Khronos headers and linked with the drop-in libEGL.so.1 and
// libGLESv2.so.2 only: the default display's strings and configurations, an
// OpenGL ES 2 context on a pbuffer and its strings, and a window on a
// display in memory whose swap writes the frame's rows and nothing else.
// Prints what it finds; exits non-zero when a check fails.
//
// usage: vexa_dropin_client [-q]   (-q: the checks' verdicts only)

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#define EGL_NO_X11
#include <EGL/egl.h>
#include <GLES2/gl2.h>

namespace {

// The display-less build's native display: a frame in memory that the
// application owns. The driver writes the window's format into it.
struct native_display {
    int32_t width;
    int32_t height;
    // Written by the driver: window_swap passes 0 and expects 4 once a frame has been swapped.
    int32_t bytes_per_pixel;
    // Must stay valid until the display is terminated, since a present may still be writing to it.
    void *memory;
    uint32_t fourcc;
    uint64_t modifier;
    uint32_t yuv_info;
};

// The native window: its size at the top left of the frame.
struct native_window {
    uint16_t width;
    uint16_t height;
};

// Four characters packed lowest byte first, "AB24": the DRM code for 8-bit channels stored in
// memory as R, G, B, A. The cast makes the whole expression unsigned.
constexpr uint32_t kAbgr8888 = 'A' | 'B' << 8 | '2' << 16 | static_cast<uint32_t>('4') << 24;
// Fills the frame before the swap, so a byte that still holds it counts as not written. The clear
// colour must therefore not produce this value in any channel.
constexpr uint8_t kUntouched = 0xEE;

// Set once by main from -q. It silences the informational output, while check() goes on printing
// its verdicts.
bool quiet = false;
int failures = 0;

void check(bool condition, const char *what)
{
    printf("%s: %s\n", condition ? "ok" : "FAILED", what);
    if (!condition)
        failures++;
}

// A null string, which EGL and GL return on failure, counts as a mismatch, so callers can pass
// query results straight in.
bool starts_with(const char *text, const char *prefix)
{
    return text != nullptr && strncmp(text, prefix, strlen(prefix)) == 0;
}

void show(const char *name, const char *value)
{
    if (!quiet)
        printf("%s: %s\n", name, value != nullptr ? value : "(null)");
}

const char *text(const GLubyte *s)
{
    return reinterpret_cast<const char *>(s);
}

// Initialises the display, which configurations() and pbuffer_strings() then rely on; main
// terminates it after them.
void default_display_strings(EGLDisplay display)
{
    EGLint major = 0, minor = 0;
    check(eglInitialize(display, &major, &minor) == EGL_TRUE, "eglInitialize of EGL_DEFAULT_DISPLAY");
    if (!quiet)
        printf("EGL %d.%d\n", major, minor);
    const char *vendor = eglQueryString(display, EGL_VENDOR);
    const char *version = eglQueryString(display, EGL_VERSION);
    show("EGL_VENDOR", vendor);
    show("EGL_VERSION", version);
    show("EGL_CLIENT_APIS", eglQueryString(display, EGL_CLIENT_APIS));
    show("EGL_EXTENSIONS", eglQueryString(display, EGL_EXTENSIONS));
    check(vendor != nullptr && strcmp(vendor, "Qor") == 0, "EGL_VENDOR is \"Qor\"");
    check(starts_with(version, "1.4 Drovane-"), "EGL_VERSION starts with \"1.4 Drovane-\"");
}

// Asks for the number of configurations first, then fetches that many and, unless quiet, prints a
// table of them.
void configurations(EGLDisplay display)
{
    EGLint count = 0;
    check(eglGetConfigs(display, nullptr, 0, &count) == EGL_TRUE && count > 0, "eglGetConfigs counts configurations");
    // A negative count would turn into a huge size in the cast.
    std::vector<EGLConfig> configs(static_cast<size_t>(count > 0 ? count : 0));
    // Stays 0 if the second call fails, which the comparison with a positive count then catches.
    EGLint got = 0;
    eglGetConfigs(display, configs.data(), count, &got);
    check(got == count, "eglGetConfigs returns them all");
    if (!quiet)
        printf("%d configurations\n  id  r  g  b  a  d  s surface renderable\n", got);
    for (EGLint i = 0; i < got && !quiet; i++) {
        // The order must match the table's header and the printf below, which index v by position.
        const EGLint attributes[] = {EGL_CONFIG_ID,    EGL_RED_SIZE,     EGL_GREEN_SIZE,
                                     EGL_BLUE_SIZE,    EGL_ALPHA_SIZE,   EGL_DEPTH_SIZE,
                                     EGL_STENCIL_SIZE, EGL_SURFACE_TYPE, EGL_RENDERABLE_TYPE};
        EGLint v[9] = {};
        for (int k = 0; k < 9; k++)
            eglGetConfigAttrib(display, configs[static_cast<size_t>(i)], attributes[k], &v[k]);
        printf("%4d %2d %2d %2d %2d %2d %2d  0x%04x     0x%04x\n", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
               v[8]);
    }
}

// Returns the first configuration that supports the surface type and OpenGL ES 2 with at least 8
// bits in each colour channel, or null when the call fails or nothing matches.
EGLConfig choose(EGLDisplay display, EGLint surface_type)
{
    const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                 surface_type,
                                 EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_ES2_BIT,
                                 EGL_RED_SIZE,
                                 8,
                                 EGL_GREEN_SIZE,
                                 8,
                                 EGL_BLUE_SIZE,
                                 8,
                                 EGL_ALPHA_SIZE,
                                 8,
                                 EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (eglChooseConfig(display, attributes, &config, 1, &count) != EGL_TRUE || count != 1)
        return nullptr;
    return config;
}

EGLContext es2_context(EGLDisplay display, EGLConfig config)
{
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    return eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
}

void pbuffer_strings(EGLDisplay display)
{
    EGLConfig config = choose(display, EGL_PBUFFER_BIT);
    check(config != nullptr, "an RGBA8888 pbuffer configuration for OpenGL ES 2");
    const EGLint size[] = {EGL_WIDTH, 64, EGL_HEIGHT, 64, EGL_NONE};
    EGLSurface pbuffer = eglCreatePbufferSurface(display, config, size);
    check(pbuffer != EGL_NO_SURFACE, "eglCreatePbufferSurface");
    // The bound API decides what kind of context eglCreateContext makes, so this comes before
    // es2_context.
    check(eglBindAPI(EGL_OPENGL_ES_API) == EGL_TRUE, "eglBindAPI");
    EGLContext context = es2_context(display, config);
    check(context != EGL_NO_CONTEXT, "eglCreateContext for OpenGL ES 2");
    check(eglMakeCurrent(display, pbuffer, pbuffer, context) == EGL_TRUE, "eglMakeCurrent on the pbuffer");
    // glGetString needs a current context, so the strings are read between the two eglMakeCurrent
    // calls.
    const char *vendor = text(glGetString(GL_VENDOR));
    const char *version = text(glGetString(GL_VERSION));
    show("GL_VENDOR", vendor);
    show("GL_RENDERER", text(glGetString(GL_RENDERER)));
    show("GL_VERSION", version);
    show("GL_SHADING_LANGUAGE_VERSION", text(glGetString(GL_SHADING_LANGUAGE_VERSION)));
    check(vendor != nullptr && strcmp(vendor, "Qor") == 0, "GL_VENDOR is \"Qor\"");
    // The context was requested as version 2, yet the check expects 3.2: EGL may return a later
    // version that is backward compatible with the one asked for.
    check(starts_with(version, "OpenGL ES 3.2 "), "GL_VERSION starts with \"OpenGL ES 3.2 \"");
    check(glGetError() == GL_NO_ERROR, "no GL error");
    // A context or surface that is still current is only marked for deletion, so both are released
    // from the thread before being destroyed.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglDestroySurface(display, pbuffer);
}

// A 32 by 16 window on a 128 by 64 frame: one swap writes its 16 rows of
// 128 bytes at the pitch of 512 bytes and nothing else.
void window_swap(void)
{
    std::vector<uint8_t> frame(128 * 64 * 4, kUntouched);
    // The frame's size, not the window's. The driver keeps a pointer to this local through the
    // display handle, so the display has to be terminated before the function returns.
    native_display description = {128, 64, 0, frame.data(), kAbgr8888, 0, 0};
    native_window window = {32, 16};
    EGLDisplay display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(&description));
    check(display != EGL_NO_DISPLAY, "eglGetDisplay of a display in memory");
    check(eglInitialize(display, nullptr, nullptr) == EGL_TRUE, "eglInitialize of it");
    EGLConfig config = choose(display, EGL_WINDOW_BIT);
    check(config != nullptr, "an RGBA8888 window configuration");
    EGLSurface surface =
        eglCreateWindowSurface(display, config, reinterpret_cast<EGLNativeWindowType>(&window), nullptr);
    check(surface != EGL_NO_SURFACE, "eglCreateWindowSurface");
    EGLContext context = es2_context(display, config);
    check(eglMakeCurrent(display, surface, surface, context) == EGL_TRUE, "eglMakeCurrent on the window");
    // In 8 bits the channels come to about 64, 128, 191 and 255. None is the fill byte 0xEE (238),
    // so each byte of a cleared pixel shows up as changed.
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    check(eglSwapBuffers(display, surface) == EGL_TRUE, "eglSwapBuffers");
    check(description.bytes_per_pixel == 4, "the driver wrote the window's pixel size");
    // Termination waits for the frame's present.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglDestroySurface(display, surface);
    // Has to come before the count below: until the present has finished, rows could still be
    // missing from the frame.
    eglTerminate(display);
    const size_t pitch = 128 * 4, row_bytes = 32 * 4;
    size_t rewritten = 0, outside = 0;
    for (size_t i = 0; i < frame.size(); i++) {
        // i / pitch is the row and i % pitch the byte within it. Byte 600 is row 1, offset 88,
        // inside the window; byte 200 is row 0, offset 200, past the window's 128 bytes.
        bool inside = i / pitch < 16 && i % pitch < row_bytes;
        if (inside && frame[i] != kUntouched)
            rewritten++;
        if (!inside && frame[i] != kUntouched)
            outside++;
    }
    if (!quiet)
        printf("swap: %zu of %zu frame bytes rewritten, %zu bytes outside\n", rewritten, row_bytes * 16, outside);
    // 16 rows of 128 bytes make 2048 of the frame's 32768 bytes. A wrong pitch would leave some of
    // these untouched and hit bytes outside them.
    check(rewritten == row_bytes * 16, "the swap rewrote the frame's rows");
    check(outside == 0, "the swap left the rest of the memory");
}

} // namespace

int main(int argc, char **argv)
{
    quiet = argc > 1 && strcmp(argv[1], "-q") == 0;
    // Client extensions belong to no display, so they can be queried before any display is
    // obtained or initialised.
    const char *client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    show("EGL client extensions", client);
    check(starts_with(client, "EGL_EXT_client_extensions"), "client extensions");
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    check(display != EGL_NO_DISPLAY, "eglGetDisplay(EGL_DEFAULT_DISPLAY)");
    default_display_strings(display);
    configurations(display);
    pbuffer_strings(display);
    eglTerminate(display);
    // Runs on a display of its own, after the default one has been terminated.
    window_swap();
    // Drops the EGL state kept for this thread, so it follows the last of the other EGL calls.
    eglReleaseThread();
    printf("%s\n", failures == 0 ? "dropin client: all checks passed" : "dropin client: FAILED");
    return failures == 0 ? 0 : 1;
}
