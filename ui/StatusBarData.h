#pragma once

/// The status bar's record.
// PENDING: the fields and the XML form
class StatusBarData {
public:
  StatusBarData() {}
};
