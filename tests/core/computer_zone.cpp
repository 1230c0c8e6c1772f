/*
 * Tells a test whether it may assume a given IANA zone is the computer's. Off Windows the answer
 * is always yes. On Windows it is yes only when the system zone and the named zone give the same
 * UTC offset at every weekly sample and at one distant instant. Answers are cached by name, so
 * each zone is compared once per process.
 */
#include "computer_zone.h"

#ifdef _WIN32
#include <QDateTime>
#include <QTimeZone>
#include <map>
#include <string>

#include "core/data/date_time.h"
#endif

namespace kvale::testing_zone {

#ifdef _WIN32
namespace {

bool keepsOffsetsOf(const QTimeZone& zone) {
    const QTimeZone computer = QTimeZone::systemTimeZone();
    if (!zone.isValid() || !computer.isValid()) {
        return false;
    }
    constexpr qint64 step = 7 * 86400;  // every week, so that no transition hides
    for (qint64 t = qint64{946684800}; t < qint64{2208988800}; t += step) {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(t, Qt::UTC);
        if (computer.offsetFromUtc(at) != zone.offsetFromUtc(at)) {
            return false;
        }
    }
    const QDateTime distant = QDateTime::fromSecsSinceEpoch(qint64{19880955000}, Qt::UTC);
    return computer.offsetFromUtc(distant) == zone.offsetFromUtc(distant);
}

}  // namespace

bool computerZoneCanBe(const char* zone) {
    static std::map<std::string, bool> answers;
    // try_emplace stores false before the scan runs, so a repeated name finds its cached answer
    // and skips the comparison.
    const auto [at, added] = answers.try_emplace(zone, false);
    if (added) {
        at->second = keepsOffsetsOf(zoneNamed(zone));
    }
    return at->second;
}
#else
bool computerZoneCanBe(const char*) {
    return true;
}
#endif

}  // namespace kvale::testing_zone
