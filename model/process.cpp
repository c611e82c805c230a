/*
 * Turns the loose locations and edges of one automaton into a graph that can be searched and asked
 * about urgent synchronisation. Locations and edges are set first, then finalise sorts the edges
 * by source and target, derives the channel bits and urgent lists from their synchronisation
 * values, and searches from the initial location for cycles. That search reads the outgoing lists,
 * so it runs after they are built. Locations are held by plain pointer and not freed here.
 */
#include "model/process.h"

#include "foundation/exceptions.h"
#include "model/registries.h"

// Every slot starts as null, and finalise refuses to run until setLocation has filled them all.
Process::Process(uint32_t locationCount, const std::string& name)
    : locations(locationCount, nullptr), outgoing(locationCount), incoming(locationCount), name(name)
{
}

void Process::setLocation(int32_t localIndex, Location* location)
{
    // A negative index becomes a huge size_t, so at() throws for it just as for one past the end.
    locations.at(size_t(localIndex)) = location;
}

void Process::setEdges(const std::vector<EdgePtr>& edges)
{
    this->edges = edges;
}

namespace
{
    const ChannelInfo& channelOf(int32_t syncValue)
    {
        const std::vector<ChannelInfo>& channels = channelRegistry();
        // The sign only tells send from receive: 3 and -3 both name channel 3, stored at index 2.
        // Widening keeps the negation from overflowing.
        const int64_t id = syncValue < 0 ? -int64_t(syncValue) : int64_t(syncValue);
        if (id < 1 || id > int64_t(channels.size()))
        {
            throw Bug("Synchronisation on an unregistered channel");
        }
        return channels[size_t(id - 1)];
    }
}

void Process::finalise()
{
    const size_t n = locations.size();
    for (Location* location : locations)
    {
        if (location == nullptr)
        {
            throw Bug("Process with an unset location");
        }
        // Bits and lists only accumulate in the edge loop below, so they must be emptied for all
        // locations before the first edge is handled.
        location->resetChannelBits();
        location->urgentEdges.clear();
        location->urgentBroadcastSends.clear();
        location->loopEntry = false;
    }
    outgoing.assign(n, std::vector<EdgePtr>());
    incoming.assign(n, std::vector<EdgePtr>());

    for (const EdgePtr& e : edges)
    {
        if (e->source == nullptr || e->target == nullptr)
        {
            throw Bug("Edge without source or target location");
        }
        e->setProcess(this);
        outgoing.at(size_t(e->source->localIndex)).push_back(e);
        incoming.at(size_t(e->target->localIndex)).push_back(e);
        // An edge without synchronisation is already in both adjacency lists here, so it still
        // counts in the loop search.
        if (e->syncValues.empty())
        {
            continue;
        }
        bool urgent = false;
        bool broadcast = false;
        // The two flags gather over all values of the edge, so urgent and broadcast may come from
        // different channels. The bits are decided value by value: a broadcast channel sets none,
        // even on an edge that also uses other channels.
        for (int32_t v : e->syncValues)  // ascending
        {
            const ChannelInfo& c = channelOf(v);
            urgent = urgent || c.urgent;
            broadcast = broadcast || c.broadcast;
            if (!c.broadcast)
            {
                e->source->channels.set(v);
                if (c.urgent)
                {
                    e->source->urgentChannels.set(v);
                }
            }
        }
        if (!urgent)
        {
            continue;
        }
        // With a broadcast channel involved, the smallest value decides, as it comes first: {2, 5}
        // holds sends only and is listed, while {-1, 2} may receive and goes in neither list.
        if (!broadcast)
        {
            e->source->urgentEdges.push_back(e);
        }
        else if (*e->syncValues.begin() >= 1)
        {
            // Every possible synchronisation is a send: it needs no receiver.
            e->source->urgentBroadcastSends.push_back(e);
        }
    }

    // Cleared here because markLoopEntries resets the colours only when their number differs from
    // that of the locations; stale 2s would end the search early.
    colours.assign(n, 0);
    if (initial != nullptr)
    {
        markLoopEntries(initial->localIndex);
    }
}

// For edges 0 to 1, 1 to 2 and 2 to 1, a search from 0 finds location 1 still on the path when it
// follows the last edge, and marks it. A location with an edge to itself is marked the same way.
void Process::markLoopEntries(int32_t k)
{
    if (colours.size() != locations.size())
    {
        colours.assign(locations.size(), 0);
    }
    // The frames of the recursive search: a location and the position of the
    // next outgoing edge to follow from it.
    struct Frame
    {
        size_t location;
        size_t next;
    };
    std::vector<Frame> stack;
    colours.at(size_t(k)) = 1;
    stack.push_back(Frame{size_t(k), 0});
    while (!stack.empty())
    {
        Frame& top = stack.back();
        const std::vector<EdgePtr>& out = outgoing[top.location];
        // With its edges used up the location leaves the path. Reaching it again by another
        // branch, as where two paths rejoin, then closes no cycle and marks nothing.
        if (top.next == out.size())
        {
            colours[top.location] = 2;
            stack.pop_back();
            continue;
        }
        // The position advances before any push, so the search resumes at the following edge when
        // this frame is on top again. The push may move the frames and invalidate the reference.
        Location* target = out[top.next++]->target;
        const size_t t = size_t(target->localIndex);
        if (colours[t] == 0)
        {
            colours[t] = 1;
            stack.push_back(Frame{t, 0});  // `top` is not used past this point
        }
        else if (colours[t] == 1)
        {
            target->loopEntry = true;  // a back edge closes a cycle here
        }
    }
}

void Process::accept(ModelVisitor& visitor)
{
    for (Location* location : locations)
    {
        location->accept(visitor);
    }
    for (const EdgePtr& e : edges)
    {
        e->accept(visitor);
    }
    visitor.visitProcess(this);
}

void Process::printDebug(std::ostream& out) const
{
    out << "Process: " << name << "\n"
        << "  Process with " << locations.size() << " states.\n"
        << "States:\n";
    for (const Location* location : locations)
    {
        // The plus signs show the result of the loop search, so they appear only once that has
        // run.
        if (location->loopEntry)
        {
            out << "  +" << location->name << "+ ";
        }
        else
        {
            out << "  " << location->name << " ";
        }
        location->printInvariant(out);
        out << "\n";
    }
    out << "Edges: \n";
    for (const EdgePtr& e : edges)
    {
        out << "  ";
        e->printDebug(out, 0);
        out << "\n";
    }
    out << "\n";
}
