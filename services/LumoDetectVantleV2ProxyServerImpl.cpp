#include "services/LumoDetectVantleV2ProxyServerImpl.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "core/ApplicationContext.h"
#include "os/Stop.h"
#include "platform/strings/StringUtils.h"
#include "platform/threads/Event.h"
#include "platform/threads/NativeThread.h"
#include "selfupdate/SelfUpdateStateMachine.h"
#include "services/VantleClientManager.h"

// The peer expects the blank after the length.
const std::string LumoDetectVantleV2ProxyServerImpl::kReplyHeader =
    "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 95 \r\n\r\n";

namespace {

constexpr Log kLog{"LumoDetectVantleV2ProxyServerImpl"};
// A connection is closed this long after its thread starts, whatever the page does.
constexpr std::chrono::milliseconds kConnectionLifetime = 5s;
// What a connection holds: its socket, and the wake-up descriptor of the handler's wait.
constexpr std::size_t kDescriptorsPerConnection = 2;
constexpr std::size_t kReceiveBuffer = 4096;
constexpr std::size_t kMaxTarget = 2047;
constexpr std::size_t kMinRequest = 14;
constexpr std::string_view kHeadEnd = "\r\n\r\n";
// A page that sends without reading gets no more of our time than this for one reply.
constexpr std::chrono::milliseconds kReplyTimeout = 1s;
constexpr auto v2 = VantleClientManager::V2_WORKFLOW;

// One fully transparent pixel: signature, IHDR (1x1, 1 bit, indexed), PLTE, tRNS, IDAT, IEND.
constexpr std::array<unsigned char, 95> kPixel{
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x03, 0x00, 0x00, 0x00, 0x25, 0xDB, 0x56, 0xCA, 0x00, 0x00, 0x00, 0x03, 0x50,
    0x4C, 0x54, 0x45, 0xFF, 0x4D, 0x00, 0x5C, 0x35, 0x38, 0x7F, 0x00, 0x00, 0x00, 0x01, 0x74, 0x52, 0x4E, 0x53, 0x00,
    0x40, 0xE6, 0xD8, 0x66, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x62, 0x00, 0x00, 0x00,
    0x06, 0x00, 0x03, 0x36, 0x37, 0x7C, 0xA8, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

/// The host without a port: a colon followed by digits only is cut.
std::string withoutPort(std::string host) {
  const auto colon = host.rfind(':');
  if (colon != std::string::npos && std::all_of(host.begin() + static_cast<std::ptrdiff_t>(colon) + 1, host.end(),
                                                [](unsigned char c) { return std::isdigit(c) != 0; })) {
    host.erase(colon);
  }
  return host;
}

/// The request as it may be logged: the values of the headers that carry credentials are masked.
std::string maskedRequest(const std::string& request) {
  std::string masked;
  std::size_t start = 0;
  while (start < request.size()) {
    auto end = request.find('\n', start);
    end = end == std::string::npos ? request.size() : end + 1;
    std::string line = request.substr(start, end - start);
    const std::string lower = StringUtils::ToLower(line);
    for (const char* name : {"cookie:", "authorization:", "proxy-authorization:"}) {
      if (lower.starts_with(name)) {
        line = line.substr(0, std::char_traits<char>::length(name)) + " ***" + (line.ends_with("\r\n") ? "\r\n" : "");
        break;
      }
    }
    masked += line;
    start = end;
  }
  return masked;
}

void sendState(const std::string& state, const std::string& reason = "") {
  ApplicationContext::GetInstance()->getVantleClientManagerObj()->sendStateEvent(state, v2, reason);
}

}  // namespace

const std::string LumoDetectVantleV2ProxyServerImpl::kReplyImage(reinterpret_cast<const char*>(kPixel.data()),
                                                                 kPixel.size());

LumoDetectVantleV2ProxyServerImpl::LumoDetectVantleV2ProxyServerImpl()
    : LumoDetectListener(kLog, &os::Settings::detectVantleV2FirstPort, kDescriptorsPerConnection) {}

LumoDetectVantleV2ProxyServerImpl::~LumoDetectVantleV2ProxyServerImpl() = default;

void LumoDetectVantleV2ProxyServerImpl::startLumoDetectWorkflow() {
  startListening([this] { LumoDetectVantleProxyServerThreadProc(this); });
}

void LumoDetectVantleV2ProxyServerImpl::endLumoDetectWorkflow(bool cancelThreads) {
  kLog.info("Inside endLumoDetectWorkflow");
  stopListening(cancelThreads);
  kLog.info("Inside endLumoDetectWorkflow completed");
}

void LumoDetectVantleV2ProxyServerImpl::lumoDetectUserContextData(const std::string& prefsXml) {
  applySettings(prefsXml, "Inside LumoDetectUserContextData");
}

void LumoDetectVantleV2ProxyServerImpl::LumoDetectVantleProxyServerThreadProc(void* argument) {
  auto& listener = *static_cast<LumoDetectVantleV2ProxyServerImpl*>(argument);
  listener.acceptLoop([&listener](os::Descriptor client, ConnectionID id) {
    ApplicationContext& context = *ApplicationContext::GetInstance();
    sendState("VANTLE_DETECT_CONNECTION_ATTEMPTED");
    // A refused connection is closed at once, as `client` goes.
    if (!context.isAccessTokenValid()) {
      kLog.error("LumoDetectVantleProxyServerThreadProc: AccessToken is invalid. Ignoring request");
      sendState("VANTLE_DETECT_CONNECTION_IGNORED", "invalidToken");
      return;
    }
    if (context.getSelfUpdateStateMachineObj()->getCurrentSelfUpdateState() != 0) {
      kLog.error("LumoDetectVantleProxyServerThreadProc: SU is pending. Ignoring request");
      sendState("VANTLE_DETECT_CONNECTION_IGNORED", "pendingUpdate");
      return;
    }
    Ticket ticket = listener.admitConnection(client, id);
    if (!ticket) return;
    auto connection = std::make_shared<std::pair<os::Descriptor, Ticket>>(std::move(client), std::move(ticket));
    listener.startClientThread(id, [&listener, connection, id] {
      Ticket held = std::move(connection->second);
      if (!held->evicted()) listener.vantleV2ClientRequestProc(std::move(connection->first), *held);
      connection->first.reset();
      held.reset();  // once the socket is closed
      listener.markClientRequestToDelete(id);
    });
  });
}

void LumoDetectVantleV2ProxyServerImpl::vantleV2ClientRequestProc(os::Descriptor client,
                                                                  DetectConnectionBudget::Ticket& ticket) {
  const int socket = client.get();
  TamselUtils::Event handlerEnded;
  TamselUtils::NativeThread handler;
  handler.start([this, socket, &ticket, &handlerEnded] {
    ClientCommunicationHandle(socket, ticket);
    handlerEnded.set();
  });
  // A connection whose handler has ended, because the page closed or was refused, is closed at once.
  handlerEnded.wait(kConnectionLifetime);
  // The handler stops at its next receive; a request it is answering is answered first.
  handler.stopAndJoin();
}

void LumoDetectVantleV2ProxyServerImpl::ClientCommunicationHandle(int client, DetectConnectionBudget::Ticket& ticket) {
  std::array<char, kReceiveBuffer> buffer{};
  for (;;) {
    // A request is its head, up to the blank line; whatever follows it in the same receive is dropped, so that
    // bytes a page puts after its own request, as a body, are never taken for another one.
    std::size_t held = 0;
    std::size_t headEnd = std::string::npos;
    while (headEnd == std::string::npos && held < buffer.size()) {
      const ssize_t received = receiveFromSocket(client, buffer.data() + held, buffer.size() - held);
      if (received <= 0) {
        kLog.trace("ClientCommunicationHandle:recv failed ");
        return;
      }
      ticket.heard();
      kLog.info("ClientCommunicationHandle: Bytes received from Client: %ld\n", static_cast<long>(received));
      const std::string_view seen(buffer.data(), held + static_cast<std::size_t>(received));
      headEnd = seen.find(kHeadEnd, held < kHeadEnd.size() ? 0 : held - kHeadEnd.size() + 1);
      held = seen.size();
    }
    const bool complete = headEnd != std::string::npos;
    const std::size_t length = complete ? headEnd + kHeadEnd.size() : held;
    const std::string request(buffer.data(), strnlen(buffer.data(), length));
    // Nothing below waits on the page; it is not cut short by a stop.
    const os::StopScope shielded;
    if (!handleRequest(client, request, complete)) return;
    buffer.fill(0);
  }
}

bool LumoDetectVantleV2ProxyServerImpl::handleRequest(int client, const std::string& request, bool complete) {
  const std::string domain = withoutPort(getDomainFromUrl(getHTTPHeaderValue(request, "Referer")));
  const std::string allowed = "." + StringUtils::ToLower(os::settings()->detectAllowedWebDomain);
  if (domain.empty() || !domain.ends_with(allowed)) {
    kLog.error("ClientCommunicationHandle : Domain Validation Failed");
    sendState("VANTLE_DETECT_INVALID_REQUEST", "invalidDomain");
    return false;
  }
  kLog.info("http_request: %s", maskedRequest(request).c_str());

  // A refused request ends the connection: what the page sends after it is not read.
  const auto badRequest = [] {
    sendState("VANTLE_DETECT_INVALID_REQUEST", "httpReasonFailed");
    kLog.error("ClientCommunicationHandle : Error parsing the HTTP request");
    return false;
  };
  if (request.find("HTTP") == std::string::npos) {
    kLog.error("ClientCommunicationHandle: Invalid request or not a HTTP request");
    return badRequest();
  }
  // Only a whole head without a body is a request: a GET has nothing to send after its blank line.
  if (!request.starts_with("GET") || request.size() < kMinRequest || !complete ||
      !getHTTPHeaderValue(request, "Transfer-Encoding").empty() ||
      StringUtils::NativeStringToInt(getHTTPHeaderValue(request, "Content-Length")) != 0) {
    kLog.error("ClientCommunicationHandle: Invalid or unsupported HTTP request");
    return badRequest();
  }
  const auto targetEnd = std::min(request.find_first_of(" \t", 5), request.size());
  if (targetEnd - 5 > kMaxTarget) {
    kLog.error("URI exceeded max size");
    return badRequest();
  }
  const std::string target = request.substr(5, targetEnd - 5);
  kLog.info("http_request: %s", target.c_str());

  std::map<std::string, std::string> params;
  StringUtils::GetURLQueryParamsList(target, params);
  const auto type = params.find("type");
  if (type == params.end()) {
    kLog.error("ClientCommunicationHandle : Invalid Url : Url does not have 'type' param");
    sendState("VANTLE_DETECT_INVALID_REQUEST", "invalidParams");
    return true;
  }
  const auto reply = [client] {
    const auto deadline = os::Clock::after(kReplyTimeout);
    if (!sendToSocket(client, kReplyHeader.data(), kReplyHeader.size(), deadline)) {
      kLog.error("ClientCommunicationHandle :sending http response failed");
    }
    if (!sendToSocket(client, kReplyImage.data(), kReplyImage.size(), deadline)) {
      kLog.error("ClientCommunicationHandle :sending lumo.png failed");
    }
  };
  if (type->second == "http_ping") {
    reply();
    return true;
  }
  if (type->second != "http_initiate_workflow") return true;

  const auto channel = params.find("channelGuid");
  if (channel == params.end() || !isChannelGuidValid(channel->second)) {
    kLog.error("ClientCommunicationHandle : ChannelGuid not found");
    sendState("VANTLE_DETECT_INVALID_REQUEST", "invalidParams");
    return true;
  }
  reply();
  const std::string& channelGuid = channel->second;
  kLog.info("initialize_v2_workflow : channleGUid %s", channelGuid.c_str());
  ApplicationContext::GetInstance()->getVantleClientManagerObj()->connect(vantleUrl(), v2, channelGuid);
  kLog.info("ClientCommunicationHandle : ChannelGuid %s", channelGuid.c_str());
  return true;
}
