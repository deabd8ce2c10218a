// The generic converter: any pair of uncompressed formats, texel by texel and
// component by component, through one conversion record per component
// decided before the first write.

#include "surfaces/vexa_cobj_texel_internal.h"

namespace {

// Converts texels between uncompressed formats in two stages. Setup opens an iterator on each view
// and derives one conversion record for each of the four components from the type, width and
// padding of both sides. The loops then read a texel, pass its components through the records and
// write it, with no further way to fail. Setup must therefore succeed completely before a loop
// starts, which is what keeps a refused copy from leaving partial output.
cobjp_side cobjp_channel(const cobj_texel_iter &it, int c)
{
    const auto &ch = it.layout.channel[c];
    cobjp_side s;
    s.type = ch.type;
    s.width = ch.size;
    // Only the high-bit unorm types carry low padding.
    s.padding = (ch.type == COBJ_TYPE_UNORM_HIGH || ch.type == 9) ? ch.padding : 0;
    return s;
}

bool cobjp_is_dst_converted(uint32_t t)
{
    // Destination types outside this range can only be kept as they are; setup refuses them when
    // the source differs.
    return t >= 2 && t <= 9;
}

// Gives the factor that maps a field's largest value to 1.0: 1/255 for 8 bits without padding, and
// 1/65472 for 16 bits with 6 of padding, since 65536 - 64 = 65472.
double cobjp_inverse_span(uint32_t n, uint32_t p)
{
    double top = n >= 32 ? 4294967296.0 : (double)((uint64_t)1 << n);
    double low = p >= 32 ? 0.0 : (double)((uint64_t)1 << p);
    // 2^n - 2^p, all ones when n is 32 or more.
    double span = n >= 32 ? 4294967296.0 - low : top - low;
    if (p == 0 && n >= 32)
        span = 4294967295.0;
    // A field with no value bits above its padding has no span; a factor of 0 avoids the division
    // and turns its values into 0.
    return span > 0.0 ? 1.0 / span : 0.0;
}

} // namespace

int cobjp_texel_conversion_setup(cobj_conversion *r, const cobjp_side &s, const cobjp_side &d, bool clamp)
{
    *r = cobj_conversion{};
    r->clamp = clamp;
    r->src_width = (uint8_t)s.width;
    r->src_padding = (uint8_t)s.padding;
    r->dst_width = (uint8_t)d.width;
    r->dst_padding = (uint8_t)d.padding;
    // This comes before the keep test, so two identical 1-bit snorm fields are refused as well:
    // without the sign bit no magnitude is left.
    if ((s.type == COBJ_TYPE_SNORM && s.width == 1) || (d.type == COBJ_TYPE_SNORM && d.width == 1))
        return 8;
    r->kind = COBJ_CONV_KEEP;
    // A destination field without bits takes no value, whatever its type.
    if (d.type == COBJ_TYPE_ZERO || d.type == COBJ_TYPE_ONE || d.width == 0)
        return 0;
    // Equal fields pass through unchanged, except a float that must be clamped, which goes on to
    // COBJ_CONV_FLOAT even at equal width.
    if (s.type == d.type && s.width == d.width && !(s.type == COBJ_TYPE_FLOAT && clamp))
        return 0;
    if (!cobjp_is_dst_converted(d.type))
        return 3;
    switch (s.type) {
    case COBJ_TYPE_ZERO:
        r->kind = COBJ_CONV_CONSTANT;
        r->constant = 0;
        return 0;
    case COBJ_TYPE_ONE:
        r->kind = COBJ_CONV_CONSTANT;
        // A source component fixed at one has to be written in the destination's own encoding, so
        // the constant is computed once here.
        r->constant = cobj_component_one_value(d.type, d.width, d.padding);
        return 0;
    case COBJ_TYPE_SNORM:
        if (d.type != COBJ_TYPE_SNORM)
            return 3;
        // The scale covers the magnitude only, so 8 to 16 bits is set up as 7 to 15. The record
        // keeps the full widths, which are needed to split off the sign and put it back.
        r->kind = cobj_norm_scale_init(r, s.width - 1, s.padding, d.width - 1, d.padding) ? COBJ_CONV_SNORM_INT
                                                                                          : COBJ_CONV_SNORM_DOUBLE;
        return 0;
    case COBJ_TYPE_UINT:
        if (d.type != COBJ_TYPE_UINT)
            return 3;
        r->kind = COBJ_CONV_UINT;
        return 0;
    case COBJ_TYPE_SINT:
        if (d.type != COBJ_TYPE_SINT)
            return 3;
        r->kind = COBJ_CONV_SINT;
        return 0;
    case COBJ_TYPE_UNORM:
        if (d.type == COBJ_TYPE_UNORM || d.type == COBJ_TYPE_UNORM_HIGH || d.type == COBJ_TYPE_SNORM) {
            // An unorm value is never negative, so it fills just the magnitude bits of a snorm
            // field: 7 of 8.
            uint32_t m = d.type == COBJ_TYPE_SNORM ? d.width - 1 : d.width;
            // The kind has to follow the returned value, because the scale of the double path and
            // the bias of the integer path share storage in the record.
            r->kind = cobj_norm_scale_init(r, s.width, s.padding, m, d.padding) ? COBJ_CONV_UNORM_INT
                                                                                : COBJ_CONV_UNORM_DOUBLE;
            return 0;
        }
        if (d.type == COBJ_TYPE_FLOAT) {
            r->kind = COBJ_CONV_UNORM_TO_FLOAT;
            r->scale = cobjp_inverse_span(s.width, 0);
            return 0;
        }
        return 3;
    case COBJ_TYPE_FLOAT:
        if (d.type == COBJ_TYPE_FLOAT) {
            r->kind = COBJ_CONV_FLOAT;
            return 0;
        }
        if (d.type == COBJ_TYPE_UNORM || d.type == COBJ_TYPE_UNORM_HIGH) {
            r->kind = COBJ_CONV_FLOAT_TO_UNORM;
            // The value of one is the scale, and applying the record adds 0.5 before truncating.
            // If one is 255, an input of 0.5 gives 127.5 + 0.5 = 128.
            r->scale = (double)cobj_component_one_value(d.type, d.width, d.padding);
            return 0;
        }
        return 3;
    case COBJ_TYPE_UNORM_HIGH:
        if (d.type == COBJ_TYPE_UNORM || d.type == COBJ_TYPE_UNORM_HIGH || d.type == COBJ_TYPE_SNORM) {
            bool snorm = d.type == COBJ_TYPE_SNORM;
            uint32_t m = snorm ? d.width - 1 : d.width;
            int integer = cobj_norm_scale_init(r, s.width, s.padding, m, d.padding);
            r->kind = integer ? COBJ_CONV_UNORM_HIGH_INT : COBJ_CONV_UNORM_HIGH_DOUBLE;
            // Results are capped at the destination's one when the record is applied. The snorm
            // limit is asked for with the full field width, although the scale was set up with one
            // bit less.
            r->maximum = snorm ? cobj_component_one_value(COBJ_TYPE_SNORM, d.width, d.padding)
                               : cobj_component_one_value(d.type, d.width, d.padding);
            return 0;
        }
        if (d.type == COBJ_TYPE_FLOAT) {
            r->kind = COBJ_CONV_UNORM_HIGH_TO_FLOAT;
            // The padding counts here, so a field with all bits above its padding set becomes 1.0.
            r->scale = cobjp_inverse_span(s.width, s.padding);
            return 0;
        }
        return 3;
    default:
        return 3;
    }
}

