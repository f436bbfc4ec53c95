#include "shell/sessionview/RigaComando.h"

#include "fonda/os/FFileIntero.h"
#include "fui/log/FLog.h"
#include "fui/themes/FResources.h"
#include "terminal/hex/Esadecimale.h"

#include <QCryptographicHash>
#include <QFile>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace Nivara {

namespace {

const QString Sottocartella = QStringLiteral("comandi");

} // namespace

RigaComando::RigaComando(const QString& cartella, std::function<std::optional<QString>(const QString&)> manda,
                         std::function<std::optional<QString>(const QByteArray&)> mandaByte, QWidget* parent)
    : QWidget(parent), cartella_(cartella), manda_(std::move(manda)), mandaByte_(std::move(mandaByte))
{
    setObjectName(QStringLiteral("rigaComando"));
    testo_ = new QLineEdit(this);
    testo_->setObjectName(QStringLiteral("comando"));
    testo_->setMaxLength(LunghezzaRiga);
    testo_->setPlaceholderText(QStringLiteral("Riga da mandare con Invio (\u2191 \u2193 le righe di prima)"));
    esadecimale_ = new QLineEdit(this);
    esadecimale_->setObjectName(QStringLiteral("comandoEsadecimale"));
    esadecimale_->setPlaceholderText(QStringLiteral("Byte in esadecimale: 01 03 00 00 00 0A C5 CD"));
    messaggio_ = new QLabel(this);
    messaggio_->setObjectName(QStringLiteral("messaggioComando"));
    messaggio_->setTextFormat(Qt::PlainText);
    // The theme's warning colour, as the status line of a lost connection.
    const auto colore = [this] {
        const QColor tinta = FUI::FResources::App().Color(QStringLiteral("Warning"));
        messaggio_->setStyleSheet(tinta.isValid() ? QStringLiteral("QLabel { color: %1; }").arg(tinta.name()) : QString());
    };
    colore();
    connect(&FUI::FResources::App(), &FUI::FResources::Changed, messaggio_, colore);
    messaggio_->setVisible(false);

    auto* riga = new QHBoxLayout(this);
    riga->setContentsMargins(6, 3, 6, 3);
    riga->setSpacing(6);
    auto* etichetta = new QLabel(QStringLiteral("Comando"), this);
    etichetta->setBuddy(testo_);
    auto* etichettaByte = new QLabel(QStringLiteral("Esadecimale"), this);
    etichettaByte->setBuddy(esadecimale_);
    riga->addWidget(etichetta);
    riga->addWidget(testo_, 3);
    riga->addWidget(etichettaByte);
    riga->addWidget(esadecimale_, 2);
    riga->addWidget(messaggio_, 2);

    connect(testo_, &QLineEdit::returnPressed, this, &RigaComando::MandaTesto);
    connect(esadecimale_, &QLineEdit::returnPressed, this, &RigaComando::MandaEsadecimale);
    connect(esadecimale_, &QLineEdit::textEdited, this, [this] { Dici(QString()); });
    testo_->installEventFilter(this);
    esadecimale_->installEventFilter(this);
}

QString RigaComando::Messaggio() const
{
    return messaggio_->text();
}

void RigaComando::Dici(const QString& testo)
{
    messaggio_->setText(testo);
    messaggio_->setToolTip(testo);
    messaggio_->setVisible(!testo.isEmpty());
}

void RigaComando::ImpostaConnessione(const QString& nome)
{
    if (nome == connessione_ && letta_)
        return;
    connessione_ = nome;
    letta_ = true;
    righe_ = nome.isEmpty() ? QStringList() : LeggiStoria(FileStoria(cartella_, nome));
    posizione_ = static_cast<int>(righe_.size());
    bozza_.clear();
}

