// Round trips of the assistant's tool calls through the real program on this machine: the bench starts an
// offscreen window (own settings folder and pipe name), then `nivara --mcp`, and speaks JSON-RPC lines over
// the bridge's standard input and output, as the assistant's client does; the bridge carries them over the
// pipe to the window's tools. Not a test: run build/.../nivara_bench_mcp by hand.
//
//   Stato               one tools/call of stato (answered from the UI thread), from writing the line to
//                       reading the reply line;
//   InviaLeggiUscita    invia a line to a loopback echo peer, then leggi_uscita with fino_a its answer: the
//                       two calls together, the peer answering at once;
//   LeggiUscitaInAttesa the same with the peer answering 5 ms after the line arrived, so that the read is
//                       already waiting for it; "ritardo" is the time from the peer's send of the answer to
//                       the reply line of leggi_uscita.
//
// The counters are over the timed calls of a run: mediana_us, p99_us, massimo_us (and ritardo_*); in_coda_us
// is the time per iteration that the threads of the bench, the bridge and the window together spent runnable
// but waiting for a CPU: what the machine's load adds.
#include "assistant/pipe/McpPonte.h"
#include "assistant/pipe/PipeLocale.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using Orologio = std::chrono::steady_clock;
using json = nlohmann::json;

namespace {

constexpr int Limite = 30000; // ms; only a hang gets there

double Microsecondi(Orologio::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// Nanoseconds the threads of these processes have spent runnable but waiting for a CPU (Linux's schedstat),
// so far; 0 where that cannot be read.
double InCoda(const std::vector<pid_t>& processi)
{
    double totale = 0;
    for (const pid_t pid : processi) {
        std::error_code errore;
        const std::filesystem::path fili = "/proc/" + std::to_string(pid) + "/task";
        for (const auto& filo : std::filesystem::directory_iterator(fili, errore)) {
            if (FILE* f = std::fopen((filo.path() / "schedstat").c_str(), "r")) {
                unsigned long long cpu = 0;
                unsigned long long coda = 0;
                if (std::fscanf(f, "%llu %llu", &cpu, &coda) == 2)
                    totale += static_cast<double>(coda);
                std::fclose(f);
            }
        }
    }
    return totale;
}

void Statistiche(benchmark::State& state, std::vector<double> campioni, const std::string& prefisso = {})
{
    if (campioni.empty())
        return;
    std::sort(campioni.begin(), campioni.end());
    const auto q = [&](double p) {
        return campioni[std::min(campioni.size() - 1, static_cast<std::size_t>(p * static_cast<double>(campioni.size())))];
    };
    state.counters[prefisso + "mediana_us"] = q(0.5);
    state.counters[prefisso + "p99_us"] = q(0.99);
    state.counters[prefisso + "massimo_us"] = campioni.back();
}

// The loopback echo peer: for each line ended by CR it answers "r" + line + CR LF + "> ", at once or after
// a delay, and notes when each answer left.
class PariEco {
public:
    PariEco()
    {
        ascolto_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in indirizzo{};
        indirizzo.sin_family = AF_INET;
        indirizzo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t lunghezza = sizeof indirizzo;
        if (ascolto_ < 0 || ::bind(ascolto_, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo) != 0 ||
            ::listen(ascolto_, 4) != 0 ||
            ::getsockname(ascolto_, reinterpret_cast<sockaddr*>(&indirizzo), &lunghezza) != 0)
            throw std::runtime_error("echo peer: " + std::string(std::strerror(errno)));
        porta_ = ntohs(indirizzo.sin_port);
        filo_ = std::thread([this] { Servi(); });
    }

    ~PariEco()
    {
        fine_ = true;
        ::shutdown(ascolto_, SHUT_RDWR);
        if (presa_ >= 0)
            ::shutdown(presa_, SHUT_RDWR);
        filo_.join();
        ::close(ascolto_);
        if (presa_ >= 0)
            ::close(presa_);
    }

    int Porta() const { return porta_; }
    void Ritardo(std::chrono::milliseconds ritardo) { ritardoMs_ = static_cast<int>(ritardo.count()); }
    Orologio::time_point Partita(const std::string& riga)
    {
        std::lock_guard guardia(blocco_);
        return partite_.at(riga);
    }

private:
    void Servi()
    {
        presa_ = ::accept4(ascolto_, nullptr, nullptr, SOCK_CLOEXEC);
        if (presa_ < 0)
            return;
        const int si = 1;
        ::setsockopt(presa_, IPPROTO_TCP, TCP_NODELAY, &si, sizeof si);
        std::string resto;
        char spazio[4096];
        while (!fine_) {
            const ssize_t letti = ::recv(presa_, spazio, sizeof spazio, 0);
            if (letti <= 0)
                return;
            resto.append(spazio, static_cast<std::size_t>(letti));
            for (std::size_t fine; (fine = resto.find('\r')) != std::string::npos;) {
                const std::string riga = resto.substr(0, fine);
                resto.erase(0, fine + 1);
                if (const int ms = ritardoMs_.load(); ms > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                const std::string risposta = "r" + riga + "\r\n> ";
                {
                    // Noted before the send: the reply may be back before this thread runs again.
                    std::lock_guard guardia(blocco_);
                    partite_[riga] = Orologio::now();
                }
                ::send(presa_, risposta.data(), risposta.size(), MSG_NOSIGNAL);
            }
        }
    }

    int ascolto_ = -1;
    int presa_ = -1;
    int porta_ = 0;
    std::atomic<int> ritardoMs_{0};
    std::atomic<bool> fine_{false};
    std::mutex blocco_;
    std::map<std::string, Orologio::time_point> partite_;
    std::thread filo_;
};

pid_t Avvia(const std::string& programma, const std::vector<std::string>& argomenti, int in, int out)
{
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&azioni, in, STDIN_FILENO);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&azioni, out, STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>(programma.c_str())};
    for (const std::string& a : argomenti)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int errore = ::posix_spawn(&pid, programma.c_str(), &azioni, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&azioni);
    if (errore != 0)
        throw std::runtime_error(programma + ": " + std::strerror(errore));
    return pid;
}

// The window and the bridge to it, with the bridge's standard input and output as the client's channel.
class Banco {
public:
    Banco()
    {
        char modello[] = "/tmp/nivara-bench-mcp-XXXXXX";
        if (!::mkdtemp(modello))
            throw std::runtime_error("mkdtemp");
        cartella_ = modello;
        const std::string runtime = cartella_ + "/run";
        ::mkdir(runtime.c_str(), 0700);
        ::setenv("NIVARA_CARTELLA", (cartella_ + "/dati").c_str(), 1);
        // The smallest type: the default window then holds a terminal of about 200 x 50 for schermata.
        ::mkdir((cartella_ + "/dati").c_str(), 0700);
        if (FILE* ini = std::fopen((cartella_ + "/dati/nivara.ini").c_str(), "w")) {
            std::fputs("[terminale]\ncarattere = 8\n", ini);
            std::fclose(ini);
        }
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("HOME", cartella_.c_str(), 1);
        ::setenv("NIVARA_PIPE", ("nivara-bench-" + std::to_string(::getpid())).c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("NIVARA_AGGIORNAMENTI", "http://127.0.0.1:9/x.json", 1);

        const char* scelto = std::getenv("NIVARA_BENCH_PROGRAMMA");
        const std::string programma = scelto && *scelto ? scelto : NIVARA_ESEGUIBILE;
        const int nulla = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        finestra_ = Avvia(programma, {}, nulla, nulla);
        ::close(nulla);
        // The bridge is started once the window's pipe is there, so that it never starts a second window.
        const QString percorso = Nivara::PipeLocale::Percorso(Nivara::McpPonte::NomePipe(), false, nullptr);
        const Orologio::time_point fine = Orologio::now() + std::chrono::milliseconds(Limite);
        while (percorso.isEmpty() || !QFile::exists(percorso)) {
            if (Orologio::now() > fine)
                throw std::runtime_error("the window's pipe did not appear");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }

        int ingresso[2];
        int uscita[2];
        if (::pipe2(ingresso, O_CLOEXEC) != 0 || ::pipe2(uscita, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        ponte_ = Avvia(programma, {"--mcp"}, ingresso[0], uscita[1]);
        ::close(ingresso[0]);
        ::close(uscita[1]);
        scrivi_ = ingresso[1];
        leggi_ = uscita[0];

        Chiedi(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
               R"("capabilities":{},"clientInfo":{"name":"nivara-bench","version":"0.0.1"}}})");
        Scrivi(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
        Strumento("salva_connessione",
                  {{"nome", "eco"}, {"tipo", "TCP"}, {"host", "127.0.0.1"}, {"numero_porta", eco_.Porta()}});
        const std::string aperta = Strumento("nuova_sessione", {{"connessione", "eco"}});
        sessione_ = std::stoi(aperta.substr(std::strlen("ok, sessione ")));
        // Warm: the first calls pay for code and caches that a running assistant has long paid for.
        for (int i = 0; i < 200; ++i)
            Strumento("stato", {{"sessione", sessione_}});
    }

    ~Banco()
    {
        ::close(scrivi_); // the bridge ends with its input
        int stato = 0;
        ::waitpid(ponte_, &stato, 0);
        ::close(leggi_);
        ::kill(finestra_, SIGTERM);
        ::waitpid(finestra_, &stato, 0);
        std::error_code errore;
        std::filesystem::remove_all(cartella_, errore);
    }

    PariEco& Eco() { return eco_; }
    // The processes a call passes through: this one (client and peer), the bridge, the window.
    std::vector<pid_t> Processi() const { return {::getpid(), ponte_, finestra_}; }
    int Sessione() const { return sessione_; }

    void Scrivi(const std::string& riga)
    {
        const std::string dati = riga + '\n';
        for (std::size_t fatti = 0; fatti < dati.size();) {
            const ssize_t n = ::write(scrivi_, dati.data() + fatti, dati.size() - fatti);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw std::runtime_error("the bridge's input is closed");
            fatti += static_cast<std::size_t>(n);
        }
    }

    std::string Leggi()
    {
        for (;;) {
            if (const std::size_t fine = resto_.find('\n'); fine != std::string::npos) {
                std::string riga = resto_.substr(0, fine);
                resto_.erase(0, fine + 1);
                return riga;
            }
            pollfd attesa{leggi_, POLLIN, 0};
            if (::poll(&attesa, 1, Limite) <= 0)
                throw std::runtime_error("no reply from the bridge");
            char spazio[65536];
            const ssize_t n = ::read(leggi_, spazio, sizeof spazio);
            if (n <= 0)
                throw std::runtime_error("the bridge ended");
            resto_.append(spazio, static_cast<std::size_t>(n));
        }
    }

    std::string Chiedi(const std::string& riga)
    {
        Scrivi(riga);
        return Leggi();
    }

    // One tools/call, timed from the write of its line to the read of the reply line; the reply's text, or a
    // failure when it is a tool error.
    std::string Strumento(const std::string& nome, const json& argomenti, Orologio::duration* durata = nullptr)
    {
        const std::string riga =
            json{{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", "tools/call"},
                 {"params", {{"name", nome}, {"arguments", argomenti}}}}
                .dump();
        const Orologio::time_point inizio = Orologio::now();
        const std::string risposta = Chiedi(riga);
        if (durata)
            *durata = Orologio::now() - inizio;
        const json letta = json::parse(risposta);
        const json& risultato = letta.at("result");
        const std::string testo = risultato.at("content").at(0).at("text").get<std::string>();
        if (risultato.value("isError", false))
            throw std::runtime_error(nome + ": " + testo);
        return testo;
    }

    // A tools/call sent without waiting for its reply; its id.
    int Manda(const std::string& nome, const json& argomenti)
    {
        Scrivi(json{{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", "tools/call"},
                    {"params", {{"name", nome}, {"arguments", argomenti}}}}
                   .dump());
        return id_;
    }

    // schermata: the PNG's size in bytes.
    std::size_t Schermata(Orologio::duration* durata)
    {
        const std::string riga = json{{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", "tools/call"},
                                      {"params", {{"name", "schermata"}, {"arguments", {{"sessione", sessione_}}}}}}
                                     .dump();
        const Orologio::time_point inizio = Orologio::now();
        const std::string risposta = Chiedi(riga);
        *durata = Orologio::now() - inizio;
        const json risultato = json::parse(risposta).at("result");
        if (risultato.value("isError", false))
            throw std::runtime_error("schermata: " + risposta.substr(0, 200));
        return risultato.at("content").at(0).at("data").get<std::string>().size() * 3 / 4;
    }

private:
    std::string cartella_;
    PariEco eco_;
    pid_t finestra_ = -1;
    pid_t ponte_ = -1;
    int scrivi_ = -1;
    int leggi_ = -1;
    std::string resto_;
    int id_ = 0;
    int sessione_ = 0;
};

std::unique_ptr<Banco> banco;

Banco& Pronto()
{
    if (!banco)
        banco = std::make_unique<Banco>();
    return *banco;
}

// stato in every round of the run.
void Stati(benchmark::State& state, Banco& b)
{
    const json argomenti = {{"sessione", b.Sessione()}};
    std::vector<double> campioni;
    const double coda = InCoda(b.Processi());
    for (auto _ : state) {
        Orologio::duration durata{};
        benchmark::DoNotOptimize(b.Strumento("stato", argomenti, &durata));
        campioni.push_back(Microsecondi(durata));
    }
    Statistiche(state, std::move(campioni));
    state.counters["in_coda_us"] = (InCoda(b.Processi()) - coda) / 1e3 / static_cast<double>(state.iterations());
}

void Stato(benchmark::State& state)
{
    Stati(state, Pronto());
}

// invia, then leggi_uscita up to the answer; with a delay at the peer, also the time from the answer's send
// to the read's reply.
void InviaLeggi(benchmark::State& state, std::chrono::milliseconds ritardo)
{
    Banco& b = Pronto();
    b.Eco().Ritardo(ritardo);
    std::vector<double> coppie;
    std::vector<double> ritardi;
    static int giro = 0;
    const double coda = InCoda(b.Processi());
    for (auto _ : state) {
        const std::string riga = "g" + std::to_string(++giro);
        const Orologio::time_point inizio = Orologio::now();
        b.Strumento("invia", {{"sessione", b.Sessione()}, {"testo", riga}});
        const std::string letto = b.Strumento(
            "leggi_uscita", {{"sessione", b.Sessione()}, {"attesa_ms", 10000}, {"fino_a", "r" + riga + "\n> "}});
        const Orologio::time_point fine = Orologio::now();
        if (letto.find("r" + riga) == std::string::npos)
            throw std::runtime_error("read without its answer: " + letto);
        coppie.push_back(Microsecondi(fine - inizio));
        if (ritardo.count() > 0)
            ritardi.push_back(Microsecondi(fine - b.Eco().Partita(riga)));
    }
    Statistiche(state, std::move(coppie));
    Statistiche(state, std::move(ritardi), "ritardo_");
    state.counters["in_coda_us"] = (InCoda(b.Processi()) - coda) / 1e3 / static_cast<double>(state.iterations());
    b.Eco().Ritardo(std::chrono::milliseconds(0));
}

// stato while the same client's leggi_uscita waits for text that never comes: the calls do not queue behind
// it. The wait is cancelled at the end (notifications/cancelled), so no reply of it ever comes.
void StatoDuranteAttesa(benchmark::State& state)
{
    Banco& b = Pronto();
    const int attesa = b.Manda("leggi_uscita", {{"sessione", b.Sessione()}, {"attesa_ms", 50000}, {"fino_a", "mai"}});
    Stati(state, b);
    b.Scrivi(json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", attesa}}}}.dump());
}

// schermata of the terminal as the default window holds it in the smallest type (about 200 x 50), its screen
// full of text: the picture taken on the UI thread, the PNG encoded on the pipe thread.
void Schermata(benchmark::State& state)
{
    Banco& b = Pronto();
    const std::string misura = b.Strumento("stato", {{"sessione", b.Sessione()}});
    const std::size_t dove = misura.find("terminale ");
    const int colonne = std::stoi(misura.substr(dove + 10));
    const int righe = std::stoi(misura.substr(misura.find('x', dove) + 1));
    // Every row written, in the colours of a directory listing.
    for (int r = 0; r < righe; ++r) {
        std::string riga = "\x1b[1;3" + std::to_string(r % 8) + "m" + std::to_string(r) + " ";
        riga += std::string(static_cast<std::size_t>(std::max(0, colonne - 12)), static_cast<char>('a' + r % 26));
        b.Strumento("invia", {{"sessione", b.Sessione()}, {"testo", riga}});
        b.Strumento("leggi_uscita", {{"sessione", b.Sessione()}, {"attesa_ms", 10000}, {"fino_a", "> "}});
    }
    std::vector<double> campioni;
    std::size_t byte = 0;
    for (auto _ : state) {
        Orologio::duration durata{};
        byte = b.Schermata(&durata);
        campioni.push_back(Microsecondi(durata));
    }
    Statistiche(state, std::move(campioni));
    state.counters["colonne"] = colonne;
    state.counters["righe"] = righe;
    state.counters["png_kB"] = static_cast<double>(byte) / 1024.0;
}

} // namespace

BENCHMARK(Stato)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(InviaLeggi, InviaLeggiUscita, std::chrono::milliseconds(0))
    ->Iterations(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(InviaLeggi, LeggiUscitaInAttesa, std::chrono::milliseconds(5))
    ->Iterations(500)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(StatoDuranteAttesa)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(Schermata)->Iterations(200)->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    int codice = 0;
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& errore) {
        std::fprintf(stderr, "nivara_bench_mcp: %s\n", errore.what());
        codice = 1;
    }
    banco.reset();
    benchmark::Shutdown();
    return codice;
}
