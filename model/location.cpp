/*
 * Keeps the compiled locations of a system at fixed addresses and answers quickly which channels
 * they can synchronise on. A table hands out location pointers from storage reserved up front.
 * Each location carries bit sets that are first sized from the channel registry, then filled from
 * signed synchronisation values, and last compared word by word to see whether one side sends what
 * the other receives. Sizing must come before filling, since a bit outside the sized range is
 * dropped.
 */
#include "model/location.h"

#include "foundation/exceptions.h"
#include "model/edge.h"
#include "model/registries.h"

#include <algorithm>

// --- channel bits -------------------------------------------------------------

void ChannelBits::reset(uint32_t channels)
{
    // Rounds up to whole words: 32 channels take one word, 33 take two, and 0 leave both vectors
    // empty. The sum is done in size_t, so a count near the 32-bit limit does not wrap.
    const size_t words = (size_t(channels) + 31) / 32;
    receive.assign(words, 0);
    send.assign(words, 0);
}

namespace
{
    void setBit(std::vector<uint32_t>& bits, uint32_t k, bool on)
    {
        const size_t word = k / 32;
        if (word >= bits.size())
        {
            return;  // a channel registered after the bits were sized has no bit
        }
        const uint32_t mask = uint32_t(1) << (k % 32);
        bits[word] = on ? bits[word] | mask : bits[word] & ~mask;
    }
}

void ChannelBits::set(int32_t syncValue)
{
    // Zero matches neither branch and leaves both vectors as they are. Value 33 sets send bit 32,
    // which is bit 0 of word 1.
    if (syncValue > 0)
    {
        setBit(send, uint32_t(syncValue) - 1, true);
    }
    else if (syncValue < 0)
    {
        // Widened to 64 bits before negating, because the smallest int32_t has no positive
        // counterpart in 32 bits.
        setBit(receive, uint32_t(-int64_t(syncValue)) - 1, true);
    }
}

void ChannelBits::clearSend(int32_t id)
{
    if (id > 0)
    {
        setBit(send, uint32_t(id) - 1, false);
    }
}

void ChannelBits::clearReceive(int32_t id)
{
    if (id > 0)
    {
        setBit(receive, uint32_t(id) - 1, false);
    }
}

// --- locations ----------------------------------------------------------------

Location::Location(int32_t id, int32_t processIndex, int32_t localIndex, const std::string& name, bool committed,
                   bool urgent)
    : id(id), localIndex(localIndex), committed(committed), urgent(urgent), name(name), processIndex(processIndex)
{
}

void Location::setInvariant(const ExpressionPtr& invariant, const std::string& invariantText)
{
    this->invariant = invariant;
    this->invariantText = invariantText;
}

void Location::setRate(const ExpressionPtr& rate)
{
    this->rate = rate;
}

void Location::resetChannelBits()
{
    // The length is fixed by the registry's size at this moment; a channel registered later gets a
    // bit only after another call, which also clears all bits.
    const uint32_t n = uint32_t(channelRegistry().size());
    channels.reset(n);
    urgentChannels.reset(n);
}

bool Location::complementary(const ChannelBits& a, const ChannelBits& b)
{
    // The shortest of the four vectors bounds the loop, so sets sized at different times can be
    // compared; words beyond it count as empty.
    const size_t words =
        std::min(std::min(a.receive.size(), a.send.size()), std::min(b.receive.size(), b.send.size()));
    for (size_t w = 0; w < words; ++w)
    {
        if ((a.receive[w] & b.send[w]) != 0 || (a.send[w] & b.receive[w]) != 0)
        {
            return true;
        }
    }
    return false;
}

bool Location::anyChannel(const ChannelBits& bits)
{
    auto anySet = [](const std::vector<uint32_t>& words) {
        return std::any_of(words.begin(), words.end(), [](uint32_t w) { return w != 0; });
    };
    return anySet(bits.receive) || anySet(bits.send);
}

void Location::accept(ModelVisitor& visitor)
{
    visitor.visitLocation(this);
}

void Location::printInvariant(std::ostream& out) const
{
    out << "{ " << invariantText << "}\n";
}

// --- the table ----------------------------------------------------------------

LocationTable::LocationTable(int64_t count) : room(0)
{
    // Checked while the count is still 64 bits wide, since narrowing it first could turn a bad
    // count into an acceptable one.
    if (count < 0 || count > MAX_LOCATIONS)
    {
        throw RuntimeError("Cannot handle systems with more than 16777216 locations");
    }
    room = uint32_t(count);
    locations.reserve(room);
}

Location* LocationTable::addLocation(int32_t processIndex, int32_t localIndex, const std::string& name,
                                     bool committed, bool urgent)
{
    // Tested against room rather than the vector's own capacity, which reserve may make larger
    // than requested.
    if (locations.size() >= room)
    {
        return nullptr;  // growing would move the locations others point to
    }
    // The id is the size before the append, so the first location gets 0 and ids match positions.
    locations.emplace_back(int32_t(locations.size()), processIndex, localIndex, name, committed, urgent);
    return &locations.back();
}
