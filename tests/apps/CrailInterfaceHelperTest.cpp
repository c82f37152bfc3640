/*
 * Exercises CrailInterfaceHelper against Crail libraries that answer from an XML fixture: the
 * requests it builds, how it reads answers and status codes, and how long its shared instance
 * keeps a library loaded. Tests install the library before the first getInstance call, because the
 * choice of library is made with the instance. The library's recorded calls then show what was
 * asked and how often. The last tests free the instance while a handle is held or while other
 * threads are calling.
 */
#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "apps/CrailInterfaceHelper.h"
#include "os/FileContents.h"
#include "platform/xml/XmlReader.h"
#include "tests/apps/InstallManagers.h"
#include "tests/support/RootTest.h"
#include "tests/support/XmlMatchers.h"

namespace {

using norvu::CrailInterfaceHelper;
using testing::ElementsAre;
using testing::IsEmpty;

// `more` goes inside the product, for answers that belong to one version, such as its reference
// count or install language.
std::string product(const std::string& code, const std::string& version, const std::string& platform,
                    const std::string& more = "") {
  return "<ProductInfo><SAPCode>" + code + "</SAPCode><ScrivoVersion>" + version + "</ScrivoVersion><Platform>" +
         platform + "</Platform>" + more + "</ProductInfo>";
}

// `more` goes beside the product list, for what holds for the library as a whole: whether updates
// are enabled, or a status forced on one entry point.
std::string fixture(const std::string& products, const std::string& more = "") {
  return "<Crail><ProductsInfo>" + products + "</ProductsInfo>" + more + "</Crail>";
}

class CrailInterfaceHelperTest : public RootTest {
protected:
  // The instance outlives a test unless it is freed, and would keep answering from a library in
  // the old sandbox.
  ~CrailInterfaceHelperTest() override { CrailInterfaceHelper::freeInstance(); }

  // Reads the calls recorded in the common Crail folder, so a library installed in a folder of its
  // own isn't covered.
  static std::vector<std::string> calls(const std::string& entry) {
    return InstallManagers::calls(InstallManagers::crailFolder(), entry);
  }

