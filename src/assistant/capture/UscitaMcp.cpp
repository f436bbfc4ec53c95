#include "assistant/capture/UscitaMcp.h"

#include "terminal/text/Ansi.h"

#include <QStringView>

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace Nivara {

namespace {

// Dropping the oldest characters moves the whole buffer; doing it in steps of this size keeps an
// assistant that never reads from costing a full copy per chunk.
constexpr qsizetype PassoCompatta = 65536;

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
    {
        std::lock_guard lock(blocco_);
        testo_ += decodifica_.decode(QByteArrayView(dati, quanti));
        if (testo_.size() - inizio_ > Massimo) {
            inizio_ = testo_.size() - Massimo;
            // Never keep half of a surrogate pair: the text must stay valid for UTF-8 and JSON.
            if (testo_.at(inizio_).isLowSurrogate())
                ++inizio_;
            if (inizio_ >= PassoCompatta) {
                testo_.remove(0, inizio_);
                inizio_ = 0;
            }
        }
        ++arrivi_;
    }
    arrivato_.notify_all();
}

void UscitaMcp::Svuota()
{
    std::lock_guard lock(blocco_);
    testo_.clear();
    inizio_ = 0;
}

QString UscitaMcp::Contenuto() const
{
    return inizio_ == 0 ? testo_ : testo_.mid(inizio_);
}

QString UscitaMcp::Leggi(int attesaMs, const QString& finoA)
{
    using Orologio = std::chrono::steady_clock;
    const Orologio::time_point fine = Orologio::now() + std::chrono::milliseconds(std::max(attesaMs, 0));

    std::unique_lock lock(blocco_);
    for (;;) {
        const bool vuoto = testo_.size() == inizio_;
        const bool fatto = finoA.isEmpty() ? !vuoto : !vuoto && Pulito(Contenuto()).contains(finoA);
        if (fatto || chiusa_ || fine - Orologio::now() < std::chrono::milliseconds(1))
            break;
        const std::uint64_t visti = arrivi_;
        arrivato_.wait_until(lock, fine, [&] { return arrivi_ != visti || chiusa_; });
        if (finoA.isEmpty() && testo_.size() != inizio_ && !chiusa_) {
            const std::uint64_t primo = arrivi_;
            arrivato_.wait_for(lock, std::chrono::milliseconds(AttesaSeguito),
                               [&] { return arrivi_ != primo || chiusa_; });
        }
    }
    const QString risultato = Pulito(Contenuto());
    testo_.clear();
    inizio_ = 0;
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
