// Atomic built-ins: the 32-bit atomics of OpenCL C 1.1 (atomic_*), the
// extension forms (atom_*, also 64-bit), the C11 forms on atomic types in
// every object space, and the floating-point atomics that retry a
// compare-exchange until no other work-item intervened.
//
// The target reports no lock-free width to Clang, which turns its C11 and
// OpenCL atomic builtins into calls of a runtime library the device does
// not have; the __sync builtins always become the instructions themselves.
// They are sequentially consistent and system-wide, which satisfies every
// order and scope a caller can ask for; the order and scope arguments are
// therefore not needed to choose the instruction.
#pragma OPENCL EXTENSION cl_khr_int64_base_atomics : enable
#pragma OPENCL EXTENSION cl_khr_int64_extended_atomics : enable
#pragma OPENCL EXTENSION cl_khr_fp64 : enable

#define __BIFL_OVL __attribute__((overloadable))

// Legacy and extension forms on a plain object of integer type T in space S.
// One read-modify-write: the old value.
#define __BIFL_LEGACY_OP(PREFIX, OP, RMW, S, T)                                                                        \
    __BIFL_OVL T PREFIX##OP(volatile S T *p, T v)                                                                      \
    {                                                                                                                  \
        return RMW(p, v);                                                                                              \
    }
#define __BIFL_LEGACY_RMW(PREFIX, S, T, MIN, MAX)                                                                      \
    __BIFL_LEGACY_OP(PREFIX, add, __sync_fetch_and_add, S, T)                                                          \
    __BIFL_LEGACY_OP(PREFIX, sub, __sync_fetch_and_sub, S, T)                                                          \
    __BIFL_LEGACY_OP(PREFIX, min, MIN, S, T)                                                                           \
    __BIFL_LEGACY_OP(PREFIX, max, MAX, S, T)                                                                           \
    __BIFL_LEGACY_OP(PREFIX, and, __sync_fetch_and_and, S, T)                                                          \
    __BIFL_LEGACY_OP(PREFIX, or, __sync_fetch_and_or, S, T)                                                            \
    __BIFL_LEGACY_OP(PREFIX, xor, __sync_fetch_and_xor, S, T)                                                          \
    /* __sync_swap is the sequentially consistent exchange; the lock form */                                           \
    /* would only acquire. */                                                                                          \
    __BIFL_OVL T PREFIX##xchg(volatile S T *p, T v)                                                                    \
    {                                                                                                                  \
        return __sync_swap(p, v);                                                                                      \
    }                                                                                                                  \
    __BIFL_OVL T PREFIX##inc(volatile S T *p)                                                                          \
    {                                                                                                                  \
        return __sync_fetch_and_add(p, (T)1);                                                                          \
    }                                                                                                                  \
    __BIFL_OVL T PREFIX##dec(volatile S T *p)                                                                          \
    {                                                                                                                  \
        return __sync_fetch_and_sub(p, (T)1);                                                                          \
    }                                                                                                                  \
    /* The old value, whether or not it was replaced. */                                                               \
    __BIFL_OVL T PREFIX##cmpxchg(volatile S T *p, T cmp, T v)                                                          \
    {                                                                                                                  \
        return __sync_val_compare_and_swap(p, cmp, v);                                                                 \
    }

#define __BIFL_SMIN __sync_fetch_and_min
#define __BIFL_SMAX __sync_fetch_and_max
#define __BIFL_UMIN __sync_fetch_and_umin
#define __BIFL_UMAX __sync_fetch_and_umax

// 64-bit minimum and maximum (the __sync forms are 32-bit only): a
// compare-exchange retried until the value it read was still there.
#define __BIFL_MINMAX_64(NAME, S, T, BETTER)                                                                                static T NAME(volatile S T *p, T v)                                                                                     {                                                                                                                           T expected = *p;                                                                                                        for (;;) {                                                                                                                  T found = __sync_val_compare_and_swap(p, expected, v BETTER expected ? v : expected);                                   if (found == expected)                                                                                                      return found;                                                                                                       expected = found;                                                                                                   }                                                                                                                   }
#define __BIFL_MINMAX_64_SPACE(S, TAG)                                                                                      __BIFL_MINMAX_64(__bifl_min_##TAG##_long, S, long, <)                                                                   __BIFL_MINMAX_64(__bifl_max_##TAG##_long, S, long, >)                                                                   __BIFL_MINMAX_64(__bifl_min_##TAG##_ulong, S, ulong, <)                                                                 __BIFL_MINMAX_64(__bifl_max_##TAG##_ulong, S, ulong, >)
__BIFL_MINMAX_64_SPACE(__global, global)
__BIFL_MINMAX_64_SPACE(__local, local)
__BIFL_MINMAX_64_SPACE(__private, private)
__BIFL_MINMAX_64_SPACE(, generic)

