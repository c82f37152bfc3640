#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "download/engine/FileDownloadManager.h"
#include "standins/http/HttpServer.h"
#include "tests/download/DownloadTest.h"

namespace {

using DownloadCookieTest = DownloadTest;

TEST_F(DownloadCookieTest, ACookieSetFromAURLGoesWithEveryRequestOfTheDownload) {
  standins::HttpServer server;
  server.route("GET", "/cookie", [](const standins::HttpServerRequest&) {
    standins::HttpReply reply;
    reply.headers = {{"Set-Cookie", "session=abc-17; Path=/"}, {"Set-Cookie", "lang=fr; Path=/"}};
    return reply;
  });
  const std::string content = randomBytes(64 << 10);
  server.route("GET", "/file", [&](const standins::HttpServerRequest&) {
    standins::HttpReply reply;
    reply.body = content;
    return reply;
  });

  FileDownloadManager manager;
  RuskInputStruct input;
  input.serverFullPath = server.url() + "/file";
  input.targetFolderPath = folder;
  input.targetFileName = "file.bin";
  ASSERT_EQ(manager.initFileDownloader(input), 0);
  ASSERT_EQ(manager.setCookieFromURL(server.url() + "/cookie"), 0);
  ASSERT_EQ(manager.startDownload(), 0);
  ASSERT_TRUE(eventually([&] { return ended(manager); }));
  ASSERT_EQ(manager.state(), RuskDownloadStates::COMPLETED);
  EXPECT_TRUE(os::readFile(target) == content);

  std::vector<std::string> cookies;
  bool askedForTheCookie = false;
  for (const auto& request : server.requests()) {
    if (request.path == "/cookie") askedForTheCookie = request.method == "HEAD";
    if (request.path == "/file") cookies.push_back(request.header("Cookie"));
  }
  EXPECT_TRUE(askedForTheCookie);
  ASSERT_FALSE(cookies.empty());
  for (const std::string& cookie : cookies) {
    EXPECT_THAT(cookie, testing::HasSubstr("session=abc-17"));
    EXPECT_THAT(cookie, testing::HasSubstr("lang=fr"));
  }
}

}  // namespace
