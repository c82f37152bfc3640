#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "tests/core/FakeHost.h"
#include "tests/support/RootTest.h"
#include "ui/panels/PanelsBLManager.h"

/// A context whose host answers like a core with panels: the relationship data, loads that give an instance id
/// (unless the panel is set to fail), and per-panel answers by message name.
class PanelTest : public RootTest {
protected:
  struct Relation {
    std::string name, type, version, relativeName, relativeType, relativeVersion, order;
  };

  PanelTest() {
    host.reply = [this](const FakeHost::Sent& sent) { return answer(sent); };
    context = ApplicationContext::GetInstance();
    context->getExternalGateway()->registerHost(&host.structure);
  }
  // In TearDown, while the whole fixture lives: the host's replies may reach a derived fixture's members and
  // overrides, and the context's threads send until it is gone.
  void TearDown() override { ApplicationContext::DestroyInstance(); }

  static Relation topLevel(const std::string& name, const std::string& order) {
    return {name, "BL", "1.0", "ZetContainer", "BL", "1.0", order};
  }
  static Relation subPanel(const std::string& name, const std::string& parent, const std::string& order) {
    return {name, "BL", "1.0", parent, "BL", "1.0", order};
  }

  static std::string relationships(const std::vector<Relation>& relations) {
    XmlBuilder info("applet_relationship_info");
    for (const Relation& relation : relations) {
      XmlBuilder element("applet_relationship_element");
      element.add("relationship", "PanelOf").add("name", relation.name).add("type", relation.type);
      element.add("version", relation.version).add("relative_name", relation.relativeName);
      element.add("relative_type", relation.relativeType).add("relative_version", relation.relativeVersion);
      if (!relation.order.empty()) element.add("relative_order", relation.order);
      info.add(element);
    }
    return info.str();
  }

  /// Answers `message` sent to the applet `appletId` (any applet for "").
  void answerFor(const std::string& appletId, const std::string& message, std::string reply) {
    const std::lock_guard lock(m_mutex);
    m_answers[{appletId, message}] = std::move(reply);
  }

  void loadPanels(const std::vector<Relation>& relations) {
    answerFor("Core", "GetAppletRelationshipInfo", relationships(relations));
    manager().loadPanels();
  }

  PanelsBLManager& manager() { return *context->getPanelsBLManager(); }

  /// "target:message" of each message sent, optionally only of these names.
  std::vector<std::string> trail(const std::vector<std::string>& names = {}) const {
    std::vector<std::string> lines;
    for (const FakeHost::Sent& sent : host.sent()) {
      if (names.empty() || std::find(names.begin(), names.end(), sent.message) != names.end())
        lines.push_back(sent.targetID + ":" + sent.message);
    }
    return lines;
  }

  std::vector<std::string> tabIds() const {
    std::vector<std::string> ids;
    for (const auto& panel : context->getPanelsBLManager()->tabPanels()) ids.push_back(panel->getAppletId());
    return ids;
  }
  std::vector<std::string> allIds() const {
    std::vector<std::string> ids;
    for (const auto& panel : context->getPanelsBLManager()->allPanels()) ids.push_back(panel->getAppletId());
    return ids;
  }

  /// Keeps every answer to `name` back until `release`, as a host that is busy does.
  void hold(const std::string& name) {
    const std::lock_guard lock(m_holdMutex);
    m_heldName = name;
    m_holding = true;
  }
  /// Waits until an answer is being held back.
  bool waitUntilHeld() {
    return eventually([this] { return m_heldCount.load() > 0; });
  }
  void release() {
    {
      const std::lock_guard lock(m_holdMutex);
      m_holding = false;
    }
    m_released.notify_all();
  }

  std::set<std::string> failingLoads;
  /// What the core names as each panel's relative.
  std::map<std::string, std::string> relatives;
  FakeHost host;
  ApplicationContext* context = nullptr;

private:
  std::string answer(const FakeHost::Sent& sent) {
    {
      std::unique_lock lock(m_holdMutex);
      if (m_holding && sent.message == m_heldName) {
        ++m_heldCount;
        m_released.wait(lock, [this] { return !m_holding; });
      }
    }
    if (sent.message == "LoadApplet") {
      if (failingLoads.contains(sent.targetID)) return "<result/>";
      return XmlBuilder("result").add("instanceID", sent.targetID + "-1").str();
    }
    const std::lock_guard lock(m_mutex);
    if (sent.message == "GetAppletRelation") {
      const auto relative = relatives.find(XmlReader(sent.xmlData).text("/data/appletID"));
      return relative == relatives.end() ? "<data/>" : XmlBuilder("data").add("relative_name", relative->second).str();
    }
    const std::string target = sent.targetType == "Core" ? "Core" : sent.targetID;
    if (const auto found = m_answers.find({target, sent.message}); found != m_answers.end()) return found->second;
    if (const auto found = m_answers.find({"", sent.message}); found != m_answers.end()) return found->second;
    return "";
  }

  std::mutex m_holdMutex;  // guards the two fields below
  std::condition_variable m_released;
  bool m_holding = false;
  std::string m_heldName;
  std::atomic<int> m_heldCount = 0;
  std::mutex m_mutex;  // guards m_answers
  std::map<std::pair<std::string, std::string>, std::string> m_answers;
};
