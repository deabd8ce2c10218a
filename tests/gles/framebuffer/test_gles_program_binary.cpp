// Program binaries: the container a link writes, handed out and loaded
// back byte for byte; damaged containers and stage sets that do not fit
// the program read as bad binaries without an error; the attribute
// bindings chunk read within its payload; the arguments' errors.

#include <string.h>

#include <string>
#include <vector>

#include "cutils/vexa_cutils_sha1.h"
#include "device/vexa_buildinfo.h"
#include "gles/framebuffer/vexa_gles_vpb2.h"
#include "tests/gles/framebuffer/vexa_gles_program_fixture.h"

namespace {

const GlesProgramTest::Error kNoError = {GLES_ERROR_NONE, ""};
// The log text of a container that was refused as a whole. The tests compare it exactly, because a
// malformed bindings chunk fails differently: with an API error and the old log kept.
const char kBadBinary[] = "Bad program binary.";

using Bytes = std::vector<uint8_t>;

// Reads a little-endian word at any offset, so bytes 02 00 00 00 give 2. The caller must make sure
// four bytes are there. Each byte is widened before its shift, which keeps a high top byte out of
// signed overflow.
uint32_t Word(const Bytes &b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// The reverse of Word: 0x102 is stored as 02 01 00 00. It overwrites bytes in place and never
// grows the vector, so the offset must already exist.
void PutWord(Bytes &b, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = uint8_t(value >> (8 * i));
}

// Offsets refer to the payload, so a chunk's size word sits at at - 4 and its tag at at - 8. The
// damage cases rely on this to reach the header.
struct Chunk {
    std::string tag;
    size_t at; // of the payload
    uint32_t size;
};
// The chunks of a well-formed container, in order.
std::vector<Chunk> Chunks(const Bytes &b)
{
    std::vector<Chunk> chunks;
    // Chunks start at 36, after the magic (4 bytes), the digest (20), and the words for length,
    // version and separable flag. Each step is 8 bytes of header plus the payload. The sizes are
    // followed as they are, so damaged containers must not be passed in.
    for (size_t at = 36; at + 8 <= b.size(); at += 8 + Word(b, at + 4))
        chunks.push_back({std::string(b.begin() + at, b.begin() + at + 4), at + 8, Word(b, at + 4)});
    return chunks;
}
std::vector<std::string> Tags(const Bytes &b)
{
    std::vector<std::string> tags;
    for (const Chunk &c : Chunks(b))
        tags.push_back(c.tag);
    return tags;
}
// Returns the first match or null. The pointer leads into the caller's vector, so that vector has
// to outlive it and stay unchanged.
const Chunk *Find(const std::vector<Chunk> &chunks, const char *tag)
{
    for (const Chunk &c : chunks)
        if (c.tag == tag)
            return &c;
    return nullptr;
}

// One decoded entry that keeps its padding, so a comparison fails on a wrong layout even when the
// name and location are right.
struct Binding {
    std::string name;
    uint32_t padded;
    uint32_t zeros; // zero bytes after the name
    uint32_t location;
    bool operator==(const Binding &o) const
    {
        return name == o.name && padded == o.padded && zeros == o.zeros && location == o.location;
    }
};
// The entries of a BATT payload as laid out.
std::vector<Binding> Bindings(const Bytes &b, const Chunk &batt)
{
    std::vector<Binding> out;
    // The payload opens with the entry count, and entries follow from byte 4. An entry is a tag, a
    // padded length, the padded name and a location, or 12 bytes plus the padded length: 16 for
    // "pos".
    size_t at = batt.at + 4;
    for (uint32_t i = 0; i < Word(b, batt.at); i++) {
        EXPECT_EQ(std::string(b.begin() + at, b.begin() + at + 4), "STRI");
        uint32_t padded = Word(b, at + 4);
        // Reads up to the first zero byte, so the name must be terminated. The zeros field is then
        // what remains of the padded length: 4 - 3 = 1 for "pos".
        std::string name(reinterpret_cast<const char *>(&b[at + 8]));
        out.push_back({name, padded, uint32_t(padded - name.size()), Word(b, at + 8 + padded)});
        at += 12 + padded;
    }
    // The entries must end exactly where the chunk does, with no bytes left over.
    EXPECT_EQ(at, batt.at + batt.size);
    return out;
}

// The build digest as the container stores it: the SHA-1 words H0..H4 of
// the version and date texts, each little-endian.
Bytes ExpectedDigest()
{
    cutils_sha1 sha;
    cutils_sha1_init(&sha);
    // Both texts are hashed by fixed lengths, 47 and 19 bytes, with nothing between them. The
    // digest matches only if the library hashes the same ranges in the same order.
    cutils_sha1_update(&sha, buildinfo_get_version_string(), 47);
    cutils_sha1_update(&sha, buildinfo_get_date_string(), 19);
    cutils_sha1_final(&sha);
    Bytes digest(20);
    // The usual SHA-1 byte string is big-endian, so within each word these bytes run the other way
    // round.
    for (int w = 0; w < 5; w++)
        PutWord(digest, 4 * w, sha.h[w]);
    return digest;
}

class GlesProgramBinaryTest : public GlesProgramTest {
  protected:
    void SetUp() override
    {
        // The base set-up runs first, so it cannot overwrite the binaries put in place below.
        // Those add to the vertex and fragment binaries that the tests also use.
        GlesProgramTest::SetUp();
        for (uint32_t slot : {CPOM_SLOT_TESS_CONTROL, CPOM_SLOT_TESS_EVALUATION, CPOM_SLOT_GEOMETRY})
            compiler_.binaries[cpom_slot_to_gpu_stage(slot) + 1] = Binary(slot, linktest::Stage());
        linktest::Stage compute;
        // A compute shader has to declare a local size, so its stage record is given one.
        compute.has_local_size = true;
        compiler_.binaries[cpom_slot_to_gpu_stage(CPOM_SLOT_COMPUTE) + 1] = Binary(CPOM_SLOT_COMPUTE, compute);
    }

    // A program of compiled shaders of the given types, linked.
    GLuint LinkedOf(std::vector<GLenum> types, GLint separable = 0)
    {
        // The separable flag is set before the link, which reads it. The link status is not
        // checked here, so callers must check it before using the program.
        GLuint program = gles_program_create(a_);
        gles_program_parameteri(a_, program, GL_PROGRAM_SEPARABLE, separable);
        for (GLenum type : types) {
            GLuint shader = Compiled(a_, type);
            gles_program_attach_shader(a_, program, shader);
            // The program keeps an attached shader alive after this delete, so the shader need not
            // be tracked any further.
            gles_shader_delete(a_, shader);
        }
        gles_program_link(a_, program);
        return program;
    }

    Bytes BinaryOf(GLuint program)
    {
        // The buffer is exactly the length the program reports, so the call must both accept that
        // size and fill all of it. An unlinked program reports 0, so callers link first.
        Bytes b(size_t(ProgramInt(a_, program, GL_PROGRAM_BINARY_LENGTH)));
        GLenum format = 0;
        GLsizei length = -1;
        gles_program_get_binary(a_, program, GLsizei(b.size()), &length, &format, b.data());
        EXPECT_EQ(take_error(a_), kNoError);
        EXPECT_EQ(format, GLES_PROGRAM_BINARY_FORMAT);
        EXPECT_EQ(size_t(length), b.size());
        return b;
    }

    // A new program object, with the separable parameter given, loaded.
    GLuint Loaded(const Bytes &b, GLint separable = 0)
    {
        // The result of the load is left unchecked, because several callers pass containers that
        // must be refused. The flag is set first so that tests can see the container override it.
        GLuint program = gles_program_create(a_);
        gles_program_parameteri(a_, program, GL_PROGRAM_SEPARABLE, separable);
        gles_program_load_binary(a_, program, GLES_PROGRAM_BINARY_FORMAT, b.data(), GLsizei(b.size()));
        return program;
    }

    // A container written from the fixture's stage binaries of the slots.
    Bytes Written(std::vector<uint32_t> slots, uint8_t separable)
    {
        // The stage table holds bare pointers into these vectors, so they must live until Write
        // returns. Creating all the slots up front means none of them moves while the table is
        // filled.
        std::vector<Bytes> payloads(CPOM_SLOT_COUNT);
        // Zeroed, so a slot that is not asked for stays null with size 0 and counts as absent.
        vpb2_stages stages = {};
        for (uint32_t slot : slots) {
            payloads[slot] = compiler_.binaries[cpom_slot_to_gpu_stage(slot) + 1];
            stages.data[slot] = payloads[slot].data();
            stages.size[slot] = payloads[slot].size();
        }
        return Write(stages, nullptr, separable);
    }

    static Bytes Write(const vpb2_stages &stages, const cutils_strdict *bindings, uint8_t separable)
    {
        // The writer gets its output buffer from this allocator. Since that is malloc, the buffer
        // is returned with free once its bytes have been copied into the vector.
        vpb2_allocator heap = {nullptr, [](void *, size_t n) { return malloc(n); }, free};
        void *out = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(vpb2_write(&heap, &stages, bindings, separable, &out, &length), 0u);
        Bytes b(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + length);
        free(out);
        return b;
    }

    const Bytes &StageBinary(uint32_t slot) { return compiler_.binaries[cpom_slot_to_gpu_stage(slot) + 1]; }
};

TEST_F(GlesProgramBinaryTest, AContainerIsLaidOutByteForByteAndLoadsBackIdentically)
{
    for (GLint separable : {0, 1}) {
        SCOPED_TRACE(separable);
        // Built by hand and not with LinkedOf, because the attribute binding has to be in place
        // before the link writes the container.
        GLuint program = gles_program_create(a_);
        gles_program_bind_attrib_location(a_, program, 3, "pos");
        gles_program_parameteri(a_, program, GL_PROGRAM_SEPARABLE, separable);
        // The fragment shader is attached first, yet the chunks must come out with VERT before
        // FRAG.
        for (GLenum type : {GL_FRAGMENT_SHADER, GL_VERTEX_SHADER}) {
            GLuint shader = Compiled(a_, type);
            gles_program_attach_shader(a_, program, shader);
            gles_shader_delete(a_, shader);
        }
        gles_program_link(a_, program);
        ASSERT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);

        // One byte short fails and writes nothing.
        GLint length = ProgramInt(a_, program, GL_PROGRAM_BINARY_LENGTH);
        ASSERT_GT(length, 28);
        // Filled with 0xAB so that a single byte written by the refused call shows up. The length
        // and format are seeded for the same reason.
        Bytes shorter(size_t(length), 0xAB);
        GLenum format = 0;
        GLsizei written = -1;
        gles_program_get_binary(a_, program, length - 1, &written, &format, shorter.data());
        EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_OPERATION);
        EXPECT_EQ(written, -1);
        EXPECT_EQ(format, 0u);
        EXPECT_EQ(shorter, Bytes(size_t(length), 0xAB));

        Bytes b = BinaryOf(program);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "VPB2");
        EXPECT_EQ(Bytes(b.begin() + 4, b.begin() + 24), ExpectedDigest());
        // The length word counts what follows the first 28 bytes, so it covers the version, the
        // flag and the chunks but not the magic, the digest or itself.
        EXPECT_EQ(Word(b, 24), b.size() - 28);
        EXPECT_EQ(Word(b, 28), 2u);
        EXPECT_EQ(Word(b, 32), uint32_t(separable));
        std::vector<Chunk> chunks = Chunks(b);
        EXPECT_EQ(Tags(b), (std::vector<std::string>{"VERT", "FRAG", "BATT"}));
        ASSERT_EQ(chunks.size(), 3u);
        EXPECT_EQ(chunks[2].at + chunks[2].size, b.size());
        // Stage payloads are the compiler's binaries unchanged; the container adds nothing inside
        // them.
        EXPECT_EQ(Bytes(b.begin() + chunks[0].at, b.begin() + chunks[0].at + chunks[0].size),
                  StageBinary(CPOM_SLOT_VERTEX));
        EXPECT_EQ(Bytes(b.begin() + chunks[1].at, b.begin() + chunks[1].at + chunks[1].size),
                  StageBinary(CPOM_SLOT_FRAGMENT));
        // A name takes its terminator and is then padded to a multiple of 4. gl_VertexID has 11
        // characters and takes 12 bytes with one zero, gl_InstanceID has 13 and takes 16 with
        // three, and "pos" takes 4 with one.
        EXPECT_EQ(Bindings(b, chunks[2]),
                  (std::vector<Binding>{{"gl_VertexID", 12, 1, 16}, {"gl_InstanceID", 16, 3, 17}, {"pos", 4, 1, 3}}));

