#ifndef PIPELINE_PROPERTIES_H
#define PIPELINE_PROPERTIES_H

/*
 * The property keys broadcast to pipeline components through setProperty.
 * Each key points to its text ("verifier:SYSTEM", "base:FLAG", ...) and is
 * compared by identity only: another pointer to an equal text is another
 * key. The keys are constant-initialised, so static initialisers may use
 * them.
 */

#define PIPELINE_VERIFIER_KEYS(KEY) \
    KEY(SYSTEM)                     \
    KEY(PASSEDLISTFACTORY)          \
    KEY(PASSEDLIST)                 \
    KEY(PWLISTFACTORY)              \
    KEY(PWLIST)                     \
    KEY(EXPRESSION_INFO)            \
    KEY(TRACESTORE)                 \
    KEY(STOP)                       \
    KEY(SILENT)                     \
    KEY(REUSE)                      \
    KEY(EXPRESSION)                 \
    KEY(MINCOST)                    \
    KEY(JOB)                        \
    KEY(INFCOST)                    \
    KEY(SUPCOST)                    \
    KEY(PRUNING)                    \
    KEY(REMAINING)                  \
    KEY(PRUNE_SATISFYING_STATES)    \
    KEY(REDUCE)                     \
    KEY(PASSEDSIZE)                 \
    KEY(RANDOMISE)                  \
    KEY(PRIORITYFUNCTION)           \
    KEY(STATISTICS)                 \
    KEY(EDGESELECTOR)               \
    KEY(EXTRAPOLATE_LU)             \
    KEY(REUSE_KEYS)                 \
    KEY(SCALARSET_INFO)             \
    KEY(SPACEOPT)

#define PIPELINE_BASE_KEYS(KEY) \
    KEY(EXACT_RELATION)         \
    KEY(FLAG)                   \
    KEY(SIZE)

#define PIPELINE_DECLARE_KEY(name) extern const int* const name;

namespace verifier
{
    PIPELINE_VERIFIER_KEYS(PIPELINE_DECLARE_KEY)
}

namespace base
{
    PIPELINE_BASE_KEYS(PIPELINE_DECLARE_KEY)
}

#undef PIPELINE_DECLARE_KEY

#endif
