// Random integer expressions compiled into byte code in the shapes the
// compiler emits, run with and without the optimiser, against a plain tree
// evaluator: value, error message and position, and the state afterwards
// must agree.
#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "byte_code_fixture.h"
#include "foundation/exceptions.h"
#include "model/program.h"
#include "model/registries.h"
#include "model/variable_table.h"
#include "model_test_state.h"

namespace
{
    using P = Program;

    // Table positions 0 to 3: scalars; 4 to 7: an array with indices 1 to 4;
    // 8: a named constant.
    constexpr int32_t arrayBase = 4;
    // The program sees array indices 1 to 4 and the table sees positions 4 to 7, so element i
    // lives at arrayBase + i - arrayLower: index 3 is position 4 + 3 - 1 = 6.
    constexpr int32_t arrayLower = 1;
    constexpr int32_t arrayLength = 4;
    constexpr int32_t namedConstant = 8;
    constexpr int32_t namedValue = 3;
    // Counts the assignable entries, which is also the length of the bounds tables and of the
    // value vectors. The named constant sits at position 8, just past them, so it must be read
    // without indexing those arrays.
    constexpr int32_t entries = 8;
    // The narrow ranges let random assignments fail, while entry 3 takes the full 32-bit range, so
    // wrapped results can be stored and read back. The four array elements share one range.
    const int32_t lowers[entries] = {0, -10, -100, INT_MIN, -5, -5, -5, -5};
    const int32_t uppers[entries] = {7, 10, 100, INT_MAX, 5, 5, 5, 5};

    // A kind yields either a table position or a plain word. isNode(), the emitter and the
    // evaluator each hold that split, so a new kind has to be added to them together.
    enum Kind
    {
        CONST, VAR, NAMED, ELEM, BINARY, NEG, NOT, AND, OR, COND, ASSIGN, COMPOUND, PREINC, POSTINC, COMMA
    };

    // The opcode table in Emitter::binary() is indexed by these values and must keep their order.
    // B_COUNT is both the length of that table and the bound of the random choice, so it has to
    // stay last.
    enum BinaryOperator
    {
        B_PLUS, B_MINUS, B_MULT, B_DIV, B_MOD, B_BAND, B_BOR, B_BXOR, B_LSH, B_RSH, B_MIN, B_MAX,
        B_LT, B_LE, B_EQ, B_NE, B_GE, B_GT, B_COUNT
    };

    // Compound assignments: += -= then the ones that load, compute and store.
    enum CompoundOperator
    {
        C_ADD, C_SUB, C_MUL, C_DIV, C_MOD, C_AND, C_OR, C_XOR, C_LSH, C_RSH, C_COUNT
    };

    // One expression node, owning its operands. Ids are unique within a tree and start at 1; the
    // id gives the code position of the node's instructions and the place stored in a Failure,
    // which is how both sides say where an error arose.
    struct Node
    {
        Kind kind;
        int32_t value = 0;  // constant, variable, operator, or the step of an increment
        uint32_t id = 0;
        std::vector<std::unique_ptr<Node>> kids;

        VOSK::position_t position() const { return positionOf(id); }
    };

    using NodePtr = std::unique_ptr<Node>;

    // Values at the edges of the arithmetic: shift counts around 32, 0 and -1 as divisors, and
    // both ends of the 32-bit range, where sums, products and negations wrap.
    const int32_t specialConstants[] = {0, 1, -1, 2, 3, 4, 5, 31, 32, 33, -32, INT_MIN, INT_MAX, -7};

    class Generator
    {
    public:
        explicit Generator(uint32_t seed) : random(seed) {}

