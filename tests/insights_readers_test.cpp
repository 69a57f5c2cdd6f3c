// The insights readers on what real machines print (recorded outputs), and
// on the odd lines those outputs can hold.
#include <gtest/gtest.h>

#include "core/json_io.h"
#include "insights/connections.h"
#include "insights/metrics.h"
#include "insights/os_detection.h"
#include "insights/services.h"
#include "insights/system_info.h"
#include "insights/text_fields.h"
#include "insights_machines.h"

namespace orvane::insights {

// gtest finds PrintTo by argument-dependent lookup in OsType's own namespace, which ignores the
// unnamed namespace below, so it sits outside it; a failing EXPECT_EQ on OsType then prints the
// JSON form, such as {"type":"Other","value":"alpine"}, instead of raw bytes.
void PrintTo(const OsType& os, std::ostream* out) {
  *out << os_type_json(os).dump();
}

namespace {

using test::load_machine;
using test::RecordedMachine;
using Kind = OsType::Kind;

// A machine that answers only the given commands.
RecordedMachine machine_of(std::map<std::string, std::string> outputs) {
  // Each given text becomes a successful output with exit status 0; any command not in the map
  // reaches the runner's not-recorded failure, which is how these tests make a command fail to
  // run.
  RecordedMachine m;
  for (auto& [command, text] : outputs) m.outputs[command] = {text, 0};
  return m;
}

// Each recorded machine is expected to be identified from os-release alone, so the lsb-release and
// uname fallbacks are never asked once os-release yields a kind; Alpine has no family of its own
// and comes back as Other carrying its NAME.
TEST(InsightsOsDetection, RecordedMachines) {
  struct Case {
    const char* machine;
    OsType os;
  };
  for (const auto& c : std::vector<Case>{
           {"debian12", {Kind::Debian, ""}},
           {"ubuntu2204", {Kind::Ubuntu, ""}},
           {"alpine319", {Kind::Other, "Alpine Linux"}},
           {"rhel9", {Kind::RedHat, ""}},
           {"devuan5", {Kind::Debian, ""}},  // ID_LIKE=debian
       }) {
    auto m = load_machine(c.machine);
    EXPECT_EQ(detect_os(m.runner()), c.os) << c.machine;
    // Exactly one command asked also pins the exact command text, so changing that text in
    // detect_os means changing the recorded outputs too.
    EXPECT_EQ(m.asked, std::vector<std::string>{"cat /etc/os-release 2>/dev/null"}) << c.machine;
  }
}

// The cases pin how os-release is read: an ID_LIKE naming a known family wins over an unknown ID
// (rocky and mint), and a known ID is used directly (fedora, arch). For Other, the first NAME or
// ID line that has a value is kept (NAME for openSUSE, ID for nixos), with empty values skipped
// and the value cut at a further '=' (gentoo=x gives gentoo). With neither NAME nor ID the result
// is Unsupported.
TEST(InsightsOsDetection, OsReleaseOfOtherSystems) {
  struct Case {
    const char* name;
    const char* text;
    OsType os;
  };
  for (const auto& c : std::vector<Case>{
           // Derived systems name the family they come from.
           {"rocky",
            "NAME=\"Rocky Linux\"\nID=\"rocky\"\nID_LIKE=\"rhel centos fedora\"\n",
            {Kind::CentOS, ""}},
           {"centos7",
            "NAME=\"CentOS Linux\"\nID=\"centos\"\nID_LIKE=\"rhel fedora\"\n",
            {Kind::CentOS, ""}},
           {"fedora",
            "NAME=\"Fedora Linux\"\nID=fedora\nREDHAT_BUGZILLA_PRODUCT=\"Fedora\"\n",
            {Kind::Fedora, ""}},
           {"arch", "NAME=\"Arch Linux\"\nID=arch\nBUILD_ID=rolling\n", {Kind::Arch, ""}},
           {"mint",
            "NAME=\"Linux Mint\"\nID=linuxmint\nID_LIKE=\"ubuntu debian\"\n",
            {Kind::Ubuntu, ""}},
           {"opensuse",
            "NAME=\"openSUSE Tumbleweed\"\nID=\"opensuse-tumbleweed\"\n",
            {Kind::Other, "openSUSE Tumbleweed"}},
           {"id first", "VERSION_ID=1\nID=\"nixos\"\nNAME=NixOS\n", {Kind::Other, "nixos"}},
           {"empty values skipped", "NAME=\nID=\"\"\nNAME=gentoo=x\n", {Kind::Other, "gentoo"}},
           {"nothing usable", "VERSION_ID=1\nPRETTY_NAME=\"x\"\n", {Kind::Unsupported, ""}},
       }) {
    // Only os-release answers here, so each result comes from its text and no fallback supplies a
    // kind.
    auto m = machine_of({{"cat /etc/os-release 2>/dev/null", c.text}});
    EXPECT_EQ(detect_os(m.runner()), c.os) << c.name;
  }
}

// The fallback order is os-release, then lsb-release, then uname -a. Whitespace-only os-release
// output counts as nothing. Any lsb-release output stops the chain, even one without DISTRIB_ID
// ("lsb without id" asks 2 and is Unsupported). uname gives Other "Linux" only when the system is
// Linux, and all three commands are tried when none runs.
TEST(InsightsOsDetection, FallsBackToLsbReleaseThenUname) {
  const std::string os_release = "cat /etc/os-release 2>/dev/null";
  const std::string lsb = "cat /etc/lsb-release 2>/dev/null";
  struct Case {
    const char* name;
    std::map<std::string, std::string> outputs;
    OsType os;
    // The number of commands run, which shows where the fallback chain stopped.
    std::size_t asked;
  };
  for (const auto& c : std::vector<Case>{
           {"lsb ubuntu",
            {{os_release, "  \n"}, {lsb, "DISTRIB_ID=Ubuntu\n"}},
            {Kind::Ubuntu, ""},
            2},
           {"lsb other",
            {{lsb, "DISTRIB_ID=LinuxMint\nDISTRIB_DESCRIPTION=\"Linux Mint 21.3\"\n"}},
            {Kind::Other, "LinuxMint"},
            2},
           {"lsb without id", {{lsb, "DISTRIB_RELEASE=7\n"}}, {Kind::Unsupported, ""}, 2},
           {"uname",
            {{"uname -a", "Linux box 6.1.0 #1 SMP x86_64 GNU/Linux\n"}},
            {Kind::Other, "Linux"},
            3},
           {"uname not linux",
            {{"uname -a", "FreeBSD box 14.0-RELEASE\n"}},
            {Kind::Unsupported, ""},
            3},
           {"nothing runs", {}, {Kind::Unsupported, ""}, 3},
       }) {
    auto m = machine_of(c.outputs);
    EXPECT_EQ(detect_os(m.runner()), c.os) << c.name;
    EXPECT_EQ(m.asked.size(), c.asked) << c.name;
  }
}

// Only Other carries a "value" key; every other kind, Unsupported included, is serialised as its
// type alone.
TEST(InsightsOsDetection, JsonForm) {
  EXPECT_EQ(os_type_json({Kind::Other, "alpine"}).dump(), R"({"type":"Other","value":"alpine"})");
  EXPECT_EQ(os_type_json({Kind::Unsupported, ""}).dump(), R"({"type":"Unsupported"})");
  EXPECT_EQ(os_type_json({Kind::CentOS, ""}).dump(), R"({"type":"CentOS"})");
}

// Each recorded machine is read in a single pass of 15 commands. Where a command ran but printed
// nothing (lscpu, uptime and who on Alpine), the field is an empty string, unlike the "N/A" a
// command that could not run leaves. Interfaces come one entry per IPv4 address, so an interface
// with two addresses appears twice.
TEST(InsightsSystemInfo, RecordedMachines) {
  struct Case {
    const char* machine;
    const char* os_version;
    const char* cpu_model;
    std::uint32_t cpu_count;
    const char* memory;
    const char* swap;
    const char* hostname;
    const char* uptime;
    const char* boot_time;
    const char* user;
    const char* group;
    // Expected interfaces in the order the ip listing prints them: name, bare address, then the
    // address with its prefix length.
    std::vector<NetworkInterface> interfaces;
  };
  for (const auto& c : std::vector<Case>{
           {"debian12",
            "Debian GNU/Linux 12 (bookworm)",
            "Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz",
            4,
            "7.77 GB",
            "0.95 GB",
            "web-01",
            "2024-03-02 08:14:51",
            "2024-03-02 08:14",
            "deploy",
            "deploy",
            {{"lo", "127.0.0.1", "127.0.0.1/8"},
             {"ens18", "192.168.10.21", "192.168.10.21/24"},
             {"ens18", "192.168.10.22", "192.168.10.22/24"},
             {"docker0", "172.17.0.1", "172.17.0.1/16"}}},
           {"ubuntu2204",
            "Ubuntu 22.04.4 LTS",
            "AMD EPYC 7B13",
            2,
            "3.00 GB",
            "0.00 GB",
            "ubuntu-s-2vcpu",
            "2024-03-18 11:02:07",
            "2024-03-18 11:02",
            "root",
            "root",
            {{"lo", "127.0.0.1", "127.0.0.1/8"},
             {"eth0", "164.90.141.7", "164.90.141.7/20"},
             {"eth0", "10.19.0.5", "10.19.0.5/16"},
             {"eth1", "10.114.0.2", "10.114.0.2/20"}}},
           // BusyBox: no lscpu, and uptime and who take no such options; the
           // runs succeed with nothing printed.
           {"alpine319",
            "Alpine Linux v3.19",
            "",
            2,
            "1.94 GB",
            "1.00 GB",
            "alpine",
            "",
            "",
            "admin",
            "wheel",
            {{"lo", "127.0.0.1", "127.0.0.1/8"}, {"eth0", "10.0.2.15", "10.0.2.15/24"}}},
           {"rhel9",
            "Red Hat Enterprise Linux 9.3 (Plow)",
            "Intel(R) Xeon(R) Platinum 8375C CPU @ 2.90GHz",
            8,
            "30.89 GB",
            "4.00 GB",
            "db1.example.internal",
            "2024-02-11 03:40:12",
            "2024-02-11 03:40",
            "ec2-user",
            "ec2-user",
            {{"lo", "127.0.0.1", "127.0.0.1/8"}, {"enp0s3", "172.31.20.14", "172.31.20.14/20"}}},
           {"devuan5",
            "Devuan GNU/Linux 5 (daedalus)",
            "ARM Cortex-A72",
            4,
            "3.70 GB",
            "0.10 GB",
            "pi-gateway",
            "2024-01-05 19:55:40",
            "2024-01-05 19:55",
            "pi",
            "pi",
            {{"lo", "127.0.0.1", "127.0.0.1/8"}, {"wlan0", "192.168.1.40", "192.168.1.40/24"}}},
       }) {
    auto m = load_machine(c.machine);
    auto info = read_system_info(m.runner());
    EXPECT_EQ(info.os_version, c.os_version) << c.machine;
    EXPECT_EQ(info.cpu_model, c.cpu_model) << c.machine;
    EXPECT_EQ(info.cpu_count, c.cpu_count) << c.machine;
    EXPECT_EQ(info.total_memory, c.memory) << c.machine;
    EXPECT_EQ(info.total_swap, c.swap) << c.machine;
    EXPECT_EQ(info.kernel_name, "Linux") << c.machine;
    EXPECT_EQ(info.hostname, c.hostname) << c.machine;
    EXPECT_EQ(info.uptime, c.uptime) << c.machine;
    EXPECT_EQ(info.boot_time, c.boot_time) << c.machine;
    EXPECT_EQ(info.logged_in_user, c.user) << c.machine;
    EXPECT_EQ(info.user_group, c.group) << c.machine;
    // Comparing whole vectors also pins the order of interfaces and the repeated names.
    EXPECT_EQ(info.network_interfaces, c.interfaces) << c.machine;
    // The fallback of uptime runs only when its first command cannot run.
    EXPECT_EQ(std::count(m.asked.begin(), m.asked.end(), "uptime 2>/dev/null"), 0) << c.machine;
    // Together with the uptime check above, this pins the count of commands when each one runs:
    // adding or removing a command changes it.
    EXPECT_EQ(m.asked.size(), 15u) << c.machine;
  }
}

TEST(InsightsSystemInfo, FailedRunsGiveDefaults) {
  RecordedMachine nothing;
  auto info = read_system_info(nothing.runner());
  auto json = to_json(info);
  for (const char* key :
       {"os_version", "cpu_model", "kernel_name", "kernel_release", "kernel_version",
        "architecture", "hostname", "uptime", "boot_time", "logged_in_user", "user_group"}) {
    EXPECT_EQ(json[key], "N/A") << key;
  }
  EXPECT_EQ(json["cpu_count"], 0);
  EXPECT_EQ(json["total_memory"], "0.00 GB");
  EXPECT_EQ(json["total_swap"], "0.00 GB");
  EXPECT_EQ(json["network_interfaces"], OrderedJson::array());
  EXPECT_EQ(nothing.asked.size(), 16u);  // uptime's fallback was tried too

  // Only the fallback answers; its output is kept with the leading space and the newline trimmed
  // but the inner double space intact.
  auto only_uptime = machine_of({{"uptime 2>/dev/null", " 10:21:33 up 3 days,  1:02,  0 users\n"}});
  EXPECT_EQ(read_system_info(only_uptime.runner()).uptime, "10:21:33 up 3 days,  1:02,  0 users");
}

// kib_as_gb divides KiB by 1024 twice and prints two decimals: 3145728 / 1048576 gives 3.00 and
// 1572864 gives 1.50. A trailing newline is accepted, while empty, negative or unit-suffixed text
// reads as 0.00. parse_interfaces keeps only lines whose second field has exactly one '/',
// collapsing spaces and ignoring extra fields, so of these five lines only tun0 survives.
TEST(InsightsSystemInfo, NumbersAndInterfaceLines) {
  struct Case {
    const char* kib;
    const char* gb;
  };
  for (const auto& c : std::vector<Case>{{"3145728\n", "3.00 GB"},
                                         {"1572864", "1.50 GB"},
                                         {"0", "0.00 GB"},
                                         {"", "0.00 GB"},
                                         {"12kB", "0.00 GB"},
                                         {"-5", "0.00 GB"}}) {
    EXPECT_EQ(kib_as_gb(c.kib), c.gb) << c.kib;
  }
  EXPECT_EQ(parse_interfaces("eth0 10.0.0.1\nbr0 10.0.0.2/8/9\nlonely\n\n"
                             "  tun0   10.8.0.1/24   extra\n"),
            (std::vector<NetworkInterface>{{"tun0", "10.8.0.1", "10.8.0.1/24"}}));
}

// read_metrics runs four commands and hands the parsed network counters to the callback, whose
// return value is the earlier sample used for rates; returning nullopt here makes both rates 0.
// Percentages are used / total * 100, such as 1932541952 / 8343359488 * 100 = 23.16 for debian12's
// memory, and 104857600 / 4294963200 * 100 = 2.44 for rhel9's swap.
TEST(InsightsMetrics, RecordedMachines) {
  struct Case {
    const char* machine;
    double cpu;
    std::uint64_t mem_used, mem_total;
    double mem_percent;
    std::uint64_t swap_used, swap_total;
    double swap_percent;
  };
  for (const auto& c : std::vector<Case>{
           {"debian12", 6.3, 1932541952, 8343359488, 23.16263556400172, 0, 1023406080, 0},
           {"ubuntu2204", 0, 503345152, 2013265920, 25.001424153645836, 0, 0, 0},
           // BusyBox top has no "Cpu(s)" line: nothing comes through.
           {"alpine319", 0, 61612032, 2079944704, 2.962195671909555, 0, 1073737728, 0},
           {"rhel9", 2.4, 12983713792, 33164091392, 39.14991560761406, 104857600, 4294963200,
            2.441408578308657},
           {"devuan5", 12.5, 402653184, 3977314304, 10.123745654072403, 0, 104853504, 0},
       }) {
    auto m = load_machine(c.machine);
    int kept = 0;
    auto metrics = read_metrics(m.runner(), [&](CounterSample) {
      ++kept;
      return std::optional<CounterSample>();
    });
    EXPECT_DOUBLE_EQ(metrics.cpu_percent, c.cpu) << c.machine;
    EXPECT_EQ(metrics.memory_used, c.mem_used) << c.machine;
    EXPECT_EQ(metrics.memory_total, c.mem_total) << c.machine;
    EXPECT_DOUBLE_EQ(metrics.memory_percent, c.mem_percent) << c.machine;
    EXPECT_EQ(metrics.swap_used, c.swap_used) << c.machine;
    EXPECT_EQ(metrics.swap_total, c.swap_total) << c.machine;
    EXPECT_DOUBLE_EQ(metrics.swap_percent, c.swap_percent) << c.machine;
    EXPECT_EQ(metrics.network_in_rate, 0u) << c.machine;  // no earlier reading
    // The callback runs once for each reading whose counters were read.
    EXPECT_EQ(kept, 1) << c.machine;
    EXPECT_EQ(m.asked.size(), 4u) << c.machine;
  }
}

// parse_used_of_total reads "used total": "4 16" gives 25 percent. A non-numeric used figure
// becomes 0 while the total is kept, and a lone number gives all zeros. parse_cpu_percent accepts
// exactly one number surrounded by whitespace, so "3.1 4" reads as 0.
TEST(InsightsMetrics, OddOutputs) {
  struct Case {
    const char* text;
    std::uint64_t used, total;
    double percent;
  };
  for (const auto& c :
       std::vector<Case>{{"4 16", 4, 16, 25}, {"x 16", 0, 16, 0}, {"7", 0, 0, 0}, {"", 0, 0, 0}}) {
    auto got = parse_used_of_total(c.text);
    EXPECT_EQ(got.used, c.used) << c.text;
    EXPECT_EQ(got.total, c.total) << c.text;
    EXPECT_DOUBLE_EQ(got.percent, c.percent) << c.text;
  }
  for (const auto& [text, cpu] : std::vector<std::pair<const char*, double>>{
           {" 17.5\n", 17.5}, {"", 0}, {"abc", 0}, {"3.1 4", 0}}) {
    EXPECT_DOUBLE_EQ(parse_cpu_percent(text), cpu) << text;
  }
}

// CPU must be a finite number from 0 to 100 inclusive: "100" is kept, while "100.5", negatives,
// NaN, infinities and overflow read as 0.
TEST(InsightsMetrics, NumbersOutsideTheirRangeReadAsDefaults) {
  for (const char* text : {"nan", "-nan", "inf", "-inf", "-0.5", "100.5", "1e300"}) {
    EXPECT_DOUBLE_EQ(parse_cpu_percent(text), 0) << text;
  }
  EXPECT_DOUBLE_EQ(parse_cpu_percent("100"), 100);
  struct Case {
    const char* text;
    std::uint64_t used, total;
    double percent;
  };
  // Whenever the used figure is rejected the percentage is 0. A total that is not a number becomes
  // 1, while a total of 0 leaves everything at 0. 2^53 - 1 (9007199254740991) is the largest
  // figure kept, and at used = total that reads as 100 percent.
  for (const auto& c : std::vector<Case>{
           // More used than there is: the used figure cannot be believed.
           {"5 4", 0, 4, 0},
           {"4 x", 0, 1, 0},
           {"5 0", 0, 0, 0},
           {"18000000000000000000 1024", 0, 1024, 0},
           // Beyond what a JSON number holds exactly.
           {"9007199254740993 9007199254740993", 0, 1, 0},
           {"9007199254740991 9007199254740991", 9007199254740991, 9007199254740991, 100},
       }) {
    auto got = parse_used_of_total(c.text);
    EXPECT_EQ(got.used, c.used) << c.text;
    EXPECT_EQ(got.total, c.total) << c.text;
    EXPECT_DOUBLE_EQ(got.percent, c.percent) << c.text;
  }

  // A whole reading of a machine printing garbage: every figure is a number
  // in its range.
  auto garbage = machine_of({
      {"top -bn1 2>/dev/null | grep 'Cpu(s)' | sed 's/.*, *\\([0-9.]*\\)%* id.*/\\1/' | awk "
       "'{print 100 - $1}'",
       "nan\n"},
      {"free -b 2>/dev/null | grep Mem | awk '{print $3, $2}'", "-1 1e30\n"},
      {"free -b 2>/dev/null | grep Swap | awk '{print $3, $2}'", "18446744073709551615 1000\n"},
      {"cat /proc/net/dev 2>/dev/null | grep -E 'eth0|ens|enp' | awk '{print $2, $10}'",
       "18446744073709551615 18446744073709551615\n"},
  });
  // An earlier sample of zero counters one second back, so believable counters would yield a
  // nonzero rate; the maximum counters below still give rates of 0.
  auto before = parse_counters("0 0", std::chrono::steady_clock::now() - std::chrono::seconds(1));
  auto json = to_json(read_metrics(garbage.runner(), [&](CounterSample) { return before; }));
  EXPECT_EQ(garbage.asked.size(), 4u);
  // The totals take their defaults for what is not a count: 1 when not a
  // number at all.
  std::map<std::string, int> expected{{"memory_total", 1}, {"swap_total", 1000}};
  // expected[key] inserts 0 for every key not listed, so every figure except memory_total (1, from
  // 1e30) and swap_total (1000) must be 0.
  for (auto& [key, value] : json.items()) {
    ASSERT_TRUE(value.is_number()) << key << ": " << value;
    EXPECT_EQ(value, expected[key]) << key;
  }
}

// Unlike garbage output, where an unreadable total becomes 1, a command that did not run leaves
// every figure, totals included, at 0, and the counter callback is never called.
TEST(InsightsMetrics, FailedRunsGiveZeros) {
  RecordedMachine nothing;
  bool kept = false;
  auto json = to_json(read_metrics(nothing.runner(), [&](CounterSample) {
    kept = true;
    return std::optional<CounterSample>();
  }));
  for (auto& [key, value] : json.items()) EXPECT_EQ(value, 0) << key;
  EXPECT_FALSE(kept);  // an unread counter is no reading
}

// parse_counters sums each column over all lines: 1000 + 2000 = 3000 received and 500 + 100 = 600
// sent. A rate is the difference over elapsed seconds: (8000 - 3000) / 2 s = 2500 and (1200 - 600)
// / 2 s = 300; over half a second, (4000 - 3000) / 0.5 = 2000. No earlier sample, no elapsed time,
// a counter that went down, or one beyond a JSON number all give 0.
TEST(InsightsMetrics, NetworkRatesFromTwoReadings) {
  using namespace std::chrono_literals;
  auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  auto sample = [&](const char* text, std::chrono::milliseconds after) {
    return parse_counters(text, t0 + after);
  };
  auto first = sample("1000 500\n2000 100\n", 0ms);
  EXPECT_EQ(first.received, 3000u);
  EXPECT_EQ(first.sent, 600u);
  struct Case {
    const char* name;
    std::optional<CounterSample> before;
    CounterSample now;
    std::pair<std::uint64_t, std::uint64_t> rates;
  };
  for (const auto& c : std::vector<Case>{
           {"two seconds", first, sample("5000 1000\n3000 200\n", 2000ms), {2500, 300}},
           {"half a second", first, sample("4000 600\n", 500ms), {2000, 0}},
           {"no earlier", std::nullopt, sample("4000 600\n", 500ms), {0, 0}},
           {"no time", first, sample("9000 900\n", 0ms), {0, 0}},
           {"counter reset", first, sample("10 10\n", 1000ms), {0, 0}},
           {"beyond a JSON number", first, sample("18446744073709551615 600\n", 1000ms), {0, 0}},
       }) {
    EXPECT_EQ(counter_rates(c.before, c.now), c.rates) << c.name;
  }
}

// Every field passes through the same filter: escape sequences go whole (the parameters with the
// ESC), NUL, BEL, DEL and C1 controls are dropped, tabs and newlines become spaces with the ends
// trimmed, so two lscpu lines join as "Cortex-A53 Cortex-A72".
TEST(InsightsTextFields, ControlCharactersAreDropped) {
  using namespace std::string_literals;
  auto m = machine_of({
      {"cat /etc/os-release 2>/dev/null | grep PRETTY_NAME | cut -d'\"' -f2",
       "\x1b[1;31mDebian\x1b[0m GNU/Linux 12\n"},
      {"lscpu 2>/dev/null | grep 'Model name' | cut -d':' -f2 | xargs", "Cortex-A53\nCortex-A72\n"},
      {"hostname 2>/dev/null", std::string("web\0one\x07\x7f\n", 9)},
      {"uname -s 2>/dev/null", "Li\xc2\x85nux\n"},  // a C1 control character
      {"whoami 2>/dev/null", "\tuser\x1b\n"},
      {"ip -4 addr show 2>/dev/null | grep -E '^[0-9]+:|inet ' | awk '/^[0-9]+:/ {iface=$2; "
       "gsub(/:/, \"\", iface)} /inet / {print iface, $2}'",
       "et\x1b[2Jh0 10.0.0.1/24\n"},
  });
  auto info = read_system_info(m.runner());
  EXPECT_EQ(info.os_version, "Debian GNU/Linux 12");
  EXPECT_EQ(info.cpu_model, "Cortex-A53 Cortex-A72");
  EXPECT_EQ(info.hostname, "webone");
  EXPECT_EQ(info.kernel_name, "Linux");
  EXPECT_EQ(info.logged_in_user, "user");
  EXPECT_EQ(info.network_interfaces,
            (std::vector<NetworkInterface>{{"eth0", "10.0.0.1", "10.0.0.1/24"}}));

  // The s suffix keeps the embedded NUL in the string; the leading "H" line is skipped as the
  // listing's header.
  EXPECT_EQ(
      parse_services("H\nss\x0eh.service loaded active running Open\x1b[5mSSH\x00 server\n"s),
      (std::vector<Service>{{"ssh.service", "loaded", "active", "running", "OpenSSH server"}}));
  EXPECT_EQ(
      parse_connections("tcp ESTAB 0 0 a:1 b:2 users:((\"x\x1b[31my\",pid=1))\n"),
      (std::vector<NetworkConnection>{{"tcp", "a:1", "b:2", "ESTAB", "users:((\"xy\",pid=1))"}}));
  // os-release values are filtered before they are read, so the control characters inside the ID
  // vanish and "myos" remains.
  EXPECT_EQ(os_from_os_release("ID=my\x1b[1mos\x07\n"), (OsType{Kind::Other, "myos"}));
}

TEST(InsightsTextFields, WholeEscapeSequencesAreDropped) {
  using namespace std::string_literals;
  // Literals are split after \x escapes because a hex escape swallows every following hex digit:
  // "\x1b7b" would be one out-of-range character, not ESC then "7b"; likewise "\x07b" would
  // swallow the b.
  const std::pair<std::string, std::string> cases[] = {
      // The title a shell's prompt sets, ended by BEL or by ESC backslash.
      {"\x1b]0;user@web: ~\x07web-01", "web-01"},
      {"web\x1b]2;title\x1b\\-01", "web-01"},
      {"\x1b]8;;http://x.example/\x1b\\link\x1b]8;;\x1b\\", "link"},
      // Other strings: device control, privacy message, application command.
      {"a\x1bPq#0;2;0;0;0\x1b\\b", "ab"},
      {"a\x1b^secret\x1b\\b", "ab"},
      {"a\x1b_cmd\x07"
       "b",
       "ab"},
      // An unended string runs to the end of the text, as a terminal reads it.
      {"web\x1b]0;never ended", "web"},
      // Control sequences, with parameters and intermediates.
      {"\x1b[1;31mred\x1b[0m", "red"},
      {"a\x1b[?25lb", "ab"},
      {"a\x1b[ qb", "ab"},
      // Two-byte escapes and those with intermediates (character sets).
      {"a\x1b"
       "7b\x1b"
       "8c",
       "abc"},
      {"a\x1b(Bb\x1b)0c", "abc"},
      {"a\x1b=b\x1b>c", "abc"},
      {"a\x1b"
       "cb",
       "ab"},
      // The same introduced by their one-character C1 forms.
      {"a\xc2\x9b"
       "31mb",
       "ab"},
      {"a\xc2\x9d"
       "0;t\xc2\x9c"
       "b",
       "ab"},
      {"a\xc2\x9d"
       "0;t\x07"
       "b",
       "ab"},
      // A lone ESC, at the end or before a control, goes alone.
      {"web\x1b", "web"},
      {"a\x1b\x1b[0mb", "ab"},
      // What is not a control stays: other scripts, and C1-looking bytes inside
      // characters (U+00DB is C3 9B).
      {"\xc3\x9b"
       "ber",
       "\xc3\x9b"
       "ber"},
      {"caf\xc3\xa9 \xe2\x80\xa6", "caf\xc3\xa9 \xe2\x80\xa6"},
      {"a\x00"
       "b\x7f\xc2\x85"
       "c"s,
       "abc"},
      {"one\ttwo\nthree", "one two three"},
  };
  // PrintToString shows the failing input with its control bytes escaped rather than sent to the
  // terminal.
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(printable(text), shown) << ::testing::PrintToString(text);
  }
}

// Each listing line gives unit, load, active, sub and description in that order; a unit that is
// not found has its own name as its description in the recorded output.
TEST(InsightsServices, RecordedMachines) {
  auto debian = load_machine("debian12");
  auto services = list_services(debian.runner());
  ASSERT_TRUE(services);
  EXPECT_EQ(*services,
            (std::vector<Service>{
                {"apparmor.service", "loaded", "active", "exited", "Load AppArmor profiles"},
                {"cron.service", "loaded", "active", "running",
                 "Regular background program processing daemon"},
                {"nginx.service", "loaded", "failed", "failed",
                 "A high performance web server and a reverse proxy server"},
                {"rsyslog.service", "not-found", "inactive", "dead", "rsyslog.service"},
                {"ssh.service", "loaded", "active", "running", "OpenBSD Secure Shell server"},
            }));
  struct Case {
    const char* machine;
    std::vector<std::string> names;
  };
  for (const auto& c : std::vector<Case>{
           {"ubuntu2204",
            {"cron.service", "droplet-agent.service", "snapd.service", "systemd-journald.service"}},
           {"rhel9",
            {"auditd.service", "chronyd.service", "kdump.service", "postgresql.service",
             "sshd.service", "tuned.service"}},
           // No systemd: the listing prints nothing.
           {"alpine319", {}},
           {"devuan5", {}},
       }) {
    auto m = load_machine(c.machine);
    auto got = list_services(m.runner());
    ASSERT_TRUE(got) << c.machine;
    std::vector<std::string> names;
    for (const auto& s : *got) names.push_back(s.name);
    EXPECT_EQ(names, c.names) << c.machine;  // the legend lines are not among them
  }
  auto ubuntu = load_machine("ubuntu2204");
  // Index 1 is the second unit of the listing, so this also pins that units keep the listing's
  // order.
  EXPECT_EQ((*list_services(ubuntu.runner()))[1].description, "The DigitalOcean Droplet Agent");
}

// The first line is always dropped as the header, whatever it holds, lines with fewer than five
// fields are skipped, and reading stops at the blank line before the legend, so "0 loaded units
// listed." on its own yields nothing.
TEST(InsightsServices, ListingLines) {
  struct Case {
    const char* name;
    const char* text;
    std::size_t count;
  };
  for (const auto& c : std::vector<Case>{
           {"empty", "", 0},
           {"header only", "UNIT LOAD ACTIVE SUB DESCRIPTION\n", 0},
           {"first line skipped whatever it holds", "a.service loaded active running A\n", 0},
           {"four fields skipped", "H\nx.service loaded active running\ny.service l a r D\n", 1},
           {"legend after the blank line", "H\nx.service l a r D\n\nLOAD = a b c d\n", 1},
           {"no units", "0 loaded units listed.\n", 0},
       }) {
    EXPECT_EQ(parse_services(c.text).size(), c.count) << c.name;
  }
}

// Unlike the connection listing, which reads a failed run as empty, a listing that could not run
// is an error carrying the runner's text.
TEST(InsightsServices, FailedListingIsAnError) {
  RecordedMachine nothing;
  auto got = list_services(nothing.runner());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().to_string(), "SSH error: Failed to open channel: not recorded");
}

