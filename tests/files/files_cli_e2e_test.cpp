// vexarinctl ls, put, get and find against a throw-away sshd, with a store
// in a temporary home that names it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/text.h"
#include "store/store.h"
#include "sshd_suite.h"

#ifndef VX_CTL
#error "VX_CTL must name the vexarinctl binary"
#endif

namespace vx {
namespace {

namespace fs = std::filesystem;

struct CtlRun {
    int exitCode;
    std::string out, err;
};

std::string readLocal(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The lines of an output, sorted: for outputs printed in the server's order.
std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

class FilesCliE2E : public test::SshdSuite {
protected:
    void SetUp() override {
        home_ = std::make_unique<test::TempHome>();
        auto store = Store::open();
        ASSERT_TRUE(store) << store.error().what();
        Server u = server_->userServer(0);
        ASSERT_TRUE((*store)->addServer("box", "", "", u.host, u.username, u.password));
        ASSERT_TRUE((*store)->close());
        char tmpl[] = "/tmp/vx-files-cli-XXXXXX";
        remote_ = ::mkdtemp(tmpl);
        ASSERT_TRUE(test::runLocal("chown " + shellQuote(test::testUser().name) + " " + remote_));
        local_ = home_->home() + "/local";
        fs::create_directories(local_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(remote_, ec);
        home_.reset();
    }
    // Runs vexarinctl with standard error apart; not on a terminal, so
    // transfers print no progress line.
    CtlRun ctl(const std::string& args) {
        std::string errFile = home_->home() + "/stderr";
        std::string cmd = shellQuote(VX_CTL) + " " + args + " 2>" + shellQuote(errFile) + " </dev/null; echo \"EXIT:$?\"";
        auto out = test::runLocal(cmd);
        CtlRun r{-1, out ? *out : "", readLocal(errFile)};
        size_t at = r.out.rfind("EXIT:");
        if (at != std::string::npos) {
            r.exitCode = std::stoi(r.out.substr(at + 5));
            r.out.erase(at);
        }
        return r;
    }

    std::unique_ptr<test::TempHome> home_;
    std::string remote_, local_;
};

}  // namespace

TEST_F(FilesCliE2E, PutAndGetTakeAFullPathOrAFolder) {
    std::string name = "report 'q1'.txt";
    std::ofstream(local_ + "/" + name) << "numbers";
    auto put = ctl("put box " + shellQuote(local_ + "/" + name) + " " + shellQuote(remote_ + "/"));
    EXPECT_EQ(put.exitCode, 0) << put.err;
    EXPECT_EQ(put.out + put.err, "");
    EXPECT_EQ(readLocal(remote_ + "/" + name), "numbers");

    put = ctl("put box " + shellQuote(local_ + "/" + name) + " " + shellQuote(remote_));  // an existing folder
    EXPECT_EQ(put.exitCode, 0) << put.err;
    put = ctl("put box " + shellQuote(local_ + "/" + name) + " " + shellQuote(remote_ + "/renamed.txt"));
    EXPECT_EQ(put.exitCode, 0) << put.err;
    EXPECT_EQ(readLocal(remote_ + "/renamed.txt"), "numbers");

    fs::create_directories(local_ + "/into");
    auto get = ctl("get box " + shellQuote(remote_ + "/renamed.txt") + " " + shellQuote(local_ + "/into"));
    EXPECT_EQ(get.exitCode, 0) << get.err;
    EXPECT_EQ(readLocal(local_ + "/into/renamed.txt"), "numbers");
    get = ctl("get box " + shellQuote(remote_ + "/renamed.txt") + " " + shellQuote(local_ + "/copy.txt"));
    EXPECT_EQ(get.exitCode, 0) << get.err;
    EXPECT_EQ(readLocal(local_ + "/copy.txt"), "numbers");

    get = ctl("get box " + shellQuote(remote_ + "/missing") + " " + shellQuote(local_ + "/missing"));
    EXPECT_EQ(get.exitCode, 1);
    EXPECT_EQ(get.err, "vexarinctl get: open remote file " + remote_ + "/missing on " +
                           server_->userServer(0).userLabel() + ": file does not exist\n");
    EXPECT_FALSE(fs::exists(local_ + "/missing"));
    for (const auto& e : fs::directory_iterator(local_)) EXPECT_FALSE(e.path().string().ends_with(".vxpart"));

    auto bad = ctl("put nowhere " + shellQuote(local_ + "/" + name) + " /tmp/x");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("server not found"), std::string::npos) << bad.err;
}

TEST_F(FilesCliE2E, NamesAreTakenExactly) {
    std::ofstream(remote_ + "/notes") << "plain";
    std::ofstream(remote_ + "/notes ") << "spaced";
    auto find = ctl("find box " + shellQuote(remote_) + " notes");
    EXPECT_EQ(find.exitCode, 0) << find.err;
    // Printed as found: in the server's order.
    EXPECT_EQ(sortedLines(find.out), sortedLines(remote_ + "/notes\n" + remote_ + "/notes \n"));
    auto get = ctl("get box " + shellQuote(remote_ + "/notes ") + " " + shellQuote(local_ + "/got"));
    EXPECT_EQ(get.exitCode, 0) << get.err;
    EXPECT_EQ(readLocal(local_ + "/got"), "spaced");

    std::ofstream(local_ + "/a\\b.txt") << "one name";
    auto put = ctl("put box " + shellQuote(local_ + "/a\\b.txt") + " " + shellQuote(remote_ + "/"));
    EXPECT_EQ(put.exitCode, 0) << put.err;
    EXPECT_EQ(readLocal(remote_ + "/a\\b.txt"), "one name");
}

TEST_F(FilesCliE2E, LsAndFind) {
    fs::create_directories(remote_ + "/conf.d");
    std::ofstream(remote_ + "/nginx.conf") << "x";
    std::ofstream(remote_ + "/conf.d/site") << "x";
    auto ls = ctl("ls box " + shellQuote(remote_));
    EXPECT_EQ(ls.exitCode, 0) << ls.err;
    EXPECT_NE(ls.out.find(" conf.d/\n"), std::string::npos) << ls.out;
    EXPECT_LT(ls.out.find("conf.d/"), ls.out.find("nginx.conf")) << ls.out;

    auto json = ctl("ls box " + shellQuote(remote_) + " --json");
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out.rfind("[{\"name\":\"conf.d\",\"path\":\"" + remote_ + "/conf.d\",\"isDir\":true,", 0), 0u)
        << json.out;

    auto find = ctl("find box " + shellQuote(remote_) + " CONF");
    EXPECT_EQ(find.exitCode, 0) << find.err;
    EXPECT_EQ(sortedLines(find.out), sortedLines(remote_ + "/conf.d/\n" + remote_ + "/nginx.conf\n"));

    auto missing = ctl("ls box " + shellQuote(remote_ + "/nope"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("vexarinctl ls: read " + remote_ + "/nope on "), std::string::npos) << missing.err;
}

}  // namespace vx
