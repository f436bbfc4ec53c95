#include "assistant/tools/VerificaConnessione.h"

#include <gtest/gtest.h>

namespace Nivara {
namespace {

TEST(VerificaConnessione, SshOptionsOutsideTheAllowListAreRefused)
{
    struct Caso {
        const char* opzioni;
        const char* rifiutata; // the option named, or none
    };
    const Caso casi[] = {
        {"", nullptr},
        {"-p 2222 -o ServerAliveInterval=30", nullptr},
        // Accepted by the former list of forbidden settings: harmless-looking, but each reaches past the host.
        {"-o ServerAliveInterval=30 -v -p 2222", "-v"},
        {"-oStrictHostKeyChecking=no -A", "-oStrictHostKeyChecking=no"},
        {"-J salto@host", "-J salto@host"},
        {"-E /home/u/.bashrc -v -oHostKeyAlias=$({touch,/tmp/x})", "-E /home/u/.bashrc"},
        {"-o ProxyCommand=nc %h %p", "-o ProxyCommand=nc"},
        {"-oProxyCommand=nc", "-oProxyCommand=nc"},
        {"-o LocalCommand=touch -o PermitLocalCommand=yes", "-o LocalCommand=touch"},
        {"-o KnownHostsCommand=/bin/x", "-o KnownHostsCommand=/bin/x"},
        {"-o PKCS11Provider=/lib/x.so", "-o PKCS11Provider=/lib/x.so"},
        {"-o Include=/tmp/cfg", "-o Include=/tmp/cfg"},
        {"-F /tmp/cfg", "-F /tmp/cfg"},
        {"-vF/tmp/cfg", "-vF/tmp/cfg"},
        {"-I /lib/x.so", "-I /lib/x.so"},
        {"-v -o", "-v"},
    };
    for (const Caso& caso : casi) {
        const auto opzione = VerificaConnessione::OpzioneVietata(QString::fromUtf8(caso.opzioni));
        EXPECT_EQ(opzione.value_or(QString()), QString::fromUtf8(caso.rifiutata ? caso.rifiutata : ""))
            << caso.opzioni;
    }

    Connessione record;
    record.Nome = QStringLiteral("k");
    record.Tipo = QStringLiteral("SSH");
    record.Host = QStringLiteral("h");
    record.OpzioniSsh = QStringLiteral("-E /home/u/.bashrc -v -oHostKeyAlias=$({touch,/tmp/x})");
    const auto rifiuto = VerificaConnessione::Rifiuto(record);
    ASSERT_TRUE(rifiuto);
    EXPECT_TRUE(rifiuto->startsWith(QStringLiteral("opzione ssh non permessa dall'assistente: \u00AB-E /home/u/.bashrc\u00BB")))
        << rifiuto->toStdString();

    record.OpzioniSsh.clear();
    record.Nome = QString(200000, u'x');
    ASSERT_TRUE(VerificaConnessione::Rifiuto(record));
    EXPECT_TRUE(VerificaConnessione::Rifiuto(record)->startsWith(QStringLiteral("il nome e' troppo lungo")));
    record.Nome = QString(Connessione::LunghezzaMassimaNome, u'x');
    EXPECT_FALSE(VerificaConnessione::Rifiuto(record));
}

TEST(VerificaConnessione, ControlCharactersAndOptionLikeHostsAreRefused)
{
    Connessione buona;
    buona.Nome = QStringLiteral("router");
    buona.Tipo = QStringLiteral("SSH");
    buona.Host = QStringLiteral("admin@10.0.0.1");
    EXPECT_FALSE(VerificaConnessione::Rifiuto(buona));

    Connessione host = buona;
    host.Host = QStringLiteral("-oProxyCommand=x");
    ASSERT_TRUE(VerificaConnessione::Rifiuto(host));
    EXPECT_TRUE(VerificaConnessione::Rifiuto(host)->startsWith(QStringLiteral("host non valido")));

    // A line end, and a C1 control (the one-character CSI) that the ASCII range alone would let through.
    for (const QString& controllo : {QStringLiteral("a\nb"), QStringLiteral("a\u009Bb")}) {
        for (QString Connessione::*campo : {&Connessione::Nome, &Connessione::Porta, &Connessione::Formato,
                                            &Connessione::Host, &Connessione::ChiaveSsh, &Connessione::OpzioniSsh,
                                            &Connessione::Invio}) {
            Connessione c = buona;
            c.*campo = controllo;
            const auto rifiuto = VerificaConnessione::Rifiuto(c);
            ASSERT_TRUE(rifiuto) << controllo.toStdString();
            EXPECT_TRUE(rifiuto->endsWith(QStringLiteral("non puo' contenere a capo o altri caratteri di controllo")));
        }
    }
}

} // namespace
} // namespace Nivara