        // Loaded into a program whose parameter says otherwise, the
        // container's flag wins; the new link writes the same bytes.
        GLuint loaded = Loaded(b, 1 - separable);
        EXPECT_EQ(take_error(a_), kNoError);
        ASSERT_EQ(ProgramInt(a_, loaded, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, loaded);
        EXPECT_EQ(ProgramInt(a_, loaded, GL_PROGRAM_SEPARABLE), separable);
        // The program is linked without any shader attached, since its stages came from the
        // container.
        EXPECT_EQ(ProgramInt(a_, loaded, GL_ATTACHED_SHADERS), 0);
        EXPECT_EQ(ResultOf(a_, loaded)->stage_mask, (1u << GLES_SHADER_VERTEX) | (1u << GLES_SHADER_FRAGMENT));
        // Identical bytes also prove that the binding of "pos" to 3 came along, because this
        // program was never given it by a call.
        EXPECT_EQ(BinaryOf(loaded), b);
    }
}

TEST_F(GlesProgramBinaryTest, DamagedContainersAreBadBinariesWithoutAnError)
{
    GLuint source = Linked(a_);
    ASSERT_EQ(ProgramInt(a_, source, GL_LINK_STATUS), GL_TRUE);
    // Kept constant: each case damages its own copy, and the offsets found here hold for those
    // copies.
    const Bytes good = BinaryOf(source);
    const std::vector<Chunk> chunks = Chunks(good);
    ASSERT_EQ(chunks.size(), 3u);
    const Chunk &vert = chunks[0];
    const Chunk &last = chunks[2];

    struct Case {
        const char *what;
        // A plain function pointer, so the lambdas cannot capture and receive the chunk positions
        // as arguments.
        void (*damage)(Bytes &b, const Chunk &vert, const Chunk &last);
    };
    // The two wrapping values make a 32-bit sum come to 0: 0xFFFFFFE4 plus the 28 header bytes,
    // and 0xFFFFFFF8 plus the 8 bytes of a chunk header. A reader that added before comparing
    // would take them as fitting. 27 bytes is one short of the 28 that precede the version word.
    const Case cases[] = {
        {"magic", [](Bytes &b, const Chunk &, const Chunk &) { b[3] = '3'; }},
        {"digest byte", [](Bytes &b, const Chunk &, const Chunk &) { b[13] ^= 1; }},
        {"version 3", [](Bytes &b, const Chunk &, const Chunk &) { PutWord(b, 28, 3); }},
        {"version 0x102", [](Bytes &b, const Chunk &, const Chunk &) { PutWord(b, 28, 0x102); }},
        {"payload length + 1", [](Bytes &b, const Chunk &, const Chunk &) { PutWord(b, 24, Word(b, 24) + 1); }},
        {"payload length wrapping", [](Bytes &b, const Chunk &, const Chunk &) { PutWord(b, 24, 0xFFFFFFE4u); }},
        {"27 bytes", [](Bytes &b, const Chunk &, const Chunk &) { b.resize(27); }},
        {"1,048,577 bytes",
         [](Bytes &b, const Chunk &, const Chunk &) {
             b.resize(1048577);
             // The length word is corrected to match the new size, so this case does not fail just
             // because the two disagree.
             PutWord(b, 24, 1048577 - 28);
         }},
        {"N = 4",
         [](Bytes &b, const Chunk &, const Chunk &) {
             // Keeps the version word and cuts off the separable flag. The length word says 4, so
             // it agrees with the bytes that remain.
             b.resize(32);
             PutWord(b, 24, 4);
         }},
        {"last chunk past the end",
         [](Bytes &b, const Chunk &, const Chunk &last) { PutWord(b, last.at - 4, last.size + 1); }},
        {"chunk size wrapping past 32 bits",
         [](Bytes &b, const Chunk &vert, const Chunk &) { PutWord(b, vert.at - 4, 0xFFFFFFF8u); }},
        {"no BATT", [](Bytes &b, const Chunk &, const Chunk &last) { b[last.at - 8] = 'X'; }},
        {"stage binary that does not read", [](Bytes &b, const Chunk &vert, const Chunk &) { b[vert.at] = 'X'; }},
    };
    GLuint program = Linked(a_);
    // A context using the program goes on with the link result it holds.
    gles_program_use(b_, program);
    gles_link_result *held = b_->program_state->current_result;
    ASSERT_NE(held, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        c.damage(b, vert, last);
        gles_program_load_binary(a_, program, GLES_PROGRAM_BINARY_FORMAT, b.data(), GLsizei(b.size()));
        EXPECT_EQ(take_error(a_), kNoError);
        // The program was linked when the load began, so false here means that the refused load
        // itself unlinked it. Its binary length falls to 0 for the same reason.
        EXPECT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_FALSE);
        EXPECT_EQ(ProgramLog(a_, program), kBadBinary);
        EXPECT_EQ(ProgramInt(a_, program, GL_PROGRAM_BINARY_LENGTH), 0);
        EXPECT_EQ(b_->program_state->current_result, held);
        // The good container links the program again.
        gles_program_load_binary(a_, program, GLES_PROGRAM_BINARY_FORMAT, good.data(), GLsizei(good.size()));
        ASSERT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);
        EXPECT_EQ(ProgramLog(a_, program), "");
    }
}

