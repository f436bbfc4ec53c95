#include "shell/session/TrasferimentoFile.h"

#include "fonda/os/FProcessi.h"
#include "fonda/pty/FProcesso.h"
#include "fonda/tools/FTools.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace Nivara {

namespace {

constexpr char Can = 0x18;

void Dormi(int millisecondi)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(millisecondi));
}

// The last "Bytes Sent: N/T" or "Bytes received: N/T" lrzsz wrote to its error output.
bool LeggiProgresso(const QByteArray& testo, std::int64_t& byte, std::int64_t& totale)
{
    const qsizetype dove = testo.lastIndexOf("Bytes ");
    if (dove < 0)
        return false;
    const qsizetype duepunti = testo.indexOf(':', dove);
    if (duepunti < 0)
        return false;
    qsizetype i = duepunti + 1;
    const auto numero = [&](std::int64_t& valore) {
        while (i < testo.size() && testo.at(i) == ' ')
            ++i;
        const qsizetype inizio = i;
        while (i < testo.size() && testo.at(i) >= '0' && testo.at(i) <= '9')
            ++i;
        bool ok = false;
        valore = testo.mid(inizio, i - inizio).toLongLong(&ok);
        return ok;
    };
    std::int64_t fatti = 0;
    if (!numero(fatti))
        return false;
    byte = fatti;
    std::int64_t tutti = -1;
    if (i < testo.size() && testo.at(i) == '/') {
        ++i;
        if (numero(tutti))
            totale = tutti;
    }
    return true;
}

} // namespace

const QStringList TrasferimentoFile::ProtocolliInvio = {QStringLiteral("grezzo"), QStringLiteral("xmodem"),
                                                        QStringLiteral("xmodem-1k"), QStringLiteral("ymodem"),
                                                        QStringLiteral("zmodem")};
const QStringList TrasferimentoFile::ProtocolliRicezione = {QStringLiteral("xmodem"), QStringLiteral("ymodem"),
                                                            QStringLiteral("zmodem")};

QString TrasferimentoFile::Mancante()
{
    return QStringLiteral("lrzsz non trovato: installare il pacchetto lrzsz per trasferire file con XMODEM, YMODEM "
                          "e ZMODEM");
}

bool TrasferimentoFile::InizioZmodem(const char* dati, int numero, char prima[2])
{
    const char* fine = dati + numero;
    const char* cerca = dati;
    bool trovato = false;
    while (!trovato && cerca < fine) {
        const void* can = std::memchr(cerca, Can, static_cast<std::size_t>(fine - cerca));
        if (!can)
            break;
        const char* c = static_cast<const char*>(can);
        const qsizetype i = c - dati;
        const char a = i >= 2 ? dati[i - 2] : (i == 1 ? prima[1] : prima[0]);
        const char b = i >= 1 ? dati[i - 1] : prima[1];
        trovato = a == '*' && b == '*' && fine - c >= 4 && c[1] == 'B' && c[2] == '0' && c[3] == '0';
        cerca = c + 1;
    }
    if (numero >= 2) {
        prima[0] = dati[numero - 2];
        prima[1] = dati[numero - 1];
    } else {
        prima[0] = prima[1];
        prima[1] = dati[0];
    }
    return trovato;
}

TrasferimentoFile::TrasferimentoFile(Richiesta richiesta, MandaFn manda, FineFn fine)
    : richiesta_(std::move(richiesta)), manda_(std::move(manda)), fine_(std::move(fine))
{
}

TrasferimentoFile::~TrasferimentoFile()
{
    Annulla();
    if (filo_.joinable())
        filo_.join();
}

