#include "transport/ssh/TrasportoSsh.h"

#include "fonda/pty/FPty.h"
#include "fonda/tools/FTools.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <cstdlib>

namespace Nivara {

namespace {

// The ssh options that take a value, as its own option parser knows them: the value is
// the rest of the piece or, when nothing follows the letter, the next piece.
const QString OpzioniConValore = QStringLiteral("BbcDEeFIiJLlmOoPpQRSWw");

// Set on the pseudo-terminal's threads while they run one of our callbacks.
thread_local const void* dentroRichiamo = nullptr;

class InRichiamo {
public:
    explicit InRichiamo(const void* ponte) : prima_(dentroRichiamo) { dentroRichiamo = ponte; }
    ~InRichiamo() { dentroRichiamo = prima_; }
    InRichiamo(const InRichiamo&) = delete;
    InRichiamo& operator=(const InRichiamo&) = delete;

private:
    const void* prima_;
};

// ssh takes a host that begins with "-" for an option, and a blank or control character
// has no place in a host or user name.
bool HostValido(const QString& host)
{
    for (const QChar c : host) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    }
    // The user name, the host after it, and both inside an "ssh://" address.
    QString resto = host;
    if (resto.startsWith(QLatin1String("ssh://"), Qt::CaseInsensitive))
        resto = resto.mid(6);
    const int chiocciola = resto.lastIndexOf(QLatin1Char('@'));
    const QString nome = chiocciola < 0 ? resto : resto.mid(chiocciola + 1);
    return !host.startsWith(QLatin1Char('-')) && !resto.startsWith(QLatin1Char('-')) && !nome.isEmpty()
           && !nome.startsWith(QLatin1Char('-'));
}

} // namespace

struct TrasportoSsh::Ponte {
    RicevutiFn ricevuti;
    ChiusoFn chiuso;
    std::atomic<bool> chiusura{false}; // set by Chiudi: the end is not reported
};

TrasportoSsh::TrasportoSsh(const QString& host, int porta, const QString& opzioni, const QString& chiave, int colonne,
                           int righe)
    : ponte_(std::make_shared<Ponte>()), host_(host), opzioni_(opzioni), chiave_(chiave), porta_(porta),
      colonne_(colonne), righe_(righe)
{
}

TrasportoSsh::~TrasportoSsh()
{
    Chiudi();
    if (!rilascio_.joinable())
        return;
    // Released from within one of its own callbacks: the release waits for that very thread,
    // so it is left to finish on its own; it holds all it needs.
    if (dentroRichiamo == ponte_.get())
        rilascio_.detach();
    else
        rilascio_.join();
}

QString TrasportoSsh::Nome() const
{
    QString nome = QStringLiteral("SSH ") + host_;
    if (porta_ != 22)
        nome += QLatin1Char(':') + QString::number(porta_);
    return nome;
}

QString TrasportoSsh::Errore() const
{
    std::lock_guard guardia(lock_);
    return errore_;
}

void TrasportoSsh::SetRicevuti(RicevutiFn ricevuti)
{
    ponte_->ricevuti = std::move(ricevuti);
}

void TrasportoSsh::SetChiuso(ChiusoFn chiuso)
{
    ponte_->chiuso = std::move(chiuso);
}

std::optional<QString> TrasportoSsh::TrovaSsh()
{
    const char* path = std::getenv("PATH");
    const QStringList cartelle = QString::fromLocal8Bit(path ? path : "").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& cartella : cartelle) {
        const QString percorso = cartella + QStringLiteral("/ssh");
        if (QFileInfo(percorso).isFile())
            return percorso;
    }
    return std::nullopt;
}