QString RigaComando::FileStoria(const QString& cartella, const QString& nome)
{
    // Letters (in lower case), digits, '-' and '_' of the name, the rest '_', for a name a person can find; the hash of the
    // whole name keeps "a/b" and "a_b" apart.
    QString sicuro;
    for (const QChar c : nome.left(60)) {
        const char16_t u = c.unicode();
        const bool semplice = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                              u == u'-' || u == u'_';
        sicuro += semplice ? c.toLower() : QChar(u'_');
    }
    const QByteArray impronta =
        QCryptographicHash::hash(nome.toCaseFolded().toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    return cartella + u'/' + Sottocartella + u'/' + sicuro + u'-' + QString::fromLatin1(impronta) +
           QStringLiteral(".txt");
}

QStringList RigaComando::LeggiStoria(const QString& file)
{
    // A file grown past what 500 lines can hold was not written here: it is left alone, not read into memory.
    if (QFileInfo(file).size() > static_cast<qint64>(Storia) * LunghezzaRiga * 4 + Storia) {
        FUI::FLog::Warning(QStringLiteral("storia dei comandi ignorata, troppo grande: ") + file);
        return {};
    }
    const FONDA::FFileIntero::Lettura lettura = FONDA::FFileIntero::Leggi(file);
    if (lettura.Risultato != FONDA::FFileIntero::Esito::Letto)
        return {};
    QStringList righe = QString::fromUtf8(lettura.Byte).split(u'\n', Qt::SkipEmptyParts);
    if (righe.size() > Storia)
        righe = righe.mid(righe.size() - Storia);
    return righe;
}

std::optional<QString> RigaComando::ScriviStoria(const QString& file, const QStringList& righe)
{
    const QString cartella = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(cartella))
        return QStringLiteral("non posso creare la cartella ") + cartella;
    QFile::setPermissions(cartella, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QByteArray byte;
    for (const QString& riga : righe.mid(std::max<qsizetype>(0, righe.size() - Storia)))
        byte += riga.toUtf8() + '\n';
    FONDA::FFileIntero::Opzioni opzioni;
    opzioni.Permessi = 0600u;
    if (const auto errore = FONDA::FFileIntero::Sostituisci(file, byte, opzioni))
        return QStringLiteral("storia dei comandi non salvata in ") + errore->Percorso + QStringLiteral(": ") +
               FONDA::FFileIntero::Motivo(errore->Codice);
    return std::nullopt;
}

void RigaComando::MandaTesto()
{
    QString riga = testo_->text();
    // A pasted line break would send two lines, and split the history file's line.
    for (QChar& c : riga)
        if (c == u'\n' || c == u'\r')
            c = u' ';
    if (const std::optional<QString> errore = manda_(riga)) {
        Dici(*errore);
        return; // the line stays, to be sent again
    }
    Dici(QString());
    testo_->clear();
    bozza_.clear();
    if (!riga.trimmed().isEmpty() && (righe_.isEmpty() || righe_.back() != riga)) {
        righe_.append(riga);
        if (righe_.size() > Storia)
            righe_.remove(0, righe_.size() - Storia);
        if (!connessione_.isEmpty())
            if (const auto errore = ScriviStoria(FileStoria(cartella_, connessione_), righe_))
                FUI::FLog::Warning(*errore);
    }
    posizione_ = static_cast<int>(righe_.size());
}

void RigaComando::MandaEsadecimale()
{
    QString errore;
    const std::optional<QByteArray> byte = FONDA::RENDER::Esadecimale::Leggi(esadecimale_->text(), errore);
    if (!byte) {
        Dici(errore);
        return;
    }
    if (const std::optional<QString> fallito = mandaByte_(*byte)) {
        Dici(*fallito);
        return;
    }
    Dici(QString());
    esadecimale_->selectAll(); // kept: the same frame is often sent again
}

void RigaComando::Cammina(int passo)
{
    const int nuova = std::clamp(posizione_ + passo, 0, static_cast<int>(righe_.size()));
    if (nuova == posizione_)
        return;
    if (posizione_ == righe_.size())
        bozza_ = testo_->text();
    posizione_ = nuova;
    testo_->setText(posizione_ == righe_.size() ? bozza_ : righe_.at(posizione_));
}

bool RigaComando::eventFilter(QObject* oggetto, QEvent* evento)
{
    if ((oggetto == testo_ || oggetto == esadecimale_) && evento->type() == QEvent::KeyPress) {
        const auto* tasto = static_cast<QKeyEvent*>(evento);
        // The terminal's search key works from the command line too: the text sought is on the screen.
        if (tasto->key() == Qt::Key_F && tasto->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)) {
            emit CercaChiesta();
            return true;
        }
        if (oggetto != testo_)
            return QWidget::eventFilter(oggetto, evento);
        if (tasto->modifiers() == Qt::NoModifier || tasto->modifiers() == Qt::KeypadModifier) {
            if (tasto->key() == Qt::Key_Up) {
                Cammina(-1);
                return true;
            }
            if (tasto->key() == Qt::Key_Down) {
                Cammina(+1);
                return true;
            }
        }
    }
    return QWidget::eventFilter(oggetto, evento);
}

} // namespace Nivara
