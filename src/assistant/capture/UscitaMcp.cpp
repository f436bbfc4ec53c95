#include "assistant/capture/UscitaMcp.h"

#include "fonda/mcp/FChiamataMcp.h"

#include "fonda/text/Ansi.h"
#include "fonda/text/Utf8.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace Nivara {

namespace {

// The ring's first size; it doubles from there.
constexpr qsizetype PrimaCapacita = 16384;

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
        Scrivi(dati, quanti);
        ++arrivi_;
        sveglia = inAttesa_ > 0;
    }
    if (sveglia)
        arrivato_.notify_all();
}

// Bytes, not text: the receiving thread only copies, and the decoding is left to the reader, which
// also sees a character or a bad sequence split between two chunks as the same bytes in one.
void UscitaMcp::Scrivi(const char* dati, qsizetype quanti)
{
    if (capacita_ < MassimoByte && lunghezza_ + quanti > capacita_)
        Cresci(lunghezza_ + quanti);
    if (quanti >= capacita_) {
        // Longer than the ring (only a chunk larger than MassimoByte): its tail alone is kept.
        dati += quanti - capacita_;
        quanti = capacita_;
        testa_ = 0;
        lunghezza_ = 0;
    }
    const qsizetype fine = (testa_ + lunghezza_) % capacita_;
    const qsizetype primi = std::min(quanti, capacita_ - fine);
    std::copy_n(dati, primi, anello_.get() + fine);
    std::copy_n(dati + primi, quanti - primi, anello_.get());
    lunghezza_ += quanti;
    if (lunghezza_ > MassimoByte) {
        testa_ = (testa_ + lunghezza_ - MassimoByte) % capacita_;
        lunghezza_ = MassimoByte;
        // Start on a character, not inside one (a bad run of continuation bytes loses at most three).
        for (int i = 0; i < 3 && lunghezza_ > 0 && FONDA::RENDER::Utf8Seguito(anello_[testa_]); ++i) {
            testa_ = (testa_ + 1) % capacita_;
            --lunghezza_;
        }
    }
}

// Only while the ring is below MassimoByte. The bytes may have turned round its end even so (a read
// leaves a character still missing bytes wherever it lies); they land in order at the new ring's start.
void UscitaMcp::Cresci(qsizetype almeno)
{
    const qsizetype capacita = std::min(MassimoByte, std::max({capacita_ * 2, almeno, PrimaCapacita}));
    auto anello = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(capacita));
    if (lunghezza_ > 0) {
        const qsizetype primi = std::min(lunghezza_, capacita_ - testa_);
        std::copy_n(anello_.get() + testa_, primi, anello.get());
        std::copy_n(anello_.get(), lunghezza_ - primi, anello.get() + primi);
    }
    anello_ = std::move(anello);
    capacita_ = capacita;
    testa_ = 0;
}

qsizetype UscitaMcp::Interi() const
{
    // The last bytes, in a row even where the ring turns between them.
    char coda[3];
    const qsizetype quanti = std::min<qsizetype>(3, lunghezza_);
    for (qsizetype i = 0; i < quanti; ++i)
        coda[i] = anello_[(testa_ + lunghezza_ - quanti + i) % capacita_];
    return lunghezza_ - quanti + FONDA::RENDER::Utf8Interi(coda, quanti);
}

QByteArray UscitaMcp::Completi() const
{
    const qsizetype completi = Interi();
    QByteArray copia(completi, Qt::Uninitialized);
    if (completi == 0)
        return copia;
    const qsizetype primi = std::min(completi, capacita_ - testa_);
    std::copy_n(anello_.get() + testa_, primi, copia.data());
    std::copy_n(anello_.get(), completi - primi, copia.data() + primi);
    return copia;
}

void UscitaMcp::Togli(qsizetype quanti)
{
    quanti = std::min(quanti, lunghezza_);
    lunghezza_ -= quanti;
    testa_ = lunghezza_ == 0 ? 0 : (testa_ + quanti) % capacita_;
}

QString UscitaMcp::Testo(const QByteArray& byte)
{
    QString testo = QString::fromUtf8(byte);
    if (testo.size() > Massimo) {
        qsizetype via = testo.size() - Massimo;
        // Never keep half of a surrogate pair: the text must stay valid for UTF-8 and JSON.
        if (testo.at(via).isLowSurrogate())
            ++via;
        testo.remove(0, via);
    }
    return testo;
}

void UscitaMcp::Svuota()
{
    std::lock_guard lock(blocco_);
    // A character still missing bytes is kept for the bytes that follow, as a decoder would.
    Togli(Interi());
    ++svuotamenti_;
}

QString UscitaMcp::Leggi(int attesaMs, const QString& finoA)
{
    using Orologio = std::chrono::steady_clock;
    const Orologio::time_point fine = Orologio::now() + std::chrono::milliseconds(std::max(attesaMs, 0));

    // A call the client cancels ends its wait at once and takes nothing: the next read finds it all.
    const std::stop_token fermata = FONDA::FChiamataMcp::FermataCorrente();
    std::unique_lock lock(blocco_);
    for (;;) {
        if (fermata.stop_requested())
            return {};
        const bool vuoto = Interi() == 0;
        std::uint64_t visti = arrivi_;
        bool fatto = finoA.isEmpty() && !vuoto;
        if (!finoA.isEmpty() && !vuoto) {
            // Cleaning up to a million characters takes milliseconds: done on a copy with the lock released,
            // or a read waiting for its text during a flood would hold up the receiving thread at every chunk.
            const std::uint64_t svuotamenti = svuotamenti_;
            const QByteArray copia = Completi();
            lock.unlock();
            const bool trovato = Pulito(Testo(copia)).contains(finoA);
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
        arrivato_.wait_until(lock, fermata, fine, [&] { return arrivi_ != visti || chiusa_; });
        if (finoA.isEmpty() && Interi() != 0 && !chiusa_) {
            const std::uint64_t primo = arrivi_;
            arrivato_.wait_for(lock, fermata, std::chrono::milliseconds(AttesaSeguito),
                               [&] { return arrivi_ != primo || chiusa_; });
        }
        --inAttesa_;
    }
    const QByteArray letti = Completi();
    Togli(letti.size());
    ++svuotamenti_;
    lock.unlock();
    return Pulito(Testo(letti));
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
    QByteArray byte = testo.toUtf8();
    FONDA::RENDER::TogliAnsi(byte);
    QString pulito = QString::fromUtf8(byte);
    pulito.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    pulito.replace(u'\r', u'\n');
    return pulito;
}

} // namespace Nivara
