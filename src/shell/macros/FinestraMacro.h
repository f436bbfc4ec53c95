#pragma once

#include "fui/dialogs/FAsync.h"
#include "shell/macros/Macro.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace FONDA {
class FSettings;
}
namespace FUI {
class FElencoNomi;
}

namespace Nivara {

// The window where macros are written, copied, deleted and tried: the stored names on the left, the
// form of the chosen one on the right. Every change goes to the settings file at once.
class FinestraMacro : public QDialog {
    Q_OBJECT
public:
    // Runs a macro in the active session: an error text, or none when it started.
    using Esegui = std::function<std::optional<QString>(const Macro&)>;

    FinestraMacro(FONDA::FSettings& settings, Esegui esegui, QWidget* parent = nullptr);

    // Builds the window over the window that holds the control and opens it modal there, without
    // blocking the UI thread; completes once it has closed, and the window is deleted after that.
    // Throws std::logic_error("FinestraMacro: the control is not in a window yet") without one.
    static FUI::FAsync<void> Apri(QWidget* control, FONDA::FSettings& settings, Esegui esegui);
    // Opens this window modal over its parent; completes when it closed.
    FUI::FAsync<void> Apri();

    // The names, with the one equal to nome (ignoring case) selected, else the first.
    void RiempiElenco(const std::optional<QString>& nome);
    void Mostra(const Macro& macro);
    // The macro the form describes, or none after writing the reason on the error line.
    std::optional<Macro> Leggi();
    QString NomeLibero(const QString& nome);

    void Nuova();
    void Duplica();
    void Elimina();
    void Salva();
    void Prova();

    QString Errore() const;

private:
    void Costruisci();
    // The stored macro of that name in the form (a new one of that name when it is gone).
    void MostraSalvata(const QString& nome);
    void Avviso(const QString& testo);

    FONDA::FSettings& settings_;
    Esegui esegui_;
    FUI::FAsync<void> chiusa_;

    FUI::FElencoNomi* elenco_ = nullptr;
    QLineEdit* nome_ = nullptr;
    QPlainTextEdit* righe_ = nullptr;
    QCheckBox* invio_ = nullptr;
    QLineEdit* pausa_ = nullptr;
    QLineEdit* tasto_ = nullptr;
    QLabel* errore_ = nullptr;
};

} // namespace Nivara
