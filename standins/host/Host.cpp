#include "standins/host/Host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "os/Root.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "standins/Sandbox.h"
#include "standins/host/Broker.h"
#include "standins/host/ElevationExtension.h"
#include "standins/host/NotificationEngineExtension.h"
#include "standins/host/PushClientExtension.h"

namespace standins {

namespace {

/// The host application brings the main web view's page in its bundle, which lies under the root.
void installHostPage() {
  const std::filesystem::path page = os::underRoot(std::string("/") + kHostPagePath);
  if (std::filesystem::exists(page)) return;
  std::filesystem::create_directories(page.parent_path());
  std::ofstream(page) << "<html/>";
}

std::atomic<Host*> gHost = nullptr;

std::string copyOf(const char* text) {
  return text ? text : "";
}

HostMessage fromRecord(const MessageStruct& record) {
  HostMessage message;
  message.version = record.version;
  message.targetType = copyOf(record.targetType);
  message.targetID = copyOf(record.targetID);
  message.targetVersion = copyOf(record.targetVersion);
  message.targetInstanceID = copyOf(record.targetInstanceID);
  message.sourceID = copyOf(record.sourceID);
  message.sourceVersion = copyOf(record.sourceVersion);
  message.sourceInstanceID = copyOf(record.sourceInstanceID);
  message.message = copyOf(record.message);
  message.xmlData = copyOf(record.xmlData);
  message.isAsync = record.isAsync;
  message.enableLog = record.enableLog;
  message.mainThread = record.mainThread;
  if (record.version >= 2) {
    message.requestID = copyOf(record.requestID);
    message.isMsgExternal = record.isMsgExternal;
  }
  if (record.version >= 3) {
    message.isInterProcessMsg = record.isInterProcessMsg;
    message.isInterCoreMsg = record.isInterCoreMsg;
  }
  return message;
}

MessageStruct toRecord(const HostMessage& message) {
  MessageStruct record{};
  record.version = message.version;
  record.targetType = message.targetType.c_str();
  record.targetID = message.targetID.c_str();
  record.targetVersion = message.targetVersion.c_str();
  record.targetInstanceID = message.targetInstanceID.c_str();
  record.sourceID = message.sourceID.c_str();
  record.sourceVersion = message.sourceVersion.c_str();
  record.sourceInstanceID = message.sourceInstanceID.c_str();
  record.message = message.message.c_str();
  record.xmlData = message.xmlData.c_str();
  record.isAsync = message.isAsync;
  record.enableLog = message.enableLog;
  record.mainThread = message.mainThread;
  record.requestID = message.requestID.c_str();
  record.isMsgExternal = message.isMsgExternal;
  record.isInterProcessMsg = message.isInterProcessMsg;
  record.isInterCoreMsg = message.isInterCoreMsg;
  return record;
}

}  // namespace

HostMessage HostMessage::toLibrary(std::string name, std::string xml) {
  HostMessage message;
  message.targetID = Host::kLibraryApplet;
  message.targetVersion = "1.0";
  message.sourceID = "AppsPanel_BL";
  message.sourceVersion = "1.0";
  message.message = std::move(name);
  message.xmlData = std::move(xml);
  return message;
}

struct Host::Library {
  struct Close {
    void operator()(void* handle) const { dlclose(handle); }
  };
  std::unique_ptr<void, Close> handle;
  int (*initialize)(const char*, InitializationStructure*) = nullptr;
  const char* (*processMessage)(const MessageStruct*, FreeReplyFn*) = nullptr;
  int (*finalize)() = nullptr;
  int (*processCommandLine)(const char*) = nullptr;
};

Host::Host(const std::string& library) : m_library(std::make_unique<Library>()) {
  installHostPage();
  const std::string path = library.empty() ? builtFile("libhearthcore.so") : library;
  m_library->handle.reset(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!m_library->handle) throw std::runtime_error(std::string("cannot load the library: ") + dlerror());
  m_library->initialize = reinterpret_cast<decltype(Library::initialize)>(symbol("initialize"));
  m_library->processMessage = reinterpret_cast<decltype(Library::processMessage)>(symbol("processMessage"));
  m_library->finalize = reinterpret_cast<decltype(Library::finalize)>(symbol("finalize"));
  m_library->processCommandLine = reinterpret_cast<decltype(Library::processCommandLine)>(symbol("processCommandLine"));
  if (!m_library->initialize || !m_library->processMessage || !m_library->finalize || !m_library->processCommandLine)
    throw std::runtime_error("the library lacks an entry point");

  Host* expected = nullptr;
  if (!gHost.compare_exchange_strong(expected, this)) throw std::runtime_error("one host at a time");
  m_broker = std::make_unique<Broker>([this](const HostMessage& message) {
    std::string reply;
    throughGate([&] { reply = send(message).text; });
    return reply;
  });
  m_elevation = std::make_unique<ElevationExtension>([this](const std::string& answerXml) {
    HostMessage answer = HostMessage::toLibrary("onSelfUpdateServiceResponse", answerXml);
    answer.sourceID = ElevationExtension::kAppletID;
    answer.isAsync = true;
    enqueue([this, answer] { send(answer); });
  });
  m_notificationEngine = std::make_unique<NotificationEngineExtension>();
  m_pushClient = std::make_unique<PushClientExtension>(
      [this](HostMessage message) { enqueue([this, message = std::move(message)] { send(message); }); });
  m_deliveryThread = std::thread([this] { deliveryLoop(); });
  m_identity = std::make_unique<IdentityExtension>([this](const std::string& answerXml) {
    HostMessage answer;
    answer.targetID = kLibraryApplet;
    answer.targetVersion = "1.0";
    answer.sourceID = "PallotWrapper_CoreExt";
    answer.sourceVersion = "1.0";
    answer.message = "PALLOTW_RESPONSE_MSG";
    answer.xmlData = answerXml;
    answer.isAsync = true;
    answer.enableLog = false;
    throughGate([&] { send(answer); });
  });
}

Host::~Host() {
  if (m_initialized) finalize();
  m_identity.reset();
  {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  m_deliveryThread.join();
  m_broker.reset();
  gHost = nullptr;
  m_library.reset();
}

void* Host::symbol(const char* name) const {
  return dlsym(m_library->handle.get(), name);
}

std::string Host::commandLine(const std::string& instanceID) {
  return XmlBuilder("CommandLineArguments")
      .add("appletID", kLibraryApplet)
      .add("appletVersion", "1.0")
      .add("appletInstanceID", instanceID)
      .add("appletDIR", builtFile(""))
      .add("mode", "normal")
      .str();
}

int Host::initialize(const std::string& commandLineXml, bool withLog) {
  InitializationStructure callbacks{};
  callbacks.sendMessageFn = sendFromLibrary;
  callbacks.logMessageFn = withLog ? logFromLibrary : nullptr;
  const int result = m_library->initialize(commandLineXml.c_str(), &callbacks);
  m_initialized = true;
  {
    // Only now: an answer that was still on its way from before a finalize must not meet the library mid-way.
    const std::lock_guard gate(m_gateMutex);
    m_gateClosed = false;
  }
  return result;
}

int Host::finalize() {
  m_identity->drain();
  m_broker->drain();
  drain();
  {
    std::unique_lock gate(m_gateMutex);
    m_gateClosed = true;
    m_gateChanged.wait(gate, [&] { return m_deliveriesUnderWay == 0; });
  }
  m_initialized = false;
  return m_library->finalize();
}

int Host::processCommandLine(const char* commandLineXml) {
  return m_library->processCommandLine(commandLineXml);
}

HostReply Host::send(const HostMessage& message) {
  const MessageStruct record = toRecord(message);
  return sendRecord(&record);
}

HostReply Host::sendRecord(const MessageStruct* record) {
  FreeReplyFn release = &Host::releaseReply;  // the library must overwrite it
  const char* text = m_library->processMessage(record, &release);
  HostReply reply;
  reply.isNull = text == nullptr;
  reply.text = copyOf(text);
  reply.constant = release == nullptr;
  if (release) reply.released = release(text);
  return reply;
}

void Host::respond(const std::string& messageName, Responder responder) {
  const std::lock_guard lock(m_mutex);
  m_responders[messageName] = std::move(responder);
}

std::vector<HostMessage> Host::received() const {
  const std::lock_guard lock(m_mutex);
  return m_received;
}

std::optional<HostMessage> Host::waitForMessage(const std::string& messageName, std::chrono::milliseconds timeout,
                                                std::size_t occurrence) {
  std::unique_lock lock(m_mutex);
  std::optional<HostMessage> found;
  m_changed.wait_for(lock, timeout, [&] {
    std::size_t seen = 0;
    for (const HostMessage& message : m_received) {
      if (message.message == messageName && ++seen == occurrence) {
        found = message;
        return true;
      }
    }
    return false;
  });
  return found;
}

bool Host::drain(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return m_deliveries.empty() && !m_delivering; });
}

