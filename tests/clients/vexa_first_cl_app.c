/* A first OpenCL application of the driver, as the README walks through it:
 * plain C against the Khronos headers, linked with the ICD loader alone
 * (-lOpenCL), which finds the driver through the vexa.icd file that
 * OCL_ICD_VENDORS names. It adds two vectors on the GPU and prints what the
 * output buffer holds afterwards. Exits non-zero when an OpenCL call fails.
 *
 *   cc tests/clients/vexa_first_cl_app.c -o first_cl_app -lOpenCL
 *   OCL_ICD_VENDORS=$PWD/build/default/lib/icd/dummy/vexa.icd VEXA_KGATE_STANDIN=1 ./first_cl_app
 */

#define CL_TARGET_OPENCL_VERSION 210
#include <stdio.h>

#include <CL/cl.h>

#define N 16

static const char *source = "kernel void add(global const float *a, global const float *b, global float *c)\n"
                            "{\n"
                            "    size_t i = get_global_id(0);\n"
                            "    c[i] = a[i] + b[i];\n"
                            "}\n";

static int check(cl_int status, const char *what)
{
    if (status != CL_SUCCESS)
        fprintf(stderr, "first_cl_app: %s failed with %d\n", what, (int)status);
    return status != CL_SUCCESS;
}

int main(void)
{
    cl_platform_id platform;
    cl_device_id device;
    char name[128] = "";
    if (check(clGetPlatformIDs(1, &platform, NULL), "clGetPlatformIDs") ||
        check(clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 1, &device, NULL), "clGetDeviceIDs") ||
        check(clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof name, name, NULL), "clGetDeviceInfo"))
        return 1;
    printf("device: %s\n", name);

    cl_int status = CL_SUCCESS;
    cl_context context = clCreateContext(NULL, 1, &device, NULL, NULL, &status);
    if (check(status, "clCreateContext"))
        return 1;
    cl_command_queue queue = clCreateCommandQueueWithProperties(context, device, NULL, &status);
    if (check(status, "clCreateCommandQueueWithProperties"))
        return 1;

    float a[N], b[N], c[N];
    for (int i = 0; i < N; i++) {
        a[i] = (float)i;
        b[i] = 100.0f;
        c[i] = -1.0f;
    }
    cl_mem ma = clCreateBuffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, sizeof a, a, &status);
    cl_mem mb = clCreateBuffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, sizeof b, b, &status);
    cl_mem mc = clCreateBuffer(context, CL_MEM_WRITE_ONLY | CL_MEM_COPY_HOST_PTR, sizeof c, c, &status);
    if (check(status, "clCreateBuffer"))
        return 1;
    /* The read below must bring back the buffer's -1s, not leave these. */
    for (int i = 0; i < N; i++)
        c[i] = 0.0f;

    cl_program program = clCreateProgramWithSource(context, 1, &source, NULL, &status);
    if (check(status, "clCreateProgramWithSource"))
        return 1;
    if (clBuildProgram(program, 1, &device, "", NULL, NULL) != CL_SUCCESS) {
        char log[4096] = "";
        clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, sizeof log, log, NULL);
        fprintf(stderr, "first_cl_app: clBuildProgram failed:\n%s\n", log);
        return 1;
    }
    cl_kernel kernel = clCreateKernel(program, "add", &status);
    if (check(status, "clCreateKernel"))
        return 1;
    size_t global = N;
    if (check(clSetKernelArg(kernel, 0, sizeof ma, &ma), "clSetKernelArg") ||
        check(clSetKernelArg(kernel, 1, sizeof mb, &mb), "clSetKernelArg") ||
        check(clSetKernelArg(kernel, 2, sizeof mc, &mc), "clSetKernelArg") ||
        check(clEnqueueNDRangeKernel(queue, kernel, 1, NULL, &global, NULL, 0, NULL, NULL), "clEnqueueNDRangeKernel") ||
        check(clEnqueueReadBuffer(queue, mc, CL_TRUE, 0, sizeof c, c, 0, NULL, NULL), "clEnqueueReadBuffer"))
        return 1;
    /* On the kernel driver's stand-in no GPU work runs: c keeps the -1 it
     * was created with, where a GPU writes 100 + i. */
    printf("c[1] after adding a[1] = 1 and b[1] = 100: %g\n", c[1]);

    clReleaseKernel(kernel);
    clReleaseProgram(program);
    clReleaseMemObject(mc);
    clReleaseMemObject(mb);
    clReleaseMemObject(ma);
    clReleaseCommandQueue(queue);
    clReleaseContext(context);
    printf("first_cl_app: done\n");
    return 0;
}
