// vexarinctl ls, put, get and find against a throw-away sshd, with a store
// in a temporary home that names it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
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
    EXPECT_EQ(find.out, remote_ + "/notes\n" + remote_ + "/notes \n");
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
    EXPECT_EQ(find.out, remote_ + "/conf.d/\n" + remote_ + "/nginx.conf\n");

    auto missing = ctl("ls box " + shellQuote(remote_ + "/nope"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("vexarinctl ls: read " + remote_ + "/nope on "), std::string::npos) << missing.err;
}

namespace {

// Every file and folder below `root`: relative path -> contents or "<dir>".
std::map<std::string, std::string> tree(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out[fs::relative(e.path(), root).string()] = e.is_directory() ? "<dir>" : readLocal(e.path().string());
    return out;
}

void writeFile(const std::string& path, const std::string& data) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

}  // namespace

// put -r and get -r follow cp -r: a missing target becomes the copy, an
// existing folder receives it under its own name; the options may stand
// anywhere; the summary counts the items and names what was skipped.
TEST_F(FilesCliE2E, FolderCopiesFollowTheTargetRulesOfCpR) {
    const std::string src = local_ + "/my folder";
    const std::map<std::string, std::string> files = {
        {"plain.txt", "plain"},       {"with space.txt", "spaced"}, {"it's \"q\".txt", "quoted"},
        {"new\nline.txt", "newline"}, {"ünï ✓/inner.txt", "utf"},   {"a/b/c/deep.txt", "deep"},
    };
    for (const auto& [name, data] : files) writeFile(src + "/" + name, data);
    fs::create_directories(src + "/empty");
    fs::create_symlink("plain.txt", src + "/link to plain");
    fs::create_symlink("a", src + "/link to a");
    // What a copy holds: the link to a file is followed, the link to a folder is skipped.
    auto want = tree(src);
    want.erase("link to a");
    want["link to plain"] = "plain";

    struct Case {
        const char* what;
        std::string args;  // after "put"
        std::string copy;  // where the copy lands
    } puts[] = {
        {"missing target", "-r box " + shellQuote(src) + " " + shellQuote(remote_ + "/fresh"), remote_ + "/fresh"},
        {"existing folder, option last", "box " + shellQuote(src) + " " + shellQuote(remote_) + " -r",
         remote_ + "/my folder"},
        {"trailing slashes", "box -r " + shellQuote(src + "/") + " " + shellQuote(remote_ + "/my folder/"),
         remote_ + "/my folder/my folder"},
    };
    for (const auto& c : puts) {
        SCOPED_TRACE(c.what);
        auto put = ctl("put " + c.args);
        EXPECT_EQ(put.exitCode, 0) << put.err;
        EXPECT_EQ(put.out, "7 done, 0 failed, 1 skipped\n");
        EXPECT_EQ(put.err, "skipped: " + src + "/link to a: symbolic link to a folder\n");
        auto got = tree(c.copy);
        std::erase_if(got, [](const auto& kv) { return kv.first.starts_with("my folder"); });
        EXPECT_EQ(got, want);
    }

    fs::create_directories(local_ + "/into");
    struct GetCase {
        const char* what;
        std::string args;
        std::string copy;
    } gets[] = {
        {"missing target", "--resume box -r " + shellQuote(remote_ + "/my folder") + " " + shellQuote(local_ + "/back"),
         local_ + "/back"},
        {"existing folder", "-r box " + shellQuote(remote_ + "/my folder") + " " + shellQuote(local_ + "/into"),
         local_ + "/into/my folder"},
    };
    for (const auto& c : gets) {
        SCOPED_TRACE(c.what);
        auto get = ctl("get " + c.args);
        EXPECT_EQ(get.exitCode, 0) << get.err;
        EXPECT_EQ(get.out, "14 done, 0 failed, 0 skipped\n");
        EXPECT_EQ(tree(c.copy), tree(remote_ + "/my folder"));
    }

    // Resumed, the same command finds the copy it made (not a new one
    // inside it) and leaves alone what is there already.
    const std::string inner = remote_ + "/my folder/my folder";
    auto first = ctl("get -r box " + shellQuote(inner) + " " + shellQuote(local_ + "/inner"));
    EXPECT_EQ(first.out, "7 done, 0 failed, 0 skipped\n") << first.err;
    fs::remove(local_ + "/inner/plain.txt");
    auto again = ctl("get -r --resume box " + shellQuote(inner) + " " + shellQuote(local_ + "/inner"));
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, "1 done, 0 failed, 6 skipped\n");
    EXPECT_EQ(tree(local_ + "/inner"), tree(inner));

    auto noFlag = ctl("put box " + shellQuote(src) + " " + shellQuote(remote_ + "/x"));
    EXPECT_EQ(noFlag.exitCode, 2);
    EXPECT_NE(noFlag.err.find("is a folder (use -r)"), std::string::npos) << noFlag.err;
    writeFile(remote_ + "/a file", "x");
    auto notFolder = ctl("put -r box " + shellQuote(src) + " " + shellQuote(remote_ + "/a file"));
    EXPECT_EQ(notFolder.exitCode, 1);
    EXPECT_EQ(notFolder.err, "vexarinctl put: " + remote_ + "/a file is not a folder\n");
}

}  // namespace vx
