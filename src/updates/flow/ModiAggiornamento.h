#pragma once

#include <QList>
#include <QString>

namespace Nivara {

// The values of "aggiornamenti.modo" with the labels the settings window shows, in their order.
struct ModoAggiornamento {
    QString Valore;
    QString Etichetta;
};

class ModiAggiornamento {
public:
    ModiAggiornamento() = delete;

    static inline const QString Chiave = QStringLiteral("aggiornamenti.modo");
    static inline const QString Automatico = QStringLiteral("automatico"); // checks, downloads, asks
    static inline const QString Avvisa = QStringLiteral("avvisa");         // checks and tells
    static inline const QString Mano = QStringLiteral("mano");             // no check at start
    static inline const QString Predefinito = Avvisa;

    static QList<ModoAggiornamento> Tutti();
};

} // namespace Nivara
