// The site list and its editor over a fresh home: sites are stored without
// their passwords (those go to the key chain under the site's id), edits
// keep the id, deletion takes the password along, and credentials typed into
// an address are moved out of it.
#include "cloud/TrustedServer.h"
#include "foundation/QNKeyChain.h"
#include "foundation/ui/IndicatorWithBGView.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "remote/MediaServerHostConfigViewController.h"
#include "remote/PushToMediaServer.h"
#include "remote/PushToMediaServerDelegate.h"
#include "remote/ServerListViewControllerEx.h"
#include "remote/listing/GoogleDriveShareLink.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/support/net/FaultHttpServer.h"
#include "tests/support/net/NginxServer.h"
#include "tests/support/net/TestCertificate.h"

#include <gtest/gtest.h>

namespace {

using librarytest::LibraryTest;

class SiteListTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        QNKeyChain::deleteAll();
        list = std::make_shared<ServerListViewControllerEx>(1);
        nav = std::make_shared<ui::NavigationController>(list);
        window->setRootViewController(nav);
        driver->advance(0.6);
    }
    void TearDown() override {
        nav.reset();
        list.reset();
        QNKeyChain::deleteAll();
        LibraryTest::TearDown();
    }
    // Types into the editor's row `row` as a user would: a tap on the row, keys.
    void typeInto(MediaServerHostConfigViewController& editor, const std::string& rowTitle, const std::string& text) {
        ASSERT_TRUE(tapText(rowTitle)) << rowTitle;
        driver->type(text);
        (void)editor;
    }
    std::optional<std::string> password(const sys::PlistDictionary& site) {
        return QNKeyChain::getPasswordWithAccount(site.getString("id"), std::string("MediaServer"));
    }

    std::shared_ptr<ServerListViewControllerEx> list;
    std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(SiteListTest, ANewSiteKeepsItsPasswordInTheKeyChainAndItsAddressWithoutCredentials) {
    ASSERT_TRUE(tapText("Add Site"));
    driver->advance(0.6);
    auto* editor = dynamic_cast<MediaServerHostConfigViewController*>(nav->topViewController());
    ASSERT_TRUE(editor);
    // The password row draws dots from the start, not only once its row is
    // chosen; the other rows show their text.
    int secure = 0, plain = 0;
    for (auto* f : driver->findAllOf<ui::TextField>()) ++(f->isSecureTextEntry() ? secure : plain);
    EXPECT_EQ(secure, 1);
    EXPECT_GE(plain, 3);
    typeInto(*editor, "URL", "http://reader:s%40cret@books.example:8080/shelf/");
    typeInto(*editor, "Display Name", "Shelf");
    // A WebDAV folder: the switch of the second section.
    auto* webDav = driver->findFirst<ui::Switch>();
    ASSERT_TRUE(webDav);
    driver->tap(*webDav);
    driver->advance(0.3);
    // The character set of its listings and its SMB client, each from a list.
    ASSERT_TRUE(tapText("Character Set"));
    driver->advance(0.6);
    ASSERT_TRUE(tapText("Japanease(ShiftJIS)"));
    driver->advance(0.6);
    ASSERT_TRUE(tapText("SMB Client"));
    driver->advance(0.6);
    ASSERT_TRUE(tapText("SMB1"));
    driver->advance(0.6);
    EXPECT_EQ(nav->topViewController(), editor);
    EXPECT_TRUE(driver->findByText("Japanease(ShiftJIS)"));
    ASSERT_TRUE(tapText("Save"));
    driver->advance(0.6);
    EXPECT_EQ(nav->topViewController(), list.get());

    auto sites = ServerListViewControllerEx::readSites();
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0].getString("url"), "http://books.example:8080/shelf/");
    EXPECT_EQ(sites[0].getString("title"), "Shelf");
    EXPECT_EQ(sites[0].getString("username"), "reader");
    EXPECT_FALSE(sites[0].contains("password"));
    EXPECT_FALSE(sites[0].getString("id").empty());
    EXPECT_EQ(password(sites[0]), "s@cret");
    ASSERT_TRUE(sites[0].getDictionary("other"));
    EXPECT_TRUE(sites[0].getDictionary("other")->getBool("isWebDav"));
    EXPECT_EQ(sites[0].getDictionary("other")->getString("ftpcharset"), "shift_jis");
    EXPECT_EQ(sites[0].getDictionary("other")->getInteger("smblib"), 2) << "our SMB1 client";
    // The file itself never holds the password.
    std::ifstream in(ServerListViewControllerEx::siteListFile(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("s@cret"), std::string::npos);
    EXPECT_TRUE(driver->findByText("Shelf"));
}

