#include "os/HttpStream.h"
#include "platform/http/HTTPConnector.h"
#include "platform/logging/Log.h"
#include "platform/threads/NativeThread.h"

namespace TamselUtils {
namespace {

constexpr Log kLog = Log::utility("HTTPConnector");

}  // namespace

HTTPConnectorResponse HTTPConnector::sendHTTPRequestAsync(const HTTPRequest& request, void* context,
                                                          HTTPResponseCallback callback) {
  return startAsync(request, context, callback, nullptr, nullptr);
}

HTTPConnectorResponse HTTPConnector::sendHTTPRequestAsync(const HTTPRequest& request, void* context,
                                                          HTTPErrorCallback callback, void* errorContext) {
  return startAsync(request, context, nullptr, callback, errorContext);
}

HTTPConnectorResponse HTTPConnector::startAsync(const HTTPRequest& request, void* context,
                                                HTTPResponseCallback responseCallback, HTTPErrorCallback errorCallback,
                                                void* errorContext) {
  const Log log = kLog.to(m_logger);
  if (m_busy) {
    log.error("SendHTTPRequestAsync: Another async request already in progress ");
    return HTTP_INVALID_ARGUMENTS;
  }
  if (request.server.empty() || request.method.empty()) {
    log.error("SendHTTPRequestAsync: Invalid arguments");
    return HTTP_INVALID_ARGUMENTS;
  }
  m_asyncRequest = request;
  m_context = context;
  m_responseCallback = responseCallback;
  m_errorCallback = errorCallback;
  m_errorContext = errorContext;

  m_busy = true;
  m_asyncThread = std::make_unique<NativeThread>();
  if (!m_asyncThread->createNativeThread(&HTTPConnector::httpRequestAsyncThread, this)) {
    log.error("SendHTTPRequestAsync: Failed in thread creation");
    m_asyncThread.reset();
    m_busy = false;
    if (m_errorCallback) m_errorCallback({HTTP_FAILED, false, 0, 0}, nullptr, "", m_context, m_errorContext);
    return HTTP_FAILED;
  }
  return HTTP_SUCCESS;
}

void HTTPConnector::httpRequestAsyncThread(void* connector) {
  if (connector) static_cast<HTTPConnector*>(connector)->runAsync();
}

void HTTPConnector::runAsync() {
  HTTPResponseHeaders headers;
  std::string body;
  const HTTPConnectorResponse result = sendHTTPRequest(m_asyncRequest, &headers, body);
  if (m_responseCallback) {
    m_responseCallback(result, &headers, body, m_context);
  } else if (m_errorCallback) {
    const HTTPConnectorErrorStruct error{result, m_extendedCodeSet, m_extendedCodeSet ? m_errorDomain : 0,
                                         m_extendedCodeSet ? m_errorCode : 0};
    m_errorCallback(error, &headers, body, m_context, m_errorContext);
  }
  m_busy = false;
}

void HTTPConnector::waitForAsyncFinish() {
  if (!m_asyncThread) return;
  m_asyncThread->waitForFinish();
  m_asyncThread.reset();
}

void HTTPConnector::cancelCurrentRequest() {
  if (!m_busy) return;
  m_cancelPort.with([](CancelTarget& target) {
    if (!target.stream) return;  // between attempts, or already over
    target.stream->cancel();
    target.stream = nullptr;
    target.guid.clear();
  });
}

}  // namespace TamselUtils
