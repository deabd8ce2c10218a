// The host's answers to the target intrinsics whose types C++ cannot pass
// as LLVM does (vectors such as <2 x i16>): written in OpenCL C, compiled
// like the library, over the C++ shim's scalar answers. Each is an alias of
// the intrinsic's name, which no OpenCL C definition may carry itself.

uint vexa_bifl_host_hw_local_id(uint d);

#define VEXA_BIFL_HOST_ALIAS(symbol, function) __asm__(".weak " symbol "\n.set " symbol ", " #function)

short2 vexa_bifl_host_local_id_01(void)
{
    return (short2)((short)vexa_bifl_host_hw_local_id(0), (short)vexa_bifl_host_hw_local_id(1));
}

short2 vexa_bifl_host_local_id_2f(void)
{
    return (short2)((short)vexa_bifl_host_hw_local_id(2), 0);
}

VEXA_BIFL_HOST_ALIAS("llvm.drovane.1471", vexa_bifl_host_local_id_01);
VEXA_BIFL_HOST_ALIAS("llvm.drovane.1472", vexa_bifl_host_local_id_2f);

// Width-5 forms of the float intrinsics, lane by lane over the scalar
// answers (the width the library's generic bodies are written at).
typedef float vexa_bifl_host_float5 __attribute__((ext_vector_type(5)));

#define VEXA_BIFL_HOST_LANES(number, name)                                                                             \
    float vexa_bifl_host_##name##_f32(float);                                                                          \
    vexa_bifl_host_float5 vexa_bifl_host_##name##_v5f32(vexa_bifl_host_float5 x)                                      \
    {                                                                                                                  \
        vexa_bifl_host_float5 r;                                                                                       \
        r.s0 = vexa_bifl_host_##name##_f32(x.s0);                                                                      \
        r.s1 = vexa_bifl_host_##name##_f32(x.s1);                                                                      \
        r.s2 = vexa_bifl_host_##name##_f32(x.s2);                                                                      \
        r.s3 = vexa_bifl_host_##name##_f32(x.s3);                                                                      \
        r.s4 = vexa_bifl_host_##name##_f32(x.s4);                                                                      \
        return r;                                                                                                      \
    }                                                                                                                  \
    VEXA_BIFL_HOST_ALIAS("llvm.drovane." #number ".v5f32", vexa_bifl_host_##name##_v5f32);

VEXA_BIFL_HOST_LANES(1637, sqrt)
VEXA_BIFL_HOST_LANES(1621, rsqrt)
VEXA_BIFL_HOST_LANES(1622, rsqrt_fast)
VEXA_BIFL_HOST_LANES(1616, recip)
VEXA_BIFL_HOST_LANES(1617, recip_fast)
VEXA_BIFL_HOST_LANES(1424, exp2_fast)
VEXA_BIFL_HOST_LANES(1553, log2_fast)
VEXA_BIFL_HOST_LANES(1625, sin_fast)
VEXA_BIFL_HOST_LANES(1402, cos_fast)
VEXA_BIFL_HOST_LANES(1629, sinpi)
VEXA_BIFL_HOST_LANES(1406, cospi)
VEXA_BIFL_HOST_LANES(1485, half_exp)
VEXA_BIFL_HOST_LANES(1487, half_exp2)
VEXA_BIFL_HOST_LANES(1489, half_log)
VEXA_BIFL_HOST_LANES(1491, half_log2)
VEXA_BIFL_HOST_LANES(1493, half_rsqrt)
VEXA_BIFL_HOST_LANES(1494, half_sqrt)
