// The named colour-buffer formats of the display-less build. Every entry is
// derived from its name at compile time: the base gives the fourcc, a colour
// standard and range the YUV information word, and "_QFBC" with its options
// the compressed-layout modifier. Names are compared whole, so every entry
// can be found by its name.

#include <stddef.h>
#include <string.h>

#include "egl/src/vexa_egl_config.h"
#include "egl/src/winsys/linux/vexa_dummy.h"

namespace {

// Turns format names into triples of fourcc, modifier and YUV word while the program is compiled,
// and translates between the two forms at run time. dummyp_entry reads a name from left to right,
// moving one position past the base, the colour words and the options, and sets the fourcc only
// when nothing is left over. The results fill dummy_format_table, which dummyp_table_is_sound then
// checks, so a bad name stops the build. The run-time functions scan constant tables from the
// front; they share no changing state and need no lock or set-up call.
enum dummyp_kind : uint32_t {
    kRgb,   // no YUV information; QFBC adds the colour transform
    kYuv,   // the standard and range come from the name
    kYuv10, // 10-bit layouts: BT.2020 full range, not named
};

// One row of the base table. The fourcc text needs four characters, padded with spaces where the
// code is shorter, as in "R8  ", because dummyp_entry reads indices 0 to 3.
struct dummyp_base {
    const char *name;
    const char *fourcc;
    dummyp_kind kind;
};

// The order of rows does not matter, since dummyp_entry takes the longest base that fits. Two rows
// may share a fourcc: YUYV and YUV422_8BIT both give "YUYV", and their table entries stay apart
// because the latter appears only with a QFBC modifier. The same holds for Y210 and YUV422_10BIT.
constexpr dummyp_base kBases[] = {
    {"BGR565", "BG16", kRgb},
    {"RGB565", "RG16", kRgb},
    {"ABGR8888", "AB24", kRgb},
    {"ARGB8888", "AR24", kRgb},
    {"BGRA8888", "BA24", kRgb},
    {"RGBA8888", "RA24", kRgb},
    {"XBGR8888", "XB24", kRgb},
    {"XRGB8888", "XR24", kRgb},
    {"BGRX8888", "BX24", kRgb},
    {"RGBX8888", "RX24", kRgb},
    {"BGR888", "BG24", kRgb},
    {"RGB888", "RG24", kRgb},
    {"ABGR4444", "AB12", kRgb},
    {"ARGB4444", "AR12", kRgb},
    {"BGRA4444", "BA12", kRgb},
    {"RGBA4444", "RA12", kRgb},
    {"ABGR1555", "AB15", kRgb},
    {"ARGB1555", "AR15", kRgb},
    {"BGRA5551", "BA15", kRgb},
    {"RGBA5551", "RA15", kRgb},
    {"L8", "R8  ", kRgb},
    {"ABGR2101010", "AB30", kRgb},
    {"ABGR16161616_FLOAT", "AB4H", kRgb},
    {"YV12", "YV12", kYuv},
    {"NV12", "NV12", kYuv},
    {"NV16", "NV16", kYuv},
    {"NV21", "NV21", kYuv},
    {"YUYV", "YUYV", kYuv},
    {"AYUV", "AYUV", kYuv},
    {"YUV420_8BIT", "YU08", kYuv},
    {"YUV422_8BIT", "YUYV", kYuv},
    {"YUV420_10BIT", "YU10", kYuv10},
    {"YUV422_10BIT", "Y210", kYuv10},
    {"Y0L2", "Y0L2", kYuv10},
    {"P010", "P010", kYuv10},
    {"P210", "P210", kYuv10},
    {"Y210", "Y210", kYuv10},
    {"Y410", "Y410", kYuv10},
};

// The ull suffix matters: shifting a plain int by 56 would be undefined. The value is
// 0x800000000000000, and the flags below are or-ed into its low bits.
constexpr uint64_t kQfbcBase = 0x8ull << 56;
// The two block values are alternatives and not flags to combine; or-ing both would give 3, which
// stands for neither. dummyp_entry therefore keeps the block in a variable of its own until the
// options are read.
constexpr uint64_t kQfbcBlock16x16 = 0x1;
constexpr uint64_t kQfbcBlock32x8 = 0x2;
constexpr uint64_t kQfbcTransform = 0x10;
constexpr uint64_t kQfbcSplit = 0x20;
constexpr uint64_t kQfbcSparse = 0x40;
constexpr uint64_t kQfbcTiled = 0x100;
// Lies above the small standard numbers, so standard and range can be or-ed without touching each
// other: BT.709 with the wide range is 2 | 0x10000 = 0x10002.
constexpr uint32_t kFullRange = 0x10000;

// Stands in for strlen, which standard C++ does not promise to be usable in a constant expression.
// The text must be terminated and not null.
constexpr size_t dummyp_length(const char *s)
{
    size_t n = 0;
    while (s[n] != '\0')
        n++;
    return n;
}

// 1 when `word` begins `s` and ends there or at an underscore: a base or an
// option is a whole word of the name.
constexpr bool dummyp_word_at(const char *s, const char *word)
{
    size_t n = dummyp_length(word);
    // Cannot run past the end of a shorter `s`: its terminator differs from the letter of `word`
    // at that place and ends the comparison.
    for (size_t i = 0; i < n; i++)
        if (s[i] != word[i])
            return false;
    // The whole-word test keeps "_WIDE" from matching the start of "_WIDEBLK", where the next
    // character is 'B'. It likewise keeps "RGB888" from matching "RGB8888".
    return s[n] == '\0' || s[n] == '_';
}

constexpr bool dummyp_equal(const char *a, const char *b)
{
    size_t i = 0;
    // Stops at the first difference or at the end of `a`; a shorter `b` counts as a difference, so
    // neither text is read beyond its terminator.
    for (; a[i] != '\0' && a[i] == b[i]; i++) {
    }
    // Equal here means that both texts ended together. For "L8" and "L8_QFBC" the loop stops at
    // index 2, where a terminator meets an underscore, and the result is false.
    return a[i] == b[i];
}

// A word of a name, with its leading underscore, and the bits it contributes to the YUV
// information word.
struct dummyp_standard {
    const char *word;
    uint32_t value;
};
// No standard has the value 0, which leaves 0 free to mean that the name gives no standard.
constexpr dummyp_standard kStandards[] = {{"_BT601", 1}, {"_BT709", 2}, {"_BT2020", 3}};
// The narrow range is 0, a real value, so a missing range has to be reported by another number;
// dummyp_entry passes 1 for it.
constexpr dummyp_standard kRanges[] = {{"_NARROW", 0}, {"_WIDE", kFullRange}};

// Takes the first word of `words` that `*s` starts with; its value, or
// `none` when none does.
template <size_t N> constexpr uint32_t dummyp_take(const char **s, const dummyp_standard (&words)[N], uint32_t none)
{
    // Only a match moves the caller's position. On a miss the text stays where it was, so the
    // caller can still test it for something else or find it left over at the end.
    for (const dummyp_standard &w : words)
        if (dummyp_word_at(*s, w.word)) {
            *s += dummyp_length(w.word);
            return w.value;
        }
    return none;
}

// The entry of a name; fourcc 0 marks a name outside the rule, which the
// checks below refuse at compile time.
constexpr dummy_format_entry dummyp_entry(const char *name)
{
    // The fourcc stays 0 until the whole name has been understood, so each early return below
    // hands back an entry that the table check refuses.
    dummy_format_entry e = {name, 0, 0, 0};
    // The prefix is skipped by length and not compared. DUMMY_FORMAT supplies it; a direct caller
    // must pass a name that begins with it.
    const char *s = name + dummyp_length("EGL_COLOR_BUFFER_FORMAT_");
    const dummyp_base *base = nullptr;
    // The longest match wins, so a base that is itself the beginning of a longer one, up to an
    // underscore, could be added without hiding the longer one.
    for (const dummyp_base &b : kBases)
        if (dummyp_word_at(s, b.name) && (base == nullptr || dummyp_length(b.name) > dummyp_length(base->name)))
            base = &b;
    if (base == nullptr)
        return e;
    s += dummyp_length(base->name);
    if (base->kind == kYuv) {
        // The standard has to come before the range, because each call looks only at the current
        // position. "NV12_BT709_WIDE" gives 2 and then 0x10000, while "NV12_WIDE_BT709" finds no
        // standard and is refused.
        uint32_t standard = dummyp_take(&s, kStandards, 0);
        uint32_t range = dummyp_take(&s, kRanges, 1);
        // For these layouts both words are compulsory: a plain "NV12" would leave the colour
        // conversion open, so it gets no fourcc.
        if (standard == 0 || range == 1)
            return e;
        e.yuv_info = standard | range;
    } else if (base->kind == kYuv10) {
        // Gives 0x10003, the same word that a named BT2020 and WIDE would give. A colour word
        // written after a 10-bit base is not consumed and makes the name fail at the end.
        e.yuv_info = 3 | kFullRange;
    }
    if (dummyp_word_at(s, "_QFBC")) {
        s += dummyp_length("_QFBC");
        uint64_t block = kQfbcBlock16x16;
        // Sparse is set for each compressed entry, the colour transform only for RGB bases. With
        // the default block, "ABGR8888_QFBC" becomes 0x800000000000051 and
        // "YUV420_8BIT_BT601_NARROW_QFBC" becomes 0x800000000000041.
        e.modifier = kQfbcBase | kQfbcSparse | (base->kind == kRgb ? kQfbcTransform : 0);
        // Options are accepted in whatever order they come. Two spellings of the same set would
        // yield the same triple, which the uniqueness check refuses, so the table can hold just
        // one of them.
        for (;;) {
            if (dummyp_word_at(s, "_SPLITBLK")) {
                e.modifier |= kQfbcSplit;
                s += dummyp_length("_SPLITBLK");
            } else if (dummyp_word_at(s, "_WIDEBLK")) {
                // Replaces the default block instead of adding to it:
                // "ABGR8888_QFBC_SPLITBLK_WIDEBLK" ends in 0x72, made of 0x40, 0x20, 0x10 and 0x2.
                block = kQfbcBlock32x8;
                s += dummyp_length("_WIDEBLK");
            } else if (dummyp_word_at(s, "_TILED")) {
                e.modifier |= kQfbcTiled;
                s += dummyp_length("_TILED");
            } else {
                // An unknown option also ends the loop; it stays unread and is caught by the test
                // for leftover text.
                break;
            }
        }
        e.modifier |= block;
    }
    // Leftover text means a misspelt, misplaced or unsupported word. "L8_TILED" ends here, for
    // instance, because the tiling option is read only after "_QFBC".
    if (*s != '\0')
        return e;
    // Set last on purpose: a nonzero fourcc is the sign that the whole name was consumed.
    e.fourcc = eglp_fourcc(base->fourcc[0], base->fourcc[1], base->fourcc[2], base->fourcc[3]);
    return e;
}

// Joins the prefix by literal concatenation, so the argument must be a string literal. The joined
// text has static storage, which lets the entry keep a plain pointer to it.
#define DUMMY_FORMAT(suffix) dummyp_entry("EGL_COLOR_BUFFER_FORMAT_" suffix)

} // namespace

