#pragma once

namespace tamsel {

/// A line passes a target whose minimum level it reaches. Other numbers are valid, and compare numerically.
enum Log_Level : int { TRACE = 10, DEBUG = 20, INFO = 30, WARN = 40, ERROR = 50, FATAL = 60, NONE = 70 };

}  // namespace tamsel
