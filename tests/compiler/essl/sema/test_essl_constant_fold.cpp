// The expression folder on syntax trees built as the type checker leaves
// them (typed, children first): which expressions become constants, the
// cells those constants get, what stays as it is, and the rules on the
// constant arguments of the texture built-ins.

#include <gtest/gtest.h>

#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "compiler/essl/sema/vexa_essl_constant_fold.h"
#include "compiler/essl/types/vexa_essl_constant.h"
#include "tests/compiler/essl/essl_extension_fixture.h"

namespace {

const uint32_t MEDIUM = ESSL_PRECISION_MEDIUM;
const uint32_t FRAGMENT = 2;

// Encodes a float cell. A constant node holds 64-bit words whatever its element type is, and a
// float word is the bit pattern of a double. Positive zero therefore has the cell 0, which is why
// some expectations below write plain 0 for 0.0.
uint64_t f(double v)
{
    return essl_scalar_from_float(v);
}

// Encodes an integer cell. f(1) and i(1) are different words, so the helper has to match the
// element type of the constant it fills. Boolean cells are written as plain 0 and 1.
uint64_t i(int64_t v)
{
    return essl_scalar_from_int(v);
}

// Builds small typed trees, folds them and reads the resulting cells. The builders set each node's
// type by hand because no type checker runs here. fold() then walks the tree as the checker would,
// and cells() unpacks the result. Pool, type store, target, state and log are inherited members,
// and start() ties the folder to them. Most tests compare node pointers: getting the same node
// back means "not folded", while a constant or one of the operands means a rule applied.
class EsslFold : public essl_test::ShaderTest {
  protected:
    // The base fixture is set up first, since start() works on its members. Version 3.10 is the
    // default, and a test that needs another one calls start() again.
    void SetUp() override
    {
        ShaderTest::SetUp();
        start(ESSL_VERSION_310);
    }
    // Sets up the shader state for a version and then points the folder at it. Tests count on two
    // effects of a repeated call: the error count begins at zero again, and nodes built before the
    // call stay usable.
    void start(uint32_t version)
    {
        shader(version, FRAGMENT);
        ASSERT_EQ(essl_constant_folder_init(&folder, &pool, target, state, &log), 1);
    }

    essl_type *fl(uint32_t size = 1) { return vec(size); }
    // Precision is high unless stated, so results are not narrowed to 16 bits. Equal arguments
    // give the same type pointer, which lets a test compare types with EXPECT_EQ.
    essl_type *in(uint32_t size = 1, uint32_t precision = ESSL_PRECISION_HIGH)
    {
        return essl_type_get_basic(&store, ESSL_TYPE_INT, size, precision);
    }
    essl_type *bo(uint32_t size = 1) { return essl_type_get_basic(&store, ESSL_TYPE_BOOL, size, 0); }
    essl_type *array(essl_type *element, uint32_t count) { return essl_type_new_array(&pool, element, count); }

    // Cells are given flat: a matrix column by column, an array element by element, a structure
    // member by member. Their number comes from the list and is not checked against the type, so
    // the caller must keep the two in step.
    essl_node *constant(essl_type *type, std::initializer_list<uint64_t> cells)
    {
        essl_node *node = essl_node_new_constant(&pool, static_cast<uint32_t>(cells.size()));
        // ASSERT_NE cannot be used here, because it returns without a value and this function
        // returns a node.
        EXPECT_NE(node, nullptr);
        node->type = type;
        uint32_t k = 0;
        for (uint64_t cell : cells)
            node->datum.constant.values[k++] = cell;
        return node;
    }
    essl_node *cf(double v) { return constant(fl(), {f(v)}); }
    essl_node *ci(int64_t v) { return constant(in(), {i(v)}); }

