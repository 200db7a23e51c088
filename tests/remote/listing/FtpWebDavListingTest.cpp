// FTP and WebDAV folders listed by FileDownload from real servers: vsftpd
// (anonymous only), pyftpdlib (a user, a multi-line welcome), Apache's
// mod_dav and nginx's dav-ext; and the reply readers on their own with
// listings and replies that try to lead out of the listed folder.
#include "remote/listing/FileDownload.h"
#include "remote/listing/FtpListing.h"
#include "remote/listing/WebDavFileListReader.h"

#include "foundation/Settings.h"
#include "platform/core/PlistValue.h"
#include "remote/transfer/HttpDownload.h"
#include "tests/support/TestHome.h"
#include "tests/support/VirtualClockTest.h"
#include "tests/support/net/DavTestServer.h"
#include "tests/support/net/FtpTestServer.h"
#include "tests/support/net/SilentServer.h"
#include "tests/remote/listing/ListingOutcome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using Outcome = test::ListingOutcome;

const std::vector<std::string> kRootNames = {"Comics", "a.cbz", "b c.zip", "漫画.zip"};

class FtpWebDavListingTest : public test::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        fs::create_directories(www_.file("Comics"));
        for (const char* f : {"a.cbz", "b c.zip", "漫画.zip", "notes.txt", "Comics/inner.cbz"}) {
            std::ofstream(www_.file(f)) << "12345";
        }
    }

    std::shared_ptr<Outcome> list(const std::string& url, const std::string& user = "", const std::string& pw = "",
                                  const sys::PlistDictionary& other = {}) {
        auto out = std::make_shared<Outcome>();
        auto fd = std::make_shared<FileDownload>();
        fd->setDelegate(out);
        fd->setOtherSettings_(other);
        fd->getFileListFromUrl(url, std::string("Title"), user, pw, true, nullptr);
        EXPECT_TRUE(loop().runUntil([&] { return out->count > 0; }, 30));
        advance(1);
        EXPECT_EQ(out->count, 1) << "exactly one outcome";
        return out;
    }

    static sys::PlistDictionary webDav() {
        sys::PlistDictionary d;
        d.set("isWebDav", sys::PlistValue(true));
        return d;
    }

    test::TempDir www_{"ftpwww"};
};

TEST_F(FtpWebDavListingTest, AnonymousFtpSiteIsBrowsed) {
    if (!test::FtpTestServer::haveVsftpd()) GTEST_SKIP() << "vsftpd is not installed";
    test::FtpTestServer server;
    ASSERT_TRUE(server.startVsftpd(www_.path())) << server.lastError();

    // No user given: the log-on vsftpd takes is "anonymous".
    auto root = list(server.url(""));
    EXPECT_FALSE(root->message) << *root->message;
    EXPECT_EQ(root->names(), kRootNames) << "folders and books; notes.txt is neither";
    EXPECT_EQ(root->withURL, server.url("/"));
    EXPECT_EQ(root->url("b c.zip"), server.url("/b%20c.zip"));
    EXPECT_EQ(root->url("漫画.zip"), server.url("/%E6%BC%AB%E7%94%BB.zip"));
    ASSERT_TRUE(root->info("Comics"));
    EXPECT_TRUE(root->info("Comics")->getBool("isFolder"));
    EXPECT_TRUE(root->info("a.cbz")->getBool("isBook"));
    EXPECT_EQ(root->info("a.cbz")->getInteger("booksize"), 5);
    EXPECT_FALSE(root->info("a.cbz")->getString("bookdate").empty());

    // The folder's entry URL lists its contents.
    auto sub = list(root->url("Comics"));
    EXPECT_FALSE(sub->message) << *sub->message;
    EXPECT_EQ(sub->names(), (std::vector<std::string>{"inner.cbz"}));
    EXPECT_EQ(sub->url("inner.cbz"), server.url("/Comics/inner.cbz"));

    auto missing = list(server.url("/no-such-folder/"));
    EXPECT_FALSE(missing->fileList);
    EXPECT_TRUE(missing->message);
}

TEST_F(FtpWebDavListingTest, FtpUserSiteKeepsCredentialsOutOfUrls) {
    if (!test::FtpTestServer::havePyftpdlib()) GTEST_SKIP() << "python3-pyftpdlib is not installed";
    test::FtpTestServer server;
    test::FtpTestServer::PyOptions o;
    o.loginMessage = std::string(100, 'w') + "\r\nwelcome";
    ASSERT_TRUE(server.startPyftpdlib(www_.path(), o)) << server.lastError();

    auto given = list(server.url("/"), "reader", "secret");
    EXPECT_EQ(given->names(), kRootNames);
    // In the URL itself (escaped as a URL carries them).
    const std::string inURL = "ftp://reader:secret@127.0.0.1:" + std::to_string(server.port()) + "/Comics/";
    auto carried = list(inURL);
    EXPECT_EQ(carried->names(), (std::vector<std::string>{"inner.cbz"}));
    for (const auto* r : {given.get(), carried.get()}) {
        ASSERT_TRUE(r->fileList);
        EXPECT_EQ(r->withURL->find("secret"), std::string::npos);
        for (const auto& u : *r->fileList) EXPECT_EQ(u.find("secret"), std::string::npos) << u;
    }

    auto refused = list(server.url("/"), "reader", "wrong");
    EXPECT_EQ(refused->passwords, 1);
    EXPECT_EQ(refused->passwordURL, server.url("/"));
}

