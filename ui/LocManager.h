#pragma once

/// The OS locale and localised strings.
// PENDING: the localisation requests
class LocManager {
public:
  LocManager() {}
};
