// A driver of the harness's own test: the intrinsics and interface symbols
// as library code reaches them.

uint st_hw_global_id(uint) __asm("llvm.drovane.1465");
uint st_hw_group_id(uint) __asm("llvm.drovane.1481");
short2 st_local_id_01(void) __asm("llvm.drovane.1471");
short2 st_local_id_2f(void) __asm("llvm.drovane.1472");
uint st_wmask(uint, uint) __asm("llvm.drovane.1660");
void st_barrier(void) __asm("llvm.drovane.1391");
float st_rsqrt(float) __asm("llvm.drovane.1621.f32");
double st_fma_tz(double, double, double) __asm("llvm.drovane.1432.f64");

extern global ulong4 __bifl_global_size;
extern global uint __bifl_work_dim;
extern constant int __bifl_needs_offset;

uint selftest_global_id(uint d)
{
    return st_hw_global_id(d);
}

uint selftest_group_id(uint d)
{
    return st_hw_group_id(d);
}

uint selftest_local_id(uint d)
{
    short2 v = d == 2 ? st_local_id_2f() : st_local_id_01();
    return (ushort)(d == 1 ? v.y : v.x);
}

uint selftest_active_lanes(void)
{
    st_barrier();
    return __builtin_popcount(st_wmask(1, 0));
}

ulong selftest_global_size(uint d)
{
    return d < 4 ? __bifl_global_size[d] : 0;
}

uint selftest_work_dim(void)
{
    return __bifl_work_dim;
}

int selftest_needs_offset(void)
{
    return __bifl_needs_offset;
}

float selftest_rsqrt(float x)
{
    return st_rsqrt(x);
}

double selftest_fma_tz(double a, double b, double c)
{
    return st_fma_tz(a, b, c);
}

uint st_core_id(void) __asm("llvm.drovane.1462");

uint selftest_core_id(void)
{
    return st_core_id();
}
