#pragma once

#include <atomic>
#include <mutex>
#include <stop_token>
#include <string>

#include "os/Descriptor.h"
#include "platform/threads/NativeThread.h"
#include "selfupdate/ipc/CommunicationBridge.h"
#include "selfupdate/ipc/MsgQueue.h"

/// The channel to the launcher: a pair of FIFOs in the temporary folder, "<name>_IN" and "<name>_OUT", carrying
/// framed packets. A listener thread reads incoming packets into a queue that the owner polls; writes are synchronous.
///
/// `initCommBridge` and `CBWritePacket` hold the bridge's lock for their whole run, so two writers never interleave.
/// `CBReadPacket`, `closePipes` and `closeBridge` take no lock of the bridge's. The owner calls `closeBridge` before
/// it deletes the bridge, also after the listener has ended by itself, so that the thread is joined.
///
/// The packet callback runs on the thread that queued the packet (the listener, or a writer that met an error), with
/// the bridge's lock possibly held: it must not call back into this bridge's `initCommBridge` or `CBWritePacket`.
class CommBridgeImpl {
public:
  using PacketCallback = void (*)(void*);

  /// A stop of `ownerStop` ends the wait for the peer and every write's wait for room, whichever thread waits: the
  /// owner can then take the bridge down without waiting for a peer that never came or stopped reading.
  explicit CommBridgeImpl(std::stop_token ownerStop = {});
  /// Closes the bridge if its owner has not.
  ~CommBridgeImpl();
  CommBridgeImpl(const CommBridgeImpl&) = delete;
  CommBridgeImpl& operator=(const CommBridgeImpl&) = delete;

  /// Opens the pipe pair `name` as the end `context` and waits up to `timeoutMs` (with `waitForPeer`; else one try)
  /// for the peer to open its reading end. 0 connected; 5 already connected; 4 the peer did not come in time;
  /// -6 a pipe could not be made, opened or trusted, or the listener could not start; -7 empty name or bad context.
  int initCommBridge(CommunicationBridge::PipeContext context, const std::string& name, bool waitForPeer,
                     unsigned int timeoutMs, PacketCallback callback = nullptr, void* callbackArgument = nullptr);
  /// 0 written; -4 not connected; 2 the text is too long; -1 a write failed (the bridge is then disconnected);
  /// 3 the header could not be written in time, or before a stop (the bridge stays connected). Only type, id and
  /// data are used.
  int CBWritePacket(const CommunicationBridge::CBPacket& packet);
  /// The packets queued for CBReadPacket now. The listener reads no further while kQueueLimit wait: a peer that
  /// writes faster than the owner reads then waits in its own writes, and nothing is lost.
  std::size_t queuedPackets() const { return m_queue.size(); }
  static constexpr std::size_t kQueueLimit = 100;
  /// Never waits. 0 the oldest packet was moved into `packet`; 1 nothing queued while connected (`packet` then holds
  /// the empty packet); -4 nothing queued and disconnected. Queued packets always come before -4.
  int CBReadPacket(CommunicationBridge::CBPacket& packet);
  /// Stops and joins the listener, then closes the pipes. 0, or -3 when there was no listener to join.
  int closeBridge();
  /// Closes the write pipe, then the read pipe; always true. Called off the listener while it runs, it leaves the
  /// read pipe to the listener's join, since closing a descriptor would not wake a read in progress.
  bool closePipes();
  /// Queues an error packet (type 4) with `text`, and calls the callback.
  void insertErrorPacket(const std::string& text);
  /// Queues the packet and calls the callback; always true.
  bool pushPacket(const CommunicationBridge::CBPacket& packet);

private:
  enum class ReadResult { Complete, Closed, Failed, Stopped };

  void listen(int readPipe);
  ReadResult readHeader(int readPipe, CommunicationBridge::CBPacket& packet, int& emptyReads);
  ReadResult readText(int readPipe, CommunicationBridge::CBPacket& packet);
  int writeAll(int writePipe, const char* bytes, std::size_t length);
  void closePipesLocked();
  bool makeFifo(const std::string& path, const char* which);
  bool isTrusted(int pipe);
  void failWrite(std::unique_lock<std::mutex>& state);
  void notify();

  const std::stop_token m_ownerStop;
  std::string m_pipePathBase;
  TamselUtils::NativeThread m_listener;
  const std::string m_lockName;  // "edt.CB.PipeDataTransfer" and a GUID: names m_lock in the log
  std::atomic<bool> m_running = false;
  std::atomic<bool> m_pipesOpen = false;
  std::mutex m_lock;  // the bridge's lock, held by initCommBridge and CBWritePacket; never taken by the listener

  std::mutex m_stateLock;  // guards the fields below; held only briefly
  PacketCallback m_callback = nullptr;
  void* m_callbackArgument = nullptr;
  os::Descriptor m_readPipe;   // read by the listener alone while it runs
  os::Descriptor m_writePipe;  // written under m_lock and this lock, so that no close meets a write

  MsgQueue m_queue;
};
