#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

// What every benchmark program here shares: reading its list of sizes and reducing its runs.
namespace bench {

// "100000,1000000" as numbers.
inline std::vector<int> parseCounts(const std::string &list)
{
    std::vector<int> counts;
    for (size_t at = 0; at < list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        counts.push_back(std::atoi(list.substr(at, comma - at).c_str()));
        at = comma + 1;
    }
    return counts;
}

// The figure the runs are reported by: a machine shared with others makes single runs scatter.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

} // namespace bench