// The exchange of a float is the exchange of its bits.
#define __BIFL_LEGACY_SPACE(S, TAG)                                                                                          \
    __BIFL_LEGACY_RMW(atomic_, S, int, __BIFL_SMIN, __BIFL_SMAX)                                                        \
    __BIFL_LEGACY_RMW(atomic_, S, uint, __BIFL_UMIN, __BIFL_UMAX)                                                       \
    __BIFL_LEGACY_RMW(atom_, S, int, __BIFL_SMIN, __BIFL_SMAX)                                                          \
    __BIFL_LEGACY_RMW(atom_, S, uint, __BIFL_UMIN, __BIFL_UMAX)                                                         \
    __BIFL_LEGACY_RMW(atom_, S, long, __bifl_min_##TAG##_long, __bifl_max_##TAG##_long)                                 \
    __BIFL_LEGACY_RMW(atom_, S, ulong, __bifl_min_##TAG##_ulong, __bifl_max_##TAG##_ulong)                              \
    __BIFL_OVL float atomic_xchg(volatile S float *p, float v)                                                          \
    {                                                                                                                   \
        return as_float(atomic_xchg((volatile S uint *)p, as_uint(v)));                                                 \
    }

__BIFL_LEGACY_SPACE(__global, global)
__BIFL_LEGACY_SPACE(__local, local)

// C11 forms for one object space S (empty: generic) and the space E of a
// compare-exchange's expected value: the object of atomic type A is
// accessed as its value type T, or as the integer bits B of T (B is T for
// the integer types). R reads a value's bits, V makes the value of bits.
#define __BIFL_C11_COMMON(S, T, A, B, R, V, E)                                                                          \
    __BIFL_OVL void atomic_init(volatile S A *object, T value)                                                          \
    {                                                                                                                   \
        *(volatile S T *)object = value;                                                                                \
    }                                                                                                                   \
    __BIFL_OVL T atomic_exchange(volatile S A *object, T value)                                                         \
    {                                                                                                                   \
        return V(__sync_swap((volatile S B *)object, R(value)));                                                        \
    }                                                                                                                   \
    __BIFL_OVL T atomic_exchange_explicit(volatile S A *object, T value, memory_order order)                            \
    {                                                                                                                   \
        return atomic_exchange(object, value);                                                                          \
    }                                                                                                                   \
    __BIFL_OVL T atomic_exchange_explicit(volatile S A *object, T value, memory_order order, memory_scope scope)        \
    {                                                                                                                   \
        return atomic_exchange(object, value);                                                                          \
    }                                                                                                                   \
    __BIFL_OVL void atomic_store(volatile S A *object, T value)                                                         \
    {                                                                                                                   \
        atomic_exchange(object, value);                                                                                 \
    }                                                                                                                   \
    __BIFL_OVL void atomic_store_explicit(volatile S A *object, T value, memory_order order)                            \
    {                                                                                                                   \
        atomic_exchange(object, value);                                                                                 \
    }                                                                                                                   \
    __BIFL_OVL void atomic_store_explicit(volatile S A *object, T value, memory_order order, memory_scope scope)        \
    {                                                                                                                   \
        atomic_exchange(object, value);                                                                                 \
    }                                                                                                                   \
    /* A read-modify-write that changes nothing: an atomic read. */                                                   \
    __BIFL_OVL T atomic_load(volatile S A *object)                                                                      \
    {                                                                                                                   \
        return V(__sync_fetch_and_or((volatile S B *)object, (B)0));                                                    \
    }                                                                                                                   \
    __BIFL_OVL T atomic_load_explicit(volatile S A *object, memory_order order)                                         \
    {                                                                                                                   \
        return atomic_load(object);                                                                                     \
    }                                                                                                                   \
    __BIFL_OVL T atomic_load_explicit(volatile S A *object, memory_order order, memory_scope scope)                     \
    {                                                                                                                   \
        return atomic_load(object);                                                                                     \
    }                                                                                                                   \
    /* On failure the value found is returned through expected. */                                                   \
    __BIFL_OVL bool atomic_compare_exchange_strong(volatile S A *object, E T *expected, T desired)                      \
    {                                                                                                                   \
        B want = R(*expected);                                                                                          \
        B found = __sync_val_compare_and_swap((volatile S B *)object, want, R(desired));                                \
        if (found == want)                                                                                              \
            return true;                                                                                                \
        *expected = V(found);                                                                                           \
        return false;                                                                                                   \
    }                                                                                                                   \
    __BIFL_C11_CMPXCHG_FORMS(strong, S, T, A, E)                                                                        \
    __BIFL_OVL bool atomic_compare_exchange_weak(volatile S A *object, E T *expected, T desired)                        \
    {                                                                                                                   \
        return atomic_compare_exchange_strong(object, expected, desired);                                               \
    }                                                                                                                   \
    __BIFL_C11_CMPXCHG_FORMS(weak, S, T, A, E)

#define __BIFL_C11_CMPXCHG_FORMS(KIND, S, T, A, E)                                                                      \
    __BIFL_OVL bool atomic_compare_exchange_##KIND##_explicit(volatile S A *object, E T *expected, T desired,           \
                                                              memory_order success, memory_order failure)               \
    {                                                                                                                   \
        return atomic_compare_exchange_##KIND(object, expected, desired);                                               \
    }                                                                                                                   \
    __BIFL_OVL bool atomic_compare_exchange_##KIND##_explicit(volatile S A *object, E T *expected, T desired,           \
                                                              memory_order success, memory_order failure,               \
                                                              memory_scope scope)                                       \
    {                                                                                                                   \
        return atomic_compare_exchange_##KIND(object, expected, desired);                                               \
    }

