#include "transport/serial/FormatoSeriale.h"

#include <stdexcept>

namespace Nivara {

const QStringList& FormatoSeriale::Elenco()
{
    static const QStringList elenco = {QStringLiteral("8N1"), QStringLiteral("8E1"), QStringLiteral("8O1"),
                                       QStringLiteral("7E1"), QStringLiteral("7O1"), QStringLiteral("8N2")};
    return elenco;
}

FormatoSeriale::Formato FormatoSeriale::Leggi(const QString& testo)
{
    const QString formato = testo.trimmed().toUpper();
    // One and a half stop bits are written "1.5" after the parity: "5N1.5".
    const bool unoEMezzo = formato.size() == 5 && formato.endsWith(QLatin1String("1.5"));
    // Only an ASCII digit counts: the data bits are its value.
    if ((formato.size() != 3 && !unoEMezzo) || formato[0] < QLatin1Char('0') || formato[0] > QLatin1Char('9'))
        throw std::invalid_argument(("formato non valido: " + formato).toStdString());
    Formato risultato;
    switch (formato[1].unicode()) {
    case 'E':
        risultato.Parita = QStringLiteral("Even");
        break;
    case 'M':
        risultato.Parita = QStringLiteral("Mark");
        break;
    case 'N':
        risultato.Parita = QStringLiteral("None");
        break;
    case 'O':
        risultato.Parita = QStringLiteral("Odd");
        break;
    case 'S':
        risultato.Parita = QStringLiteral("Space");
        break;
    default:
        throw std::invalid_argument(("parita' non valida: " + formato).toStdString());
    }
    if (unoEMezzo)
        risultato.Stop = QStringLiteral("OnePointFive");
    else if (formato[2] == QLatin1Char('1'))
        risultato.Stop = QStringLiteral("One");
    else if (formato[2] == QLatin1Char('2'))
        risultato.Stop = QStringLiteral("Two");
    else
        throw std::invalid_argument(("stop non validi: " + formato).toStdString());
    risultato.Bit = formato[0].unicode() - '0';
    return risultato;
}

const QStringList& FormatoSeriale::Flussi()
{
    static const QStringList flussi = {QStringLiteral("nessuno"), QStringLiteral("RTS/CTS"), QStringLiteral("XON/XOFF")};
    return flussi;
}

std::optional<FONDA::FSerialHandshake> FormatoSeriale::Flusso(const QString& nome)
{
    static const FONDA::FSerialHandshake valori[] = {FONDA::FSerialHandshake::None,
                                                     FONDA::FSerialHandshake::RequestToSend,
                                                     FONDA::FSerialHandshake::XOnXOff};
    for (int i = 0; i < Flussi().size(); ++i)
        if (nome.trimmed().compare(Flussi().at(i), Qt::CaseInsensitive) == 0)
            return valori[i];
    return std::nullopt;
}

QString FormatoSeriale::FlussoNonValido(const QString& nome)
{
    return QStringLiteral("flusso non valido: ") + nome + QStringLiteral(" (") + Flussi().join(QStringLiteral(", "))
           + QStringLiteral(")");
}

const QStringList& FormatoSeriale::StatiLinea()
{
    static const QStringList stati = {QStringLiteral("lascia"), QStringLiteral("alto"), QStringLiteral("basso")};
    return stati;
}

} // namespace Nivara
