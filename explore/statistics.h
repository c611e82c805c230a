#ifndef EXPLORE_STATISTICS_H
#define EXPLORE_STATISTICS_H

#include "foundation/object.h"

#include <cstdint>
#include <string>
#include <vector>

/*
 * Running measurements offered by search components (how many states a list
 * holds, how many wait) to whoever holds a collector. A record names its
 * provider, and the provider answers the current value by the record's id.
 */

class StatisticsProvider;

/** The record of one measurement. */
struct statistic_t
{
    int32_t id;                    // the number by which the provider answers it
    StatisticsProvider* provider;  // not owned
    std::string group;             // for example "Passed/Waiting set"
    std::string name;              // for example "Size", "Load"
    std::string unit;              // for example "states"
    bool flag1;                    // read by no collector of this system
    bool flag2;                    // read by no collector of this system
    int32_t value;                 // read by no collector of this system
};

/** A component that answers measurements by id. */
class StatisticsProvider
{
public:
    virtual ~StatisticsProvider() = default;

    /** The current value of the measurement with this id. */
    virtual int getStatistic(int id) const = 0;
};

/** Keeps the records of the measurements offered to it. */
class StatisticsCollector : public base::Object
{
public:
    /** Takes a copy of the record. */
    virtual void addStatistic(const statistic_t& statistic) = 0;

    /** Forgets every record of the provider. */
    virtual void removeProvider(const StatisticsProvider* provider) = 0;
};

/**
 * A provider that offers its records to one collector at a time and
 * withdraws them when it changes collector or is destroyed.
 */
class AbstractStatisticsProvider : public StatisticsProvider
{
public:
    AbstractStatisticsProvider() = default;
    ~AbstractStatisticsProvider() override;

    AbstractStatisticsProvider(const AbstractStatisticsProvider&) = delete;
    AbstractStatisticsProvider& operator=(const AbstractStatisticsProvider&) = delete;

    /**
     * Withdraws this provider from the current collector, then holds the new
     * one (null only withdraws). The caller adds its records afterwards.
     */
    void setCollector(StatisticsCollector* collector);

    /** The collector held, or null. */
    StatisticsCollector* getCollector() const { return collector.getPointer(); }

private:
    base::Pointer<StatisticsCollector> collector;
};

/** The collector that keeps the records in the order they were offered. */
class DefaultStatisticsCollector : public StatisticsCollector
{
public:
    /** Appends a copy of the record. */
    void addStatistic(const statistic_t& statistic) override;

    /** Erases every record of the provider; the others keep their order. */
    void removeProvider(const StatisticsProvider* provider) override;

    /** The first record with exactly this name, or null. */
    const statistic_t* findStatistic(const std::string& name) const;

    /** The records in order. */
    const std::vector<statistic_t>& getStatistics() const { return statistics; }

private:
    std::vector<statistic_t> statistics;
};

#endif
