#include "transport/tcp/TrasportoTcp.h"

#include "fonda/os/FPresaTcp.h"
#include "fonda/os/FSveglia.h"
#include "fonda/tools/FTools.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <future>
#include <memory>
#include <system_error>

namespace Nivara {

using FONDA::FPresaTcp;

TrasportoTcp::TrasportoTcp(QString host, int porta) : host_(std::move(host)), porta_(porta) {}

TrasportoTcp::~TrasportoTcp()
{
    if (idLettore_.load() == std::this_thread::get_id()) {
        // Released from within Chiuso: the reading thread touches nothing of ours
        // after that call returns, so the socket can go now and the thread runs out alone.
        Chiudi();
        int fd = -1;
        {
            std::lock_guard<std::mutex> scrittura(scrittura_);
            fd = socket_.exchange(-1);
        }
        FPresaTcp::Chiudi(fd);
        if (lettore_.joinable())
            lettore_.detach();
        return;
    }
    Chiudi();
}

QString TrasportoTcp::Nome() const
{
    return QStringLiteral("TCP ") + host_ + u':' + QString::number(porta_);
}

QString TrasportoTcp::Errore() const
{
    std::lock_guard<std::mutex> guardia(erroreLock_);
    return errore_;
}

void TrasportoTcp::SetErrore(const QString& errore)
{
    std::lock_guard<std::mutex> guardia(erroreLock_);
    errore_ = errore;
}

bool TrasportoTcp::Interattivo() const
{
    return false;
}

void TrasportoTcp::SetRicevuti(RicevutiFn ricevuti)
{
    ricevuti_ = std::move(ricevuti);
}

void TrasportoTcp::SetChiuso(ChiusoFn chiuso)
{
    chiuso_ = std::move(chiuso);
}

bool TrasportoTcp::Apri()
{
    // The reading thread starts only once Apri has let go of everything it holds, so that
    // a Chiuso handler releasing the transport at once never pulls anything from under it.
    std::promise<void> via;
    {
        std::lock_guard<std::mutex> guardia(ciclo_);
        if (usato_) {
            SetErrore(QStringLiteral("la connessione e' gia' stata aperta una volta"));
            return false;
        }
        usato_ = true;
        chiusoLocale_.store(false);

        QString errore;
        const FONDA::FSveglia* interruzione = nullptr;
        {
            std::lock_guard annulla(bloccoAnnulla_);
            if (annullato_) {
                SetErrore(QStringLiteral("tentativo annullato"));
                return false;
            }
            interruzione_ = std::make_unique<FONDA::FSveglia>();
            if (interruzione_->Apri())
                interruzione = interruzione_.get();
        }
        const int fd = FPresaTcp::Connetti(host_, porta_, std::chrono::steady_clock::now() + AttesaConnessione, errore,
                                           interruzione);
        {
            std::lock_guard annulla(bloccoAnnulla_);
            interruzione_.reset();
        }
        if (fd < 0) {
            SetErrore(errore);
            return false;
        }
        socket_.store(fd);
        aperto_.store(true);
        Avviato();
        try {
            lettore_ = std::thread([this, pronto = via.get_future()] {
                pronto.wait();
                Ricezione();
            });
        } catch (const std::system_error& e) {
            SetErrore(QString::fromLocal8Bit(e.what()));
            aperto_.store(false);
            Rilascia();
            return false;
        }
    }
    via.set_value();
    return true;
}

void TrasportoTcp::Chiudi()
{
    chiusoLocale_.store(true);
    if (idLettore_.load() == std::this_thread::get_id()) {
        // From a callback on the reading thread: it cannot wait for itself. Ending
        // the connection here is enough; the loop sees the flag when the callback returns.
        aperto_.store(false);
        FPresaTcp::Interrompi(socket_.load());
        return;
    }
    std::lock_guard<std::mutex> guardia(ciclo_);
    aperto_.store(false);
    Rilascia();
}

void TrasportoTcp::Annulla()
{
    std::lock_guard annulla(bloccoAnnulla_);
    annullato_ = true;
    if (interruzione_)
        interruzione_->Suona();
}

void TrasportoTcp::Rilascia()
{
    // shutdown wakes both a blocked recv and a writer blocked in send, so the
    // write lock below is free soon and the reading thread ends.
    FPresaTcp::Interrompi(socket_.load());
    if (lettore_.joinable())
        lettore_.join();
    idLettore_.store(std::thread::id{}); // a later thread may be given the same id
    int fd = -1;
    {
        std::lock_guard<std::mutex> scrittura(scrittura_);
        fd = socket_.exchange(-1);
    }
    FPresaTcp::Chiudi(fd);
}

bool TrasportoTcp::Invia(const char* dati, int numero)
{
    return Scrivi(dati, numero);
}

qsizetype TrasportoTcp::InviaSubito(const char* dati, int numero)
{
    if (numero < 1 || !dati)
        return -1;
    // A writer in the middle of its bytes keeps them together: this one waits its turn in the queue.
    std::unique_lock<std::mutex> guardia(scrittura_, std::try_to_lock);
    if (!guardia.owns_lock())
        return -1;
    const int fd = socket_.load();
    if (fd < 0 || chiusoLocale_.load())
        return -1;
    return FPresaTcp::InviaSenzaAttesa(fd, dati, numero);
}

bool TrasportoTcp::Scrivi(const char* dati, int numero)
{
    if (numero < 0 || (numero > 0 && !dati))
        return false;
    std::lock_guard<std::mutex> guardia(scrittura_);
    const int fd = socket_.load();
    if (fd < 0 || chiusoLocale_.load())
        return false;
    int scritti = 0;
    while (scritti < numero) {
        const qsizetype n = FPresaTcp::Invia(fd, dati + scritti, numero - scritti);
        if (n < 0) {
            const int errore = errno;
            if (!chiusoLocale_.load())
                SetErrore(FPresaTcp::Messaggio(errore));
            return false;
        }
        scritti += static_cast<int>(n);
    }
    return true;
}

void TrasportoTcp::Arrivati(const char* dati, int numero)
{
    Consegna(dati, numero);
}

void TrasportoTcp::Avviato() {}

void TrasportoTcp::Consegna(const char* dati, int numero)
{
    if (numero >= 1 && ricevuti_)
        ricevuti_(dati, numero);
}

void TrasportoTcp::Ricezione()
{
    idLettore_.store(std::this_thread::get_id());
    FONDA::FTools::NomeThread("NIVARA rete");
    const int fd = socket_.load();
    // One system call takes whatever has arrived, up to a whole read buffer; the receiver still gets it
    // in pieces of at most Pezzo bytes, in order, one piece at a time.
    const std::unique_ptr<char[]> buffer = std::make_unique<char[]>(Lettura);
    QString motivo = QStringLiteral("connessione chiusa dal server");
    bool avanti = true;
    while (avanti && aperto_.load(std::memory_order_acquire)) {
        const qsizetype n = FPresaTcp::Ricevi(fd, buffer.get(), Lettura);
        if (n < 0) {
            motivo = FPresaTcp::Messaggio(errno);
            break;
        }
        if (n == 0)
            break;
        for (qsizetype fatti = 0; fatti < n; fatti += Pezzo) {
            // A Chiudi from within the previous piece ends the delivery at once.
            if (!aperto_.load(std::memory_order_acquire)) {
                avanti = false;
                break;
            }
            try {
                Arrivati(buffer.get() + fatti, static_cast<int>(std::min<qsizetype>(Pezzo, n - fatti)));
            } catch (const std::exception& e) {
                motivo = QString::fromUtf8(e.what());
                avanti = false;
                break;
            } catch (...) {
                motivo = QStringLiteral("errore sconosciuto nella ricezione");
                avanti = false;
                break;
            }
        }
    }
    bool atteso = true;
    if (aperto_.compare_exchange_strong(atteso, false)) {
        // A copy: the handler may release this transport.
        const ChiusoFn chiuso = chiuso_;
        if (chiuso)
            chiuso(motivo);
    }
}

} // namespace Nivara
