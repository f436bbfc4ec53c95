#pragma once

#include "fonda/updates/FAnnullamento.h"
#include "fonda/updates/FClienteWeb.h"
#include "fonda/updates/FElencoAggiornamenti.h"
#include "fonda/updates/FPacchettoAggiornamento.h"

#include <QByteArray>
#include <QFuture>
#include <QIODevice>
#include <QString>
#include <QUrl>

#include <functional>

namespace FONDA {

// The update system's operations on the maker's signed list and its packages, and the build's settings for
// them (the site, the signing key, the platform word).
class FAggiornamento {
public:
    FAggiornamento() = delete;

    // Fetches the list and its signature (the list's address + ".sig"), and returns the list only when the
    // signature verifies against chiavePubblicaBase64. Fails with FAggiornamentoException "firma dell'elenco
    // degli aggiornamenti non valida" or "elenco degli aggiornamenti illeggibile"; the failures of the two
    // downloads pass up unchanged.
    static QFuture<FElencoAggiornamenti> LeggiElencoAsync(const FClienteWeb& client, const QUrl& indirizzoElenco,
                                                          const QString& chiavePubblicaBase64,
                                                          const FAnnullamento& annullamento = {});
    static FElencoAggiornamenti LeggiElenco(const FClienteWeb& client, const QUrl& indirizzoElenco,
                                            const QString& chiavePubblicaBase64,
                                            const FAnnullamento& annullamento = {});

    // ECDSA P-256 with SHA-256 over the exact bytes; the signature is Base64 of the 64-byte r||s form, the key
    // Base64 of a DER SubjectPublicKeyInfo. Anything malformed gives false; nothing is thrown.
    static bool FirmaValida(const QByteArray& byte, const QString& firmaBase64, const QString& chiavePubblicaBase64);

    // The lower-case hexadecimal SHA-256 of a file (FFileException when it cannot be read), or of what is left
    // to read in an open device (so a caller can hash the very file it holds open).
    static QString Sha256(const QString& percorso);
    static QString Sha256(QIODevice& dispositivo);

    // Downloads a package with its address, size and digest. A package that does not match becomes
    // FAggiornamentoException "pacchetto diverso da quello annunciato: " + the download's message; a server
    // that refuses becomes FRichiestaWebException with its status; other failures pass unchanged.
    using AvanzamentoByte = std::function<void(qint64 ricevuti)>;
    static QFuture<void> ScaricaAsync(const FClienteWeb& client, const FPacchettoAggiornamento& pacchetto,
                                      const QString& destinazione, const AvanzamentoByte& avanzamento = {},
                                      const FAnnullamento& annullamento = {});
    static void Scarica(const FClienteWeb& client, const FPacchettoAggiornamento& pacchetto,
                        const QString& destinazione, const AvanzamentoByte& avanzamento = {},
                        const FAnnullamento& annullamento = {});

    // Where packages of a version are kept: a folder of this user's cache that only the user can write
    // ("NIVARA_aggiornamenti", then the version), made when missing. FFileException when it cannot be made
    // private.
    static QString CartellaPacchetti(const QString& versione);
    // CartellaPacchetti(versione) plus the last segment of the package's address, made safe as a file name.
    static QString PercorsoPacchetto(const FPacchettoAggiornamento& pacchetto, const QString& versione);

    // Settings of the build.
    static QString ChiavePubblica();          // the maker's signing key, Base64 SubjectPublicKeyInfo
    static QUrl Sito();                       // the maker's web site
    static QUrl IndirizzoElencoPredefinito(); // https, the site's /download/ni-vara/aggiornamenti.json
    static QUrl PaginaDownload();             // the site's download.html#ni-vara
    // This build's platform word: "linux-x64", "linux-arm64", "win-x64", "win-arm64", "osx-x64", "osx-arm64".
    static QString Piattaforma();
    // "NIVARA/" + versioneProgramma + " (" + Piattaforma() + ")".
    static QString UserAgent(const QString& versioneProgramma);
};

} // namespace FONDA