TEST_F(FtpWebDavListingTest, FtpCharsetAndNamesThatLeaveTheFolder) {
    // A Shift-JIS listing: names decode in the site's charset and their URLs
    // carry that charset's bytes.
    const std::string sjis = "-rw-r--r-- 1 ftp ftp 10 Jan 01  2020 \x96\x9F\x89\xE6.cbz\r\n";
    sys::PlistDictionary other;
    bool encodeError = true;
    auto e = FtpListing::getListFromFtpList(sjis, "ftp://h/books/", "shift_jis", &encodeError);
    EXPECT_FALSE(encodeError);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e.infoList[0].getString("name"), "漫画.cbz");
    EXPECT_EQ(e.fileList[0], "ftp://h/books/%96%9F%89%E6.cbz");

    const std::string hostile =
        "drwxr-xr-x 2 0 0 4096 Jan 01  2020 .\r\n"
        "drwxr-xr-x 2 0 0 4096 Jan 01  2020 ..\r\n"
        "+/,\t../../etc\r\n"
        "type=file;size=1; sub/evil.cbz\r\n"
        "-rw-r--r-- 1 0 0 1 Jan 01  2020 good.cbz\r\n"
        "-rw-r--r-- 1 0 0 1 Jan 01  2020 %2e%2e.cbz\r\n";
    auto h = FtpListing::getListFromFtpList(hostile, "ftp://user:pw@h/books", "", &encodeError);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h.fileList[0], "ftp://h/books/good.cbz") << "inside the folder, without credentials";
    EXPECT_EQ(h.fileList[1], "ftp://h/books/%252e%252e.cbz") << "a literal percent stays a name";
    EXPECT_EQ(FtpListing::getListFromFtpList(hostile, "not a url", "", &encodeError).size(), 0u);

    // An MLSD line without a size fact lists the book without a size, not
    // as 0 bytes.
    auto sized = FtpListing::getListFromFtpList(
        "type=file;size=70001;modify=20210304050607; a.cbz\r\ntype=file;modify=20210304050607; b.cbz\r\n",
        "ftp://h/books/", "", &encodeError);
    ASSERT_EQ(sized.size(), 2u);
    EXPECT_EQ(sized.infoList[0].getInteger("booksize", -1), 70001);
    EXPECT_FALSE(sized.infoList[1].contains("booksize"));
}

TEST_F(FtpWebDavListingTest, CancelEndsAListingStuckOnASilentServer) {
    test::SilentServer silent;
    ASSERT_NE(silent.port(), 0);

    auto out = std::make_shared<Outcome>();
    auto fd = std::make_shared<FileDownload>();
    fd->setDelegate(out);
    fd->getFileListFromUrl("ftp://" + silent.server() + "/", std::nullopt,
                           std::nullopt, std::nullopt, true, nullptr);
    // The worker waits on the server's greeting (no time is advanced while
    // it is busy: it would only wait out the clock's bound).
    EXPECT_EQ(out->count, 0);
    fd->cancelFileListDownload();
    EXPECT_EQ(out->cancels, 1);
    advance(5);
    EXPECT_EQ(out->count, 1) << "nothing after the cancel";
}

