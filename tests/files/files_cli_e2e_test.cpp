// vexarinctl ls, put, get and find against a throw-away sshd, with a store
// in a temporary home that names it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/text.h"
#include "store/store.h"
#include "support/local_files.h"
#include "support/sshd_suite.h"

#ifndef VX_CTL
#error "VX_CTL must name the vexarinctl binary"
#endif

namespace vx {
namespace {

using test::readLocal;

namespace fs = std::filesystem;

// The exit code stays -1 when the shell could not be run or its output holds no exit marker.
struct CtlRun {
    int exitCode;
    std::string out, err;
};

// The lines of an output, sorted: for outputs printed in the server's order.
std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Each test gets its own home, whose store knows the test sshd's login user as "box", and two
// folders: remote_, which that user reaches through the server, and local_. Both are on this
// machine, so tests prepare and check the remote side with plain file calls.
class FilesCliE2E : public test::SshdSuite {
protected:
    void SetUp() override {
        home_ = std::make_unique<test::TempHome>();
        auto store = Store::open();
        ASSERT_TRUE(store) << store.error().what();
        Server u = server_->userServer(0);
        ASSERT_TRUE((*store)->addServer("box", "", "", u.host, u.username, u.password));
        // Closed before a command runs, since each vexarinctl is a process of its own that looks
        // up "box" by itself.
        ASSERT_TRUE((*store)->close());
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vx-files-cli-XXXXXX";
        remote_ = ::mkdtemp(tmpl);
        // mkdtemp makes the folder with mode 0700 for the user running the tests; without the
        // chown the login user could not even enter it.
        ASSERT_TRUE(test::runLocal("chown " + shellQuote(test::testUser().name) + " " + remote_));
        local_ = home_->home() + "/local";
        fs::create_directories(local_);
    }
    void TearDown() override {
        // With an error code remove_all does not throw, so the home is still released when
        // something in the remote folder cannot be deleted. The home goes last and takes local_
        // with it.
        std::error_code ec;
        fs::remove_all(remote_, ec);
        home_.reset();
    }
    // Runs vexarinctl with standard error apart; not on a terminal, so
    // transfers print no progress line.
    CtlRun ctl(const std::string& args) {
        std::string errFile = home_->home() + "/stderr";
        // The shell prints the command's exit status after its output, so one captured string
        // carries both. Standard input is /dev/null, so a command that tried to read an answer
        // would get end of file instead of hanging the test.
        std::string cmd = shellQuote(VX_CTL) + " " + args + " 2>" + shellQuote(errFile) + " </dev/null; echo \"EXIT:$?\"";
        auto out = test::runLocal(cmd);
        CtlRun r{-1, out ? *out : "", readLocal(errFile)};
        // The last marker is the one the shell added, even if the command printed "EXIT:" itself.
        // For "a\nEXIT:1\n" the exit code becomes 1 and the output is cut back to "a\n".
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
    // Spaces and single quotes in the name show that it passes through the shell, the command and
    // the server without being split or changed.
    std::string name = "report 'q1'.txt";
    std::ofstream(local_ + "/" + name) << "numbers";
    // The slash at the end marks the target as a folder, so the file lands there under its own
    // name.
    auto put = ctl("put box " + shellQuote(local_ + "/" + name) + " " + shellQuote(remote_ + "/"));
    EXPECT_EQ(put.exitCode, 0) << put.err;
    // A single file is sent without a word on either stream.
    EXPECT_EQ(put.out + put.err, "");
    EXPECT_EQ(readLocal(remote_ + "/" + name), "numbers");

    put = ctl("put box " + shellQuote(local_ + "/" + name) + " " + shellQuote(remote_));  // an existing folder
    EXPECT_EQ(put.exitCode, 0) << put.err;
    // Nothing exists at this path, so its last part is taken as the new file name.
    put = ctl("put box " + shellQuote(local_ + "/" + name) + " " + shellQuote(remote_ + "/renamed.txt"));
    EXPECT_EQ(put.exitCode, 0) << put.err;
    EXPECT_EQ(readLocal(remote_ + "/renamed.txt"), "numbers");

    fs::create_directories(local_ + "/into");
    // The same rule holds for downloads: an existing folder receives the file under its remote
    // name, and further down a path that does not exist yet names the copy.
    auto get = ctl("get box " + shellQuote(remote_ + "/renamed.txt") + " " + shellQuote(local_ + "/into"));
    EXPECT_EQ(get.exitCode, 0) << get.err;
    EXPECT_EQ(readLocal(local_ + "/into/renamed.txt"), "numbers");
    get = ctl("get box " + shellQuote(remote_ + "/renamed.txt") + " " + shellQuote(local_ + "/copy.txt"));
    EXPECT_EQ(get.exitCode, 0) << get.err;
    EXPECT_EQ(readLocal(local_ + "/copy.txt"), "numbers");

    get = ctl("get box " + shellQuote(remote_ + "/missing") + " " + shellQuote(local_ + "/missing"));
    EXPECT_EQ(get.exitCode, 1);
    // The label comes from the record that SetUp stored, so the expected user and host match what
    // the command prints.
    EXPECT_EQ(get.err, "vexarinctl get: open remote file " + remote_ + "/missing on " +
                           server_->userServer(0).userLabel() + ": file does not exist\n");
    // A download that fails must leave neither an empty target nor a .vxpart file beside it.
    EXPECT_FALSE(fs::exists(local_ + "/missing"));
    for (const auto& e : fs::directory_iterator(local_)) EXPECT_FALSE(e.path().string().ends_with(".vxpart"));

    // An unknown server name is a failure of the operation, exit code 1, and not a usage error,
    // which gives 2.
    auto bad = ctl("put nowhere " + shellQuote(local_ + "/" + name) + " /tmp/x");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("server not found"), std::string::npos) << bad.err;
}

TEST_F(FilesCliE2E, NamesAreTakenExactly) {
    // Two files whose names differ only in a trailing space. If a path were trimmed on the way,
    // the get below would bring back "plain" instead of "spaced".
    std::ofstream(remote_ + "/notes") << "plain";
    std::ofstream(remote_ + "/notes ") << "spaced";
    auto find = ctl("find box " + shellQuote(remote_) + " notes");
    EXPECT_EQ(find.exitCode, 0) << find.err;
    // Printed as found: in the server's order.
    EXPECT_EQ(sortedLines(find.out), sortedLines(remote_ + "/notes\n" + remote_ + "/notes \n"));
    auto get = ctl("get box " + shellQuote(remote_ + "/notes ") + " " + shellQuote(local_ + "/got"));
    EXPECT_EQ(get.exitCode, 0) << get.err;
    EXPECT_EQ(readLocal(local_ + "/got"), "spaced");

    // A backslash is an ordinary character in a Unix file name. Taken as a separator, this would
    // end up as "b.txt" on the server.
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
    // Folders are listed with a slash after the name, and the space before it shows that the name
    // is a separate last column.
    EXPECT_NE(ls.out.find(" conf.d/\n"), std::string::npos) << ls.out;
    EXPECT_LT(ls.out.find("conf.d/"), ls.out.find("nginx.conf")) << ls.out;

    auto json = ctl("ls box " + shellQuote(remote_) + " --json");
    EXPECT_EQ(json.exitCode, 0) << json.err;
    // Looking for the text at position 0 only makes this a test of how the output begins, so the
    // fields after isDir are left open.
    EXPECT_EQ(json.out.rfind("[{\"name\":\"conf.d\",\"path\":\"" + remote_ + "/conf.d\",\"isDir\":true,", 0), 0u)
        << json.out;

    // The search ignores case and matches part of a name: CONF finds both conf.d and nginx.conf.
    // It looks at the name alone, since conf.d/site is not reported although its path contains
    // "conf".
    auto find = ctl("find box " + shellQuote(remote_) + " CONF");
    EXPECT_EQ(find.exitCode, 0) << find.err;
    EXPECT_EQ(sortedLines(find.out), sortedLines(remote_ + "/conf.d/\n" + remote_ + "/nginx.conf\n"));

    auto missing = ctl("ls box " + shellQuote(remote_ + "/nope"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("vexarinctl ls: read " + remote_ + "/nope on "), std::string::npos) << missing.err;
}

TEST_F(FilesCliE2E, MkdirMvRmChmodWithOptionsAnywhere) {
    // One name with a single quote, double quotes, spaces and two-byte characters, used through
    // create, rename, change of mode and delete.
    const std::string name = "it's a \"folder\" \xc3\xa9t\xc3\xa9";
    const std::string folder = remote_ + "/" + name;
    auto made = ctl("mkdir box " + shellQuote(folder));
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_TRUE(fs::is_directory(folder));
    std::ofstream(folder + "/inside") << "x";
    // The file was written by the test process, and only its owner or root may change a file's
    // mode, so the login user must own it before the recursive chmod below.
    ASSERT_TRUE(test::runLocal("chown " + shellQuote(test::testUser().name) + " " + shellQuote(folder + "/inside")));

    auto moved = ctl("mv box " + shellQuote(folder) + " " + shellQuote(folder + " 2"));
    EXPECT_EQ(moved.exitCode, 0) << moved.err;
    EXPECT_TRUE(fs::exists(folder + " 2/inside"));

    // Options before, between and after the other arguments.
    struct ModeCase {
        std::string line;
        uint32_t want;
    };
    // Each mode differs from the one before, so a command that quietly did nothing would leave the
    // old mode and fail its check. 700 and 0750 also show that three and four digits are both
    // accepted.
    for (const auto& c : std::vector<ModeCase>{{"chmod -R box 700 " + shellQuote(folder + " 2"), 0700},
                                               {"chmod box 0750 " + shellQuote(folder + " 2") + " --recursive", 0750},
                                               {"chmod box -R 755 " + shellQuote(folder + " 2"), 0755}}) {
        auto ch = ctl(c.line);
        EXPECT_EQ(ch.exitCode, 0) << c.line << ": " << ch.err;
        struct stat st {};
        // The file inside is checked and not the folder named on the command line, which proves
        // that the change went down the tree.
        ASSERT_EQ(::stat((folder + " 2/inside").c_str(), &st), 0);
        // The mask drops the file type bits, which st_mode holds along with the permissions.
        EXPECT_EQ(st.st_mode & 07777, c.want) << c.line;
    }

    auto removed = ctl("rm box " + shellQuote(folder + " 2") + " -r");
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_FALSE(fs::exists(folder + " 2"));
    // The -- ends the options and must not be counted as an argument itself. In the rm line -r
    // stands before it and still counts as an option, while the path after it is taken as it is.
    auto dash = ctl("mkdir box -- " + shellQuote(remote_ + "/-r"));
    EXPECT_EQ(dash.exitCode, 0) << dash.err;
    dash = ctl("rm -r box -- " + shellQuote(remote_ + "/-r"));
    EXPECT_EQ(dash.exitCode, 0) << dash.err;
    EXPECT_FALSE(fs::exists(remote_ + "/-r"));
    EXPECT_EQ(made.out + moved.out + removed.out, "");
}

TEST_F(FilesCliE2E, OperationsFailWithThePagesTexts) {
    fs::create_directories(remote_ + "/full");
    std::ofstream(remote_ + "/full/item") << "x";
    std::ofstream(remote_ + "/file") << "x";
    ASSERT_TRUE(test::runLocal("chown -R " + shellQuote(test::testUser().name) + " " + shellQuote(remote_)));
    // Made after the chown -R, so it still belongs to the user running the tests. The login user
    // is refused inside it and may not change its mode, which the permission cases rely on.
    fs::create_directories(remote_ + "/root-only");
    const std::string on = " on " + server_->userServer(0).userLabel() + ": ";
    struct Case {
        std::string args;
        int exitCode;
        std::string err;
    };
    // Exit code 1 means the operation was refused or failed, 2 that the command line was wrong and
    // the usage was printed. The mv case shows that a rename onto an existing folder is refused
    // and does not move the file into it. Mode "8" fails because 8 is not an octal digit.
    const std::vector<Case> cases = {
        {"mkdir box " + shellQuote(remote_ + "/file"), 1,
         "vexarinctl mkdir: create folder " + remote_ + "/file" + on + "already exists\n"},
        {"mkdir box " + shellQuote(remote_ + "/root-only/x"), 1,
         "vexarinctl mkdir: create folder " + remote_ + "/root-only/x" + on + "permission denied\n"},
        {"mv box " + shellQuote(remote_ + "/file") + " " + shellQuote(remote_ + "/full"), 1,
         "vexarinctl mv: rename " + remote_ + "/file to " + remote_ + "/full" + on + "already exists\n"},
        {"rm box " + shellQuote(remote_ + "/full"), 1,
         "vexarinctl rm: delete " + remote_ + "/full" + on +
             "folder is not empty (use rm -r to delete it with everything in it)\n"},
        {"rm -r box " + shellQuote(remote_ + "/missing"), 1,
         "vexarinctl rm: delete " + remote_ + "/missing" + on + "file does not exist\n"},
        {"chmod box 8 " + shellQuote(remote_ + "/file"), 1,
         "vexarinctl chmod: invalid mode \"8\": give three or four octal digits such as 755\n"},
        {"chmod box 600 " + shellQuote(remote_ + "/root-only"), 1,
         "vexarinctl chmod: change permissions of " + remote_ + "/root-only" + on + "permission denied\n"},
        {"rm -x box " + shellQuote(remote_ + "/file"), 2, "usage: vexarinctl rm [-r] SERVER PATH\n"},
        {"mkdir -r box " + shellQuote(remote_ + "/x"), 2, "usage: vexarinctl mkdir SERVER PATH\n"},
        {"mv box " + shellQuote(remote_ + "/file"), 2, "usage: vexarinctl mv SERVER FROM TO\n"},
    };
    for (const auto& c : cases) {
        auto r = ctl(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
    // The cases share one set of files, so these checks show that none of the refused commands
    // deleted, moved or created anything.
    EXPECT_TRUE(fs::exists(remote_ + "/full/item"));
    EXPECT_TRUE(fs::is_regular_file(remote_ + "/file"));
    EXPECT_FALSE(fs::exists(remote_ + "/root-only/x"));
}

namespace {

// Every file and folder below `root`: relative path -> contents or "<dir>".
std::map<std::string, std::string> tree(const std::string& root) {
    // Links are followed when an entry is examined but not when walking: a link to a file shows
    // that file's contents, and a link to a folder shows "<dir>" with nothing listed below it.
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
    // Both links are relative and point inside the folder, so they resolve without leaving the
    // tree that is copied.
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
    // The order matters: the second put creates "my folder" on the server, and the third one then
    // finds it there and lands inside it.
    for (const auto& c : puts) {
        SCOPED_TRACE(c.what);
        auto put = ctl("put " + c.args);
        EXPECT_EQ(put.exitCode, 0) << put.err;
        // The six files and the followed link make 7 done; the link to a folder is the 1 skipped.
        // Folders, the empty one included, are not counted.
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
        // The remote folder now holds its own 7 files and the 7 of the nested copy. The upload
        // turned the link into a plain file, so nothing is left to skip.
        EXPECT_EQ(get.out, "14 done, 0 failed, 0 skipped\n");
        EXPECT_EQ(tree(c.copy), tree(remote_ + "/my folder"));
    }

    // Resumed, the same command finds the copy it made (not a new one
    // inside it) and leaves alone what is there already.
    const std::string inner = remote_ + "/my folder/my folder";
    // This first run creates local_/inner. Without --resume, a second run would find an existing
    // folder and put a new copy inside it.
    auto first = ctl("get -r box " + shellQuote(inner) + " " + shellQuote(local_ + "/inner"));
    EXPECT_EQ(first.out, "7 done, 0 failed, 0 skipped\n") << first.err;
    fs::remove(local_ + "/inner/plain.txt");
    auto again = ctl("get -r --resume box " + shellQuote(inner) + " " + shellQuote(local_ + "/inner"));
    EXPECT_EQ(again.exitCode, 0) << again.err;
    // Only the deleted plain.txt is fetched again; the 6 files still in place count as skipped.
    EXPECT_EQ(again.out, "1 done, 0 failed, 6 skipped\n");
    EXPECT_EQ(tree(local_ + "/inner"), tree(inner));

    auto noFlag = ctl("put box " + shellQuote(src) + " " + shellQuote(remote_ + "/x"));
    // A folder without -r is a wrong command line, hence 2. The next case is well formed but meets
    // a file where a folder must be, hence 1.
    EXPECT_EQ(noFlag.exitCode, 2);
    EXPECT_NE(noFlag.err.find("is a folder (use -r)"), std::string::npos) << noFlag.err;
    writeFile(remote_ + "/a file", "x");
    auto notFolder = ctl("put -r box " + shellQuote(src) + " " + shellQuote(remote_ + "/a file"));
    EXPECT_EQ(notFolder.exitCode, 1);
    EXPECT_EQ(notFolder.err, "vexarinctl put: " + remote_ + "/a file is not a folder\n");
}

}  // namespace vx