    // An initializer makes the variable const and becomes the symbol's definition, which is where
    // the folder finds the value of a reference. Without one, the default storage stays and
    // references to the variable are not constant.
    essl_symbol *variable(const char *name, essl_type *type, essl_node *initializer = nullptr,
                          uint32_t storage_kind = 0)
    {
        essl_qualifiers q;
        essl_qualifiers_init(&q);
        if (initializer != nullptr)
            q.storage = ESSL_STORAGE_CONST;
        essl_symbol *symbol = essl_symbol_new(&pool, name, static_cast<int32_t>(strlen(name)), type, &q,
                                              ESSL_SCOPE_CLASS_GLOBAL, storage_kind, 0, 0);
        EXPECT_NE(symbol, nullptr);
        symbol->definition = initializer;
        return symbol;
    }
    // Each call makes a new node, so several uses of one symbol can sit in different trees with
    // their own source offsets.
    essl_node *ref(essl_symbol *symbol)
    {
        essl_node *node = essl_node_new_variable_ref(&pool, symbol);
        node->type = symbol->type;
        return node;
    }
    essl_node *binary(uint32_t op, essl_node *left, essl_node *right, essl_type *type)
    {
        essl_node *node = essl_node_new_binary(&pool, op, left, right);
        node->type = type;
        return node;
    }
    essl_node *unary(uint32_t op, essl_node *operand, essl_type *type)
    {
        essl_node *node = essl_node_new_unary(&pool, op, operand);
        node->type = type;
        return node;
    }
    // Common builder for nodes with a list of operands. Arguments fill the children in order, so
    // the argument that a message calls #3 is children[2].
    essl_node *call(uint32_t kind, uint32_t op, essl_type *type, std::initializer_list<essl_node *> args)
    {
        essl_node *node = essl_node_new(&pool, kind, static_cast<uint32_t>(args.size()));
        node->op.number = op;
        node->type = type;
        uint32_t k = 0;
        for (essl_node *arg : args)
            node->children[k++] = arg;
        return node;
    }
    essl_node *builtin(uint32_t op, essl_type *type, std::initializer_list<essl_node *> args)
    {
        return call(ESSL_NODE_BUILTIN_CALL, op, type, args);
    }
    essl_node *construct(essl_type *type, std::initializer_list<essl_node *> args)
    {
        return call(ESSL_NODE_CONSTRUCTOR, 0, type, args);
    }
    essl_node *construct_struct(essl_type *type, std::initializer_list<essl_node *> args)
    {
        return call(ESSL_NODE_STRUCT_CONSTRUCTOR, 0, type, args);
    }

    // The checker's walk: children first, each replaced by what the folder
    // hands back, then the node itself.
    essl_node *fold(essl_node *node, essl_node *parent = nullptr)
    {
        // Child slots may be null and are skipped. Each result is stored back into its slot before
        // the node itself is folded, so an operator sees constants where its operands were
        // expressions.
        for (uint32_t k = 0; k < node->child_count; k++) {
            if (node->children[k] != nullptr) {
                // The node is passed along as the parent, because a reference to a const array is
                // treated differently when it is the base of an indexing.
                node->children[k] = fold(node->children[k], node);
                EXPECT_NE(node->children[k], nullptr);
            }
        }
        // The result may be another node than the one passed in, so callers have to go on with the
        // returned pointer.
        return essl_fold_expression(&folder, node, parent);
    }

    // Gives an empty list for null and for any node that is not a constant. An expression that
    // unexpectedly stayed unfolded thus fails the comparison with its cells and is not read as a
    // constant.
    std::vector<uint64_t> cells(const essl_node *node)
    {
        if (node == nullptr || essl_node_kind(node) != ESSL_NODE_CONSTANT)
            return {};
        return std::vector<uint64_t>(node->datum.constant.values,
                                     node->datum.constant.values + node->datum.constant.count);
    }

