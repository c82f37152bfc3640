/*
 * Checks LocManager's string and locale lookups against a fake host registered with the context's
 * gateway. A string is requested anew on every call and parsed from the reply, while the locale is
 * kept after its first request.
 */
#include "core/ApplicationContext.h"
#include "core/ExternalGateway.h"
#include "core/ZetContainerCommonUtils.h"
#include "tests/core/FakeHost.h"
#include "tests/support/RootTest.h"
#include "tests/support/XmlMatchers.h"
#include "ui/LocManager.h"

namespace {

class LocManagerTest : public RootTest {
protected:
  LocManagerTest() { ApplicationContext::GetInstance()->getExternalGateway()->registerHost(&host.structure); }
  // The destructor's body runs before the members are destroyed, so the context goes while the
  // host it points to still exists.
  ~LocManagerTest() override { ApplicationContext::DestroyInstance(); }

  FakeHost host;
  LocManager loc;
};

TEST_F(LocManagerTest, EachCallAsksForOneStringAndUnknownIdsAreEmpty) {
  std::string reply;
  // Captured by reference, so the loop changes the answer by assigning `reply`.
  host.reply = [&](const FakeHost::Sent&) { return reply; };
  for (const auto& [answer, text] : {
           std::pair{"<localizedData><data>No internet &amp; no luck</data></localizedData>", "No internet & no luck"},
           {"<undefined/>", ""},
           {"", ""},
           {"plain words", ""},
           {"<localizedData><other>x</other></localizedData>", ""},
       }) {
    reply = answer;
    EXPECT_EQ(loc.getLocalizedData("$$$/TESSEL/NoInternetText"), text) << answer;
  }

  const auto sent = host.sent("LocalizeData");
  // Five rows asked for the same key and five messages went out.
  ASSERT_EQ(sent.size(), 5u) << "nothing is cached";
  EXPECT_EQ(sent[0].targetType + " " + sent[0].targetID + " " + sent[0].targetVersion, "Applet LocManager_CoreExt 1.0");
  EXPECT_EQ(sent[0].sourceID + "/" + sent[0].sourceVersion, "ZetHearth_core/1.0");
  EXPECT_FALSE(sent[0].isAsync);
  EXPECT_THAT(sent[0].xmlData,
              SameXml("<localize><appletID>ZetHearth_core</appletID><appletVersion>1.0</appletVersion><path>" +
                      ZetContainerCommonUtils::hostResourceFolder() +
                      "/Dictionary</path><localizeData><data>$$$/TESSEL/NoInternetText</data></localizeData>"
                      "</localize>"));
}

TEST_F(LocManagerTest, TheLocaleIsAskedForOnceAndFallsBack) {
  // No reply is scripted yet, and the fallback is kept just as a real answer would be.
  EXPECT_EQ(loc.getLocale(), "en_US");
  host.reply = [](const FakeHost::Sent&) { return std::string("fr_FR"); };
  EXPECT_EQ(loc.getLocale(), "en_US") << "kept from the first call";
  EXPECT_EQ(host.sent("GetLocaleForApplet").size(), 1u);

  // The locale is held per object, so a new one asks again.
  LocManager fresh;
  EXPECT_EQ(fresh.getLocale(), "fr_FR");
}

}  // namespace
