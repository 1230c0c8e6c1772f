// Turning local wall-clock times into UTC offsets without asking the time zone
// database for every row.
#pragma once

#include <QTimeZone>
#include <cstdint>

namespace kvale {

/// One stretch of a time zone between two transitions: [utcStart, utcEnd) at `offset`
/// seconds east of UTC. The ends are INT64_MIN / INT64_MAX when there is no transition.
struct OffsetSpan {
    std::int64_t utcStart;
    std::int64_t utcEnd;
    std::int64_t offset;
};

/// Where a cache takes its spans from: a real zone in the program, a fake one in tests.
class OffsetSource {
public:
    virtual ~OffsetSource() = default;
    /// The span that holds the UTC instant `utcSeconds`.
    virtual OffsetSpan spanAt(std::int64_t utcSeconds) const = 0;
};

/// Spans of a QTimeZone.
class ZoneOffsetSource final : public OffsetSource {
public:
    explicit ZoneOffsetSource(const QTimeZone& zone);
    OffsetSpan spanAt(std::int64_t utcSeconds) const override;

private:
    QTimeZone zone_;
    bool transitions_;
};

/// Remembers the local wall-clock range that maps to one offset, so that a run of
/// nearby local times costs a comparison each. Not shared between threads.
class LocalOffsetCache {
public:
    /// The offset of local time `localSeconds` (seconds since 1970 as if the wall clock
    /// were UTC). A repeated local time takes the earlier instant; a skipped one is read
    /// with the offset in force before the skip, which moves it forward by the gap.
    std::int64_t offsetAt(std::int64_t localSeconds, const OffsetSource& source) {
        if (localSeconds >= localStart_ && localSeconds < localEnd_) {
            return offset_;
        }
        return refill(localSeconds, source);
    }

    void clear() { localStart_ = localEnd_ = offset_ = 0; }

private:
    std::int64_t refill(std::int64_t localSeconds, const OffsetSource& source);

    std::int64_t localStart_ = 0;
    std::int64_t localEnd_ = 0;
    std::int64_t offset_ = 0;
};

}  // namespace kvale
