/*
 * Offers blocking read, write and delete calls on top of QtKeychain's asynchronous jobs. Each call
 * goes through Esegui, which posts the work to one dedicated thread and waits for the answer up to
 * a limit. That thread has its own event loop, so a caller may block even on the main thread while
 * the job proceeds. The answer comes back through a shared Attesa. An application object must
 * exist, or the call returns an error at once.
 */
#include "voice/features/ArchivioChiavi.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace Nivara {

namespace {

enum class Operazione { Leggi, Scrivi, Cancella };

// One call: filled on the store's thread, read by the waiting caller.
struct Attesa {
    std::mutex mutex;
    std::condition_variable pronta;
    // Set under the mutex together with risposta. The wait tests it, so an answer that comes
    // before the wait begins is not missed.
    bool finita = false;
    ArchivioChiavi::Risposta risposta;
};

QString TestoErrore(QKeychain::Error errore, const QString& dettaglio)
{
    const QString spiegazione = dettaglio.trimmed().isEmpty() ? QString() : QStringLiteral(" (") + dettaglio.trimmed() + u')';
    switch (errore) {
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        return QStringLiteral("accesso all'archivio delle credenziali negato") + spiegazione;
    case QKeychain::CouldNotDeleteEntry:
        return QStringLiteral("l'archivio delle credenziali non ha cancellato la chiave") + spiegazione;
    default:
        return QStringLiteral("archivio delle credenziali non disponibile") + spiegazione;
    }
}

// The thread every job runs on, started on first use and stopped when the application object goes.
class Filo {
public:
    static Filo& Unico()
    {
        static Filo* filo = new Filo; // outlives every caller, also at exit
        return *filo;
    }

    // The object whose thread runs the jobs; none without an application object.
    QObject* Contesto()
    {
        // Callers on different threads may arrive together; the lock lets only one of them create
        // the thread.
        std::lock_guard lock(mutex_);
        if (!QCoreApplication::instance())
            return nullptr;
        // A thread can be set but no longer running when Ferma stopped waiting for it and it ended
        // later. The old pair is then freed before a new one is made.
        if (!thread_ || !thread_->isRunning()) {
            if (thread_) {
                delete contesto_;
                delete thread_;
            }
            thread_ = new QThread;
            thread_->setObjectName(QStringLiteral("NIVARA chiavi"));
            contesto_ = new QObject;
            // A queued call runs on the thread its target object lives in, so this move is what
            // brings the jobs there.
            contesto_->moveToThread(thread_);
            thread_->start();
            if (!routine_) {
                qAddPostRoutine(&Filo::Ferma);
                routine_ = true;
            }
        }
        return contesto_;
    }

private:
    // With the application object: a job still running is left to its thread, which ends with the process.
    static void Ferma()
    {
        Filo& f = Unico();
        std::lock_guard lock(f.mutex_);
        // Qt runs a post routine once per registration, so a later application object needs it
        // registered again.
        f.routine_ = false;
        if (!f.thread_)
            return;
        f.thread_->quit();
        // quit takes effect only when the thread returns to its event loop. After 2000 ms the
        // objects are kept, because destroying a QThread that is still running aborts the program.
        if (f.thread_->wait(2000)) {
            delete f.contesto_;
            delete f.thread_;
            f.contesto_ = nullptr;
            f.thread_ = nullptr;
        }
    }

    std::mutex mutex_;
    QThread* thread_ = nullptr;
    QObject* contesto_ = nullptr;
    bool routine_ = false;
};

ArchivioChiavi::Risposta Esegui(Operazione operazione, const QString& servizio, const QString& chiave,
                                const QString& valore)
{
    QObject* contesto = Filo::Unico().Contesto();
    if (!contesto) {
        ArchivioChiavi::Risposta r;
        r.Errore = QStringLiteral("archivio delle credenziali non disponibile (il programma non e' ancora avviato)");
        return r;
    }

    // Shared because the caller may give up first: a late job still needs somewhere to write its
    // answer. The lambda copies the texts for the same reason.
    auto attesa = std::make_shared<Attesa>();
    auto lavoro = [attesa, operazione, servizio, chiave, valore] {
        QKeychain::Job* job = nullptr;
        switch (operazione) {
        case Operazione::Leggi:
            job = new QKeychain::ReadPasswordJob(servizio);
            break;
        case Operazione::Scrivi: {
            auto* scrivi = new QKeychain::WritePasswordJob(servizio);
            scrivi->setTextData(valore);
            job = scrivi;
            break;
        }
        case Operazione::Cancella:
            job = new QKeychain::DeletePasswordJob(servizio);
            break;
        }
        job->setKey(chiave);
        job->setInsecureFallback(false); // never in clear text
        // The job deletes itself after finished, so the handler copies out what it needs and keeps
        // no pointer to it.
        job->setAutoDelete(true);
        QObject::connect(job, &QKeychain::Job::finished, job, [attesa, operazione](QKeychain::Job* fatto) {
            ArchivioChiavi::Risposta r;
            const QKeychain::Error errore = fatto->error();
            if (errore == QKeychain::NoError) {
                r.Riuscita = true;
                // The cast holds because this operation created a ReadPasswordJob above.
                if (operazione == Operazione::Leggi)
                    r.Valore = static_cast<QKeychain::ReadPasswordJob*>(fatto)->textData();
            } else if (errore == QKeychain::EntryNotFound) {
                // For a read, a missing entry is neither a success nor an error, and the caller
                // learns it from Assente.
                if (operazione == Operazione::Leggi)
                    r.Assente = true;
                else
                    r.Riuscita = true; // nothing to delete
            } else {
                r.Errore = TestoErrore(errore, fatto->errorString());
            }
            {
                std::lock_guard lock(attesa->mutex);
                attesa->risposta = std::move(r);
                attesa->finita = true;
            }
            attesa->pronta.notify_all();
        });
        job->start();
    };

    const bool postato = QMetaObject::invokeMethod(contesto, std::move(lavoro), Qt::QueuedConnection);
    std::unique_lock lock(attesa->mutex);
    // A failed post skips the wait and gives the same message. Running out of time does not cancel
    // the job: a write or delete reported as unanswered may still take effect later.
    if (!postato || !attesa->pronta.wait_for(lock, ArchivioChiavi::Limite, [&] { return attesa->finita; })) {
        ArchivioChiavi::Risposta r;
        r.Errore = QStringLiteral("l'archivio delle credenziali non ha risposto entro ")
                   + QString::number(ArchivioChiavi::Limite.count() / 1000) + QStringLiteral(" s");
        return r;
    }
    return attesa->risposta;
}

} // namespace

ArchivioChiavi::Risposta ArchivioChiavi::Leggi(const QString& servizio, const QString& chiave)
{
    // The empty value is not used, since only a write passes one to its job.
    return Esegui(Operazione::Leggi, servizio, chiave, QString());
}

ArchivioChiavi::Risposta ArchivioChiavi::Scrivi(const QString& servizio, const QString& chiave, const QString& valore)
{
    return Esegui(Operazione::Scrivi, servizio, chiave, valore);
}

ArchivioChiavi::Risposta ArchivioChiavi::Cancella(const QString& servizio, const QString& chiave)
{
    return Esegui(Operazione::Cancella, servizio, chiave, QString());
}

} // namespace Nivara
