/*
 * Checks that metadata records become YAML text with numeric keys and come back from it with the
 * same content. A test builds records in the arena of a context, or starts from a text, passes
 * them through a typed metadata handle, and then inspects the text with keySet and hasValue or the
 * fields of the record that was read. One test fills a whole module to cover the full range of
 * keys; the others take presets, shared counts, stops on errors and a failing heap in small cases.
 * Error messages arrive on standard error, which is captured during the reads that check them.
 */
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
#include "tests/compiler/llvm-changes/llx_arena_records.h"
#include "tests/compiler/llvm-changes/llx_counting_heap.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <functional>
#include <regex>
#include <set>
#include <string.h>
#include <string>
#include <vector>

using namespace vexa;

namespace {

// Records built in the arena of one context.
struct Records {
    VexaContext C;

    // The tests count on zeroed memory: a field they leave alone must look absent to the writer.
    template <typename T> T *make(uint32_t Count = 1) { return llxMake<T>(C, Count); }
    cmpbe_chunk_STRI name(const char *Text) { return llxName(C, Text); }
    // For fields that point to a string record instead of embedding one, this puts the string
    // record itself into the arena too.
    cmpbe_chunk_STRI *holder(const char *Text)
    {
        cmpbe_chunk_STRI *S = make<cmpbe_chunk_STRI>();
        *S = name(Text);
        return S;
    }

