// The real korvane program, started fresh in a private network namespace on the netlink
// backend, switching on a wall of N /24 subnets through its control socket ("korvanectl
// activate"), side by side in the same run with `ip -batch` and a minimal batched-netlink
// installer adding the same routes; the program's re-activation and deactivation follow its
// first activation. Rounds interleave the three; medians and spread are printed with the
// ratios to `ip -batch`. The bare state request of the same program is
// measured too and subtracted: it is the control round trip, not the activation. The same
// program with a list of as many IPv6 /64 prefixes takes its turn too, and its activation is
// compared with the IPv4 list's.
//
// With --memory, each size instead runs once in a fresh program and reports its peak resident
// memory (the kernel's high-water mark, as /usr/bin/time -v reports it) after the first
// activation, after a re-activation, after a list refresh (the "Обновить" button, pressed by
// the bench as a front-end, fetching a list file that drops the first 1% of the subnets and
// adds as many new ones) and at exit.
//
// With --vs OTHER, another build of korvane takes a turn of its own in every round of the same
// run (a baseline for the program's own figures) and the ratios of the medians are printed.
//
//   program_activation_bench [subnets...] [--rounds N] [--memory] [--vs OTHER_KORVANE]
//   (default 10000 100000, 5 rounds)
#include <arpa/inet.h>
#include <net/if.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/control_socket.h"
#include "remote/protocol.h"
#include "support/batch_installer.h"
#include "support/private_netns.h"

