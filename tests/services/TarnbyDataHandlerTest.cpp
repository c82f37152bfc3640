#include <chrono>
#include <thread>

#include "os/FileContents.h"
#include "platform/strings/StringUtils.h"
#include "platform/xml/XmlBuilder.h"
#include "platform/xml/XmlReader.h"
#include "services/TarnbyDataHandler.h"
#include "tests/services/ServicesFixture.h"

namespace {

/// A list-style flag's value: a version offered on the OS versions of `range`.
std::string offer(const std::string& version, const std::string& range) {
  return R"({"version":")" + version + R"(","rules":{"osx10":")" + range + R"("}})";
}

class TarnbyTest : public ServicesTest {
protected:
  TarnbyTest() {
    framework = sandbox.install("Ledgerline", "Library/Frameworks/Ledgerline.framework/Ledgerline");
    context->m_useTarnbyViaDovan = false;
  }

  /// What the framework answers; `flags` are (name, plain value).
  void script(int init, const std::string& callback, std::vector<std::pair<std::string, std::string>> flags,
              const std::string& extra = "") {
    XmlBuilder fixture("Ledgerline");
    fixture.add("init", init);
    if (!callback.empty()) fixture.addXml(callback);
    for (const auto& [name, value] : flags)
      fixture.add(XmlBuilder("feature", StringUtils::EncodeDataInBase64(value)).attribute("name", name));
    fixture.addXml(extra);
    sandbox.writeFile(folder() + "/fixture.xml", fixture.str());
  }
  std::string folder() const { return framework.substr(0, framework.rfind('/')); }
  std::string calls() const { return os::readFile(folder() + "/calls.txt").value_or(""); }

