/*
 * Fetches the signed list of updates, downloads a package it announces, and supplies the paths,
 * addresses and platform names around these steps. The list and its ".sig" companion are read
 * first, the ECDSA P-256 signature is checked over the raw bytes, and parsing starts after that
 * check has passed. A package download hands the announced hash and size to FScaricamento and
 * translates its errors. The asynchronous forms run the same blocking methods through FAsync.
 */
#include "fonda/updates/FAggiornamento.h"

#include "fonda/updates/AvanzamentoSoloByte.h"
#include "fonda/updates/FAggiornamentoException.h"
#include "fonda/updates/FAsync.h"
#include "fonda/updates/FCartellaPrivata.h"
#include "fonda/updates/FFileException.h"
#include "fonda/updates/FRichiestaWebException.h"
#include "fonda/updates/FScaricamento.h"
#include "fonda/updates/FScaricamentoException.h"
#include "fonda/updates/FSha256.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QSysInfo>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

#ifndef NIVARA_SITO
// Both texts may be defined by the build; the guards let such a definition win over the one here.
#define NIVARA_SITO ""
#endif
#ifndef NIVARA_CHIAVE_AGGIORNAMENTI
#define NIVARA_CHIAVE_AGGIORNAMENTI ""
#endif

namespace FONDA {

namespace {

constexpr qsizetype LunghezzaFirma = 64; // r and s of P-256, 32 bytes each

// Standard Base64 as the usual decoders read it: white space anywhere is ignored, the alphabet is the
// standard one, padding only at the end. EVP_DecodeBlock alone would accept less tidy text.
bool DecodificaBase64(const QString& testo, QByteArray& uscita)
{
    QByteArray pulito;
    pulito.reserve(testo.size());
    for (const QChar c : testo) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v')
            continue;
        const char16_t u = c.unicode();
        const bool alfabeto = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
                              || u == u'+' || u == u'/' || u == u'=';
        if (!alfabeto)
            return false;
        pulito.append(static_cast<char>(u));
    }
    // Text without its padding is refused too, since its length is then no multiple of 4.
    if (pulito.isEmpty() || pulito.size() % 4 != 0)
        return false;
    // Counts at most two closing "=" signs; the check after the loop refuses a third one or one in
    // the middle.
    qsizetype riempimento = 0;
    while (riempimento < 2 && pulito.endsWith(QByteArray(riempimento + 1, '=')))
        ++riempimento;
    if (pulito.left(pulito.size() - riempimento).contains('='))
        return false;

    // Four characters make three bytes; this is room for the full output, padding included.
    uscita.resize(pulito.size() / 4 * 3);
    const int scritti = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(uscita.data()),
                                        reinterpret_cast<const unsigned char*>(pulito.constData()),
                                        static_cast<int>(pulito.size()));
    if (scritti < 0)
        return false;
    // EVP_DecodeBlock counts padding as zero bytes, so they are cut off here. A 64-byte signature
    // is 88 characters ending in "==": 66 bytes are written and 64 remain.
    uscita.resize(scritti - riempimento);
    return true;
}

