#include "assistant/capture/UscitaMcp.h"

#include "terminal/text/Ansi.h"

#include <QStringView>

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace Nivara {

namespace {

// The ring's first size; it doubles from there.
constexpr qsizetype PrimaCapacita = 16384;
// Characters of the buffer a chunk is decoded into first: room for a chunk of 64 KiB, more than a
// transport hands over at a time; a larger chunk takes another way (Scrivi).
constexpr qsizetype AppoggioTenuto = 65536 + 16;

// Every capture alive, for ChiudiTutte. Lock order: this one, then a capture's own.
struct Registro {
    std::mutex blocco;
    std::unordered_set<UscitaMcp*> tutte;
};

Registro& Tutte()
{
    static Registro registro;
    return registro;
}

} // namespace

UscitaMcp::UscitaMcp()
{
    Registro& registro = Tutte();
    std::lock_guard lock(registro.blocco);
    registro.tutte.insert(this);
}

UscitaMcp::~UscitaMcp()
{
    Registro& registro = Tutte();
    std::lock_guard lock(registro.blocco);
    registro.tutte.erase(this);
}

void UscitaMcp::Chiudi()
{
    {
        std::lock_guard lock(blocco_);
        chiusa_ = true;
    }
    arrivato_.notify_all();
}

bool UscitaMcp::Chiusa() const
{
    std::lock_guard lock(blocco_);
    return chiusa_;
}

void UscitaMcp::ChiudiTutte()
{
    Registro& registro = Tutte();
    std::lock_guard lock(registro.blocco);
    for (UscitaMcp* uscita : registro.tutte)
        uscita->Chiudi();
}

void UscitaMcp::Aggiungi(const char* dati, qsizetype quanti)
{
    if (!dati || quanti <= 0)
        return;
    bool sveglia = false;
    {
        std::lock_guard lock(blocco_);
        Scrivi(QByteArrayView(dati, quanti));
        ++arrivi_;
        sveglia = inAttesa_ > 0;
    }
    if (sveglia)
        arrivato_.notify_all();
}

// The chunk is decoded whole, in one call: the decoder's handling of a bad sequence split between two
// calls differs from that of the same bytes in one, so slicing the chunk would change the text.
//
// It is decoded into a small buffer of its own and copied into the ring: the decoder's stores then stay
// in the processor's nearest cache, which during a flood the ring (2 MiB, pushed out by the screen
// model's work) is not, and one plain copy of the result costs less than a decoder writing there.
void UscitaMcp::Scrivi(QByteArrayView pezzo)
{
    const qsizetype serve = decodifica_.requiredSpace(pezzo.size());
    if (capacita_ < Massimo && lunghezza_ + serve > capacita_)
        Cresci(lunghezza_ + serve);
    if (serve > AppoggioTenuto) {
        // A chunk larger than that (rare): straight into the ring when it fits after the text, else
        // through a buffer of its own.
        const qsizetype fine = (testa_ + lunghezza_) % capacita_;
        if (capacita_ - fine >= serve) {
            QChar* dove = reinterpret_cast<QChar*>(anello_.get() + fine);
            Aggiunti(nullptr, decodifica_.appendToBuffer(dove, pezzo) - dove);
            return;
        }
        auto aparte = std::make_unique_for_overwrite<char16_t[]>(static_cast<size_t>(serve));
        QChar* dove = reinterpret_cast<QChar*>(aparte.get());
        Aggiunti(aparte.get(), decodifica_.appendToBuffer(dove, pezzo) - dove);
        return;
    }
    if (capacitaAppoggio_ < serve) {
        // Grows with the largest chunk seen, so a session that gets small chunks holds a small buffer.
        capacitaAppoggio_ = std::min(AppoggioTenuto, std::max(serve, capacitaAppoggio_ * 2));
        appoggio_ = std::make_unique_for_overwrite<char16_t[]>(static_cast<size_t>(capacitaAppoggio_));
    }
    QChar* dove = reinterpret_cast<QChar*>(appoggio_.get());
    Aggiunti(appoggio_.get(), decodifica_.appendToBuffer(dove, pezzo) - dove);
}

// quanti characters more after the text: copied from testo, or already in place when testo is null;
// the oldest beyond Massimo are dropped.
void UscitaMcp::Aggiunti(const char16_t* testo, qsizetype quanti)
{
    if (quanti <= 0)
        return;
    const bool taglio = lunghezza_ + quanti > Massimo;
    if (testo) {
        if (quanti >= capacita_) {
            // Longer than the ring (only a chunk larger than Massimo): its tail alone is kept.
            testo += quanti - capacita_;
            quanti = capacita_;
            testa_ = 0;
            lunghezza_ = 0;
        }
        const qsizetype fine = (testa_ + lunghezza_) % capacita_;
        const qsizetype primi = std::min(quanti, capacita_ - fine);
        std::copy_n(testo, primi, anello_.get() + fine);
        std::copy_n(testo + primi, quanti - primi, anello_.get());
    }
    lunghezza_ += quanti;
    if (taglio) {
        testa_ = (testa_ + lunghezza_ - Massimo) % capacita_;
        lunghezza_ = Massimo;
        // Never keep half of a surrogate pair: the text must stay valid for UTF-8 and JSON.
        if (QChar::isLowSurrogate(anello_[testa_])) {
            testa_ = (testa_ + 1) % capacita_;
            --lunghezza_;
        }
    }
}

// Only while the ring is below Massimo, and so has never turned: the text lies from testa_ on without a
// break, and lands at the new ring's start.
void UscitaMcp::Cresci(qsizetype almeno)
{
    const qsizetype capacita = std::min(Massimo, std::max({capacita_ * 2, almeno, PrimaCapacita}));
    auto anello = std::make_unique_for_overwrite<char16_t[]>(static_cast<size_t>(capacita));
    if (lunghezza_ > 0)
        std::copy_n(anello_.get() + testa_, lunghezza_, anello.get());
    anello_ = std::move(anello);
    capacita_ = capacita;
    testa_ = 0;
}

void UscitaMcp::Svuota()
{
    std::lock_guard lock(blocco_);
    testa_ = 0;
    lunghezza_ = 0;
    ++svuotamenti_;
}

QString UscitaMcp::Contenuto() const
{
    if (lunghezza_ == 0)
        return QString();
    QString testo(lunghezza_, Qt::Uninitialized);
    char16_t* dove = reinterpret_cast<char16_t*>(testo.data());
    const qsizetype primi = std::min(lunghezza_, capacita_ - testa_);
    std::copy_n(anello_.get() + testa_, primi, dove);
    std::copy_n(anello_.get(), lunghezza_ - primi, dove + primi);
    return testo;
}

QString UscitaMcp::Leggi(int attesaMs, const QString& finoA)
{
    using Orologio = std::chrono::steady_clock;
    const Orologio::time_point fine = Orologio::now() + std::chrono::milliseconds(std::max(attesaMs, 0));

    std::unique_lock lock(blocco_);
    for (;;) {
        const bool vuoto = lunghezza_ == 0;
        std::uint64_t visti = arrivi_;
        bool fatto = finoA.isEmpty() && !vuoto;
        if (!finoA.isEmpty() && !vuoto) {
            // Cleaning up to a million characters takes milliseconds: done on a copy with the lock released,
            // or a read waiting for its text during a flood would hold up the receiving thread at every chunk.
            const std::uint64_t svuotamenti = svuotamenti_;
            const QString copia = Contenuto();
            lock.unlock();
            const bool trovato = Pulito(copia).contains(finoA);
            lock.lock();
            if (trovato && svuotamenti != svuotamenti_)
                continue; // emptied meanwhile: what is there now decides
            fatto = trovato;
        }
        if (fatto || chiusa_ || fine - Orologio::now() < std::chrono::milliseconds(1))
            break;
        if (arrivi_ != visti)
            continue; // more came while the copy was being cleaned
        ++inAttesa_;
        arrivato_.wait_until(lock, fine, [&] { return arrivi_ != visti || chiusa_; });
        if (finoA.isEmpty() && lunghezza_ != 0 && !chiusa_) {
            const std::uint64_t primo = arrivi_;
            arrivato_.wait_for(lock, std::chrono::milliseconds(AttesaSeguito),
                               [&] { return arrivi_ != primo || chiusa_; });
        }
        --inAttesa_;
    }
    const QString risultato = Pulito(Contenuto());
    testa_ = 0;
    lunghezza_ = 0;
    ++svuotamenti_;
    return risultato;
}

QString UscitaMcp::LeggiPerAssistente(int attesaMs, const QString& finoA, int sessione,
                                      const std::function<bool()>& connessa)
{
    const QString testo = Leggi(attesaMs, finoA);
    if (!testo.isEmpty())
        return testo;
    return NienteDiNuovo(attesaMs, connessa && connessa(), sessione);
}

QString UscitaMcp::NienteDiNuovo(int attesaMs, bool connessa, int sessione)
{
    if (connessa)
        return QStringLiteral("(niente di nuovo in ") + QString::number(attesaMs) + QStringLiteral(" ms)");
    return QStringLiteral("(sessione ") + QString::number(sessione) + QStringLiteral(" non connessa)");
}

QString UscitaMcp::Pulito(const QString& testo)
{
    QString pulito = testo;
    pulito.remove(FONDA::RENDER::Ansi());
    pulito.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    pulito.replace(u'\r', u'\n');
    return pulito;
}

} // namespace Nivara