    template <typename HandleT> std::string write(typename HandleT::RecordType *R)
    {
        return vexa_metadata_to_yaml(HandleT::create(C, R));
    }
    template <typename HandleT> typename HandleT::RecordType *read(const std::string &Text)
    {
        // HandleT settles both sides: its MDKind tells the reader which kind of record the text
        // describes, and its get unwraps the resulting node. A text must therefore be read with
        // the handle type it was written for.
        return HandleT::get(vexa_metadata_from_yaml(HandleT::MDKind, Text, C).getCarrier()).getRecord();
    }
    // Reads with standard error captured into Errors.
    template <typename HandleT> typename HandleT::RecordType *read(const std::string &Text, std::string &Errors)
    {
        // gtest allows one capture of standard error at a time, so a caller must not hold one
        // already.
        testing::internal::CaptureStderr();
        typename HandleT::RecordType *R = read<HandleT>(Text);
        Errors = testing::internal::GetCapturedStderr();
        return R;
    }
};

// The keys of a text in order, each with the depth of its mapping; an
// element of a sequence starts a mapping of its own.
struct Key {
    unsigned Number;
    // Column at which the number starts, with the dashes of sequence elements counted in: "  -
    // 281: 2" gives number 281 and indent 4.
    size_t Indent;
};
// Goes line by line with a regular expression instead of a YAML parser, which suits the block
// style of written text. At most one key is found per line, so "237: { 249: -3 }" would give 237
// alone.
std::vector<Key> keysOf(const std::string &Text)
{
    std::vector<Key> Keys;
    // Group 1 is the leading spaces, group 2 the whole run of dashes, group 3 just the last dash,
    // and group 4 the number.
    static const std::regex Line("^( *)((- )*)([0-9]+):");
    size_t Start = 0;
    while (Start < Text.size()) {
        size_t End = Text.find('\n', Start);
        // A last line without a newline still counts; Start then moves past the size and ends the
        // loop.
        if (End == std::string::npos)
            End = Text.size();
        std::smatch M;
        std::string L = Text.substr(Start, End - Start);
        if (std::regex_search(L, M, Line))
            Keys.push_back(
                {static_cast<unsigned>(std::stoul(M[4])), static_cast<size_t>(M[1].length() + M[2].length())});
        Start = End + 1;
    }
    return Keys;
}

// Drops order, depth and repetition: the result tells which keys occur, not how often or where.
std::set<unsigned> keySet(const std::string &Text)
{
    std::set<unsigned> Set;
    for (const Key &K : keysOf(Text))
        Set.insert(K.Number);
    return Set;
}

// Whether some line holds Key with exactly Value after it.
bool hasValue(const std::string &Text, const std::string &Key, const std::string &Value)
{
    // Value is meant literally, so its brackets, dots and the like are escaped first: "[ 66 ]"
    // becomes "\[ 66 \]". Key is inserted as it stands, which is fine for digits.
    std::string Escaped = std::regex_replace(Value, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    // Just spaces and dashes may stand before the key, and the value must reach the end of the
    // line, so looking for 66 does not find 660. One matching line is enough, even where a key
    // occurs many times in the text.
    std::regex Line("(^|\n)( |- )*" + Key + ": *" + Escaped + " *(\n|$)");
    return std::regex_search(Text, Line);
}

// Every field of every structure the module record reaches, each plain
// integer set to its own key number (taken modulo its width), so that the
// text shows which field went under which key.
cmpbe_chunk_EBIN *fullFunction(Records &R)
{
    auto *E = R.make<cmpbe_chunk_EBIN>();
    E->rt_num = 337;
    E->aux_idx = 338;
    E->variants_done = 486;
    E->nof_rloc = 1;
    E->rloc = R.make<cmpbe_chunk_RLOC>();
    *E->rloc = {317, 318, 319, 320};
    E->nof_epta = 1;
    E->epta = R.make<cmpbe_chunk_EPTA>();
    E->epta->sym_lhs_name = R.name("lhs");
    E->epta->sym_lhs_offset = 349;
    E->epta->sym_rhs_name = R.name("rhs");
    E->epta->sym_rhs_offset = 351;
    E->data_section_offset = 341;
    // The last two are bit sets. Bits 0 and 29 of the flags come out as 19 and 40 under key 356,
    // bits 0 and 13 of the variant as 41 and 51 under key 357.
    E->fsha = {352, 353, 354, 355, (1u << 0) | (1u << 29), (1u << 0) | (1u << 13)};
    E->entrypoint_name = R.holder("main");
    // This blob and objc further down are filled although the text carries neither; the module
    // test checks that both are gone after reading.
    E->dbug = R.make<cmpbe_chunk_DBUG>();
    E->dbug->size = 2;
    E->dbug->data = R.make<uint8_t>(2);
    E->grel = R.make<cmpbe_chunk_GREL>();
    E->grel->nof_global_relo = 1;
    // Kind 13 is written as the text 63, and the last field holds 323 modulo 256, which is 67.
    E->grel->relo = R.make<cmpbe_chunk_RELO>();
    *E->grel->relo = {321, 13, 323 % 256};
    E->bfre = R.make<cmpbe_chunk_BFRE>();
    E->bfre->allow_merging_workgroups = 359 % 256;
    E->bfre->allow_forward_pixel_kill = 360 % 256;
    E->bfre->spdb = R.make<cmpbe_chunk_SPDb>();
    *E->bfre->spdb = {366, 367};
    E->bfre->spdc = R.make<cmpbe_chunk_SPDc>();
    E->bfre->spdc->preload_compute = 368;
    cmpbe_chunk_SPDf *F = E->bfre->spdf = R.make<cmpbe_chunk_SPDf>();
    F->preload_fragment = 369;
    // One count serves the four arrays rt_index, size, type and return_addr, so each of them needs
    // exactly this many elements.
    F->rt_count = 2;
    F->rt_index = R.make<uint8_t>(2);
    F->rt_index[0] = 370 % 256;
    F->rt_index[1] = 4;
    F->size = R.make<uint32_t>(2);
    // Sizes 0 and 3 are written as 158 and 161, and types 1 and 4 below as 154 and 157. The module
    // test looks for these four as elements of sequences.
    F->size[0] = 0;
    F->size[1] = 3;
    F->type = R.make<uint32_t>(2);
    F->type[0] = 1;
    F->type[1] = 4;
    F->return_addr = R.make<uint32_t>(2);
    F->return_addr[0] = 373;
    // The largest 32-bit value shows that the number is written and read as unsigned; the module
    // test looks at it again after reading.
    F->return_addr[1] = 0xFFFFFFFFu;
    E->bfre->spdv = R.make<cmpbe_chunk_SPDv>();
    E->bfre->spdv->preload_vertex = 374;
    E->bfre->pdsc = R.make<cmpbe_chunk_PDSC>();
    E->bfre->pdsc->varying0 = 375;
    E->bfre->pdsc->varying1 = 376;
    E->bfre->pdsc->primary_shader_wait = 377 % 256;
    E->vlkn = R.make<cmpbe_chunk_VLKN>();
    E->vlkn->used_set_bitmask = 378;
    E->objc.size = 3;
    E->objc.data = R.make<uint8_t>(3);
    E->fnmd = R.make<cmpbe_chunk_FNMD>();
    E->fnmd->mrtt = 379;
    E->fnmd->nof_tvar = 2;
    E->fnmd->tvar = R.make<uint32_t>(2);
    // Each element is a bit set of its own and uses the same texts as the variant of fsha: bit 5
    // is 44 and bit 12 is 50.
    E->fnmd->tvar[0] = 1u << 5;
    E->fnmd->tvar[1] = 1u << 12;
    E->fnmd->is_other_function = 381 % 256;
    E->fnmd->is_vertex_piece = 382 % 256;
    E->fnmd->is_simd_state_caller = 383 % 256;
    E->fnmd->pilot_name = R.name("pilot");
    // The space inside needs no quotes in the text, unlike the dollar sign in the variants string
    // of fullModule.
    E->fnmd->late_codegen = R.name("late pass");
    E->fnmd->attrib_mask = 386;
    E->fnmd->nof_rt = 2;
    E->fnmd->ret_labels = R.make<cmpbe_chunk_STRI>(2);
    E->fnmd->ret_labels[0] = R.name("ret0");
    E->fnmd->ret_labels[1] = R.name("ret1");
    return E;
}

// Makes a new record at each call, so a caller may change the one it gets. The vector size is 4,
// not a key number, and the module test makes an exception for it. The aux qualifier 7 is written
// as a list of five texts.
cmpbe_chunk_TPGE *vector4(Records &R)
{
    auto *G = R.make<cmpbe_chunk_TPGE>();
    *G = {2, 4, 2, 3, 287, 7, 289 % 256};
    return G;
}

// The member's type has a single simple alternative. Using everyType here would not end, since
// everyType calls member itself.
cmpbe_chunk_TPSE member(Records &R, const char *Name)
{
    cmpbe_chunk_TPSE M{};
    M.name = R.name(Name);
    M.offset = 296;
    M.xfb_offset = 297;
    M.flags = 1u << 3;
    M.location = 299;
    M.semantics = 300;
    M.type.tpsa = R.make<cmpbe_chunk_TPSA>();
    M.type.tpsa->kind = 312;
    return M;
}

// All twelve alternatives at once: the map writes each one that is set.
cmpbe_chunk_TYPE everyType(Records &R)
{
    cmpbe_chunk_TYPE T{};
    T.tpac = R.make<cmpbe_chunk_TPAC>();
    T.tpac->offset = 280;
    T.tpar = R.make<cmpbe_chunk_TPAR>();
    T.tpar->array_size = 281;
    T.tpar->element_type.tpge = vector4(R);
    T.tpge = vector4(R);
    T.tpib = R.make<cmpbe_chunk_TPIB>();
    // Written as the list 179, 184, 185, 186 and not as one text; the kind below is a plain
    // enumeration, written as 178.
    T.tpib->layout = 12;
    T.tpib->kind = 3;
    T.tpib->stride = 292;
    T.tpib->nof_members = 1;
    T.tpib->tpse = R.make<cmpbe_chunk_TPSE>();
    *T.tpib->tpse = member(R, "m0");
    T.tpib->instance_name = R.holder("inst");
    T.tpma = R.make<cmpbe_chunk_TPMA>();
    T.tpma->nof_columns = 302 % 256;
    T.tpma->is_row_major = 1;
    T.tpma->major_stride = 304;
    // The column type is embedded in the matrix record, whereas the array above holds a pointer to
    // its element's record, hence the copy.
    T.tpma->column_type = *vector4(R);
    T.tppo = R.make<cmpbe_chunk_TPPO>();
    T.tppo->scalar_size = 1;
    T.tppo->address_space = 3;
    // One simple alternative again, so that the nesting of types ends here.
    T.tppo->pointed_type.tpac = R.make<cmpbe_chunk_TPAC>();
    T.tppo->pointed_type.tpac->offset = 280;
    T.tpqu = R.make<cmpbe_chunk_TPQU>();
    T.tpqu->scalar_size = 2;
    T.tppr = R.make<cmpbe_chunk_TPPR>();
    T.tppr->scalar_size = 3;
    T.tppw = R.make<cmpbe_chunk_TPPW>();
    T.tppw->scalar_size = 1;
    T.tpsa = R.make<cmpbe_chunk_TPSA>();
    T.tpsa->kind = 312;
    T.tpst = R.make<cmpbe_chunk_TPST>();
    T.tpst->stride = 313;
    T.tpst->type_name = R.name("S");
    T.tpst->nof_members = 1;
    T.tpst->tpse = R.make<cmpbe_chunk_TPSE>();
    *T.tpst->tpse = member(R, "m1");
    T.tpmd = R.make<cmpbe_chunk_TPMD>();
    T.tpmd->flags = 1;
    return T;
}

cmpbe_chunk_SYMB *fullSymbol(Records &R)
{
    auto *S = R.make<cmpbe_chunk_SYMB>();
    S->name = R.name("sym");
    // Bits 0 and 11 are written as 66 and 77; the semantics value 81 below is written as the text
    // 152.
    S->flags = (1u << 0) | (1u << 11);
    S->semantics = 81;
    S->address = 259;
    S->binding = 260;
    S->location = 261;
    S->type = everyType(R);
    S->nof_rloc = 1;
    S->rloc = R.make<cmpbe_chunk_RLOC>();
    *S->rloc = {317, 318, 319, 320};
    S->nof_relo = 1;
    S->relo = R.make<cmpbe_chunk_RELO>();
    *S->relo = {321, 13, 323 % 256};
    S->nof_fixp = 1;
    S->fixp = R.make<cmpbe_chunk_FIXP>();
    *S->fixp = {324, 325, 326, 1};
    S->sini = R.make<cmpbe_chunk_SINI>();
    S->sini->count = 1;
    S->sini->values = R.make<uint32_t>();
    S->sini->values[0] = 328;
    // The 1 is a truth and goes out as true under key 334; before it, 333 is held modulo 256 as
    // 77.
    S->symd = R.make<cmpbe_chunk_SYMD>();
    *S->symd = {329, 330, 331, 332, 333 % 256, 1, R.holder("named")};
    return S;
}

cmpbe_chunk_SSYM symbolSet(Records &R)
{
    return {1, fullSymbol(R)};
}

cmpbe_chunk_UBUF buffers(Records &R)
{
    cmpbe_chunk_UBUF U{1, R.make<uint32_t>()};
    U.sizes[0] = 336;
    return U;
}

cmpbe_chunk_CMMN common(Records &R)
{
    cmpbe_chunk_CMMN M{};
    M.vela.lang = 8;
    // symbolSet runs once and its result is copied into all six fields, so they point to the same
    // symbol. The text still has a separate copy under each of their keys.
    M.sinp = M.sout = M.suni = M.simg = M.ssmp = M.s3bo = symbolSet(R);
    M.ubuf = buffers(R);
    M.epilogue_jump_index = 398;
    M.nof_ebin = 1;
    M.ebin = fullFunction(R);
    M.cxfb = R.make<cmpbe_chunk_CXFB>();
    *M.cxfb = {402, 403, 404, 405, 1, R.make<cmpbe_chunk_CXFE>()};
    *M.cxfb->cxfe = {407, 408};
    return M;
}

// The vertex count 448 comes first, then three enumerations: 3, 2 and 2 are written as 3, 6 and
// 10. The final 1 is the point mode, a truth.
cmpbe_chunk_MTES tessellation()
{
    return {448, 3, 2, 2, 1};
}

// Every stage record at once, which no shader has but the map allows.
cmpbe_chunk_VBS2 *fullModule(Records &R)
{
    auto *V = R.make<cmpbe_chunk_VBS2>();
    V->version = 236;
    // Core 12 is written as 192. The other two are plain numbers and carry their own keys.
    V->vehw = {12, 249, 250};
    V->cble = R.make<cmpbe_chunk_CBLE>();
    V->cble->suni = symbolSet(R);
    V->cble->ubuf = buffers(R);
    V->cble->svar = symbolSet(R);
    // The function record is embedded here, so it is copied; common holds a pointer to one
    // instead.
    V->cble->ebin = *fullFunction(R);
    V->ccom = R.make<cmpbe_chunk_CCOM>();
    V->ccom->cmmn = common(R);
    cmpbe_chunk_KERN &K = V->ccom->kern;
    K.name = R.name("kernel");
    K.nof_kpar = 1;
    K.kpar = R.make<cmpbe_chunk_KPAR>();
    K.kpar->declared_name = R.name("decl");
    K.kpar->uniform_name = R.name("uni");
    K.kpar->flags = 1;
    K.workgroup_local_size = 411;
    K.thread_limit_hint = 412;
    K.workgroup_size = R.make<cmpbe_chunk_KWGS>();
    *K.workgroup_size = {417, 418, 419};
    V->cfra = R.make<cmpbe_chunk_CFRA>();
    V->cfra->cmmn = common(R);
    V->cfra->output_vars = R.make<cmpbe_chunk_FOTV>();
    V->cfra->output_vars->nb_outputs = 1;
    V->cfra->output_vars->outputs = R.make<cmpbe_chunk_OUTV>();
    V->cfra->output_vars->outputs->name = R.name("colour");
    V->cfra->output_vars->outputs->type.tpge = vector4(R);
    V->cfra->output_vars->outputs->location = 429;
    V->cfra->output_vars->outputs->nb_locations_used = 430;
    V->cfra->lcal = R.make<cmpbe_chunk_LCAL>();
    V->cfra->lcal->local_storage_size = 431 % 256;
    V->cfra->bldm = R.make<cmpbe_chunk_BLDM>();
    // Bits 0 and 14 are written as 215 and 229 under key 432.
    V->cfra->bldm->flags = (1u << 0) | (1u << 14);
    V->cfra->alpha_info = R.make<cmpbe_chunk_AINF>();
    V->cfra->alpha_info->count = 1;
    V->cfra->alpha_info->achn = R.make<cmpbe_chunk_ACHN>();
    *V->cfra->alpha_info->achn = {R.name("smp"), R.name("uni"), 6, 437 % 256, 438 % 256, 439 % 256};
    V->cfra->spas = R.make<cmpbe_chunk_SPAS>();
    *V->cfra->spas = {440, 441};
    V->cver = R.make<cmpbe_chunk_CVER>();
    V->cver->cmmn = common(R);
    V->cver->vmvw = R.make<cmpbe_chunk_VMVW>();
    V->cver->vmvw->num_views = 444 % 256;
    V->ctsc = R.make<cmpbe_chunk_CTSC>();
    V->ctsc->cmmn = common(R);
    V->ctsc->workgroup_local_size = 446;
    V->ctsc->mtes = tessellation();
    V->ctse = R.make<cmpbe_chunk_CTSE>();
    V->ctse->cmmn = common(R);
    V->ctse->mtes = tessellation();
    V->cgeo = R.make<cmpbe_chunk_CGEO>();
    V->cgeo->cmmn = common(R);
    // After the two plain numbers come a truth and the input and output primitive modes; 6 and 3
    // are written as 15 and 18.
    V->cgeo->mgeo = {458, 459, 1, 6, 3};
    V->cgeo->gsvc = R.make<cmpbe_chunk_GSVC>();
    V->cgeo->gsvc->nof_layers = 1;
    V->cgeo->gsvc->index_counts = R.make<uint32_t>();
    V->cgeo->gsvc->index_counts[0] = 463;
    V->cgeo->gsvc->nof_vertices = 464;
    V->cgeo->gsvc->primitives_generated = 465;
    V->ssrc = R.make<cmpbe_chunk_SSRC>();
    V->ssrc->extra = 466;
    V->ssrc->nb_bins = 1;
    V->ssrc->shader_sources = R.make<cmpbe_chunk_BINS>();
    V->ssrc->shader_sources->size = 9;
    // One byte more than size says, which stays zero behind the nine characters.
    V->ssrc->shader_sources->data = R.make<uint8_t>(10);
    memcpy(V->ssrc->shader_sources->data, "void main", 9);
    V->variants = R.holder("v0$v1");
    cmpbe_chunk_MOMD *M = V->momd = R.make<cmpbe_chunk_MOMD>();
    // Walks over ten one-byte fields from prealloc_uni_buffers onwards, so they must lie side by
    // side in the record and in the order of their keys. They receive 468 to 477 modulo 256, that
    // is 212 to 221.
    uint8_t *Flags = &M->prealloc_uni_buffers;
    for (unsigned I = 0; I < 10; I++)
        Flags[I] = static_cast<uint8_t>((468 + I) % 256);
    M->max_prealloc_addr = 478;
    M->nof_rloc = 1;
    M->rloc = R.make<cmpbe_chunk_RLOC>();
    *M->rloc = {317, 318, 319, 320};
    M->nof_ploc = 1;
    M->ploc = R.make<cmpbe_chunk_PLOC>();
    *M->ploc = {483, 484, 485};
    // nof_syms counts both sym_rt and syms, so the two arrays have the same length.
    M->nof_syms = 1;
    M->sym_rt = R.make<uint32_t>();
    M->sym_rt[0] = 481;
    M->syms = R.make<cmpbe_chunk_STRI>();
    M->syms[0] = R.name("s0");
    return V;
}

// Writes the full module once and checks the text for its keys, their order and their values
// before it reads the text back. The value checks are needed beside the round trip: two fields
// swapped in the same way for writing and reading would still give equal texts.
TEST(LlxKeyMaps, AFullModuleRecordWritesEveryKeyInOrderAndReadsBackAsWritten)
{
    Records R;
    const std::string Text = R.write<VexaModuleMD>(fullModule(R));

    // Every key of the format, 236 to 486, and nothing else.
    std::set<unsigned> Expected;
    for (unsigned K = 236; K <= 486; K++)
        Expected.insert(K);
    EXPECT_EQ(keySet(Text), Expected);

    // Within each mapping in ascending order, which is the tables' order.
    std::vector<Key> Open;
    // Open is a stack with the last key seen at each depth. A smaller indent first closes the
    // deeper mappings; at an equal indent the number must have grown. With 237, then 248 and 249
    // nested in it, then 238, 249 is compared with 248 and 238 with 237. A second record in a
    // sequence would start again from a low number at the same depth, so the record sequences of
    // fullModule have one element.
    for (const Key &K : keysOf(Text)) {
        while (!Open.empty() && Open.back().Indent > K.Indent)
            Open.pop_back();
        if (!Open.empty() && Open.back().Indent == K.Indent) {
            EXPECT_GT(K.Number, Open.back().Number) << "after " << Open.back().Number;
            // Replaced and not pushed, so the stack keeps one key for each depth.
            Open.back() = K;
        } else {
            Open.push_back(K);
        }
    }

    // Each plain integer under its own key.
    for (unsigned K : Expected) {
        // Keys listed here are skipped by the comparison below. A new key whose value is not
        // written as its own number has to be added here, or the loop will look for that number.
        static const std::set<unsigned> NotPlain = {
            // Sub-records, sequences, strings, enumerations, bit sets, truths.
            237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 251, 252, 253, 254, 255, 256, 257,
            258, 262, 263, 264, 265, 266, 267, 268, 269, 270, 271, 272, 273, 274, 275, 276, 277, 278, 279,
            282, 283, 285, 286, 288, 290, 291, 293, 294, 295, 298, 301, 303, 305, 306, 307, 308, 309, 310,
            311, 314, 315, 316, 322, 327, 328, 334, 335, 336, 339, 340, 342, 343, 344, 345, 346, 347, 348,
            350, 356, 357, 358, 361, 362, 363, 364, 365, 370, 371, 372, 373, 380, 384, 385, 387, 388, 389,
            390, 391, 392, 393, 394, 395, 396, 397, 399, 400, 401, 406, 409, 410, 413, 414, 415, 416, 420,
            421, 422, 423, 424, 425, 426, 427, 428, 432, 433, 434, 435, 436, 442, 443, 445, 447, 449, 450,
            451, 452, 453, 454, 455, 456, 457, 460, 461, 462, 463, 467, 479, 480, 481, 482};
        // Keys of fields narrower than their number.
        static const std::set<unsigned> Narrow = {284, 289, 302, 323, 333, 359, 360, 377, 381, 382, 383, 431, 437,
                                                  438, 439, 444, 468, 469, 470, 471, 472, 473, 474, 475, 476, 477};
        if (NotPlain.count(K))
            continue;
        unsigned Value = K;
        // The builders store these modulo 256, so key 302 is expected to hold 46.
        if (Narrow.count(K))
            Value = K % 256;
        // vector4 sets the vector size to 4; the modulo rule above would have asked for 28.
        if (K == 284)
            Value = 4;
        EXPECT_TRUE(hasValue(Text, std::to_string(K), std::to_string(Value))) << K;
    }

    // Enumerations and bit sets by their texts; truths and strings.
    const struct {
        // Value is what stands in the text, which for enumerations and bit sets differs from the
        // number in the record: core 12 is looked for as 192.
        const char *Key;
        const char *Value;
    } Values[] = {
        {"248", "192"},
        {"401", "213"},
        {"258", "152"},
        {"322", "63"},
        {"283", "155"},
        {"285", "160"},
        {"286", "165"},
        {"288", "[ 166, 167, 168, 169, 170 ]"},
        {"290", "[ 179, 184, 185, 186 ]"},
        {"291", "178"},
        {"306", "159"},
        {"307", "190"},
        {"309", "160"},
        {"310", "161"},
        {"316", "[ 153 ]"},
        {"257", "[ 66, 77 ]"},
        {"298", "[ 69 ]"},
        {"356", "[ 19, 40 ]"},
        {"357", "[ 41, 51 ]"},
        {"416", "[ 214 ]"},
        {"432", "[ 215, 229 ]"},
        {"436", "235"},
        {"449", "3"},
        {"450", "6"},
        {"451", "10"},
        {"461", "15"},
        {"462", "18"},
        {"303", "true"},
        {"327", "true"},
        {"334", "true"},
        {"452", "true"},
        {"460", "true"},
        {"256", "sym"},
        {"246", "'v0$v1'"},
        {"385", "late pass"},
        {"294", "inst"},
        {"335", "named"},
    };
    for (const auto &V : Values)
        EXPECT_TRUE(hasValue(Text, V.Key, V.Value)) << V.Key << ": " << V.Value;
    // Sequences of enumerations and bit sets, element by element.
    EXPECT_NE(Text.find("- 158\n"), std::string::npos);
    // The dash is part of the pattern because key 310 also has the value 161, outside a sequence.
    EXPECT_NE(Text.find("- 161\n"), std::string::npos);
    EXPECT_NE(Text.find("- 154\n"), std::string::npos);
    EXPECT_NE(Text.find("- 157\n"), std::string::npos);
    EXPECT_NE(Text.find("- [ 44 ]\n"), std::string::npos);
    EXPECT_NE(Text.find("- [ 50 ]\n"), std::string::npos);

    // Read back and written again: the same text, so every key was read
    // into the field it was written from.
    std::string Errors;
    // Read into the same arena as the original; the two records exist side by side and share
    // nothing that the checks below could confuse.
    cmpbe_chunk_VBS2 *Back = R.read<VexaModuleMD>(Text, Errors);
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(Errors, "");
    EXPECT_EQ(R.write<VexaModuleMD>(Back), Text);

    // Strings were copied into the arena, a zero byte behind each.
    ASSERT_NE(Back->ccom, nullptr);
    const cmpbe_chunk_STRI &Late = Back->ccom->cmmn.ebin->fnmd->late_codegen;
    EXPECT_EQ(llxText(Late), "late pass");
    EXPECT_EQ(Late.data[Late.size], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(Back->ssrc->shader_sources->data), 9), "void main");
    EXPECT_EQ(Back->cfra->cmmn.ebin->bfre->spdf->return_addr[1], 0xFFFFFFFFu);
    // The record holds 6 again, while the text has 15.
    EXPECT_EQ(Back->cgeo->mgeo.input_primitive_mode, 6u);
    // The blobs the text does not carry are absent.
    EXPECT_EQ(Back->cble->ebin.dbug, nullptr);
    EXPECT_EQ(Back->cble->ebin.objc.size, 0u);
    EXPECT_EQ(Back->cble->ebin.objc.data, nullptr);
}

// One read of a text and what it must give.
template <typename RecordT> struct ReadCase {
    const char *What;
    std::string Text;
    // Also runs when an error is expected: a read that stops still returns the record with what
    // was filled in up to then.
    std::function<void(const RecordT &)> Check;
    // A part of what goes to standard error; empty: nothing may.
    const char *Error;
};

// Gives each case a new Records, so that nothing carries over between them. A null record leaves
// the function at once, since ASSERT_NE returns, and the remaining cases do not run; other
// failures let the loop go on.
template <typename HandleT> void runReads(const std::vector<ReadCase<typename HandleT::RecordType>> &Cases)
{
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        Records R;
        std::string Errors;
        typename HandleT::RecordType *Record = R.read<HandleT>(Case.Text, Errors);
        ASSERT_NE(Record, nullptr);
        // Error is dereferenced, so a case that expects silence must give an empty string and not
        // a null pointer.
        if (*Case.Error)
            EXPECT_NE(Errors.find(Case.Error), std::string::npos) << Errors;
        else
            EXPECT_EQ(Errors, "");
        Case.Check(*Record);
    }
}