// These deleters let unique_ptr free the OpenSSL objects on every early return below.
struct LiberaChiave {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct LiberaFirma {
    void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};
struct LiberaContesto {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
// Memory that OpenSSL allocates for encoded output must go back through OPENSSL_free, not delete
// or free.
struct LiberaMemoria {
    void operator()(unsigned char* p) const { OPENSSL_free(p); }
};

// Reads a DER public key and returns it when it is an EC key on P-256, else null. The checks run
// from the outside in: encoding, key type, curve.
std::unique_ptr<EVP_PKEY, LiberaChiave> ChiaveP256(const QByteArray& der)
{
    // d2i_PUBKEY moves this pointer past what it has read, so comparing it with the end of the
    // buffer shows whether bytes follow the key; such input is refused.
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    std::unique_ptr<EVP_PKEY, LiberaChiave> chiave(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
    if (!chiave || p != reinterpret_cast<const unsigned char*>(der.constData()) + der.size())
        return nullptr;
    if (!EVP_PKEY_is_a(chiave.get(), "EC"))
        return nullptr;
    char curva[64] = {};
    size_t lunghezza = 0;
    // OpenSSL calls the P-256 curve "prime256v1"; the comparison uses the returned length, not the
    // whole buffer.
    if (EVP_PKEY_get_utf8_string_param(chiave.get(), OSSL_PKEY_PARAM_GROUP_NAME, curva, sizeof curva, &lunghezza) != 1
        || QByteArray(curva, static_cast<qsizetype>(lunghezza)) != "prime256v1")
        return nullptr;
    return chiave;
}

// r||s as the DER sequence that OpenSSL verifies.
QByteArray FirmaDer(const QByteArray& p1363)
{
    // The input must hold LunghezzaFirma bytes: they are read below without a check, which
    // Verifica has made before calling. An empty result means failure.
    std::unique_ptr<ECDSA_SIG, LiberaFirma> firma(ECDSA_SIG_new());
    if (!firma)
        return {};
    const auto* dati = reinterpret_cast<const unsigned char*>(p1363.constData());
    BIGNUM* r = BN_bin2bn(dati, LunghezzaFirma / 2, nullptr);
    BIGNUM* s = BN_bin2bn(dati + LunghezzaFirma / 2, LunghezzaFirma / 2, nullptr);
    // On success ECDSA_SIG_set0 takes ownership of r and s, and firma frees them. They are freed
    // by hand in this branch alone; doing so after success would free them twice. BN_free accepts
    // null, so one failed conversion needs no separate case.
    if (!r || !s || ECDSA_SIG_set0(firma.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return {};
    }
    // A null pointer makes i2d_ECDSA_SIG allocate the buffer itself; the owner below takes it
    // before the length is checked, so both returns free it.
    unsigned char* der = nullptr;
    const int lunghezza = i2d_ECDSA_SIG(firma.get(), &der);
    std::unique_ptr<unsigned char, LiberaMemoria> custode(der);
    if (lunghezza <= 0)
        return {};
    return QByteArray(reinterpret_cast<const char*>(der), lunghezza);
}

// Malformed Base64, a wrong signature length, an unsuitable key and an OpenSSL failure all give
// false, just like a signature that does not match. Callers cannot tell these cases apart.
bool Verifica(const QByteArray& byte, const QString& firmaBase64, const QString& chiavePubblicaBase64)
{
    QByteArray derChiave;
    QByteArray p1363;
    if (!DecodificaBase64(chiavePubblicaBase64, derChiave) || !DecodificaBase64(firmaBase64.trimmed(), p1363))
        return false;
    if (p1363.size() != LunghezzaFirma)
        return false;
    const auto chiave = ChiaveP256(derChiave);
    if (!chiave)
        return false;
    const QByteArray der = FirmaDer(p1363);
    if (der.isEmpty())
        return false;
    std::unique_ptr<EVP_MD_CTX, LiberaContesto> contesto(EVP_MD_CTX_new());
    if (!contesto || EVP_DigestVerifyInit(contesto.get(), nullptr, EVP_sha256(), nullptr, chiave.get()) != 1)
        return false;
    // The result is 1 for a match, 0 for a mismatch and may be negative for other errors, so it
    // must be compared with 1: a plain truth test would accept the negative values.
    return EVP_DigestVerify(contesto.get(), reinterpret_cast<const unsigned char*>(der.constData()),
                            static_cast<size_t>(der.size()), reinterpret_cast<const unsigned char*>(byte.constData()),
                            static_cast<size_t>(byte.size()))
           == 1;
}

} // namespace

bool FAggiornamento::FirmaValida(const QByteArray& byte, const QString& firmaBase64, const QString& chiavePubblicaBase64)
{
    const bool valida = Verifica(byte, firmaBase64, chiavePubblicaBase64);
    ERR_clear_error(); // a refused signature leaves entries in this thread's error queue
    return valida;
}

FElencoAggiornamenti FAggiornamento::LeggiElenco(const FClienteWeb& client, const QUrl& indirizzoElenco,
                                                 const QString& chiavePubblicaBase64,
                                                 const FAnnullamento& annullamento)
{
    // The bytes are kept exactly as received, because the signature covers them and not the parsed
    // content. Decoding or reformatting them before the check would make it fail.
    const QByteArray byte = client.Leggi(indirizzoElenco, annullamento);
    // The suffix goes at the end of the whole encoded address: "list.json" is paired with
    // "list.json.sig".
    const QUrl indirizzoFirma(indirizzoElenco.toString(QUrl::FullyEncoded) + QStringLiteral(".sig"));
    const QByteArray firma = client.Leggi(indirizzoFirma, annullamento);
    // This check must stay ahead of Analizza, so that a list with a refused signature is not
    // parsed at all.
    if (!FirmaValida(byte, QString::fromUtf8(firma), chiavePubblicaBase64))
        throw FAggiornamentoException(QStringLiteral("firma dell'elenco degli aggiornamenti non valida"));
    std::optional<FElencoAggiornamenti> elenco = FElencoAggiornamenti::Analizza(byte, indirizzoElenco);
    if (!elenco)
        throw FAggiornamentoException(QStringLiteral("elenco degli aggiornamenti illeggibile"));
    return std::move(*elenco);
}

QFuture<FElencoAggiornamenti> FAggiornamento::LeggiElencoAsync(const FClienteWeb& client, const QUrl& indirizzoElenco,
                                                               const QString& chiavePubblicaBase64,
                                                               const FAnnullamento& annullamento)
{
    // The capture copies the client and the other arguments, so the job does not depend on the
    // caller's objects still existing when it runs.
    return FAsync::Avvia([=] { return LeggiElenco(client, indirizzoElenco, chiavePubblicaBase64, annullamento); });
}

// Hashes from the device's current position to its end, in blocks of at most 4096 bytes, so memory
// use does not grow with the file. The device must already be open for reading.
QString FAggiornamento::Sha256(QIODevice& dispositivo)
{
    FSha256 sha;
    char blocco[4096];
    for (;;) {
        const qint64 letti = dispositivo.read(blocco, sizeof blocco);
        if (letti < 0)
            throw FFileException(QStringLiteral("non riesco a leggere: ") + dispositivo.errorString());
        if (letti == 0)
            break;
        sha.Aggiungi(blocco, static_cast<qsizetype>(letti));
    }
    return sha.Esadecimale();
}

QString FAggiornamento::Sha256(const QString& percorso)
{
    QFile file(percorso);
    if (!file.open(QIODevice::ReadOnly))
        throw FFileException(QStringLiteral("non riesco a leggere ") + QDir::toNativeSeparators(percorso)
                             + QStringLiteral(": ") + file.errorString());
    try {
        // The overload for devices knows no path, so its error is replaced by one that names the
        // file; the file object is still alive here and supplies the reason.
        return Sha256(file);
    } catch (const FFileException&) {
        throw FFileException(QStringLiteral("non riesco a leggere ") + QDir::toNativeSeparators(percorso)
                             + QStringLiteral(": ") + file.errorString());
    }
}

void FAggiornamento::Scarica(const FClienteWeb& client, const FPacchettoAggiornamento& pacchetto,
                             const QString& destinazione, const AvanzamentoByte& avanzamento,
                             const FAnnullamento& annullamento)
{
    // Stays empty when the caller wants no progress, since an adapter around an empty function
    // would still look like a callback to the downloader.
    FScaricamento::Avanzamento soloByte;
    if (avanzamento) {
        soloByte = [adattatore = AvanzamentoSoloByte(avanzamento)](qint64 ricevuti, std::optional<qint64> totale) {
            adattatore.Avanza(ricevuti, totale);
        };
    }
    try {
        FScaricamento::Scarica(client, pacchetto.Indirizzo, destinazione, pacchetto.Sha256, soloByte, annullamento,
                               pacchetto.Byte);
    } catch (const FScaricamentoException& errore) {
        // A nonzero status is passed on as a web request error with the same message and status.
        // Status zero is reported as a package that differs from the announced one, with the
        // original exception attached as the cause.
        if (errore.Stato() != 0)
            throw FRichiestaWebException(errore.Messaggio(), errore.Stato());
        throw FAggiornamentoException(QStringLiteral("pacchetto diverso da quello annunciato: ") + errore.Messaggio(),
                                      std::current_exception());
    }
}

QFuture<void> FAggiornamento::ScaricaAsync(const FClienteWeb& client, const FPacchettoAggiornamento& pacchetto,
                                           const QString& destinazione, const AvanzamentoByte& avanzamento,
                                           const FAnnullamento& annullamento)
{
    // As in LeggiElencoAsync, the job holds its own copies, including the package description and
    // the progress function.
    return FAsync::Avvia([=] { Scarica(client, pacchetto, destinazione, avanzamento, annullamento); });
}

QString FAggiornamento::CartellaPacchetti(const QString& versione)
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // Qt returns an empty path when it can determine no cache location; the usual folder under the
    // home directory then takes its place.
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache");
    // The version becomes a folder name, so it goes through NomeSicuro first; packages of
    // different versions are meant for separate subfolders.
    return FCartellaPrivata::Crea(base, {QStringLiteral("NIVARA_aggiornamenti"),
                                         FCartellaPrivata::NomeSicuro(versione, QStringLiteral("senza-versione"))});
}

QString FAggiornamento::PercorsoPacchetto(const FPacchettoAggiornamento& pacchetto, const QString& versione)
{
    // The name is the last part of the address path after percent-decoding: "a%20b.zip" enters
    // NomeSicuro as "a b.zip".
    const QString nome =
        FCartellaPrivata::NomeSicuro(pacchetto.Indirizzo.fileName(QUrl::FullyDecoded), QStringLiteral("pacchetto"));
    return CartellaPacchetti(versione) + u'/' + nome;
}

QString FAggiornamento::ChiavePubblica()
{
    return QStringLiteral(NIVARA_CHIAVE_AGGIORNAMENTI);
}

QUrl FAggiornamento::Sito()
{
    return QUrl(QStringLiteral(NIVARA_SITO));
}

QUrl FAggiornamento::IndirizzoElencoPredefinito()
{
    QUrl indirizzo = Sito();
    // The list is requested over https whatever scheme the site address has, and the path set next
    // replaces any path it carries.
    indirizzo.setScheme(QStringLiteral("https"));
    indirizzo.setPath(QStringLiteral("/download/ni-vara/aggiornamenti.json"));
    // With query and fragment gone, the ".sig" that LeggiElenco appends lands directly behind the
    // file name.
    indirizzo.setQuery(QString());
    indirizzo.setFragment(QString());
    return indirizzo;
}

QUrl FAggiornamento::PaginaDownload()
{
    // Unlike the list address, this one keeps the site's own scheme; the fragment selects a
    // section within the page.
    QUrl indirizzo = Sito();
    indirizzo.setPath(QStringLiteral("/download.html"));
    indirizzo.setQuery(QString());
    indirizzo.setFragment(QStringLiteral("ni-vara"));
    return indirizzo;
}

// The known names are chosen at compile time and so describe the build, not the machine: an x64
// build run under emulation on an ARM computer still reports "x64". A 64-bit Intel build for Linux
// gives "linux-x64".
QString FAggiornamento::Piattaforma()
{
#if defined(Q_OS_WIN)
    const QString sistema = QStringLiteral("win");
#elif defined(Q_OS_MACOS)
    const QString sistema = QStringLiteral("osx");
#elif defined(Q_OS_LINUX)
    const QString sistema = QStringLiteral("linux");
#else
    const QString sistema = QSysInfo::kernelType().toLower();
#endif
#if defined(Q_PROCESSOR_X86_64)
    const QString processore = QStringLiteral("x64");
#elif defined(Q_PROCESSOR_ARM_64)
    const QString processore = QStringLiteral("arm64");
#else
    const QString processore = QSysInfo::buildCpuArchitecture().toLower();
#endif
    return sistema + u'-' + processore;
}

QString FAggiornamento::UserAgent(const QString& versioneProgramma)
{
    // For version "2.1" in that Linux build, the text ends in "/2.1 (linux-x64)".
    return QStringLiteral("NIVARA/") + versioneProgramma + QStringLiteral(" (") + Piattaforma() + u')';
}

} // namespace FONDA
