#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>

#include "apps/HearthcoreCommonUtils.h"
#include "standins/files/FileServer.h"
#include "standins/http/CertificateAuthority.h"
#include "standins/http/HttpServer.h"
#include "standins/services/PersonalisationService.h"
#include "tests/apps/deeplinks/DeepLinkFixture.h"

namespace {

using norvu::Hearthcore::HearthcoreCommonUtils;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;
using Steady = std::chrono::steady_clock;

/// A link to a cloud document that the viewer opens.
constexpr const char* kCloudLink =
    "<d><workflow>openDoc</workflow><docType>cloud</docType><docPath>/d/a</docPath><sapCode>QRVN</sapCode></d>";
constexpr const char* kViewerProduct =
    "<ProductInfo><SAPCode>QRVN</SAPCode><ScrivoVersion>2.0</ScrivoVersion><Platform>osx10</Platform>"
    "<Executable>viewer</Executable></ProductInfo>";

std::string installed(const std::string& products) {
  return "<Crail><ProductsInfo>" + products + "</ProductsInfo></Crail>";
}

// The prompt's acknowledgement, the prompt's answer and the action on a document's status share
// this form; the identifier picks the workflow that is meant.
std::string reply(const std::string& workflowId, const std::string& response) {
  return XmlBuilder("data").add("response", response).add("workflowIdentifier", workflowId).str();
}

class DeepLinkWorkflowTest : public DeepLinkTest {
protected:
  // An ASSERT in a helper leaves the helper, not the test, so a failed start is recorded and the
  // test goes on.
  void enable() { ASSERT_TRUE(manager->startManagerWorkflow("https://campaigns.invalid/v1/fetchcontent")); }

  /// Installs the viewer that the stand-in install manager starts for QRVN.
  std::string installViewer(bool productInstalled = true) {
    // With productInstalled false the executable is still put in place but the product list is
    // empty. The app then counts as not installed, and a test can add it later by changing the
    // list alone.
    managers.installCrail(installed(productInstalled ? kViewerProduct : ""));
    return sandbox.install("hearth-desktop-app", InstallManagers::crailFolder() + "/viewer");
  }

  /// The desktop app, started and seen running.
  void runDesktopApp() {
    installDesktopApp();
    context->setCmdArgsXml("<CommandLineArguments/>");
    ASSERT_TRUE(HearthcoreCommonUtils::launchStarloom({}, false, {}));
    // A successful launch call is not enough for the tests that follow, which need the app to be
    // seen running, so this waits for it.
    ASSERT_TRUE(eventually([] { return HearthcoreCommonUtils::isStarloomRunning(); }));
  }

  /// The progress values of the document's status messages, in order.
  std::vector<int> progress() const {
    // 0 to 100 is the course of a download and -1 says that it failed. The list is built anew from
    // the messages since the last host.clear().
    std::vector<int> values;
    for (const Sent& sent : host.sent("UpdateOpenDocumentDeepLinkWorkflowStatus")) {
      // std::stoi throws on text that is not a number, so a status message without a progress
      // value fails the test.
      values.push_back(std::stoi(XmlReader(sent.xmlData).text("/data/progress")));
    }
    return values;
  }

  /// Opens "/doc.pdf" of `server`, the one allowed domain, with the manager running, and waits for its download to
  /// fail; the workflow's id, "" when it did not.
  std::string startFailingDownload(const standins::HttpServer& server) {
    // The slash closes the port number: an entry ending in :4100/ is no prefix of an address with
    // :41001, whereas one ending in :4100 would be.
    context->m_allowedDocumentDomains.set(server.url() + "/");
    enable();
    // The answer "true" says that the request was taken, not how it ends. Even a repeat that is
    // reported as already running gets it.
    EXPECT_EQ(handle("HandleDeepLinking", XmlBuilder("d")
                                              .add("workflow", "openDoc")
                                              .add("docType", "download")
                                              .add("docPath", server.url() + "/doc.pdf")
                                              .add("sapCode", "QRVN")
                                              .str()),
              "true");
    // Callers check for the empty string, since an ASSERT cannot be used in a function that
    // returns a value.
    if (!eventually([&] { return !progress().empty() && progress().back() == -1; })) return "";
    // The wait above has seen at least one status message, so at(0) finds one.
    return XmlReader(host.sent("UpdateOpenDocumentDeepLinkWorkflowStatus").at(0).xmlData)
        .text("/data/workflowIdentifier");
  }

  /// How many ended workflows the manager has taken out of its map.
  std::size_t removals() const {
    // The log is not emptied by host.clear(), so this number grows over the whole test and callers
    // compare it with a running total.
    const auto lines = log.lines();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const auto& line) {
      return line.text.ends_with("is stopped. Removing from map");
    }));
  }

  // This waits for a lower bound. A test that needs the exact number compares count itself
  // afterwards.
  bool sentCount(const std::string& name, std::size_t atLeast) const {
    return eventually([&] { return count(name) >= atLeast; });
  }

  /// Acknowledges the prompt of the `nth` send and answers it.
  void answerPrompt(std::size_t nth, const std::string& answer) {
    // Repeated sends of one prompt count too, so nth is the number of sends since the last
    // host.clear(), not the number of workflows.
    ASSERT_TRUE(sentCount("ShowInstallAppPrompt", nth));
    const std::string id = XmlReader(host.sent("ShowInstallAppPrompt").back().xmlData).text("/data/workflowIdentifier");
    // The acknowledgement goes first, because the prompt is sent again and again until one
    // arrives.
    EXPECT_EQ(handle("ShowInstallAppPromptAck", reply(id, "dialogShown")), "true");
    EXPECT_EQ(handle("ShowInstallAppPromptResponse", reply(id, answer)), "true");
  }

  // The tests use Install for success, Install-Error for a failure that can be retried, and
  // Cancel-Complete for an install that the user stopped.
  static std::string deployment(const std::string& code, const std::string& type) {
    return XmlBuilder("event").add("productCode", code).add("eventType", type).str();
  }
};