// Separates a mapping that is absent from one that is present but lacks keys. Presets apply in the
// second case: "237: {}" gives core 11, whereas a text without 237 leaves the core at 0. Errors
// stop the reading and keep the values read before them.
TEST(LlxKeyMaps, ModuleRecordDefaultsPresetsAndStops)
{
    // Only the version: "236" alone, and back with an empty variants.
    {
        Records R;
        auto *V = R.make<cmpbe_chunk_VBS2>();
        V->version = 35;
        std::string Text = R.write<VexaModuleMD>(V);
        EXPECT_EQ(keySet(Text), std::set<unsigned>{236});
        cmpbe_chunk_VBS2 *Back = R.read<VexaModuleMD>(Text);
        ASSERT_NE(Back, nullptr);
        EXPECT_EQ(Back->version, 35u);
        // The reader makes this holder even when key 246 is missing, so the null pointer of the
        // original comes back as an empty string record.
        ASSERT_NE(Back->variants, nullptr);
        EXPECT_EQ(Back->variants->size, 0u);
        // The variants pointer is the one expected difference, so it is carried over before the
        // two records are compared byte by byte.
        cmpbe_chunk_VBS2 Expect = *V;
        Expect.variants = Back->variants;
        EXPECT_EQ(memcmp(Back, &Expect, sizeof Expect), 0);
    }
    // A vela of zero is left out; a CMMN written without it reads lang 0.
    {
        Records R;
        auto *V = R.make<cmpbe_chunk_VBS2>();
        V->cver = R.make<cmpbe_chunk_CVER>();
        V->cver->cmmn.epilogue_jump_index = 3;
        std::string Text = R.write<VexaModuleMD>(V);
        // The zero version is written all the same, while the zero vela, the empty symbol sets and
        // the null pointers leave no key.
        EXPECT_EQ(keySet(Text), (std::set<unsigned>{236, 241, 398, 442}));
        EXPECT_EQ(R.read<VexaModuleMD>(Text)->cver->cmmn.vela.lang, 0u);
    }
    // Bits without text are not written: BLDM bit 15.
    {
        Records R;
        auto *V = R.make<cmpbe_chunk_VBS2>();
        V->cfra = R.make<cmpbe_chunk_CFRA>();
        V->cfra->bldm = R.make<cmpbe_chunk_BLDM>();
        // Of 0x8004, bit 2 goes out as 217 and bit 15 is dropped, so the record read back holds 4.
        V->cfra->bldm->flags = (1u << 15) | (1u << 2);
        std::string Text = R.write<VexaModuleMD>(V);
        EXPECT_TRUE(hasValue(Text, "432", "[ 217 ]")) << Text;
        EXPECT_EQ(R.read<VexaModuleMD>(Text)->cfra->bldm->flags, 1u << 2);
    }
    // An enumerator without text: its key with no value.
    {
        Records R;
        auto *V = R.make<cmpbe_chunk_VBS2>();
        V->ctse = R.make<cmpbe_chunk_CTSE>();
        // The fourth value, 3, is the one without a text. Key 451 goes out bare, and the reader
        // then finds no enumerator for the empty value.
        V->ctse->mtes = {16, 1, 2, 3, 1};
        std::string Text = R.write<VexaModuleMD>(V);
        EXPECT_TRUE(std::regex_search(Text, std::regex("\n *451: *\n"))) << Text;
        std::string Errors;
        cmpbe_chunk_VBS2 *Back = R.read<VexaModuleMD>(Text, Errors);
        EXPECT_NE(Errors.find("unknown enumerated scalar"), std::string::npos) << Errors;
        ASSERT_NE(Back->ctse, nullptr);
        EXPECT_EQ(Back->ctse->mtes.n_vertices, 16u);
        EXPECT_EQ(Back->ctse->mtes.primitive_mode, 1u);
        EXPECT_EQ(Back->ctse->mtes.vertex_spacing, 2u);
        // Reading stopped at "451": "452" was not read.
        EXPECT_EQ(Back->ctse->mtes.point_mode, 0);
    }

    using VBS2 = cmpbe_chunk_VBS2;
    std::vector<ReadCase<VBS2>> Cases = {
        {"an empty vehw is core 11", "237: {}\n",
         [](const VBS2 &V) {
             // The mapping is there, so the core takes its preset; major and minor have none and
             // stay zero.
             EXPECT_EQ(V.vehw.core, 11u);
             EXPECT_EQ(V.vehw.major, 0);
             EXPECT_EQ(V.vehw.minor, 0);
         },
         ""},
        {"an absent vehw is all zero", "236: 1\n", [](const VBS2 &V) { EXPECT_EQ(V.vehw.core, 0u); }, ""},
        {"a signed major", "237: { 249: -3 }\n", [](const VBS2 &V) { EXPECT_EQ(V.vehw.major, -3); }, ""},
        {"390 without 401 is lang 1", "241: { 442: { 390: {} } }\n",
         [](const VBS2 &V) { EXPECT_EQ(V.cver->cmmn.vela.lang, 1u); }, ""},
        {"BLDM without flags is 1", "240: { 423: {} }\n", [](const VBS2 &V) { EXPECT_EQ(V.cfra->bldm->flags, 1u); },
         ""},
        {"listed flags replace the preset", "240: { 423: { 432: [ 216, 229 ] } }\n",
         [](const VBS2 &V) { EXPECT_EQ(V.cfra->bldm->flags, (1u << 1) | (1u << 14)); }, ""},
        {"MGEO presets", "244: { 456: { 458: 2 } }\n",
         [](const VBS2 &V) {
             // The text gives the invocation count alone, so both primitive modes take their
             // preset of 1.
             EXPECT_EQ(V.cgeo->mgeo.input_primitive_mode, 1u);
             EXPECT_EQ(V.cgeo->mgeo.output_primitive_mode, 1u);
         },
         ""},
        {"ACHN and KPAR presets", "240: { 424: { 433: [ { 437: 1 } ] } }\n239: { 389: { 410: [ {} ] } }\n",
         [](const VBS2 &V) {
             // The channel has another key and the parameter below is an empty mapping; in both,
             // the missing key takes its preset.
             EXPECT_EQ(V.cfra->alpha_info->achn[0].kind, 1u);
             EXPECT_EQ(V.ccom->kern.kpar[0].flags, 1u);
         },
         ""},
        {"absent optional records and sequences stay null", "236: 2\n",
         [](const VBS2 &V) {
             EXPECT_EQ(V.cble, nullptr);
             EXPECT_EQ(V.momd, nullptr);
             EXPECT_EQ(V.ssrc, nullptr);
         },
         ""},
        {"the number of the text is read whatever its radix", "236: 0x10\n247: { 478: 0b101 }\n",
         [](const VBS2 &V) {
             EXPECT_EQ(V.version, 16u);
             EXPECT_EQ(V.momd->max_prealloc_addr, 5u);
         },
         ""},
        {"an unknown core stops the reading", "236: 5\n237: { 248: 15, 249: 2 }\n247: {}\n",
         [](const VBS2 &V) {
             // The version comes before the unknown core 15 and is kept. Key 249 in the same
             // mapping and key 247 after it are not read, so major stays 0 and momd null.
             EXPECT_EQ(V.version, 5u);
             EXPECT_EQ(V.vehw.major, 0);
             EXPECT_EQ(V.momd, nullptr);
         },
         "unknown enumerated scalar"},
        {"a truth must be true or false", "243: { 454: { 448: 4, 452: yes } }\n",
         [](const VBS2 &V) {
             // YAML 1.1 would take yes for true; here it is refused. The vertex count read before
             // it keeps its value.
             EXPECT_EQ(V.ctse->mtes.n_vertices, 4u);
             EXPECT_EQ(V.ctse->mtes.point_mode, 0);
         },
         "invalid boolean"},
        {"out of range for 16 bits", "244: { 456: { 458: 70000 } }\n",
         [](const VBS2 &V) { EXPECT_EQ(V.cgeo->mgeo.n_invocations, 0); }, "out of range number"},
        {"a bit text that names no bit", "240: { 423: { 432: [ 215, 230 ] } }\n", [](const VBS2 &) {},
         "unknown bit value"},
        {"the variants string", "246: abc\n", [](const VBS2 &V) { EXPECT_EQ(llxText(*V.variants), "abc"); }, ""},
    };
    runReads<VexaModuleMD>(Cases);
}