std::optional<QString> TrasferimentoFile::Avvia()
{
    const QString& protocollo = richiesta_.Protocollo;
    const QStringList& ammessi = richiesta_.Invia ? ProtocolliInvio : ProtocolliRicezione;
    if (!ammessi.contains(protocollo))
        return QStringLiteral("protocollo non valido: ") + protocollo + QStringLiteral(" (ammessi: ")
               + ammessi.join(QStringLiteral(", ")) + u')';
    const QFileInfo info(richiesta_.Percorso);
    if (richiesta_.Invia) {
        if (!info.isFile() || !info.isReadable())
            return QStringLiteral("file non leggibile: ") + richiesta_.Percorso;
        nome_ = info.fileName();
        totale_.store(info.size());
        cartella_ = info.absolutePath();
    } else {
        if (!info.isDir() || !info.isWritable())
            return QStringLiteral("cartella non scrivibile: ") + richiesta_.Percorso;
        cartella_ = info.absoluteFilePath();
        prima_ = Elenco();
    }
    if (protocollo != QLatin1String("grezzo")) {
        // Over pipes lrzsz times nothing out: a far end that stops answering leaves it waiting until Annulla
        // or the connection's end.
        // The file name from the far end is kept to a plain name in the folder (-R) and an existing file is
        // never overwritten (-E: the new one gets another name).
        QString eseguibile;
        if (richiesta_.Invia) {
            eseguibile = protocollo.startsWith(QLatin1String("xmodem")) ? QStringLiteral("sx")
                         : protocollo == QLatin1String("ymodem")        ? QStringLiteral("sb")
                                                                        : QStringLiteral("sz");
            argomenti_ << QStringLiteral("-b");
            if (protocollo == QLatin1String("xmodem-1k"))
                argomenti_ << QStringLiteral("-k");
            argomenti_ << QStringLiteral("--") << nome_;
        } else if (protocollo == QLatin1String("xmodem")) {
            // XMODEM carries no name: one is made from the time, never that of a file already there.
            eseguibile = QStringLiteral("rx");
            const QString base = QStringLiteral("ricevuto_")
                                 + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
            QString nome = base + QStringLiteral(".bin");
            for (int n = 2; QFileInfo::exists(cartella_ + u'/' + nome); ++n)
                nome = base + QStringLiteral("_%1.bin").arg(n);
            nome_ = nome;
            argomenti_ << QStringLiteral("-b") << QStringLiteral("-c") << QStringLiteral("--") << nome;
        } else {
            eseguibile = protocollo == QLatin1String("ymodem") ? QStringLiteral("rb") : QStringLiteral("rz");
            argomenti_ << QStringLiteral("-b") << QStringLiteral("-R") << QStringLiteral("-E");
        }
        programma_ = FONDA::FProcesso::Trova(eseguibile).value_or(QString());
        if (programma_.isEmpty())
            return Mancante();
        figlio_ = std::make_unique<FONDA::FFiglio>();
        if (const int errore = figlio_->Avvia(programma_, argomenti_, cartella_); errore != 0) {
            figlio_.reset();
            return QStringLiteral("%1 non avviato: errore %2").arg(eseguibile).arg(errore);
        }
    }
    cronometro_.start();
    filo_ = std::thread([this] { Lavora(); });
    return std::nullopt;
}

void TrasferimentoFile::Lavora()
{
    FONDA::FTools::NomeThread("NIVARA file");
    if (figlio_)
        Figlio();
    else
        Grezzo();
}

bool TrasferimentoFile::Consegna(const QByteArray& dati)
{
    for (;;) {
        switch (manda_(dati)) {
        case Invio::Mandato:
            return true;
        case Invio::Fallito:
            return false;
        case Invio::Pieno:
            break;
        }
        if (annulla_.load())
            return false;
        Dormi(5);
    }
}

void TrasferimentoFile::Grezzo()
{
    QFile file(richiesta_.Percorso);
    if (!file.open(QIODevice::ReadOnly)) {
        Concludi(QStringLiteral("file non leggibile: ") + richiesta_.Percorso);
        return;
    }
    const int pausaCarattere = std::clamp(richiesta_.PausaCarattere, 0, 10000);
    const int pausaRiga = std::clamp(richiesta_.PausaRiga, 0, 60000);
    const bool pause = pausaCarattere > 0 || pausaRiga > 0;
    for (;;) {
        if (annulla_.load()) {
            Concludi(QStringLiteral("trasferimento annullato"));
            return;
        }
        const QByteArray pezzo = file.read(pause ? 4096 : 16384);
        if (pezzo.isEmpty())
            break;
        if (!pause) {
            if (!Consegna(pezzo)) {
                Concludi(annulla_.load() ? QStringLiteral("trasferimento annullato")
                                         : QStringLiteral("invio non riuscito: connessione chiusa"));
                return;
            }
            byte_.fetch_add(pezzo.size());
            continue;
        }
        for (const char b : pezzo) {
            if (!Consegna(QByteArray(1, b))) {
                Concludi(annulla_.load() ? QStringLiteral("trasferimento annullato")
                                         : QStringLiteral("invio non riuscito: connessione chiusa"));
                return;
            }
            byte_.fetch_add(1);
            const int pausa = b == '\n' ? pausaRiga + pausaCarattere : pausaCarattere;
            // In slices, so that Annulla is heard within a tenth of a second.
            for (int atteso = 0; atteso < pausa && !annulla_.load(); atteso += 100)
                Dormi(std::min(100, pausa - atteso));
        }
    }
    if (file.error() != QFileDevice::NoError) {
        Concludi(QStringLiteral("lettura non riuscita: ") + file.errorString());
        return;
    }
    Concludi(std::nullopt);
}