// The order matters: look-ups by triple take the first entry that fits and
// the window-format selection keeps the earlier of two equal contenders.
constexpr dummy_format_entry dummy_format_table[DUMMY_FORMAT_COUNT] = {
    DUMMY_FORMAT("BGR565"),
    DUMMY_FORMAT("RGB565"),
    DUMMY_FORMAT("ABGR8888"),
    DUMMY_FORMAT("ARGB8888"),
    DUMMY_FORMAT("BGRA8888"),
    DUMMY_FORMAT("RGBA8888"),
    DUMMY_FORMAT("XBGR8888"),
    DUMMY_FORMAT("XRGB8888"),
    DUMMY_FORMAT("BGRX8888"),
    DUMMY_FORMAT("RGBX8888"),
    DUMMY_FORMAT("BGR888"),
    DUMMY_FORMAT("RGB888"),
    DUMMY_FORMAT("ABGR4444"),
    DUMMY_FORMAT("ARGB4444"),
    DUMMY_FORMAT("BGRA4444"),
    DUMMY_FORMAT("RGBA4444"),
    DUMMY_FORMAT("ABGR1555"),
    DUMMY_FORMAT("ARGB1555"),
    DUMMY_FORMAT("BGRA5551"),
    DUMMY_FORMAT("RGBA5551"),
    DUMMY_FORMAT("L8"),
    DUMMY_FORMAT("YV12_BT601_NARROW"),
    DUMMY_FORMAT("YV12_BT601_WIDE"),
    DUMMY_FORMAT("YV12_BT709_NARROW"),
    DUMMY_FORMAT("YV12_BT709_WIDE"),
    DUMMY_FORMAT("YV12_BT2020_NARROW"),
    DUMMY_FORMAT("YV12_BT2020_WIDE"),
    DUMMY_FORMAT("NV12_BT601_NARROW"),
    DUMMY_FORMAT("NV12_BT601_WIDE"),
    DUMMY_FORMAT("NV12_BT709_NARROW"),
    DUMMY_FORMAT("NV12_BT709_WIDE"),
    DUMMY_FORMAT("NV12_BT2020_NARROW"),
    DUMMY_FORMAT("NV12_BT2020_WIDE"),
    DUMMY_FORMAT("NV16_BT601_NARROW"),
    DUMMY_FORMAT("NV16_BT601_WIDE"),
    DUMMY_FORMAT("NV16_BT709_NARROW"),
    DUMMY_FORMAT("NV16_BT709_WIDE"),
    DUMMY_FORMAT("NV16_BT2020_NARROW"),
    DUMMY_FORMAT("NV16_BT2020_WIDE"),
    DUMMY_FORMAT("YUYV_BT601_NARROW"),
    DUMMY_FORMAT("YUYV_BT601_WIDE"),
    DUMMY_FORMAT("YUYV_BT709_NARROW"),
    DUMMY_FORMAT("YUYV_BT709_WIDE"),
    DUMMY_FORMAT("YUYV_BT2020_NARROW"),
    DUMMY_FORMAT("YUYV_BT2020_WIDE"),
    DUMMY_FORMAT("NV21_BT601_NARROW"),
    DUMMY_FORMAT("NV21_BT601_WIDE"),
    DUMMY_FORMAT("NV21_BT709_NARROW"),
    DUMMY_FORMAT("NV21_BT709_WIDE"),
    DUMMY_FORMAT("NV21_BT2020_NARROW"),
    DUMMY_FORMAT("NV21_BT2020_WIDE"),
    DUMMY_FORMAT("AYUV_BT601_NARROW"),
    DUMMY_FORMAT("AYUV_BT601_WIDE"),
    DUMMY_FORMAT("AYUV_BT709_NARROW"),
    DUMMY_FORMAT("AYUV_BT709_WIDE"),
    DUMMY_FORMAT("AYUV_BT2020_NARROW"),
    DUMMY_FORMAT("AYUV_BT2020_WIDE"),
    DUMMY_FORMAT("ABGR8888_QFBC"),
    DUMMY_FORMAT("XBGR8888_QFBC"),
    DUMMY_FORMAT("BGR888_QFBC"),
    DUMMY_FORMAT("BGR565_QFBC"),
    DUMMY_FORMAT("ABGR4444_QFBC"),
    DUMMY_FORMAT("ABGR1555_QFBC"),
    DUMMY_FORMAT("YUV420_8BIT_BT601_NARROW_QFBC"),
    DUMMY_FORMAT("YUV420_8BIT_BT601_WIDE_QFBC"),
    DUMMY_FORMAT("YUV420_8BIT_BT709_NARROW_QFBC"),
    DUMMY_FORMAT("YUV420_8BIT_BT709_WIDE_QFBC"),
    DUMMY_FORMAT("ABGR8888_QFBC_SPLITBLK"),
    DUMMY_FORMAT("XBGR8888_QFBC_SPLITBLK"),
    DUMMY_FORMAT("BGR888_QFBC_SPLITBLK"),
    DUMMY_FORMAT("BGR565_QFBC_SPLITBLK"),
    DUMMY_FORMAT("ABGR8888_QFBC_SPLITBLK_WIDEBLK"),
    DUMMY_FORMAT("XBGR8888_QFBC_SPLITBLK_WIDEBLK"),
    DUMMY_FORMAT("BGR888_QFBC_SPLITBLK_WIDEBLK"),
    DUMMY_FORMAT("BGR565_QFBC_WIDEBLK"),
    DUMMY_FORMAT("YUV420_8BIT_BT601_NARROW_QFBC_SPLITBLK"),
    DUMMY_FORMAT("YUV420_8BIT_BT601_WIDE_QFBC_SPLITBLK"),
    DUMMY_FORMAT("YUV420_8BIT_BT709_NARROW_QFBC_SPLITBLK"),
    DUMMY_FORMAT("YUV420_8BIT_BT709_WIDE_QFBC_SPLITBLK"),
    DUMMY_FORMAT("YUV420_8BIT_BT601_NARROW_QFBC_WIDEBLK"),
    DUMMY_FORMAT("YUV420_8BIT_BT601_WIDE_QFBC_WIDEBLK"),
    DUMMY_FORMAT("YUV420_8BIT_BT709_NARROW_QFBC_WIDEBLK"),
    DUMMY_FORMAT("YUV420_8BIT_BT709_WIDE_QFBC_WIDEBLK"),
    DUMMY_FORMAT("YUV422_8BIT_BT601_NARROW_QFBC"),
    DUMMY_FORMAT("YUV422_8BIT_BT601_WIDE_QFBC"),
    DUMMY_FORMAT("YUV422_8BIT_BT709_NARROW_QFBC"),
    DUMMY_FORMAT("YUV422_8BIT_BT709_WIDE_QFBC"),
    DUMMY_FORMAT("YUV422_8BIT_BT601_NARROW_QFBC_WIDEBLK"),
    DUMMY_FORMAT("YUV422_8BIT_BT601_WIDE_QFBC_WIDEBLK"),
    DUMMY_FORMAT("YUV422_8BIT_BT709_NARROW_QFBC_WIDEBLK"),
    DUMMY_FORMAT("YUV422_8BIT_BT709_WIDE_QFBC_WIDEBLK"),
    DUMMY_FORMAT("ABGR8888_QFBC_TILED"),
    DUMMY_FORMAT("XBGR8888_QFBC_TILED"),
    DUMMY_FORMAT("BGR888_QFBC_TILED"),
    DUMMY_FORMAT("BGR565_QFBC_TILED"),
    DUMMY_FORMAT("ABGR4444_QFBC_TILED"),
    DUMMY_FORMAT("ABGR1555_QFBC_TILED"),
    DUMMY_FORMAT("YUV420_8BIT_BT601_NARROW_QFBC_TILED"),
    DUMMY_FORMAT("YUV420_8BIT_BT601_WIDE_QFBC_TILED"),
    DUMMY_FORMAT("YUV420_8BIT_BT709_NARROW_QFBC_TILED"),
    DUMMY_FORMAT("YUV420_8BIT_BT709_WIDE_QFBC_TILED"),
    DUMMY_FORMAT("ABGR8888_QFBC_SPLITBLK_TILED"),
    DUMMY_FORMAT("XBGR8888_QFBC_SPLITBLK_TILED"),
    DUMMY_FORMAT("BGR888_QFBC_SPLITBLK_TILED"),
    DUMMY_FORMAT("BGR565_QFBC_SPLITBLK_TILED"),
    DUMMY_FORMAT("ABGR8888_QFBC_SPLITBLK_WIDEBLK_TILED"),
    DUMMY_FORMAT("XBGR8888_QFBC_SPLITBLK_WIDEBLK_TILED"),
    DUMMY_FORMAT("BGR888_QFBC_SPLITBLK_WIDEBLK_TILED"),
    DUMMY_FORMAT("BGR565_QFBC_WIDEBLK_TILED"),
    DUMMY_FORMAT("YUV420_8BIT_BT601_NARROW_QFBC_SPLITBLK_TILED"),
    DUMMY_FORMAT("YUV420_8BIT_BT601_WIDE_QFBC_SPLITBLK_TILED"),
    DUMMY_FORMAT("YUV420_8BIT_BT709_NARROW_QFBC_SPLITBLK_TILED"),
    DUMMY_FORMAT("YUV420_8BIT_BT709_WIDE_QFBC_SPLITBLK_TILED"),
    DUMMY_FORMAT("YUV420_8BIT_BT601_NARROW_QFBC_WIDEBLK_TILED"),
    DUMMY_FORMAT("YUV420_8BIT_BT601_WIDE_QFBC_WIDEBLK_TILED"),
    DUMMY_FORMAT("YUV420_8BIT_BT709_NARROW_QFBC_WIDEBLK_TILED"),
    DUMMY_FORMAT("YUV420_8BIT_BT709_WIDE_QFBC_WIDEBLK_TILED"),
    DUMMY_FORMAT("YUV422_8BIT_BT601_NARROW_QFBC_TILED"),
    DUMMY_FORMAT("YUV422_8BIT_BT601_WIDE_QFBC_TILED"),
    DUMMY_FORMAT("YUV422_8BIT_BT709_NARROW_QFBC_TILED"),
    DUMMY_FORMAT("YUV422_8BIT_BT709_WIDE_QFBC_TILED"),
    DUMMY_FORMAT("YUV422_8BIT_BT601_NARROW_QFBC_WIDEBLK_TILED"),
    DUMMY_FORMAT("YUV422_8BIT_BT601_WIDE_QFBC_WIDEBLK_TILED"),
    DUMMY_FORMAT("YUV422_8BIT_BT709_NARROW_QFBC_WIDEBLK_TILED"),
    DUMMY_FORMAT("YUV422_8BIT_BT709_WIDE_QFBC_WIDEBLK_TILED"),
    DUMMY_FORMAT("Y0L2"),
    DUMMY_FORMAT("P010"),
    DUMMY_FORMAT("P210"),
    DUMMY_FORMAT("Y210"),
    DUMMY_FORMAT("Y410"),
    DUMMY_FORMAT("YUV420_10BIT_QFBC"),
    DUMMY_FORMAT("YUV420_10BIT_QFBC_WIDEBLK"),
    DUMMY_FORMAT("YUV422_10BIT_QFBC"),
    DUMMY_FORMAT("YUV422_10BIT_QFBC_WIDEBLK"),
    DUMMY_FORMAT("YUV420_10BIT_QFBC_TILED"),
    DUMMY_FORMAT("YUV420_10BIT_QFBC_WIDEBLK_TILED"),
    DUMMY_FORMAT("YUV422_10BIT_QFBC_TILED"),
    DUMMY_FORMAT("YUV422_10BIT_QFBC_WIDEBLK_TILED"),
    DUMMY_FORMAT("ABGR2101010"),
    DUMMY_FORMAT("ABGR2101010_QFBC"),
    DUMMY_FORMAT("ABGR2101010_QFBC_SPLITBLK"),
    DUMMY_FORMAT("ABGR2101010_QFBC_SPLITBLK_WIDEBLK"),
    DUMMY_FORMAT("ABGR2101010_QFBC_TILED"),
    DUMMY_FORMAT("ABGR2101010_QFBC_SPLITBLK_TILED"),
    DUMMY_FORMAT("ABGR2101010_QFBC_SPLITBLK_WIDEBLK_TILED"),
    DUMMY_FORMAT("ABGR16161616_FLOAT"),
    DUMMY_FORMAT("ABGR16161616_FLOAT_QFBC"),
    DUMMY_FORMAT("ABGR16161616_FLOAT_QFBC_SPLITBLK"),
    DUMMY_FORMAT("ABGR16161616_FLOAT_QFBC_SPLITBLK_WIDEBLK"),
    DUMMY_FORMAT("ABGR16161616_FLOAT_QFBC_TILED"),
    DUMMY_FORMAT("ABGR16161616_FLOAT_QFBC_SPLITBLK_TILED"),
    DUMMY_FORMAT("ABGR16161616_FLOAT_QFBC_SPLITBLK_WIDEBLK_TILED"),
};

