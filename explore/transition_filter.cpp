/*
 * Turns one symbolic state into the internal, binary and broadcast transitions its edges allow,
 * and hands each to the sink before a closing pair with no edges. The system must be set before
 * prepare, and prepare must run before the first tryPut, because it fixes list capacities, scratch
 * tables and edge numbers from that system. For each state, enumerate passes internal edges on at
 * once and sorts the synchronising ones into per-channel send and receive lists, which handBinary
 * and handBroadcast then combine. Guard answers outlive a state: memoSlot finds the row for its
 * values and enabled reads or fills it. A budget shared by the whole process can make tryPut skip
 * the enumeration.
 */
#include "explore/transition_filter.h"

#include "foundation/exceptions.h"
#include "model/location.h"
#include "model/process.h"
#include "model/program_expression.h"
#include "model/registries.h"
#include "pipeline/properties.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <typeinfo>

namespace
{
    const char* const overflowMessage = "$Combinatorial_explosion_caused_overflow";

    int64_t expansionsLeft = -1;
}

void setExpansionBudget(int64_t expansions)
{
    expansionsLeft = expansions;
}

int64_t expansionBudget()
{
    return expansionsLeft;
}

void TransitionFilter::setProperty(const int* key, const void* value)
{
    // Keys are told apart by address, not by the integer behind them, and other keys are ignored.
    // The value must really point to a System, since the cast from void cannot check it.
    if (key == verifier::SYSTEM)
    {
        system = static_cast<System*>(const_cast<void*>(value));
    }
}

// Called by enumerate once the guard holds but before the committed rule is applied, so an
// override also sees edges that rule drops afterwards. An internal edge arrives with the value 0.
bool TransitionFilter::acceptSynchronisation(int32_t sync)
{
    (void)sync;
    return true;
}

void TransitionFilter::prepare()
{
    assert(system && "TransitionFilter::prepare without a system");
    const auto& processes = system->processes;
    processCount = static_cast<uint32_t>(processes.size());
    channelCount = static_cast<uint32_t>(channelRegistry().size());
    maxReceivers = 0;

    const uint32_t n = channelCount;
    // Capacity of a list: over the processes, the most edges of one location
    // that can synchronise on it (a process stands in one location at a time).
    // Entry h of each array belongs to channel id h; only the ids an edge
    // names are visited, so the work follows the edges, not locations times
    // channels.
    std::vector<uint32_t> sendTotal(n + 1, 0), receiveTotal(n + 1, 0);
    std::vector<uint32_t> sendMax(n + 1, 0), receiveMax(n + 1, 0);
    std::vector<uint32_t> sendHere(n + 1, 0), receiveHere(n + 1, 0);
    std::vector<uint32_t> touchedHere, touchedProcess;
    for (const auto& process : processes)
    {
        for (const auto& outgoing : process->outgoing)
        {
            for (const auto& edge : outgoing)
            {
                for (int32_t value : edge->syncValues)
                {
                    // Widened before the sign is dropped: the absolute value of the smallest
                    // int32_t does not fit in 32 bits.
                    const int64_t id = std::abs(static_cast<int64_t>(value));
                    if (id < 1 || id > n)
                    {
                        continue;  // refused when it occurs in a state
                    }
                    // The sign gives the direction: with value 3 the edge sends on channel 3, with
                    // -3 it receives on it. An edge with several possible values reserves room for
                    // each of them.
                    ++(value > 0 ? sendHere : receiveHere)[id];
                    touchedHere.push_back(uint32_t(id));
                }
            }
            for (uint32_t h : touchedHere)
            {
                // An id may stand in touchedHere many times. The first visit leaves one of the two
                // maxima above zero, so it enters touchedProcess once per process.
                if (sendMax[h] == 0 && receiveMax[h] == 0)
                {
                    touchedProcess.push_back(h);
                }
                // Locations of one process exclude each other, so their counts are combined by
                // maximum; processes run side by side, so theirs are added below. A process with 3
                // senders in one location and 1 in another, next to a process with 2, gives a
                // capacity of 3 + 2 = 5.
                sendMax[h] = std::max(sendMax[h], sendHere[h]);
                receiveMax[h] = std::max(receiveMax[h], receiveHere[h]);
                // The widest need of a single process in a single location, which becomes the row
                // length of receiverTable.
                maxReceivers = std::max(maxReceivers, receiveHere[h]);
            }
            for (uint32_t h : touchedHere)
            {
                // Only touched entries are reset, so the arrays are all zero again for the next
                // location without a pass over every channel.
                sendHere[h] = 0;
                receiveHere[h] = 0;
            }
            touchedHere.clear();
        }
        for (uint32_t h : touchedProcess)
        {
            sendTotal[h] += sendMax[h];
            receiveTotal[h] += receiveMax[h];
            sendMax[h] = 0;
            receiveMax[h] = 0;
        }
        touchedProcess.clear();
    }

    // List k of the 2N lists begins where the capacity of lists 0..k-1 ends.
    listBegin.assign(2 * n + 1, 0);
    // With two channels, send totals 3 and 1 and receive totals 2 and 4, listBegin becomes 0, 3,
    // 4, 6, 10. The last entry closes the final list, so append can look at list + 1 for any list.
    uint32_t position = 0;
    for (uint32_t h = 1; h <= n; ++h)
    {
        listBegin[h - 1] = position;
        position += sendTotal[h];
    }
    for (uint32_t h = 1; h <= n; ++h)
    {
        listBegin[n + h - 1] = position;
        position += receiveTotal[h];
    }
    listBegin[2 * n] = position;
    listEnd.assign(listBegin.begin(), listBegin.end() - 1);
    edgeBuffer.assign(position, nullptr);
    // Room for a sender, one receiver from each other process and the closing null. At least three
    // entries exist even for a single process, because enumerate writes entries 1 and 2
    // regardless.
    transitionEdges.assign(std::max<uint32_t>(processCount + 1, 3), nullptr);
    broadcast.assign(n, 0);
    for (uint32_t c = 0; c < n; ++c)
    {
        broadcast[c] = channelRegistry()[c].broadcast ? 1 : 0;
    }
    receiverCounts.assign(processCount, 0);
    receiverTable.assign(static_cast<size_t>(processCount) * maxReceivers, nullptr);
    activeProcesses.assign(processCount, 0);
    sizeMemo();
}