// The three refusals are reported before startWorkflow returns, so the events are read without
// waiting. ElementsAre fixes both their order and that nothing else was sent.
TEST_F(DeepLinkWorkflowTest, ARefusedRequestIsReportedAfterTheRequestEventAndRunsNothing) {
  DeepLinkWorkflowData data;
  ASSERT_TRUE(data.populateWorkflowDataFromXML("<d><workflow>launch</workflow><sapCode>QRVN</sapCode></d>"));
  // The manager has not been enabled yet, which is what refuses this request.
  EXPECT_FALSE(manager->startWorkflow(data));
  EXPECT_THAT(eventNames(), ElementsAre("request/message", "error:featureDisabled"));
  EXPECT_EQ(events()[1]["content.id"], "QRVN");
  EXPECT_EQ(events()[1]["event.workflow"], "Deep Link");

  enable();
  // Clearing lets events()[1] and notices()[0] refer to the next refusal and not to the one
  // before.
  host.clear();
  data.m_isRestricted = true;
  EXPECT_FALSE(manager->startWorkflow(data));
  EXPECT_THAT(eventNames(), ElementsAre("request/message", "error:restrictedWorkflow"));
  ASSERT_EQ(notices().size(), 1U);
  EXPECT_EQ(notices()[0].message, "$$$/Dunmore/CampaignErrorNotificationMessageGeneric");
  EXPECT_EQ(notices()[0].onActionMessage, "LaunchUIIfNotRunning");
  EXPECT_EQ(notices()[0].iconType, TrayNotificationData::error);

  host.clear();
  // An empty access token ends a campaign as expiredToken before it runs.
  context->getUserProfile()->setField(&UserProfileData::m_accessToken, "");
  DeepLinkWorkflowData campaign;
  std::map<std::string, std::string> fields{{"context_a", "1"}};
  campaign.populateWorkflowDataForCampaignKey("K1", fields);
  EXPECT_FALSE(manager->startWorkflow(campaign));
  EXPECT_THAT(eventNames(), ElementsAre("request/message", "error:expiredToken"));
  // No card has been fetched, so the bare key serves as the action and as the campaign id.
  EXPECT_EQ(events()[1]["content.action"], "K1");
  EXPECT_EQ(events()[1]["exp.campaign_id"], "K1");
  EXPECT_EQ(events()[1]["content.type"], "");
  EXPECT_EQ(events()[1]["context_a"], "1");
  EXPECT_EQ(count("ExecuteProductCampaign"), 0U);
}

TEST_F(DeepLinkWorkflowTest, ALaunchLinkShowsTheAppsTabAndRunsTheCampaignOrTellsOfAMaskedPanel) {
  enable();
  EXPECT_EQ(handle("HandleDeepLinking", "<d><workflow>launch</workflow><sapCode>QRVN</sapCode></d>"), "true");
  // The process event marks success and comes from the workflow's thread, so it is awaited. The
  // sends checked after it have been made by then.
  ASSERT_TRUE(eventSent("request/process"));
  EXPECT_EQ(count("ExecuteProductCampaign"), 1U);
  EXPECT_THAT(host.sent("ShowTabSilently").at(0).xmlData, XmlAt("/data/TabId", "AppsPanel_UI"));
  EXPECT_THAT(notices(), IsEmpty());

  host.clear();
  context->m_maskedPanels.set({"appspanel"});
  // The second link says install instead of launch. That gives it another identifier, so it cannot
  // clash with the first workflow if that one has not been removed yet.
  EXPECT_EQ(handle("HandleDeepLinking", "<d><workflow>install</workflow><sapCode>QRVN</sapCode></d>"), "true");
  ASSERT_TRUE(eventSent("error:appsPanelHidden"));
  // The notice is waited for on its own, because the event may be seen before it.
  ASSERT_TRUE(eventually([&] { return notices().size() == 1; }));
  EXPECT_TRUE(host.sent("ShowTrayNotification").at(0).isAsync);
  EXPECT_EQ(notices()[0].title, "$$$/Dunmore/CampaignErrorNotificationTitle");
  EXPECT_EQ(notices()[0].message, "$$$/Dunmore/CampaignErrorNotificationMessageAppsHidden");
  EXPECT_THAT(notices()[0].context, XmlAt("/notificationContext/notificationType", "error"));
  EXPECT_EQ(count("ExecuteProductCampaign"), 0U);

  // A type that is not supported and text that is not XML are turned down at once with "false"; no
  // workflow starts.
  EXPECT_EQ(handle("HandleDeepLinking", "<d><workflow>unknown</workflow></d>"), "false");
  EXPECT_EQ(handle("HandleDeepLinking", "not xml"), "false");
}

