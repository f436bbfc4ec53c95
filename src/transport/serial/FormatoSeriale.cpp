/*
 * Splits a three-character serial frame format into the parity name, stop name and data bit count
 * used to open a port, and holds the list of formats on offer. Leggi does not consult Elenco and
 * accepts more than it lists, such as "7M1"; the caller gets a complete result or an exception.
 */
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
    // Outer blanks and lower case are tolerated, so " 8n1 " reads as "8N1"; the error messages
    // below show this normalized text.
    const QString formato = testo.trimmed().toUpper();
    // Only an ASCII digit counts: the data bits are its value.
    if (formato.size() != 3 || formato[0] < QLatin1Char('0') || formato[0] > QLatin1Char('9'))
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
    if (formato[2] == QLatin1Char('1'))
        risultato.Stop = QStringLiteral("One");
    else if (formato[2] == QLatin1Char('2'))
        risultato.Stop = QStringLiteral("Two");
    else
        throw std::invalid_argument(("stop non validi: " + formato).toStdString());
    // Digit codes are consecutive, so '8' - '0' gives 8.
    risultato.Bit = formato[0].unicode() - '0';
    return risultato;
}

} // namespace Nivara
