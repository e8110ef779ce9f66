// What one misbehaving front-end costs everyone else: the real korvane in service mode on the
// sim network, asked for its state ("korvanectl state") while one allowed peer
//   - floods it with small commands and never reads (N commands in one go),
//   - raises boxes it never answers (B "Применить" with an empty gateway), then goes away,
// beside the same request on a quiet program in the same run. Medians and maxima are printed
// with the maximum's ratio to the quiet median; a request unanswered for 20 s counts as 20 s and
// ends its series.
//
//   peer_isolation_bench [--program FOLDER] [--commands N] [--boxes B] [--rounds R]
//   (default: the build's program folder, 10000 commands, 200 boxes, 3 rounds)
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/control_socket.h"
#include "remote/protocol.h"

namespace {

using namespace korvane;
using Clock = std::chrono::steady_clock;

// A state request not answered within this counts as unanswered (and as this long).
constexpr std::chrono::seconds kAnswerLimit{20};

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Folder {
    std::filesystem::path root;
    explicit Folder(const std::filesystem::path& programFolder) {
        char pattern[] = "/tmp/korvane-peer-bench-XXXXXX";
        root = mkdtemp(pattern);
        for (const char* sub : {"program/Lists", "registry", "runtime"})
            std::filesystem::create_directories(root / sub);
        std::filesystem::copy_file(programFolder / "korvane", root / "program/korvane");
        std::ofstream(root / "program/Lists/tarvel-list.lst") << "10.50.0.0/16\r\n";
        // Installed as the service of the user the bench runs as.
        std::filesystem::create_directories(root / "systemd");
        const passwd* user = getpwuid(geteuid());
        std::ofstream(root / "systemd/Korvane.service")
            << "[Service]\nExecStart=" << (root / "program/korvane").string()
            << "\nUser=" << (user ? user->pw_name : "root") << "\n";
        std::ofstream(root / "network.txt")
            << "adapter 2 eth0 10.20.30.41 255.255.255.0 gateway 10.20.30.1 description E\n"
               "adapter 3 wlan0 192.168.7.23 255.255.255.0 gateway 192.168.7.1 description S\n"
               "route 0.0.0.0 0.0.0.0 10.20.30.1 2 metric 1\n";
        std::ofstream(root / "registry/HKEY_LOCAL_MACHINE.reg")
            << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Korvane]\n\"Version\"=\"1.2b\"\n"
               "\"GatewayAddress\"=\"10.20.30.1\"\n\"Tarvel_Adapter\"=\"eth0\"\n"
               "\"Loopback_Adapter\"=\"wlan0\"\n\"BlockByLoopback\"=dword:00000000\n"
               "\"ListAutoRefresh\"=dword:00000000\n";
    }
    ~Folder() { std::filesystem::remove_all(root); }
    std::filesystem::path Socket() const { return root / "runtime/control"; }
};

