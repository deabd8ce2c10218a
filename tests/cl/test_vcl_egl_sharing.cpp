// Contexts that share with OpenGL ES through EGL: they run on the device
// context of the EGL context's display, and only for an EGL context that
// display knows. In a process of its own, with the EGL side linked.

#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "cl/src/vexa_vcl_context.h"
#include "cl/src/vexa_vcl_mem_object.h"
#include "egl/src/vexa_egl_display.h"
#include "tests/cl/vcl_test_egl.h"

namespace {

class VclEglSharingTest : public VclEglTest {
  protected:
    static std::vector<cl_context_properties> sharing(EGLDisplay d, EGLContext c)
    {
        return {CL_GL_CONTEXT_KHR, reinterpret_cast<cl_context_properties>(c), CL_EGL_DISPLAY_KHR,
                reinterpret_cast<cl_context_properties>(d), 0};
    }
};

TEST_F(VclEglSharingTest, ContextRunsOnTheDeviceContextOfTheDisplay)
{
    open();
    open();
    ASSERT_EQ(displays_.size(), 2u);
    for (size_t i = 0; i < displays_.size(); i++) {
        auto props = sharing(displays_[i], contexts_[i]);
        vcl_context *context = object(make(props.data()));
        ASSERT_NE(context, nullptr) << i;
        EXPECT_EQ(context->device_context, static_cast<egl_display *>(displays_[i])->device_context) << i;
    }
    EXPECT_NE(object(made_[0])->device_context, object(made_[1])->device_context)
        << "the second display has a device context of its own";

    struct Case {
        const char *what;
        EGLDisplay display;
        EGLContext context;
        cl_int error;
    };
    const Case cases[] = {
        {"a context of another display", displays_[0], contexts_[1], CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR},
        {"not a display", reinterpret_cast<EGLDisplay>(&vcl_test_native), contexts_[0],
         CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR},
    };
    for (const Case &c : cases) {
        auto props = sharing(c.display, c.context);
        cl_int error = 1;
        EXPECT_EQ(make(props.data(), &error), nullptr) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }

    // A device without EGL image sharing cannot share.
    vcl_device *device = vcl_device::from_handle(device_);
    uint64_t mask = device->extension_mask;
    device->extension_mask &= ~(1ull << 11);
    auto props = sharing(displays_[0], contexts_[0]);
    cl_int error = 1;
    EXPECT_EQ(make(props.data(), &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_OPERATION);
    device->extension_mask = mask;
}

TEST_F(VclEglSharingTest, ContextOutlivesTheDisplayItWasMadeFor)
{
    open();
    open();
    auto props = sharing(displays_[1], contexts_[1]);
    cl_context context = make(props.data());
    ASSERT_NE(context, nullptr);
    made_.clear();
    cl_int error = 1;
    cl_mem buffer = clCreateBuffer(context, 0, 64, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(eglDestroyContext(displays_[1], contexts_[1]), EGL_TRUE);
    EXPECT_EQ(eglTerminate(displays_[1]), EGL_TRUE);
    displays_.pop_back();
    contexts_.pop_back();
    // The buffer holds the context, which holds the display's device
    // context: each goes after what lives in it.
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(clccp_registry_unload_count(), 1u);
}

} // namespace
