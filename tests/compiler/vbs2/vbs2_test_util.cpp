/*
 * Builds VBS2 binaries by hand and random record trees from the catalogue, passes them through the
 * reader and writer, and compares trees. The put_ functions append blocks to a Blob and nest
 * through lambdas, so the order of the calls is the order of the bytes. generate_tree and equal_at
 * walk the same vbs2p_blocks table, one filling records and the other comparing them, so a new
 * item kind concerns both. Stream callbacks find their TestStream through user_data, and generated
 * trees live as long as the arena they were drawn from.
 */
#include "tests/compiler/vbs2/vbs2_test_util.h"

#include "compiler/vbs2/vexa_vbs2_catalogue.h"

namespace vbs2test {

// The user argument is the stream's user_data, so it must point at the whole TestStream and not at
// its arena.
void *ts_alloc(void *user, size_t n)
{
    return Arena::alloc(&((TestStream *)user)->arena, n);
}

void ts_free(void *user, void *p)
{
    Arena::release(&((TestStream *)user)->arena, p);
}

void record_error(vbs2_stream *stream, uint32_t status, const char *message)
{
    // The message is copied into a std::string, so it need not outlive the call. Both vectors grow
    // together, so equal indices describe the same error.
    TestStream *ts = (TestStream *)stream->user_data;
    ts->errors.messages.push_back(message);
    ts->errors.statuses.push_back(status);
}

uint32_t read_binary(TestStream &ts, const std::vector<uint8_t> &bytes, cmpbe_chunk_VBS2 **root, bool with_error)
{
    // Set before the init call so that any callback can already find ts.
    ts.s.user_data = &ts;
    // No free callback is given: what the reader allocates stays in ts.arena, so ts has to outlive
    // every use of *root.
    vbs2_stream_init_reader(&ts.s, ts_alloc, nullptr, with_error ? record_error : nullptr, bytes.data(),
                            (uint32_t)bytes.size());
    return vbs2_read_binary(&ts.s, root);
}

void put_vela(Blob &x, uint32_t lang)
{
    x.block("VELA", [&](Blob &y) { y.u32v(lang); });
}

void put_ssym_empty(Blob &x)
{
    x.block("SSYM", [](Blob &y) { y.u32v(0); });
}

void put_ubuf(Blob &x, const std::vector<uint32_t> &sizes)
{
    x.block("UBUF", [&](Blob &y) {
        y.u32v((uint32_t)sizes.size());
        for (uint32_t v : sizes)
            y.u32v(v);
    });
}

static void put_tpge_block(Blob &x, uint32_t scalar_type)
{
    // The payload is 12 bytes: four single bytes, one 32-bit word, two bytes and a 16-bit word, so
    // it needs no padding.
    x.block("TPGE", [&](Blob &y) { y.u8v(scalar_type).u8v(4).u8v(2).u8v(1).u32v(16).u8v(5).u8v(1).u16v(0); });
}

void put_type_tpge(Blob &x, uint32_t scalar_type)
{
    // Adds the TYPE wrapper around the bare TPGE. Use the bare form where the caller has already
    // opened a TYPE block, as put_symb does; a second wrapper there would change the nesting.
    x.block("TYPE", [&](Blob &y) { put_tpge_block(y, scalar_type); });
}

void put_fsha(Blob &x, uint32_t flags, uint32_t variant)
{
    x.block("FSHA", [&](Blob &y) { y.u32v(64).u32v(128).u32v(32).u32v(2).u32v(flags).u32v(variant); });
}

void put_ebin_min(Blob &x)
{
    x.block("EBIN", [](Blob &y) {
        // The third and fourth words count the RLOC and EPTA blocks. Both are 0 here, so 0x40
        // follows directly; put_ebin_full writes 2 and 1 and then two RLOC and one EPTA block in
        // the same place.
        y.u32v(1).u32v(2).u32v(0).u32v(0).u32v(0x40);
        put_fsha(y);
        y.bytes("OBJC", {0xde, 0xad, 0xbe, 0xef});
    });
}

void put_cmmn(Blob &x, int ebins)
{
    x.block("CMMN", [&](Blob &y) {
        put_vela(y);
        // A CMMN has exactly six SSYM blocks and no count in front of them, so put_cmmn_rich has
        // to write six as well.
        for (int i = 0; i < 6; i++)
            put_ssym_empty(y);
        put_ubuf(y, {});
        // The last word counts the EBIN blocks and must agree with the loop below. ebins must not
        // be negative: -1 would be written as 4294967295 with no block after it.
        y.u16v(0).u16v(0).u32v((uint32_t)ebins);
        for (int i = 0; i < ebins; i++)
            put_ebin_min(y);
    });
}

void put_vehw(Blob &x, uint32_t core)
{
    x.block("VEHW", [&](Blob &y) { y.u32v(core).u32v(1).u32v(0xFFFFFFFF); });
}

std::vector<uint8_t> make_root(const std::function<void(Blob &)> &stage, uint32_t version)
{
    Blob x;
    // The version comes first, then VEHW with its default core, then whatever the stage callback
    // writes. The root's size is patched in after the callback returns, so the stage may be of any
    // length.
    x.block("VBS2", [&](Blob &y) {
        y.u32v(version);
        put_vehw(y);
        stage(y);
    });
    return x.b;
}

std::vector<uint8_t> make_min_cver()
{
    return make_root([](Blob &x) { x.block("CVER", [](Blob &y) { put_cmmn(y); }); });
}

// Symbols, one per kind of type, so that every TYPE alternative appears.
static void put_symb(Blob &x, const std::string &name, const std::function<void(Blob &)> &type, bool extras)
{
    x.block("SYMB", [&](Blob &y) {
        y.stri(name);
        y.u16v(0x12).u8v(3).u8v(0).u32v(0x100).u16v(2).u16v(7);
        // The callback writes the inside of the TYPE block, so it should emit a bare type such as
        // TPGE or TPAR.
        y.block("TYPE", type);
        if (extras) {
            // Each count stands directly before its blocks: 1 RLOC, 2 RELO, 1 FIXP. SINI is
            // optional, has no count and closes the symbol.
            y.u32v(1);
            y.block("RLOC", [](Blob &z) { z.u16v(1).u16v(2).u16v(3).u16v(4); });
            y.u32v(2);
            y.block("RELO", [](Blob &z) { z.u32v(0x20).u16v(13).u8v(1).u8v(0); });
            y.block("RELO", [](Blob &z) { z.u32v(0x24).u16v(0).u8v(0).u8v(0); });
            y.u32v(1);
            y.block("FIXP", [](Blob &z) { z.u32v(3).u32v(4).u32v(5).u8v(1).u8v(0).u16v(0); });
            y.block("SINI", [](Blob &z) { z.u32v(2).u32v(0x3f800000).u32v(7); });
        } else {
            // The three zeros are the RLOC, RELO and FIXP counts. They are needed even when no
            // such block follows, and SINI is simply left out.
            y.u32v(0).u32v(0).u32v(0);
        }
    });
}

static void put_tpse(Blob &x, const std::string &name, const std::function<void(Blob &)> &type)
{
    x.block("TPSE", [&](Blob &y) {
        y.stri(name);
        y.u32v(16).u16v(0).u16v(4).u16v(0xFFF).u16v(1).u32v(9);
        // As in put_symb, the callback fills a TYPE block that is already open.
        y.block("TYPE", type);
    });
}

static void put_ebin_full(Blob &x, const std::function<void(Blob &)> &descriptor)
{
    x.block("EBIN", [&](Blob &y) {
        // The 2 and the 1 announce the two RLOC blocks and the one EPTA block that follow; change
        // them together with the blocks.
        y.u32v(3).u32v(0).u32v(2).u32v(1);
        y.block("RLOC", [](Blob &z) { z.u16v(0).u16v(8).u16v(16).u16v(4); });
        y.block("RLOC", [](Blob &z) { z.u16v(1).u16v(9).u16v(20).u16v(4); });
        y.block("EPTA", [](Blob &z) {
            // Strings and words alternate, and each string pads itself to a multiple of four.
            // "lhs" with its terminator is exactly 4 bytes, while "rhs_name" takes 9 and grows to
            // 12, so the words after them stay aligned.
            z.stri("lhs");
            z.u32v(4);
            z.stri("rhs_name");
            z.u32v(8);
        });
        y.u32v(0x80);
        put_fsha(y, 0x33FD0FBF, 0x3DE7);
        y.stri("main");
        // Five bytes are padded with three zeros and the block size becomes 8, because the padding
        // is written inside the block. A reader therefore sees 8 bytes, not 5.
        y.bytes("DBUG", {1, 2, 3, 4, 5});
        y.block("GREL", [](Blob &z) {
            z.u32v(1);
            z.block("RELO", [](Blob &w) { w.u32v(0x10).u16v(5).u8v(2).u8v(0); });
        });
        y.block("BFRE", [&](Blob &z) {
            z.u8v(1).u8v(0).u16v(0);
            // The caller's descriptor block goes between the four leading bytes and PDSC. The
            // callers here pass SPDf, SPDv, SPDb or SPDc.
            descriptor(z);
            z.block("PDSC", [](Blob &w) { w.u16v(1).u16v(2).u8v(1).u8v(0).u16v(0); });
        });
        y.block("VLKN", [](Blob &z) { z.u16v(0x3).u16v(0); });
        y.bytes("OBJC", {0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
        y.block("FNMD", [](Blob &z) {
            z.u32v(1).u32v(2).u32v(0x3DE7).u32v(5);
            z.u8v(1).u8v(0).u8v(1).u8v(0);
            z.stri("pilot");
            z.stri("");
            // The 2 matches the two strings that follow it.
            z.u32v(0xF).u32v(2);
            z.stri("ret0");
            z.stri("ret_label_1");
        });
    });
}

static void put_spdf(Blob &x)
{
    x.block("SPDf", [](Blob &y) {
        // The single count 5 governs all four arrays below: three of bytes and one of words. The
        // payload is 8 bytes of header, three times 8 for the padded byte arrays and 20 for the
        // words, 52 in all.
        y.u16v(3).u16v(0).u32v(5);
        for (int i = 0; i < 5; i++)
            y.u8v(i);
        // Each byte array is padded on its own, from 5 to 8 bytes. pad4 looks at the length of the
        // whole blob, which works because the block itself began on a multiple of four.
        y.pad4();
        for (int i = 0; i < 5; i++)
            y.u8v(i % 4);
        y.pad4();
        for (int i = 0; i < 5; i++)
            y.u8v(4 - (i % 5));
        y.pad4();
        for (int i = 0; i < 5; i++)
            y.u32v(0x1000 + i);
    });
}

static void put_cmmn_rich(Blob &x)
{
    // Same layout as put_cmmn, with the six symbol sets filled except for the last, and a CXFB
    // block at the end.
    x.block("CMMN", [](Blob &y) {
        put_vela(y, 8);
        y.block("SSYM", [](Blob &z) {
            z.u32v(2);
            // This is the only symbol written with extras, so it alone supplies the RLOC, RELO,
            // FIXP and SINI blocks of a symbol.
            put_symb(
                z, "in_pos", [](Blob &t) { put_tpge_block(t, 4); }, true);
            put_symb(
                z, "in_arr",
                [](Blob &t) {
                    // An array of 3 arrays of 2 elements. Each TPAR carries its element type in a
                    // TYPE block of its own, hence put_type_tpge at the innermost level and not
                    // the bare form.
                    t.block("TPAR", [](Blob &a) {
                        a.u32v(3);
                        a.block("TYPE", [](Blob &u) {
                            u.block("TPAR", [](Blob &b) {
                                b.u32v(2);
                                put_type_tpge(b, 1);
                            });
                        });
                    });
                },
                false);
        });
        y.block("SSYM", [](Blob &z) {
            z.u32v(1);
            put_symb(
                z, "S",
                [](Blob &t) {
                    t.block("TPST", [](Blob &s) {
                        // The 2 is the number of TPSE members, but the struct's name stands
                        // between the count and the members.
                        s.u32v(64).u32v(2);
                        s.stri("struct_S");
                        put_tpse(s, "m", [](Blob &u) {
                            u.block("TPMA", [](Blob &m) {
                                m.u8v(4).u8v(1).u16v(16);
                                put_tpge_block(m, 2);
                            });
                        });
                        put_tpse(s, "p", [](Blob &u) {
                            u.block("TPPO", [](Blob &m) {
                                m.u8v(2).u8v(3).u16v(0);
                                m.block("TYPE",
                                        [](Blob &w) { w.block("TPQU", [](Blob &q) { q.u8v(3).u8v(0).u16v(0); }); });
                            });
                        });
                    });
                },
                false);
        });
        y.block("SSYM", [](Blob &z) {
            z.u32v(1);
            put_symb(
                z, "Block",
                [](Blob &t) {
                    t.block("TPIB", [](Blob &s) {
                        // The final 1 counts the TPSE members. Unlike in TPST, the name comes
                        // after the members here, so the two layouts can't share a helper
                        // unchanged.
                        s.u8v(15).u8v(3).u16v(0).u32v(32).u32v(1);
                        put_tpse(s, "x", [](Blob &u) { u.block("TPPR", [](Blob &q) { q.u8v(1).u8v(0).u16v(0); }); });
                        s.stri("blk");
                    });
                },
                false);
        });
        y.block("SSYM", [](Blob &z) {
            z.u32v(1);
            // The name contains a quote, a slash, a backslash and the byte 0x01, so code that
            // prints symbol names as quoted text meets characters that need escaping.
            put_symb(
                z, "img\"/\\\x01", [](Blob &t) { t.block("TPSA", [](Blob &q) { q.u32v(7); }); }, false);
        });
        y.block("SSYM", [](Blob &z) {
            z.u32v(2);
            put_symb(
                z, "smp", [](Blob &t) { t.block("TPAC", [](Blob &q) { q.u32v(12); }); }, false);
            put_symb(
                z, "w", [](Blob &t) { t.block("TPPW", [](Blob &q) { q.u8v(0).u8v(0).u16v(0); }); }, false);
        });
        // The sixth symbol set; dropping it would make the UBUF stand where a set is expected.
        put_ssym_empty(y);
        put_ubuf(y, {16, 4});
        // One EBIN follows, as the last word says.
        y.u16v(9).u16v(0).u32v(1);
        put_ebin_full(y, put_spdf);
        // CXFB comes after the EBINs and is optional: put_cmmn ends without it. Its last word
        // counts the two CXFE entries.
        y.block("CXFB", [](Blob &z) {
            z.u16v(16).u16v(0).u16v(8).u16v(0).u32v(2);
            z.block("CXFE", [](Blob &w) { w.u16v(0).u16v(4); });
            z.block("CXFE", [](Blob &w) { w.u16v(2).u16v(0); });
        });
    });
}

std::vector<std::vector<uint8_t>> rich_binaries()
{
    // Eight binaries result. The descriptor kinds are spread over them: SPDf in the first, SPDv in
    // the third, SPDb in the seventh and SPDc in the last, since one BFRE block holds only one of
    // them.
    std::vector<std::vector<uint8_t>> out;
    // Fragment stage with every optional block, sources and variants.
    {
        Blob x;
        // The root is opened by hand because make_root writes VEHW with its default core 7, and
        // this one uses 29.
        x.block("VBS2", [](Blob &y) {
            y.u32v(35);
            put_vehw(y, 29);
            y.block("CFRA", [](Blob &z) {
                put_cmmn_rich(z);
                z.block("FOTV", [](Blob &f) {
                    f.u8v(1).u8v(0).u16v(0);
                    f.block("OUTV", [](Blob &o) {
                        o.stri("color");
                        put_type_tpge(o, 2);
                        o.u16v(0).u16v(1);
                    });
                });
                z.block("LCAL", [](Blob &f) { f.u8v(16).u8v(0).u16v(0); });
                z.block("BLDM", [](Blob &f) { f.u32v(0x7FFF); });
                z.block("AINF", [](Blob &f) {
                    f.u32v(1);
                    f.block("ACHN", [](Blob &a) {
                        a.stri("tex");
                        a.stri("u_tex");
                        a.u8v(6).u8v(0).u8v(3).u8v(1);
                    });
                });
                z.block("SPAS", [](Blob &f) { f.u16v(0xF0).u16v(0x0F); });
            });
            y.block("SSRC", [](Blob &z) {
                // The second word counts the BINS blocks. The second of them is empty, so its size
                // is 0 and it has no padding.
                z.u32v(0).u32v(2);
                z.bytes("BINS", {'v', 'o', 'i', 'd', '\n'});
                z.bytes("BINS", {});
            });
            // This string belongs to the root, after the stage and SSRC blocks.
            y.stri("variant_a");
        });
        out.push_back(x.b);
    }
    // Compute stage with a kernel.
    out.push_back(make_root([](Blob &x) {
        x.block("CCOM", [](Blob &y) {
            put_cmmn(y, 1);
            y.block("KERN", [](Blob &k) {
                k.stri("kmain");
                // The count has to match the number of KPAR blocks the loop writes.
                k.u32v(2);
                for (int i = 0; i < 2; i++)
                    k.block("KPAR", [&](Blob &p) {
                        p.stri(i ? "b" : "a");
                        p.stri(i ? "u_b" : "u_a");
                        p.u32v((uint32_t)i);
                    });
                k.u32v(64).u16v(256).u16v(0);
                k.block("KWGS", [](Blob &w) { w.u32v(8).u32v(8).u32v(1); });
            });
        });
    }));
    // Vertex stage with multiview and a vertex descriptor.
    out.push_back(make_root([](Blob &x) {
        x.block("CVER", [](Blob &y) {
            // CMMN is spelled out because put_cmmn writes an empty UBUF and only minimal EBINs.
            // Here the count 2 covers one minimal and one full EBIN.
            y.block("CMMN", [](Blob &c) {
                put_vela(c, 2);
                for (int i = 0; i < 6; i++)
                    put_ssym_empty(c);
                put_ubuf(c, {256});
                c.u16v(0).u16v(0).u32v(2);
                put_ebin_min(c);
                put_ebin_full(c, [](Blob &d) { d.block("SPDv", [](Blob &v) { v.u16v(7).u16v(0); }); });
            });
            y.block("VMVW", [](Blob &v) { v.u8v(2).u8v(0).u16v(0); });
        });
    }));
    out.push_back(make_root([](Blob &x) {
        x.block("CTSC", [](Blob &y) {
            put_cmmn(y);
            // CTSC has a word between CMMN and MTES; the CTSE block below has none.
            y.u32v(32);
            y.block("MTES", [](Blob &m) { m.u32v(3).u8v(3).u8v(3).u8v(2).u8v(1); });
        });
    }));
    out.push_back(make_root([](Blob &x) {
        x.block("CTSE", [](Blob &y) {
            put_cmmn(y);
            y.block("MTES", [](Blob &m) { m.u32v(4).u8v(1).u8v(0).u8v(1).u8v(0); });
        });
    }));
    out.push_back(make_root([](Blob &x) {
        x.block("CGEO", [](Blob &y) {
            put_cmmn(y);
            y.block("MGEO", [](Blob &m) { m.u16v(2).u16v(64).u8v(1).u8v(6).u8v(3).u8v(0); });
            y.block("GSVC", [](Blob &g) { g.u16v(3).u16v(0).u32v(1).u32v(2).u32v(3).u32v(12).u32v(4); });
        });
    }));
    out.push_back(make_root([](Blob &x) {
        // CBLE has no CMMN around its contents: a symbol set, a UBUF, another symbol set and a
        // single EBIN stand directly in it, and no count precedes the EBIN.
        x.block("CBLE", [](Blob &y) {
            put_ssym_empty(y);
            put_ubuf(y, {4});
            put_ssym_empty(y);
            put_ebin_full(y, [](Blob &d) { d.block("SPDb", [](Blob &v) { v.u32v(0x12345678).u32v(0x9abcdef0); }); });
        });
    }));
    out.push_back(make_root([](Blob &x) {
        x.block("CVER", [](Blob &y) {
            y.block("CMMN", [](Blob &c) {
                put_vela(c, 0);
                for (int i = 0; i < 6; i++)
                    put_ssym_empty(c);
                put_ubuf(c, {});
                c.u16v(0).u16v(0).u32v(1);
                // A full EBIN again, this time to carry the SPDc descriptor.
                put_ebin_full(c, [](Blob &d) { d.block("SPDc", [](Blob &v) { v.u16v(1).u16v(0); }); });
            });
        });
    }));
    return out;
}

static void *arena_zeroed(Arena &arena, size_t n)
{
    // Arena::alloc fills memory with 0xA5 by default, so the memset is what makes untouched
    // pointers null and untouched counts 0. Use an arena without fail_at, since the result is
    // written to at once.
    void *p = Arena::alloc(&arena, n);
    memset(p, 0, n);
    return p;
}

static void store_pointer(void *record, uint32_t offset, const void *p)
{
    // The field's type is known only through the catalogue's offset, so the pointer is copied as
    // bytes and not assigned through a cast.
    memcpy((uint8_t *)record + offset, &p, sizeof p);
}

// A kind whose record holds no further blocks: ends recursion through types.
static bool is_leaf(uint32_t id)
{
    // ALT items need no case of their own, because they follow a UNION item, which already answers
    // false. Plain number arrays do not count as blocks.
    const vbs2p_block &b = vbs2p_blocks[id];
    for (uint32_t i = 0; i < b.item_count; i++) {
        switch (b.items[i].kind) {
        case VBS2P_ITEM_REQ:
        case VBS2P_ITEM_OPT:
        case VBS2P_ITEM_OPTX:
        case VBS2P_ITEM_TAIL:
        case VBS2P_ITEM_REP:
        case VBS2P_ITEM_UNION:
            return false;
        default:
            break;
        }
    }
    return true;
}

void generate_tree(uint32_t id, void *record, Rng &rng, Arena &arena, int depth)
{
    // The record must be zeroed and record_size bytes long: skipped optional blocks, empty arrays
    // and unhandled item kinds are not written and rely on being null or 0 already.
    const vbs2p_block &b = vbs2p_blocks[id];
    // From depth 6 on, optional blocks are dropped, new counts become 0 and unions choose only
    // leaf kinds, which brings the recursion to an end. Required blocks are still followed.
    const bool deep = depth > 5;
    if (b.shape == VBS2P_SHAPE_STRING) {
        // The length is 0 to 9 and the buffer has one more zeroed byte as terminator, which size
        // does not include. The bytes are drawn from 1 to 255, so no terminator can appear inside
        // the text.
        uint32_t n = rng.below(10);
        uint8_t *text = (uint8_t *)arena_zeroed(arena, n + 1);
        for (uint32_t i = 0; i < n; i++)
            text[i] = (uint8_t)(1 + rng.below(255));
        cmpbe_chunk_STRI *s = (cmpbe_chunk_STRI *)record;
        s->size = n;
        s->data = text;
        return;
    }
    if (b.shape == VBS2P_SHAPE_BYTES) {
        // Read back, a byte block carries its padded length.
        uint32_t n = 4 * rng.below(4);
        uint8_t *data = n ? (uint8_t *)arena_zeroed(arena, n) : nullptr;
        for (uint32_t i = 0; i < n; i++)
            data[i] = (uint8_t)rng.next();
        cmpbe_chunk_BINS *s = (cmpbe_chunk_BINS *)record;
        s->size = n;
        s->data = data;
        return;
    }
    if (b.shape != VBS2P_SHAPE_ITEMS)
        return;
    std::vector<uint32_t> counted; // count fields already chosen in this record
    // Several arrays may share one count field, as in SPDf. The first array draws the count and
    // later ones reuse it, whatever their own maximum. Drawing again could turn a 2 into a 6 after
    // the first array was allocated for 2 elements.
    auto count_for = [&](const vbs2p_item &it, uint32_t most) {
        for (uint32_t off : counted)
            if (off == it.count_offset)
                return vbs2p_get_field(record, it.count_offset, it.count_width);
        // The maximum is inclusive: with most at 2 the result is 0, 1 or 2.
        uint32_t n = deep ? 0 : rng.below(most + 1);
        vbs2p_set_field(record, it.count_offset, it.count_width, n);
        counted.push_back(it.count_offset);
        return n;
    };
    for (uint32_t i = 0; i < b.item_count; i++) {
        const vbs2p_item &it = b.items[i];
        switch (it.kind) {
        case VBS2P_ITEM_INT: {
            uint32_t v = rng.next();
            // The value is cut to it.width bytes although the record field is it.rwidth wide. A
            // width of 2 gives the mask 0xFFFF; a width of 4 is left out because shifting a 32-bit
            // value by 32 is undefined.
            if (it.width < 4)
                v &= (1u << (8 * it.width)) - 1;
            vbs2p_set_field(record, it.offset, it.rwidth, v);
            break;
        }
        case VBS2P_ITEM_ENUM:
            // The limit is itself a valid value, hence the + 1.
            vbs2p_set_field(record, it.offset, it.rwidth, rng.below(it.limit + 1));
            break;
        case VBS2P_ITEM_B8:
            vbs2p_set_field(record, it.offset, it.rwidth, rng.below(2));
            break;
        case VBS2P_ITEM_VER:
            // Fixed and not drawn; it is the same version that make_root uses by default.
            vbs2p_set_field(record, it.offset, it.rwidth, 35);
            break;
        case VBS2P_ITEM_REQ:
            // A required block is embedded in its parent's record, so it needs no allocation and
            // no pointer.
            generate_tree(it.sub, (uint8_t *)record + it.offset, rng, arena, depth + 1);
            break;
        case VBS2P_ITEM_OPT:
        case VBS2P_ITEM_OPTX:
        case VBS2P_ITEM_TAIL:
            // Present about half the time. Otherwise the pointer stays null, which is how an
            // absent block is represented.
            if (!deep && rng.below(2)) {
                void *sub = arena_zeroed(arena, vbs2p_blocks[it.sub].record_size);
                generate_tree(it.sub, sub, rng, arena, depth + 1);
                store_pointer(record, it.offset, sub);
            }
            break;
        case VBS2P_ITEM_REP: {
            uint32_t n = count_for(it, 2);
            // With a count of 0 the pointer must stay null: equal_at reports an array that is set
            // although its count is 0.
            if (n == 0)
                break;
            uint32_t rs = vbs2p_blocks[it.sub].record_size;
            // The elements are whole records in one contiguous allocation, not an array of
            // pointers.
            uint8_t *array = (uint8_t *)arena_zeroed(arena, (size_t)n * rs);
            for (uint32_t k = 0; k < n; k++)
                generate_tree(it.sub, array + (size_t)k * rs, rng, arena, depth + 1);
            store_pointer(record, it.offset, array);
            break;
        }
        case VBS2P_ITEM_ARR: {
            uint32_t n = count_for(it, 6);
            if (n == 0)
                break;
            uint8_t *data = (uint8_t *)arena_zeroed(arena, (size_t)n * it.rwidth);
            for (uint32_t k = 0; k < n; k++) {
                // Arrays flagged VBS2P_ARR_CHECK get values from 0 to it.limit; the others take
                // any value that fits the width.
                uint32_t v = (it.flags & VBS2P_ARR_CHECK) ? rng.below(it.limit + 1) : rng.next();
                if (it.width < 4)
                    v &= (1u << (8 * it.width)) - 1;
                vbs2p_set_field(data, k * it.rwidth, it.rwidth, v);
            }
            store_pointer(record, it.offset, data);
            break;
        }
        case VBS2P_ITEM_UNION: {
            std::vector<uint32_t> alts;
            // The alternatives are the ALT items directly after the UNION item. alts must not end
            // up empty, because it is indexed below, so a union reached at depth 6 or more needs
            // at least one leaf alternative.
            uint32_t j = i + 1;
            for (; j < b.item_count && b.items[j].kind == VBS2P_ITEM_ALT; j++)
                if (!deep || is_leaf(b.items[j].sub))
                    alts.push_back(j);
            const vbs2p_item &alt = b.items[alts[rng.below((uint32_t)alts.size())]];
            void *sub = arena_zeroed(arena, vbs2p_blocks[alt.sub].record_size);
            generate_tree(alt.sub, sub, rng, arena, depth + 1);
            // Only the chosen alternative's pointer is set; the others stay null, and equal_at
            // tells from this which one is in use.
            store_pointer(record, alt.offset, sub);
            // Skips the alternatives. For a union at 3 with alternatives 4 to 6, j is 7 and i
            // becomes 6, so the loop goes on with item 7.
            i = j - 1;
            break;
        }
        default:
            break;
        }
    }
}

cmpbe_chunk_VBS2 *generate_root(Rng &rng, Arena &arena)
{
    cmpbe_chunk_VBS2 *root = (cmpbe_chunk_VBS2 *)arena_zeroed(arena, sizeof(cmpbe_chunk_VBS2));
    generate_tree(VBS2P_ID_VBS2, root, rng, arena);
    return root;
}

uint32_t write_tree(const cmpbe_chunk_VBS2 *root, std::vector<uint8_t> *out, Errors *errors)
{
    TestStream ts;
    ts.s.user_data = &ts;
    // On this path neither out nor errors has been touched.
    if (vbs2_stream_init_writer(&ts.s, ts_alloc, ts_free, record_error) != 0)
        return 2;
    uint32_t status = vbs2_write_binary(&ts.s, root);
    // Copied before vbs2_stream_term, since the buffer belongs to the stream. The bytes are handed
    // over whatever the status is, so a failed write still shows what was produced.
    out->assign(ts.s.buffer, ts.s.buffer + ts.s.size);
    if (errors != nullptr)
        *errors = ts.errors;
    vbs2_stream_term(&ts.s);
    return status;
}

static bool differ(std::string *why, const std::string &path, const std::string &what)
{
    // The result is always false, so callers can return it directly. As they stop there, why keeps
    // the first difference found.
    if (why != nullptr)
        *why = path + ": " + what;
    return false;
}

static const void *load_pointer(const void *record, uint32_t offset)
{
    const void *p;
    memcpy(&p, (const uint8_t *)record + offset, sizeof p);
    return p;
}

static bool equal_at(uint32_t id, const void *a, const void *b, const std::string &path, std::string *why, bool tails)
{
    const vbs2p_block &blk = vbs2p_blocks[id];
    switch (blk.shape) {
    case VBS2P_SHAPE_STRING:
    case VBS2P_SHAPE_BYTES: {
        // Strings are read through the BINS record too, which relies on both kinds having the same
        // size and data fields.
        const cmpbe_chunk_BINS *x = (const cmpbe_chunk_BINS *)a;
        const cmpbe_chunk_BINS *y = (const cmpbe_chunk_BINS *)b;
        if (x->size != y->size)
            return differ(why, path, "size " + std::to_string(x->size) + " vs " + std::to_string(y->size));
        // With size 0 the data pointers are not looked at, so null and an empty buffer count as
        // equal.
        if (x->size != 0 && memcmp(x->data, y->data, x->size) != 0)
            return differ(why, path, "bytes differ");
        return true;
    }
    // Such blocks are accepted without a look at their contents; generate_tree leaves them
    // unfilled as well.
    case VBS2P_SHAPE_RECORD:
        return true;
    case VBS2P_SHAPE_ITEMS:
        break;
    }
    for (uint32_t i = 0; i < blk.item_count; i++) {
        const vbs2p_item &it = blk.items[i];
        std::string p = path + "." + it.name;
        switch (it.kind) {
        case VBS2P_ITEM_INT:
        case VBS2P_ITEM_ENUM:
        case VBS2P_ITEM_B8:
        case VBS2P_ITEM_VER: {
            uint32_t x = vbs2p_get_field(a, it.offset, it.rwidth);
            uint32_t y = vbs2p_get_field(b, it.offset, it.rwidth);
            if (x != y)
                return differ(why, p, std::to_string(x) + " vs " + std::to_string(y));
            break;
        }
        // A union holds nothing itself. Its alternatives follow as ALT items and are compared one
        // by one, so two trees that chose different alternatives differ at the first slot set in
        // only one of them.
        case VBS2P_ITEM_RSV:
        case VBS2P_ITEM_UNION:
        case VBS2P_ITEM_RECU:
            break;
        case VBS2P_ITEM_REQ:
            if (!equal_at(it.sub, (const uint8_t *)a + it.offset, (const uint8_t *)b + it.offset, p, why, tails))
                return false;
            break;
        // Without tails the pointer is not even tested for null; with tails it is treated like an
        // optional block.
        case VBS2P_ITEM_TAIL:
            if (!tails)
                break;
            [[fallthrough]];
        case VBS2P_ITEM_OPT:
        case VBS2P_ITEM_OPTX:
        case VBS2P_ITEM_ALT:
        case VBS2P_ITEM_RECP: {
            const void *x = load_pointer(a, it.offset);
            const void *y = load_pointer(b, it.offset);
            // Once this test has passed, both pointers are null or both are set, so checking x
            // alone is enough below.
            if ((x == nullptr) != (y == nullptr))
                return differ(why, p, x ? "set vs null" : "null vs set");
            if (x != nullptr && !equal_at(it.sub, x, y, p, why, tails))
                return false;
            break;
        }
        case VBS2P_ITEM_REP: {
            uint32_t n = vbs2p_get_field(a, it.count_offset, it.count_width);
            const uint8_t *x = (const uint8_t *)load_pointer(a, it.offset);
            const uint8_t *y = (const uint8_t *)load_pointer(b, it.offset);
            // An empty array has to be null on both sides, which is the form generate_tree
            // produces.
            if (n == 0) {
                if (x != nullptr || y != nullptr)
                    return differ(why, p, "array set with count 0");
                break;
            }
            if (x == nullptr || y == nullptr)
                return differ(why, p, "array missing");
            uint32_t rs = vbs2p_blocks[it.sub].record_size;
            for (uint32_t k = 0; k < n; k++)
                if (!equal_at(it.sub, x + (size_t)k * rs, y + (size_t)k * rs, p + "[" + std::to_string(k) + "]", why,
                              tails))
                    return false;
            break;
        }
        case VBS2P_ITEM_ARR: {
            uint32_t n = vbs2p_get_field(a, it.count_offset, it.count_width);
            const void *x = load_pointer(a, it.offset);
            const void *y = load_pointer(b, it.offset);
            if (n == 0) {
                if (x != nullptr || y != nullptr)
                    return differ(why, p, "array set with count 0");
                break;
            }
            if (x == nullptr || y == nullptr)
                return differ(why, p, "array missing");
            // Elements are compared as raw bytes at their width in the record: 6 elements with an
            // rwidth of 4 make 24 bytes.
            if (memcmp(x, y, (size_t)n * it.rwidth) != 0)
                return differ(why, p, "elements differ");
            break;
        }
        }
    }
    return true;
}

bool trees_equal(uint32_t id, const void *a, const void *b, std::string *why, bool tails)
{
    // The path starts with the block's own name and grows by ".item" and "[k]" on the way down.
    return equal_at(id, a, b, vbs2p_blocks[id].name, why, tails);
}

} // namespace vbs2test