#define __BIFL_C11_FETCH(OP, RMW, S, T, A, V)                                                                           \
    __BIFL_OVL T atomic_fetch_##OP(volatile S A *object, V operand)                                                     \
    {                                                                                                                   \
        return RMW((volatile S T *)object, (T)operand);                                                                 \
    }                                                                                                                   \
    __BIFL_OVL T atomic_fetch_##OP##_explicit(volatile S A *object, V operand, memory_order order)                      \
    {                                                                                                                   \
        return RMW((volatile S T *)object, (T)operand);                                                                 \
    }                                                                                                                   \
    __BIFL_OVL T atomic_fetch_##OP##_explicit(volatile S A *object, V operand, memory_order order, memory_scope scope)  \
    {                                                                                                                   \
        return RMW((volatile S T *)object, (T)operand);                                                                 \
    }

#define __BIFL_SAME(x) (x)

#define __BIFL_C11_INTEGER(S, T, A, E, MIN, MAX)                                                                        \
    __BIFL_C11_COMMON(S, T, A, T, __BIFL_SAME, __BIFL_SAME, E)                                                          \
    __BIFL_C11_FETCH(add, __sync_fetch_and_add, S, T, A, T)                                                             \
    __BIFL_C11_FETCH(sub, __sync_fetch_and_sub, S, T, A, T)                                                             \
    __BIFL_C11_FETCH(and, __sync_fetch_and_and, S, T, A, T)                                                             \
    __BIFL_C11_FETCH(or, __sync_fetch_and_or, S, T, A, T)                                                               \
    __BIFL_C11_FETCH(xor, __sync_fetch_and_xor, S, T, A, T)                                                             \
    __BIFL_C11_FETCH(min, MIN, S, T, A, T)                                                                              \
    __BIFL_C11_FETCH(max, MAX, S, T, A, T)

