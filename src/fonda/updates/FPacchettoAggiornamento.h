#pragma once

#include <QString>
#include <QUrl>

namespace FONDA {

// One package of the update list: the file for one platform, with the size and digest it must have.
struct FPacchettoAggiornamento {
    QString Piattaforma; // such as "linux-x64" or "osx-arm64"
    QUrl Indirizzo;      // absolute: https, http or file
    QString Sha256;      // 64 characters, lower case
    qint64 Byte = 0;     // above 0
};

} // namespace FONDA