// The container's separable flag replaces the program's parameter, so the
// stage set must fit that flag whatever the parameter was: a container the
// library wrote always loads back, and one whose set does not fit its own
// flag never links.
TEST_F(GlesProgramBinaryTest, StageSetsMustFitTheSeparableFlagTheContainerCarries)
{
    struct Case {
        const char *what;
        std::vector<uint32_t> slots;
        // Says whether the set is complete enough without the separable flag. With the flag set,
        // all the sets in this table are accepted, down to a single stage.
        bool monolithic; // fits a container that is not separable
    };
    const Case cases[] = {
        {"vertex and fragment", {CPOM_SLOT_VERTEX, CPOM_SLOT_FRAGMENT}, true},
        {"all graphics stages",
         {CPOM_SLOT_VERTEX, CPOM_SLOT_TESS_CONTROL, CPOM_SLOT_TESS_EVALUATION, CPOM_SLOT_GEOMETRY, CPOM_SLOT_FRAGMENT},
         true},
        {"tess control without evaluation", {CPOM_SLOT_VERTEX, CPOM_SLOT_TESS_CONTROL, CPOM_SLOT_FRAGMENT}, false},
        {"tess evaluation without control", {CPOM_SLOT_VERTEX, CPOM_SLOT_TESS_EVALUATION, CPOM_SLOT_FRAGMENT}, false},
        {"vertex alone", {CPOM_SLOT_VERTEX}, false},
        {"fragment alone", {CPOM_SLOT_FRAGMENT}, false},
        {"geometry alone", {CPOM_SLOT_GEOMETRY}, false},
    };
    for (const Case &c : cases) {
        for (uint8_t flag : {0, 1}) {
            Bytes b = Written(c.slots, flag);
            // Both parameter values run against the same bytes and expect the same outcome, which
            // shows that the parameter has no say.
            for (GLint parameter : {0, 1}) {
                SCOPED_TRACE(testing::Message()
                             << c.what << ", container flag " << int(flag) << ", parameter " << parameter);
                // For "vertex alone", container flag 1 fits and flag 0 does not, whichever
                // parameter the program had. "Vertex and fragment" fits with either flag.
                bool fits = flag != 0 || c.monolithic;
                GLuint program = Loaded(b, parameter);
                EXPECT_EQ(take_error(a_), kNoError);
                EXPECT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), fits ? GL_TRUE : GL_FALSE)
                    << ProgramLog(a_, program);
                // Compares two truth values, so the bad binary log must be there when the set does
                // not fit and absent when it does.
                EXPECT_EQ(ProgramLog(a_, program) == kBadBinary, !fits);
                if (fits) {
                    EXPECT_EQ(ProgramInt(a_, program, GL_PROGRAM_SEPARABLE), flag);
                }
            }
        }
    }
    // A container with no stage at all fits no program.
    Bytes empty = Written({}, 1);
    EXPECT_EQ(ProgramLog(a_, Loaded(empty, 1)), kBadBinary);
}

