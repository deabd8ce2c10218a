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