TEST_F(SiteListTest, EditingKeepsTheIdDeletingTakesThePasswordAndBadAddressesAreRefused) {
    list->addList("ftp://nas/comics/", "NAS", std::string("me"), std::string("pw1"), {}, -1);
    list->addList("http://web/", "Web", std::nullopt, std::nullopt, {}, -1);
    auto sites = ServerListViewControllerEx::readSites();
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[0].getString("title"), "Web") << "a new site comes first";
    const std::string nasId = sites[1].getString("id");

    // An answer typed earlier for the address, and one for the other site:
    // the site's own password is kept once, the other site's answer stays.
    ASSERT_TRUE(QNKeyChain::addOrUpdateAccountWithURL("ftp://nas/books/", "me", "pw2"));
    ASSERT_TRUE(QNKeyChain::addOrUpdateAccountWithURL("http://web/", "me", "pw2"));
    list->addList("ftp://nas/books/", "NAS books", std::string("me"), std::string("pw2"), {}, 1);
    sites = ServerListViewControllerEx::readSites();
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[1].getString("id"), nasId);
    EXPECT_EQ(sites[1].getString("url"), "ftp://nas/books/");
    EXPECT_EQ(password(sites[1]), "pw2");
    QNKeyChain::OptString user, remembered;
    EXPECT_FALSE(QNKeyChain::getAccountWithURL("ftp://nas/books/a.cbz", &user, &remembered));
    EXPECT_TRUE(QNKeyChain::getAccountWithURL("http://web/a.cbz", &user, &remembered));
    // Another user's answer for the address is not the site's.
    ASSERT_TRUE(QNKeyChain::addOrUpdateAccountWithURL("ftp://nas/books/", "you", "pw3"));
    list->addList("ftp://nas/books/", "NAS books", std::string("me"), std::string("pw2"), {}, 1);
    EXPECT_TRUE(QNKeyChain::getAccountWithURL("ftp://nas/books/a.cbz", &user, &remembered));
    EXPECT_EQ(user, "you");

    list->deleteSite(1);
    sites = ServerListViewControllerEx::readSites();
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(QNKeyChain::getPasswordWithAccount(nasId, std::string("MediaServer")), std::nullopt);

    // The editor refuses an address that is no URL, and stays.
    auto editor = std::make_shared<MediaServerHostConfigViewController>();
    editor->setDelegate(list);
    editor->setTargetHostname_("books.example/shelf");
    nav->pushViewController(editor, false);
    driver->advance(0.6);
    EXPECT_FALSE(editor->onSaveBtn());
    driver->advance(0.6);
    EXPECT_EQ(ServerListViewControllerEx::readSites().size(), 1u);

    // A shared Drive folder link from the About screen lists through the pseudo host.
    const auto address =
        ServerListViewControllerEx::shareLinkAddress("https://drive.google.com/drive/folders/1AbC?usp=sharing#x");
    ASSERT_TRUE(address);
    EXPECT_EQ(GoogleDriveShareLink::folderPageURL(*address), GoogleDriveShareLink::webBase() +
                                                                 "/drive/folders/1AbC?usp=sharing");
    EXPECT_EQ(ServerListViewControllerEx::shareLinkAddress("https://drive.google.com/file/d/1AbC/view"),
              std::nullopt);

    const auto split = MediaServerHostConfigViewController::splitCredentials("smb://dom%5Cuser@host/share/a@b/");
    EXPECT_EQ(split.url, "smb://host/share/a@b/");
    EXPECT_EQ(split.user, "dom\\user");
    EXPECT_EQ(split.password, "");
}

TEST_F(SiteListTest, TheEditorForgetsATrustedCertificateOfItsSiteOnly) {
    const std::string key = "sha256//" + std::string(43, 'k') + "=";
    list->addList("https://books.example:8443/shelf/", "Shelf", std::nullopt, std::nullopt, {}, -1);
    list->addList("https://plain.example/", "Plain", std::nullopt, std::nullopt, {}, -1);
    ASSERT_TRUE(TrustedServer::trust("https://books.example:8443/", key));
    ASSERT_TRUE(TrustedServer::trust("https://books.example:9443/", key));
    list->reloadSites();

    // A site whose certificate is not trusted offers nothing to forget.
    list->editSite(0);
    driver->advance(0.6);
    EXPECT_TRUE(dynamic_cast<MediaServerHostConfigViewController*>(nav->topViewController()));
    EXPECT_FALSE(driver->findByText("Forget Trusted Certificate"));
    nav->popViewController(false);
    driver->advance(0.6);

    list->editSite(1);
    driver->advance(0.6);
    EXPECT_TRUE(driver->findByText("This server's certificate is trusted."));
    ASSERT_TRUE(tapText("Forget Trusted Certificate"));
    driver->advance(0.6);
    EXPECT_FALSE(TrustedServer::isTrusted("https://books.example:8443/shelf/"));
    EXPECT_FALSE(driver->findByText("Forget Trusted Certificate"));
    // The same host at another port keeps its own.
    EXPECT_EQ(TrustedServer::publicKeyFor("https://books.example:9443/"), key);
}

