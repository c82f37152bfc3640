#pragma once

class MessageObject;

/// The command-centre client.
// PENDING: registration with the broker and the dispatch of its messages
class CorvaneClient {
public:
  CorvaneClient() {}
  /// Dispatches a broker message by name to its handler.
  void handleCorvaneIncomingMessage(const MessageObject& /*message*/) {}
  /// Stops, wakes and joins the threads it started. Teardown calls it before anything is deleted.
  void stopThreads() {}
};
