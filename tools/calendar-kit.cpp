// The content kit: converts BSD calendar files and fortune files into the door's HISTORY.DAT,
// BIRTHDAY.DAT and QUOTE.DAT. Run with --help for the usage.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "calendar_kit/calendar_kit.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace {

using namespace kestrel;

constexpr const char* kSynopsis =
    "usage: kestrel-calendar-kit [--out DIR] [--history FILE]... [--birthdays FILE]...\n"
    "                            [--quotes FILE]...\n"
    "       kestrel-calendar-kit --help | --version\n";
constexpr const char* kDetails =
    "\n"
    "Converts BSD calendar files (Debian's \"calendar\" package: /usr/share/calendar/calendar.*)\n"
    "and fortune files (Debian's \"fortunes-min\": /usr/share/games/fortunes/*) into the door's\n"
    "data files, in CP437 with CR LF:\n"
    "  --history FILE    calendar entries with a fixed month and day into HISTORY.DAT\n"
    "  --birthdays FILE  the same into BIRTHDAY.DAT\n"
    "  --quotes FILE     fortunes that fit one 79-column line into QUOTE.DAT\n"
    "  --out DIR         where the files are written (default: the current directory)\n"
    "Each option may be given more than once; the files are taken in order. A file is written\n"
    "only for the kinds given, and replaces any file of that name. Date forms the door cannot\n"
    "show (weekday rules such as \"Jan Sun+3\", Easter, dates marked \"*\") are skipped and\n"
    "counted; #include lines are not followed: name the included files instead.\n";

struct Output {
  const char* name;
  size_t width;
  std::vector<std::string> sources;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "kestrel-calendar-kit: %s\n", message.c_str());
  return 1;
}

std::string Plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Adds "N what" to a summary's list of skipped records, when there are any.
void Skipped(std::string& list, int64_t n, const char* one, const char* many) {
  if (n == 0) return;
  if (!list.empty()) list += ", ";
  list += std::to_string(n) + " " + (n == 1 ? one : many);
}

