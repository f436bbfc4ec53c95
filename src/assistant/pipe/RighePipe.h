#pragma once

#include <QByteArray>

#include <limits>
#include <optional>
#include <vector>

namespace Nivara {

// The lines of one byte stream on the pipe or the standard streams: a line ends with LF, CR LF or a lone CR,
// and a UTF-8 byte-order mark at the very start of the stream is skipped. One object per stream, fed in
// order; not shared between threads.
//
// Two uses: Normalizza passes the stream on with every line end made LF (the bridge, which never holds a
// whole line); Aggiungi cuts it into lines of at most `limite` bytes (the window).
class RighePipe {
public:
    struct Riga {
        QByteArray testo;
        bool troppoLunga = false; // the text went past the limit and was dropped
    };

    explicit RighePipe(qsizetype limite = std::numeric_limits<qsizetype>::max()) : limite_(limite) {}

    // The bytes with the mark dropped and every line end as one LF.
    QByteArray Normalizza(const char* dati, qsizetype n);
    // At the end of the stream: what is still owed (a held back partial mark, and the LF of a last line
    // that had none).
    QByteArray FineNormalizza();

    // Cuts the bytes into lines; complete ones are appended to `righe`.
    void Aggiungi(const char* dati, qsizetype n, std::vector<Riga>& righe);
    // At the end of the stream: the last line when it had no line end.
    std::optional<Riga> Fine();
    // The outcome of one read of the stream: letti > 0 bytes are cut as Aggiungi does; at the end (0, or a
    // failed read) the last line is taken as Fine does, and the result is false.
    bool Letti(const char* dati, qsizetype letti, std::vector<Riga>& righe);

private:
    void Byte(char c, QByteArray& uscita);
    void Taglia(const QByteArray& testo, std::vector<Riga>& righe);

    qsizetype limite_;
    QByteArray inizio_;     // the first bytes while they may still be the mark
    bool dopoInizio_ = false;
    bool dopoCr_ = false;   // a CR was the last byte: an LF right after it belongs to it
    bool rigaAperta_ = false;
    QByteArray riga_;
    bool troppoLunga_ = false;
};

} // namespace Nivara
