#pragma once

namespace FONDA {

// A pipe that wakes the threads waiting on a descriptor of ours: a reading loop in poll, a writer
// waiting for room. Once rung it stays rung (the byte is never read), so a wait that starts after
// the ring ends at once too. Both ends close with the object.
class FSveglia {
public:
    enum class Esito {
        Pronto,  // the descriptor has what was asked, or a hang-up or error to read
        Suonata, // rung: whoever rang wants the waiter gone
        Scaduto, // the time ran out
        Errore,  // poll failed; errno tells why
    };
    enum class Scrittura {
        Fatta,   // every byte written
        Suonata, // rung while waiting for room
        Errore,  // the descriptor failed; errno tells why
    };

    // What Attendi waits for (eventi, revents): the values of poll on every POSIX system.
    static constexpr short Leggibile = 0x001;
    static constexpr short Scrivibile = 0x004;

    FSveglia() = default;
    ~FSveglia();
    FSveglia(const FSveglia&) = delete;
    FSveglia& operator=(const FSveglia&) = delete;

    // Makes the pipe; false with errno set.
    bool Apri();
    // Wakes every wait on it, now and later; does nothing before Apri.
    void Suona();

    // Waits until fd has eventi (Leggibile, Scrivibile) or the pipe is rung, at most millisecondi (-1 for no
    // limit). A ring wins over a ready descriptor. revents, when given, gets what poll said of fd.
    Esito Attendi(int fd, short eventi, int millisecondi, short* revents = nullptr) const;
    // Writes all numero bytes to the non-blocking fd, waiting for room as often as needed.
    Scrittura ScriviTutto(int fd, const char* dati, int numero) const;

private:
    int fd_[2] = {-1, -1};
};

} // namespace FONDA