// Writes `path` through a temporary file renamed over it, so a failed run leaves the old file.
class OutFile {
 public:
  explicit OutFile(std::string path) : path_(std::move(path)), temp_(path_ + ".new") {
    out_.open(temp_, std::ios::binary | std::ios::trunc);
  }
  ~OutFile() {
    if (!done_) std::remove(temp_.c_str());
  }
  bool ok() const { return out_.good(); }
  std::ostream& stream() { return out_; }
  bool Commit() {
    out_.close();
    done_ = !out_.fail() && std::rename(temp_.c_str(), path_.c_str()) == 0;
    return done_;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string temp_;
  std::ofstream out_;
  bool done_ = false;
};

std::unique_ptr<platform::TextReader> Open(const platform::Files& files, const std::string& path,
                                           std::string& error) {
  try {
    return files.OpenText(path);
  } catch (const platform::DoorFailure& failure) {
    error = "cannot read " + path + ": " + failure.what();
    return nullptr;
  }
}

int WriteCalendar(const platform::Files& files, const Output& kind, const std::string& dir) {
  OutFile out(dir + "/" + kind.name);
  if (!out.ok()) return Fail("cannot write " + out.path() + ": " + std::strerror(errno));
  int64_t lines = 0;
  for (const std::string& source : kind.sources) {
    std::string error;
    std::unique_ptr<platform::TextReader> in = Open(files, source, error);
    if (!in) return Fail(error);
    const kit::CalendarCounts c = kit::ConvertCalendar(*in, out.stream(), kind.width);
    lines += c.lines;
    std::string skipped;
    Skipped(skipped, c.other_dates, "with a date the door cannot show",
            "with dates the door cannot show");
    Skipped(skipped, c.too_long, "too long", "too long");
    Skipped(skipped, c.not_cp437, "with characters CP437 lacks", "with characters CP437 lacks");
    Skipped(skipped, c.unreadable, "unreadable line", "unreadable lines");
    std::printf("%s -> %s: %s in %s (%lld wrapped); skipped: %s\n", source.c_str(), kind.name,
                Plural(c.entries, "entry", "entries").c_str(),
                Plural(c.lines, "line", "lines").c_str(), static_cast<long long>(c.wrapped),
                skipped.empty() ? "none" : skipped.c_str());
    if (c.includes > 0) {
      std::printf("%s: %s not followed\n", source.c_str(),
                  Plural(c.includes, "#include line", "#include lines").c_str());
    }
  }
  if (!out.Commit()) return Fail("cannot write " + out.path() + ": " + std::strerror(errno));
  if (lines == 0) std::printf("warning: %s holds no line\n", out.path().c_str());
  return 0;
}

int WriteQuotes(const platform::Files& files, const Output& kind, const std::string& dir) {
  std::vector<std::string> quotes;
  for (const std::string& source : kind.sources) {
    std::string error;
    std::unique_ptr<platform::TextReader> in = Open(files, source, error);
    if (!in) return Fail(error);
    const kit::FortuneCounts c = kit::CollectFortunes(*in, quotes, kind.width);
    std::string skipped;
    Skipped(skipped, c.too_long, "longer than one line", "longer than one line");
    Skipped(skipped, c.not_cp437, "with characters CP437 lacks", "with characters CP437 lacks");
    std::printf("%s -> %s: %s kept; skipped: %s\n", source.c_str(), kind.name,
                Plural(c.kept, "quote", "quotes").c_str(),
                skipped.empty() ? "none" : skipped.c_str());
  }
  OutFile out(dir + "/" + kind.name);
  if (!out.ok()) return Fail("cannot write " + out.path() + ": " + std::strerror(errno));
  kit::WriteQuoteFile(quotes, out.stream());
  if (!out.Commit()) return Fail("cannot write " + out.path() + ": " + std::strerror(errno));
  std::printf("%s: %s\n", out.path().c_str(),
              Plural(static_cast<int64_t>(quotes.size()), "quote", "quotes").c_str());
  if (quotes.empty()) std::printf("warning: %s holds no quote\n", out.path().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Output history{"HISTORY.DAT", kit::kHistoryWidth, {}};
  Output birthdays{"BIRTHDAY.DAT", kit::kBirthdayWidth, {}};
  Output quotes{"QUOTE.DAT", kit::kQuoteWidth, {}};
  std::string dir = ".";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kSynopsis, stdout);
      std::fputs(kDetails, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("kestrel-calendar-kit %s\n", KESTREL_VERSION);
      return 0;
    }
    Output* kind = arg == "--history"     ? &history
                   : arg == "--birthdays" ? &birthdays
                   : arg == "--quotes"    ? &quotes
                                          : nullptr;
    if ((kind == nullptr && arg != "--out") || i + 1 == argc) {
      std::fprintf(stderr, "kestrel-calendar-kit: %s %s\n%s(--help tells more)\n",
                   i + 1 == argc && (kind != nullptr || arg == "--out") ? "missing value after"
                                                                        : "unknown argument",
                   argv[i], kSynopsis);
      return 2;
    }
    if (kind == nullptr) {
      dir = argv[++i];
    } else {
      kind->sources.emplace_back(argv[++i]);
    }
  }
  if (history.sources.empty() && birthdays.sources.empty() && quotes.sources.empty()) {
    std::fprintf(stderr, "kestrel-calendar-kit: nothing to convert\n%s%s", kSynopsis, kDetails);
    return 2;
  }

  platform::SystemFiles files;
  // Every source is checked before anything is written.
  for (const Output* kind : {&history, &birthdays, &quotes}) {
    for (const std::string& source : kind->sources) {
      if (!files.CanOpen(source)) {
        return Fail("cannot read " + source +
                    (files.Resolve(source) ? ": not a regular file" : ": no such file"));
      }
    }
  }
  if (!files.Resolve(dir)) return Fail("no such directory: " + dir);
  for (const Output* kind : {&history, &birthdays}) {
    if (kind->sources.empty()) continue;
    if (const int rc = WriteCalendar(files, *kind, dir); rc != 0) return rc;
  }
  if (!quotes.sources.empty()) return WriteQuotes(files, quotes, dir);
  return 0;
}
