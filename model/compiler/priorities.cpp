// Channel priorities into the system's priority matrix, and the progress
// measures of the global declarations.
#include <list>
#include <set>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "model/compiler/compiler.h"
#include "model/registries.h"
#include "model/system.h"

using namespace VOSK;
using namespace VOSK::Constants;

// Appends the channel numbers of one entry to group and marks them in named. Slot 0 of named
// stands for the default level, so the vector is one longer than the number of channels.
void Compiler::addPriorityChannels(expression_t x, std::vector<int32_t>& group, std::vector<bool>& named)
{
    if (x.empty())
    {
        // The keyword default: the level of every channel no entry names.
        named[0] = true;
        group.push_back(0);
        return;
    }
    std::vector<int32_t> values;
    evaluateInto(x, values, false);
    if (values.empty())
    {
        return;  // an empty array names nothing
    }
    // Only the first number is used and the others are counted up from it, which requires the
    // channels of an array to be numbered consecutively in element order.
    enumerateChannels(values.front(), x.getType(), group, named);
}

// Returns the number after the last one taken, so that nested arrays carry on where the previous
// element stopped: a [2][3] array starting at 4 yields 4 to 9 and returns 10.
int32_t Compiler::enumerateChannels(int32_t first, const type_t& type, std::vector<int32_t>& group,
                                    std::vector<bool>& named)
{
    if (type.is(ARRAY))
    {
        std::pair<int32_t, int32_t> bounds = rangeBounds(type.getArraySize());
        type_t element = type.getArrayElement();
        int32_t id = first;
        for (int64_t i = bounds.first; i <= bounds.second; ++i)
        {
            id = enumerateChannels(id, element, group, named);
        }
        return id;
    }
    if (first < 0 || static_cast<size_t>(first) >= named.size())
    {
        throw Bug("Priority entry names no registered channel");
    }
    named[static_cast<size_t>(first)] = true;
    group.push_back(first);
    return first + 1;
}

void Compiler::compileChannelPriorities()
{
    const position_t none;
    // The relation is a square bit matrix over the channels, closed in
    // cubic time: beyond the limit it would take minutes and gigabytes.
    if (channelRegistry().size() > limits().priorityChannels)
    {
        throw CompileError(tooLarge(limits().priorityChannels, "channels in channel priorities"), none.start,
                           none.end);
    }
    system->hasPriorities = true;
    system->sizePriorities();
    std::vector<bool> named(channelRegistry().size() + 1, false);

    std::list<chan_priority_t>& declarations = model->getChanPriorities();
    for (chan_priority_t& d : declarations)
    {
        std::vector<int32_t> current;
        std::vector<int32_t> previous;
        addPriorityChannels(d.head, current, named);
        for (std::pair<char, expression_t>& entry : d.tail)
        {
            // A '<' closes the current level; any other separator adds to it. For a, b < c <
            // default the calls are ([a, b], []), ([c], [a, b]) and, after the loop, ([0], [c]).
            // Only neighbouring levels are related here.
            if (entry.first == '<')
            {
                system->setPriorityOver(current, previous);
                previous = current;
                current.clear();
            }
            addPriorityChannels(entry.second, current, named);
        }
        system->setPriorityOver(current, previous);
    }

    if (fullPriorityOrderSwitch())
    {
        if (declarations.size() > 1)
        {
            throw CompileError("$Priority_declaration_must_be_on_single_line", none.start, none.end);
        }
        if (!named[0] && !declarations.empty())
        {
            // The default level goes just below the first level.
            std::vector<int32_t> head;
            // The groups built above are gone by now, so the head's numbers are collected again;
            // marking them in named twice changes nothing.
            addPriorityChannels(declarations.front().head, head, named);
            system->setPriorityOver(head, std::vector<int32_t>(1, 0));
            named[0] = true;
        }
    }

    if (named[0])
    {
        // Slot 0 is in this set too, since named[0] holds here. Without a default level nothing is
        // expanded.
        std::set<int32_t> indices;
        for (size_t k = 0; k < named.size(); ++k)
        {
            if (named[k])
            {
                indices.insert(static_cast<int32_t>(k));
            }
        }
        system->expandDefaultPriority(indices);
    }

    std::string message;
    // On failure the text left in message becomes the compile error.
    if (!system->checkPriorities(message))
    {
        throw CompileError(message, none.start, none.end);
    }
    if (fullPriorityOrderSwitch() && !system->priorityTotal)
    {
        throw Bug("Priority-order not total");
    }
}

void Compiler::compileProgressMeasures(std::list<progress_t>& measures)
{
    for (progress_t& record : measures)
    {
        System::ProgressMeasure m;
        // A measure without a guard stores a null pointer, so the guard must be tested before it
        // is evaluated.
        m.guard = record.guard.empty() ? base::Pointer<Expression>() : compileExpression(record.guard);
        m.measure = compileExpression(record.measure);
        system->progressMeasures.push_back(m);
    }
}
