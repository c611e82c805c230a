#ifndef MODEL_PROCESS_H
#define MODEL_PROCESS_H

#include "foundation/object.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/model_element.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

/**
 * One compiled automaton instance: its locations (living in the system's
 * location table), its edges by source and by target, its name and place in
 * the system. Filled by the compiler, finalised once the whole system is
 * compiled, read-only afterwards.
 */
class Process : public base::Object, public ModelElement
{
public:
    Process(uint32_t locationCount, const std::string& name);

    void setLocation(int32_t localIndex, Location* location);
    void setEdges(const std::vector<EdgePtr>& edges);
    const std::vector<EdgePtr>& getEdges() const { return edges; }

    /**
     * Links every edge to this process and to its source and target lists,
     * builds the channel bits and urgent-edge lists of the locations and
     * marks the loop entries. Everything is rebuilt from scratch, so a
     * second call changes nothing. An unset location, or an edge without
     * source or target, raises Bug.
     */
    void finalise();

    /**
     * Depth-first search from local location k over `outgoing`: a location
     * reached again while on the search path is a loop entry. Uses an
     * explicit stack in the order of the recursive search, so a long chain
     * cannot overflow the call stack.
     */
    void markLoopEntries(int32_t k);

    /** Locations in order, then edges in order, then visitProcess. */
    void accept(ModelVisitor& visitor) override;

    void printDebug(std::ostream& out) const;

    Location* initial = nullptr;
    std::vector<Location*> locations;
    std::vector<std::vector<EdgePtr>> outgoing;
    std::vector<std::vector<EdgePtr>> incoming;
    std::vector<EdgePtr> edges;
    int32_t id = -1;
    std::string name;
    std::string templateName;
    std::vector<std::pair<std::string, std::string>> parameters;
    int32_t priority = 0;

private:
    std::vector<uint8_t> colours;  // of the loop-entry search: 0 new, 1 on the path, 2 done
};

typedef base::Pointer<Process> ProcessPtr;

#endif
