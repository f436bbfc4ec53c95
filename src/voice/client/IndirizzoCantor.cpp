#include "voice/client/IndirizzoCantor.h"

#include "fonda/os/FIndirizzoIp.h"

#include <QUrl>

#include <cstring>

namespace Cantor::Client {

IndirizzoCantor::IndirizzoCantor(const QString& scritto)
{
    base_ = scritto.trimmed();
    while (base_.endsWith(u'/'))
        base_.chop(1);
    mostrata_ = SenzaCredenziali(base_);

    // QUrl's own error texts quote the whole address, credentials included: they are never shown.
    const QUrl url(base_, QUrl::StrictMode);
    const QString schema = url.scheme().toLower();
    if (base_.isEmpty())
        errore_ = QStringLiteral("indirizzo vuoto");
    else if (!base_.contains(QLatin1String("://")) && !base_.startsWith(QLatin1String("http:"), Qt::CaseInsensitive)
             && !base_.startsWith(QLatin1String("https:"), Qt::CaseInsensitive))
        errore_ = QStringLiteral("serve un indirizzo http:// o https://");
    else if (!url.isValid())
        errore_ = QStringLiteral("forma non valida");
    else if (schema != QLatin1String("http") && schema != QLatin1String("https"))
        errore_ = QStringLiteral("serve un indirizzo http:// o https://");
    else if (url.host().isEmpty())
        errore_ = QStringLiteral("manca il nome del server");
    else if (url.hasQuery() || url.hasFragment())
        errore_ = QStringLiteral("un indirizzo di base non ha \"?\" ne' \"#\"");
    if (!errore_.isEmpty())
        return;
    sicuro_ = schema == QLatin1String("https");
    locale_ = HostLocale(url.host());
}

QByteArray IndirizzoCantor::Url(const QString& percorso) const
{
    return QUrl(base_ + percorso).toEncoded();
}

QString IndirizzoCantor::SenzaCredenziali(const QString& indirizzo)
{
    const qsizetype schema = indirizzo.indexOf(QLatin1String("://"));
    const qsizetype inizio = schema < 0 ? 0 : schema + 3;
    qsizetype fine = indirizzo.size();
    for (const QChar c : {QChar(u'/'), QChar(u'?'), QChar(u'#')}) {
        const qsizetype i = indirizzo.indexOf(c, inizio);
        if (i >= 0 && i < fine)
            fine = i;
    }
    // The host follows the last "@": a password may itself hold one.
    const qsizetype chiocciola = indirizzo.lastIndexOf(u'@', fine - 1);
    if (chiocciola < inizio)
        return indirizzo;
    return indirizzo.left(inizio) + indirizzo.mid(chiocciola + 1);
}

bool IndirizzoCantor::HostLocale(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray testo = host.toLatin1();
    if (const auto v4 = FONDA::FIndirizzoIp::Ipv4(testo))
        return (*v4)[0] == 127;
    if (const auto v6 = FONDA::FIndirizzoIp::Ipv6(testo)) {
        static const unsigned char uno[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        static const unsigned char mappato[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (std::memcmp(v6->data(), uno, 16) == 0)
            return true;
        return std::memcmp(v6->data(), mappato, 12) == 0 && (*v6)[12] == 127;
    }
    return false;
}

} // namespace Cantor::Client
