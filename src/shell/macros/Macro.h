#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace FONDA {
class FSettings;
}

namespace Nivara {

// A named list of lines that the program types into a terminal: each line may hold escape notation
// for control bytes (\r \n \t \e \0 \\ \xHH), may be followed by Enter, and lines may be spaced by a
// pause. Stored in the settings under "macro." + name + "." + field; the ".invio" key marks it as existing.
struct Macro {
    QString Nome;
    QStringList Righe;
    int Pausa = 0; // milliseconds between lines, never below 0
    bool Invio = true;
    QString Tasto; // a key gesture such as "Ctrl+Alt+1", or empty

    // The first line, cut to 40 characters + "…", and "  (+n righe)" for the others.
    QString Riassunto() const;

    // Why the macro cannot be stored, or none: the name's complaint, a line or key holding a control
    // character written as it is (the file is line based; escape notation is the way to send one), a line
    // beginning or ending with white space (the file trims its values; \x20 keeps such a space).
    std::optional<QString> NonValida() const;

    // Writes the four keys and saves the file; throws std::invalid_argument with the reason of
    // NonValida before anything is written.
    void Salva(FONDA::FSettings& settings) const;

    static QStringList Nomi(FONDA::FSettings& settings);
    static QList<Macro> Tutte(FONDA::FSettings& settings);
    static std::optional<Macro> Leggi(FONDA::FSettings& settings, const QString& nome);
    // Removes this macro's own keys only (not those of a macro named nome + "." + something), then saves.
    static void Togli(FONDA::FSettings& settings, const QString& nome);

    // The bytes of a line after the escape notation.
    static QByteArray Byte(const QString& riga);
    // True for a text that parses as a key gesture.
    static bool TastoValido(const QString& tasto);
    // The gesture in the toolkit's own key names ("PageUp" and "PageDown" are "PgUp" and "PgDown" there).
    static QString TastoQt(const QString& tasto);
};

} // namespace Nivara