// Puts Count copies of Element, parted by commas, between Prefix and Suffix: three times "1" gives
// "1, 1, 1". It builds the sequences at the limits of the 8-bit and 16-bit counts, which are too
// long to write out.
std::string sequenceText(const char *Prefix, const char *Suffix, unsigned Count, const char *Element)
{
    std::string Text = Prefix;
    for (unsigned I = 0; I < Count; I++)
        Text += std::string(Element) + (I + 1 < Count ? ", " : "");
    return Text + Suffix;
}

// Where several sequences share one count field, the count ends up as the length of the shortest
// one read, so an index below it is valid in each of them. A sequence that is missing does not
// lower the count and leaves its pointer null, so code that uses the record has to check the
// pointer as well as the count.
TEST(LlxKeyMaps, SharedCountsAreTheShortestSequenceAndCountsBoundTheirSequences)
{
    using VBS2 = cmpbe_chunk_VBS2;
    std::vector<ReadCase<VBS2>> Cases = {
        {"481 x3 then 482 x2", "247: { 481: [ 1, 2, 3 ], 482: [ a, b ] }\n",
         [](const VBS2 &V) { EXPECT_EQ(V.momd->nof_syms, 2u); }, ""},
        {"481 x2 then 482 x3: never past sym_rt", "247: { 481: [ 1, 2 ], 482: [ a, b, c ] }\n",
         [](const VBS2 &V) {
             // Index 1 is the last one valid in both arrays; the third name, c, lies beyond the
             // count.
             EXPECT_EQ(V.momd->nof_syms, 2u);
             EXPECT_EQ(V.momd->sym_rt[1], 2u);
             EXPECT_EQ(llxText(V.momd->syms[1]), "b");
         },
         ""},
        {"482 alone", "247: { 482: [ a, b ] }\n",
         [](const VBS2 &V) {
             EXPECT_EQ(V.momd->nof_syms, 2u);
             EXPECT_EQ(V.momd->sym_rt, nullptr);
         },
         ""},
        {"255 outputs fit", sequenceText("240: { 421: { 426: [ ", " ] } }\n", 255, "{ 429: 1 }"),
         [](const VBS2 &V) {
             // 255 is the largest 8-bit count, and element 254 is the last one it covers.
             EXPECT_EQ(V.cfra->output_vars->nb_outputs, 255);
             EXPECT_EQ(V.cfra->output_vars->outputs[254].location, 1);
         },
         ""},
        {"256 outputs do not", sequenceText("240: { 421: { 426: [ ", " ] } }\n", 256, "{}"),
         [](const VBS2 &V) {
             // As an 8-bit number 256 would wrap to 0. The reader reports the sequence instead and
             // leaves both count and pointer unset.
             EXPECT_EQ(V.cfra->output_vars->nb_outputs, 0);
             EXPECT_EQ(V.cfra->output_vars->outputs, nullptr);
         },
         "more elements than the count can hold"},
        {"65536 index counts do not", sequenceText("244: { 457: { 463: [ ", " ], 464: 3 } }\n", 65536, "1"),
         [](const VBS2 &V) {
             EXPECT_EQ(V.cgeo->gsvc->nof_layers, 0);
             // Key 464 follows the refused sequence, so its 3 is not read.
             EXPECT_EQ(V.cgeo->gsvc->nof_vertices, 0u);
         },
         "more elements than the count can hold"},
        {"65535 do", sequenceText("244: { 457: { 463: [ ", " ], 464: 3 } }\n", 65535, "7"),
         [](const VBS2 &V) {
             EXPECT_EQ(V.cgeo->gsvc->nof_layers, 65535);
             EXPECT_EQ(V.cgeo->gsvc->index_counts[65534], 7u);
             EXPECT_EQ(V.cgeo->gsvc->nof_vertices, 3u);
         },
         ""},
        {"an error inside a sequence counts what was reached",
         "247: { 479: [ { 318: 1 }, { 318: 2 }, { 318: x }, { 318: 4 } ] }\n",
         [](const VBS2 &V) {
             // The third element holds the bad number and is still counted, the fourth is not
             // reached. The second keeps its offset of 2.
             EXPECT_EQ(V.momd->nof_rloc, 3u);
             EXPECT_EQ(V.momd->rloc[1].reg_offset, 2);
         },
         "invalid number"},
    };
    runReads<VexaModuleMD>(Cases);

    using SPDf = cmpbe_chunk_SPDf;
    // Follows bfre and spdf without a check, so each text of the table has to contain 345 and 363.
    auto spdf = [](const cmpbe_chunk_EBIN &E) -> const SPDf & { return *E.bfre->spdf; };
    // Keys 370 to 373 share rt_count in the way 481 and 482 share nof_syms. Lengths of 4 and 3
    // give 3, and lengths of 3 and 2 give 2; a first sequence of one element keeps the count at 1
    // though three follow.
    std::vector<ReadCase<cmpbe_chunk_EBIN>> Fragment = {
        {"four rt_index, three size", "345: { 363: { 370: [ 1, 2, 3, 4 ], 371: [ 158, 159, 160 ] } }\n",
         [&](const cmpbe_chunk_EBIN &E) { EXPECT_EQ(spdf(E).rt_count, 3u); }, ""},
        {"three then two", "345: { 363: { 370: [ 1, 2, 3 ], 373: [ 1, 2 ] } }\n",
         [&](const cmpbe_chunk_EBIN &E) { EXPECT_EQ(spdf(E).rt_count, 2u); }, ""},
        {"a short one first", "345: { 363: { 370: [ 9 ], 372: [ 154, 155, 156 ] } }\n",
         [&](const cmpbe_chunk_EBIN &E) { EXPECT_EQ(spdf(E).rt_count, 1u); }, ""},
        {"only rt_index", "345: { 363: { 370: [ 1, 2, 3, 4 ] } }\n",
         [&](const cmpbe_chunk_EBIN &E) {
             const SPDf &F = spdf(E);
             EXPECT_EQ(F.rt_count, 4u);
             EXPECT_EQ(F.rt_index[3], 4);
             EXPECT_EQ(F.size, nullptr);
             EXPECT_EQ(F.type, nullptr);
             EXPECT_EQ(F.return_addr, nullptr);
         },
         ""},
    };
    runReads<VexaFunctionMD>(Fragment);

    // What was read writes back as it was: the null partners stay unwritten.
    Records R;
    cmpbe_chunk_EBIN *E = R.read<VexaFunctionMD>("345: { 363: { 370: [ 1, 2, 3, 4 ] } }\n");
    std::set<unsigned> Keys = keySet(R.write<VexaFunctionMD>(E));
    EXPECT_TRUE(Keys.count(370));
    EXPECT_FALSE(Keys.count(371) || Keys.count(372) || Keys.count(373));
}