TEST_F(FtpWebDavListingTest, WebDavFoldersOfApacheAndNginx) {
    std::vector<std::unique_ptr<test::DavTestServer>> servers;
    if (test::DavTestServer::haveApache()) {
        servers.push_back(std::make_unique<test::DavTestServer>());
        ASSERT_TRUE(servers.back()->startApache(www_.path())) << servers.back()->lastError();
    }
    if (test::DavTestServer::haveNginxDav()) {
        servers.push_back(std::make_unique<test::DavTestServer>());
        ASSERT_TRUE(servers.back()->startNginx(www_.path())) << servers.back()->lastError();
    }
    if (servers.empty()) GTEST_SKIP() << "neither Apache's mod_dav nor nginx's dav-ext is installed";
    for (const auto& s : servers) {
        auto root = list(s->url("/dav/"), "", "", webDav());
        EXPECT_FALSE(root->message);
        EXPECT_EQ(root->names(), kRootNames) << "the collection itself and notes.txt are not entries";
        EXPECT_EQ(root->url("Comics"), s->url("/dav/Comics/"));
        EXPECT_EQ(root->url("a.cbz"), s->url("/dav/a.cbz"));
        ASSERT_TRUE(root->info("a.cbz"));
        EXPECT_EQ(root->info("a.cbz")->getInteger("booksize"), 5);
        const int64_t listedDate = std::stoll(root->info("a.cbz")->getString("bookdate", "0"));
        const int64_t fileDate = int64_t(std::chrono::duration_cast<std::chrono::seconds>(
                                             fs::last_write_time(www_.file("a.cbz")).time_since_epoch() -
                                             (std::filesystem::file_time_type::clock::now().time_since_epoch() -
                                              std::chrono::system_clock::now().time_since_epoch()))
                                             .count());
        EXPECT_LE(std::llabs(listedDate - fileDate), 2);

        auto sub = list(root->url("Comics"), "", "", webDav());
        EXPECT_EQ(sub->names(), (std::vector<std::string>{"inner.cbz"}));
        // A folder's address typed without its "/": nginx names the folder
        // itself so in its reply, Apache sends the client to the address
        // with the "/"; either way the folder is no entry of its own.
        auto bare = list(s->url("/dav/Comics"), "", "", webDav());
        EXPECT_FALSE(bare->message);
        EXPECT_EQ(bare->names(), (std::vector<std::string>{"inner.cbz"}));

        // A listed book downloads into the library through the queue's
        // downloader.
        struct Done : HttpDownloadDelegate {
            void onFinishConnection(int r) override { result = r; }
            int result = -1;
        };
        test::TempDir settingsDir("davsettings"), out("davout");
        Settings settings(settingsDir.path());
        auto done = std::make_shared<Done>();
        auto d = std::make_shared<HttpDownload>();
        d->setDelegate(done);
        d->setSettings_(&settings);
        d->downloadFile(sub->url("inner.cbz"), out.path(), "inner.cbz", "", "", "", {});
        EXPECT_TRUE(loop().runUntil([&] { return done->result >= 0; }, 30));
        EXPECT_EQ(done->result, 0);
        std::ifstream in(out.file("inner.cbz"));
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes, "12345");
    }
}

TEST(WebDavReplyTest, OnlyTheFoldersOwnMembersAreListed) {
    const std::string reply = R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE multistatus [<!ENTITY secret SYSTEM "file:///etc/hostname">]>
<D:multistatus xmlns:D="DAV:" xmlns:lp1="DAV:">
<D:response><D:href>/dav/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
<D:response><D:href>/dav/ok.cbz</D:href><D:propstat><D:prop><lp1:getcontentlength>42</lp1:getcontentlength><lp1:getlastmodified>Thu, 01 Jan 2026 00:00:00 GMT</lp1:getlastmodified></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
<D:response><D:href>http://127.0.0.1:9/dav/abs%20olute.cbz</D:href></D:response>
<D:response><D:href>/dav/../etc/x.cbz</D:href></D:response>
<D:response><D:href>/elsewhere/y.cbz</D:href></D:response>
<D:response><D:href>http://other.example/dav/z.cbz</D:href></D:response>
<D:response><D:href>/dav/sub/deep.cbz</D:href></D:response>
<D:response><D:href>/dav/%2E%2E/up.cbz</D:href></D:response>
<D:response><D:href>/dav/%2e%2e</D:href></D:response>
<D:response><D:href>/dav/%2e%2e/</D:href></D:response>
<D:response><D:href>/dav/a%2fb.cbz</D:href></D:response>
<D:response><D:href>/dav/a%00b.cbz</D:href></D:response>
<D:response><D:href>/dav/c%0d%0ad.cbz</D:href></D:response>
<D:response><D:href>/dav/&secret;.cbz</D:href></D:response>
<D:response><D:href>/dav/notes.txt</D:href></D:response>
</D:multistatus>)";
    auto e = FileDownload::getListFromWebDav(reply, "http://127.0.0.1:9/dav/");
    ASSERT_TRUE(e);
    // A member on another origin is not listed (it would be fetched from
    // this one), nor one whose name hides a NUL or a line break.
    ASSERT_EQ(e->size(), 2u);
    EXPECT_EQ(e->fileList[0], "http://127.0.0.1:9/dav/ok.cbz");
    EXPECT_EQ(e->infoList[0].getInteger("booksize"), 42);
    EXPECT_EQ(e->infoList[0].getString("bookdate"), "1767225600");
    EXPECT_EQ(e->infoList[1].getString("name"), "abs olute.cbz");

    // The external entity is never read in.
    std::string host;
    std::getline(std::ifstream("/etc/hostname"), host);
    auto records = WebDavFileListReader::getFileListFromXmlData(reply);
    ASSERT_TRUE(records);
    EXPECT_EQ(records->size(), 15u);
    for (const auto& r : *records) {
        if (!host.empty()) {
            EXPECT_EQ(r.getString("path").find(host), std::string::npos);
        }
    }
    EXPECT_FALSE(WebDavFileListReader::getFileListFromXmlData("<html>not dav</html>"));
    EXPECT_FALSE(WebDavFileListReader::getFileListFromXmlData(std::string(20, '\0')));
    EXPECT_FALSE(FileDownload::getListFromWebDav("<D:multistatus", "http://h/dav/"));
}

}  // namespace