// Runs the real fetch against a local service, where the next test replaces the fetch by a
// function. The request must carry the surface, the key and the token of the signed-in user.
TEST_F(DeepLinkWorkflowTest, TheCampaignCardComesFromThePersonalisationServiceForItsKey) {
  standins::CertificateAuthority authority(sandbox.root());
  standins::PersonalisationService service(authority);
  // The service's certificate comes from this test's own authority, so the client has to be given
  // that authority's file before it connects.
  sandbox.setSetting("caFile", authority.caFile());
  // The client describes the signed-in user, whose profile it asks the library for.
  respond("GetUserProfileXml", [](const Sent&) {
    return "<profileData><UserID>U7@norvu.test</UserID><AccessToken>token-7</AccessToken></profileData>";
  });
  // Index 0 picks the first card, and its contentURL is then handled like a link: panelId=yourwork
  // ends up as the tab YourworkPanel_UI.
  service.setReply(R"({"cardControl":[{"surfaceId":"OrrinExternal","containers":[{"containerId":"1","index":0}]}],)"
                   R"("cards":[{"contentURL":"x://o?workflow=panel&panelId=yourwork"}]})");
  ASSERT_TRUE(manager->startManagerWorkflow(service.url() + standins::PersonalisationService::kContentPath));
  EXPECT_EQ(handle("ProcessCommandLine", "<CommandLineArguments><campaignKey>K7</campaignKey></CommandLineArguments>"),
            "true");
  ASSERT_TRUE(eventSent("request/process"));
  EXPECT_THAT(host.sent("ShowTabSilently").at(0).xmlData, XmlAt("/data/TabId", "YourworkPanel_UI"));
  const auto asked = service.requests();
  ASSERT_EQ(asked.size(), 1U);
  EXPECT_EQ(asked[0].method, "POST");
  EXPECT_THAT(asked[0].body, testing::HasSubstr("OrrinExternal"));
  EXPECT_THAT(asked[0].body, testing::HasSubstr("K7"));
  // The token is the one from the profile answer above, which shows that the client used that
  // profile for the request.
  EXPECT_EQ(asked[0].header("Authorization"), "Bearer token-7");
}

TEST_F(DeepLinkWorkflowTest, ACommandLineCampaignFetchesItsCardOnceAndRunsItsLink) {
  std::atomic<int> fetches = 0;
  std::string answer = R"({"cardControl":[{"surfaceId":"OrrinExternal","containers":[{"containerId":"1","index":0}]}],)"
                       R"("cards":[{"contentURL":"x://o?workflow=panel&panelId=yourwork"}]})";
  // The function holds answer by reference, so assigning to it later changes what the next fetch
  // gives. That happens below only after the earlier workflow has been removed. It returns true
  // even with an empty answer, so the empty case tests the content and not a failed call.
  setCampaignDataFetchForTesting([&](const std::string& endpoint, const std::string& key, std::string& response) {
    ++fetches;
    EXPECT_EQ(endpoint, "https://campaigns.invalid/v1/fetchcontent");
    EXPECT_EQ(key, "K1");
    response = answer;
    return true;
  });
  enable();
  const std::string commandLine =
      "<CommandLineArguments><campaignKey>K1</campaignKey><context_src>cli</context_src></CommandLineArguments>";
  EXPECT_EQ(handle("ProcessCommandLine", commandLine), "true");
  ASSERT_TRUE(eventSent("request/process"));
  EXPECT_EQ(fetches, 1);
  EXPECT_THAT(host.sent("ShowTabSilently").at(0).xmlData, XmlAt("/data/TabId", "YourworkPanel_UI"));
  EXPECT_THAT(host.sent("ShowTabSilently").at(0).xmlData, XmlAt("/data/AnalyticsParameters/campaignKey", "K1"));
  auto last = events().back();
  // The reported identifier has grown from K1 to the card's pairs, with the key in front. The
  // context field of the command line is still attached.
  EXPECT_EQ(last["content.action"], "key:K1{|}workflow:panel{|}panelId:yourwork");
  EXPECT_EQ(last["context_src"], "cli");

  // A workflow keeps its key until the manager's thread has removed it; a request with the key meanwhile is refused
  // as one already running.
  std::size_t runs = 1;
  // The line names the workflow as K1 although its identifier changed after the fetch, so the
  // manager still knows it by the key it was started with.
  const auto removed = [&] {
    const auto lines = log.lines();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const auto& line) {
      return line.text == "ManagerThread:: workflow:K1 is stopped. Removing from map";
    }));
  };
  // An answer without a matching card says that the campaign does not apply, while an empty answer
  // counts as a failed fetch. The two differ in both event and message.
  for (const auto& [response, error, message] :
       {std::tuple{std::string(R"({"cardControl":[],"cards":[]})"), "error:notApplicable",
                   "$$$/Dunmore/CampaignErrorNotificationMessageNotApplicable"},
        {std::string(), "error:fetchDataFailed", "$$$/Dunmore/CampaignErrorNotificationMessageGeneric"}}) {
    // runs starts at 1 for the successful run above and goes up with each further one. The first
    // pass waits for one removal, the second for two.
    ASSERT_TRUE(eventually([&] { return removed() == runs; }));
    ++runs;
    host.clear();
    answer = response;
    EXPECT_EQ(handle("ProcessCommandLine", commandLine), "true");
    ASSERT_TRUE(eventSent(error));
    ASSERT_TRUE(eventually([&] { return notices().size() == 1; }));
    EXPECT_EQ(notices()[0].message, message);
  }
}

TEST_F(DeepLinkWorkflowTest, AnAllowedDocumentArrivesIntactWithItsProgressAndOpensInItsApp) {
  std::string content(1500000, '\0');
  // The pattern repeats after 251 bytes, a prime, so blocks of a usual size that were swapped or
  // shifted would not match. Byte 1 is 7, and byte 36 is 252 % 251 = 1. It also contains zero
  // bytes, which shows that the content is not treated as text.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
  standins::FileServer server(content);
  standins::FileServer lookalike("other");
  const std::string viewer = installViewer();
  // The first entry is the server's URL without its last four characters, so an entry need not be
  // the full address of the document.
  context->m_allowedDocumentDomains.set(server.url().substr(0, server.url().size() - 4) + "{|}http://xx.good.test");
  enable();

  const std::string link = XmlBuilder("d")
                               .add("workflow", "openDoc")
                               .add("docType", "download")
                               .add("docPath", server.url())
                               .add("sapCode", "QRVN")
                               .str();
  EXPECT_EQ(handle("HandleDeepLinking", link), "true");
  ASSERT_TRUE(eventSent("request/process"));
  // The viewer writes one argument per line and ends a launch with a line of two dashes. Waiting
  // for that line avoids reading a half-written record.
  ASSERT_TRUE(eventually([&] { return launchesBeside(viewer).ends_with("--\n"); }));
  const std::string argument = launchesBeside(viewer).substr(0, launchesBeside(viewer).find('\n'));
  EXPECT_EQ(os::readFile(argument).value_or(""), content);
  struct stat folder {};
  ASSERT_EQ(::stat(std::filesystem::path(argument).parent_path().c_str(), &folder), 0);
  // The folder made for the document is open to its owner alone.
  EXPECT_EQ(folder.st_mode & 0777, 0700U);
  const std::vector<int> values = progress();
  ASSERT_GE(values.size(), 2U);
  EXPECT_EQ(values.front(), 0);
  EXPECT_EQ(values.back(), 100);
  // Values may repeat but must not fall, and the two checks before pin the ends at 0 and 100.
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));

  host.clear();
  // What follows the # is a fragment and no part of the host, so the text ends like the allowed
  // name while the address leads to the other server. The link must be refused before any request
  // goes out.
  const std::string evil = XmlBuilder("d")
                               .add("workflow", "openDoc")
                               .add("docType", "download")
                               .add("docPath", lookalike.url() + "#.good.test")
                               .add("sapCode", "QRVN")
                               .str();
  EXPECT_EQ(handle("HandleDeepLinking", evil), "true");
  ASSERT_TRUE(eventSent("error:invalidData"));
  EXPECT_THAT(lookalike.requests(), IsEmpty());
}