TEST_F(SiteListTest, ATapOnTheBusySignGivesUpOpeningASiteThatDoesNotAnswer) {
    test::TempDir www("stallwww");
    touch(www.file("index.html"), "<a href=\"a.cbz\">a.cbz</a>");
    test::FaultHttpServer server(www.path());
    ASSERT_TRUE(server.start());
    struct Told : PushToMediaServerDelegate {
        void didPushToMediaServer() override { ++pushed; }
        void didCancelByUser() override { ++cancelled; }
        int pushed = 0, cancelled = 0;
    };
    auto told = std::make_shared<Told>();
    auto opener = std::make_shared<PushToMediaServer>();
    opener->setDelegate(told);
    opener->pushToMediaServer(list, sys::PlistDictionary{{"url", sys::PlistValue(server.url("/index.html?stall_from=1"))},
                                                         {"title", sys::PlistValue("Silent")}});
    ASSERT_TRUE(server.waitForStalled(1, 10));
    ASSERT_TRUE(opener->isActive());
    auto* sign = driver->findFirst<IndicatorWithBGView>(false);
    ASSERT_TRUE(sign);
    // The listing keeps a worker busy and the clock would wait for it: the
    // finger goes down and up with the clock standing.
    const ui::Point at = driver->centerOf(*sign);
    window->sendTouch(0, ui::TouchPhase::Began, at);
    window->sendTouch(0, ui::TouchPhase::Ended, at);
    sys::RunLoop::main().runOnce();
    EXPECT_EQ(told->cancelled, 1);
    EXPECT_EQ(told->pushed, 0);
    EXPECT_FALSE(opener->isActive());
    driver->advance(1);
    EXPECT_FALSE(driver->findFirst<IndicatorWithBGView>(false));
    EXPECT_EQ(told->cancelled, 1);
}

TEST_F(SiteListTest, ASiteWithAnUntrustedCertificateAsksAndIsTrustedWithThatKey) {
    if (test::NginxServer::program().empty()) GTEST_SKIP() << "nginx is not installed";
    test::TempDir conf("tlsconf"), www("tlswww");
    touch(www.file("books/a.cbz"), "PK");
    std::string cert, key;
    ASSERT_TRUE(test::makeSelfSignedCertificate(conf.path(), &cert, &key));
    test::NginxServer nginx;
    nginx.setTls(cert, key);
    nginx.setLocationConfig("autoindex on;");
    ASSERT_TRUE(nginx.start(www.path())) << nginx.lastError();
    struct Told : PushToMediaServerDelegate {
        void didPushToMediaServer() override { ++pushed; }
        void didCancelByUser() override { ++cancelled; }
        int pushed = 0, cancelled = 0;
    };
    auto open = [&](const std::string& answer) {
        auto told = std::make_shared<Told>();
        auto opener = std::make_shared<PushToMediaServer>();
        opener->setDelegate(told);
        opener->pushToMediaServer(list, sys::PlistDictionary{{"url", sys::PlistValue(nginx.url("/books/"))}});
        for (int i = 0; i < 100 && !driver->findByText(answer); ++i) driver->advance(0.1);
        EXPECT_TRUE(tapText(answer)) << answer;
        for (int i = 0; i < 100 && told->pushed + told->cancelled == 0; ++i) driver->advance(0.1);
        if (told->pushed) {
            nav->popToRootViewController(false);
            driver->advance(0.6);
        }
        return told;
    };
    // Cancelled: nothing listed, nothing trusted.
    EXPECT_EQ(open("Cancel")->cancelled, 1);
    EXPECT_FALSE(TrustedServer::isTrusted(nginx.url("/")));
    // Once: listed, still not trusted.
    EXPECT_EQ(open("Continue Connecting")->pushed, 1);
    EXPECT_FALSE(TrustedServer::isTrusted(nginx.url("/")));
    // For good: that certificate's key at that address, and no question after.
    EXPECT_EQ(open("Do Not Ask Again")->pushed, 1);
    EXPECT_EQ(TrustedServer::publicKeyFor(nginx.url("/")), test::publicKeyOf(cert));
    auto told = std::make_shared<Told>();
    auto opener = std::make_shared<PushToMediaServer>();
    opener->setDelegate(told);
    opener->pushToMediaServer(list, sys::PlistDictionary{{"url", sys::PlistValue(nginx.url("/books/"))}});
    for (int i = 0; i < 100 && told->pushed == 0; ++i) driver->advance(0.1);
    EXPECT_EQ(told->pushed, 1);
    EXPECT_FALSE(driver->findByText("Do Not Ask Again"));
    TrustedServer::forget(nginx.url("/"));
}

}  // namespace
