// Downloads from real FTP servers on loopback (vsftpd, pyftpdlib): whole
// files from folders, a temporary file continued with REST and one that no
// longer matches fetched whole, users the server refuses, files that are not
// there, a cancel that says nothing more, and ftp items run by the queue.
#include "remote/transfer/FtpDownload.h"

#include "foundation/Settings.h"
#include "platform/core/PropertyList.h"
#include "remote/BookTransfer.h"
#include "remote/transfer/HttpDownload.h"
#include "tests/remote/transfer/DownloadTestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/VirtualClockTest.h"
#include "tests/support/net/FtpTestServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class FtpDownloadTest : public test::DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        fs::create_directories(www_.file("Comics/Vol 1"));
    }

    int download(const std::string& url, const std::string& name, std::shared_ptr<Recorder> rec = nullptr,
                 const std::string& user = "", const std::string& password = "",
                 HttpDownload::CredentialAsker asker = {}) {
        if (!rec) rec = std::make_shared<Recorder>();
        auto d = std::make_shared<FtpDownload>();
        d->setDelegate(rec);
        d->setSettings(settings_.get());
        d->setTimeouts(5, 5);
        d->setCredentialAsker(std::move(asker));
        d->downloadFile(url, out_.path(), name, user, password);
        return resultOf(*rec);
    }

    // The temporary file as a download cut short after `have` bytes would
    // have left it, with different bytes so that a resume shows.
    void leavePartial(const std::string& url, int64_t have, int64_t serverSize) {
        writeFile(temp(HttpDownload::kTempFileName), std::string(size_t(have), 'X'));
        ASSERT_TRUE(sys::PropertyList::writeFile(
            sys::PlistValue(sys::PlistArray{url, "ftp-size:" + std::to_string(serverSize)}),
            temp(HttpDownload::kSideFileName)));
    }

    // A queue keeping its state in `state`, telling each item's end status
    // into `finished` when given.
    std::shared_ptr<BookTransfer> makeQueue(test::TempDir& state, std::vector<int>* finished = nullptr) {
        auto q = std::make_shared<BookTransfer>();
        q->setSettings_(settings_);
        q->setStateFilePath(state.file("queue.plist"));
        q->setStallTimeout(5);
        if (finished) q->setFinishedObserver([finished](const TransferItem& item) { finished->push_back(item.status); });
        return q;
    }
    void queueFile(BookTransfer& q, const std::string& url, std::optional<std::string> saveName = std::nullopt) {
        q.addNewItem(0, url, out_.path(), saveName, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, {}, 0);
    }

    // Serves Comics/drop.cbz (`size` bytes) from pyftpdlib, breaking off the
    // first `drops` downloads after `dropAfter` bytes; gives the file's bytes.
    std::string serveDroppingFile(size_t size, int seed, int64_t dropAfter, int drops = 1) {
        const std::string body = pattern(size, seed);
        writeFile(www_.file("Comics/drop.cbz"), body);
        test::FtpTestServer::PyOptions options;
        options.dropFirstDownloadAfter = dropAfter;
        options.droppedDownloads = drops;
        EXPECT_TRUE(server_.startPyftpdlib(www_.path(), options)) << server_.lastError();
        return body;
    }

    test::FtpTestServer server_;
};

TEST_F(FtpDownloadTest, SavesWholeFilesAndContinuesAMatchingTemporaryFile) {
    if (!test::FtpTestServer::haveVsftpd()) GTEST_SKIP() << "vsftpd is not installed";
    const std::string body = pattern(900000, 1);
    writeFile(www_.file("Comics/Vol 1/My Book.cbz"), body);
    ASSERT_TRUE(server_.startVsftpd(www_.path())) << server_.lastError();
    const std::string url = server_.url("/Comics/Vol%201/My%20Book.cbz");

    auto rec = std::make_shared<Recorder>();
    EXPECT_EQ(download(url, "My Book.cbz", rec), FtpDownload::kSaved);
    EXPECT_TRUE(readFile(out_.file("My Book.cbz")) == body);
    EXPECT_EQ(rec->connectedName, "My Book.cbz");
    EXPECT_EQ(rec->fileSize, 900000);
    EXPECT_EQ(rec->startOffset, 0);
    EXPECT_EQ(rec->lastSize, 900000);
    EXPECT_FALSE(fs::exists(temp(HttpDownload::kTempFileName)));
    EXPECT_FALSE(fs::exists(temp(HttpDownload::kSideFileName)));

    // A kept temporary file of this file: only the rest is fetched (the
    // head stays as it was on disk, which shows no byte was read twice).
    leavePartial(url, 300000, 900000);
    rec = std::make_shared<Recorder>();
    EXPECT_EQ(download(url, "My Book.cbz", rec), FtpDownload::kSaved);
    EXPECT_EQ(rec->startOffset, 300000);
    EXPECT_EQ(rec->lastSize, 600000);
    const std::string resumed = readFile(out_.file("My Book 2.cbz"));
    EXPECT_TRUE(resumed == std::string(300000, 'X') + body.substr(300000));

    // The file changed size on the server, or the temporary file is of
    // another source: fetched whole.
    leavePartial(url, 300000, 800000);
    EXPECT_EQ(download(url, "My Book.cbz"), FtpDownload::kSaved);
    EXPECT_TRUE(readFile(out_.file("My Book 3.cbz")) == body);
    leavePartial(server_.url("/Comics/other.cbz"), 300000, 900000);
    EXPECT_EQ(download(url, "My Book.cbz"), FtpDownload::kSaved);
    EXPECT_TRUE(readFile(out_.file("My Book 4.cbz")) == body);

    // "skip" asks the server nothing for a name that is there.
    settings_->setValueForKey("overWriteMode", sys::PlistValue("skip"));
    EXPECT_EQ(download(url, "My Book.cbz"), FtpDownload::kExistsSkipped);
}

