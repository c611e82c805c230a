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
    words = (clockCount + 31) / 32;
    used.assign(words, 0);
    activeClocks.clear();
    if (!system)
    {
        return;
    }
    const LocationTable& table = system->locationTable;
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
    std::fill(used.begin(), used.end(), 0);
    if (hiddenClock >= 0 && uint32_t(hiddenClock) < clockCount)
    {
        used[uint32_t(hiddenClock) / 32] |= 1u << (uint32_t(hiddenClock) % 32);
    }
    used[0] |= 1u;
    for (uint32_t p = 0; p < state->processCount; ++p)
    {
        const uint32_t* mask = &activeClocks[size_t(state->locations[p]->id) * words];
        for (uint32_t w = 0; w < words; ++w)
        {
            used[w] |= mask[w];
        }
    }
    for (uint32_t w = 0; w < words; ++w)
    {
        // Bits past the last clock stay clear, so only real clocks are freed.
        uint32_t inactive = ~used[w];
        if (w == words - 1 && clockCount % 32 != 0)
        {
            inactive &= (1u << (clockCount % 32)) - 1;
        }
        while (inactive != 0)
        {
            const uint32_t k = w * 32 + uint32_t(__builtin_ctz(inactive));
            inactive &= inactive - 1;
            state->zone.freeClock(k);
        }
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