// Each action runs exactly one command, "sudo systemctl ACTION NAME". A failure is reported as
// "Failed to ACTION service NAME: " followed by the command's output, with a multi-line output
// kept on its lines and the trailing newline gone.
TEST(InsightsServiceActions, RecordedMachines) {
  struct Case {
    const char* machine;
    const char* action;
    const char* name;
    const char* error;  // empty: success
  };
  for (const auto& c : std::vector<Case>{
           {"ubuntu2204", "restart", "cron.service", ""},
           {"debian12", "restart", "nginx.service",
            "SSH error: Failed to restart service nginx.service: sudo: a terminal is required to "
            "read the password; either use the -S option to read from standard input or "
            "configure an askpass helper\nsudo: a password is required"},
           {"rhel9", "restart", "nginx",
            "SSH error: Failed to restart service nginx: Failed to restart nginx.service: Unit "
            "nginx.service not found."},
           {"alpine319", "restart", "sshd",
            "SSH error: Failed to restart service sshd: sh: sudo: not found"},
           {"devuan5", "restart", "ssh",
            "SSH error: Failed to restart service ssh: sudo: systemctl: command not found"},
       }) {
    auto m = load_machine(c.machine);
    auto done = execute_service_action(m.runner(), c.action, c.name);
    EXPECT_EQ(done ? "" : done.error().to_string(), c.error) << c.machine;
    EXPECT_EQ(m.asked,
              std::vector<std::string>{std::string("sudo systemctl ") + c.action + " " + c.name})
        << c.machine;
  }
}