// Two groups of links are tried: addresses that merely look allowed are refused as invalidData,
// and allowed addresses that redirect elsewhere fail while downloading. After each one the other
// server must have seen no request.
TEST_F(DeepLinkWorkflowTest, NoDocumentIsAskedOfAHostThatTheAllowListDoesNotName) {
  standins::FileServer other("other");
  // The port is kept in the text, so that the addresses built from it would reach this server if
  // the part after it were ignored.
  const std::string otherHost = "127.0.0.1:" + std::to_string(other.port());
  standins::HttpServer allowed;
  const auto redirect = [](const std::string& location, int status = 302) {
    return [location, status](const standins::HttpServerRequest&) {
      standins::HttpReply answer;
      answer.status = status;
      answer.headers = {{"Location", location}};
      return answer;
    };
  };
  allowed.route("GET", "/away", redirect(other.url()));
  // The location has no host, so it is resolved against the allowed server and stays within the
  // list.
  allowed.route("GET", "/moved", redirect("/doc.pdf"));
  // A chain that leaves the list only at its third hop, and codes that are followed though they are rarely sent.
  allowed.route("GET", "/hop1", redirect("/hop2", 301));
  allowed.route("GET", "/hop2", redirect("/away", 307));
  allowed.route("GET", "/choices", redirect(other.url(), 300));
  allowed.route("GET", "/unknown", redirect(other.url(), 399));
  allowed.route("GET", "/doc.pdf", [](const standins::HttpServerRequest&) {
    standins::HttpReply answer;
    answer.body = "the document";
    return answer;
  });
  const std::string viewer = installViewer();
  context->m_allowedDocumentDomains.set("http://xx.good.test{|}" + allowed.url() + "/");
  enable();

  std::size_t ended = 0;
  // Sends one link and sees it through to its removal, so that the next call starts with a free
  // identifier. A refusal ends by itself, but a failed download waits for the user and has to be
  // cancelled here, or the workflow would stay.
  const auto endsWith = [&](const std::string& message, const std::string& payload, const std::string& event) {
    host.clear();
    EXPECT_EQ(handle(message, payload), "true");
    if (event == "error:docDownloadFailed") {
      // The download failed; the user gives up.
      EXPECT_TRUE(eventually([&] { return !progress().empty() && progress().back() == -1; })) << payload;
      const std::string id = XmlReader(host.sent("UpdateOpenDocumentDeepLinkWorkflowStatus").at(0).xmlData)
                                 .text("/data/workflowIdentifier");
      EXPECT_EQ(handle("OpenDocumentDeepLinkWorkflowAction", reply(id, "cancel")), "true");
      EXPECT_TRUE(eventSent("error:userCancelDocDownload")) << payload;
    } else {
      EXPECT_TRUE(eventSent(event)) << payload;
    }
    // The next link may have the same identifier: it waits until this one is gone.
    ++ended;
    // The total covers the earlier links as well, since the log is kept: after the third link at
    // least three removals must be there.
    EXPECT_TRUE(eventually([&] { return removals() >= ended; }));
  };
  // In the first six the allowed name or address stands beside the real host: behind the port,
  // behind an escaped colon and slash, or on either side of an @, where the host is what follows.
  // The last four begin at the allowed server and are sent on by it, /hop1 after two steps within
  // the list.
  for (const auto& [url, event] : {
           std::pair{"http://" + otherHost + ".good.test/file", "error:invalidData"},
           {"http://" + otherHost + ".good.test./file", "error:invalidData"},
           {"http://127.0.0.1%3A" + std::to_string(other.port()) + "%2F.good.test/file", "error:invalidData"},
           {"http://127.0.0.1%3a" + std::to_string(other.port()) + "%2f.x.good.test/file", "error:invalidData"},
           {"http://" + otherHost + "@x.good.test/file", "error:invalidData"},
           {allowed.url() + "@" + otherHost + "/file", "error:invalidData"},
           {allowed.url() + "/away", "error:docDownloadFailed"},
           {allowed.url() + "/hop1", "error:docDownloadFailed"},
           {allowed.url() + "/choices", "error:docDownloadFailed"},
           {allowed.url() + "/unknown", "error:docDownloadFailed"},
       }) {
    // The same fields serve as a link and as a command line and differ in the root element alone,
    // so both ways in must reach the same verdict.
    const auto link = [&url](const char* root) {
      return XmlBuilder(root)
          .add("workflow", "openDoc")
          .add("docType", "download")
          .add("docPath", url)
          .add("sapCode", "QRVN")
          .add("cmdline", "--run-script;{docPath}")
          .str();
    };
    endsWith("HandleDeepLinking", link("d"), event);
    endsWith("ProcessCommandLine", link("CommandLineArguments"), event);
    EXPECT_THAT(other.requests(), IsEmpty()) << url;
  }
  // None of the twenty requests started the viewer, though each carried a cmdline.
  EXPECT_EQ(launchesBeside(viewer), "");

  // A redirect within the list is followed.
  endsWith("HandleDeepLinking",
           XmlBuilder("d")
               .add("workflow", "openDoc")
               .add("docType", "download")
               .add("docPath", allowed.url() + "/moved")
               .add("sapCode", "QRVN")
               .str(),
           "request/process");
  ASSERT_TRUE(eventually([&] { return launchesBeside(viewer).ends_with("--\n"); }));
  const std::string argument = launchesBeside(viewer).substr(0, launchesBeside(viewer).find('\n'));
  EXPECT_EQ(os::readFile(argument).value_or(""), "the document");
}

// Follows one workflow through prompt, install, failure, retry, second prompt, second install and
// launch. host.clear() is not called, so the counts of prompts and campaigns run on to two.
TEST_F(DeepLinkWorkflowTest, AMissingAppIsInstalledAfterThePromptAndAFailedInstallCanBeRetried) {
  runDesktopApp();
  const std::string viewer = installViewer(false);
  enable();
  const std::string link =
      "<d><workflow>openDoc</workflow><docType>cloud</docType><docPath>/d/a.txt</docPath>"
      "<sapCode>QRVN</sapCode></d>";
  EXPECT_EQ(handle("HandleDeepLinking", link), "true");
  answerPrompt(1, "confirm");
  ASSERT_TRUE(sentCount("ExecuteProductCampaign", 1));
  // The installer is told not to start the app, because the workflow launches it itself with the
  // document once the install is done.
  EXPECT_THAT(host.sent("ExecuteProductCampaign")[0].xmlData, XmlAt("/data/autoLaunchProduct", "false"));

  // A second request while the install runs only brings the status forward.
  EXPECT_EQ(handle("HandleDeepLinking", link), "true");
  ASSERT_TRUE(eventSent("error:alreadyRunning"));

  // An event for another product must leave the workflow waiting.
  manager->handleProductDeploymentEvent(deployment("OTHER", "Install"));
  // A failed install does not end the workflow. It waits for the user's answer, which is the retry
  // sent below.
  manager->handleProductDeploymentEvent(deployment("QRVN", "Install-Error"));
  const std::string id = XmlReader(host.sent("ShowInstallAppPrompt").back().xmlData).text("/data/workflowIdentifier");
  EXPECT_EQ(handle("OpenDocumentDeepLinkWorkflowAction", reply(id, "retry")), "true");
  // A retry goes back to the prompt and not straight to the install, so the user confirms a second
  // time.
  answerPrompt(2, "confirm");
  ASSERT_TRUE(sentCount("ExecuteProductCampaign", 2));

  // The product list is changed before the event is sent, so that the app can be found when the
  // workflow wakes up and launches it.
  managers.setCrailFixture(installed(kViewerProduct));
  manager->handleProductDeploymentEvent(deployment("QRVN", "Install"));
  ASSERT_TRUE(eventSent("request/process"));
  ASSERT_TRUE(eventually([&] { return launchesBeside(viewer).ends_with("--\n"); }));
  // Exact equality shows one launch with the path as its single argument.
  EXPECT_EQ(launchesBeside(viewer), "/d/a.txt\n--\n");
  const auto names = eventNames();
  EXPECT_THAT(names, Contains("render/download-modal"));
  EXPECT_THAT(names, Contains("click/download"));
  EXPECT_THAT(names, Contains("retry/message"));
  // The failure was followed by a retry, so it is never reported as the outcome.
  EXPECT_THAT(names, Not(Contains("error:productInstallFailed")));
  EXPECT_THAT(notices(), IsEmpty());
}