namespace {

using namespace korvane;
using Clock = std::chrono::steady_clock;
using bench::Shell;

constexpr char kGateway[] = "10.20.30.1";

std::string Subnet(int i) {
    return std::to_string(21 + i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
           std::to_string(i % 256) + ".0";
}

// 2001:db8:0:1::/64 ...: as many distinct IPv6 prefixes as the IPv4 list has subnets.
std::string Subnet6(int i) {
    char text[64];
    std::snprintf(text, sizeof text, "2001:db8:%x:%x::", i / 65536, i % 65536);
    return text;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::size_t WallRoutes(const char* family = "-4") {
    FILE* pipe = popen(
        ("ip " + std::string(family) + " route show table main proto 222 | wc -l").c_str(), "r");
    std::size_t count = 0;
    if (pipe && std::fscanf(pipe, "%zu", &count) != 1) count = 0;
    if (pipe) pclose(pipe);
    return count;
}

bool HasWallRoute(const std::string& subnet) {
    FILE* pipe =
        popen(("ip -4 route show table main proto 222 " + subnet + "/24 | wc -l").c_str(), "r");
    std::size_t count = 0;
    if (pipe && std::fscanf(pipe, "%zu", &count) != 1) count = 0;
    if (pipe) pclose(pipe);
    return count == 1;
}

void ResetTable() {
    Shell("ip route flush table main proto 222");
    Shell("ip -6 route flush table main proto 222");
    Shell("ip route replace default via 10.20.30.1 dev kx0 metric 2");
}

struct Folder {
    std::filesystem::path root, program, registry, runtime;
    std::filesystem::path ipBatch, refreshedList;
    int subnets;

    // A list of `count` IPv4 subnets, or of as many IPv6 prefixes.
    Folder(int count, bool ipv6,
           const std::filesystem::path& programFile = std::filesystem::path(KORVANE_PROGRAM_DIR) /
                                                      "korvane")
        : subnets(count) {
        char pattern[] = "/tmp/korvane-program-bench-XXXXXX";
        root = mkdtemp(pattern);
        program = root / "program";
        registry = root / "registry";
        runtime = root / "runtime";
        std::filesystem::create_directories(program / "Lists");
        std::filesystem::create_directories(registry);
        std::filesystem::create_directories(runtime);
        std::filesystem::copy_file(programFile, program / "korvane");
        std::ofstream list(program / "Lists" / "tarvel-list.lst", std::ios::binary);
        std::ofstream batch(ipBatch = root / "add.batch");
        for (int i = 0; i < count; ++i) {
            list << (ipv6 ? Subnet6(i) + "/64" : Subnet(i) + "/24") << "\r\n";
            batch << "route add " << Subnet(i) << "/24 via " << kGateway
                  << " dev kx0 proto 222 metric 1\n";
        }
        std::ofstream(program / "Lists" / "untouch-dests.lst");
        std::ofstream refreshed(refreshedList = root / "refreshed.lst", std::ios::binary);
        for (int i = count / 100; i < count + count / 100; ++i) refreshed << Subnet(i) << "/24\r\n";
    }
    ~Folder() { std::filesystem::remove_all(root); }

    // Settings for the namespace's adapters, blocking method 1, persistent copies on, no
    // activation at start, no list download; the persistent-routes key exists and is empty.
    void WriteHive() const {
        std::ofstream hive(registry / "HKEY_LOCAL_MACHINE.reg");
        hive << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Korvane]\n"
                "\"Version\"=\"1.2b\"\n\"GatewayAddress\"=\"10.20.30.1\"\n"
                "\"Tarvel_Adapter\"=\"kx0\"\n\"Loopback_Adapter\"=\"ks0\"\n"
                "\"BlockByLoopback\"=dword:00000001\n\"UseStaticRoutes\"=dword:00000001\n"
                "\"ActivateOnStartup\"=dword:00000000\n\"ListAutoRefresh\"=dword:00000000\n"
                "\"TarvelListURL\"=\"file://"
             << refreshedList.string()
             << "\"\n"
                "\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\"
                "PersistentRoutes]\n";
    }
};

class Program {
  public:
    explicit Program(const Folder& folder) : socket_(folder.runtime / "control") {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("KORVANE_BACKEND", "netlink", 1);
            setenv("KORVANE_REGISTRY_DIR", folder.registry.c_str(), 1);
            setenv("KORVANE_RUNTIME_DIR", folder.runtime.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (folder.root / "config").c_str(), 1);
            setenv("KORVANE_SYSTEMD_DIR", (folder.root / "systemd").c_str(), 1);
            const std::string log = (folder.root / "korvane.log").string();
            if (!freopen(log.c_str(), "a", stdout) || !freopen(log.c_str(), "a", stderr))
                _exit(126);
            const std::string program = (folder.program / "korvane").string();
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            try {
                Request("27991");
                return;
            } catch (const platform::ControlSocketError&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        std::fprintf(stderr, "korvane did not answer; see %s\n",
                     (folder.root / "korvane.log").c_str());
        std::exit(1);
    }
    ~Program() { Stop(); }
    // Ends the program; returns its peak resident memory in KiB.
    long Stop() {
        if (pid_ < 0) return 0;
        kill(pid_, SIGTERM);
        struct rusage usage {};
        wait4(pid_, nullptr, 0, &usage);
        pid_ = -1;
        std::filesystem::remove(socket_);
        return usage.ru_maxrss;
    }
    // The peak resident memory so far, in KiB.
    long PeakKiB() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        return 0;
    }
    std::string Request(const std::string& line) {
        return platform::SendControlRequest(socket_, line, std::chrono::minutes(5));
    }
    // Seconds one request takes to be answered.
    double Timed(const std::string& line, const std::string& expected) {
        const auto start = Clock::now();
        const std::string answer = Request(line);
        const double seconds = Seconds(Clock::now() - start);
        if (answer.rfind(expected, 0) != 0) {
            std::fprintf(stderr, "unexpected answer \"%s\" to %s\n", answer.c_str(), line.c_str());
            std::exit(1);
        }
        return seconds;
    }

    // Runs a settings-window command as a front-end does; returns when the program replied.
    void Command(const std::string& name) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_.c_str());
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::perror("front-end connection");
            std::exit(1);
        }
        auto send = [&](const remote::Json& message) {
            const std::string frame = remote::EncodeFrame(message);
            if (write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) {
                std::perror("front-end write");
                std::exit(1);
            }
        };
        send({{"type", "hello"}, {"version", remote::kProtocolVersion}, {"trayAvailable", true}});
        send({{"type", "command"}, {"id", 1}, {"command", name}, {"windowVisible", false}});
        remote::FrameDecoder decoder(remote::kMaxEventPayload);
        char buffer[65536];
        for (;;) {
            while (std::optional<remote::Json> message = decoder.Next()) {
                const std::string type = (*message)["type"];
                if (type == "refused" || (type == "reply" && message->contains("error"))) {
                    std::fprintf(stderr, "%s refused: %s\n", name.c_str(), message->dump().c_str());
                    std::exit(1);
                }
                if (type == "reply") {
                    close(fd);
                    return;
                }
            }
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0 || decoder.Broken()) {
                std::fprintf(stderr, "the front-end connection ended before the reply\n");
                std::exit(1);
            }
            decoder.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
    }

  private:
    std::filesystem::path socket_;
    pid_t pid_ = -1;
};

