// Port 0: no line at all. The door runs as if a caller were there who never types.
#include "serial/line.h"

namespace kestrel::serial {
namespace {

class NullLine final : public Line {
 public:
  bool Read(std::string&) override { return true; }
  ssize_t Write(std::string_view data) override { return static_cast<ssize_t>(data.size()); }
  bool OutputPaused() const override { return false; }
  bool Purge() override { return true; }
  bool Carrier() override { return true; }
  bool CarrierNeedsAsking() const override { return false; }
  int InputFd() const override { return -1; }
  int OutputFd() const override { return -1; }
  void Close(int) override {}
};

}  // namespace

std::unique_ptr<Line> OpenNullLine() {
  return std::make_unique<NullLine>();
}

}  // namespace kestrel::serial
