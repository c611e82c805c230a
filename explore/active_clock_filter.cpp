/*
 * Works out which clocks can still matter in each location and frees the others in the states
 * passing through. prepare builds a bit mask per location from the property, the invariants and
 * the guards, then spreads it backwards over the edges until nothing changes. tryPut joins the
 * masks of a state's current locations, frees the clocks outside them and hands the pair on. The
 * properties must be set before prepare, and prepare must run before the first state.
 */
#include "explore/active_clock_filter.h"

#include "model/location.h"
#include "model/process.h"
#include "model/registries.h"
#include "pipeline/properties.h"

#include <cassert>
#include <iostream>

void ActiveClockReductionFilter::setProperty(const int* key, const void* value)
{
    if (key == verifier::SYSTEM)
    {
        system = const_cast<System*>(static_cast<const System*>(value));
    }
    else if (key == verifier::EXPRESSION_INFO)
    {
        const ExtrapolationInfo* given = static_cast<const ExtrapolationInfo*>(value);
        info.lowerBounds = given->lowerBounds;
        info.upperBounds = given->upperBounds;
        info.differences = given->differences;
    }
}

void ActiveClockReductionFilter::prepare()
{
    clockCount = uint32_t(std::max<size_t>(1, clockRegistry().size()));
    // Rounds up to whole words: 32 clocks take one word, 33 take two.
    words = (clockCount + 31) / 32;
    used.assign(words, 0);
    activeClocks.clear();
    // Without a system there are no masks, so no state may be put until a prepare with one.
    if (!system)
    {
        return;
    }
    const LocationTable& table = system->locationTable;
    firstLocation = table.first();
    activeClocks.assign(size_t(table.size()) * words, 0);
    std::vector<uint32_t> written(words);
    for (const base::Pointer<Process>& process : system->processes)
    {
        for (Location* l : process->locations)
        {
            uint32_t* mask = &activeClocks[size_t(l->id) * words];
            info.addClocksTo(mask, clockCount);
            ExtrapolationInfo own;
            l->accept(own);
            own.addClocksTo(mask, clockCount);
            // A guard is read before its edge resets anything, so its clocks are active in the
            // source even if the same edge writes them.
            for (const EdgePtr& e : process->outgoing[size_t(l->localIndex)])
            {
                ExtrapolationInfo guard;
                e->accept(guard);
                guard.addClocksTo(mask, clockCount);
            }
        }
        // What the target still reads flows back to the source unless the
        // edge surely resets it on the way.
        bool changed = true;
        // A bit gained by one location may have to travel on to its predecessors, also round a
        // cycle, hence the repeated passes. Bits are only ever added, so the loop ends.
        while (changed)
        {
            changed = false;
            for (const EdgePtr& e : process->edges)
            {
                std::fill(written.begin(), written.end(), 0);
                for (uint32_t c : e->writtenClocks)
                {
                    if (c < clockCount)
                    {
                        written[c / 32] |= 1u << (c % 32);
                    }
                }
                uint32_t* source = &activeClocks[size_t(e->source->id) * words];
                const uint32_t* target = &activeClocks[size_t(e->target->id) * words];
                for (uint32_t w = 0; w < words; ++w)
                {
                    // Bits the target needs, the edge does not write and the source lacks. With
                    // target 110, written 010 and source 000 this is 100.
                    const uint32_t added = target[w] & ~written[w] & ~source[w];
                    if (added != 0)
                    {
                        source[w] |= added;
                        changed = true;
                    }
                }
            }
        }
    }
}

void ActiveClockReductionFilter::freeInactiveClocks(SymbolicState* state)
{
    assert(used.size() == words && "prepare first");
    const uint32_t n = words;
    uint32_t* keep = used.data();
    std::fill(keep, keep + n, 0);
    if (hiddenClock >= 0 && uint32_t(hiddenClock) < clockCount)
    {
        keep[uint32_t(hiddenClock) / 32] |= 1u << (uint32_t(hiddenClock) % 32);
    }
    // Bit 0 is the reference clock, which must never be freed.
    keep[0] |= 1u;
    // Ids from the locations' places in the table: no location record is read.
    const uint32_t* masks = activeClocks.data();
    for (uint32_t p = 0; p < state->processCount; ++p)
    {
        const uint32_t* mask = masks + size_t(state->locations[p] - firstLocation) * n;
        for (uint32_t w = 0; w < n; ++w)
        {
            keep[w] |= mask[w];
        }
    }
    // The clocks to free: every bit left clear, past the last clock none.
    bool any = false;
    for (uint32_t w = 0; w < n; ++w)
    {
        // From here on the array means the opposite: a set bit is a clock to free.
        keep[w] = ~keep[w];
        // The inversion also sets the unused high bits of the last word. With 35 clocks that word
        // keeps only its lowest 3 bits. A multiple of 32 is left out because its last word is full
        // and the mask would come out as 0.
        if (w == n - 1 && clockCount % 32 != 0)
        {
            keep[w] &= (1u << (clockCount % 32)) - 1;
        }
        any = any || keep[w] != 0;
    }
    if (any)
    {
        state->zone.freeClocks(keep, n);
    }
}

bool ActiveClockReductionFilter::tryPut(Pair* pair)
{
    freeInactiveClocks(pair->first);
    return sink->tryPut(pair);
}

void ActiveClockReductionFilter::printActiveClocks() const
{
    printActiveClocks(std::cerr);
}

void ActiveClockReductionFilter::printActiveClocks(std::ostream& out) const
{
    if (!system)
    {
        return;
    }
    const LocationTable& table = system->locationTable;
    const std::vector<ClockInfo>& clocks = clockRegistry();
    for (uint32_t id = 0; id < table.size(); ++id)
    {
        out << table.at(int32_t(id)).name << ":";
        // Both limits are needed: with an empty registry clockCount is still 1.
        for (uint32_t k = 0; k < clockCount && k < clocks.size(); ++k)
        {
            if (isActive(int32_t(id), k))
            {
                out << "\t" << clocks[k].name;
            }
        }
        out << "\n";
    }
}
