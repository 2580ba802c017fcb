// The serial port over every kind of real line a board hands the door: a pty as a device and as
// the board's connection, a socket pair, TCP on loopback and two pipes.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ascii.h"
#include "platform/signals.h"
#include "support/serial_peer.h"

namespace kestrel::testing {
namespace {

class SerialLine : public ::testing::TestWithParam<LineKind> {
 protected:
  void SetUp() override { platform::InstallSignalHandlers(); }  // SIGPIPE ignored, as the door
};

std::string AllBytes() {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  return all;
}

TEST_P(SerialLine, EveryByteValuePassesUnchangedBothWays) {
  CallerLine line(GetParam());
  const std::pair<int, int> board_flags = line.BoardFlags();
  line.Open();
  const std::string all = AllBytes();

  SendNow(line.port(), all + all);
  EXPECT_EQ(line.Receive(2 * all.size()), all + all);
  EXPECT_FALSE(line.port().CarrierLostRaised());

  std::string typed = all;  // XON and XOFF are flow control from the caller, never data
  std::erase_if(typed, [](char c) { return c == kXon || c == kXoff; });
  line.Send(typed);
  EXPECT_EQ(DoorReads(line.port(), typed.size()), typed);
  EXPECT_EQ(line.port().CharWaiting(), 0);
  EXPECT_EQ(line.BoardFlags(), board_flags) << "the board shares these flags: never O_NONBLOCK";
}

TEST_P(SerialLine, PurgeDropsBufferedAndQueuedInput) {
  CallerLine line(GetParam());
  line.Open();
  serial::SerialPort& port = line.port();
  EXPECT_EQ(port.CharWaiting(), 0);

  line.Send("a");
  const int64_t start = NowMs();
  while (port.CharWaiting() == 0 && MsSince(start) < 5000) port.Wait(-1, 50);
  ASSERT_EQ(port.CharWaiting(), 1);  // now in the door's own buffer
  const int64_t wait_start = NowMs();
  port.Wait(-1, 3000);
  EXPECT_LT(MsSince(wait_start), 1000) << "Wait must return at once with input buffered";

  line.Send("bc");
  line.WaitDelivered();  // still in the kernel
  port.PurgeInput();
  EXPECT_EQ(port.CharWaiting(), 0);
  EXPECT_EQ(port.ReadChar(), 0);

  line.Send("z");
  EXPECT_EQ(DoorReads(port, 1), "z");
}

TEST_P(SerialLine, XoffHoldsOutputUntilXon) {
  CallerLine line(GetParam(), {.send_stall_ms = 30000});
  line.Open();
  serial::SerialPort& port = line.port();
  line.Send(std::string{kXoff} + "x");
  line.WaitDelivered();

  std::thread sender([&port] { SendNow(port, "held text"); });
  EXPECT_TRUE(line.Silent(300));
  line.Send(std::string{kXon});
  EXPECT_EQ(line.Receive(9), "held text");
  sender.join();

  EXPECT_FALSE(port.CarrierLostRaised());
  EXPECT_EQ(DoorReads(port, 2, 300), "x");
}

TEST_P(SerialLine, XoffHeldPastTheStallLimitLosesTheCarrier) {
  CallerLine line(GetParam(), {.send_stall_ms = 300});
  line.Open();
  line.Send(std::string{kXoff} + "x");
  line.WaitDelivered();

  std::promise<int64_t> done;
  std::thread sender([&] {
    const int64_t start = NowMs();
    SendNow(line.port(), "never sent");
    done.set_value(MsSince(start));
  });
  std::future<int64_t> took = done.get_future();
  if (took.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "the send did not give up";
    line.HangUp();  // lets it go
  }
  sender.join();
  EXPECT_GE(took.get(), 250);
  EXPECT_TRUE(line.port().CarrierLostRaised());
  EXPECT_TRUE(line.Silent(100));
}

// Each detector returns the milliseconds from the hang-up until the door saw it.
struct HangUpCase {
  const char* name;
  std::function<int64_t(CallerLine&)> detect;
};

int64_t HangUpWhile(CallerLine& line, const std::function<void()>& door_call) {
  int64_t hung_up_at = 0;
  std::thread caller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    hung_up_at = NowMs();
    line.HangUp();
  });
  door_call();
  const int64_t seen_at = NowMs();
  caller.join();
  return seen_at - hung_up_at;
}

