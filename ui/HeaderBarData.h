#pragma once

/// The header bar's record.
// PENDING: the fields and the XML form
class HeaderBarData {
public:
  HeaderBarData() {}
};