// atomic_flag is an atomic_int: set is 1, clear 0. The floating-point
// atomic types are accessed as their bits.
#define __BIFL_C11_SPACE(S, E, TAG)                                                                                          \
    __BIFL_C11_INTEGER(S, int, atomic_int, E, __BIFL_SMIN, __BIFL_SMAX)                                                 \
    __BIFL_C11_INTEGER(S, uint, atomic_uint, E, __BIFL_UMIN, __BIFL_UMAX)                                               \
    __BIFL_C11_INTEGER(S, long, atomic_long, E, __bifl_min_##TAG##_long, __bifl_max_##TAG##_long)                       \
    __BIFL_C11_INTEGER(S, ulong, atomic_ulong, E, __bifl_min_##TAG##_ulong, __bifl_max_##TAG##_ulong)                   \
    __BIFL_C11_COMMON(S, float, atomic_float, uint, as_uint, as_float, E)                                               \
    __BIFL_C11_COMMON(S, double, atomic_double, ulong, as_ulong, as_double, E)                                          \
    __BIFL_C11_FETCH(add, __sync_fetch_and_add, S, uintptr_t, atomic_uintptr_t, ptrdiff_t)                              \
    __BIFL_C11_FETCH(sub, __sync_fetch_and_sub, S, uintptr_t, atomic_uintptr_t, ptrdiff_t)                              \
    __BIFL_OVL bool atomic_flag_test_and_set(volatile S atomic_flag *object)                                            \
    {                                                                                                                   \
        return atomic_exchange((volatile S atomic_int *)object, 1) != 0;                                                \
    }                                                                                                                   \
    __BIFL_OVL bool atomic_flag_test_and_set_explicit(volatile S atomic_flag *object, memory_order order)               \
    {                                                                                                                   \
        return atomic_flag_test_and_set(object);                                                                        \
    }                                                                                                                   \
    __BIFL_OVL bool atomic_flag_test_and_set_explicit(volatile S atomic_flag *object, memory_order order,               \
                                                      memory_scope scope)                                               \
    {                                                                                                                   \
        return atomic_flag_test_and_set(object);                                                                        \
    }                                                                                                                   \
    __BIFL_OVL void atomic_flag_clear(volatile S atomic_flag *object)                                                   \
    {                                                                                                                   \
        atomic_store((volatile S atomic_int *)object, 0);                                                               \
    }                                                                                                                   \
    __BIFL_OVL void atomic_flag_clear_explicit(volatile S atomic_flag *object, memory_order order)                      \
    {                                                                                                                   \
        atomic_flag_clear(object);                                                                                      \
    }                                                                                                                   \
    __BIFL_OVL void atomic_flag_clear_explicit(volatile S atomic_flag *object, memory_order order, memory_scope scope)  \
    {                                                                                                                   \
        atomic_flag_clear(object);                                                                                      \
    }

__BIFL_C11_SPACE(__global, __private, global)
__BIFL_C11_SPACE(__local, __private, local)
__BIFL_C11_SPACE(__private, __private, private)
__BIFL_C11_SPACE(, , generic)

// A fence orders all memory the work-item touches (the flags and the scope
// do not narrow it); a relaxed order needs none.
__BIFL_OVL void atomic_work_item_fence(cl_mem_fence_flags flags, memory_order order, memory_scope scope)
{
    if (order != memory_order_relaxed)
        __sync_synchronize();
}

// Floating-point read-modify-writes: the new value is computed from the
// value read and stored only if the object still holds that value's bits
// (a NaN never compares equal to itself, so bits are compared); else the
// work-item spins with the value found. The result is the old value.
static float __bifl_fadd(float old, float v)
{
    return old + v;
}
// As fmin and fmax: a NaN operand gives the other one.
static float __bifl_fmin(float old, float v)
{
    if (old != old)
        return v;
    if (v != v)
        return old;
    return v < old ? v : old;
}
static float __bifl_fmax(float old, float v)
{
    if (old != old)
        return v;
    if (v != v)
        return old;
    return v > old ? v : old;
}

#define __BIFL_SPINLOCKED(OP, S)                                                                                        \
    __BIFL_OVL float spinlocked_atom_##OP(volatile S float *p, float v)                                                 \
    {                                                                                                                   \
        volatile S uint *bits = (volatile S uint *)p;                                                                   \
        uint expected = *bits;                                                                                          \
        for (;;) {                                                                                                      \
            uint found = __sync_val_compare_and_swap(bits, expected, as_uint(__bifl_##OP(as_float(expected), v)));      \
            if (found == expected)                                                                                      \
                return as_float(found);                                                                                 \
            expected = found;                                                                                           \
        }                                                                                                               \
    }
#define __BIFL_SPINLOCKED_SPACES(OP)                                                                                    \
    __BIFL_SPINLOCKED(OP, __global)                                                                                     \
    __BIFL_SPINLOCKED(OP, __local)                                                                                      \
    __BIFL_SPINLOCKED(OP, )

__BIFL_SPINLOCKED_SPACES(fadd)
__BIFL_SPINLOCKED_SPACES(fmin)
__BIFL_SPINLOCKED_SPACES(fmax)
