#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace norvu::PackageDownloadManager {

class AssetBase;

enum ActionType : int {
  /// No action ran.
  ACTION_NONE = 0,
  ACTION_EXTRACT = 1,
};

/// One step run on a downloaded asset, in the order of its sequence number. Nothing in it changes after
/// `initialize`.
class ActionBase {
public:
  /// What `execute` answers.
  enum Result : int { kDone = 0, kNotFinished = 1, kFailed = 2 };

  explicit ActionBase(ActionType type) : m_actionType(type) {}
  virtual bool initialize(const std::string& actionXml);
  virtual int execute(AssetBase* asset) = 0;
  virtual long getExitCode() const { return m_exitCode; }
  virtual std::uint32_t getSequenceNumber() const { return m_sequenceNumber; }
  virtual ~ActionBase() = default;

  ActionType getActionType() const { return m_actionType; }
  /// The "action_data" pairs, equal keys in document order.
  const std::multimap<std::string, std::string>& getActionData() const { return m_data; }

protected:
  std::uint32_t m_sequenceNumber = 0;
  std::multimap<std::string, std::string> m_data;
  long m_exitCode = 0;
  ActionType m_actionType;
};

}  // namespace norvu::PackageDownloadManager