std::vector<HostLogLine> Host::logLines() const {
  const std::lock_guard lock(m_mutex);
  return m_log;
}

void Host::forgetRecords() {
  m_broker->forgetRecords();
  m_identity->forgetRequests();
  const std::lock_guard lock(m_mutex);
  std::vector<HostMessage>().swap(m_received);
  std::vector<HostLogLine>().swap(m_log);
  std::vector<HostMessage>().swap(m_analytics);
}

bool Host::logged(const std::string& text) const {
  const std::lock_guard lock(m_mutex);
  for (const HostLogLine& line : m_log)
    if (line.text.find(text) != std::string::npos) return true;
  return false;
}

void Host::setPreference(const std::string& nameSpace, const std::string& key, const std::string& value) {
  const std::lock_guard lock(m_mutex);
  m_preferences[{nameSpace, key}] = value;
}

std::optional<std::string> Host::preference(const std::string& nameSpace, const std::string& key) const {
  const std::lock_guard lock(m_mutex);
  const auto found = m_preferences.find({nameSpace, key});
  if (found == m_preferences.end()) return std::nullopt;
  return found->second;
}

void Host::setLocalConfigPath(std::string path) {
  const std::lock_guard lock(m_mutex);
  m_localConfigPath = std::move(path);
}

void Host::setLocale(std::string locale) {
  const std::lock_guard lock(m_mutex);
  m_locale = std::move(locale);
}

