#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace FONDA {
class FSettings;
}

namespace Cantor::Client {
class ClienteCantor;
}

namespace Nivara {

// The program's use of the CANTOR voice server: one client kept according to the settings, spoken
// notices and lines, reading aloud, dictation. With "cantor.attivo" off there is no client and every
// call does nothing. Every request to the server runs on a background task, never on the caller's thread
// (except Prova, which the settings window runs on one of its own).
class Voce {
public:
    // The voice's settings, each read and written through these names only, with the value an absent
    // one has.
    struct Impostazione {
        QString Chiave;
        bool Predefinito = false;
    };
    static inline const Impostazione Attivo{QStringLiteral("cantor.attivo"), false};
    static inline const Impostazione LeggiRigheRicevute{QStringLiteral("cantor.leggi_righe"), false};
    static inline const Impostazione AvvisiVocali{QStringLiteral("cantor.avvisi"), true};
    static inline const Impostazione InvioDopoDettatura{QStringLiteral("cantor.invio_dettatura"), true};
    static inline const QString ChiaveIndirizzo = QStringLiteral("cantor.indirizzo");
    static inline const QString ChiaveVoce = QStringLiteral("cantor.voce");

    // (Re)creates the client from the settings; the settings must outlive the voice (the main window's).
    // Reads the token through ChiaveCantor::Leggi (which moves one left in the settings file to the
    // credential store, also with the voice off), so it may wait for the store a few seconds at most.
    static void Configura(FONDA::FSettings& settings);
    // Drops the client; its event reader is stopped and it is disposed on a background task.
    static void Ferma();

    // True while a client exists.
    static bool Attiva();
    // True while the server has said it is there ("collegato"/"pronto" and no "scollegato" since).
    static bool Collegato();

    // Speaks a text made speakable by Pulito; subito interrupts instead of queueing. Never blocks.
    static void Parla(const QString& testo, bool subito);
    static void Zitto();

    // A connection test with a temporary client for this address and key; the text for the settings window.
    // Synchronous: call it off the UI thread.
    static QString Prova(const QString& indirizzo, const QString& chiave);

    // False with no client or a dictation already pending or running.
    static bool InizioDettatura();
    // Ends the dictation; fatto runs once on a background thread with the trimmed recognised text, or none
    // (also at once, on the caller's thread, when there is no client or no dictation, or when the start
    // request is still out after about a second; the server is then told to stop once it answers).
    // Waits for a pending start request on the caller's thread, a second at most.
    static void FineDettatura(std::function<void(std::optional<QString>)> fatto);

    // Escape sequences and control characters become spaces, white space collapsed, trimmed, at most 600.
    static QString Pulito(const QString& testo);
    // Dictated text as it may be typed into a terminal: printable text only. Control characters (ESC and DEL
    // among them) are removed, line breaks and tabs become spaces, the ends are trimmed; the caller adds the
    // optional final Enter.
    static QString Dettato(const QString& testo);

    // The switches "cantor.leggi_righe", "cantor.avvisi", "cantor.invio_dettatura" (false without settings),
    // as last read from the settings: asked at every received chunk, they never touch the store.
    static bool LeggiRighe();
    static bool Avvisi();
    static bool InvioDettatura();
    // Reads the switches and "cantor.voce" again from the settings given to Configura (which reads them too).
    // The store tells nobody of a change: whoever writes one of these keys calls this.
    static void RileggiImpostazioni();

    // Raised (on any thread) when the client or the connected state changes. Returns a subscription id.
    static int IscriviCambiata(std::function<void()> gestore);
    static void DisiscriviCambiata(int id);

    // The current client, kept alive for as long as the caller holds it; none without a client.
    static std::shared_ptr<Cantor::Client::ClienteCantor> Cliente();
    // Waits until no background task of the voice is running (the requests, the stop of a dropped client);
    // true when none is left. The end of the program waits for them by itself.
    static bool AttendiCompiti(int millisecondi);
};

} // namespace Nivara
