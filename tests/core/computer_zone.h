// Tests that need the computer to be in a given time zone.
#pragma once

namespace kvale::testing_zone {

/// Whether a test can make `zone` (an IANA id) the computer's zone by setting TZ. Linux
/// reads the computer's zone from TZ, so every zone can be. Windows reads it from its
/// own settings and never from TZ; there the answer is whether the computer already
/// keeps `zone`'s offsets (2000-2040, and a distant year), and scripts/test-windows
/// runs the tests once under each zone they name.
bool computerZoneCanBe(const char* zone);

/// Why a test that could not take its zone was skipped.
inline constexpr const char* notThisComputersZone =
    "needs another computer zone; Windows takes the zone from its settings, not TZ";

}  // namespace kvale::testing_zone
