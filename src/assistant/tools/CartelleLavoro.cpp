#include "assistant/tools/CartelleLavoro.h"

#include "fonda/settings/FSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Nivara {

namespace {

QString Letta(FONDA::FSettings& settings, const QString& chiave, const QString& predefinita)
{
    // Contains first: the store writes a missing value's fallback, and a default must stay a default.
    if (!settings.Contains(chiave)) return predefinita;
    const QString valore = settings.GetString(chiave, predefinita).trimmed();
    return valore.isEmpty() ? predefinita : QDir::cleanPath(valore);
}

// The canonical form of a path that may not exist yet: its nearest existing ancestor resolved, the rest
// appended. Empty when nothing of it exists (not even the root).
QString Risolto(const QString& assoluto)
{
    QString esistente = QDir::cleanPath(assoluto);
    QStringList resto;
    while (!QFileInfo::exists(esistente)) {
        const QFileInfo info(esistente);
        const QString padre = info.path();
        if (padre == esistente) return {};
        resto.prepend(info.fileName());
        esistente = padre;
    }
    QString base = QFileInfo(esistente).canonicalFilePath();
    if (base.isEmpty()) return {};
    for (const QString& parte : resto) base += QLatin1Char('/') + parte;
    return QDir::cleanPath(base);
}

} // namespace

QString CartelleLavoro::RegistriPredefinita()
{
    QString documenti = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documenti.isEmpty()) documenti = QDir::homePath();
    return QDir::cleanPath(documenti + QStringLiteral("/NIVARA"));
}

QString CartelleLavoro::Registri(FONDA::FSettings& settings)
{
    return Letta(settings, QStringLiteral("registro.cartella"), RegistriPredefinita());
}

QString CartelleLavoro::Assistente(FONDA::FSettings& settings)
{
    return Letta(settings, QStringLiteral("assistente.cartella"), Registri(settings));
}

CartelleLavoro::Esito CartelleLavoro::Consentito(const QString& cartella, const QString& percorso,
                                                 bool cartellaAmmessa)
{
    const auto rifiuto = [&cartella](const QString& perche) {
        return Esito{std::nullopt, perche + QStringLiteral(": l'assistente puo' usare solo file nella cartella «") +
                                       QDir::toNativeSeparators(cartella) + QStringLiteral("»")};
    };
    if (percorso.trimmed().isEmpty()) return rifiuto(QStringLiteral("percorso vuoto"));
    if (percorso.contains(QChar(0))) return rifiuto(QStringLiteral("percorso non valido"));
    if (!QDir().mkpath(cartella))
        return Esito{std::nullopt, QStringLiteral("impossibile creare la cartella «") +
                                       QDir::toNativeSeparators(cartella) + QStringLiteral("»")};
    const QString base = QFileInfo(cartella).canonicalFilePath();
    if (base.isEmpty())
        return Esito{std::nullopt, QStringLiteral("cartella «") + QDir::toNativeSeparators(cartella) +
                                       QStringLiteral("» non leggibile")};
    const QString assoluto = QDir::isAbsolutePath(percorso) ? percorso : base + QLatin1Char('/') + percorso;
    const QString risolto = Risolto(assoluto);
    if (risolto.isEmpty()) return rifiuto(QStringLiteral("percorso non valido «") + percorso + QStringLiteral("»"));
    const bool dentro = risolto.startsWith(base + QLatin1Char('/')) || (base == QStringLiteral("/") && risolto != base);
    if (dentro || (cartellaAmmessa && risolto == base)) return Esito{risolto, {}};
    return rifiuto(QStringLiteral("percorso «") + percorso + QStringLiteral("» non consentito"));
}

} // namespace Nivara
