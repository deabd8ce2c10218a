// The stage binaries of declared shaders, a test and debugging tool: the
// "//!" declaration lines of a module's program become the symbol sets,
// stage records and a token of machine code of one VBS2 stage, written with
// the VBS2 writer.

#include "compiler/interface/support/vexa_ccomp_standin_stage.h"

#include <stdlib.h>
#include <string.h>

#include <deque>
#include <memory>
#include <new>
#include <sstream>

#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/interface/support/vexa_ccomp_error.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/vexa_lir.h"
#include "compiler/vbs2/vexa_vbs2.h"

namespace {

// Parses declaration lines one by one into a cmpbep_stage, merges symbol records handed in by the
// caller, builds a record tree and serializes it to bytes; cmpbep_standin_compile_stage runs these
// steps in that order. cmpbep_standin_declare uses it to check a program before the text is stored
// in the module's metadata, and cmpbep_standin_stage_words uses it to get the bytes as words. One
// cmpbep_records object owns the memory allocated for the tree, so it must outlive the write.
// Errors travel as text lines, which cmpbep_standin_report turns into error log entries. Running
// out of memory is thrown as std::bad_alloc inside and becomes a return code in those two callers.
const char cmpbep_program_key[] = "standin.program";

// "S:L: CODE: text": the position, the code's name and the text.
struct cmpbep_log_line {
    int32_t string_number;
    int32_t line;
    std::string code;
    std::string text;
};

bool cmpbep_split_log_line(const std::string &line, cmpbep_log_line *out)
{
    const char *p = line.c_str();
    char *end = nullptr;
    long string_number = strtol(p, &end, 10);
    if (end == p || *end != ':')
        return false;
    p = end + 1;
    long number = strtol(p, &end, 10);
    // Tested left to right: end[1] is read only once end[0] is known to be a colon, so the check
    // never goes past the terminator.
    if (end == p || end[0] != ':' || end[1] != ' ')
        return false;
    p = end + 2;
    const char *colon = strstr(p, ": ");
    // The code must be one word. In "0:3: some words: x" the part before the colon holds a space,
    // so the line is not taken as already formatted.
    if (colon == nullptr || colon == p || memchr(p, ' ', size_t(colon - p)) != nullptr)
        return false;
    out->string_number = int32_t(string_number);
    out->line = int32_t(number);
    out->code.assign(p, size_t(colon - p));
    out->text.assign(colon + 2);
    return true;
}

// Symbol flags and semantics the binaries carry.
constexpr uint32_t cmpbep_flag_has_location = 1u << 1;
constexpr uint32_t cmpbep_flag_used = 1u << 2;
constexpr uint32_t cmpbep_flag_stored = 1u << 4;
constexpr uint32_t cmpbep_flag_referenced = 1u << 5;
constexpr uint32_t cmpbep_semantics_position = 64;
// The largest value of the 16-bit binding field. cmpbep_number stops at 0xFFFE, so no declared
// "@N" can be mistaken for it.
constexpr uint32_t cmpbep_no_binding = 0xFFFF;
// Address of a plain uniform that is declared but unused and so has no place in the uniform
// buffer.
constexpr uint32_t cmpbep_no_address = 0xFFFFFFFFu;
constexpr uint32_t cmpbep_first_block_buffer = 14;

// Sampler kinds by GLSL type name.
struct cmpbep_sampler_name {
    const char *name;
    uint32_t kind;
};
const cmpbep_sampler_name cmpbep_sampler_names[] = {
    {"sampler2D", 5},
    {"sampler3D", 6},
    {"samplerCube", 7},
    {"sampler2DShadow", 8},
    {"samplerExternalOES", 9},
    {"sampler2DArray", 29},
    {"samplerCubeArray", 30},
    {"sampler2DMSArray", 31},
    {"sampler2DArrayShadow", 33},
    {"samplerCubeArrayShadow", 34},
    {"isampler2D", 35},
    {"usampler2D", 36},
    {"sampler2DMS", 37},
    {"samplerCubeShadow", 38},
    {"isampler3D", 39},
    {"isamplerCube", 40},
    {"isampler2DArray", 41},
    {"usampler3D", 42},
    {"usamplerCube", 43},
    {"usampler2DArray", 44},
    {"samplerBuffer", 86},
};

const cmpbep_sampler_name cmpbep_image_names[] = {
    {"image2D", 49}, {"iimage2D", 50}, {"uimage2D", 51}, {"image2DArray", 52}, {"image3D", 55}, {"imageCube", 58},
};

struct cmpbep_stage_name {
    const char *name;
    uint32_t stage;
};
const cmpbep_stage_name cmpbep_stage_names[] = {
    {"vertex", CMPBE_STAGE_VERTEX},
    {"tess_control", CMPBE_STAGE_TESS_CONTROL},
    {"tess_evaluation", CMPBE_STAGE_TESS_EVALUATION},
    {"geometry", CMPBE_STAGE_GEOMETRY},
    {"fragment", CMPBE_STAGE_FRAGMENT},
    {"compute", CMPBE_STAGE_COMPUTE},
};

// Owns every record and string of the tree being written.
class cmpbep_records {
  public:
    // Returns zeroed storage, so every pointer and count in a new record starts as null or 0 and
    // the builder sets only what it needs. No constructor runs for T, which must therefore be
    // plain data. An n of 0 still allocates one element, so the result is never null.
    template <typename T> T *array(size_t n)
    {
        blocks_.emplace_back(new uint8_t[sizeof(T) * (n != 0 ? n : 1)]());
        return reinterpret_cast<T *>(blocks_.back().get());
    }
    template <typename T> T *make() { return array<T>(1); }
    // The returned record points into the stored copy, not into s. Growing a deque at its end does
    // not move its elements, so earlier records stay valid; a vector would move short strings
    // along with their characters.
    cmpbe_chunk_STRI stri(const std::string &s)
    {
        strings_.push_back(s);
        cmpbe_chunk_STRI r{};
        r.size = static_cast<uint32_t>(s.size());
        r.data = reinterpret_cast<uint8_t *>(&strings_.back()[0]);
        return r;
    }