void TransitionFilter::sizeMemo()
{
    edgeBase.clear();
    edgeEnd.clear();
    guardKinds.clear();
    edges.clear();
    edgeCount = 0;
    for (const auto& process : system->processes)
    {
        for (size_t l = 0; l < process->outgoing.size(); ++l)
        {
            // Edge ranges are found by location id, whereas edge numbers follow the walk over
            // processes and locations. An id that no location uses keeps the range 0 to 0, which
            // is empty.
            const size_t id = size_t(process->locations[l]->id);
            if (edgeBase.size() <= id)
            {
                edgeBase.resize(id + 1, 0);
                edgeEnd.resize(id + 1, 0);
            }
            edgeBase[id] = edgeCount;
            edgeEnd[id] = edgeCount + uint32_t(process->outgoing[l].size());
            for (const auto& edge : process->outgoing[l])
            {
                // No clock part: the compiler leaves the clock guard a
                // constant. A constant guard is answered faster than noted.
                const Expression* clocks = edge->clockGuard.getPointer();
                const Expression* guard = edge->guard.getPointer();
                // typeid asks for the exact class, so an expression derived from Constant would
                // not count as a constant here.
                const bool noted = (clocks == nullptr || clocks->trivial) && guard != nullptr &&
                                   typeid(*guard) != typeid(Constant);
                const bool split = !noted && guard != nullptr && typeid(*guard) == typeid(ProgramExpression) &&
                                   static_cast<const ProgramExpression*>(guard)->splitsValueTests();
                guardKinds.push_back(noted ? valueGuard : split ? splitGuard : plainGuard);
                // A constant synchronisation is read here once.
                const Expression* sync = edge->sync.getPointer();
                // For a constant, enumerate takes the stored value and never evaluates the
                // expression; otherwise the 0 stored beside it is only a filler.
                const bool constant = sync != nullptr && typeid(*sync) == typeid(Constant);
                edges.push_back({edge.getPointer(), constant ? static_cast<const Constant*>(sync)->value : 0,
                                 constant});
                ++edgeCount;
            }
        }
    }
    // A slot costs five bytes per edge and a word per value (sized by the
    // first state); past these sizes comparing the values would cost what
    // the guards do.
    valueCount = 0;
    // Emptying the values makes the next memoSlot call size the rows, even if a state has no
    // values at all and its count equals the 0 set above.
    slotValues.clear();
    slotCount = 0;
    // With plain guards alone slotCount stays 0, and memoSlot then gives up before hashing
    // anything.
    if (std::any_of(guardKinds.begin(), guardKinds.end(), [](uint8_t k) { return k != plainGuard; }))
    {
        slotCount = 16;
        // Halving from 16 keeps the count a power of two, which the mask in memoSlot relies on.
        // With 100000 edges, 16 slots would need 1600000 answers, above the limit of 1048576, so 8
        // slots remain. The count never falls below 1.
        while (slotCount > 1 && size_t(slotCount) * edgeCount > (size_t(1) << 20))
        {
            slotCount /= 2;
        }
    }
    slotEpochs.assign(slotCount, 0);
    answerEpochs.assign(size_t(slotCount) * edgeCount, 0);
    answers.assign(size_t(slotCount) * edgeCount, 0);
    lastEpoch = 0;
}

