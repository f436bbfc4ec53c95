/*
 * Checks which connection records are refused: SSH options that run commands or load code or
 * configuration, hosts that look like an option, and control characters in text fields.
 * OpzioneVietata is tried on bare option strings and Rifiuto on whole records; both return an
 * optional that holds a value only on refusal.
 */
#include "assistant/tools/VerificaConnessione.h"

#include <gtest/gtest.h>

namespace Nivara {
namespace {

TEST(VerificaConnessione, SshOptionsThatRunCommandsOrLoadCodeAreRefused)
{
    struct Caso {
        const char* opzioni;
        bool rifiutata;
    };
    // Spelling must not matter: the option may be joined to -o, in lower case, or quoted with a
    // space instead of "=", and in -vF/tmp/cfg the F follows another flag. A final -o without a
    // value is accepted.
    const Caso casi[] = {
        {"", false},
        {"-o ServerAliveInterval=30 -v -p 2222", false},
        {"-oStrictHostKeyChecking=no -A", false},
        {"-J salto@host", false},
        {"-o ProxyCommand=nc %h %p", true},
        {"-oProxyCommand=nc", true},
        {"-o proxycommand=nc", true},
        {"-o \"ProxyCommand nc\"", true},
        {"-o LocalCommand=touch -o PermitLocalCommand=yes", true},
        {"-o PermitLocalCommand=yes", true},
        {"-o KnownHostsCommand=/bin/x", true},
        {"-o PKCS11Provider=/lib/x.so", true},
        {"-o SecurityKeyProvider=/lib/x.so", true},
        {"-o Match=all", true},
        {"-o Include=/tmp/cfg", true},
        {"-F /tmp/cfg", true},
        {"-vF/tmp/cfg", true},
        {"-I /lib/x.so", true},
        {"-v -o", false},
    };
    for (const Caso& caso : casi)
        EXPECT_EQ(VerificaConnessione::OpzioneVietata(QString::fromUtf8(caso.opzioni)).has_value(), caso.rifiutata)
            << caso.opzioni;
}

TEST(VerificaConnessione, ControlCharactersAndOptionLikeHostsAreRefused)
{
    Connessione buona;
    buona.Nome = QStringLiteral("router");
    buona.Tipo = QStringLiteral("SSH");
    buona.Host = QStringLiteral("admin@10.0.0.1");
    EXPECT_FALSE(VerificaConnessione::Rifiuto(buona));

    // Each bad record is a copy of buona with one field changed, so the refusal can only come from
    // that field.
    Connessione host = buona;
    host.Host = QStringLiteral("-oProxyCommand=x");
    ASSERT_TRUE(VerificaConnessione::Rifiuto(host));
    EXPECT_TRUE(VerificaConnessione::Rifiuto(host)->startsWith(QStringLiteral("host non valido")));

    const QString a_capo = QStringLiteral("a\nb");
    // Pointers to members let one loop put the line break into each listed field in turn.
    for (QString Connessione::*campo : {&Connessione::Nome, &Connessione::Porta, &Connessione::Formato, &Connessione::Host,
                                        &Connessione::ChiaveSsh, &Connessione::OpzioniSsh, &Connessione::Invio}) {
        Connessione c = buona;
        c.*campo = a_capo;
        const auto rifiuto = VerificaConnessione::Rifiuto(c);
        ASSERT_TRUE(rifiuto);
        EXPECT_TRUE(rifiuto->endsWith(QStringLiteral("non puo' contenere a capo o altri caratteri di controllo")));
    }
}

} // namespace
} // namespace Nivara