TEST_F(FtpDownloadTest, ARefusedLogOnAsksAgainAfterEachRefusedAnswer) {
    if (!test::FtpTestServer::havePyftpdlib()) GTEST_SKIP() << "pyftpdlib is not installed";
    const std::string body = pattern(90000, 6);
    writeFile(www_.file("Comics/a.cbz"), body);
    ASSERT_TRUE(server_.startPyftpdlib(www_.path(), test::FtpTestServer::PyOptions{})) << server_.lastError();
    const std::string url = server_.url("/Comics/a.cbz");
    std::vector<std::string> asked;
    // Answers with `user` / "secret", or cancels with no user.
    auto asker = [&](std::optional<std::string> user) {
        return [&asked, user](const std::string& u, const std::string& defaultUser, const std::string&, bool,
                              HttpDownload::CredentialAnswer answer) {
            asked.push_back(u + " as " + defaultUser);
            sys::RunLoop::main().post([answer, user] { answer(user, std::string("secret"), false, nullptr); });
        };
    };
    // A restored item has its user but no password: asked, then saved.
    EXPECT_EQ(download(url, "a.cbz", nullptr, "reader", "", asker("reader")), FtpDownload::kSaved);
    EXPECT_TRUE(readFile(out_.file("a.cbz")) == body);
    EXPECT_EQ(asked, std::vector<std::string>{url + " as reader"});
    // A wrong answer is tried once and asked about again; no answer ends it.
    asked.clear();
    // Only the answer the server took is said to be taken (and remembered).
    int round = 0;
    std::vector<std::string> taken;
    auto wrongThenRight = [&](const std::string& u, const std::string& refusedUser, const std::string&, bool,
                              HttpDownload::CredentialAnswer answer) {
        asked.push_back(u + " as " + refusedUser);
        const std::string user = ++round == 1 ? "nobody" : "reader";
        sys::RunLoop::main().post([answer, user, &taken] {
            answer(user, std::string("secret"), false, [&taken, user] { taken.push_back(user); });
        });
    };
    EXPECT_EQ(download(url, "a.cbz", nullptr, "reader", "", wrongThenRight), FtpDownload::kSaved);
    EXPECT_EQ(asked, (std::vector<std::string>{url + " as reader", url + " as nobody"}));
    EXPECT_EQ(taken, std::vector<std::string>{"reader"});
    asked.clear();
    EXPECT_EQ(download(url, "a.cbz", nullptr, "reader", "", asker(std::nullopt)), FtpDownload::kAuthFailed);
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(FtpDownloadTest, ABusyServerIsNoWrongPassword) {
    if (!test::FtpTestServer::havePyftpdlib()) GTEST_SKIP() << "pyftpdlib is not installed";
    writeFile(www_.file("Comics/a.cbz"), pattern(1000, 3));
    test::FtpTestServer::PyOptions options;
    options.cannedReplies["PASS"] = "421 Too many users, try again later.";
    ASSERT_TRUE(server_.startPyftpdlib(www_.path(), options)) << server_.lastError();
    int asked = 0;
    auto asker = [&asked](const std::string&, const std::string&, const std::string&, bool,
                          HttpDownload::CredentialAnswer) { ++asked; };
    EXPECT_EQ(download(server_.url("/Comics/a.cbz"), "a.cbz", nullptr, "reader", "secret", asker),
              FtpDownload::kFailed);
    advance(1);
    EXPECT_EQ(asked, 0) << "no password is asked for";
}

TEST_F(FtpDownloadTest, RefusedUsersMissingFilesAndUnsafeNamesFail) {
    if (!test::FtpTestServer::havePyftpdlib()) GTEST_SKIP() << "pyftpdlib is not installed";
    const std::string body = pattern(120000, 2);
    writeFile(www_.file("Comics/a.cbz"), body);
    test::FtpTestServer::PyOptions options;
    ASSERT_TRUE(server_.startPyftpdlib(www_.path(), options)) << server_.lastError();
    const std::string url = server_.url("/Comics/a.cbz");

    EXPECT_EQ(download(url, "a.cbz", nullptr, "reader", "wrong"), FtpDownload::kAuthFailed);
    EXPECT_EQ(download(url, "a.cbz", nullptr, "nobody", "secret"), FtpDownload::kAuthFailed);
    // The user in the URL when none is given.
    const std::string withUser = "ftp://reader:secret@127.0.0.1:" + std::to_string(server_.port()) + "/Comics/a.cbz";
    EXPECT_EQ(download(withUser, "a.cbz"), FtpDownload::kSaved);
    EXPECT_TRUE(readFile(out_.file("a.cbz")) == body);
    // The side file names the source without its password.
    EXPECT_EQ(download(url, "a.cbz", nullptr, "reader", "secret"), FtpDownload::kSaved);
    EXPECT_TRUE(readFile(out_.file("a 2.cbz")) == body);

    EXPECT_EQ(download(server_.url("/Comics/missing.cbz"), "missing.cbz"), FtpDownload::kNotFound);
    EXPECT_EQ(download(server_.url("/Nowhere/a.cbz"), "a.cbz"), FtpDownload::kNotFound);
    EXPECT_FALSE(fs::exists(out_.file("missing.cbz")));
    // Names that would leave the folder, or that the library cannot open.
    EXPECT_EQ(download(url, "../a.cbz"), FtpDownload::kFailed);
    EXPECT_EQ(download(url, "a.sh"), FtpDownload::kFailed);
    EXPECT_FALSE(fs::exists(out_.path() + "/../a.cbz"));
    // Nobody listening.
    const int port = server_.port();
    server_.stop();
    EXPECT_EQ(download("ftp://127.0.0.1:" + std::to_string(port) + "/Comics/a.cbz", "a.cbz"), FtpDownload::kFailed);
}

TEST_F(FtpDownloadTest, ACancelledDownloadSaysNothingMore) {
    if (!test::FtpTestServer::haveVsftpd()) GTEST_SKIP() << "vsftpd is not installed";
    writeFile(www_.file("big.cbz"), pattern(8u << 20, 3));
    ASSERT_TRUE(server_.startVsftpd(www_.path())) << server_.lastError();
    auto rec = std::make_shared<Recorder>();
    auto d = std::make_shared<FtpDownload>();
    d->setDelegate(rec);
    d->setSettings(settings_.get());
    d->downloadFile(server_.url("/big.cbz"), out_.path(), "big.cbz", "", "");
    d->cancelDownload();
    EXPECT_FALSE(d->isRunning());
    advance(2);
    EXPECT_TRUE(rec->results.empty());
    d.reset();
    advance(1);
    EXPECT_TRUE(rec->results.empty());
}

TEST_F(FtpDownloadTest, TheQueueRunsFtpItemsThroughTheFtpClient) {
    if (!test::FtpTestServer::haveVsftpd()) GTEST_SKIP() << "vsftpd is not installed";
    const std::string a = pattern(400000, 4), b = pattern(50000, 5);
    writeFile(www_.file("Comics/a.cbz"), a);
    writeFile(www_.file("Comics/b.cbz"), b);
    ASSERT_TRUE(server_.startVsftpd(www_.path())) << server_.lastError();
    test::TempDir state("ftpstate");
    auto q = makeQueue(state);
    // A caller's type 0 still goes to the FTP client for an ftp URL, in any letter case.
    queueFile(*q, server_.url("/Comics/a.cbz"), std::string("Got"));
    queueFile(*q, "FTP" + server_.url("/Comics/missing.cbz").substr(3));
    queueFile(*q, server_.url("/Comics/b.cbz"));
    ASSERT_TRUE(loop().runUntil([&] { return !q->isActive(); }, 60));
    const auto& recent = q->getRecentCue();
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[2]->status, TransferItem::kDone);
    EXPECT_EQ(recent[2]->size, 400000);
    EXPECT_EQ(recent[1]->status, TransferItem::kFailed);
    EXPECT_EQ(recent[1]->errorMessage.value_or(""), "HTTP File Not Found.");
    EXPECT_EQ(recent[0]->status, TransferItem::kDone);
    EXPECT_TRUE(readFile(out_.file("Got/a.cbz")) == a);
    EXPECT_TRUE(readFile(out_.file("b.cbz")) == b);
    EXPECT_FALSE(fs::exists(state.file("queue.plist")));
}