    essl_constant_folder folder;
};

TEST_F(EsslFold, ArithmeticFoldsBottomUp)
{
    // 2 + 3 * 4
    essl_node *tree = binary(ESSL_OP_ADD, ci(2), binary(ESSL_OP_MULTIPLY, ci(3), ci(4), in()), in());
    // The offset is set on the outermost node only. The constant that replaces the tree must take
    // it over, so that later messages still point at the expression.
    tree->source_offset = 17;
    essl_node *folded = fold(tree);
    // The inner product becomes 12 first, and the sum then sees 2 + 12.
    EXPECT_EQ(cells(folded), std::vector<uint64_t>{i(14)});
    EXPECT_EQ(folded->type, in());
    EXPECT_EQ(folded->source_offset, 17u);

    // A scalar operand is repeated over the other's components.
    essl_node *scaled = fold(binary(ESSL_OP_MULTIPLY, cf(2), constant(fl(3), {f(1), f(2), f(3)}), fl(3)));
    EXPECT_EQ(cells(scaled), (std::vector<uint64_t>{f(2), f(4), f(6)}));

    // A matrix times a vector is a product, not a component-wise one.
    essl_node *m = constant(mat(2, 2), {f(1), f(2), f(3), f(4)});
    essl_node *product = fold(binary(ESSL_OP_MULTIPLY, m, constant(fl(2), {f(1), f(1)}), fl(2)));
    // Cells run column by column, so the columns are (1, 2) and (3, 4). Times (1, 1) this gives (1
    // + 3, 2 + 4) = (4, 6).
    EXPECT_EQ(cells(product), (std::vector<uint64_t>{f(4), f(6)}));

    // Mediump results carry mediump narrowing.
    essl_node *wrapped =
        fold(binary(ESSL_OP_ADD, constant(in(1, MEDIUM), {i(32767)}), constant(in(1, MEDIUM), {i(1)}), in(1, MEDIUM)));
    // 32767 + 1 = 32768 does not fit in 16 signed bits and wraps around to -32768.
    EXPECT_EQ(cells(wrapped), std::vector<uint64_t>{i(-32768)});

    // Unary operators fold cell by cell.
    essl_node *negated = fold(unary(ESSL_OP_NEGATE, constant(in(2), {i(1), i(-2)}), in(2)));
    EXPECT_EQ(cells(negated), (std::vector<uint64_t>{i(-1), i(2)}));
    essl_node *inverted = fold(unary(ESSL_OP_LOGICAL_NOT, constant(bo(), {1}), bo()));
    EXPECT_EQ(cells(inverted), std::vector<uint64_t>{0});
}

// An expression that cannot be folded comes back as the very same node, and that is not an error:
// the log is still empty at the end.
TEST_F(EsslFold, OperandsThatAreNotConstantStay)
{
    essl_symbol *x = variable("x", fl());
    essl_node *sum = binary(ESSL_OP_ADD, ref(x), cf(1), fl());
    EXPECT_EQ(fold(sum), sum);
    essl_node *negated = unary(ESSL_OP_NEGATE, ref(x), fl());
    EXPECT_EQ(fold(negated), negated);
    // Increments and the bitwise-not operator in a binary node are not folded.
    essl_node *increment = unary(ESSL_OP_PRE_INCREMENT, cf(1), fl());
    EXPECT_EQ(fold(increment), increment);
    // 1.0 < 2.0 has two constant operands, yet this operator also comes back as the same node.
    essl_node *odd = binary(ESSL_OP_LESS, cf(1), cf(2), bo());
    EXPECT_EQ(fold(odd), odd);
    EXPECT_EQ(_essl_error_get_error_count(&log), 0u);
}

TEST_F(EsslFold, SwizzlesAndMemberSelections)
{
    essl_node *swizzle = unary(ESSL_OP_SWIZZLE, constant(fl(3), {f(1), f(2), f(3)}), fl(2));
    // The map names source lanes counted from zero: 2 picks the third component and 0 the first,
    // so (1, 2, 3) becomes (3, 1).
    swizzle->datum.component_map[0] = 2;
    swizzle->datum.component_map[1] = 0;
    EXPECT_EQ(cells(fold(swizzle)), (std::vector<uint64_t>{f(3), f(1)}));

    // A lane the operand does not have is not read.
    essl_node *outside = unary(ESSL_OP_SWIZZLE, constant(fl(2), {f(1), f(2)}), fl(1));
    // Lane 3 would be the fourth component of a vector that has two.
    outside->datum.component_map[0] = 3;
    EXPECT_EQ(fold(outside), outside);

    essl_type *s = structure("S", nullptr, {fl(), in()});
    essl_node *second = ci(5);
    essl_node *select = unary(ESSL_OP_MEMBER_SELECT, construct_struct(s, {cf(1), second}), in());
    // The member is named by its entry in the type's linked list. The second entry stands for the
    // second constructor argument, and the fold returns that argument node itself, not a copy.
    select->datum.member = s->members->next;
    EXPECT_EQ(fold(select), second);
}

// The array reference stays a reference while its index is being folded. The indexing rule then
// reads the one element from the variable's initializer, without first copying the whole array.
TEST_F(EsslFold, IndexingAConstArray)
{
    essl_type *floats = array(fl(), 3);
    // float[3](1.0, 2.0, 3.0), folded first as the declaration would be.
    essl_node *initializer = fold(construct(floats, {cf(1), cf(2), cf(3)}));
    ASSERT_EQ(cells(initializer), (std::vector<uint64_t>{f(1), f(2), f(3)}));
    essl_symbol *a = variable("a", floats, initializer);

    essl_node *element = fold(binary(ESSL_OP_INDEX, ref(a), ci(1), fl()));
    EXPECT_EQ(cells(element), std::vector<uint64_t>{f(2)});
    // The index may be a float cell; it is taken toward zero.
    essl_node *by_float = fold(binary(ESSL_OP_INDEX, ref(a), cf(2.9), fl()));
    // 2.9 is cut to 2, which selects the third element.
    EXPECT_EQ(cells(by_float), std::vector<uint64_t>{f(3)});

    // A variable index leaves the indexing and its base alone.
    essl_node *base = ref(a);
    essl_node *dynamic = binary(ESSL_OP_INDEX, base, ref(variable("k", in())), fl());
    EXPECT_EQ(fold(dynamic), dynamic);
    // The base must still be the reference. Had it been replaced by the array's constant, every
    // dynamic index would carry its own copy of the array.
    EXPECT_EQ(dynamic->children[0], base);

    // Indices outside the array are not folded, and nothing is read there.
    for (int64_t outside : {3, -1, 1000000}) {
        // The three values cover the first index past the end, a negative one and one far outside.
        // An out-of-range index is left in the tree.
        essl_node *node = binary(ESSL_OP_INDEX, ref(a), ci(outside), fl());
        essl_node *folded = fold(node);
        EXPECT_EQ(folded, node) << outside;
    }

    // Rows of a constant matrix.
    essl_node *column = fold(binary(ESSL_OP_INDEX, constant(mat(2, 2), {f(1), f(2), f(3), f(4)}), ci(1), fl(2)));
    // Each column takes two cells, so index 1 starts at the third cell and yields (3, 4).
    EXPECT_EQ(cells(column), (std::vector<uint64_t>{f(3), f(4)}));
}

// A use of a const variable becomes a constant of its own. It can be neither the reference nor the
// initializer: the copy carries the offset of the use, 33, and the initializer is shared by all
// uses.
TEST_F(EsslFold, ConstVariableReferences)
{
    essl_node *initializer = cf(4);
    essl_symbol *c = variable("c", fl(), initializer);
    essl_node *use = ref(c);
    use->source_offset = 33;
    essl_node *copy = fold(use);
    ASSERT_NE(copy, use);
    EXPECT_NE(copy, initializer);
    EXPECT_EQ(cells(copy), std::vector<uint64_t>{f(4)});
    EXPECT_EQ(copy->source_offset, 33u);

    // The indexed base of its parent waits for the indexing rule, unless it
    // is a built-in one.
    essl_symbol *a = variable("a", array(fl(), 2), constant(array(fl(), 2), {f(1), f(2)}));
    essl_node *base = ref(a);
    essl_node *index = binary(ESSL_OP_INDEX, base, ref(variable("k", in())), fl());
    // The folder is called directly here, so that only the base is tried and the index node serves
    // purely as its parent.
    EXPECT_EQ(essl_fold_expression(&folder, base, index), base);
    essl_symbol *builtin =
        variable("gl_Thing", array(fl(), 2), constant(array(fl(), 2), {f(1), f(2)}), ESSL_ADDRESS_SPACE_BUILTIN_IN);
    essl_node *builtin_base = ref(builtin);
    // The new base is put into slot 0 before the call, so that it really is the indexed operand of
    // the parent it is passed with.
    index->children[0] = builtin_base;
    // Same shape as the case above, but the built-in address space makes the reference fold to
    // both cells of the array.
    EXPECT_EQ(cells(essl_fold_expression(&folder, builtin_base, index)), (std::vector<uint64_t>{f(1), f(2)}));

    // A variable that is not const stays.
    essl_node *plain = ref(variable("v", fl()));
    EXPECT_EQ(fold(plain), plain);
}

TEST_F(EsslFold, SequencesFoldOnlyInTheFirstVersion)
{
    essl_symbol *x = variable("x", fl());
    start(ESSL_VERSION_100);
    essl_node *right = ref(x);
    // A constant left operand has no effect, so the right operand node itself replaces the
    // sequence, even though it is not constant.
    EXPECT_EQ(fold(binary(ESSL_OP_COMMA, cf(1), right, fl())), right);
    // The left operand is a plain variable here, and a constant on the right is not enough to drop
    // it.
    essl_node *kept = binary(ESSL_OP_COMMA, ref(x), cf(1), fl());
    EXPECT_EQ(fold(kept), kept);

    start(ESSL_VERSION_300);
    essl_node *later = binary(ESSL_OP_COMMA, cf(1), ref(x), fl());
    EXPECT_EQ(fold(later), later);
}

// A constant condition hands back the chosen operand node itself. All three operands have to be
// constant for that.
TEST_F(EsslFold, Selections)
{
    essl_node *yes = cf(1), *no = cf(2);
    EXPECT_EQ(fold(call(ESSL_NODE_CONDITIONAL, ESSL_OP_CONDITIONAL, fl(), {constant(bo(), {1}), yes, no})), yes);
    essl_node *yes2 = cf(1), *no2 = cf(2);
    // -0.0 has its sign bit set, so its cell is not 0. It still counts as false, so the condition
    // has to be tested as a float and not as a raw word.
    EXPECT_EQ(fold(call(ESSL_NODE_CONDITIONAL, ESSL_OP_CONDITIONAL, fl(), {cf(-0.0), yes2, no2})), no2);
    essl_node *open =
        call(ESSL_NODE_CONDITIONAL, ESSL_OP_CONDITIONAL, fl(), {constant(bo(), {1}), cf(1), ref(variable("x", fl()))});
    // The condition is true and the chosen operand is constant, but the operand not chosen is a
    // variable, which keeps the whole selection.
    EXPECT_EQ(fold(open), open);
}

TEST_F(EsslFold, Constructors)
{
    // A single scalar fills the diagonal and leaves the other cells zero.
    EXPECT_EQ(cells(fold(construct(mat(3, 3), {cf(2)}))), (std::vector<uint64_t>{f(2), 0, 0, 0, f(2), 0, 0, 0, f(2)}));
    // The smaller matrix goes into the top-left corner and the rest comes from the identity
    // matrix: the columns are (1, 2, 0), (3, 4, 0) and (0, 0, 1).
    EXPECT_EQ(cells(fold(construct(mat(3, 3), {constant(mat(2, 2), {f(1), f(2), f(3), f(4)})}))),
              (std::vector<uint64_t>{f(1), f(2), 0, f(3), f(4), 0, 0, 0, f(1)}));
    // A larger matrix into a smaller one keeps its top-left corner.
    EXPECT_EQ(cells(fold(
                  construct(mat(2, 2), {constant(mat(3, 3), {f(1), f(2), f(3), f(4), f(5), f(6), f(7), f(8), f(9)})}))),
              (std::vector<uint64_t>{f(1), f(2), f(4), f(5)}));
    // One scalar is repeated over the whole vector. This holds for a single argument only; two
    // scalars for three components are left alone further down.
    EXPECT_EQ(cells(fold(construct(fl(4), {cf(1)}))), (std::vector<uint64_t>{f(1), f(1), f(1), f(1)}));
    // Arguments are converted to the element type, extra cells dropped.
    EXPECT_EQ(cells(fold(construct(fl(3), {ci(1), constant(bo(), {1}), constant(fl(2), {f(2.5), f(7)})}))),
              (std::vector<uint64_t>{f(1), f(1), f(2.5)}));
    // Conversion to int cuts toward zero in both directions, so -2.7 gives -2 and not -3.
    EXPECT_EQ(cells(fold(construct(in(2), {cf(2.7), cf(-2.7)}))), (std::vector<uint64_t>{i(2), i(-2)}));
    // Conversion from float stops at the mediump limit: 70000.5 becomes 32767. Integer addition in
    // mediump wraps around instead, as the arithmetic test shows.
    EXPECT_EQ(cells(fold(construct(in(1, MEDIUM), {cf(70000.5)}))), std::vector<uint64_t>{i(32767)});
    // Arrays concatenate their elements.
    EXPECT_EQ(cells(fold(construct(array(fl(2), 2), {constant(fl(2), {f(1), f(2)}), constant(fl(2), {f(3), f(4)})}))),
              (std::vector<uint64_t>{f(1), f(2), f(3), f(4)}));
    // Too few cells, or a non-constant argument: left as they are.
    essl_node *short_one = construct(fl(3), {cf(1), cf(2)});
    EXPECT_EQ(fold(short_one), short_one);
    essl_node *open = construct(fl(2), {cf(1), ref(variable("x", fl()))});
    EXPECT_EQ(fold(open), open);
}

// Calls are named by operator number. The cases cover results reduced to one cell, component-wise
// results and results computed from whole vectors, then the calls that have to stay.
TEST_F(EsslFold, BuiltinCalls)
{
    EXPECT_EQ(cells(fold(builtin(122, bo(), {constant(bo(2), {1, 1})}))), std::vector<uint64_t>{1});
    EXPECT_EQ(cells(fold(builtin(121, bo(), {constant(bo(2), {0, 0})}))), std::vector<uint64_t>{0});
    // Component-wise with a scalar argument repeated: clamp(vec2, 0, 1).
    EXPECT_EQ(cells(fold(builtin(100, fl(2), {constant(fl(2), {f(-1), f(0.5)}), cf(0), cf(1)}))),
              (std::vector<uint64_t>{0, f(0.5)}));
    // Both values go down to the next integer: -1.5 to -2 and 1.5 to 1.
    EXPECT_EQ(cells(fold(builtin(94, fl(2), {constant(fl(2), {f(-1.5), f(1.5)})}))),
              (std::vector<uint64_t>{f(-2), f(1)}));
    EXPECT_EQ(cells(fold(builtin(183, fl(), {cf(1)}))), std::vector<uint64_t>{0});
    // mix with a boolean selector takes its third argument's type.
    EXPECT_EQ(
        cells(fold(builtin(101, fl(2),
                           {constant(fl(2), {f(1), f(2)}), constant(fl(2), {f(3), f(4)}), constant(bo(2), {1, 0})}))),
        (std::vector<uint64_t>{f(3), f(2)}));
    // Whole-value built-ins.
    EXPECT_EQ(
        cells(fold(builtin(107, fl(), {constant(fl(3), {f(1), f(2), f(3)}), constant(fl(3), {f(4), f(5), f(6)})}))),
        std::vector<uint64_t>{f(32)});
    essl_type *uint = essl_type_store_get(&store, ESSL_TYPE_INT, 1, ESSL_PRECISION_HIGH, 1);
    // The first component lands in the low 16 bits. -1 scales to -32767, which is 0x8001, and 1
    // scales to 0x7fff.
    EXPECT_EQ(cells(fold(builtin(166, uint, {constant(fl(2), {f(-1), f(1)})}))), std::vector<uint64_t>{0x7fff8001});
    // Before the precision pass a uint result is still zero-extended, so it
    // compares equal to the same value written as a literal.
    essl_type *bare_uint = essl_type_clone(&pool, uint);
    // The type is cloned before its precision is cleared, since the one from the store is shared
    // with other nodes.
    bare_uint->precision = 0;
    // The top bit of the 32-bit result is set, so a sign extension would show up as ones in the
    // upper half of the cell.
    EXPECT_EQ(cells(fold(builtin(197, bare_uint, {constant(uint, {1})}))), std::vector<uint64_t>{0x80000000u});
    EXPECT_EQ(cells(fold(builtin(195, in(), {ci(-1), ci(4), ci(4)}))), std::vector<uint64_t>{i(-1)});
    // The expected word is infinity in the 64-bit float format.
    EXPECT_EQ(cells(fold(builtin(202, fl(), {cf(1), ci(200)}))), std::vector<uint64_t>{0x7ff0000000000000ull});

    // Calls without a folding rule stay, as do calls with the wrong number
    // of arguments and calls with a non-constant argument.
    essl_node *less = builtin(114, bo(2), {constant(fl(2), {f(1), f(1)}), constant(fl(2), {f(2), f(2)})});
    EXPECT_EQ(fold(less), less);
    essl_node *fma = builtin(231, fl(), {cf(1), cf(2), cf(3)});
    EXPECT_EQ(fold(fma), fma);
    essl_node *wrong = builtin(84, fl(), {cf(2)});
    EXPECT_EQ(fold(wrong), wrong);
    essl_node *open = builtin(89, fl(), {ref(variable("x", fl()))});
    EXPECT_EQ(fold(open), open);
}

TEST_F(EsslFold, WholeValueComparisons)
{
    essl_type *s = structure("S", nullptr, {fl(), in()});
    essl_type *pairs = array(s, 2);
    // Builds the pair array afresh on each call, with only the last int varying. Two calls never
    // share nodes, so equality has to come from the values.
    auto make = [&](int64_t last) {
        return construct(pairs, {construct_struct(s, {cf(1), ci(1)}), construct_struct(s, {cf(2), ci(last)})});
    };
    EXPECT_EQ(cells(fold(binary(ESSL_OP_ALL_EQUAL_ARRAY, make(2), make(2), bo()))), std::vector<uint64_t>{1});
    EXPECT_EQ(cells(fold(binary(ESSL_OP_ALL_EQUAL_ARRAY, make(2), make(3), bo()))), std::vector<uint64_t>{0});
    EXPECT_EQ(cells(fold(binary(ESSL_OP_ALL_NOT_EQUAL_ARRAY, make(2), make(3), bo()))), std::vector<uint64_t>{1});
    // Called without folding first, so the comparison has to walk the constructor trees itself. It
    // returns whether the given operator holds, so with a not-equal operator true means that the
    // values differ.
    EXPECT_TRUE(essl_compare_constants(&folder, make(5), make(5), pairs, ESSL_OP_ALL_EQUAL_ARRAY));

    // A constructor against the same value held as one constant.
    essl_node *flat = constant(pairs, {f(1), i(1), f(2), i(2)});
    EXPECT_TRUE(essl_compare_constants(&folder, make(2), flat, pairs, ESSL_OP_ALL_EQUAL_ARRAY));
    // The flat constant may stand on either side. The last ints are 2 and 3, so the not-equal
    // operator holds.
    EXPECT_TRUE(essl_compare_constants(&folder, flat, make(3), pairs, ESSL_OP_ALL_NOT_EQUAL_ARRAY));

    // Structures member by member; -0.0 equals 0.0 in a float member.
    essl_node *a = construct_struct(s, {cf(0.0), ci(7)});
    // 0.0 and -0.0 have different cells, so float members must be compared as numbers and not word
    // by word.
    essl_node *b = construct_struct(s, {cf(-0.0), ci(7)});
    EXPECT_EQ(cells(fold(binary(ESSL_OP_ALL_EQUAL_STRUCT, a, b, bo()))), std::vector<uint64_t>{1});

    // Vectors and matrices compare in one step.
    EXPECT_EQ(cells(fold(
                  binary(ESSL_OP_ALL_EQUAL_FLOAT, constant(fl(2), {f(1), f(2)}), constant(fl(2), {f(1), f(2)}), bo()))),
              std::vector<uint64_t>{1});
    EXPECT_EQ(cells(fold(binary(ESSL_OP_ALL_NOT_EQUAL_INT, constant(in(2), {1, 2}), constant(in(2), {1, 2}), bo()))),
              std::vector<uint64_t>{0});

    // Trees that do not have the type's shape are not compared.
    essl_node *short_one = construct(pairs, {construct_struct(s, {cf(1), ci(1)})});
    essl_node *mismatch = binary(ESSL_OP_ALL_EQUAL_ARRAY, short_one, make(2), bo());
    // One structure is given where the type has two. The comparison stays in the tree instead of
    // folding to "not equal".
    EXPECT_EQ(fold(mismatch), mismatch);
}

TEST_F(EsslFold, TextureArgumentsMustBeConstant)
{
    essl_node *sampler = ref(variable("s", fl()));
    essl_node *p = ref(variable("p", fl(2)));
    essl_node *i_var = ref(variable("i", in()));
    // One variable component is enough to keep the constructor from folding, so the whole offset
    // counts as not constant.
    essl_node *offset = construct(in(2), {i_var, ci(0)});
    offset->source_offset = 5;
    essl_node *node = call(ESSL_NODE_BUILTIN_CALL_CLASS4, 141, fl(4), {sampler, p, offset});
    // A broken argument rule is reported, but the node still comes back. Null is kept for running
    // out of memory.
    EXPECT_EQ(fold(node), node);
    EXPECT_EQ(_essl_error_get_error_count(&log), 1u);
    // Arguments are counted from one and include the sampler, so the offset in children[2] is #3.
    EXPECT_NE(text().find("S0012: Texture operation argument #3 must be a constant expression\n"), std::string::npos)
        << text();

    // A constant offset passes, and the offset's value has no range here.
    start(ESSL_VERSION_310);
    essl_node *fine =
        call(ESSL_NODE_BUILTIN_CALL_CLASS4, 141, fl(4), {sampler, p, construct(in(2), {ci(-100), ci(100)})});
    EXPECT_EQ(fold(fine), fine);
    EXPECT_EQ(_essl_error_get_error_count(&log), 0u) << text();
}

TEST_F(EsslFold, TextureGatherComponentsAndOffsets)
{
    essl_node *s = ref(variable("s", fl()));
    essl_node *p = ref(variable("p", fl(2)));
    // The three lambdas make a new node for each table entry, while s and p are shared by all
    // cases.
    auto var_offset = [&] { return ref(variable("o", in(2))); };
    auto const_offset = [&] { return constant(in(2), {i(1), i(1)}); };
    auto var_offsets = [&] { return ref(variable("os", array(in(2), 4))); };
    const std::string constant_message = "Texture operation argument #%d must be a constant expression\n";
    const std::string range_message = "Texture operation argument #%d must be between 0 and 3\n";
    // The template is taken by value, so filling in the number leaves the shared text unchanged.
    auto message = [](std::string format, int n) { return format.replace(format.find("%d"), 2, std::to_string(n)); };
    struct Case {
        const char *what;
        uint32_t version;
        bool gpu_shader5;
        uint32_t op;
        std::vector<essl_node *> args;
        std::string expected; // empty: no message
    };
    // The type of the third argument decides how a gather is read. An int is the component and
    // must be a constant from 0 to 3. A float is the shadow reference, which is not checked and
    // moves a following offset to #4. Operator 208 accepts a variable offset with gpu_shader5 or
    // in 3.20, while 232 wants constant offsets even with the extension enabled.
    const Case cases[] = {
        {"gather component 4", ESSL_VERSION_310, false, 207, {s, p, ci(4)}, message(range_message, 3)},
        {"gather component -1", ESSL_VERSION_310, false, 207, {s, p, ci(-1)}, message(range_message, 3)},
        {"gather component 3", ESSL_VERSION_310, false, 207, {s, p, ci(3)}, ""},
        {"gather component not constant",
         ESSL_VERSION_310,
         false,
         207,
         {s, p, ref(variable("c", in()))},
         message(constant_message, 3)},
        {"shadow gather takes a float reference", ESSL_VERSION_310, false, 207, {s, p, ref(variable("r", fl()))}, ""},
        {"gather offset not constant",
         ESSL_VERSION_310,
         false,
         208,
         {s, p, var_offset()},
         message(constant_message, 3)},
        {"gather offset with gpu_shader5", ESSL_VERSION_310, true, 208, {s, p, var_offset()}, ""},
        {"gather offset in 3.20", ESSL_VERSION_320, false, 208, {s, p, var_offset()}, ""},
        {"gather offset and component", ESSL_VERSION_310, false, 208, {s, p, const_offset(), ci(2)}, ""},
        {"gather offset, component 5",
         ESSL_VERSION_310,
         true,
         208,
         {s, p, var_offset(), ci(5)},
         message(range_message, 4)},
        {"shadow gather offset not constant",
         ESSL_VERSION_310,
         false,
         208,
         {s, p, cf(0.5), var_offset()},
         message(constant_message, 4)},
        {"gather offsets not constant",
         ESSL_VERSION_310,
         true,
         232,
         {s, p, var_offsets()},
         message(constant_message, 3)},
        {"gather offsets, component 9",
         ESSL_VERSION_310,
         false,
         232,
         {s, p, constant(array(in(2), 4), {0, 0, 0, 0, 0, 0, 0, 0}), ci(9)},
         message(range_message, 4)},
        {"shadow gather offsets not constant",
         ESSL_VERSION_310,
         false,
         232,
         {s, p, cf(0.5), var_offsets()},
         message(constant_message, 4)},
        {"lod offset", ESSL_VERSION_310, false, 145, {s, p, cf(0), var_offset()}, message(constant_message, 4)},
        {"grad offset", ESSL_VERSION_310, false, 149, {s, p, p, p, var_offset()}, message(constant_message, 5)},
    };
    for (const Case &c : cases) {
        // Each case starts anew, so neither the error count nor an enabled extension carries over.
        // The extension is switched on after this call because it is recorded in the state that
        // start() sets up.
        start(c.version);
        if (c.gpu_shader5)
            state->behaviours[ESSL_EXT_OES_GPU_SHADER5] = ESSL_BEHAVIOUR_ENABLED;
        // call() takes an initializer list, which cannot be made from the table's vector, so the
        // node is put together by hand.
        essl_node *node = essl_node_new(&pool, ESSL_NODE_BUILTIN_CALL_CLASS4, static_cast<uint32_t>(c.args.size()));
        node->op.number = c.op;
        node->type = fl(4);
        for (size_t k = 0; k < c.args.size(); k++)
            node->children[k] = c.args[k];
        // The node is folded directly and not through fold(), which leaves the arguments shared
        // between the cases as they are.
        EXPECT_EQ(essl_fold_expression(&folder, node, nullptr), node) << c.what;
        if (c.expected.empty()) {
            EXPECT_EQ(_essl_error_get_error_count(&log), 0u) << c.what << ": " << text();
        } else {
            EXPECT_EQ(_essl_error_get_error_count(&log), 1u) << c.what << ": " << text();
            EXPECT_NE(text().find("S0012: " + c.expected), std::string::npos) << c.what << ": " << text();
        }
    }
}

TEST_F(EsslFold, RunningOutOfMemoryIsReported)
{
    // 2^18 cells of 8 bytes make 2 MiB for the result, so folding the sum has to request new
    // memory.
    const uint32_t n = 1u << 18;
    essl_node *left = essl_node_new_constant(&pool, n);
    essl_node *right = essl_node_new_constant(&pool, n);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    left->type = right->type = array(fl(), n);
    essl_node *sum = binary(ESSL_OP_ADD, left, right, left->type);
    // Set only after both operands and the sum exist, so that the failure hits the folder and not
    // the building of the tree.
    ccomp_test::alloc_log().fail_after = 0;
    // Null tells a failed allocation apart from an expression that merely stays, which would
    // return sum itself.
    EXPECT_EQ(essl_fold_expression(&folder, sum, nullptr), nullptr);
    EXPECT_NE(log.out_of_memory, 0u);
}

} // namespace
