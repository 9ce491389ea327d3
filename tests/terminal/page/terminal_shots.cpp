// terminal_shots: pictures of full-screen programs (vim, htop, less, tmux,
// line drawing and wide characters) in the shell view against the
// throw-away sshd, for comparing with another terminal by eye.
// usage (as root): xvfb-run -a terminal_shots OUT_DIR
// Writes OUT_DIR/NAME.png per program and OUT_DIR/commands.txt with the
// terminal size and each program's command line, so the same programs can
// be run elsewhere at the same size.
#include <sys/stat.h>

#include <QApplication>
#include <QFontInfo>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/gui_wait.h"
#include "support/ssh_test_server.h"
#include "terminal/page/shell_view.h"
#include "terminal/page/terminal_widget.h"
#include "ui/app_identity.h"
#include "ui/shell_style.h"

namespace {

// One picture's script. The main loop runs command in the shell, types each keysAfterStart entry
// in order, saves the window as name.png and then types quit. Names must differ, or a later
// picture overwrites an earlier one.
struct Shot {
    std::string name;
    std::string command;
    std::vector<std::string> keysAfterStart;  // typed after the program is up, before the picture
    std::string quit;                         // typed after the picture
};

// The condition is never true, so the wait lasts until its timeout of ms milliseconds.
void pause(int ms) { vx::test::waitFor([] { return false; }, ms); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: terminal_shots OUT_DIR\n");
        return 2;
    }
    const std::string out = argv[1];
    std::filesystem::create_directories(out);
    vx::configureApplicationIdentity();
    QApplication app(argc, argv);
    vx::test::TempHome home;
    auto server = vx::test::SshTestServer::start();
    if (!server) {
        std::fprintf(stderr, "terminal_shots: %s\n", server.error().what().c_str());
        return 1;
    }
    // Sample files the test user can read.
    const std::string dir = "/tmp/vx-terminal-shots";
    std::filesystem::create_directories(dir);
    // The mode given by create_directories depends on the umask; 0755 lets the test user enter the
    // directory even if root's umask is strict.
    chmod(dir.c_str(), 0755);
    // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
    // closed before a program opens it.
    std::ofstream(dir + "/sample.c") << "/* 日本語のコメント: wide characters ✓ */\n"
                                        "#include <stdio.h>\n\n"
                                        "static const char *names[] = {\"alpha\", \"beta\", \"gamma\"};\n\n"
                                        "int main(int argc, char **argv) {\n"
                                        "    for (int i = 0; i < 3; ++i)\n"
                                        "        printf(\"%d: %s\\n\", i, names[i]);  // 世界\n"
                                        "    return argc > 1 ? 1 : 0;\n"
                                        "}\n";
    {
        std::ofstream text(dir + "/text.txt");
        for (int i = 1; i <= 200; ++i)
            text << "line " << i << ": the quick brown fox jumps over the lazy dog; café naïve 漢字 "
                 << (i % 7 == 0 ? "tcp/22 ssh" : "udp/53 domain") << "\n";
    }
    // The doubled backslashes leave \033 for the shell's printf to turn into ESC. ESC ( 0 selects
    // the line drawing set, where q is a horizontal bar, and ESC ( B goes back to ASCII; without
    // it later lowercase text would come out as lines.
    std::ofstream(dir + "/draw.sh") << "printf '\\033(0lqqqqwqqqqk\\nx    x    x\\ntqqqqnqqqqu\\nx    x    x\\n"
                                       "mqqqqvqqqqj\\033(B\\n'\n"
                                       "printf '┌────┬────┐\\n│ ab │ 日本 │\\n└────┴────┘\\n'\n"
                                       "printf '\\033[1mbold\\033[0m \\033[4munder\\033[0m \\033[7mreverse\\033[0m "
                                       "\\033[38;5;208m208\\033[0m \\033[38;2;90;160;250mrgb\\033[0m "
                                       "\\033[41;97m red bg \\033[0m\\n'\n";

    const std::vector<Shot> shots = {
        {"vim", "vim -N -u NONE -c 'syntax on' -c 'set number cursorline laststatus=2' -c vsplit " + dir + "/sample.c",
         {"5G", "w"}, "\x1b:qa!\r"},
        {"htop", "htop", {}, "q"},
        {"less", "less -N " + dir + "/text.txt", {"/tcp\r"}, "q"},
        {"tmux", "tmux -L vxshots -f /dev/null new-session \\; split-window -h \\; split-window -v", {"ls /\r"},
         "tmux -L vxshots kill-server\r"},
        {"drawing", "clear; sh " + dir + "/draw.sh", {}, ""},
    };

    vx::ShellView view((*server)->userServer(1));
    vx::TerminalWidget* term = view.terminal();
    const QSize cell = term->cellSize();
    // Padding is added on both sides, so exactly 100 columns and 30 rows of cells fit inside.
    term->setFixedSize(100 * cell.width() + 2 * vx::TerminalWidget::kPadX,
                       30 * cell.height() + 2 * vx::TerminalWidget::kPadY);
    view.show();
    view.connectShell();
    view.scheduleTerminalSizeSync();
    if (!vx::test::waitFor([&] { return view.statusText() == "Connected"; }, 30000)) {
        std::fprintf(stderr, "terminal_shots: not connected: %s\n", term->visibleText().c_str());
        return 1;
    }
    view.activateWindow();  // no window manager under Xvfb gives focus by itself
    term->setFocus();
    // Lets the login output and the resize settle before the dimensions are read and the first
    // command is typed.
    pause(2500);
    // Rows come first here, but the file has columns first: 30 rows and 100 columns give "size
    // 100x30".
    const auto [rows, cols] = term->dimensions();
    std::ofstream commands(out + "/commands.txt");
    // QFontInfo gives the family actually in use, which can differ from the one requested.
    commands << "size " << cols << "x" << rows << "\nTERM xterm-256color\nfont " << QFontInfo(vx::outputAreaFont()).family().toStdString() << " "
             << vx::outputAreaFont().pointSizeF()
             << "\n";
    for (const auto& shot : shots) {
        (void)view.runCommand(shot.command);
        pause(2000);
        for (const auto& keys : shot.keysAfterStart) {
            (void)term->sendAndTrack(keys);
            pause(400);
        }
        // With no keys to type, this makes 2800 ms from command to picture.
        pause(800);
        term->grab().save(QString::fromStdString(out + "/" + shot.name + ".png"));
        commands << shot.name << ": " << shot.command << "\n";
        // Must come before the clear below, which would otherwise be typed into the running
        // program.
        if (!shot.quit.empty()) (void)term->sendAndTrack(shot.quit);
        pause(800);
        (void)view.runCommand("clear");
        pause(300);
    }
    view.close();
    // Only the variable's presence counts; even an empty value keeps the samples.
    if (!std::getenv("VX_SHOTS_KEEP_SAMPLES")) std::filesystem::remove_all(dir);  // kept for the xterm side
    std::printf("terminal_shots: %zu pictures in %s\n", shots.size(), out.c_str());
    return 0;
}