void Host::setLocalizedString(const std::string& key, std::string text) {
  const std::lock_guard lock(m_mutex);
  m_localizedStrings[key] = std::move(text);
}

std::vector<HostMessage> Host::uiCommands() const {
  return receivedBy({"YarrowContainer_Native", "YarrowContainer_JS"});
}

std::vector<HostMessage> Host::trayRequests() const {
  return receivedBy({"TrayNotificationManager_CoreExt"});
}

std::vector<HostMessage> Host::receivedBy(std::initializer_list<std::string_view> targets) const {
  std::vector<HostMessage> found;
  const std::lock_guard lock(m_mutex);
  for (const HostMessage& message : m_received)
    if (std::ranges::find(targets, message.targetID) != targets.end()) found.push_back(message);
  return found;
}

void Host::setOnline(bool online) {
  const std::lock_guard lock(m_mutex);
  m_online = online;
}

std::vector<std::string> Host::views() const {
  const std::lock_guard lock(m_mutex);
  return m_views;
}

void Host::deliverFromPage(std::string name, std::string xml, const std::string& source, const std::string& viewID) {
  HostMessage message = HostMessage::toLibrary(std::move(name), std::move(xml));
  message.sourceID = source;
  message.sourceInstanceID = viewID;
  message.isAsync = true;
  enqueue([this, message] { send(message); });
}

std::string Host::answerViewHost(const HostMessage& message) {
  const std::string viewID = XmlReader(message.xmlData).text("/data/instanceID");
  {
    const std::lock_guard lock(m_mutex);
    if (message.message == "DeleteView") {
      std::erase(m_views, viewID);
      return "true";
    }
    if (message.message != "CreateView") return message.message == "SetProxyCredentials" ? "true" : "";
    m_views.push_back(viewID);
  }
  // The host page names its view in the payload; the panels' report comes from the page itself.
  deliverFromPage("HostLoadComplete", XmlBuilder("data").add("instanceID", viewID).str(), "OMBRA_UIX", "");
  deliverFromPage("PanelsLoadComplete", "<data/>", "JSHearth_core", viewID);
  return "true";
}

std::string Host::answerPage(const HostMessage& message) {
  if (message.message == "InitConfig") {
    deliverFromPage("InitConfigResponse", "<data><shouldReload>false</shouldReload></data>", "JSHearth_core",
                    message.targetInstanceID);
    return "true";
  }
  return "";
}

std::vector<HostMessage> Host::analyticsEvents() const {
  const std::lock_guard lock(m_mutex);
  return m_analytics;
}

