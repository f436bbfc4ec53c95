#include "shell/session/RegistroSessione.h"

#include "assistant/capture/UscitaMcp.h"
#include "fonda/os/FErroriSistema.h"
#include "fonda/os/FFileAccodato.h"
#include "fonda/os/FThread.h"
#include "terminal/hex/Esadecimale.h"

#include <QDir>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <utility>

namespace Nivara {

namespace {

// Made for the user alone: a log may hold whatever the device printed.
constexpr unsigned Permessi = 0600;
// Bytes per line of the hex dump in a file: the width of a wide terminal's.
constexpr int PerRigaFile = 16;

QByteArray Data(std::int64_t ora)
{
    return QDateTime::fromMSecsSinceEpoch(ora).toString(QStringLiteral("yyyy-MM-dd ")).toUtf8();
}

} // namespace

std::optional<RegistroSessione::Formato> RegistroSessione::FormatoDa(const QString& nome)
{
    if (nome == QLatin1String("testo"))
        return Formato::Testo;
    if (nome == QLatin1String("grezzo"))
        return Formato::Grezzo;
    if (nome == QLatin1String("esadecimale"))
        return Formato::Esadecimale;
    return std::nullopt;
}

QString RegistroSessione::NomeFormato(Formato formato)
{
    switch (formato) {
    case Formato::Testo:
        return QStringLiteral("testo");
    case Formato::Grezzo:
        return QStringLiteral("grezzo");
    case Formato::Esadecimale:
        break;
    }
    return QStringLiteral("esadecimale");
}

QString RegistroSessione::NomeFile(const QString& connessione, const QDateTime& inizio)
{
    QString nome = connessione.trimmed();
    for (QChar& c : nome)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = u'_';
    while (nome.startsWith(u'.'))
        nome.remove(0, 1);
    nome = nome.left(100).trimmed();
    if (nome.isEmpty())
        nome = QStringLiteral("sessione");
    return nome + u'_' + inizio.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + QStringLiteral(".log");
}

std::unique_ptr<RegistroSessione> RegistroSessione::Apri(const QString& cartella, const QString& connessione,
                                                         Formato formato, bool orari, const QDateTime& inizio,
                                                         Guasto guasto, QString& errore)
{
    const QString dove = QDir::cleanPath(cartella);
    if (dove.isEmpty() || !QDir().mkpath(dove)) {
        errore = QStringLiteral("cartella dei registri non disponibile: ") + QDir::toNativeSeparators(dove);
        return nullptr;
    }
    const QString base = NomeFile(connessione, inizio);
    const QString radice = base.chopped(4);
    auto file = std::make_unique<FONDA::FFileAccodato>();
    for (int n = 1; n <= 1000; ++n) {
        const QString percorso = dove + u'/' + (n == 1 ? base : radice + QStringLiteral("-%1.log").arg(n));
        std::error_code codice;
        if (file->ApriNuovo(percorso, Permessi, codice))
            return std::unique_ptr<RegistroSessione>(
                new RegistroSessione(std::move(file), percorso, formato, orari, std::move(guasto)));
        if (codice.value() != EEXIST) {
            errore = QStringLiteral("registro non aperto: ") + QDir::toNativeSeparators(percorso) +
                     QStringLiteral(": ") + FONDA::FErroriSistema::Testo(codice.value());
            return nullptr;
        }
    }
    errore = QStringLiteral("registro non aperto: troppi file con il nome ") + base;
    return nullptr;
}

RegistroSessione::RegistroSessione(std::unique_ptr<FONDA::FFileAccodato> file, QString percorso, Formato formato,
                                   bool orari, Guasto guasto)
    : file_(std::move(file)), percorso_(std::move(percorso)), formato_(formato), orari_(orari),
      avvisa_(std::move(guasto))
{
    dati_.reserve(64 * 1024);
    filo_ = std::thread([this] { Scrittore(); });
}

RegistroSessione::~RegistroSessione()
{
    Chiudi();
}

void RegistroSessione::Metti(const char* dati, qsizetype numero, bool inviato)
{
    if (!dati || numero < 1 || guasto_.load(std::memory_order_relaxed))
        return;
    const std::int64_t ora = QDateTime::currentMSecsSinceEpoch();
    bool sveglia = false;
    {
        std::unique_lock guardia(blocco_);
        if (fermare_)
            return;
        // A flood faster than the disk holds the reading back a little rather than lose bytes of the log;
        // sent bytes come from the window's thread, which never waits for it.
        if (dati_.size() + numero > MassimoInAttesa && !inviato && numero <= MassimoInAttesa) {
            if (dorme_) {
                dorme_ = false;
                sveglia_.notify_one();
            }
            spazio_.wait_for(guardia, std::chrono::milliseconds(AttesaSpazioMs),
                             [&] { return fermare_ || guasto_.load() || dati_.size() + numero <= MassimoInAttesa; });
            if (fermare_ || guasto_.load())
                return;
        }
        if (dati_.size() + numero > MassimoInAttesa) {
            persi_ += numero;
            return;
        }
        dati_.append(dati, numero);
        pezzi_.push_back({ora, numero, inviato});
        sveglia = dorme_;
        dorme_ = false;
    }
    if (sveglia)
        sveglia_.notify_one();
}

std::int64_t RegistroSessione::Chiudi()
{
    if (chiuso_)
        return scritti_.load();
    chiuso_ = true;
    {
        std::lock_guard guardia(blocco_);
        fermare_ = true;
    }
    sveglia_.notify_one();
    spazio_.notify_all();
    if (filo_.joinable())
        filo_.join();
    file_->Chiudi();
    return scritti_.load();
}

void RegistroSessione::Scrittore()
{
    FONDA::FThread::Nome("NIVARA registro");
    // However the writer ends (closed, or a write failed), no reader stays waiting for room.
    struct Sveglia {
        std::condition_variable& spazio;
        ~Sveglia() { spazio.notify_all(); }
    } sveglia{spazio_};
    QByteArray dati;
    std::vector<Pezzo> pezzi;
    QByteArray uscita;
    for (;;) {
        std::int64_t persi = 0;
        bool fine = false;
        {
            std::unique_lock lock(blocco_);
            while (pezzi_.empty() && persi_ == 0 && !fermare_) {
                dorme_ = true;
                sveglia_.wait(lock);
            }
            // Meanwhile nobody wakes the writer (it does not sleep for them): only the close does.
            if (!fermare_)
                sveglia_.wait_for(lock, std::chrono::milliseconds(RaccoltaMs), [this] { return fermare_; });
            dati.swap(dati_);
            pezzi.swap(pezzi_);
            persi = std::exchange(persi_, 0);
            fine = fermare_;
        }
        spazio_.notify_all();
        // resize(0), not clear(): the buffers keep their room, so a steady flow allocates nothing.
        uscita.resize(0);
        // Raw received bytes go out as they came, without a copy.
        const bool diretto = formato_ == Formato::Grezzo &&
                             std::none_of(pezzi.begin(), pezzi.end(), [](const Pezzo& pezzo) { return pezzo.Inviato; });
        if (!diretto) {
            qsizetype inizio = 0;
            for (const Pezzo& pezzo : pezzi) {
                Forma(uscita, dati.constData() + inizio, pezzo);
                inizio += pezzo.Lunghezza;
            }
        }
        if (persi > 0) {
            persiTotale_.fetch_add(persi);
            // What was dropped came after these chunks: said there, on a line of its own.
            if (formato_ == Formato::Testo && !riga_.isEmpty())
                RigaTesto(uscita);
            uscita += "\n[registro: " + QByteArray::number(persi) + " byte persi: il disco non teneva il passo]\n";
        }
        if (fine && formato_ == Formato::Testo && !riga_.isEmpty())
            RigaTesto(uscita);
        if ((diretto && !Scrivi(dati)) || !Scrivi(uscita))
            return;
        dati.resize(0);
        pezzi.clear();
        // A burst's large buffers are let go.
        if (dati.capacity() > MassimoInAttesa)
            dati = QByteArray();
        if (uscita.capacity() > MassimoInAttesa)
            uscita = QByteArray();
        if (fine)
            return;
    }
}

bool RegistroSessione::Scrivi(const QByteArray& uscita)
{
    if (uscita.isEmpty())
        return true;
    std::error_code errore;
    if (file_->Scrivi(uscita.constData(), uscita.size(), errore)) {
        scritti_.fetch_add(uscita.size());
        return true;
    }
    {
        std::lock_guard guardia(blocco_);
        guasto_.store(true);
        fermare_ = true;
        dati_.clear();
        pezzi_.clear();
    }
    if (avvisa_)
        avvisa_(percorso_, QStringLiteral("registro fermato: ") + FONDA::FErroriSistema::Testo(errore.value()));
    return false;
}

void RegistroSessione::Prefisso(QByteArray& uscita, std::int64_t ora)
{
    if (!orari_)
        return;
    // The lines of one chunk share its time: formatted once.
    if (ora != oraPrefisso_ || prefisso_.isEmpty()) {
        prefisso_ = QDateTime::fromMSecsSinceEpoch(ora).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")).toUtf8();
        oraPrefisso_ = ora;
    }
    uscita += prefisso_;
}

void RegistroSessione::Forma(QByteArray& uscita, const char* dati, const Pezzo& pezzo)
{
    switch (formato_) {
    case Formato::Grezzo:
        if (!pezzo.Inviato)
            uscita.append(dati, pezzo.Lunghezza);
        return;
    case Formato::Esadecimale: {
        // The hex view's own dump, its colours taken out; its clock time gets the date in front, or goes.
        QByteArray dump;
        FONDA::RENDER::Esadecimale::RigheUtf8(dump, dati, pezzo.Lunghezza, pezzo.Inviato ? "TX" : "RX", {}, false,
                                              0.0, PerRigaFile,
                                              QDateTime::fromMSecsSinceEpoch(pezzo.Ora).time());
        const QString pulito = UscitaMcp::Pulito(QString::fromUtf8(dump));
        const QByteArray data = orari_ ? Data(pezzo.Ora) : QByteArray();
        const QByteArray rientro(data.size(), ' ');
        bool prima = true;
        for (const QStringView riga : QStringView(pulito).split(u'\n', Qt::SkipEmptyParts)) {
            if (orari_)
                uscita += prima ? data : rientro;
            uscita += (orari_ ? riga : riga.mid(13)).toUtf8();
            uscita += '\n';
            prima = false;
        }
        return;
    }
    case Formato::Testo:
        break;
    }
    if (pezzo.Inviato)
        return;
    const char* fine = dati + pezzo.Lunghezza;
    while (dati < fine) {
        if (riga_.isEmpty())
            oraRiga_ = pezzo.Ora;
        const char* a = static_cast<const char*>(std::memchr(dati, '\n', size_t(fine - dati)));
        const char* fino = a ? a : fine;
        if (a && riga_.isEmpty() && Semplice(dati, fino)) {
            // A whole plain line within the chunk: straight from it, without gathering it first.
            const char* ultimo = fino;
            while (ultimo > dati && (ultimo[-1] == '\r' || ultimo[-1] == ' '))
                --ultimo;
            Prefisso(uscita, pezzo.Ora);
            uscita.append(dati, ultimo - dati);
            uscita += '\n';
            dati = a + 1;
            continue;
        }
        riga_.append(dati, fino - dati);
        dati = a ? a + 1 : fine;
        if (a || riga_.size() >= RigaMassima)
            RigaTesto(uscita);
    }
}

bool RegistroSessione::Semplice(const char* da, const char* a)
{
    // Printable bytes (UTF-8 included), at most a CR at the end: what the cleaner would leave as it is. A C1
    // control in UTF-8 (C2 80 to C2 9F) is one the cleaner acts on or drops.
    if (a > da && a[-1] == '\r')
        --a;
    for (; da < a; ++da) {
        const auto c = static_cast<unsigned char>(*da);
        if (c < 0x20 || c == 0x7f)
            return false;
        if (c == 0xC2 && da + 1 < a && static_cast<unsigned char>(da[1]) <= 0x9F)
            return false;
    }
    return true;
}

void RegistroSessione::RigaTesto(QByteArray& uscita)
{
    // A line of printable text ended by CR or nothing, the common one, goes out as it is.
    qsizetype fine = riga_.size();
    if (Semplice(riga_.constData(), riga_.constData() + fine)) {
        if (fine > 0 && riga_[fine - 1] == '\r')
            --fine;
        while (fine > 0 && riga_[fine - 1] == ' ')
            --fine;
        Prefisso(uscita, oraRiga_);
        uscita.append(riga_.constData(), fine);
        uscita += '\n';
        riga_.resize(0);
        return;
    }
    // Cleaned by the assistant's capture's own cleaner: control sequences and other controls dropped,
    // backspace applied, a line redrawn after a lone CR kept in its last state, tabs to stops of eight, as
    // the screen leaves it.
    const QString testo = UscitaMcp::Pulito(QString::fromUtf8(riga_), nullptr, nullptr, 8);
    riga_.resize(0);
    const QStringList righe = testo.split(u'\n');
    for (qsizetype i = 0; i < righe.size(); ++i) {
        const QString& riga = righe[i];
        // The empty piece after a final line end is no line of its own.
        if (riga.isEmpty() && i > 0 && i == righe.size() - 1)
            continue;
        Prefisso(uscita, oraRiga_);
        qsizetype n = riga.size();
        while (n > 0 && riga[n - 1].isSpace())
            --n;
        uscita += QStringView(riga).left(n).toUtf8();
        uscita += '\n';
    }
}

} // namespace Nivara