  InstallManagers managers{sandbox};
};

TEST_F(CrailInterfaceHelperTest, WithoutTheLibraryEveryOperationGivesItsNotLoadedResult) {
  auto crail = CrailInterfaceHelper::getInstance("");
  std::string out = "untouched";
  // Operations that return a status give 101 and leave their output alone; the others give an
  // empty, false or zero result, which a caller can't tell from a real answer.
  EXPECT_EQ(crail->launchApp("TIDEWELL", "3.1", "osx10-64", true, {"a"}), 101);
  EXPECT_EQ(crail->getAllInstalledProductsInfo(out), 101);
  EXPECT_EQ(out, "untouched");
  EXPECT_THAT(crail->versionsInstalledInLanguage("TIDEWELL", "osx10-64", ""), IsEmpty());
  // No library means no updates, whereas a loaded library that merely lacks this entry point
  // counts as allowing them.
  EXPECT_FALSE(crail->areUpdatesEnabled());
  EXPECT_FALSE(crail->isProductInstalledInLanguage("TIDEWELL", "3.1", "osx10-64", "", CrailInterfaceHelper::kSameUser));
  EXPECT_FALSE(crail->hasAppBeenMoved("TIDEWELL", "3.1", "osx10-64"));
  EXPECT_EQ(crail->getRefCount("TIDEWELL", "3.1", "osx10-64"), 0);
  EXPECT_EQ(crail->getParentProductsInfo("TIDEWELL", "3.1", "osx10-64"), "");
  EXPECT_EQ(crail->setCrailLogger(nullptr, nullptr), 101);
  EXPECT_TRUE(log.contains("Crail DLL is not loaded, something is wrong."));
}

TEST_F(CrailInterfaceHelperTest, EachRequestCarriesWhatItsOperationAsks) {
  managers.installCrail(fixture(product("TIDEWELL", "3.1", "osx10-64")));
  auto crail = CrailInterfaceHelper::getInstance("");
  // The arguments travel as one text joined by semicolons: --a=1 and --b=2 become --a=1;--b=2.
  crail->launchApp("TIDEWELL", "3.1", "osx10-64", true, {"--a=1", "--b=2"});
  // With false and no arguments, neither element is written and RequestInfo stays empty, rather
  // than carrying a false value.
  crail->launchApp("TIDEWELL", "3.1", "osx10-64", false, {});
  // An empty language leaves InstallLanguage out of the request, so the question is about the
  // product in whatever language. The user context picks which of two elements is written.
  crail->isProductInstalledInLanguage("TIDEWELL", "3.1", "osx10-64", "", CrailInterfaceHelper::kAllUsers);
  crail->isProductInstalledInLanguage("TIDEWELL", "3.1", "osx10-64", "fr_FR", CrailInterfaceHelper::kSameUser);
  crail->versionsInstalledInLanguage("TIDEWELL", "osx10", "");

  const auto launches = calls("crailLaunchProduct");
  ASSERT_EQ(launches.size(), 2U);
  EXPECT_THAT(launches[0], SameXml("<DriverInfo><ProductInfo><SAPCode>TIDEWELL</SAPCode><ScrivoVersion>3.1"
                                   "</ScrivoVersion><Platform>osx10-64</Platform></ProductInfo><RequestInfo>"
                                   "<LaunchInSameUserContext>true</LaunchInSameUserContext><commandLineArgument>"
                                   "--a=1;--b=2</commandLineArgument></RequestInfo></DriverInfo>"));
  EXPECT_THAT(launches[1], SameXml("<DriverInfo><ProductInfo><SAPCode>TIDEWELL</SAPCode><ScrivoVersion>3.1"
                                   "</ScrivoVersion><Platform>osx10-64</Platform></ProductInfo><RequestInfo/>"
                                   "</DriverInfo>"));
  const auto status = calls("crailGetProductInstallStatus");
  ASSERT_EQ(status.size(), 2U);
  EXPECT_THAT(status[0], XmlAt("/DriverInfo/RequestInfo/AllUsers", "true"));
  EXPECT_FALSE(XmlReader(status[0]).has("//CheckInSameUserContext"));
  EXPECT_FALSE(XmlReader(status[0]).has("//InstallLanguage"));
  EXPECT_THAT(status[1], XmlAt("/DriverInfo/RequestInfo/InstallLanguage", "fr_FR"));
  EXPECT_THAT(status[1], XmlAt("/DriverInfo/RequestInfo/CheckInSameUserContext", "true"));
  // This request has no ScrivoVersion, as the versions are what it asks for, and it checks in the
  // same user's context although the caller passes none.
  EXPECT_THAT(calls("crailGetProductInstalledVersions"),
              ElementsAre(SameXml("<DriverInfo><ProductInfo><SAPCode>TIDEWELL</SAPCode><Platform>osx10</Platform>"
                                  "</ProductInfo><RequestInfo><CheckInSameUserContext>true"
                                  "</CheckInSameUserContext></RequestInfo></DriverInfo>")));
}

TEST_F(CrailInterfaceHelperTest, AnswersAreReadAsTheLibraryGivesThem) {
  // Version 3.1 carries every optional field and 3.2 none, so 3.2 shows what a missing field is
  // read as.
  managers.installCrail(fixture(product("TIDEWELL", "3.1", "osx10-64",
                                        "<ReferenceCount>2</ReferenceCount><ParentProducts>Orrin</ParentProducts>"
                                        "<Moved>true</Moved><InstallLanguage>fr_FR</InstallLanguage>") +
                                    product("TIDEWELL", "3.2", "osx10-64"),
                                "<UpdatesEnabled>false</UpdatesEnabled>"));
  auto crail = CrailInterfaceHelper::getInstance("");
  EXPECT_TRUE(crail->isProductInstalledInLanguage("TIDEWELL", "3.1", "osx10-64", "fr_FR", {}));
  EXPECT_FALSE(crail->isProductInstalledInLanguage("TIDEWELL", "3.1", "osx10-64", "de_DE", {}));
  EXPECT_FALSE(crail->isProductInstalledInLanguage("TIDEWELL", "9.9", "osx10-64", "", {}));
  EXPECT_THAT(crail->versionsInstalledInLanguage("TIDEWELL", "osx10-64", ""), ElementsAre("3.1", "3.2"));
  EXPECT_EQ(crail->getRefCount("TIDEWELL", "3.1", "osx10-64"), 2);
  EXPECT_EQ(crail->getParentProductsInfo("TIDEWELL", "3.1", "osx10-64"), "Orrin");
  EXPECT_TRUE(crail->hasAppBeenMoved("TIDEWELL", "3.1", "osx10-64"));
  EXPECT_FALSE(crail->hasAppBeenMoved("TIDEWELL", "3.2", "osx10-64"));
  // Here the library is loaded and the fixture says false, so this is its own answer and not the
  // result for a missing library.
  EXPECT_FALSE(crail->areUpdatesEnabled());
  EXPECT_EQ(crail->setCrailLogger(nullptr, nullptr), 0);
  EXPECT_EQ(calls("crailSetLoggerFnPtr").size(), 1U);
}

TEST_F(CrailInterfaceHelperTest, ATooSmallBufferGrowsOnceAndASecondRefusalIsFinal) {
  std::string many;
  // Twenty products plus the three versions of V make the 23 entries counted below, enough to push
  // the list past 1000 characters.
  for (int i = 0; i < 20; ++i) many += product("P" + std::to_string(i), "1.0", "osx10-64");
  many += product("V", "5.1", "osx10") + product("V", "5.10", "osx10") + product("V", "5.9", "osx10");
  managers.installCrail(fixture(many));
  auto crail = CrailInterfaceHelper::getInstance("");
  std::string list;
  ASSERT_EQ(crail->getAllInstalledProductsInfo(list), 0);
  EXPECT_GT(list.size(), 1000U);
  EXPECT_EQ(XmlReader(list).nodes("/ProductsInfo/ProductInfo").size(), 23U);
  // The first call is refused for want of room and the second, with a larger buffer, succeeds.
  EXPECT_EQ(calls("crailGetInstalledProductsList").size(), 2U);
  // The versions aren't in numeric order, as 5.10 stands before 5.9. A caller that wants the
  // highest must compare them itself.
  EXPECT_THAT(crail->versionsInstalledInLanguage("V", "osx10", ""), ElementsAre("5.1", "5.10", "5.9"));
  EXPECT_EQ(calls("crailGetProductInstalledVersions").size(), 2U);

  // The library stays loaded and takes the new fixture. Both entry points now answer 138 every
  // time, so the retry is refused as well.
  managers.setCrailFixture(fixture(many,
                                   "<Status entry='crailGetInstalledProductsList'>138</Status>"
                                   "<Status entry='crailGetProductInstalledVersions'>138</Status>"));
  list = "untouched";
  EXPECT_EQ(crail->getAllInstalledProductsInfo(list), 138);
  EXPECT_EQ(list, "untouched");
  // The count runs on from 2: one try and one retry make 4, and there is no third attempt. The
  // output must then be left as it was.
  EXPECT_EQ(calls("crailGetInstalledProductsList").size(), 4U);
  EXPECT_THAT(crail->versionsInstalledInLanguage("V", "osx10", ""), IsEmpty());
  EXPECT_EQ(calls("crailGetProductInstalledVersions").size(), 4U);
  EXPECT_TRUE(log.contains("crailGetProductInstalledVersions() returned error - 138"));
}

TEST_F(CrailInterfaceHelperTest, ALaunchStartsTheInstalledProductWithItsArguments) {
  const std::string folder = InstallManagers::crailFolder();
  // The program has to lie where the fixture's Executable says, relative to the Crail folder.
  sandbox.install("hearth-desktop-app", folder + "/tidewell/Tidewell");
  managers.installCrail(fixture(product("TIDEWELL", "3.1", "osx10-64", "<Executable>tidewell/Tidewell</Executable>")));
  auto crail = CrailInterfaceHelper::getInstance("");
  EXPECT_EQ(crail->launchApp("TIDEWELL", "3.1", "osx10-64", true, {"--a=1", "--b=2"}), 0);
  // launchApp returns before the new process has written its file. The first wait is for the file
  // to exist, which the second relies on when it dereferences the result; the second is for the
  // closing line, so that a half-written file isn't compared.
  ASSERT_TRUE(eventually([&] { return os::readFile(folder + "/tidewell/launches.txt").has_value(); }));
  ASSERT_TRUE(eventually([&] { return os::readFile(folder + "/tidewell/launches.txt")->ends_with("--\n"); }));
  // The program writes one argument per line, so the text joined by semicolons was split again
  // into two arguments on the way.
  EXPECT_EQ(*os::readFile(folder + "/tidewell/launches.txt"), "--a=1\n--b=2\n--\n");

  EXPECT_EQ(crail->launchApp("Pelto", "1.0", "osx10-64", false, {}), 2) << "not installed";
  EXPECT_TRUE(log.contains("crailLaunchProduct() returned error - 2"));
}

TEST_F(CrailInterfaceHelperTest, APartialLibraryFailsOnlyWhereItLacksAnEntryPoint) {
  managers.installCrail(fixture(product("TIDEWELL", "3.1", "osx10-64")), "Crail-partial.dylib");
  auto crail = CrailInterfaceHelper::getInstance("");
  std::string out = "untouched";
  // The status is the same 101 as without a library, but here it concerns this operation alone;
  // the version query at the end still works.
  EXPECT_EQ(crail->getAllInstalledProductsInfo(out), 101);
  EXPECT_EQ(out, "untouched");
  EXPECT_TRUE(log.contains("Could not get handle to Crail DLL :: crailGetAllInstalledProductsInfo()"));
  EXPECT_TRUE(crail->areUpdatesEnabled()) << "a library that cannot say is taken to allow updates";
  EXPECT_EQ(crail->setCrailLogger(nullptr, nullptr), 0);
  EXPECT_EQ(calls("crailSetLogger").size(), 1U) << "the context instead of the missing log function";
  EXPECT_THAT(crail->versionsInstalledInLanguage("TIDEWELL", "osx10-64", ""), ElementsAre("3.1"));
}

TEST_F(CrailInterfaceHelperTest, TheFolderIsUsedOnlyWhenTheInstanceIsMadeAndMustHoldTheLibrary) {
  const std::string own = sandbox.path("own");
  // Each library knows a product that the other lacks, so the product found tells which library
  // answered.
  managers.installCrail(fixture(product("OWN", "1.0", "osx10")), "Crail.dylib", own);
  managers.installCrail(fixture(product("COMMON", "1.0", "osx10")));
  EXPECT_THAT(CrailInterfaceHelper::getInstance(own)->versionsInstalledInLanguage("OWN", "osx10", ""),
              ElementsAre("1.0"));
  EXPECT_THAT(CrailInterfaceHelper::getInstance("")->versionsInstalledInLanguage("OWN", "osx10", ""),
              ElementsAre("1.0"))
      << "the instance keeps its library";

  // A folder is looked at again only after the instance is freed; until then the argument of
  // getInstance has no effect.
  CrailInterfaceHelper::freeInstance();
  EXPECT_THAT(
      CrailInterfaceHelper::getInstance(sandbox.path("empty"))->versionsInstalledInLanguage("COMMON", "osx10", ""),
      ElementsAre("1.0"))
      << "a folder without the library falls back to the common one";
}

TEST_F(CrailInterfaceHelperTest, FreeingAtOnceKeepsALibraryThatACallHolds) {
  const std::string own = sandbox.path("own");
  managers.installCrail(fixture(product("OWN", "1.0", "osx10")), "Crail.dylib", own);
  managers.installCrail(fixture(product("COMMON", "1.0", "osx10")));
  {
    const auto held = CrailInterfaceHelper::getInstance(own);
    // Freeing is tried from another thread while this one holds the handle. It must return false
    // at once: get() waits for it here, and a call that waited for the handle would hang the test.
    EXPECT_FALSE(std::async(std::launch::async, &CrailInterfaceHelper::freeInstanceUnlessBusy).get());
  }
  EXPECT_THAT(CrailInterfaceHelper::getInstance("")->versionsInstalledInLanguage("OWN", "osx10", ""),
              ElementsAre("1.0"))
      << "kept loaded while held";
  // The handle ended with its block, and those used since ended with their statements, so nothing
  // is busy now and the library goes.
  EXPECT_TRUE(CrailInterfaceHelper::freeInstanceUnlessBusy());
  // The new instance is made without a folder and loads the common library, which doesn't know
  // OWN.
  EXPECT_THAT(CrailInterfaceHelper::getInstance("")->versionsInstalledInLanguage("OWN", "osx10", ""), IsEmpty());
}

TEST_F(CrailInterfaceHelperTest, FreeingWaitsForTheCallsInFlight) {
  managers.installCrail(fixture(product("TIDEWELL", "3.1", "osx10-64")));
  std::atomic<bool> stop = false;
  std::atomic<int> answered = 0;
  std::vector<std::thread> callers;
  for (int i = 0; i < 2; ++i) {
    callers.emplace_back([&] {
      while (!stop) {
        // The temporary handle lasts to the end of this statement, so the library can't be
        // unloaded during the call. Each answer adds 1, for the single version 3.1.
        answered +=
            CrailInterfaceHelper::getInstance("")->versionsInstalledInLanguage("TIDEWELL", "osx10-64", "").size();
      }
    });
  }
  // Frees over and over while both threads call. Passing 20 answers shows that callers get a
  // working instance again after a free and that neither side blocks the other for good.
  const bool calledThrough = eventually([&] {
    CrailInterfaceHelper::freeInstance();
    return answered > 20;
  });
  // The result is checked only after the join, because destroying a thread that is still joinable
  // would end the whole process.
  stop = true;
  for (auto& caller : callers) caller.join();
  EXPECT_TRUE(calledThrough);
}

}  // namespace
