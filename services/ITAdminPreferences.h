#pragma once

#include <string>

class ApplicationContext;

/// What IT administration set for every user of the machine: hidden and masked panels and switched features, read
/// from the service configuration file into the context; and the bundles of service answers.
class ITAdminPreferences {
public:
  /// Reads the service configuration once, early in the start-up, before the members it fills have readers. Without
  /// a file nothing changes; a file that does not parse only marks the configuration present.
  static void initializeITAdminPreferences(ApplicationContext& context);

  /// Stores each service's payload, or else its error, from a bundle of service answers. True when the bundle holds
  /// a payload of the identity service, which then goes to `identityPayload`.
  static bool parseAndStoreServiceXmls(ApplicationContext& context, const std::string& bundle,
                                       std::string& identityPayload);
};
