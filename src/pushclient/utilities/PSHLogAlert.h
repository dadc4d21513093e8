#pragma once
// The push client's alerts: a title and a message written as one system-log
// line through the SDK log's output routine, whatever the logger levels.

#include <string_view>

// "VAredLog ERROR: <title>\n<message>".
void PSHLogErrorAlert(std::string_view title, std::string_view message);
// "VAredLog WARN: <title>\n<message>".
void PSHLogWarningAlert(std::string_view title, std::string_view message);
