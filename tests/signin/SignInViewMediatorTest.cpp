/*
 * Calls the view mediator directly and checks which messages it sends to the host for the sign-in
 * page, the identity scrims and the general error dialog. The page's URL first has to arrive
 * through the identity helper's callback; the dialogs need no such preparation. The fake host
 * answers each localisation request with the same text, and tests clear its record between steps
 * so that the counts cover one call at a time.
 */
#include "signin/PallotLibHelper.h"
#include "signin/SignInViewMediator.h"
#include "tests/signin/SignInFixture.h"
#include "tests/support/XmlMatchers.h"
#include "ui/AlertData.h"

namespace {

using testing::HasSubstr;

class SignInViewMediatorTest : public SignInTest {
protected:
  SignInViewMediatorTest() {
    // Any label that reads "text" in a sent message therefore came from localisation; other
    // messages get an empty reply.
    host.reply = [](const FakeHost::Sent& sent) -> std::string {
      if (sent.message == "LocalizeData") return "<localizedData><data>text</data></localizedData>";
      return "";
    };
  }
  SignInViewMediator& view() { return *machine->getSignInViewMediator(); }
};

TEST_F(SignInViewMediatorTest, ASignInPageUrlIsShownOnce) {
  PallotWResponse page("success", "GetWicketURL");
  page.data["wicketURL"] = "https://page.invalid/signin";
  // Delivers the URL as the identity extension's answer would, which gives the first load
  // something to show.
  ASSERT_TRUE(context->getPallotLibHelperObj()->getWicketUrlCallback(page));
  EXPECT_TRUE(view().loadSignInScreen());
  // The second load finds no new URL to show, so it returns false and sends no further
  // ShowSignInWorkflow.
  EXPECT_FALSE(view().loadSignInScreen());
  const auto views = host.sent("ShowSignInWorkflow");
  ASSERT_EQ(views.size(), 1U);
  // The question mark belongs to the match: the page address is sent with query parameters added
  // after it.
  EXPECT_THAT(views[0].xmlData, XmlAt("//TollanUrl", HasSubstr("https://page.invalid/signin?")));
  std::size_t refreshes = 0;  // both loads refresh the device details first
  for (const auto& sent : host.sent("PALLOTW_REQUEST_MSG"))
    refreshes += sent.xmlData.find("GetDeviceDetails") != std::string::npos;
  EXPECT_EQ(refreshes, 2U);
}

// Each identity scrim goes to the library's own "ShowAlert" with the type and buttons of its record.
TEST_F(SignInViewMediatorTest, TheScrimsCarryTheirTypesAndButtons) {
  struct Case {
    void (SignInViewMediator::*show)();
    AlertData::ScrimType type;
    AlertData::AlertIconType icon;
    std::string action;
    bool hidesView;
  };
  // Showing a scrim also hides the sign-in view, while the withdrawing call in the second row
  // leaves it alone and carries no action.
  const std::vector<Case> cases = {
      {&SignInViewMediator::showTollanHttpErrorDialog, AlertData::generic, AlertData::warn, "TollanErrorRetry", true},
      {&SignInViewMediator::hideTollanHttpErrorDialog, AlertData::hide_no_network, AlertData::warn, "", false},
      {&SignInViewMediator::showNoInternetScrim, AlertData::signin, AlertData::warn, "TollanNetworkErrorAlertRetry",
       true},
  };
  for (const auto& one : cases) {
    // Without this, the alerts of earlier rows would add to the count and alerts[0] would still be
    // the first row's.
    host.clear();
    (view().*one.show)();
    const auto alerts = host.sent("ShowAlert");
    ASSERT_EQ(alerts.size(), 1U) << one.action;
    EXPECT_EQ(alerts[0].targetID, "ZetHearth_core");
    EXPECT_FALSE(alerts[0].isAsync);
    const std::string& xml = alerts[0].xmlData;
    EXPECT_THAT(xml, XmlAt("//visibilityState", AlertData::getStringOfScrimType(one.type))) << one.action;
    EXPECT_THAT(xml, XmlAt("//iconType", AlertData::getStringOfAlertIconType(one.icon))) << one.action;
    EXPECT_THAT(xml, XmlAt("//isModal", "true"));
    EXPECT_THAT(xml, XmlAt("//onActionMessage", one.action));
    EXPECT_EQ(host.sent("HideTollanView").size(), one.hidesView ? 1U : 0U) << one.action;
  }
  host.clear();
  view().showTollanHttpErrorDialog();
  EXPECT_THAT(host.sent("ShowAlert").at(0).xmlData, XmlAt("//cancelText", "text"));  // the sign-out button
}

TEST_F(SignInViewMediatorTest, TheGeneralErrorDialogIsAnsweredToTheLibraryAndWithdrawnWithoutTouchingTheView) {
  view().ShowTollanErrorDialog();
  auto dialogs = host.sent("ShowTollanErrorDialog");
  ASSERT_EQ(dialogs.size(), 1U);
  EXPECT_TRUE(dialogs[0].isAsync);
  EXPECT_THAT(dialogs[0].xmlData, XmlAt("//visibilityState", "signin"));
  // Names the library as the receiver of the user's choice in the dialog.
  EXPECT_THAT(dialogs[0].xmlData, XmlAt("//ActionReceiverClientInfo/id", "ZetHearth_core"));
  EXPECT_EQ(host.sent("HideTollanView").size(), 1U);

  // Showing the dialog has already hidden the view once; clearing the record lets the last check
  // prove that withdrawing does not hide it again.
  host.clear();
  view().hideTollanErrorDialog();
  dialogs = host.sent("ShowTollanErrorDialog");
  ASSERT_EQ(dialogs.size(), 1U);
  // The dialog is withdrawn by the same message that shows it; only its content, hide_modal with
  // an empty context, tells the two apart.
  EXPECT_THAT(dialogs[0].xmlData, XmlAt("//visibilityState", "hide_modal"));
  EXPECT_THAT(dialogs[0].xmlData, XmlAt("//context", ""));
  EXPECT_TRUE(host.sent("HideTollanView").empty());
}

}  // namespace