        NodePtr expression(int depth)
        {
            // A depth of zero or less ends the recursion. Above that, one call in five still stops
            // early, so trees of equal depth differ in shape. The recursive calls pass a smaller
            // depth, which bounds the tree.
            if (depth <= 0 || pick(5) == 0)
            {
                return leaf(depth);
            }
            switch (pick(14))
            {
            // Three of the fourteen numbers lead here, giving binary operators more weight than
            // the other forms.
            case 0: case 1: case 2:
                return make(BINARY, static_cast<int32_t>(pick(B_COUNT)), expression(depth - 1), expression(depth - 1));
            case 3: return make(NEG, 0, expression(depth - 1));
            case 4: return make(NOT, 0, expression(depth - 1));
            case 5: return make(AND, 0, expression(depth - 1), expression(depth - 1));
            case 6: return make(OR, 0, expression(depth - 1), expression(depth - 1));
            case 7: return make(COND, 0, expression(depth - 1), expression(depth - 1), expression(depth - 1));
            // The first operand comes from target(), not expression(), because the emitter and the
            // evaluator take its word as a table position without checking that it is one.
            case 8: return make(ASSIGN, 0, target(depth - 1), expression(depth - 1));
            case 9:
                return make(COMPOUND, static_cast<int32_t>(pick(C_COUNT)), target(depth - 1), expression(depth - 1));
            case 10: return make(PREINC, pick(2) == 0 ? 1 : -1, target(depth - 1));
            case 11: return make(POSTINC, pick(2) == 0 ? 1 : -1, target(depth - 1));
            case 12: return make(COMMA, 0, expression(depth - 1), expression(depth - 1));
            // The index is an arbitrary expression here, so it may have side effects or lie far
            // outside 1 to 4.
            default: return make(ELEM, 0, expression(depth - 1));
            }
        }

        int32_t constant()
        {
            if (pick(2) == 0)
            {
                return specialConstants[pick(sizeof(specialConstants) / sizeof(specialConstants[0]))];
            }
            // The other half of the constants is uniform over -10 to 10: pick(21) gives 0 to 20.
            return static_cast<int32_t>(pick(21)) - 10;
        }