  private:
    std::deque<std::unique_ptr<uint8_t[]>> blocks_;
    std::deque<std::string> strings_;
};

// A declared type: its record and how many 16-byte uniform slots it takes.
struct cmpbep_type {
    cmpbe_chunk_TYPE type{};
    uint32_t slots = 0;
    bool sampler = false;
    bool image = false;
};

// Fills out from a type name without array brackets and returns false for an unknown name. Exactly
// one of tpge, tpma and tpsa is set on success. The record lives in r, so out must not be used
// after r is gone.
bool cmpbep_basic(cmpbep_records &r, const std::string &name, cmpbep_type *out)
{
    struct Prefix {
        const char *scalar;
        const char *vector;
        uint32_t scalar_type;
    } prefixes[] = {{"float", "vec", 1}, {"int", "ivec", 2}, {"uint", "uvec", 3}, {"bool", "bvec", 4}};
    for (const Prefix &p : prefixes) {
        uint32_t components = 0;
        size_t n = strlen(p.vector);
        if (name == p.scalar)
            components = 1;
        else if (name.size() == n + 1 && name.compare(0, n, p.vector) == 0 && name[n] >= '2' && name[n] <= '4')
            components = uint32_t(name[n] - '0');
        if (components == 0)
            continue;
        cmpbe_chunk_TPGE *g = out->type.tpge = r.make<cmpbe_chunk_TPGE>();
        g->scalar_type = p.scalar_type;
        g->vector_size = static_cast<uint8_t>(components);
        g->scalar_size = 2;
        g->precision = 2;
        // The stride is the packed size, 12 for a vec3, while a uniform of the type still takes a
        // whole 16-byte slot.
        g->stride = components * 4;
        out->slots = 1;
        return true;
    }
    // matN and matNxM: N columns of M rows.
    if (name.size() >= 4 && name.compare(0, 3, "mat") == 0 && name[3] >= '2' && name[3] <= '4') {
        // "mat4x3" gives 4 columns of 3 rows, a column stride of 12 and 4 slots; "mat3" has no
        // second number and gets 3 of each. Each column takes its own slot, which is why
        // major_stride is 16.
        uint32_t columns = uint32_t(name[3] - '0');
        uint32_t rows = columns;
        if (name.size() == 6 && name[4] == 'x' && name[5] >= '2' && name[5] <= '4')
            rows = uint32_t(name[5] - '0');
        else if (name.size() != 4)
            return false;
        cmpbe_chunk_TPMA *m = out->type.tpma = r.make<cmpbe_chunk_TPMA>();
        m->nof_columns = static_cast<uint8_t>(columns);
        m->major_stride = 16;
        m->column_type.scalar_type = 1;
        m->column_type.vector_size = static_cast<uint8_t>(rows);
        m->column_type.scalar_size = 2;
        m->column_type.precision = 2;
        m->column_type.stride = rows * 4;
        out->slots = columns;
        return true;
    }
    for (const cmpbep_sampler_name &s : cmpbep_sampler_names) {
        if (name != s.name)
            continue;
        out->type.tpsa = r.make<cmpbe_chunk_TPSA>();
        out->type.tpsa->kind = s.kind;
        out->sampler = true;
        out->slots = 1; // one binding slot
        return true;
    }
    for (const cmpbep_sampler_name &s : cmpbep_image_names) {
        if (name != s.name)
            continue;
        out->type.tpsa = r.make<cmpbe_chunk_TPSA>();
        out->type.tpsa->kind = s.kind;
        // Images also set sampler, so a test of sampler alone covers both opaque kinds; image then
        // tells them apart.
        out->sampler = out->image = true;
        out->slots = 1;
        return true;
    }
    return false;
}

// "name[N]" wraps the type in an array of N.
bool cmpbep_declarator(cmpbep_records &r, std::string *name, cmpbep_type *type)
{
    size_t open = name->find('[');
    if (open == std::string::npos)
        return !name->empty();
    // The last test asks for at least one character between the brackets, so "a[]" is refused.
    if (open == 0 || name->back() != ']' || open + 2 >= name->size())
        return false;
    char *end = nullptr;
    unsigned long size = strtoul(name->c_str() + open + 1, &end, 10);
    // The number has to end right at the final bracket. That refuses "a[2][3]", where parsing
    // stops at the first closing bracket, as well as a size of 0 or above 4096.
    if (end != name->c_str() + name->size() - 1 || size == 0 || size > 4096)
        return false;
    // The element type is copied out before the record is cleared, because the array record has to
    // hold it by value.
    cmpbe_chunk_TYPE element = type->type;
    type->type = cmpbe_chunk_TYPE{};
    type->type.tpar = r.make<cmpbe_chunk_TPAR>();
    type->type.tpar->array_size = static_cast<uint32_t>(size);
    type->type.tpar->element_type = element;
    // The slots multiply, so a mat4 array of 3 takes 4 * 3 = 12.
    type->slots *= static_cast<uint32_t>(size);
    name->resize(open);
    return true;
}

// "@N" -> N.
bool cmpbep_number(const std::string &token, const char *prefix, uint32_t *out)
{
    size_t n = strlen(prefix);
    if (token.compare(0, n, prefix) != 0 || token.size() == n)
        return false;
    char *end = nullptr;
    unsigned long v = strtoul(token.c_str() + n, &end, 10);
    if (*end != '\0' || v > 0xFFFE)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// One declared symbol before it becomes a record. What address means depends on the set: a byte
// offset for plain uniforms, a slot for samplers and images, a buffer number in the high half for
// blocks, and an attribute slot for vertex inputs.
struct cmpbep_symbol {
    std::string name;
    cmpbe_chunk_TYPE type;
    uint32_t flags;
    uint32_t semantics;
    uint32_t address;
    uint32_t binding;
    uint32_t location;
    // Attribute slots the symbol takes.
    uint32_t slots = 1;
};

// The order must match the array of set pointers in cmpbep_build, which is indexed with these
// values. cmpbep_sets is both the count and the answer for "no set".
enum { cmpbep_inputs, cmpbep_outputs, cmpbep_uniforms, cmpbep_images, cmpbep_samplers, cmpbep_storage, cmpbep_sets };

// Everything the declarations say about one stage, filled by cmpbep_parser and read by
// cmpbep_build. The counters are running totals, so the order of the declaration lines decides the
// addresses.
struct cmpbep_stage {
    uint32_t stage;
    uint32_t lang = 1;
    std::vector<cmpbep_symbol> sets[cmpbep_sets];
    // Kept apart from sets because a fragment stage writes its outputs as an output_vars record,
    // not as symbols of the output set.
    std::vector<cmpbep_symbol> fragment_outputs;
    // Records made by the compiler itself, behind the declared symbols.
    std::vector<cmpbe_chunk_SYMB> records[cmpbep_sets];
    // The compiler made a position record, which stands for the stage's
    // own gl_Position; the records then lead their sets.
    bool records_first = false;
    // The module record the compiler made, NULL for none.
    const cmpbe_chunk_VBS2 *made = nullptr;
    // Bytes of the buffer for plain uniforms only. Blocks count in blocks and add nothing here.
    uint32_t uniform_bytes = 0;
    uint32_t sampler_slots = 0;
    uint32_t image_slots = 0;
    uint32_t blocks = 0;
    bool has_local_size = false;
    uint32_t local_size[3] = {1, 1, 1};
    std::string log;
    bool failed = false;
};

// Holds references only, so the records and the stage must outlive it. Results and errors both go
// to the stage; after the last line, failed tells whether anything went wrong.
class cmpbep_parser {
  public:
    cmpbep_parser(cmpbep_records &r, cmpbep_stage &stage) : r_(r), s_(stage) {}

    // False when the line is not well formed (the log says why).
    bool line(uint32_t number, const std::string &text)
    {
        std::istringstream in(text);
        std::vector<std::string> tokens;
        for (std::string t; in >> t;)
            tokens.push_back(t);
        if (tokens.empty())
            return true;
        const std::string &what = tokens[0];
        if (what == "fail") {
            // The message is cut from the raw text, not joined from the tokens, so its inner
            // spacing survives. The first token is "fail", so the first match is that token.
            size_t at = text.find("fail") + 4;
            while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
                at++;
            std::string message = text.substr(at);
            cmpbep_log_line parsed;
            if (!cmpbep_split_log_line(message, &parsed))
                message = "0:" + std::to_string(number) + ": S0001: " + message;
            s_.log += message + "\n";
            s_.failed = true;
            // True because the line itself is well formed. The compile still fails through the
            // failed flag set above.
            return true;
        }
        if (what == "stage" && tokens.size() == 2) {
            // An unknown stage name leaves the loop without returning and so reaches the malformed
            // declaration error at the end.
            for (const cmpbep_stage_name &n : cmpbep_stage_names)
                if (tokens[1] == n.name) {
                    s_.stage = n.stage;
                    return true;
                }
        } else if (what == "local_size" && tokens.size() == 4) {
            bool ok = true;
            for (int i = 0; i < 3 && ok; i++) {
                char *end = nullptr;
                unsigned long v = strtoul(tokens[size_t(i + 1)].c_str(), &end, 10);
                // Each size must be a whole number from 1 to 1024. The loop stops at the first bad
                // one, and has_local_size then stays false.
                ok = *end == '\0' && v != 0 && v <= 1024;
                s_.local_size[i] = static_cast<uint32_t>(v);
            }
            s_.has_local_size = ok;
            if (ok)
                return true;
        } else if ((what == "in" || what == "out" || what == "uniform") && (tokens.size() == 3 || tokens.size() == 4)) {
            if (variable(what, tokens, true))
                return true;
        } else if (what == "unused" && tokens.size() >= 4 && tokens[1] == "uniform" && tokens.size() <= 5) {
            // Dropping the leading "unused" shifts the tokens to the layout of a plain uniform
            // line: "uniform", type, name and an optional "@N".
            if (variable(tokens[1], std::vector<std::string>(tokens.begin() + 1, tokens.end()), false))
                return true;
        } else if (what == "block" && tokens.size() >= 4) {
            if (block(tokens))
                return true;
        }
        return error(number, "'" + what + "' : malformed declaration");
    }

  private:
    bool error(uint32_t number, const std::string &what)
    {
        s_.log += "0:" + std::to_string(number) + ": S0001: " + what + "\n";
        s_.failed = true;
        return false;
    }

    // An unused uniform is declared but read by no stage; a plain one then
    // has no storage either, an opaque one keeps its binding slot.
    bool variable(const std::string &what, const std::vector<std::string> &tokens, bool used)
    {
        cmpbep_type type;
        std::string name = tokens[2];
        if (!cmpbep_basic(r_, tokens[1], &type) || !cmpbep_declarator(r_, &name, &type))
            return false;
        uint32_t at = cmpbep_no_binding;
        // A fourth token that is not a valid "@N" fails the whole line; it is not skipped.
        if (tokens.size() == 4 && !cmpbep_number(tokens[3], "@", &at))
            return false;
        cmpbep_symbol s{name, type.type, used ? cmpbep_flag_used : 0, 0, 0, cmpbep_no_binding, 0, type.slots};
        if (what == "uniform") {
            if (type.sampler) {
                // Opaque uniforms take the stage's binding slots in order.
                uint32_t &slots = type.image ? s_.image_slots : s_.sampler_slots;
                s.binding = at;
                s.address = slots;
                slots += type.slots;
                s_.sets[type.image ? cmpbep_images : cmpbep_samplers].push_back(s);
                return true;
            }
            if (at != cmpbep_no_binding) {
                s.flags |= cmpbep_flag_has_location;
                s.location = at;
            }
            // Returns before uniform_bytes grows, so an unused uniform leaves no gap in the
            // buffer.
            if (!used) {
                s.address = cmpbep_no_address;
                s_.sets[cmpbep_uniforms].push_back(s);
                return true;
            }
            s.flags |= cmpbep_flag_stored;
            // The address is a byte offset: after a vec4 at 0 and a mat4 at 16, the next uniform
            // starts at 80.
            s.address = s_.uniform_bytes;
            s_.uniform_bytes += 16 * type.slots;
            s_.sets[cmpbep_uniforms].push_back(s);
            return true;
        }
        // Samplers and images can only be uniforms. Both set sampler, so this one test refuses
        // them as inputs and outputs.
        if (type.sampler)
            return false;
        if (at != cmpbep_no_binding) {
            s.flags |= cmpbep_flag_has_location;
            s.location = at;
        }
        // Depends on the final stage, which is why the caller parses "stage" lines before all
        // others.
        bool fragment_output = what == "out" && s_.stage == CMPBE_STAGE_FRAGMENT;
        if (fragment_output) {
            // Without an explicit location an output takes the number of outputs declared before
            // it: a, b @5 and c get 0, 5 and 2.
            if (at == cmpbep_no_binding)
                s.location = static_cast<uint32_t>(s_.fragment_outputs.size());
            s_.fragment_outputs.push_back(s);
        } else {
            s_.sets[what == "in" ? cmpbep_inputs : cmpbep_outputs].push_back(s);
        }
        return true;
    }

    // block NAME [@BINDING] TYPE MEMBER...
    bool block(const std::vector<std::string> &tokens)
    {
        size_t at = 2;
        uint32_t binding = cmpbep_no_binding;
        // The caller has checked for at least four tokens, so tokens[2] exists. If it is no
        // binding, it is read as the first member's type.
        if (cmpbep_number(tokens[2], "@", &binding))
            at = 3;
        // What is left must be whole pairs of type and name. "block B @1 vec4" leaves one token
        // and is refused.
        if ((tokens.size() - at) % 2 != 0 || tokens.size() == at)
            return false;
        uint32_t count = static_cast<uint32_t>((tokens.size() - at) / 2);
        cmpbe_chunk_TPSE *members = r_.array<cmpbe_chunk_TPSE>(count);
        uint32_t offset = 0;
        for (uint32_t i = 0; i < count; i++) {
            cmpbep_type type;
            std::string name = tokens[at + 2 * i + 1];
            if (!cmpbep_basic(r_, tokens[at + 2 * i], &type) || type.sampler || !cmpbep_declarator(r_, &name, &type))
                return false;
            members[i].name = r_.stri(name);
            members[i].offset = offset;
            members[i].flags = cmpbep_flag_used;
            members[i].type = type.type;
            // Each member starts on a 16-byte boundary. For "vec4 color float k[2]" the offsets
            // are 0 and 16, and the final value 48 becomes the block's stride.
            offset += 16 * type.slots;
        }
        // A block's address names its uniform buffer in the high half:
        // descriptor-set buffers follow the fourteen reserved ones.
        uint32_t address = (cmpbep_first_block_buffer + s_.blocks++) << 16;
        cmpbep_symbol s{tokens[1], cmpbe_chunk_TYPE{}, cmpbep_flag_used, 0, address, binding, 0};
        cmpbe_chunk_TPIB *b = s.type.tpib = r_.make<cmpbe_chunk_TPIB>();
        b->layout = 2;
        b->stride = offset;
        b->nof_members = count;
        b->tpse = members;
        s_.sets[cmpbep_uniforms].push_back(s);
        return true;
    }

    cmpbep_records &r_;
    cmpbep_stage &s_;
};

// Writes the declared symbols and the ready-made records into one array, either group first. The
// records are copied by value, so the pointers inside them still lead to their maker's memory,
// which must live until the binary is written.
void cmpbep_fill_set(cmpbep_records &r, cmpbe_chunk_SSYM *set, const std::vector<cmpbep_symbol> &symbols,
                     const std::vector<cmpbe_chunk_SYMB> &records, bool records_first)
{
    set->count = static_cast<uint32_t>(symbols.size() + records.size());
    set->symb = r.array<cmpbe_chunk_SYMB>(set->count);
    const size_t first_symbol = records_first ? records.size() : 0;
    const size_t first_record = records_first ? 0 : symbols.size();
    for (size_t i = 0; i < symbols.size(); i++) {
        cmpbe_chunk_SYMB &out = set->symb[first_symbol + i];
        out.name = r.stri(symbols[i].name);
        out.flags = symbols[i].flags;
        out.semantics = symbols[i].semantics;
        out.address = symbols[i].address;
        out.binding = static_cast<uint16_t>(symbols[i].binding);
        out.location = static_cast<uint16_t>(symbols[i].location);
        out.type = symbols[i].type;
    }
    for (size_t i = 0; i < records.size(); i++)
        set->symb[first_record + i] = records[i];
    // An empty set has no array; the element allocated for it stays with r.
    if (set->count == 0)
        set->symb = nullptr;
}

// The set of a compiler-made symbol record, by its address space: 104
// attributes, 105 varyings (inputs of a fragment stage, else outputs), 100
// uniforms, 106 images, 107 samplers. cmpbep_sets for the others.
int cmpbep_record_set(const cmpbe_chunk_SYMB &record, uint32_t stage)
{
    // A record without symd counts as address space 0 and so belongs to no set; the caller then
    // skips it.
    switch (record.symd != nullptr ? record.symd->addressspace : 0) {
    case 104:
        return cmpbep_inputs;
    case 105:
        return stage == CMPBE_STAGE_FRAGMENT ? cmpbep_inputs : cmpbep_outputs;
    case 100:
        return cmpbep_uniforms;
    case 106:
        return cmpbep_images;
    case 107:
        return cmpbep_samplers;
    default:
        return cmpbep_sets;
    }
}

// Attribute addresses as a compiler gives them: an explicit location is the
// address, the others take the lowest free slots in declaration order.
void cmpbep_place_attributes(std::vector<cmpbep_symbol> &inputs)
{
    std::vector<bool> taken;
    auto free_run = [&taken](uint32_t at, uint32_t n) {
        // Slots beyond the end of taken count as free, so the search below always finds a place.
        for (uint32_t k = at; k < at + n; k++)
            if (k < taken.size() && taken[k])
                return false;
        return true;
    };
    auto take = [&taken](uint32_t at, uint32_t n) {
        if (taken.size() < at + n)
            taken.resize(at + n, false);
        for (uint32_t k = at; k < at + n; k++)
            taken[k] = true;
    };
    for (cmpbep_symbol &input : inputs)
        if ((input.flags & cmpbep_flag_has_location) != 0) {
            input.address = input.location;
            take(input.location, input.slots);
        }
    for (cmpbep_symbol &input : inputs) {
        if ((input.flags & cmpbep_flag_has_location) != 0)
            continue;
        uint32_t at = 0;
        while (!free_run(at, input.slots))
            at++;
        input.address = at;
        take(at, input.slots);
    }
}

// The stage record of a module record; NULL for none.
const cmpbe_chunk_CMMN *cmpbep_common_of(const cmpbe_chunk_VBS2 *root)
{
    if (root == nullptr)
        return nullptr;
    if (root->ccom != nullptr)
        return &root->ccom->cmmn;
    if (root->cver != nullptr)
        return &root->cver->cmmn;
    if (root->ctsc != nullptr)
        return &root->ctsc->cmmn;
    if (root->ctse != nullptr)
        return &root->ctse->cmmn;
    if (root->cgeo != nullptr)
        return &root->cgeo->cmmn;
    return root->cfra != nullptr ? &root->cfra->cmmn : nullptr;
}

// Turns the collected stage into a tree ready for the writer. Declared values win over those of
// s.made for the workgroup size and the fragment outputs, but the language of s.made wins over the
// "#version" line. Parts taken from s.made are shared by pointer, so it must stay alive as long as
// the tree.
cmpbe_chunk_VBS2 *cmpbep_build(cmpbep_records &r, const cmpbep_stage &s)
{
    cmpbe_chunk_VBS2 *root = r.make<cmpbe_chunk_VBS2>();
    root->version = VBS2_FORMAT_VERSION;
    root->vehw.core = 17;
    root->vehw.major = 1;
    cmpbe_chunk_CMMN *common = nullptr;
    switch (s.stage) {
    case CMPBE_STAGE_COMPUTE:
        root->ccom = r.make<cmpbe_chunk_CCOM>();
        root->ccom->kern.name = r.stri("main");
        if (s.has_local_size) {
            cmpbe_chunk_KWGS *size = root->ccom->kern.workgroup_size = r.make<cmpbe_chunk_KWGS>();
            size->x = s.local_size[0];
            size->y = s.local_size[1];
            size->z = s.local_size[2];
        } else if (s.made != nullptr && s.made->ccom != nullptr) {
            root->ccom->kern.workgroup_size = s.made->ccom->kern.workgroup_size;
        }
        common = &root->ccom->cmmn;
        break;
    case CMPBE_STAGE_VERTEX:
        root->cver = r.make<cmpbe_chunk_CVER>();
        common = &root->cver->cmmn;
        break;
    case CMPBE_STAGE_TESS_CONTROL:
        root->ctsc = r.make<cmpbe_chunk_CTSC>();
        common = &root->ctsc->cmmn;
        break;
    case CMPBE_STAGE_TESS_EVALUATION:
        root->ctse = r.make<cmpbe_chunk_CTSE>();
        root->ctse->mtes.primitive_mode = 1;
        common = &root->ctse->cmmn;
        break;
    case CMPBE_STAGE_GEOMETRY:
        root->cgeo = r.make<cmpbe_chunk_CGEO>();
        common = &root->cgeo->cmmn;
        break;
    // Besides the fragment stage, any identifier without a case of its own is built as a fragment
    // record. This keeps common from being null after the switch.
    default: {
        root->cfra = r.make<cmpbe_chunk_CFRA>();
        common = &root->cfra->cmmn;
        const std::vector<cmpbep_symbol> &outputs = s.fragment_outputs;
        if (!outputs.empty()) {
            cmpbe_chunk_FOTV *f = root->cfra->output_vars = r.make<cmpbe_chunk_FOTV>();
            f->nb_outputs = static_cast<uint8_t>(outputs.size());
            f->outputs = r.array<cmpbe_chunk_OUTV>(outputs.size());
            for (size_t i = 0; i < outputs.size(); i++) {
                f->outputs[i].name = r.stri(outputs[i].name);
                f->outputs[i].type = outputs[i].type;
                f->outputs[i].location = static_cast<uint16_t>(outputs[i].location);
            }
        } else if (s.made != nullptr && s.made->cfra != nullptr) {
            root->cfra->output_vars = s.made->cfra->output_vars;
        }
        break;
    }
    }
    common->vela.lang = s.lang;
    if (const cmpbe_chunk_CMMN *made = cmpbep_common_of(s.made))
        common->vela.lang = made->vela.lang;
    cmpbe_chunk_SSYM *sets[cmpbep_sets] = {&common->sinp, &common->sout, &common->suni,
                                           &common->simg, &common->ssmp, &common->s3bo};
    for (int i = 0; i < cmpbep_sets; i++)
        cmpbep_fill_set(r, sets[i], s.sets[i], s.records[i], s.records_first);
    // The size record exists only when a plain uniform takes storage; a stage with blocks alone
    // has none.
    if (s.uniform_bytes != 0) {
        common->ubuf.count = 1;
        common->ubuf.sizes = r.make<uint32_t>();
        common->ubuf.sizes[0] = s.uniform_bytes;
    }
    // A token of machine code: the GPU program build wants some.
    common->nof_ebin = 1;
    common->ebin = r.make<cmpbe_chunk_EBIN>();
    uint8_t *machine = r.array<uint8_t>(16);
    for (uint8_t i = 0; i < 16; i++)
        machine[i] = static_cast<uint8_t>(0xA0 + i);
    common->ebin->objc.size = 16;
    common->ebin->objc.data = machine;
    common->ebin->fsha.nof_reg = 16;
    return root;
}

void *cmpbep_stream_alloc(void *, size_t size)
{
    return malloc(size);
}
void cmpbep_stream_free(void *, void *block)
{
    free(block);
}

// "#version 310 es" gives 4. Anything not in the table, a missing number included, gives 1, the
// same value a stage starts with.
uint32_t cmpbep_language(const std::string &line)
{
    const struct {
        const char *text;
        uint32_t lang;
    } versions[] = {{"300", 2}, {"310", 4}, {"320", 8}};
    std::istringstream in(line);
    std::string directive, number;
    in >> directive >> number;
    for (const auto &v : versions)
        if (directive == "#version" && number == v.text)
            return v.lang;
    return 1;
}

} // namespace

// Returns CMPBEP_STANDIN_COMPILED with binary filled, or CMPBEP_STANDIN_FAILED with the reasons in
// log; binary is not touched on failure. Throws std::bad_alloc when memory runs out, so callers
// must catch it. The stage argument is only a default, which a "stage" line replaces. made and
// made_root may be null.
uint32_t cmpbep_standin_compile_stage(const char *source, uint64_t length, uint32_t stage, std::string *log,
                                      std::vector<uint8_t> *binary, const std::vector<const cmpbe_chunk_SYMB *> *made,
                                      const cmpbe_chunk_VBS2 *made_root)
{
    cmpbep_records records;
    cmpbep_stage s;
    s.stage = stage;
    s.made = made_root;
    cmpbep_parser parser(records, s);
    std::string text(source != nullptr ? source : "", source != nullptr ? length : 0);
    std::istringstream lines(text);
    uint32_t number = 0;
    std::vector<std::pair<uint32_t, std::string>> declarations;
    for (std::string line; std::getline(lines, line);) {
        // Counts every line from 1, blank and undeclared ones included, so errors name the line in
        // the given source.
        number++;
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        // If there are several "#version" lines, the last one decides.
        if (line.compare(start, 8, "#version") == 0)
            s.lang = cmpbep_language(line.substr(start));
        if (line.compare(start, 3, "//!") != 0)
            continue;
        declarations.emplace_back(number, line.substr(start + 3));
    }
    // "stage" first: it decides where outputs go.
    for (int pass = 0; pass < 2; pass++) {
        for (const auto &d : declarations) {
            std::istringstream in(d.second);
            std::string what;
            in >> what;
            // Pass 0 takes the "stage" lines and pass 1 the rest, each in source order. Errors in
            // "stage" lines therefore come first in the log.
            if ((what == "stage") == (pass == 0))
                parser.line(d.first, d.second);
        }
    }
    // Checked once after both passes, so the log holds an error for every bad line, not just the
    // first.
    if (s.failed) {
        *log = s.log;
        return CMPBEP_STANDIN_FAILED;
    }
    for (size_t i = 0; made != nullptr && i < made->size(); i++) {
        const cmpbe_chunk_SYMB &record = *(*made)[i];
        // Uses s.stage, not the argument, because a "stage" line may have changed it and varyings
        // go to different sets by stage.
        const int set = cmpbep_record_set(record, s.stage);
        if (set == cmpbep_sets)
            continue;
        // A name once per set (a generated module may keep two symbols of
        // one built-in); the stage's own gl_Position gives way to the
        // compiler's.
        const std::string name(reinterpret_cast<const char *>(record.name.data), record.name.size);
        bool seen = false;
        for (const cmpbe_chunk_SYMB &kept : s.records[set])
            seen = seen || (kept.name.size == record.name.size &&
                            (record.name.size == 0 || memcmp(kept.name.data, record.name.data, record.name.size) == 0));
        if (seen)
            continue;
        s.records_first = s.records_first || name == "gl_Position";
        s.records[set].push_back(record);
        // What the shader references is what a code generator gives
        // storage.
        if ((record.flags & cmpbep_flag_referenced) != 0)
            s.records[set].back().flags |= cmpbep_flag_used;
    }
    if (s.stage == CMPBE_STAGE_VERTEX) {
        // Only declared inputs get addresses here; ready-made records keep their own. It has to
        // run before the tree is built, which copies the addresses.
        cmpbep_place_attributes(s.sets[cmpbep_inputs]);
        cmpbe_chunk_TYPE position{};
        cmpbep_type vec4;
        cmpbep_basic(records, "vec4", &vec4);
        position = vec4.type;
        // A vertex stage always ends up with a position output: this one is added behind the
        // declared outputs unless a ready-made one was merged above.
        if (!s.records_first)
            s.sets[cmpbep_outputs].push_back(
                {"gl_Position", position, cmpbep_flag_used, cmpbep_semantics_position, 0, cmpbep_no_binding, 0});
    }

    vbs2_stream stream;
    memset(&stream, 0, sizeof stream);
    if (vbs2_stream_init_writer(&stream, cmpbep_stream_alloc, cmpbep_stream_free, nullptr) != VBS2_STATUS_OK)
        throw std::bad_alloc();
    uint32_t status = vbs2_write_binary(&stream, cmpbep_build(records, s));
    // The bytes must be copied before vbs2_stream_term releases the stream and its buffer.
    if (status == VBS2_STATUS_OK)
        binary->assign(stream.buffer, stream.buffer + stream.size);
    vbs2_stream_term(&stream);
    if (status == VBS2_STATUS_MEMORY)
        throw std::bad_alloc();
    if (status != VBS2_STATUS_OK) {
        *log = "0:0: L0000: The declarations make no valid stage binary\n";
        return CMPBEP_STANDIN_FAILED;
    }
    *log = s.log;
    return CMPBEP_STANDIN_COMPILED;
}

// Takes a bare type name: "vec4" is known and "vec4[2]" is not, as array sizes belong to the
// variable's name. The records built on the way are dropped on return.
bool cmpbep_standin_type_known(const std::string &name)
{
    cmpbep_records records;
    cmpbep_type type;
    return cmpbep_basic(records, name, &type);
}

// Tells whether a line starts with "//!" after spaces or tabs, the same rule
// cmpbep_standin_compile_stage uses. Works on the length alone, so the source needs no terminator,
// and a length of 0 gives false.
bool cmpbep_standin_declares(const char *source, uint64_t length)
{
    const char *end = source + length;
    for (const char *p = source; p < end;) {
        while (p < end && (*p == ' ' || *p == '\t'))
            p++;
        if (end - p >= 3 && memcmp(p, "//!", 3) == 0)
            return true;
        const void *newline = memchr(p, '\n', size_t(end - p));
        p = newline != nullptr ? static_cast<const char *>(newline) + 1 : end;
    }
    return false;
}

namespace {

// The compiler stage identifier of a shader kind; 0 for the blend shader.
uint32_t cmpbep_stage_of_kind(uint32_t kind)
{
    static const uint32_t stages[8] = {
        0,
        CMPBE_STAGE_VERTEX,
        CMPBE_STAGE_FRAGMENT,
        0,
        CMPBE_STAGE_COMPUTE,
        CMPBE_STAGE_TESS_CONTROL,
        CMPBE_STAGE_TESS_EVALUATION,
        CMPBE_STAGE_GEOMETRY,
    };
    return kind < 8 ? stages[kind] : 0;
}

// The first message code printed with this name.
uint32_t cmpbep_code_of_name(const std::string &name)
{
    // Searches by printed name because the log lines carry no numeric code. A name not found gives
    // code 0.
    for (uint32_t code = 0; code < 128; code++)
        if (name == essl_error_code_name(code))
            return code;
    return 0;
}

} // namespace

// Adds one log entry per line, in order. Returns 0 as soon as the log refuses one, leaving the
// earlier entries in place, and 1 when all are in.
int cmpbep_standin_report(essl_error_log *log, const std::string &lines)
{
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        cmpbep_log_line parsed;
        // A line of another shape is reported whole at position 0:0, so no text is lost.
        if (!cmpbep_split_log_line(line, &parsed)) {
            parsed.string_number = 0;
            parsed.line = 0;
            parsed.code = "????";
            parsed.text = line;
        }
        // Every report names offset 0; the mapping added last decides where
        // that is.
        if (!_essl_error_add_line_remap(log, 0, &parsed.string_number, &parsed.line)) {
            _essl_error_set_out_of_memory(log);
            return 0;
        }
        // The text is passed as an argument, not as the format, so percent signs in a message
        // print as they are.
        if (!_essl_error_report(log, cmpbep_code_of_name(parsed.code), 0, "%s\n", parsed.text.c_str()))
            return 0;
    }
    return 1;
}