uint32_t TransitionFilter::memoSlot(const SymbolicState* state)
{
    const uint32_t count = uint32_t(state->integers.count + state->metas.count);
    if (slotCount == 0 || count > 256)
    {
        return noSlot;
    }
    // A different number of values changes the row length, so all slots are emptied. The old
    // answers may stay: lastEpoch goes on rising, so their epochs match no slot filled later. The
    // extra element keeps slotValues from being empty when there are no values.
    if (count != valueCount || slotValues.empty())
    {
        valueCount = count;
        slotValues.assign(size_t(slotCount) * valueCount + 1, 0);
        std::fill(slotEpochs.begin(), slotEpochs.end(), 0);
    }
    const int32_t* ints = state->integers.values;
    const int32_t* metas = state->metas.values;
    const size_t intCount = size_t(state->integers.count);
    uint32_t h = 2166136261u;
    for (size_t k = 0; k < intCount; ++k)
    {
        h = (h ^ uint32_t(ints[k])) * 16777619u;
    }
    for (size_t k = 0; k < size_t(state->metas.count); ++k)
    {
        h = (h ^ uint32_t(metas[k])) * 16777619u;
    }
    const uint32_t slot = (h ^ (h >> 15)) & (slotCount - 1);
    int32_t* values = slotValues.data() + size_t(slot) * valueCount;
    // The hash only picks the slot. The values are compared in full, since different values can
    // share a slot and must not share answers.
    if (slotEpochs[slot] != 0 && std::equal(ints, ints + intCount, values) &&
        std::equal(metas, metas + state->metas.count, values + intCount))
    {
        return slot;
    }
    std::copy(ints, ints + intCount, values);
    std::copy(metas, metas + state->metas.count, values + intCount);
    // A new epoch makes all answers noted for the slot's former values stale at once, without
    // clearing its row.
    if (++lastEpoch == 0)
    {
        // After a wrap-around an old answer could match again.
        std::fill(answerEpochs.begin(), answerEpochs.end(), 0);
        std::fill(slotEpochs.begin(), slotEpochs.end(), 0);
        lastEpoch = 1;
    }
    slotEpochs[slot] = lastEpoch;
    return slot;
}

inline bool TransitionFilter::enabled(SymbolicState* state, Edge* edge, uint32_t index, uint32_t slot)
{
    // Without a slot there is no row to index, so the guard is evaluated like a plain one.
    const uint8_t kind = slot == noSlot ? uint8_t(plainGuard) : guardKinds[index];
    if (kind == plainGuard)
    {
        return edge->isEnabled(state);
    }
    const size_t at = size_t(slot) * edgeCount + index;
    bool answer;
    if (answerEpochs[at] == slotEpochs[slot])
    {
        answer = answers[at] != 0;
    }
    else
    {
        // Noted only once the guard has answered: one that raised is evaluated again.
        if (kind == valueGuard)
        {
            answer = edge->isEnabled(state);
        }
        else
        {
            answer = static_cast<const ProgramExpression*>(edge->guard.getPointer())->valueTestsHold(state);
        }
        answers[at] = answer ? 1 : 0;
        answerEpochs[at] = slotEpochs[slot];
    }
    // A split guard whose value tests hold still tests the clocks.
    return kind == valueGuard ? answer : answer && edge->isEnabled(state);
}

