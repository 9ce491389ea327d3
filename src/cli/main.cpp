// vexarinctl: the headless companion of the desktop app. It uses the same
// core libraries and the same data folder, so a fleet can be scripted.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_passphrase.h"
#include "cli/commands.h"

namespace {

// A row of the dispatch table. main() compares name with the first command-line word and hands run
// the words after it, so run does not see the subcommand's own name. What run returns becomes the
// exit status of the process.
struct Command {
    const char* name;
    const char* summary;
    // Null marks a row that is listed but not dispatched, such as help, which main() answers
    // before it searches the table.
    int (*run)(const std::vector<std::string>& args);
};

// One row per subcommand; each subsystem adds its rows here.
const Command kCommands[] = {
    {"help", "show this help", nullptr},
    {"termdump", "feed stdin to a terminal (--rows R --cols C [--format text|json]) and print its screen",
     vx::cli::termdumpCommand},
    {"setup-key", "set up key login for SERVER (id, user@host, name or host) and store the key flag",
     vx::cli::setupKeyCommand},
    {"status", "check every stored server once: reachable, ping, address, host name [--json]", vx::cli::statusCommand},
    {"firewall", "open ports, connections and KB/s of servers (SERVER... [--json] [--add|--remove PORT[/PROTO]])",
     vx::cli::firewallCommand},
    {"users", "user accounts of a server (SERVER [--json])", vx::cli::usersCommand},
    {"sysinfo", "host, OS, CPU, memory and disks of a server (SERVER [--json])", vx::cli::sysinfoCommand},
    {"logs", "log files of a server, or the tail of one (SERVER [FILE] [--follow])", vx::cli::logsCommand},
    {"services", "systemd services of a server (SERVER [--json])", vx::cli::servicesCommand},
    {"service", "start, stop, restart, enable or disable a service (SERVER NAME ACTION)", vx::cli::serviceCommand},
    {"cron", "cron sources and jobs of a server (SERVER [--json])", vx::cli::cronCommand},
    {"ps", "the 120 busiest processes of a server (SERVER [--sort COL] [--json])", vx::cli::psCommand},
    {"kill", "kill -9 a process with root rights (SERVER PID)", vx::cli::killCommand},
    {"run", "run a command on SERVER (SERVER -- CMD...), or on many (--tag T|--all|S1,S2... [--parallel N] "
            "[--timeout S] [--elevated] [--json|--stream] -- CMD...)",
     vx::cli::runCommand},
    {"script", "run standard input as a script on SERVER ([--elevated] [--stream])", vx::cli::scriptCommand},
    {"check", "check the SSH connection to SERVER and print the ping time", vx::cli::checkCommand},
    {"ls", "list a remote folder, folders first (SERVER PATH [--json])", vx::cli::lsCommand},
    {"put", "upload a file (SERVER LOCAL_FILE REMOTE_PATH; a folder keeps the file's name)", vx::cli::putCommand},
    {"get", "download a file (SERVER REMOTE_PATH LOCAL_FILE; a folder keeps the file's name)", vx::cli::getCommand},
    {"find", "remote names below FOLDER that contain TEXT (SERVER FOLDER TEXT)", vx::cli::findCommand},
    {"mkdir", "make a remote folder (SERVER PATH)", vx::cli::mkdirCommand},
    {"mv", "rename or move a remote file or folder, never over another (SERVER FROM TO)", vx::cli::mvCommand},
    {"rm", "delete a remote file, or a folder with -r (SERVER PATH [-r])", vx::cli::rmCommand},
    {"chmod", "set permissions in octal, -R for a whole folder (SERVER MODE PATH [-R])", vx::cli::chmodCommand},
    {"servers", "list, add, edit and remove stored servers (servers help)", vx::cli::serversCommand},
    {"task", "run a saved task on SERVER, output streamed (SERVER NAME), or on many (NAME --on --tag T|--all|S1,S2...)",
     vx::cli::taskCommand},
    {"apt", "install or remove a package with apt-get, streamed (SERVER install|remove PACKAGE)", vx::cli::aptCommand},
    {"update", "apt-get update, or upgrade -y with --upgrade, streamed (SERVER [--upgrade])", vx::cli::updateCommand},
    {"fleet", "health of many servers at once, a row each as it answers ([--tag TAG | SERVER...] [--json])",
     vx::cli::fleetCommand},
};

// The stream is a parameter because help that was asked for goes to standard output, where it can
// be piped, while the same text after a mistake goes to standard error.
void usage(FILE* out) {
    std::fprintf(out, "usage: vexarinctl COMMAND [ARGS...]\n\ncommands:\n");
    // Rows come out in table order, so a new one shows up in the help with no change here. Names
    // are padded to 12 characters to line up the summaries: "setup-key" has 9 and gets 3 blanks
    // before the separating one.
    for (const auto& c : kCommands) std::fprintf(out, "  %-12s %s\n", c.name, c.summary);
}

}  // namespace

int main(int argc, char** argv) {
    // argc is tested first, since without a command argv[1] is no string that strcmp could read.
    // Help is recognized only as the first word: "ls --help" goes on to lsCommand with "--help" as
    // its argument.
    if (argc < 2 || !std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 1 : 0;
    }
    // Starts past the program name and the subcommand. With argc at 2 both ends are equal and args
    // is empty; "logs web1 --follow" leaves "web1" and "--follow".
    std::vector<std::string> args(argv + 2, argv + argc);
    // Has to come before the dispatch, so that the source is in place when a subcommand starts.
    vx::setPassphraseSource(vx::cli::makeCliPassphraseSource());
    // The name must match exactly and the first matching row wins, so a second row of the same
    // name would not be reached.
    for (const auto& c : kCommands)
        if (c.run && std::string(argv[1]) == c.name) return c.run(args);
    std::fprintf(stderr, "vexarinctl: unknown command %s\n", argv[1]);
    usage(stderr);
    return 1;
}