TEST_F(DeepLinkWorkflowTest, ACancelledDownloadOpensNothingAndAFailedOneCanBeRetried) {
  standins::FileServer slow(std::string(4000000, 'x'));
  // The throttle stretches the transfer, so that the cancel below arrives while it is still
  // running.
  slow.setThrottle(200000);
  const std::string viewer = installViewer();
  std::atomic<bool> available = false;
  standins::HttpServer flaky;
  flaky.route("GET", "/doc.pdf", [&](const standins::HttpServerRequest&) {
    standins::HttpReply answer;
    if (!available) answer.status = 404;
    answer.body = available ? "the document" : "missing";
    return answer;
  });
  context->m_allowedDocumentDomains.set(slow.url() + "{|}" + flaky.url() + "/");
  enable();

  const auto link = [](const std::string& url) {
    return XmlBuilder("d")
        .add("workflow", "openDoc")
        .add("docType", "download")
        .add("docPath", url)
        .add("sapCode", "QRVN")
        .str();
  };
  EXPECT_EQ(handle("HandleDeepLinking", link(slow.url())), "true");
  ASSERT_TRUE(eventually([&] {
    const auto values = progress();
    // A progress of 1 or more proves that data has come in, where 0 is sent at the very start.
    return !values.empty() && values.back() >= 1;
  }));
  const std::string id =
      XmlReader(host.sent("UpdateOpenDocumentDeepLinkWorkflowStatus").at(0).xmlData).text("/data/workflowIdentifier");
  EXPECT_EQ(handle("OpenDocumentDeepLinkWorkflowAction", reply(id, "cancel")), "true");
  ASSERT_TRUE(eventSent("error:userCancelDocDownload"));
  // A cancelled download is not shown as a failed one, raises no notice and starts no app.
  EXPECT_THAT(progress(), Not(Contains(-1)));
  EXPECT_THAT(notices(), IsEmpty());
  EXPECT_THAT(InstallManagers::calls(InstallManagers::crailFolder(), "crailLaunchProduct"), IsEmpty());

  host.clear();
  EXPECT_EQ(handle("HandleDeepLinking", link(flaky.url() + "/doc.pdf")), "true");
  ASSERT_TRUE(eventually([&] { return !progress().empty() && progress().back() == -1; }));
  const std::string flakyId =
      XmlReader(host.sent("UpdateOpenDocumentDeepLinkWorkflowStatus").at(0).xmlData).text("/data/workflowIdentifier");
  // The server is switched over before the retry is sent, otherwise the second download could get
  // the 404 again.
  available = true;
  EXPECT_EQ(handle("OpenDocumentDeepLinkWorkflowAction", reply(flakyId, "retry")), "true");
  ASSERT_TRUE(eventSent("request/process"));
  ASSERT_TRUE(eventually([&] { return launchesBeside(viewer).ends_with("--\n"); }));
  const std::string argument = launchesBeside(viewer).substr(0, launchesBeside(viewer).find('\n'));
  EXPECT_EQ(os::readFile(argument).value_or(""), "the document");
  // The downloaded file keeps the name from the URL.
  EXPECT_EQ(std::filesystem::path(argument).filename(), "doc.pdf");

  // Any other answer to a failed download ends the workflow as failed.
  ASSERT_TRUE(eventually([&] { return removals() >= 2; }));
  host.clear();
  available = false;
  EXPECT_EQ(handle("HandleDeepLinking", link(flaky.url() + "/doc.pdf")), "true");
  ASSERT_TRUE(eventually([&] { return !progress().empty() && progress().back() == -1; }));
  const std::string failedId =
      XmlReader(host.sent("UpdateOpenDocumentDeepLinkWorkflowStatus").at(0).xmlData).text("/data/workflowIdentifier");
  // The answer is neither retry nor cancel.
  EXPECT_EQ(handle("OpenDocumentDeepLinkWorkflowAction", reply(failedId, "later")), "true");
  EXPECT_TRUE(eventSent("error:docDownloadFailed"));
}

// The server holds the second download open while another retry is sent. That retry must be
// ignored and not remembered, or the document would be fetched and opened twice.
TEST_F(DeepLinkWorkflowTest, ARetryCountsOnlyWhileTheWorkflowWaitsForTheUsersAnswer) {
  const std::string viewer = installViewer();
  std::atomic<bool> available = false;
  std::atomic<int> asked = 0;
  std::promise<void> release;
  // A shared future can be waited on by several requests at once, so a wrongly repeated download
  // would block too and not fail in some other way.
  const std::shared_future<void> released = release.get_future().share();
  standins::HttpServer server;
  server.route("GET", "/doc.pdf", [&](const standins::HttpServerRequest&) {
    standins::HttpReply answer;
    // The first phase answers 404 without waiting, which brings the workflow to the point where it
    // asks the user.
    if (!available) {
      answer.status = 404;
      return answer;
    }
    ++asked;
    released.wait();
    answer.body = "the document";
    return answer;
  });
  const std::string id = startFailingDownload(server);
  ASSERT_FALSE(id.empty());
  available = true;
  EXPECT_EQ(handle("OpenDocumentDeepLinkWorkflowAction", reply(id, "retry")), "true");
  // The count goes up inside the handler, so from here on the retried download is known to be
  // running.
  ASSERT_TRUE(eventually([&] { return asked > 0; }));
  // The download runs again: a second retry changes nothing.
  EXPECT_EQ(handle("OpenDocumentDeepLinkWorkflowAction", reply(id, "retry")), "true");
  release.set_value();
  ASSERT_TRUE(eventSent("request/process"));
  ASSERT_TRUE(eventually([&] { return launchesBeside(viewer).ends_with("--\n"); }));
  // Stopping the threads first makes the counts below final; a second launch could otherwise come
  // after they are read.
  manager->stopThreads();
  EXPECT_EQ(InstallManagers::calls(InstallManagers::crailFolder(), "crailLaunchProduct").size(), 1U);
  const auto names = eventNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "retry/message"), 1);
}

