#include "compiler/interface/support/vexa_ccomp_builtin_names.h"

namespace {

// Indexed by stage kind 0 to 7; kinds without a suffix of their own are
// NULL and fall back to the compute name (or to none for image sizes).
struct cmpbep_pnames {
    const char *stage[8];
    const char *fallback;
};

const cmpbep_pnames cmpbep_pssbo = {{nullptr, "gl_vexa_SSBOVertex", "gl_vexa_SSBOFragment", nullptr,
                                     "gl_vexa_SSBOCompute", "gl_vexa_SSBOTessCtrl", "gl_vexa_SSBOTessEval",
                                     "gl_vexa_SSBOGeometry"},
                                    "gl_vexa_SSBOCompute"};
const cmpbep_pnames cmpbep_pimage_sizes = {{nullptr, "gl_vexa_ImageSizesVertex", "gl_vexa_ImageSizesFragment", nullptr,
                                            "gl_vexa_ImageSizesCompute", "gl_vexa_ImageSizesTessCtrl",
                                            "gl_vexa_ImageSizesTessEval", "gl_vexa_ImageSizesGeometry"},
                                           nullptr};
const cmpbep_pnames cmpbep_ptexture_sizes = {{nullptr, "gl_vexa_TextureSizesVertex", "gl_vexa_TextureSizesFragment",
                                              nullptr, "gl_vexa_TextureSizesCompute", "gl_vexa_TextureSizesTessCtrl",
                                              "gl_vexa_TextureSizesTessEval", "gl_vexa_TextureSizesGeometry"},
                                             "gl_vexa_TextureSizesCompute"};
const cmpbep_pnames cmpbep_pcolor_space = {{nullptr, "gl_vexa_ColorSpaceCoeffVertex", "gl_vexa_ColorSpaceCoeffFragment",
                                            nullptr, "gl_vexa_ColorSpaceCoeffCompute",
                                            "gl_vexa_ColorSpaceCoeffTessCtrl", "gl_vexa_ColorSpaceCoeffTessEval",
                                            "gl_vexa_ColorSpaceCoeffGeometry"},
                                           "gl_vexa_ColorSpaceCoeffCompute"};

const char *cmpbep_pchoose(const cmpbep_pnames &names, uint32_t stage_kind)
{
    if (stage_kind < 8 && names.stage[stage_kind] != nullptr)
        return names.stage[stage_kind];
    return names.fallback;
}

} // namespace

const char *cmpbep_builtin_name_ssbo(uint32_t stage_kind)
{
    return cmpbep_pchoose(cmpbep_pssbo, stage_kind);
}

const char *cmpbep_builtin_name_image_sizes(uint32_t stage_kind)
{
    return cmpbep_pchoose(cmpbep_pimage_sizes, stage_kind);
}

const char *cmpbep_builtin_name_texture_sizes(uint32_t stage_kind)
{
    return cmpbep_pchoose(cmpbep_ptexture_sizes, stage_kind);
}

const char *cmpbep_builtin_name_color_space_coeff(uint32_t stage_kind)
{
    return cmpbep_pchoose(cmpbep_pcolor_space, stage_kind);
}
