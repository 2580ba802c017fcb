#include "platform/files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/errors.h"
#include "platform/file_handles.h"

namespace kestrel::platform {
namespace {

using file_io::Fd;
using file_io::kReadBuffer;

// Where `needle` (two bytes or more) first starts in `text`; SIZE_MAX when nowhere. Sixteen
// places at a time are tested for the needle's first and last bytes together and only those
// that have both are compared whole, so most text is passed at vector speed.
size_t Find(std::string_view text, std::string_view needle) {
  size_t from = 0;
#if defined(__SSE2__)
  const size_t k = needle.size();
  const __m128i first = _mm_set1_epi8(needle.front());
  const __m128i last = _mm_set1_epi8(needle.back());
  for (; from + k - 1 + 16 <= text.size(); from += 16) {
    const char* at = text.data() + from;
    const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k - 1));
    auto both = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
    while (both != 0) {
      const auto bit = static_cast<size_t>(__builtin_ctz(both));
      if (std::memcmp(at + bit + 1, needle.data() + 1, k - 2) == 0) return from + bit;
      both &= both - 1;
    }
  }
#endif
  const void* at = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return at == nullptr ? SIZE_MAX : static_cast<size_t>(static_cast<const char*>(at) - text.data());
}

bool StartsWithAny(std::string_view text, std::span<const std::string_view> keys) {
  for (const std::string_view key : keys) {
    if (!key.empty() && text.starts_with(key)) return true;
  }
  return false;
}

class FileTextReader final : public TextReader {
 public:
  FileTextReader(int fd, std::string path)
      : fd_(fd), path_(std::move(path)), buffer_(kReadBuffer) {}

  // Between calls the reader stands at a line's start. From there the next line start that
  // holds a key wholly in the block is found by searching for LF + key, as grep skips through
  // text; the last line start of a block may hold a key cut by the block's end, so the block's
  // tail is kept and more read after it.
  void ForEachLineStartingWith(std::span<const std::string_view> keys,
                               const std::function<void(std::string_view)>& take,
                               const std::function<void()>& each_block) override {
    std::vector<std::string> needles;
    size_t longest = 0;
    for (const std::string_view key : keys) {
      if (key.empty()) continue;
      std::string needle(1, '\n');
      needles.push_back(needle.append(key));
      longest = std::max(longest, key.size());
    }
    if (needles.empty()) return;
    // Where each needle is next found in the block, while the block stays as it is: found at
    // an offset, or not before `end_` (kUnknown: not searched).
    constexpr size_t kUnknown = SIZE_MAX;
    std::vector<size_t> next(needles.size(), kUnknown);
    uint64_t searched_in = moves_;
    std::string line;
    while (HeadAvailable(longest)) {
      const char* block = buffer_.data();
      if (StartsWithAny({block + pos_, end_ - pos_}, keys)) {
        ReadLine(line);
        take(line);
        continue;
      }
      if (searched_in != moves_) {
        std::fill(next.begin(), next.end(), kUnknown);
        searched_in = moves_;
        if (each_block) each_block();
      }
      size_t nearest = end_;
      for (size_t i = 0; i < needles.size(); ++i) {
        if (next[i] == kUnknown || (next[i] < pos_)) {
          const size_t at = Find({block + pos_, end_ - pos_}, needles[i]);
          next[i] = at == SIZE_MAX ? end_ : pos_ + at;
        }
        nearest = std::min(nearest, next[i]);
      }
      if (nearest < end_) {
        pos_ = nearest + 1;
        continue;
      }
      const void* last_lf = ::memrchr(block + pos_, '\n', end_ - pos_);
      if (last_lf != nullptr) {
        pos_ = static_cast<size_t>(static_cast<const char*>(last_lf) - block) + 1;
      } else {
        SkipRestOfLine();  // a line longer than the block, without a key
      }
    }
  }

  bool ReadLine(std::string& line) override {
    line.clear();
    size_t seen = 0;  // bytes of this line, kept or cut
    bool ends_in_cr = false;
    for (;;) {
      if (pos_ == end_ && !Fill()) return seen > 0;
      const char* begin = buffer_.data() + pos_;
      size_t available = end_ - pos_;
      const char* lf = static_cast<const char*>(std::memchr(begin, '\n', available));
      size_t n = lf != nullptr ? static_cast<size_t>(lf - begin) : available;
      // A whole line is assigned: the copy append inlines is slow for short lines (a third of
      // the digest's time over large files).
      if (line.empty()) {
        line.assign(begin, std::min(n, kMaxTextLine));
      } else if (line.size() < kMaxTextLine) {
        line.append(begin, std::min(n, kMaxTextLine - line.size()));
      }
      if (n > 0) ends_in_cr = begin[n - 1] == '\r';
      seen += n;
      if (lf == nullptr) {
        pos_ = end_;
        continue;
      }
      pos_ += n + 1;
      // The CR of a CR LF was kept only when the line was not cut before it.
      if (ends_in_cr && seen <= kMaxTextLine) line.pop_back();
      return true;
    }
  }

 private:
  bool Fill() {
    if (eof_) return false;
    for (;;) {
      ssize_t n = ::read(fd_.get(), buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ThrowErrno(errno, "read " + path_, path_);
      pos_ = 0;
      end_ = static_cast<size_t>(n);
      eof_ = n == 0;
      ++moves_;
      return !eof_;
    }
  }

  // True when the line at pos_ has its first `count` bytes in the block, or ends in it, or is
  // the file's last; false at the end of the file. Keeps the line's start and reads after it.
  bool HeadAvailable(size_t count) {
    for (;;) {
      const size_t have = end_ - pos_;
      if (have >= count ||
          (have > 0 && std::memchr(buffer_.data() + pos_, '\n', have) != nullptr)) {
        return true;
      }
      if (eof_) return have > 0;
      std::memmove(buffer_.data(), buffer_.data() + pos_, have);
      pos_ = 0;
      end_ = have;
      ++moves_;
      for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer_.data() + end_, buffer_.size() - end_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ThrowErrno(errno, "read " + path_, path_);
        end_ += static_cast<size_t>(n);
        eof_ = n == 0;
        break;
      }
    }
  }

  // From inside a line with no LF left in the block: past its LF, or to the end of the file.
  void SkipRestOfLine() {
    pos_ = end_;
    while (Fill()) {
      const void* lf = std::memchr(buffer_.data(), '\n', end_);
      if (lf != nullptr) {
        pos_ = static_cast<size_t>(static_cast<const char*>(lf) - buffer_.data()) + 1;
        return;
      }
      pos_ = end_;
    }
  }

  Fd fd_;
  std::string path_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  uint64_t moves_ = 0;  // how often the block's bytes were replaced or moved
};

}  // namespace

void TextReader::ForEachLineStartingWith(std::span<const std::string_view> keys,
                                         const std::function<void(std::string_view)>& take,
                                         const std::function<void()>& each_block) {
  std::string line;
  for (uint64_t n = 1; ReadLine(line); ++n) {
    if (StartsWithAny(line, keys)) take(line);
    if (each_block && n % 4096 == 0) each_block();
  }
}

std::unique_ptr<TextReader> file_io::TextReaderOn(int fd, std::string path) {
  return std::make_unique<FileTextReader>(fd, std::move(path));
}

}  // namespace kestrel::platform