std::optional<QStringList> TrasportoSsh::Argomenti(const QString& host, int porta, const QString& opzioni,
                                                   const QString& chiave, QString& errore)
{
    if (!HostValido(host)) {
        errore = QStringLiteral("host non valido: «") + host + QStringLiteral("»");
        return std::nullopt;
    }
    QStringList argomenti;
    if (porta != 22)
        argomenti << QStringLiteral("-p") << QString::number(porta);
    if (!chiave.isEmpty()) {
        if (!QFileInfo(chiave).isFile()) {
            errore = QStringLiteral("chiave SSH non trovata: ") + chiave;
            return std::nullopt;
        }
        if (chiave.endsWith(QLatin1String(".ppk"), Qt::CaseInsensitive)) {
            errore = QStringLiteral("le chiavi .ppk di PuTTY non vanno con OpenSSH: convertila con PuTTYgen "
                                    "(Conversions > Export OpenSSH key)");
            return std::nullopt;
        }
        argomenti << QStringLiteral("-i") << chiave << QStringLiteral("-o") << QStringLiteral("IdentitiesOnly=yes");
    }
    // Every piece must be an option or an option's value: ssh would take anything else for the
    // host, and what follows it for a command to run there.
    static const QRegularExpression spazi(QStringLiteral("[ \t]+"));
    const QStringList pezzi = opzioni.split(spazi, Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < pezzi.size(); ++i) {
        const QString& pezzo = pezzi[i];
        if (pezzo.size() < 2 || pezzo[0] != QLatin1Char('-') || pezzo == QLatin1String("--")) {
            errore = QStringLiteral("opzione ssh non valida: «") + pezzo + QStringLiteral("»");
            return std::nullopt;
        }
        argomenti << pezzo;
        for (qsizetype j = 1; j < pezzo.size(); ++j) {
            if (!OpzioniConValore.contains(pezzo[j]))
                continue;
            if (j + 1 == pezzo.size()) {
                if (i + 1 == pezzi.size()) {
                    errore = QStringLiteral("all'opzione ssh «-") + pezzo[j] + QStringLiteral("» manca il valore");
                    return std::nullopt;
                }
                argomenti << pezzi[++i];
            }
            break;
        }
    }
    argomenti << QStringLiteral("--") << host;
    return argomenti;
}

bool TrasportoSsh::Apri()
{
    const std::optional<QString> ssh = TrovaSsh();
    if (!ssh) {
        std::lock_guard guardia(lock_);
        errore_ = QStringLiteral("client ssh non trovato (su Windows: funzionalita' facoltativa «Client OpenSSH»)");
        return false;
    }
    QString errore;
    const std::optional<QStringList> argomenti = Argomenti(host_, porta_, opzioni_, chiave_, errore);
    if (!argomenti) {
        std::lock_guard guardia(lock_);
        errore_ = errore;
        return false;
    }
    ponte_->chiusura = false;
    std::shared_ptr<FONDA::FPty> pty;
    {
        std::lock_guard guardia(lock_);
        pty = std::make_shared<FONDA::FPty>(*ssh, *argomenti, QDir::homePath(), colonne_, righe_);
    }
    // The callbacks hold the bridge, never this object, so that a late one finds nothing freed.
    pty->SetDati([ponte = ponte_](FONDA::FPty&, const char* dati, int numero) {
        if (ponte->chiusura || !ponte->ricevuti)
            return;
        const InRichiamo dentro(ponte.get());
        ponte->ricevuti(dati, numero);
    });
    pty->SetFinito([ponte = ponte_](FONDA::FPty& finito) {
        if (ponte->chiusura || !ponte->chiuso)
            return;
        const int codice = finito.CodiceUscita();
        QString motivo = QStringLiteral("sessione ssh finita");
        if (codice != 0) {
            motivo = QStringLiteral("ssh uscito con codice ") + QString::number(codice);
            if (!finito.Motivo().isEmpty())
                motivo += QStringLiteral(": ") + finito.Motivo();
        }
        const InRichiamo dentro(ponte.get());
        ponte->chiuso(motivo);
    });
    {
        std::lock_guard guardia(lock_);
        pty_ = pty;
    }
    if (pty->Avvia())
        return true;
    std::lock_guard guardia(lock_);
    errore_ = QStringLiteral("ssh non parte: ") + pty->Motivo();
    pty_.reset(); // never started: released at once
    return false;
}

void TrasportoSsh::Chiudi()
{
    ponte_->chiusura = true;
    std::shared_ptr<FONDA::FPty> pty;
    {
        std::lock_guard guardia(lock_);
        pty = std::move(pty_);
        pty_.reset();
    }
    if (!pty)
        return;
    // One pseudo-terminal per opening; an earlier release (a transport opened twice) is collected first.
    if (rilascio_.joinable() && rilascio_.get_id() != std::this_thread::get_id())
        rilascio_.join();
    else if (rilascio_.joinable())
        rilascio_.detach();
    rilascio_ = std::thread([pty = std::move(pty)]() mutable {
        FONDA::FTools::NomeThread("SSH chiusura");
        // Explicitly, not only by the release: a write still in progress may hold the last reference.
        pty->Ferma();
        pty->AttendiFine(FONDA::FPty::Grazia + 3000);
        pty->Chiudi();
        pty.reset();
    });
}

bool TrasportoSsh::Invia(const char* dati, int numero)
{
    std::shared_ptr<FONDA::FPty> pty;
    {
        std::lock_guard guardia(lock_);
        pty = pty_;
    }
    return pty && pty->Scrivi(dati, numero);
}

void TrasportoSsh::Ridimensiona(int colonne, int righe)
{
    std::lock_guard guardia(lock_);
    colonne_ = colonne;
    righe_ = righe;
    if (pty_)
        pty_->Ridimensiona(colonne, righe);
}

} // namespace Nivara
