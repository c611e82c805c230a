/*
 * Ties a provider's records to its lifetime: on a change of collector or destruction the held
 * collector is told to drop them, which DefaultStatisticsCollector does by comparing addresses,
 * never calling the provider.
 */
#include "explore/statistics.h"

#include <algorithm>

AbstractStatisticsProvider::~AbstractStatisticsProvider()
{
    if (collector)
    {
        collector->removeProvider(this);
    }
}

void AbstractStatisticsProvider::setCollector(StatisticsCollector* next)
{
    // Holding the new collector first keeps it alive when it is the one
    // already held, whose last reference this provider may be.
    base::Pointer<StatisticsCollector> keep(next);
    if (collector)
    {
        // Runs even when next is the collector already held, so the caller must add its records
        // again.
        collector->removeProvider(this);
    }
    collector = keep;
}

void DefaultStatisticsCollector::addStatistic(const statistic_t& statistic)
{
    statistics.push_back(statistic);
}

void DefaultStatisticsCollector::removeProvider(const StatisticsProvider* provider)
{
    statistics.erase(std::remove_if(statistics.begin(), statistics.end(),
                                    [provider](const statistic_t& s) {
                                        return s.provider == provider;
                                    }),
                     statistics.end());
}

const statistic_t* DefaultStatisticsCollector::findStatistic(const std::string& name) const
{
    for (const statistic_t& s : statistics)
    {
        if (s.name == name)
        {
            // Points into the vector, so a later addStatistic or removeProvider can invalidate it.
            return &s;
        }
    }
    return nullptr;
}
