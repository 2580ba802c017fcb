// Opening the serial port: port 0, devices that cannot be opened, a board connection that is not
// usable, a tty's settings while open and after, and the wait on the console.
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/signals.h"
#include "support/serial_peer.h"

namespace kestrel::testing {
namespace {

using serial::SystemPort;

// Both connection kinds run the same checks, because a door goes on calling the port even when
// OpenPort returned false. Only the result of the open differs between them.
TEST(SerialPortZero, DropsSendsKeepsTheCarrierAndNeverHasInput) {
  for (const serial::Connection connection :
       {serial::Connection::kDevice, serial::Connection::kBoard}) {
    SCOPED_TRACE(static_cast<int>(connection));
    FakeEnvironment env;
    FakeStop stop;
    SystemPort port(env, stop);
    // Port 0 with the board's connection opens nothing: the door then says so.
    EXPECT_EQ(port.OpenPort(0, {.connection = connection}),
              connection == serial::Connection::kDevice);
    SendNow(port, "dropped");
    EXPECT_EQ(port.NoCarrier(), 0);
    EXPECT_EQ(port.CharWaiting(), 0);
    EXPECT_EQ(port.ReadChar(), 0);
    EXPECT_FALSE(port.CarrierLostRaised());
    const int64_t start = NowMs();
    port.Wait(-1, 100);
    // The limit is 80 ms for a 100 ms wait, which leaves room for timer granularity but still
    // catches a wait that returns at once.
    EXPECT_GE(MsSince(start), 80) << "no input ever: the wait sleeps its time";
  }
}

TEST(SerialDevice, ADeviceThatCannotBeOpenedIsADoorFailure) {
  struct Case {
    // When empty, KESTREL_COM1 stays out of the environment and the port number alone picks the
    // device: port 200 gives ttyS199, one less.
    std::optional<std::string> com1;
    int16_t port;
    int16_t error_number;
  };
  const std::vector<Case> cases = {
      {"/nonexistent/ttyS0", 1, platform::error::kFileNotFound},
      {"/dev/null", 1, platform::error::kDeviceIoError},    // opens, but is no terminal
      {std::nullopt, 200, platform::error::kFileNotFound},  // /dev/ttyS199
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.com1.value_or("unset"));
    FakeEnvironment env;
    if (c.com1) env.vars["KESTREL_COM1"] = *c.com1;
    FakeStop stop;
    SystemPort port(env, stop);
    try {
      port.OpenPort(c.port, {.connection = serial::Connection::kDevice});
      // Reached only when OpenPort returns instead of throwing. An exception of another type is
      // not caught here and fails the test through the framework.
      ADD_FAILURE() << "opened";
    } catch (const platform::DoorFailure& failure) {
      EXPECT_EQ(failure.ErrorNumber(), c.error_number) << failure.what();
    }
  }
}

TEST(SerialBoard, NotPresentUnlessInputAndOutputAreBothUsable) {
  platform::InstallSignalHandlers();
  int sv[2];
  int pipe_fds[2];
  int gone[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(pipe(pipe_fds), 0);
  ASSERT_EQ(pipe(gone), 0);
  // Closing both ends leaves two numbers that name no open descriptor. A descriptor opened later
  // may be given the same number, which would make the "closed" cases test something else, so keep
  // new opens out of the setup below.
  close(gone[0]);
  close(gone[1]);
  struct Case {
    const char* name;
    int in_fd, out_fd;
  };
  const std::vector<Case> cases = {
      {"input closed", gone[0], sv[1]},
      {"input write-only", pipe_fds[1], sv[1]},
      {"output read-only", sv[1], pipe_fds[0]},
      {"output closed", sv[1], gone[1]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEnvironment env;
    FakeStop stop;
    SystemPort port(env, stop, {.board_input_fd = c.in_fd, .board_output_fd = c.out_fd});
    EXPECT_FALSE(port.OpenPort(1, {.connection = serial::Connection::kBoard}));
    SendNow(port, "nobody");
    EXPECT_EQ(port.CharWaiting(), 0);
  }
  char byte;
  // MSG_DONTWAIT makes an empty queue return -1 instead of blocking. sv[1] must still be open
  // here: had its last descriptor been closed, recv would return 0 for end of file, so this also
  // shows that the failed opens left it alone.
  EXPECT_EQ(recv(sv[0], &byte, 1, MSG_DONTWAIT), -1) << "nothing may reach the caller";
  // The numbers in gone are left out because they are closed already.
  for (int fd : {sv[0], sv[1], pipe_fds[0], pipe_fds[1]}) close(fd);
}

TEST(SerialTty, RawWhileOpenAndTheBoardsSettingsBackAfter) {
  struct Case {
    LineKind kind;
    bool hupcl_off;  // a device is left so that its last close does not hang up the caller
  };
  for (const Case& c : {Case{LineKind::kPtyDevice, true}, Case{LineKind::kPtyBoard, false}}) {
    SCOPED_TRACE(LineKindName(c.kind));
    CallerLine line(c.kind, {.drain_ms = 200});
    termios before{};
    ASSERT_EQ(tcgetattr(line.slave(), &before), 0);
    // HUPCL is switched on first, so that the device case can show it being cleared and the board
    // case can show it being kept.
    before.c_cflag |= HUPCL;
    ASSERT_EQ(tcsetattr(line.slave(), TCSANOW, &before), 0);
    // Read back because tcsetattr reports success even if only some of the changes took effect;
    // the comparison after the close needs what the tty really holds.
    ASSERT_EQ(tcgetattr(line.slave(), &before), 0);

    line.Open();
    termios open{};
    ASSERT_EQ(tcgetattr(line.slave(), &open), 0);
    EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // The mask names the input translations as well as flow control, so equality proves that CR,
    // NL and the eighth bit pass untouched while XON/XOFF handling is on.
    EXPECT_EQ(open.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF), IXON | IXOFF);
    EXPECT_EQ(open.c_oflag & OPOST, 0u);
    EXPECT_EQ(open.c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8));
    // With VMIN 1 and VTIME 0 a blocking read returns as soon as one byte is there, with no timer.
    EXPECT_EQ(open.c_cc[VMIN], 1);
    EXPECT_EQ(open.c_cc[VTIME], 0);

    line.port().ClosePort();
    termios after{};
    ASSERT_EQ(tcgetattr(line.slave(), &after), 0);
    termios expected = before;
    // The one difference allowed after the close, and only for the device; for the board's own tty
    // every compared field must match what was there before.
    if (c.hupcl_off) expected.c_cflag &= ~HUPCL;
    EXPECT_EQ(after.c_iflag, expected.c_iflag);
    EXPECT_EQ(after.c_oflag, expected.c_oflag);
    EXPECT_EQ(after.c_cflag, expected.c_cflag);
    EXPECT_EQ(after.c_lflag, expected.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, expected.c_cc, sizeof after.c_cc), 0);
  }
}

