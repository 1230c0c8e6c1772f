// Who the program is: names, version, identifier and icon.
#pragma once

#include <QIcon>

#include "kvale_version.h"

namespace kvale {

inline constexpr const char* productName = "K-Vale";
inline constexpr const char* productTitle = "K-Vale — Market Replay & Backtesting";
inline constexpr const char* productVersion = projectVersion;
inline constexpr const char* applicationId = "com.kvale.backtester";
inline constexpr int failedStartExitCode = 101;

/// Sets the application and organisation names and the version before QApplication exists.
void setApplicationIdentity();

/// The application icon with every shipped size.
QIcon applicationIcon();

}  // namespace kvale