void TrasferimentoFile::Figlio()
{
    bool ucciso = false;
    std::optional<QString> errore;
    std::int64_t protocollo = 0;
    for (;;) {
        if (annulla_.load() && !ucciso) {
            // The child first, so that nothing of it follows the cancel: eight CAN end XMODEM, YMODEM and
            // ZMODEM at the far end, the backspaces take them off a command line there.
            ucciso = true;
            figlio_->Uccidi();
            const QByteArray annullo = QByteArray(8, Can) + QByteArray(8, '\b');
            for (int i = 0; i < 40 && manda_(annullo) == Invio::Pieno; ++i)
                Dormi(5);
            errore = QStringLiteral("trasferimento annullato");
        }
        QByteArray uscita;
        QByteArray errori;
        const bool aperto = figlio_->Leggi(uscita, errori, 50);
        if (!uscita.isEmpty() && !ucciso) {
            if (!Consegna(uscita)) {
                if (!annulla_.load()) {
                    errore = QStringLiteral("invio non riuscito: connessione chiusa");
                    ucciso = true;
                    figlio_->Uccidi();
                }
            } else if (richiesta_.Invia) {
                protocollo += uscita.size();
            }
        }
        if (!errori.isEmpty())
            Progresso(errori);
        if (richiesta_.Invia && protocollo > 0 && !contato_.load()) {
            const std::int64_t totale = totale_.load();
            byte_.store(totale >= 0 ? std::min(protocollo, totale) : protocollo);
        }
        if (!aperto)
            break;
    }
    const int esito = figlio_->Attendi();
    if (!errore && esito != 0) {
        // lrzsz's last line says why.
        QByteArray ultima = codaErrori_;
        ultima.replace('\r', '\n');
        QList<QByteArray> righe = ultima.split('\n');
        QString motivo;
        for (auto r = righe.crbegin(); r != righe.crend() && motivo.isEmpty(); ++r)
            motivo = QString::fromLocal8Bit(r->trimmed());
        errore = QStringLiteral("trasferimento non riuscito (%1, codice %2)")
                     .arg(QFileInfo(programma_).fileName())
                     .arg(esito)
                 + (motivo.isEmpty() ? QString() : QStringLiteral(": ") + motivo);
    }
    Concludi(errore);
}

void TrasferimentoFile::Progresso(const QByteArray& errori)
{
    std::lock_guard guardia(blocco_);
    codaErrori_.append(errori);
    if (codaErrori_.size() > 4096)
        codaErrori_ = codaErrori_.right(2048);
    std::int64_t byte = 0;
    std::int64_t totale = totale_.load();
    if (LeggiProgresso(codaErrori_, byte, totale)) {
        contato_.store(true);
        byte_.store(byte);
        if (totale >= 0)
            totale_.store(totale);
    }
    if (!richiesta_.Invia) {
        const qsizetype dove = codaErrori_.lastIndexOf("Receiving: ");
        if (dove >= 0) {
            const qsizetype fine = codaErrori_.indexOf('\n', dove);
            if (fine > dove)
                nome_ = QString::fromLocal8Bit(codaErrori_.mid(dove + 11, fine - dove - 11).trimmed());
        }
    }
}

void TrasferimentoFile::Ricevi(const char* dati, int numero)
{
    if (!figlio_ || numero < 1 || finito_.load() || annulla_.load())
        return;
    // Until the child tells its own count (its error output), the bytes handed to it are the progress.
    if (!richiesta_.Invia && !contato_.load())
        byte_.fetch_add(numero);
    (void)figlio_->Scrivi(dati, numero, annulla_);
}

void TrasferimentoFile::Annulla()
{
    annulla_.store(true);
}

QStringList TrasferimentoFile::Elenco() const
{
    QStringList voci;
    const QFileInfoList file = QDir(cartella_).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& f : file)
        voci << f.fileName() + u'\t' + QString::number(f.size()) + u'\t'
                    + QString::number(f.lastModified().toMSecsSinceEpoch());
    return voci;
}

void TrasferimentoFile::Concludi(const std::optional<QString>& errore)
{
    durata_.store(cronometro_.elapsed());
    {
        std::lock_guard guardia(blocco_);
        if (errore) {
            esito_ = *errore;
        } else if (richiesta_.Invia) {
            esito_ = QStringLiteral("ok: inviato %1, %2 byte in %3 ms").arg(nome_).arg(totale_.load()).arg(durata_.load());
        } else {
            // The file that came is the one new or changed in the folder; the newest of them if several.
            QString nome = nome_;
            std::int64_t byte = byte_.load();
            QDateTime ultimo;
            const QStringList dopo = Elenco();
            for (const QString& voce : dopo) {
                if (prima_.contains(voce))
                    continue;
                const QFileInfo f(cartella_ + u'/' + voce.section(u'\t', 0, 0));
                if (!ultimo.isValid() || f.lastModified() > ultimo) {
                    ultimo = f.lastModified();
                    nome = f.fileName();
                    byte = f.size();
                }
            }
            nome_ = nome;
            esito_ = QStringLiteral("ok: ricevuto %1, %2 byte in %3 ms").arg(nome).arg(byte).arg(durata_.load());
        }
    }
    finito_.store(true);
    if (fine_)
        fine_();
}

QString TrasferimentoFile::Nome() const
{
    std::lock_guard guardia(blocco_);
    return nome_;
}

std::int64_t TrasferimentoFile::Millisecondi() const
{
    const std::int64_t durata = durata_.load();
    return durata >= 0 ? durata : (cronometro_.isValid() ? cronometro_.elapsed() : 0);
}

QString TrasferimentoFile::Esito() const
{
    std::lock_guard guardia(blocco_);
    return esito_;
}

QString TrasferimentoFile::InCorso() const
{
    return QStringLiteral("ok: in corso, %1 byte finora").arg(byte_.load());
}

} // namespace Nivara