namespace {

// Every name follows the rule, and no two entries share a name or a triple.
constexpr bool dummyp_table_is_sound()
{
    // Compares each pair once, with `k` starting after `i`. The quadratic cost falls on the
    // compiler and not on the running program.
    for (uint32_t i = 0; i < DUMMY_FORMAT_COUNT; i++) {
        const dummy_format_entry &a = dummy_format_table[i];
        // Also catches a DUMMY_FORMAT_COUNT larger than the list of names, since the slots without
        // an initialiser would be zero. A count that is too small already fails as an excess of
        // initialisers.
        if (a.fourcc == 0)
            return false;
        for (uint32_t k = i + 1; k < DUMMY_FORMAT_COUNT; k++) {
            const dummy_format_entry &b = dummy_format_table[k];
            // Unique names and unique triples make the two look-ups below inverses of each other:
            // a name turned into its triple comes back as the same name.
            if (dummyp_equal(a.name, b.name) ||
                (a.fourcc == b.fourcc && a.modifier == b.modifier && a.yuv_info == b.yuv_info))
                return false;
        }
    }
    return true;
}
// Has to follow the table, whose finished contents it evaluates.
static_assert(dummyp_table_is_sound(), "format names follow the rule and are unique");

// Pairs a fourcc with the size of a pixel in the uncompressed layout.
struct dummyp_bytes {
    uint32_t fourcc;
    int32_t bytes;
};

// Reads four characters, like dummyp_entry, so the padded "R8  " yields the same number in both
// tables.
constexpr uint32_t dummyp_fourcc(const char *s)
{
    return eglp_fourcc(s[0], s[1], s[2], s[3]);
}

// For formats with several planes the figure is that of the first plane: NV12 counts 1 and P010
// counts 2. YU08 and YU10 have no row, as the format table names them only in compressed form, and
// so they get -1.
constexpr dummyp_bytes kBytesPerPixel[] = {
    {dummyp_fourcc("NV12"), 1}, {dummyp_fourcc("NV21"), 1}, {dummyp_fourcc("NV16"), 1}, {dummyp_fourcc("YV12"), 1},
    {dummyp_fourcc("R8  "), 1}, {dummyp_fourcc("AB12"), 2}, {dummyp_fourcc("AR12"), 2}, {dummyp_fourcc("BA12"), 2},
    {dummyp_fourcc("RA12"), 2}, {dummyp_fourcc("AB15"), 2}, {dummyp_fourcc("AR15"), 2}, {dummyp_fourcc("BA15"), 2},
    {dummyp_fourcc("RA15"), 2}, {dummyp_fourcc("BG16"), 2}, {dummyp_fourcc("RG16"), 2}, {dummyp_fourcc("P010"), 2},
    {dummyp_fourcc("P210"), 2}, {dummyp_fourcc("YUYV"), 2}, {dummyp_fourcc("BG24"), 3}, {dummyp_fourcc("RG24"), 3},
    {dummyp_fourcc("AB24"), 4}, {dummyp_fourcc("AR24"), 4}, {dummyp_fourcc("BA24"), 4}, {dummyp_fourcc("RA24"), 4},
    {dummyp_fourcc("XB24"), 4}, {dummyp_fourcc("XR24"), 4}, {dummyp_fourcc("BX24"), 4}, {dummyp_fourcc("RX24"), 4},
    {dummyp_fourcc("AB30"), 4}, {dummyp_fourcc("AYUV"), 4}, {dummyp_fourcc("Y410"), 4}, {dummyp_fourcc("Y210"), 8},
    {dummyp_fourcc("Y0L2"), 8}, {dummyp_fourcc("AB4H"), 8},
};

// Not a name in the table, so passing it back to vexa_dummy_drm_format_from_env_string yields 0.
constexpr const char kInvalidName[] = "EGL_COLOR_BUFFER_FORMAT_INVALID";

} // namespace

