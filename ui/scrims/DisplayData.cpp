/*
 * Loads the localized scrim and button texts once per object. Because of std::call_once,
 * concurrent callers wait until the texts are filled, and a load that throws is tried again by the
 * next call.
 */
#include "ui/DisplayData.h"

#include "core/ApplicationContext.h"
#include "ui/LocManager.h"

void DisplayData::setDisplayData() {
  std::call_once(m_loaded, [this] {
    LocManager& loc = *ApplicationContext::GetInstance()->getLocManager();
    noInternetText = loc.getLocalizedData("$$$/TESSEL/NoInternetText");
    unreachableText = loc.getLocalizedData("$$$/TESSEL/UnreachableText");
    unreachableTextShort = loc.getLocalizedData("$$$/TESSEL/UnreachableTextShort");
    scrimRetryText = loc.getLocalizedData("$$$/TESSEL/ScrimRetry");
    scrimContinueText = loc.getLocalizedData("$$$/TESSEL/ScrimContinue");
    signInButtonText = loc.getLocalizedData("$$$/TESSEL/tidewell/Btn_SignIn");
  });
}