TEST(LlxKeyMaps, FunctionRecordEdges)
{
    // A count without its array writes no sequence and reads back 0; an
    // array with a count of 0 writes an empty sequence.
    {
        Records R;
        auto *E = R.make<cmpbe_chunk_EBIN>();
        // rloc stays null here. The pointer and not the count decides whether key 339 is written.
        E->nof_rloc = 5;
        E->nof_epta = 0;
        E->epta = R.make<cmpbe_chunk_EPTA>();
        std::string Text = R.write<VexaFunctionMD>(E);
        EXPECT_FALSE(keySet(Text).count(339));
        EXPECT_TRUE(hasValue(Text, "340", "[]")) << Text;
        cmpbe_chunk_EBIN *Back = R.read<VexaFunctionMD>(Text);
        EXPECT_EQ(Back->nof_rloc, 0u);
        EXPECT_EQ(Back->rloc, nullptr);
        EXPECT_EQ(Back->nof_epta, 0u);
    }
    // A zero fsha is left out; the debug and object blobs never go out.
    {
        Records R;
        auto *E = R.make<cmpbe_chunk_EBIN>();
        // Real bytes here and a non-null dbug below, so the missing keys cannot be put down to
        // empty fields.
        E->objc.size = 4;
        E->objc.data = R.make<uint8_t>(4);
        memcpy(E->objc.data, "obj!", 4);
        E->dbug = R.make<cmpbe_chunk_DBUG>();
        std::string Text = R.write<VexaFunctionMD>(E);
        // The integers under 337, 338 and 341 are written even when they are zero, whereas a zero
        // variants_done leaves out key 486.
        EXPECT_EQ(keySet(Text), (std::set<unsigned>{337, 338, 341}));
        cmpbe_chunk_EBIN *Back = R.read<VexaFunctionMD>(Text);
        EXPECT_EQ(Back->dbug, nullptr);
        EXPECT_EQ(Back->objc.size, 0u);
        // Key 343 or any other name key is not in the text, yet the holder exists after reading,
        // just like variants in the module record.
        ASSERT_NE(Back->entrypoint_name, nullptr);
        EXPECT_EQ(Back->entrypoint_name->size, 0u);
    }

    using EBIN = cmpbe_chunk_EBIN;
    std::vector<ReadCase<EBIN>> Cases = {
        {"absent fsha is all zero", "337: 1\n",
         [](const EBIN &E) {
             cmpbe_chunk_FSHA Zero{};
             EXPECT_EQ(memcmp(&E.fsha, &Zero, sizeof Zero), 0);
         },
         ""},
        {"an empty fsha has flags 1 and variant 1", "342: {}\n",
         [](const EBIN &E) {
             // Compare the case before: with key 342 present the two bit sets take their presets,
             // without it they stay zero.
             EXPECT_EQ(E.fsha.flags, 1u);
             EXPECT_EQ(E.fsha.variant, 1u);
             EXPECT_EQ(E.fsha.nof_reg, 0u);
         },
         ""},
        {"flags and variant bits", "342: { 356: [ 25, 39 ], 357: [ 44, 48 ] }\n",
         [](const EBIN &E) {
             // The texts do not run in step with the bits: 19 is bit 0, yet 25 is bit 7. Both sets
             // are given in full, so no preset bit 0 is mixed in.
             EXPECT_EQ(E.fsha.flags, (1u << 7) | (1u << 28));
             EXPECT_EQ(E.fsha.variant, (1u << 5) | (1u << 10));
         },
         ""},
        {"an fnmd with its resume name", "347: { 385: vexa-late }\n",
         [](const EBIN &E) {
             EXPECT_EQ(llxText(E.fnmd->late_codegen), "vexa-late");
             EXPECT_EQ(E.fnmd->pilot_name.size, 0u);
         },
         ""},
        {"tvar elements", "347: { 380: [ [ 41 ], [ 42, 51 ] ] }\n",
         [](const EBIN &E) {
             // Asserted because the next line indexes the second element. There 42 and 51 are bits
             // 1 and 13, which makes 0x2002.
             ASSERT_EQ(E.fnmd->nof_tvar, 2u);
             EXPECT_EQ(E.fnmd->tvar[1], (1u << 1) | (1u << 13));
         },
         ""},
        {"the done mask of the variant passes", "486: 4097\n",
         [](const EBIN &E) {
             // This mask is a plain number in the text and not a list of bit texts; 4097 is bits 0
             // and 12.
             EXPECT_EQ(E.variants_done, 4097u);
             EXPECT_EQ(E.aux_idx, 0u);
         },
         ""},
        {"an unknown key is an error after the others", "337: 3\n999: 1\n",
         [](const EBIN &E) { EXPECT_EQ(E.rt_num, 3u); }, "unknown key '999'"},
    };
    runReads<VexaFunctionMD>(Cases);
}