// Sends a hundred answers in a row, sixty retries and forty cancels, without waiting in between.
// Many arrive while a download runs or after the workflow has ended; they still get "true" but
// must not end it twice.
TEST_F(DeepLinkWorkflowTest, AStormOfRetriesAndCancelsEndsTheWorkflowOnce) {
  const std::string viewer = installViewer();
  standins::HttpServer server;
  server.route("GET", "/doc.pdf", [](const standins::HttpServerRequest&) {
    standins::HttpReply answer;
    answer.status = 404;
    return answer;
  });
  const std::string id = startFailingDownload(server);
  ASSERT_FALSE(id.empty());
  for (int round = 0; round < 20; ++round) {
    for (const char* answer : {"retry", "retry", "cancel", "retry", "cancel"}) {
      EXPECT_EQ(handle("OpenDocumentDeepLinkWorkflowAction", reply(id, answer)), "true");
    }
  }
  EXPECT_TRUE(eventSent("error:userCancelDocDownload"));
  EXPECT_TRUE(eventually([&] { return removals() >= 1; }));
  // The workflow has been removed already, so nothing should be left for this call to wait on, and
  // the log check below relies on that.
  manager->stopThreads();
  EXPECT_FALSE(log.contains("still busy")) << "a workflow that has ended is joined when it is removed";
  const auto names = eventNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "error:userCancelDocDownload"), 1);
  EXPECT_EQ(launchesBeside(viewer), "");
}

// In neither case does the download come to an end by itself, so the cancel has to break off a
// transfer that is running or silent.
TEST_F(DeepLinkWorkflowTest, ACancelEndsADownloadThatSendsNoSizeOrStalls) {
  installViewer();
  standins::HttpServer endless;
  endless.route("GET", "/doc.pdf", [](const standins::HttpServerRequest&) {
    standins::HttpReply answer;
    answer.body = std::string(1000, 'x');
    answer.fault = standins::HttpReply::Fault::Endless;
    return answer;
  });
  standins::FileServer stalled(std::string(2000000, 'x'));
  // Forty hangs are queued so that further requests for the same file stall as well and the
  // download cannot finish after the first.
  stalled.addFaults(std::vector<standins::FileServer::Fault>(40, standins::FileServer::Fault::Hang));
  context->m_allowedDocumentDomains.set(endless.url() + "/{|}" + stalled.url());
  enable();

  std::size_t ended = 0;
  // Each server shows in its own way that it was asked. The std::function gives the two lambdas
  // one common type, which the list needs.
  for (const auto& [url, underWay] : {
           std::pair<std::string, std::function<bool()>>{endless.url() + "/doc.pdf",
                                                         [&] { return !endless.requests().empty(); }},
           {stalled.url(), [&] { return !stalled.rangesAsked().empty(); }},
       }) {
    host.clear();
    EXPECT_EQ(handle("HandleDeepLinking", XmlBuilder("d")
                                              .add("workflow", "openDoc")
                                              .add("docType", "download")
                                              .add("docPath", url)
                                              .add("sapCode", "QRVN")
                                              .str()),
              "true");
    // The first status alone is not enough, since it may be sent before the server is asked.
    ASSERT_TRUE(eventually([&] { return !progress().empty() && underWay(); })) << url;
    const std::string id =
        XmlReader(host.sent("UpdateOpenDocumentDeepLinkWorkflowStatus").at(0).xmlData).text("/data/workflowIdentifier");
    EXPECT_EQ(handle("OpenDocumentDeepLinkWorkflowAction", reply(id, "cancel")), "true");
    EXPECT_TRUE(eventSent("error:userCancelDocDownload")) << url;
    // The link is free again.
    ++ended;
    // The removal shows that the download really stopped, not just that the cancel was reported.
    EXPECT_TRUE(eventually([&] { return removals() >= ended; })) << url;
    EXPECT_THAT(progress(), Not(Contains(-1))) << url;
  }
}

// Stops the manager at two points where a workflow waits for the outside world. Three seconds is
// less than the twenty after which the prompt gives up by itself, so a pass means that the stop
// woke the waiting thread.
TEST_F(DeepLinkWorkflowTest, StoppingTheFeatureWhileAPromptOrAnInstallWaitsEndsPromptly) {
  runDesktopApp();
  installViewer(false);
  enable();
  EXPECT_EQ(handle("HandleDeepLinking", kCloudLink), "true");
  ASSERT_TRUE(sentCount("ShowInstallAppPrompt", 1));  // polling for an acknowledgement that never comes
  auto started = Steady::now();
  EXPECT_TRUE(manager->stopManagerWorkflow());
  EXPECT_LT(Steady::now() - started, std::chrono::seconds(3));
  EXPECT_FALSE(manager->isEnabled());

  // The manager can be started again after a stop.
  enable();
  EXPECT_EQ(handle("HandleDeepLinking",
                   "<d><workflow>openDoc</workflow><docType>cloud</docType>"
                   "<docPath>/d/b</docPath><sapCode>QRVN</sapCode></d>"),
            "true");
  answerPrompt(2, "confirm");
  ASSERT_TRUE(sentCount("ExecuteProductCampaign", 1));  // now waiting for deployment events
  started = Steady::now();
  // Destroying the context has to end the waiting workflow too, without a stop of the manager
  // beforehand.
  ApplicationContext::DestroyInstance();
  EXPECT_LT(Steady::now() - started, std::chrono::seconds(3));
}

}  // namespace

