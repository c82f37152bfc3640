// Stands in for the feature-flag framework. How it answers comes from "fixture.xml" beside it, read at each
// TarnbyInit:
//
//   <Ledgerline>
//     <init>1</init>                 (what TarnbyInit answers; 1 without it; with holdUntil="PATH" it answers
//                                     only once that file exists, or after two minutes)
//     <callback delayMs="200">0</callback>
//                                    (the event that its own thread delivers that long after a TarnbyInit that
//                                     answered 1 or 3; without the element it stays silent)
//     <getFeatures>0</getFeatures>   (what TarnbyGetFeatures answers; 0 without it)
//     <feature name="NAME">BASE64</feature> ...      (the flags, in order; <feature name="N" null="true"/> has none)
//     <enabled release="R" feature="F">BASE64</enabled> ...
//                                    (what TarnbyIsFeatureEnabled finds; any other pair is not enabled)
//   </Ledgerline>
//
// Each call is added to "calls.txt" beside it, with the user id for TarnbyInit; no token is written.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/TarnbyFramework.h"
#include "standins/programs/LibraryFixture.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

struct TarnbyServiceHandler {
  struct Flag {
    std::string name;
    std::string value;
    bool null = false;
  };
  struct Enabled {
    std::string release;
    std::string feature;
    std::string value;
    bool null = false;
  };

  std::vector<Flag> flags;
  std::vector<Enabled> enabled;
  int getFeaturesStatus = 0;

  std::mutex mutex;
  std::condition_variable wake;
  bool destroying = false;
  std::thread callbackThread;
};

namespace {

std::atomic<int> gLiveFeatureArrays = 0;

char* copy(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

std::string attribute(xmlNodePtr node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

std::string content(xmlNodePtr node) {
  xmlChar* value = xmlNodeGetContent(node);
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

Feature makeFeature(const std::string& name, const std::string& value, bool null) {
  return Feature{copy(name), null ? nullptr : copy(value)};
}

}  // namespace

EXPORT int TarnbySetProxyCredential(const char* user, const char* /*password*/) {
  fixture::recordCall("TarnbySetProxyCredential", user ? user : "");
  return 0;
}

EXPORT int TarnbyInit(TarnbyServiceHandler** handle, const char* /*clientID*/, const char* authorization,
                      const char* /*clientIDAgain*/, const char* productCode, const char* productVersion,
                      const char* /*locale*/, int /*mode*/, const char* userID, TarnbyCallbackFn callback,
                      const TarnbyCustomPairs* customPairs) {
  const bool bearer = authorization && std::strncmp(authorization, "Bearer ", 7) == 0;
  std::string pairs;
  for (std::int32_t i = 0; customPairs && i < customPairs->count; ++i)
    pairs += std::string(" ") + customPairs->pairs[i].key + "=" + customPairs->pairs[i].value;
  fixture::recordCall("TarnbyInit", std::string(userID ? userID : "") + " " + (productCode ? productCode : "") + " " +
                                        (productVersion ? productVersion : "") + (bearer ? " bearer" : "") + pairs);
  if (!handle) return 4;
  const fixture::Document document = fixture::Document::beside();
  const int status = std::atoi(document.text("/Ledgerline/init").value_or("1").c_str());
  if (const std::vector<xmlNodePtr> init = document.nodes("/Ledgerline/init"); !init.empty()) {
    // A framework that takes its time over the first synchronisation.
    if (const std::string hold = attribute(init.front(), "holdUntil"); !hold.empty()) {
      for (int wait = 0; wait < 12000 && ::access(hold.c_str(), F_OK) != 0; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }

  auto* instance = new TarnbyServiceHandler;
  instance->getFeaturesStatus = std::atoi(document.text("/Ledgerline/getFeatures").value_or("0").c_str());
  for (xmlNodePtr node : document.nodes("/Ledgerline/feature"))
    instance->flags.push_back({attribute(node, "name"), content(node), attribute(node, "null") == "true"});
  for (xmlNodePtr node : document.nodes("/Ledgerline/enabled"))
    instance->enabled.push_back(
        {attribute(node, "release"), attribute(node, "feature"), content(node), attribute(node, "null") == "true"});
  *handle = instance;

  const std::vector<xmlNodePtr> callbacks = document.nodes("/Ledgerline/callback");
  if ((status == 1 || status == 3) && !callbacks.empty() && callback) {
    const int event = std::atoi(content(callbacks.front()).c_str());
    const std::string delayText = attribute(callbacks.front(), "delayMs");
    const auto delay = std::chrono::milliseconds(delayText.empty() ? 0 : std::atoi(delayText.c_str()));
    instance->callbackThread = std::thread([instance, callback, event, delay] {
      {
        std::unique_lock lock(instance->mutex);
        if (instance->wake.wait_for(lock, delay, [instance] { return instance->destroying; })) return;
      }
      callback(instance, event);
    });
  }
  return status;
}

EXPORT int TarnbyGetFeatures(TarnbyServiceHandler* handle, Feature** features, std::int32_t* count,
                             unsigned char* fromCache) {
  fixture::recordCall("TarnbyGetFeatures");
  if (!handle || !features || !count) return 5;
  if (handle->getFeaturesStatus != 0) return handle->getFeaturesStatus;
  *count = static_cast<std::int32_t>(handle->flags.size());
  *features = static_cast<Feature*>(std::calloc(handle->flags.size() + 1, sizeof(Feature)));
  for (std::size_t i = 0; i < handle->flags.size(); ++i)
    (*features)[i] = makeFeature(handle->flags[i].name, handle->flags[i].value, handle->flags[i].null);
  if (fromCache) *fromCache = 0;
  ++gLiveFeatureArrays;
  return 0;
}

EXPORT int TarnbyReleaseFeatures(TarnbyServiceHandler* /*handle*/, Feature* features, std::int32_t count) {
  fixture::recordCall("TarnbyReleaseFeatures", std::to_string(count));
  if (!features) return 0;
  for (std::int32_t i = 0; i < count; ++i) {
    std::free(const_cast<char*>(features[i].name));
    std::free(const_cast<char*>(features[i].value));
  }
  std::free(features);
  --gLiveFeatureArrays;
  return 0;
}

EXPORT int TarnbyIsFeatureEnabled(TarnbyServiceHandler* handle, const char* releaseName, const char* featureName,
                                  unsigned char* enabled, Feature** feature) {
  fixture::recordCall("TarnbyIsFeatureEnabled",
                      std::string(releaseName ? releaseName : "") + " " + (featureName ? featureName : ""));
  if (!handle || !enabled || !feature) return 5;
  *enabled = 0;
  for (const auto& entry : handle->enabled) {
    if (entry.release != (releaseName ? releaseName : "") || entry.feature != (featureName ? featureName : ""))
      continue;
    *enabled = 1;
    *feature = static_cast<Feature*>(std::calloc(1, sizeof(Feature)));
    **feature = makeFeature(entry.feature, entry.value, entry.null);
    ++gLiveFeatureArrays;
    break;
  }
  return 0;
}

EXPORT int TarnbyDestroy(TarnbyServiceHandler* handle) {
  fixture::recordCall("TarnbyDestroy");
  if (!handle) return 5;
  {
    const std::lock_guard lock(handle->mutex);
    handle->destroying = true;
  }
  handle->wake.notify_all();
  if (handle->callbackThread.joinable()) handle->callbackThread.join();
  delete handle;
  return 0;
}

/// How many arrays and records it handed out are not released yet.
EXPORT int LedgerlineLiveFeatureArrays() {
  return gLiveFeatureArrays;
}
