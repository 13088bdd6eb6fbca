#pragma once
// The low-speed bounds of FTP transfers: a transfer stops as stalled when
// its last window of so many seconds brought fewer than so many bytes a
// second on average (see RateWindow). Every bound's default figures, the
// range a figure must be in and what takes the place of one outside it are
// here, so that no caller has figures of its own.

namespace vdz::ftp {

struct Bound {
  long bytesPerSecond;
  long windowSeconds;
  bool operator==(const Bound &) const = default;
};

// The update's transfers: the update check, the updater, the uploads of
// logs and of data-exchange files. A server that takes or sends them too
// slowly cannot hold the program.
inline constexpr Bound kUpdateBound{1024, 30};
// The FTP clock terminals': their reading, and the maintenance's upload of
// the date and time. A terminal behind a 9,600-baud converter or a slow
// mobile link still sends a few hundred bytes a second and is read whole
// however long its file; one that stops or trickles is let go after 30 s.
inline constexpr Bound kTerminalBound{100, 30};

// A figure is a whole number from 1 up to the largest: 1 GB a second, an
// hour. 0 or less would switch the bound off, a larger one could overflow
// the window's arithmetic.
inline constexpr long kLeastFigure = 1;
inline constexpr long kMaxBytesPerSecond = 1'000'000'000;
inline constexpr long kMaxWindowSeconds = 3600;

// What a session takes when it was given no bound, and in place of a figure
// out of range: the update's, never a figure that lets a trickle through.
inline constexpr Bound kFallbackBound = kUpdateBound;

// `bound` with each figure out of range replaced by the fallback's.
constexpr Bound within(Bound bound) {
  const auto figure = [](long f, long most, long fallback) { return f >= kLeastFigure && f <= most ? f : fallback; };
  return {figure(bound.bytesPerSecond, kMaxBytesPerSecond, kFallbackBound.bytesPerSecond),
          figure(bound.windowSeconds, kMaxWindowSeconds, kFallbackBound.windowSeconds)};
}

} // namespace vdz::ftp
