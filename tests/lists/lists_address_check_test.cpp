// The address check, the check window and the clipboard monitor, with a fake resolver.
#include <gtest/gtest.h>

#include "lists/address_check.h"
#include "lists/check_address_form.h"
#include "lists/clipboard_monitor.h"

namespace korvane::lists {
namespace {

class AddressCheckTest : public ::testing::Test {
  protected:
    AddressCheckTest() {
        subnets.ParseSubnetList(
            {"10.1.0.0/16", "62.80.160.0/19", "80.91.160.0", "2001:db8:aaaa::/48"});
        resolver.addresses = {{"localhost", "127.0.0.1"},
                              {"www.exchange.example", "62.80.170.5"},
                              {"www.abroad.example", "93.184.216.34"},
                              {"white.example", "198.51.100.7"},
                              {"dual.example", "93.184.216.35"}};
        resolver.addresses6 = {{"v6.exchange.example", "2001:db8:aaaa::80"},
                               {"v6.abroad.example", "2001:db8:ffff::80"},
                               {"dual.example", "2001:db8:aaaa::81"}};
    }

    SubnetList subnets;
    platform::FakeResolver resolver;
};

TEST_F(AddressCheckTest, ClassifyAddressTable) {
    struct Row {
        std::string text;
        AddressCategory category;
        std::string host, address;
    } rows[] = {
        {"10.1.2.3", AddressCategory::Exchange, "Не известен", "10.1.2.3"},
        {"HTTP://10.1.2.3/", AddressCategory::Exchange, "Не известен", "10.1.2.3"},
        {"localhost", AddressCategory::Local, "localhost", "127.0.0.1"},
        {"http://127.0.0.1:8080/", AddressCategory::Local, "Не известен", "127.0.0.1"},
        {"192.168.1.10", AddressCategory::Foreign, "Не известен", "192.168.1.10"},
        {"http://www.exchange.example/index.html", AddressCategory::Exchange,
         "www.exchange.example", "62.80.170.5"},
        {"https://www.abroad.example:443/", AddressCategory::Foreign, "www.abroad.example",
         "93.184.216.34"},
        // Only the exchange list decides: a white-listed host is still foreign.
        {"white.example", AddressCategory::Foreign, "white.example", "198.51.100.7"},
        // The list keeps 80.91.160.0 with mask 255.0.0.0: the whole of 80.x.x.x matches.
        {"80.1.2.3", AddressCategory::Exchange, "Не известен", "80.1.2.3"},
        {"no.such.example", AddressCategory::Unknown, "no.such.example", "Не найден"},
        {"http://user:password@www.exchange.example/", AddressCategory::Exchange,
         "www.exchange.example", "62.80.170.5"},
        {"ftp://a@b@10.1.9.9/", AddressCategory::Unknown, "b@10.1.9.9", "Не найден"},
        {"", AddressCategory::Unknown, "Не известен", "Не найден"},
        // IPv6: addresses, bracketed URLs, hosts with AAAA records only.
        {"2001:db8:aaaa::1", AddressCategory::Exchange, "Не известен", "2001:db8:aaaa::1"},
        {"http://[2001:DB8:AAAA::1]:8080/x", AddressCategory::Exchange, "Не известен",
         "2001:db8:aaaa::1"},
        {"[2001:db8:ffff::1]", AddressCategory::Foreign, "Не известен", "2001:db8:ffff::1"},
        {"http://[::1]/", AddressCategory::Local, "Не известен", "::1"},
        {"https://v6.exchange.example/", AddressCategory::Exchange, "v6.exchange.example",
         "2001:db8:aaaa::80"},
        {"v6.abroad.example", AddressCategory::Foreign, "v6.abroad.example", "2001:db8:ffff::80"},
        // A host of both families is told by its IPv4 address, as before.
        {"dual.example", AddressCategory::Foreign, "dual.example", "93.184.216.35"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const AddressCheck check = ClassifyAddress(row.text, subnets, resolver);
        EXPECT_EQ(check.category, row.category);
        EXPECT_EQ(check.host, row.host);
        EXPECT_EQ(check.address, row.address);
    }
}

TEST_F(AddressCheckTest, CategoryTextsAndPictures) {
    EXPECT_EQ(CategoryText(AddressCategory::Unknown), "Неизвестный домен");
    EXPECT_EQ(CategoryText(AddressCategory::Exchange), "Тарвельский ресурс");
    EXPECT_EQ(CategoryText(AddressCategory::Foreign), "Зарубежный ресурс");
    EXPECT_EQ(CategoryText(AddressCategory::Local), "Локальный ресурс");
    EXPECT_EQ(CategoryPicture(AddressCategory::Unknown), 0);
    EXPECT_EQ(CategoryPicture(AddressCategory::Exchange), 1);
    EXPECT_EQ(CategoryPicture(AddressCategory::Foreign), 2);
    EXPECT_EQ(CategoryPicture(AddressCategory::Local), 1);
}

TEST_F(AddressCheckTest, TheFirstMatchInListOrderWins) {
    SubnetList overlapping;
    overlapping.ParseSubnetList({"10.0.0.0/8", "10.1.0.0/16", "10.1.2.3"});
    EXPECT_EQ(FirstMatchingSubnet(overlapping, 0x0A010203), 0);
    EXPECT_EQ(FirstMatchingSubnet(subnets, 0x0A010203), 0);
    EXPECT_EQ(FirstMatchingSubnet(subnets, 0x3E50AA05), 1);  // 62.80.170.5
    EXPECT_EQ(FirstMatchingSubnet(subnets, 0x0B000001), -1);
    EXPECT_EQ(FirstMatchingSubnet(SubnetList{}, 0x0A010203), -1);
}

TEST_F(AddressCheckTest, TheCheckWindow) {
    CheckAddressForm form(subnets, resolver);
    int shows = 0;
    form.onShow = [&] { ++shows; };
    EXPECT_FALSE(form.controls.ButtonCheckEnabled);
    EXPECT_EQ(form.controls.EditDomain, "нет");
    EXPECT_EQ(form.controls.EditIP, "нет");
    EXPECT_EQ(form.controls.Image, 0);

    form.controls.EditAddress = "localhost";
    form.EditAddressChange();
    EXPECT_TRUE(form.controls.ButtonCheckEnabled);
    form.FormKeyPress('\r');
    EXPECT_EQ(form.controls.LabelResult, "Локальный ресурс");
    EXPECT_EQ(form.controls.EditIP, "127.0.0.1");
    EXPECT_EQ(form.controls.EditDomain, "localhost");
    EXPECT_EQ(form.controls.Image, 1);

    form.controls.EditAddress = "www.abroad.example";
    form.ButtonCheckClick();
    EXPECT_EQ(form.controls.LabelResult, "Зарубежный ресурс");
    EXPECT_EQ(form.controls.Image, 2);

    form.controls.EditAddress.clear();
    form.EditAddressChange();
    EXPECT_FALSE(form.controls.ButtonCheckEnabled);
    resolver.asked.clear();
    form.FormKeyPress('\r');  // nothing to check
    EXPECT_TRUE(resolver.asked.empty());

    form.Show();
    EXPECT_TRUE(form.controls.visible);
    EXPECT_EQ(shows, 1);
    form.FormKeyPress(27);
    EXPECT_FALSE(form.controls.visible);
}

class ClipboardTest : public AddressCheckTest {
  protected:
    settings::Controls controls;
    tray::RecordingTrayView tray;
    CheckAddressForm form{subnets, resolver};
    ClipboardMonitor monitor{controls, tray, form, subnets, resolver};
};

TEST_F(ClipboardTest, URLsAreTrimmedLowerCasedAndShownInABalloon) {
    controls.CheckBoxEnableBalloons = true;
    monitor.CheckClipboardText(" \t\r\nHTTP://WWW.Exchange.Example/Page \n");
    ASSERT_EQ(tray.balloons.size(), 1u);
    EXPECT_EQ(tray.balloons[0].title, "Тарвельский ресурс");
    EXPECT_EQ(tray.balloons[0].text, "Домен: www.exchange.example\n\rIP адрес: 62.80.170.5");
    EXPECT_EQ(tray.balloons[0].timeoutSeconds, 10);
    EXPECT_FALSE(form.controls.visible);

    monitor.CheckClipboardText("www.nowhere.example");
    ASSERT_EQ(tray.balloons.size(), 2u);
    EXPECT_EQ(tray.balloons[1].title, "Неизвестный домен");
    EXPECT_EQ(tray.balloons[1].text, "Домен: www.nowhere.example\n\rIP адрес: Не найден");
}

TEST_F(ClipboardTest, TextsThatDoNotStartLikeAURLAreIgnored) {
    controls.CheckBoxEnableBalloons = true;
    for (const char* text : {"ftp.example.org", "ftp:/x", "www", "example.org", "mailto:a@b",
                             "Текст: http://www.example.org", ""}) {
        monitor.CheckClipboardText(text);
    }
    EXPECT_TRUE(tray.balloons.empty());
    EXPECT_TRUE(resolver.asked.empty());
}

TEST_F(ClipboardTest, NonAsciiBytesAreNotTrimmedAsBlanks) {
    controls.CheckBoxEnableBalloons = true;
    monitor.CheckClipboardText("http://www.abroad.example/страница");
    ASSERT_EQ(tray.balloons.size(), 1u);
    EXPECT_EQ(tray.balloons[0].title, "Зарубежный ресурс");
    monitor.CheckClipboardText("страница http://www.abroad.example/");
    EXPECT_EQ(tray.balloons.size(), 1u);
}

TEST_F(ClipboardTest, WithoutBalloonsTheCheckWindowShowsTheResult) {
    controls.CheckBoxEnableBalloons = false;
    int shows = 0;
    form.onShow = [&] { ++shows; };
    monitor.CheckClipboardText("  HTTPS://10.1.2.3/x");
    EXPECT_TRUE(tray.balloons.empty());
    EXPECT_EQ(form.controls.EditAddress, "https://10.1.2.3/x");
    EXPECT_TRUE(form.controls.ButtonCheckEnabled);
    EXPECT_EQ(form.controls.LabelResult, "Тарвельский ресурс");
    EXPECT_EQ(form.controls.EditDomain, "Не известен");
    EXPECT_EQ(form.controls.EditIP, "10.1.2.3");
    EXPECT_TRUE(form.controls.visible);
    EXPECT_EQ(shows, 1);
}

TEST_F(ClipboardTest, TheMonitorReadsTheClipboardOnlyWhileOn) {
    controls.CheckBoxEnableBalloons = true;
    int reads = 0;
    auto clipboard = [&]() -> std::optional<std::string> {
        ++reads;
        return std::string("http://localhost/");
    };
    controls.CheckBoxClipboardMonitor = false;
    monitor.ClipboardChanged(clipboard);
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(tray.balloons.empty());

    controls.CheckBoxClipboardMonitor = true;
    monitor.ClipboardChanged(clipboard);
    EXPECT_EQ(reads, 1);
    ASSERT_EQ(tray.balloons.size(), 1u);
    EXPECT_EQ(tray.balloons[0].title, "Локальный ресурс");

    monitor.ClipboardChanged([] { return std::optional<std::string>(); });  // no text
    monitor.ClipboardChanged(
        []() -> std::optional<std::string> { throw std::runtime_error("clipboard busy"); });
    EXPECT_EQ(tray.balloons.size(), 1u);
}

TEST_F(ClipboardTest, TheMonitorBoxEnablesTheBalloonBoxWithoutChangingItsTick) {
    struct Row {
        bool monitor, balloons;
        bool balloonsEnabled, showTimeEnabled;
    } rows[] = {
        {true, true, true, true},
        {true, false, true, false},
        {false, true, false, false},
        {false, false, false, false},
    };
    for (const Row& row : rows) {
        controls.CheckBoxClipboardMonitor = row.monitor;
        controls.CheckBoxEnableBalloons = row.balloons;
        monitor.CheckBoxClipboardMonitorClick();
        EXPECT_EQ(controls.CheckBoxEnableBalloonsEnabled, row.balloonsEnabled);
        EXPECT_EQ(controls.EditBaloonShowTimeEnabled, row.showTimeEnabled);
        EXPECT_EQ(controls.CheckBoxEnableBalloons, row.balloons);
    }
}

}  // namespace
}  // namespace korvane::lists
