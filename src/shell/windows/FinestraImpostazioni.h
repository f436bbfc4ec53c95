#pragma once

#include "fui/dialogs/FAsync.h"

#include <QDialog>
#include <QString>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace FONDA {
class FSettings;
}

namespace Nivara {

// The program's settings dialog: the voice server (address, token, voice, the three switches), the
// update mode, the question before closing live connections and the terminal preferences (its "Terminale"
// card, FinestraImpostazioniTerminale.cpp). It writes the settings only on "Salva";
// the token goes to the credential store, never into the settings file. Its result tells whether anything
// was saved.
class FinestraImpostazioni : public QDialog {
    Q_OBJECT
public:
    static constexpr int Larghezza = 620;

    explicit FinestraImpostazioni(FONDA::FSettings& settings, QWidget* parent = nullptr);
    ~FinestraImpostazioni() override;

    // Builds the window over the window that holds the control and opens it modal there, without blocking
    // the UI thread; completes with true when the settings were saved, and the window is deleted after that.
    // Throws std::logic_error("FinestraImpostazioni: the control is not in a window yet") without one.
    static FUI::FAsync<bool> Apri(QWidget* control, FONDA::FSettings& settings);
    // Opens this window modal over its parent; completes when it closed.
    FUI::FAsync<bool> Apri();

    // The voice server's address when none is stored, as the invalid-address message shows it.
    static QString IndirizzoPredefinito();

    // Each editor from its stored value (or default); the token from the credential store.
    void Carica();
    // The connection test with the address and token typed in the form, on a background task.
    void Prova();
    // Validates and stores; true when the settings file was written. The window closes unless the
    // status line has something to say.
    bool Salva();

    bool Salvato() const { return salvato_; }
    QString TestoStato() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Whether closing with live connections asks first, as stored (asks when the key is missing).
    bool ChiediChiusura() const;
    void Costruisci();
    // The terminal card: its controls, loaded from and stored to PreferenzeTerminale.
    QWidget* CostruisciTerminale();
    void CaricaTerminale();
    void SalvaTerminale();
    // The "Registri" card: the session logs' folder, with a browse button.
    QWidget* CostruisciRegistro();
    void CaricaRegistro();
    bool RegistroValido();
    void SalvaRegistro();
    // The files card: the folder the assistant's file tools may use ("assistente.cartella").
    QWidget* CostruisciFile();
    void Stato(const QString& testo);
    // The bell and activity card: the visual bell with the tab's mark, and the activity dot.

    FONDA::FSettings& settings_;
    FUI::FAsync<bool> chiusa_;
    bool salvato_ = false;
    // The token as loaded, so that an untouched one is not written again.
    QString chiaveCaricata_;
    // Only the answer of the latest test is shown.
    int prova_ = 0;

    QCheckBox* attivo_ = nullptr;
    QLineEdit* indirizzo_ = nullptr;
    QLineEdit* chiave_ = nullptr;
    QLineEdit* voce_ = nullptr;
    QCheckBox* leggiRighe_ = nullptr;
    QCheckBox* avvisi_ = nullptr;
    QCheckBox* invioDettatura_ = nullptr;
    QCheckBox* chiediChiusura_ = nullptr;
    QLineEdit* cartellaRegistri_ = nullptr;
    QScrollArea* scorrimento_ = nullptr;
    QPushButton* provaPulsante_ = nullptr;
    QLabel* stato_ = nullptr;
    QComboBox* modo_ = nullptr;
    struct ControlliTerminale;
    std::unique_ptr<ControlliTerminale> terminale_;
    QLineEdit* cartellaAssistente_ = nullptr;
};

} // namespace Nivara