TEST_F(GlesProgramBinaryTest, AComputeContainerLoadsItsComputeStageAlone)
{
    GLuint program = LinkedOf({GL_COMPUTE_SHADER});
    ASSERT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, program);
    Bytes b = BinaryOf(program);
    // A compute program has no vertex attributes, and its container carries no BATT chunk. The
    // refusal for a missing BATT therefore concerns graphics containers.
    EXPECT_EQ(Tags(b), (std::vector<std::string>{"COMP"}));

    // Chunks after the compute stage are ignored, even ones that would not
    // read.
    Bytes padded = b;
    const char tail[] = "VERT\x04\0\0\0XXXX";
    // Takes 12 bytes and leaves out the literal's own terminator: a tag, a size word of 4 and four
    // payload bytes.
    padded.insert(padded.end(), tail, tail + 12);
    // The length word has to cover the added chunk. Without this the container would be refused
    // for its length before the extra chunk mattered.
    PutWord(padded, 24, uint32_t(padded.size() - 28));
    GLuint loaded = Loaded(padded);
    EXPECT_EQ(take_error(a_), kNoError);
    ASSERT_EQ(ProgramInt(a_, loaded, GL_LINK_STATUS), GL_TRUE) << ProgramLog(a_, loaded);
    EXPECT_EQ(ResultOf(a_, loaded)->stage_mask, 1u << GLES_SHADER_COMPUTE);
    // The reloaded program gives the original container and not the padded one, so the ignored
    // bytes are not carried along.
    EXPECT_EQ(BinaryOf(loaded), b);
}