// Actions are one of six exact lowercase words. Names may hold letters of any script, digits, '_',
// '-' and '.', but may not start with '-', so nothing reads as a systemctl option. The name is
// checked before the action, and an empty name passes and runs as it is.
TEST(InsightsServiceActions, OnlyCheckedTextsReachTheShell) {
  struct Case {
    std::string action;
    std::string name;
    const char* error;  // empty: run
  };
  for (const auto& c : std::vector<Case>{
           {"restart", "nginx.service", ""},
           {"enable", "getty_tty1-x.2", ""},
           {"stop", "сервис", ""},  // letters of another script
           {"start", "", ""},       // runs as it is
           {"reload", "x", ""},
           {"disable", "x", ""},
           {"Restart", "nginx", "Invalid input: Invalid service action"},
           {"kill", "nginx", "Invalid input: Invalid service action"},
           {"start;id", "nginx", "Invalid input: Invalid service action"},
           {"kill", "a b", "Invalid input: Invalid service name"},  // the name first
           {"stop", "nginx;reboot", "Invalid input: Invalid service name"},
           {"stop", "getty@tty1", "Invalid input: Invalid service name"},
           {"stop", "../x", "Invalid input: Invalid service name"},
           {"stop", "$(reboot)", "Invalid input: Invalid service name"},
           {"stop", "`reboot`", "Invalid input: Invalid service name"},
           {"stop", "x|reboot", "Invalid input: Invalid service name"},
           {"stop", "x&&reboot", "Invalid input: Invalid service name"},
           {"stop", "x\nreboot", "Invalid input: Invalid service name"},
           {"stop", "x>y", "Invalid input: Invalid service name"},
           {"stop", "'x'", "Invalid input: Invalid service name"},
           {"stop", std::string("x\0y", 3), "Invalid input: Invalid service name"},
           {"stop", "\xff", "Invalid input: Invalid service name"},
           // An option for systemctl, not a unit: -H would run it on another host.
           {"stop", "-Hother", "Invalid input: Invalid service name"},
           {"stop", "--now", "Invalid input: Invalid service name"},
       }) {
    RecordedMachine m;
    // Only the exact accepted command line is recorded, so an accepted case succeeds and any other
    // text fails as not recorded.
    m.outputs["sudo systemctl " + c.action + " " + c.name] = {"", 0};
    auto done = execute_service_action(m.runner(), c.action, c.name);
    EXPECT_EQ(done ? "" : done.error().to_string(), c.error) << c.action << " " << c.name;
    // A rejected case must reach no shell at all: the runner is never called.
    EXPECT_EQ(m.asked.size(), *c.error ? 0u : 1u) << c.action << " " << c.name;
  }
}

