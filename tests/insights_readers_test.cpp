// The insights readers on what real machines print (recorded outputs), and
// on the odd lines those outputs can hold.
#include <gtest/gtest.h>

#include "core/json_io.h"
#include "insights/os_detection.h"
#include "insights_machines.h"

namespace orvane {

void PrintTo(const OsType& os, std::ostream* out) {
  *out << os_type_json(os).dump();
}

namespace {

using test::load_machine;
using test::RecordedMachine;
using Kind = OsType::Kind;

// A machine that answers only the given commands.
RecordedMachine machine_of(std::map<std::string, std::string> outputs) {
  RecordedMachine m;
  for (auto& [command, text] : outputs) m.outputs[command] = {text, 0};
  return m;
}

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
    EXPECT_EQ(m.asked, std::vector<std::string>{"cat /etc/os-release 2>/dev/null"}) << c.machine;
  }
}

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
    auto m = machine_of({{"cat /etc/os-release 2>/dev/null", c.text}});
    EXPECT_EQ(detect_os(m.runner()), c.os) << c.name;
  }
}

TEST(InsightsOsDetection, FallsBackToLsbReleaseThenUname) {
  const std::string os_release = "cat /etc/os-release 2>/dev/null";
  const std::string lsb = "cat /etc/lsb-release 2>/dev/null";
  struct Case {
    const char* name;
    std::map<std::string, std::string> outputs;
    OsType os;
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

TEST(InsightsOsDetection, JsonForm) {
  EXPECT_EQ(os_type_json({Kind::Other, "alpine"}).dump(), R"({"type":"Other","value":"alpine"})");
  EXPECT_EQ(os_type_json({Kind::Unsupported, ""}).dump(), R"({"type":"Unsupported"})");
  EXPECT_EQ(os_type_json({Kind::CentOS, ""}).dump(), R"({"type":"CentOS"})");
}

}  // namespace
}  // namespace orvane
