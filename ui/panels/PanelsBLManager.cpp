#include "ui/panels/PanelsBLManager.h"

#include <cstdlib>
#include <map>

#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/MessageObject.h"
#include "platform/logging/Log.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"

namespace {

constexpr Log kLog{"PanelsBLManager"};

// How the host names this library in its relationship data.
constexpr const char* kOwnName = "ZetContainer";
constexpr const char* kOwnType = "BL";
constexpr const char* kOwnVersion = "1.0";

ChildPanel readChildPanel(const XmlNode& element) {
  const XmlReader own(element.xml());
  const auto field = [&own](const char* name) {
    return own.text(std::string("//applet_relationship_element/") + name);
  };
  ChildPanel child;
  child.name = field("name");
  child.type = field("type");
  child.version = field("version");
  child.relativeName = field("relative_name");
  child.relativeType = field("relative_type");
  child.relativeVersion = field("relative_version");
  child.relativeOrder = std::atoi(field("relative_order").c_str());  // NOLINT(cert-err34-c): atoi's rules are wanted
  child.id = child.name + "_" + child.type;
  child.relativeId = child.relativeName + "_" + child.relativeType;
  return child;
}

bool isTopLevel(const ChildPanel& child) {
  return child.relativeName == kOwnName && child.relativeType == kOwnType && child.relativeVersion == kOwnVersion;
}

PanelsBLManager::Panel makeProxy(const ChildPanel& child) {
  std::map<std::string, std::string> attributes{{"id", child.id}, {"version", child.version}, {"name", child.name}};
  auto proxy = std::make_shared<PanelBL>(attributes);
  proxy->setParentName(child.relativeName);
  return proxy;
}

}  // namespace

PanelsBLManager::PanelsBLManager()
    : m_jsExcludedMessages{"InvalidateUserProfile", "SignInComplete", "UpdateUserProfile"} {}

PanelsBLManager::~PanelsBLManager() = default;

std::vector<PanelsBLManager::Panel> PanelsBLManager::tabPanels() const {
  const std::lock_guard lock(m_listsMutex);
  return m_tabPanels;
}

std::vector<PanelsBLManager::Panel> PanelsBLManager::allPanels() const {
  const std::lock_guard lock(m_listsMutex);
  return m_allPanels;
}

void PanelsBLManager::loadPanels() {
  const std::uint64_t ticket = m_panelLock.enter();
  kLog.trace("Getting child panel data from core");
  MessageObject request;
  request.targetType = "Core";
  request.targetID = "Core";
  request.targetVersion = "1.0";
  request.message = "GetAppletRelationshipInfo";
  const std::string reply = ApplicationContext::GetInstance()->getExternalGateway()->sendSyncMessage(request);

  std::map<std::int32_t, ChildPanel> topLevel;
  std::vector<ChildPanel> children;
  const XmlReader relationships(reply);
  for (const XmlNode& element :
       relationships.nodes("//applet_relationship_info/applet_relationship_element[relationship='PanelOf']")) {
    ChildPanel child = readChildPanel(element);
    if (isTopLevel(child)) {
      topLevel.insert_or_assign(child.relativeOrder, std::move(child));
    } else {
      children.push_back(std::move(child));
    }
  }

  for (auto& [order, child] : topLevel) {
    Panel proxy = makeProxy(child);
    if (proxy->load() != 0) continue;
    proxy->getTabDisplayName();
    std::vector<Panel> tree{proxy};
    addSubChildPanels(child.id, child.type, child.version, children, tree);
    const std::lock_guard lock(m_listsMutex);
    m_tabPanels.push_back(proxy);
    m_allPanels.insert(m_allPanels.end(), tree.begin(), tree.end());
  }
  m_panelLock.leave(ticket);
}

void addSubChildPanels(std::string& parentId, std::string& parentType, std::string& parentVersion,
                       std::vector<ChildPanel>& children, std::vector<PanelsBLManager::Panel>& panels) {
  ApplicationContext& context = *ApplicationContext::GetInstance();
  std::map<std::int32_t, const ChildPanel*> own;
  for (const ChildPanel& child : children) {
    context.m_hiddenPanels.with([&child](std::set<std::string>& hidden) {
      if (hidden.contains(StringUtils::ToLower(child.relativeName))) hidden.insert(StringUtils::ToLower(child.name));
    });
    if (child.relativeId == parentId && child.relativeType == parentType && child.relativeVersion == parentVersion)
      own.insert_or_assign(child.relativeOrder, &child);
  }
  for (const auto& [order, child] : own) panels.push_back(makeProxy(*child));
}

const std::string& PanelsBLManager::getPanelRelation(const std::string& panelId, const char* version,
                                                     const char* relation) {
  static const std::string kNone;
  // Entries are only ever added, and a map keeps its nodes in place, so a reference stays valid for the manager's
  // lifetime.
  const std::string* cached = m_relationCache.with([&](auto& cache) -> const std::string* {
    const auto byRelation = cache.find(relation);
    if (byRelation == cache.end()) return nullptr;
    const auto found = byRelation->second.find(panelId);
    return found == byRelation->second.end() ? nullptr : &found->second;
  });
  if (cached) return *cached;

  const std::string request = XmlBuilder("data")
                                  .add("appletID", panelId)
                                  .add("appletRelation", relation)
                                  .add("appletVersion", version && *version ? version : "1.0")
                                  .str();
  const std::string reply =
      ApplicationContext::GetInstance()->sendMessageToCore("GetAppletRelation", request, false, false);
  const XmlReader answer(reply);
  const auto pairs = answer.childTexts();
  const auto relative = pairs.find("relative_name");
  if (relative == pairs.end()) return kNone;
  return *m_relationCache.with(
      [&](auto& cache) { return &cache[relation].try_emplace(panelId, relative->second).first->second; });
}

int PanelsBLManager::getTabIndex(const std::string& panelId, const char* version, bool climb) {
  const std::vector<Panel> tabs = tabPanels();
  std::set<std::string> seen;
  std::string id = panelId;
  while (true) {
    for (std::size_t index = 0; index < tabs.size(); ++index) {
      if (tabs[index]->getAppletId() == id) return static_cast<int>(index);
    }
    // A chain that comes back to a panel already seen belongs to no tab.
    if (!climb || !seen.insert(id).second) return -1;
    id = getPanelRelation(id, version, "PanelOf");
    if (id.empty()) return -1;
  }
}