TEST_F(GlesProgramBinaryTest, AttributeBindingsArePaddedAndReadWithinTheirPayload)
{
    // Names of 4 to 7 characters take 4 to 1 zero bytes.
    cutils_strdict names;
    cutils_strdict_init(
        &names, nullptr, [](void *, size_t n) { return malloc(n); }, free);
    const char *keys[] = {"abcd", "abcde", "abcdef", "abcdefg"};
    // The values 5 to 8 are stored as pointer-sized numbers and differ per name, so a swapped name
    // or location would be noticed.
    for (uint32_t i = 0; i < 4; i++)
        ASSERT_EQ(cutils_strdict_insert(&names, keys[i], reinterpret_cast<void *>(uintptr_t(i + 5)), false), 0u);
    vpb2_stages stages = {};
    const Bytes &vertex = StageBinary(CPOM_SLOT_VERTEX);
    stages.data[CPOM_SLOT_VERTEX] = vertex.data();
    stages.size[CPOM_SLOT_VERTEX] = vertex.size();
    Bytes b = Write(stages, &names, 0);
    cutils_strdict_term(&names);
    std::vector<Chunk> chunks = Chunks(b);
    const Chunk *batt = Find(chunks, "BATT");
    ASSERT_NE(batt, nullptr);
    // Each of the four names is padded to 8 bytes and carries 12 more for tag, length and
    // location. That makes 4 + 4 * 20 = 84 bytes with the count word.
    EXPECT_EQ(batt->size, 4u + 4 * (8 + 12));
    EXPECT_EQ(Bindings(b, *batt),
              (std::vector<Binding>{{"abcd", 8, 4, 5}, {"abcde", 8, 3, 6}, {"abcdef", 8, 2, 7}, {"abcdefg", 8, 1, 8}}));

    // Read back in the same order.
    cutils_strdict read;
    cutils_strdict_init(
        &read, nullptr, [](void *, size_t n) { return malloc(n); }, free);
    ASSERT_EQ(vpb2_parse_attrib_bindings(&b[batt->at], batt->size, &read), 0u);
    cutils_strdict_iter iter;
    cutils_strdict_iter_init(&iter, &read);
    void *value = nullptr;
    // The iterator must give the names in the order they were inserted, and a null key then marks
    // its end.
    for (uint32_t i = 0; i < 4; i++) {
        cutils_strdict_key key = cutils_strdict_iter_next(&iter, &value);
        ASSERT_NE(key.str, nullptr);
        EXPECT_EQ(std::string(key.str, key.len), keys[i]);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(value), i + 5);
    }
    EXPECT_EQ(cutils_strdict_iter_next(&iter, &value).str, nullptr);
    cutils_strdict_term(&read);

    // Payloads that break the layout, each read from an exactly sized
    // buffer so that any read past it is caught.
    auto entry = [](const char *tag, uint32_t padded, const char *name, size_t name_bytes, bool location) {
        Bytes e(tag, tag + 4);
        e.resize(8);
        PutWord(e, 4, padded);
        e.insert(e.end(), name, name + name_bytes);
        if (location)
            e.insert(e.end(), {1, 0, 0, 0});
        return e;
    };
    // The count is written as given and not taken from the entries, which lets a case announce
    // three and supply two.
    auto payload = [](uint32_t count, std::vector<Bytes> entries) {
        Bytes p(4);
        PutWord(p, 0, count);
        for (const Bytes &e : entries)
            p.insert(p.end(), e.begin(), e.end());
        return p;
    };
    const Bytes ok = entry("STRI", 4, "abc\0", 4, true);
    struct Case {
        const char *what;
        Bytes bytes;
        uint32_t status;
        int32_t count;
    };
    // In "name past the end" the declared 8 bytes take in the real name and the location, leaving
    // nothing to read a location from. In "length wrapping" 0xFFFFFFF8 plus 8 comes to 0 in 32
    // bits. In "no terminator" the four letters fill the whole field.
    const Case cases[] = {
        {"count 0", payload(0, {}), 0, 0},
        {"one entry", payload(1, {ok}), 0, 1},
        {"3 over two entries", payload(3, {ok, entry("STRI", 4, "xyz\0", 4, true)}), VPB2_STATUS_MALFORMED, -1},
        {"under 4 bytes", Bytes{0, 0, 0}, VPB2_STATUS_MALFORMED, -1},
        {"negative count", payload(0x80000000u, {ok}), VPB2_STATUS_MALFORMED, -1},
        {"wrong tag", payload(1, {entry("STRX", 4, "abc\0", 4, true)}), VPB2_STATUS_MALFORMED, -1},
        {"name past the end", payload(1, {entry("STRI", 8, "abc\0", 4, true)}), VPB2_STATUS_MALFORMED, -1},
        {"length wrapping", payload(1, {entry("STRI", 0xFFFFFFF8u, "abc\0", 4, true)}), VPB2_STATUS_MALFORMED, -1},
        {"no location", payload(1, {entry("STRI", 4, "abc\0", 4, false)}), VPB2_STATUS_MALFORMED, -1},
        {"no terminator", payload(1, {entry("STRI", 4, "abcd", 4, true)}), VPB2_STATUS_MALFORMED, -1},
        {"empty name", payload(1, {entry("STRI", 4, "\0\0\0\0", 4, true)}), VPB2_STATUS_MALFORMED, -1},
        {"header cut", payload(1, {Bytes{'S', 'T', 'R', 'I', 4}}), VPB2_STATUS_MALFORMED, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size()]);
        memcpy(exact.get(), c.bytes.data(), c.bytes.size());
        cutils_strdict dict;
        cutils_strdict_init(
            &dict, nullptr, [](void *, size_t n) { return malloc(n); }, free);
        EXPECT_EQ(vpb2_parse_attrib_bindings(exact.get(), uint32_t(c.bytes.size()), &dict), c.status);
        // After a malformed payload the number of entries already added is left open, so -1 skips
        // the check. The dictionary is still released in both cases.
        if (c.count >= 0) {
            EXPECT_EQ(cutils_strdict_count(&dict), c.count);
        }
        cutils_strdict_term(&dict);
    }
}

