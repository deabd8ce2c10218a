// The sample counts a GLES format can be used with.

#include "gles/api/vexa_gles_error.h"
#include "gles/objects/vexa_gles_format.h"

bool gles_format_supports_samples(uint32_t spf, uint32_t samples)
{
    if (samples == 0)
        return true;
    // A count of 1 is offered by the integer rows and stencil only; the
    // others round 1 up to their smallest multisampled count.
    if (samples == 1)
        return (spf >= GLES_SPF_RGB10_A2UI && spf <= GLES_SPF_R8I) || spf == GLES_SPF_STENCIL_INDEX8;
    // The 16- and 32-bit float rows and GL_R11F_G11F_B10F take at most 4.
    if (spf >= GLES_SPF_R16F && spf <= GLES_SPF_R11F_G11F_B10F && samples > 4)
        return false;
    const gles_format_desc *d = gles_format_desc_get(spf);
    return d != nullptr && (d->flags & GLES_SPF_CAP_MULTISAMPLE) != 0;
}

bool gles_validate_sample_count(gles_context *ctx, uint32_t spf, int32_t *samples)
{
    int32_t n = *samples;
    if (n < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_SAMPLES);
        return false;
    }
    if (n == 0 || n > 16) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_SAMPLE_COUNT);
        return false;
    }
    // The counts offered, largest first: the last supported one not below
    // the request is the one the image gets.
    static const int32_t counts[] = {16, 8, 4, 1};
    int32_t candidate = 0;
    for (int32_t count : counts) {
        if (!gles_format_supports_samples(spf, static_cast<uint32_t>(count)))
            continue;
        if (count < n)
            break;
        candidate = count;
    }
    if (candidate == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_SAMPLE_COUNT);
        return false;
    }
    *samples = candidate;
    return true;
}