        // Both ends of the distribution are inclusive, so the result lies in 0 to n - 1. n must be
        // at least 1: for 0 the upper end would wrap to the largest unsigned value.
        uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); }

    private:
        NodePtr leaf(int depth)
        {
            switch (pick(6))
            {
            case 0: case 1: return make(CONST, constant());
            case 2: case 3: return make(VAR, static_cast<int32_t>(pick(4)));
            case 4: return make(NAMED, 0);
            default:
                // An element with a constant index, inside or just outside.
                return make(ELEM, 0, make(CONST, static_cast<int32_t>(pick(arrayLength + 2))));
            }
            (void)depth;
        }

        NodePtr target(int depth)
        {
            // Builds a variable or an array element, the two forms that can be assigned. The named
            // constant is left out, since the evaluator has no bounds and no slot for it.
            if (pick(2) == 0)
            {
                return make(VAR, static_cast<int32_t>(pick(4)));
            }
            return make(ELEM, 0, depth > 0 ? expression(depth - 1) : leaf(0));
        }

        NodePtr make(Kind kind, int32_t value, NodePtr a = nullptr, NodePtr b = nullptr, NodePtr c = nullptr)
        {
            NodePtr node(new Node());
            node->kind = kind;
            node->value = value;
            // The operands are arguments of this call and so already have their ids. A parent's id
            // is therefore larger than those of its descendants.
            node->id = next++;
            // The loop goes over pointers because the owning pointers cannot be copied into a
            // list. Null operands are skipped, so kids holds the given ones in order from index 0.
            for (NodePtr* kid : {&a, &b, &c})
            {
                if (*kid)
                {
                    node->kids.push_back(std::move(*kid));
                }
            }
            return node;
        }

        std::mt19937 random;
        uint32_t next = 1;
    };

    // Tells whether a node's code leaves a table position instead of a value. It must agree with
    // what Emitter::code() returns. A conditional leaves a position only if both branches do, and
    // a comma follows its right operand; POSTINC is a value, as it yields the old number.
    bool isNode(const Node& node)
    {
        switch (node.kind)
        {
        case VAR: case NAMED: case ELEM: case ASSIGN: case COMPOUND: case PREINC:
            return true;
        case COND:
            return isNode(*node.kids[1]) && isNode(*node.kids[2]);
        case COMMA:
            return isNode(*node.kids[1]);
        default:
            return false;
        }
    }

    // --- the emitter: the compiler's code shapes ----------------------------

    class Emitter
    {
    public:
        explicit Emitter(Program& program) : program(program) {}

        /** Emits the code of node; true when it left an address. */
        bool code(const Node& node)
        {
            const VOSK::position_t at = node.position();
            // Whatever the case, the code emitted for a node leaves exactly one word on the stack.
            // The return value tells the caller whether that word still has to be loaded.
            switch (node.kind)
            {
            case CONST:
                program.emit(at, P::PUSH, node.value);
                return false;
            case VAR:
                program.emit(at, P::PUSH, node.value);
                return true;
            case NAMED:
                program.emit(at, P::PUSH, namedConstant);
                return true;
            case ELEM:
                // With index 3 the stack goes 4; 4 3; 4 3 -1; 4 2, and ARRAY checks 0 <= 2 < 4 and
                // leaves position 6. The check carries this node's position, so a bad index is
                // reported here and not at the index expression.
                program.emit(at, P::PUSH, arrayBase);
                value(*node.kids[0]);
                program.emit(at, P::PUSH, -arrayLower);
                program.emit(at, P::PLUS);
                program.emit(at, P::ARRAY, arrayLength, 1);
                return true;
            case BINARY:
                binary(node, at);
                return false;
            case NEG:
                value(*node.kids[0]);
                program.emit(at, P::UMINUS);
                return false;
            case NOT:
                value(*node.kids[0]);
                program.emit(at, P::NOT);
                return false;
            case AND:
            {
                // The jump consumes the copy, so a zero left side stays as the result and the
                // right side is skipped. Otherwise AND turns both words into 0 or 1: 2 && -3 gives
                // 1.
                value(*node.kids[0]);
                program.emit(at, P::COPY);
                const int32_t jump = program.getAddress();
                program.emit(at, P::JMPZ, 0);
                value(*node.kids[1]);
                program.emit(at, P::AND);
                // The target is unknown until the right side has been emitted, so the jump is
                // written with 0 and its operand word, one past the opcode, is patched afterwards.
                program.patch(static_cast<uint32_t>(jump) + 1, program.getAddress());
                return false;
            }
            case OR:
            {
                // Computes a || b as !(!a && !b). For a = 5 the first NOT gives 0 and the jump
                // lands on the last NOT, giving 1 without running b. For a = b = 0 the words are 1
                // and 1, AND gives 1 and the last NOT gives 0.
                value(*node.kids[0]);
                program.emit(at, P::NOT);
                program.emit(at, P::COPY);
                const int32_t jump = program.getAddress();
                program.emit(at, P::JMPZ, 0);
                value(*node.kids[1]);
                program.emit(at, P::NOT);
                program.emit(at, P::AND);
                // The address is taken before the last NOT is emitted, because both paths still
                // have to pass through it.
                program.patch(static_cast<uint32_t>(jump) + 1, program.getAddress());
                program.emit(at, P::NOT);
                return false;
            }
            case COND:
                return conditional(node, at);
            case ASSIGN:
                // The position is computed before the right side, so a bad index on the left fails
                // first. STORE keeps the position on the stack, which is why the result is an
                // address.
                code(*node.kids[0]);
                value(*node.kids[1]);
                program.emit(at, P::STORE);
                return true;
            case COMPOUND:
                compound(node, at);
                return true;
            case PREINC:
                code(*node.kids[0]);
                program.emit(at, P::COPY);
                program.emit(at, P::LOAD);
                program.emit(at, P::PUSH, node.value);
                program.emit(at, P::PLUS);
                program.emit(at, P::STORE);
                return true;
            case POSTINC:
                // For position 0 holding 5 and step 1 the stack goes 0; 0 0; 0 5; after SWAP 5 0;
                // then 5 0 0; 5 0 5; 5 0 5 1; 5 0 6. STORE leaves 5 0 and POP leaves the old value
                // 5.
                code(*node.kids[0]);
                program.emit(at, P::COPY);
                program.emit(at, P::LOAD);
                program.emit(at, P::SWAP);
                program.emit(at, P::COPY);
                program.emit(at, P::LOAD);
                program.emit(at, P::PUSH, node.value);
                program.emit(at, P::PLUS);
                program.emit(at, P::STORE);
                program.emit(at, P::POP);
                return false;
            case COMMA:
                // The left side needs no load: its single word is dropped, whether it is a
                // position or a value.
                code(*node.kids[0]);
                program.emit(at, P::POP);
                return code(*node.kids[1]);
            }
            return false;
        }

        void value(const Node& node)
        {
            if (code(node))
            {
                // The load carries the position of the node being read, not that of its parent.
                // collectLoaders() depends on this.
                program.emit(node.position(), P::LOADN, 1);
            }
        }

    private:
        void binary(const Node& node, const VOSK::position_t& at)
        {
            // Indexed by BinaryOperator. Subtraction is PLUS after negating the right side, and
            // the missing comparisons are negations: a >= b is !(a < b), a > b is !(a <= b). For 4
            // >= 4, LT gives 0 and NOT gives 1.
            static const int32_t opcodes[B_COUNT] = {P::PLUS, P::PLUS, P::MULT, P::DIV, P::MOD, P::BAND, P::BOR,
                                                     P::BXOR, P::BLSH, P::BRSH, P::MIN, P::MAX, P::LT, P::LE,
                                                     P::EQ, P::EQ, P::LT, P::LE};
            value(*node.kids[0]);
            value(*node.kids[1]);
            if (node.value == B_MINUS)
            {
                program.emit(at, P::UMINUS);
            }
            program.emit(at, opcodes[node.value]);
            if (node.value == B_NE || node.value == B_GE || node.value == B_GT)
            {
                program.emit(at, P::NOT);
            }
        }

        bool conditional(const Node& node, const VOSK::position_t& at)
        {
            value(*node.kids[0]);
            const int32_t jump = program.getAddress();
            program.emit(at, P::JMPZ, 0);
            const bool left = code(*node.kids[1]);
            // Whether the first branch needs a load depends on the second, which has not been
            // emitted yet. Three words are kept free, enough for LOAD plus a jump with its
            // operand, and filled in below.
            const uint32_t reserved = static_cast<uint32_t>(program.reserve(at, 3));
            program.patch(static_cast<uint32_t>(jump) + 1, program.getAddress());
            const bool right = code(*node.kids[2]);
            if (left && !right)
            {
                // Only the first branch left a position, so it loads its word before jumping past
                // the second branch. Both paths then end with a value.
                program.patch(reserved, P::LOAD);
                program.patch(reserved + 1, P::JMP);
                program.patch(reserved + 2, program.getAddress());
                return false;
            }
            if (!left && right)
            {
                // This load has to be emitted before the end address is read below; otherwise the
                // first branch would jump onto it and treat its value as a position.
                program.emit(at, P::LOAD);
            }
            program.patch(reserved, P::JMP);
            program.patch(reserved + 1, program.getAddress());
            // Without a load the jump needs two of the three words, and the spare one is filled
            // with NOP.
            program.patch(reserved + 2, P::NOP);
            return left && right;
        }

        void compound(const Node& node, const VOSK::position_t& at)
        {
            static const int32_t opcodes[C_COUNT] = {0, 0, P::MULT, P::DIV, P::MOD, P::BAND, P::BOR, P::BXOR,
                                                     P::BLSH, P::BRSH};
            code(*node.kids[0]);
            // INCREMENT reads the old value after the right side has run, while the other
            // operators load it before. With x = 1, x += (x = 3) gives 6, but x *= (x = 3) gives
            // 3. The evaluator keeps the same order.
            if (node.value == C_ADD || node.value == C_SUB)
            {
                value(*node.kids[1]);
                if (node.value == C_SUB)
                {
                    program.emit(at, P::UMINUS);
                }
                program.emit(at, P::INCREMENT);
                return;
            }
            program.emit(at, P::COPY);
            program.emit(at, P::LOAD);
            value(*node.kids[1]);
            program.emit(at, opcodes[node.value]);
            program.emit(at, P::STORE);
        }

        Program& program;
    };

    // --- the plain tree evaluator -------------------------------------------

    struct Failure
    {
        std::string message;
        uint32_t at;
    };

    // The arithmetic goes through unsigned, where overflow is defined to wrap; signed overflow
    // would be undefined. INT_MAX + 1 becomes INT_MIN, and negating INT_MIN gives INT_MIN again.
    int32_t wrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
    int32_t wrapMul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
    int32_t wrapNeg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

    // Computes the expected result straight from the tree. It writes into the caller's vector, so
    // assignments made before a Failure is thrown stay visible there, just as they stay in the
    // state of an interrupted run.
    class Evaluator
    {
    public:
        explicit Evaluator(std::vector<int32_t>& values) : values(values) {}

        // If address is set, word is a table position that value() still has to read; otherwise
        // word is the value itself.
        struct Result
        {
            bool address;
            int32_t word;
        };

        Result code(const Node& node)
        {
            switch (node.kind)
            {
            case CONST: return {false, node.value};
            case VAR: return {true, node.value};
            case NAMED: return {true, namedConstant};
            case ELEM:
            {
                // The subtraction wraps like PLUS does: index INT_MIN becomes INT_MAX, which the
                // range test refuses as well.
                const int32_t index = wrapAdd(value(*node.kids[0]), -arrayLower);
                if (index < 0 || index >= arrayLength)
                {
                    throw Failure{"Index out of range", node.id};
                }
                return {true, arrayBase + index};
            }
            case BINARY:
            {
                const int32_t a = value(*node.kids[0]);
                const int32_t b = value(*node.kids[1]);
                return {false, binary(node.value, a, b, node.id)};
            }
            case NEG: return {false, wrapNeg(value(*node.kids[0]))};
            case NOT: return {false, value(*node.kids[0]) == 0};
            case AND:
            {
                const int32_t a = value(*node.kids[0]);
                return {false, a == 0 ? 0 : value(*node.kids[1]) != 0};
            }
            case OR:
            {
                const int32_t a = value(*node.kids[0]);
                return {false, a != 0 ? 1 : value(*node.kids[1]) != 0};
            }
            case COND:
            {
                const bool both = isNode(*node.kids[1]) && isNode(*node.kids[2]);
                // Just the chosen branch is evaluated, so the side effects and errors of the other
                // one must not appear.
                const Node& branch = value(*node.kids[0]) != 0 ? *node.kids[1] : *node.kids[2];
                return both ? code(branch) : Result{false, value(branch)};
            }
            case ASSIGN:
            {
                // The position is fixed before the right side runs, matching the order of the
                // emitted code.
                const int32_t p = code(*node.kids[0]).word;
                store(p, value(*node.kids[1]), node.id);
                return {true, p};
            }
            case COMPOUND:
            {
                const int32_t p = code(*node.kids[0]).word;
                if (node.value == C_ADD || node.value == C_SUB)
                {
                    int32_t d = value(*node.kids[1]);
                    d = node.value == C_SUB ? wrapNeg(d) : d;
                    store(p, wrapAdd(read(p), d), node.id);
                    return {true, p};
                }
                static const int32_t operators[C_COUNT] = {0, 0, B_MULT, B_DIV, B_MOD, B_BAND, B_BOR, B_BXOR,
                                                           B_LSH, B_RSH};
                // The old value is read before the right side can change it, unlike in the branch
                // above for += and -=.
                const int32_t old = read(p);
                const int32_t e = value(*node.kids[1]);
                store(p, binary(operators[node.value], old, e, node.id), node.id);
                return {true, p};
            }
            case PREINC:
            {
                const int32_t p = code(*node.kids[0]).word;
                store(p, wrapAdd(read(p), node.value), node.id);
                return {true, p};
            }
            case POSTINC:
            {
                const int32_t p = code(*node.kids[0]).word;
                const int32_t old = read(p);
                store(p, wrapAdd(old, node.value), node.id);
                return {false, old};
            }
            case COMMA:
                code(*node.kids[0]);
                return code(*node.kids[1]);
            }
            return {false, 0};
        }

        int32_t value(const Node& node)
        {
            const Result result = code(node);
            return result.address ? read(result.word) : result.word;
        }

    private:
        // The named constant has no slot in values, whose last index is 7, so its position must be
        // caught before indexing.
        int32_t read(int32_t p) const { return p == namedConstant ? namedValue : values[static_cast<size_t>(p)]; }

        void store(int32_t p, int32_t v, uint32_t at)
        {
            // The range is tested before writing, so a refused assignment leaves the old value in
            // place.
            if (v < lowers[p] || v > uppers[p])
            {
                throw Failure{"Assignment is out of range", at};
            }
            values[static_cast<size_t>(p)] = v;
        }

        static int32_t binary(int32_t op, int32_t a, int32_t b, uint32_t at)
        {
            switch (op)
            {
            case B_PLUS: return wrapAdd(a, b);
            case B_MINUS: return wrapAdd(a, wrapNeg(b));
            case B_MULT: return wrapMul(a, b);
            case B_DIV:
            case B_MOD:
                if (b == 0)
                {
                    throw Failure{"Division by zero", at};
                }
                // INT_MIN / -1 overflows in C++, so -1 is handled apart: the quotient is the
                // wrapped negation and the remainder is 0.
                if (b == -1)
                {
                    return op == B_DIV ? wrapNeg(a) : 0;
                }
                return op == B_DIV ? a / b : a % b;
            case B_BAND: return a & b;
            case B_BOR: return a | b;
            case B_BXOR: return a ^ b;
            case B_LSH:
                if (b < 0)
                {
                    throw Failure{"Left shift count is negative", at};
                }
                // Counts work modulo 32, so 33 shifts by 1. The negative counts were refused
                // above, which keeps b % 32 in 0 to 31.
                return static_cast<int32_t>(static_cast<uint32_t>(a) << (b % 32));
            case B_RSH:
            {
                if (b < 0)
                {
                    throw Failure{"Right shift count is negative", at};
                }
                // Floor division by a power of two is the arithmetic shift.
                const int64_t divisor = int64_t(1) << (b % 32);
                // C++ division truncates toward zero, so negative numbers are rounded up in
                // magnitude first. For -7 >> 1 the divisor is 2 and -((7 + 2 - 1) / 2) is -4. With
                // 64 bits, -INT_MIN and 1 << 31 both fit.
                const int64_t q = a >= 0 ? a / divisor : -((-int64_t(a) + divisor - 1) / divisor);
                return static_cast<int32_t>(q);
            }
            case B_MIN: return a < b ? a : b;
            case B_MAX: return a > b ? a : b;
            case B_LT: return a < b;
            case B_LE: return a <= b;
            case B_EQ: return a == b;
            case B_NE: return a != b;
            case B_GE: return a >= b;
            default: return a > b;  // B_GT
            }
        }

        std::vector<int32_t>& values;
    };

    // The result of one run, expected or actual. An empty error means that value counts; otherwise
    // at holds the id of the node blamed. values is the state afterwards in either case.
    struct Outcome
    {
        int32_t value = 0;
        std::string error;
        uint32_t at = 0;
        std::vector<int32_t> values;
    };

    // Nodes whose value is read by a load emitted at their own position.
    void collectLoaders(const Node& node, std::vector<uint32_t>& out)
    {
        // Nested nodes are collected too, so the list may hold more than the node whose load was
        // merged with the store.
        if (isNode(node))
        {
            out.push_back(node.id);
        }
        for (const NodePtr& kid : node.kids)
        {
            collectLoaders(*kid, out);
        }
    }

    // Searches depth first for any kind of node with this id; the caller tests for ASSIGN. The
    // pointer returned points into the tree and lasts no longer than it.
    const Node* findAssignment(const Node& node, uint32_t id)
    {
        if (node.id == id)
        {
            return &node;
        }
        for (const NodePtr& kid : node.kids)
        {
            if (const Node* found = findAssignment(*kid, id))
            {
                return found;
            }
        }
        return nullptr;
    }

    std::string describe(const Program& program)
    {
        std::ostringstream out;
        out << program;
        return out.str();
    }
}

