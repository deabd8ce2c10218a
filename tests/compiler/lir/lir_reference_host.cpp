// The host's own arithmetic under the requested rounding mode. Built with
// -frounding-math -ffp-contract=off.

#include "tests/compiler/lir/lir_reference.h"

#include <fenv.h>
#include <math.h>
#include <string.h>

#include <stdexcept>

namespace lirref {

namespace {

// Indexed by the mode number: 0 up, 1 down, 2 toward zero, 3 to nearest. The order is the same as
// in the table of round_to_format, so one number asks both references for the same rounding.
const int host_modes[4] = {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, FE_TONEAREST};

// Sets the rounding mode for its lifetime.
struct ModeScope {
    int saved;
    explicit ModeScope(int mode)
    {
        // Read before the switch so that the destructor can put it back. The range test comes
        // first in the condition and keeps a bad mode from indexing the table.
        saved = fegetround();
        if (mode < 0 || mode > 3 || fesetround(host_modes[mode]) != 0)
            throw std::invalid_argument("host rounding mode");
    }
    // Runs as well when an unsupported op throws out of a batch, so the caller's rounding mode
    // survives the exception.
    ~ModeScope() { fesetround(saved); }
};

// Copies the bit pattern without converting the value; both types must have the same size.
template <class T, class U> T as(U u)
{
    static_assert(sizeof(T) == sizeof(U), "same size");
    T t;
    memcpy(&t, &u, sizeof t);
    return t;
}

// rint under the current mode, saturated to the integer range as the
// conversions define it; `bits` is the integer width, negative for unsigned.
template <class T> uint64_t to_integer(T x, int bits, bool is_unsigned)
{
    if (isnan(x))
        return 0;
    // Rounds by the mode in force, so the caller must hold a ModeScope. The result is integral,
    // which makes the casts below exact once the range is checked.
    T r = rint(x);
    if (is_unsigned) {
        // Negative inputs give 0 in every mode, and so do small positive ones that round to zero.
        if (signbit(x) || r <= (T)0)
            return 0;
        // The bound is a power of two because T holds it exactly, while 2^32 - 1 has no binary32
        // pattern. Width 64 gets its own maximum, since shifting a 64-bit value by 64 is
        // undefined.
        if (r >= ldexp((T)1, bits))
            return bits == 64 ? ~0ull : (1ull << bits) - 1;
        return (uint64_t)r;
    }
    if (r >= ldexp((T)1, bits - 1))
        return (uint64_t)((1ull << (bits - 1)) - 1);
    // Strictly less: for 32 bits, -2^31 itself fits and goes through the cast below.
    if (r < -ldexp((T)1, bits - 1))
        return (uint64_t)1 << (bits - 1);
    return (uint64_t)(int64_t)r;
}

} // namespace

void host_f32(HostOp op, int mode, size_t n, const uint32_t *a, const uint32_t *b, const uint32_t *c, uint32_t *r)
{
    ModeScope scope(mode);
    for (size_t i = 0; i < n; i++) {
        float x = as<float>(a[i]);
        float res = 0;
        switch (op) {
        case HOST_ADD:
            res = x + as<float>(b[i]);
            break;
        case HOST_SUB:
            res = x - as<float>(b[i]);
            break;
        case HOST_MUL:
            res = x * as<float>(b[i]);
            break;
        case HOST_DIV:
            res = x / as<float>(b[i]);
            break;
        case HOST_FMA:
            // One rounding for product and sum together; a separate multiply and add would round
            // twice.
            res = fmaf(x, as<float>(b[i]), as<float>(c[i]));
            break;
        case HOST_ROUND_INT:
            res = rintf(x);
            break;
        case HOST_TO_INT:
            // The result is already an integer pattern, so the loop skips the float store at its
            // end.
            r[i] = (uint32_t)to_integer<float>(x, 32, false);
            continue;
        case HOST_TO_UINT:
            r[i] = (uint32_t)to_integer<float>(x, 32, true);
            continue;
        case HOST_FROM_INT:
            // Rounds by the mode: 16777217 lies between two binary32 values and gives 16777218
            // upward but 16777216 downward.
            res = (float)(int32_t)a[i];
            break;
        case HOST_FROM_UINT:
            res = (float)a[i];
            break;
        default:
            throw std::invalid_argument("host_f32 op");
        }
        r[i] = as<uint32_t>(res);
    }
}

void host_f64(HostOp op, int mode, size_t n, const uint64_t *a, const uint64_t *b, uint64_t *r)
{
    ModeScope scope(mode);
    for (size_t i = 0; i < n; i++) {
        double x = as<double>(a[i]);
        double res = 0;
        switch (op) {
        case HOST_ADD:
            res = x + as<double>(b[i]);
            break;
        case HOST_SUB:
            res = x - as<double>(b[i]);
            break;
        case HOST_MUL:
            res = x * as<double>(b[i]);
            break;
        case HOST_DIV:
            res = x / as<double>(b[i]);
            break;
        case HOST_ROUND_INT:
            res = rint(x);
            break;
        case HOST_TO_INT:
            r[i] = to_integer<double>(x, 64, false);
            continue;
        case HOST_TO_UINT:
            r[i] = to_integer<double>(x, 64, true);
            continue;
        case HOST_FROM_INT:
            res = (double)(int64_t)a[i];
            break;
        case HOST_FROM_UINT:
            res = (double)a[i];
            break;
        default:
            throw std::invalid_argument("host_f64 op");
        }
        r[i] = as<uint64_t>(res);
    }
}

void host_convert(HostOp op, int mode, size_t n, const uint64_t *a, uint64_t *r)
{
    ModeScope scope(mode);
    for (size_t i = 0; i < n; i++) {
        // A narrowed result fills the low 32 bits and leaves the upper ones zero; widening reads
        // only the low 32 bits and is exact in every mode.
        if (op == HOST_NARROW)
            r[i] = as<uint32_t>((float)as<double>(a[i]));
        else
            r[i] = as<uint64_t>((double)as<float>((uint32_t)a[i]));
    }
}

} // namespace lirref