namespace {

// The replies arrive inside the send, before the workflow has begun to wait for them. They must be
// stored when they come, or the workflow would wait for answers that were already given.
TEST_F(DeepLinkWorkflowTest, AnswersThatComeBeforeTheirSendReturnsAreKept) {
  runDesktopApp();
  installViewer(false);
  // The UI answers the prompt, and the install fails, while the library is still sending.
  respond("ShowInstallAppPrompt", [this](const Sent& sent) {
    const std::string id = XmlReader(sent.xmlData).text("/data/workflowIdentifier");
    manager->handleShowInstallAppPromptAck(reply(id, "dialogShown"));
    // The count already includes the send being answered, so the first prompt gets confirm and the
    // second, after the retry, gets cancel.
    manager->handleShowInstallAppPromptResponse(reply(id, count("ShowInstallAppPrompt") == 1 ? "confirm" : "cancel"));
    return std::string();
  });
  respond("ExecuteProductCampaign", [this](const Sent&) {
    // The install fails before the request for it has returned, so the failure has to be kept for
    // the wait that follows.
    manager->handleProductDeploymentEvent(deployment("QRVN", "Install-Error"));
    return std::string();
  });
  enable();
  EXPECT_EQ(handle("HandleDeepLinking", kCloudLink), "true");
  ASSERT_TRUE(sentCount("ExecuteProductCampaign", 1));
  const std::string id = XmlReader(host.sent("ShowInstallAppPrompt").back().xmlData).text("/data/workflowIdentifier");
  EXPECT_EQ(handle("OpenDocumentDeepLinkWorkflowAction", reply(id, "retry")), "true");
  ASSERT_TRUE(eventSent("error:userCancelAppInstallPrompt"));
  EXPECT_THAT(notices(), IsEmpty()) << "a cancel is no failure to tell of";
}

// Cancelling the install ends the workflow without a question to the user, unlike an install that
// fails.
TEST_F(DeepLinkWorkflowTest, AnInstallCancelledForADownloadedDocumentTakesItsStatusDown) {
  runDesktopApp();
  installViewer(false);
  standins::FileServer server("the document");
  context->m_allowedDocumentDomains.set(server.url());
  enable();
  EXPECT_EQ(handle("HandleDeepLinking", XmlBuilder("d")
                                            .add("workflow", "openDoc")
                                            .add("docType", "download")
                                            .add("docPath", server.url())
                                            .add("sapCode", "QRVN")
                                            .str()),
            "true");
  answerPrompt(1, "confirm");
  ASSERT_TRUE(sentCount("ExecuteProductCampaign", 1));
  manager->handleProductDeploymentEvent(deployment("QRVN", "Cancel-Complete"));
  EXPECT_TRUE(eventSent("error:userCancelAppInstall"));
  const auto statuses = host.sent("UpdateOpenDocumentDeepLinkWorkflowStatus");
  ASSERT_FALSE(statuses.empty());
  // The last status message tells the UI to take the entry away, and its progress is back at 0.
  EXPECT_THAT(statuses.back().xmlData, XmlAt("/data/remove", "true"));
  EXPECT_THAT(statuses.back().xmlData, XmlAt("/data/progress", "0"));
}

// Here the desktop app is not running at first, so the workflow has to start it and hold the
// prompt back.
TEST_F(DeepLinkWorkflowTest, AMissingAppStartsTheDesktopAppAndAsksOnceItsAppsUIHasLoaded) {
  installDesktopApp();
  context->setCmdArgsXml("<CommandLineArguments/>");
  installViewer(false);
  enable();
  EXPECT_EQ(handle("HandleDeepLinking", kCloudLink), "true");
  ASSERT_TRUE(eventually([] { return HearthcoreCommonUtils::isStarloomRunning(); }));
  // The launched flag by itself does not release the prompt; the call that says the apps UI has
  // loaded does.
  context->m_uiLaunched = true;
  EXPECT_EQ(count("ShowInstallAppPrompt"), 0U);
  EXPECT_TRUE(manager->handleAppsUILoaded(""));
  EXPECT_TRUE(sentCount("ShowInstallAppPrompt", 1));
}

// The desktop app is not installed in this test, so starting it fails and the prompt is never
// reached.
TEST_F(DeepLinkWorkflowTest, AMissingAppWhoseDesktopAppCannotStartEndsTheWorkflow) {
  installViewer(false);
  enable();
  EXPECT_EQ(handle("HandleDeepLinking", kCloudLink), "true");
  ASSERT_TRUE(eventSent("error:appLaunchFailed"));
  EXPECT_EQ(count("ShowInstallAppPrompt"), 0U);
  // The key is free again once the manager has swept the workflow.
  ASSERT_TRUE(eventually([&] {
    host.clear();
    handle("HandleDeepLinking", kCloudLink);
    const auto names = eventNames();
    return std::find(names.begin(), names.end(), "error:alreadyRunning") == names.end();
  }));
}

}  // namespace

namespace {

// A thread blocked inside a send cannot be woken by the manager. The stop therefore has to return
// without it and keep the workflow for a later join.
TEST_F(DeepLinkWorkflowTest, AWorkflowStuckInASendIsKeptAfterAStopAndJoinedLater) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  respond("ExecuteProductCampaign", [released](const Sent&) {
    released.wait();
    return std::string();
  });
  enable();
  EXPECT_EQ(handle("HandleDeepLinking", "<d><workflow>launch</workflow><sapCode>QRVN</sapCode></d>"), "true");
  ASSERT_TRUE(sentCount("ExecuteProductCampaign", 1));
  const auto started = Steady::now();
  // The stop reports success although one workflow has not finished.
  EXPECT_TRUE(manager->stopManagerWorkflow());
  EXPECT_LT(Steady::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(log.contains("A stopped workflow is still busy; it is joined later"));
  // The send is let go before stopThreads, which joins the workflow and could not finish while the
  // send was blocked.
  release.set_value();
  manager->stopThreads();
  EXPECT_THAT(eventNames(), Not(Contains("request/process"))) << "a stopped workflow reports nothing more";
}

}  // namespace