namespace {

void cobjp_loop_general(cobj_texel_iter *d, cobj_texel_iter *s, const cobj_conversion rec[4])
{
    uint32_t v[4];
    // The destination iterator alone ends the loop; the source covers a region of the same size
    // and steps along with it.
    while (d->elem.current) {
        cobj_texel_iter_read(s, v);
        for (int c = 0; c < 4; ++c)
            v[c] = cobjp_conversion_apply(&rec[c], v[c]);
        cobj_texel_iter_write(d, v);
        cobj_texel_iter_next(s);
        cobj_texel_iter_next(d);
    }
}

// A texel needs no conversion at all when every component is kept: the loop
// then only moves channel values.
void cobjp_loop_keep(cobj_texel_iter *d, cobj_texel_iter *s)
{
    uint32_t v[4];
    while (d->elem.current) {
        cobj_texel_iter_read(s, v);
        cobj_texel_iter_write(d, v);
        cobj_texel_iter_next(s);
        cobj_texel_iter_next(d);
    }
}

} // namespace

int cobjp_texel_generic_setup(const cobj_host_image *dst, const uint32_t dst_origin[3], const cobj_host_image *src,
                              const uint32_t src_region[6], cobj_texel_iter *si, cobj_texel_iter *di,
                              cobj_conversion rec[4])
{
    int rc = cobj_texel_iter_init(si, src, src_region);
    if (rc != 0)
        return rc;
    // The destination shares the source's extent and differs only in its origin, so both iterators
    // finish together.
    uint32_t dregion[6] = {dst_origin[0], dst_origin[1], dst_origin[2], src_region[3], src_region[4], src_region[5]};
    rc = cobj_texel_iter_init(di, dst, dregion);
    if (rc != 0)
        return rc;

    bool ds = (dst->format >> 27) & 1;
    for (int c = 0; c < 4; ++c) {
        // Clamping is requested for component 0 only, and only when bit 27 of the destination
        // format is set.
        rc = cobjp_texel_conversion_setup(&rec[c], cobjp_channel(*si, c), cobjp_channel(*di, c), ds && c == 0);
        if (rc != 0)
            return rc;
    }
    return 0;
}

int cobj_texel_convert_generic(const cobj_host_image *dst, const uint32_t dst_origin[3], const cobj_host_image *src,
                               const uint32_t src_region[6])
{
    cobj_texel_iter si, di;
    cobj_conversion rec[4];
    int rc = cobjp_texel_generic_setup(dst, dst_origin, src, src_region, &si, &di, rec);
    if (rc != 0)
        return rc;

    // Declared after the refusals, the guard covers just the loops, and the caller's rounding mode
    // returns when the function exits.
    cobjp_round_to_nearest rounding;
    uint32_t k = rec[0].kind;
    // One component that needs work sends the whole texel through the general loop, where kept
    // components pass unchanged.
    bool uniform = rec[1].kind == k && rec[2].kind == k && rec[3].kind == k;
    if (uniform && k == COBJ_CONV_KEEP)
        cobjp_loop_keep(&di, &si);
    else
        cobjp_loop_general(&di, &si, rec);
    return 0;
}
