#include "server/model_check.h"

#include <cstdint>
#include <string>

#include "foundation/exceptions.h"
#include "language/scanner.h"
#include "language/system.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "server/job.h"
#include "server/protocol.h"
#include "server/server_state.h"
#include "server/transition_listing.h"
#include "verifier/model_checker.h"
#include "verifier/path.h"
#include "verifier/property_builder.h"
#include "verifier/trace.h"

namespace
{
    /** Highest text position a parse may reach; the next one is the empty position's end. */
    constexpr uint64_t lastTextPosition = 0xFFFFFFFEu;

    /**
     * Empties the model's errors and warnings when it goes: an error that
     * one query left (a failed property, an evaluation error that gave
     * "E") must not refuse the next property.
     */
    class DiagnosticsClearer
    {
    public:
        explicit DiagnosticsClearer(VOSK::TimedAutomataSystem& model) : model(model) {}
        ~DiagnosticsClearer()
        {
            model.clearErrors();
            model.clearWarnings();
        }
        DiagnosticsClearer(const DiagnosticsClearer&) = delete;
        DiagnosticsClearer& operator=(const DiagnosticsClearer&) = delete;

    private:
        VOSK::TimedAutomataSystem& model;
    };

    /** Property kind of leads-to: its trace is rebuilt without a predicate. */
    constexpr int32_t leadsToKind = 4;
}

char verdictLetter(int32_t status)
{
    switch (status)
    {
    case JOB_SATISFIED:
        return 'T';
    case JOB_NOT_SATISFIED:
        return 'F';
    case JOB_MAYBE_SATISFIED:
        return 'M';
    case JOB_ERROR:
        return 'E';
    default:
        throw Bug("Internal error");
    }
}

void writeTrace(std::ostream& out, Path* last, int32_t secondSize)
{
    Path* first = Path::linkForward(last);
    int32_t steps = 0;
    for (const Path* p = first; p != last; p = p->child)
    {
        ++steps;
    }
    out << steps << ' ' << secondSize << '\n';
    first->state->writeState(out, true);
    for (const Path* p = first; p != last;)
    {
        p = p->child;
        writeEdges(out, p->edges);
        p->state->writeState(out, true);
    }
    out << ".\n";
}

void modelCheck(std::istream& in, std::ostream& out, ServerState& state)
{
    // Before the block is read: without a model its lines go to the loop.
    state.ensureModelChecker();
    std::string text;
    const BlockResult block = readBlock(in, text);
    if (!block.complete || block.refused)
    {
        throw ProtocolError("Protocol violation when receiving property");
    }
    // The parse moves the process-wide text position by at most one per
    // character and one for the fragment; it must never reach the end of
    // the empty position.
    if (uint64_t(scanner::getRunningPosition()) + text.size() + 1 > lastTextPosition)
    {
        throw ProtocolError("Text position limit reached; send the model again");
    }

    ModelChecker& checker = *state.cachedChecker;
    VOSK::TimedAutomataSystem& model = *state.currentSystem;
    const base::Pointer<PropertyBuilder> builder = checker.makePropertyBuilder();
    const DiagnosticsClearer clearer(model);
    builder->parse(text.c_str());
    if (model.hasErrors())
    {
        throw InputError(model.getErrors().front().msg);
    }
    if (builder->getProperties().size() != 1)
    {
        throw ProtocolError("Can only handle one property at a time");
    }

    const base::Pointer<Job> job(new Job(checker.getSystem(), builder->getProperties().front()));
    checker.checkJob(job.getPointer());
    out << "ok\n";
    out << verdictLetter(job->getStatus()) << '\n';
    if (!job->getFirstTrace())
    {
        out << "-1 0 \n";
        return;
    }

    const TracePtr& second = job->getSecondTrace();
    const int32_t secondSize = second ? second->size() : 0;
    const TracePtr whole = second ? concatTraces(job->getFirstTrace(), second) : job->getFirstTrace();
    // The check may have compiled the model again: the trace's edges are
    // those of the checker's System now, not of the one the job was made over.
    const base::Pointer<System> system = checker.getSystem();
    StateGuard initial(system->getInitialState());
    const ExpressionPtr predicate =
        job->getPropertyKind() == leadsToKind ? ExpressionPtr() : checker.makePropertyExpression(job.getPointer());
    // Rebuilt completely before the first line of the trace is written.
    const base::Pointer<Path> last = checker.generateTrace(initial.get(), whole, predicate);
    if (!last)
    {
        out << whole->size() << ' ' << secondSize << '\n';
        throw ProtocolError("$Cannot_generate_trace");
    }
    writeTrace(out, last.getPointer(), secondSize);
}
