#include "server/job.h"

#include "server/protocol.h"

Job::Job(const base::Pointer<System>& system, const PropInfo& info)
    : system(system), line(info.line), index(info.index), kind(info.kind), property(info.expression)
{
}

// The members release the traces, the expression and the System handle.
Job::~Job() = default;

void Job::setTraces(const TracePtr& a, const TracePtr& b)
{
    first = a;
    second = b;
}

void Job::setStatus(int32_t s)
{
    status = s;
}

int32_t Job::getPropertyKind()
{
    return kind;
}

VOSK::expression_t Job::getProperty()
{
    return property;
}

StatisticsCollector* Job::getStatisticsCollector()
{
    return nullptr;
}

void Job::progress()
{
}

void Job::fail(const std::string& message)
{
    // Never a format: a message with "%" must come out as it is.
    throw ProtocolError("%s", message.c_str());
}
