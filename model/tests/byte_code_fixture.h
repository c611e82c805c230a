// Shared pieces of the byte-code tests: a small state with integer and meta
// values, a location per process and a log of clock resets, and helpers that
// emit hand-written code and read a program back as mnemonic text.
#ifndef MODEL_TESTS_BYTE_CODE_FIXTURE_H
#define MODEL_TESTS_BYTE_CODE_FIXTURE_H

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/object.h"
#include "language/position.h"
#include "model/program.h"
#include "model/public_state.h"
#include "model/variable_table.h"

/** A state without a zone: values, locations and the resets it was asked for. */
class TestState : public PublicState
{
public:
    explicit TestState(size_t integerCount = 4, size_t metaCount = 2, size_t processCount = 2)
        : integers(integerCount, 0), metas(metaCount, 0), locations(processCount, nullptr) {}

    int32_t* getIntegers() override { return integers.data(); }
    int32_t* getMetaVariables() override { return metas.data(); }
    bool tighten(const constraint_t*, uint32_t) override { return true; }
    void reset(uint32_t clock, int32_t value) override { resets.emplace_back(clock, value); }
    const Location* getLocation(uint32_t process) const override { return locations.at(process); }
    SymbolicState* getSymbolicState() override { return nullptr; }
    int32_t getTraceId() const override { return -1; }

    std::vector<int32_t> integers;
    std::vector<int32_t> metas;
    std::vector<const Location*> locations;
    std::vector<std::pair<uint32_t, int32_t>> resets;
};

/** One hand-written instruction; the position of instruction k is {k, k + 1000}. */
struct Instruction
{
    int32_t opcode;
    std::vector<int32_t> operands = {};
};

inline VOSK::position_t positionOf(uint32_t k)
{
    return VOSK::position_t(k, k + 1000);
}

inline void emitInstruction(Program& program, const VOSK::position_t& position, const Instruction& instruction)
{
    switch (instruction.operands.size())
    {
    case 0:
        program.emit(position, instruction.opcode);
        break;
    case 1:
        program.emit(position, instruction.opcode, instruction.operands[0]);
        break;
    default:
        program.emit(position, instruction.opcode, instruction.operands[0], instruction.operands[1]);
        break;
    }
}

/** Emits the instructions in order, instruction k with positionOf(k). */
inline void emitAll(Program& program, const std::vector<Instruction>& code)
{
    for (uint32_t k = 0; k < code.size(); ++k)
    {
        emitInstruction(program, positionOf(k), code[k]);
    }
}

/** The mnemonic texts of the listing joined by "; " (what follows the tabs). */
inline std::string mnemonicsOf(const Program& program)
{
    std::ostringstream listing;
    listing << program;
    std::istringstream lines(listing.str());
    std::string line;
    std::string result;
    while (std::getline(lines, line))
    {
        const std::string text = line.substr(line.find_last_of('\t') + 1);
        result += (result.empty() ? "" : "; ") + text;
    }
    return result;
}

#endif