// A three-level array of vec4.
cmpbe_chunk_TYPE arrayType(Records &R, const uint32_t (&Sizes)[3])
{
    cmpbe_chunk_TYPE T{};
    // At moves inward: each round makes one array level and goes on to its element type, and the
    // innermost one receives the vector. Sizes 2, 3 and 4 give 2 arrays of 3 arrays of 4 vectors.
    cmpbe_chunk_TYPE *At = &T;
    for (uint32_t Size : Sizes) {
        At->tpar = R.make<cmpbe_chunk_TPAR>();
        At->tpar->array_size = Size;
        At = &At->tpar->element_type;
    }
    At->tpge = vector4(R);
    return T;
}

// Covers the symbol record as the root of a text: values written as lists, nested types, presets,
// and fields that are left out or lost.
TEST(LlxKeyMaps, SymbolRecordEdges)
{
    // Layouts and qualifiers by the listing rule, and back.
    const struct {
        const char *What;
        uint32_t Layout;
        uint32_t Aux;
        // Each list opens with the text for zero, 179 or 166, whatever the value. Layout 12 adds
        // 184, 185 and 186, and none of the texts that layout 3 brings. Reading the list must give
        // the original number again.
        const char *LayoutText;
        const char *AuxText;
    } Lists[] = {
        {"zero", 0, 0, "[ 179 ]", "[ 166 ]"},
        {"three and seven", 3, 7, "[ 179, 180, 181, 182, 183 ]", "[ 166, 167, 168, 169, 170 ]"},
        {"twelve and 56", 12, 56, "[ 179, 184, 185, 186 ]", "[ 166, 171, 172, 173, 174 ]"},
        {"one and two", 1, 2, "[ 179, 180 ]", "[ 166, 168 ]"},
    };
    for (const auto &L : Lists) {
        SCOPED_TRACE(L.What);
        Records R;
        auto *S = R.make<cmpbe_chunk_SYMB>();
        S->type.tpib = R.make<cmpbe_chunk_TPIB>();
        S->type.tpib->layout = L.Layout;
        S->type.tpib->nof_members = 1;
        S->type.tpib->tpse = R.make<cmpbe_chunk_TPSE>();
        S->type.tpib->tpse->type.tpge = vector4(R);
        // Replaces the 7 that vector4 put there; the new record belongs to this member alone.
        S->type.tpib->tpse->type.tpge->aux_qualifier = L.Aux;
        std::string Text = R.write<VexaSymbolMD>(S);
        EXPECT_TRUE(hasValue(Text, "290", L.LayoutText)) << Text;
        EXPECT_TRUE(hasValue(Text, "288", L.AuxText)) << Text;
        cmpbe_chunk_SYMB *Back = R.read<VexaSymbolMD>(Text);
        ASSERT_NE(Back->type.tpib, nullptr);
        EXPECT_EQ(Back->type.tpib->layout, L.Layout);
        EXPECT_EQ(Back->type.tpib->tpse->type.tpge->aux_qualifier, L.Aux);
    }

    // A three-level array: three nested mappings, back unchanged.
    {
        Records R;
        auto *S = R.make<cmpbe_chunk_SYMB>();
        S->type = arrayType(R, {2, 3, 4});
        std::string Text = R.write<VexaSymbolMD>(S);
        std::vector<Key> Arrays;
        for (const Key &K : keysOf(Text))
            if (K.Number == 281)
                Arrays.push_back(K);
        ASSERT_EQ(Arrays.size(), 3u) << Text;
        // A growing indent shows that the three levels are nested in one another and are not
        // siblings.
        EXPECT_LT(Arrays[0].Indent, Arrays[1].Indent);
        EXPECT_LT(Arrays[1].Indent, Arrays[2].Indent);
        cmpbe_chunk_SYMB *Back = R.read<VexaSymbolMD>(Text);
        const cmpbe_chunk_TYPE *At = &Back->type;
        // Goes down the levels as arrayType built them. Until the innermost one, tpar is set and
        // tpge null, since a level holds a single alternative.
        for (uint32_t Size : {2u, 3u, 4u}) {
            ASSERT_NE(At->tpar, nullptr);
            EXPECT_EQ(At->tpar->array_size, Size);
            EXPECT_EQ(At->tpge, nullptr);
            At = &At->tpar->element_type;
        }
        ASSERT_NE(At->tpge, nullptr);
        EXPECT_EQ(At->tpge->vector_size, 4);
        EXPECT_EQ(At->tpar, nullptr);
        EXPECT_EQ(R.write<VexaSymbolMD>(Back), Text);
    }

    // A type without an alternative is left out.
    {
        Records R;
        auto *S = R.make<cmpbe_chunk_SYMB>();
        S->flags = 0x80;
        // The five fields 257 to 261 are written even if zero. The empty name, key 256, is left
        // out like the type, key 262.
        EXPECT_EQ(keySet(R.write<VexaSymbolMD>(S)), (std::set<unsigned>{257, 258, 259, 260, 261}));
    }

    using SYMB = cmpbe_chunk_SYMB;
    std::vector<ReadCase<SYMB>> Cases = {
        {"without 257, flags 1", "259: 4\n",
         [](const SYMB &S) {
             // The symbol is the root mapping and so is present in any case; its flags take the
             // preset although the text names another field.
             EXPECT_EQ(S.flags, 1u);
             EXPECT_EQ(S.binding, 0);
             EXPECT_EQ(S.symd, nullptr);
         },
         ""},
        {"an empty type has no alternative", "262: {}\n",
         [](const SYMB &S) {
             // An empty mapping chooses nothing, so all twelve pointers must be null.
             cmpbe_chunk_TYPE Zero{};
             EXPECT_EQ(memcmp(&S.type, &Zero, sizeof Zero), 0);
         },
         ""},
        {"an absent relocation kind is 2", "264: [ { 321: 8 }, { 322: 63 } ]\n",
         [](const SYMB &S) {
             ASSERT_EQ(S.nof_relo, 2u);
             // The first relocation lacks its kind and gets 2. The second gives 63, which is kind
             // 13, and lacks an offset.
             EXPECT_EQ(S.relo[0].kind, 2u);
             EXPECT_EQ(S.relo[0].offset, 8u);
             EXPECT_EQ(S.relo[1].kind, 13u);
         },
         ""},
        {"a generic type's presets", "262: { 270: { 284: 3 } }\n",
         [](const SYMB &S) {
             EXPECT_EQ(S.type.tpge->scalar_type, 1u);
             // Not each enumeration has a preset: the scalar type falls back to 1, the scalar size
             // stays 0.
             EXPECT_EQ(S.type.tpge->scalar_size, 0u);
             EXPECT_EQ(S.type.tpge->vector_size, 3);
         },
         ""},
        {"member and type flags presets", "262: { 278: { 315: [ {} ] }, 279: {} }\n",
         [](const SYMB &S) {
             EXPECT_EQ(S.type.tpst->tpse[0].flags, 1u);
             EXPECT_EQ(S.type.tpmd->flags, 1u);
         },
         ""},
        {"a pointer's scalar size has no preset", "262: { 273: { 307: 188 } }\n",
         [](const SYMB &S) {
             EXPECT_EQ(S.type.tppo->scalar_size, 0u);
             // The text 188 is address space 1, as 190 is 3 in everyType.
             EXPECT_EQ(S.type.tppo->address_space, 1u);
         },
         ""},
        {"semantics across a gap", "258: 113\n", [](const SYMB &S) { EXPECT_EQ(S.semantics, 41u); }, ""},
        {"details: the name holder always there", "267: { 332: 7 }\n",
         [](const SYMB &S) {
             EXPECT_EQ(S.symd->srt_index, 7u);
             // Made without key 335 in the text, so a reader of the record can take its size
             // without a null check.
             ASSERT_NE(S.symd->named_name, nullptr);
             EXPECT_EQ(S.symd->named_name->size, 0u);
         },
         ""},
        {"a quoted name", "256: 'a: b'\n", [](const SYMB &S) { EXPECT_EQ(llxText(S.name), "a: b"); }, ""},
        {"85 is 8, past the value 7 without text", "258: 85\n261: 9\n",
         [](const SYMB &S) { EXPECT_EQ(S.semantics, 8u); }, ""},
    };
    runReads<VexaSymbolMD>(Cases);

    // A value without text in a sequence of an array, and in the symbol.
    Records R;
    auto *S = R.make<cmpbe_chunk_SYMB>();
    // Semantics 7 has no text, so key 258 is written without a value and reading stops there.
    S->semantics = 7;
    S->location = 9;
    std::string Errors;
    cmpbe_chunk_SYMB *Back = R.read<VexaSymbolMD>(R.write<VexaSymbolMD>(S), Errors);
    EXPECT_NE(Errors.find("unknown enumerated scalar"), std::string::npos);
    // Key 261 comes after 258, so the 9 that was written is not read back.
    EXPECT_EQ(Back->location, 0);
}

