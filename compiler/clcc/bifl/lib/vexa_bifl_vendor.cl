// The vendor built-ins: integer dot products of packed lanes on the
// hardware's dot-product-and-add instructions, and clock samples.
#define __BIFL_OVL __attribute__((overloadable))

int __bifl_hw_dot_s8(char4 a, char4 b, int acc) __asm("llvm.drovane.1500");
uint __bifl_hw_dot_u8(uchar4 a, uchar4 b, uint acc) __asm("llvm.drovane.1501");
int __bifl_hw_dot_s16(short2 a, short2 b, int acc) __asm("llvm.drovane.1498");
uint __bifl_hw_dot_u16(ushort2 a, ushort2 b, uint acc) __asm("llvm.drovane.1499");
int __bifl_hw_dot_sat_s8(char4 a, char4 b, int acc) __asm("llvm.drovane.1496");
uint __bifl_hw_dot_sat_u8(uchar4 a, uchar4 b, uint acc) __asm("llvm.drovane.1497");
ulong __bifl_hw_cycle_counter(void) __asm("llvm.drovane.1408");
ulong __bifl_hw_system_timestamp(void) __asm("llvm.drovane.1644");

__BIFL_OVL int qor_dot(char4 a, char4 b)
{
    return __bifl_hw_dot_s8(a, b, 0);
}
__BIFL_OVL uint qor_dot(uchar4 a, uchar4 b)
{
    return __bifl_hw_dot_u8(a, b, 0u);
}
__BIFL_OVL int qor_dot_acc(char4 a, char4 b, int acc)
{
    return __bifl_hw_dot_s8(a, b, acc);
}
__BIFL_OVL uint qor_dot_acc(uchar4 a, uchar4 b, uint acc)
{
    return __bifl_hw_dot_u8(a, b, acc);
}
__BIFL_OVL int qor_dot_acc(short2 a, short2 b, int acc)
{
    return __bifl_hw_dot_s16(a, b, acc);
}
__BIFL_OVL uint qor_dot_acc(ushort2 a, ushort2 b, uint acc)
{
    return __bifl_hw_dot_u16(a, b, acc);
}
__BIFL_OVL int qor_dot_acc_sat(char4 a, char4 b, int acc)
{
    return __bifl_hw_dot_sat_s8(a, b, acc);
}
__BIFL_OVL uint qor_dot_acc_sat(uchar4 a, uchar4 b, uint acc)
{
    return __bifl_hw_dot_sat_u8(a, b, acc);
}

// The clock sources as the compiler's declarations name them.
typedef enum { system_timestamp_qor = 0, cycle_counter_qor = 1 } clock_source_qor;

// A source the hardware does not have reads as 0.
__BIFL_OVL ulong qor_clock_sample(clock_source_qor source)
{
    switch (source) {
    case system_timestamp_qor:
        return __bifl_hw_system_timestamp();
    case cycle_counter_qor:
        return __bifl_hw_cycle_counter();
    }
    return 0;
}