TEST(InterpreterRandom, AgreesWithATreeEvaluatorWithAndWithoutTheOptimiser)
{
#ifdef NDEBUG
    const int rounds = 10000;
#else
    const int rounds = 2000;
#endif
    resetRegistries(1);
    for (int32_t k = 0; k < entries; ++k)
    {
        integerVariables().addVariable("v" + std::to_string(k), lowers[k], uppers[k], 0);
    }
    base::Pointer<VariableTable> table = new VariableTable();
    for (int32_t k = 0; k < entries; ++k)
    {
        table->addRegular(k);
    }
    // Added after the eight regular entries, so that it lands at position 8, the value of
    // namedConstant.
    table->addConstant(namedValue);

    int errors = 0;
    int folded = 0;
    for (int round = 0; round < rounds; ++round)
    {
        // The seed depends only on the round number, so a failure can be repeated from the seed in
        // its message; round 2 uses 15839.
        const uint32_t seed = 7919u * static_cast<uint32_t>(round) + 1;
        Generator generator(seed);
        NodePtr tree = generator.expression(1 + static_cast<int>(generator.pick(5)));
        std::vector<int32_t> initial(entries);
        for (int32_t k = 0; k < entries; ++k)
        {
            // Taken in 64 bits because INT_MAX - INT_MIN does not fit in 32. Starting values lie
            // at most 20 above the lower bound: 0 to 7 for entry 0, -100 to -80 for entry 2.
            const int64_t span = int64_t(uppers[k]) - lowers[k];
            initial[static_cast<size_t>(k)] =
                static_cast<int32_t>(lowers[k] + int64_t(generator.pick(static_cast<uint32_t>(std::min<int64_t>(span, 20)) + 1)));
        }

        Outcome expected;
        expected.values = initial;
        try
        {
            Evaluator evaluator(expected.values);
            expected.value = evaluator.value(*tree);
        }
        catch (const Failure& failure)
        {
            expected.error = failure.message;
            expected.at = failure.at;
            ++errors;
        }

        uint32_t sizes[2] = {0, 0};
        for (bool optimise : {false, true})
        {
            base::Pointer<Program> program = new Program(table.getPointer(), optimise);
            program->emit(positionOf(0), P::NOP);  // code starts away from address 0
            const int32_t start = program->getAddress();
            // Uses value() and not code(), so the program ends with a value on the stack even if
            // the tree denotes a variable.
            Emitter(*program).value(*tree);
            program->emit(tree->position(), P::HALT);
            sizes[optimise] = program->size();

            Outcome actual;
            TestState state(entries, 0, 0);
            state.integers = initial;
            try
            {
                const int32_t top = program->execute(&state, start);
                // Stack indices start at 1, so 1 means that exactly the result is left and no
                // branch or operator leaked a word.
                EXPECT_EQ(top, 1) << "seed " << seed;
                actual.value = program->getStack()[top];
            }
            catch (const CannotEvaluateExpression& error)
            {
                actual.error = error.what();
                actual.at = error.getPosition().first;
            }
            actual.values = state.integers;

            const std::string context = "seed " + std::to_string(seed) + (optimise ? " optimised\n" : "\n")
                                      + describe(*program);
            EXPECT_EQ(actual.error, expected.error) << context;
            EXPECT_EQ(actual.values, expected.values) << context;
            // After an error there is no result to compare, just the place where it arose.
            if (expected.error.empty())
            {
                EXPECT_EQ(actual.value, expected.value) << context;
                continue;
            }
            if (actual.at == expected.at)
            {
                continue;
            }
            // With the optimiser, load; store becomes assignN 1 at the load's
            // position, so a refused plain assignment may report the node
            // whose value it copies.
            const Node* assignment = findAssignment(*tree, expected.at);
            std::vector<uint32_t> loaders;
            // In other cases loaders stays empty and the search below fails, so a differing
            // position is reported as an error. Without the optimiser the positions must match
            // exactly.
            if (optimise && assignment != nullptr && assignment->kind == ASSIGN
                && expected.error == "Assignment is out of range")
            {
                collectLoaders(*assignment->kids[1], loaders);
            }
            EXPECT_NE(std::find(loaders.begin(), loaders.end(), actual.at), loaders.end())
                << "error at " << actual.at << ", expected " << expected.at << "\n" << context;
        }
        folded += sizes[1] < sizes[0];
    }
    // The trees exercise errors and the optimiser, not only plain values.
    EXPECT_GT(errors, rounds / 20);
    // Counts the trees whose optimised program is shorter; with 2000 rounds more than 1000 must
    // be.
    EXPECT_GT(folded, rounds / 2);
}