const char* Host::sendFromLibrary(const MessageStruct* record, FreeReplyFn* freeOut) {
  Host* host = gHost;
  if (!host || !record) return nullptr;
  HostMessage message = fromRecord(*record);
  {
    const std::lock_guard lock(host->m_mutex);
    message.linesLoggedBefore = host->m_log.size();
    host->m_received.push_back(message);
  }
  host->m_changed.notify_all();

  if (message.isAsync) {
    host->enqueue([host, message] { host->answer(message); });
    return nullptr;
  }
  const std::string reply = host->answer(message);
  auto* buffer = static_cast<char*>(std::malloc(reply.size() + 1));  // NOLINT(cppcoreguidelines-no-malloc)
  if (!buffer) return nullptr;
  std::memcpy(buffer, reply.c_str(), reply.size() + 1);
  {
    const std::lock_guard lock(host->m_mutex);
    host->m_outstanding[buffer] = reply.size();
  }
  if (freeOut) *freeOut = releaseReply;
  return buffer;
}

bool Host::releaseReply(const void* reply) {
  Host* host = gHost;
  if (!host || !reply) return false;
  {
    const std::lock_guard lock(host->m_mutex);
    if (host->m_outstanding.erase(reply) == 0) {
      ++host->m_strayReleases;
      return false;
    }
  }
  std::free(const_cast<void*>(reply));  // NOLINT(cppcoreguidelines-no-malloc)
  ++host->m_repliesReleased;
  return true;
}

void Host::logFromLibrary(int level, const char* module, const char* component, const char* /*arg4*/,
                          const char* /*arg5*/, const char* format, ...) {
  Host* host = gHost;
  if (!host || !format) return;
  std::va_list values;
  va_start(values, format);
  std::va_list again;
  va_copy(again, values);
  const int length = std::vsnprintf(nullptr, 0, format, values);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  va_end(values);
  std::function<void(const HostLogLine&)> hook;
  HostLogLine line{level, copyOf(module), copyOf(component), std::move(text)};
  {
    const std::lock_guard lock(host->m_mutex);
    host->m_log.push_back(line);
    hook = host->m_logHook;
  }
  if (hook) hook(line);
}

void Host::onLog(std::function<void(const HostLogLine&)> hook) {
  const std::lock_guard lock(m_mutex);
  m_logHook = std::move(hook);
}

std::string Host::answer(const HostMessage& message) {
  Responder responder;
  {
    const std::lock_guard lock(m_mutex);
    if (const auto found = m_responders.find(message.message); found != m_responders.end()) responder = found->second;
  }
  if (responder) return responder(message);
  if (message.targetType == "Applet" && message.targetID == kLibraryApplet) {
    // Back to the library, with no lock of ours held: it may well send again from inside.
    HostMessage back = message;
    return send(back).text;
  }
  return answerExtension(message);
}

std::string Host::answerExtension(const HostMessage& message) {
  if (message.targetType == "CmdCtr") return m_broker->answer(message);
  if (message.targetID == ElevationExtension::kAppletID) return m_elevation->answer(message);
  if (message.targetID == NotificationEngineExtension::kAppletID) return m_notificationEngine->answer(message);
  if (message.targetID == PushClientExtension::kAppletID) return m_pushClient->answer(message);
  if (auto panels = answerPanels(message)) return *panels;
  if (message.targetType == "Core" && message.message == "IsOnline") {
    const std::lock_guard lock(m_mutex);
    return m_online ? "true" : "false";
  }
  if (message.targetID == "OMBRA_UIX") return answerViewHost(message);
  if (message.targetID == "JSHearth_core") return answerPage(message);
  if (message.targetID == "ZetPrefs_CoreExt") return answerPreferences(message);
  if (message.targetID == "PallotWrapper_CoreExt" && message.message == "PALLOTW_REQUEST_MSG") {
    return m_identity->answer(message.xmlData, message.isAsync, message.enableLog);
  }
  if (message.targetID == "LocManager_CoreExt") return answerLocalization(message);
  if (message.targetID == "Analytics_CoreExt") {
    const std::lock_guard lock(m_mutex);
    m_analytics.push_back(message);
    m_changed.notify_all();
    return "true";
  }
  return "";
}

void Host::addPanel(HostPanel panel) {
  const std::lock_guard lock(m_mutex);
  m_panels.push_back(std::move(panel));
}

std::vector<std::string> Host::loadedPanels() const {
  const std::lock_guard lock(m_mutex);
  return m_loadedPanels;
}

void Host::setApplicationVersion(std::string version) {
  const std::lock_guard lock(m_mutex);
  m_applicationVersion = std::move(version);
}