// Never returns null: a module without a stored program gives an empty string.
const char *cmpbep_standin_program(const lir_module *module)
{
    const char *program = lir_metadata_get_string(module->metadata, cmpbep_program_key);
    return program != nullptr ? program : "";
}

// Stores the text and makes sure the module has a function called "main". Returns 0 when the text
// cannot be stored or the function cannot be made, else 1. If only the function fails, the text
// has already been stored.
int cmpbep_standin_set_program(lir_module *module, const char *program)
{
    if (!lir_metadata_set_string(module->metadata, cmpbep_program_key, program))
        return 0;
    // Walks the links, not the entries, so when the loop ends tail is the null link to fill. This
    // covers an empty list without a special case.
    lir_function_entry **tail = &module->functions;
    for (; *tail != nullptr; tail = &(*tail)->next)
        if (strcmp((*tail)->function->name, "main") == 0)
            return 1;
    // The entry point, with an empty body: what the variants are given to.
    lir_context *context = module->context;
    lir_function *main = lir_function_new(context, 0, nullptr, "main", 1, 0, nullptr);
    auto *entry = static_cast<lir_function_entry *>(cmpbep_pool_alloc(context->pool, sizeof(lir_function_entry)));
    lir_block *block = main != nullptr ? lir_block_new(context, main) : nullptr;
    // An exit of no values ends it, as the token form wants of every block.
    if (entry == nullptr || block == nullptr || lir_block_make_exit(context, block, 0, nullptr) == nullptr)
        return 0;
    entry->function = main;
    *tail = entry;
    return 1;
}