void TransitionFilter::append(uint32_t list, Edge* edge)
{
    // A full list ends where the next one begins, so writing on would overwrite another channel's
    // edges. This happens when an edge evaluates to a value that its syncValues did not announce.
    if (listEnd[list] == listBegin[list + 1])
    {
        throw Bug("Synchronisation value outside the channels an edge can use");
    }
    edgeBuffer[listEnd[list]++] = edge;
}

bool TransitionFilter::tryPut(SymbolicState* state)
{
    assert(!transitionEdges.empty() && "TransitionFilter::tryPut without prepare");
    try
    {
        // Zero means the budget is spent: the state gets only the end marker. A negative value
        // passes this test and is never decremented, so it stays unlimited.
        if (expansionsLeft != 0)
        {
            expansionsLeft -= expansionsLeft > 0 ? 1 : 0;
            enumerate(state);
        }
    }
    catch (...)
    {
        // Until the end marker is handed on, the state is this filter's.
        state->releaseState();
        throw;
    }
    // This stands outside the try block, so an exception from the final call does not release the
    // state here.
    transitionEdges[0] = nullptr;
    Pair end(state, ConstEdgeArray(transitionEdges.data()));
    return sink->tryPut(&end);
}

void TransitionFilter::enumerate(SymbolicState* state)
{
    // handBinary leaves its last receiver in entry 1, and an exception in handBroadcast can leave
    // an edge in entry 2. Internal transitions need the first to be null, binary ones the second.
    transitionEdges[1] = nullptr;
    transitionEdges[2] = nullptr;
    // Moving the ends back to the beginnings empties all lists; old pointers in edgeBuffer lie
    // past the ends and are not read.
    std::copy(listBegin.begin(), listBegin.end() - 1, listEnd.begin());
    const bool committed = state->isCommitted();
    const uint32_t n = channelCount;
    const uint32_t slot = memoSlot(state);

    // Internal transitions go on at once, before any synchronisation.
    const OutgoingEdge* all = edges.data();
    for (uint32_t p = 0; p < processCount; ++p)
    {
        const Location* location = state->locations[p];
        const size_t id = size_t(location->id);
        for (uint32_t index = edgeBase[id], end = edgeEnd[id]; index < end; ++index)
        {
            Edge* edge = all[index].edge;
            if (!enabled(state, edge, index, slot))
            {
                continue;
            }
            const int32_t sync = all[index].constantSync ? all[index].sync : edge->sync->evaluate(state);
            if (!acceptSynchronisation(sync))
            {
                continue;
            }
            if (sync == 0)
            {
                // Once any location of the state is committed, an internal edge may only leave a
                // committed one.
                if (committed && !location->committed)
                {
                    continue;
                }
                transitionEdges[0] = edge;
                Pair transition(state, ConstEdgeArray(transitionEdges.data()));
                sink->tryPut(&transition);
                continue;
            }
            const int64_t id = std::abs(static_cast<int64_t>(sync));
            if (id > n)
            {
                throw Bug("Synchronisation on an unknown channel");
            }
            // With 4 channels, value 3 goes to list 2 and value -3 to list 6. Processes are walked
            // in index order, so each list is in process order too, which handBroadcast depends
            // on.
            append(sync > 0 ? uint32_t(id - 1) : uint32_t(n + id - 1), edge);
        }
    }

    for (uint32_t c = 0; c < n; ++c)
    {
        if (listEnd[c] == listBegin[c])
        {
            continue;  // no sender
        }
        if (broadcast[c] != 0)
        {
            handBroadcast(state, c, committed);
        }
        else
        {
            handBinary(state, c, committed);
        }
    }
}

void TransitionFilter::handBinary(SymbolicState* state, uint32_t c, bool committed)
{
    const uint32_t r = channelCount + c;
    for (uint32_t i = listBegin[c]; i < listEnd[c]; ++i)
    {
        Edge* sender = edgeBuffer[i];
        const int32_t senderProcess = sender->process->id;
        // The process id indexes state->locations here, while enumerate uses the position in the
        // process list, so the two must agree.
        const bool senderCommitted = state->locations[senderProcess]->committed;
        transitionEdges[0] = sender;
        for (uint32_t j = listBegin[r]; j < listEnd[r]; ++j)
        {
            Edge* receiver = edgeBuffer[j];
            const int32_t receiverProcess = receiver->process->id;
            if (receiverProcess == senderProcess)
            {
                continue;
            }
            // In a committed state one committed partner is enough, whether sender or receiver.
            if (committed && !senderCommitted && !state->locations[receiverProcess]->committed)
            {
                continue;
            }
            transitionEdges[1] = receiver;
            Pair transition(state, ConstEdgeArray(transitionEdges.data()));
            sink->tryPut(&transition);
        }
    }
}