TEST_F(FtpDownloadTest, ADroppedConnectionKeepsThePartAndTheNextAttemptContinuesIt) {
    if (!test::FtpTestServer::havePyftpdlib()) GTEST_SKIP() << "pyftpdlib is not installed";
    const std::string body = serveDroppingFile(600000, 7, 250000);
    ASSERT_FALSE(HasFailure());
    const std::string url = server_.url("/Comics/drop.cbz");

    // The server goes away mid-file: an error, nothing in the library, and
    // the bytes that came are kept for the next attempt.
    auto rec = std::make_shared<Recorder>();
    EXPECT_EQ(download(url, "drop.cbz", rec), FtpDownload::kFailedAfterProgress);
    EXPECT_FALSE(fs::exists(out_.file("drop.cbz")));
    EXPECT_TRUE(readFile(temp(HttpDownload::kTempFileName)) == body.substr(0, 250000));
    EXPECT_TRUE(fs::exists(temp(HttpDownload::kSideFileName)));

    // The next attempt asks for the rest only (REST) and ends whole.
    rec = std::make_shared<Recorder>();
    EXPECT_EQ(download(url, "drop.cbz", rec), FtpDownload::kSaved);
    EXPECT_EQ(rec->startOffset, 250000);
    EXPECT_EQ(rec->lastSize, 350000);
    EXPECT_TRUE(readFile(out_.file("drop.cbz")) == body);
    EXPECT_FALSE(fs::exists(temp(HttpDownload::kTempFileName)));
}