// Returns 1 and fills the three outputs, or returns 0 and leaves them untouched, so a caller may
// preset defaults. The outputs must not be null. The comparison is exact, including case and the
// "EGL_COLOR_BUFFER_FORMAT_" prefix.
int vexa_dummy_drm_format_from_env_string(const char *text, uint32_t *fourcc, uint64_t *modifier, uint32_t *yuv_info)
{
    // Accepts null so that the result of getenv for an unset variable can be passed straight in.
    if (text == nullptr)
        return 0;
    for (const dummy_format_entry &e : dummy_format_table) {
        if (strcmp(text, e.name) != 0)
            continue;
        *fourcc = e.fourcc;
        *modifier = e.modifier;
        *yuv_info = e.yuv_info;
        return 1;
    }
    return 0;
}

// Returns static text that the caller must not free, and never null. The three values must match
// together: NV12 with a YUV word of 0 gives the invalid name, because its entries each carry a
// standard.
const char *vexa_dummy_drm_format_to_env_string(uint32_t fourcc, uint64_t modifier, uint32_t yuv_info)
{
    for (const dummy_format_entry &e : dummy_format_table)
        if (e.fourcc == fourcc && e.modifier == modifier && e.yuv_info == yuv_info)
            return e.name;
    return kInvalidName;
}

// Gives a positive size or -1 for a format without one, so callers have to test the sign before
// they multiply by it.
int32_t dummy_fourcc_bytes_per_pixel(uint32_t fourcc, uint64_t modifier)
{
    // A modifier other than 0 is refused before the fourcc is looked at: AB24 gives 4 when linear
    // and -1 with 0x800000000000051, whose compressed data has no fixed place for a pixel.
    if (modifier != 0)
        return -1;
    for (const dummyp_bytes &b : kBytesPerPixel)
        if (b.fourcc == fourcc)
            return b.bytes;
    return -1;
}
