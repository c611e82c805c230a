// The server's side of one query: carries the property into the model
// checker and the verdict and the traces of the answer back.
#ifndef SERVER_JOB_H
#define SERVER_JOB_H

#include <cstdint>
#include <string>

#include "foundation/object.h"
#include "language/expression.h"
#include "model/system.h"
#include "verifier/property_builder.h"
#include "verifier/sinks.h"
#include "verifier/trace.h"

/**
 * One modelCheck request. The checker reports only through the AbstractJob
 * operations; a failure it cannot express as a verdict becomes a
 * ProtocolError, so fail never returns.
 */
class Job : public AbstractJob
{
public:
    /** A job over the compiled system for the property of info. */
    Job(const base::Pointer<System>& system, const PropInfo& info);
    ~Job() override;

    void setTraces(const TracePtr& first, const TracePtr& second) override;
    void setStatus(int32_t status) override;
    int32_t getPropertyKind() override;
    VOSK::expression_t getProperty() override;
    /** The server keeps no statistics: none. */
    StatisticsCollector* getStatisticsCollector() override;
    /** The server shows no progress. */
    void progress() override;
    /** Raises ProtocolError whose text is the message taken literally. */
    void fail(const std::string& message) override;

    /** The status set last; 0 until the checker sets one. */
    int32_t getStatus() const { return status; }
    /** The trace from the initial state to the witness; null until set. */
    const TracePtr& getFirstTrace() const { return first; }
    /** The trace of the loop or the second part of the witness; null until set. */
    const TracePtr& getSecondTrace() const { return second; }
    const base::Pointer<System>& getSystem() const { return system; }
    int32_t getLine() const { return line; }
    int32_t getIndex() const { return index; }

private:
    base::Pointer<System> system;
    int32_t line;
    int32_t index;
    int32_t kind;
    VOSK::expression_t property;
    TracePtr first;
    TracePtr second;
    int32_t status = 0;
};

#endif
