#include "door/command_line.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

struct CommandLineCase {
  std::vector<std::string> args;
  std::string config_path;
  bool local;
  bool fd;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, FindsSwitchesOutsideTheConfigurationPath) {
  const CommandLineCase& c = GetParam();
  CommandLine line = ParseCommandLine(c.args);
  EXPECT_EQ(line.config_path, c.config_path);
  EXPECT_EQ(line.Has("LOCAL"), c.local);
  EXPECT_EQ(line.Has("FD"), c.fd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        CommandLineCase{
            {"/usr/local/kestrel/door.cfg"}, "/usr/local/kestrel/door.cfg", false, false},
        CommandLineCase{{"/bbs/fdoors/door.cfg", "FD"}, "/bbs/fdoors/door.cfg", false, true},
        CommandLineCase{{"door.cfg", "local"}, "door.cfg", true, false},
        CommandLineCase{{"LOCAL"}, "LOCAL", true, false},
        CommandLineCase{{"/srv/LOCAL/door.cfg", "fd", "/5"}, "/srv/LOCAL/door.cfg", false, true},
        CommandLineCase{{}, "", false, false}));

TEST(CommandLineTest, JoinsArgumentsWithSingleBlanks) {
  CommandLine line = ParseCommandLine({"a.cfg", "FD", "/07"});
  EXPECT_EQ(line.text, "a.cfg FD /07");
  EXPECT_EQ(line.switches, " FD /07");
}

TEST(CommandLineTest, DropFileKeepsItsPathAndHidesItFromTheSwitches) {
  const CommandLine line =
      ParseCommandLine({"door.cfg", "FD", "dropfile=/usr/local/BBS/Node 1/door32.sys", "TELNET"});
  EXPECT_EQ(line.config_path, "door.cfg");
  EXPECT_EQ(line.drop_file, "/usr/local/BBS/Node 1/door32.sys");
  EXPECT_FALSE(line.Has("LOCAL")) << "the path's /usr/local is no switch";
  EXPECT_TRUE(line.Has("FD"));
  EXPECT_TRUE(line.HasWord("telnet"));
  EXPECT_FALSE(ParseCommandLine({"door.cfg", "NOTELNET"}).HasWord("TELNET"));
  EXPECT_TRUE(ParseCommandLine({"door.cfg", "notelnet"}).HasWord("NOTELNET"));
  EXPECT_TRUE(ParseCommandLine({"DROPFILE=x/DOOR.SYS", "door.cfg", "UTF8"}).HasWord("UTF8"));
  EXPECT_EQ(ParseCommandLine({"DROPFILE=x/DOOR.SYS", "door.cfg"}).config_path, "door.cfg");
}

}  // namespace
}  // namespace kestrel