TEST_F(FtpDownloadTest, TheQueueContinuesADroppedFtpDownloadAndReportsItOnlyWhenWhole) {
    if (!test::FtpTestServer::havePyftpdlib()) GTEST_SKIP() << "pyftpdlib is not installed";
    const std::string body = serveDroppingFile(500000, 8, 200000);
    ASSERT_FALSE(HasFailure());
    test::TempDir state("ftpdropstate");
    std::vector<int> finished;
    auto q = makeQueue(state, &finished);
    queueFile(*q, server_.url("/Comics/drop.cbz"));
    ASSERT_TRUE(loop().runUntil([&] { return !q->isActive(); }, 60));
    ASSERT_EQ(q->getRecentCue().size(), 1u);
    EXPECT_EQ(q->getRecentCue()[0]->status, TransferItem::kDone)
        << q->getRecentCue()[0]->errorMessage.value_or("");
    EXPECT_EQ(finished, std::vector<int>{TransferItem::kDone});
    EXPECT_TRUE(readFile(out_.file("drop.cbz")) == body);
}

TEST_F(FtpDownloadTest, AServerThatKeepsBreakingOffFailsTheItemAfterAFewAttemptsAndARetryContinues) {
    if (!test::FtpTestServer::havePyftpdlib()) GTEST_SKIP() << "pyftpdlib is not installed";
    const std::string body = serveDroppingFile(600000, 9, 50000, BookTransfer::kMaxContinuations + 3);
    ASSERT_FALSE(HasFailure());
    test::TempDir state("ftpdropstate");
    std::vector<int> finished;
    auto q = makeQueue(state, &finished);
    queueFile(*q, server_.url("/Comics/drop.cbz"));
    ASSERT_TRUE(loop().runUntil([&] { return !q->isActive(); }, 60));
    ASSERT_EQ(q->getRecentCue().size(), 1u);
    EXPECT_EQ(q->getRecentCue()[0]->status, TransferItem::kFailed);
    EXPECT_FALSE(q->getRecentCue()[0]->errorMessage.value_or("").empty());
    EXPECT_EQ(finished, std::vector<int>{TransferItem::kFailed});
    EXPECT_FALSE(fs::exists(out_.file("drop.cbz")));
    const size_t kept = size_t(50000 * (BookTransfer::kMaxContinuations + 1));
    EXPECT_TRUE(readFile(temp(HttpDownload::kTempFileName)) == body.substr(0, kept));

    // The user's retry goes on from there and ends whole.
    q->retryItemInRecentCue(0);
    ASSERT_TRUE(loop().runUntil([&] { return !q->isActive(); }, 60));
    ASSERT_EQ(q->getRecentCue().size(), 1u);
    EXPECT_EQ(q->getRecentCue()[0]->status, TransferItem::kDone);
    EXPECT_TRUE(readFile(out_.file("drop.cbz")) == body);
}

}  // namespace
