#pragma once

/// Identity requests through the host's identity extension.
// PENDING: the identity requests
class PallotLibHelper {
public:
  PallotLibHelper() {}
};