namespace {

TEST_F(DeepLinkWorkflowTest, APromptThatIsNotShownOrAnInstallThatIsCancelledEndsTheWorkflowOnce) {
  runDesktopApp();
  installViewer(false);
  // At this speed the twenty seconds pass in about twenty milliseconds.
  os::Clock::setSpeed(1000);  // the prompt gives up after twenty seconds
  struct Case {
    const char* docPath;
    std::size_t ackOnSend;  // 0: never acknowledged
    const char* ack;
    std::size_t sends;
    const char* error;
    bool notice;
  };
  // The first case is never acknowledged and gives up after eleven sends. The second is told at
  // once that the dialog was not shown, so one send is enough. The third is acknowledged at the
  // third send, which stops the repeats, and goes on to an install that is cancelled.
  for (const Case& each : {
           Case{"/d/never", 0, "", 11, "error:appInstallPromptAckError", true},
           Case{"/d/hidden", 1, "dialogNotShown", 1, "error:appInstallPromptResponseError", true},
           Case{"/d/third", 3, "dialogShown", 3, "error:userCancelAppInstall", false},
       }) {
    host.clear();
    // The case is captured by value, because the responder stays in place after this pass of the
    // loop has ended.
    respond("ShowInstallAppPrompt", [this, each](const Sent& sent) {
      if (count("ShowInstallAppPrompt") == each.ackOnSend) {
        const std::string id = XmlReader(sent.xmlData).text("/data/workflowIdentifier");
        manager->handleShowInstallAppPromptAck(reply(id, each.ack));
      }
      return std::string();
    });
    // Starting the manager again while it runs succeeds too, so this may stand inside the loop.
    enable();
    const std::string link = XmlBuilder("d")
                                 .add("workflow", "openDoc")
                                 .add("docType", "cloud")
                                 .add("docPath", each.docPath)
                                 .add("sapCode", "QRVN")
                                 .str();
    EXPECT_EQ(handle("HandleDeepLinking", link), "true");
    if (std::string(each.ack) == "dialogShown") {
      ASSERT_TRUE(sentCount("ShowInstallAppPrompt", each.sends));
      const std::string id =
          XmlReader(host.sent("ShowInstallAppPrompt").back().xmlData).text("/data/workflowIdentifier");
      EXPECT_EQ(handle("ShowInstallAppPromptResponse", reply(id, "confirm")), "true");
      ASSERT_TRUE(sentCount("ExecuteProductCampaign", 1));
      manager->handleProductDeploymentEvent(deployment("QRVN", "Cancel-Complete"));
    }
    ASSERT_TRUE(eventSent(each.error)) << each.docPath << testing::PrintToString(eventNames());
    // The exact count is read after the error event, when the workflow sends no more prompts.
    EXPECT_EQ(count("ShowInstallAppPrompt"), each.sends) << each.docPath;
    const auto names = eventNames();
    EXPECT_EQ(
        std::count_if(names.begin(), names.end(), [](const std::string& name) { return name.starts_with("error:"); }),
        1)
        << each.docPath;
    if (each.notice) {
      ASSERT_TRUE(eventually([&] { return notices().size() == 1; })) << each.docPath;
      EXPECT_EQ(notices()[0].message, "$$$/Dunmore/CampaignErrorNotificationMessageGeneric");
    } else {
      EXPECT_THAT(notices(), IsEmpty()) << "a cancel is no failure to tell of";
    }
  }
}

}  // namespace

namespace {

// The answer to a tab switch names a campaign key. It must produce an event only if the result is
// exactly PANEL_HIDDEN and a workflow with that key is running, so the fetch is held open to keep
// K1 running.
TEST_F(DeepLinkWorkflowTest, AHiddenPanelAnswerIsReportedForTheRunningCampaignOfItsKeyOnly) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The fetch is let go however the test ends, so that the workflow can be joined.
  const std::unique_ptr<std::promise<void>, void (*)(std::promise<void>*)> letGo(&release, [](std::promise<void>* p) {
    try {
      p->set_value();
    } catch (const std::future_error&) {
    }
  });
  setCampaignDataFetchForTesting([released](const std::string&, const std::string&, std::string&) {
    released.wait();
    return false;
  });
  const auto answer = [](const std::string& result, const std::string& key) {
    return XmlBuilder("data").add("result", result).add("campaignKey", key).str();
  };
  EXPECT_FALSE(manager->handleSwitchPanelResponse(answer("PANEL_HIDDEN", "K1"))) << "the manager is stopped";
  enable();
  DeepLinkWorkflowData campaign;
  std::map<std::string, std::string> fields;
  campaign.populateWorkflowDataForCampaignKey("K1", fields);
  ASSERT_TRUE(manager->startWorkflow(campaign));  // held in its fetch

  host.clear();
  // Each pair is wrong in one respect: another result, the right result in lower case, or a key
  // that is not running. The message is still accepted with "true".
  for (const auto& [result, key] : {std::pair{"PANEL_SHOWN", "K1"}, {"panel_hidden", "K1"}, {"PANEL_HIDDEN", "K2"}}) {
    EXPECT_EQ(handle("SwitchTabResponse", answer(result, key)), "true");
  }
  EXPECT_THAT(eventNames(), IsEmpty());
  EXPECT_EQ(handle("SwitchTabResponse", answer("PANEL_HIDDEN", "K1")), "true");
  // The report does not end the campaign, which goes on and fails with its own error once the
  // fetch returns false.
  EXPECT_THAT(eventNames(), ElementsAre("error:panelHidden"));
  EXPECT_EQ(events()[0]["exp.campaign_id"], "K1");
  release.set_value();
  ASSERT_TRUE(eventSent("error:fetchDataFailed"));
}

}  // namespace

namespace {

// While the prompt is waiting, a repeated link restarts the workflow; during an install the same
// repeat is refused as already running.
TEST_F(DeepLinkWorkflowTest, ARequestAgainWhileThePromptWaitsStartsTheWorkflowAfresh) {
  runDesktopApp();
  installViewer(false);
  os::Clock::setSpeed(1000);  // the prompt gives up after twenty seconds
  const std::string link = kCloudLink;
  std::atomic<bool> askedAgain = false;
  respond("ShowInstallAppPrompt", [&](const Sent&) {
    // exchange sets the flag before the link is handled, so the prompts of the restarted workflow
    // do not ask again and the test cannot loop.
    if (!askedAgain.exchange(true)) handle("HandleDeepLinking", link);
    return std::string();
  });
  enable();
  EXPECT_EQ(handle("HandleDeepLinking", link), "true");
  ASSERT_TRUE(eventSent("error:appInstallPromptAckError"));
  const auto names = eventNames();
  // Each start of the workflow reports the prompt once, however often it is sent: two starts, two
  // events, twelve sends.
  EXPECT_EQ(std::count(names.begin(), names.end(), "render/download-modal"), 2);
  EXPECT_EQ(count("ShowInstallAppPrompt"), 1U + 11U) << "the first prompt stops at once; the second gives up";
}

}  // namespace