const std::vector<HangUpCase>& HangUpCases() {
  static const std::vector<HangUpCase> cases = {
      {"NoCarrier after the close",
       [](CallerLine& line) {
         line.Send("late");
         line.HangUp();
         const int64_t start = NowMs();
         while (line.port().NoCarrier() == 0 && MsSince(start) < 2000) {
           std::this_thread::sleep_for(std::chrono::milliseconds(5));
         }
         return MsSince(start);
       }},
      {"a long Wait",
       [](CallerLine& line) { return HangUpWhile(line, [&] { line.port().Wait(-1, 5000); }); }},
      {"a send held by XOFF",
       [](CallerLine& line) {
         line.Send(std::string{kXoff} + "x");
         line.WaitDelivered();
         return HangUpWhile(line, [&] { SendNow(line.port(), "stuck"); });
       }},
  };
  return cases;
}

TEST_P(SerialLine, HangUpIsSeenWithinHalfASecond) {
  for (const HangUpCase& c : HangUpCases()) {
    SCOPED_TRACE(c.name);
    CallerLine line(GetParam(), {.send_stall_ms = 30000});
    line.Open();
    serial::SerialPort& port = line.port();
    EXPECT_LT(c.detect(line), 500);
    EXPECT_NE(port.NoCarrier(), 0);
    EXPECT_TRUE(port.CarrierLostRaised());
    EXPECT_EQ(port.CharWaiting(), 0);

    port.OpenPort(
        0, {.connection = serial::Connection::kDevice});  // only a new open clears the lost carrier
    EXPECT_FALSE(port.CarrierLostRaised());
  }
}

// Waits, as the input loop does, until the port holds a byte; true when it does.
bool ByteWaiting(serial::SerialPort& port) {
  const int64_t start = NowMs();
  while (port.CharWaiting() == 0 && MsSince(start) < 5000) port.Wait(-1, 50);
  return port.CharWaiting() == 1;
}

// SIGHUP and SIGTERM reach the port through its stop seam: a hang-up loses the carrier wherever
// the door looks, bytes held or not; a request to end leaves the carrier and gives up only a
// send that is stalled.
TEST_P(SerialLine, AHangUpSignalLosesTheCarrierAndARequestToEndGivesUpAStalledSend) {
  {
    SCOPED_TRACE("hang-up signalled");
    CallerLine line(GetParam());
    line.Open();
    serial::SerialPort& port = line.port();
    line.Send("ab");
    ASSERT_TRUE(ByteWaiting(port));
    EXPECT_EQ(port.ReadChar(), 'a');
    ASSERT_TRUE(ByteWaiting(port));  // "b" held in the door's buffer
    line.stop().hung_up = true;
    EXPECT_EQ(port.CharWaiting(), 0);
    EXPECT_TRUE(port.CarrierLostRaised());
    EXPECT_NE(port.NoCarrier(), 0);
  }
  {
    SCOPED_TRACE("asked to end");
    CallerLine line(GetParam(), {.send_stall_ms = 30000});
    line.Open();
    serial::SerialPort& port = line.port();
    line.stop().requested = true;
    port.Wait(-1, 10);
    EXPECT_EQ(port.NoCarrier(), 0);
    SendNow(port, "goes");  // not stalled: sent whole
    EXPECT_EQ(line.Receive(4), "goes");
    EXPECT_FALSE(port.CarrierLostRaised());

    line.stop().requested = false;
    line.Send(std::string{kXoff} + "x");
    line.WaitDelivered();
    int64_t asked_at = 0;
    std::thread board([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      asked_at = NowMs();
      line.stop().requested = true;
    });
    SendNow(port, "stuck");
    const int64_t gave_up_at = NowMs();
    board.join();
    EXPECT_LT(gave_up_at - asked_at, 500);
    EXPECT_TRUE(port.CarrierLostRaised());
    EXPECT_TRUE(line.Silent(100));
  }
}

