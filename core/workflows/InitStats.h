#pragma once

#include <map>
#include <string>

/// Asks the library itself, through the host, to gather the start-up statistics for `source` ("launch", "24Hr").
/// Returns at once.
void sendInitStatsAnalytics(const std::string& source);

/// Sends the gathered statistics as one ingest event; every field is present, empty when `stats` lacks it.
void sendInitStatsIngestAnalytics(std::map<std::string, std::string> stats);
