// The server's process-wide state: the current parsed model, the option
// record that every new model checker copies, and the zone format of the
// states the server writes.
#ifndef SERVER_SERVER_STATE_H
#define SERVER_SERVER_STATE_H

#include <cstdint>
#include <memory>

#include "foundation/object.h"
#include "language/system.h"
#include "model/expression.h"

class FilterConfiguration;
class ModelChecker;
class System;

/** Number of words of the option record. */
constexpr int optionWordCount = 9;

/** The option words by position. */
enum OptionWord
{
    OPTION_REPRESENTATION = 0,
    OPTION_ORDER = 1,
    OPTION_TRACE_KIND = 2,
    OPTION_CRITERION = 3,
    OPTION_REDUCTION = 4,
    OPTION_HASHSIZE = 5,
    OPTION_UNUSED = 6,
    OPTION_FLAGS = 7,
    OPTION_EXTRAPOLATION = 8
};

/** True when TALVOR_OLD_SYNTAX was present at start-up (read once, before main). */
bool oldSyntaxSwitch();

/**
 * Everything a command may read or change. One object lives in main's
 * scope (or per input in the tests and fuzz targets); release() frees the
 * checker before the model, so neither outlives the registries and pools.
 */
class ServerState
{
public:
    ServerState();
    ~ServerState();

    ServerState(const ServerState&) = delete;
    ServerState& operator=(const ServerState&) = delete;

    /**
     * Makes sure a checker for the current model exists, building it (and so
     * compiling the model) from a copy of the option record when there is
     * none: ProtocolError "No system received" without a model.
     */
    void ensureModelChecker();

    /** The checker's compiled System; after ensureModelChecker only. */
    System& system();

    /** The checker's filter registry; after ensureModelChecker only. */
    const FilterConfiguration& filterConfiguration();

    /** A new deadlock predicate over the checker's registry and System; none while the checker has none. */
    ExpressionPtr makeDeadlockExpression();

    /** Releases the cached checker, if any. */
    void dropModelChecker();

    /** Frees the checker, then the model. */
    void release();

    /** The reuse flag: the second byte of the flag word. */
    bool reuseFlag() const { return ((uint32_t(searchOptions[OPTION_FLAGS]) >> 8) & 0xffu) != 0; }
    void setReuseFlag(bool reuse);

    std::unique_ptr<VOSK::TimedAutomataSystem> currentSystem;
    /** The cached checker; none at start and after every drop. */
    base::Pointer<ModelChecker> cachedChecker;
    int32_t searchOptions[optionWordCount];
    int32_t zoneFormatSetting;
    bool useOldSyntax;
    /** Times the cached checker was dropped (tests observe the drops through it). */
    uint64_t drops = 0;
};

#endif