void TransitionFilter::handBroadcast(SymbolicState* state, uint32_t c, bool committed)
{
    const uint32_t r = channelCount + c;
    // Counts are cleared after every sender; clearing them here as well
    // undoes what an exception in an earlier state left behind.
    std::fill(receiverCounts.begin(), receiverCounts.end(), 0);
    for (uint32_t i = listBegin[c]; i < listEnd[c]; ++i)
    {
        Edge* sender = edgeBuffer[i];
        const uint32_t senderProcess = uint32_t(sender->process->id);
        bool someCommitted = state->locations[senderProcess]->committed;

        // The receive list is in process order, so the processes with
        // receivers are met in index order.
        uint32_t active = 0;
        for (uint32_t j = listBegin[r]; j < listEnd[r]; ++j)
        {
            Edge* receiver = edgeBuffer[j];
            const uint32_t q = uint32_t(receiver->process->id);
            if (q == senderProcess)
            {
                continue;
            }
            uint32_t& count = receiverCounts[q];
            // The first receiver of a process makes it active. Its location is looked at once, as
            // all its edges in the list leave that same location.
            if (count == 0)
            {
                activeProcesses[active++] = q;
                someCommitted = someCommitted || state->locations[q]->committed;
            }
            // The capacity of a list is shared by all processes, so append cannot notice one
            // process exceeding its own share. Without this test the write would run into the next
            // process's row.
            if (count == maxReceivers)
            {
                throw Bug("Synchronisation value outside the channels an edge can use");
            }
            receiverTable[size_t(q) * maxReceivers + count++] = receiver;
        }

        // One receiver is chosen per active process, so the counts multiply. With no receivers the
        // total stays 1 and the sender goes alone.
        uint64_t total = 1;
        bool overflow = false;
        for (uint32_t k = 0; k < active; ++k)
        {
            total *= receiverCounts[activeProcesses[k]];
            // Tested after each factor: a total within 32 bits times a 32-bit count still fits 64
            // bits, so the product cannot wrap before it is noticed.
            overflow = overflow || total > UINT32_MAX;
            if (overflow)
            {
                break;
            }
        }
        const bool skip = committed && !someCommitted;
        // Too many combinations matter only if they would be handed on; a broadcast ruled out by
        // the committed rule raises nothing.
        if (overflow && !skip)
        {
            throw base::FatalException(overflowMessage);
        }

        if (!skip)
        {
            transitionEdges[0] = sender;
            // The receiver of the lowest-numbered process varies fastest.
            for (uint64_t t = 0; t < total; ++t)
            {
                // The number t is read as digits whose bases are the receiver counts. With counts
                // 2 and 3 there are 6 combinations; t = 4 gives 4 % 2 = 0, then m = 2 and 2 % 3 =
                // 2, so the first process uses its receiver 0 and the second its receiver 2.
                uint64_t m = t;
                uint32_t position = 1;
                for (uint32_t k = 0; k < active; ++k)
                {
                    const uint32_t q = activeProcesses[k];
                    const uint32_t count = receiverCounts[q];
                    transitionEdges[position++] = receiverTable[size_t(q) * maxReceivers + m % count];
                    m /= count;
                }
                // The end moves with the number of active processes, which can differ between
                // senders because a sender's own process is left out.
                transitionEdges[position] = nullptr;
                Pair transition(state, ConstEdgeArray(transitionEdges.data()));
                sink->tryPut(&transition);
            }
        }
        // Clearing the active entries is enough, and the next sender needs them at zero to
        // recognise a process's first receiver.
        for (uint32_t k = 0; k < active; ++k)
        {
            receiverCounts[activeProcesses[k]] = 0;
        }
    }
    // Binary transitions of later channels rely on entry 2 being the end.
    transitionEdges[2] = nullptr;
}