std::optional<std::string> Host::answerPanels(const HostMessage& message) {
  const std::lock_guard lock(m_mutex);
  const auto panel = std::ranges::find_if(
      m_panels, [&](const HostPanel& candidate) { return candidate.appletID() == message.targetID; });
  if (message.targetType == "Core") {
    if (message.message == "GetCurrentApplicationVersion") return m_applicationVersion;
    if (message.message == "GetAppletRelationshipInfo") {
      XmlBuilder info("applet_relationship_info");
      for (const HostPanel& each : m_panels) {
        info.add(XmlBuilder("applet_relationship_element")
                     .add("relationship", "PanelOf")
                     .add("name", each.name)
                     .add("type", each.type)
                     .add("version", each.version)
                     .add("relative_name", each.relativeName)
                     .add("relative_type", each.relativeType)
                     .add("relative_version", each.relativeVersion)
                     .add("relative_order", each.order));
      }
      return info.str();
    }
    if (message.message == "GetAppletRelation") {
      const std::string id = XmlReader(message.xmlData).text("/data/appletID");
      const auto named = std::ranges::find_if(m_panels, [&](const HostPanel& each) { return each.appletID() == id; });
      if (named == m_panels.end()) return std::string();
      return XmlBuilder("data").add("relative_name", named->relativeName + "_" + named->relativeType).str();
    }
    if (panel == m_panels.end()) return std::nullopt;
    if (message.message == "LoadApplet") {
      if (!panel->loads) return std::string("<result/>");
      m_loadedPanels.push_back(panel->appletID());
      m_changed.notify_all();
      return XmlBuilder("result").add("instanceID", panel->appletID() + "-instance").str();
    }
    if (message.message == "UnloadApplet") {
      std::erase(m_loadedPanels, panel->appletID());
      return std::string("true");
    }
    return std::nullopt;
  }
  if (panel == m_panels.end() || message.targetType != "Applet") return std::nullopt;
  const auto reply = panel->answers.find(message.message);
  return reply == panel->answers.end() ? std::string() : reply->second;
}

std::string Host::answerLocalization(const HostMessage& message) {
  const std::lock_guard lock(m_mutex);
  if (message.message == "GetLocaleForApplet") return m_locale;
  if (message.message != "LocalizeData") return "";
  const auto found = m_localizedStrings.find(XmlReader(message.xmlData).text("/localize/localizeData/data"));
  if (found == m_localizedStrings.end()) return "<undefined/>";
  return XmlBuilder("localizedData").add("data", found->second).str();
}

std::string Host::answerPreferences(const HostMessage& message) {
  const XmlReader request(message.xmlData);
  const std::string nameSpace = request.text("/zetprefs/appID");
  const std::string key = request.text("/zetprefs/key");
  const std::lock_guard lock(m_mutex);
  if (message.message == "GetValue") {
    const auto found = m_preferences.find({nameSpace, key});
    return found != m_preferences.end() ? found->second : request.text("/zetprefs/default");
  }
  if (message.message == "SetValue") {
    m_preferences[{nameSpace, key}] = request.text("/zetprefs/value");
    return "Success";
  }
  if (message.message == "ClearValue") {
    m_preferences.erase({nameSpace, key});
    return "Success";
  }
  if (message.message == "ClearPrefCache" || message.message == "Save") return "Success";
  if (message.message == "GetLocalConfigXmlPath") return m_localConfigPath;
  return "";
}

void Host::enqueue(std::function<void()> delivery) {
  {
    const std::lock_guard lock(m_mutex);
    m_deliveries.push_back(std::move(delivery));
  }
  m_changed.notify_all();
}

void Host::deliveryLoop() {
  std::unique_lock lock(m_mutex);
  while (true) {
    m_changed.wait(lock, [&] { return m_stopping || !m_deliveries.empty(); });
    if (m_deliveries.empty()) return;
    std::function<void()> delivery = std::move(m_deliveries.front());
    m_deliveries.pop_front();
    m_delivering = true;
    lock.unlock();
    throughGate(delivery);
    lock.lock();
    m_delivering = false;
    m_changed.notify_all();
  }
}

bool Host::throughGate(const std::function<void()>& delivery) {
  {
    const std::lock_guard gate(m_gateMutex);
    if (m_gateClosed) return false;
    ++m_deliveriesUnderWay;
  }
  delivery();
  {
    const std::lock_guard gate(m_gateMutex);
    --m_deliveriesUnderWay;
  }
  m_gateChanged.notify_all();
  return true;
}

}  // namespace standins