// Each connection is protocol, local address, peer address, state and process; without a users
// column (not run as root) the process is "N/A". A machine without ss gives an empty list, not an
// error, and the order of ss's lines is kept.
TEST(InsightsConnections, RecordedMachines) {
  struct Case {
    const char* machine;
    std::vector<NetworkConnection> connections;
  };
  for (const auto& c : std::vector<Case>{
           {"debian12",
            {{"udp", "0.0.0.0:68", "0.0.0.0:*", "UNCONN", "N/A"},
             {"tcp", "0.0.0.0:80", "0.0.0.0:*", "LISTEN", "N/A"},
             {"tcp", "0.0.0.0:22", "0.0.0.0:*", "LISTEN", "N/A"},
             {"tcp", "192.168.10.21:22", "192.168.10.5:51514", "ESTAB", "N/A"},
             {"tcp", "[::]:22", "[::]:*", "LISTEN", "N/A"}}},
           {"ubuntu2204",
            {{"udp", "127.0.0.53%lo:53", "0.0.0.0:*", "UNCONN",
              "users:((\"systemd-resolve\",pid=612,fd=13))"},
             {"tcp", "127.0.0.53%lo:53", "0.0.0.0:*", "LISTEN",
              "users:((\"systemd-resolve\",pid=612,fd=14))"},
             {"tcp", "0.0.0.0:22", "0.0.0.0:*", "LISTEN", "users:((\"sshd\",pid=803,fd=3))"},
             {"tcp", "164.90.141.7:22", "203.0.113.9:60212", "ESTAB",
              "users:((\"sshd\",pid=2310,fd=4),(\"sshd\",pid=2244,fd=4))"},
             {"tcp", "10.114.0.2:41822", "10.114.0.3:443", "ESTAB",
              "users:((\"Web Content\",pid=3001,fd=61))"}}},
           {"alpine319", {}},  // no ss
           {"rhel9",
            {{"udp", "127.0.0.1:323", "0.0.0.0:*", "UNCONN", "N/A"},
             {"tcp", "0.0.0.0:5432", "0.0.0.0:*", "LISTEN", "N/A"},
             {"tcp", "0.0.0.0:22", "0.0.0.0:*", "LISTEN", "N/A"},
             {"tcp", "172.31.20.14:5432", "172.31.18.7:40118", "ESTAB", "N/A"},
             {"tcp", "172.31.20.14:22", "172.31.0.9:55012", "TIME-WAIT", "N/A"}}},
           {"devuan5",
            {{"tcp", "0.0.0.0:22", "0.0.0.0:*", "LISTEN", "N/A"},
             {"tcp", "192.168.1.40:22", "192.168.1.12:50022", "ESTAB", "N/A"}}},
       }) {
    auto m = load_machine(c.machine);
    EXPECT_EQ(list_connections(m.runner()), c.connections) << c.machine;
  }
}

// A line with only the local address gets "N/A" for the peer, one missing the local address is
// dropped, and everything from the users field to the end of the line is kept with its runs of
// spaces collapsed. A run that failed reads as no connections.
TEST(InsightsConnections, OddLines) {
  EXPECT_EQ(parse_connections("tcp LISTEN 0 5 1.2.3.4:1\n"
                              "tcp LISTEN 0 5\n"
                              "\n"
                              "udp ESTAB 0 0 a:1 b:2 users:((\"A   B\",pid=1))   x\n"),
            (std::vector<NetworkConnection>{
                {"tcp", "1.2.3.4:1", "N/A", "LISTEN", "N/A"},
                {"udp", "a:1", "b:2", "ESTAB", "users:((\"A B\",pid=1)) x"},
            }));
  RecordedMachine nothing;
  EXPECT_TRUE(list_connections(nothing.runner()).empty());
}

}  // namespace
}  // namespace orvane::insights
