#include "fonda/updates/FAggiornamento.h"

#include "ChiaveProva.h"

#include "StampaQString.h"

#include <gtest/gtest.h>

#include <openssl/err.h>

using FONDA::FAggiornamento;
using Nivara::Test::ChiaveProva;

namespace {

const QByteArray Lista = R"({"versione":"1.2.3","pacchetti":[]})";

QString B64(const QByteArray& byte)
{
    return QString::fromLatin1(byte.toBase64());
}

TEST(FirmaValida, Casi)
{
    const ChiaveProva chiave;
    const ChiaveProva altra;
    const ChiaveProva p384("P-384");
    const QByteArray rs = chiave.FirmaP1363(Lista);
    ASSERT_EQ(rs.size(), 64);
    ASSERT_EQ(chiave.Pubblica().size(), 124);

    QByteArray toccata = Lista;
    toccata[5] = toccata[5] ^ 0x01;
    QByteArray rsToccata = rs;
    rsToccata[40] = rsToccata[40] ^ 0x01;
    // Signatures are random: take one whose Base64 differs between the two alphabets.
    QByteArray rsMista = rs;
    while (!rsMista.toBase64().contains('+') && !rsMista.toBase64().contains('/'))
        rsMista = chiave.FirmaP1363(Lista);
    const QByteArray nonSignificativo = QByteArray(R"({"versione":"1.2.3", "pacchetti":[]})"); // same meaning

    const struct {
        const char* nome;
        QByteArray byte;
        QString firma;
        QString chiave;
        bool valida;
    } casi[] = {
        {"valida", Lista, B64(rs), chiave.Pubblica(), true},
        {"spazi intorno", Lista, " \n" + B64(rs) + "\r\n", chiave.Pubblica(), true},
        {"spazi nella chiave", Lista, B64(rs), chiave.Pubblica().insert(64, "\n") + "\n", true},
        {"un byte cambiato", toccata, B64(rs), chiave.Pubblica(), false},
        {"stesso significato, altri byte", nonSignificativo, B64(rs), chiave.Pubblica(), false},
        {"firma cambiata", Lista, B64(rsToccata), chiave.Pubblica(), false},
        {"63 byte", Lista, B64(rs.left(63)), chiave.Pubblica(), false},
        {"65 byte", Lista, B64(rs + '\0'), chiave.Pubblica(), false},
        {"forma DER", Lista, B64(chiave.FirmaDer(Lista)), chiave.Pubblica(), false},
        {"vuota", Lista, QString(), chiave.Pubblica(), false},
        {"non Base64", Lista, "@@@@" + B64(rs).mid(4), chiave.Pubblica(), false},
        {"senza riempimento", Lista, B64(rs).remove(u'='), chiave.Pubblica(), false},
        {"alfabeto per indirizzi", Lista, QString::fromLatin1(rsMista.toBase64(QByteArray::Base64UrlEncoding)),
         chiave.Pubblica(), false},
        {"altra chiave", Lista, B64(rs), altra.Pubblica(), false},
        {"firmata da altra chiave", Lista, altra.Firma(Lista), chiave.Pubblica(), false},
        {"chiave illeggibile", Lista, B64(rs), B64("non una chiave"), false},
        {"chiave troncata", Lista, B64(rs), B64(QByteArray::fromBase64(chiave.Pubblica().toLatin1()).left(90)), false},
        {"chiave con coda", Lista, B64(rs), B64(QByteArray::fromBase64(chiave.Pubblica().toLatin1()) + "x"), false},
        {"chiave vuota", Lista, B64(rs), QString(), false},
        {"curva P-384", Lista, B64(p384.FirmaP1363(Lista).left(64)), p384.Pubblica(), false},
        {"firma zero", Lista, B64(QByteArray(64, '\0')), chiave.Pubblica(), false},
    };
    for (const auto& c : casi) {
        EXPECT_EQ(FAggiornamento::FirmaValida(c.byte, c.firma, c.chiave), c.valida) << c.nome;
        EXPECT_EQ(ERR_peek_error(), 0UL) << c.nome << ": OpenSSL errors left behind";
    }
}

} // namespace
