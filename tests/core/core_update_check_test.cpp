// The version check against a real HTTP server on 127.0.0.1: the notice, the site, the window.
#include <gtest/gtest.h>

#include "core/update_check.h"
#include "support/local_http_server.h"
#include "support/ui_queue.h"

namespace korvane::core {
namespace {

using test::HttpResponse;
using test::LocalHttpServer;

class UpdateCheckTest : public testing::Test {
  protected:
    UpdateCheckTest() { controls.LabelVersion = "1.2b"; }

    // Starts the check against the URL, lets the two minutes pass and waits for the fetch.
    void RunCheck(const std::string& url) {
        check = std::make_unique<UpdateCheck>(
            UpdateCheck::Parts{http, timer, messages, shell, controls, url});
        check->Start();
        EXPECT_TRUE(timer.Enabled());
        EXPECT_EQ(timer.Interval(), 120'000);
        EXPECT_EQ(check->state(), UpdateCheck::State::Waiting);
        timer.Fire();
        EXPECT_FALSE(timer.Enabled());
        EXPECT_TRUE(queue.RunUntil([this] { return check->state() == UpdateCheck::State::Done; }));
    }

    test::UiQueue queue;
    platform::CurlHttpGet http{[this](std::function<void()> task) { queue.Post(std::move(task)); }};
    platform::ManualTimer timer;
    platform::ScriptedMessages messages;
    RecordingShellView shell;
    settings::Controls controls;
    std::unique_ptr<UpdateCheck> check;
};

struct VersionCase {
    const char* name;
    std::string response;
    bool notice;
};

class VersionFileTest : public UpdateCheckTest, public testing::WithParamInterface<VersionCase> {};

TEST_P(VersionFileTest, NoticeExactlyWhenTheTextDiffersFromTheRunningVersion) {
    LocalHttpServer server(GetParam().response);
    RunCheck(server.Url("/version.txt"));

    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(server.Requests()[0].find("GET /version.txt HTTP/1.0"), std::string::npos);
    if (GetParam().notice) {
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, "На сайте доступна новая версия программы");
        EXPECT_EQ(messages.shown[0].caption, "Korvane");
        EXPECT_EQ(messages.shown[0].buttons, platform::MessageButtons::Ok);
        EXPECT_EQ(shell.openedUrls, std::vector<std::string>{settings::kSiteUrl});
    } else {
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_TRUE(shell.openedUrls.empty());
    }
    EXPECT_FALSE(shell.visible);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, VersionFileTest,
    testing::Values(VersionCase{"SameVersion", HttpResponse("200 OK", "1.2b"), false},
                    VersionCase{"NewerWithLineBreak", HttpResponse("200 OK", "1.3\r\n"), true},
                    VersionCase{"SameVersionWithLineBreak", HttpResponse("200 OK", "1.2b\n"), true},
                    VersionCase{"OlderVersion", HttpResponse("200 OK", "1.1"), true},
                    VersionCase{"ErrorPage", HttpResponse("404 Not Found", "1.2b"), false},
                    VersionCase{"ErrorPageText", HttpResponse("404 Not Found", "<h1>404</h1>"),
                                true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateCheckTest, NoServerShowsNothingAndNeverTriesAgain) {
    RunCheck("http://127.0.0.1:" + std::to_string(test::ClosedLocalPort()) + "/version.txt");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(shell.openedUrls.empty());
    EXPECT_FALSE(timer.Enabled());
    check->Start();
    timer.Fire();
    EXPECT_FALSE(http.Busy());
    EXPECT_EQ(check->state(), UpdateCheck::State::Done);
}

TEST_F(UpdateCheckTest, HiddenWindowIsShownForTheNoticeAndHiddenAgain) {
    // The window as the notice box sees it.
    struct Watch : platform::ScriptedMessages {
        explicit Watch(const RecordingShellView& shell) : shell(shell) {}
        platform::MessageAnswer Show(const platform::Message& message) override {
            windowVisible = shell.visible;
            return ScriptedMessages::Show(message);
        }
        const RecordingShellView& shell;
        bool windowVisible = false;
    } watch(shell);
    LocalHttpServer server(HttpResponse("200 OK", "1.3\n"));
    check = std::make_unique<UpdateCheck>(
        UpdateCheck::Parts{http, timer, watch, shell, controls, server.Url("/version.txt")});
    check->Start();
    timer.Fire();
    ASSERT_TRUE(queue.RunUntil([this] { return check->state() == UpdateCheck::State::Done; }));
    ASSERT_EQ(watch.shown.size(), 1u);
    EXPECT_TRUE(watch.windowVisible);
    EXPECT_FALSE(shell.visible);
}

TEST_F(UpdateCheckTest, OpenWindowStaysOpenAfterTheNotice) {
    LocalHttpServer server(HttpResponse("200 OK", "1.3\n"));
    shell.visible = true;
    RunCheck(server.Url("/version.txt"));
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(shell.visible);
}

TEST_F(UpdateCheckTest, LinksOpenTheirAddresses) {
    check =
        std::make_unique<UpdateCheck>(UpdateCheck::Parts{http, timer, messages, shell, controls});
    check->labelSiteClick();
    check->labelForumClick();
    check->BannerClick();
    EXPECT_EQ(shell.openedUrls, (std::vector<std::string>{settings::kSiteUrl, settings::kForumUrl,
                                                          settings::kBannerUrl}));
    EXPECT_NE(std::string(settings::kForumUrl).find("/forum/index.php?showforum=35"),
              std::string::npos);
    EXPECT_EQ(std::string(settings::kVersionFileUrl)
                  .substr(std::string(settings::kVersionFileUrl).rfind('/')),
              "/version.txt");
}

}  // namespace
}  // namespace korvane::core