// Returns 0 on success, 3 when the declarations are bad and reported to the error log, and 2 when
// memory runs out.
int cmpbep_standin_declare(lir_context *context, const char *source, uint64_t length)
{
    std::string log;
    std::vector<uint8_t> binary;
    uint32_t outcome;
    try {
        outcome =
            cmpbep_standin_compile_stage(source, length, cmpbep_stage_of_kind(context->target->kind), &log, &binary);
        if (outcome != CMPBEP_STANDIN_COMPILED) {
            cmpbep_standin_report(context->error_log, log);
            return 3;
        }
        // The source comes with a length and may lack a terminator, so it is copied to get the one
        // c_str needs.
        std::string program(source, length);
        return cmpbep_standin_set_program(context->module, program.c_str()) ? 0 : 2;
    } catch (const std::bad_alloc &) {
        return 2;
    }
}

// Finds the language from the stored text alone, without parsing declarations. As in the compile,
// the last "#version" line wins; a null or empty program gives 1. The program must be
// null-terminated.
uint32_t cmpbep_standin_language(const char *program)
{
    uint32_t lang = 1;
    for (const char *line = program; line != nullptr && *line != '\0';) {
        const char *end = strchr(line, '\n');
        size_t length = end != nullptr ? size_t(end - line) : strlen(line);
        const char *start = line;
        while (start < line + length && (*start == ' ' || *start == '\t'))
            start++;
        if (size_t(line + length - start) >= 8 && memcmp(start, "#version", 8) == 0)
            lang = cmpbep_language(std::string(start, size_t(line + length - start)));
        line = end != nullptr ? end + 1 : nullptr;
    }
    return lang;
}

// Returns the compile outcome, or 0 when memory runs out. Being noexcept, it has to turn
// std::bad_alloc into that 0 itself; words is filled only on success.
uint32_t cmpbep_standin_stage_words(const char *program, uint64_t length, uint32_t kind, std::vector<uint32_t> *words,
                                    std::string *log, const std::vector<const cmpbe_chunk_SYMB *> *records,
                                    const cmpbe_chunk_VBS2 *made_root) noexcept
{
    uint32_t stage = cmpbep_stage_of_kind(kind);
    try {
        if (stage == 0) {
            *log = "0:0: L0000: No stage binary is written for this kind of shader\n";
            return CMPBEP_STANDIN_FAILED;
        }
        std::vector<uint8_t> binary;
        uint32_t outcome = cmpbep_standin_compile_stage(program, length, stage, log, &binary, records, made_root);
        if (outcome != CMPBEP_STANDIN_COMPILED)
            return outcome;
        // Whole words, the last one padded with zeros.
        words->assign((binary.size() + 3) / 4, 0);
        for (size_t at = 0; at < binary.size(); at++)
            (*words)[at / 4] |= uint32_t(binary[at]) << (8 * (at % 4));
        return CMPBEP_STANDIN_COMPILED;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}