  std::string framework;
};

TEST_F(TarnbyTest, FlagsThatArriveDuringTheWaitAreBroadcastAndGateTheVersion) {
  script(1, R"(<callback delayMs="150">0</callback>)",
         {{"Preview_b", offer("5.2.0", "[10.14.0-10.15.99]")},
          {"Preview_a", offer("5.1.0", "[10.14.0-10.15.99]")},
          {"Preview_c", offer("9.0.0", "[10.14-10.15]")}});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(context->parseReleaseFeatures("launch-workflow", 10000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(context->m_selfUpdateFeatureValue.get(), "5.2.0");

  const auto broadcast = host.sent("TarnbyData");
  ASSERT_FALSE(broadcast.empty());
  const XmlReader flags(broadcast[0].xmlData);
  EXPECT_EQ(flags.name(), "TarnbyData");
  EXPECT_EQ(flags.children().front().name(), "Preview_a") << "in name order";
  EXPECT_TRUE(broadcast[0].isAsync);
  EXPECT_EQ(context->m_tarnbyFeatureData.get(), broadcast[0].xmlData);
  EXPECT_FALSE(TarnbyDataHandler::isWaitingForTarnbyResponse);
  EXPECT_NE(calls().find("TarnbyInit\t" + std::string(kUser) + " VRDQ 4.2 bearer bromLocale="), std::string::npos);
  EXPECT_FALSE(log.contains(kToken));
}

TEST_F(TarnbyTest, AnAnswerBeforeTheWaitBeginsIsNotLost) {
  script(1, R"(<callback delayMs="0">0</callback>)", {{"Amberlane_x", offer("5.3.0", "(-)")}});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(context->parseReleaseFeatures("internal-workflow", 8000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(context->m_selfUpdateFeatureValue.get(), "5.3.0");
}

TEST_F(TarnbyTest, SilenceEndsInTheTimeOutEvent) {
  script(1, "", {});
  EXPECT_TRUE(context->parseReleaseFeatures("ui-launch-workflow", 300));
  const auto timedOut = events("TESSEL_UPDATE_TARNBYSYNC_BROM_TIMEDOUT");
  ASSERT_EQ(timedOut.size(), 1U);
  EXPECT_NE(timedOut[0].xmlData.find("ui-launch-workflow"), std::string::npos);
  EXPECT_TRUE(host.sent("TarnbyData").empty()) << "the error form is logged, not sent";
  EXPECT_TRUE(log.contains("<TarnbyData><data>error</data></TarnbyData>"));

  // A sync time-out from the framework while a caller waits: the error form goes out, and the wait runs out.
  script(1, R"(<callback delayMs="0">2</callback>)", {});
  EXPECT_TRUE(context->parseReleaseFeatures("ui-launch-workflow", 300));
  EXPECT_EQ(events("TESSEL_UPDATE_TARNBYSYNC_TIMEDOUT").size(), 1U) << calls();
  EXPECT_EQ(events("TESSEL_UPDATE_TARNBYSYNC_BROM_TIMEDOUT").size(), 2U);
  ASSERT_EQ(host.sent("TarnbyData").size(), 1U);
  EXPECT_EQ(host.sent("TarnbyData")[0].xmlData, TarnbyDataHandler::kErrorXml);
}

TEST_F(TarnbyTest, AnInitialisationUnderWayAtTheStopLeavesNoInstanceAndSendsNothing) {
  const std::string release = folder() + "/synchronised";
  sandbox.writeFile(folder() + "/fixture.xml",
                    XmlBuilder("Ledgerline")
                        .add(XmlBuilder("init", "1").attribute("holdUntil", release))
                        .add(XmlBuilder("callback", "0").attribute("delayMs", "0"))
                        .add(XmlBuilder("feature", StringUtils::EncodeDataInBase64("1")).attribute("name", "flag"))
                        .str());
  TarnbyDataHandler& handler = *context->getTarnbyDataHandler();
  bool goesOn = false;
  std::thread initialising([&] { goesOn = handler.TarnbyInitialize(); });
  ASSERT_TRUE(eventually([&] { return calls().find("TarnbyInit\t") != std::string::npos; }));
  handler.stopThreads();
  sandbox.writeFile(release, "");
  initialising.join();

  EXPECT_TRUE(goesOn) << "the caller does not wait for a callback that will not come";
  EXPECT_TRUE(eventually([&] { return calls().find("TarnbyDestroy") != std::string::npos; }))
      << "the instance made during the stop lives on: " << calls();
  EXPECT_TRUE(host.sent("TarnbyData").empty()) << "a callback acted after the stop";
}

TEST_F(TarnbyTest, AFailedFrameworkLetsTheCallerGoOnWithoutAHandle) {
  script(4, "", {});
  EXPECT_TRUE(context->getTarnbyDataHandler()->TarnbyInitialize());
  EXPECT_EQ(events("TESSEL_UPDATE_TARNBYINIT_FAILED").size(), 1U);
  ASSERT_EQ(host.sent("TarnbyData").size(), 1U);
  EXPECT_EQ(host.sent("TarnbyData")[0].xmlData, TarnbyDataHandler::kErrorXml);
  EXPECT_NE(calls().find("TarnbyDestroy"), std::string::npos);
}

TEST_F(TarnbyTest, ReadyFlagsAreWrittenByNameAndASingleFeatureGivesTheVersion) {
  script(2, "", {{"zeta", "z"}, {"alpha", "1"}, {"alpha", "2"}, {"bad name", "x"}},
         R"(<feature name="nothing" null="true"/><feature name="broken">@@@</feature>)"
         R"(<enabled release="Yarrowdale_Preview" feature="Brom_Update">)" +
             StringUtils::EncodeDataInBase64("5.5.1") + "</enabled>");
  EXPECT_TRUE(context->getTarnbyDataHandler()->TarnbyInitialize());
  EXPECT_EQ(context->m_selfUpdateFeatureValue.get(), "5.5.1");
  const XmlReader flags(context->m_tarnbyFeatureData.get());
  std::vector<std::string> names;
  for (const XmlNode& flag : flags.children()) names.push_back(flag.name() + "=" + flag.text());
  EXPECT_EQ(names, (std::vector<std::string>{"alpha=1", "alpha=2", "broken=", "nothing=", "zeta=z"}));
  // Without a handle the single-feature check finds nothing, and asks the framework nothing.
  EXPECT_FALSE(TarnbyDataHandler::checkFeature(nullptr, "Yarrowdale_Preview", "Brom_Update", false));
  // The single-feature check destroyed the handle: the next start destroys nothing more.
  context->getTarnbyDataHandler()->stopThreads();
  const std::string text = calls();
  const auto count = [&text](const std::string& entry) {
    std::size_t found = 0;
    for (auto at = text.find(entry); at != std::string::npos; at = text.find(entry, at + 1)) ++found;
    return found;
  };
  EXPECT_EQ(count("TarnbyDestroy"), 1U);
  // Both arrays the framework handed out went back to it: the flags and the single feature.
  EXPECT_EQ(count("TarnbyGetFeatures"), 1U);
  EXPECT_EQ(count("TarnbyReleaseFeatures"), 2U);
  EXPECT_EQ(count("TarnbyIsFeatureEnabled"), 1U);
}

TEST_F(TarnbyTest, NoFlagsMeanAnEmptyDocumentAndTheListChecksReportWhy) {
  script(2, "", {});
  EXPECT_FALSE(context->getTarnbyDataHandler()->TarnbyInitialize());
  EXPECT_EQ(XmlReader(context->m_tarnbyFeatureData.get()).name(), "TarnbyData");
  EXPECT_FALSE(XmlReader(context->m_tarnbyFeatureData.get()).has("*"));
  EXPECT_EQ(events("EMPTY_MAP").size(), 2U);
}

TEST_F(TarnbyTest, AnInvalidTokenDestroysTheOldHandleAndAsksNothing) {
  script(1, "", {});
  EXPECT_FALSE(context->getTarnbyDataHandler()->TarnbyInitialize());
  context->getSignInStateMachineObj()->resetAccessTokenToDefault();
  EXPECT_FALSE(context->getTarnbyDataHandler()->TarnbyInitialize());
  const std::string text = calls();
  EXPECT_NE(text.find("TarnbyDestroy"), std::string::npos);
  EXPECT_EQ(text.find("TarnbyInit"), text.rfind("TarnbyInit")) << "one request only";
}

TEST_F(TarnbyTest, TheListCheckTakesTheHighestVersionWhoseRangeHoldsTheOS) {
  sandbox.setSetting("osVersion", "10.15.7");
  struct Case {
    const char* release;
    std::vector<std::pair<std::string, std::string>> flags;
    const char* expected;  // "" for none
  };
  const Case cases[] = {
      {"Yarrowdale_Preview",
       {{"Preview_a", offer("5.1.0", "[10.14.0-10.15.99]")}, {"MyPreview_x", offer("5.2.0", "(-)")}},
       "5.2.0"},
      {"Yarrowdale_Preview", {{"Preview_a", offer("5.1.0", "[10.14-10.15]")}}, ""},
      {"Yarrowdale_Preview",
       {{"Preview_a", offer("5.1.0", "(10.15.7-]")}, {"Preview_b", offer("5.0", "[10.15.7-)")}},
       "5.0"},
      {"Yarrowdale_Preview",
       {{"Preview_a", R"({"version":"5.1"})"}, {"Preview_b", R"({"version":"5.1","rules":{"macarm64":"[-]"}})"}},
       ""},
      {"Yarrowdale_Preview", {{"Amberlane_a", offer("5.1.0", "[-]")}}, ""},
      {"Amber_Lane_Release", {{"Amberlane_a", offer("5.1.0", "[-]")}, {"Amberlane_b", offer("5.1.0", "[-]")}}, "5.1.0"},
      {"Amber_Lane_Release", {{"Amberlane_a", "not json"}}, ""},
  };
  for (const Case& c : cases) {
    context->m_selfUpdateFeatureValue.set("kept");
    XmlBuilder xml("TarnbyData");
    for (const auto& [name, value] : c.flags) xml.add(name, value);
    const bool found = TarnbyDataHandler::checkFeatureList(c.release, xml.str());
    EXPECT_EQ(found, *c.expected != 0) << xml.str();
    EXPECT_EQ(context->m_selfUpdateFeatureValue.get(), *c.expected ? c.expected : "kept") << xml.str();
  }
  EXPECT_EQ(events("NO_COMPATIBLE_VERSION_FOUND").size(), 1U) << "the preview channel sends none";
  EXPECT_FALSE(TarnbyDataHandler::checkFeatureList("Yarrowdale_Preview", ""));
  EXPECT_FALSE(TarnbyDataHandler::checkFeatureList("Yarrowdale_Preview", "<broken"));
  EXPECT_EQ(events("EMPTY_XML").size(), 1U);
  EXPECT_EQ(events("INVALID_XML").size(), 1U);
}

TEST_F(TarnbyTest, WithFlagsFromTheUserContextNothingIsAsked) {
  context->m_useTarnbyViaDovan = true;
  script(1, "", {});
  EXPECT_TRUE(context->parseReleaseFeatures("24hr-workflow", 20000));
  EXPECT_EQ(calls(), "");
}

}  // namespace
