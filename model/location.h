#ifndef MODEL_LOCATION_H
#define MODEL_LOCATION_H

#include "model/edge.h"
#include "model/expression.h"
#include "model/model_element.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

/**
 * A pair of channel bit sets, receive bits and send bits, of equal length:
 * bit k stands for the channel with id k + 1, packed 32 to a word.
 */
struct ChannelBits
{
    std::vector<uint32_t> receive;
    std::vector<uint32_t> send;

    /** Both vectors get room for `channels` bits, all clear. */
    void reset(uint32_t channels);

    /** A synchronisation value v sets send bit v - 1 (v > 0) or receive bit -v - 1 (v < 0). */
    void set(int32_t syncValue);

    /** Clear the bit of the channel with this id. */
    void clearSend(int32_t id);
    void clearReceive(int32_t id);
};

/**
 * One compiled location of one process instance, stored by value in the
 * location table; processes, edges and states refer to it by address.
 * Besides its flags and invariant it carries the channel sets and urgent
 * edge lists that decide quickly whether time may pass.
 */
class Location : public ModelElement
{
public:
    Location(int32_t id, int32_t processIndex, int32_t localIndex, const std::string& name, bool committed,
             bool urgent);

    void setInvariant(const ExpressionPtr& invariant, const std::string& invariantText);
    void setRate(const ExpressionPtr& rate);

    /** Both bit pairs get the number of registered channels as length, every bit clear. */
    void resetChannelBits();

    /** Some channel received in a and sent in b, or sent in a and received in b. */
    static bool complementary(const ChannelBits& a, const ChannelBits& b);

    /** Some bit of either vector is set. */
    static bool anyChannel(const ChannelBits& bits);

    void accept(ModelVisitor& visitor) override;

    /** "{ ", the invariant text, "}" and a line end. */
    void printInvariant(std::ostream& out) const;

    int32_t id;
    int32_t localIndex;
    bool committed;
    bool urgent;
    bool loopEntry = false;
    std::string name;
    /** Channels outgoing edges can synchronise on, broadcast channels left out. */
    ChannelBits channels;
    /** The urgent ones among them. */
    ChannelBits urgentChannels;
    /** Outgoing edges that can synchronise on an urgent channel and on no broadcast channel. */
    std::vector<base::Pointer<Edge>> urgentEdges;
    /** Outgoing edges on an urgent broadcast channel whose synchronisations are all sends. */
    std::vector<base::Pointer<Edge>> urgentBroadcastSends;
    ExpressionPtr rate;
    ExpressionPtr invariant;
    std::string invariantText;
    int32_t processIndex;
};

/** Largest number of locations a system may have. */
constexpr int64_t MAX_LOCATIONS = 16777216;

/**
 * All locations of a system, by value, in id order in one block whose room
 * is fixed at construction, so a location never moves and its id is its
 * distance from the first record.
 */
class LocationTable
{
public:
    /** Room for count locations; RuntimeError when count is negative or above MAX_LOCATIONS. */
    explicit LocationTable(int64_t count);

    LocationTable(const LocationTable&) = delete;
    LocationTable& operator=(const LocationTable&) = delete;

    /** The new location, its id the number before; null (nothing added) when the room is used up. */
    Location* addLocation(int32_t processIndex, int32_t localIndex, const std::string& name, bool committed,
                          bool urgent);

    Location& at(int32_t id) { return locations[size_t(id)]; }
    const Location& at(int32_t id) const { return locations[size_t(id)]; }

    /** Number of locations added. */
    uint32_t size() const { return uint32_t(locations.size()); }

    /** Number of locations the table has room for. */
    uint32_t capacity() const { return room; }

    /** The first record; location id k is at first() + k. */
    const Location* first() const { return locations.data(); }

private:
    std::vector<Location> locations;  // reserved once, never grows past `room`
    uint32_t room;
};

#endif