// A door's idle input loop for about a second: about 33 passes; a spinning wait makes thousands.
int IdlePasses(serial::SerialPort& port) {
  int passes = 0;
  const int64_t start = NowMs();
  while (MsSince(start) < 1000) {
    port.ReadChar();
    port.Wait(-1, 30);
    ++passes;
  }
  return passes;
}

TEST_P(SerialLine, WaitSleepsWhenTheOtherEndIsSilentOrGone) {
  for (const bool gone : {false, true}) {
    SCOPED_TRACE(gone ? "at end of file" : "silent");
    CallerLine line(GetParam());
    line.Open();
    if (gone) line.HangUp();
    EXPECT_LT(IdlePasses(line.port()), 150);
    EXPECT_EQ(line.port().NoCarrier() != 0, gone);
  }
}

TEST_P(SerialLine, OutputIsGatheredUntilAWaitOrTheClose) {
  CallerLine line(GetParam());
  line.Open();
  serial::SerialPort& port = line.port();
  port.SendText("ab");
  port.SendText("c");
  EXPECT_TRUE(line.Silent(50));
  port.Wait(-1, 0);
  EXPECT_EQ(line.Receive(3), "abc");
  port.SendText("d");
  port.ClosePort();
  EXPECT_EQ(line.Receive(1), "d");
}

TEST_P(SerialLine, ASendUntilHeardStopsWhenTheCallerTypesWhileTheLineIsFull) {
  CallerLine line(GetParam());
  line.Open();
  serial::SerialPort& port = line.port();
  const std::string more_than_buffers_hold(32 << 20, 'x');
  std::thread caller([&line] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    line.Send("q");
  });
  const size_t sent = port.SendUntilHeard(more_than_buffers_hold, -1);
  caller.join();
  EXPECT_GT(sent, 0u);
  EXPECT_LT(sent, more_than_buffers_hold.size());
  EXPECT_FALSE(port.CarrierLostRaised());
  EXPECT_EQ(DoorReads(port, 1), "q");
}

INSTANTIATE_TEST_SUITE_P(Serial, SerialLine,
                         ::testing::Values(LineKind::kPtyDevice, LineKind::kPtyBoard,
                                           LineKind::kSocketBoard, LineKind::kTcpBoard,
                                           LineKind::kPipeBoard),
                         [](const auto& info) { return LineKindName(info.param); });

// The door gathers its own writes, so the kernel's wait for a small segment's acknowledgement
// is turned off while the door has the socket, and the board's setting given back after.
TEST(SerialTcp, TheSocketSendsAtOnceWhileTheDoorHasIt) {
  const auto no_delay = [](int fd) {
    int on = -1;
    socklen_t size = sizeof on;
    getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size);
    return on;
  };
  for (const bool inherited : {false, true}) {
    CallerLine line(LineKind::kTcpBoard);
    ASSERT_EQ(no_delay(line.board_fd()), 0);
    if (inherited) {
      line.Open(
          {.connection = serial::Connection::kInherited, .fd = line.board_fd(), .socket = true});
    } else {
      line.Open();
    }
    EXPECT_EQ(no_delay(line.board_fd()), 1) << inherited;
    line.port().ClosePort();
    EXPECT_EQ(no_delay(line.board_fd()), 0) << inherited;
  }
}

}  // namespace
}  // namespace kestrel::testing
