#pragma once

#include "fonda/updates/FPacchettoAggiornamento.h"
#include "fonda/updates/FVersione.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace FONDA {

// The maker's update list, read from its JSON document once the signature has been checked.
class FElencoAggiornamenti {
public:
    QMap<QString, QString> Note;              // language code as written -> notes; codes compare ignoring case
    QList<FPacchettoAggiornamento> Pacchetti; // the accepted packages, in list order
    FVersione Versione;
    std::optional<QDateTime> Data;            // UTC

    // The list in the bytes, or nothing when they are not a readable list. Package addresses are resolved
    // against indirizzoElenco.
    static std::optional<FElencoAggiornamenti> Analizza(const QByteArray& byte, const QUrl& indirizzoElenco);

    // The first package for piattaforma (ignoring case).
    std::optional<FPacchettoAggiornamento> Per(const QString& piattaforma) const;

    // The notes in lingua, else in "en", else in "it", else the empty text.
    QString NotePer(const QString& lingua) const;
};

} // namespace FONDA