TEST_F(GlesProgramBinaryTest, AMalformedBindingsChunkIsAnInvalidValueAndLeavesTheProgramUnlinked)
{
    GLuint source = Linked(a_);
    Bytes b = BinaryOf(source);
    std::vector<Chunk> chunks = Chunks(b);
    const Chunk *batt = Find(chunks, "BATT");
    ASSERT_NE(batt, nullptr);
    // Linked binds no names of its own, so the two entries are the built-in ones. The edit below
    // depends on that count.
    ASSERT_EQ(Word(b, batt->at), 2u);
    // Announces a third entry that is not there. The chunk sizes and the length word still agree,
    // so the container frames correctly and the failure comes from reading the bindings.
    PutWord(b, batt->at, 3);

    GLuint program = Linked(a_);
    // A failed link leaves a log that the binary's failure must keep.
    GLuint refused = gles_program_create(a_);
    gles_program_link(a_, refused);
    std::string log = ProgramLog(a_, refused);
    ASSERT_FALSE(log.empty());
    // One target is linked and the other has a failed link with a log. Both must end up unlinked
    // with their earlier log kept, unlike the damaged containers above, which replace the log and
    // raise no error.
    for (GLuint target : {program, refused}) {
        std::string before = ProgramLog(a_, target);
        gles_program_load_binary(a_, target, GLES_PROGRAM_BINARY_FORMAT, b.data(), GLsizei(b.size()));
        EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_VALUE, "the data pointed to by <binary> does not follow "
                                                                  "the corresponding binary format"));
        EXPECT_EQ(ProgramInt(a_, target, GL_LINK_STATUS), GL_FALSE);
        EXPECT_EQ(ProgramLog(a_, target), before);
    }
}

