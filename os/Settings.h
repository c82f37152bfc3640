#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace os {

/// What the library takes from its maker or its machine: the optional file settings.json in the root. Each field
/// is read from the key of the same name, and the initialisers are the defaults.
struct Settings {
  // The machine

  /// The program that opens a URL or a document: a path, or a name on the PATH.
  std::string opener = "xdg-open";
  /// The host application's bundle ("/Applications/X.app"), which holds the main web view's page. Empty: the bundle
  /// that holds the running program, else the program's folder.
  std::string mainBundle;
  /// The user's languages, such as ["fr-CA", "en"]. Empty: taken from the locale.
  std::vector<std::string> languages;
  /// Seconds that pass on the library's clock in each real second. For demonstrations and tests.
  std::optional<double> clockSpeed;
  /// The version of the operating system that the product reports and checks, as major.minor.patch.
  std::string osVersion = "10.15.7";
  /// Whether the process counts as running translated for another processor.
  bool processTranslated = false;
  /// The user at the machine's screen; "" for nobody. Absent: the owner of the first seat's active session.
  std::optional<std::string> consoleUser;
  /// The main screen's visible frame: x, y, width, height. Empty: no screen.
  std::vector<double> screenFrame = {0, 0, 1440, 877};
  /// The main screen's resolution.
  double screenDpi = 144;

  // The network

  /// The certificate authorities to trust, as a PEM file. Empty: the system's.
  std::string caFile;
  /// The proxy for http URLs, such as "http://proxy:3128". Nothing: $http_proxy, else $all_proxy.
  std::optional<std::string> httpProxy;
  /// The proxy for https URLs. Nothing: $https_proxy or $HTTPS_PROXY, else $all_proxy.
  std::optional<std::string> httpsProxy;
  /// Hosts reached without a proxy, separated by commas. Nothing: $no_proxy or $NO_PROXY.
  std::optional<std::string> noProxy;
  /// The name servers that host names are looked up with, each "address" or "address:port". Empty: resolv.conf's.
  std::vector<std::string> nameServers;

  // Signatures and caches

  /// The maker's signer names, lower case without punctuation, tried in order anywhere in a certificate chain.
  std::vector<std::string> makerSignerNames = {"norvu holdings limited", "norvu holdings ltd", "norvu ltd"};
  /// The two words around a cache's data in its digest (5 and 3 characters); every build that must read another's
  /// caches keeps them.
  std::string cacheDigestPrefix = "t8Qmz";
  std::string cacheDigestSuffix = "v4K";

  // The preference store

  /// The platform serial behind the store's first value key. Absent: /etc/machine-id cut to 23 characters; "": none.
  std::optional<std::string> storeSerial;
  /// The MAC address in the machine signature, "aa:bb:cc:dd:ee:ff". Absent: the default route's interface; "": none.
  std::optional<std::string> storeMacAddress;
  /// The product's 24 characters from which every value key is derived. Values stored under another are lost.
  std::string storeKeyText = "Wq3vT8nLz5Rk2Ym7Hc4Xp9Bd";
  /// The product's number behind the default value key.
  int storeDefaultKeyNumber = 1879204561;
  /// The 16 characters of the fixed IV of every stored value.
  std::string storeIv = "f7Kq2Nw9Zr4Tx1Lm";
  /// The machine signature's header, its prefix when the machine has no identity (4 characters each), and the text
  /// in place of a missing identifier (10 characters).
  std::string signatureHeader = "MS01";
  std::string signatureFallbackPrefix = "MSR0";
  std::string signaturePlaceholder = "NoIdentity";

  // Identity
  /// The host of the licensing service that gives the sign-in page its context parameters.
  std::string signInContextHost = "signin-context.invalid";
  // Each of these maps an identity environment ("DEV", "QA1", "QA2", "STG", "PRPROD", "PROD") to its value; an
  // environment it leaves out keeps the build's value. Hosts are bare names, optionally with ":port".
  std::map<std::string, std::string> identityClientIds;
  std::map<std::string, std::string> identityClientSecrets;  // never logged
  std::map<std::string, std::string> delegatedClientIds;
  std::map<std::string, std::string> delegatedClientSecrets;  // never logged
  std::map<std::string, std::string> identityRedirectUris;
  std::map<std::string, std::string> identityProviderHosts;
  std::map<std::string, std::string> identityServiceHosts;  // token, jump-token and organisation endpoints
  std::map<std::string, std::string> delegatedSignInHosts;
  std::map<std::string, std::string> sarvoServiceHosts;
  std::map<std::string, std::string> makerWebDomains;
  std::map<std::string, std::string> userCredentialUris;
  /// The web client that a jump URL lands in, and the scopes asked for it, when the caller names none.
  std::string webClientId = "StarloomWeb1";
  std::string webScope = "openid,starloom";
  /// The public-profile service of the production environment: "https://" and a host, without a trailing "/".
  std::string publicProfileURL = "https://public-profile.invalid";

  // Services

  /// The host of the static web content that panel host pages are loaded from.
  std::string staticContentHost = "static-content.invalid";
  /// The base address of the content service that serves the panels' resources to the main web view.
  std::string panelResourcesURL = "https://panel-resources.invalid/";
  /// The host of the context service, which answers the user context and the marketing context.
  std::string contextServiceHost = "context-service.invalid";
  /// The feature-flag framework's shared library, under the root.
  std::string featureFlagFramework = "/Library/Frameworks/Ledgerline.framework/Ledgerline";

  // Panels, apps and sibling processes

  /// The base address of the server that serves the panel-data file, without a trailing "/".
  std::string panelDataURL = "https://panel-data.invalid";
  /// The static-content host that a redirected panel-data file refers to.
  std::string stagingStaticContentHost = "staging-static-content.invalid";
  /// The base address of the personalisation service.
  std::string merrowServiceURL = "https://personalisation.invalid";

  // Detect listeners and the web-activity service

  /// The loopback ports that the web relay, the v1 relay and the v2 listener try first.
  int detectWebFirstPort = 15292;
  int detectVantleFirstPort = 15393;
  int detectVantleV2FirstPort = 16494;
  /// The remote detect endpoint that the relays connect each browser connection to.
  std::string detectRemoteHost = "detect.invalid";
  int detectRemotePort = 443;
  /// The web domain whose sub-domains may start web-activity workflows, in lower case.
  std::string detectAllowedWebDomain = "norvu.com";
  /// The web-activity service, when neither the local configuration nor the feature data names one.
  std::string vantleServiceURL = "https://web-activity.invalid";

  // Device registration and push

  /// Bare host names, optionally with ":port".
  std::string quellServiceHost = "device-registration.invalid";
  std::string pellamServiceHost = "push.invalid";
  std::string pellamStagingServiceHost = "push-staging.invalid";

  // Downloads and self-update

  /// The package service's applications endpoint when the content delivery is in use, and otherwise. A URL that the
  /// container's local configuration names takes their place.
  std::string packageServiceURL = "https://package-service.invalid/core/v1/applications";
  std::string packageServiceHarrowURL = "https://package-delivery.invalid/norvu-harrow-external/core/v1/applications";

  /// The production content host that package manifests may name in an absolute asset URL, and the host that
  /// serves the same content over https in its place.
  std::string productionContentHost = "content.invalid";
  std::string secureProductionContentHost = "secure-content.invalid";
};

/// The settings in force, read on first use. Any thread may call it.
std::shared_ptr<const Settings> settings();

/// Reads the file again. One that cannot be used gives a line on standard error, and the defaults.
void reloadSettings();

}  // namespace os
