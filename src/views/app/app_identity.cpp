#include "views/app/app_identity.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

// The icons live in a static library, whose resource initialiser the linker would
// drop without an explicit reference.
static void initResources() {
    Q_INIT_RESOURCE(kvale);
}

namespace kvale {

void setApplicationIdentity() {
    QCoreApplication::setApplicationName(QString::fromUtf8(productName));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(productVersion));
    QCoreApplication::setOrganizationDomain(QStringLiteral("kvale.com"));
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(productName));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(applicationId));
}

QIcon applicationIcon() {
    initResources();
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 256}) {
        icon.addFile(QStringLiteral(":/icons/kvale-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace kvale