TEST_F(GlesProgramBinaryTest, ArgumentErrorsLeaveTheProgramAlone)
{
    GLuint program = Linked(a_);
    Bytes b = BinaryOf(program);
    GLuint shader = gles_shader_create(a_, GL_VERTEX_SHADER);
    uint8_t out[8] = {};
    GLenum format = 0;

    struct GetCase {
        const char *what;
        GLuint name;
        GLsizei size;
        bool null_binary, null_format;
        Error error;
    };
    // A size of 8 is smaller than the program's real binary, yet the null pointer cases report the
    // pointer, so that check comes before the size check.
    const GetCase gets[] = {
        {"NULL binary", program, 8, true, false, {GLES_ERROR_INVALID_VALUE, "output buffer pointer is NULL"}},
        {"NULL format", program, 8, false, true, {GLES_ERROR_INVALID_VALUE, "output buffer pointer is NULL"}},
        {"negative size", program, -1, false, false, {GLES_ERROR_INVALID_VALUE, "<size> is less than 0"}},
        {"unknown name",
         999,
         8,
         false,
         false,
         {GLES_ERROR_INVALID_VALUE, "<program> is not a value generated by OpenGL"}},
        {"a shader", shader, 8, false, false, {GLES_ERROR_INVALID_OPERATION, "<program> is not a program object"}},
    };
    for (const GetCase &c : gets) {
        SCOPED_TRACE(c.what);
        gles_program_get_binary(a_, c.name, c.size, nullptr, c.null_format ? nullptr : &format,
                                c.null_binary ? nullptr : out);
        EXPECT_EQ(take_error(a_), c.error);
    }

    struct LoadCase {
        const char *what;
        GLuint name;
        GLenum format;
        bool null_binary;
        GLsizei length;
        Error error;
    };
    // Loading reports 0, an unknown name and a shader's name with one and the same error, while
    // the query above tells a shader apart from an unknown name.
    const LoadCase loads[] = {
        {"format", program, 0x8F60, false, 8, {GLES_ERROR_INVALID_ENUM, "<binaryformat> is not an accepted value"}},
        {"NULL binary",
         program,
         GLES_PROGRAM_BINARY_FORMAT,
         true,
         8,
         {GLES_ERROR_INVALID_VALUE, "input buffer pointer is NULL"}},
        {"negative length",
         program,
         GLES_PROGRAM_BINARY_FORMAT,
         false,
         -1,
         {GLES_ERROR_INVALID_VALUE, "<bufSize> is less than 0"}},
        {"name 0",
         0,
         GLES_PROGRAM_BINARY_FORMAT,
         false,
         8,
         {GLES_ERROR_INVALID_OPERATION, "<program> is not a value generated by OpenGL"}},
        {"unknown name",
         999,
         GLES_PROGRAM_BINARY_FORMAT,
         false,
         8,
         {GLES_ERROR_INVALID_OPERATION, "<program> is not a value generated by OpenGL"}},
        {"a shader",
         shader,
         GLES_PROGRAM_BINARY_FORMAT,
         false,
         8,
         {GLES_ERROR_INVALID_OPERATION, "<program> is not a value generated by OpenGL"}},
    };
    for (const LoadCase &c : loads) {
        SCOPED_TRACE(c.what);
        // The eight zero bytes in out are no container. Had a load got as far as reading them, the
        // program would have lost its link, which the status check after each case rules out.
        gles_program_load_binary(a_, c.name, c.format, c.null_binary ? nullptr : out, c.length);
        EXPECT_EQ(take_error(a_), c.error);
        EXPECT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE);
    }

    // A program that transform feedback uses is not relinked.
    gles_program_instance *instance = gles_program_instance_lookup(a_, program, false);
    ASSERT_NE(instance, nullptr);
    // Marks the program as used by transform feedback without setting up a real feedback object.
    // The binary loaded next is the program's own, so the refusal can only come from this mark.
    gles_program_instance_xfb_use(instance);
    gles_program_load_binary(a_, program, GLES_PROGRAM_BINARY_FORMAT, b.data(), GLsizei(b.size()));
    EXPECT_EQ(take_error(a_),
              Error(GLES_ERROR_INVALID_OPERATION, "cannot link a program used by transform feedback object"));
    EXPECT_EQ(ProgramInt(a_, program, GL_LINK_STATUS), GL_TRUE);
    // The mark is removed before the reference is released, because the instance must still be
    // held while it is changed.
    gles_program_instance_xfb_unuse(instance);
    gles_program_instance_release(instance);

    // An unlinked program has no binary.
    GLuint unlinked = gles_program_create(a_);
    EXPECT_EQ(ProgramInt(a_, unlinked, GL_PROGRAM_BINARY_LENGTH), 0);
    // With valid pointers and a size that is not negative, the missing link is the only thing left
    // to refuse.
    gles_program_get_binary(a_, unlinked, 8, nullptr, &format, out);
    EXPECT_EQ(take_error(a_), Error(GLES_ERROR_INVALID_OPERATION,
                                    "<program> could not be made part of current state. <program> is not linked"));
    gles_shader_delete(a_, shader);
}

} // namespace
