/*
 * Checks that FAggiornamento::FirmaValida accepts a signature only for the exact bytes of a list
 * and the matching P-256 key. The first test changes one input at a time and expects a refusal,
 * the second runs the signing script and verifies its output, and the third looks at the key built
 * into the program. Keys are generated by ChiaveProva, and the OpenSSL error queue must be empty
 * after a verification, whether it accepts or refuses.
 */
#include "fonda/updates/FAggiornamento.h"

#include "ChiaveProva.h"

#include "StampaQString.h"
#include "support/TestFolder.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <openssl/err.h>

using FONDA::FAggiornamento;
using Nivara::Test::ChiaveProva;
using Nivara::Test::ReadAll;
using Nivara::Test::TestFolder;
using Nivara::Test::WriteAll;

namespace {

const QByteArray Lista = R"({"versione":"1.2.3","pacchetti":[]})";

QString B64(const QByteArray& byte)
{
    return QString::fromLatin1(byte.toBase64());
}

// The signature is made once over Lista, and each row then alters the list, the signature or the
// key, so a wrong verdict points to a single cause.
TEST(FirmaValida, Casi)
{
    const ChiaveProva chiave;
    const ChiaveProva altra;
    const ChiaveProva p384("P-384");
    const QByteArray rs = chiave.FirmaP1363(Lista);
    // A raw signature is r and s of 32 bytes each. The public key is 91 bytes of DER, which Base64
    // writes as 31 groups of 4, or 124 characters.
    ASSERT_EQ(rs.size(), 64);
    ASSERT_EQ(chiave.Pubblica().size(), 124);

    // Index 5 is the "s" of "versione"; flipping its lowest bit makes it "r", so the list stays
    // readable but is no longer what was signed.
    QByteArray toccata = Lista;
    toccata[5] = toccata[5] ^ 0x01;
    QByteArray rsToccata = rs;
    rsToccata[40] = rsToccata[40] ^ 0x01;
    // Signatures are random: take one whose Base64 differs between the two alphabets.
    QByteArray rsMista = rs;
    // Only "+" and "/" differ in the URL alphabet. Without one of them both encodings would be the
    // same text, and the row that expects a refusal would get a valid signature.
    while (!rsMista.toBase64().contains('+') && !rsMista.toBase64().contains('/'))
        rsMista = chiave.FirmaP1363(Lista);
    // One extra space after the comma: the signature covers bytes, not the parsed JSON.
    const QByteArray nonSignificativo = QByteArray(R"({"versione":"1.2.3", "pacchetti":[]})"); // same meaning

    // The refused rows keep the rest of the input plausible. "non Base64" replaces four characters
    // and keeps the length, "senza riempimento" drops the final "==" and nothing else, and the
    // P-384 row cuts its signature to 64 bytes so that its length alone cannot be the reason for
    // the refusal.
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
        // Peeking does not remove the error, so one left by a row also fails the rows after it;
        // the first failing name is the one to look at.
        EXPECT_EQ(ERR_peek_error(), 0UL) << c.nome << ": OpenSSL errors left behind";
    }
}

// The maker's signing script makes ".sig" files the program accepts, for lists of any bytes, and refuses
// a key of another curve without leaving a file behind.
TEST(FirmaValida, ScriptDelProduttore)
{
    const TestFolder cartella;
    const ChiaveProva chiave;
    WriteAll(cartella.File("chiave.pem"), chiave.PrivataPem());
    QFile::setPermissions(cartella.File("chiave.pem"), QFile::ReadOwner | QFile::WriteOwner);

    // Returns the script's exit code, 0 meaning that it signed. The paths are passed as separate
    // arguments, with no shell in between, and a script that has not ended within 30 seconds fails
    // the test.
    auto firma = [&](const QString& chiavePem, const QString& elenco) {
        QProcess script;
        script.start(QStringLiteral(NIVARA_SCRIPT_FIRMA), {chiavePem, elenco});
        EXPECT_TRUE(script.waitForFinished(30000));
        return script.exitCode();
    };

    // Every byte value once, including NUL, CR and LF, so a script that handled the list as text
    // would sign something else.
    QByteArray tutti;
    for (int b = 0; b < 256; ++b)
        tutti.append(static_cast<char>(b));
    const QByteArray elenchi[] = {Lista, "{}\n", tutti, QByteArray(100000, 'x')};
    for (const QByteArray& elenco : elenchi) {
        // The same path is used for each list, so a ".sig" left over from the list before would
        // not verify.
        const QString percorso = cartella.File("aggiornamenti.json");
        WriteAll(percorso, elenco);
        // A signature is random: r or s often begins with zero bytes, which the script must keep.
        for (int volta = 0; volta < 8; ++volta) {
            ASSERT_EQ(firma(cartella.File("chiave.pem"), percorso), 0);
            const QByteArray testo = ReadAll(percorso + ".sig");
            // 64 bytes make 22 groups of 4 characters, so 88. Leading zero bytes dropped from r or
            // s would shorten the text or break the check below. Only the size check trims;
            // FirmaValida gets the file's text as written.
            EXPECT_EQ(testo.trimmed().size(), 88);
            EXPECT_TRUE(FAggiornamento::FirmaValida(elenco, QString::fromLatin1(testo), chiave.Pubblica()));
        }
    }

    const ChiaveProva p384("P-384");
    WriteAll(cartella.File("p384.pem"), p384.PrivataPem());
    // A name not signed above, so that a ".sig" beside it could only come from the refused run.
    WriteAll(cartella.File("altro.json"), Lista);
    EXPECT_NE(firma(cartella.File("p384.pem"), cartella.File("altro.json")), 0);
    EXPECT_FALSE(QFile::exists(cartella.File("altro.json.sig")));
    // manca.pem is never written: a key that cannot be read must give a failing exit code too.
    EXPECT_NE(firma(cartella.File("manca.pem"), cartella.File("altro.json")), 0);
}

// The key this build carries imports as a P-256 key (a release built without one would refuse every list).
TEST(FirmaValida, ChiaveIncorporata)
{
    const QString chiave = FAggiornamento::ChiavePubblica();
    // Stops here if the key is missing, because an empty key would also refuse the signature below
    // and leave no errors.
    ASSERT_EQ(chiave.size(), 124);
    // A signature from another key is refused without errors left behind: the key itself was read.
    const ChiaveProva altra;
    EXPECT_FALSE(FAggiornamento::FirmaValida(Lista, altra.Firma(Lista), chiave));
    EXPECT_EQ(ERR_peek_error(), 0UL);
    EXPECT_TRUE(QByteArray::fromBase64(chiave.toLatin1()).startsWith(QByteArray::fromHex("3059301306072a8648ce3d0201")));
}

} // namespace
