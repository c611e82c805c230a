// The byte code of a compiled model: one stack machine whose code holds every
// guard, invariant, update, function body and compile-time evaluation of one
// compilation, with its emitter, peephole optimiser, listing and interpreter.
#ifndef MODEL_PROGRAM_H
#define MODEL_PROGRAM_H

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "foundation/object.h"
#include "language/position.h"

class PublicState;
class VariableTable;

class Program : public base::Object
{
public:
    /** The instruction set; an instruction is its opcode word followed by
     * operandCount(opcode) operand words. */
    enum Opcode : int32_t
    {
        PUSH = 0,
        LOAD = 1,
        LOADN = 2,
        LID = 3,
        PLUS = 4,
        MULT = 5,
        DIV = 6,
        MOD = 7,
        BAND = 8,
        BOR = 9,
        BXOR = 10,
        BLSH = 11,
        BRSH = 12,
        AND = 13,
        LT = 14,
        LE = 15,
        EQ = 16,
        MIN = 17,
        MAX = 18,
        STORE = 19,
        STOREN = 20,
        ASSIGNN = 21,
        INCREMENT = 22,
        COMPAREN = 23,
        UMINUS = 24,
        NOT = 25,
        COPY = 26,
        POP = 27,
        SWAP = 28,
        CEXPR = 29,
        ARRAY = 30,
        JMP = 31,
        JMPZ = 32,
        HALT = 33,
        CALL = 34,
        RETURN = 35,
        NOP = 36
    };

    static constexpr int32_t lastOpcode = NOP;
    static constexpr uint32_t initialStackCapacity = 1024;
    static constexpr uint64_t defaultStepLimit = 100000000;

    /** Whether new programs run the peephole optimiser: false when
     * TALVOR_DISABLE_OPTIMISER was present at start-up. */
    static bool optimiserDefault();

    /** A program over the given variable table; the optimiser runs as
     * optimiserDefault() says. */
    explicit Program(VariableTable* variables);
    /** A program over the given variable table with the optimiser on or off. */
    Program(VariableTable* variables, bool optimise);
    ~Program() override;

    /** Number of operand words of an opcode; Bug "Unsupported operation"
     * outside 0..36. */
    static uint32_t operandCount(int32_t opcode);
    /** operandCount of the opcodes 0 to 36. */
    static const uint8_t operandCounts[lastOpcode + 1];

    /** Appends one instruction carrying the position, raises the stack need
     * and runs the optimiser. The number of operands must be
     * operandCount(opcode) (Bug otherwise). */
    void emit(const VOSK::position_t& position, int32_t opcode);
    void emit(const VOSK::position_t& position, int32_t opcode, int32_t operand);
    void emit(const VOSK::position_t& position, int32_t opcode, int32_t first, int32_t second);

    /** The code word at an address below size(). */
    int32_t& at(uint32_t address);
    int32_t at(uint32_t address) const;
    /** Overwrites the code word at an address below size(); positions and
     * the optimiser's window are left alone. */
    void patch(uint32_t address, int32_t value);
    /** Ends the optimiser's window and answers the address the next
     * instruction will get. Every address something refers to is taken here. */
    int32_t getAddress();
    /** Ends the window, emits n nops and answers the address of the first.
     * The window ends after the nops as well: they are there to be patched,
     * and no rewrite may read a patched word as an instruction start. */
    int32_t reserve(const VOSK::position_t& position, uint32_t n);
    /** Removes the code and positions from an address (at most size()) to
     * the end, and the window entries at or above it. */
    void discardFrom(uint32_t address);
    /** Saves and clears the window; answers the code length. */
    int32_t mark();
    /** Drops the code from the address and restores the window saved by the
     * matching mark(). The stack need stays as it is. */
    void rollback(uint32_t address);

    /** Runs the code from `start` on `state` until halt and answers the stack
     * index of the top word then; words 1 to that index of getStack() hold
     * the values left above the bottom word. The state may be null for code
     * that reads no state. Evaluation errors raise CannotEvaluateExpression
     * with the failing instruction's position; malformed code raises Bug. */
    int32_t execute(PublicState* state, int32_t start);

    /** Writes the listing line of the instruction at an address. */
    void printInstruction(std::ostream& out, uint32_t address) const;

    /** Steps (calls and taken backward jumps) one run may take. */
    void setStepLimit(uint64_t limit) { stepLimit = limit; }
    uint64_t getStepLimit() const { return stepLimit; }
    /** Steps the last run that ended at its halt took. */
    uint64_t getLastSteps() const { return lastSteps; }

    bool isOptimising() const { return optimise; }
    uint32_t size() const { return static_cast<uint32_t>(code.size()); }
    const std::vector<int32_t>& getCode() const { return code; }
    const VOSK::position_t& getPosition(uint32_t address) const { return positions[address]; }
    const std::vector<VOSK::position_t>& getPositions() const { return positions; }
    /** The bottom word of the stack; words above it up to the capacity. */
    const int32_t* getStack() const { return stack.get() + marginCapacity; }
    uint32_t getStackCapacity() const { return stackCapacity; }
    /** Words of the stack array from the bottom word on. Whatever the code,
     * execute answers an index below this, and no run touches a word outside
     * the array. */
    uint64_t getStackWords() const { return stackRoom(stackCapacity) + marginCapacity; }
    /** Words the stack array holds above the bottom word for a capacity.
     * A call or backward jump needs the words in use, a frame and stackNeed
     * free; stackNeed never exceeds the capacity, and without recursion
     * neither do the words in use, so twice the capacity always suffices
     * for code that does not recurse, however close stackNeed is to the
     * capacity. */
    static uint64_t stackRoom(uint32_t capacity) { return 2 * uint64_t(capacity) + 4; }
    uint32_t getStackNeed() const { return stackNeed; }
    VariableTable* getVariables() const;
    /** Start addresses of the instructions the optimiser may still combine. */
    const std::vector<uint32_t>& getWindow() const { return window; }

private:
    void append(const VOSK::position_t& position, int32_t opcode, const int32_t* operands,
                uint32_t count);
    void raiseStackNeed(uint64_t words);
    void fitMargins();
    void fitStack();
    void peephole();

    base::Pointer<VariableTable> variables;
    std::vector<int32_t> code;
    std::vector<VOSK::position_t> positions;
    // The stack array holds marginCapacity words below the bottom word,
    // stackRoom(stackCapacity) words from it on, and marginCapacity words
    // above those. stackNeed bounds the pushes of a straight run only for
    // code decoded as it was emitted; malformed code (a jump into an operand
    // word, a patched word, a forged return address) decodes differently.
    // Whatever the decoding, a straight run starts each instruction at a
    // higher address than the last, and one instruction moves the top by at
    // most two words and reads at most one word below it (loadN of more
    // than three words and storeN check their own counts), so between two
    // of the interpreter's checks the top strays at most two words per code
    // word beyond the room: marginNeed is that for the longest code so far.
    std::unique_ptr<int32_t[]> stack;
    uint32_t stackCapacity;
    uint32_t stackNeed;
    uint32_t marginCapacity;
    uint32_t marginNeed;
    std::vector<uint32_t> window;
    std::vector<std::vector<uint32_t>> savedWindows;
    bool optimise;
    uint64_t stepLimit;
    uint64_t lastSteps = 0;
};

/** The listing of every instruction from address 0 to the end. */
std::ostream& operator<<(std::ostream& out, const Program& program);

#endif
