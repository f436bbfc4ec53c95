// Keypress to screen, as a person sees it: an XTest key goes to the focused window, the terminal sends it
// to the loopback echo peer held here, the peer answers "\r" + the byte, and the pixels of the window's
// strip where it shows are polled (XGetImage on the root window) until they change. Not a test: run through
// bench/latency/latenza.sh, which starts the terminals.
//
//   nivara_bench_latency PORT SAMPLES NAME
//
// listens on 127.0.0.1:PORT (and says "pronto"), waits for the terminal to connect, takes the window that
// has the keyboard focus a moment later for where to look, and prints one line per figure: NAME, the medians and 95th percentiles of key -> echo arrival and
// key -> pixel, in ms.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Orologio = std::chrono::steady_clock;

double Ms(Orologio::time_point a, Orologio::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The echo peer: answers each byte with a carriage return and the byte, so the echo always lands in
// column 0 of the cursor's row; records when the last byte arrived.
struct Eco {
    int Ascolto = -1;
    int Presa = -1;
    std::atomic<std::int64_t> Arrivo{0}; // ns since the clock's epoch
    std::atomic<bool> Fine{false};

    bool Apri(int porta)
    {
        Ascolto = socket(AF_INET, SOCK_STREAM, 0);
        int si = 1;
        setsockopt(Ascolto, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(porta));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return bind(Ascolto, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(Ascolto, 1) == 0;
    }

    void Servi()
    {
        Presa = accept(Ascolto, nullptr, nullptr);
        int si = 1;
        setsockopt(Presa, IPPROTO_TCP, TCP_NODELAY, &si, sizeof si);
        char b[256];
        for (;;) {
            const ssize_t n = read(Presa, b, sizeof b);
            if (n <= 0)
                return;
            Arrivo.store(Orologio::now().time_since_epoch().count());
            for (ssize_t i = 0; i < n; ++i) {
                const char r[2] = {'\r', b[i]};
                if (write(Presa, r, 2) != 2)
                    return;
            }
        }
    }
};

struct Striscia {
    int X = 0, Y = 0, L = 0, A = 0;
};

std::vector<unsigned long> Cattura(Display* d, const Striscia& s)
{
    XImage* img = XGetImage(d, DefaultRootWindow(d), s.X, s.Y, static_cast<unsigned>(s.L),
                            static_cast<unsigned>(s.A), AllPlanes, ZPixmap);
    std::vector<unsigned long> px;
    if (!img)
        return px;
    px.reserve(static_cast<std::size_t>(s.L * s.A));
    for (int y = 0; y < s.A; ++y)
        for (int x = 0; x < s.L; ++x)
            px.push_back(XGetPixel(img, x, y));
    XDestroyImage(img);
    return px;
}

void Tasto(Display* d, KeySym k)
{
    const KeyCode c = XKeysymToKeycode(d, k);
    XTestFakeKeyEvent(d, c, True, CurrentTime);
    XTestFakeKeyEvent(d, c, False, CurrentTime);
    XFlush(d);
}

double Quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "uso: %s PORTA CAMPIONI NOME\n", argv[0]);
        return 2;
    }
    Eco eco;
    if (!eco.Apri(std::atoi(argv[1]))) {
        std::perror("porta");
        return 1;
    }
    std::printf("pronto\n");
    std::fflush(stdout);
    std::thread servizio([&] { eco.Servi(); });
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 1;
    const int campioni = std::atoi(argv[2]);
    const char* nome = argv[3];
    while (eco.Presa < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Window finestra = 0;
    int ritorno = 0;
    XGetInputFocus(d, &finestra, &ritorno);
    if (finestra == None || finestra == PointerRoot) {
        std::fprintf(stderr, "%s: nessuna finestra ha il fuoco\n", nome);
        return 1;
    }

    XWindowAttributes wa{};
    XGetWindowAttributes(d, finestra, &wa);
    int fx = 0, fy = 0;
    Window figlio = 0;
    XTranslateCoordinates(d, finestra, DefaultRootWindow(d), 0, 0, &fx, &fy, &figlio);
    Striscia tutta{fx, fy, wa.width, wa.height};

    // Where the echo shows: the rows that change when the first key is echoed.
    const std::vector<unsigned long> prima = Cattura(d, tutta);
    Tasto(d, XK_a);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const std::vector<unsigned long> dopo = Cattura(d, tutta);
    int alto = tutta.A, basso = -1, sinistra = tutta.L, destra = -1;
    for (int y = 0; y < tutta.A; ++y)
        for (int x = 0; x < tutta.L; ++x)
            if (prima[static_cast<std::size_t>(y * tutta.L + x)] != dopo[static_cast<std::size_t>(y * tutta.L + x)]) {
                alto = std::min(alto, y);
                basso = std::max(basso, y);
                sinistra = std::min(sinistra, x);
                destra = std::max(destra, x);
            }
    if (basso < 0) {
        std::fprintf(stderr, "%s: l'eco non si vede\n", nome);
        return 1;
    }
    // The glyph's own box (the cursor moves to column 1 and back to 0 with each echo).
    const Striscia s{fx + sinistra, fy + alto, destra - sinistra + 1, basso - alto + 1};

    std::vector<double> arrivo, schermo;
    for (int i = 0; i < campioni; ++i) {
        const std::vector<unsigned long> base = Cattura(d, s);
        eco.Arrivo.store(0);
        const auto t0 = Orologio::now();
        Tasto(d, i % 2 ? XK_a : XK_b);
        std::int64_t visto = 0;
        for (;;) {
            if (Cattura(d, s) != base) {
                visto = Orologio::now().time_since_epoch().count();
                break;
            }
            if (Ms(t0, Orologio::now()) > 1000)
                break;
        }
        const std::int64_t a = eco.Arrivo.load();
        if (visto && a) {
            const Orologio::time_point ta{Orologio::duration(a)};
            const Orologio::time_point tv{Orologio::duration(visto)};
            arrivo.push_back(Ms(t0, ta));
            schermo.push_back(Ms(t0, tv));
        }
        // Apart from one another by an uneven spell, so that no tick of anyone's lines up with the keys.
        std::this_thread::sleep_for(std::chrono::microseconds(30000 + (i * 7919) % 20000));
    }
    std::printf("%s campioni %zu eco_mediana %.2f eco_p95 %.2f schermo_mediana %.2f schermo_p95 %.2f\n", nome,
                schermo.size(), Quantile(arrivo, 0.5), Quantile(arrivo, 0.95), Quantile(schermo, 0.5),
                Quantile(schermo, 0.95));
    std::fflush(stdout);
    shutdown(eco.Presa, SHUT_RDWR);
    close(eco.Presa);
    servizio.join();
    XCloseDisplay(d);
    return 0;
}