struct Figures {
    std::map<std::string, std::vector<double>> runs;
    void Add(const std::string& name, double seconds) { runs[name].push_back(seconds); }
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Check(std::size_t expected, const char* what, const char* family = "-4") {
    const std::size_t found = WallRoutes(family);
    if (found != expected) {
        std::fprintf(stderr, "%s left %zu routes of protocol 222, expected %zu\n", what, found,
                     expected);
        std::exit(1);
    }
}

// The program's first activation of the folder's list, less the control round trip.
double FirstActivation(const Folder& folder) {
    folder.WriteHive();
    Program program(folder);
    std::vector<double> states;
    for (int i = 0; i < 5; ++i) states.push_back(program.Timed("27991", "27992"));
    return program.Timed("27971", "27981") - Median(states);
}

// A fresh program's first activation, re-activation and deactivation, less the round trip.
void SwitchThrice(const Folder& folder, const std::string& name, Figures& figures) {
    ResetTable();
    folder.WriteHive();
    Program program(folder);
    std::vector<double> states;
    for (int i = 0; i < 5; ++i) states.push_back(program.Timed("27991", "27992"));
    const double state = Median(states);
    figures.Add(name + ": control round trip (state)", state);
    figures.Add(name + ": first activation", program.Timed("27971", "27981") - state);
    Check(folder.subnets + 1, "the first activation");
    figures.Add(name + ": re-activation", program.Timed("27971", "27981") - state);
    Check(folder.subnets + 1, "the re-activation");
    figures.Add(name + ": deactivation", program.Timed("27972", "27982") - state);
}

void Measure(int subnets, int rounds, const std::string& baseline) {
    Folder folder(subnets, false);
    Folder folder6(subnets, true);
    std::optional<Folder> baselineFolder;
    if (!baseline.empty()) baselineFolder.emplace(subnets, false, baseline);
    std::vector<bench::RawRoute> raw;
    for (int i = 0; i < subnets; ++i) raw.push_back({inet_addr(Subnet(i).c_str()), 24});
    const std::uint32_t gateway = inet_addr(kGateway);
    const std::uint32_t exchange = if_nametoindex("kx0");

    Figures figures;
    for (int round = 0; round < rounds; ++round) {
        // Rotate which goes first, so that no one always meets a warmer or colder machine.
        for (int turn = 0; turn < 5; ++turn) {
            switch ((turn + round) % 5) {
                case 0:
                    SwitchThrice(folder, "program", figures);
                    break;
                case 1: {
                    ResetTable();
                    const auto start = Clock::now();
                    Shell("ip -batch " + folder.ipBatch.string());
                    figures.Add("ip -batch", Seconds(Clock::now() - start));
                    Check(subnets, "ip -batch");
                    break;
                }
                case 2: {
                    ResetTable();
                    const auto start = Clock::now();
                    bench::InstallRoutesBatched(raw, gateway, exchange);
                    figures.Add("batched netlink (64 per sendmsg)", Seconds(Clock::now() - start));
                    Check(subnets, "the batched installer");
                    break;
                }
                case 3: {
                    ResetTable();
                    figures.Add("program: first activation, IPv6 list", FirstActivation(folder6));
                    Check(subnets + 1, "the IPv6 list's first activation", "-6");
                    break;
                }
                case 4:
                    if (baselineFolder) SwitchThrice(*baselineFolder, "baseline", figures);
                    break;
            }
        }
    }
    ResetTable();

    const double peer = Median(figures.runs["ip -batch"]);
    std::printf("\n%d subnets, %d rounds (seconds; ratio of the medians to ip -batch)\n", subnets,
                rounds);
    std::printf("%-36s %10s %10s %10s %8s\n", "", "median", "min", "max", "ratio");
    for (const auto& [name, values] : figures.runs) {
        std::printf("%-36s %10.4f %10.4f %10.4f %8.3f\n", name.c_str(), Median(values),
                    *std::min_element(values.begin(), values.end()),
                    *std::max_element(values.begin(), values.end()), Median(values) / peer);
    }
    if (baselineFolder) {
        for (const char* step : {"first activation", "re-activation", "deactivation"}) {
            std::printf("program / baseline, %-15s %10.3f\n", step,
                        Median(figures.runs[std::string("program: ") + step]) /
                            Median(figures.runs[std::string("baseline: ") + step]));
        }
    }
    std::printf("%-36s %10.3f\n", "IPv6 list / IPv4 list, first activation",
                Median(figures.runs["program: first activation, IPv6 list"]) /
                    Median(figures.runs["program: first activation"]));
    std::fflush(stdout);
}

void MeasureMemory(int subnets) {
    Folder folder(subnets, false);
    ResetTable();
    folder.WriteHive();
    Program program(folder);
    const long started = program.PeakKiB();
    const double first = program.Timed("27971", "27981");
    Check(subnets + 1, "the first activation");
    const long activated = program.PeakKiB();
    const double again = program.Timed("27971", "27981");
    Check(subnets + 1, "the re-activation");
    const long reactivated = program.PeakKiB();
    const auto refreshStart = Clock::now();
    program.Command("ButtonRefreshClick");
    const double refresh = Seconds(Clock::now() - refreshStart);
    Check(subnets + 1, "the refreshed list");
    if (HasWallRoute(Subnet(0)) || !HasWallRoute(Subnet(subnets))) {
        std::fprintf(stderr, "the refresh did not bring the refreshed list's routes\n");
        std::exit(1);
    }
    const long refreshed = program.PeakKiB();
    const long atExit = program.Stop();
    ResetTable();
    std::printf(
        "\n%d subnets: peak resident memory (MiB) after start %.0f, after the first "
        "activation (%.2f s) %.0f, after a re-activation (%.2f s) %.0f, after a list refresh "
        "(%.2f s) %.0f, at exit %.0f\n",
        subnets, started / 1024.0, first, activated / 1024.0, again, reactivated / 1024.0, refresh,
        refreshed / 1024.0, atExit / 1024.0);
    std::fflush(stdout);
}

constexpr char kUsage[] =
    "usage: program_activation_bench [SUBNETS...] [--rounds N] [--memory] [--vs OTHER_KORVANE]\n"
    "  SUBNETS  wall sizes to measure (default 10000 100000)\n";

// A whole positive number, or nothing.
std::optional<int> Count(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

int UsageError(const std::string& problem) {
    std::fprintf(stderr, "program_activation_bench: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    int rounds = 5;
    bool memory = false;
    std::string baseline;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--memory") {
            memory = true;
        } else if (arg == "--vs" && i + 1 < argc) {
            baseline = argv[++i];
        } else if (arg == "--rounds" && i + 1 < argc) {
            const std::optional<int> count = Count(argv[++i]);
            if (!count) return UsageError("--rounds wants a positive number");
            rounds = *count;
        } else if (const std::optional<int> size = Count(arg)) {
            sizes.push_back(*size);
        } else {
            return UsageError("unknown argument \"" + arg + "\"");
        }
    }
    if (sizes.empty()) sizes = {10000, 100000};
    // Never this machine's routing table: a namespace of our own first, or nothing at all.
    bench::EnterPrivateNetworkNamespaceOrExit();
    Shell("ip link set lo up");
    Shell("ip link add kx0 type veth peer name kx0p && ip link add ks0 type veth peer name ks0p");
    Shell("ip addr add 10.20.30.40/24 dev kx0 && ip addr add 192.168.5.10/24 dev ks0");
    Shell("ip link set kx0 up && ip link set kx0p up && ip link set ks0 up && ip link set ks0p up");
    // The exchange's IPv6 router, as router advertisements would announce it.
    Shell("ip -6 route add default via fe80::1 dev kx0 metric 1024");
    for (int size : sizes) memory ? MeasureMemory(size) : Measure(size, rounds, baseline);
    return 0;
}