TEST(SerialWait, ReturnsForConsoleInputElseSleepsItsTime) {
  struct Case {
    const char* name;
    bool port_open;
    bool console_key;
  };
  const std::vector<Case> cases = {
      {"local, key", false, true},
      {"local, quiet", false, false},
      {"open, key", true, true},
      {"open, quiet", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallerLine line(LineKind::kSocketBoard);
    if (c.port_open) line.Open();
    int console[2];
    // The write end stays open until after the wait. Closing it earlier would put the console at
    // end of file, and the quiet cases would no longer be quiet.
    ASSERT_EQ(pipe(console), 0);
    if (c.console_key) {
      ASSERT_EQ(write(console[1], "k", 1), 1);
    }
    // A key gets a long timeout, so a wait that overlooks it runs to 3000 ms and breaks the 1000
    // ms limit. Quiet cases use 150 ms and must last at least 120.
    const int timeout_ms = c.console_key ? 3000 : 150;
    const int64_t start = NowMs();
    line.port().Wait(console[0], timeout_ms);
    const int64_t took = MsSince(start);
    if (c.console_key) {
      EXPECT_LT(took, 1000);
    } else {
      EXPECT_GE(took, 120);
    }
    close(console[0]);
    close(console[1]);
  }
}

}  // namespace
}  // namespace kestrel::testing
