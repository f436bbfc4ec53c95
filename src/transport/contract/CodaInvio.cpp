#include "transport/contract/CodaInvio.h"

#include "fonda/os/FThread.h"

#include <algorithm>
#include <string>
#include <utility>

namespace Nivara {

CodaInvio::CodaInvio(ScriviFn scrivi, FallitoFn fallito, const char* nomeThread, qsizetype limite,
                     qsizetype limiteRisposte)
    : scrivi_(std::move(scrivi)), fallito_(std::move(fallito)), limite_(limite), limiteRisposte_(limiteRisposte),
      filo_([this, nome = std::string(nomeThread ? nomeThread : "NIVARA invio")] {
          FONDA::FThread::Nome(nome.c_str());
          Svuota();
      })
{
}

CodaInvio::~CodaInvio()
{
    Ferma();
    if (filo_.joinable())
        filo_.join();
}

CodaInvio::Esito CodaInvio::Metti(const QByteArray& dati, qsizetype* inAttesa)
{
    std::lock_guard guardia(blocco_);
    if (inAttesa)
        *inAttesa = inAttesa_;
    if (ferma_)
        return Esito::Ferma;
    if (fallita_)
        return Esito::Fallita;
    if (dati.isEmpty())
        return Esito::Accodati;
    if (dati.size() > limite_ - inAttesa_)
        return Esito::Piena;
    qsizetype fatti = 0;
    if (subito_ && coda_.empty() && !scrivendo_) {
        // Under the lock: nothing can be queued meanwhile, so the order holds.
        fatti = std::max<qsizetype>(0, subito_(dati.constData(), static_cast<int>(dati.size())));
        messi_ += fatti;
        finiti_ += fatti;
        if (fatti == dati.size())
            return Esito::Accodati;
    }
    coda_.push_back(fatti == 0 ? dati : dati.mid(fatti));
    inAttesa_ += dati.size() - fatti;
    messi_ += dati.size() - fatti;
    sveglia_.notify_one();
    return Esito::Accodati;
}

void CodaInvio::Subito(SubitoFn subito)
{
    std::lock_guard guardia(blocco_);
    subito_ = std::move(subito);
}

bool CodaInvio::Rispondi(const QByteArray& dati)
{
    std::lock_guard guardia(blocco_);
    if (ferma_ || fallita_)
        return false;
    if (dati.isEmpty())
        return true;
    if (dati.size() > limiteRisposte_ - inAttesa_) {
        ++scartate_;
        return false;
    }
    coda_.push_back(dati);
    inAttesa_ += dati.size();
    messi_ += dati.size();
    sveglia_.notify_one();
    return true;
}

void CodaInvio::Ferma()
{
    std::lock_guard guardia(blocco_);
    ferma_ = true;
    for (const QByteArray& pezzo : coda_)
        inAttesa_ -= pezzo.size();
    coda_.clear();
    sveglia_.notify_all();
    scritto_.notify_all();
}

bool CodaInvio::Attendi(std::chrono::milliseconds limite)
{
    std::unique_lock guardia(blocco_);
    const std::int64_t meta = messi_;
    return scritto_.wait_for(guardia, limite, [&] { return ferma_ || fallita_ || finiti_ >= meta; });
}

qsizetype CodaInvio::InAttesa() const
{
    std::lock_guard guardia(blocco_);
    return inAttesa_;
}

std::int64_t CodaInvio::RisposteScartate() const
{
    std::lock_guard guardia(blocco_);
    return scartate_;
}

bool CodaInvio::Fallita() const
{
    std::lock_guard guardia(blocco_);
    return fallita_;
}

QString CodaInvio::TestoPiena(qsizetype inAttesa)
{
    return QStringLiteral("la connessione non accetta dati: %1 byte in attesa").arg(inAttesa);
}

void CodaInvio::Svuota()
{
    std::unique_lock guardia(blocco_);
    while (true) {
        sveglia_.wait(guardia, [this] { return ferma_ || !coda_.empty(); });
        if (ferma_)
            break;
        // Keystrokes come one piece each: as many as fit go out in one write.
        QByteArray pezzo = std::move(coda_.front());
        coda_.pop_front();
        while (!coda_.empty() && pezzo.size() + coda_.front().size() <= Boccone) {
            pezzo += coda_.front();
            coda_.pop_front();
        }
        scrivendo_ = true;
        guardia.unlock();
        const bool fatto = scrivi_(pezzo.constData(), static_cast<int>(pezzo.size()));
        guardia.lock();
        scrivendo_ = false;
        inAttesa_ -= pezzo.size();
        finiti_ += pezzo.size();
        scritto_.notify_all();
        if (fatto)
            continue;
        if (ferma_)
            break;
        fallita_ = true;
        coda_.clear();
        inAttesa_ = 0;
        scritto_.notify_all();
        guardia.unlock();
        if (fallito_)
            fallito_();
        return;
    }
    inAttesa_ = 0;
}

} // namespace Nivara
