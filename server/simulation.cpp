#include "server/simulation.h"

#include "foundation/exceptions.h"
#include "model/process.h"
#include "model/registries.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "server/protocol.h"
#include "server/server_state.h"
#include "server/transition_listing.h"

#include <sstream>

namespace
{
    /** Lowest and highest bound word whose bound lies in the zone library's finite range. */
    constexpr int32_t lowestBoundWord = -2147483644;
    constexpr int32_t highestBoundWord = 2147483645;

    /** The lines of one state text. */
    class StateTextReader
    {
    public:
        explicit StateTextReader(std::istream& in) : in(in) {}

        const Line& next()
        {
            if (!readLine(in, line, valueLineLimit))
            {
                throw ProtocolError("Protocol violation when receiving state");
            }
            return line;
        }

        int32_t nextInt()
        {
            next();
            return readInt(line.text, line.length);
        }

        void expectDot(const char* message)
        {
            if (!next().isDot())
            {
                throw ProtocolError("%s", message);
            }
        }

        /** The next line as a clock index below the dimension that is not the hidden clock. */
        uint32_t nextClock(uint32_t dimension)
        {
            next();
            return currentClock(dimension);
        }

        /** The line read last as such a clock index. */
        uint32_t currentClock(uint32_t dimension)
        {
            const int32_t c = readInt(line.text, line.length);
            if (c < 0)
            {
                throw ProtocolError("Bad constraint");
            }
            if (uint32_t(c) >= dimension || c == hiddenClock)
            {
                throw ProtocolError("State inconsistent with current system");
            }
            return uint32_t(c);
        }

        /**
         * A value in the variable's range. The compiled model relies on the
         * ranges: the channels an edge can synchronise on (and so the room
         * of the transition filter's lists and the locations' urgent
         * channels) are worked out from the ranges of the variables that
         * index a channel array, and every assignment keeps its variable in
         * range. A value outside could name a channel no table has room for.
         */
        int32_t nextValue(const VariableInfo::variable_t& variable)
        {
            const int32_t v = nextInt();
            if (v < variable.lower || v > variable.upper)
            {
                throw ProtocolError("State inconsistent with current system");
            }
            return v;
        }

    private:
        std::istream& in;
        Line line;
    };
}

void writeState(std::ostream& out, const SymbolicState& state, int32_t zoneFormat)
{
    if (zoneFormat != 0 && zoneFormat != 1)
    {
        throw Bug("Invalid zone format");
    }
    state.writeState(out, zoneFormat == 1);
}

SymbolicState* readControlState(std::istream& in, System& system)
{
    StateGuard state(system.allocateState());
    StateTextReader reader(in);

    for (size_t p = 0; p < system.processes.size(); ++p)
    {
        const Process& process = *system.processes[p];
        const int32_t k = reader.nextInt();
        if (k < 0)
        {
            throw ProtocolError("Bad control state");
        }
        if (size_t(k) >= process.locations.size())
        {
            throw ProtocolError("State inconsistent with current system");
        }
        state->locations[p] = process.locations[size_t(k)];
    }
    reader.expectDot("No terminating . after control state");

    const uint32_t dimension = uint32_t(clockRegistry().size());
    dbm::fed_t zone(dimension);
    zone.setUnconstrained();
    while (!reader.next().isDot())
    {
        const uint32_t i = reader.currentClock(dimension);
        const uint32_t j = reader.nextClock(dimension);
        const int32_t word = reader.nextInt();
        if (word < lowestBoundWord || word > highestBoundWord)
        {
            throw ProtocolError("Bad constraint");
        }
        if (!zone.isEmpty())
        {
            zone.constrainOne(i, j, encbound_t(word ^ 1));
        }
        reader.expectDot("No terminating . after constraint");
    }

    const VariableInfo& integers = integerVariables();
    for (uint32_t k = 0; k < integers.size(); ++k)
    {
        state->integers.values[k] = reader.nextValue(integers[k]);
    }
    const VariableInfo& metas = metaVariables();
    for (uint32_t k = 0; k < metas.size(); ++k)
    {
        const VariableInfo::variable_t& meta = metas[k];
        // Meta variables of the checker's own are not part of the text: a
        // value left from an earlier use of the pooled state (a deep
        // "#depth") must not travel on.
        const bool hidden = !meta.name.empty() && meta.name[0] == '#';
        state->metas.values[k] = hidden ? meta.initial : reader.nextValue(meta);
    }
    reader.expectDot("No terminating . after integer assignment");
    // The zone goes in last: a refused text leaves the pooled state's zone as it was.
    state->zone = zone;
    state->traceId = -1;
    state->tag = 0;
    return state.handOn();
}

void getInitialState(std::istream&, std::ostream& out, ServerState& state)
{
    state.ensureModelChecker();
    // The reply is assembled first, so that a failure leaves one error reply.
    std::ostringstream reply;
    writeInitialState(reply, state.system(), state.zoneFormatSetting);
    out << "ok\n" << reply.str();
}

void getTransitions(std::istream& in, std::ostream& out, ServerState& state)
{
    // Before any line is read: without a model the state lines go to the loop.
    state.ensureModelChecker();
    System& system = state.system();
    StateGuard received(readControlState(in, system));
    const ExpressionPtr deadlock = state.makeDeadlockExpression();
    std::ostringstream entries;
    listTransitions(entries, system, state.filterConfiguration(), *received, deadlock.getPointer(),
                    state.zoneFormatSetting);
    out << "ok\n" << entries.str() << ".\n";
}
