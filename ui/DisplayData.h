#pragma once

/// The localised texts of the error scrims.
// PENDING: the six texts and their loading from the localisation extension
class DisplayData {
public:
  DisplayData() {}
};