// The program as systemd starts it (an invocation id, no display).
class Service {
  public:
    explicit Service(const Folder& folder) : socket_(folder.Socket()) {
        pid_ = fork();
        if (pid_ == 0) {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("NOTIFY_SOCKET");
            setenv("INVOCATION_ID", "0123456789abcdef0123456789abcdef", 1);
            setenv("KORVANE_BACKEND", "sim", 1);
            setenv("KORVANE_SIM_NETWORK", (folder.root / "network.txt").c_str(), 1);
            setenv("KORVANE_REGISTRY_DIR", (folder.root / "registry").c_str(), 1);
            setenv("KORVANE_RUNTIME_DIR", (folder.root / "runtime").c_str(), 1);
            setenv("KORVANE_SYSTEMD_DIR", (folder.root / "systemd").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (folder.root / "config").c_str(), 1);
            const std::string log = (folder.root / "korvane.log").string();
            if (!freopen("/dev/null", "w", stdout) || !freopen(log.c_str(), "a", stderr))
                _exit(126);
            const std::string program = (folder.root / "program/korvane").string();
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            if (State()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::fprintf(stderr, "korvane did not answer; see %s/korvane.log\n", folder.root.c_str());
        std::exit(1);
    }
    ~Service() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // Milliseconds one state request takes; nothing when it was not answered within the limit.
    std::optional<double> State() const {
        const auto start = Clock::now();
        std::string answer;
        try {
            answer = platform::SendControlRequest(socket_, "27991", kAnswerLimit);
        } catch (const platform::ControlSocketError&) {
            return std::nullopt;
        }
        if (answer.rfind("27992 ", 0) != 0) {
            std::fprintf(stderr, "unexpected answer \"%s\"\n", answer.c_str());
            std::exit(1);
        }
        return Milliseconds(Clock::now() - start);
    }
    // A front-end connection that has said hello and reads nothing.
    int Peer() const {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::perror("front-end connection");
            std::exit(1);
        }
        return fd;
    }

  private:
    std::filesystem::path socket_;
    pid_t pid_ = -1;
};

std::string Frames(const std::string& command, const remote::Json& controls, int count) {
    std::string bytes = remote::EncodeFrame(
        {{"type", "hello"}, {"version", remote::kProtocolVersion}, {"trayAvailable", true}});
    for (int i = 1; i <= count; ++i) {
        remote::Json message = {{"type", "command"}, {"id", i}, {"command", command}};
        if (!controls.empty()) message["controls"] = controls;
        bytes += remote::EncodeFrame(message);
    }
    return bytes;
}

// Writes everything (as far as the program takes it) on a thread of its own; never reads.
class Misbehaving {
  public:
    Misbehaving(const Service& service, std::string bytes) : fd_(service.Peer()) {
        writer_ = std::thread([this, bytes = std::move(bytes)] {
            std::size_t sent = 0;
            while (sent < bytes.size()) {
                const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;  // dropped
                sent += static_cast<std::size_t>(n);
            }
        });
    }
    ~Misbehaving() {
        shutdown(fd_, SHUT_RDWR);
        writer_.join();
        close(fd_);
    }
    void GoAway() { shutdown(fd_, SHUT_RDWR); }

  private:
    int fd_;
    std::thread writer_;
};

struct Series {
    std::vector<double> values;
    int unanswered = 0;
    double Median() const {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double Max() const {
        return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    }
};

// State requests back to back for `span`, at least `least` of them; the first unanswered one
// ends the series.
void Sample(const Service& service, Series& into, std::chrono::milliseconds span, int least = 5) {
    const auto end = Clock::now() + span;
    for (int i = 0; i < least || Clock::now() < end; ++i) {
        const std::optional<double> took = service.State();
        into.values.push_back(took.value_or(Milliseconds(kAnswerLimit)));
        if (took) continue;
        ++into.unanswered;
        return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path programFolder = KORVANE_PROGRAM_DIR;
    int commands = 10000;
    int boxes = 200;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--program")) programFolder = argv[i + 1];
        if (!std::strcmp(argv[i], "--commands")) commands = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--boxes")) boxes = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::map<std::string, Series> figures;
    for (int round = 0; round < rounds; ++round) {
        Folder folder(programFolder);
        {
            Service service(folder);
            Sample(service, figures["quiet"], std::chrono::milliseconds(300));
            {
                Misbehaving flood(service, Frames("None", remote::Json::object(), commands));
                Sample(service, figures["beside a flood"], std::chrono::milliseconds(3000));
            }
            {
                Misbehaving asker(service,
                                  Frames("ButtonApplyClick", {{"editGateway", ""}}, boxes));
                Sample(service, figures["beside unanswered boxes"],
                       std::chrono::milliseconds(2000));
                asker.GoAway();
                Sample(service, figures["after the boxes' peer left"],
                       std::chrono::milliseconds(1000));
            }
        }
    }
    const double quiet = figures["quiet"].Median();
    std::printf(
        "korvanectl state; one peer floods %d commands or raises %d boxes; %d rounds (%s)\n",
        commands, boxes, rounds, programFolder.c_str());
    std::printf("%-28s %12s %12s %10s %10s %11s\n", "", "median ms", "max ms", "max/quiet",
                "samples", "unanswered");
    for (const char* name :
         {"quiet", "beside a flood", "beside unanswered boxes", "after the boxes' peer left"}) {
        const Series& s = figures[name];
        std::printf("%-28s %12.2f %12.2f %10.1f %10zu %11d\n", name, s.Median(), s.Max(),
                    quiet > 0 ? s.Max() / quiet : 0, s.values.size(), s.unanswered);
    }
}
