#pragma once

#include <string>

class MessageObject;

// The handlers through which the web layer, the container UI and the host report analytics. Each runs on the
// host's calling thread and takes no lock of its own.

/// Passes the payload on, unchanged, to the command-centre broker. "Success".
std::string SetAnalyticsData(const MessageObject& message);
/// Sends "//data/eventXml" synchronously to the analytics extension under "//data/eventMessage"; its reply.
std::string SendAnalyticsForBrom(const MessageObject& message);
/// One event from "//eventCode", "//eventSubCode" and the attributes of each "//eventParamData/eventParam". "true".
std::string SendAnalyticsFromJS(const MessageObject& message);
/// A repair or corruption event and its ingest event; "" when the payload lacks a name or a source.
std::string SendRepairAnalytics(const MessageObject& message);
/// The start-up statistics, as an event and an ingest event. Blocks for up to 4 s and two requests. "true".
std::string SendInitStats(const MessageObject& message);