// Makes the heap fail between the creation of the context and the copying of a long string, and
// checks what is left in the record.
TEST(LlxKeyMaps, AStringTheArenaCannotHoldStopsTheReading)
{
    // The counters are static and shared by the tests that use this heap, so they are reset before
    // the context allocates.
    LlxCountingHeap::reset();
    VexaContext C(RecordArenaBinding::createOwned(LlxCountingHeap::alloc, LlxCountingHeap::release));
    // Set once the context has its first memory: the allocations made up to now are the last that
    // succeed.
    LlxCountingHeap::FailAfter = LlxCountingHeap::Allocs;
    // Too long for the memory the arena already has, so the copy must ask the heap, while the
    // record itself still fits.
    const std::string Long(5000, 'n');
    testing::internal::CaptureStderr();
    VexaSymbolMD Node =
        VexaSymbolMD::get(vexa_metadata_from_yaml(VexaSymbolMDKind, "259: 6\n256: " + Long + "\n", C).getCarrier());
    std::string Errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(Errors.find("out of memory for the record"), std::string::npos) << Errors;
    // The record was made before the string failed and is still returned.
    ASSERT_NE(Node.getRecord(), nullptr);
    // Size and data stay zero together, so no length is left without bytes behind it.
    EXPECT_EQ(Node.getRecord()->name.size, 0u);
    EXPECT_EQ(Node.getRecord()->name.data, nullptr);
    // The keys after it were not read; presets still take their values.
    EXPECT_EQ(Node.getRecord()->flags, 1u);
    // Still 0 although 259 comes first in the text: the reader follows the order of its key table,
    // where 256 is earlier.
    EXPECT_EQ(Node.getRecord()->address, 0u);
}

} // namespace
